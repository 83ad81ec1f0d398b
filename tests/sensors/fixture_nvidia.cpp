/*
 * Adds the NVIDIA parts of a fixture machine inside the tmpfs over /sys/class.
 * begin_nvidia_fixture resets the file-scope state and sets QUORVANE_NVML_LIBRARY,
 * add_nvidia_statement handles each nvidia or nvml line during the parse, and end_nvidia_fixture
 * writes the collected settings and links the library; the calls must come in that order. Each
 * nvidia line both appends a gpu line to the settings text and builds a PCI device with a drm card
 * linked to it. This state lives between the calls and is reset only by begin_nvidia_fixture.
 */
#include "fixture_nvidia.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "fixture.h"

const char kNvmlLibrary[] = "/sys/class/fixture-nvml/libnvidia-ml.so.1";
const char kNvmlSettings[] = "/sys/class/fixture-nvml/settings";
const char kNvmlThreadSignals[] = "/sys/class/fixture-nvml/thread-signals";

namespace {

const char kNvmlDir[] = "/sys/class/fixture-nvml";
const char kDrmDir[] = "/sys/class/drm";
const char kDevicesDir[] = "/sys/class/fixture-devices";

std::string settings;
const char *stand_in;
int card_count;
// Set by any nvidia or nvml statement; without one, no library is linked.
bool wanted;
bool missing;

// /sys/class/drm/cardN/device leads to the PCI device, which has the files
// the sensor library reads: vendor, class, driver, power/runtime_status.
bool add_display(const std::string &bus_id, bool asleep, std::string *why)
{
    // sysfs names a PCI device with a 4-digit domain; NVML's has 8.
    unsigned domain = 0, bus = 0, slot = 0, function = 0;
    if (sscanf(bus_id.c_str(), "%x:%x:%x.%x", &domain, &bus, &slot, &function) != 4) {
        *why = "nvidia needs a bus id such as 00000000:01:00.0";
        return false;
    }
    char address[16];
    // 00000000:01:00.0 becomes the directory name 0000:01:00.0.
    snprintf(address, sizeof address, "%04x:%02x:%02x.%x", domain, bus, slot, function);
    std::string device = std::string(kDevicesDir) + "/" + address;
    std::string card = std::string(kDrmDir) + "/card" + std::to_string(card_count++);
    bool ok = make_dirs(device + "/power") && make_dirs(card) &&
              write_file(device + "/vendor", "0x10de\n") &&
              write_file(device + "/class", "0x030000\n") &&
              write_file(device + "/power/runtime_status", asleep ? "suspended\n" : "active\n") &&
              symlink("/sys/bus/pci/drivers/nvidia", (device + "/driver").c_str()) == 0 &&
              symlink(("../../fixture-devices/" + std::string(address)).c_str(),
                      (card + "/device").c_str()) == 0;
    return ok || fail(why, "cannot make the display device " + device);
}

bool add_gpu(std::istringstream &words, std::string *why)
{
    std::string bus_id, word, name = "NVIDIA GeForce RTX 4060";
    int celsius = -1, lost_after = -1;
    bool asleep = false;
    words >> bus_id >> celsius;
    // Optional words may come in any order after CELSIUS; the loop ends at the end of the line.
    while (words >> std::ws && !words.eof()) {
        if (words.peek() == '"') {
            words.get();
            std::getline(words, name, '"');
        } else if ((words >> word) && word == "asleep") {
            asleep = true;
        } else if (word == "lost-after") {
            words >> lost_after;
        } else {
            *why = "nvidia: unknown word " + word;
            return false;
        }
    }
    if (bus_id.empty() || celsius < 0) {
        *why = "nvidia needs BUS_ID CELSIUS";
        return false;
    }
    // nvidia 00000000:01:00.0 62 asleep adds a settings line "gpu 00000000:01:00.0 62 -1" followed
    // by the default name, because lost_after keeps -1 when no lost-after is given.
    settings += "gpu " + bus_id + " " + std::to_string(celsius) + " " + std::to_string(lost_after) +
                " " + name + "\n";
    return add_display(bus_id, asleep, why);
}

} // namespace

bool begin_nvidia_fixture(std::string *why)
{
    settings.clear();
    card_count = 0;
    wanted = false;
    missing = false;
    // Reset on every fixture, so a without-pci-v3 or without-count-v2 choice from an earlier
    // fixture does not carry over.
    stand_in = QUORVANE_NVML_STAND_IN;
    if (!make_dirs(kNvmlDir))
        return fail(why, std::string("cannot make ") + kNvmlDir);
    setenv("QUORVANE_NVML_LIBRARY", kNvmlLibrary, 1);
    return true;
}

bool add_nvidia_statement(const std::string &keyword, std::istringstream &words, std::string *why)
{
    wanted = true;
    if (keyword == "nvidia")
        return add_gpu(words, why);
    std::string setting;
    std::getline(words >> std::ws, setting);
    if (setting == "missing")
        missing = true;
    else if (setting == "without-pci-v3")
        stand_in = QUORVANE_NVML_STAND_IN_WITHOUT_PCI_V3;
    else if (setting == "without-count-v2")
        stand_in = QUORVANE_NVML_STAND_IN_WITHOUT_COUNT_V2;
    else if (setting != "present")
        settings += setting + "\n";
    return true;
}

bool end_nvidia_fixture(std::string *why)
{
    // With nvml missing, kNvmlLibrary stays absent even though QUORVANE_NVML_LIBRARY still points
    // at it.
    if (!wanted || missing)
        return true;
    if (!write_file(kNvmlSettings, settings))
        return fail(why, std::string("cannot write ") + kNvmlSettings);
    if (symlink(stand_in, kNvmlLibrary) != 0)
        return fail(why, std::string("cannot link the stand-in to ") + kNvmlLibrary);
    return true;
}

void clear_nvidia_fixture(void)
{
    unsetenv("QUORVANE_NVML_LIBRARY");
}
