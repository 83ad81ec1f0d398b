// NVIDIA's side of a fixture machine: display devices in /sys/class/drm and
// the stand-in for NVIDIA's management library with its settings, all in the
// fixture's tmpfs over /sys/class. Statements of the fixture file:
//
//   nvidia BUS_ID CELSIUS [asleep] [lost-after N] ["NAME"]
//                          an NVIDIA GPU on NVIDIA's driver: a display
//                          device /sys/class/drm/cardN (vendor 0x10de, driver
//                          nvidia, power/runtime_status "active", or
//                          "suspended" when asleep), and a GPU of the
//                          stand-in, in file order, that reads CELSIUS and
//                          is lost after N temperature reads
//   nvml missing           no library, though GPUs are declared
//   nvml present           the library, though no GPU is declared
//   nvml without-pci-v3    a library without nvmlDeviceGetPciInfo_v3
//   nvml without-count-v2  a library without nvmlDeviceGetCount_v2
//   nvml SETTING           a line of the stand-in's settings, e.g.
//                          "init-fails 9", "thread", "old-driver" (see
//                          fake_nvml.cpp)
//
// Every fixture points the sensor library's QUORVANE_NVML_LIBRARY at
// kNvmlLibrary, a path inside the fixture: the stand-in when the fixture
// declares any of the above (less "nvml missing"), else nothing at all. So
// no fixture run reaches a real NVIDIA library installed on the machine.
#ifndef QUORVANE_TEST_FIXTURE_NVIDIA_H
#define QUORVANE_TEST_FIXTURE_NVIDIA_H

#include <sstream>
#include <string>

extern const char kNvmlLibrary[];
// The stand-in's settings file and the file its thread writes.
extern const char kNvmlSettings[];
extern const char kNvmlThreadSignals[];

// Before the fixture's statements: an empty directory for the library,
// QUORVANE_NVML_LIBRARY set.
bool begin_nvidia_fixture(std::string *why);
// One "nvidia" or "nvml" statement (the keyword is read already).
bool add_nvidia_statement(const std::string &keyword, std::istringstream &words, std::string *why);
// After the statements: the settings written and the library linked in.
bool end_nvidia_fixture(std::string *why);
// Clears QUORVANE_NVML_LIBRARY; the tmpfs goes with the fixture.
void clear_nvidia_fixture(void);

#endif
