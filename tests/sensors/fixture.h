// Fixture machines for the sensor library's tests and benchmark: a hwmon
// tree described in a small text file, built on a tmpfs over /sys/class in a
// private mount namespace, so that libsensors (and lm-sensors' own sensors
// program) see that machine and nothing else. /sys itself stays the real
// sysfs, which libsensors insists on.
//
// Fixture file format, one statement per line, '#' outside a quoted label
// starts a comment:
//
//   chip NAME BUS DEVICE   a chip: hwmonN (N counts from 0 in file order)
//                          linked into a device directory DEVICE whose
//                          "subsystem" link names BUS (platform, pci, i2c,
//                          spi, acpi, hid, mdio_bus, scsi), so that the chip
//                          comes out as coretemp-isa-0000 or amdgpu-pci-0300.
//                          libsensors takes the bus number and address from
//                          DEVICE as that bus names its devices: coretemp.0,
//                          it87.2608 (0x0a30), 0000:03:00.0, 1-0051,
//                          spi0.1, 0003:046D:C52B.0004 (hid-3-4),
//                          stmmac-0:01 (mdio-1), 0:0:1:0 (scsi-0-10)
//   chip NAME virtual      a chip without a device, like iwlwifi_1-virtual-0
//   FEATURE ["LABEL"] VALUE
//                          FEATURE_label (when given) and FEATURE_input of
//                          the last chip, e.g.  temp1 "Package id 0" 45500
//   ATTRIBUTE VALUE        any other file of the chip, e.g.  temp2_fault 1
//   adapter N NAME...      the name of I2C adapter i2c-N
//   dmi ATTRIBUTE VALUE    /sys/class/dmi/id/ATTRIBUTE, e.g.  dmi chassis_type 3
//                          (without one the machine has no DMI tables)
//   config FILE            the lines up to "end" become /etc/sensors.d/FILE,
//                          or /etc/sensors3.conf for FILE "sensors3.conf";
//                          without one, both are empty
//   nvidia ..., nvml ...   NVIDIA's GPUs and the stand-in for NVIDIA's
//                          management library (see fixture_nvidia.h)
//   quorvane-conf system|user
//                          the lines up to "end" become the sensor
//                          library's system or user quorvane.conf
//                          (kSystemConfigFile, kUserConfigFile)
//
// VALUE is written as it stands, except:  none  (no such file)  and  eio
// (the file fails to read with EIO: it is a bind mount of the memory file
// of a process that lives as long as the fixture).
#ifndef QUORVANE_TEST_FIXTURE_H
#define QUORVANE_TEST_FIXTURE_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The sensor library's two quorvane.conf files on every fixture machine, in
// the fixture's tmpfs: mount_fixture points QUORVANE_SYSTEM_CONFIG and
// XDG_CONFIG_HOME at them (and leaves them so), so that no test reads this
// machine's own files. Neither exists unless the fixture or the test writes
// it.
extern const char kSystemConfigFile[];
extern const char kUserConfigDir[];
extern const char kUserConfigFile[];

// Moves the calling process into a mount namespace of its own (a user
// namespace too when not root), where mounts stay private. False, with the
// reason in why, when the system does not allow it.
bool enter_private_namespace(std::string *why);

// Builds the fixture described in the file at path. False, with the reason
// in why, when the file or a mount fails. Valid only inside a private
// namespace. A second call replaces the first fixture.
bool mount_fixture(const std::string &path, std::string *why);

// Makes every later read of the existing file at path fail with EIO.
bool make_read_fail_with_eio(const std::string &path, std::string *why);

// Mounts an overlay over the directory dir that shows the files given (name
// and text) with inode numbers above 2^32, as XFS beyond 1 TiB and many
// network file systems number theirs: the files lie in the overlay's lower
// layer, on a tmpfs of its own, and its upper layer on another, so that
// xino=on puts the lower layer's number in each inode number's high bits.
// What dir held is hidden meanwhile; what is written there goes to the
// upper layer. Valid only inside a private namespace; detaching dir, or the
// fixture that holds it, removes the overlay and its layers.
bool mount_wide_inode_files(const std::string &dir,
                            const std::vector<std::pair<std::string, std::string>> &files,
                            std::string *why);

// Removes the fixture: the real /sys/class and configuration show again.
void unmount_fixture(void);

// Whether a failed namespace is a skip (a message) or, under CI=true, a
// failure.
bool namespace_failure_is_fatal(void);

// Shared by the fixture's sources: writes text to the file at path (false
// when it cannot), and records what failed with errno's text in why
// (always false).
bool write_file(const std::string &path, const std::string &text);
bool fail(std::string *why, const std::string &what);
// Makes the directory at path and those above it; false when one fails.
bool make_dirs(const std::string &path);

#endif
