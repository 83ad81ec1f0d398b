/*
 * Builds a fake machine for the tests from a fixture file. mount_fixture mounts a tmpfs over
 * /sys/class, then parse reads the file line by line and hands each statement to a helper that
 * writes hwmon chip directories, I2C adapter names, DMI files, configuration texts or NVIDIA
 * statements. All helpers share a Builder that carries the current chip, the staging tmpfs and the
 * line number for errors. The staged sensors3.conf and sensors.d are then bind-mounted over /etc.
 * File-scope state (the EIO holder process, the list of configuration mounts and whether
 * /sys/class is mounted) lets unmount_fixture undo a partial or complete fixture.
 */
#include "fixture.h"
#include "fixture_nvidia.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Takes errno at the moment of the call, so it must run before anything else that could change
// errno. Returning false lets callers write return fail(...) or ok || fail(...).
bool fail(std::string *why, const std::string &what)
{
    *why = what + " (" + strerror(errno) + ")";
    return false;
}

bool write_file(const std::string &path, const std::string &text)
{
    FILE *file = fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    // The result of fclose counts too, because buffered data reaches the file only when the file
    // is closed, so a failed write may show up only there.
    return fclose(file) == 0 && ok;
}

bool make_dirs(const std::string &path)
{
    // Makes each prefix that ends before a slash, then the whole path once find returns npos and
    // substr takes it all. For /sys/class/dmi/id it makes /sys, /sys/class, /sys/class/dmi and
    // then /sys/class/dmi/id. Starting at 1 skips the root's own slash, and EEXIST passes, so
    // existing parents and repeated calls succeed.
    for (size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// All three lie in the tmpfs over /sys/class, so they vanish with the fixture.
const char kSystemConfigFile[] = "/sys/class/fixture-quorvane/system/quorvane.conf";
const char kUserConfigDir[] = "/sys/class/fixture-quorvane/user";
const char kUserConfigFile[] = "/sys/class/fixture-quorvane/user/quorvane.conf";

namespace {

const char kClassDir[] = "/sys/class";
// Targets of the configuration bind mounts; a bind mount needs its target to exist already.
const char kConfigFile[] = "/etc/sensors3.conf";
const char kConfigDir[] = "/etc/sensors.d";

// The process whose memory file stands in for inputs that fail with EIO.
pid_t eio_holder = -1;
// Only targets whose bind mount succeeded, in mount order, so unmount_fixture detaches exactly
// those.
std::vector<std::string> config_mounts;
// Lets unmount_fixture detach /sys/class only when this code has mounted over it.
bool class_mounted = false;

bool write_id_map(const char *file, const std::string &text)
{
    return write_file(file, text);
}

// A child that only waits to be killed; reading its memory file at offset 0
// (never mapped) fails with EIO. Any process may read it: the Yama ptrace
// scope would otherwise stop a sibling such as the program under test.
bool start_eio_holder(std::string *why)
{
    // One holder serves every eio value of a fixture; later calls reuse it.
    if (eio_holder > 0)
        return true;
    // Taken before fork so that the child can compare it with its parent afterwards.
    pid_t parent = getpid();
    eio_holder = fork();
    if (eio_holder < 0)
        return fail(why, "fork of the EIO holder failed");
    if (eio_holder == 0) {
        // The death signal is armed first and the parent checked after it. If the parent died
        // between fork and prctl, the child has already been reparented and would never get the
        // signal, so it exits by itself.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
        // Never returns; the holder ends only by SIGKILL, from stop_eio_holder or at its parent's
        // death.
        for (;;)
            pause();
    }
    return true;
}

void stop_eio_holder(void)
{
    if (eio_holder > 0) {
        kill(eio_holder, SIGKILL);
        // Reaping the killed child leaves no zombie behind. The pid is reset in every case, so the
        // next start forks a new holder.
        waitpid(eio_holder, nullptr, 0);
    }
    eio_holder = -1;
}

// Parse state shared by the statement handlers: which chip later feature lines belong to, where
// configuration texts are staged, and the line number that error puts in front of the message in
// why.
struct Builder {
    // Gives each chip the next hwmonN name, in file order.
    int chip_count = 0;
    std::string chip_dir; // hwmonN directory of the current chip
    std::string staging;  // tmpfs holding the configuration files
    // Tells mount_configs to write an empty sensors3.conf when the file gave none.
    bool has_main_config = false;
    // Counts every line read, those inside config blocks included, so that messages match the
    // file's own numbering.
    int line_number = 0;
    // The caller's message string, set by mount_fixture before parsing.
    std::string *why;

    bool error(const std::string &what)
    {
        *why = "line " + std::to_string(line_number) + ": " + what;
        return false;
    }
};

// none leaves the file out altogether. eio makes an empty file first, because a bind mount needs
// an existing target, and then mounts the holder's memory file over it. Any other value becomes
// the file's text, followed by a newline.
bool set_value(Builder *b, const std::string &file, const std::string &value)
{
    if (value == "none")
        return true;
    std::string path = b->chip_dir + "/" + file;
    if (value != "eio")
        return write_file(path, value + "\n") || b->error("cannot write " + path);
    if (!write_file(path, ""))
        return b->error("cannot make " + path);
    return make_read_fail_with_eio(path, b->why);
}

bool add_chip(Builder *b, std::istringstream &words)
{
    std::string name, bus, device;
    words >> name >> bus >> device;
    // DEVICE may be missing only for virtual chips; words after it are ignored.
    if (name.empty() || bus.empty() || (bus != "virtual" && device.empty()))
        return b->error("chip needs NAME BUS DEVICE, or NAME virtual");
    // The third chip of a file gets hwmon2. For example, chip coretemp platform coretemp.0 gives
    // /sys/class/fixture-devices/coretemp.0/hwmon/hwmon2.
    std::string hwmon = "hwmon" + std::to_string(b->chip_count++);
    std::string base = std::string(kClassDir) + "/fixture-devices";
    std::string device_dir = base + "/" + (bus == "virtual" ? "virtual" : device);
    b->chip_dir = device_dir + "/hwmon/" + hwmon;
    if (!make_dirs(b->chip_dir))
        return fail(b->why, "cannot make " + b->chip_dir);
    if (bus != "virtual") {
        // As in sysfs: hwmonN/device leads to the device, whose subsystem
        // link ends in the bus name. libsensors reads only the link texts.
        std::string device_link = "../../../" + device;
        std::string subsystem = "/sys/bus/" + bus;
        // Several chips may share one device, so an existing subsystem link is accepted. The
        // device link is new for every chip, so any failure there counts.
        if (symlink(device_link.c_str(), (b->chip_dir + "/device").c_str()) != 0 ||
            (symlink(subsystem.c_str(), (device_dir + "/subsystem").c_str()) != 0 &&
             errno != EEXIST))
            return fail(b->why, "cannot link " + b->chip_dir);
    }
    // Strips "/sys/class/" so that the hwmon link is relative: /sys/class/hwmon/hwmon0 leads to
    // ../fixture-devices/coretemp.0/hwmon/hwmon0.
    std::string target = b->chip_dir.substr(strlen(kClassDir) + 1);
    if (symlink(("../" + target).c_str(), (std::string(kClassDir) + "/hwmon/" + hwmon).c_str()) !=
        0)
        return fail(b->why, "cannot link " + hwmon);
    return write_file(b->chip_dir + "/name", name + "\n") || b->error("cannot write name");
}

bool add_adapter(Builder *b, std::istringstream &words)
{
    // number stays -1 when the word is not an integer, and the check below rejects it. The name is
    // the rest of the line, spaces included.
    int number = -1;
    words >> number;
    std::string name;
    std::getline(words >> std::ws, name);
    std::string dir = std::string(kClassDir) + "/i2c-adapter/i2c-" + std::to_string(number);
    if (number < 0 || name.empty() || !make_dirs(dir) || !write_file(dir + "/name", name + "\n"))
        return b->error("adapter needs N NAME");
    return true;
}

// A keyword with an underscore, such as temp2_fault, names a whole file and takes one word. A
// keyword without one, such as temp1, is a feature: its value goes to FEATURE_input, after an
// optional quoted label.
bool add_input(Builder *b, const std::string &feature, std::istringstream &words)
{
    if (b->chip_dir.empty())
        return b->error(feature + " before any chip");
    if (feature.find('_') != std::string::npos) {
        std::string value;
        words >> value;
        return set_value(b, feature, value);
    }
    words >> std::ws;
    // The label runs to the closing quote, so it may hold spaces and '#'. Without a closing quote
    // it takes the rest of the line.
    if (words.peek() == '"') {
        words.get();
        std::string label;
        std::getline(words, label, '"');
        if (!write_file(b->chip_dir + "/" + feature + "_label", label + "\n"))
            return b->error("cannot write the label of " + feature);
    }
    std::string value;
    words >> value;
    if (value.empty())
        return b->error(feature + " needs a value");
    return set_value(b, feature + "_input", value);
}

// A file of the firmware's DMI tables as sysfs shows them, e.g. the chassis
// type: /sys/class/dmi/id/ATTRIBUTE.
bool add_dmi(Builder *b, std::istringstream &words)
{
    std::string attribute, value;
    words >> attribute >> value;
    // The attribute may hold only lowercase letters and underscores, so it names a file directly
    // in dmi/id. Only the first word of the value is written.
    if (attribute.empty() || value.empty() ||
        attribute.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") != std::string::npos)
        return b->error("dmi needs ATTRIBUTE VALUE, e.g. dmi chassis_type 3");
    std::string dir = std::string(kClassDir) + "/dmi/id";
    if (!make_dirs(dir) || !write_file(dir + "/" + attribute, value + "\n"))
        return b->error("cannot write " + dir + "/" + attribute);
    return true;
}

bool add_config(Builder *b, std::istream &in, const std::string &name)
{
    std::string text, line;
    // Reads raw lines from the file stream itself, up to a line that is exactly "end" or to the
    // end of the file. Comments are kept verbatim.
    while (std::getline(in, line) && line != "end") {
        b->line_number++;
        text += line + "\n";
    }
    // Counts the end line, so later line numbers stay right.
    b->line_number++;
    bool main = name == "sensors3.conf";
    b->has_main_config = b->has_main_config || main;
    // config 50-chips.conf lands in staging/sensors.d/50-chips.conf, which shows as
    // /etc/sensors.d/50-chips.conf after the bind mount.
    std::string path = b->staging + (main ? "/sensors3.conf" : "/sensors.d/" + name);
    return write_file(path, text) || b->error("cannot write config " + name);
}

// A quorvane.conf of the sensor library: the lines up to "end", verbatim.
bool add_quorvane_conf(Builder *b, std::istream &in, const std::string &which)
{
    if (which != "system" && which != "user")
        return b->error("quorvane-conf needs system or user");
    std::string text, line;
    while (std::getline(in, line) && line != "end") {
        b->line_number++;
        text += line + "\n";
    }
    b->line_number++;
    // Written straight into the fixture's tmpfs, with no bind mount: point_at_quorvane_confs has
    // already pointed the environment there.
    const char *path = which == "system" ? kSystemConfigFile : kUserConfigFile;
    return write_file(path, text) || b->error(std::string("cannot write ") + path);
}

// Where the comment of a line starts: at its first '#' outside quotes, so
// that a label such as "Core #0" stays whole.
size_t comment_start(const std::string &line)
{
    // In temp1 "Core #0" 45000 # note, the first '#' lies inside quotes and is skipped, and the
    // second returns its index. An unbalanced quote hides every later '#'.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == '#' && !quoted)
            return i;
    }
    return std::string::npos;
}

// config and quorvane-conf blocks read further lines from in directly, so this loop resumes after
// their end line. Blank and comment-only lines are skipped. The first failing statement stops the
// parse, with why already set.
bool parse(Builder *b, std::istream &in)
{
    std::string line;
    while (std::getline(in, line)) {
        b->line_number++;
        std::istringstream words(line.substr(0, comment_start(line)));
        std::string keyword;
        if (!(words >> keyword))
            continue;
        bool ok;
        if (keyword == "chip")
            ok = add_chip(b, words);
        else if (keyword == "adapter")
            ok = add_adapter(b, words);
        else if (keyword == "dmi")
            ok = add_dmi(b, words);
        else if (keyword == "config") {
            std::string name;
            words >> name;
            ok = !name.empty() ? add_config(b, in, name) : b->error("config needs a name");
        } else if (keyword == "quorvane-conf") {
            std::string which;
            words >> which;
            ok = add_quorvane_conf(b, in, which);
        } else if (keyword == "nvidia" || keyword == "nvml") {
            std::string why;
            // The NVIDIA handler writes its own message, and error puts the line number in front
            // of it.
            ok = add_nvidia_statement(keyword, words, &why) || b->error(why);
        } else
            ok = add_input(b, keyword, words);
        if (!ok)
            return false;
    }
    return true;
}

// The sensor library reads its two quorvane.conf files from the fixture,
// never from this machine. The variables stay set after the fixture goes,
// when the paths lead nowhere.
bool point_at_quorvane_confs(void)
{
    std::string system_dir = kSystemConfigFile;
    // Cuts the path at its last slash, leaving the system directory.
    system_dir.resize(system_dir.rfind('/'));
    return make_dirs(system_dir) && make_dirs(kUserConfigDir) &&
           setenv("QUORVANE_SYSTEM_CONFIG", kSystemConfigFile, 1) == 0 &&
           setenv("XDG_CONFIG_HOME", kUserConfigDir, 1) == 0;
}

// Bind-mounts the staged configuration over the system's, then lets go of
// the staging directory: the bind mounts keep its tmpfs alive.
bool mount_configs(Builder *b)
{
    // An empty main file keeps /etc/sensors3.conf covered even when the fixture gives none.
    if (!b->has_main_config && !write_file(b->staging + "/sensors3.conf", ""))
        return fail(b->why, "cannot write an empty sensors3.conf");
    std::string file = b->staging + "/sensors3.conf";
    std::string dir = b->staging + "/sensors.d";
    if (mount(file.c_str(), kConfigFile, nullptr, MS_BIND, nullptr) != 0)
        return fail(b->why, std::string("bind mount over ") + kConfigFile +
                                " (it must exist: package libsensors-config)");
    // Each target is recorded right after its mount succeeds, so a failure on the second mount
    // leaves only the first to undo.
    config_mounts.push_back(kConfigFile);
    if (mount(dir.c_str(), kConfigDir, nullptr, MS_BIND, nullptr) != 0)
        return fail(b->why, std::string("bind mount over ") + kConfigDir +
                                " (it must exist: package libsensors-config)");
    config_mounts.push_back(kConfigDir);
    return true;
}

void drop_staging(const std::string &staging)
{
    // A detach rather than a plain unmount, since the bind mounts still use this tmpfs. After it
    // the directory underneath is empty and can be removed.
    umount2(staging.c_str(), MNT_DETACH);
    rmdir(staging.c_str());
}

} // namespace

bool make_read_fail_with_eio(const std::string &path, std::string *why)
{
    if (!start_eio_holder(why))
        return false;
    // For a holder with pid 4242 this is /proc/4242/mem.
    std::string mem = "/proc/" + std::to_string(eio_holder) + "/mem";
    if (mount(mem.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return fail(why, "bind mount of " + mem + " over " + path);
    return true;
}

bool mount_wide_inode_files(const std::string &dir,
                            const std::vector<std::pair<std::string, std::string>> &files,
                            std::string *why)
{
    // Each layer gets a tmpfs of its own. Overlayfs needs upperdir and workdir on one file system,
    // hence both sit under rw.
    char layers[] = "/tmp/quorvane-layers-XXXXXX";
    if (mkdtemp(layers) == nullptr)
        return fail(why, "cannot make a directory for the overlay's layers in /tmp");
    std::string lower = std::string(layers) + "/lower";
    std::string rw = std::string(layers) + "/rw";
    bool ok = (make_dirs(lower) && make_dirs(rw)) || fail(why, "cannot make " + lower);
    ok = ok && (mount("wide-lower", lower.c_str(), "tmpfs", 0, "mode=0755") == 0 ||
                fail(why, "cannot mount a tmpfs on " + lower));
    ok = ok && (mount("wide-upper", rw.c_str(), "tmpfs", 0, "mode=0755") == 0 ||
                fail(why, "cannot mount a tmpfs on " + rw));
    ok = ok && ((make_dirs(rw + "/upper") && make_dirs(rw + "/work")) ||
                fail(why, "cannot make the overlay's upper layer"));
    // Stops at the first file that cannot be written. ok carries any earlier failure past the
    // remaining steps.
    for (size_t i = 0; ok && i < files.size(); i++)
        ok = write_file(lower + "/" + files[i].first, files[i].second) ||
             fail(why, "cannot write " + files[i].first + " in the lower layer");
    std::string options =
        "lowerdir=" + lower + ",upperdir=" + rw + "/upper,workdir=" + rw + "/work,xino=on";
    // Mounted only when every step before it succeeded; the cleanup below runs either way.
    ok = ok && (mount("wide-inodes", dir.c_str(), "overlay", 0, options.c_str()) == 0 ||
                fail(why, "cannot mount an overlay (" + options + ") on " + dir));
    // The overlay holds its layers by itself: their mounts and directories
    // can go.
    umount2(lower.c_str(), MNT_DETACH);
    umount2(rw.c_str(), MNT_DETACH);
    rmdir(lower.c_str());
    rmdir(rw.c_str());
    // Removing the parent works only once lower and rw are gone, which the detaches above allow.
    rmdir(layers);
    return ok;
}

bool enter_private_namespace(std::string *why)
{
    // Read before unshare, because inside a new user namespace the ids show as unmapped until the
    // maps are written.
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) != 0) {
        // Without the right to mount here, a user namespace of our own may
        // still give it (the equivalent of unshare -rm).
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return fail(why, "unshare of a mount namespace failed");
        // An unprivileged process must deny setgroups before it may write gid_map. Each map sends
        // id 0 inside to the caller's id outside, for example "0 1000 1".
        if (!write_id_map("/proc/self/setgroups", "deny") ||
            !write_id_map("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_id_map("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return fail(why, "cannot map the user into the new user namespace");
    }
    // Recursive private propagation keeps this namespace's mounts out of the parent namespace, and
    // the parent's later mounts out of this one.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail(why, "cannot make the mounts private");
    return true;
}

bool mount_fixture(const std::string &path, std::string *why)
{
    // Clearing any earlier fixture first is what lets a second call replace the first.
    unmount_fixture();
    std::ifstream in(path);
    if (!in)
        return fail(why, "cannot open fixture " + path);
    if (mount("fixture", kClassDir, "tmpfs", 0, "mode=0755") != 0)
        return fail(why, std::string("cannot mount a tmpfs over ") + kClassDir);
    // Set at once, so unmount_fixture knows to detach the tmpfs.
    class_mounted = true;
    Builder b;
    b.why = why;
    char staging[] = "/tmp/quorvane-fixture-XXXXXX";
    if (mkdtemp(staging) == nullptr)
        return fail(why, "cannot make a staging directory in /tmp");
    b.staging = staging;
    // An empty i2c-adapter class keeps libsensors from the real I2C bus.
    bool ok = mount("fixture-config", staging, "tmpfs", 0, "mode=0755") == 0 &&
              make_dirs(b.staging + "/sensors.d") && make_dirs(std::string(kClassDir) + "/hwmon") &&
              make_dirs(std::string(kClassDir) + "/i2c-adapter") && point_at_quorvane_confs();
    if (!ok)
        fail(why, "cannot prepare the fixture's directories");
    else
        ok = begin_nvidia_fixture(why) && parse(&b, in) && end_nvidia_fixture(why) &&
             mount_configs(&b);
    if (!ok)
        *why = path + ": " + *why;
    // Runs whether the fixture succeeded or not.
    drop_staging(staging);
    if (!ok)
        unmount_fixture();
    return ok;
}

void unmount_fixture(void)
{
    // Works on a partial fixture too. Each step is skipped or harmless when its part was never
    // made, so a second call does nothing.
    for (const std::string &target : config_mounts)
        umount2(target.c_str(), MNT_DETACH);
    config_mounts.clear();
    // Detaching the tmpfs drops the EIO bind mounts inside it too.
    if (class_mounted)
        umount2(kClassDir, MNT_DETACH);
    class_mounted = false;
    clear_nvidia_fixture();
    stop_eio_holder();
}

bool namespace_failure_is_fatal(void)
{
    const char *ci = getenv("CI");
    // Only the exact value "true" counts; an unset CI or any other value makes a failed namespace
    // a skip.
    return ci != nullptr && strcmp(ci, "true") == 0;
}
