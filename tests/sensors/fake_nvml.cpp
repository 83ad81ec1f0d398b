// A scriptable stand-in for NVIDIA's management library, libnvidia-ml.so.1,
// for the sensor library's tests. It exports the entry points that the
// library uses, with the types of libquorvane/nvml.h.
//
// It reads its settings at nvmlInit_v2 from the file "settings" beside
// itself (the fixture writes it; see fixture.h), one statement a line:
//
//   gpu BUS_ID CELSIUS LOST_AFTER NAME...
//                  a GPU, in NVML's order: its bus id ("00000000:01:00.0"),
//                  its temperature, and after how many temperature reads it
//                  is lost (NVML_ERROR_GPU_IS_LOST from then on; -1 never)
//   init-fails CODE
//                  nvmlInit_v2 returns CODE (9 driver not loaded, 4 no
//                  permission)
//   old-driver     nvmlDeviceGetPciInfo_v3 answers "function not found", as
//                  the library of an older driver does; _v2 fills the older
//                  layout, whose second bus id field does not exist
//   unterminated-bus-ids
//                  the PCI information's bus ids fill their fields to the
//                  end, with no terminating NUL, as a broken or stub library
//                  may: the GPU's bus id with its domain widened by zeros
//   no-error-texts nvmlErrorString returns NULL for every code
//   thread         nvmlInit_v2 starts a thread, as the real library may; it
//                  writes "thread-signals" beside the library: "blocked" when
//                  SIGINT, SIGTERM and SIGHUP are all blocked in it, else
//                  "open"; nvmlShutdown ends it
//
// Built with FAKE_NVML_WITHOUT_PCI_INFO_V3 it lacks nvmlDeviceGetPciInfo_v3,
// as drivers before 2017 do; with FAKE_NVML_WITHOUT_COUNT_V2 it lacks
// nvmlDeviceGetCount_v2, as drivers before 2013 do.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <pthread.h>

#include "nvml.h"

using quorvane::NvmlPciInfo;

namespace {

struct Gpu {
    char bus_id[32];
    unsigned celsius;
    int lost_after;
    int reads;
    char name[96];
};

constexpr int kMaxGpus = 8;
Gpu gpus[kMaxGpus];
int gpu_count;
int init_result;
bool old_driver;
bool unterminated_bus_ids;
bool no_error_texts;
bool with_thread;
int init_count;
std::string directory;

pthread_t thread;
bool thread_running;
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t stop_signal = PTHREAD_COND_INITIALIZER;
bool stopping;
bool thread_ready;

std::string own_directory(void)
{
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void *>(&own_directory), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void read_settings(void)
{
    gpu_count = 0;
    init_result = 0;
    old_driver = false;
    unterminated_bus_ids = false;
    no_error_texts = false;
    with_thread = false;
    directory = own_directory();
    FILE *file = fopen((directory + "/settings").c_str(), "r");
    if (file == nullptr)
        return;
    char line[256];
    while (fgets(line, sizeof line, file) != nullptr) {
        line[strcspn(line, "\n")] = '\0';
        Gpu gpu = {};
        int name_at = 0;
        if (sscanf(line, "gpu %31s %u %d %n", gpu.bus_id, &gpu.celsius, &gpu.lost_after,
                   &name_at) == 3 &&
            gpu_count < kMaxGpus) {
            snprintf(gpu.name, sizeof gpu.name, "%s", line + name_at);
            gpus[gpu_count++] = gpu;
        } else if (sscanf(line, "init-fails %d", &init_result) == 1) {
        } else if (strcmp(line, "old-driver") == 0) {
            old_driver = true;
        } else if (strcmp(line, "unterminated-bus-ids") == 0) {
            unterminated_bus_ids = true;
        } else if (strcmp(line, "no-error-texts") == 0) {
            no_error_texts = true;
        } else if (strcmp(line, "thread") == 0) {
            with_thread = true;
        }
    }
    fclose(file);
}

void *run_thread(void *)
{
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    bool blocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
                   sigismember(&mask, SIGHUP) == 1;
    if (FILE *out = fopen((directory + "/thread-signals").c_str(), "w")) {
        fputs(blocked ? "blocked\n" : "open\n", out);
        fclose(out);
    }
    pthread_mutex_lock(&lock);
    thread_ready = true;
    pthread_cond_broadcast(&stop_signal);
    while (!stopping)
        pthread_cond_wait(&stop_signal, &lock);
    pthread_mutex_unlock(&lock);
    return nullptr;
}

void stop_thread(void)
{
    if (!thread_running)
        return;
    pthread_mutex_lock(&lock);
    stopping = true;
    pthread_cond_broadcast(&stop_signal);
    pthread_mutex_unlock(&lock);
    pthread_join(thread, nullptr);
    thread_running = false;
}

Gpu *gpu_of(void *device)
{
    for (int i = 0; i < gpu_count; i++)
        if (device == &gpus[i])
            return &gpus[i];
    return nullptr;
}

// "DDDD…D:BB:SS.F" across the whole field, the domain widened by zeros,
// without a NUL.
void fill_to_the_end(char *field, size_t size, unsigned domain, unsigned bus, unsigned slot,
                     unsigned function)
{
    char text[64];
    int tail = snprintf(text, sizeof text, ":%02x:%02x.%x", bus, slot, function);
    snprintf(text, sizeof text, "%0*x:%02x:%02x.%x", static_cast<int>(size) - tail, domain, bus,
             slot, function);
    memcpy(field, text, size);
}

int fill_pci_info(void *device, NvmlPciInfo *pci, bool with_long_bus_id)
{
    Gpu *gpu = gpu_of(device);
    if (init_count == 0)
        return 1; // NVML_ERROR_UNINITIALIZED
    if (gpu == nullptr || pci == nullptr)
        return 2; // NVML_ERROR_INVALID_ARGUMENT
    unsigned domain = 0, bus = 0, slot = 0, function = 0;
    sscanf(gpu->bus_id, "%x:%x:%x.%x", &domain, &bus, &slot, &function);
    snprintf(pci->bus_id_legacy, sizeof pci->bus_id_legacy, "%04x:%02x:%02x.%x", domain & 0xffff,
             bus, slot, function);
    pci->domain = domain;
    pci->bus = bus;
    pci->device = slot;
    pci->pci_device_id = 0x28e010de;
    pci->pci_subsystem_id = 0;
    if (with_long_bus_id)
        snprintf(pci->bus_id, sizeof pci->bus_id, "%s", gpu->bus_id);
    if (unterminated_bus_ids) {
        fill_to_the_end(pci->bus_id_legacy, sizeof pci->bus_id_legacy, domain, bus, slot, function);
        if (with_long_bus_id)
            fill_to_the_end(pci->bus_id, sizeof pci->bus_id, domain, bus, slot, function);
    }
    return 0;
}

} // namespace

extern "C" {

int nvmlInit_v2(void)
{
    if (init_count == 0) {
        read_settings();
        if (init_result != 0)
            return init_result;
        if (with_thread) {
            stopping = false;
            thread_ready = false;
            thread_running = pthread_create(&thread, nullptr, run_thread, nullptr) == 0;
            // Its file is written before the caller goes on.
            pthread_mutex_lock(&lock);
            while (thread_running && !thread_ready)
                pthread_cond_wait(&stop_signal, &lock);
            pthread_mutex_unlock(&lock);
        }
    }
    init_count++;
    return 0;
}

int nvmlShutdown(void)
{
    if (init_count == 0)
        return 1;
    if (--init_count == 0)
        stop_thread();
    return 0;
}

const char *nvmlErrorString(int result)
{
    if (no_error_texts)
        return nullptr;
    switch (result) {
    case 0:
        return "Success";
    case 4:
        return "Insufficient Permissions";
    case 9:
        return "Driver Not Loaded";
    case 13:
        return "Function Not Found";
    case 15:
        return "GPU is lost";
    default:
        return "Unknown Error";
    }
}

#ifndef FAKE_NVML_WITHOUT_COUNT_V2
int nvmlDeviceGetCount_v2(unsigned *count)
{
    if (init_count == 0)
        return 1;
    *count = static_cast<unsigned>(gpu_count);
    return 0;
}
#endif

int nvmlDeviceGetHandleByIndex_v2(unsigned index, void **device)
{
    if (init_count == 0)
        return 1;
    if (index >= static_cast<unsigned>(gpu_count))
        return 2;
    *device = &gpus[index];
    return 0;
}

int nvmlDeviceGetName(void *device, char *name, unsigned length)
{
    Gpu *gpu = gpu_of(device);
    if (gpu == nullptr || name == nullptr)
        return 2;
    if (strlen(gpu->name) >= length)
        return 7; // NVML_ERROR_INSUFFICIENT_SIZE
    snprintf(name, length, "%s", gpu->name);
    return 0;
}

#ifndef FAKE_NVML_WITHOUT_PCI_INFO_V3
int nvmlDeviceGetPciInfo_v3(void *device, NvmlPciInfo *pci)
{
    if (old_driver)
        return 13; // NVML_ERROR_FUNCTION_NOT_FOUND
    return fill_pci_info(device, pci, true);
}
#endif

// An older driver fills an older layout, without the second bus id field.
int nvmlDeviceGetPciInfo_v2(void *device, NvmlPciInfo *pci)
{
#ifdef FAKE_NVML_WITHOUT_PCI_INFO_V3
    return fill_pci_info(device, pci, false);
#else
    return fill_pci_info(device, pci, !old_driver);
#endif
}

int nvmlDeviceGetTemperature(void *device, int sensor, unsigned *celsius)
{
    Gpu *gpu = gpu_of(device);
    if (init_count == 0)
        return 1;
    if (gpu == nullptr || sensor != 0 || celsius == nullptr)
        return 2;
    if (gpu->lost_after >= 0 && gpu->reads >= gpu->lost_after)
        return 15; // NVML_ERROR_GPU_IS_LOST
    gpu->reads++;
    *celsius = gpu->celsius;
    return 0;
}

} // extern "C"
