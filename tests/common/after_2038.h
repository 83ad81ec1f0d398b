// Files dated after January 2038, for the tests that a 32-bit build must
// pass with 64-bit times (CMakeLists.txt builds every 32-bit Linux target,
// tests included, so).
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

// 1 January 2040, 00:00 UTC: past the end of a 32-bit time_t in January 2038.
inline constexpr long long kYear2040 = 2208988800LL;

// Dates the file at path (access and modification) 1 January 2040. A 32-bit
// build can set and see such a date only with a 64-bit time_t, as the tests
// are built, and as the program and the library must be.
inline void date_after_2038(const std::string &path)
{
    ASSERT_EQ(sizeof(time_t), 8u) << "this test is built without a 64-bit time_t";
    const struct timespec times[2] = {{static_cast<time_t>(kYear2040), 0},
                                      {static_cast<time_t>(kYear2040), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path << ": " << strerror(errno);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path << ": " << strerror(errno);
    ASSERT_EQ(info.st_mtime, static_cast<time_t>(kYear2040)) << "the file system cannot hold 2040";
}
