// The text of the sensor description file: versions, configuration, the
// four readings with their sources, and every chip with its temperature and
// fan inputs and what the checks made of them.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sensors/error.h>

#include "nvml.h"
#include "rules.h"
#include "state.h"

#ifndef QUORVANE_VERSION
// The fallback version string printed in the description's first line when the build does not
// define QUORVANE_VERSION.
#define QUORVANE_VERSION "unknown"
#endif

namespace quorvane {

namespace {

// Any kind other than a temperature is labelled as a fan, in RPM.
const char *unit_of(Kind kind)
{
    return kind == Kind::kTemperature ? "°C" : "RPM";
}

// Picks the format by kind and magnitude. For example, a temperature of 51 prints "51.0 °C", a fan
// at 1234.6 prints "1235 RPM", and a value of 2000000 prints "2e+06" with its unit.
void write_value(FILE *out, const Candidate &candidate)
{
    // A negative input index or any read error means there is no value to show, whatever value
    // holds. The next test sends NaN and magnitudes of a million or more to %g, which keeps them
    // short.
    if (candidate.input < 0 || candidate.error != 0)
        fputs("no value", out);
    else if (std::fabs(candidate.value) >= 1e6 || std::isnan(candidate.value))
        fprintf(out, "%g %s", candidate.value, unit_of(candidate.kind));
    else if (candidate.kind == Kind::kTemperature)
        fprintf(out, "%.1f %s", candidate.value, unit_of(candidate.kind));
    else
        fprintf(out, "%.0f %s", candidate.value, unit_of(candidate.kind));
}

// The switch returns nullptr for a usable input, so write_candidate adds no verdict text for it.
const char *explain_verdict(Verdict verdict)
{
    switch (verdict) {
    case Verdict::kUsable:
        return nullptr;
    case Verdict::kCpuFallbackOnly:
        return "counts only as a CPU fallback";
    case Verdict::kFirmwareZone:
        return "a firmware thermal zone: never the board, only the last CPU fallback";
    case Verdict::kUnrelatedChip:
        return "dropped: a drive, memory, network or battery chip";
    case Verdict::kUnconnectedLabel:
        return "dropped: the label names an unconnected or unrelated input";
    case Verdict::kModelSpecific:
        return "dropped: what this input measures differs from model to model";
    case Verdict::kGpuFan:
        return "dropped: a GPU's fan never counts";
    case Verdict::kNoInput:
        return "dropped: no readable input";
    case Verdict::kDisabled:
        return "dropped: disabled (type 0)";
    case Verdict::kFault:
        return "dropped: fault flag set";
    case Verdict::kReadFailed:
        return "dropped: the read failed";
    case Verdict::kImplausible:
        return "dropped: implausible value";
    case Verdict::kPlaceholderZone:
        return "dropped: a placeholder zone, not a sensor";
    }
    // Reached only for a verdict outside the listed enumerators; the caller then prints no verdict
    // text.
    return nullptr;
}

// What a reader needs beyond the verdict: the bounds an implausible value
// broke, or why a usable value still feeds no CPU or GPU reading.
void write_remark(FILE *out, const Candidate &candidate)
{
    // The chain below prints at most one remark. The loop that follows can still add one remark
    // for each reading whose range the value missed.
    bool temperature = candidate.kind == Kind::kTemperature;
    if (candidate.verdict == Verdict::kImplausible && temperature)
        fprintf(out, "; a temperature lies between %g and %g °C", kLowestTemperature,
                kHighestTemperature);
    else if (candidate.verdict == Verdict::kImplausible)
        fprintf(out, "; a fan turns below %g RPM, 65535 means stopped or absent", kFastestFan);
    else if (candidate.verdict == Verdict::kPlaceholderZone)
        fprintf(out,
                "; its critical trip point, %.1f °C, lies below %g °C, which no working "
                "machine stays under",
                candidate.critical, kLowestCriticalTrip);
    else if (candidate.verdict == Verdict::kUsable && !temperature && candidate.value <= 0)
        fputs("; stopped", out);
    else if (candidate.verdict == Verdict::kUsable && temperature && candidate.value == 0)
        fputs("; a placeholder, never a CPU or GPU reading", out);
    else if (candidate.verdict == Verdict::kFirmwareZone &&
             is_firmware_zone_constant(candidate.value))
        fprintf(out, "; %.1f °C is a constant that firmware zones report: it may be no measurement",
                candidate.value);
    // The chip's name prefix selects the temperature bounds for each reading in temperature_range.
    const char *prefix = state.chips[candidate.chip].name->prefix;
    // Bit r of out_of_range stands for reading r, and only readings below kFan are checked. For
    // example, a mask of 0b101 prints one remark for reading 0 and one for reading 2.
    for (int r = 0; r < kFan; r++) {
        if ((candidate.out_of_range & (1u << r)) == 0)
            continue;
        // The loop index is turned back into a Reading so that temperature_range can look up that
        // reading's bounds.
        Range range = temperature_range(static_cast<Reading>(r), prefix);
        fprintf(out, "; no %s source reads that (it lies between %g and %g °C)", kReadingNames[r],
                range.lowest, range.highest);
    }
}

// Prints nothing for any status not listed, including a bring-up that succeeded.
void write_failure(FILE *out)
{
    switch (state.status) {
    case kStatusSensorsFailed:
        fprintf(out,
                "Bring-up failed (code %d): libsensors could not start (%s).\n"
                "It needs sysfs mounted at /sys. Inside a container, make /sys available.\n",
                state.status, sensors_strerror(state.sensors_error));
        break;
    case kStatusNoChips:
        fprintf(out,
                "Bring-up failed (code %d): no sensor chip was found; no hwmon driver is\n"
                "loaded. Load the hwmon drivers for this machine: run sensors-detect as root\n"
                "and load the modules it names (modprobe). A virtual machine or container\n"
                "usually has no sensors at all.\n",
                state.status);
        // The sysfs scan runs without libsensors. An NVIDIA display found there is pointed out,
        // because the missing chips would otherwise hide it.
        if (state.nvidia.display_count > 0)
            fputs("An NVIDIA GPU is present but was not read: see \"NVIDIA GPUs\" below.\n", out);
        break;
    case kStatusNoInputs:
        fprintf(out,
                "Bring-up failed (code %d): sensor chips were found, but none has a\n"
                "temperature or fan input. Load the hwmon drivers for this machine: run\n"
                "sensors-detect as root and load the modules it names. Check that the\n"
                "configuration does not ignore them.\n",
                state.status);
        break;
    case kStatusNoReading:
        fprintf(out,
                "Bring-up failed (code %d): no temperature or fan input passed the checks;\n"
                "each input below says why it was dropped. Load the hwmon driver of the\n"
                "board's Super-I/O chip (run sensors-detect as root), or label the right\n"
                "inputs in /etc/sensors.d.\n",
                state.status);
        break;
    case kStatusNoMemory:
        fprintf(out, "Bring-up failed (code %d): out of memory.\n", state.status);
        break;
    default:
        break;
    }
}

// The system configuration is reported in one line unless bring-up fell back to an empty one.
void write_configuration(FILE *out)
{
    if (!state.empty_config) {
        fputs("Configuration: the system's (/etc/sensors3.conf, /etc/sensors.d)\n", out);
        return;
    }
    // When config_error is empty, the ": " separator is dropped as well, so the parentheses hold
    // only libsensors' text for the code.
    fprintf(out,
            "Configuration: EMPTY. The system's configuration did not parse (%s%s%s);\n"
            "it was read again with an empty configuration, so its labels, ignore and\n"
            "compute statements do not apply. Mend the file named and restart.\n",
            sensors_strerror(state.config_error_code), state.config_error[0] ? ": " : "",
            state.config_error);
}

// What to do when NVIDIA's management library did not start, by its code.
struct StartHint {
    // The error code from NVIDIA's management library that this hint answers.
    int code;
    const char *hint;
};

// Matched by start_hint; order matters only if a code were listed twice, as the first match wins.
const StartHint kStartHints[] = {
    {kNvmlErrorDriverNotLoaded, "NVIDIA's kernel driver is not loaded: load it (modprobe nvidia),\n"
                                "or reinstall the driver for the running kernel."},
    {kNvmlErrorNoPermission, "This user may not open /dev/nvidiactl and /dev/nvidia*: check\n"
                             "their permissions, or the container's device access."},
    {kNvmlErrorLibRmVersionMismatch, "The library and the loaded kernel driver differ in version,\n"
                                     "as after a driver update: restart the machine."},
};

// A linear search of kStartHints. Any code not in the table gets the generic advice, so the result
// is never null.
const char *start_hint(int code)
{
    for (const StartHint &hint : kStartHints)
        if (hint.code == code)
            return hint.hint;
    return "See the driver's documentation for this error.";
}

// Counts only displays whose bound driver is exactly "nvidia". Unbound devices (an empty driver)
// and devices on another driver do not count.
int nvidia_driver_displays(void)
{
    int count = 0;
    for (int d = 0; d < state.nvidia.display_count; d++)
        count += strcmp(state.nvidia.displays[d].driver, "nvidia") == 0 ? 1 : 0;
    return count;
}

void write_displays(FILE *out)
{
    fputs("NVIDIA display devices in sysfs:", out);
    for (int d = 0; d < state.nvidia.display_count; d++) {
        const NvidiaDisplay &display = state.nvidia.displays[d];
        // "Woken" means the device was asleep in sysfs, yet the library came up. The printed text
        // attributes that to quorvane.conf naming it.
        bool woken = display.suspended && state.nvidia.state == NvmlState::kUp;
        fprintf(out, " %s (driver %s%s%s)", display.address,
                display.driver[0] != '\0' ? display.driver : "none",
                display.suspended ? ", asleep" : "",
                woken ? ", woken: quorvane.conf names it" : "");
    }
    // With no displays, the header line ends in " none"; otherwise the device list ends the line.
    fputs(state.nvidia.display_count == 0 ? " none\n" : "\n", out);
}

void write_library_missing(FILE *out)
{
    // Without a display on NVIDIA's driver, a missing library is unremarkable and gets one line.
    // With one, the text explains how to install the library.
    if (nvidia_driver_displays() == 0) {
        fprintf(out, "NVIDIA GPUs: none; NVIDIA's management library is not installed (%s).\n",
                state.nvidia.message);
        return;
    }
    fprintf(out,
            "NVIDIA GPUs: an NVIDIA display device runs on NVIDIA's driver, but NVIDIA's\n"
            "management library could not be loaded (%s),\n"
            "so its temperature cannot be read. Install the library that comes with the\n"
            "driver: on Debian the package libnvidia-ml1 (or nvidia-smi, which pulls it in),\n"
            "elsewhere the driver's utilities package (such as nvidia-utils).\n",
            state.nvidia.message);
}

// Every state except kNotTried ends with the list of display devices. kNotTried returns early, so
// it prints neither a line nor the list.
void write_nvidia(FILE *out)
{
    switch (state.nvidia.state) {
    case NvmlState::kNotTried:
        return;
    case NvmlState::kMissing:
        write_library_missing(out);
        break;
    case NvmlState::kIncomplete:
        fprintf(out,
                "NVIDIA GPUs: not read; NVIDIA's management library lacks %s: it is\n"
                "older than this library needs. Update NVIDIA's driver.\n",
                state.nvidia.message);
        break;
    case NvmlState::kStartFailed:
        fprintf(
            out,
            "NVIDIA GPUs: not read; NVIDIA's management library did not start: %s (code %d).\n%s\n",
            state.nvidia.message, state.nvidia.error, start_hint(state.nvidia.error));
        break;
    case NvmlState::kGpuAsleep:
        fputs("NVIDIA GPUs: not queried; an NVIDIA GPU sleeps (runtime power management),\n"
              "and a query would wake it and keep it awake for the run. GPU comes from the\n"
              "other chips; to read the NVIDIA GPU, run again while it is in use, or name\n"
              "it in quorvane.conf (gpu = nvidia-pci-0100 for the GPU at 0000:01:00.0),\n"
              "which wakes it at every bring-up.\n",
              out);
        break;
    case NvmlState::kUp:
        fprintf(out, "NVIDIA GPUs (NVIDIA's management library): %d, each a chip below",
                state.nvidia.gpu_count);
        // handle_errors counts GPUs the library listed but could not open. Only the last of their
        // error codes is kept and shown.
        if (state.nvidia.handle_errors > 0)
            fprintf(out, "; %d more without access (%s)", state.nvidia.handle_errors,
                    nvidia_error_text(state.nvidia.last_handle_error));
        // A non-empty message while the library is up means that enumerating the GPUs failed
        // partway.
        if (state.nvidia.message[0] != '\0')
            fprintf(out, "; listing them failed: %s", state.nvidia.message);
        fputs("\n", out);
        break;
    }
    write_displays(out);
}

void write_feature_name(FILE *out, const Candidate &candidate)
{
    // Prints the label in quotes, then the feature's own name in parentheses.
    fprintf(out, "\"%s\" (%s)", candidate.label, candidate.feature->name);
}

// The first firmware zone that a line of quorvane.conf can name; -1 when
// there is none.
int first_nameable_zone(void)
{
    // The zone must have a readable input (input >= 0) and pass is_nameable. Only then can a
    // quorvane.conf line name it as an example.
    for (int i = 0; i < state.candidate_count; i++)
        if (state.candidates[i].verdict == Verdict::kFirmwareZone &&
            state.candidates[i].input >= 0 && is_nameable(i))
            return i;
    return -1;
}

// What the description says of the machine, by its chassis type, when no
// board sensor is found.
void write_board_advice(FILE *out)
{
    // chassis_of maps the firmware's chassis-type number onto three classes, each with its own
    // advice.
    switch (chassis_of(state.chassis_type)) {
    case Chassis::kBoard:
        fprintf(out,
                "       This machine's firmware says it is a desktop or server (chassis type %d):\n"
                "       its board's monitoring chip, a Super-I/O, probably needs its driver. Run\n"
                "       sensors-detect as root and load the module it names.\n",
                state.chassis_type);
        break;
    case Chassis::kPortable:
        fprintf(
            out,
            "       This machine's firmware says it is a notebook or tablet (chassis type %d):\n"
            "       its board sensors, where it has any, sit behind its embedded controller,\n"
            "       which the kernel's drivers read on some models only.\n",
            state.chassis_type);
        break;
    case Chassis::kUnknown:
        fputs("       On a desktop or server, the board's monitoring chip (a Super-I/O) probably\n"
              "       needs its driver: run sensors-detect as root and load the module it names.\n"
              "       A notebook's board sensors, where it has any, sit behind its embedded\n"
              "       controller, which the kernel's drivers read on some models only.\n",
              out);
        break;
    }
}

// Why MBD has no source, and what to do. A firmware zone is no board sensor:
// the firmware does not say where it measures, on notebooks it follows the
// processor and on many desktops it is a constant; the board's own sensor is
// usually behind a monitoring chip whose driver is not loaded.
void write_no_board_source(FILE *out)
{
    // The zone index chooses both the example chip in the text and which of the two endings below
    // is written.
    int zone = first_nameable_zone();
    fputs("       No board sensor is known on this machine.\n", out);
    if (zone >= 0)
        fprintf(out,
                "       A firmware thermal zone (%s here) is never taken for the board:\n"
                "       the firmware does not say where it measures; on notebooks it follows\n"
                "       the processor, on many desktops it is a constant.\n",
                state.chips[state.candidates[zone].chip].text);
    write_board_advice(out);
    fputs("       To take an input all the same, name it in quorvane.conf", out);
    // Without a nameable zone there is no concrete example, so the generic form "mbd = CHIP INPUT"
    // is given instead.
    if (zone < 0) {
        fputs(" (mbd = CHIP INPUT);\n"
              "       each input below that passed the checks shows its CHIP INPUT.\n",
              out);
        return;
    }
    // Unlike the generic form, this ending names the zone exactly as a quorvane.conf line would.
    fputs(", as in:\n         mbd = ", out);
    write_source_name(out, zone);
    fputs("\n       Each input below that passed the checks shows how a line names it.\n", out);
}

// Writes one reading's line, then the notes that explain either its source or why it has none.
void write_reading(FILE *out, int reading)
{
    const Choice &choice = state.choices[reading];
    fprintf(out, "  %s: ", kReadingNames[reading]);
    // A negative candidate means the reading has no source.
    if (choice.candidate < 0) {
        // When write_switched_off returns true, it has already explained that the reading is
        // switched off, so no other cause is given.
        if (state.status == kStatusOk && write_switched_off(out, reading))
            return;
        if (state.status != kStatusOk)
            fputs("none: the library is not up\n", out);
        else
            fprintf(out, "none: no %s input passed the checks and matched a rule\n",
                    reading == kFan ? "fan" : "temperature");
        // The lines were applied when the inputs were known: tell why one
        // did not give a source.
        if (state.status == kStatusOk || state.status == kStatusNoReading)
            write_configuration_decision(out, reading);
        // Board advice is added only for MBD, and only after a bring-up that succeeded.
        if (state.status == kStatusOk && reading == kMbd)
            write_no_board_source(out);
        return;
    }
    const Candidate &candidate = state.candidates[choice.candidate];
    fprintf(out, "%s ", state.chips[candidate.chip].text);
    write_feature_name(out, candidate);
    fputs(", ", out);
    write_value(out, candidate);
    fputs(" at bring-up; ", out);
    // A rule index of zero or more means a built-in rule chose the source. A negative index means
    // a configured source, whose origin write_configured_origin writes.
    if (choice.rule >= 0)
        fprintf(out, "rule: %s", kRules[choice.rule].text);
    else
        write_configured_origin(out, reading);
    if (choice.stopped_at_bring_up)
        fputs(" (it stood still at bring-up)", out);
    fputs("\n", out);
    write_configuration_decision(out, reading);
    // Only rule-chosen sources can carry a rule note; a configured source gets none.
    if (const char *note = choice.rule >= 0 ? kRules[choice.rule].note : nullptr)
        fprintf(out, "       Note: %s.\n", note);
    if (candidate.verdict == Verdict::kFirmwareZone && is_firmware_zone_constant(candidate.value))
        fprintf(out,
                "       Note: %.1f °C is one of the values that the reference firmware's zones\n"
                "       report as constants (27.8, 29.8, 16.8 °C): this may be no measurement.\n"
                "       One reading cannot tell; a value that never moves under load is one.\n",
                candidate.value);
    // A failed read with last_error 0 read successfully but was rejected as implausible. That is
    // why the fallback text is "implausible value".
    if (choice.failed_reads > 0)
        fprintf(out, "       %lld of %lld reads since bring-up stored nothing; the last: %s\n",
                choice.failed_reads, choice.reads,
                choice.last_error != 0
                    ? read_error_text(state.chips[candidate.chip], choice.last_error)
                    : "implausible value");
}

// Why a usable temperature of another GPU does not feed GPU.
void write_gpu_not_chosen(FILE *out, const Candidate &candidate)
{
    // Explains a usable temperature of a GPU chip that lost to another chip as the GPU source.
    const Choice &gpu = state.choices[kGpu];
    const Chip &chip = state.chips[candidate.chip];
    // Nothing is written for non-GPU chips, for unusable or fan inputs, or when GPU has no source
    // at all.
    if (!chip.is_gpu || candidate.verdict != Verdict::kUsable ||
        candidate.kind != Kind::kTemperature || gpu.candidate < 0)
        return;
    const Chip &chosen = state.chips[state.candidates[gpu.candidate].chip];
    // The chips are compared by address. Another input of the chosen chip needs no explanation.
    if (&chosen == &chip)
        return;
    // A discrete card outranks integrated graphics. Otherwise the text cites what picked the
    // winner: the configuration (a negative rule) or a built-in rule.
    if (chosen.is_discrete_gpu && !chip.is_discrete_gpu)
        fprintf(out, "; not chosen: integrated graphics, GPU comes from the card %s", chosen.text);
    else if (gpu.rule < 0)
        fprintf(out, "; not chosen: GPU comes from %s (named in quorvane.conf)", chosen.text);
    else
        fprintf(out, "; not chosen: GPU comes from %s (rule: %s)", chosen.text,
                kRules[gpu.rule].text);
}

// "; feeds CPU", or "; feeds CPU and MBD" for an input that a
// configuration names for two readings.
void write_readings_fed(FILE *out, const Candidate &candidate)
{
    // The separator switches to " and " after the first match. An input chosen for CPU and MBD
    // thus prints "; feeds CPU and MBD".
    const char *separator = "; feeds ";
    for (int r = 0; r < kReadingCount; r++) {
        int chosen = state.choices[r].candidate;
        // Compared by address, so the candidate must be an element of state.candidates.
        if (chosen < 0 || &state.candidates[chosen] != &candidate)
            continue;
        fprintf(out, "%s%s", separator, kReadingNames[r]);
        separator = " and ";
    }
}

// Writes one input line, then its configuration-line form.
void write_candidate(FILE *out, const Candidate &candidate)
{
    fputs("    ", out);
    write_feature_name(out, candidate);
    fputs(": ", out);
    write_value(out, candidate);
    if (candidate.error != 0)
        fprintf(out, "; read failed: %s",
                read_error_text(state.chips[candidate.chip], candidate.error));
    // When explain_verdict returns nullptr (a usable input), no verdict text is added.
    if (const char *why = explain_verdict(candidate.verdict))
        fprintf(out, "; %s", why);
    write_remark(out, candidate);
    // A non-negative taken_by means some reading uses this input, so that use is listed. Otherwise
    // the only possible explanation is a GPU that lost.
    if (candidate.taken_by >= 0)
        write_readings_fed(out, candidate);
    else
        write_gpu_not_chosen(out, candidate);
    fputs("\n", out);
    // The pointer difference gives the candidate's index in state.candidates, which
    // write_source_for_line takes. That is valid only because every caller passes an element of
    // that array.
    write_source_for_line(out, static_cast<int>(&candidate - state.candidates));
}

void write_chips(FILE *out)
{
    // The chip count includes chips without any temperature or fan input.
    fprintf(out, "\nChips (%d):\n", state.chip_count);
    for (int c = 0; c < state.chip_count; c++) {
        const Chip &chip = state.chips[c];
        fprintf(out, "  %s (%s)\n", chip.text, chip.adapter != nullptr ? chip.adapter : "?");
        // A chip's candidates sit next to each other, starting at first_candidate.
        for (int i = chip.first_candidate; i < chip.first_candidate + chip.candidate_count; i++)
            write_candidate(out, state.candidates[i]);
        // A chip without candidates still gets a line, so its lack of inputs is stated rather than
        // silent.
        if (chip.candidate_count == 0)
            fputs("    no temperature or fan input\n", out);
    }
}

} // namespace

// Writes the whole description to out in a fixed order. The sections follow the bring-up state
// kept in state.
void write_description(FILE *out)
{
    fprintf(out, "Quorvane sensor library %s for Linux, on libsensors %s\n", QUORVANE_VERSION,
            libsensors_version != nullptr ? libsensors_version : "?");
    // Before any bring-up, or after shut-down, only the version line and this note are written.
    if (!state.tried) {
        fputs("The library is not up: Quorvane_Initialize has not been called, or\n"
              "Quorvane_Exitialize has shut it down.\n",
              out);
        return;
    }
    // Set by refresh_description while it rewrites the file at shut-down.
    if (state.rewriting_at_shut_down)
        fputs("Written again at shut-down: readings failed after this file was first\n"
              "written. Those samples show 0; see the readings below.\n",
              out);
    // If libsensors never started, no configuration was loaded, so the configuration line is
    // skipped. The exception is the empty-configuration fallback, which is still reported.
    if (state.status != kStatusSensorsFailed || state.empty_config)
        write_configuration(out);
    write_configuration_files(out);
    write_failure(out);
    write_nvidia(out);
    fputs("\nReadings (CPU, GPU, MBD in whole °C, FAN in RPM):\n", out);
    // Every reading gets a line, even when bring-up failed. In that case write_reading says the
    // library is not up.
    for (int r = 0; r < kReadingCount; r++)
        write_reading(out, r);
    fputs("A reading whose source fails to read, or reads an implausible value, is not\n"
          "stored: the caller's value stays as it was (0 in the test run).\n",
          out);
    // The chip list needs libsensors to be running; after a failed start only the readings above
    // are shown.
    if (state.sensors_up)
        write_chips(out);
}

} // namespace quorvane
