// The sensor library's source configuration: what the system's and the
// user's quorvane.conf make of each reading on fixture machines, what the
// description says of it, bad files and lines, and the source that the
// description shows for each input, pasted back into the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "fixture.h"
#include "quorvane.h"
#include "sensor_test.h"
#include "state.h"

namespace {

// A desktop with several candidates for each reading: an AMD processor, two
// board monitors (one with a label twice and an unconnected input), a
// graphics card with its fan.
const char kDesk[] = "chip k10temp pci 0000:00:18.3\n"
                     " temp1 \"Tctl\" 52875\n"
                     " temp3 \"Tccd1\" 48250\n"
                     " temp4 \"Tccd2\" 47000\n"
                     "chip it8689 platform it87.2608\n"
                     " temp1 \"Motherboard\" 31000\n"
                     " fan1 \"Rear\" 900\n"
                     "chip nct6798 platform nct6775.656\n"
                     " temp1 \"SYSTIN\" 33000\n"
                     " temp3 \"AUXTIN0\" 102000\n"
                     " temp5 \"Board\" 36000\n"
                     " temp6 \"Board\" 38000\n"
                     " fan1 \"Pump\" 2100\n"
                     " fan2 \"CPU Fan\" 1250\n"
                     "chip amdgpu pci 0000:03:00.0\n"
                     " temp1 \"edge\" 41000\n"
                     " fan1 1200\n";

// Where neither chip nor label says what an input is: none passes the
// checks and rules.
const char kNothingPasses[] = "chip nct6775 platform nct6775.656\n"
                              " temp1 \"AUXTIN0\" 40000\n"
                              " temp2 \"AUXTIN1\" 41000\n";

const char kCoretempAlone[] = "chip coretemp platform coretemp.0\n"
                              " temp1 \"Package id 0\" 45000\n";

// Two graphics cards, the one the rules pass over on a PCI domain from
// 0x8000 on (as virtual machines give passed-through devices), whose
// address libsensors keeps as a negative int.
const char kHighPciDomain[] = "chip amdgpu pci 0000:05:00.0\n"
                              " temp1 \"edge\" 60000\n"
                              "chip amdgpu pci 8ef6:03:00.0\n"
                              " temp1 \"edge\" 41000\n";

const char kSleepingNvidia[] = "nvidia 00000000:01:00.0 57 asleep\n"
                               "chip coretemp platform coretemp.0\n"
                               " temp1 \"Package id 0\" 45000\n";

constexpr int32_t kNo = kUnset; // the reading stores nothing

struct ConfigCase {
    const char *name;
    const char *machine;
    const char *system_text; // nullptr: no such file
    const char *user_text;
    int32_t status;
    int32_t values[4];              // CPU, GPU, MBD, FAN
    std::vector<std::string> lines; // the description holds each; S: and U: stand for
                                    // the system's and the user's file
};

const ConfigCase kConfigCases[] = {
    {"no_files",
     kDesk,
     nullptr,
     nullptr,
     0,
     {53, 41, 31, 1250},
     {"system: S: not found", "user: U: not found",
      "CPU: k10temp-pci-00c3 \"Tctl\" (temp1), "
      "52.9 °C at bring-up; rule:"}},
    {"system_file_names_cpu",
     kDesk,
     "cpu = k10temp-pci-00c3 Tccd1\n",
     nullptr,
     0,
     {48, 41, 31, 1250},
     {"system: S: read, 1 line that names a reading",
      "CPU: k10temp-pci-00c3 \"Tccd1\" (temp3), 48.2 °C at bring-up; chosen by S:1"}},
    {"user_line_replaces_system_line",
     kDesk,
     "# shared\ncpu = k10temp-pci-00c3 Tccd1\n",
     "cpu = k10temp-pci-00c3 Tccd2\n",
     0,
     {47, 41, 31, 1250},
     {"CPU: k10temp-pci-00c3 \"Tccd2\" (temp4), 47.0 °C at bring-up; chosen by U:1"}},
    {"user_auto_over_system_line",
     kDesk,
     "cpu = k10temp-pci-00c3 Tccd1\n",
     "cpu = auto\n",
     0,
     {53, 41, 31, 1250},
     {"CPU: k10temp-pci-00c3 \"Tctl\" (temp1), 52.9 °C at bring-up; rule:",
      "       U:1: cpu = auto, the rules choose"}},
    {"each_file_decides_its_own_readings",
     kDesk,
     "fan = nct6798-isa-0290 Pump\nmbd = it8689-isa-0a30 Motherboard\n",
     "mbd = nct6798-isa-0290 temp6\n",
     0,
     {53, 41, 38, 2100},
     {"FAN: nct6798-isa-0290 \"Pump\" (fan1), 2100 RPM at bring-up; chosen by S:1",
      "MBD: nct6798-isa-0290 \"Board\" (temp6), 38.0 °C at bring-up; chosen by U:1"}},
    {"wildcard_takes_the_first_chip_in_order",
     kDesk,
     nullptr,
     "fan = *-isa-* fan1\n",
     0,
     {53, 41, 31, 900},
     {"FAN: it8689-isa-0a30 \"Rear\" (fan1), 900 RPM at bring-up; chosen by U:1",
      "U:1: 2 chips match *-isa-*; the first in the library's order, it8689-isa-0a30, is taken"}},
    {"wildcard_of_one_name",
     kDesk,
     nullptr,
     "fan = nct6798-* \"CPU Fan\"\n",
     0,
     {53, 41, 31, 1250},
     {"FAN: nct6798-isa-0290 \"CPU Fan\" (fan2), 1250 RPM at bring-up; chosen by U:1"}},
    {"absent_chip_leaves_the_rules",
     kDesk,
     nullptr,
     "cpu = k10temp-pci-00c4 Tccd1\n",
     0,
     {53, 41, 31, 1250},
     {"CPU: k10temp-pci-00c3 \"Tctl\" (temp1), 52.9 °C at bring-up; rule:",
      "U:1: not used, this machine has no such CPU source (no chip here matches "
      "k10temp-pci-00c4); the rules choose"}},
    {"absent_input_leaves_the_rules",
     kDesk,
     "cpu = k10temp-pci-00c3 Tdie\n",
     nullptr,
     0,
     {53, 41, 31, 1250},
     {"S:1: not used, this machine has no such CPU source (k10temp-pci-00c3 has no input "
      "named or labelled \"Tdie\")"}},
    {"duplicated_label_takes_the_first",
     kDesk,
     nullptr,
     "mbd = nct6798-isa-0290 Board\n",
     0,
     {53, 41, 36, 1250},
     {"MBD: nct6798-isa-0290 \"Board\" (temp5), 36.0 °C at bring-up; chosen by U:1",
      "U:1: 2 inputs of nct6798-isa-0290 carry the label \"Board\"; the first, temp5, is taken"}},
    {"none_switches_a_reading_off",
     kDesk,
     "gpu = none\n",
     nullptr,
     0,
     {53, kNo, 31, 1250},
     {"GPU: none: switched off by S:1"}},
    {"source_the_rules_drop",
     kDesk,
     nullptr,
     "fan = amdgpu-pci-0300 fan1\nmbd = nct6798-isa-0290 AUXTIN0\n",
     0,
     {53, 41, 102, 1200},
     {"FAN: amdgpu-pci-0300 \"fan1\" (fan1), 1200 RPM at bring-up; chosen by U:1",
      "\"AUXTIN0\" (temp3): 102.0 °C; dropped: the label names an unconnected or unrelated "
      "input; feeds MBD"}},
    {"one_input_for_two_readings",
     kDesk,
     nullptr,
     "cpu = k10temp-pci-00c3 Tctl\nmbd = k10temp-pci-00c3 temp1\n",
     0,
     {53, 41, 53, 1250},
     {"\"Tctl\" (temp1): 52.9 °C; feeds CPU and MBD"}},
    {"named_source_is_not_also_picked_by_the_rules",
     kDesk,
     nullptr,
     "cpu = it8689-isa-0a30 Motherboard\n",
     0,
     {31, 41, 33, 1250},
     {"CPU: it8689-isa-0a30 \"Motherboard\" (temp1), 31.0 °C at bring-up; chosen by U:1",
      "MBD: nct6798-isa-0290 \"SYSTIN\" (temp1), 33.0 °C at bring-up; rule:"}},
    {"chip_with_one_input_of_the_kind",
     kDesk,
     nullptr,
     "gpu = amdgpu-pci-0300\nfan = it8689-isa-0a30\n",
     0,
     {53, 41, 31, 900},
     {"GPU: amdgpu-pci-0300 \"edge\" (temp1), 41.0 °C at bring-up; chosen by U:1",
      "FAN: it8689-isa-0a30 \"Rear\" (fan1), 900 RPM at bring-up; chosen by U:2"}},
    {"chip_with_several_inputs_of_the_kind",
     kDesk,
     nullptr,
     "cpu = k10temp-pci-00c3\n",
     0,
     {53, 41, 31, 1250},
     {"U:1: not used, this machine has no such CPU source (k10temp-pci-00c3 has 3 "
      "temperature inputs: name one)"}},
    {"any_case_blanks_comments_and_quotes",
     kDesk,
     nullptr,
     "\t# a comment\r\n\r\n  CPU=k10temp-pci-00c3   \"Tccd1\"# after\r\nFan\t=\tnct6798-isa-0290 "
     "\"CPU \\\"Fan\\\\\" # not the label\nmbd = NONE\n",
     0,
     {48, 41, kNo, 1250},
     {"CPU: k10temp-pci-00c3 \"Tccd1\" (temp3), 48.2 °C at bring-up; chosen by U:3",
      "U:4: not used, this machine has no such FAN source (nct6798-isa-0290 has no input "
      "named or labelled \"CPU \"Fan\\\")",
      "MBD: none: switched off by U:5"}},
    {"nothing_passes_without_a_file",
     kNothingPasses,
     nullptr,
     nullptr,
     4,
     {kNo, kNo, kNo, kNo},
     {"Bring-up failed (code 4)"}},
    {"named_source_where_nothing_passes",
     kNothingPasses,
     nullptr,
     "mbd = nct6775-isa-0290 AUXTIN1\n",
     0,
     {kNo, kNo, 41, kNo},
     {"MBD: nct6775-isa-0290 \"AUXTIN1\" (temp2), 41.0 °C at bring-up; chosen by U:1"}},
    {"absent_source_where_nothing_passes",
     kNothingPasses,
     nullptr,
     "mbd = nct6775-isa-0290 Board\n",
     4,
     {kNo, kNo, kNo, kNo},
     {"Bring-up failed (code 4)",
      "U:1: not used, this machine has no such MBD source (nct6775-isa-0290 has no input "
      "named or labelled \"Board\"); the rules choose"}},
    {"none_where_nothing_passes_still_fails",
     kNothingPasses,
     nullptr,
     "cpu = none\n",
     4,
     {kNo, kNo, kNo, kNo},
     {"Bring-up failed (code 4)"}},
    {"none_for_the_only_source_is_no_failure",
     kCoretempAlone,
     nullptr,
     "cpu = none\n",
     0,
     {kNo, kNo, kNo, kNo},
     {"CPU: none: switched off by U:1"}},
    {"named_sleeping_nvidia_gpu_is_woken",
     kSleepingNvidia,
     "gpu = nvidia-pci-0100\n",
     nullptr,
     0,
     {45, 57, kNo, kNo},
     {"GPU: nvidia-pci-0100 \"GPU\" (temp1), 57.0 °C at bring-up; chosen by S:1",
      "0000:01:00.0 (driver nvidia, asleep, woken: quorvane.conf names it)"}},
    {"sleeping_nvidia_gpu_not_woken_by_a_prefix_wildcard",
     kSleepingNvidia,
     "gpu = *-pci-0100\n",
     nullptr,
     0,
     {45, kNo, kNo, kNo},
     {"NVIDIA GPUs: not queried; an NVIDIA GPU sleeps",
      "S:1: not used, this machine has no such GPU source (no chip here matches *-pci-0100)"}},
    {"chip_on_a_pci_domain_from_0x8000",
     kHighPciDomain,
     nullptr,
     "gpu = amdgpu-pci-8ef60300\n",
     0,
     {kNo, 41, kNo, kNo},
     {"GPU: amdgpu-pci-8ef60300 \"edge\" (temp1), 41.0 °C at bring-up; chosen by U:1",
      "for quorvane.conf: amdgpu-pci-8ef60300 edge"}},
    // Editors on other systems start a UTF-8 file with a byte-order mark.
    {"byte_order_mark",
     kDesk,
     "\xEF\xBB\xBF"
     "cpu = k10temp-pci-00c3 Tccd1\n",
     "\xEF\xBB\xBF"
     "mbd = nct6798-isa-0290 temp6\r\nfan = nct6798-isa-0290 Pump\r\n",
     0,
     {48, 41, 38, 2100},
     {"CPU: k10temp-pci-00c3 \"Tccd1\" (temp3), 48.2 °C at bring-up; chosen by S:1",
      "MBD: nct6798-isa-0290 \"Board\" (temp6), 38.0 °C at bring-up; chosen by U:1",
      "FAN: nct6798-isa-0290 \"Pump\" (fan1), 2100 RPM at bring-up; chosen by U:2"}},
};

// The line with S: and U: (at its start or after a blank) replaced by the
// system's and the user's file.
std::string replace_paths(const std::string &line)
{
    std::string out;
    for (size_t i = 0; i < line.size(); i++) {
        bool mark = (line[i] == 'S' || line[i] == 'U') && i + 1 < line.size() &&
                    line[i + 1] == ':' && (i == 0 || line[i - 1] == ' ');
        if (mark)
            out += line[i] == 'S' ? kSystemConfigFile : kUserConfigFile;
        else
            out += line[i];
    }
    return out;
}

class ConfigTest : public SensorTest, public testing::WithParamInterface<ConfigCase> {};

void PrintTo(const ConfigCase &config, std::ostream *out)
{
    *out << config.name;
}

TEST_P(ConfigTest, ChoosesAndTells)
{
    const ConfigCase &config = GetParam();
    MOUNT_PATH_OR_SKIP(machine_file(config.machine));
    if (config.system_text != nullptr) {
        ASSERT_TRUE(write_file(kSystemConfigFile, config.system_text));
    }
    if (config.user_text != nullptr) {
        ASSERT_TRUE(write_file(kUserConfigFile, config.user_text));
    }
    ASSERT_EQ(Quorvane_Initialize(), config.status) << describe();
    Readings readings = take_readings();
    std::string text = describe();
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(readings.value[r], config.values[r]) << kReadingNames[r] << " in:\n" << text;
    for (const std::string &line : config.lines) {
        std::string wanted = replace_paths(line);
        EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\nin:\n" << text;
    }
}

std::string config_name(const testing::TestParamInfo<ConfigCase> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Configs, ConfigTest, testing::ValuesIn(kConfigCases), config_name);

// Files dated after 2038, or numbered above 2^32, are read like any other: a
// 32-bit library without 64-bit file offsets and times could not fstat them
// (EOVERFLOW) and called them unreadable.
class WideConfigTest : public SensorTest, public testing::WithParamInterface<WideCase> {};

TEST_P(WideConfigTest, FilesAreRead)
{
    MOUNT_PATH_OR_SKIP(machine_file(kDesk));
    std::string system_dir = kSystemConfigFile;
    system_dir.resize(system_dir.rfind('/'));
    ASSERT_NO_FATAL_FAILURE(put_wide_files(GetParam().what, system_dir,
                                           {{"quorvane.conf", "cpu = k10temp-pci-00c3 Tccd1\n"}}));
    ASSERT_NO_FATAL_FAILURE(put_wide_files(GetParam().what, kUserConfigDir,
                                           {{"quorvane.conf", "mbd = nct6798-isa-0290 temp6\n"}}));
    ASSERT_EQ(Quorvane_Initialize(), 0) << describe();
    Readings readings = take_readings();
    std::string text = describe();
    const int32_t wanted[4] = {48, 41, 38, 1250};
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(readings.value[r], wanted[r]) << kReadingNames[r] << " in:\n" << text;
    for (const char *line : {"system: S: read, 1 line that names a reading",
                             "user: U: read, 1 line that names a reading"}) {
        std::string wanted_line = replace_paths(line);
        EXPECT_NE(text.find(wanted_line), std::string::npos) << wanted_line << "\nin:\n" << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Wide, WideConfigTest, testing::ValuesIn(kWideFileCases), wide_case_name);

// ---- Bad files and lines: told, never fatal, the good lines kept ----

// How the user's file is made: its text, or something that is not a file.
enum class Make { kText, kDirectory, kPipe, kDevice, kReadFails };

// The user's first line: MBD from another input than the rules'.
const char kGoodLine[] = "mbd = nct6798-isa-0290 temp6\n";

struct BadCase {
    const char *name;
    Make make;
    std::string text;    // after a good first line, kGoodLine
    std::string line;    // the description holds it; U: stands for the user's file
    bool good_line_read; // FAN then comes from the good line
};

std::string repeated(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; i++)
        out += text;
    return out;
}

// Bytes of every value, as a damaged or binary file would hold.
std::string noise(size_t length)
{
    std::string out;
    unsigned state = 12345;
    for (size_t i = 0; i < length; i++) {
        state = state * 1103515245 + 12345;
        out += static_cast<char>(state >> 16);
    }
    return out;
}

const BadCase kBadCases[] = {
    {"unknown_reading", Make::kText, "cpux = auto\n",
     "U:2: unknown reading \"cpux\": a line starts with cpu, gpu, mbd or fan", true},
    {"no_reading", Make::kText, "= auto\n", "U:2: unknown reading \"\"", true},
    {"no_equals", Make::kText, "cpu k10temp-pci-00c3 Tccd2\n", "U:2: no '=' after cpu", true},
    {"nothing_after_equals", Make::kText, "gpu =   # later\n",
     "U:2: nothing after \"gpu =\": name a source, auto or none", true},
    {"not_a_chip_name", Make::kText, "cpu = k10temp Tccd2\n", "U:2: \"k10temp\" is not a chip name",
     true},
    {"glob_inside_a_prefix", Make::kText, "cpu = k10*-pci-00c3 Tccd2\n",
     "U:2: \"k10*-pci-00c3\" is not a chip name", true},
    {"unknown_bus", Make::kText, "cpu = k10temp-usb-00c3 Tccd2\n",
     "U:2: \"k10temp-usb-00c3\" is not a chip name", true},
    {"quote_not_closed", Make::kText, "cpu = k10temp-pci-00c3 \"Tccd2\n",
     "U:2: the input has a quote that is not closed", true},
    {"unknown_escape", Make::kText, "cpu = k10temp-pci-00c3 \"Tc\\cd2\"\n",
     "U:2: the input has a backslash in quotes", true},
    {"empty_quotes", Make::kText, "cpu = k10temp-pci-00c3 \"\"\n",
     "U:2: the input has an empty quoted name", true},
    {"label_with_spaces_unquoted", Make::kText, "fan = nct6798-isa-0290 CPU Fan\n",
     "U:2: unexpected \"Fan\" at column 28 (quote a label that has spaces", true},
    {"text_after_none", Make::kText, "gpu = none please\n", "U:2: unexpected \"please\"", true},
    {"second_line_for_a_reading", Make::kText, "mbd = it8689-isa-0a30 Motherboard\n",
     "U:2: a second line for mbd: line 1 stands, this one is skipped", true},
    {"fan_named_for_a_temperature", Make::kText, "gpu = nct6798-isa-0290 fan2\n",
     "U:2: not used, this machine has no such GPU source (nct6798-isa-0290 fan2 is a fan "
     "input, not a temperature)",
     true},
    {"temperature_named_for_a_fan", Make::kText, "fan = nct6798-isa-0290 SYSTIN\n",
     "U:2: not used, this machine has no such FAN source (nct6798-isa-0290 \"SYSTIN\" is a "
     "temperature input, not a fan)",
     true},
    {"line_thousands_long", Make::kText, "# " + std::string(5000, 'x') + "\n",
     "U:2: the line is 5002 bytes long, longer than 1024: skipped", true},
    {"input_too_long", Make::kText, "cpu = k10temp-pci-00c3 " + std::string(600, 'T') + "\n",
     "U:2: the input is too long", true},
    {"chip_too_long", Make::kText, "cpu = " + std::string(600, 'k') + "-pci-00c3\n",
     "U:2: the chip name is too long", true},
    {"nul_bytes", Make::kText, std::string("cpu = k10temp\0-pci-00c3\n", 24),
     "U:2: byte 0x00 at column 14 is not text", true},
    {"control_bytes", Make::kText, "cpu = \x1b[31mk10temp-pci-00c3\n",
     "U:2: byte 0x1b at column 7 is not text", true},
    {"invalid_utf8", Make::kText,
     "# L\xfc"
     "fter\n",
     "U:2: byte 0xfc at column 4 is not text", true},
    {"overlong_utf8", Make::kText, "# \xc0\xaf\n", "U:2: byte 0xc0 at column 3", true},
    {"utf8_cut_at_line_end", Make::kText, "# \xe2\x82\n", "U:2: byte 0xe2 at column 3", true},
    // Only the file's start may hold a byte-order mark.
    {"byte_order_mark_after_the_start", Make::kText,
     "\xEF\xBB\xBF"
     "gpu = none\n",
     "U:2: unknown reading \"???gpu\"", true},
    {"binary_noise", Make::kText, noise(4096), "U:", true},
    {"many_bad_lines", Make::kText, repeated("bogus\n", 100),
     "... and 68 more problems of the same files", true},
    {"huge_file", Make::kText, repeated("# " + std::string(98, '-') + "\n", 1000) + "gpu = none\n",
     "the file goes on beyond 65536 bytes: this line and the rest are not read", true},
    {"directory", Make::kDirectory, "", "user: U: is a directory, not read", false},
    {"pipe", Make::kPipe, "", "user: U: is not a regular file (a device or pipe), not read", false},
    {"endless_device", Make::kDevice, "",
     "user: U: is not a regular file (a device or pipe), not read", false},
    {"read_fails", Make::kReadFails, "",
     "user: U: cannot be read (Input/output error); none of its lines apply", false},
};

class BadConfigTest : public SensorTest, public testing::WithParamInterface<BadCase> {};

void PrintTo(const BadCase &bad, std::ostream *out)
{
    *out << bad.name;
}

bool make_user_file(const BadCase &bad, std::string *why)
{
    switch (bad.make) {
    case Make::kText:
        return write_file(kUserConfigFile, kGoodLine + bad.text) || fail(why, "write");
    case Make::kDirectory:
        return mkdir(kUserConfigFile, 0755) == 0 || fail(why, "mkdir");
    case Make::kPipe:
        return mkfifo(kUserConfigFile, 0644) == 0 || fail(why, "mkfifo");
    case Make::kDevice:
        return symlink("/dev/zero", kUserConfigFile) == 0 || fail(why, "symlink");
    case Make::kReadFails:
        return (write_file(kUserConfigFile, kGoodLine) || fail(why, "write")) &&
               make_read_fail_with_eio(kUserConfigFile, why);
    }
    return false;
}

TEST_P(BadConfigTest, IsToldAndTheGoodLinesStand)
{
    const BadCase &bad = GetParam();
    MOUNT_PATH_OR_SKIP(machine_file(kDesk));
    ASSERT_TRUE(write_file(kSystemConfigFile, "cpu = k10temp-pci-00c3 Tccd1\n"));
    std::string why;
    ASSERT_TRUE(make_user_file(bad, &why)) << why;
    ASSERT_EQ(Quorvane_Initialize(), 0) << describe();
    Readings readings = take_readings();
    std::string text = describe();
    const int32_t wanted[4] = {48, 41, bad.good_line_read ? 38 : 31, 1250};
    for (int r = 0; r < 4; r++)
        EXPECT_EQ(readings.value[r], wanted[r]) << kReadingNames[r] << " in:\n" << text;
    std::string line = replace_paths(bad.line);
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

std::string bad_name(const testing::TestParamInfo<BadCase> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(BadConfigs, BadConfigTest, testing::ValuesIn(kBadCases), bad_name);

// ---- What is not a regular file is never opened ----
//
// Opening acts on some files: a writer waiting in open on a pipe goes on
// once a reader opens it, and a device may start a watchdog or change a
// serial port's lines. The library looks before it opens.

// A thread that opens the pipe at path for writing, which waits until
// something opens it for reading. The test releases it in any case.
struct WaitingWriter {
    std::string path;
    std::atomic<bool> released{false};
    std::atomic<pid_t> tid{0};
    std::thread thread;

    explicit WaitingWriter(const std::string &fifo) : path(fifo)
    {
        thread = std::thread([this] {
            tid = gettid();
            int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            released = true;
            if (fd >= 0)
                close(fd);
        });
    }

    // Whether the thread sleeps, in its open: it does nothing else.
    bool waits(int timeout_ms)
    {
        for (int waited = 0; waited < timeout_ms; waited += 10) {
            if (tid != 0 && !released) {
                std::string stat = read_text("/proc/self/task/" + std::to_string(tid) + "/stat");
                size_t end = stat.rfind(')');
                if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S')
                    return true;
            }
            usleep(10 * 1000);
        }
        return false;
    }

    ~WaitingWriter()
    {
        // A reader that opens the pipe lets the writer's open return.
        int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        thread.join();
        if (reader >= 0)
            close(reader);
    }
};

using NotRegularTest = SensorTest;

TEST_F(NotRegularTest, PipeIsNotOpened)
{
    MOUNT_PATH_OR_SKIP(machine_file(kDesk));
    ASSERT_EQ(mkfifo(kUserConfigFile, 0644), 0) << strerror(errno);
    WaitingWriter writer(kUserConfigFile);
    ASSERT_TRUE(writer.waits(5000)) << "the writer does not wait in open";
    ASSERT_EQ(Quorvane_Initialize(), 0) << describe();
    usleep(100 * 1000);
    EXPECT_FALSE(writer.released) << "the library opened the pipe";
    std::string line = replace_paths("user: U: is not a regular file (a device or pipe), not read");
    std::string text = describe();
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

// A character device of our own (the null device's numbers), so that no
// other program's opens show: inotify tells every open of it.
TEST_F(NotRegularTest, DeviceIsNotOpened)
{
    MOUNT_PATH_OR_SKIP(machine_file(kDesk));
    if (mknod(kUserConfigFile, S_IFCHR | 0666, makedev(1, 3)) != 0) {
        if (geteuid() != 0 && !namespace_failure_is_fatal())
            GTEST_SKIP() << "making a device needs root: " << strerror(errno);
        FAIL() << "mknod: " << strerror(errno);
    }
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0) << strerror(errno);
    ASSERT_GE(inotify_add_watch(watch, kUserConfigFile, IN_OPEN), 0) << strerror(errno);
    ASSERT_EQ(Quorvane_Initialize(), 0) << describe();
    alignas(struct inotify_event) char events[4096];
    ssize_t got = read(watch, events, sizeof events);
    int error = errno;
    close(watch);
    EXPECT_EQ(got, -1) << "the library opened the device";
    EXPECT_EQ(error, EAGAIN);
    std::string line = replace_paths("user: U: is not a regular file (a device or pipe), not read");
    std::string text = describe();
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

// ---- What the description shows for each input, pasted into the file ----

// Several candidates of each kind, a label on two inputs, labels that need
// quotes, a label that is another input's name, a label that is not
// UTF-8, two chips of one name.
const std::string kPasteMachine = std::string(kDesk) +
                                  "chip coretemp platform coretemp.0\n"
                                  " temp1 \"Package id 0\" 45000\n"
                                  " temp2 \"Core #1\" 44000\n"
                                  " temp3 \"temp4\" 43000\n"
                                  " temp4 \"Core 2\" 42000\n"
                                  " temp5 \"a\\b c\" 40000\n"
                                  " temp6 \"caf\xe9\" 39000\n" // Latin-1, not UTF-8
                                  "chip acpitz acpi LNXTHERM:00\n"
                                  " temp1 27800\n"
                                  "chip acpitz acpi LNXTHERM:01\n"
                                  " temp1 29800\n";

struct Shown {
    std::string chip;
    std::string input; // the input's name
    std::string source;
};

// Every "for quorvane.conf:" line of the description with the chip and
// input above it.
std::vector<Shown> shown_sources(const std::string &text)
{
    std::vector<Shown> shown;
    std::istringstream in(text.substr(text.find("\nChips (")));
    std::string line, chip, input;
    const std::string marker = "      for quorvane.conf: ";
    while (std::getline(in, line)) {
        if (line.rfind("  ", 0) == 0 && line[2] != ' ') {
            chip = line.substr(2, line.find(' ', 2) - 2);
        } else if (line.rfind("    \"", 0) == 0) {
            size_t open = line.find("\" (");
            input = line.substr(open + 3, line.find("):", open) - open - 3);
        } else if (line.rfind(marker, 0) == 0) {
            shown.push_back({chip, input, line.substr(marker.size())});
        }
    }
    return shown;
}

using PasteTest = SensorTest;

TEST_F(PasteTest, EachShownSourceChoosesItsInput)
{
    MOUNT_PATH_OR_SKIP(machine_file(kPasteMachine));
    ASSERT_EQ(Quorvane_Initialize(), 0);
    std::string text = describe();
    for (const char *line : {
             "for quorvane.conf: coretemp-isa-0000 \"Core #1\"",
             "for quorvane.conf: coretemp-isa-0000 temp3",
             "for quorvane.conf: coretemp-isa-0000 \"a\\\\b c\"",
             "for quorvane.conf: coretemp-isa-0000 temp6",
             "for quorvane.conf: nct6798-isa-0290 temp5",
             "for quorvane.conf: nct6798-isa-0290 \"CPU Fan\"",
             "for quorvane.conf: none: acpitz-acpi-0, an earlier chip, has the same name",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    std::vector<Shown> shown = shown_sources(text);
    int pasted = 0;
    for (const Shown &source : shown) {
        if (source.source.rfind("none:", 0) == 0)
            continue;
        int reading = source.input.rfind("fan", 0) == 0 ? quorvane::kFan : quorvane::kCpu;
        std::string line =
            std::string(reading == quorvane::kFan ? "fan" : "cpu") + " = " + source.source + "\n";
        Quorvane_Exitialize();
        ASSERT_TRUE(write_file(kUserConfigFile, line));
        ASSERT_EQ(Quorvane_Initialize(), 0) << line;
        const quorvane::Choice &choice = quorvane::state.choices[reading];
        ASSERT_GE(choice.candidate, 0) << line << describe();
        const quorvane::Candidate &chosen = quorvane::state.candidates[choice.candidate];
        EXPECT_EQ(quorvane::state.chips[chosen.chip].text, source.chip) << line;
        EXPECT_STREQ(chosen.feature->name, source.input.c_str()) << line;
        EXPECT_TRUE(quorvane::state.config.decisions[reading].named) << line << describe();
        pasted++;
    }
    // Every input that passed the checks: 11 on the desk, 6 of the
    // processor and one of the two zones.
    EXPECT_EQ(pasted, 11 + 6 + 1) << text;
}

// ---- A privileged process reads the system's file only ----
#ifndef QUORVANE_NO_SET_ID_PROGRAMS

// Runs program with argument, its standard output into out; its exit status.
int run_program(const std::string &program, const std::string &argument, std::string *out)
{
    std::string command = "'" + program + "' '" + argument + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out->append(buffer, got);
    return pclose(pipe);
}

using PrivilegeTest = SensorTest;

// A set-group-ID copy of a program on the library, started by root: the
// kernel marks it privileged (AT_SECURE) while it stays root, so it can
// still see the fixture. It must ignore the user's file and the override
// of the system's, and read the file under its own prefix.
TEST_F(PrivilegeTest, ReadsTheSystemFileOnly)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a set-group-ID program for another group needs root";
    MOUNT_PATH_OR_SKIP(machine_file(kDesk));
    ASSERT_TRUE(write_file(kSystemConfigFile, "cpu = k10temp-pci-00c3 Tccd1\n"));
    ASSERT_TRUE(write_file(kUserConfigFile, "cpu = k10temp-pci-00c3 Tccd2\n"));
    std::string prefix = testing::TempDir() + "quorvane-privileged-" + std::to_string(getpid());
    std::string program = prefix + "/bin/quorvane-describe";
    std::string info = prefix + "/sensorinfo.txt";
    ASSERT_TRUE(make_dirs(prefix + "/bin") && make_dirs(prefix + "/etc"));
    ASSERT_TRUE(write_file(prefix + "/etc/quorvane.conf", "mbd = nct6798-isa-0290 temp6\n"));
    ASSERT_TRUE(write_file(program, read_text(QUORVANE_DESCRIBE_PROGRAM)));
    ASSERT_EQ(chown(program.c_str(), 0, 65534), 0) << strerror(errno);
    ASSERT_EQ(chmod(program.c_str(), 02755), 0) << strerror(errno);
    std::string output;
    int status = run_program(program, info, &output);
    std::string text = read_text(info);
    std::string cleanup = "rm -rf '" + prefix + "'";
    EXPECT_EQ(system(cleanup.c_str()), 0);
    ASSERT_EQ(status, 0) << output;
    if (output.find("secure=1") == std::string::npos) {
        if (namespace_failure_is_fatal())
            FAIL() << "a set-group-ID program is not privileged here (nosuid?): " << output;
        GTEST_SKIP() << "a set-group-ID program is not privileged here (nosuid?): " << output;
    }
    EXPECT_NE(output.find("status=0"), std::string::npos) << output;
    for (std::string line : {
             "system: " + prefix + "/etc/quorvane.conf: read, 1 line that names a reading",
             std::string("user: -: not read: the process runs with raised privileges"),
             std::string("CPU: k10temp-pci-00c3 \"Tctl\" (temp1), 52.9 °C at bring-up; rule:"),
             "MBD: nct6798-isa-0290 \"Board\" (temp6), 38.0 °C at bring-up; chosen by " + prefix +
                 "/etc/quorvane.conf:1",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}
#endif

} // namespace
