// The sensor library's rules on fixture machines: which input feeds each
// reading on realistic machines and on machines of one or two chips, and
// whether the library's values agree with lm-sensors' own sensors program on
// the same tree.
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

#include <sys/mount.h>
#include <unistd.h>

#include "fixture.h"
#include "fixture_nvidia.h"
#include "quorvane.h"
#include "rules.h"
#include "sensor_test.h"
#include "state.h"

namespace fs = std::filesystem;

namespace {

// The values of `sensors -j`: "chip/temp1_input" -> 45.5. The output is
// nested objects of chips, features and subfeature numbers; this reads
// exactly that much JSON.
std::map<std::string, double> sensors_json(const char *options)
{
    std::map<std::string, double> values;
    std::string text = sensors_program_output(std::string("-j ") + options);

    std::vector<std::string> path;
    std::string last, key;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '"') {
            size_t end = text.find('"', i + 1);
            last = text.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == ':') {
            key = last;
        } else if (c == '{') {
            path.push_back(key);
        } else if (c == '}') {
            path.pop_back();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            char *end = nullptr;
            double value = strtod(text.c_str() + i, &end);
            if (path.size() == 3)
                values[path[1] + "/" + key] = value;
            i = end - text.c_str() - 1;
        }
    }
    return values;
}

// ---- Which source feeds each reading, on realistic machines ----

struct Source {
    const char *chip; // nullptr: no source
    const char *feature;
    int32_t value;
};

struct Machine {
    const char *fixture;
    int32_t status;
    Source sources[4]; // CPU, GPU, MBD, FAN
    // How sensors is run to see what the library sees: the library drops a
    // configuration with errors, where sensors keeps what parses.
    const char *sensors_options = "";
};

constexpr Source kNone = {nullptr, nullptr, 0};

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
      kNone,                            // the firmware zone is no board sensor
      {"thinkpad-isa-0000", "fan1", 2900}}},
    // The board's monitoring chip has no driver: the zone at 27.8 is no board
    // sensor, so MBD has none.
    {"desktop-without-board-driver", 0, {{"coretemp-isa-0000", "temp1", 41}, kNone, kNone, kNone}},
    // No hwmon device at all, yet a chip: NVIDIA's GPU.
    {"nvidia-container", 0, {kNone, {"nvidia-pci-4100", "temp1", 38}, kNone, kNone}},
    // Only the firmware's sensors, with empty labels: the hotter is the CPU.
    {"arm-firmware-sensors", 0, {{"scpi_sensors-isa-0000", "temp1", 54}, kNone, kNone, kNone}},
    // Air below 0 °C: the die and the board's sensor chip read it; the
    // Super-I/O's inputs and the firmware zone do not count that cold.
    {"cold-industrial",
     0,
     {{"coretemp-isa-0000", "temp1", -3}, kNone, {"lm75-i2c-0-48", "temp1", -5}, kNone}},
    {"malformed-config",
     0,
     // Read with an empty configuration: no "CPU Temperature" label and no
     // compute, so no CPU source and temp1 raw.
     {kNone, kNone, {"it8728-isa-0290", "temp1", 30}, {"it8728-isa-0290", "fan1", 1100}},
     "-c /dev/null"},
};

void PrintTo(const Machine &machine, std::ostream *out)
{
    *out << machine.fixture;
}

class MachineTest : public SensorTest, public testing::WithParamInterface<Machine> {};

TEST_P(MachineTest, ChoosesEachSourceByChipAndLabel)
{
    const Machine &machine = GetParam();
    MOUNT_OR_SKIP(machine.fixture);
    ASSERT_EQ(Quorvane_Initialize(), machine.status);
    for (int r = 0; r < 4; r++) {
        SCOPED_TRACE(kReadingNames[r]);
        const Source &expected = machine.sources[r];
        const quorvane::Choice &choice = quorvane::state.choices[r];
        if (expected.chip == nullptr) {
            EXPECT_EQ(choice.candidate, -1);
            continue;
        }
        ASSERT_GE(choice.candidate, 0);
        const quorvane::Candidate &candidate = quorvane::state.candidates[choice.candidate];
        EXPECT_STREQ(quorvane::state.chips[candidate.chip].text, expected.chip);
        EXPECT_STREQ(candidate.feature->name, expected.feature);
    }
}

TEST_P(MachineTest, StoresRoundedValuesAndNothingWithoutSource)
{
    const Machine &machine = GetParam();
    MOUNT_OR_SKIP(machine.fixture);
    ASSERT_EQ(Quorvane_Initialize(), machine.status);
    Readings readings = take_readings();
    bool all = true;
    for (int r = 0; r < 4; r++) {
        SCOPED_TRACE(kReadingNames[r]);
        const Source &expected = machine.sources[r];
        EXPECT_EQ(readings.value[r], expected.chip != nullptr ? expected.value : kUnset);
        all = all && expected.chip != nullptr;
    }
    EXPECT_EQ(readings.result == 0, all);
}

TEST_P(MachineTest, AgreesWithSensorsProgram)
{
    const Machine &machine = GetParam();
    SENSORS_PROGRAM_OR_SKIP();
    MOUNT_OR_SKIP(machine.fixture);
    ASSERT_EQ(Quorvane_Initialize(), machine.status);
    Readings readings = take_readings();
    std::map<std::string, double> shown = sensors_json(machine.sensors_options);
    for (int r = 0; r < 4; r++) {
        const Source &source = machine.sources[r];
        // sensors knows only hwmon chips; NVIDIA's GPUs come from NVML.
        if (source.chip == nullptr || strncmp(source.chip, "nvidia-", 7) == 0)
            continue;
        SCOPED_TRACE(kReadingNames[r]);
        std::string key = std::string(source.chip) + "/" + source.feature + "_input";
        ASSERT_EQ(shown.count(key), 1u) << key << " is missing from sensors -j";
        EXPECT_EQ(readings.value[r], std::lround(shown[key]));
    }
}

std::string machine_name(const testing::TestParamInfo<Machine> &info)
{
    std::string name = info.param.fixture;
    for (char &c : name)
        if (c == '-')
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Machines, MachineTest, testing::ValuesIn(kMachines), machine_name);

// ---- One rule at a time, on machines of one or two chips ----

struct RuleCase {
    const char *name;
    const char *machine; // fixture text
    int reading;
    const char *chip; // nullptr: no source
    const char *feature;
};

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
    // A type beyond any int, or not a number, from a broken driver says
    // nothing of the wiring: no diode, no thermistor.
    {"wild_types_are_no_processor_diode",
     "chip it8712 platform it87.656\n temp1 30000\n temp1_type 99999999999999999999\n"
     " temp2 35000\n temp2_type -99999999999999999999\n temp3 52000\n temp3_type nan",
     quorvane::kCpu, nullptr, nullptr},
    {"wild_type_on_temp1_is_the_boards",
     "chip it8712 platform it87.656\n temp1 30000\n temp1_type 99999999999999999999\n"
     " temp3 52000\n temp3_type nan",
     quorvane::kMbd, "it8712-isa-0290", "temp1"},
    {"intel_5500_chipset", "chip intel5500 pci 0000:00:14.3\n temp1 52000", quorvane::kMbd,
     "intel5500-pci-00a3", "temp1"},
    {"acpitz_not_feeding_cpu_is_no_board",
     "chip coretemp platform coretemp.0\n temp1 \"Package id 0\" 50000\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 30000",
     quorvane::kMbd, nullptr, nullptr},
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
    // A firmware zone is never the board, whatever its trip point: beside
    // the processor's sensor, beside a board sensor, or with the board's
    // own inputs unwired.
    {"zone_with_a_real_trip_point_is_no_board",
     "chip coretemp platform coretemp.0\n temp1 \"Package id 0\" 50000\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 27800\n temp1_crit 105000",
     quorvane::kMbd, nullptr, nullptr},
    {"board_sensor_beside_a_zone",
     "chip coretemp platform coretemp.0\n temp1 \"Package id 0\" 50000\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 45000\n temp1_crit 105000\n"
     "chip nct6798 platform nct6775.656\n temp1 \"SYSTIN\" 31000",
     quorvane::kMbd, "nct6798-isa-0290", "temp1"},
    {"unwired_board_input_not_taken",
     "chip coretemp platform coretemp.0\n temp1 \"Package id 0\" 50000\n"
     "chip nct6776 platform nct6775.656\n temp1 \"SYSTIN\" 101000\n temp1_alarm 1\n"
     " temp2 \"CPUTIN\" -28500\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 27800\n temp1_crit 105000",
     quorvane::kMbd, nullptr, nullptr},
    // The ASUS notebook driver's unlabelled temp1 reads the same zone.
    {"asus_firmware_temp1_is_no_board",
     "chip k10temp pci 0000:00:18.3\n temp1 43500\n"
     "chip asus platform asus-nb-wmi\n temp1 44000\n fan1 \"cpu_fan\" 2900",
     quorvane::kMbd, nullptr, nullptr},
    // The user's word stands: a line may still name a zone for the board.
    {"configuration_may_still_name_a_zone",
     "chip coretemp platform coretemp.0\n temp1 \"Package id 0\" 50000\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 27800\n temp1_crit 105000\n"
     "quorvane-conf user\nmbd = acpitz-acpi-0 temp1\nend",
     quorvane::kMbd, "acpitz-acpi-0", "temp1"},
    {"gigabyte_firmware_temp1",
     "chip gigabyte_wmi virtual\n temp1 36000\n temp2 45000\n temp3 51000\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 27800\n temp1_crit 105000",
     quorvane::kMbd, "gigabyte_wmi-virtual-0", "temp1"},
    // Apple's TA* keys read the air at the intake, not the board.
    {"apple_smc_ambient_key_is_no_board",
     "chip applesmc platform applesmc.768\n temp1 \"TC0D\" 52000\n temp2 \"TA0P\" 27000",
     quorvane::kMbd, nullptr, nullptr},
    // The board's keys in order: the mainboard's proximity (Tm0P), the
    // platform controller hub's die (TPCD), the older chipset's die (TN0D)
    // and proximity (TN0P); -127 is a placeholder.
    {"apple_smc_mainboard_key_first",
     "chip applesmc platform applesmc.768\n temp1 \"TA0P\" 25000\n temp2 \"TN0P\" 50000\n"
     " temp3 \"TN0D\" -127000\n temp4 \"TPCD\" 60000\n temp5 \"Tm0P\" 45000",
     quorvane::kMbd, "applesmc-isa-0300", "temp5"},
    {"apple_smc_chipset_die_without_mainboard_key",
     "chip applesmc platform applesmc.768\n temp1 \"TA0V\" 30000\n temp2 \"TN0P\" 48000\n"
     " temp3 \"TPCD\" 59000",
     quorvane::kMbd, "applesmc-isa-0300", "temp3"},
    {"apple_smc_older_chipset_die_before_proximity",
     "chip applesmc platform applesmc.768\n temp1 \"TN0P\" 48000\n temp2 \"TN0D\" 52000",
     quorvane::kMbd, "applesmc-isa-0300", "temp2"},
    {"apple_smc_chipset_placeholder_skipped",
     "chip applesmc platform applesmc.768\n temp1 \"TN0D\" -127000\n temp2 \"TN0P\" 48000",
     quorvane::kMbd, "applesmc-isa-0300", "temp2"},
    // Apple's GPU keys: a discrete GPU's die (TG0D), proximity (TG0P) and
    // heatsink (TG0H), then the integrated graphics (TCGC); placeholders
    // (-127, 0) are no readings.
    {"apple_smc_discrete_gpu_die_key",
     "chip applesmc platform applesmc.768\n temp1 \"TCGC\" 73000\n temp2 \"TG0P\" 58200\n"
     " temp3 \"TG0D\" 63000\n temp4 \"TC0D\" 67800",
     quorvane::kGpu, "applesmc-isa-0300", "temp3"},
    {"apple_smc_gpu_placeholders_skipped",
     "chip applesmc platform applesmc.768\n temp1 \"TG0D\" -127000\n temp2 \"TG0P\" 0\n"
     " temp3 \"TG0H\" 50000\n temp4 \"TCGC\" 60000",
     quorvane::kGpu, "applesmc-isa-0300", "temp3"},
    {"apple_smc_lower_case_gpu_key",
     "chip applesmc platform applesmc.768\n temp1 \"TG0p\" 54000\n temp2 \"TCGc\" 58000",
     quorvane::kGpu, "applesmc-isa-0300", "temp1"},
    {"apple_smc_integrated_gpu_key",
     "chip applesmc platform applesmc.768\n temp1 \"TC0P\" 55800\n temp2 \"TCGc\" 58000",
     quorvane::kGpu, "applesmc-isa-0300", "temp2"},
    {"apple_smc_gpu_keys_only_placeholders",
     "chip applesmc platform applesmc.768\n temp1 \"TG0D\" -127000\n temp2 \"TCGC\" 0",
     quorvane::kGpu, nullptr, nullptr},
    {"gpu_driver_before_apple_smc_key",
     "chip applesmc platform applesmc.768\n temp1 \"TG0D\" 63000\n"
     "chip radeon pci 0000:01:00.0\n temp1 60000",
     quorvane::kGpu, "radeon-pci-0100", "temp1"},
    // The LM90 family's own sensor (temp1) is the board's: after the LM75
    // style chips, before the chipset and the Super-I/O's unlabelled inputs;
    // its remote inputs are not.
    {"lm90_family_alone", "chip tmp451 i2c 0-004c\n temp1 40100\n temp2 46000", quorvane::kMbd,
     "tmp451-i2c-0-4c", "temp1"},
    {"lm90_family_before_unlabelled_super_io",
     "chip it8728 platform it87.656\n temp1 35000\n temp2 47000\n"
     "chip adt7461 i2c 0-004c\n temp1 33000\n temp2 55000",
     quorvane::kMbd, "adt7461-i2c-0-4c", "temp1"},
    {"super_io_board_label_before_lm90_family",
     "chip nct6798 platform nct6775.656\n temp1 \"SYSTIN\" 31000\n"
     "chip adm1032 i2c 0-004c\n temp1 33000\n temp2 55000",
     quorvane::kMbd, "nct6798-isa-0290", "temp1"},
    {"lm75_style_chip_before_lm90_family",
     "chip lm75 i2c 0-0048\n temp1 29000\nchip max6657 i2c 0-004c\n temp1 33000\n temp2 55000",
     quorvane::kMbd, "lm75-i2c-0-48", "temp1"},
    {"lm90_family_before_chipset",
     "chip pch_cannonlake pci 0000:00:12.0\n temp1 50000\n"
     "chip nct1008 i2c 1-004c\n temp1 36000\n temp2 52000",
     quorvane::kMbd, "nct1008-i2c-1-4c", "temp1"},
    {"amc6821_local_sensor", "chip amc6821 i2c 0-0018\n temp1 38000\n temp2 61000\n fan1 2100",
     quorvane::kMbd, "amc6821-i2c-0-18", "temp1"},
    {"lm90_family_remote_is_no_board",
     "chip lm90 i2c 0-004c\n temp1 none\n temp1_max 80000\n temp2 45000", quorvane::kMbd, nullptr,
     nullptr},
    {"lm90_family_in_cold_air", "chip sa56004 i2c 0-0048\n temp1 -12000\n temp2 -9000",
     quorvane::kMbd, "sa56004-i2c-0-48", "temp1"},
    {"dell_other_input",
     "chip i8k virtual\n temp1 \"CPU\" 48000\n temp2 \"GPU\" 45000\n temp3 \"Other\" 36000",
     quorvane::kMbd, "i8k-virtual-0", "temp3"},
    {"fintek_temp1", "chip f8000 platform f71882fg.656\n temp1 34000\n temp2 47000\n temp3 40000",
     quorvane::kMbd, "f8000-isa-0290", "temp1"},
    {"thinkpad_inputs_beyond_cpu_vary_by_model",
     "chip thinkpad platform thinkpad_hwmon\n temp1 50000\n temp2 41000\n temp3 33000",
     quorvane::kMbd, nullptr, nullptr},

    // The firmware's sensor interface (SCPI, SCMI) of ARM SoCs: whatever the
    // firmware measures. The SoC's own readings feed CPU, the hottest first;
    // an input labelled as another part does not.
    {"firmware_soc_sensor_alone",
     "chip scpi_sensors platform scpi-hwmon\n temp1 \"aml_thermal\" 50000", quorvane::kCpu,
     "scpi_sensors-isa-0000", "temp1"},
    {"hottest_unlabelled_firmware_sensor",
     "chip scpi_sensors platform scpi-hwmon\n temp1 \"\" 47100\n temp2 \"\" 47500", quorvane::kCpu,
     "scpi_sensors-isa-0000", "temp2"},
    {"firmware_labels_of_other_parts_are_no_cpu",
     "chip scmi_sensors platform scmi-hwmon\n temp1 \"SoC\" 45000\n temp2 \"DDR\" 61000\n"
     " temp3 \"GPU\" 58000\n temp4 \"PMIC\" 62000\n temp5 \"Board\" 50000\n"
     " temp6 \"SENSOR_TEMP_MEM\" 63000",
     quorvane::kCpu, "scmi_sensors-isa-0000", "temp1"},
    {"firmware_gpu_label_feeds_gpu",
     "chip scmi_sensors platform scmi-hwmon\n temp1 \"SoC\" 45000\n temp2 \"GPU\" 58000",
     quorvane::kGpu, "scmi_sensors-isa-0000", "temp2"},
    {"firmware_numbered_gpu_label_feeds_gpu",
     "chip scmi_sensors platform scmi-hwmon\n temp1 \"SoC\" 45000\n temp2 \"gpu0_thermal\" 55000\n"
     " temp3 \"GPU1\" 58000",
     quorvane::kGpu, "scmi_sensors-isa-0000", "temp3"},
    {"firmware_memory_sensor_alone_is_no_cpu",
     "chip scmi_sensors platform scmi-hwmon\n temp1 \"ddr_thermal\" 52000", quorvane::kCpu, nullptr,
     nullptr},
    {"firmware_sensor_before_acpitz",
     "chip acpitz acpi LNXTHERM:00\n temp1 60000\n temp1_crit 105000\n"
     "chip scpi_sensors platform scpi-hwmon\n temp1 \"ts0\" 48000",
     quorvane::kCpu, "scpi_sensors-isa-0000", "temp1"},
    {"soc_cpu_zone_before_firmware_sensor",
     "chip cpu_thermal virtual\n temp1 45000\n"
     "chip scmi_sensors platform scmi-hwmon\n temp1 \"SoC\" 60000",
     quorvane::kCpu, "cpu_thermal-virtual-0", "temp1"},

    // More SoC sensors of the CPU. Layerscape's cluster zones, the hottest;
    // zones named only for other blocks are not the CPU's.
    {"cluster_zones_hottest",
     "chip cluster6_7 virtual\n temp1 48000\nchip cluster2_3 virtual\n temp1 51000\n"
     "chip ddr_cluster5 virtual\n temp1 47000\nchip dce_qbman_hsio2 virtual\n temp1 60000",
     quorvane::kCpu, "cluster2_3-virtual-0", "temp1"},
    {"cluster_zones_of_later_kernels",
     "chip cluster6_7_thermal virtual\n temp1 49000\n"
     "chip cluster4_hsio3_thermal virtual\n temp1 50000\n"
     "chip ddr_ctrl5_thermal virtual\n temp1 58000",
     quorvane::kCpu, "cluster4_hsio3_thermal-virtual-0", "temp1"},
    {"zones_of_other_blocks_are_no_cpu",
     "chip dce_qbman_hsio2 virtual\n temp1 60000\nchip ddr_ctrl5_thermal virtual\n temp1 58000",
     quorvane::kCpu, nullptr, nullptr},
    {"cluster_zone_placeholder_skipped",
     "chip cluster6_7 virtual\n temp1 0\nchip cluster2_3 virtual\n temp1 -3000", quorvane::kCpu,
     "cluster2_3-virtual-0", "temp1"},
    // Baikal's process, voltage and temperature monitors: the hottest.
    {"pvt_monitors_hottest",
     "chip pvt@28200000 platform 28200000.pvt\n temp1 52000\n in1 880\n"
     "chip pvt@28210000 platform 28210000.pvt\n temp1 55000\n"
     "chip pvt@2a060000 platform 2a060000.pvt\n temp1 49000",
     quorvane::kCpu, "pvt@28210000-isa-0000", "temp1"},
    {"pvt_monitor_alone", "chip pvt platform 1f200000.pvt\n temp1 -6000\n in1 900", quorvane::kCpu,
     "pvt-isa-0000", "temp1"},
    {"pvt_placeholder_skipped",
     "chip pvt@28200000 platform 28200000.pvt\n temp1 0\n"
     "chip pvt@28210000 platform 28210000.pvt\n temp1 44000",
     quorvane::kCpu, "pvt@28210000-isa-0000", "temp1"},
    // Xilinx AMS: the processing system's temp1 and temp2; temp3, the
    // programmable logic's, reads about -280 °C while that logic is off.
    {"ams_processing_system_hottest",
     "chip ams platform ffa50000.ams\n temp1 44300\n temp2 45400\n temp3 -280200", quorvane::kCpu,
     "ams-isa-0000", "temp2"},
    {"ams_programmable_logic_is_no_cpu",
     "chip ams platform ffa50000.ams\n temp1 40000\n temp2 41000\n temp3 70000", quorvane::kCpu,
     "ams-isa-0000", "temp2"},

    // A firmware zone is the last CPU fallback, also at the values the
    // reference firmware reports as constants (the description says so).
    {"zone_at_27_8_is_the_last_cpu_fallback",
     "chip acpitz acpi LNXTHERM:00\n temp1 27800\n temp1_crit 119000", quorvane::kCpu,
     "acpitz-acpi-0", "temp1"},
    {"zone_at_29_8_is_the_last_cpu_fallback",
     "chip acpitz acpi LNXTHERM:00\n temp1 29800\n temp1_crit 119000", quorvane::kCpu,
     "acpitz-acpi-0", "temp1"},
    {"zone_at_16_8_is_the_last_cpu_fallback",
     "chip acpitz acpi LNXTHERM:00\n temp1 16800\n temp1_crit 105000", quorvane::kCpu,
     "acpitz-acpi-0", "temp1"},
    {"zone_before_asus_firmware_temp1",
     "chip asus platform asus-nb-wmi\n temp1 46000\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 44000\n temp1_crit 103000",
     quorvane::kCpu, "acpitz-acpi-0", "temp1"},
    {"asus_firmware_temp1_as_the_last_cpu_fallback",
     "chip asus platform asus-nb-wmi\n temp1 46000\n fan1 \"cpu_fan\" 2900", quorvane::kCpu,
     "asus-isa-0000", "temp1"},

    // Labels as drivers spell them: trailing blanks are no part of a word.
    {"padded_apple_cpu_fan_label",
     "chip applesmc platform applesmc.768\n fan1 \"ODD \" 1100\n fan2 \"HDD \" 1100\n"
     " fan3 \"CPU \" 1200",
     quorvane::kFan, "applesmc-isa-0300", "fan3"},
    {"padded_label_matches_its_rule", "chip applesmc platform applesmc.768\n temp1 \"TC0D \" 52000",
     quorvane::kCpu, "applesmc-isa-0300", "temp1"},

    // Cold air: what reads true values below 10 °C, and what does not.
    {"board_sensor_chip_in_cold_air", "chip lm75 i2c 0-0048\n temp1 -4600", quorvane::kMbd,
     "lm75-i2c-0-48", "temp1"},
    {"tmp102_board_sensor_in_cold_air", "chip tmp102 i2c 1-0049\n temp1 3500", quorvane::kMbd,
     "tmp102-i2c-1-49", "temp1"},
    {"ds1621_board_sensor", "chip ds1621 i2c 1-004a\n temp1 24500", quorvane::kMbd,
     "ds1621-i2c-1-4a", "temp1"},
    {"memory_module_sensor_is_no_board_sensor", "chip jc42 i2c 0-0018\n temp1 5000", quorvane::kMbd,
     nullptr, nullptr},
    {"super_io_input_below_10_is_unwired",
     "chip nct6776 platform nct6775.656\n temp1 \"SYSTIN\" 5000", quorvane::kMbd, nullptr, nullptr},
    {"super_io_board_label_before_sensor_chip_when_warm",
     "chip lm75 i2c 0-0048\n temp1 25000\n"
     "chip nct6776 platform nct6775.656\n temp1 \"SYSTIN\" 31000",
     quorvane::kMbd, "nct6776-isa-0290", "temp1"},
    {"firmware_zone_below_10_is_no_board",
     "chip acpitz acpi LNXTHERM:00\n temp1 5000\n temp1_crit 105000", quorvane::kMbd, nullptr,
     nullptr},
    {"coretemp_below_freezing",
     "chip coretemp platform coretemp.0\n temp1 \"Package id 0\" -2000\n"
     " temp2 \"Core 0\" -2500",
     quorvane::kCpu, "coretemp-isa-0000", "temp1"},
    {"coretemp_exact_zero_stays_a_placeholder",
     "chip coretemp platform coretemp.0\n temp1 \"Package id 0\" 0\n temp2 \"Core 0\" -1500",
     quorvane::kCpu, "coretemp-isa-0000", "temp2"},
    {"zen_tctl_below_freezing", "chip k10temp pci 0000:00:18.3\n temp1 \"Tctl\" -5000",
     quorvane::kCpu, "k10temp-pci-00c3", "temp1"},
    {"soc_cpu_zone_below_freezing", "chip cpu_thermal virtual\n temp1 -8000", quorvane::kCpu,
     "cpu_thermal-virtual-0", "temp1"},
    {"firmware_soc_sensor_below_freezing",
     "chip scmi_sensors platform scmi-hwmon\n temp1 \"SoC\" -3000", quorvane::kCpu,
     "scmi_sensors-isa-0000", "temp1"},
    {"peci_below_freezing_keeps_its_floor",
     "chip nct6775 platform nct6775.656\n temp7 \"PECI Agent 0\" -5000", quorvane::kCpu, nullptr,
     nullptr},
    {"acpitz_below_freezing_is_no_cpu",
     "chip acpitz acpi LNXTHERM:00\n temp1 -5000\n temp1_crit 105000", quorvane::kCpu, nullptr,
     nullptr},
};

class RuleTest : public SensorTest, public testing::WithParamInterface<RuleCase> {
  protected:
    void TearDown() override
    {
        SensorTest::TearDown();
        unlink(path_.c_str());
    }
    std::string path_;
};

void PrintTo(const RuleCase &rule, std::ostream *out)
{
    *out << rule.name;
}

// The fixture text of a machine with its chips in reverse order, so that
// their hwmon numbers are reversed too. Takes chip statements and their
// inputs only.
std::string with_chips_reversed(const std::string &machine)
{
    std::vector<std::string> chips;
    std::istringstream lines(machine);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("chip ", 0) == 0 || chips.empty())
            chips.emplace_back();
        chips.back() += line + "\n";
    }
    std::string reversed;
    for (auto chip = chips.rbegin(); chip != chips.rend(); ++chip)
        reversed += *chip;
    return reversed;
}

// Each case runs with the chips in both orders: no choice may rest on the
// order in which drivers happened to load.
TEST_P(RuleTest, ChoosesTheSource)
{
    const RuleCase &rule = GetParam();
    path_ = testing::TempDir() + "quorvane-rule-" + std::to_string(getpid()) + ".hwmon";
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "chips in reverse order" : "chips as written");
        write_text(path_,
                   reversed ? with_chips_reversed(rule.machine) : std::string(rule.machine) + "\n");
        MOUNT_PATH_OR_SKIP(path_);
        Quorvane_Initialize();
        const quorvane::Choice &choice = quorvane::state.choices[rule.reading];
        if (rule.chip == nullptr) {
            EXPECT_EQ(choice.candidate, -1) << describe();
            continue;
        }
        ASSERT_GE(choice.candidate, 0) << describe();
        const quorvane::Candidate &candidate = quorvane::state.candidates[choice.candidate];
        EXPECT_STREQ(quorvane::state.chips[candidate.chip].text, rule.chip) << describe();
        EXPECT_STREQ(candidate.feature->name, rule.feature) << describe();
    }
}

std::string rule_name(const testing::TestParamInfo<RuleCase> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleTest, testing::ValuesIn(kRuleCases), rule_name);

// PCI domains from 0x8000 on, as virtual machines give passed-through
// devices: libsensors' address of such a chip is negative as an int, and
// must still come after domain 0.
const RuleCase kHighPciDomainCases[] = {
    {"domain_0_before_domain_8ef6",
     "chip amdgpu pci 8ef6:03:00.0\n temp1 \"edge\" 50000\n temp2 \"junction\" 52000\n"
     "chip amdgpu pci 0000:05:00.0\n temp1 \"edge\" 60000\n temp2 \"junction\" 62000",
     quorvane::kGpu, "amdgpu-pci-0500", "temp1"},
    {"domain_8ef6_before_domain_ffff",
     "chip amdgpu pci ffff:01:00.0\n temp1 \"edge\" 50000\n temp2 \"junction\" 52000\n"
     "chip amdgpu pci 8ef6:03:00.0\n temp1 \"edge\" 60000\n temp2 \"junction\" 62000",
     quorvane::kGpu, "amdgpu-pci-8ef60300", "temp1"},
    {"nvidia_on_domain_0_before_a_card_on_domain_8ef6",
     "nvidia 00000000:0a:00.0 61\nchip amdgpu pci 8ef6:03:00.0\n temp1 \"edge\" 50000\n"
     " temp2 \"junction\" 52000",
     quorvane::kGpu, "nvidia-pci-0a00", "temp1"},
    {"card_on_domain_0_before_nvidia_on_domain_8ef6",
     "nvidia 00008ef6:01:00.0 61\nchip amdgpu pci 0000:0a:00.0\n temp1 \"edge\" 50000\n"
     " temp2 \"junction\" 52000",
     quorvane::kGpu, "amdgpu-pci-0a00", "temp1"},
    {"nvidia_alone_on_domain_8ef6", "nvidia 00008ef6:01:00.0 61", quorvane::kGpu,
     "nvidia-pci-8ef60100", "temp1"},
};

INSTANTIATE_TEST_SUITE_P(HighPciDomains, RuleTest, testing::ValuesIn(kHighPciDomainCases),
                         rule_name);

// ---- Which fan labels name the CPU's fan ----
//
// A fan label counts as the CPU fan when a word of it, or the start of one,
// names the processor; trailing blanks are no part of a word. An optional
// second header (CPU_OPT) and pumps look alike but are not the first choice.

struct FanLabelCase {
    const char *name;
    const char *label;
    bool counts;
};

const FanLabelCase kFanLabelCases[] = {
    {"cpu_fan", "CPU Fan", true},
    {"cpu_fan_1_underscored", "CPU_FAN1", true},
    {"lower_case", "cpu_fan", true},
    {"with_speed", "CPU FAN Speed", true},
    {"processor_fan", "Processor Fan", true},
    {"run_together", "CPUFan", true},
    {"socket_number_and_blank", "CPU1 FAN", true},
    {"socket_number_and_underscore", "CPU1_FAN", true},
    {"second_socket", "CPU2 FAN Speed", true},
    {"just_cpu", "CPU", true},
    {"padded_cpu", "CPU ", true},
    {"optional_header", "CPU_OPT", false},
    {"optional_header_with_blank", "CPU OPT", false},
    {"optional_header_in_title_case", "CPU_Opt", false},
    {"aio_pump", "AIO Pump", false},
    {"cpu_pump", "CPU_PUMP", false},
    {"water_pump", "W_PUMP+", false},
    {"system_fan", "SYS_FAN1", false},
    {"chassis_fan", "Chassis Fan 1", false},
    {"padded_optical_drive_fan", "ODD ", false},
    {"graphics_fan", "GPU Fan", false},
};

void PrintTo(const FanLabelCase &label, std::ostream *out)
{
    *out << label.name;
}

class FanLabelTest : public SensorTest, public testing::WithParamInterface<FanLabelCase> {
  protected:
    void TearDown() override
    {
        SensorTest::TearDown();
        unlink(path_.c_str());
    }
    std::string path_;
};

// On a chip of no rule of its own, beside a spinning chassis fan: a label
// that counts feeds FAN through a CPU fan label rule, spinning or not; one
// that does not leaves the spinning chassis fan to the other rules, or is
// taken by the rule for optional headers and pumps.
TEST_P(FanLabelTest, CountsAsTheCpuFanByItsWords)
{
    const FanLabelCase &label = GetParam();
    path_ = testing::TempDir() + "quorvane-fan-label-" + std::to_string(getpid()) + ".hwmon";
    for (int rpm : {1200, 0}) {
        SCOPED_TRACE(rpm > 0 ? "spinning" : "stopped");
        write_text(path_, "chip asus_wmi_sensors platform asus-wmi-sensors\n"
                          " fan1 \"Chassis\" 800\n fan2 \"" +
                              std::string(label.label) + "\" " + std::to_string(rpm) + "\n");
        MOUNT_PATH_OR_SKIP(path_);
        Quorvane_Initialize();
        const quorvane::Choice &choice = quorvane::state.choices[quorvane::kFan];
        ASSERT_GE(choice.candidate, 0) << describe();
        const char *feature = quorvane::state.candidates[choice.candidate].feature->name;
        bool by_cpu_fan_rule =
            strncmp(quorvane::kRules[choice.rule].text, "CPU fan label", 13) == 0;
        EXPECT_EQ(by_cpu_fan_rule && strcmp(feature, "fan2") == 0, label.counts) << describe();
        if (!label.counts && rpm == 0) {
            EXPECT_STREQ(feature, "fan1") << describe();
        }
    }
}

std::string fan_label_name(const testing::TestParamInfo<FanLabelCase> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(FanLabels, FanLabelTest, testing::ValuesIn(kFanLabelCases),
                         fan_label_name);

} // namespace
