// Finding the file that a path names for writing, safely in directories
// that other users share (POSIX only; the library and the program both
// compile write_place_posix.cpp).
//
// The path is walked one name at a time from directory descriptors, and
// every symbolic link is read and followed here rather than by the kernel,
// so that the kernel's protections for sticky directories that others may
// write (/tmp) hold whatever fs.protected_symlinks, fs.protected_hardlinks
// and fs.protected_regular say:
//   - a link in such a directory is followed only when it belongs to the
//     process's effective user or to the directory's owner, for every link
//     of a chain and for links in the middle of the path;
//   - an existing file there that belongs to neither is not written, nor is
//     a regular file there with more than one hard link.
// A refusal fails with EACCES. Elsewhere links are followed as a plain open
// follows them: at most 40, relative text against the link's directory,
// absolute text from "/".
#ifndef QUORVANE_WRITE_PLACE_H
#define QUORVANE_WRITE_PLACE_H

#include <climits>

#include <sys/stat.h>

// Where a file is to be written. The descriptors are O_PATH ones, opened
// close-on-exec; close_write_place closes them.
struct WritePlace {
    int directory;              // the directory that holds the file
    struct stat directory_info; // its fstat, as the rules judged it
    char name[NAME_MAX + 1];    // the file's name in directory: never a link
    int file;                   // the file itself; -1 when it does not exist yet
    struct stat file_info;      // its fstat; valid when file >= 0
};

// Walks path (absolute, or relative to the directory start, which may be
// AT_FDCWD) to the directory of the file it names and the file there, if
// any. False, with errno set and nothing left open, when a name on the way
// is missing or not a directory, the path or a link's text is too long,
// more than 40 links are met (ELOOP), the path names a directory
// (EISDIR), or the rules above refuse (EACCES).
bool find_write_place(int start, const char *path, WritePlace *place);

// Whether the rules let the caller write over file, found in directory:
// false for a file of a third user, or a regular file with more than one
// hard link, in a sticky directory that others may write. For a descriptor
// opened by name after find_write_place, to judge what was opened.
bool may_write_over(const struct stat &directory, const struct stat &file);

// Opens the very node that find_write_place found and judged (place.file),
// with flags (O_WRONLY or O_RDWR, O_NOCTTY, ...): never by its name again,
// so nothing can take its place in between. Needs /proc. Returns the
// descriptor, close-on-exec, or -1 with errno set.
int reopen_write_place_file(const WritePlace &place, int flags);

// Closes what find_write_place opened; safe to call twice.
void close_write_place(WritePlace *place);

#endif
