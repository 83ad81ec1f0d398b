// The entry points of the library's bring-up and shut-down.
#include <cstdint>

#include "quorvane.h"
#include "state.h"

namespace quorvane {

State state = {};

namespace {

void clear_choices(void)
{
    for (Choice &choice : state.choices)
        choice = Choice{-1, -1, false, 0, 0, 0};
}

void release_all(void)
{
    forget_description();
    clear_choices();
    release_inputs();
    stop_nvidia();
    stop_sensors();
}

bool any_choice(void)
{
    for (const Choice &choice : state.choices)
        if (choice.candidate >= 0)
            return true;
    return false;
}

int bring_up(void)
{
    // Before NVIDIA's library starts: a line may name a sleeping GPU.
    read_configuration();
    read_chassis_type();
    int status = start_sensors();
    if (status != kStatusOk)
        return status;
    // NVIDIA's GPUs are chips beside libsensors' ones; without them the
    // bring-up goes on as before.
    start_nvidia();
    status = enumerate_inputs();
    if (status != kStatusOk)
        return status;
    choose_sources();
    if (any_choice())
        return kStatusOk;
    // The configuration never makes a bring-up fail: a reading switched off
    // with "none" is not missing when the rules would have found a source.
    if (configuration_switches_off_any()) {
        choose_sources(true);
        bool rules_found_any = any_choice();
        choose_sources();
        if (rules_found_any)
            return kStatusOk;
    }
    return kStatusNoReading;
}

} // namespace

} // namespace quorvane

using namespace quorvane;

extern "C" int32_t QUORVANE_CALL Quorvane_Initialize(void)
{
    // A second bring-up starts from scratch: libsensors keeps global state
    // that only sensors_cleanup resets.
    release_all();
    state.tried = true;
    state.sensors_error = 0;
    state.status = bring_up();
    if (state.status != kStatusOk) {
        // The tables stay for the description file; the readings have no
        // source, so Quorvane_GetSensorsValue stores nothing.
        clear_choices();
    }
    return state.status;
}

extern "C" int32_t QUORVANE_CALL Quorvane_Exitialize(void)
{
    refresh_description();
    release_all();
    state.tried = false;
    state.status = 0;
    return 0;
}
