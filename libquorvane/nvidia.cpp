// NVIDIA's GPUs through NVIDIA's management library (NVML). NVIDIA's own
// driver registers no hwmon device, so libsensors never sees these GPUs. The
// library is loaded with dlopen at every bring-up and unloaded at shut-down;
// a machine without it simply has no NVIDIA source.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <pthread.h>

#include "nvml.h"
#include "state.h"

namespace quorvane {

namespace {

// The library's usual name; QUORVANE_NVML_LIBRARY names another file, which
// the tests use to load a stand-in and to keep any real one out of reach.
const char kLibraryName[] = "libnvidia-ml.so.1";
const char kLibraryVariable[] = "QUORVANE_NVML_LIBRARY";

enum EntryPoint {
    kInit,
    kShutdown,
    kErrorString,
    kGetCount,
    kGetHandle,
    kGetName,
    kGetPciInfoV3,
    kGetPciInfoV2,
    kGetTemperature,
    kEntryPointCount
};

struct EntryName {
    const char *name;
    bool required;
};

// _v3 of the PCI information came with drivers of 2017; _v2 stands in for it
// on older ones. One of the two must be there.
const EntryName kEntryNames[kEntryPointCount] = {
    {"nvmlInit_v2", true},
    {"nvmlShutdown", true},
    {"nvmlErrorString", true},
    {"nvmlDeviceGetCount_v2", true},
    {"nvmlDeviceGetHandleByIndex_v2", true},
    {"nvmlDeviceGetName", true},
    {"nvmlDeviceGetPciInfo_v3", false},
    {"nvmlDeviceGetPciInfo_v2", false},
    {"nvmlDeviceGetTemperature", true},
};

void *entry_points[kEntryPointCount];
bool started; // nvmlInit_v2 succeeded and nvmlShutdown is due

template <typename Function> Function entry(EntryPoint which)
{
    return reinterpret_cast<Function>(entry_points[which]);
}

// The temperature input that every NVIDIA GPU has. It borrows libsensors'
// feature record for its name only; it is never passed to libsensors.
sensors_feature temperature_feature = {const_cast<char *>("temp1"), 0, SENSORS_FEATURE_TEMP, 0, 0};

// NVML may start threads of its own, which take the signal mask of the
// thread that starts them. With every signal blocked around its calls, no
// such thread can take a signal meant for the program (Ctrl-C ends the
// program's pause only when its main thread receives it).
void block_signals(sigset_t *saved)
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, saved);
}

void restore_signals(const sigset_t *saved)
{
    pthread_sigmask(SIG_SETMASK, saved, nullptr);
}

void note_message(const char *text)
{
    snprintf(state.nvidia.message, sizeof state.nvidia.message, "%s", text != nullptr ? text : "");
}

// A sleeping GPU that a configuration line names is read all the same:
// the line is the user's consent to wake it.
bool any_display_asleep(void)
{
    for (int d = 0; d < state.nvidia.display_count; d++)
        if (state.nvidia.displays[d].suspended &&
            strcmp(state.nvidia.displays[d].driver, "nvidia") == 0 &&
            !configuration_names_nvidia_gpu(state.nvidia.displays[d].address))
            return true;
    return false;
}

// Loads the library and looks up its entry points. False, with the state
// and message set, when it is missing or incomplete.
bool load_library(void)
{
    const char *name = secure_getenv(kLibraryVariable);
    if (name == nullptr || name[0] == '\0')
        name = kLibraryName;
    dlerror();
    state.nvidia.library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (state.nvidia.library == nullptr) {
        state.nvidia.state = NvmlState::kMissing;
        note_message(dlerror());
        return false;
    }
    for (int e = 0; e < kEntryPointCount; e++) {
        entry_points[e] = dlsym(state.nvidia.library, kEntryNames[e].name);
        if (entry_points[e] == nullptr && kEntryNames[e].required) {
            state.nvidia.state = NvmlState::kIncomplete;
            note_message(kEntryNames[e].name);
            return false;
        }
    }
    if (entry_points[kGetPciInfoV3] == nullptr && entry_points[kGetPciInfoV2] == nullptr) {
        state.nvidia.state = NvmlState::kIncomplete;
        note_message("nvmlDeviceGetPciInfo_v3 and _v2");
        return false;
    }
    return true;
}

// NVML's bus ids, each read within its field and ended with a NUL: a broken
// or stub library may fill a field to its end without one.
struct BusIds {
    char id[sizeof NvmlPciInfo::bus_id + 1];
    char legacy[sizeof NvmlPciInfo::bus_id_legacy + 1];
};

void copy_field(char *out, const char *field, size_t field_size)
{
    size_t length = strnlen(field, field_size);
    memcpy(out, field, length);
    out[length] = '\0';
}

BusIds bus_ids_of(const NvmlPciInfo &pci)
{
    BusIds ids;
    copy_field(ids.id, pci.bus_id, sizeof pci.bus_id);
    copy_field(ids.legacy, pci.bus_id_legacy, sizeof pci.bus_id_legacy);
    return ids;
}

// The PCI information, from _v3 when the driver has it, else from _v2.
int get_pci_info(NvmlDevice device, NvmlPciInfo *pci)
{
    memset(pci, 0, sizeof *pci);
    int result = kNvmlErrorFunctionNotFound;
    if (entry_points[kGetPciInfoV3] != nullptr)
        result = entry<NvmlDeviceGetPciInfo>(kGetPciInfoV3)(device, pci);
    if (result == kNvmlErrorFunctionNotFound && entry_points[kGetPciInfoV2] != nullptr) {
        memset(pci, 0, sizeof *pci);
        result = entry<NvmlDeviceGetPciInfo>(kGetPciInfoV2)(device, pci);
        // An older driver's layout ends after the numbers: only the first
        // field holds a bus id.
        pci->bus_id[0] = '\0';
    }
    return result;
}

// libsensors' PCI address of a GPU. The function is only in the bus ids'
// text; the numbers serve (with function 0) when neither text parses.
int pci_address(const NvmlPciInfo &pci, const BusIds &ids)
{
    int addr = 0;
    if (parse_pci_address(ids.id, &addr) || parse_pci_address(ids.legacy, &addr))
        return addr;
    return static_cast<int>((pci.domain << 16) + (pci.bus << 8) + (pci.device << 3));
}

// Fills the GPU at index; false when NVML gives no handle or PCI information
// for it (no permission for that device, or it is lost).
bool add_gpu(unsigned index)
{
    NvmlDevice device = nullptr;
    int result = entry<NvmlDeviceGetHandleByIndex>(kGetHandle)(index, &device);
    NvmlPciInfo pci;
    if (result == kNvmlSuccess)
        result = get_pci_info(device, &pci);
    if (result != kNvmlSuccess) {
        state.nvidia.handle_errors++;
        state.nvidia.last_handle_error = result;
        return false;
    }
    NvidiaGpu *gpu = &state.nvidia.gpus[state.nvidia.gpu_count++];
    gpu->device = device;
    if (entry<NvmlDeviceGetName>(kGetName)(device, gpu->name, sizeof gpu->name) != kNvmlSuccess)
        snprintf(gpu->name, sizeof gpu->name, "an NVIDIA GPU");
    gpu->name[sizeof gpu->name - 1] = '\0';
    BusIds ids = bus_ids_of(pci);
    snprintf(gpu->bus_id, sizeof gpu->bus_id, "%s", ids.id[0] != '\0' ? ids.id : ids.legacy);
    snprintf(gpu->adapter, sizeof gpu->adapter, "NVML: %s, bus id %s", gpu->name, gpu->bus_id);
    gpu->chip_name.prefix = const_cast<char *>("nvidia");
    gpu->chip_name.bus.type = SENSORS_BUS_TYPE_PCI;
    gpu->chip_name.bus.nr = 0;
    gpu->chip_name.addr = pci_address(pci, ids);
    gpu->chip_name.path = nullptr;
    return true;
}

// Starts the library and lists its GPUs. The caller blocks signals.
void start_library(void)
{
    int result = entry<NvmlInit>(kInit)();
    if (result != kNvmlSuccess) {
        state.nvidia.state = NvmlState::kStartFailed;
        state.nvidia.error = result;
        note_message(entry<NvmlErrorString>(kErrorString)(result));
        return;
    }
    started = true;
    state.nvidia.state = NvmlState::kUp;
    unsigned count = 0;
    result = entry<NvmlDeviceGetCount>(kGetCount)(&count);
    if (result != kNvmlSuccess) {
        note_message(entry<NvmlErrorString>(kErrorString)(result));
        return;
    }
    state.nvidia.devices_seen = static_cast<int>(count);
    state.nvidia.gpus = static_cast<NvidiaGpu *>(calloc(count > 0 ? count : 1, sizeof(NvidiaGpu)));
    if (state.nvidia.gpus == nullptr) {
        note_message(strerror(ENOMEM));
        return;
    }
    for (unsigned i = 0; i < count; i++)
        add_gpu(i);
}

void unload_library(void)
{
    if (state.nvidia.library != nullptr)
        dlclose(state.nvidia.library);
    state.nvidia.library = nullptr;
    memset(entry_points, 0, sizeof entry_points);
}

} // namespace

void start_nvidia(void)
{
    stop_nvidia();
    find_nvidia_displays();
    // Each query can wake a GPU that runtime power management has put to
    // sleep, and NVML's handles are by index, not by address: with one
    // NVIDIA GPU asleep none is queried, and the library is not even loaded.
    if (any_display_asleep()) {
        state.nvidia.state = NvmlState::kGpuAsleep;
        return;
    }
    if (!load_library()) {
        unload_library();
        return;
    }
    sigset_t saved;
    block_signals(&saved);
    start_library();
    restore_signals(&saved);
    if (state.nvidia.state != NvmlState::kUp)
        unload_library();
}

void stop_nvidia(void)
{
    if (started) {
        sigset_t saved;
        block_signals(&saved);
        entry<NvmlShutdown>(kShutdown)();
        restore_signals(&saved);
    }
    started = false;
    unload_library();
    free(state.nvidia.gpus);
    state.nvidia = Nvidia{};
}

void fill_nvidia_chip(int gpu, Chip *chip)
{
    NvidiaGpu &from = state.nvidia.gpus[gpu];
    chip->source = Source::kNvml;
    chip->gpu = gpu;
    chip->name = &from.chip_name;
    // As libsensors prints a PCI chip's address: its unsigned digits.
    snprintf(chip->text, sizeof chip->text, "nvidia-pci-%04x",
             static_cast<unsigned>(from.chip_name.addr));
    chip->adapter = from.adapter;
    chip->hwmon_index = 1 << 30;
}

void judge_nvidia_input(Candidate *candidate)
{
    const Chip &chip = state.chips[candidate->chip];
    candidate->feature = &temperature_feature;
    candidate->kind = Kind::kTemperature;
    candidate->input = 0;
    candidate->label = strdup("GPU");
    candidate->critical = NAN;
    candidate->error = read_nvidia_temperature(chip.gpu, &candidate->value);
    if (candidate->error != kNvmlSuccess)
        candidate->verdict = Verdict::kReadFailed;
    else if (!is_plausible(candidate->kind, candidate->value))
        candidate->verdict = Verdict::kImplausible;
    else
        candidate->verdict = Verdict::kUsable;
}

int read_nvidia_temperature(int gpu, double *value)
{
    if (!started || gpu < 0 || gpu >= state.nvidia.gpu_count)
        return kNvmlErrorGpuIsLost;
    unsigned celsius = 0;
    sigset_t saved;
    block_signals(&saved);
    int result = entry<NvmlDeviceGetTemperature>(kGetTemperature)(
        static_cast<NvmlDevice>(state.nvidia.gpus[gpu].device), kNvmlTemperatureGpu, &celsius);
    restore_signals(&saved);
    if (result == kNvmlSuccess)
        *value = celsius;
    return result;
}

bool parse_pci_address(const char *text, int *addr)
{
    unsigned domain = 0, bus = 0, slot = 0, function = 0;
    if (sscanf(text, "%x:%x:%x.%x", &domain, &bus, &slot, &function) != 4)
        return false;
    // Packed as unsigned, which cannot overflow, into libsensors' int:
    // negative from domain 0x8000 on, as libsensors has it too.
    *addr = static_cast<int>((domain << 16) + (bus << 8) + (slot << 3) + function);
    return true;
}

const char *nvidia_error_text(int code)
{
    static char text[32];
    // A broken library may have no text for a code.
    const char *from_library = entry_points[kErrorString] != nullptr
                                   ? entry<NvmlErrorString>(kErrorString)(code)
                                   : nullptr;
    if (from_library != nullptr)
        return from_library;
    snprintf(text, sizeof text, "NVML error %d", code);
    return text;
}

} // namespace quorvane
