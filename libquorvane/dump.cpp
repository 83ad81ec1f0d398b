// Quorvane_DumpSensorsInfo: writes the description to a temporary file
// beside the target and renames it into place, so the target is either the
// previous file or the complete new one, never half written. A symbolic link
// is followed and stays; a file that the caller may not write stays as it is,
// and so does one that a link or a file planted by another user in a shared
// sticky directory would reach (write_place.h).
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quorvane.h"
#include "state.h"
#include "write_place.h"

namespace {

// The temporary file's suffix: a dot and six characters.
constexpr size_t kSuffixLength = 7;
constexpr char kSuffixCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kTemporaryTries = 100;

// Appends c as UTF-8; false when out is full.
bool append_utf8(char32_t c, char *out, size_t size, size_t *length)
{
    char bytes[4];
    size_t count;
    if (c < 0x80) {
        bytes[0] = static_cast<char>(c);
        count = 1;
    } else if (c < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        count = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | (c >> 18));
        bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
        count = 4;
    }
    if (*length + count >= size)
        return false;
    memcpy(out + *length, bytes, count);
    *length += count;
    return true;
}

// Converts a NUL-terminated UTF-16 path to UTF-8. False for an empty path,
// an unpaired surrogate (no UTF-8 file name matches it) or one too long.
bool utf8_from_utf16(const char16_t *text, char *out, size_t size)
{
    size_t length = 0;
    for (; *text != 0; text++) {
        char32_t c = *text;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (text[1] < 0xDC00 || text[1] > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
            text++;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (!append_utf8(c, out, size, &length))
            return false;
    }
    out[length] = '\0';
    return length > 0;
}

// The longest file name that the file system of directory takes.
size_t longest_name(int directory)
{
    long longest = fpathconf(directory, _PC_NAME_MAX);
    return longest > 0 && longest < NAME_MAX ? static_cast<size_t>(longest) : NAME_MAX;
}

// Fills temporary with a name beside the file that place names: its name,
// cut to leave room within the file system's limit (at a character's start,
// so that the cut name is still UTF-8), and a suffix that varies with the
// time and each call. O_EXCL makes a name already taken fail; the caller
// tries again.
void name_temporary(const WritePlace &place, char *temporary, size_t size)
{
    static unsigned long long calls;
    const char *name = place.name;
    size_t keep = strlen(name);
    size_t longest = longest_name(place.directory);
    size_t room = longest > kSuffixLength ? longest - kSuffixLength : 0;
    if (keep > room) {
        keep = room;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            keep--;
    }
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mixed = (static_cast<unsigned long long>(now.tv_nsec) ^
                                (static_cast<unsigned long long>(now.tv_sec) << 30) ^
                                (static_cast<unsigned long long>(getpid()) << 12) ^ ++calls) *
                               0x9E3779B97F4A7C15ULL;
    char suffix[kSuffixLength + 1] = ".";
    for (size_t i = 1; i < kSuffixLength; i++) {
        suffix[i] = kSuffixCharacters[mixed % (sizeof kSuffixCharacters - 1)];
        mixed /= sizeof kSuffixCharacters - 1;
    }
    suffix[kSuffixLength] = '\0';
    snprintf(temporary, size, "%.*s%s", static_cast<int>(keep), name, suffix);
}

// Creates a new temporary file in place's directory, with mode 0666 less
// what the umask (or the directory's default ACL) takes, as a plain fopen
// would: the kernel applies it, so the process-wide umask is never touched.
int create_temporary(const WritePlace &place, char *temporary, size_t size)
{
    for (int tries = 0; tries < kTemporaryTries; tries++) {
        name_temporary(place, temporary, size);
        int fd = openat(place.directory, temporary,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes the description to fd and closes it. A file is synced, so that
// the rename that follows never puts an empty file in place after a crash;
// a device is not (/dev/null refuses fsync).
bool write_and_close(int fd, bool sync)
{
    FILE *out = fdopen(fd, "w");
    if (out == nullptr) {
        close(fd);
        return false;
    }
    quorvane::write_description(out);
    bool written = fflush(out) == 0 && ferror(out) == 0 && (!sync || fsync(fd) == 0);
    return fclose(out) == 0 && written;
}

bool state_is_up(void)
{
    return quorvane::state.tried && quorvane::state.sensors_up;
}

long long failed_reads_so_far(void)
{
    long long failed = 0;
    for (const quorvane::Choice &choice : quorvane::state.choices)
        failed += choice.failed_reads;
    return failed;
}

// A character device, such as /dev/null that a link names, takes the
// description as it is: it holds no file to replace, and a rename would put
// a file in its place. The node that was checked is the one opened.
bool write_into_device(const WritePlace &place)
{
    int fd = reopen_write_place_file(place, O_WRONLY | O_NOCTTY);
    return fd >= 0 && write_and_close(fd, false);
}

// Writes the description to the file that place names, through a temporary
// file beside it and a rename within that directory: the file is either the
// old one or the complete new one. A file that the caller may not write, a
// directory or another kind of node is left as it is.
bool write_description_in(const WritePlace &place)
{
    // Whether a plain open could write the file: the answer by name, since
    // an empty name with AT_EMPTY_PATH needs a kernel of 5.8 or later; the
    // name is not followed, and the file is replaced, never written into.
    if (place.file >= 0) {
        if (S_ISCHR(place.file_info.st_mode))
            return write_into_device(place);
        if (!S_ISREG(place.file_info.st_mode) ||
            faccessat(place.directory, place.name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            return false;
    }
    char temporary[NAME_MAX + 1];
    int fd = create_temporary(place, temporary, sizeof temporary);
    if (fd < 0)
        return false;
    if (!write_and_close(fd, true) ||
        renameat(place.directory, temporary, place.directory, place.name) != 0) {
        unlinkat(place.directory, temporary, 0);
        return false;
    }
    return true;
}

// Keeps the directory that the description went to (taken from place) and
// its name there, for the rewrite at shut-down: a descriptor, since the
// caller may change directory meanwhile and a path may be longer than any
// that getcwd can give.
void remember_description(WritePlace *place)
{
    quorvane::forget_description();
    quorvane::state.description_directory = place->directory;
    place->directory = -1;
    snprintf(quorvane::state.description_name, sizeof quorvane::state.description_name, "%s",
             place->name);
    quorvane::state.failed_reads_described = failed_reads_so_far();
}

} // namespace

void quorvane::refresh_description(void)
{
    if (state.description_directory < 0 || failed_reads_so_far() == state.failed_reads_described)
        return;
    // The kept name is walked again with the same rules: what stands there
    // now may be a link.
    WritePlace place;
    if (!find_write_place(state.description_directory, state.description_name, &place))
        return;
    state.rewriting_at_shut_down = true;
    write_description_in(place);
    state.rewriting_at_shut_down = false;
    close_write_place(&place);
}

void quorvane::forget_description(void)
{
    if (state.description_directory >= 0)
        close(state.description_directory);
    state.description_directory = -1;
    state.description_name[0] = '\0';
}

extern "C" int32_t QUORVANE_CALL Quorvane_DumpSensorsInfo(const char16_t *path)
{
    char target[PATH_MAX];
    WritePlace place;
    if (path == nullptr || !utf8_from_utf16(path, target, sizeof target) ||
        !find_write_place(AT_FDCWD, target, &place))
        return 1;
    bool written = write_description_in(place);
    if (written && state_is_up())
        remember_description(&place);
    close_write_place(&place);
    return written ? 0 : 1;
}
