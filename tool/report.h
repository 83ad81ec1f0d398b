// One step's output: the readings taken and printed in the form asked.
#ifndef QUORVANE_SENSORS_REPORT_H
#define QUORVANE_SENSORS_REPORT_H

#include <cstdint>

#include "options.h"
#include "quorvane_ext.h"
#include "text.h"

// What the library gave for one reading.
struct Sample {
    bool has_source;
    QuorvaneSource source; // valid when has_source, until Quorvane_Exitialize
    bool has_value;        // its read gave a plausible value
    int32_t value;         // °C for temperatures, RPM for the fan
};

// The bring-up's result, as the library reported it.
struct BringUp {
    int32_t status;   // 0 when the library came up
    char reason[256]; // its failure in words; empty when it came up
};

// Takes the sources of all four readings; valid after Quorvane_Initialize.
void take_sources(Sample samples[QUORVANE_READING_COUNT]);

// Reads the wanted readings (all four when none is named), each once, into
// samples; the others keep has_value false.
void take_values(const Wanted &wanted, Sample samples[QUORVANE_READING_COUNT]);

// The whole output of one step appended to out, each form ending in a
// newline:
//   table   a line per reading, with value, unit and source, or the words
//           that say why it has none;
//   values  the bare whole number of each wanted reading, or an empty line;
//   json    one object: status, reason, and each wanted reading (all four
//           when none is named) as an object or null.
void format_table(const Sample samples[QUORVANE_READING_COUNT], Text *out);
void format_values(const Wanted &wanted, const Sample samples[QUORVANE_READING_COUNT], Text *out);
void format_json(const BringUp &bring_up, const Wanted &wanted,
                 const Sample samples[QUORVANE_READING_COUNT], Text *out);

// Appends the wanted readings without a value to out, for one line on
// standard error ("gpu (no source), fan (read failed)"); appends nothing
// when every one has one.
void list_missing(const Wanted &wanted, const Sample samples[QUORVANE_READING_COUNT], Text *out);

#endif
