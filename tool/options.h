// The command line of quorvane-sensors.
#ifndef QUORVANE_SENSORS_OPTIONS_H
#define QUORVANE_SENSORS_OPTIONS_H

// The readings to print: those named as arguments (QUORVANE_CPU ...), in
// the order asked, repeats included; none for the whole table.
struct Wanted {
    int *readings; // malloc'd by parse_options; freed by release_options
    int count;
};

struct Options {
    bool json;
    bool describe;
    // Nanoseconds between the starts of two steps; 0 for one step only.
    long long interval_ns;
    Wanted wanted;
};

// What parse_options found: go on with the options, or end the program
// with an exit status (0 after --help or --version, 2 after a usage error,
// whose message is on standard error).
enum class Parsed { kRun, kDone, kUsageError };

// Fills the zero-initialised options from the command line.
Parsed parse_options(int argc, char **argv, Options *options);
void release_options(Options *options);

// A period in seconds, a decimal with '.' whatever the locale ("2", "0.5",
// ".25"), from 0.1 to one day; false for anything else.
bool parse_interval(const char *text, long long *nanoseconds);

// A reading's name in any case ("cpu", "GPU", "Mbd", "fan"); false for
// anything else.
bool parse_reading(const char *text, int *reading);

// The reading's name as an argument and in the JSON: "cpu".
const char *reading_word(int reading);

#endif
