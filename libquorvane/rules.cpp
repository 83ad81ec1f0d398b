#include "rules.h"

#include <cctype>
#include <cstring>

#include <fnmatch.h>
#include <strings.h>

namespace quorvane {

namespace {

// Board monitors whose unlabelled inputs the rules read by number and wiring:
// the Super-I/O chips of ITE, Fintek, Winbond and Nuvoton, Winbond's own
// monitors, and VIA's southbridge monitor.
const char kBoardMonitors[] = "it8* f71* f8000 w83* nct* via686a";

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
    // Thermal zones registered as hwmon chips on ARM boards and SoCs.
    {kCpu, "cpu cpu_thermal cpu*_thermal soc_thermal k8temp via_cputemp", ChipIs::kAny, {"*"},
     Match::kGlob, Pick::kHottest, false, "SoC or older CPU sensor chip"},
    {kCpu, "*", ChipIs::kAny, {"SoC Temperature"}, Match::kGlobAnyCase, Pick::kHottest, false,
     "SoC temperature label"},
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
    {kCpu, "acpitz", ChipIs::kAny, {"*"}, Match::kGlob, Pick::kHottest, false,
     "firmware thermal zone (acpitz)"},

    // GPU: discrete cards of every family rank above integrated graphics, and
    // among several cards the lowest PCI address wins, whatever the family:
    // one rule, so that rule order cannot decide between two cards.
    {kGpu, "*", ChipIs::kDiscreteGpu, {"edge", "junction", "*"}, Match::kGlob,
     Pick::kLowestAddress, false,
     "discrete GPU, lowest PCI address: edge, else junction, else first"},
    {kGpu, "*", ChipIs::kIntegratedGpuAlone, {"edge", "junction", "*"}, Match::kGlob,
     Pick::kLowestAddress, false, "integrated GPU, no discrete GPU present"},
    // An ARM SoC's GPU thermal zones; some SoCs have two on one GPU.
    {kGpu, "gpu gpu_thermal gpu*_thermal", ChipIs::kAny, {"*"}, Match::kGlob, Pick::kHottest,
     false, "SoC GPU thermal zone, hottest"},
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
    // temp1 is the board's; Apple's SMC names ambient sensors TA*; Dell's
    // SMM names the board's sensor "Other" beside "Ambient".
    {kMbd, "gigabyte_wmi", ChipIs::kAny, {"temp1"}, Match::kGlob, Pick::kFirst, false,
     "Gigabyte firmware temp1 (the board)"},
    {kMbd, "applesmc", ChipIs::kAny, {"TA*"}, Match::kGlob, Pick::kFirst, false,
     "Apple SMC ambient key (TA*)"},
    {kMbd, "i8k dell_smm", ChipIs::kAny, {"Other"}, Match::kGlob, Pick::kFirst, false,
     "Dell SMM \"Other\" (the board)"},
    {kMbd, "lm75 lm73 tmp75* tmp10? tmp112 tmp275 tmp1075 ds75 ds1775 stds75", ChipIs::kAny,
     {"*"}, Match::kGlob, Pick::kFirst, false, "board sensor chip (lm75 style)"},
    {kMbd, "*", ChipIs::kAny, {"Chipset", "PCH_CHIP_TEMP"}, Match::kGlob, Pick::kFirst, false,
     "chipset label"},
    {kMbd, "pch_* intel5500", ChipIs::kAny, {"*"}, Match::kGlob, Pick::kFirst, false,
     "chipset sensor chip (pch_*, intel5500)"},
    {kMbd, "applesmc", ChipIs::kAny, {"TN*"}, Match::kGlob, Pick::kFirst, false,
     "Apple SMC chipset key (TN*)"},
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
    {kMbd, "acpitz", ChipIs::kAny, {"*"}, Match::kGlob, Pick::kFirst, false,
     "firmware thermal zone (acpitz)"},

    // FAN: a CPU fan that spins, then a board monitor's fan that spins,
    // then a CPU fan that stands still (it may start later), then any fan
    // that spins. A fan that stands still and is not labelled as the CPU's
    // may be an empty header: none. Fans of graphics cards never count
    // (kLabelClasses).
    {kFan, "*", ChipIs::kAny, {"*CPU Fan*", "*CPU_FAN*", "*Processor Fan*", "CPU"},
     Match::kGlobAnyCase, Pick::kFirstSpinning, false, "CPU fan label"},
    {kFan, "*", ChipIs::kAny, {"CPU_OPT", "AIO Pump"}, Match::kGlob, Pick::kFirstSpinning,
     false, "CPU optional fan or AIO pump label"},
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
    {kFan, "*", ChipIs::kAny, {"*CPU Fan*", "*CPU_FAN*", "*Processor Fan*", "CPU"},
     Match::kGlobAnyCase, Pick::kFirst, false, "CPU fan label, stopped: it may start later"},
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
};
// clang-format on
const int kLabelClassCount = sizeof kLabelClasses / sizeof kLabelClasses[0];

const double kLowestTemperature = -40.0;
const double kHighestTemperature = 125.0;
const double kFastestFan = 30000.0;

const char *const kFirmwareZones = "acpitz";
const double kLowestCriticalTrip = 45.0;

const Range kTemperatureRanges[kFan] = {
    {0.0, kHighestTemperature},  // CPU: before Zen, k10temp reads a few °C
    {10.0, kHighestTemperature}, // GPU
    {10.0, 90.0},                // MBD
};
const char *const kRelativeChips = "k10temp radeon";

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

Range temperature_range(Reading reading, const char *prefix)
{
    Range range = kTemperatureRanges[reading];
    if (matches_any(kRelativeChips, prefix))
        range.lowest = 0.0;
    return range;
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
// "CPU_Core", not of "CPUTIN".
bool has_word(const char *word, const char *label)
{
    size_t length = strlen(word);
    for (const char *p = label; *p != '\0'; p++) {
        if (p != label && is_word_char(p[-1]))
            continue;
        if (strncasecmp(p, word, length) == 0 && !is_word_char(p[length]))
            return true;
    }
    return false;
}

} // namespace

bool matches_label(Match match, const char *pattern, const char *label)
{
    switch (match) {
    case Match::kGlob:
        return fnmatch(pattern, label, 0) == 0;
    case Match::kGlobAnyCase:
        return fnmatch(pattern, label, FNM_CASEFOLD) == 0;
    case Match::kWord:
        return has_word(pattern, label);
    }
    return false;
}

} // namespace quorvane
