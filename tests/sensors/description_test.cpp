// The sensor library's description: what sensorinfo.txt says of each
// chip, input and choice, and how the file is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture.h"
#include "fixture_nvidia.h"
#include "quorvane.h"
#include "sensor_test.h"
#include "state.h"

namespace fs = std::filesystem;

namespace {

// ---- The description file ----

using DescriptionTest = SensorTest;

// Each expected line is looked for as a substring anywhere in the whole description, so neither
// the order of the lines nor what follows them is checked; a miss prints the full text. The last
// check instead proves an absence: no "-128" may appear anywhere in the description.
TEST_F(DescriptionTest, NamesEachReadingsSourceAndRule)
{
    MOUNT_OR_SKIP("amd-desktop");
    // Asserted rather than expected, so that a failed bring-up stops the test before the
    // description of a library that is not up is searched.
    ASSERT_EQ(Quorvane_Initialize(), 0);
    std::string text = describe();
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

// The lines pair each input's value with the reason it was kept or dropped. The placeholder line
// and the "stopped" fan line carry no "dropped:" part, so they match whatever text follows them.
TEST_F(DescriptionTest, SaysWhyEachHostileInputWasDropped)
{
    MOUNT_OR_SKIP("hostile");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    std::string text = describe();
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
    // Used both as the test's name suffix and by PrintTo, so it must be unique among the cases and
    // made only of letters, digits and underscores.
    const char *name;
    // Written to a temporary file, with one newline appended, and mounted as the machine.
    const char *machine; // fixture text
    // Cases that give fewer than three lines leave the rest value-initialised to nullptr; SaysWhy
    // skips those slots.
    const char *lines[3];
};

// Needles may span several lines, using the description's seven-space continuation indent, and may
// stop mid-sentence. In the moving-zone case, 27.9 °C is none of 27.8, 29.8 and 16.8, so the
// needle ends in "feeds CPU\n": the newline is what proves that no constant note was appended. In
// the out-of-range case, chassis type 300 is expected to give the same advice text as the case
// with no chassis type at all.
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
    // A zone at one of the reference firmware's constants is still the last
    // CPU fallback, and the description says the value may be no measurement.
    {"zone_constant_27_8_as_cpu",
     "chip acpitz acpi LNXTHERM:00\n temp1 27800\n temp1_crit 119000",
     {"CPU: acpitz-acpi-0 \"temp1\" (temp1), 27.8 °C at bring-up; rule: firmware thermal zone "
      "(acpitz), the last CPU fallback",
      "Note: 27.8 °C is one of the values that the reference firmware's zones\n"
      "       report as constants (27.8, 29.8, 16.8 °C): this may be no measurement.",
      "\"temp1\" (temp1): 27.8 °C; a firmware thermal zone: never the board, only the last CPU "
      "fallback; 27.8 °C is a constant that firmware zones report: it may be no measurement"}},
    {"zone_constant_29_8_as_cpu",
     "chip acpitz acpi LNXTHERM:00\n temp1 29800\n temp1_crit 119000",
     {"CPU: acpitz-acpi-0 \"temp1\" (temp1), 29.8 °C at bring-up; rule: firmware thermal zone",
      "Note: 29.8 °C is one of the values that the reference firmware's zones"}},
    {"zone_constant_16_8_as_cpu",
     "chip acpitz acpi LNXTHERM:00\n temp1 16800\n temp1_crit 105000",
     {"CPU: acpitz-acpi-0 \"temp1\" (temp1), 16.8 °C at bring-up; rule: firmware thermal zone",
      "Note: 16.8 °C is one of the values that the reference firmware's zones"}},
    {"zone_that_moves_is_not_told_a_constant",
     "chip acpitz acpi LNXTHERM:00\n temp1 27900\n temp1_crit 119000",
     {"\"temp1\" (temp1): 27.9 °C; a firmware thermal zone: never the board, only the last CPU "
      "fallback; feeds CPU\n"}},
    // No board sensor: why, what to do by the kind of machine the firmware
    // states, and the line that names the zone all the same.
    {"no_board_sensor_on_a_desktop",
     "dmi chassis_type 3\nchip coretemp platform coretemp.0\n temp1 \"Package id 0\" 41000\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 27800\n temp1_crit 119000",
     {"MBD: none: no temperature input passed the checks and matched a rule\n"
      "       No board sensor is known on this machine.\n"
      "       A firmware thermal zone (acpitz-acpi-0 here) is never taken for the board:",
      "desktop or server (chassis type 3):\n"
      "       its board's monitoring chip, a Super-I/O, probably needs its driver. Run\n"
      "       sensors-detect as root",
      "name it in quorvane.conf, as in:\n         mbd = acpitz-acpi-0 temp1\n"}},
    {"no_board_sensor_on_a_notebook",
     "dmi chassis_type 10\nchip coretemp platform coretemp.0\n temp1 \"Package id 0\" 41000\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 52000\n temp1_crit 105000",
     {"notebook or tablet (chassis type 10):\n"
      "       its board sensors, where it has any, sit behind its embedded controller",
      "mbd = acpitz-acpi-0 temp1"}},
    {"no_board_sensor_machine_kind_unknown",
     "chip coretemp platform coretemp.0\n temp1 \"Package id 0\" 41000\n"
     "chip acpitz acpi LNXTHERM:00\n temp1 27800\n temp1_crit 119000",
     {"       On a desktop or server, the board's monitoring chip (a Super-I/O) probably\n"
      "       needs its driver: run sensors-detect as root and load the module it names.\n"
      "       A notebook's board sensors"}},
    {"chassis_type_out_of_range_is_unknown",
     "dmi chassis_type 300\nchip coretemp platform coretemp.0\n temp1 \"Package id 0\" 41000",
     {"       On a desktop or server, the board's monitoring chip"}},
    {"no_board_sensor_and_no_zone",
     "dmi chassis_type 7\nchip k10temp pci 0000:00:18.3\n temp1 \"Tctl\" 45000",
     {"       No board sensor is known on this machine.\n"
      "       This machine's firmware says it is a desktop or server (chassis type 7)",
      "name it in quorvane.conf (mbd = CHIP INPUT);"}},
};

class ExplanationTest : public SensorTest, public testing::WithParamInterface<ExplanationCase> {
  protected:
    // The base tear-down runs first; only then is the case's fixture file removed.
    void TearDown() override
    {
        SensorTest::TearDown();
        // If the test ended before path_ was set, this unlinks an empty name, which simply fails.
        unlink(path_.c_str());
    }
    // Kept as a member rather than a local so that TearDown can remove the file even when a skip
    // or a failed assertion ends the test early.
    std::string path_;
};

void PrintTo(const ExplanationCase &explanation, std::ostream *out)
{
    *out << explanation.name;
}

TEST_P(ExplanationTest, SaysWhy)
{
    const ExplanationCase &explanation = GetParam();
    // The process ID in the name keeps test processes that run at the same time from sharing one
    // fixture file.
    path_ = testing::TempDir() + "quorvane-explain-" + std::to_string(getpid()) + ".hwmon";
    write_text(path_, std::string(explanation.machine) + "\n");
    MOUNT_PATH_OR_SKIP(path_);
    // The result is not checked, so each case is judged only by the description text, whatever
    // code bring-up returns.
    Quorvane_Initialize();
    std::string text = describe();
    for (const char *line : explanation.lines) {
        // Null marks an unused slot of the three-line array.
        if (line != nullptr) {
            EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
        }
    }
}

// The case's name becomes the generated test's name.
std::string explanation_name(const testing::TestParamInfo<ExplanationCase> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Explanations, ExplanationTest, testing::ValuesIn(kExplanationCases),
                         explanation_name);

// Bring-up fails here with code 2, yet the description is still written. It names the failure,
// gives advice about drivers and virtual machines, and still lists the CPU and FAN roles as none.
TEST_F(DescriptionTest, ExplainsMissingSensorsAndWhatToDo)
{
    MOUNT_OR_SKIP("virtual-machine");
    ASSERT_EQ(Quorvane_Initialize(), 2);
    std::string text = describe();
    for (const char *line : {"Bring-up failed (code 2)", "hwmon driver", "sensors-detect",
                             "virtual machine", "CPU: none", "FAN: none"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

// What the description says of NVIDIA's GPUs and library, machine by machine.
struct NvidiaCase {
    const char *name;
    const char *machine; // fixture text
    // The value Quorvane_Initialize must return for this machine.
    int32_t status;
    // A vector rather than a fixed array, so a case may check any number of lines.
    std::vector<const char *> lines; // the description holds each
    // The NVML state that bring-up must leave in quorvane::state.nvidia.
    quorvane::NvmlState state;
};

// In second_gpu_not_chosen, the card at bus 02 reads 45 °C and is listed second, yet it is the one
// that feeds GPU, while the card at bus 0a, at 61 °C, is reported as not chosen. In
// gpu_lost_at_bring_up, the library counts as up (kUp) while bring-up returns 4 and the read
// fails.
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
    {"library_without_error_texts",
     "nvml no-error-texts\nnvidia 00000000:01:00.0 57 lost-after 0",
     4,
     {"\"GPU\" (temp1): no value; read failed: NVML error 15; dropped: the read failed"},
     quorvane::NvmlState::kUp},
    {"gpu_asleep",
     "nvidia 00000000:01:00.0 57 asleep\nchip coretemp platform coretemp.0\n temp1 \"Package id "
     "0\" 50000",
     0,
     {"NVIDIA GPUs: not queried; an NVIDIA GPU sleeps", "0000:01:00.0 (driver nvidia, asleep)"},
     quorvane::NvmlState::kGpuAsleep},
};

// Lets gtest print the case by its name in failure messages, instead of dumping the struct's
// bytes.
void PrintTo(const NvidiaCase &nvidia, std::ostream *out)
{
    *out << nvidia.name;
}

class NvidiaDescriptionTest : public SensorTest, public testing::WithParamInterface<NvidiaCase> {};

TEST_P(NvidiaDescriptionTest, SaysWhatBecameOfNvidiasGpus)
{
    const NvidiaCase &nvidia = GetParam();
    MOUNT_PATH_OR_SKIP(machine_file(nvidia.machine));
    // Asserted first, so that the NVML state and the text are only checked on a bring-up that
    // ended as the case expects.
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
    // This also ends the capture. An empty string shows that the syntax error reached only the
    // description, which names its file and line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::string text = describe();
    EXPECT_NE(text.find("Configuration: EMPTY"), std::string::npos) << text;
    EXPECT_NE(text.find("/etc/sensors.d/broken.conf:3: syntax error"), std::string::npos) << text;
}

// Quorvane_Initialize is never called here, so the description is asked of a library that was
// never brought up.
TEST_F(DescriptionTest, SaysWhenNotBroughtUp)
{
    MOUNT_OR_SKIP("intel-desktop");
    std::string text = describe();
    EXPECT_NE(text.find("The library is not up"), std::string::npos) << text;
}

// ---- Writing the description file ----

class DumpFileTest : public SensorTest {
  protected:
    void SetUp() override
    {
        // A name made from the process ID; whatever an earlier run of the same name left behind is
        // removed, so each test starts with an empty directory.
        dir_ = testing::TempDir() + "quorvane-dump-" + std::to_string(getpid());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // After the base tear-down, any bind or tmpfs mount a test put on dir_ is lazily detached.
        // When nothing is mounted there, umount2 fails and is ignored. Only then is the directory
        // tree removed.
        SensorTest::TearDown();
        umount2(dir_.c_str(), MNT_DETACH);
        fs::remove_all(dir_);
    }
    // Each byte of dir_ becomes one UTF-16 unit, which spells the same path only while dir_ is
    // ASCII. The name is appended exactly as given, so bad or long names reach the library
    // unchanged.
    int32_t dump(const std::u16string &name)
    {
        std::string utf8 = dir_ + "/";
        std::u16string path(utf8.begin(), utf8.end());
        return Quorvane_DumpSensorsInfo((path + name).c_str());
    }
    // Lists only the entries directly under dir_ plus under, which callers pass with a leading
    // slash, as in "/sub". Sorting lets the result be compared with a literal vector.
    std::vector<std::string> files(const std::string &under = "")
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir_ + under))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The dump made by an unprivileged user (nobody) when we are root, who
    // may write any file: in a child process, which returns its result.
    // -1 when the user cannot be taken.
    int32_t dump_unprivileged(const std::u16string &name)
    {
        // The unprivileged child must be able to create its temporary file beside the target, so
        // the directory is opened to everyone.
        chmod(dir_.c_str(), 0777);
        pid_t child = fork();
        if (child == 0) {
            // Groups and the group ID are dropped before the user ID: once the user ID is nobody,
            // the process may no longer change them. When not root, the child keeps its own
            // identity.
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                 setresuid(65534, 65534, 65534) != 0))
                _exit(255);
            // The mask keeps the result in 0..127, so it never reads as 255; a result of -1, for
            // example, exits as 127. _exit avoids running the parent's exit handlers and flushing
            // its stdio buffers a second time.
            _exit(dump(name) & 0x7f);
        }
        int status = 0;
        // A fork or wait failure, a child killed by a signal, or the 255 exit all come back as -1.
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) == 255)
            return -1;
        return WEXITSTATUS(status);
    }
    bool starts_as_description(const std::string &path)
    {
        // rfind at position 0 equal to 0 is a prefix test: the file starts with the description's
        // first words.
        return read_text(path).rfind("Quorvane sensor library", 0) == 0;
    }
    std::string dir_;
};

TEST_F(DumpFileTest, ReplacesTheFileWithTheUsualMode)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    write_text(dir_ + "/sensorinfo.txt", "an older description\n");
    // Each mask replaces the file written on the round before. For example, 027 must give 0640 and
    // 077 must give 0600, so the mode follows the caller's umask, not the older file's mode.
    for (mode_t mask : {022, 027, 077}) {
        SCOPED_TRACE(mask);
        mode_t previous = umask(mask);
        int32_t result = dump(u"sensorinfo.txt");
        // The umask is restored before the assertion, so a failed assertion cannot leave it
        // changed for later tests.
        umask(previous);
        ASSERT_EQ(result, 0);
        struct stat info {};
        ASSERT_EQ(stat((dir_ + "/sensorinfo.txt").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
        EXPECT_EQ(files(), std::vector<std::string>{"sensorinfo.txt"}); // no temporary left
        EXPECT_EQ(read_text(dir_ + "/sensorinfo.txt").rfind("Quorvane sensor library", 0), 0u);
    }
}

TEST_F(DumpFileTest, ConvertsUtf16NamesToUtf8)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    // U+1F321 is passed as a surrogate pair; the file must be named by the narrow literal's bytes,
    // which are UTF-8 under the usual execution character set.
    ASSERT_EQ(dump(u"Sensor-\u00e9\u4e2d\U0001F321.txt"), 0);
    EXPECT_EQ(files(), std::vector<std::string>{"Sensor-\u00e9\u4e2d\U0001F321.txt"});
}

TEST_F(DumpFileTest, RefusesNamesItCannotWrite)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    // A lone high surrogate between two letters has no UTF-8 form.
    const char16_t lone_surrogate[] = {u'a', 0xD800, u'b', 0};
    EXPECT_NE(dump(lone_surrogate), 0);
    EXPECT_NE(dump(u"no-such-directory/sensorinfo.txt"), 0);
    EXPECT_NE(Quorvane_DumpSensorsInfo(u""), 0);
    EXPECT_NE(Quorvane_DumpSensorsInfo(nullptr), 0);
    // None of the four refused calls may have created anything.
    EXPECT_TRUE(files().empty());
}

TEST_F(DumpFileTest, IsWrittenAgainAtShutDownOnlyWhenReadsFailedAfterIt)
{
    MOUNT_OR_SKIP("amd-desktop");
    // Each round brings the library up anew, since the round ends with shut-down.
    for (bool lose_chip : {false, true}) {
        SCOPED_TRACE(lose_chip ? "a chip goes" : "all reads succeed");
        ASSERT_EQ(Quorvane_Initialize(), 0);
        // A bare name, as the program passes it; then the caller moves
        // away, which the program does not do, but a caller may.
        std::string previous = fs::current_path();
        // The description is written under a bare name while the working directory is dir_. The
        // directory is then changed to "/" before shut-down, so a rewrite at shut-down that found
        // the file by its name relative to the current directory would land elsewhere.
        fs::current_path(dir_);
        ASSERT_EQ(Quorvane_DumpSensorsInfo(u"sensorinfo.txt"), 0);
        fs::current_path("/");
        std::string first = read_text(dir_ + "/sensorinfo.txt");
        if (lose_chip)
            fs::remove_all(fs::canonical(fs::path(input_file(quorvane::kCpu)).parent_path()));
        take_readings();
        take_readings();
        Quorvane_Exitialize();
        fs::current_path(previous);
        std::string last = read_text(dir_ + "/sensorinfo.txt");
        if (!lose_chip) {
            // With every read succeeding, shut-down leaves the first description untouched.
            EXPECT_EQ(last, first);
            continue;
        }
        EXPECT_NE(last.find("Written again at shut-down"), std::string::npos) << last;
        EXPECT_NE(last.find("2 of 2 reads since bring-up stored nothing"), std::string::npos)
            << last;
        // Neither the rewrite nor any temporary file adds an entry.
        EXPECT_EQ(files(), std::vector<std::string>{"sensorinfo.txt"});
    }
}

// A directory deeper than PATH_MAX below another, made and removed one level
// at a time through descriptors: no path reaches into it, and getcwd there
// fails.
struct DeepDirectory {
    // 25 levels of 200 bytes each pass Linux's PATH_MAX of 4096, while each single name stays
    // under the 255-byte limit on a name.
    static constexpr int kLevels = 25; // of 200 bytes each: 5000 bytes
    // Each entry levels[i], for i of 1 or more, is the directory opened inside levels[i-1]. A
    // failed open is pushed as a negative value.
    std::vector<int> levels;           // descriptors, the outer directory first
    const std::string name = std::string(200, 'd');

    bool make(const std::string &outer)
    {
        // Every later step is relative to a descriptor, so no path longer than one 200-byte name
        // is ever passed to the kernel.
        levels.push_back(open(outer.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int i = 0; i < kLevels && levels.back() >= 0; i++) {
            // When mkdirat fails, the levels made so far stay recorded, and the destructor removes
            // them.
            if (mkdirat(levels.back(), name.c_str(), 0755) != 0)
                return false;
            levels.push_back(
                openat(levels.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        return levels.back() >= 0;
    }
    int deepest() const
    {
        return levels.back();
    }
    // Returns an empty string when the file cannot be opened; a read error ends the text at what
    // was read so far.
    std::string read(const char *file) const
    {
        std::string text;
        int fd = openat(deepest(), file, O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        ssize_t got;
        while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
        if (fd >= 0)
            close(fd);
        return text;
    }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        // Opened afresh: a duplicated descriptor would share its offset.
        // readdir64: a 32-bit build's readdir fails on a directory whose
        // offsets do not fit in 32 bits.
        DIR *listing = fdopendir(openat(deepest(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        while (listing != nullptr) {
            const struct dirent64 *entry = readdir64(listing);
            if (entry == nullptr)
                break;
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        if (listing != nullptr)
            closedir(listing);
        std::sort(names.begin(), names.end());
        return names;
    }
    // The deepest directory's files go first, because AT_REMOVEDIR removes only empty directories.
    // Then each level is closed and removed through its parent, deepest first. With three
    // descriptors: i=2 closes the deepest and removes it from levels[1]; i=1 closes levels[1] and
    // removes it from levels[0]; levels[0] is closed last.
    ~DeepDirectory()
    {
        if (!levels.empty() && levels.back() >= 0)
            for (const std::string &file : files())
                unlinkat(deepest(), file.c_str(), 0);
        for (size_t i = levels.size(); i-- > 1;) {
            if (levels[i] >= 0)
                close(levels[i]);
            unlinkat(levels[i - 1], name.c_str(), AT_REMOVEDIR);
        }
        if (!levels.empty() && levels[0] >= 0)
            close(levels[0]);
    }
};

// The rewrite at shut-down reaches a description written in a directory
// deeper than any path can name, through the directory kept open.
TEST_F(DumpFileTest, IsWrittenAgainAtShutDownInADirectoryDeeperThanPathMax)
{
    MOUNT_OR_SKIP("amd-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    DeepDirectory deep;
    ASSERT_TRUE(deep.make(dir_)) << strerror(errno);
    // The starting directory is kept as a descriptor so that fchdir can return to it.
    int previous = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(previous, 0);
    ASSERT_EQ(fchdir(deep.deepest()), 0);
    char cwd[PATH_MAX];
    // getcwd cannot name a directory this deep, so a null result proves the depth. If getcwd
    // succeeds instead, the path it gave is printed.
    EXPECT_EQ(getcwd(cwd, sizeof cwd), nullptr) << "not deep enough: " << cwd;
    int32_t result = Quorvane_DumpSensorsInfo(u"sensorinfo.txt");
    // The working directory is restored before the result is asserted, so a failure cannot leave
    // the process inside the deep tree.
    ASSERT_EQ(fchdir(previous), 0);
    close(previous);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(deep.read("sensorinfo.txt").rfind("Quorvane sensor library", 0), 0u);

    // One failed read after losing the chip gives the "1 of 1" count below.
    fs::remove_all(fs::canonical(fs::path(input_file(quorvane::kCpu)).parent_path()));
    take_readings();
    Quorvane_Exitialize();
    std::string last = deep.read("sensorinfo.txt");
    EXPECT_NE(last.find("Written again at shut-down"), std::string::npos) << last;
    EXPECT_NE(last.find("1 of 1 reads since bring-up stored nothing"), std::string::npos) << last;
    // No temporary file was left beside the description in the deep directory.
    EXPECT_EQ(deep.files(), std::vector<std::string>{"sensorinfo.txt"});
}

TEST_F(DumpFileTest, LeavesTheOldFileWhenTheDirectoryIsReadOnly)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    write_text(dir_ + "/sensorinfo.txt", "an older description\n");
    // Root writes anywhere; a read-only mount stops even root.
    ASSERT_EQ(mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, dir_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_NE(dump(u"sensorinfo.txt"), 0);
    EXPECT_EQ(read_text(dir_ + "/sensorinfo.txt"), "an older description\n");
    EXPECT_EQ(files(), std::vector<std::string>{"sensorinfo.txt"});
}

// The caller's umask is learnt without changing it: another thread that
// creates files meanwhile must get the mode that its umask gives.
TEST_F(DumpFileTest, LeavesTheProcessUmaskAloneForOtherThreads)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    // On a tmpfs: thousands of replaces need no disk.
    ASSERT_EQ(mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=16m"), 0);
    // Under 022, every file the other thread creates with mode 0666 must come out as 0644. If a
    // dump changed the process umask even briefly, a creation at that moment would be counted in
    // wrong.
    mode_t previous = umask(022);
    std::atomic<bool> done{false};
    std::atomic<int> created{0};
    // A plain int is enough here: only the creator thread writes it, and it is read only after
    // join.
    int wrong = 0;
    std::thread creator([&] {
        std::string path = dir_ + "/other-thread";
        while (!done) {
            // O_EXCL makes creation fail while an earlier file of the same name still exists. Such
            // an attempt is simply retried.
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            struct stat info {};
            fstat(fd, &info);
            created++;
            if ((info.st_mode & 0777) != 0644)
                wrong++;
            close(fd);
            unlink(path.c_str());
        }
    });
    // The other thread is under way before the first call.
    for (int i = 0; i < 5000 && created == 0; i++)
        usleep(1000);
    int failed = 0;
    for (int i = 0; i < 5000; i++)
        failed += dump(u"sensorinfo.txt") != 0;
    done = true;
    creator.join();
    // The umask is restored only after join, so the creator ran under 022 the whole time.
    umask(previous);
    EXPECT_EQ(failed, 0);
    EXPECT_GT(created, 0);
    EXPECT_EQ(wrong, 0) << "of " << created << " files made by the other thread";
}

// The temporary name stays within the file system's limit on a name, for a
// target whose name is near it or at it, in bytes of UTF-8.
TEST_F(DumpFileTest, TakesNamesUpToTheLengthLimit)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    // The names come to 250, 255 and 85×3 = 255 bytes of UTF-8. The last two sit at the 255-byte
    // limit, so the temporary file cannot take a name longer than the target's.
    const std::u16string names[] = {
        std::u16string(250, u'a'), std::u16string(255, u'a'),
        std::u16string(85, u'\u4e2d'), // 255 bytes, three a character
    };
    for (const std::u16string &name : names) {
        std::string utf8 = fs::path(name).string();
        SCOPED_TRACE(std::to_string(utf8.size()) + " bytes");
        EXPECT_EQ(dump(name), 0);
        EXPECT_EQ(files(), std::vector<std::string>{utf8});
        EXPECT_TRUE(starts_as_description(dir_ + "/" + utf8));
        // Removed each time, so the next name is the only entry when files() is checked.
        fs::remove(dir_ + "/" + utf8);
    }
    // One byte more than any file system takes is refused, and leaves nothing.
    EXPECT_NE(dump(std::u16string(256, u'a')), 0);
    EXPECT_TRUE(files().empty());
}

// A file that the caller may not write stays as it is, as it would for a
// plain open; the call says it failed.
TEST_F(DumpFileTest, LeavesAFileTheCallerMayNotWrite)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    std::string older = dir_ + "/sensorinfo.txt";
    write_text(older, "an older description\n");
    // The directory stays writable, and a rename needs write access only to the directory, not to
    // the file it replaces. Only a check by the library can keep the unwritable file as it is.
    chmod(older.c_str(), 0444);
    int32_t result = dump_unprivileged(u"sensorinfo.txt");
    if (result < 0) {
        // Where no identity switch is possible, the test fails when namespace_failure_is_fatal()
        // is true and is skipped otherwise.
        if (namespace_failure_is_fatal())
            FAIL() << "cannot run as an unprivileged user under CI=true";
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    // 1 is the library's own result passed back through the child's exit status.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_text(older), "an older description\n");
    struct stat info {};
    ASSERT_EQ(stat(older.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    EXPECT_EQ(files(), std::vector<std::string>{"sensorinfo.txt"}); // no temporary left
}

// A file dated after 2038, or numbered above 2^32, is replaced like any
// other: a 32-bit library without 64-bit file offsets and times could not
// stat it (EOVERFLOW) and left it.
class WideDumpFileTest : public DumpFileTest, public testing::WithParamInterface<WideCase> {};

TEST_P(WideDumpFileTest, ReplacesTheOlderFile)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    // A fatal failure while the wide file is being made stops the test here, rather than letting
    // it test a file that was never made.
    ASSERT_NO_FATAL_FAILURE(
        put_wide_files(GetParam().what, dir_, {{"sensorinfo.txt", "an older description\n"}}));
    EXPECT_EQ(dump(u"sensorinfo.txt"), 0);
    EXPECT_TRUE(starts_as_description(dir_ + "/sensorinfo.txt"));
    EXPECT_EQ(files(), std::vector<std::string>{"sensorinfo.txt"}); // no temporary left
}

INSTANTIATE_TEST_SUITE_P(Wide, WideDumpFileTest, testing::ValuesIn(kWideFileCases), wide_case_name);

// A symbolic link is followed, as a plain open follows it: the file that it
// names is replaced, atomically, beside itself, and the link stays.
struct LinkCase {
    const char *name;
    // Links are made in the listed order. A text starting with '@' is made absolute by putting
    // dir_ in place of the '@'.
    std::vector<std::pair<const char *, const char *>> links; // link, its text; in dir_
    const char *written;                                      // the file the dump replaces
    // When false, the target does not exist before the dump, and the dump creates it through the
    // link.
    bool exists_before;
};

// The later cases resolve as follows: ".//sub/../sub/./target.txt" reduces to sub/target.txt;
// middle.txt's "../target.txt" is read from within sub, so it reaches target.txt; and sub/up
// points to dir_, so sub/up/sub/target.txt is sub/target.txt.
const LinkCase kLinkCases[] = {
    {"beside_it", {{"sensorinfo.txt", "target.txt"}}, "target.txt", true},
    {"into_another_directory", {{"sensorinfo.txt", "sub/target.txt"}}, "sub/target.txt", true},
    {"absolute", {{"sensorinfo.txt", "@/sub/target.txt"}}, "sub/target.txt", true},
    // The second link's text is relative to its own directory.
    {"to_a_link",
     {{"sensorinfo.txt", "sub/middle.txt"}, {"sub/middle.txt", "../target.txt"}},
     "target.txt",
     true},
    {"to_no_file_yet", {{"sensorinfo.txt", "sub/new.txt"}}, "sub/new.txt", false},
    {"dots_and_slashes",
     {{"sensorinfo.txt", ".//sub/../sub/./target.txt"}},
     "sub/target.txt",
     true},
    // A link to a directory on the way, in a link's text.
    {"through_a_linked_directory",
     {{"sub/up", ".."}, {"sensorinfo.txt", "sub/up/sub/target.txt"}},
     "sub/target.txt",
     true},
};

void PrintTo(const LinkCase &link, std::ostream *out)
{
    *out << link.name;
}

class DumpThroughLinkTest : public DumpFileTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(DumpThroughLinkTest, ReplacesTheFileItNamesAndKeepsTheLink)
{
    const LinkCase &c = GetParam();
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    fs::create_directory(dir_ + "/sub");
    if (c.exists_before)
        write_text(dir_ + "/" + c.written, "an older description\n");
    std::vector<std::string> texts;
    for (const auto &[link, text] : c.links) {
        // For the absolute case, "@/sub/target.txt" becomes dir_ + "/sub/target.txt". The actual
        // texts are kept to compare with read_symlink afterwards.
        std::string target = text[0] == '@' ? dir_ + (text + 1) : text;
        ASSERT_EQ(symlink(target.c_str(), (dir_ + "/" + link).c_str()), 0) << link;
        texts.push_back(target);
    }
    // The second mask's run replaces the file from the first, so 022 gives 0644 and 077 then gives
    // 0600.
    for (mode_t mask : {022, 077}) {
        SCOPED_TRACE(mask);
        mode_t previous = umask(mask);
        int32_t result = dump(u"sensorinfo.txt");
        umask(previous);
        ASSERT_EQ(result, 0);
        for (size_t i = 0; i < c.links.size(); i++) {
            std::string link = dir_ + "/" + c.links[i].first;
            EXPECT_TRUE(fs::is_symlink(link)) << link;
            EXPECT_EQ(fs::read_symlink(link).string(), texts[i]) << link;
        }
        std::string written = dir_ + "/" + c.written;
        // symlink_status does not follow a link, so this proves the named file itself is a regular
        // file, not a link put in its place.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written))) << written;
        EXPECT_TRUE(starts_as_description(written));
        struct stat info {};
        ASSERT_EQ(stat(written.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    }
    // No temporary left in either directory.
    size_t in_top = 0, in_sub = 0;
    // Each link, and then the written file, is counted in the directory it lives in. The top level
    // gets one more entry for sub itself. For into_another_directory, the top level holds
    // sensorinfo.txt and sub (2 entries), and sub holds target.txt (1 entry).
    for (const auto &[link, text] : c.links)
        (std::string(link).rfind("sub/", 0) == 0 ? in_sub : in_top)++;
    (std::string(c.written).rfind("sub/", 0) == 0 ? in_sub : in_top)++;
    EXPECT_EQ(files().size(), in_top + 1) << "sub and the files above";
    EXPECT_EQ(files("/sub").size(), in_sub);
}

INSTANTIATE_TEST_SUITE_P(Links, DumpThroughLinkTest, testing::ValuesIn(kLinkCases),
                         [](const auto &test) { return std::string(test.param.name); });

// As many links as the kernel follows in one path, and no more: a chain of
// 40 reaches the file, one of 41 fails (ELOOP) and leaves everything as it
// was, as does a link to itself.
TEST_F(DumpFileTest, FollowsAtMostFortyLinks)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    for (int chain : {40, 41}) {
        SCOPED_TRACE(chain);
        // Each chain length starts from an empty directory.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // link1 -> link2 -> ... -> linkN -> target.txt
        for (int i = 1; i <= chain; i++) {
            // The last link names the target, and every other link names the next link in the
            // chain.
            std::string text = i == chain ? "target.txt" : "link" + std::to_string(i + 1);
            ASSERT_EQ(symlink(text.c_str(), (dir_ + "/link" + std::to_string(i)).c_str()), 0);
        }
        if (chain == 40) {
            EXPECT_EQ(dump(u"link1"), 0);
            EXPECT_TRUE(starts_as_description(dir_ + "/target.txt"));
        } else {
            EXPECT_NE(dump(u"link1"), 0);
            // symlink_status checks the target's own name, so no file may have been created at the
            // end of the chain that failed.
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ + "/target.txt")));
        }
        // With 40 links the target is added, making 41 entries; with 41 links only the links
        // remain.
        EXPECT_EQ(files().size(), static_cast<size_t>(chain + (chain == 40 ? 1 : 0)));
    }
    // A link that names itself loops at once; nothing is checked beyond the refusal.
    ASSERT_EQ(symlink("itself", (dir_ + "/itself").c_str()), 0);
    EXPECT_NE(dump(u"itself"), 0);
}

// A name that no directory can hold, or a path that names a directory, is
// refused and leaves nothing behind.
TEST_F(DumpFileTest, RefusesPathsThatNameNoFile)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
    // Its 300-byte text passes the 255-byte limit on a name, so following it reaches a name no
    // directory can hold.
    ASSERT_EQ(symlink(std::string(300, 'x').c_str(), (dir_ + "/long-link").c_str()), 0);
    // A trailing slash, ".", or ".." asks for a directory. "sensorinfo.txt/" names a file that
    // does not exist as if it were a directory.
    for (const char16_t *name : {u"sub/", u"sub/.", u"sub/..", u"sensorinfo.txt/", u"long-link"}) {
        SCOPED_TRACE(fs::path(name).string());
        EXPECT_NE(dump(name), 0);
    }
    EXPECT_NE(Quorvane_DumpSensorsInfo(u"/"), 0);
    // Only what the test made is left: the long link and the empty sub.
    EXPECT_EQ(files(), (std::vector<std::string>{"long-link", "sub"}));
    EXPECT_TRUE(files("/sub").empty());
}

// What a link may name besides a file: a character device takes the
// description as it is (as /dev/null swallows it), and is never replaced by
// a file; a directory or a pipe is left alone and the call fails.
TEST_F(DumpFileTest, WritesIntoADeviceAndLeavesOtherNonFilesAlone)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    ASSERT_EQ(mkdir((dir_ + "/directory").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0666), 0);
    for (const char *other : {"directory", "pipe"}) {
        SCOPED_TRACE(other);
        ASSERT_EQ(symlink(other, (dir_ + "/sensorinfo.txt").c_str()), 0);
        // The call returning at all shows that it did not wait for a reader on the pipe. The link
        // is then removed so that the next kind can take its name.
        EXPECT_NE(dump(u"sensorinfo.txt"), 0);
        EXPECT_TRUE(fs::is_symlink(dir_ + "/sensorinfo.txt"));
        unlink((dir_ + "/sensorinfo.txt").c_str());
    }
    EXPECT_TRUE(fs::is_directory(dir_ + "/directory"));
    EXPECT_TRUE(fs::is_fifo(dir_ + "/pipe"));
    // Only the directory and the pipe remain.
    EXPECT_EQ(files().size(), 2u);

    // A node of /dev/null's own device numbers, in the scratch directory.
    if (mknod((dir_ + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << strerror(errno);
    ASSERT_EQ(symlink("null", (dir_ + "/sensorinfo.txt").c_str()), 0);
    EXPECT_EQ(dump(u"sensorinfo.txt"), 0);
    EXPECT_TRUE(fs::is_character_file(dir_ + "/null"));
    EXPECT_TRUE(fs::is_symlink(dir_ + "/sensorinfo.txt"));
    // The directory, the pipe, the node and the link make four entries: the node was written into,
    // not replaced, and no temporary file is left.
    EXPECT_EQ(files().size(), 4u);
}

} // namespace
