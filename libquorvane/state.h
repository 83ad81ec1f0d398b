// The library's data model: the chips and candidate inputs found at
// bring-up, the verdict on each, and the source chosen for each reading.
// Everything here is filled by Quorvane_Initialize and released by
// Quorvane_Exitialize; one thread makes every call (see quorvane.h).
#ifndef QUORVANE_STATE_H
#define QUORVANE_STATE_H

#include <climits>
#include <cstdint>
#include <cstdio>

#include <sensors/sensors.h>

#include "config.h"

namespace quorvane {

// The four readings, in the order of Quorvane_GetSensorsValue.
enum Reading { kCpu, kGpu, kMbd, kFan, kReadingCount };

enum class Kind { kTemperature, kFan };

// Each reading's name as the description prints it, and as a line of
// quorvane.conf names it.
inline constexpr const char *kReadingNames[kReadingCount] = {"CPU", "GPU", "MBD", "FAN"};
inline constexpr const char *kReadingWords[kReadingCount] = {"cpu", "gpu", "mbd", "fan"};

// The kind of input that a reading takes.
inline Kind kind_of(int reading)
{
    return reading == kFan ? Kind::kFan : Kind::kTemperature;
}

// Failure codes of Quorvane_Initialize (documented in quorvane.h).
enum Status {
    kStatusOk = 0,
    kStatusSensorsFailed = 1, // libsensors could not start
    kStatusNoChips = 2,       // no hwmon chip and no NVIDIA GPU
    kStatusNoInputs = 3,      // chips, but no temperature or fan input
    kStatusNoReading = 4,     // inputs, but none passed the checks and rules
    kStatusNoMemory = 5,      // our own tables could not be allocated
};

// What the checks made of one input before any rule saw it.
enum class Verdict {
    kUsable,
    kCpuFallbackOnly, // a label that counts only for the CPU fallback rule
    kFirmwareZone,    // a firmware thermal zone: never the board, only the last CPU fallback
    kUnrelatedChip,   // drive, memory, network card, battery
    kUnconnectedLabel,
    kModelSpecific, // what the input measures differs from model to model
    kGpuFan,
    kNoInput,
    kDisabled,
    kFault,
    kReadFailed,
    kImplausible,
    kPlaceholderZone, // a firmware zone whose critical trip no machine survives
};

// Where a chip's readings come from.
enum class Source {
    kLibsensors, // a hwmon chip, read with sensors_get_value
    kNvml,       // an NVIDIA GPU, read through NVIDIA's management library
};

struct Chip {
    Source source;
    // libsensors' name of the chip, owned by libsensors until sensors_cleanup;
    // for an NVIDIA GPU one of the same form (prefix "nvidia", PCI bus and
    // address) kept in State::nvidia.gpus, so that the rules treat it alike. Only
    // libsensors chips' names are ever passed to libsensors.
    const sensors_chip_name *name;
    char text[64];       // lm-sensors form, e.g. "coretemp-isa-0000"
    const char *adapter; // owned by libsensors or State::nvidia.gpus
    int hwmon_index;     // N of /sys/class/hwmon/hwmonN; orders chips of one name
    int gpu;             // index into State::nvidia.gpus; -1 for libsensors chips
    bool is_gpu;
    bool is_discrete_gpu;
    int first_candidate; // its inputs: candidates[first_candidate ...]
    int candidate_count;
};

struct Candidate {
    int chip;                       // index into State::chips
    const sensors_feature *feature; // libsensors'; an NVIDIA GPU's is named temp1
    Kind kind;
    int input;       // subfeature number of the input; -1 when there is none
    char *label;     // from sensors_get_label (malloc'd); freed at release
    double value;    // at bring-up, in degrees Celsius or RPM
    double critical; // the critical limit in °C; NAN when the chip has none
    int sensor_type; // what the input is wired to (tempN_type: 0 disabled, 1 or 3
                     // a diode, 2 a transistor, 4 a thermistor, 5 and 6 a
                     // processor's digital reading); -1 when the chip does not say
    Verdict verdict;
    // Readings (bit 1 << Reading) whose rule matched this input but whose
    // range its value lies outside.
    unsigned out_of_range;
    int error;    // the source's error code when the read failed (libsensors or NVML)
    int taken_by; // the first reading it feeds, or -1
};

// The source of one reading: what Quorvane_GetSensorsValue reads.
struct Choice {
    int candidate;            // -1 when the reading has no source
    int rule;                 // index into kRules; -1 when none or a configuration line chose
    bool stopped_at_bring_up; // a fan that stood still at bring-up
    long long reads;          // Quorvane_GetSensorsValue calls since bring-up
    long long failed_reads;   // of those, the ones that stored nothing
    int last_error;           // the source's code of the last failure; 0: implausible
};

// An NVIDIA GPU that NVIDIA's management library reported at bring-up.
struct NvidiaGpu {
    void *device;                // NVML's handle (nvmlDevice_t); valid until nvmlShutdown
    char name[96];               // e.g. "NVIDIA GeForce RTX 4060 Laptop GPU"
    char bus_id[33];             // NVML's form, e.g. "00000000:01:00.0"; its field's 32 bytes
    char adapter[160];           // the chip's adapter line in the description
    sensors_chip_name chip_name; // prefix "nvidia", bus PCI, addr from bus_id
};

// What became of NVIDIA's management library at bring-up.
enum class NvmlState {
    kNotTried,    // libsensors did not start, so nothing else was tried
    kMissing,     // dlopen failed: not installed
    kIncomplete,  // loaded, but an entry point is missing
    kStartFailed, // nvmlInit_v2 failed (driver not loaded, no permission)
    kGpuAsleep,   // not started: an NVIDIA GPU sleeps and a query would wake it
    kUp,          // started; its GPUs are chips
};

// An NVIDIA display device as sysfs shows it (/sys/class/drm/card*/device).
struct NvidiaDisplay {
    char address[16]; // PCI address, e.g. "0000:01:00.0"
    char driver[16];  // "nvidia", "nouveau", or empty when none is bound
    bool suspended;   // power/runtime_status says "suspended"
};

// NVIDIA's side of the state (nvidia.cpp).
struct Nvidia {
    NvmlState state;
    void *library;     // dlopen handle while loaded
    int error;         // NVML's code when kStartFailed
    char message[256]; // dlerror() or NVML's text for the failure
    NvidiaGpu *gpus;   // calloc'd; one per GPU with a handle
    int gpu_count;
    int devices_seen;  // nvmlDeviceGetCount_v2
    int handle_errors; // of those, devices without a handle
    int last_handle_error;
    NvidiaDisplay displays[8];
    int display_count;
};

struct State {
    bool sensors_up; // sensors_init succeeded and sensors_cleanup is due
    bool tried;      // Quorvane_Initialize ran at least once
    int status;
    int sensors_error;      // libsensors' code when it could not start
    bool empty_config;      // the system configuration did not parse
    int config_error_code;  // libsensors' code of that failure
    char config_error[512]; // its message, with file and line
    Chip *chips;
    int chip_count;
    Candidate *candidates;
    int candidate_count;
    Choice choices[kReadingCount];
    // Where the description file was last written since bring-up: an
    // O_PATH descriptor of its directory (-1 when none was written, closed
    // by forget_description) and its name there; and how many reads had
    // failed by then.
    int description_directory = -1;
    char description_name[NAME_MAX + 1];
    long long failed_reads_described;
    bool rewriting_at_shut_down;
    Nvidia nvidia;
    Config config; // the source configuration (config.h)
    // The SMBIOS chassis type that the firmware states for this machine
    // (/sys/class/dmi/id/chassis_type), read at bring-up; 0 when unknown.
    int chassis_type;
};

extern State state;

// enumerate.cpp: fills chips and candidates and gives each its verdict.
// Returns a Status.
int enumerate_inputs(void);
void release_inputs(void);

// select.cpp: fills state.choices: the sources that the configuration
// names (unless without_configuration), then the rule table for the rest.
void choose_sources(bool without_configuration = false);

// read.cpp: plausibility and rounding shared by bring-up and reading.
bool is_plausible(Kind kind, double value);
int round_to_int(double value);
// Stores the reading through out when its source reads a plausible value;
// a failed or implausible read stores nothing (the caller's value stays)
// and is counted for the description. False when nothing was stored.
bool read_one(Reading reading, int32_t *out);

// chassis.cpp: reads state.chassis_type; never fails (0 when unknown).
void read_chassis_type(void);

// describe.cpp: the text of the description file.
void write_description(FILE *out);

// dump.cpp: writes the description again at shut-down when readings failed
// after it was written, so that it explains the zeros of those samples.
// forget_description closes the directory kept for that; safe at any time.
void refresh_description(void);
void forget_description(void);

// nvidia.cpp: NVIDIA's GPUs through NVIDIA's management library. start_nvidia
// finds NVIDIA display devices in sysfs, then loads and starts the library
// unless one sleeps; it never fails the bring-up (state.nvidia says what
// happened). stop_nvidia shuts it down and unloads it; safe at any time.
void start_nvidia(void);
void stop_nvidia(void);
// displays.cpp: lists NVIDIA display devices in /sys/class/drm into
// state.nvidia.displays.
void find_nvidia_displays(void);
// Fills an NVIDIA GPU's chip and its one temperature input.
void fill_nvidia_chip(int gpu, Chip *chip);
void judge_nvidia_input(Candidate *candidate);
// Reads a GPU's temperature in degrees Celsius. Returns 0, or NVML's code.
int read_nvidia_temperature(int gpu, double *value);
// NVML's text for its code; valid while the library is loaded.
const char *nvidia_error_text(int code);
// libsensors' PCI address (domain << 16 | bus << 8 | slot << 3 | function)
// of a PCI bus id, sysfs's "0000:01:00.0" or NVML's "00000000:01:00.0";
// false when text is not one. Negative from domain 0x8000 on, as in
// libsensors' names: compare addresses as unsigned.
bool parse_pci_address(const char *text, int *addr);

// The source's text for a chip's read error code.
const char *read_error_text(const Chip &chip, int error);

// bring_up.cpp: libsensors with the system configuration, or with an empty
// one when that does not parse. Returns a Status.
int start_sensors(void);
void stop_sensors(void);

} // namespace quorvane

#endif
