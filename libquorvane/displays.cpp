// NVIDIA display devices as sysfs shows them, found without NVIDIA's library
// and without waking them: whether one is there at all tells the description
// file to explain a missing library, and its runtime power state tells the
// bring-up whether a query would wake it.
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <unistd.h>

#include "state.h"

namespace quorvane {

namespace {

const char kDrmDir[] = "/sys/class/drm";
const char kNvidiaVendor[] = "0x10de";

// The first line of a sysfs file, without its newline; empty when unreadable.
void read_line(const char *path, char *out, size_t size)
{
    out[0] = '\0';
    FILE *file = fopen(path, "re");
    if (file == nullptr)
        return;
    if (fgets(out, static_cast<int>(size), file) == nullptr)
        out[0] = '\0';
    fclose(file);
    out[strcspn(out, "\n")] = '\0';
}

// The last part of the target of the link at path; empty when it is none
// or too long for out.
void read_link_name(const char *path, char *out, size_t size)
{
    char target[256];
    ssize_t length = readlink(path, target, sizeof target - 1);
    out[0] = '\0';
    if (length <= 0)
        return;
    target[length] = '\0';
    const char *slash = strrchr(target, '/');
    const char *name = slash != nullptr ? slash + 1 : target;
    size_t name_length = strlen(name);
    if (name_length < size)
        memcpy(out, name, name_length + 1);
}

// cardN, not the connectors (card0-HDMI-A-1) or render nodes.
bool is_card(const char *name)
{
    if (strncmp(name, "card", 4) != 0 || name[4] == '\0')
        return false;
    return strspn(name + 4, "0123456789") == strlen(name + 4);
}

bool is_known(const char *address)
{
    for (int d = 0; d < state.nvidia.display_count; d++)
        if (strcmp(state.nvidia.displays[d].address, address) == 0)
            return true;
    return false;
}

void add_display(const char *card)
{
    char path[512], text[64];
    snprintf(path, sizeof path, "%s/%s/device/vendor", kDrmDir, card);
    read_line(path, text, sizeof text);
    // The class of a display controller is 0x03xxxx (VGA, 3D controller).
    char device_class[64];
    snprintf(path, sizeof path, "%s/%s/device/class", kDrmDir, card);
    read_line(path, device_class, sizeof device_class);
    if (strcmp(text, kNvidiaVendor) != 0 || strncmp(device_class, "0x03", 4) != 0)
        return;
    NvidiaDisplay display = {};
    snprintf(path, sizeof path, "%s/%s/device", kDrmDir, card);
    read_link_name(path, display.address, sizeof display.address);
    if (display.address[0] == '\0' || is_known(display.address))
        return;
    snprintf(path, sizeof path, "%s/%s/device/driver", kDrmDir, card);
    read_link_name(path, display.driver, sizeof display.driver);
    snprintf(path, sizeof path, "%s/%s/device/power/runtime_status", kDrmDir, card);
    read_line(path, text, sizeof text);
    display.suspended = strcmp(text, "suspended") == 0;
    state.nvidia.displays[state.nvidia.display_count++] = display;
}

} // namespace

void find_nvidia_displays(void)
{
    state.nvidia.display_count = 0;
    DIR *dir = opendir(kDrmDir);
    if (dir == nullptr)
        return;
    int capacity = static_cast<int>(sizeof state.nvidia.displays / sizeof state.nvidia.displays[0]);
    while (const struct dirent *entry = readdir(dir)) {
        if (state.nvidia.display_count >= capacity)
            break;
        if (is_card(entry->d_name))
            add_display(entry->d_name);
    }
    closedir(dir);
}

} // namespace quorvane
