// What the firmware says this machine is: the SMBIOS chassis type, which the
// kernel shows to every user. The description's advice on a missing board
// sensor differs between a desktop's board, which usually carries a
// monitoring chip, and a notebook's, whose sensors sit behind its embedded
// controller.
#include <cstdio>
#include <cstring>

#include "state.h"

namespace quorvane {

namespace {

const char kChassisTypeFile[] = "/sys/class/dmi/id/chassis_type";

// A type is a byte (1 to 255), written in decimal; anything else is none.
int parse_chassis_type(const char *text)
{
    int type = 0;
    const char *p = text;
    for (; *p >= '0' && *p <= '9'; p++) {
        type = type * 10 + (*p - '0');
        if (type > 255)
            return 0;
    }
    if (p == text || (*p != '\0' && *p != '\n'))
        return 0;
    return type;
}

} // namespace

void read_chassis_type(void)
{
    state.chassis_type = 0;
    FILE *file = fopen(kChassisTypeFile, "re");
    if (file == nullptr)
        return; // no DMI: most ARM boards, some virtual machines
    char text[16];
    size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = '\0';
    state.chassis_type = parse_chassis_type(text);
}

} // namespace quorvane
