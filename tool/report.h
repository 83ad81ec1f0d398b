// One step's output: the readings taken and printed in the form asked.
#ifndef QUORVANE_SENSORS_REPORT_H
#define QUORVANE_SENSORS_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane_ext.h"

// What the library gave for one reading.
struct Sample {
    bool has_source;
    QuorvaneSource source; // valid when has_source, until Quorvane_Exitialize
    bool has_value;        // its read gave a plausible value
    int32_t value;         // °C for temperatures, RPM for the fan
};

// The bring-up's result, as the library reported it.
struct BringUp {
    int32_t status;     // 0 when the library came up
    std::string reason; // its failure in words; empty when it came up
};

// Takes the sources of all four readings; valid after Quorvane_Initialize.
void take_sources(Sample samples[QUORVANE_READING_COUNT]);

// Reads the readings that wanted names (all four when it is empty), each
// once, into samples; the others keep has_value false.
void take_values(const std::vector<int> &wanted, Sample samples[QUORVANE_READING_COUNT]);

// The whole output of one step, each form ending in a newline:
//   table   a line per reading, with value, unit and source, or the words
//           that say why it has none;
//   values  the bare whole number of each wanted reading, or an empty line;
//   json    one object: status, reason, and each wanted reading (all four
//           when wanted is empty) as an object or null.
std::string format_table(const Sample samples[QUORVANE_READING_COUNT]);
std::string format_values(const std::vector<int> &wanted,
                          const Sample samples[QUORVANE_READING_COUNT]);
std::string format_json(const BringUp &bring_up, const std::vector<int> &wanted,
                        const Sample samples[QUORVANE_READING_COUNT]);

// The readings of wanted without a value, as one line for standard error
// ("gpu (no source), fan (read failed)"); empty when every one has one.
std::string list_missing(const std::vector<int> &wanted,
                         const Sample samples[QUORVANE_READING_COUNT]);

#endif
