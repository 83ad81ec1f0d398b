// The entry points of quorvane_ext.h: each reading's source, one reading at
// a time, the bring-up's failure in words, the description to a descriptor.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sensors/error.h>
#include <unistd.h>

#include "quorvane_ext.h"
#include "state.h"

using namespace quorvane;

namespace {

static_assert(int{QUORVANE_CPU} == int{kCpu} && int{QUORVANE_GPU} == int{kGpu} &&
                  int{QUORVANE_MBD} == int{kMbd} && int{QUORVANE_FAN} == int{kFan} &&
                  int{QUORVANE_READING_COUNT} == int{kReadingCount},
              "quorvane_ext.h numbers the readings as the library does");

// The chosen candidate of a reading; nullptr when it has none.
const Candidate *source_of(int32_t reading)
{
    if (reading < 0 || reading >= kReadingCount || !state.sensors_up)
        return nullptr;
    int candidate = state.choices[reading].candidate;
    return candidate >= 0 ? &state.candidates[candidate] : nullptr;
}

// One line per failure code, shorter than the description's paragraphs,
// which say what to do.
struct StatusText {
    int status;
    const char *text;
};
constexpr StatusText kStatusTexts[] = {
    {kStatusSensorsFailed, "libsensors could not start"},
    {kStatusNoChips, "no sensor chip was found: no hwmon driver is loaded"},
    {kStatusNoInputs, "sensor chips were found, but none has a temperature or fan input"},
    {kStatusNoReading, "no temperature or fan input passed the checks and the rules"},
    {kStatusNoMemory, "out of memory"},
};

char status_line[256];

} // namespace

extern "C" int32_t Quorvane_GetSensorSource(int32_t reading, QuorvaneSource *source)
{
    const Candidate *candidate = source_of(reading);
    if (candidate == nullptr || source == nullptr)
        return 0;
    source->chip = state.chips[candidate->chip].text;
    source->input = candidate->feature->name;
    // libsensors gives an input without a label its name as its label.
    const char *label = candidate->label;
    source->label = label != nullptr && strcmp(label, source->input) != 0 ? label : "";
    return 1;
}

extern "C" int32_t Quorvane_GetSensorValue(int32_t reading, int32_t *value)
{
    if (reading < 0 || reading >= kReadingCount)
        return 1;
    return read_one(static_cast<Reading>(reading), value) ? 0 : 1;
}

extern "C" const char *Quorvane_GetStatusText(void)
{
    status_line[0] = '\0';
    if (!state.tried)
        return status_line;
    for (const StatusText &entry : kStatusTexts) {
        if (entry.status != state.status)
            continue;
        if (entry.status == kStatusSensorsFailed)
            snprintf(status_line, sizeof status_line, "%s (%s): is sysfs mounted at /sys?",
                     entry.text, sensors_strerror(state.sensors_error));
        else
            snprintf(status_line, sizeof status_line, "%s", entry.text);
    }
    return status_line;
}

extern "C" int32_t Quorvane_DumpSensorsInfoTo(int fd)
{
    // A stream of its own on a copy of fd: closing it leaves the caller's
    // descriptor open.
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return 1;
    FILE *out = fdopen(copy, "w");
    if (out == nullptr) {
        int error = errno;
        close(copy);
        errno = error;
        return 1;
    }
    write_description(out);
    bool flushed = fflush(out) == 0 && ferror(out) == 0;
    int error = errno != 0 ? errno : EIO;
    bool closed = fclose(out) == 0;
    if (!flushed)
        errno = error;
    return flushed && closed ? 0 : 1;
}
