// The source configuration: the system's and the user's quorvane.conf, in
// which a line names the source of one reading (quorvane.conf(5)). Both
// files are read at every bring-up, before any chip is enumerated; their
// lines are resolved against the chips once the inputs are known.
#ifndef QUORVANE_CONFIG_H
#define QUORVANE_CONFIG_H

#include <cstddef>
#include <cstdio>

namespace quorvane {

// The two files, in rising precedence: a user's line for a reading
// replaces the system's line for it.
enum ConfigFileIndex { kSystemFile, kUserFile, kConfigFileCount };

// Bounds of what is read: a file holds a handful of lines, so a larger
// one is a mistake (or a device), and is read only this far.
inline constexpr size_t kConfigMaxFileSize = 65536;
inline constexpr size_t kConfigMaxLineLength = 1024;

enum class FileState {
    kNoPath,     // no path could be found (no home directory)
    kPrivileged, // not read: the process runs with raised privileges
    kNotFound,
    kRead,
    kUnreadable, // open or read failed; error holds errno
    kDirectory,
    kNotRegular, // a device, pipe or socket: never opened for reading
    kChanging,   // replaced by another file at each of three looks: not read
};

struct ConfigFile {
    char path[4096];
    FileState state;
    int error;      // errno for kUnreadable
    bool truncated; // larger than kConfigMaxFileSize: the rest is not read
    int lines;      // lines read
    int good_lines; // lines that name a reading and were understood
};

// What a line says of its reading.
enum class LineValue { kAbsent, kAuto, kNone, kSource };

// A chip name in libsensors' form: PREFIX-BUS-ADDRESS, I2C, SPI, HID and
// SCSI chips with a bus number between, each part but the bus's kind
// possibly "*", or PREFIX-* for every chip of a name.
struct ChipPattern {
    char prefix[64]; // empty: any prefix
    int bus_type;    // SENSORS_BUS_TYPE_*, or SENSORS_BUS_TYPE_ANY
    int bus_nr;      // or SENSORS_BUS_NR_ANY
    int addr;        // or SENSORS_CHIP_NAME_ADDR_ANY; as libsensors keeps it:
                     // a PCI address from domain 0x8000 on is negative
};

// The first line for one reading in one file.
struct SourceLine {
    LineValue value;
    int line; // line number in its file, from 1
    ChipPattern chip;
    char chip_text[64]; // the chip as written
    char input[256];    // the input's name or label, unquoted; empty: left out
};

// A complaint about a file or one of its lines, for the description.
struct ConfigMessage {
    int file;
    int line; // 0: the whole file
    char text[240];
};

// How the source configuration decided one reading.
struct ConfigDecision {
    int file;         // the deciding line's file; -1 when no line speaks of it
    bool named;       // the line's source was found and feeds the reading
    char remark[640]; // which of several matches was taken, or why the
                      // named source was not used; empty when nothing to say
};

inline constexpr int kConfigMaxMessages = 32;

struct Config {
    ConfigFile files[kConfigFileCount];
    SourceLine lines[kConfigFileCount][4]; // [file][Reading]
    ConfigMessage messages[kConfigMaxMessages];
    int message_count;
    int messages_dropped; // complaints beyond kConfigMaxMessages
    ConfigDecision decisions[4];
};

// The first byte of text that is not text as the file holds it: a control
// character other than a tab, or a byte that is not part of valid UTF-8.
// -1 when all is text.
long first_non_text(const char *text, size_t length);

// Reads both files into state.config, replacing what it held. Never fails:
// what cannot be used is kept as a message.
void read_configuration(void);

// Whether a line in force names the NVIDIA GPU at this PCI address
// ("0000:01:00.0") by a chip name whose prefix is "nvidia": consent to wake
// it when it sleeps.
bool configuration_names_nvidia_gpu(const char *pci_address);

// After enumeration: resolves the lines in force against the inputs, sets
// the choice of every reading that a line names or switches off, and
// reserves the named inputs so that the rules pick them for no other
// reading. Returns a mask of the readings so decided (bit 1 << Reading).
unsigned take_configured_sources(void);

// Whether a line in force switches a reading off with "none".
bool configuration_switches_off_any(void);

// The description file. The files, what was read and every complaint:
void write_configuration_files(FILE *out);
// "chosen by FILE:LINE" when a line's source feeds the reading; false, with
// nothing written, otherwise.
bool write_configured_origin(FILE *out, int reading);
// "none: switched off by FILE:LINE" and a newline when a line says none;
// false, with nothing written, otherwise.
bool write_switched_off(FILE *out, int reading);
// An indented line below the reading's: which of several matches the line
// took, that it said auto, or why its source was not used.
void write_configuration_decision(FILE *out, int reading);
// An indented line below an input that passed the checks: the source as a
// line names it (chip, then label, or the input's name where the label is
// not unique on its chip), to paste after "cpu = " or "fan = ".
void write_source_for_line(FILE *out, int candidate);
// Whether a line can name the candidate: no earlier chip in the library's
// order has its chip's name.
bool is_nameable(int candidate);
// The candidate's source as a line names it (chip, then label or input),
// without a newline; only for a nameable candidate.
void write_source_name(FILE *out, int candidate);

} // namespace quorvane

#endif
