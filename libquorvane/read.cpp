// Reading the chosen inputs: the only work Quorvane_GetSensorsValue does.
#include <cmath>
#include <cstdint>

#include <sensors/error.h>

#include "quorvane.h"
#include "rules.h"
#include "state.h"

namespace quorvane {

bool is_plausible(Kind kind, double value)
{
    if (kind == Kind::kTemperature)
        return value > kLowestTemperature && value < kHighestTemperature;
    return value >= 0 && value < kFastestFan;
}

// Nearest whole number, halves away from zero: 45.5 gives 46, -4.6 gives -5.
// Only called on plausible values, which fit an int.
int round_to_int(double value)
{
    return static_cast<int>(lround(value));
}

const char *read_error_text(const Chip &chip, int error)
{
    switch (chip.source) {
    case Source::kLibsensors:
        return sensors_strerror(error);
    case Source::kNvml:
        return nvidia_error_text(error);
    }
    return "?";
}

bool read_one(Reading reading, int32_t *out)
{
    Choice &choice = state.choices[reading];
    if (!state.sensors_up || choice.candidate < 0 || out == nullptr)
        return false;
    const Candidate &candidate = state.candidates[choice.candidate];
    const Chip &chip = state.chips[candidate.chip];
    double value = 0;
    int error = 0;
    switch (chip.source) {
    case Source::kLibsensors:
        error = sensors_get_value(chip.name, candidate.input, &value);
        break;
    case Source::kNvml:
        error = read_nvidia_temperature(chip.gpu, &value);
        break;
    }
    choice.reads++;
    if (error != 0 || !is_plausible(candidate.kind, value)) {
        // Kept for the description file; a chip that went away, EIO, a GPU
        // lost from the bus or a wild value all end here. A later read
        // tries again.
        choice.failed_reads++;
        choice.last_error = error;
        return false;
    }
    *out = round_to_int(value);
    return true;
}

} // namespace quorvane

using namespace quorvane;

extern "C" int32_t QUORVANE_CALL Quorvane_GetSensorsValue(int32_t *cpu, int32_t *gpu, int32_t *mbd,
                                                          int32_t *fan)
{
    // Before bring-up and after shut-down, sensors_up is false and the
    // choices are empty: nothing is read and nothing is stored.
    int stored = 0;
    stored += read_one(kCpu, cpu) ? 1 : 0;
    stored += read_one(kGpu, gpu) ? 1 : 0;
    stored += read_one(kMbd, mbd) ? 1 : 0;
    stored += read_one(kFan, fan) ? 1 : 0;
    return stored == kReadingCount ? 0 : 1;
}
