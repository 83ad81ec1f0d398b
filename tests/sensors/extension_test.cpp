// The library's extension (quorvane_ext.h): each reading's source, one
// reading at a time, the bring-up's failure in words and the description to
// a descriptor, over the library's life cycle.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "quorvane.h"
#include "quorvane_ext.h"
#include "sensor_test.h"
#include "state.h"

namespace fs = std::filesystem;

namespace {

using ExtensionTest = SensorTest;

// What one reading's source and value are, as the extension tells them.
struct Told {
    bool has_source;
    std::string chip, input, label;
    bool read;
    int32_t value;
};

Told tell(int32_t reading)
{
    QuorvaneSource source = {"unset", "unset", "unset"};
    Told told;
    told.has_source = Quorvane_GetSensorSource(reading, &source) == 1;
    told.chip = source.chip;
    told.input = source.input;
    told.label = source.label;
    told.value = kUnset;
    told.read = Quorvane_GetSensorValue(reading, &told.value) == 0;
    return told;
}

// Everything that a pipe holds now, without waiting.
std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

TEST_F(ExtensionTest, SourcesAndValuesExistOnlyBetweenBringUpAndShutDown)
{
    MOUNT_OR_SKIP("intel-desktop");
    for (int32_t reading : {int32_t{QUORVANE_CPU}, int32_t{QUORVANE_FAN}}) {
        Told before = tell(reading);
        EXPECT_FALSE(before.has_source);
        EXPECT_EQ(before.chip, "unset") << "a reading without a source leaves *source alone";
        EXPECT_FALSE(before.read);
        EXPECT_EQ(before.value, kUnset);
    }
    EXPECT_STREQ(Quorvane_GetStatusText(), "");

    ASSERT_EQ(Quorvane_Initialize(), 0);
    EXPECT_STREQ(Quorvane_GetStatusText(), "");
    Told cpu = tell(QUORVANE_CPU);
    EXPECT_TRUE(cpu.has_source);
    EXPECT_EQ(cpu.chip, "coretemp-isa-0000");
    EXPECT_EQ(cpu.input, "temp1");
    EXPECT_EQ(cpu.label, "Package id 0");
    EXPECT_TRUE(cpu.read);
    EXPECT_EQ(cpu.value, take_readings().value[quorvane::kCpu]);
    // An input without a label: libsensors' echo of its name is no label.
    Told fan = tell(QUORVANE_FAN);
    EXPECT_EQ(fan.chip, "nct6798-isa-0290");
    EXPECT_EQ(fan.input, "fan2");
    EXPECT_EQ(fan.label, "");
    EXPECT_EQ(fan.value, 1251);
    Told gpu = tell(QUORVANE_GPU);
    EXPECT_FALSE(gpu.has_source);
    EXPECT_FALSE(gpu.read);
    EXPECT_EQ(gpu.value, kUnset);
    for (int32_t outside : {int32_t{-1}, int32_t{QUORVANE_READING_COUNT}, INT32_MIN}) {
        Told told = tell(outside);
        EXPECT_FALSE(told.has_source) << outside;
        EXPECT_FALSE(told.read) << outside;
    }

    ASSERT_EQ(Quorvane_Exitialize(), 0);
    Told after = tell(QUORVANE_CPU);
    EXPECT_FALSE(after.has_source);
    EXPECT_FALSE(after.read);
}

TEST_F(ExtensionTest, ReadThatFailsStoresNothingAndIsCounted)
{
    MOUNT_OR_SKIP("amd-desktop");
    ASSERT_EQ(Quorvane_Initialize(), 0);
    fs::remove_all(fs::canonical(fs::path(input_file(quorvane::kCpu)).parent_path()));
    Told cpu = tell(QUORVANE_CPU);
    EXPECT_TRUE(cpu.has_source) << "the source stays the one chosen at bring-up";
    EXPECT_FALSE(cpu.read);
    EXPECT_EQ(cpu.value, kUnset);
    EXPECT_NE(describe().find("1 of 1 reads since bring-up stored nothing"), std::string::npos);
}

TEST_F(ExtensionTest, FailedBringUpIsToldInOneLine)
{
    MOUNT_OR_SKIP("virtual-machine");
    ASSERT_EQ(Quorvane_Initialize(), 2);
    std::string text = Quorvane_GetStatusText();
    EXPECT_NE(text.find("no sensor chip"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    for (int32_t reading = 0; reading < QUORVANE_READING_COUNT; reading++)
        EXPECT_FALSE(tell(reading).has_source) << reading;
}

TEST_F(ExtensionTest, DescriptionToADescriptorIsKeptNowhere)
{
    MOUNT_OR_SKIP("amd-desktop");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
    ASSERT_EQ(Quorvane_Initialize(), 0);
    ASSERT_EQ(Quorvane_DumpSensorsInfoTo(ends[1]), 0);
    std::string text = drain(ends[0]);
    EXPECT_EQ(text.rfind("Quorvane sensor library ", 0), 0u) << text;
    EXPECT_NE(text.find("CPU: k10temp-pci-00c3 \"Tctl\" (temp1)"), std::string::npos) << text;
    EXPECT_EQ(fcntl(ends[1], F_GETFD), 0) << "the caller's descriptor is left open and as it was";

    // Reads fail after it, which makes a file written by
    // Quorvane_DumpSensorsInfo be written again at shut-down: a descriptor
    // never is.
    fs::remove_all(fs::canonical(fs::path(input_file(quorvane::kCpu)).parent_path()));
    take_readings();
    ASSERT_EQ(Quorvane_Exitialize(), 0);
    EXPECT_EQ(drain(ends[0]), "");
    close(ends[0]);

    // A closed pipe, with SIGPIPE ignored as a caller that writes to pipes
    // does: a failure, with errno EPIPE.
    ASSERT_EQ(Quorvane_Initialize(), 0);
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    errno = 0;
    EXPECT_NE(Quorvane_DumpSensorsInfoTo(ends[1]), 0);
    EXPECT_EQ(errno, EPIPE);
    sigaction(SIGPIPE, &old, nullptr);
    EXPECT_NE(Quorvane_DumpSensorsInfoTo(-1), 0);
    close(ends[1]);
}

} // namespace
