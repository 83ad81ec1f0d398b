// What the sensor library's tests share: fixture machines mounted in a
// private mount namespace (once per process), readings taken through the
// library's entry points, and its description read back. Each test leaves
// the library shut down and the fixture unmounted.
#ifndef QUORVANE_TEST_SENSOR_TEST_H
#define QUORVANE_TEST_SENSOR_TEST_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "after_2038.h"
#include "fixture.h"
#include "quorvane.h"
#include "state.h"

inline constexpr int32_t kUnset = -999; // what a reading holds when nothing is stored
inline const char *const kReadingNames[] = {"CPU", "GPU", "MBD", "FAN"};

// Enters the private namespace once per process, then mounts the fixture.
// A machine that allows no namespace skips, or fails under CI=true.
#define MOUNT_PATH_OR_SKIP(path)                                                                   \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!namespace_ready(&why_)) {                                                             \
            if (namespace_failure_is_fatal())                                                      \
                FAIL() << "no private mount namespace under CI=true: " << why_;                    \
            GTEST_SKIP() << "no private mount namespace, fixture tests skipped: " << why_;         \
        }                                                                                          \
        ASSERT_TRUE(mount_fixture(path, &why_)) << why_;                                           \
    } while (0)
#define MOUNT_OR_SKIP(name) MOUNT_PATH_OR_SKIP(fixture_path(name))

inline bool namespace_ready(std::string *why)
{
    static int state = 0; // 0 untried, 1 entered, -1 refused
    static std::string reason;
    if (state == 0)
        state = enter_private_namespace(&reason) ? 1 : -1;
    *why = reason;
    return state == 1;
}

inline std::string fixture_path(const std::string &name)
{
    return std::string(QUORVANE_FIXTURES) + "/" + name + ".hwmon";
}

inline std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
}

// The sysfs file of a chip's input, as the library's chosen source names it.
inline std::string input_file(int reading)
{
    const quorvane::Choice &choice = quorvane::state.choices[reading];
    const quorvane::Candidate &candidate = quorvane::state.candidates[choice.candidate];
    const quorvane::Chip &chip = quorvane::state.chips[candidate.chip];
    return std::string(chip.name->path) + "/" + candidate.feature->name + "_input";
}

struct Readings {
    int32_t value[4] = {kUnset, kUnset, kUnset, kUnset};
    int32_t result = 0;
};

inline Readings take_readings(void)
{
    Readings r;
    r.result = Quorvane_GetSensorsValue(&r.value[0], &r.value[1], &r.value[2], &r.value[3]);
    return r;
}

inline std::string describe(void)
{
    std::string path = testing::TempDir() + "quorvane-sensorinfo-" + std::to_string(getpid());
    std::u16string wide(path.begin(), path.end());
    EXPECT_EQ(Quorvane_DumpSensorsInfo(wide.c_str()), 0);
    std::string text = read_text(path);
    unlink(path.c_str());
    return text;
}

// lm-sensors' sensors program, to compare with: a machine without it skips
// the comparison, or fails it under CI=true.
#define SENSORS_PROGRAM_OR_SKIP()                                                                  \
    do {                                                                                           \
        if (strlen(QUORVANE_SENSORS_PROGRAM) == 0) {                                               \
            if (namespace_failure_is_fatal())                                                      \
                FAIL() << "lm-sensors' sensors program is missing (apt-get install lm-sensors)";   \
            GTEST_SKIP() << "lm-sensors' sensors program is missing (apt-get install lm-sensors)"; \
        }                                                                                          \
    } while (0)

// What sensors prints with the given options, in the C locale; empty when it
// cannot run.
inline std::string sensors_program_output(const std::string &options)
{
    std::string command =
        std::string("LC_ALL=C ") + QUORVANE_SENSORS_PROGRAM + " " + options + " 2>/dev/null";
    std::string text;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    pclose(pipe);
    return text;
}

// Files that a 32-bit program built without 64-bit file offsets and times
// cannot stat or fstat (EOVERFLOW): dated after January 2038, or numbered
// above 2^32.
enum class Wide { kDatedAfter2038, kInodeNumberAbove32Bits };

struct WideCase {
    const char *name;
    Wide what;
};

inline const WideCase kWideFileCases[] = {
    {"dated_2040", Wide::kDatedAfter2038},
    {"inode_number_above_2_to_32", Wide::kInodeNumberAbove32Bits},
};

inline void PrintTo(const WideCase &wide, std::ostream *out)
{
    *out << wide.name;
}

inline std::string wide_case_name(const testing::TestParamInfo<WideCase> &param)
{
    return param.param.name;
}

// Puts the files (name, text) into the directory dir, each dated 2040 or
// with an inode number above 2^32 (an overlay over dir, fixture.h). Valid
// inside the fixture's private namespace.
inline void put_wide_files(Wide what, const std::string &dir,
                           const std::vector<std::pair<std::string, std::string>> &files)
{
    std::string why;
    if (what == Wide::kInodeNumberAbove32Bits) {
        ASSERT_TRUE(mount_wide_inode_files(dir, files, &why)) << why;
    }
    for (const auto &[name, text] : files) {
        std::string path = dir + "/" + name;
        if (what == Wide::kDatedAfter2038) {
            ASSERT_TRUE(write_file(path, text)) << path;
            ASSERT_NO_FATAL_FAILURE(date_after_2038(path));
        }
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0) << path << ": " << strerror(errno);
        if (what == Wide::kInodeNumberAbove32Bits) {
            ASSERT_GT(static_cast<unsigned long long>(info.st_ino), 0xffffffffULL)
                << path << ": the overlay numbers it " << info.st_ino;
        }
    }
}

class SensorTest : public testing::Test {
  protected:
    void TearDown() override
    {
        Quorvane_Exitialize();
        unmount_fixture();
        if (!machine_path_.empty())
            unlink(machine_path_.c_str());
    }
    // A fixture file of the given text, for MOUNT_PATH_OR_SKIP.
    std::string machine_file(const std::string &text)
    {
        machine_path_ =
            testing::TempDir() + "quorvane-machine-" + std::to_string(getpid()) + ".hwmon";
        write_text(machine_path_, text + "\n");
        return machine_path_;
    }
    std::string machine_path_;
};

#endif
