// The sensor library over time: what later reads store when inputs go bad
// or away, and its life cycle of bring-up and shut-down.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mount.h>
#include <unistd.h>

#include "fixture.h"
#include "fixture_nvidia.h"
#include "quorvane.h"
#include "sensor_test.h"
#include "state.h"

namespace fs = std::filesystem;

namespace {

// ---- Reading over time ----

using ReadingTest = SensorTest;

// What a later read of the CPU input makes of the file's content.
TEST_F(ReadingTest, StoresOnlyPlausibleValuesOfLaterReads)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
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
    std::string file = input_file(quorvane::kCpu);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("content \"") + c.content + "\"");
        write_text(file, std::string(c.content) + "\n");
        Readings readings = take_readings();
        EXPECT_EQ(readings.value[quorvane::kCpu], c.cpu);
        EXPECT_EQ(readings.value[quorvane::kFan], 1251); // the others go on
    }
}

TEST_F(ReadingTest, ChipThatDisappearsStoresNothingAndIsDescribed)
{
    MOUNT_OR_SKIP("amd-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    // The driver is unloaded: its hwmon directory goes.
    fs::path chip = fs::path(input_file(quorvane::kCpu)).parent_path();
    fs::remove_all(fs::canonical(chip));
    Readings readings = take_readings();
    EXPECT_EQ(readings.value[quorvane::kCpu], kUnset);
    EXPECT_EQ(readings.value[quorvane::kGpu], 41);
    EXPECT_NE(readings.result, 0);
    std::string text = describe();
    EXPECT_NE(text.find("1 of 1 reads since bring-up stored nothing"), std::string::npos) << text;
}

TEST_F(ReadingTest, ReadFailingWithEioStoresNothingAndIsDescribed)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    std::string why;
    ASSERT_TRUE(make_read_fail_with_eio(input_file(quorvane::kMbd), &why)) << why;
    Readings readings = take_readings();
    EXPECT_EQ(readings.value[quorvane::kMbd], kUnset);
    EXPECT_EQ(readings.value[quorvane::kCpu], 46);
    std::string text = describe();
    EXPECT_NE(text.find("stored nothing; the last: I/O error"), std::string::npos) << text;
}

TEST_F(ReadingTest, StoppedFanChosenAtBringUpIsReadWhenItStarts)
{
    MOUNT_OR_SKIP("stopped-fans");
    ASSERT_EQ(Quorvane_Initialize(), 0);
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
        EXPECT_EQ(readings.value[quorvane::kCpu], 50); // the others go on
    }
    std::string text = describe();
    EXPECT_NE(text.find("2 of 4 reads since bring-up stored nothing; the last: GPU is lost"),
              std::string::npos)
        << text;
}

// A broken library may fill a bus id field to its end, without the NUL: the
// id is read within its field, with every character that it holds.
TEST_F(ReadingTest, NvidiaBusIdsWithoutTheirEndAreReadWithinTheirFields)
{
    struct Case {
        const char *settings;
        const char *bus_id; // as described
    } cases[] = {
        {"nvml unterminated-bus-ids", "000000000000000000000001:01:00.0"},
        // An older driver's layout has only the first field; its domain
        // number follows it at once.
        {"nvml unterminated-bus-ids\nnvml old-driver", "00000001:01:00.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        MOUNT_PATH_OR_SKIP(machine_file(std::string(c.settings) + "\nnvidia 00000001:01:00.0 57"));
        ASSERT_EQ(Quorvane_Initialize(), 0);
        EXPECT_EQ(take_readings().value[quorvane::kGpu], 57);
        std::string text = describe();
        EXPECT_NE(
            text.find(std::string("nvidia-pci-10100 (NVML: NVIDIA GeForce RTX 4060, bus id ") +
                      c.bus_id + ")"),
            std::string::npos)
            << text;
        Quorvane_Exitialize();
    }
}

// ---- Life cycle ----

using LifeCycleTest = SensorTest;

TEST_F(LifeCycleTest, StoresNothingBeforeBringUpAndAfterShutDown)
{
    MOUNT_OR_SKIP("intel-desktop");
    Readings before = take_readings();
    EXPECT_NE(before.result, 0);
    for (int32_t value : before.value)
        EXPECT_EQ(value, kUnset);

    ASSERT_EQ(Quorvane_Initialize(), 0);
    EXPECT_EQ(take_readings().value[quorvane::kCpu], 46);
    EXPECT_EQ(Quorvane_Exitialize(), 0);
    EXPECT_EQ(Quorvane_Exitialize(), 0); // a second shut-down is harmless

    Readings after = take_readings();
    EXPECT_NE(after.result, 0);
    for (int32_t value : after.value)
        EXPECT_EQ(value, kUnset);
}

TEST_F(LifeCycleTest, WorksAgainAfterShutDownAndAfterSecondBringUp)
{
    MOUNT_OR_SKIP("amd-desktop");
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
        void *loaded = dlopen(kNvmlLibrary, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(loaded, nullptr);
        if (loaded != nullptr)
            dlclose(loaded); // the reference just taken
        EXPECT_EQ(take_readings().value[quorvane::kGpu], 57);
        Quorvane_Exitialize();
        EXPECT_EQ(dlopen(kNvmlLibrary, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    }
}

// NVML may start threads. None may take a signal meant for the program, or
// Ctrl-C would no longer end the program's pause at once.
TEST_F(LifeCycleTest, NvidiasLibraryThreadsTakeNoSignals)
{
    MOUNT_PATH_OR_SKIP(machine_file("nvml thread\nnvidia 00000000:01:00.0 57"));
    sigset_t open_mask;
    sigemptyset(&open_mask);
    pthread_sigmask(SIG_SETMASK, &open_mask, nullptr);
    ASSERT_EQ(Quorvane_Initialize(), 0);
    take_readings();
    EXPECT_EQ(read_text(kNvmlThreadSignals), "blocked\n");
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGINT), 0) << "the caller's mask is not restored";
}

TEST_F(LifeCycleTest, FailedBringUpStoresNothingAndShutsDownCleanly)
{
    MOUNT_OR_SKIP("virtual-machine");
    EXPECT_EQ(Quorvane_Initialize(), 2);
    Readings readings = take_readings();
    EXPECT_NE(readings.result, 0);
    for (int32_t value : readings.value)
        EXPECT_EQ(value, kUnset);
    EXPECT_EQ(Quorvane_Exitialize(), 0);
    EXPECT_EQ(Quorvane_Exitialize(), 0);
}

TEST_F(LifeCycleTest, NullPointersAreSkipped)
{
    MOUNT_OR_SKIP("intel-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    int32_t fan = kUnset;
    EXPECT_NE(Quorvane_GetSensorsValue(nullptr, nullptr, nullptr, &fan), 0);
    EXPECT_EQ(fan, 1251);
}
} // namespace
