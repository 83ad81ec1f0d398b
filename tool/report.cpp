/*
 * Takes readings from the Quorvane library and renders them. In each step, take_sources resets and
 * fills all four Sample entries, then take_values reads only the wanted readings. One of
 * format_table, format_values or format_json then appends to a Text, and list_missing names the
 * readings that failed. Strings from the library pass through append_printable for the table or
 * append_json_string for JSON before they reach the output. list_distinct removes repeats, so a
 * reading named twice is read once and keyed once in JSON, while format_values still prints a line
 * for each name.
 */
#include "report.h"

#include <cstdio>

namespace {

// Table labels, indexed by reading number like the reading words.
constexpr const char *kNames[QUORVANE_READING_COUNT] = {"CPU", "GPU", "MBD", "FAN"};
// The value column of the table, wide enough for "read failed".
constexpr size_t kValueColumns = 11;

const char *unit_of(int reading)
{
    // Every reading other than the fan is a temperature.
    return reading == QUORVANE_FAN ? "RPM" : "°C";
}

// Every wanted reading once, in the order first named (all four when none
// is named) into readings; returns how many. A JSON object names each key
// once.
int list_distinct(const Wanted &wanted, int readings[QUORVANE_READING_COUNT])
{
    int count = 0;
    bool seen[QUORVANE_READING_COUNT] = {};
    // The bound is the number of names, or all four when none is named. For example, "fan cpu fan"
    // gives {fan, cpu} and returns 2.
    for (int i = 0; i < (wanted.count > 0 ? wanted.count : QUORVANE_READING_COUNT); i++) {
        int r = wanted.count > 0 ? wanted.readings[i] : i;
        // The first mention fixes the position; later repeats only leave seen set.
        if (!seen[r])
            readings[count++] = r;
        seen[r] = true;
    }
    return count;
}

bool has_value(const Sample &sample)
{
    // A value counts only together with a source; the values, JSON and list_missing outputs all
    // use this one test.
    return sample.has_source && sample.has_value;
}

// chip input, as a line of quorvane.conf names the source, and the label
// in parentheses when the input has one.
void append_source(const QuorvaneSource &source, Text *out)
{
    append_printable(out, source.chip);
    append_string(out, " ");
    append_printable(out, source.input);
    if (source.label[0] != '\0') {
        append_string(out, " (");
        append_printable(out, source.label);
        append_string(out, ")");
    }
}

void append_json_reading(const Sample &sample, int reading, Text *out)
{
    // A reading without a value still gets its key, with null.
    if (!has_value(sample)) {
        append_string(out, "null");
        return;
    }
    char value[48];
    // The value is printed as an int. 48 bytes hold the fixed text and any int.
    snprintf(value, sizeof value, "{\"value\": %d, \"unit\": ", static_cast<int>(sample.value));
    append_string(out, value);
    append_json_string(out, unit_of(reading));
    append_string(out, ", \"chip\": ");
    append_json_string(out, sample.source.chip);
    append_string(out, ", \"input\": ");
    append_json_string(out, sample.source.input);
    append_string(out, ", \"label\": ");
    append_json_string(out, sample.source.label);
    append_string(out, "}");
}

} // namespace

void take_sources(Sample samples[QUORVANE_READING_COUNT])
{
    for (int r = 0; r < QUORVANE_READING_COUNT; r++) {
        // Sample{} also clears has_value, so no value from an earlier step survives; take_values
        // must run after this.
        samples[r] = Sample{};
        // Only a return of 1 counts as a source.
        samples[r].has_source = Quorvane_GetSensorSource(r, &samples[r].source) == 1;
    }
}

void take_values(const Wanted &wanted, Sample samples[QUORVANE_READING_COUNT])
{
    int readings[QUORVANE_READING_COUNT];
    int count = list_distinct(wanted, readings);
    for (int i = 0; i < count; i++) {
        Sample &sample = samples[readings[i]];
        // The value is read only when a source exists. Any return other than 0 leaves has_value
        // false.
        sample.has_value =
            sample.has_source && Quorvane_GetSensorValue(readings[i], &sample.value) == 0;
    }
}

void format_table(const Sample samples[QUORVANE_READING_COUNT], Text *out)
{
    for (int r = 0; r < QUORVANE_READING_COUNT; r++) {
        const Sample &sample = samples[r];
        append_string(out, kNames[r]);
        append_string(out, "  ");
        // This line ends here, with its own newline, and has no source column.
        if (!sample.has_source) {
            append_string(out, "no source; quorvane-sensors --describe says why\n");
            continue;
        }
        char value[32];
        if (sample.has_value)
            snprintf(value, sizeof value, "%d %s", static_cast<int>(sample.value), unit_of(r));
        else
            snprintf(value, sizeof value, "read failed");
        append_string(out, value);
        // Pads to column 12. "45 °C" takes 5 columns (° counts as one) and gets 7 spaces; "read
        // failed" takes 11 and gets 1.
        for (size_t column = columns_of(value); column <= kValueColumns; column++)
            append_string(out, " ");
        append_source(sample.source, out);
        append_string(out, "\n");
    }
}

void format_values(const Wanted &wanted, const Sample samples[QUORVANE_READING_COUNT], Text *out)
{
    // One line per name, repeats included, so line i answers the i-th name. With no names this
    // prints nothing.
    for (int i = 0; i < wanted.count; i++) {
        const Sample &sample = samples[wanted.readings[i]];
        // 16 bytes hold any int. The buffer stays empty for a missing value, which gives an empty
        // line.
        char value[16] = "";
        if (has_value(sample))
            snprintf(value, sizeof value, "%d", static_cast<int>(sample.value));
        append_string(out, value);
        append_string(out, "\n");
    }
}

void format_json(const BringUp &bring_up, const Wanted &wanted,
                 const Sample samples[QUORVANE_READING_COUNT], Text *out)
{
    char status[48];
    snprintf(status, sizeof status,
             "{\"status\": %d, \"reason\": ", static_cast<int>(bring_up.status));
    append_string(out, status);
    // reason is null when the library came up, and an escaped string otherwise.
    if (bring_up.status == 0)
        append_string(out, "null");
    else
        append_json_string(out, bring_up.reason);
    int readings[QUORVANE_READING_COUNT];
    int count = list_distinct(wanted, readings);
    for (int i = 0; i < count; i++) {
        append_string(out, ", \"");
        append_string(out, reading_word(readings[i]));
        append_string(out, "\": ");
        append_json_reading(samples[readings[i]], readings[i], out);
    }
    append_string(out, "}\n");
}

void list_missing(const Wanted &wanted, const Sample samples[QUORVANE_READING_COUNT], Text *out)
{
    int readings[QUORVANE_READING_COUNT];
    int count = list_distinct(wanted, readings);
    // The separator is empty before the first entry and ", " after it. Nothing is appended when
    // every reading has a value.
    const char *separator = "";
    for (int i = 0; i < count; i++) {
        const Sample &sample = samples[readings[i]];
        if (has_value(sample))
            continue;
        append_string(out, separator);
        append_string(out, reading_word(readings[i]));
        // Tells a missing source apart from a read that failed.
        append_string(out, sample.has_source ? " (read failed)" : " (no source)");
        separator = ", ";
    }
}
