// Applies the source configuration to the inputs found at bring-up: a line
// that names an existing input makes it the reading's source whatever the
// checks and rules made of it; "none" leaves the reading without one; a
// source this machine does not have leaves the reading to the rules. Also
// what the description file says of all this.
#include <cstdio>
#include <cstring>

#include "state.h"

namespace quorvane {

namespace {

// Any kind other than kFan is described as a temperature input.
const char *kind_text(Kind kind)
{
    return kind == Kind::kFan ? "fan" : "temperature";
}

// The line that decides the reading, the user's before the system's; null
// when neither file has one.
const SourceLine *line_in_force(int reading, int *file)
{
    // The loop counts down from kUserFile to kSystemFile, so the user's line is found first and
    // hides the system's line for the same reading. An auto or none line counts as a line too, so
    // a user's auto overrides a source named in the system file.
    for (int f = kUserFile; f >= kSystemFile; f--) {
        const SourceLine &line = state.config.lines[f][reading];
        if (line.value != LineValue::kAbsent) {
            *file = f;
            return &line;
        }
    }
    *file = -1;
    return nullptr;
}

bool chip_matches(const ChipPattern &pattern, const sensors_chip_name *name)
{
    // Each pattern field left at its ANY value matches any chip; a '*' first part leaves the
    // prefix empty. For example, nct6798-isa-* sets the prefix and the bus type but leaves the bus
    // number and address open, so every nct6798 on the ISA bus matches.
    return (pattern.prefix[0] == '\0' || strcmp(pattern.prefix, name->prefix) == 0) &&
           (pattern.bus_type == SENSORS_BUS_TYPE_ANY || pattern.bus_type == name->bus.type) &&
           (pattern.bus_nr == SENSORS_BUS_NR_ANY || pattern.bus_nr == name->bus.nr) &&
           (pattern.addr == SENSORS_CHIP_NAME_ADDR_ANY || pattern.addr == name->addr);
}

// The input of the line on one chip: by name first, then by label among
// inputs of the reading's kind, or the chip's only input of that kind when
// the line names none. -1, with why, when the chip has no such input;
// labels counts the inputs of the kind that carry the label.
int find_on_chip(const Chip &chip, const char *input, Kind kind, int *labels, char *why,
                 size_t size)
{
    // The chip's candidates lie together in state.candidates, starting at first_candidate; last is
    // one past the end.
    int first = chip.first_candidate, last = chip.first_candidate + chip.candidate_count;
    *labels = 0;
    // With no input named, the chip qualifies only if it has exactly one input of the kind. With
    // zero or two, the reason gives the count, as in "has 2 fan inputs: name one".
    if (input[0] == '\0') {
        int found = -1, count = 0;
        for (int i = first; i < last; i++)
            if (state.candidates[i].kind == kind) {
                // found keeps the first index while count goes on; count alone decides whether it
                // is returned.
                found = found < 0 ? i : found;
                count++;
            }
        if (count != 1)
            snprintf(why, size, "%s has %d %s inputs: name one", chip.text, count, kind_text(kind));
        return count == 1 ? found : -1;
    }
    // An exact feature name is tried before labels. A name match of the wrong kind ends the search
    // with a reason instead of falling through to labels, so a label never overrides a feature
    // name.
    for (int i = first; i < last; i++) {
        const Candidate &candidate = state.candidates[i];
        if (strcmp(candidate.feature->name, input) != 0)
            continue;
        if (candidate.kind == kind)
            return i;
        snprintf(why, size, "%s %s is a %s input, not a %s", chip.text, input,
                 kind_text(candidate.kind), kind_text(kind));
        return -1;
    }
    int found = -1;
    bool other_kind = false;
    // The first label match of the right kind is kept, and labels counts all of them for
    // find_source's remark. A label found only on inputs of the other kind yields a reason naming
    // that kind.
    for (int i = first; i < last; i++) {
        const Candidate &candidate = state.candidates[i];
        if (candidate.label == nullptr || strcmp(candidate.label, input) != 0)
            continue;
        if (candidate.kind != kind) {
            other_kind = true;
            continue;
        }
        found = found < 0 ? i : found;
        ++*labels;
    }
    if (found < 0 && other_kind)
        snprintf(why, size, "%s \"%s\" is a %s input, not a %s", chip.text, input,
                 kind_text(kind == Kind::kFan ? Kind::kTemperature : Kind::kFan), kind_text(kind));
    else if (found < 0)
        snprintf(why, size, "%s has no input named or labelled \"%s\"", chip.text, input);
    return found;
}

// The input a source line names: the first match in the library's order
// of chips. Sets the decision's remark when several inputs match, or when
// none does (then -1).
int find_source(int reading, const SourceLine &line, ConfigDecision *decision)
{
    Kind kind = kind_of(reading);
    int found = -1, matching_chips = 0, chips_with_input = 0, labels = 0;
    // why keeps the reason from the first matching chip that failed, so the remark names the
    // earliest failure rather than the last.
    char why[sizeof decision->remark] = "";
    // Every chip is visited even after a hit, so that chips_with_input can be counted for the
    // remark; only the first hit and its label count are kept.
    for (int c = 0; c < state.chip_count; c++) {
        const Chip &chip = state.chips[c];
        if (!chip_matches(line.chip, chip.name))
            continue;
        matching_chips++;
        int on_chip_labels = 0;
        char chip_why[sizeof why] = "";
        int at = find_on_chip(chip, line.input, kind, &on_chip_labels, chip_why, sizeof chip_why);
        // A candidate whose input index is negative matched but has nothing to read. It counts as
        // a failure on this chip, and the search goes on to later chips.
        if (at >= 0 && state.candidates[at].input < 0) {
            snprintf(chip_why, sizeof chip_why, "%s %s has no value to read", chip.text,
                     state.candidates[at].feature->name);
            at = -1;
        }
        if (at < 0) {
            if (why[0] == '\0')
                snprintf(why, sizeof why, "%s", chip_why);
            continue;
        }
        chips_with_input++;
        if (found < 0) {
            found = at;
            labels = on_chip_labels;
        }
    }
    // Without a hit, the remark either says that no chip matched the pattern at all or gives the
    // first failing chip's reason.
    if (found < 0) {
        if (matching_chips == 0)
            snprintf(decision->remark, sizeof decision->remark, "no chip here matches %s",
                     line.chip_text);
        else
            snprintf(decision->remark, sizeof decision->remark, "%s", why);
        return -1;
    }
    const Candidate &candidate = state.candidates[found];
    const char *chip = state.chips[candidate.chip].text;
    // The chip count is checked before the label count, so when both exceed one only the chip
    // remark is written.
    if (chips_with_input > 1)
        snprintf(decision->remark, sizeof decision->remark,
                 "%d chips match %s; the first in the library's order, %s, is taken",
                 chips_with_input, line.chip_text, chip);
    else if (labels > 1)
        snprintf(decision->remark, sizeof decision->remark,
                 "%d inputs of %s carry the label \"%s\"; the first, %s, is taken", labels, chip,
                 line.input, candidate.feature->name);
    return found;
}

void take(int reading, int candidate, int file)
{
    Candidate &input = state.candidates[candidate];
    Choice &choice = state.choices[reading];
    choice.candidate = candidate;
    // The choice now comes from configuration, overriding whatever the rules chose; the rule index
    // is cleared to -1.
    choice.rule = -1;
    // A fan reading whose input value is zero or less at bring-up is flagged as stopped.
    choice.stopped_at_bring_up = reading == kFan && input.value <= 0;
    state.config.decisions[reading].named = true;
    state.config.decisions[reading].file = file;
    // taken_by keeps the first reading that took the input. A second reading naming the same input
    // still gets it as its choice but leaves taken_by unchanged.
    if (input.taken_by < 0)
        input.taken_by = reading;
}

void write_origin(FILE *out, int reading)
{
    int file = -1;
    const SourceLine *line = line_in_force(reading, &file);
    // Writes the deciding file's path and line number joined by a colon, and nothing when no line
    // decides.
    if (line != nullptr)
        fprintf(out, "%s:%d", state.config.files[file].path, line->line);
}

// Whether the label alone names the candidate on its chip: no other input
// there carries it or is named by it, and it is text a line can hold.
bool label_names_input(const Chip &chip, const Candidate &candidate)
{
    const char *label = candidate.label;
    // The label must fit in SourceLine::input along with its terminator, and it must pass
    // first_non_text, since parse_line skips a line holding a control byte or bad UTF-8.
    if (label == nullptr || label[0] == '\0' || strlen(label) >= sizeof SourceLine{}.input)
        return false;
    if (first_non_text(label, strlen(label)) >= 0)
        return false;
    // The label is refused if another input's feature name equals it, since find_on_chip tries
    // names before labels and would pick that other input. It is also refused if another input
    // carries the same label.
    for (int i = chip.first_candidate; i < chip.first_candidate + chip.candidate_count; i++) {
        const Candidate &other = state.candidates[i];
        if (strcmp(other.feature->name, label) == 0 && &other != &candidate)
            return false;
        if (&other != &candidate && other.label != nullptr && strcmp(other.label, label) == 0)
            return false;
    }
    return true;
}

void write_quoted(FILE *out, const char *text)
{
    // Quotes are used only when the text holds a blank, '#' or '"', the bytes that end an unquoted
    // token in read_token. Inside quotes only '"' and '\' are escaped, the two escapes read_token
    // accepts.
    if (strpbrk(text, " \t#\"") == nullptr) {
        fputs(text, out);
        return;
    }
    fputc('"', out);
    for (const char *c = text; *c != '\0'; c++) {
        if (*c == '"' || *c == '\\')
            fputc('\\', out);
        fputc(*c, out);
    }
    fputc('"', out);
}

const char *file_state_text(const ConfigFile &file)
{
    switch (file.state) {
    case FileState::kNoPath:
        return "no path: no home directory is known";
    case FileState::kPrivileged:
        return "not read: the process runs with raised privileges";
    case FileState::kNotFound:
        return "not found";
    case FileState::kRead:
        return "read";
    case FileState::kUnreadable:
        return "cannot be read";
    case FileState::kDirectory:
        return "is a directory, not read";
    case FileState::kNotRegular:
        return "is not a regular file (a device or pipe), not read";
    case FileState::kChanging:
        return "was replaced by another file while it was opened, again and again; not read";
    }
    // This is reached only for a state value that no case handles.
    return "?";
}

} // namespace

bool configuration_names_nvidia_gpu(const char *pci_address)
{
    int addr = 0;
    if (!parse_pci_address(pci_address, &addr))
        return false;
    // Auto and none lines never count, and neither does a '*' prefix, since it leaves the prefix
    // empty. The bus number is not compared, and an address that parse_pci_address rejects gives
    // false.
    for (int r = 0; r < kReadingCount; r++) {
        int file = -1;
        const SourceLine *line = line_in_force(r, &file);
        if (line == nullptr || line->value != LineValue::kSource ||
            strcmp(line->chip.prefix, "nvidia") != 0)
            continue;
        if ((line->chip.bus_type == SENSORS_BUS_TYPE_ANY ||
             line->chip.bus_type == SENSORS_BUS_TYPE_PCI) &&
            (line->chip.addr == SENSORS_CHIP_NAME_ADDR_ANY || line->chip.addr == addr))
            return true;
    }
    return false;
}

unsigned take_configured_sources(void)
{
    // Bit r is set for each reading that configuration decides: a none line, or a source that was
    // found and taken. Auto lines and sources this machine lacks leave the bit clear, so the rules
    // decide those readings.
    unsigned decided = 0;
    for (int r = 0; r < kReadingCount; r++) {
        ConfigDecision &decision = state.config.decisions[r];
        // The decision is reset on each call so no stale remark carries over; line_in_force then
        // stores the deciding file in decision.file.
        decision = ConfigDecision{-1, false, ""};
        const SourceLine *line = line_in_force(r, &decision.file);
        if (line == nullptr || line->value == LineValue::kAuto)
            continue;
        if (line->value == LineValue::kNone) {
            decided |= 1u << r;
            continue;
        }
        int found = find_source(r, *line, &decision);
        if (found >= 0) {
            take(r, found, decision.file);
            decided |= 1u << r;
        }
    }
    return decided;
}

bool configuration_switches_off_any(void)
{
    for (int r = 0; r < kReadingCount; r++) {
        int file = -1;
        const SourceLine *line = line_in_force(r, &file);
        if (line != nullptr && line->value == LineValue::kNone)
            return true;
    }
    return false;
}

void write_configuration_files(FILE *out)
{
    const Config &config = state.config;
    fputs("Source configuration (quorvane.conf(5)), the user's file over the system's:\n", out);
    const char *const kinds[kConfigFileCount] = {"system", "user"};
    for (int f = 0; f < kConfigFileCount; f++) {
        const ConfigFile &file = config.files[f];
        fprintf(out, "  %s: %s: %s", kinds[f], file.path[0] != '\0' ? file.path : "-",
                file_state_text(file));
        if (file.state == FileState::kUnreadable)
            fprintf(out, " (%s); none of its lines apply", strerror(file.error));
        // The noun and verb agree with the count: "1 line that names", "2 lines that name".
        if (file.state == FileState::kRead)
            fprintf(out, ", %d %s that name%s a reading", file.good_lines,
                    file.good_lines == 1 ? "line" : "lines", file.good_lines == 1 ? "s" : "");
        if (file.truncated)
            fprintf(out, "; only its first %zu bytes are read", kConfigMaxFileSize);
        fputs("\n", out);
    }
    // Messages are listed after both files, each prefixed with its file's path and line number;
    // any beyond the kept limit were only counted.
    for (int m = 0; m < config.message_count; m++) {
        const ConfigMessage &message = config.messages[m];
        fprintf(out, "  %s:%d: %s\n", config.files[message.file].path, message.line, message.text);
    }
    if (config.messages_dropped > 0)
        fprintf(out, "  ... and %d more problems of the same files\n", config.messages_dropped);
}

bool write_configured_origin(FILE *out, int reading)
{
    const ConfigDecision &decision = state.config.decisions[reading];
    // Only a reading whose source was taken from a line gets an origin; a none line or a source
    // that was not found returns false.
    if (!decision.named)
        return false;
    fputs("chosen by ", out);
    write_origin(out, reading);
    return true;
}

bool write_switched_off(FILE *out, int reading)
{
    int file = -1;
    const SourceLine *line = line_in_force(reading, &file);
    if (line == nullptr || line->value != LineValue::kNone)
        return false;
    fputs("none: switched off by ", out);
    write_origin(out, reading);
    fputs("\n", out);
    return true;
}

void write_configuration_decision(FILE *out, int reading)
{
    int file = -1;
    const SourceLine *line = line_in_force(reading, &file);
    const ConfigDecision &decision = state.config.decisions[reading];
    // Nothing is written for a reading with no line, for none (write_switched_off reports that),
    // or for a taken source without a remark. What remains is an auto line, a taken source with a
    // remark, or a source this machine lacks.
    if (line == nullptr || line->value == LineValue::kNone ||
        (decision.named && decision.remark[0] == '\0'))
        return;
    fputs("       ", out);
    write_origin(out, reading);
    if (line->value == LineValue::kAuto)
        fprintf(out, ": %s = auto, the rules choose\n", kReadingWords[reading]);
    else if (decision.named)
        fprintf(out, ": %s\n", decision.remark);
    else
        fprintf(out, ": not used, this machine has no such %s source (%s); the rules choose\n",
                kReadingNames[reading], decision.remark);
}

bool is_nameable(int candidate)
{
    const Chip &chip = state.chips[state.candidates[candidate].chip];
    // An input is not nameable when an earlier chip shares its chip's text. A line naming it would
    // match that earlier chip too, and find_source visits chips in order and keeps the first hit.
    for (int c = 0; c < state.candidates[candidate].chip; c++)
        if (strcmp(state.chips[c].text, chip.text) == 0)
            return false;
    return true;
}

void write_source_name(FILE *out, int candidate)
{
    const Candidate &input = state.candidates[candidate];
    const Chip &chip = state.chips[input.chip];
    fprintf(out, "%s ", chip.text);
    // The label replaces the feature name only when label_names_input shows that find_on_chip
    // would reach this same input through it.
    write_quoted(out, label_names_input(chip, input) ? input.label : input.feature->name);
}

void write_source_for_line(FILE *out, int candidate)
{
    const Candidate &input = state.candidates[candidate];
    // Only inputs with one of these three verdicts get a suggested line.
    if (input.verdict != Verdict::kUsable && input.verdict != Verdict::kCpuFallbackOnly &&
        input.verdict != Verdict::kFirmwareZone)
        return;
    fputs("      for quorvane.conf: ", out);
    // This is the same earlier-chip test as in is_nameable; here it writes "none" with the reason
    // instead of a name.
    for (int c = 0; c < input.chip; c++)
        if (strcmp(state.chips[c].text, state.chips[input.chip].text) == 0) {
            fprintf(out, "none: %s, an earlier chip, has the same name\n", state.chips[c].text);
            return;
        }
    write_source_name(out, candidate);
    fputs("\n", out);
}

} // namespace quorvane
