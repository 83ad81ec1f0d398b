// Enumerates every chip and every temperature and fan feature once, at
// bring-up, and decides for each input whether it may feed a reading.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rules.h"
#include "state.h"

namespace quorvane {

namespace {

bool is_wanted_feature(const sensors_feature *feature)
{
    return feature->type == SENSORS_FEATURE_TEMP || feature->type == SENSORS_FEATURE_FAN;
}

int count_chips(void)
{
    int count = 0;
    int nr = 0;
    while (sensors_get_detected_chips(nullptr, &nr) != nullptr)
        count++;
    return count;
}

int count_features(void)
{
    int count = 0;
    int chip_nr = 0;
    while (const sensors_chip_name *chip = sensors_get_detected_chips(nullptr, &chip_nr)) {
        int feature_nr = 0;
        while (const sensors_feature *feature = sensors_get_features(chip, &feature_nr))
            count += is_wanted_feature(feature) ? 1 : 0;
    }
    return count;
}

// N of ".../hwmonN"; chips without it sort last.
int hwmon_index_of(const char *path)
{
    const char *name = path != nullptr ? strrchr(path, '/') : nullptr;
    if (name == nullptr || strncmp(name, "/hwmon", 6) != 0)
        return 1 << 30;
    return atoi(name + 6);
}

// Chips in the order of their names, so that a rule that takes the first
// match gives the same answer after every boot: the hwmon numbers follow
// the order in which drivers happened to load. Chips of the same name keep
// that order among themselves.
int compare_chips(const void *a, const void *b)
{
    const Chip *x = static_cast<const Chip *>(a);
    const Chip *y = static_cast<const Chip *>(b);
    if (int order = strcmp(x->text, y->text))
        return order;
    if (x->hwmon_index != y->hwmon_index)
        return x->hwmon_index < y->hwmon_index ? -1 : 1;
    return 0;
}

bool chip_has_label(const sensors_chip_name *chip, const char *wanted)
{
    int nr = 0;
    while (const sensors_feature *feature = sensors_get_features(chip, &nr)) {
        char *label = sensors_get_label(chip, feature);
        bool found = label != nullptr && strcmp(label, wanted) == 0;
        free(label);
        if (found)
            return true;
    }
    return false;
}

bool is_on_root_bus(const sensors_chip_name *name)
{
    // libsensors' PCI address: domain << 16 | bus << 8 | slot << 3 | function.
    return name->bus.type == SENSORS_BUS_TYPE_PCI && ((name->addr >> 8) & 0xff) == 0;
}

bool is_discrete(const GpuFamily &family, const Chip *chip)
{
    switch (family.discrete) {
    case Discrete::kAlways:
        return true;
    case Discrete::kUnlessLabel:
        return chip->source != Source::kLibsensors || !chip_has_label(chip->name, family.label);
    case Discrete::kOffRootBus:
        return !is_on_root_bus(chip->name);
    }
    return false;
}

void classify_gpu(Chip *chip)
{
    for (int f = 0; f < kGpuFamilyCount; f++) {
        if (matches_any(kGpuFamilies[f].chips, chip->name->prefix)) {
            chip->is_gpu = true;
            chip->is_discrete_gpu = is_discrete(kGpuFamilies[f], chip);
            return;
        }
    }
}

void fill_chips(void)
{
    int nr = 0;
    while (const sensors_chip_name *name = sensors_get_detected_chips(nullptr, &nr)) {
        Chip *chip = &state.chips[state.chip_count++];
        chip->source = Source::kLibsensors;
        chip->gpu = -1;
        chip->name = name;
        if (sensors_snprintf_chip_name(chip->text, sizeof chip->text, name) < 0)
            snprintf(chip->text, sizeof chip->text, "%s", name->prefix);
        chip->adapter = sensors_get_adapter_name(&name->bus);
        chip->hwmon_index = hwmon_index_of(name->path);
        classify_gpu(chip);
    }
    for (int g = 0; g < state.nvidia.gpu_count; g++) {
        Chip *chip = &state.chips[state.chip_count++];
        fill_nvidia_chip(g, chip);
        classify_gpu(chip);
    }
    // libsensors lists chips in directory order, which no filesystem
    // promises, and NVML in its own.
    qsort(state.chips, state.chip_count, sizeof(Chip), compare_chips);
}

// Reads one subfeature of the feature; false when it is absent or unreadable.
bool read_subfeature(const Chip *chip, const sensors_feature *feature, sensors_subfeature_type type,
                     double *value)
{
    const sensors_subfeature *sub = sensors_get_subfeature(chip->name, feature, type);
    if (sub == nullptr || (sub->flags & SENSORS_MODE_R) == 0)
        return false;
    return sensors_get_value(chip->name, sub->number, value) == 0;
}

// What the label classes say of the input: the first class that matches.
Verdict label_verdict(const Chip *chip, Kind kind, const char *label)
{
    for (int i = 0; i < kLabelClassCount; i++) {
        const LabelClass &of = kLabelClasses[i];
        if ((of.of == Of::kTemperatures && kind != Kind::kTemperature) ||
            (of.of == Of::kFans && kind != Kind::kFan))
            continue;
        if (matches_any(of.chips, chip->name->prefix) &&
            matches_label(Match::kGlobAnyCase, of.pattern, label))
            return of.verdict;
    }
    return Verdict::kUsable;
}

// The wiring a chip reports in tempN_type, or -1 (none known) for a value
// that no type has: negative, beyond an int, or not a number, which a
// broken driver may give and which no cast may take.
int sensor_type_of(double type)
{
    if (!(type >= 0 && type <= INT_MAX))
        return -1;
    return static_cast<int>(type);
}

// Whether the label's verdict leaves the input to the checks that follow:
// one that counts everywhere, or only as a CPU fallback.
bool counts_by_label(Verdict verdict)
{
    return verdict == Verdict::kUsable || verdict == Verdict::kCpuFallbackOnly ||
           verdict == Verdict::kFirmwareZone;
}

bool is_placeholder_zone(const Chip *chip, const Candidate *candidate)
{
    return matches_any(kFirmwareZones, chip->name->prefix) &&
           candidate->critical < kLowestCriticalTrip;
}

// The checks in order: what the chip and label say, then what the driver
// flags, then the value itself.
void judge(Candidate *candidate, const Chip *chip)
{
    const sensors_feature *feature = candidate->feature;
    bool temperature = candidate->kind == Kind::kTemperature;
    const sensors_subfeature *input = sensors_get_subfeature(
        chip->name, feature,
        temperature ? SENSORS_SUBFEATURE_TEMP_INPUT : SENSORS_SUBFEATURE_FAN_INPUT);
    candidate->input =
        input != nullptr && (input->flags & SENSORS_MODE_R) != 0 ? input->number : -1;
    bool read = false;
    if (candidate->input >= 0) {
        candidate->error = sensors_get_value(chip->name, candidate->input, &candidate->value);
        read = candidate->error == 0;
    }
    double critical = 0;
    candidate->critical =
        temperature && read_subfeature(chip, feature, SENSORS_SUBFEATURE_TEMP_CRIT, &critical)
            ? critical
            : NAN;
    double type = 0;
    candidate->sensor_type =
        temperature && read_subfeature(chip, feature, SENSORS_SUBFEATURE_TEMP_TYPE, &type)
            ? sensor_type_of(type)
            : -1;

    double flag = 0;
    Verdict by_label = label_verdict(chip, candidate->kind, candidate->label);
    if (matches_any(kUnrelatedChips, chip->name->prefix) ||
        chip->name->bus.type == SENSORS_BUS_TYPE_MDIO)
        candidate->verdict = Verdict::kUnrelatedChip;
    else if (!temperature && chip->is_gpu)
        candidate->verdict = Verdict::kGpuFan;
    else if (!counts_by_label(by_label))
        candidate->verdict = by_label;
    else if (candidate->input < 0)
        candidate->verdict = Verdict::kNoInput;
    else if (candidate->sensor_type == 0)
        candidate->verdict = Verdict::kDisabled;
    else if (read_subfeature(chip, feature,
                             temperature ? SENSORS_SUBFEATURE_TEMP_FAULT
                                         : SENSORS_SUBFEATURE_FAN_FAULT,
                             &flag) &&
             flag != 0)
        candidate->verdict = Verdict::kFault;
    else if (!read)
        candidate->verdict = Verdict::kReadFailed;
    else if (!is_plausible(candidate->kind, candidate->value))
        candidate->verdict = Verdict::kImplausible;
    else if (temperature && is_placeholder_zone(chip, candidate))
        candidate->verdict = Verdict::kPlaceholderZone;
    else
        candidate->verdict = by_label;
}

void fill_nvidia_candidate(int c)
{
    Chip *chip = &state.chips[c];
    Candidate *candidate = &state.candidates[state.candidate_count++];
    candidate->chip = c;
    candidate->taken_by = -1;
    judge_nvidia_input(candidate);
    chip->candidate_count++;
}

void fill_candidates(void)
{
    for (int c = 0; c < state.chip_count; c++) {
        Chip *chip = &state.chips[c];
        chip->first_candidate = state.candidate_count;
        if (chip->source == Source::kNvml) {
            fill_nvidia_candidate(c);
            continue;
        }
        int nr = 0;
        while (const sensors_feature *feature = sensors_get_features(chip->name, &nr)) {
            if (!is_wanted_feature(feature))
                continue;
            Candidate *candidate = &state.candidates[state.candidate_count++];
            candidate->chip = c;
            candidate->feature = feature;
            candidate->kind =
                feature->type == SENSORS_FEATURE_TEMP ? Kind::kTemperature : Kind::kFan;
            candidate->label = sensors_get_label(chip->name, feature);
            candidate->taken_by = -1;
            judge(candidate, chip);
            chip->candidate_count++;
        }
    }
}

} // namespace

int enumerate_inputs(void)
{
    // Each NVIDIA GPU is a chip with one temperature input.
    int chips = count_chips() + state.nvidia.gpu_count;
    if (chips == 0)
        return kStatusNoChips;
    int features = count_features() + state.nvidia.gpu_count;
    state.chips = static_cast<Chip *>(calloc(chips, sizeof(Chip)));
    state.candidates =
        static_cast<Candidate *>(calloc(features > 0 ? features : 1, sizeof(Candidate)));
    if (state.chips == nullptr || state.candidates == nullptr)
        return kStatusNoMemory;
    fill_chips();
    if (features == 0)
        return kStatusNoInputs;
    fill_candidates();
    for (int i = 0; i < state.candidate_count; i++)
        if (state.candidates[i].label == nullptr)
            return kStatusNoMemory;
    return kStatusOk;
}

void release_inputs(void)
{
    for (int i = 0; i < state.candidate_count; i++)
        free(state.candidates[i].label);
    free(state.candidates);
    free(state.chips);
    state.candidates = nullptr;
    state.chips = nullptr;
    state.candidate_count = 0;
    state.chip_count = 0;
}

} // namespace quorvane
