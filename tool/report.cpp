#include "report.h"

#include <cstdio>

#include "options.h"
#include "text.h"

namespace {

constexpr const char *kNames[QUORVANE_READING_COUNT] = {"CPU", "GPU", "MBD", "FAN"};
// The value column of the table, wide enough for "read failed".
constexpr size_t kValueColumns = 11;

const char *unit_of(int reading)
{
    return reading == QUORVANE_FAN ? "RPM" : "°C";
}

// Every reading once, in the order first wanted; all four when wanted is
// empty. A JSON object names each key once.
std::vector<int> distinct(const std::vector<int> &wanted)
{
    std::vector<int> readings;
    bool seen[QUORVANE_READING_COUNT] = {};
    for (int r = 0; r < QUORVANE_READING_COUNT; r++)
        if (wanted.empty())
            readings.push_back(r);
    for (int r : wanted) {
        if (!seen[r])
            readings.push_back(r);
        seen[r] = true;
    }
    return readings;
}

// chip input, as a line of quorvane.conf names the source, and the label
// in parentheses when the input has one.
void append_source(std::string *out, const QuorvaneSource &source)
{
    append_printable(out, source.chip);
    out->push_back(' ');
    append_printable(out, source.input);
    if (source.label[0] != '\0') {
        out->append(" (");
        append_printable(out, source.label);
        out->push_back(')');
    }
}

void append_json_reading(std::string *out, const Sample &sample, int reading)
{
    if (!sample.has_source || !sample.has_value) {
        out->append("null");
        return;
    }
    char value[32];
    snprintf(value, sizeof value, "{\"value\": %d, \"unit\": ", static_cast<int>(sample.value));
    out->append(value);
    append_json_string(out, unit_of(reading));
    out->append(", \"chip\": ");
    append_json_string(out, sample.source.chip);
    out->append(", \"input\": ");
    append_json_string(out, sample.source.input);
    out->append(", \"label\": ");
    append_json_string(out, sample.source.label);
    out->push_back('}');
}

} // namespace

void take_sources(Sample samples[QUORVANE_READING_COUNT])
{
    for (int r = 0; r < QUORVANE_READING_COUNT; r++) {
        samples[r] = Sample{};
        samples[r].has_source = Quorvane_GetSensorSource(r, &samples[r].source) == 1;
    }
}

void take_values(const std::vector<int> &wanted, Sample samples[QUORVANE_READING_COUNT])
{
    for (int r : distinct(wanted)) {
        samples[r].has_value =
            samples[r].has_source && Quorvane_GetSensorValue(r, &samples[r].value) == 0;
    }
}

std::string format_table(const Sample samples[QUORVANE_READING_COUNT])
{
    std::string out;
    for (int r = 0; r < QUORVANE_READING_COUNT; r++) {
        const Sample &sample = samples[r];
        out.append(kNames[r]);
        out.append("  ");
        if (!sample.has_source) {
            out.append("no source; quorvane-sensors --describe says why\n");
            continue;
        }
        char value[32];
        if (sample.has_value)
            snprintf(value, sizeof value, "%d %s", static_cast<int>(sample.value), unit_of(r));
        else
            snprintf(value, sizeof value, "read failed");
        std::string column = value;
        column.append(kValueColumns + 1 - columns_of(column), ' ');
        out.append(column);
        append_source(&out, sample.source);
        out.push_back('\n');
    }
    return out;
}

std::string format_values(const std::vector<int> &wanted,
                          const Sample samples[QUORVANE_READING_COUNT])
{
    std::string out;
    for (int r : wanted) {
        if (samples[r].has_source && samples[r].has_value)
            out.append(std::to_string(samples[r].value));
        out.push_back('\n');
    }
    return out;
}

std::string format_json(const BringUp &bring_up, const std::vector<int> &wanted,
                        const Sample samples[QUORVANE_READING_COUNT])
{
    std::string out = "{\"status\": " + std::to_string(bring_up.status) + ", \"reason\": ";
    if (bring_up.status == 0)
        out.append("null");
    else
        append_json_string(&out, bring_up.reason.c_str());
    for (int r : distinct(wanted)) {
        out.append(", \"");
        out.append(reading_word(r));
        out.append("\": ");
        append_json_reading(&out, samples[r], r);
    }
    out.append("}\n");
    return out;
}

std::string list_missing(const std::vector<int> &wanted,
                         const Sample samples[QUORVANE_READING_COUNT])
{
    std::string out;
    for (int r : distinct(wanted)) {
        if (samples[r].has_source && samples[r].has_value)
            continue;
        if (!out.empty())
            out.append(", ");
        out.append(reading_word(r));
        out.append(samples[r].has_source ? " (read failed)" : " (no source)");
    }
    return out;
}
