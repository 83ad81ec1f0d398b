// The tables that decide which inputs count and which feeds each reading.
// They are data: a new chip or label is one more line in rules.cpp.
#ifndef QUORVANE_RULES_H
#define QUORVANE_RULES_H

#include "state.h"

namespace quorvane {

// How a rule's label patterns are matched (patterns are fnmatch(3) globs).
// Trailing blanks are no part of a label: Apple's SMC pads its labels
// ("CPU ", "Exhaust  "), and they mean what they say without the blanks.
// A word is a run of letters and digits.
enum class Match {
    kGlob,        // the whole label, case as written
    kGlobAnyCase, // the whole label, any case
    kWord,        // a word of the label, any case ("CPU" in "CPU Temp", not in "CPUTIN")
    kWordStart,   // the start of a word, any case ("CPU" in "CPUFan" and "CPU1_FAN")
};

// Which input a rule takes when several match.
enum class Pick {
    kHottest,       // the highest temperature, over all matching chips
    kFirst,         // the first in chip order; a stopped fan counts
    kFirstSpinning, // the first fan that turns
    kLowestAddress, // the chip with the lowest bus address, its first match
};

// A condition on how a temperature input is wired, where the chip says
// (tempN_type).
enum class Wiring {
    kAny,
    kThermistor,  // a thermistor, which a board maker puts on the board
    kCpuDiode,    // a diode input: a processor's thermal diode
    kNotCpuDiode, // a thermistor or a transistor, or a chip that does not say
};

// A condition on the chip beyond its name.
enum class ChipIs {
    kAny,
    kDiscreteGpu,
    kIntegratedGpuAlone, // an integrated GPU while no discrete one exists
};

struct Rule {
    Reading reading;
    const char *chips; // space-separated fnmatch globs
    ChipIs chip_is;
    // Label patterns in order of preference within one chip: the first
    // pattern that matches a usable input on a chip decides for that chip.
    const char *labels[8];
    Match match;
    Pick pick;
    bool cpu_fallback; // accepts inputs that count only as a CPU fallback (PECI,
                       // CPUTIN, firmware zones)
    const char *text;  // names the rule in the description file
    // What a reader must know of a value this rule takes; may be null.
    const char *note = nullptr;
    Wiring wiring = Wiring::kAny;
    // Look-alikes: an input whose label has a word that starts with one of
    // these (any case) is not this rule's, whatever its patterns match: an
    // optional header or a pump beside the CPU fan, another part beside the
    // SoC among the firmware's sensors.
    const char *unless[16] = {};
};

extern const Rule kRules[];
extern const int kRuleCount;

// Which inputs a label class speaks of.
enum class Of { kAll, kTemperatures, kFans };

struct LabelClass {
    const char *chips; // space-separated fnmatch globs on the chip name
    Of of;
    const char *pattern; // fnmatch glob on the label, any case
    Verdict verdict;
};

// Labels of unconnected, unrelated or model-specific inputs, of fans that
// belong to a graphics card, of the processor's readings that a board makes
// (CPU fallback only) and of firmware zones. The first class that matches
// decides.
extern const LabelClass kLabelClasses[];
extern const int kLabelClassCount;

// Chips of drives, memory, network cards and batteries.
extern const char *const kUnrelatedChips;
// How a GPU family's chip is known to be a discrete card, not a processor's
// integrated graphics.
enum class Discrete {
    kAlways,
    kUnlessLabel, // unless one of its inputs has the family's label
    kOffRootBus,  // when it is not on PCI bus 0
};

struct GpuFamily {
    const char *chips; // space-separated fnmatch globs
    Discrete discrete;
    const char *label; // for kUnlessLabel
};

// The GPU families; their fans never count.
extern const GpuFamily kGpuFamilies[];
extern const int kGpuFamilyCount;

// Bounds of a plausible value. Outside them a value is a placeholder or a
// broken input: -128 or 127 degrees from a chip with no diode, 65535 RPM
// from a fan that is stopped or absent. A temperature must lie strictly
// between the two; a fan must turn slower than kFastestFan.
extern const double kLowestTemperature;
extern const double kHighestTemperature;
extern const double kFastestFan;

// Firmware thermal zones. One whose critical trip point lies below
// kLowestCriticalTrip (°C) is a placeholder: a real zone would shut a
// working machine down at that temperature.
//
// A zone is the firmware's figure, at a place it does not name: on notebooks
// and mini PCs it follows the processor, on many desktop boards it is a
// constant. It is never the board's sensor (kLabelClasses gives its inputs
// Verdict::kFirmwareZone): it serves only as the last CPU fallback, and a
// line of quorvane.conf may still name it.
extern const char *const kFirmwareZones;
extern const double kLowestCriticalTrip;

// Values in m°C that the reference firmware's zones return as constants
// (27.8, 29.8 and 16.8 °C). A zone that reads one of them may be reading no
// sensor at all; one reading cannot tell, since firmware that converts from
// tenths of kelvin with 2730 reports a real 28 °C as 27.8.
extern const int kFirmwareZoneConstants[];
extern const int kFirmwareZoneConstantCount;
// Whether value (°C) is exactly one of kFirmwareZoneConstants.
bool is_firmware_zone_constant(double value);

// What a machine's firmware says it is, by its SMBIOS chassis type, for the
// advice the description gives when no board sensor is found.
enum class Chassis {
    kUnknown,  // no chassis type, or one that may be either (all-in-one, mini PC)
    kBoard,    // a desktop or server: its board usually carries a monitoring chip
               // (a Super-I/O) whose driver may not be loaded
    kPortable, // a notebook, convertible or tablet: its board sensors, where it has
               // any, sit behind its embedded controller
};
struct ChassisType {
    int type; // SMBIOS chassis type (DMI type 3, byte 05h)
    Chassis chassis;
};
extern const ChassisType kChassisTypes[];
extern const int kChassisTypeCount;
// The kind of machine for a chassis type; kUnknown for 0 and any type not
// in kChassisTypes.
Chassis chassis_of(int type);

// What the source of each temperature reading (CPU, GPU, MBD) may read at
// bring-up, in °C, bounds excluded; an exact 0.0 is a placeholder for a CPU
// or GPU (an idle core's, a sleeping card's), never a reading.
//
// A board source must read above 10 °C: the inputs of multi-input board
// monitors (Super-I/O), which read such values where nothing is wired to
// them, vendor firmware keys and the chipset; so must a GPU. PCs are rated
// for air of 10 °C and warmer, and a part that runs is warmer than its air;
// no board runs at 90 °C. The board monitor's readings of the processor
// (PECI, SB-TSI, CPUTIN, diode inputs) and a firmware zone taken for the CPU
// must read above 0 °C.
// Industrial, outdoor and unheated machines run in colder air, and what is
// always wired reads it: kColdAirSources stand down to kLowestTemperature.
struct Range {
    double lowest;
    double highest;
    bool zero_is_placeholder;
};
extern const Range kTemperatureRanges[kFan];
// Chips whose temperature is a control value relative to a limit, not the
// die's own: AMD processors before family 17h (k10temp) and their graphics
// (radeon). They may read below the air, so only 0.0 bounds them below.
extern const char *const kRelativeChips;

// Sources that are always wired and read true temperatures below 10 °C, and
// below 0 °C, in cold air: a processor's own die sensor (coretemp, k10temp
// and zenpower, SoC CPU zones, the firmware's SoC sensors, an SoC's process
// monitors and Xilinx's AMS) for CPU, and a dedicated temperature-sensor chip
// on the board (the LM75 family, the LM90 family's own sensor) for MBD. They
// stand down to kLowestTemperature.
struct ColdAirSource {
    Reading reading;
    const char *chips[8]; // lists of space-separated fnmatch globs
};
extern const ColdAirSource kColdAirSources[];
extern const int kColdAirSourceCount;

// The range of a temperature reading (CPU, GPU, MBD) for a source on the
// chip named prefix: kTemperatureRanges, widened for kRelativeChips and
// kColdAirSources.
Range temperature_range(Reading reading, const char *prefix);
// Whether value is a placeholder for the reading (CPU, GPU, MBD): an exact
// 0.0 where kTemperatureRanges says so, whatever the range.
bool is_placeholder(Reading reading, double value);

// Whether name matches one of the space-separated globs in patterns.
bool matches_any(const char *patterns, const char *name);
// Whether label matches pattern in the given way.
bool matches_label(Match match, const char *pattern, const char *label);
// Whether the rule's label pattern number `pattern` takes an input labelled
// label: the pattern matches and no look-alike word (Rule::unless) does.
bool rule_takes_label(const Rule &rule, int pattern, const char *label);

} // namespace quorvane

#endif
