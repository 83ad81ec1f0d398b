// quorvane-describe FILE
//
// Brings the sensor library (linked in) up, writes its description to FILE,
// shuts it down, and prints "secure=N", N being the kernel's AT_SECURE for
// this process: whether it runs with raised privileges. The tests run a
// set-group-ID copy of it to see what a privileged process reads.
#include <cstdio>
#include <string>

#include <sys/auxv.h>

#include "quorvane.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    printf("secure=%lu\n", getauxval(AT_SECURE));
    int status = Quorvane_Initialize();
    std::string path = argv[1];
    std::u16string wide(path.begin(), path.end());
    int dumped = Quorvane_DumpSensorsInfo(wide.c_str());
    Quorvane_Exitialize();
    printf("status=%d dumped=%d\n", status, dumped);
    return dumped == 0 ? 0 : 1;
}
