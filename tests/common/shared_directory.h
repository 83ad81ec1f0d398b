// What the tests of names planted in a shared sticky directory share (the
// library's description file, the program's run log): the kernel's
// protections for such directories, set for one test and put back after
// it; a scratch directory like /tmp with a file of root's beside it; and
// the plants, each made as another user (nobody) would make it.
//
// The tests that set the protections hold CTest's RESOURCE_LOCK
// fs-protected-sysctls, and run as root: elsewhere they skip, and under
// CI=true they fail.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shared_directory {

inline constexpr const char *kProtections[] = {
    "/proc/sys/fs/protected_symlinks",
    "/proc/sys/fs/protected_hardlinks",
    "/proc/sys/fs/protected_regular",
};

inline bool under_ci(void)
{
    const char *ci = getenv("CI");
    return ci != nullptr && strcmp(ci, "true") == 0;
}

inline std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool write_all(const std::string &path, const std::string &text)
{
    FILE *file = fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    bool written = fputs(text.c_str(), file) >= 0;
    return fclose(file) == 0 && written;
}

// Holds the three protections at one value while it lives, and puts back
// what they were when it goes, whether the test passed or not.
struct Protections {
    std::vector<std::string> saved; // each setting's text, in kProtections' order

    // Saves the settings, then sets each to value. False, with why, when
    // they cannot be read or written (not root).
    bool set(int value, std::string *why)
    {
        for (const char *setting : kProtections) {
            std::ifstream in(setting);
            std::string text;
            if (!std::getline(in, text)) {
                *why = std::string("cannot read ") + setting;
                return false;
            }
            saved.push_back(text);
        }
        for (const char *setting : kProtections) {
            if (!write_all(setting, std::to_string(value) + "\n")) {
                *why = std::string("cannot write ") + setting + ": " + strerror(errno);
                return false;
            }
        }
        return true;
    }

    ~Protections()
    {
        for (size_t i = 0; i < saved.size(); i++)
            write_all(kProtections[i], saved[i] + "\n");
    }
};

// Sets the protections (a Protections) to value for the test, or skips it,
// which under CI=true is a failure.
#define SET_PROTECTIONS_OR_SKIP(protections, value)                                                \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!(protections).set(value, &why_)) {                                                    \
            if (shared_directory::under_ci())                                                      \
                FAIL() << "the kernel's protections cannot be set under CI=true: " << why_;        \
            GTEST_SKIP() << "the kernel's protections cannot be set (run as root): " << why_;      \
        }                                                                                          \
    } while (0)

inline uid_t nobody(void)
{
    const struct passwd *entry = getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

inline constexpr char kPreciousText[] = "a file of root's that must stay as it is\n";

// A private scratch directory of root's under /tmp, holding
//   precious.txt  a file of root's
//   missing.txt   nothing: a name that must not come to exist
//   secret/       a directory of root's, empty
//   shared/       a sticky directory that everyone may write, as /tmp
// and a terminal (a pty) whose master side the test holds.
struct Scene {
    std::string base, shared, precious, missing, secret;
    std::string terminal; // the terminal's name, /dev/pts/N
    int master = -1;

    bool make(std::string *why)
    {
        char name[] = "/tmp/quorvane-shared-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            *why = std::string("mkdtemp: ") + strerror(errno);
            return false;
        }
        base = name;
        shared = base + "/shared";
        precious = base + "/precious.txt";
        missing = base + "/missing.txt";
        secret = base + "/secret";
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname(master) == nullptr) {
            *why = std::string("no terminal: ") + strerror(errno);
            return false;
        }
        terminal = ptsname(master);
        if (!write_all(precious, kPreciousText) || mkdir(secret.c_str(), 0755) != 0 ||
            mkdir(shared.c_str(), 0777) != 0 || chmod(shared.c_str(), 01777) != 0) {
            *why = std::string("cannot make the scratch directory: ") + strerror(errno);
            return false;
        }
        return true;
    }

    // What reached the terminal so far.
    std::string terminal_output(void)
    {
        std::string text;
        struct pollfd ready = {master, POLLIN, 0};
        char buffer[4096];
        while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }

    // Every entry of the scratch directory, with its kind, inode and text or
    // link text (except those named ignore, which a run writes itself): what
    // a refused write must leave as it found it.
    std::string snapshot(const std::string &ignore = "")
    {
        std::vector<std::string> lines;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(base)) {
            std::string path = entry.path().string();
            if (entry.path().filename() == ignore)
                continue;
            struct stat info = {};
            lstat(path.c_str(), &info);
            std::string line = path + " mode " + std::to_string(info.st_mode) + " inode " +
                               std::to_string(info.st_ino) + " links " +
                               std::to_string(info.st_nlink);
            if (S_ISLNK(info.st_mode))
                line += " -> " + std::filesystem::read_symlink(path).string();
            else if (S_ISREG(info.st_mode))
                line += ": " + read_all(path);
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        std::string text;
        for (const std::string &line : lines)
            text += line + "\n";
        return text;
    }

    ~Scene()
    {
        if (master >= 0)
            close(master);
        if (!base.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(base, ignored);
        }
    }
};

// A symbolic link at path with the given text, owned by owner as if that
// user had made it (the rules look at the link's owner only).
inline bool plant_link(const std::string &text, const std::string &path, uid_t owner)
{
    return symlink(text.c_str(), path.c_str()) == 0 && lchown(path.c_str(), owner, owner) == 0;
}

// What a case plants at path, a name in scene.shared; followed: whether the
// caller made it, so that the file it names takes the output.
struct Plant {
    const char *name;
    bool followed;
    bool (*plant)(const Scene &scene, const std::string &path);
};

inline const Plant kPlants[] = {
    {"link_to_a_file_of_roots", false,
     [](const Scene &s, const std::string &path) {
         return plant_link(s.precious, path, nobody());
     }},
    {"link_to_a_missing_file", false,
     [](const Scene &s, const std::string &path) { return plant_link(s.missing, path, nobody()); }},
    {"link_to_a_terminal", false,
     [](const Scene &s, const std::string &path) {
         return plant_link(s.terminal, path, nobody());
     }},
    // A hard link has no owner of its own: it is the file of root's.
    {"hard_link_to_a_file_of_roots", false,
     [](const Scene &s, const std::string &path) {
         return link(s.precious.c_str(), path.c_str()) == 0;
     }},
    {"file_of_another_user", false,
     [](const Scene &, const std::string &path) {
         return write_all(path, "another user's file\n") &&
                chown(path.c_str(), nobody(), nobody()) == 0;
     }},
    // Root's own link to another user's: every link of a chain counts.
    {"own_link_to_a_planted_link", false,
     [](const Scene &s, const std::string &path) {
         return plant_link("planted", path, 0) &&
                plant_link(s.precious, s.shared + "/planted", nobody());
     }},
    {"own_link_to_a_file_of_roots", true,
     [](const Scene &s, const std::string &path) { return plant_link(s.precious, path, 0); }},
};

inline void PrintTo(const Plant &plant, std::ostream *out)
{
    *out << plant.name;
}

// A test's name for a protections setting and a plant.
inline std::string case_name(int setting, const Plant &plant)
{
    return std::string(plant.name) + "_protected_" + std::to_string(setting);
}

} // namespace shared_directory
