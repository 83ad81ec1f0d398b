// The part of NVIDIA's management library (NVML, libnvidia-ml.so.1) that the
// library uses, declared from NVML's public C API documentation. The library
// is loaded with dlopen at bring-up, so nothing links against it and no
// package depends on it; these are the types of the entry points looked up
// with dlsym.
#ifndef QUORVANE_NVML_H
#define QUORVANE_NVML_H

namespace quorvane {

// nvmlReturn_t: 0 is success; the codes the library tells apart.
enum NvmlReturn {
    kNvmlSuccess = 0,
    kNvmlErrorNoPermission = 4,
    kNvmlErrorDriverNotLoaded = 9,
    kNvmlErrorFunctionNotFound = 13,
    kNvmlErrorGpuIsLost = 15,
    kNvmlErrorLibRmVersionMismatch = 18,
};

// nvmlTemperatureSensors_t: the GPU die.
constexpr int kNvmlTemperatureGpu = 0;

// NVML_DEVICE_NAME_V2_BUFFER_SIZE: large enough for nvmlDeviceGetName.
constexpr unsigned kNvmlDeviceNameSize = 96;

// nvmlDevice_t: an opaque handle, valid from nvmlDeviceGetHandleByIndex_v2
// until nvmlShutdown.
typedef struct NvmlDeviceOpaque *NvmlDevice;

// nvmlPciInfo_t as _v3 fills it. _v2 of older drivers fills an older layout
// whose first 16 bytes are the bus id too, followed by the same numbers, so
// the first field is valid from either. Neither has a PCI function field;
// it is in the bus id text, "domain:bus:device.function".
struct NvmlPciInfo {
    char bus_id_legacy[16]; // "0000:01:00.0"
    unsigned domain;
    unsigned bus;
    unsigned device;
    unsigned pci_device_id;    // device id << 16 | vendor id
    unsigned pci_subsystem_id; // sub-system device id
    char bus_id[32];           // "00000000:01:00.0"; _v3 only
};

typedef int (*NvmlInit)(void);     // nvmlInit_v2
typedef int (*NvmlShutdown)(void); // nvmlShutdown
typedef const char *(*NvmlErrorString)(int result);
typedef int (*NvmlDeviceGetCount)(unsigned *count);                            // _v2
typedef int (*NvmlDeviceGetHandleByIndex)(unsigned index, NvmlDevice *device); // _v2
typedef int (*NvmlDeviceGetName)(NvmlDevice device, char *name, unsigned length);
typedef int (*NvmlDeviceGetPciInfo)(NvmlDevice device, NvmlPciInfo *pci); // _v3, _v2
typedef int (*NvmlDeviceGetTemperature)(NvmlDevice device, int sensor, unsigned *celsius);

} // namespace quorvane

#endif
