// The walk of a path to the file to be written, with the rules of shared
// sticky directories applied at every link and to the file (write_place.h).
#include "write_place.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// A sticky directory that others may write, where anyone who may write it
// can plant a link or a file but remove only their own: /tmp, /var/tmp.
// The kernel's link rule counts only a directory that everyone may write
// (level 1); its rule for files at level 2 counts a group's too. Both rules
// here count a group's: each member of the group can plant a name there as
// anyone can in /tmp, and the rules refuse only what a third user left, so
// the caller's own files and links, and the directory owner's, still work.
bool is_shared_sticky(const struct stat &directory)
{
    return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Whether a name there belongs to someone the caller trusts: the caller
// (the effective user, whom the kernel's rules call the follower) or the
// directory's owner, who could replace any entry anyway.
bool is_trusted_owner(const struct stat &directory, uid_t owner)
{
    return owner == geteuid() || owner == directory.st_uid;
}

// The kernel's protected_symlinks rule, whatever the setting.
bool may_follow(const struct stat &directory, const struct stat &link)
{
    return !is_shared_sticky(directory) || is_trusted_owner(directory, link.st_uid);
}

bool fail(WritePlace *place, int error)
{
    close_write_place(place);
    errno = error;
    return false;
}

// Makes the directory at descriptor next the walk's current one; closes
// next and fails when it cannot be examined.
bool enter(WritePlace *place, int next)
{
    struct stat info = {};
    if (next < 0)
        return false;
    if (fstat(next, &info) != 0) {
        int error = errno;
        close(next);
        errno = error;
        return false;
    }
    if (place->directory >= 0)
        close(place->directory);
    place->directory = next;
    place->directory_info = info;
    return true;
}

int open_directory(int at, const char *name)
{
    return openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Puts the text of the link at descriptor link in front of remaining, the
// part of the path after the link, into rest (PATH_MAX bytes). remaining
// may point into rest.
bool expand_link(int link, const char *remaining, char *rest)
{
    char text[PATH_MAX];
    ssize_t length = readlinkat(link, "", text, sizeof text);
    if (length < 0)
        return false;
    if (length == 0) {
        errno = ENOENT; // as the kernel treats an empty link
        return false;
    }
    if (static_cast<size_t>(length) >= sizeof text) {
        errno = ENAMETOOLONG;
        return false;
    }
    text[length] = '\0';
    char joined[PATH_MAX];
    if (snprintf(joined, sizeof joined, "%s%s", text, remaining) >=
        static_cast<int>(sizeof joined)) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(rest, joined, strlen(joined) + 1);
    return true;
}

// Copies the next name of the path at *next into name (NAME_MAX + 1
// bytes) and moves *next past it; *last tells whether nothing but slashes
// follows. Returns 0, or why the path names no file that could be written:
// "/", "dir/", "dir/." and "dir/.." name directories, which no file
// replaces.
int take_name(const char **next, char *name, bool *last)
{
    while (**next == '/')
        (*next)++;
    size_t length = strcspn(*next, "/");
    const char *after = *next + length;
    *last = after[strspn(after, "/")] == '\0';
    if (length == 0 || (*last && *after == '/'))
        return EISDIR;
    if (length > NAME_MAX)
        return ENAMETOOLONG;
    memcpy(name, *next, length);
    name[length] = '\0';
    if (*last && (strcmp(name, ".") == 0 || strcmp(name, "..") == 0))
        return EISDIR;
    *next = after;
    return 0;
}

// Follows the link at descriptor node, met in the walk's current directory,
// with remaining the part of the path after it: the link's text and
// remaining become what is left to walk in rest. Returns 0, or why not.
int follow_link(WritePlace *place, int node, const struct stat &link, int *links,
                const char *remaining, char *rest)
{
    if (!may_follow(place->directory_info, link))
        return EACCES;
    if (++*links > kMaxLinks)
        return ELOOP;
    if (!expand_link(node, remaining, rest))
        return errno;
    // Absolute text starts again at the root.
    if (rest[0] == '/' && !enter(place, open_directory(AT_FDCWD, "/")))
        return errno;
    return 0;
}

// Ends the walk at the last name: a file to create when there is none, else
// the file that the rules let the caller write over.
bool settle(WritePlace *place, const char *name, int node, const struct stat &info)
{
    snprintf(place->name, sizeof place->name, "%s", name);
    if (node < 0)
        return true;
    place->file = node;
    place->file_info = info;
    if (S_ISDIR(info.st_mode))
        return fail(place, EISDIR);
    if (!may_write_over(place->directory_info, info))
        return fail(place, EACCES);
    return true;
}

} // namespace

bool find_write_place(int start, const char *path, WritePlace *place)
{
    *place = WritePlace{-1, {}, "", -1, {}};
    char rest[PATH_MAX]; // what remains to walk
    if (path[0] == '\0')
        return fail(place, ENOENT);
    if (strlen(path) >= sizeof rest)
        return fail(place, ENAMETOOLONG);
    memcpy(rest, path, strlen(path) + 1);
    bool absolute = path[0] == '/';
    if (!enter(place, open_directory(absolute ? AT_FDCWD : start, absolute ? "/" : ".")))
        return fail(place, errno);

    int links = 0;
    const char *next = rest;
    for (;;) {
        char name[NAME_MAX + 1];
        bool last = false;
        int error = take_name(&next, name, &last);
        if (error != 0)
            return fail(place, error);
        if (strcmp(name, ".") == 0)
            continue;
        if (strcmp(name, "..") == 0) {
            // The kernel's own ".." of that directory: it stays at the root
            // and crosses mount points.
            if (!enter(place, open_directory(place->directory, "..")))
                return fail(place, errno);
            continue;
        }

        // Never through a link: the walk reads each one itself.
        int node = openat(place->directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat info = {};
        if (node < 0 && errno == ENOENT && last)
            return settle(place, name, -1, info);
        if (node < 0 || fstat(node, &info) != 0) {
            error = errno;
            if (node >= 0)
                close(node);
            return fail(place, error);
        }
        if (S_ISLNK(info.st_mode)) {
            error = follow_link(place, node, info, &links, next, rest);
            close(node);
            if (error != 0)
                return fail(place, error);
            next = rest;
        } else if (last) {
            return settle(place, name, node, info);
        } else if (!S_ISDIR(info.st_mode)) {
            close(node);
            return fail(place, ENOTDIR);
        } else if (!enter(place, node)) {
            return fail(place, errno);
        }
    }
}

bool may_write_over(const struct stat &directory, const struct stat &file)
{
    if (!is_shared_sticky(directory))
        return true;
    // A planted hard link to a file of the caller's has the caller's owner:
    // only its count of links tells it (and truncating it would empty the
    // file that it names elsewhere).
    return is_trusted_owner(directory, file.st_uid) &&
           (!S_ISREG(file.st_mode) || file.st_nlink <= 1);
}

int reopen_write_place_file(const WritePlace &place, int flags)
{
    char self[40];
    snprintf(self, sizeof self, "/proc/self/fd/%d", place.file);
    return open(self, flags | O_CLOEXEC);
}

void close_write_place(WritePlace *place)
{
    if (place->file >= 0)
        close(place->file);
    if (place->directory >= 0)
        close(place->directory);
    place->file = -1;
    place->directory = -1;
}
