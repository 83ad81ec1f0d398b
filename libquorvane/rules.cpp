#include "rules.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fnmatch.h>
#include <strings.h>

namespace quorvane {

namespace {

// Board monitors whose unlabelled inputs the rules read by number and wiring:
// the Super-I/O chips of ITE, Fintek, Winbond and Nuvoton, Winbond's own
// monitors, and VIA's southbridge monitor.
const char kBoardMonitors[] = "it8* f71* f8000 w83* nct* via686a";

// Thermal zones that ARM SoCs register as hwmon chips for their CPUs, and the
// die sensors of older processors (AMD K8, VIA C7 and Nano).
const char kSocCpuChips[] = "cpu cpu_thermal cpu*_thermal soc_thermal k8temp via_cputemp";

// The firmware's sensor interface on ARM SoCs (SCPI and its successor SCMI):
// it lists whatever the firmware measures, the SoC's own temperature among
// it, with the firmware's labels or none.
const char kFirmwareSensorChips[] = "scpi_sensors scmi_sensors";

// Device-tree thermal zones of an SoC's CPU clusters: NXP's Layerscape names
// each sensor site for the blocks beside it, the clusters among them
// (cluster6_7, cluster4_hsio3, ddr_cluster5; later kernels add _thermal).
// The thermal core gives a zone's hwmon device the zone's name with '-'
// turned to '_', so "cluster" starts a word of it. Sites named only for
// other blocks (dce_qbman_hsio2, ddr_ctrl5_thermal) are not the CPU's.
const char kClusterZones[] = "cluster* *_cluster*";

// Process, voltage and temperature monitors on an SoC's die (Baikal's PVT,
// one per CPU cluster and one by the GPU): the hottest is the CPU's.
const char kPvtChips[] = "pvt pvt@*";

// Xilinx's AMS on Zynq UltraScale+: temp1 and temp2 are the processing
// system's sensors (its low- and full-power domains, where the Cortex-A53
// cores sit); temp3 is the programmable logic's, which reads about -280 °C
// while that logic is off.
const char kAmsChips[] = "ams";

// Dedicated temperature-sensor chips, one sensor each, soldered on the board
// and always wired: the LM75 family and its kin. Not jc42, which also drives
// the sensors of memory modules at the same addresses (kUnrelatedChips).
const char kBoardSensorChips[] =
    "lm75* lm73 lm77 lm92 tmp75* tmp10? tmp112 tmp175 tmp275 tmp1075 ds75 ds1775 ds7505 stds75 "
    "stlm75 ds1621 ds1625 ds1631 ds1721 ds1731 adt75 adt7410 adt7420 adt7310 adt7320 g751 tcn75 "
    "pct2075 max6625 max6626 max31725 stts751";

// The LM90 family: the chips of the kernel's lm90 driver (its device table;
// before 6.0 the adm1021 driver took the oldest of them), and the amc6821.
// Each measures its own die (temp1, local), which sits on the board, and one
// or two remote diodes (temp2, temp3) wired to whatever the board maker
// chose: a processor, an SoC, a card. Only temp1 is the board's.
const char kLm90Chips[] =
    "adm1020 adm1021 adm1023 adm1032 adt7421 adt7461 adt7461a adt7481 adt7482 adt7483a g781 "
    "gl523sm lm84 lm86 lm89 lm90 lm99 max1617 max1617a max6642 max6646 max6647 max6648 max6649 "
    "max6654 max6657 max6658 max6659 max6680 max6681 max6690 max6692 max6695 max6696 mc1066 "
    "nct1008 nct210 nct214 nct218 nct72 nct7716 nct7717 nct7718 ne1618 sa56004 thmc10 tmp451 "
    "tmp461 w83l771 amc6821";

// Firmware thermal zones (acpitz); kFirmwareZones outside this file.
const char kFirmwareZoneChips[] = "acpitz";

} // namespace

// One entry per rule. For each reading the first rule that leaves a usable
// input decides; the order of entries is the order of preference.
// Kept as rows, not as one field per line.
// clang-format off
const Rule kRules[] = {
    // CPU
    {kCpu, "coretemp", ChipIs::kAny, {"Package id *", "Physical id *"}, Match::kGlob,
     Pick::kHottest, false, "coretemp package temperature, hottest package"},
    {kCpu, "coretemp", ChipIs::kAny, {"Core *"}, Match::kGlob, Pick::kHottest, false,
     "coretemp hottest core"},
    {kCpu, "k10temp zenpower", ChipIs::kAny, {"Tdie"}, Match::kGlob, Pick::kHottest, false,
     "AMD die temperature (Tdie)"},
    {kCpu, "k10temp zenpower", ChipIs::kAny, {"Tctl"}, Match::kGlob, Pick::kHottest, false,
     "AMD control temperature (Tctl)"},
    {kCpu, "k10temp zenpower", ChipIs::kAny, {"Tccd*"}, Match::kGlob, Pick::kHottest, false,
     "AMD hottest core complex die (Tccd)"},
    // k10temp labels its inputs only on Zen (family 17h and later) with a
    // recent kernel; before, its one input is temp1, and it is the only CPU
    // sensor such a machine has.
    {kCpu, "k10temp", ChipIs::kAny, {"temp1"}, Match::kGlob, Pick::kHottest, false,
     "AMD k10temp, unlabelled temp1 (hottest of all dies)",
     "on AMD processors before family 17h (Zen) this input is a relative\n"
     "       control value, not a die temperature, and can read a few °C at idle;\n"
     "       on Zen with an older kernel it is Tctl"},
    // Apple's SMC names CPU sensors TC*: the die's diode (TC0D, or TC0E/TC0F
    // on later models) before its proximity (TC0P). For Macs without coretemp.
    {kCpu, "applesmc", ChipIs::kAny, {"TC0D", "TC0E", "TC0F", "TC0P"}, Match::kGlob,
     Pick::kFirst, false, "Apple SMC CPU key (TC0D, TC0E, TC0F, TC0P)"},
    {kCpu, kSocCpuChips, ChipIs::kAny, {"*"}, Match::kGlob, Pick::kHottest, false,
     "SoC or older CPU sensor chip"},
    {kCpu, kClusterZones, ChipIs::kAny, {"*"}, Match::kGlob, Pick::kHottest, false,
     "SoC CPU cluster thermal zone, hottest"},
    {kCpu, kPvtChips, ChipIs::kAny, {"*"}, Match::kGlob, Pick::kHottest, false,
     "SoC process, voltage and temperature monitor (PVT), hottest"},
    {kCpu, kAmsChips, ChipIs::kAny, {"temp[12]"}, Match::kGlob, Pick::kHottest, false,
     "Xilinx AMS, the processing system's sensors (temp1, temp2), hottest"},
    {kCpu, "*", ChipIs::kAny, {"SoC Temperature"}, Match::kGlobAnyCase, Pick::kHottest, false,
     "SoC temperature label"},
    // The firmware's sensors of an ARM SoC: the SoC's own temperature,
    // hottest first. An input labelled as another part is not the CPU's (a
    // GPU-labelled one may feed GPU).
    {kCpu, kFirmwareSensorChips, ChipIs::kAny, {"*"}, Match::kGlob, Pick::kHottest, false,
     "firmware SoC sensor (SCPI, SCMI), hottest", nullptr, Wiring::kAny,
     {"GPU", "NPU", "Mem", "DDR", "DRAM", "DIMM", "Board", "PMIC", "VR", "PSU", "Battery",
      "Ambient"}},
    {kCpu, "*", ChipIs::kAny, {"CPU Package", "CPU", "CPU Temperature"}, Match::kGlob,
     Pick::kHottest, false, "board label for the CPU"},
    {kCpu, "*", ChipIs::kAny, {"CPU"}, Match::kWord, Pick::kHottest, false,
     "a label with the word CPU"},
    // What a board's Super-I/O reads of the processor: Intel's PECI and
    // AMD's SB-TSI report the die's own temperature; CPUTIN is the socket's
    // thermistor, left open on some boards (the ranges catch those).
    {kCpu, "*", ChipIs::kAny, {"PECI*", "TSI*_TEMP", "CPUTIN"}, Match::kGlob, Pick::kHottest, true,
     "the board's reading of the processor (PECI, SB-TSI, CPUTIN), as a CPU fallback"},
    // Before PECI, a board monitor read the processor's thermal diode.
    {kCpu, kBoardMonitors, ChipIs::kAny, {"temp*"}, Match::kGlob, Pick::kHottest, false,
     "a board monitor's diode input, the processor's diode", nullptr, Wiring::kCpuDiode},
    {kCpu, "thinkpad", ChipIs::kAny, {"temp1"}, Match::kGlob, Pick::kFirst, false,
     "ThinkPad EC temp1"},
    // A firmware zone is the last resort for the CPU, never for the board
    // (kFirmwareZones); the ASUS notebook driver's temp1 reads the same zone.
    {kCpu, kFirmwareZoneChips, ChipIs::kAny, {"*"}, Match::kGlob, Pick::kHottest, true,
     "firmware thermal zone (acpitz), the last CPU fallback"},
    {kCpu, "asus", ChipIs::kAny, {"temp1"}, Match::kGlob, Pick::kFirst, true,
     "ASUS notebook firmware temp1 (the firmware zone), the last CPU fallback"},

    // GPU: discrete cards of every family rank above integrated graphics, and
    // among several cards the lowest PCI address wins, whatever the family:
    // one rule, so that rule order cannot decide between two cards.
    {kGpu, "*", ChipIs::kDiscreteGpu, {"edge", "junction", "*"}, Match::kGlob,
     Pick::kLowestAddress, false,
     "discrete GPU, lowest PCI address: edge, else junction, else first"},
    // Apple's SMC reads a discrete GPU at its die (TG0D), beside it (TG0P)
    // and at its heatsink (TG0H); some models spell the last letter in lower
    // case. For Macs whose GPU has no driver sensor.
    {kGpu, "applesmc", ChipIs::kAny, {"TG0[Dd]", "TG0[Pp]", "TG0[Hh]"}, Match::kGlob,
     Pick::kFirst, false, "Apple SMC discrete GPU key (TG0D, TG0P, TG0H)"},
    {kGpu, "*", ChipIs::kIntegratedGpuAlone, {"edge", "junction", "*"}, Match::kGlob,
     Pick::kLowestAddress, false, "integrated GPU, no discrete GPU present"},
    // The processor's integrated graphics, as the SMC reads it (TCGC, TCGc).
    {kGpu, "applesmc", ChipIs::kAny, {"TCG[Cc]"}, Match::kGlob, Pick::kFirst, false,
     "Apple SMC integrated GPU key (TCGC)"},
    // An ARM SoC's GPU thermal zones; some SoCs have two on one GPU.
    {kGpu, "gpu gpu_thermal gpu*_thermal", ChipIs::kAny, {"*"}, Match::kGlob, Pick::kHottest,
     false, "SoC GPU thermal zone, hottest"},
    // The firmware's sensors name the GPU's with a word of their own, often
    // numbered ("GPU0", "gpu0_thermal").
    {kGpu, kFirmwareSensorChips, ChipIs::kAny, {"GPU"}, Match::kWordStart, Pick::kHottest, false,
     "firmware sensor labelled as the GPU, hottest"},
    {kGpu, "*", ChipIs::kAny, {"GPU"}, Match::kWord, Pick::kFirst, false,
     "a label with the word GPU"},

    // MBD
    {kMbd, "*", ChipIs::kAny,
     {"Motherboard*", "MB Temp*", "M/B Temp*", "Mainboard*", "System Temp*", "System 1",
      "SYSTIN"},
     Match::kGlob, Pick::kFirst, false, "board label for the mainboard"},
    {kMbd, "*", ChipIs::kAny, {"Ambient", "AMB"}, Match::kGlob, Pick::kFirst, false,
     "ambient label"},
    // Vendor firmware drivers. Gigabyte's WMI leaves its inputs unlabelled,
    // temp1 is the board's; Apple's SMC names the mainboard's proximity
    // sensor Tm0P (its TA* keys read the intake air, not the board: no rule
    // takes them); Dell's SMM names the board's sensor "Other" beside
    // "Ambient".
    {kMbd, "gigabyte_wmi", ChipIs::kAny, {"temp1"}, Match::kGlob, Pick::kFirst, false,
     "Gigabyte firmware temp1 (the board)"},
    {kMbd, "applesmc", ChipIs::kAny, {"Tm0P"}, Match::kGlob, Pick::kFirst, false,
     "Apple SMC mainboard proximity key (Tm0P)"},
    {kMbd, "i8k dell_smm", ChipIs::kAny, {"Other"}, Match::kGlob, Pick::kFirst, false,
     "Dell SMM \"Other\" (the board)"},
    {kMbd, kBoardSensorChips, ChipIs::kAny, {"*"}, Match::kGlob, Pick::kFirst, false,
     "board sensor chip (lm75 style)"},
    {kMbd, kLm90Chips, ChipIs::kAny, {"temp1"}, Match::kGlob, Pick::kFirst, false,
     "board sensor chip (LM90 family), its own sensor (temp1)"},
    {kMbd, "*", ChipIs::kAny, {"Chipset", "PCH_CHIP_TEMP"}, Match::kGlob, Pick::kFirst, false,
     "chipset label"},
    {kMbd, "pch_* intel5500", ChipIs::kAny, {"*"}, Match::kGlob, Pick::kFirst, false,
     "chipset sensor chip (pch_*, intel5500)"},
    // Apple's SMC reads the chipset at the platform controller hub's die
    // (TPCD), or the older MCP chipset's die (TN0D) and proximity (TN0P).
    {kMbd, "applesmc", ChipIs::kAny, {"TPCD", "TN0D", "TN0P"}, Match::kGlob, Pick::kFirst, false,
     "Apple SMC chipset key (TPCD, TN0D, TN0P)"},
    // An unlabelled board monitor. temp1 is the board's (ITE, Fintek,
    // Nuvoton, Winbond, VIA) unless the chip says a diode is wired there,
    // on servers often a processor's; then the first thermistor, which only
    // ever sits on the board; then temp1 all the same, since some boards
    // wire a sensor of their own in diode mode.
    {kMbd, kBoardMonitors, ChipIs::kAny, {"temp1"}, Match::kGlob,
     Pick::kLowestAddress, false, "temp1 of an unlabelled board monitor", nullptr,
     Wiring::kNotCpuDiode},
    {kMbd, kBoardMonitors, ChipIs::kAny, {"temp*"}, Match::kGlob,
     Pick::kLowestAddress, false, "first thermistor input of an unlabelled board monitor",
     nullptr, Wiring::kThermistor},
    {kMbd, kBoardMonitors, ChipIs::kAny, {"temp1"}, Match::kGlob,
     Pick::kLowestAddress, false, "temp1 of an unlabelled board monitor, a diode input"},

    // FAN: a CPU fan that spins, then a board monitor's fan that spins,
    // then a CPU fan that stands still (it may start later), then any fan
    // that spins. A fan that stands still and is not labelled as the CPU's
    // may be an empty header: none. Fans of graphics cards never count
    // (kLabelClasses).
    // Boards spell the CPU fan's label many ways ("CPU Fan", "CPU_FAN1",
    // "CPUFan", "CPU1 FAN", "Processor Fan", Apple's "CPU "): a word of it,
    // or the start of one, names the processor. An optional second header
    // (CPU_OPT) and pumps name it too but are not its fan.
    {kFan, "*", ChipIs::kAny, {"CPU", "Processor"}, Match::kWordStart, Pick::kFirstSpinning,
     false, "CPU fan label", nullptr, Wiring::kAny, {"OPT", "Pump"}},
    {kFan, "*", ChipIs::kAny, {"CPU_OPT", "CPU OPT", "AIO Pump"}, Match::kGlobAnyCase,
     Pick::kFirstSpinning, false, "CPU optional fan or AIO pump label"},
    {kFan, "thinkpad dell_smm i8k asus applesmc", ChipIs::kAny, {"*"}, Match::kGlob,
     Pick::kFirstSpinning, false, "laptop EC fan"},
    // Winbond's Super-I/O chips are the w836xx; its w8378x to w83795 are
    // monitors of their own, without a CPU fan input.
    {kFan, "nct* w836*", ChipIs::kAny, {"fan2"}, Match::kGlob, Pick::kFirstSpinning, false,
     "Nuvoton/Winbond Super-I/O fan2 (CPU header)"},
    {kFan, "it8* f71* f8000", ChipIs::kAny, {"fan1"}, Match::kGlob, Pick::kFirstSpinning, false,
     "ITE/Fintek Super-I/O fan1 (CPU header)"},
    {kFan, "nct* w83* it8* f71* f8000", ChipIs::kAny, {"*"}, Match::kGlob, Pick::kFirstSpinning,
     false, "Super-I/O, first spinning fan"},
    {kFan, "*", ChipIs::kAny, {"CPU", "Processor"}, Match::kWordStart, Pick::kFirst, false,
     "CPU fan label, stopped: it may start later", nullptr, Wiring::kAny, {"OPT", "Pump"}},
    // A ThinkPad's or Dell's EC cools the processor with its first fan.
    {kFan, "thinkpad dell_smm i8k", ChipIs::kAny, {"fan1"}, Match::kGlob, Pick::kFirst, false,
     "laptop EC fan1 (the CPU's), stopped: it may start later"},
    {kFan, "*", ChipIs::kAny, {"*"}, Match::kGlob, Pick::kFirstSpinning, false,
     "first spinning fan of any chip"},
};
// clang-format on
const int kRuleCount = sizeof kRules / sizeof kRules[0];

// clang-format off
const LabelClass kLabelClasses[] = {
    {"*", Of::kAll, "AUXTIN*", Verdict::kUnconnectedLabel},
    {"*", Of::kAll, "T_Sensor", Verdict::kUnconnectedLabel},
    {"*", Of::kAll, "Water_*", Verdict::kUnconnectedLabel},
    {"*", Of::kAll, "VRM", Verdict::kUnconnectedLabel},
    {"*", Of::kAll, "PECI*", Verdict::kCpuFallbackOnly},
    {"*", Of::kAll, "CPUTIN", Verdict::kCpuFallbackOnly},
    {"*", Of::kFans, "*GPU*", Verdict::kGpuFan},
    {"*", Of::kFans, "*Video*", Verdict::kGpuFan},
    {"*", Of::kFans, "*VGA*", Verdict::kGpuFan},
    // A ThinkPad's EC reads the CPU at temp1 (and labels the GPU's input on
    // newer kernels); what its other inputs measure differs by model:
    // mini-PCI slot, drive bay, battery or a spot on the board.
    {"thinkpad", Of::kTemperatures, "temp[2-9]", Verdict::kModelSpecific},
    {"thinkpad", Of::kTemperatures, "temp1[0-9]", Verdict::kModelSpecific},
    // Firmware zones (kFirmwareZones): the ACPI zones, and the ASUS notebook
    // driver's unlabelled temp1, which reads the same zone.
    {kFirmwareZoneChips, Of::kTemperatures, "*", Verdict::kFirmwareZone},
    {"asus", Of::kTemperatures, "temp1", Verdict::kFirmwareZone},
};
// clang-format on
const int kLabelClassCount = sizeof kLabelClasses / sizeof kLabelClasses[0];

const double kLowestTemperature = -40.0;
const double kHighestTemperature = 125.0;
const double kFastestFan = 30000.0;

const char *const kFirmwareZones = kFirmwareZoneChips;
const double kLowestCriticalTrip = 45.0;

const int kFirmwareZoneConstants[] = {27800, 29800, 16800};
const int kFirmwareZoneConstantCount =
    sizeof kFirmwareZoneConstants / sizeof kFirmwareZoneConstants[0];

// SMBIOS chassis types (DMI type 3). All-in-ones, mini PCs and the rest are
// built either way: kUnknown.
const ChassisType kChassisTypes[] = {
    {3, Chassis::kBoard},     // desktop
    {4, Chassis::kBoard},     // low-profile desktop
    {5, Chassis::kBoard},     // pizza box
    {6, Chassis::kBoard},     // mini tower
    {7, Chassis::kBoard},     // tower
    {15, Chassis::kBoard},    // space-saving
    {16, Chassis::kBoard},    // lunch box
    {17, Chassis::kBoard},    // main server chassis
    {23, Chassis::kBoard},    // rack mount chassis
    {24, Chassis::kBoard},    // sealed-case PC
    {25, Chassis::kBoard},    // multi-system chassis
    {28, Chassis::kBoard},    // blade
    {8, Chassis::kPortable},  // portable
    {9, Chassis::kPortable},  // laptop
    {10, Chassis::kPortable}, // notebook
    {11, Chassis::kPortable}, // hand held
    {14, Chassis::kPortable}, // sub notebook
    {30, Chassis::kPortable}, // tablet
    {31, Chassis::kPortable}, // convertible
    {32, Chassis::kPortable}, // detachable
};
const int kChassisTypeCount = sizeof kChassisTypes / sizeof kChassisTypes[0];

const Range kTemperatureRanges[kFan] = {
    {0.0, kHighestTemperature, true},  // CPU: the board's and firmware's readings of it
    {10.0, kHighestTemperature, true}, // GPU
    {10.0, 90.0, false},               // MBD
};
const char *const kRelativeChips = "k10temp radeon";

const ColdAirSource kColdAirSources[] = {
    {kCpu,
     {"coretemp k10temp zenpower", kSocCpuChips, kFirmwareSensorChips, kClusterZones, kPvtChips,
      kAmsChips}},
    {kMbd, {kBoardSensorChips, kLm90Chips}},
};
const int kColdAirSourceCount = sizeof kColdAirSources / sizeof kColdAirSources[0];

const char *const kUnrelatedChips = "nvme drivetemp jc42 spd5118 iwlwifi* BAT*";
// How each GPU family's chip is known to be a discrete card.
//  - amdgpu drives processors' graphics and cards alike; only a processor's
//    graphics report the northbridge voltage (vddnb), and only cards of
//    2017 and later a junction (hot spot) temperature, so the voltage tells
//    them apart, older cards included.
//  - radeon, xe and i915 cannot be told apart by their inputs: radeon also
//    drives older AMD processors' graphics (00:01.0), xe and i915 Intel's
//    (00:02.0). Processors' graphics sit on PCI bus 0; a card sits behind a
//    PCIe port, on a bus of its own.
//  - nouveau and NVIDIA's own driver (NVML) drive cards; the chipset
//    graphics that nouveau also drives are of 2010 and older, without a
//    temperature sensor of their own.
const GpuFamily kGpuFamilies[] = {
    {"amdgpu", Discrete::kUnlessLabel, "vddnb"},
    {"radeon xe i915", Discrete::kOffRootBus, nullptr},
    {"nouveau nvidia", Discrete::kAlways, nullptr},
};
const int kGpuFamilyCount = sizeof kGpuFamilies / sizeof kGpuFamilies[0];

namespace {

bool is_cold_air_source(Reading reading, const char *prefix)
{
    for (int i = 0; i < kColdAirSourceCount; i++) {
        const ColdAirSource &source = kColdAirSources[i];
        if (source.reading != reading)
            continue;
        for (const char *chips : source.chips)
            if (chips != nullptr && matches_any(chips, prefix))
                return true;
    }
    return false;
}

} // namespace

Range temperature_range(Reading reading, const char *prefix)
{
    Range range = kTemperatureRanges[reading];
    if (matches_any(kRelativeChips, prefix))
        range.lowest = 0.0;
    if (is_cold_air_source(reading, prefix))
        range.lowest = kLowestTemperature;
    return range;
}

bool is_firmware_zone_constant(double value)
{
    // Zones report whole tenths: compare in m°C, where they are exact.
    double milli = value * 1000.0;
    if (!(milli > -1e9 && milli < 1e9))
        return false;
    long rounded = lround(milli);
    if (std::fabs(milli - static_cast<double>(rounded)) > 0.001)
        return false;
    for (int i = 0; i < kFirmwareZoneConstantCount; i++)
        if (rounded == kFirmwareZoneConstants[i])
            return true;
    return false;
}

Chassis chassis_of(int type)
{
    for (int i = 0; i < kChassisTypeCount; i++)
        if (kChassisTypes[i].type == type)
            return kChassisTypes[i].chassis;
    return Chassis::kUnknown;
}

bool is_placeholder(Reading reading, double value)
{
    return reading < kFan && kTemperatureRanges[reading].zero_is_placeholder && value == 0.0;
}

bool matches_any(const char *patterns, const char *name)
{
    char pattern[64];
    const char *p = patterns;
    while (*p != '\0') {
        size_t length = strcspn(p, " ");
        if (length > 0 && length < sizeof pattern) {
            memcpy(pattern, p, length);
            pattern[length] = '\0';
            if (fnmatch(pattern, name, 0) == 0)
                return true;
        }
        p += length;
        p += strspn(p, " ");
    }
    return false;
}

namespace {

bool is_word_char(char c)
{
    return isalnum(static_cast<unsigned char>(c)) != 0;
}

// A word is a run of letters and digits: "CPU" is a word of "CPU Temp" and
// "CPU_Core", not of "CPUTIN"; it starts a word of "CPUTIN" and "CPU1_FAN".
bool has_word(const char *word, const char *label, bool whole)
{
    size_t length = strlen(word);
    for (const char *p = label; *p != '\0'; p++) {
        if (p != label && is_word_char(p[-1]))
            continue;
        if (strncasecmp(p, word, length) == 0 && (!whole || !is_word_char(p[length])))
            return true;
    }
    return false;
}

bool matches_glob(const char *pattern, const char *label, int flags)
{
    size_t length = strlen(label);
    while (length > 0 && (label[length - 1] == ' ' || label[length - 1] == '\t'))
        length--;
    if (label[length] == '\0')
        return fnmatch(pattern, label, flags) == 0;
    // Padded: match what the blanks follow. Labels are short; a copy that
    // cannot be made leaves the label as it is.
    char *trimmed = strndup(label, length);
    bool matched = fnmatch(pattern, trimmed != nullptr ? trimmed : label, flags) == 0;
    free(trimmed);
    return matched;
}

} // namespace

bool matches_label(Match match, const char *pattern, const char *label)
{
    switch (match) {
    case Match::kGlob:
        return matches_glob(pattern, label, 0);
    case Match::kGlobAnyCase:
        return matches_glob(pattern, label, FNM_CASEFOLD);
    case Match::kWord:
        return has_word(pattern, label, true);
    case Match::kWordStart:
        return has_word(pattern, label, false);
    }
    return false;
}

bool rule_takes_label(const Rule &rule, int pattern, const char *label)
{
    if (!matches_label(rule.match, rule.labels[pattern], label))
        return false;
    for (const char *look_alike : rule.unless)
        if (look_alike != nullptr && has_word(look_alike, label, false))
            return false;
    return true;
}

} // namespace quorvane
