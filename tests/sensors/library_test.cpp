// The sensor library on fixture machines: which inputs it chooses, what it
// reads, what it writes, how it behaves when inputs go bad, and whether its
// values agree with lm-sensors' own sensors program on the same tree.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"
#include "fixture_nvidia.h"
#include "quorvane.h"
#include "sensor_test.h"
#include "state.h"

namespace fs = std::filesystem;

namespace {

// The values of `sensors -j`: "chip/temp1_input" -> 45.5. The output is
// nested objects of chips, features and subfeature numbers; this reads
// exactly that much JSON.
std::map<std::string, double> sensors_json(const char *options)
{
    // Keyed by chip and subfeature, for example "coretemp-isa-0000/temp1_input"; a key that
    // appears twice keeps the later number.
    std::map<std::string, double> values;
    // The options come after -j, so the malformed-config machine runs "-j -c /dev/null" and
    // sensors reads with an empty configuration.
    std::string text = sensors_program_output(std::string("-j ") + options);

    // Holds the keys of the objects the scan is inside, outermost first. The whole document takes
    // path[0], a chip takes path[1] and a feature takes path[2], so a number inside a feature sees
    // a path of size 3.
    std::vector<std::string> path;
    // last is the most recent string, whether it is a key or a value. key is the string before the
    // most recent colon, and it names both the next object opened and the next number read.
    std::string last, key;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        // A string is consumed whole, so a '-', digit or brace inside a chip name or label never
        // reaches the branches below.
        if (c == '"') {
            size_t end = text.find('"', i + 1);
            last = text.substr(i + 1, end - i - 1);
            // Leaves i on the closing quote; the loop's increment then steps past it.
            i = end;
        } else if (c == ':') {
            // Only a string followed by a colon becomes a key; string values, such as an adapter's
            // name, only pass through last.
            key = last;
        } else if (c == '{') {
            // Each object is filed under the key before it. For
            // {"nct6798-isa-0290":{"SYSTIN":{"temp1_input":33.0}}} the path grows to the outermost
            // entry, then "nct6798-isa-0290", then "SYSTIN".
            path.push_back(key);
        } else if (c == '}') {
            // Closing an object drops its key, so the next feature or chip starts again at the
            // right depth.
            path.pop_back();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            char *end = nullptr;
            double value = strtod(text.c_str() + i, &end);
            // Only numbers at feature depth are kept. With path [outer, "coretemp-isa-0000",
            // "Package id 0"] and key "temp1_input", 45.5 is stored as
            // "coretemp-isa-0000/temp1_input". The feature's label is left out of the key, and
            // numbers at any other depth are skipped.
            if (path.size() == 3)
                values[path[1] + "/" + key] = value;
            // Puts i on the number's last character, so the loop's increment resumes just after
            // it.
            i = end - text.c_str() - 1;
        }
    }
    // Also holds limits such as temp1_max; callers look up only the _input keys they build.
    return values;
}

// ---- Which source feeds each reading, on realistic machines ----

struct Source {
    // The chip name as libsensors prints it, for example "k10temp-pci-00c3".
    const char *chip; // nullptr: no source
    // The feature within that chip, such as "temp1" or "fan2", compared with the chosen
    // candidate's feature name.
    const char *feature;
    // The stored value after rounding: whole degrees for temperatures and RPM for fans, so 45.5 °C
    // is expected as 46.
    int32_t value;
};

// One fixture machine, with the source the library must choose for each reading and the value it
// must then store.
struct Machine {
    // Passed to MOUNT_OR_SKIP and printed as the test's parameter name.
    const char *fixture;
    // The expected return of Quorvane_Initialize: 0 for every machine here except virtual-machine,
    // which expects 2 and has no source at all.
    int32_t status;
    Source sources[4]; // CPU, GPU, MBD, FAN
    // How sensors is run to see what the library sees: the library drops a
    // configuration with errors, where sensors keeps what parses.
    const char *sensors_options = "";
};

// Marks a reading that has no source. Its value of 0 is never compared, because a missing source
// expects kUnset.
constexpr Source kNone = {nullptr, nullptr, 0};

// Every entry feeds all three MachineTest tests. AgreesWithSensorsProgram also needs each hwmon
// source listed here to appear in sensors -j under the same chip and feature.
const Machine kMachines[] = {
    {"intel-desktop",
     0,
     {{"coretemp-isa-0000", "temp1", 46}, // 45.5 rounds up
      kNone,
      {"nct6798-isa-0290", "temp1", 33},
      {"nct6798-isa-0290", "fan2", 1251}}},
    {"amd-desktop",
     0,
     {{"k10temp-pci-00c3", "temp1", 53}, // Tctl 52.875
      {"amdgpu-pci-0300", "temp1", 41},  // the discrete card, not the integrated one
      {"it8689-isa-0a30", "temp1", 36},  // labelled and computed by the config
      {"it8689-isa-0a30", "fan1", 1450}}},
    {"dual-socket-server",
     0,
     {{"coretemp-isa-0001", "temp1", 67}, kNone, {"lm75-i2c-0-48", "temp1", 29}, kNone}},
    {"laptop",
     0,
     {{"coretemp-isa-0000", "temp1", 51},
      kNone,
      {"pch_cannonlake-pci-0090", "temp1", 46},
      {"thinkpad-isa-0000", "fan1", 2650}}},
    {"idle-laptop",
     0,
     {{"coretemp-isa-0000", "temp1", 38},
      kNone,
      {"dell_smm-isa-0000", "temp2", 31},
      {"dell_smm-isa-0000", "fan1", 0}}}, // the stopped processor fan, not the video fan
    {"stopped-fans",
     0,
     {{"coretemp-isa-0000", "temp1", 35},
      kNone,
      {"nct6779-isa-0290", "temp1", 29},
      {"nct6779-isa-0290", "fan2", 0}}},
    {"firmware-zone", 0, {{"acpitz-acpi-0", "temp1", 40}, kNone, kNone, kNone}},
    {"virtual-machine", 2, {kNone, kNone, kNone, kNone}},
    {"hostile",
     0,
     {{"coretemp-isa-0000", "temp7", 44},
      {"amdgpu-pci-0b00", "temp2", 55}, // edge reads 0.0, a placeholder
      kNone,                            // SYSTIN -4.6: no board runs that cold
      {"nct6775-isa-0290", "fan4", 730}}},
    {"nvidia-laptop",
     0,
     {{"coretemp-isa-0000", "temp1", 62},
      {"nvidia-pci-0100", "temp1", 57}, // not the embedded controller's coarse "GPU"
      {"pch_cannonlake-pci-0090", "temp1", 47},
      {"asus-isa-0000", "fan1", 3100}}},
    {"amd-nvidia-laptop",
     0,
     {{"k10temp-pci-00c3", "temp1", 72},
      {"nvidia-pci-0100", "temp1", 63}, // not the processor's graphics
      {"acpitz-acpi-0", "temp1", 44},
      {"thinkpad-isa-0000", "fan1", 2900}}},
    // No hwmon device at all, yet a chip: NVIDIA's GPU.
    {"nvidia-container", 0, {kNone, {"nvidia-pci-4100", "temp1", 38}, kNone, kNone}},
    {"malformed-config",
     0,
     // Read with an empty configuration: no "CPU Temperature" label and no
     // compute, so no CPU source and temp1 raw.
     {kNone, kNone, {"it8728-isa-0290", "temp1", 30}, {"it8728-isa-0290", "fan1", 1100}},
     "-c /dev/null"},
};

// Lets gtest print a parameter by its fixture name rather than as the raw bytes of the struct.
void PrintTo(const Machine &machine, std::ostream *out)
{
    *out << machine.fixture;
}

// SensorTest supplies the mounting and the helpers; WithParamInterface hands each test one Machine
// through GetParam.
class MachineTest : public SensorTest, public testing::WithParamInterface<Machine> {};

TEST_P(MachineTest, ChoosesEachSourceByChipAndLabel)
{
    const Machine &machine = GetParam();
    MOUNT_OR_SKIP(machine.fixture);
    ASSERT_EQ(Quorvane_Initialize(), machine.status);
    // The four indexes follow the order of Machine::sources: CPU, GPU, MBD, FAN.
    for (int r = 0; r < 4; r++) {
        // Puts the reading's name into every failure raised in this iteration.
        SCOPED_TRACE(kReadingNames[r]);
        const Source &expected = machine.sources[r];
        const quorvane::Choice &choice = quorvane::state.choices[r];
        if (expected.chip == nullptr) {
            // A candidate of -1 is the library's mark for a reading with no chosen source.
            EXPECT_EQ(choice.candidate, -1);
            continue;
        }
        // An ASSERT here stops the test before a negative index can reach state.candidates.
        ASSERT_GE(choice.candidate, 0);
        const quorvane::Candidate &candidate = quorvane::state.candidates[choice.candidate];
        // candidate.chip is itself an index into state.chips, whose text is the libsensors-style
        // chip name.
        EXPECT_STREQ(quorvane::state.chips[candidate.chip].text, expected.chip);
        EXPECT_STREQ(candidate.feature->name, expected.feature);
    }
}

TEST_P(MachineTest, StoresRoundedValuesAndNothingWithoutSource)
{
    const Machine &machine = GetParam();
    MOUNT_OR_SKIP(machine.fixture);
    ASSERT_EQ(Quorvane_Initialize(), machine.status);
    // One sample through the public read call, holding each reading's value and the call's result.
    Readings readings = take_readings();
    bool all = true;
    for (int r = 0; r < 4; r++) {
        SCOPED_TRACE(kReadingNames[r]);
        const Source &expected = machine.sources[r];
        // The rounding shows here: amd-desktop's Tctl of 52.875 must come out as 53.
        EXPECT_EQ(readings.value[r], expected.chip != nullptr ? expected.value : kUnset);
        // all stays true only when every reading has a source. intel-desktop has no GPU, so its
        // result must be nonzero.
        all = all && expected.chip != nullptr;
    }
    // A zero result is expected exactly when all four readings were stored.
    EXPECT_EQ(readings.result == 0, all);
}

TEST_P(MachineTest, AgreesWithSensorsProgram)
{
    const Machine &machine = GetParam();
    SENSORS_PROGRAM_OR_SKIP();
    MOUNT_OR_SKIP(machine.fixture);
    ASSERT_EQ(Quorvane_Initialize(), machine.status);
    Readings readings = take_readings();
    // The machine's options make sensors read the same configuration the library ended up using.
    std::map<std::string, double> shown = sensors_json(machine.sensors_options);
    for (int r = 0; r < 4; r++) {
        const Source &source = machine.sources[r];
        // sensors knows only hwmon chips; NVIDIA's GPUs come from NVML.
        if (source.chip == nullptr || strncmp(source.chip, "nvidia-", 7) == 0)
            continue;
        SCOPED_TRACE(kReadingNames[r]);
        // For example, "nct6798-isa-0290" and "fan2" give "nct6798-isa-0290/fan2_input", the form
        // sensors_json builds.
        std::string key = std::string(source.chip) + "/" + source.feature + "_input";
        // Checked first because shown[key] on a missing key would insert 0 and then compare
        // against that.
        ASSERT_EQ(shown.count(key), 1u) << key << " is missing from sensors -j";
        // lround rounds halves away from zero, so 45.5 becomes 46 and -4.5 becomes -5, the same
        // results the library's stored values show in ReadingTest.
        EXPECT_EQ(readings.value[r], std::lround(shown[key]));
    }
}

// gtest accepts only letters, digits and underscores in parameter names, so "intel-desktop"
// becomes "intel_desktop".
std::string machine_name(const testing::TestParamInfo<Machine> &info)
{
    std::string name = info.param.fixture;
    for (char &c : name)
        if (c == '-')
            c = '_';
    return name;
}

// Runs each MachineTest test once for every entry of kMachines.
INSTANTIATE_TEST_SUITE_P(Machines, MachineTest, testing::ValuesIn(kMachines), machine_name);

// ---- One rule at a time, on machines of one or two chips ----

struct RuleCase {
    // Becomes the test's parameter name as written, so it must already be a valid gtest name.
    const char *name;
    // Chip lines read "chip <name> <bus> <address>", followed by indented inputs "<feature>
    // [\"label\"] <value>". Temperatures are in millidegrees, so 50000 is 50 °C. "nvidia" lines
    // add a GPU by bus id and temperature, and "nvml" lines set how NVIDIA's library behaves.
    const char *machine; // fixture text
    // An index into state.choices: quorvane::kCpu, kGpu, kMbd or kFan.
    int reading;
    // Follows libsensors naming. pci 0000:00:19.3 gives 0x19 << 3 | 3 = 0xcb, hence
    // "k10temp-pci-00cb". platform nct6775.656 gives isa-0290, because 656 is 0x290.
    const char *chip; // nullptr: no source
    const char *feature;
};

// Each case checks a single reading; the others are not compared. In super_io_at_lowest_address,
// it87.2640 is isa-0a50 and it87.656 is isa-0290, so the it8688 wins on the lower address.
const RuleCase kRuleCases[] = {
    {"coretemp_physical_id_on_older_kernels",
     "chip coretemp platform coretemp.0\n temp1 \"Physical id 0\" 50000\n"
     " temp2 \"Core 0\" 55000",
     quorvane::kCpu, "coretemp-isa-0000", "temp1"},
    {"coretemp_hottest_core_without_package",
     "chip coretemp platform coretemp.0\n temp2 \"Core 0\" 50000\n temp3 \"Core 1\" 58000",
     quorvane::kCpu, "coretemp-isa-0000", "temp3"},
    {"zen_tdie_before_tctl",
     "chip k10temp pci 0000:00:18.3\n temp1 \"Tctl\" 70000\n temp2 \"Tdie\" 60000", quorvane::kCpu,
     "k10temp-pci-00c3", "temp2"},
    {"zen_hottest_ccd_without_tctl",
     "chip zenpower pci 0000:00:18.3\n temp3 \"Tccd1\" 45000\n temp4 \"Tccd2\" 49000",
     quorvane::kCpu, "zenpower-pci-00c3", "temp4"},
    {"hottest_socket_of_two",
     "chip k10temp pci 0000:00:18.3\n temp1 \"Tctl\" 55000\n"
     "chip k10temp pci 0000:00:19.3\n temp1 \"Tctl\" 61000",
     quorvane::kCpu, "k10temp-pci-00cb", "temp1"},
    {"soc_thermal_chip", "chip cpu_thermal virtual\n temp1 47000", quorvane::kCpu,
     "cpu_thermal-virtual-0", "temp1"},
    {"board_label_cpu_package_first",
     "chip asus_wmi_sensors platform asus-wmi-sensors\n temp1 \"CPU Temperature\" 41000\n"
     " temp2 \"CPU Package\" 44000",
     quorvane::kCpu, "asus_wmi_sensors-isa-0000", "temp2"},
    {"word_cpu_but_not_cputin",
     "chip nct6687 platform nct6687.2592\n temp1 \"CPU Socket\" 40000\n"
     " temp2 \"CPUTIN\" 90000",
     quorvane::kCpu, "nct6687-isa-0a20", "temp1"},
    {"peci_as_cpu_fallback",
     "chip nct6775 platform nct6775.656\n temp1 \"SYSTIN\" 30000\n"
     " temp7 \"PECI Agent 0\" 45000",
     quorvane::kCpu, "nct6775-isa-0290", "temp7"},
    {"sb_tsi_before_socket_thermistor",
     "chip nct6779 platform nct6775.656\n temp1 \"SYSTIN\" 30000\n temp2 \"CPUTIN\" 41000\n"
     " temp9 \"TSI0_TEMP\" 38000",
     quorvane::kCpu, "nct6779-isa-0290", "temp9"},
    {"socket_thermistor_when_nothing_else_reads_the_cpu",
     "chip nct6779 platform nct6775.656\n temp1 \"SYSTIN\" 30000\n temp2 \"CPUTIN\" 43500",
     quorvane::kCpu, "nct6779-isa-0290", "temp2"},
    {"open_socket_thermistor_is_no_cpu",
     "chip nct6776 platform nct6775.656\n temp1 \"SYSTIN\" 30000\n temp2 \"CPUTIN\" -28500",
     quorvane::kCpu, nullptr, nullptr},
    {"thinkpad_before_acpitz",
     "chip acpitz acpi LNXTHERM:00\n temp1 60000\n"
     "chip thinkpad platform thinkpad_hwmon\n temp1 50000",
     quorvane::kCpu, "thinkpad-isa-0000", "temp1"},
    {"radeon", "chip radeon pci 0000:01:00.0\n temp1 55000", quorvane::kGpu, "radeon-pci-0100",
     "temp1"},
    {"lowest_pci_address_of_two_cards",
     "chip amdgpu pci 0000:0a:00.0\n temp1 \"edge\" 50000\n temp2 \"junction\" 52000\n"
     "chip amdgpu pci 0000:03:00.0\n temp1 \"edge\" 60000\n temp2 \"junction\" 62000",
     quorvane::kGpu, "amdgpu-pci-0300", "temp1"},
    {"junction_without_edge",
     "chip amdgpu pci 0000:03:00.0\n temp2 \"junction\" 62000\n temp3 \"mem\" 70000",
     quorvane::kGpu, "amdgpu-pci-0300", "temp2"},
    {"nouveau_before_integrated_amdgpu",
     "chip amdgpu pci 0000:10:00.0\n in1 \"vddnb\" 737\n temp1 \"edge\" 40000\n"
     "chip nouveau pci 0000:2d:00.0\n temp1 50000",
     quorvane::kGpu, "nouveau-pci-2d00", "temp1"},
    {"integrated_amdgpu_alone",
     "chip amdgpu pci 0000:10:00.0\n in1 \"vddnb\" 737\n temp1 \"edge\" 40000", quorvane::kGpu,
     "amdgpu-pci-1000", "temp1"},
    {"radeon_card_before_processor_graphics",
     "chip radeon pci 0000:00:01.0\n temp1 50000\nchip radeon pci 0000:01:00.0\n temp1 60000",
     quorvane::kGpu, "radeon-pci-0100", "temp1"},
    {"radeon_processor_graphics_alone", "chip radeon pci 0000:00:01.0\n temp1 50000",
     quorvane::kGpu, "radeon-pci-0008", "temp1"},
    {"xe_card_before_processor_graphics",
     "chip xe pci 0000:00:02.0\n temp1 45000\nchip xe pci 0000:03:00.0\n temp1 \"pkg\" 55000",
     quorvane::kGpu, "xe-pci-0300", "temp1"},
    {"nvidia_alone", "nvidia 00000000:01:00.0 52", quorvane::kGpu, "nvidia-pci-0100", "temp1"},
    {"nvidia_before_integrated_amdgpu",
     "chip amdgpu pci 0000:05:00.0\n in1 \"vddnb\" 737\n temp1 \"edge\" 40000\n"
     "nvidia 00000000:06:00.0 52",
     quorvane::kGpu, "nvidia-pci-0600", "temp1"},
    {"amdgpu_card_without_junction_before_processor_graphics",
     "chip amdgpu pci 0000:08:00.0\n in1 \"vddnb\" 737\n temp1 \"edge\" 45000\n"
     "chip amdgpu pci 0000:0b:00.0\n in0 \"vddgfx\" 900\n temp1 \"edge\" 50000",
     quorvane::kGpu, "amdgpu-pci-0b00", "temp1"},
    // Among discrete cards the lower PCI address wins, in either order and
    // whatever the family: rule or chip order alone cannot pass both.
    {"nvidia_below_discrete_amdgpu",
     "chip amdgpu pci 0000:03:00.0\n temp1 \"edge\" 50000\n temp2 \"junction\" 52000\n"
     "nvidia 00000000:01:00.0 52",
     quorvane::kGpu, "nvidia-pci-0100", "temp1"},
    {"discrete_amdgpu_below_nvidia",
     "chip amdgpu pci 0000:01:00.0\n temp1 \"edge\" 50000\n temp2 \"junction\" 52000\n"
     "nvidia 00000000:03:00.0 52",
     quorvane::kGpu, "amdgpu-pci-0100", "temp1"},
    {"nouveau_above_nvidia",
     "nvidia 00000000:01:00.0 52\nchip nouveau pci 0000:02:00.0\n temp1 48000", quorvane::kGpu,
     "nvidia-pci-0100", "temp1"},
    {"lower_address_of_two_nvidia_gpus", "nvidia 00000000:0a:00.0 61\nnvidia 00000000:02:00.0 45",
     quorvane::kGpu, "nvidia-pci-0200", "temp1"},
    {"pci_domain_before_bus",
     "nvidia 00000001:01:00.0 61\nchip amdgpu pci 0000:05:00.0\n temp1 \"edge\" 50000\n"
     " temp2 \"junction\" 52000",
     quorvane::kGpu, "amdgpu-pci-0500", "temp1"},
    // An older driver without _v3 of the PCI information: the address comes
    // from the first bus id field, which _v2 fills.
    {"nvidia_address_from_an_older_driver",
     "nvml old-driver\nnvidia 00000000:0a:00.0 61\nchip amdgpu pci 0000:03:00.0\n"
     " temp1 \"edge\" 50000\n temp2 \"junction\" 52000",
     quorvane::kGpu, "amdgpu-pci-0300", "temp1"},
    {"nvidia_address_from_a_library_without_v3",
     "nvml without-pci-v3\nnvidia 00000000:0a:00.0 61\nchip amdgpu pci 0000:03:00.0\n"
     " temp1 \"edge\" 50000\n temp2 \"junction\" 52000",
     quorvane::kGpu, "amdgpu-pci-0300", "temp1"},
    {"nvidia_alone_from_a_library_without_v3", "nvml without-pci-v3\nnvidia 00000000:0a:00.0 61",
     quorvane::kGpu, "nvidia-pci-0a00", "temp1"},
    {"nvidia_without_library_leaves_integrated",
     "nvml missing\nnvidia 00000000:01:00.0 52\nchip amdgpu pci 0000:05:00.0\n"
     " in1 \"vddnb\" 737\n temp1 \"edge\" 40000",
     quorvane::kGpu, "amdgpu-pci-0500", "temp1"},
    {"nvidia_that_does_not_start_leaves_integrated",
     "nvml init-fails 9\nnvidia 00000000:01:00.0 52\nchip amdgpu pci 0000:05:00.0\n"
     " in1 \"vddnb\" 737\n temp1 \"edge\" 40000",
     quorvane::kGpu, "amdgpu-pci-0500", "temp1"},
    {"nvidia_asleep_leaves_integrated",
     "nvidia 00000000:01:00.0 52 asleep\nchip amdgpu pci 0000:05:00.0\n in1 \"vddnb\" 737\n"
     " temp1 \"edge\" 40000",
     quorvane::kGpu, "amdgpu-pci-0500", "temp1"},
    {"word_gpu_when_nvidia_sleeps",
     "nvidia 00000000:01:00.0 52 asleep\nchip asus platform asus-nb-wmi\n temp1 \"GPU\" 55000",
     quorvane::kGpu, "asus-isa-0000", "temp1"},
    {"word_gpu_on_another_chip",
     "chip asus_ec_sensors platform asus-ec-sensors\n temp1 \"Chipset\" 45000\n"
     " temp2 \"GPU Temp\" 48000",
     quorvane::kGpu, "asus_ec_sensors-isa-0000", "temp2"},
    {"unconnected_inputs_never_count",
     "chip nct6798 platform nct6775.656\n temp2 \"CPUTIN\" 50000\n"
     " temp3 \"AUXTIN0\" 40000\n temp8 \"Water_In\" 30000",
     quorvane::kMbd, nullptr, nullptr},
    {"board_label_named_first_wins_on_any_chip",
     "chip atk0110 acpi ATK0110:00\n temp1 \"SYSTIN\" 31000\n"
     "chip nct6776 platform nct6775.656\n temp1 \"MB Temperature\" 33000",
     quorvane::kMbd, "nct6776-isa-0290", "temp1"},
    {"chipset_label",
     "chip nct6798 platform nct6775.656\n temp3 \"AUXTIN0\" 40000\n"
     " temp9 \"PCH_CHIP_TEMP\" 45000",
     quorvane::kMbd, "nct6798-isa-0290", "temp9"},
    {"super_io_at_lowest_address",
     "chip it8792 platform it87.2640\n temp1 40000\n"
     "chip it8688 platform it87.656\n temp1 35000",
     quorvane::kMbd, "it8688-isa-0290", "temp1"},
    // How a board monitor's input is wired (tempN_type): 1 or 3 a diode, a
    // processor's; 2 a transistor and 4 a thermistor, the board's.
    {"board_thermistor_before_a_diode_temp1",
     "chip w83795adg i2c 0-002f\n temp1 84000\n temp1_type 3\n temp5 35500\n temp5_type 4",
     quorvane::kMbd, "w83795adg-i2c-0-2f", "temp5"},
    {"transistor_temp1_is_the_boards",
     "chip f71882fg platform f71882fg.1280\n temp1 34000\n temp1_type 2\n temp2 36000\n"
     " temp2_type 4",
     quorvane::kMbd, "f71882fg-isa-0500", "temp1"},
    {"diode_temp1_when_no_thermistor",
     "chip k10temp pci 0000:00:18.3\n temp1 43000\n"
     "chip it8772 platform it87.2608\n temp1 42000\n temp1_type 3\n temp2 43000\n temp2_type 3",
     quorvane::kMbd, "it8772-isa-0a30", "temp1"},
    {"processor_diode_of_a_board_monitor",
     "chip it8712 platform it87.656\n temp1 30000\n temp1_type 4\n temp3 52000\n temp3_type 3",
     quorvane::kCpu, "it8712-isa-0290", "temp3"},
    {"transistors_are_no_processor_diode",
     "chip f71882fg platform f71882fg.1280\n temp1 34000\n temp1_type 2\n temp3 38000\n"
     " temp3_type 2",
     quorvane::kCpu, nullptr, nullptr},
    {"intel_5500_chipset", "chip intel5500 pci 0000:00:14.3\n temp1 52000", quorvane::kMbd,
     "intel5500-pci-00a3", "temp1"},
    {"acpitz_when_not_feeding_cpu",
     "chip coretemp platform coretemp.0\n temp1 \"Package id 0\" 50000\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 30000",
     quorvane::kMbd, "acpitz-acpi-0", "temp1"},
    {"cpu_opt_label",
     "chip asus_wmi_sensors platform asus-wmi-sensors\n fan1 \"Chassis Fan 1\" 800\n"
     " fan2 \"CPU_OPT\" 1200",
     quorvane::kFan, "asus_wmi_sensors-isa-0000", "fan2"},
    {"cpu_fan_label_in_any_case",
     "chip asus_ec_sensors platform asus-ec-sensors\n fan1 \"Chassis\" 700\n"
     " fan2 \"cpu_fan\" 1500",
     quorvane::kFan, "asus_ec_sensors-isa-0000", "fan2"},
    {"nuvoton_fan2_first", "chip nct6798 platform nct6775.656\n fan1 800\n fan2 1200",
     quorvane::kFan, "nct6798-isa-0290", "fan2"},
    {"nuvoton_first_spinning_when_fan2_stopped",
     "chip nct6798 platform nct6775.656\n fan1 800\n fan2 0", quorvane::kFan, "nct6798-isa-0290",
     "fan1"},
    {"ite_fan1_first", "chip it8688 platform it87.656\n fan1 1300\n fan2 900", quorvane::kFan,
     "it8688-isa-0290", "fan1"},
    {"gpu_fan_never_counts",
     "chip amdgpu pci 0000:03:00.0\n temp1 \"edge\" 50000\n temp2 \"junction\" 52000\n"
     " fan1 1500",
     quorvane::kFan, nullptr, nullptr},

    // AMD processors before Zen, and Zen on older kernels: one unlabelled
    // input, the only CPU sensor there is.
    {"unlabelled_k10temp_before_board_cpu_label",
     "chip atk0110 acpi ATK0110:00\n temp1 \"CPU Temperature\" 38000\n"
     "chip k10temp pci 0000:00:18.3\n temp1 2125",
     quorvane::kCpu, "k10temp-pci-00c3", "temp1"},
    {"unlabelled_k10temp_before_acpitz",
     "chip acpitz acpi LNXTHERM:00\n temp1 40000\n temp1_crit 105000\n"
     "chip k10temp pci 0000:00:18.3\n temp1 35000",
     quorvane::kCpu, "k10temp-pci-00c3", "temp1"},
    {"hottest_of_several_unlabelled_k10temp",
     "chip k10temp pci 0000:00:18.3\n temp1 30000\n"
     "chip k10temp pci 0000:00:19.3\n temp1 36000\n"
     "chip k10temp pci 0000:00:1a.3\n temp1 33000",
     quorvane::kCpu, "k10temp-pci-00cb", "temp1"},
    // ARM boards and SoCs.
    {"thermal_zone_named_cpu", "chip cpu virtual\n temp1 52000", quorvane::kCpu, "cpu-virtual-0",
     "temp1"},
    {"soc_temperature_label",
     "chip apm_xgene platform APMC0D29:00\n temp1 \"SoC Temperature\" 44000\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 50000\n temp1_crit 105000",
     quorvane::kCpu, "apm_xgene-isa-0000", "temp1"},
    {"soc_temperature_label_in_any_case", "chip sun4i_ts virtual\n temp1 \"SoC temperature\" 41000",
     quorvane::kCpu, "sun4i_ts-virtual-0", "temp1"},
    // Fans: a spinning board fan beats a CPU fan that stands still, which
    // beats any other spinning fan; a graphics card's fan never counts.
    {"spinning_super_io_fan_before_stopped_cpu_fan",
     "chip asus platform asus-nb-wmi\n fan1 \"cpu_fan\" 0\n"
     "chip nct6798 platform nct6775.656\n fan1 800\n fan2 1200",
     quorvane::kFan, "nct6798-isa-0290", "fan2"},
    {"stopped_cpu_fan_before_other_spinning_fan",
     "chip asus platform asus-nb-wmi\n fan1 \"cpu_fan\" 0\n"
     "chip pump_controller virtual\n fan1 2100",
     quorvane::kFan, "asus-isa-0000", "fan1"},
    {"gpu_fan_label_never_counts",
     "chip asus platform asus-nb-wmi\n fan1 \"cpu_fan\" 0\n fan2 \"gpu_fan\" 3100", quorvane::kFan,
     "asus-isa-0000", "fan1"},
    {"fan_labelled_just_cpu",
     "chip applesmc platform applesmc.768\n fan1 \"ODD\" 1100\n fan2 \"CPU\" 940", quorvane::kFan,
     "applesmc-isa-0300", "fan2"},
    {"unlabelled_stopped_fans_are_no_source", "chip nct6798 platform nct6775.656\n fan1 0\n fan2 0",
     quorvane::kFan, nullptr, nullptr},
    {"thinkpad_fan_stopped_at_idle", "chip thinkpad platform thinkpad_hwmon\n temp1 45000\n fan1 0",
     quorvane::kFan, "thinkpad-isa-0000", "fan1"},
    {"ec_gpu_label_colder_than_air_is_no_source",
     "chip thinkpad platform thinkpad_hwmon\n temp1 \"CPU\" 40000\n temp2 \"GPU\" 1000",
     quorvane::kGpu, nullptr, nullptr},
    {"apu_graphics_read_relative_values", "chip radeon pci 0000:00:01.0\n temp1 7000",
     quorvane::kGpu, "radeon-pci-0008", "temp1"},
    {"winbond_monitor_has_no_cpu_fan_input", "chip w83795adg i2c 0-002f\n fan1 1229\n fan2 1137",
     quorvane::kFan, "w83795adg-i2c-0-2f", "fan1"},
    {"dell_fan_stopped_at_idle", "chip dell_smm platform dell_smm_hwmon\n fan1 0", quorvane::kFan,
     "dell_smm-isa-0000", "fan1"},
    {"video_fan_label_never_counts", "chip i8k virtual\n fan1 \"Video Fan\" 2200", quorvane::kFan,
     nullptr, nullptr},
    // Board sensors.
    {"placeholder_zone_is_no_sensor",
     "chip acpitz acpi LNXTHERM:00\n temp1 16800\n temp1_crit 20800", quorvane::kMbd, nullptr,
     nullptr},
    {"zone_with_a_real_trip_point",
     "chip coretemp platform coretemp.0\n temp1 \"Package id 0\" 50000\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 27800\n temp1_crit 105000",
     quorvane::kMbd, "acpitz-acpi-0", "temp1"},
    {"unwired_board_input_not_taken",
     "chip coretemp platform coretemp.0\n temp1 \"Package id 0\" 50000\n"
     "chip nct6776 platform nct6775.656\n temp1 \"SYSTIN\" 101000\n temp1_alarm 1\n"
     " temp2 \"CPUTIN\" -28500\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 27800\n temp1_crit 105000",
     quorvane::kMbd, "acpitz-acpi-0", "temp1"},
    {"gigabyte_firmware_temp1",
     "chip gigabyte_wmi virtual\n temp1 36000\n temp2 45000\n temp3 51000\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 27800\n temp1_crit 105000",
     quorvane::kMbd, "gigabyte_wmi-virtual-0", "temp1"},
    {"apple_smc_ambient_key",
     "chip applesmc platform applesmc.768\n temp1 \"TC0D\" 52000\n temp2 \"TA0P\" 27000",
     quorvane::kMbd, "applesmc-isa-0300", "temp2"},
    {"dell_other_input",
     "chip i8k virtual\n temp1 \"CPU\" 48000\n temp2 \"GPU\" 45000\n temp3 \"Other\" 36000",
     quorvane::kMbd, "i8k-virtual-0", "temp3"},
    {"fintek_temp1", "chip f8000 platform f71882fg.656\n temp1 34000\n temp2 47000\n temp3 40000",
     quorvane::kMbd, "f8000-isa-0290", "temp1"},
    {"thinkpad_inputs_beyond_cpu_vary_by_model",
     "chip thinkpad platform thinkpad_hwmon\n temp1 50000\n temp2 41000\n temp3 33000",
     quorvane::kMbd, nullptr, nullptr},
};

// Writes each case's fixture text to a file of its own, which TearDown removes.
class RuleTest : public SensorTest, public testing::WithParamInterface<RuleCase> {
  protected:
    void TearDown() override
    {
        // The base teardown runs first; path_ is unlinked afterwards. If no file was written,
        // path_ is empty and unlink simply fails.
        SensorTest::TearDown();
        unlink(path_.c_str());
    }
    // The running case's fixture file, whose name includes the process id.
    std::string path_;
};

// Prints the case's name in gtest's messages instead of the struct's bytes.
void PrintTo(const RuleCase &rule, std::ostream *out)
{
    *out << rule.name;
}

// The fixture text of a machine with its chips in reverse order, so that
// their hwmon numbers are reversed too. Takes chip statements and their
// inputs only.
std::string with_chips_reversed(const std::string &machine)
{
    // One block per chip statement, together with the input lines that follow it. Lines before the
    // first chip, such as "nvml" lines or a leading "nvidia" line, form a block of their own.
    std::vector<std::string> chips;
    std::istringstream lines(machine);
    for (std::string line; std::getline(lines, line);) {
        // An "nvidia" line that follows a chip stays in that chip's block and moves with it.
        if (line.rfind("chip ", 0) == 0 || chips.empty())
            chips.emplace_back();
        // Each line gets its newline back, so the result always ends in one, just as the
        // as-written text does once ChoosesTheSource appends "\n".
        chips.back() += line + "\n";
    }
    std::string reversed;
    // For example, "chip A\n t1\nchip B\n t2" becomes "chip B\n t2\nchip A\n t1\n".
    for (auto chip = chips.rbegin(); chip != chips.rend(); ++chip)
        reversed += *chip;
    return reversed;
}

// Each case runs with the chips in both orders: no choice may rest on the
// order in which drivers happened to load.
TEST_P(RuleTest, ChoosesTheSource)
{
    const RuleCase &rule = GetParam();
    // The process id keeps concurrent runs of the test binary from writing the same file.
    path_ = testing::TempDir() + "quorvane-rule-" + std::to_string(getpid()) + ".hwmon";
    // Each pass writes, mounts and brings up afresh, so the reversed order gets a bring-up of its
    // own rather than reusing the first one's choices.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "chips in reverse order" : "chips as written");
        // The as-written text gets a final newline so that both orders end the same way.
        write_text(path_,
                   reversed ? with_chips_reversed(rule.machine) : std::string(rule.machine) + "\n");
        MOUNT_PATH_OR_SKIP(path_);
        // The result is not checked, because cases differ in which readings have any source; only
        // the choice for rule.reading is examined.
        Quorvane_Initialize();
        const quorvane::Choice &choice = quorvane::state.choices[rule.reading];
        if (rule.chip == nullptr) {
            // describe() adds the library's own account of its choices to the failure message.
            EXPECT_EQ(choice.candidate, -1) << describe();
            continue;
        }
        // Stops the pass before a negative index can reach state.candidates.
        ASSERT_GE(choice.candidate, 0) << describe();
        const quorvane::Candidate &candidate = quorvane::state.candidates[choice.candidate];
        EXPECT_STREQ(quorvane::state.chips[candidate.chip].text, rule.chip) << describe();
        EXPECT_STREQ(candidate.feature->name, rule.feature) << describe();
    }
}

// Uses the case name unchanged, which is why every name in kRuleCases is written in underscores.
std::string rule_name(const testing::TestParamInfo<RuleCase> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleTest, testing::ValuesIn(kRuleCases), rule_name);

// ---- Reading over time ----

using ReadingTest = SensorTest;

// What a later read of the CPU input makes of the file's content.
TEST_F(ReadingTest, StoresOnlyPlausibleValuesOfLaterReads)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    // Traced through the cases: 45499 is 45.499 °C and rounds down to 45, 45500 rounds up to 46,
    // and -4500 rounds away from zero to -5. 124999 is kept but 125000 is not, so 125 °C is
    // already out of range. Overflowing, non-numeric, empty and nan text store nothing, and the
    // last case shows a good value is taken again after them.
    struct Case {
        const char *content;
        int32_t cpu;
    } cases[] = {
        {"45499", 45},
        {"45500", 46},
        {"-4500", -5},
        {"-4600", -5},
        {"124999", 125},
        {"125000", kUnset},
        {"-40000", kUnset},
        {"abc", kUnset},
        {"", kUnset},
        {"99999999999999999999999", kUnset},
        {"-2147483649000", kUnset},
        {"nan", kUnset},
        {"62000", 62},
    };
    // The same file is rewritten for every case and read by the library at the next sample.
    std::string file = input_file(quorvane::kCpu);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("content \"") + c.content + "\"");
        write_text(file, std::string(c.content) + "\n");
        Readings readings = take_readings();
        EXPECT_EQ(readings.value[quorvane::kCpu], c.cpu);
        // 1251 is intel-desktop's fan at bring-up, so a bad CPU value must leave the fan reading
        // alone.
        EXPECT_EQ(readings.value[quorvane::kFan], 1251); // the others go on
    }
}

TEST_F(ReadingTest, ChipThatDisappearsStoresNothingAndIsDescribed)
{
    MOUNT_OR_SKIP("amd-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    // The driver is unloaded: its hwmon directory goes.
    fs::path chip = fs::path(input_file(quorvane::kCpu)).parent_path();
    // canonical resolves any symbolic link in the path, because remove_all on a link removes only
    // the link and would leave the directory in place.
    fs::remove_all(fs::canonical(chip));
    Readings readings = take_readings();
    EXPECT_EQ(readings.value[quorvane::kCpu], kUnset);
    // The GPU sits on another chip, so it still reads 41.
    EXPECT_EQ(readings.value[quorvane::kGpu], 41);
    EXPECT_NE(readings.result, 0);
    std::string text = describe();
    // There has been one sample since bring-up, and it failed for the CPU, hence "1 of 1".
    EXPECT_NE(text.find("1 of 1 reads since bring-up stored nothing"), std::string::npos) << text;
}

TEST_F(ReadingTest, ReadFailingWithEioStoresNothingAndIsDescribed)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    std::string why;
    // why receives the reason when the failing read cannot be set up.
    ASSERT_TRUE(make_read_fail_with_eio(input_file(quorvane::kMbd), &why)) << why;
    Readings readings = take_readings();
    EXPECT_EQ(readings.value[quorvane::kMbd], kUnset);
    EXPECT_EQ(readings.value[quorvane::kCpu], 46);
    std::string text = describe();
    // The description names the error of the last failed read along with the count.
    EXPECT_NE(text.find("stored nothing; the last: I/O error"), std::string::npos) << text;
}

TEST_F(ReadingTest, StoppedFanChosenAtBringUpIsReadWhenItStarts)
{
    MOUNT_OR_SKIP("stopped-fans");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    // The fan read 0 at bring-up. The choice is kept, so once the fan spins, the next sample reads
    // it.
    write_text(input_file(quorvane::kFan), "912\n");
    EXPECT_EQ(take_readings().value[quorvane::kFan], 912);
}

TEST_F(ReadingTest, NvidiaGpuLostMidRunStoresNothingAndIsTriedAgain)
{
    // Lost after three reads: the bring-up's and two samples'.
    MOUNT_PATH_OR_SKIP(machine_file("nvidia 00000000:01:00.0 57 lost-after 3\n"
                                    "chip coretemp platform coretemp.0\n"
                                    " temp1 \"Package id 0\" 50000"));
    ASSERT_EQ(Quorvane_Initialize(), 0);
    const int32_t expected[] = {57, 57, kUnset, kUnset};
    for (int32_t gpu : expected) {
        Readings readings = take_readings();
        EXPECT_EQ(readings.value[quorvane::kGpu], gpu);
        // The CPU's 50 must hold in every sample, whether or not the GPU is lost.
        EXPECT_EQ(readings.value[quorvane::kCpu], 50); // the others go on
    }
    std::string text = describe();
    // There were four samples since bring-up and two of them failed, hence "2 of 4". Because each
    // failed sample counts, the GPU is still being read after its first loss.
    EXPECT_NE(text.find("2 of 4 reads since bring-up stored nothing; the last: GPU is lost"),
              std::string::npos)
        << text;
}

// ---- Life cycle ----

using LifeCycleTest = SensorTest;

TEST_F(LifeCycleTest, StoresNothingBeforeBringUpAndAfterShutDown)
{
    MOUNT_OR_SKIP("intel-desktop");
    // Before bring-up, a sample must fail and leave every reading at kUnset.
    Readings before = take_readings();
    EXPECT_NE(before.result, 0);
    for (int32_t value : before.value)
        EXPECT_EQ(value, kUnset);

    ASSERT_EQ(Quorvane_Initialize(), 0);
    EXPECT_EQ(take_readings().value[quorvane::kCpu], 46);
    EXPECT_EQ(Quorvane_Exitialize(), 0);
    // Shut-down returns 0 even when nothing is left to shut down.
    EXPECT_EQ(Quorvane_Exitialize(), 0); // a second shut-down is harmless

    // After shut-down, a sample must fail just as it did before bring-up.
    Readings after = take_readings();
    EXPECT_NE(after.result, 0);
    for (int32_t value : after.value)
        EXPECT_EQ(value, kUnset);
}

TEST_F(LifeCycleTest, WorksAgainAfterShutDownAndAfterSecondBringUp)
{
    MOUNT_OR_SKIP("amd-desktop");
    // Three rounds show that bring-up and shut-down can repeat; round 1 also brings up twice in a
    // row.
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Quorvane_Initialize(), 0);
        if (round == 1) {
            ASSERT_EQ(Quorvane_Initialize(), 0); // without a shut-down between
        }
        Readings readings = take_readings();
        EXPECT_EQ(readings.result, 0);
        EXPECT_EQ(readings.value[quorvane::kCpu], 53);
        EXPECT_EQ(readings.value[quorvane::kFan], 1450);
        // Its result is not checked here; StoresNothingBeforeBringUpAndAfterShutDown checks it.
        Quorvane_Exitialize();
    }
}

TEST_F(LifeCycleTest, LoadsNvidiasLibraryAtBringUpAndUnloadsItAtShutDown)
{
    MOUNT_OR_SKIP("nvidia-laptop");
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Quorvane_Initialize(), 0);
        if (round == 1) {
            ASSERT_EQ(Quorvane_Initialize(), 0); // without a shut-down between
        }
        // With RTLD_NOLOAD, dlopen returns a handle only if the library is already loaded, and it
        // raises the reference count when it does.
        void *loaded = dlopen(kNvmlLibrary, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(loaded, nullptr);
        // Dropping the reference taken by the probe keeps the probe itself from holding the
        // library loaded past Exitialize.
        if (loaded != nullptr)
            dlclose(loaded); // the reference just taken
        EXPECT_EQ(take_readings().value[quorvane::kGpu], 57);
        Quorvane_Exitialize();
        // After shut-down no reference may remain, or this probe would still find the library
        // loaded.
        EXPECT_EQ(dlopen(kNvmlLibrary, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    }
}

// NVML may start threads. None may take a signal meant for the program, or
// Ctrl-C would no longer end the program's pause at once.
TEST_F(LifeCycleTest, NvidiasLibraryThreadsTakeNoSignals)
{
    // The "nvml thread" line makes the fixture's NVML start a thread.
    MOUNT_PATH_OR_SKIP(machine_file("nvml thread\nnvidia 00000000:01:00.0 57"));
    sigset_t open_mask;
    sigemptyset(&open_mask);
    // Starts with no signal blocked in the calling thread. SIGINT can then be blocked afterwards
    // only if the library blocked it and did not restore the mask.
    pthread_sigmask(SIG_SETMASK, &open_mask, nullptr);
    ASSERT_EQ(Quorvane_Initialize(), 0);
    take_readings();
    // The fixture reports through this file how the thread it started saw signals, and the report
    // must be "blocked".
    EXPECT_EQ(read_text(kNvmlThreadSignals), "blocked\n");
    sigset_t after;
    // Reads the calling thread's mask without changing it.
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGINT), 0) << "the caller's mask is not restored";
}

TEST_F(LifeCycleTest, FailedBringUpStoresNothingAndShutsDownCleanly)
{
    MOUNT_OR_SKIP("virtual-machine");
    // virtual-machine offers no source for any reading, and bring-up returns 2.
    EXPECT_EQ(Quorvane_Initialize(), 2);
    Readings readings = take_readings();
    EXPECT_NE(readings.result, 0);
    for (int32_t value : readings.value)
        EXPECT_EQ(value, kUnset);
    // Shut-down after a failed bring-up still returns 0, and does so a second time as well.
    EXPECT_EQ(Quorvane_Exitialize(), 0);
    EXPECT_EQ(Quorvane_Exitialize(), 0);
}

TEST_F(LifeCycleTest, NullPointersAreSkipped)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    int32_t fan = kUnset;
    // Only the fan pointer is given. The call reports failure, yet it still fills the one pointer
    // it received.
    EXPECT_NE(Quorvane_GetSensorsValue(nullptr, nullptr, nullptr, &fan), 0);
    EXPECT_EQ(fan, 1251);
}

// ---- The description file ----

using DescriptionTest = SensorTest;

TEST_F(DescriptionTest, NamesEachReadingsSourceAndRule)
{
    MOUNT_OR_SKIP("amd-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    std::string text = describe();
    // Each line must appear somewhere in the description, in any order. The text shows one
    // decimal, 52.875 as 52.9, while the stored value is the rounded 53. Chips that feed no
    // reading, such as the NVMe and network ones, are listed as well.
    for (const char *line : {
             "on libsensors 3.",
             "Configuration: the system's",
             "CPU: k10temp-pci-00c3 \"Tctl\" (temp1), 52.9 °C at bring-up; rule: AMD control",
             "GPU: amdgpu-pci-0300 \"edge\" (temp1)",
             "MBD: it8689-isa-0a30 \"Motherboard\" (temp1), 36.0 °C",
             "FAN: it8689-isa-0a30 \"CPU Fan\" (fan1), 1450 RPM",
             "amdgpu-pci-1000 (PCI adapter)",
             "\"fan1\" (fan1): 1200 RPM; dropped: a GPU's fan never counts",
             "nvme-pci-0200 (PCI adapter)",
             "r8169_0_a00:00-mdio-0 (MDIO adapter)",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    // The configuration's ignore statement hides the ITE chip's temp3.
    EXPECT_EQ(text.find("-128"), std::string::npos) << text;
}

TEST_F(DescriptionTest, SaysWhyEachHostileInputWasDropped)
{
    MOUNT_OR_SKIP("hostile");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    std::string text = describe();
    // Each hostile input gets its own reason: failing reads, an input with nothing readable, a 0.0
    // placeholder, 1e+20, set fault flags, a 65535 RPM fan, an input of type 0 and a board
    // temperature of -4.6 °C that no MBD source accepts.
    for (const char *line : {
             "\"Package id 0\" (temp1): no value; read failed: Can't read; dropped: the read",
             "\"Core 0\" (temp2): no value; read failed: I/O error; dropped: the read failed",
             "\"Core 1\" (temp3): no value; dropped: no readable input",
             "\"Core 2\" (temp4): 0.0 °C; a placeholder",
             "\"Core 3\" (temp5): 1e+20 °C; dropped: implausible value",
             "\"Core 4\" (temp6): 57.0 °C; dropped: fault flag set",
             "\"fan1\" (fan1): 65535 RPM; dropped: implausible value",
             "\"fan2\" (fan2): 0 RPM; stopped",
             "\"fan3\" (fan3): 980 RPM; dropped: fault flag set",
             "\"Chipset\" (temp3): 41.0 °C; dropped: disabled (type 0)",
             "\"SYSTIN\" (temp1): -4.6 °C; no MBD source reads that",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

// What the description says of choices that a reader could doubt.
struct ExplanationCase {
    // The test's parameter name.
    const char *name;
    const char *machine; // fixture text
    // Up to three lines the description must hold. Slots left out of an initializer become
    // nullptr, and SaysWhy skips them.
    const char *lines[3];
};

const ExplanationCase kExplanationCases[] = {
    {"relative_k10temp_value",
     "chip k10temp pci 0000:00:18.3\n temp1 2125",
     {"CPU: k10temp-pci-00c3 \"temp1\" (temp1), 2.1 °C at bring-up; rule: AMD k10temp",
      "Note: on AMD processors before family 17h (Zen) this input is a relative\n"
      "       control value, not a die temperature"}},
    {"placeholder_zone",
     "chip acpitz acpi LNXTHERM:00\n temp1 16800\n temp1_crit 20800",
     {"\"temp1\" (temp1): 16.8 °C; dropped: a placeholder zone, not a sensor; its critical "
      "trip point, 20.8 °C, lies below 45 °C"}},
    {"unwired_board_input",
     "chip nct6776 platform nct6775.656\n temp1 \"SYSTIN\" 101000\n fan2 900",
     {"\"SYSTIN\" (temp1): 101.0 °C; no MBD source reads that (it lies between 10 and 90 °C)",
      "MBD: none"}},
    {"model_specific_thinkpad_input",
     "chip thinkpad platform thinkpad_hwmon\n temp1 50000\n temp3 33000",
     {"\"temp3\" (temp3): 33.0 °C; dropped: what this input measures differs from model"}},
    {"stopped_cpu_fan_and_gpu_fan",
     "chip asus platform asus-nb-wmi\n fan1 \"cpu_fan\" 0\n fan2 \"gpu_fan\" 3100",
     {"FAN: asus-isa-0000 \"cpu_fan\" (fan1), 0 RPM at bring-up; rule: CPU fan label, "
      "stopped: it may start later (it stood still at bring-up)",
      "\"gpu_fan\" (fan2): 3100 RPM; dropped: a GPU's fan never counts"}},
};

// Like RuleTest, writes each case's text to a file of its own, which TearDown removes.
class ExplanationTest : public SensorTest, public testing::WithParamInterface<ExplanationCase> {
  protected:
    void TearDown() override
    {
        SensorTest::TearDown();
        unlink(path_.c_str());
    }
    std::string path_;
};

void PrintTo(const ExplanationCase &explanation, std::ostream *out)
{
    *out << explanation.name;
}

TEST_P(ExplanationTest, SaysWhy)
{
    const ExplanationCase &explanation = GetParam();
    // Its own prefix keeps this file apart from RuleTest's, even under the same process id.
    path_ = testing::TempDir() + "quorvane-explain-" + std::to_string(getpid()) + ".hwmon";
    write_text(path_, std::string(explanation.machine) + "\n");
    MOUNT_PATH_OR_SKIP(path_);
    // The result is not checked; several cases leave readings without a source, and only the text
    // is compared.
    Quorvane_Initialize();
    std::string text = describe();
    for (const char *line : explanation.lines) {
        if (line != nullptr) {
            EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
        }
    }
}

std::string explanation_name(const testing::TestParamInfo<ExplanationCase> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Explanations, ExplanationTest, testing::ValuesIn(kExplanationCases),
                         explanation_name);

TEST_F(DescriptionTest, ExplainsMissingSensorsAndWhatToDo)
{
    MOUNT_OR_SKIP("virtual-machine");
    ASSERT_EQ(Quorvane_Initialize(), 2);
    std::string text = describe();
    // The description must report the failed bring-up and its code, point to hwmon drivers and
    // sensors-detect, mention virtual machines, and mark each reading without a source as none.
    for (const char *line : {"Bring-up failed (code 2)", "hwmon driver", "sensors-detect",
                             "virtual machine", "CPU: none", "FAN: none"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

// What the description says of NVIDIA's GPUs and library, machine by machine.
struct NvidiaCase {
    const char *name;
    const char *machine; // fixture text
    int32_t status;
    // Lines that must each appear. Some are kNvmlLibrary, the fixture's path to the library, which
    // the description must name.
    std::vector<const char *> lines; // the description holds each
    // The expected state of the NVIDIA library after bring-up, compared with state.nvidia.state.
    quorvane::NvmlState state;
};

// The status is 2 where a GPU the library cannot read is the only device, and 4 where the only GPU
// is lost at bring-up; every other case brings up with 0.
const NvidiaCase kNvidiaCases[] = {
    {"gpu_listed_with_name_bus_id_and_temperature",
     "chip amdgpu pci 0000:05:00.0\n in1 \"vddnb\" 737\n temp1 \"edge\" 49000\n"
     "nvidia 00000000:01:00.0 57 \"NVIDIA GeForce RTX 4060 Laptop GPU\"",
     0,
     {"NVIDIA GPUs (NVIDIA's management library): 1",
      "nvidia-pci-0100 (NVML: NVIDIA GeForce RTX 4060 Laptop GPU, bus id 00000000:01:00.0)",
      "\"GPU\" (temp1): 57.0 °C; feeds GPU",
      "\"edge\" (temp1): 49.0 °C; not chosen: integrated graphics, GPU comes from the card "
      "nvidia-pci-0100"},
     quorvane::NvmlState::kUp},
    {"second_gpu_not_chosen",
     "nvidia 00000000:0a:00.0 61\nnvidia 00000000:02:00.0 45",
     0,
     {"NVIDIA GPUs (NVIDIA's management library): 2",
      "\"GPU\" (temp1): 61.0 °C; not chosen: GPU comes from nvidia-pci-0200"},
     quorvane::NvmlState::kUp},
    {"gpu_lost_at_bring_up",
     "nvidia 00000000:01:00.0 57 lost-after 0",
     4,
     {"\"GPU\" (temp1): no value; read failed: GPU is lost; dropped: the read failed"},
     quorvane::NvmlState::kUp},
    {"display_without_library",
     "nvml missing\nnvidia 00000000:01:00.0 57\nchip coretemp platform coretemp.0\n temp1 "
     "\"Package id 0\" 50000",
     0,
     {"an NVIDIA display device runs on NVIDIA's driver, but NVIDIA's", "libnvidia-ml1",
      "nvidia-utils", "in sysfs: 0000:01:00.0 (driver nvidia)",
      // The fixture's path: no real library installed here was reached.
      kNvmlLibrary, "No such file"},
     quorvane::NvmlState::kMissing},
    {"no_library_no_display",
     "chip coretemp platform coretemp.0\n temp1 \"Package id 0\" 50000",
     0,
     {"NVIDIA GPUs: none; NVIDIA's management library is not installed", kNvmlLibrary,
      "in sysfs: none"},
     quorvane::NvmlState::kMissing},
    {"driver_not_loaded",
     "nvml init-fails 9\nnvidia 00000000:01:00.0 57\nchip coretemp platform coretemp.0\n"
     " temp1 \"Package id 0\" 50000",
     0,
     {"did not start: Driver Not Loaded (code 9)", "modprobe nvidia"},
     quorvane::NvmlState::kStartFailed},
    {"no_permission_and_no_hwmon",
     "nvml init-fails 4\nnvidia 00000000:01:00.0 57",
     2,
     {"did not start: Insufficient Permissions (code 4)", "/dev/nvidiactl",
      "Bring-up failed (code 2)", "An NVIDIA GPU is present but was not read"},
     quorvane::NvmlState::kStartFailed},
    {"library_too_old",
     "nvml without-count-v2\nnvidia 00000000:01:00.0 57\nchip coretemp platform coretemp.0\n"
     " temp1 \"Package id 0\" 50000",
     0,
     {"NVIDIA's management library lacks nvmlDeviceGetCount_v2", "Update NVIDIA's driver"},
     quorvane::NvmlState::kIncomplete},
    {"gpu_asleep",
     "nvidia 00000000:01:00.0 57 asleep\nchip coretemp platform coretemp.0\n temp1 \"Package id "
     "0\" 50000",
     0,
     {"NVIDIA GPUs: not queried; an NVIDIA GPU sleeps", "0000:01:00.0 (driver nvidia, asleep)"},
     quorvane::NvmlState::kGpuAsleep},
};

void PrintTo(const NvidiaCase &nvidia, std::ostream *out)
{
    *out << nvidia.name;
}

class NvidiaDescriptionTest : public SensorTest, public testing::WithParamInterface<NvidiaCase> {};

TEST_P(NvidiaDescriptionTest, SaysWhatBecameOfNvidiasGpus)
{
    const NvidiaCase &nvidia = GetParam();
    // machine_file turns the case's fixture text into a file that can be mounted.
    MOUNT_PATH_OR_SKIP(machine_file(nvidia.machine));
    ASSERT_EQ(Quorvane_Initialize(), nvidia.status);
    EXPECT_EQ(quorvane::state.nvidia.state, nvidia.state);
    std::string text = describe();
    for (const char *line : nvidia.lines)
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

std::string nvidia_case_name(const testing::TestParamInfo<NvidiaCase> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Nvidia, NvidiaDescriptionTest, testing::ValuesIn(kNvidiaCases),
                         nvidia_case_name);

TEST_F(DescriptionTest, SaysWhenTheConfigurationDidNotParse)
{
    MOUNT_OR_SKIP("malformed-config");
    // libsensors would print the error on the program's console.
    testing::internal::CaptureStderr();
    ASSERT_EQ(Quorvane_Initialize(), 0);
    // Bring-up must not print the parse error; an empty capture shows nothing reached stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::string text = describe();
    // After the error the library works with an empty configuration, and the description names the
    // file and line that failed.
    EXPECT_NE(text.find("Configuration: EMPTY"), std::string::npos) << text;
    EXPECT_NE(text.find("/etc/sensors.d/broken.conf:3: syntax error"), std::string::npos) << text;
}

TEST_F(DescriptionTest, SaysWhenNotBroughtUp)
{
    MOUNT_OR_SKIP("intel-desktop");
    // Without Quorvane_Initialize, the description is still produced and says the library is not
    // up.
    std::string text = describe();
    EXPECT_NE(text.find("The library is not up"), std::string::npos) << text;
}

// ---- Writing the description file ----

class DumpFileTest : public SensorTest {
  protected:
    void SetUp() override
    {
        // Each test gets an empty directory named by the process id; anything left from an earlier
        // run is removed first.
        dir_ = testing::TempDir() + "quorvane-dump-" + std::to_string(getpid());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        SensorTest::TearDown();
        // Undoes the read-only bind mount made by LeavesTheOldFileWhenTheDirectoryIsReadOnly.
        // MNT_DETACH detaches it even if it is busy, and where nothing is mounted the call simply
        // fails.
        umount2(dir_.c_str(), MNT_DETACH);
        fs::remove_all(dir_);
    }
    // Calls Quorvane_DumpSensorsInfo with dir_ and name joined into one UTF-16 path.
    int32_t dump(const std::u16string &name)
    {
        std::string utf8 = dir_ + "/";
        // Widens each byte of dir_ into one char16_t.
        std::u16string path(utf8.begin(), utf8.end());
        return Quorvane_DumpSensorsInfo((path + name).c_str());
    }
    // The names of the entries in dir_. Their order is unspecified, so callers compare against
    // lists of at most one name.
    std::vector<std::string> files(void)
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // The directory the dump tests write into.
    std::string dir_;
};

TEST_F(DumpFileTest, ReplacesTheFileWithTheUsualMode)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    write_text(dir_ + "/sensorinfo.txt", "an older description\n");
    // Three umasks: 022 gives mode 0644, 027 gives 0640 and 077 gives 0600.
    for (mode_t mask : {022, 027, 077}) {
        SCOPED_TRACE(mask);
        mode_t previous = umask(mask);
        int32_t result = dump(u"sensorinfo.txt");
        // Restored before the ASSERT, so a failure does not leave the process running with this
        // umask.
        umask(previous);
        ASSERT_EQ(result, 0);
        struct stat info {};
        ASSERT_EQ(stat((dir_ + "/sensorinfo.txt").c_str(), &info), 0);
        // The replaced file must get the mode a new file with 0666 would get under the umask, even
        // though an older file was already there.
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
        // Replacing the file must not leave a temporary file beside the description.
        EXPECT_EQ(files(), std::vector<std::string>{"sensorinfo.txt"}); // no temporary left
        // rfind at position 0 checks that the text begins with the heading.
        EXPECT_EQ(read_text(dir_ + "/sensorinfo.txt").rfind("Quorvane sensor library", 0), 0u);
    }
}

TEST_F(DumpFileTest, ConvertsUtf16NamesToUtf8)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    // In UTF-8, é takes two bytes and 中 three; U+1F321 is a surrogate pair in UTF-16 and takes
    // four bytes.
    ASSERT_EQ(dump(u"Sensor-\u00e9\u4e2d\U0001F321.txt"), 0);
    EXPECT_EQ(files(), std::vector<std::string>{"Sensor-\u00e9\u4e2d\U0001F321.txt"});
}

TEST_F(DumpFileTest, RefusesNamesItCannotWrite)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    // 0xD800 is a high surrogate followed by 'b' rather than a low surrogate, so it encodes no
    // character.
    const char16_t lone_surrogate[] = {u'a', 0xD800, u'b', 0};
    EXPECT_NE(dump(lone_surrogate), 0);
    // The subdirectory does not exist.
    EXPECT_NE(dump(u"no-such-directory/sensorinfo.txt"), 0);
    EXPECT_NE(Quorvane_DumpSensorsInfo(u""), 0);
    EXPECT_NE(Quorvane_DumpSensorsInfo(nullptr), 0);
    // No failed call may leave a file behind, whether the description or a temporary.
    EXPECT_TRUE(files().empty());
}

TEST_F(DumpFileTest, IsWrittenAgainAtShutDownOnlyWhenReadsFailedAfterIt)
{
    MOUNT_OR_SKIP("amd-desktop");
    // The case without a lost chip runs first, because removing the CPU chip's directory lasts for
    // the rest of the test's mount.
    for (bool lose_chip : {false, true}) {
        SCOPED_TRACE(lose_chip ? "a chip goes" : "all reads succeed");
        ASSERT_EQ(Quorvane_Initialize(), 0);
        // A bare name, as the program passes it; then the caller moves
        // away, which the program does not do, but a caller may.
        std::string previous = fs::current_path();
        // The bare name is resolved against the current directory at this call, which is dir_.
        fs::current_path(dir_);
        ASSERT_EQ(Quorvane_DumpSensorsInfo(u"sensorinfo.txt"), 0);
        // After this move to "/", the rewrite at shut-down reaches dir_ only if the library kept
        // the location of the first write.
        fs::current_path("/");
        std::string first = read_text(dir_ + "/sensorinfo.txt");
        if (lose_chip)
            fs::remove_all(fs::canonical(fs::path(input_file(quorvane::kCpu)).parent_path()));
        // Two samples after the chip is gone, both failing for the CPU, hence "2 of 2" below.
        take_readings();
        take_readings();
        Quorvane_Exitialize();
        // Restored only after Exitialize, so the shut-down itself ran from "/".
        fs::current_path(previous);
        std::string last = read_text(dir_ + "/sensorinfo.txt");
        if (!lose_chip) {
            // With no failed reads, shut-down leaves the file exactly as it was first written.
            EXPECT_EQ(last, first);
            continue;
        }
        EXPECT_NE(last.find("Written again at shut-down"), std::string::npos) << last;
        EXPECT_NE(last.find("2 of 2 reads since bring-up stored nothing"), std::string::npos)
            << last;
        // The rewrite must not leave a temporary file either.
        EXPECT_EQ(files(), std::vector<std::string>{"sensorinfo.txt"});
    }
}

TEST_F(DumpFileTest, LeavesTheOldFileWhenTheDirectoryIsReadOnly)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    write_text(dir_ + "/sensorinfo.txt", "an older description\n");
    // Root writes anywhere; a read-only mount stops even root.
    ASSERT_EQ(mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, dir_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    // The write must fail, leave the old content as it was and leave no temporary file.
    EXPECT_NE(dump(u"sensorinfo.txt"), 0);
    EXPECT_EQ(read_text(dir_ + "/sensorinfo.txt"), "an older description\n");
    EXPECT_EQ(files(), std::vector<std::string>{"sensorinfo.txt"});
}

} // namespace
