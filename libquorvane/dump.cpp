// Quorvane_DumpSensorsInfo: writes the description to a temporary file
// beside the target and renames it into place, so the target is either the
// previous file or the complete new one, never half written. A symbolic link
// is followed and stays; a file that the caller may not write stays as it is.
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

namespace {

// The temporary file's suffix: a dot and six characters.
constexpr size_t kSuffixLength = 7;
constexpr char kSuffixCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int kTemporaryTries = 100;
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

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

// Where the description goes: target itself, or, when target is a
// symbolic link, the file at the end of its chain of links, as a plain open
// follows it (a link's relative text is relative to the link's directory).
// The file need not exist. False, with errno set, for a loop or a path too
// long for out.
bool follow_links(const char *target, char *out, size_t size)
{
    if (snprintf(out, size, "%s", target) >= static_cast<int>(size)) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (int hops = 0;; hops++) {
        struct stat info = {};
        if (lstat(out, &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        if (hops == kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        char text[PATH_MAX];
        ssize_t length = readlink(out, text, sizeof text - 1);
        if (length < 0)
            return false;
        text[length] = '\0';
        const char *slash = strrchr(out, '/');
        int directory = text[0] == '/' || slash == nullptr ? 0 : static_cast<int>(slash - out + 1);
        char next[PATH_MAX];
        if (snprintf(next, sizeof next, "%.*s%s", directory, out, text) >=
            static_cast<int>(sizeof next)) {
            errno = ENAMETOOLONG;
            return false;
        }
        snprintf(out, size, "%s", next);
    }
}

// The longest file name that the file system of path's directory takes.
size_t longest_name(const char *path, size_t directory_length)
{
    char directory[PATH_MAX];
    snprintf(directory, sizeof directory, "%.*s", static_cast<int>(directory_length), path);
    long longest = pathconf(directory_length > 0 ? directory : ".", _PC_NAME_MAX);
    return longest > 0 && longest < NAME_MAX ? static_cast<size_t>(longest) : NAME_MAX;
}

// Fills temporary with a name beside file (which has no trailing slash): its
// name, cut to leave room within the file system's limit (at a character's
// start, so that the cut name is still UTF-8), and a suffix that varies with
// the time and each call. O_EXCL makes a name already taken fail; the
// caller tries again.
void name_temporary(const char *file, char *temporary, size_t size)
{
    static unsigned long long calls;
    const char *slash = strrchr(file, '/');
    size_t directory = slash == nullptr ? 0 : static_cast<size_t>(slash - file + 1);
    const char *name = file + directory;
    size_t keep = strlen(name);
    size_t longest = longest_name(file, directory);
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
    snprintf(temporary, size, "%.*s%.*s%s", static_cast<int>(directory), file,
             static_cast<int>(keep), name, suffix);
}

// Creates a new temporary file beside file, with mode 0666 less what the
// umask (or the directory's default ACL) takes, as a plain fopen would:
// the kernel applies it, so the process-wide umask is never touched.
int create_temporary(const char *file, char *temporary, size_t size)
{
    for (int tries = 0; tries < kTemporaryTries; tries++) {
        name_temporary(file, temporary, size);
        int fd =
            open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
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
// a file in its place.
bool write_into_device(const char *device)
{
    int fd = open(device, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return fd >= 0 && write_and_close(fd, false);
}

// Writes the description to target, following links, through a temporary
// file beside the file and a rename: the file is either the old one or the
// complete new one. A file that the caller may not write, a directory or
// another kind of node is left as it is.
bool write_description_file(const char *target)
{
    char file[PATH_MAX];
    if (!follow_links(target, file, sizeof file))
        return false;
    struct stat info = {};
    if (stat(file, &info) == 0) {
        if (S_ISCHR(info.st_mode))
            return write_into_device(file);
        if (!S_ISREG(info.st_mode) || faccessat(AT_FDCWD, file, W_OK, AT_EACCESS) != 0)
            return false;
    } else if (errno != ENOENT) {
        return false;
    }
    char temporary[PATH_MAX + kSuffixLength + 1];
    int fd = create_temporary(file, temporary, sizeof temporary);
    if (fd < 0)
        return false;
    if (!write_and_close(fd, true) || rename(temporary, file) != 0) {
        unlink(temporary);
        return false;
    }
    return true;
}

// Keeps where the description went, made absolute: the caller may change
// directory before the shut-down.
void remember_description(const char *target)
{
    char *kept = quorvane::state.description_path;
    size_t size = sizeof quorvane::state.description_path;
    kept[0] = '\0';
    if (target[0] == '/') {
        snprintf(kept, size, "%s", target);
    } else {
        char directory[PATH_MAX];
        if (getcwd(directory, sizeof directory) == nullptr ||
            snprintf(kept, size, "%s/%s", directory, target) >= static_cast<int>(size))
            kept[0] = '\0';
    }
    quorvane::state.failed_reads_described = failed_reads_so_far();
}

} // namespace

void quorvane::refresh_description(void)
{
    if (state.description_path[0] == '\0' || failed_reads_so_far() == state.failed_reads_described)
        return;
    state.rewriting_at_shut_down = true;
    write_description_file(state.description_path);
    state.rewriting_at_shut_down = false;
}

extern "C" int32_t QUORVANE_CALL Quorvane_DumpSensorsInfo(const char16_t *path)
{
    char target[PATH_MAX];
    if (path == nullptr || !utf8_from_utf16(path, target, sizeof target) ||
        !write_description_file(target))
        return 1;
    if (state_is_up())
        remember_description(target);
    return 0;
}
