/*
 * quorvane_ext.h - what the Linux library gives beyond the four entry points
 * of quorvane.h: which input each reading comes from, one reading at a
 * time, the bring-up's failure in words, and the description written to a
 * descriptor.
 *
 * Valid C and C++. Linux only: these symbols are in the library's version
 * node QUORVANE_1.1 (the four entry points are in QUORVANE_1.0), so a
 * program that uses them needs libquorvane.so.1 of version 1.1.0 or later,
 * and the loader says so when it finds an older one.
 *
 * The rules of quorvane.h hold: one thread makes every call, and every call
 * here is valid at any time, before Quorvane_Initialize and after a failed
 * bring-up included; it then reports that the reading has no source.
 */
#ifndef QUORVANE_EXT_H
#define QUORVANE_EXT_H

#include <stdint.h>

#include "quorvane.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The readings, numbered in the order of Quorvane_GetSensorsValue. */
enum {
    QUORVANE_CPU = 0,
    QUORVANE_GPU = 1,
    QUORVANE_MBD = 2,
    QUORVANE_FAN = 3,
    QUORVANE_READING_COUNT = 4
};

/*
 * The source of one reading: chip and input name it as a line of
 * quorvane.conf does ("mbd = it8689-isa-0a30 temp1"), whether the rules or
 * that file chose it. The strings are UTF-8 as the drivers and the
 * configuration gave them (a label may hold any byte but NUL), owned by the
 * library and valid until the next Quorvane_Initialize or
 * Quorvane_Exitialize.
 */
typedef struct QuorvaneSource {
    const char *chip;  /* libsensors' name of the chip, "k10temp-pci-00c3" */
    const char *input; /* the input's name on the chip, "temp1", "fan2" */
    const char *label; /* its label, "Tctl"; "" when it has none but its name */
} QuorvaneSource;

/*
 * Fills *source and returns 1 when the reading (QUORVANE_CPU ...) has a
 * source since the last bring-up. Returns 0, and leaves *source as it was,
 * when it has none: no input passed the rules, quorvane.conf says "none",
 * the bring-up failed or has not happened, or reading is out of range.
 * The source is chosen once, at bring-up.
 */
int32_t Quorvane_GetSensorSource(int32_t reading, QuorvaneSource *source);

/*
 * Reads one reading from its source, as Quorvane_GetSensorsValue reads it
 * (the same checks and rounding, counted the same way in the description):
 * a temperature in whole degrees Celsius, a fan speed in revolutions per
 * minute. Returns 0 and stores the value through *value, which the caller
 * owns; returns non-zero and leaves *value as it was when the reading has
 * no source, its read failed or its value was not plausible.
 */
int32_t Quorvane_GetSensorValue(int32_t reading, int32_t *value);

/*
 * The last bring-up's failure in one line of English, without a final
 * newline, such as "no sensor chip was found: no hwmon driver is loaded";
 * an empty string when the bring-up succeeded or has not happened. The
 * string is the library's and lives until the next call of any entry point.
 */
const char *Quorvane_GetStatusText(void);

/*
 * Writes the description (what Quorvane_DumpSensorsInfo writes to a file)
 * to the open descriptor fd, which may be a pipe or a terminal and stays
 * the caller's: it is neither closed nor rewound. Nothing of it is kept:
 * the description is not written again at Quorvane_Exitialize, unlike a
 * file written by Quorvane_DumpSensorsInfo. Returns 0 when all of it was
 * written, non-zero otherwise (errno tells why: EPIPE for a closed pipe, when
 * the caller ignores SIGPIPE; at its default action, SIGPIPE ends the
 * caller first, as for any write of its own).
 */
int32_t Quorvane_DumpSensorsInfoTo(int fd);

#ifdef __cplusplus
}
#endif

#endif
