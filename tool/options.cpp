/*
 * Turns the command line into Options. getopt_long handles the flags, and parse_interval turns the
 * --interval text into nanoseconds. The remaining arguments go through parse_reading into a
 * malloc'd list, which release_options frees. Errors print a message and the usage text on
 * standard error and give kUsageError, while --help and --version print on standard output and
 * give kDone. The --describe conflict is checked only after every option and reading has been
 * read, so it holds whatever order they come in.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <getopt.h>

#include "quorvane_ext.h"

#ifndef QUORVANE_VERSION
// The version that --version prints when the build defines none.
#define QUORVANE_VERSION "?"
#endif

namespace {

// Indexed by reading number: parse_reading returns the index of the word it matches, and
// reading_word reads the word back by that index.
constexpr const char *kReadingWords[QUORVANE_READING_COUNT] = {"cpu", "gpu", "mbd", "fan"};
constexpr long long kSecond = 1000000000LL;
// 0.1 s is 100000000 ns, the smallest period parse_interval accepts.
constexpr long long kShortestInterval = kSecond / 10;
// One day is 86400000000000 ns, far inside the range of long long.
constexpr long long kLongestInterval = 86400 * kSecond;

constexpr char kUsage[] = "Usage: quorvane-sensors [--json] [--interval SECONDS] [READING...]\n"
                          "       quorvane-sensors --describe\n";

void print_help(void)
{
    printf("%s", kUsage);
    printf("\n"
           "Prints the temperatures of the CPU, the GPU and the mainboard (MBD) and the\n"
           "speed of the fan (FAN) as the Quorvane sensor library picks them, with the\n"
           "chip and input that each comes from.\n"
           "\n"
           "READING is cpu, gpu, mbd or fan, in any case: each one named prints its\n"
           "value alone, as a whole number on a line of its own, in the order named;\n"
           "one without a value prints an empty line, and the status is then 1.\n"
           "\n"
           "  -j, --json              print one JSON object (one per line with --interval)\n"
           "  -i, --interval SECONDS  print again every SECONDS (0.1 or more) until\n"
           "                          interrupted\n"
           "  -d, --describe          print the library's description of this machine:\n"
           "                          every chip and input, and why each was or was not\n"
           "                          picked\n"
           "  -h, --help              print this help and exit\n"
           "  -V, --version           print the version and exit\n"
           "\n"
           "To change a pick, name the input in quorvane.conf; see quorvane-sensors(1)\n"
           "and quorvane.conf(5).\n"
           "Exit status: 0 when everything asked was printed, 1 when the library could\n"
           "not come up or a reading named has no value, 2 for a usage error.\n");
}

// Says what is wrong (message, with text in quotes when given), then how
// the command is used.
Parsed usage_error(const char *message, const char *text = nullptr)
{
    if (text != nullptr)
        fprintf(stderr, "quorvane-sensors: %s '%s'\n", message, text);
    else
        fprintf(stderr, "quorvane-sensors: %s\n", message);
    // The usage text follows every message, so each error shows how the command is used.
    fprintf(stderr, "%sTry 'quorvane-sensors --help' for more.\n", kUsage);
    return Parsed::kUsageError;
}

} // namespace

void release_options(Options *options)
{
    free(options->wanted.readings);
    options->wanted = Wanted{};
}

// reading must be an index from 0 to QUORVANE_READING_COUNT - 1, as parse_reading gives.
const char *reading_word(int reading)
{
    return kReadingWords[reading];
}

bool parse_reading(const char *text, int *reading)
{
    // strcasecmp makes "GPU" and "Mbd" match; on no match *reading is left as it was.
    for (int r = 0; r < QUORVANE_READING_COUNT; r++) {
        if (strcasecmp(text, kReadingWords[r]) == 0) {
            *reading = r;
            return true;
        }
    }
    return false;
}

bool parse_interval(const char *text, long long *nanoseconds)
{
    // scale starts at one second and shrinks tenfold per fraction digit. For example, "0.25" gives
    // 200000000 + 50000000 = 250000000 ns.
    long long whole = 0, fraction = 0, scale = kSecond;
    bool digits = false, dropped = false;
    const char *at = text;
    for (; *at >= '0' && *at <= '9'; at++) {
        whole = whole * 10 + (*at - '0');
        digits = true;
        // Stops as soon as the whole part passes 86400, so whole * kSecond below cannot overflow;
        // "86401" fails at its last digit.
        if (whole > kLongestInterval / kSecond)
            return false;
    }
    if (*at == '.') {
        for (at++; *at >= '0' && *at <= '9'; at++) {
            // Digits beyond the nanosecond are read and dropped.
            if (scale >= 10) {
                scale /= 10;
                fraction += (*at - '0') * scale;
            } else {
                dropped = dropped || *at != '0';
            }
            digits = true;
        }
    }
    long long total = whole * kSecond + fraction;
    // ".5" passes because fraction digits count as digits. ".", "-1", " 2" and "1e3" fail.
    // "86400.0000000001" sums to exactly one day but fails through dropped.
    if (!digits || *at != '\0' || total < kShortestInterval || total > kLongestInterval ||
        (dropped && total == kLongestInterval))
        return false;
    *nanoseconds = total;
    return true;
}

Parsed parse_options(int argc, char **argv, Options *options)
{
    static const struct option kLong[] = {
        {"json", no_argument, nullptr, 'j'},     {"interval", required_argument, nullptr, 'i'},
        {"describe", no_argument, nullptr, 'd'}, {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},  {nullptr, 0, nullptr, 0},
    };
    // getopt stays silent, so every message comes from usage_error with its own wording.
    opterr = 0;
    int option;
    // The leading ':' makes a missing argument return ':' rather than '?', which keeps it apart
    // from an unknown option.
    while ((option = getopt_long(argc, argv, ":ji:dhV", kLong, nullptr)) != -1) {
        switch (option) {
        case 'j':
            options->json = true;
            break;
        case 'i':
            if (!parse_interval(optarg, &options->interval_ns))
                return usage_error("--interval takes seconds from 0.1 to 86400, such as 2 or "
                                   "0.5, not",
                                   optarg);
            break;
        case 'd':
            options->describe = true;
            break;
        case 'h':
            print_help();
            return Parsed::kDone;
        case 'V':
            printf("quorvane-sensors (quorvane-demo) %s\n", QUORVANE_VERSION);
            return Parsed::kDone;
        case ':':
            // argv[optind - 1] is the option word that lacked its seconds, "-i" or "--interval".
            return usage_error("missing seconds after", argv[optind - 1]);
        default: {
            // A long option names itself: unknown (optopt 0) or given a
            // value ("--json=1"). A short one may stand in a cluster
            // ("-xj", where optind has not moved on yet), so it is named
            // alone.
            const char *word = argv[optind - 1];
            char short_option[3] = {'-', static_cast<char>(optopt), '\0'};
            bool long_option = strncmp(word, "--", 2) == 0;
            if (long_option && strchr(word, '=') != nullptr)
                return usage_error("option takes no value", word);
            if (long_option && optopt == 0)
                return usage_error("unknown option", word);
            return usage_error("unknown option", short_option);
        }
        }
    }
    // One slot per remaining argument. count grows only as readings are stored, so it never passes
    // argc - optind. With no arguments readings stays null and count 0, which means the whole
    // table.
    if (optind < argc) {
        options->wanted.readings =
            static_cast<int *>(malloc(sizeof(int) * static_cast<size_t>(argc - optind)));
        if (options->wanted.readings == nullptr) {
            fprintf(stderr, "quorvane-sensors: out of memory\n");
            // Reported as kUsageError, so the program ends as it does after a usage error.
            return Parsed::kUsageError;
        }
    }
    for (int i = optind; i < argc; i++) {
        int reading;
        // An unknown word stops parsing. The readings already stored stay in options for
        // release_options to free.
        if (!parse_reading(argv[i], &reading))
            return usage_error("unknown reading (cpu, gpu, mbd or fan):", argv[i]);
        // Repeats are kept: "cpu cpu" stores two entries.
        options->wanted.readings[options->wanted.count++] = reading;
    }
    // interval_ns is 0 only when --interval was not given, since parse_interval never yields less
    // than 0.1 s.
    if (options->describe &&
        (options->json || options->interval_ns != 0 || options->wanted.count > 0))
        return usage_error("--describe takes no other option and no reading");
    return Parsed::kRun;
}
