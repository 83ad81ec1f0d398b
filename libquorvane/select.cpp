// Chooses one source for each reading by walking the rule table in order.
#include "rules.h"
#include "state.h"

namespace quorvane {

namespace {

bool any_discrete_gpu(void)
{
    for (int c = 0; c < state.chip_count; c++)
        if (state.chips[c].is_discrete_gpu)
            return true;
    return false;
}

bool chip_fits(const Rule &rule, const Chip &chip)
{
    if (!matches_any(rule.chips, chip.name->prefix))
        return false;
    switch (rule.chip_is) {
    case ChipIs::kAny:
        return true;
    case ChipIs::kDiscreteGpu:
        return chip.is_discrete_gpu;
    case ChipIs::kIntegratedGpuAlone:
        return chip.is_gpu && !chip.is_discrete_gpu && !any_discrete_gpu();
    }
    return false;
}

// Whether the input is wired as the rule asks. In the hwmon sysfs
// interface type 1 is a processor's diode, 2 a 3904 transistor (what board
// makers solder on as a sensor), 3 a thermal diode (a processor's, in
// diode mode), 4 a thermistor.
bool is_wired_as(Wiring wiring, const Candidate &candidate)
{
    bool diode = candidate.sensor_type == 1 || candidate.sensor_type == 3;
    switch (wiring) {
    case Wiring::kAny:
        return true;
    case Wiring::kThermistor:
        return candidate.sensor_type == 4;
    case Wiring::kCpuDiode:
        return diode;
    case Wiring::kNotCpuDiode:
        return !diode;
    }
    return false;
}

// Whether the candidate may feed this reading under this rule. A stopped
// fan counts only where the rule takes stopped fans.
bool may_feed(const Rule &rule, const Candidate &candidate)
{
    if (candidate.kind != kind_of(rule.reading) || candidate.taken_by >= 0)
        return false;
    bool fallback_only = candidate.verdict == Verdict::kCpuFallbackOnly ||
                         candidate.verdict == Verdict::kFirmwareZone;
    bool usable = candidate.verdict == Verdict::kUsable || (fallback_only && rule.cpu_fallback);
    if (!usable || !is_wired_as(rule.wiring, candidate))
        return false;
    if (rule.pick == Pick::kFirstSpinning && candidate.value <= 0)
        return false;
    return true;
}

// Whether a temperature lies in what its reading's source may read.
bool is_in_range(Reading reading, const Candidate &candidate)
{
    if (reading == kFan)
        return true;
    Range range = temperature_range(reading, state.chips[candidate.chip].name->prefix);
    return candidate.value > range.lowest && candidate.value < range.highest;
}

// An input that a rule matched, and the label pattern it matched.
struct Found {
    int candidate; // -1: none
    int pattern;   // index into Rule::labels
};

// Addresses compare as unsigned: libsensors keeps a PCI address in an int,
// negative from domain 0x8000 on, which must still come after domain 0.
bool has_lower_address(const Chip &x, const Chip &y)
{
    if (x.name->bus.nr != y.name->bus.nr)
        return x.name->bus.nr < y.name->bus.nr;
    return static_cast<unsigned>(x.name->addr) < static_cast<unsigned>(y.name->addr);
}

// Whether b is better than a under the rule's pick. Candidates are visited
// in chip order, so a tie keeps a. "First" prefers the label the rule names
// first, whichever chip it is on.
bool is_better(const Rule &rule, Found a, Found b)
{
    if (a.candidate < 0)
        return true;
    const Candidate &x = state.candidates[a.candidate];
    const Candidate &y = state.candidates[b.candidate];
    switch (rule.pick) {
    case Pick::kHottest:
        return y.value > x.value;
    case Pick::kLowestAddress:
        return has_lower_address(state.chips[y.chip], state.chips[x.chip]);
    case Pick::kFirst:
    case Pick::kFirstSpinning:
        return b.pattern < a.pattern;
    }
    return false;
}

// The chip's best input under the rule: the first label pattern with a
// usable match decides, and within it the rule's pick.
Found best_on_chip(const Rule &rule, int chip)
{
    for (int p = 0; p < 8 && rule.labels[p] != nullptr; p++) {
        Found best = {-1, p};
        const Chip &on = state.chips[chip];
        for (int i = on.first_candidate; i < on.first_candidate + on.candidate_count; i++) {
            Candidate &candidate = state.candidates[i];
            if (!may_feed(rule, candidate) || !rule_takes_label(rule, p, candidate.label))
                continue;
            // A placeholder is no reading; the description file says so.
            if (is_placeholder(rule.reading, candidate.value))
                continue;
            if (!is_in_range(rule.reading, candidate)) {
                // Kept for the description file: the label fits, the value not.
                candidate.out_of_range |= 1u << rule.reading;
                continue;
            }
            if (is_better(rule, best, Found{i, p}))
                best.candidate = i;
        }
        if (best.candidate >= 0)
            return best;
    }
    return Found{-1, 0};
}

int apply_rule(const Rule &rule)
{
    Found best = {-1, 0};
    for (int c = 0; c < state.chip_count; c++) {
        if (!chip_fits(rule, state.chips[c]))
            continue;
        Found on_chip = best_on_chip(rule, c);
        if (on_chip.candidate >= 0 && is_better(rule, best, on_chip))
            best = on_chip;
    }
    return best.candidate;
}

void choose(Reading reading)
{
    Choice *choice = &state.choices[reading];
    for (int r = 0; r < kRuleCount; r++) {
        if (kRules[r].reading != reading)
            continue;
        int found = apply_rule(kRules[r]);
        if (found >= 0) {
            choice->candidate = found;
            choice->rule = r;
            choice->stopped_at_bring_up = reading == kFan && state.candidates[found].value <= 0;
            state.candidates[found].taken_by = reading;
            return;
        }
    }
}

} // namespace

void choose_sources(bool without_configuration)
{
    for (int i = 0; i < state.candidate_count; i++) {
        state.candidates[i].taken_by = -1;
        state.candidates[i].out_of_range = 0;
    }
    for (Choice &choice : state.choices)
        choice = Choice{-1, -1, false, 0, 0, 0};
    // The user's word first: an input that a line names is not also picked
    // by the rules for another reading.
    unsigned decided = without_configuration ? 0 : take_configured_sources();
    // In reading order: an input that feeds the CPU cannot also feed MBD.
    for (int r = 0; r < kReadingCount; r++)
        if ((decided & (1u << r)) == 0)
            choose(static_cast<Reading>(r));
}

} // namespace quorvane
