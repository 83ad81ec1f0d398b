// Finds and reads the two quorvane.conf files and parses their lines. A
// line that cannot be understood is skipped and told; the others stand, so
// one typo never undoes the user's word on the other readings.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state.h"

#ifndef QUORVANE_SYSTEM_CONFIG_PATH
#define QUORVANE_SYSTEM_CONFIG_PATH ""
#endif
#ifndef QUORVANE_LIBDIR_TO_CONFIG
#define QUORVANE_LIBDIR_TO_CONFIG "../etc/quorvane.conf"
#endif

namespace quorvane {

namespace {

// A system package's file lies at a fixed place; any other install finds
// its own under its prefix, relative to the directory of the library.
const char kFixedSystemPath[] = QUORVANE_SYSTEM_CONFIG_PATH;
const char kLibdirToConfig[] = QUORVANE_LIBDIR_TO_CONFIG;
// Names another system file: for trying a file before installing it, and
// for tests, which never read the machine's own. Ignored, like every
// variable here, by a process with raised privileges.
const char kSystemVariable[] = "QUORVANE_SYSTEM_CONFIG";
const char kFileName[] = "quorvane.conf";
const char kByteOrderMark[] = "\xEF\xBB\xBF";

void complain(int file, int line, const char *format, ...) __attribute__((format(printf, 3, 4)));

void complain(int file, int line, const char *format, ...)
{
    Config &config = state.config;
    if (config.message_count >= kConfigMaxMessages) {
        config.messages_dropped++;
        return;
    }
    ConfigMessage &message = config.messages[config.message_count++];
    message.file = file;
    message.line = line;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message.text, sizeof message.text, format, arguments);
    va_end(arguments);
}

// At most 40 bytes of text for a message, anything but printable ASCII
// shown as '?', so that a message never carries a control byte.
const char *excerpt(const char *text, size_t length, char *out, size_t size)
{
    size_t n = 0;
    for (size_t i = 0; i < length && n + 4 < size && i < 40; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out[n++] = c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    if (length > 40 && n + 4 < size) {
        memcpy(out + n, "...", 3);
        n += 3;
    }
    out[n] = '\0';
    return out;
}

// Removes "." and "dir/.." from an absolute path, in place.
void tidy_path(char *path)
{
    char *parts[512];
    int count = 0;
    char *saved = nullptr;
    for (char *part = strtok_r(path + 1, "/", &saved); part != nullptr;
         part = strtok_r(nullptr, "/", &saved)) {
        if (strcmp(part, ".") == 0)
            continue;
        if (strcmp(part, "..") == 0) {
            count -= count > 0 ? 1 : 0;
            continue;
        }
        if (count < 512)
            parts[count++] = part;
    }
    char tidy[PATH_MAX];
    size_t length = 0;
    tidy[0] = '\0';
    for (int p = 0; p < count; p++)
        length += snprintf(tidy + length, length < sizeof tidy ? sizeof tidy - length : 0, "/%s",
                           parts[p]);
    snprintf(path, PATH_MAX, "%s", count == 0 ? "/" : tidy);
}

// The system file: the fixed path of a system package, or etc/quorvane.conf
// under the prefix of the install that holds this library (the program
// finds the library relative to itself, so the install may lie anywhere).
bool find_system_path(char *out, size_t size)
{
    const char *chosen = secure_getenv(kSystemVariable);
    if (chosen != nullptr && chosen[0] != '\0')
        return static_cast<size_t>(snprintf(out, size, "%s", chosen)) < size;
    if (kFixedSystemPath[0] != '\0')
        return static_cast<size_t>(snprintf(out, size, "%s", kFixedSystemPath)) < size;
    Dl_info info;
    char library[PATH_MAX];
    if (dladdr(reinterpret_cast<void *>(&read_configuration), &info) == 0 ||
        info.dli_fname == nullptr || realpath(info.dli_fname, library) == nullptr)
        return false;
    char *slash = strrchr(library, '/');
    if (slash == nullptr)
        return false;
    *slash = '\0';
    char path[PATH_MAX];
    if (static_cast<size_t>(snprintf(path, sizeof path, "%s/%s", library, kLibdirToConfig)) >=
        sizeof path)
        return false;
    tidy_path(path);
    return static_cast<size_t>(snprintf(out, size, "%s", path)) < size;
}

// The user's file: $XDG_CONFIG_HOME/quorvane.conf, else
// ~/.config/quorvane.conf. A relative XDG_CONFIG_HOME is ignored: an XDG
// base directory is an absolute path, and a relative one would depend on
// the directory the program happens to run in.
bool find_user_path(char *out, size_t size)
{
    const char *config_home = secure_getenv("XDG_CONFIG_HOME");
    if (config_home != nullptr && config_home[0] == '/')
        return static_cast<size_t>(snprintf(out, size, "%s/%s", config_home, kFileName)) < size;
    const char *home = secure_getenv("HOME");
    struct passwd entry, *found = nullptr;
    char buffer[4096];
    if ((home == nullptr || home[0] != '/') &&
        getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        home = found->pw_dir;
    if (home == nullptr || home[0] != '/')
        return false;
    return static_cast<size_t>(snprintf(out, size, "%s/.config/%s", home, kFileName)) < size;
}

// ---- Lines ----

struct Cursor {
    const char *at;
    const char *end;
};

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

void skip_blanks(Cursor *cursor)
{
    while (cursor->at < cursor->end && is_blank(*cursor->at))
        cursor->at++;
}

bool at_end(Cursor *cursor)
{
    skip_blanks(cursor);
    return cursor->at == cursor->end || *cursor->at == '#';
}

// A word (up to a blank, '#', '"', or for a reading's name '=') or a
// quoted string, in which \" and \\ stand for " and \. Its text goes to out;
// false with a reason in why when it is malformed or longer than out.
bool read_token(Cursor *cursor, bool stop_at_equals, char *out, size_t size, bool *quoted,
                const char **why)
{
    size_t n = 0;
    *quoted = cursor->at < cursor->end && *cursor->at == '"';
    if (!*quoted) {
        while (cursor->at < cursor->end && !is_blank(*cursor->at) && *cursor->at != '#' &&
               *cursor->at != '"' && !(stop_at_equals && *cursor->at == '=')) {
            if (n + 1 >= size) {
                *why = "is too long";
                return false;
            }
            out[n++] = *cursor->at++;
        }
        out[n] = '\0';
        return true;
    }
    cursor->at++;
    for (;;) {
        if (cursor->at == cursor->end) {
            *why = "has a quote that is not closed";
            return false;
        }
        char c = *cursor->at++;
        if (c == '"')
            break;
        if (c == '\\') {
            if (cursor->at == cursor->end || (*cursor->at != '"' && *cursor->at != '\\')) {
                *why = "has a backslash in quotes before something other than \" or \\";
                return false;
            }
            c = *cursor->at++;
        }
        if (n + 1 >= size) {
            *why = "is too long";
            return false;
        }
        out[n++] = c;
    }
    out[n] = '\0';
    if (n == 0) {
        *why = "has an empty quoted name";
        return false;
    }
    return true;
}

bool same_word(const char *a, const char *b)
{
    return strcasecmp(a, b) == 0;
}

// A bus number in decimal or an address in hex, of up to eight digits,
// read as unsigned. libsensors keeps a PCI address, domain << 16 | bus << 8
// | slot << 3 | function, in an int: from domain 0x8000 on it is negative,
// and the chip's name shows its unsigned digits (amdgpu-pci-8ef60300).
// strtol would stop such digits at LONG_MAX where a long has 32 bits.
bool parse_number(const char *text, int base, int *out)
{
    if (text[0] == '\0' || strlen(text) > 8)
        return false;
    char *end = nullptr;
    unsigned long long value = strtoull(text, &end, base);
    if (*end != '\0' || text[0] == '-' || text[0] == '+' || is_blank(text[0]))
        return false;
    *out = static_cast<int>(static_cast<uint32_t>(value));
    return true;
}

struct BusWord {
    const char *word;
    int type;
    bool numbered; // a bus number follows the kind
};

const BusWord kBusWords[] = {
    {"i2c", SENSORS_BUS_TYPE_I2C, true},          {"isa", SENSORS_BUS_TYPE_ISA, false},
    {"pci", SENSORS_BUS_TYPE_PCI, false},         {"spi", SENSORS_BUS_TYPE_SPI, true},
    {"virtual", SENSORS_BUS_TYPE_VIRTUAL, false}, {"acpi", SENSORS_BUS_TYPE_ACPI, false},
    {"hid", SENSORS_BUS_TYPE_HID, true},          {"mdio", SENSORS_BUS_TYPE_MDIO, false},
    {"scsi", SENSORS_BUS_TYPE_SCSI, true},        {"*", SENSORS_BUS_TYPE_ANY, false},
};

// The part of text up to the next '-' (or its end) into out.
const char *next_part(const char *text, char *out, size_t size)
{
    size_t n = strcspn(text, "-");
    if (n >= size)
        n = size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
    return text[n] == '-' ? text + n + 1 : nullptr;
}

// A chip name in libsensors' form (see ChipPattern).
bool parse_chip(const char *text, ChipPattern *chip)
{
    *chip = ChipPattern{"", SENSORS_BUS_TYPE_ANY, SENSORS_BUS_NR_ANY, SENSORS_CHIP_NAME_ADDR_ANY};
    char part[64];
    const char *rest = next_part(text, part, sizeof part);
    if (rest == nullptr || part[0] == '\0' || strpbrk(part, "?[]") != nullptr ||
        (strchr(part, '*') != nullptr && strcmp(part, "*") != 0))
        return false;
    if (strcmp(part, "*") != 0)
        snprintf(chip->prefix, sizeof chip->prefix, "%s", part);
    if (strcmp(rest, "*") == 0)
        return true;
    rest = next_part(rest, part, sizeof part);
    const BusWord *bus = nullptr;
    for (const BusWord &word : kBusWords)
        if (strcmp(word.word, part) == 0)
            bus = &word;
    if (rest == nullptr || bus == nullptr)
        return false;
    chip->bus_type = bus->type;
    if (bus->numbered) {
        rest = next_part(rest, part, sizeof part);
        if (rest == nullptr || (strcmp(part, "*") != 0 && !parse_number(part, 10, &chip->bus_nr)))
            return false;
    }
    if (strcmp(rest, "*") == 0)
        return true;
    return parse_number(rest, 16, &chip->addr);
}

void parse_line(int file, int number, const char *text, size_t length)
{
    char shown[64];
    if (length > 0 && text[length - 1] == '\r')
        length--; // a file written on Windows
    if (length > kConfigMaxLineLength) {
        complain(file, number, "the line is %zu bytes long, longer than %zu: skipped", length,
                 kConfigMaxLineLength);
        return;
    }
    long bad = first_non_text(text, length);
    if (bad >= 0) {
        complain(file, number,
                 "byte 0x%02x at column %ld is not text (the file is UTF-8 text): the line is "
                 "skipped",
                 static_cast<unsigned char>(text[bad]), bad + 1);
        return;
    }
    Cursor cursor = {text, text + length};
    if (at_end(&cursor))
        return;
    char word[16];
    bool quoted = false;
    const char *why = nullptr;
    int reading = -1;
    const char *start = cursor.at;
    if (read_token(&cursor, true, word, sizeof word, &quoted, &why) && !quoted)
        for (int r = 0; r < kReadingCount; r++)
            if (same_word(word, kReadingWords[r]))
                reading = r;
    if (reading < 0) {
        const char *stop = start;
        while (stop < cursor.end && !is_blank(*stop) && *stop != '=' && *stop != '#')
            stop++;
        complain(file, number, "unknown reading \"%s\": a line starts with cpu, gpu, mbd or fan",
                 excerpt(start, static_cast<size_t>(stop - start), shown, sizeof shown));
        return;
    }
    skip_blanks(&cursor);
    if (cursor.at == cursor.end || *cursor.at != '=') {
        complain(file, number, "no '=' after %s", kReadingWords[reading]);
        return;
    }
    cursor.at++;
    if (at_end(&cursor)) {
        complain(file, number, "nothing after \"%s =\": name a source, auto or none",
                 kReadingWords[reading]);
        return;
    }
    SourceLine line = {};
    line.line = number;
    start = cursor.at;
    if (!read_token(&cursor, false, line.chip_text, sizeof line.chip_text, &quoted, &why)) {
        complain(file, number, "the chip name %s", why);
        return;
    }
    if (!quoted && (same_word(line.chip_text, "auto") || same_word(line.chip_text, "none"))) {
        line.value = same_word(line.chip_text, "auto") ? LineValue::kAuto : LineValue::kNone;
    } else if (!parse_chip(line.chip_text, &line.chip)) {
        complain(file, number,
                 "\"%s\" is not a chip name: write it as sensorinfo.txt shows it "
                 "(k10temp-pci-00c3), or with * for a part (nct6798-isa-*)",
                 excerpt(start, static_cast<size_t>(cursor.at - start), shown, sizeof shown));
        return;
    } else {
        line.value = LineValue::kSource;
        if (!at_end(&cursor) &&
            !read_token(&cursor, false, line.input, sizeof line.input, &quoted, &why)) {
            complain(file, number, "the input %s", why);
            return;
        }
    }
    if (!at_end(&cursor)) {
        complain(
            file, number,
            "unexpected \"%s\" at column %ld (quote a label that has spaces: \"CPU Fan\")",
            excerpt(cursor.at, static_cast<size_t>(cursor.end - cursor.at), shown, sizeof shown),
            static_cast<long>(cursor.at - text) + 1);
        return;
    }
    SourceLine &slot = state.config.lines[file][reading];
    if (slot.value != LineValue::kAbsent) {
        complain(file, number, "a second line for %s: line %d stands, this one is skipped",
                 kReadingWords[reading], slot.line);
        return;
    }
    slot = line;
    state.config.files[file].good_lines++;
}

void parse_text(int file, const char *text, size_t length, bool truncated)
{
    int number = 0;
    size_t at = 0;
    while (at < length) {
        const char *line = text + at;
        const char *newline = static_cast<const char *>(memchr(line, '\n', length - at));
        size_t line_length = newline != nullptr ? static_cast<size_t>(newline - line) : length - at;
        number++;
        if (newline == nullptr && truncated) {
            complain(file, number,
                     "the file goes on beyond %zu bytes: this line and the rest "
                     "are not read",
                     kConfigMaxFileSize);
            break;
        }
        parse_line(file, number, line, line_length);
        at += line_length + 1;
    }
    state.config.files[file].lines = number;
}

// The state of a file whose stat or open failed, from errno.
void note_failure(ConfigFile &file)
{
    file.error = errno;
    bool missing = errno == ENOENT || errno == ENOTDIR;
    file.state = missing ? FileState::kNotFound : FileState::kUnreadable;
}

// The state of a file that is not a regular one, from its mode.
FileState state_of_other(mode_t mode)
{
    return S_ISDIR(mode) ? FileState::kDirectory : FileState::kNotRegular;
}

// Opens the file at path for reading when it is a regular file; -1, with
// file's state and error set, otherwise. Nothing else is ever opened:
// opening a device acts on it (a watchdog starts, a serial port's lines
// change) and opening a pipe for reading releases a writer that waits on
// it. So the path is looked at first; the open then can neither block nor
// take a terminal, should something else have been put there meanwhile;
// and the descriptor must still be the regular file that was looked at.
// A file replaced in between (an editor saving it) is looked at again.
int open_regular(ConfigFile &file)
{
    for (int attempt = 0; attempt < 3; attempt++) {
        struct stat before, after;
        if (stat(file.path, &before) != 0) {
            note_failure(file);
            return -1;
        }
        if (!S_ISREG(before.st_mode)) {
            file.state = state_of_other(before.st_mode);
            return -1;
        }
        int fd = open(file.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            note_failure(file);
            return -1;
        }
        if (fstat(fd, &after) != 0) {
            note_failure(file);
            close(fd);
            return -1;
        }
        if (!S_ISREG(after.st_mode)) {
            file.state = state_of_other(after.st_mode);
            close(fd);
            return -1;
        }
        if (after.st_dev == before.st_dev && after.st_ino == before.st_ino) {
            // Reads of a regular file never block; the flag only guarded the
            // open.
            int flags = fcntl(fd, F_GETFL);
            if (flags != -1)
                fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            return fd;
        }
        close(fd);
    }
    file.state = FileState::kChanging;
    return -1;
}

// Reads all of a regular file, up to kConfigMaxFileSize bytes, into a
// buffer of that size. Only regular files are read: a pipe would block
// and a device may never end.
void read_file(int which)
{
    ConfigFile &file = state.config.files[which];
    int fd = open_regular(file);
    if (fd < 0)
        return;
    char *text = static_cast<char *>(malloc(kConfigMaxFileSize));
    size_t length = 0;
    bool failed = text == nullptr;
    file.error = text == nullptr ? ENOMEM : 0;
    while (!failed && length < kConfigMaxFileSize) {
        ssize_t got = read(fd, text + length, kConfigMaxFileSize - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failed = true;
            file.error = errno;
        }
        if (got <= 0)
            break;
        length += static_cast<size_t>(got);
    }
    char more;
    if (!failed && length == kConfigMaxFileSize && read(fd, &more, 1) > 0)
        file.truncated = true;
    close(fd);
    if (failed) {
        file.state = FileState::kUnreadable;
    } else {
        file.state = FileState::kRead;
        // Editors on other systems start a UTF-8 file with a byte-order
        // mark; it belongs to no line.
        size_t mark = length >= 3 && memcmp(text, kByteOrderMark, 3) == 0 ? 3 : 0;
        parse_text(which, text + mark, length - mark, file.truncated);
    }
    free(text);
}

} // namespace

long first_non_text(const char *line, size_t length)
{
    for (size_t i = 0; i < length;) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7f)
                return static_cast<long>(i);
            i++;
            continue;
        }
        // Lead bytes and the range of the byte after them (RFC 3629): no
        // overlong forms, no surrogates, nothing beyond U+10FFFF.
        size_t more = 0;
        unsigned char low = 0x80, high = 0xbf;
        if (c >= 0xc2 && c <= 0xdf)
            more = 1;
        else if (c >= 0xe0 && c <= 0xef)
            more = 2, low = c == 0xe0 ? 0xa0 : 0x80, high = c == 0xed ? 0x9f : 0xbf;
        else if (c >= 0xf0 && c <= 0xf4)
            more = 3, low = c == 0xf0 ? 0x90 : 0x80, high = c == 0xf4 ? 0x8f : 0xbf;
        if (more == 0 || i + more >= length)
            return static_cast<long>(i);
        unsigned char next = static_cast<unsigned char>(line[i + 1]);
        if (next < low || next > high)
            return static_cast<long>(i);
        for (size_t k = 2; k <= more; k++)
            if ((static_cast<unsigned char>(line[i + k]) & 0xc0) != 0x80)
                return static_cast<long>(i);
        i += more + 1;
    }
    return -1;
}

void read_configuration(void)
{
    state.config = Config{};
    Config &config = state.config;
    for (ConfigFile &file : config.files)
        file.state = FileState::kNotFound;
    for (ConfigDecision &decision : config.decisions)
        decision.file = -1;
    if (find_system_path(config.files[kSystemFile].path, sizeof config.files[kSystemFile].path))
        read_file(kSystemFile);
    else
        config.files[kSystemFile].state = FileState::kNoPath;
    // A set-user-ID program (and the like) would read a file that the user
    // who starts it controls: the user's file is only for the user's own
    // programs.
    if (getauxval(AT_SECURE) != 0)
        config.files[kUserFile].state = FileState::kPrivileged;
    else if (find_user_path(config.files[kUserFile].path, sizeof config.files[kUserFile].path))
        read_file(kUserFile);
    else
        config.files[kUserFile].state = FileState::kNoPath;
}

} // namespace quorvane
