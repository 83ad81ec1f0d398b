#include "rules.h"

#include <cctype>
#include <cstring>

#include <fnmatch.h>
#include <strings.h>

namespace quorvane {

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
    {kCpu, "cpu_thermal cpu*_thermal soc_thermal k8temp via_cputemp", ChipIs::kAny, {"*"},
     Match::kGlob, Pick::kHottest, false, "SoC or older CPU sensor chip"},
    {kCpu, "*", ChipIs::kAny, {"CPU Package", "CPU", "CPU Temperature"}, Match::kGlob,
     Pick::kHottest, false, "board label for the CPU"},
    {kCpu, "*", ChipIs::kAny, {"CPU"}, Match::kWord, Pick::kHottest, false,
     "a label with the word CPU"},
    {kCpu, "*", ChipIs::kAny, {"PECI*"}, Match::kGlob, Pick::kHottest, true,
     "PECI, as a CPU fallback"},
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
    {kGpu, "*", ChipIs::kAny, {"GPU"}, Match::kWord, Pick::kFirst, false,
     "a label with the word GPU"},

    // MBD
    {kMbd, "*", ChipIs::kAny,
     {"Motherboard", "Motherboard Temperature", "MB Temperature", "M/B Temp", "Mainboard",
      "System Temp", "SYSTIN"},
     Match::kGlob, Pick::kFirst, false, "board label for the mainboard"},
    {kMbd, "*", ChipIs::kAny, {"Ambient", "AMB"}, Match::kGlob, Pick::kFirst, false,
     "ambient label"},
    {kMbd, "lm75 lm73 tmp75* tmp10? tmp112 tmp275 tmp1075 ds75 ds1775 stds75", ChipIs::kAny,
     {"*"}, Match::kGlob, Pick::kFirst, false, "board sensor chip (lm75 style)"},
    {kMbd, "*", ChipIs::kAny, {"Chipset", "PCH_CHIP_TEMP"}, Match::kGlob, Pick::kFirst, false,
     "chipset label"},
    {kMbd, "pch_*", ChipIs::kAny, {"*"}, Match::kGlob, Pick::kFirst, false,
     "chipset sensor chip (pch_*)"},
    {kMbd, "it8* f71* w83* nct*", ChipIs::kAny, {"temp1"}, Match::kGlob, Pick::kLowestAddress,
     false, "temp1 of an unlabelled Super-I/O"},
    {kMbd, "acpitz", ChipIs::kAny, {"*"}, Match::kGlob, Pick::kFirst, false,
     "firmware thermal zone (acpitz)"},

    // FAN
    {kFan, "*", ChipIs::kAny, {"*CPU Fan*", "*CPU_FAN*", "*Processor Fan*"},
     Match::kGlobAnyCase, Pick::kFirst, false, "CPU fan label"},
    {kFan, "*", ChipIs::kAny, {"CPU_OPT", "AIO Pump"}, Match::kGlob, Pick::kFirstSpinning,
     false, "CPU optional fan or AIO pump label"},
    {kFan, "thinkpad dell_smm asus", ChipIs::kAny, {"*"}, Match::kGlob, Pick::kFirstSpinning,
     false, "laptop EC fan"},
    {kFan, "nct* w83*", ChipIs::kAny, {"fan2"}, Match::kGlob, Pick::kFirstSpinning, false,
     "Nuvoton/Winbond Super-I/O fan2 (CPU header)"},
    {kFan, "it8* f71*", ChipIs::kAny, {"fan1"}, Match::kGlob, Pick::kFirstSpinning, false,
     "ITE/Fintek Super-I/O fan1 (CPU header)"},
    {kFan, "nct* w83* it8* f71*", ChipIs::kAny, {"*"}, Match::kGlob, Pick::kFirstSpinning, false,
     "Super-I/O, first spinning fan"},
    {kFan, "*", ChipIs::kAny, {"*"}, Match::kGlob, Pick::kFirstSpinning, false,
     "first spinning fan of any chip"},
};
// clang-format on
const int kRuleCount = sizeof kRules / sizeof kRules[0];

const LabelClass kLabelClasses[] = {
    {"CPUTIN", Verdict::kUnconnectedLabel},  {"AUXTIN*", Verdict::kUnconnectedLabel},
    {"PECI*", Verdict::kCpuFallbackOnly},    {"T_Sensor", Verdict::kUnconnectedLabel},
    {"Water_*", Verdict::kUnconnectedLabel}, {"VRM", Verdict::kUnconnectedLabel},
};
const int kLabelClassCount = sizeof kLabelClasses / sizeof kLabelClasses[0];

const double kLowestTemperature = -40.0;
const double kHighestTemperature = 125.0;
const double kFastestFan = 30000.0;

const char *const kUnrelatedChips = "nvme drivetemp jc42 spd5118 iwlwifi* BAT*";
// How each GPU family's chip is known to be a discrete card.
//  - amdgpu drives processors' graphics and cards alike; only cards report a
//    junction (hot spot) temperature.
//  - radeon, xe and i915 cannot be told apart by their inputs: radeon also
//    drives older AMD processors' graphics (00:01.0), xe and i915 Intel's
//    (00:02.0). Processors' graphics sit on PCI bus 0; a card sits behind a
//    PCIe port, on a bus of its own.
//  - nouveau and NVIDIA's own driver (NVML) drive cards; the chipset
//    graphics that nouveau also drives are of 2010 and older, without a
//    temperature sensor of their own.
const GpuFamily kGpuFamilies[] = {
    {"amdgpu", Discrete::kWithLabel, "junction"},
    {"radeon xe i915", Discrete::kOffRootBus, nullptr},
    {"nouveau nvidia", Discrete::kAlways, nullptr},
};
const int kGpuFamilyCount = sizeof kGpuFamilies / sizeof kGpuFamilies[0];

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
