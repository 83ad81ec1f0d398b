// sensors-to-fixture [--reversed | --canonical] [FILE]
//
// Turns what lm-sensors' sensors program printed on a machine (FILE, or
// standard input) into a fixture machine (see fixture.h) on which sensors
// prints the same chips, labels and values. With --reversed the chips come
// in the reverse order, so that hwmon numbers differ from the first
// conversion. With --canonical it prints the chips in the form in which
// two outputs of the same machine compare equal (see canonical_text).
// Lines it cannot place are told on standard error; the exit status is then
// 1, and 2 when nothing could be written.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "sensors_text.h"

int main(int argc, char **argv)
{
    bool reversed = argc > 1 && strcmp(argv[1], "--reversed") == 0;
    bool canonical = argc > 1 && strcmp(argv[1], "--canonical") == 0;
    int first = reversed || canonical ? 2 : 1;
    const char *path = argc > first ? argv[first] : nullptr;
    std::stringstream text;
    if (path != nullptr) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            fprintf(stderr, "sensors-to-fixture: cannot open %s\n", path);
            return 2;
        }
        text << in.rdbuf();
    } else {
        text << std::cin.rdbuf();
    }
    std::string unread, fixture, why;
    std::vector<PrintedChip> chips = read_sensors_text(text.str(), &unread);
    if (canonical)
        fixture = canonical_text(chips);
    else if (!write_fixture(chips, reversed, &fixture, &why)) {
        fprintf(stderr, "sensors-to-fixture: %s\n", why.c_str());
        return 2;
    }
    fputs(fixture.c_str(), stdout);
    if (!unread.empty())
        fprintf(stderr, "sensors-to-fixture: lines not understood:\n%s", unread.c_str());
    return unread.empty() ? 0 : 1;
}
