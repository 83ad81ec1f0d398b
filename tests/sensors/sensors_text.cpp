#include "sensors_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace {

// ---- Reading sensors' output ----

struct KindUnit {
    const char *unit; // as printed after the number, without SI prefix
    const char *kind;
    double scale; // sysfs units per printed unit
};

// Each kind of feature by the unit sensors prints with its value.
const KindUnit kKindUnits[] = {
    {"C", "temp", 1000},  {"RPM", "fan", 1},   {"V", "in", 1000},         {"W", "power", 1e6},
    {"J", "energy", 1e6}, {"A", "curr", 1000}, {"%RH", "humidity", 1000},
};

struct LimitName {
    const char *kind; // nullptr: any kind
    const char *printed;
    const char *attribute;
};

// What each printed limit is, by kind; "hyst" belongs to the limit before
// it (max, crit or emergency), in every version of sensors.
const LimitName kLimitNames[] = {
    {"temp", "low", "min"},
    {"temp", "high", "max"},
    {"temp", "crit low", "lcrit"},
    {"temp", "crit", "crit"},
    {"temp", "emerg", "emergency"},
    {"temp", "crit hyst", "crit_hyst"},
    {"temp", "emerg hyst", "emergency_hyst"},
    {"in", "crit min", "lcrit"},
    {"in", "crit max", "crit"},
    {"curr", "crit min", "lcrit"},
    {"curr", "crit max", "crit"},
    {"power", "lowest", "input_lowest"},
    {"power", "highest", "input_highest"},
    {"power", "avg lowest", "average_lowest"},
    {"power", "avg highest", "average_highest"},
    {"power", "interval", "average_interval"},
    {"power", "cap", "cap"},
    {nullptr, "min", "min"},
    {nullptr, "max", "max"},
    {nullptr, "crit", "crit"},
    {nullptr, "lcrit", "lcrit"},
    {nullptr, "avg", "average"},
    {nullptr, "lowest", "lowest"},
    {nullptr, "highest", "highest"},
    {nullptr, "div", "div"},
};

// The alarm files behind each alarm name sensors prints; a bare ALARM is
// the feature's own alarm file.
const LimitName kAlarmNames[] = {
    {nullptr, "LCRIT", "lcrit_alarm"},
    {nullptr, "LOW", "min_alarm"},
    {nullptr, "MIN", "min_alarm"},
    {nullptr, "HIGH", "max_alarm"},
    {nullptr, "MAX", "max_alarm"},
    {nullptr, "CRIT", "crit_alarm"},
    {nullptr, "EMERGENCY", "emergency_alarm"},
    {nullptr, "CAP", "cap_alarm"},
};

const char *const kSensorTypes[] = {"disabled",   "diode",     "transistor", "thermal diode",
                                    "thermistor", "AMD AMDSI", "Intel PECI"};

std::string trim(const std::string &s)
{
    size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return "";
    size_t end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

bool starts_with(const std::string &s, const char *prefix)
{
    return s.compare(0, strlen(prefix), prefix) == 0;
}

double si_factor(char prefix)
{
    switch (prefix) {
    case 'n':
        return 1e-9;
    case 'u':
        return 1e-6;
    case 'm':
        return 1e-3;
    case 'k':
        return 1e3;
    case 'M':
        return 1e6;
    case 'G':
        return 1e9;
    default:
        return 0;
    }
}

struct Quantity {
    double value = 0;
    const KindUnit *unit = nullptr; // nullptr: a plain number (div)
    size_t end = 0;                 // where the text after it starts
};

// A number and its unit at the start of text: "+45.0°C", "+45.0 C",
// "1200 RPM", "3.50 mW", "2". Degrees come in every spelling: the sign byte
// of any encoding, '*', or none.
bool read_quantity(const std::string &text, Quantity *q)
{
    const char *start = text.c_str();
    char *end = nullptr;
    q->value = strtod(start, &end);
    if (end == start)
        return false;
    size_t i = end - start;
    while (i < text.size() && (text[i] == ' ' || text[i] == '*' || (text[i] & 0x80) != 0))
        i++;
    size_t word = i;
    while (i < text.size() && (isalpha(static_cast<unsigned char>(text[i])) || text[i] == '%'))
        i++;
    std::string unit = text.substr(word, i - word);
    q->end = unit.empty() ? end - start : i;
    q->unit = nullptr;
    if (unit.empty())
        return true;
    for (const KindUnit &k : kKindUnits) {
        if (unit == k.unit) {
            q->unit = &k;
            return true;
        }
        if (unit.size() == strlen(k.unit) + 1 && unit.substr(1) == k.unit &&
            si_factor(unit[0]) != 0 && strcmp(k.kind, "temp") != 0) {
            q->unit = &k;
            q->value *= si_factor(unit[0]);
            return true;
        }
    }
    if (unit == "s") // the averaging interval of power
        return true;
    q->end = end - start; // a word, not a unit: "ALARM"
    return true;
}

const char *limit_attribute(const std::string &kind, const std::string &printed,
                            const std::string &previous)
{
    if (printed == "hyst") {
        if (previous == "max" || previous == "crit" || previous == "emergency")
            return previous == "max"    ? "max_hyst"
                   : previous == "crit" ? "crit_hyst"
                                        : "emergency_hyst";
        return "max_hyst";
    }
    for (const LimitName &l : kLimitNames)
        if ((l.kind == nullptr || kind == l.kind) && printed == l.printed)
            return l.attribute;
    return nullptr;
}

// The kind of a feature whose value shows no unit (N/A, FAULT): by the
// unit of its limits, else by its name or label.
std::string guess_kind(const std::string &label)
{
    static const char *const kinds[] = {"temp", "fan", "in", "power", "energy", "curr", "humidity"};
    for (const char *kind : kinds) {
        size_t n = strlen(kind);
        if (label.compare(0, n, kind) == 0 && label.size() > n &&
            label.find_first_not_of("0123456789", n) == std::string::npos)
            return kind;
    }
    // Names that voltage, power and fan inputs go by; a temperature else.
    static const struct {
        const char *word;
        const char *kind;
    } words[] = {{"fan", "fan"},  {"volt", "in"},     {"vdd", "in"},    {"vcc", "in"},
                 {"vcore", "in"}, {"power", "power"}, {"ppt", "power"}, {"curr", "curr"}};
    std::string lower = label;
    for (char &c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const auto &w : words)
        if (lower.find(w.word) != std::string::npos)
            return w.kind;
    bool volts = lower.size() > 1 && lower.back() == 'v' && isdigit(lower[lower.size() - 2]);
    return volts ? "in" : "temp";
}

struct Reader {
    std::vector<PrintedChip> chips;
    std::vector<std::string> unread;
};

// Limits, alarms and the sensor type after a value, on its line or on the
// lines that continue it.
void read_extras(Reader *r, PrintedFeature *f, const std::string &text, const std::string &line)
{
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            i++;
        } else if (text[i] == '(') {
            size_t close = text.find(')', i);
            if (close == std::string::npos)
                close = text.size();
            std::string inside = text.substr(i + 1, close - i - 1);
            i = close + 1;
            std::stringstream items(inside);
            std::string item;
            while (std::getline(items, item, ',')) {
                item = trim(item);
                size_t equals = item.find('=');
                if (equals == std::string::npos) { // the names of an alarm
                    f->alarm_names.push_back(item);
                    continue;
                }
                std::string name = trim(item.substr(0, equals));
                Quantity q;
                if (!read_quantity(trim(item.substr(equals + 1)), &q)) {
                    r->unread.push_back(line);
                    continue;
                }
                if (f->kind.empty() && q.unit != nullptr)
                    f->kind = q.unit->kind;
                PrintedLimit limit;
                limit.attribute = name; // resolved once the kind is known
                limit.value = q.value;
                f->limits.push_back(limit);
            }
        } else if (starts_with(text.substr(i), "ALARM")) {
            f->alarm = true;
            i += 5;
        } else if (starts_with(text.substr(i), "sensor = ")) {
            f->sensor_type = trim(text.substr(i + 9));
            i = text.size();
        } else {
            r->unread.push_back(line);
            i = text.size();
        }
    }
}

// The value after the label: a quantity, N/A, FAULT, or the word of an
// intrusion or beep feature.
bool read_value(const std::string &label, std::string text, PrintedFeature *f, size_t *rest)
{
    static const struct {
        const char *word;
        const char *kind;
        const char *state;
        double value;
    } words[] = {
        {"N/A", "", "N/A", 0},
        {"FAULT", "", "FAULT", 0},
        {"enabled", "beep_enable", "value", 1},
        {"disabled", "beep_enable", "value", 0},
        {"OK", "intrusion", "value", 0},
        {"ALARM", "intrusion", "value", 1},
    };
    for (const auto &w : words) {
        if (starts_with(text, w.word)) {
            f->kind = w.kind;
            f->state = w.state;
            f->value = w.value;
            f->text = w.word;
            *rest = strlen(w.word);
            if (f->kind == "intrusion")
                f->text = "", f->alarm = w.value != 0;
            return true;
        }
    }
    Quantity q;
    if (!read_quantity(text, &q) || q.unit == nullptr)
        return false;
    f->kind = q.unit->kind;
    bool vid = label.find("vid") != std::string::npos && f->kind == "in";
    if (vid)
        f->kind = "vid";
    f->state = "value";
    f->value = q.value;
    char printed[64];
    snprintf(printed, sizeof printed, "%.3f %s", q.value, q.unit->unit);
    f->text = printed;
    *rest = q.end;
    return true;
}

// Settles what the feature's kind and limits are, once all its lines are
// read.
void finish_feature(Reader *r, PrintedFeature &f)
{
    if (f.kind.empty())
        f.kind = guess_kind(trim(f.label));
    std::string previous;
    for (PrintedLimit &limit : f.limits) {
        const char *attribute = limit_attribute(f.kind, limit.attribute, previous);
        if (attribute == nullptr) {
            r->unread.push_back(f.label + ": limit " + limit.attribute);
            attribute = "";
        }
        limit.attribute = attribute;
        previous = attribute;
    }
    f.limits.erase(std::remove_if(f.limits.begin(), f.limits.end(),
                                  [](const PrintedLimit &l) { return l.attribute.empty(); }),
                   f.limits.end());
}

// The colon that ends a feature's label: the first one followed by a blank,
// else the first one (a label as wide as its column runs into its value:
// "CHASSIS FAN Speed:3013 RPM").
size_t label_end(const std::string &line)
{
    for (size_t i = line.find(':'); i != std::string::npos; i = line.find(':', i + 1))
        if (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t')
            return i;
    return line.find(':');
}

void read_line(Reader *r, const std::string &raw, bool *in_chip)
{
    std::string line = raw;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::string text = trim(line);
    if (text.empty()) {
        *in_chip = false;
        return;
    }
    if (text[0] == '#')
        return;
    // Limits wrap onto lines of their own; a label may start with a blank
    // too (" +3.3 Voltage"), so only what follows tells them apart.
    bool continued = (line[0] == ' ' || line[0] == '\t') &&
                     (text[0] == '(' || starts_with(text, "ALARM") || starts_with(text, "sensor"));
    if (continued && *in_chip && !r->chips.back().features.empty()) {
        read_extras(r, &r->chips.back().features.back(), text, line);
        return;
    }
    // Blank lines part the chips; a chip's name may hold colons of its own
    // (r8169_0_c00:00-mdio-0).
    if (!*in_chip) {
        PrintedChip chip;
        chip.name = text;
        r->chips.push_back(chip);
        *in_chip = true;
        return;
    }
    size_t colon = label_end(line);
    if (colon == std::string::npos) {
        r->unread.push_back(line);
        return;
    }
    // The label as the chip gives it, blanks included ("Exhaust  ").
    std::string label = line.substr(0, colon);
    std::string rest = trim(line.substr(colon + 1));
    PrintedChip &chip = r->chips.back();
    if (trim(label) == "Adapter" && chip.features.empty() && chip.adapter.empty()) {
        chip.adapter = rest;
        return;
    }
    PrintedFeature f;
    f.label = label;
    size_t after = 0;
    if (!read_value(label, rest, &f, &after)) {
        r->unread.push_back(line);
        return;
    }
    chip.features.push_back(f);
    read_extras(r, &chip.features.back(), rest.substr(after), line);
}

// ---- Writing a fixture ----

struct Bus {
    const char *name;      // as in the chip name
    const char *subsystem; // the device's subsystem link
    const char *adapter;   // what sensors prints; nullptr: the I2C adapter's name
};

const Bus kBuses[] = {
    {"isa", "platform", "ISA adapter"},
    {"pci", "pci", "PCI adapter"},
    {"i2c", "i2c", nullptr},
    {"spi", "spi", "SPI adapter"},
    {"virtual", "virtual", "Virtual device"},
    {"acpi", "acpi", "ACPI interface"},
    {"hid", "hid", "HID adapter"},
    {"mdio", "mdio_bus", "MDIO adapter"},
    {"scsi", "scsi", "SCSI adapter"},
};

struct ChipName {
    std::string prefix;
    const Bus *bus = nullptr;
    long number = 0; // bus number: i2c, spi, hid, scsi
    // In hex as printed; unsigned, as a PCI address from domain 0x8000 on
    // is printed (amdgpu-pci-8ef60300), beyond a 32-bit long.
    unsigned long address = 0;
};

// Splits "jc42-i2c-0-18" into prefix, bus, bus number and address, the
// inverse of libsensors' chip name printing.
bool split_chip_name(const std::string &name, ChipName *c)
{
    size_t best = std::string::npos;
    for (const Bus &bus : kBuses) {
        size_t at = name.rfind(std::string("-") + bus.name + "-");
        if (at != std::string::npos && at > 0 && (best == std::string::npos || at > best)) {
            best = at;
            c->bus = &bus;
        }
    }
    if (best == std::string::npos)
        return false;
    c->prefix = name.substr(0, best);
    std::string rest = name.substr(best + strlen(c->bus->name) + 2);
    bool numbered = strchr("ihs", c->bus->name[0]) != nullptr && strcmp(c->bus->name, "isa") != 0;
    char *end = nullptr;
    if (numbered) {
        c->number = strtol(rest.c_str(), &end, 10);
        if (*end != '-')
            return false;
        rest = end + 1;
    }
    c->address = strtoul(rest.c_str(), &end, 16);
    return !rest.empty() && *end == '\0';
}

// A device directory name from which libsensors derives this bus number
// and address again (see its sysfs.c); index keeps devices apart.
std::string device_name(const ChipName &c, int index)
{
    char text[96];
    std::string bus = c.bus->name;
    if (bus == "isa")
        snprintf(text, sizeof text, "dev%d.%lu", index, c.address);
    else if (bus == "pci")
        snprintf(text, sizeof text, "%04lx:%02lx:%02lx.%lx", c.address >> 16,
                 (c.address >> 8) & 0xff, (c.address >> 3) & 0x1f, c.address & 7);
    else if (bus == "i2c")
        snprintf(text, sizeof text, "%ld-%04lx", c.number, c.address);
    else if (bus == "spi")
        snprintf(text, sizeof text, "spi%ld.%lu", c.number, c.address);
    else if (bus == "acpi")
        snprintf(text, sizeof text, "LNXTHERM:%02d", index);
    else if (bus == "hid")
        snprintf(text, sizeof text, "%04lX:%04X:%04X.%04lX", c.number, index, 0, c.address);
    else if (bus == "mdio")
        snprintf(text, sizeof text, "mdio%d:%02lu", index, c.address);
    else if (bus == "scsi")
        snprintf(text, sizeof text, "%ld:%lu:%lu:%lu", c.number, c.address >> 8,
                 (c.address >> 4) & 0xf, c.address & 0xf);
    else
        return "";
    return text;
}

struct FeatureName {
    const char *kind;
    const char *pattern; // printf pattern of its sysfs name
    int first;           // the number of the first such feature
    double scale;        // sysfs units per printed unit
};

const FeatureName kFeatureNames[] = {
    {"temp", "temp%d", 1, 1000},
    {"fan", "fan%d", 1, 1},
    {"in", "in%d", 0, 1000},
    {"power", "power%d", 1, 1e6},
    {"energy", "energy%d", 1, 1e6},
    {"curr", "curr%d", 1, 1000},
    {"humidity", "humidity%d", 1, 1000},
    {"intrusion", "intrusion%d", 0, 1},
    {"vid", "cpu%d_vid", 0, 1000},
    {"beep_enable", "beep_enable", 0, 1},
};

const FeatureName *feature_name(const std::string &kind)
{
    for (const FeatureName &n : kFeatureNames)
        if (kind == n.kind)
            return &n;
    return nullptr;
}

std::string numbered(const FeatureName &n, int number)
{
    char text[64];
    snprintf(text, sizeof text, n.pattern, number);
    return text;
}

// The number of a label that is already a feature name of this kind
// ("temp3" is temp3), else -1.
int own_number(const FeatureName &n, const std::string &label)
{
    for (int i = 0; i < 64; i++)
        if (label == numbered(n, i))
            return i;
    return -1;
}

double limit_scale(const FeatureName &n, const std::string &attribute)
{
    if (attribute == "div")
        return 1;
    if (attribute == "average_interval")
        return 1000;
    return n.scale;
}

std::string sysfs_number(double value)
{
    return std::to_string(std::llround(value));
}

void write_chip_features(const PrintedChip &chip, std::string *out)
{
    std::map<std::string, std::set<int>> taken;
    for (const PrintedFeature &f : chip.features) {
        const FeatureName *n = feature_name(f.kind);
        if (n != nullptr && own_number(*n, f.label) >= 0)
            taken[f.kind].insert(own_number(*n, f.label));
    }
    std::map<std::string, int> next;
    for (size_t i = 0; i < chip.features.size(); i++) {
        const PrintedFeature &f = chip.features[i];
        const FeatureName *n = feature_name(f.kind);
        if (n == nullptr)
            continue;
        int number = own_number(*n, f.label);
        bool labelled = number < 0;
        if (labelled) {
            number = std::max(next.count(f.kind) ? next[f.kind] : n->first, n->first);
            while (taken[f.kind].count(number))
                number++;
            taken[f.kind].insert(number);
        }
        next[f.kind] = number + 1;
        std::string name = numbered(*n, number);
        std::string value = f.state == "value" ? sysfs_number(f.value * n->scale) : "N/A";
        if (f.kind == "intrusion") {
            *out += "  " + name + "_alarm " + (f.alarm ? "1" : "0") + "\n";
            continue;
        }
        if (f.kind == "vid" || f.kind == "beep_enable") {
            *out += "  " + name + " " + value + "\n";
            continue;
        }
        *out += "  " + name + (labelled ? " \"" + f.label + "\" " : " ") + value + "\n";
        if (f.state == "FAULT")
            *out += "  " + name + "_fault 1\n";
        for (const PrintedLimit &limit : f.limits)
            *out += "  " + name + "_" + limit.attribute + " " +
                    sysfs_number(limit.value * limit_scale(*n, limit.attribute)) + "\n";
        if (f.alarm) {
            bool named = false;
            for (const std::string &alarm : f.alarm_names)
                for (const LimitName &a : kAlarmNames)
                    if (alarm == a.printed) {
                        *out += "  " + name + "_" + a.attribute + " 1\n";
                        named = true;
                    }
            if (!named)
                *out += "  " + name + "_alarm 1\n";
        }
        if (!f.sensor_type.empty())
            for (int t = 0; t < 7; t++)
                if (f.sensor_type == kSensorTypes[t])
                    *out += "  " + name + "_type " + std::to_string(t) + "\n";
    }
}

} // namespace

std::vector<PrintedChip> read_sensors_text(const std::string &text, std::string *unread)
{
    Reader r;
    bool in_chip = false;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        read_line(&r, line, &in_chip);
    for (PrintedChip &chip : r.chips)
        for (PrintedFeature &f : chip.features)
            finish_feature(&r, f);
    if (unread != nullptr)
        for (const std::string &u : r.unread)
            *unread += u + "\n";
    return r.chips;
}

bool write_fixture(const std::vector<PrintedChip> &chips, bool reversed, std::string *fixture,
                   std::string *why)
{
    std::string adapters, body;
    std::set<long> adapter_numbers;
    for (size_t k = 0; k < chips.size(); k++) {
        const PrintedChip &chip = chips[reversed ? chips.size() - 1 - k : k];
        ChipName c;
        if (!split_chip_name(chip.name, &c)) {
            *why = "chip " + chip.name + ": no bus that libsensors knows";
            return false;
        }
        int index = static_cast<int>(k);
        if (c.bus->adapter == nullptr && adapter_numbers.insert(c.number).second)
            adapters += "adapter " + std::to_string(c.number) + " " + chip.adapter + "\n";
        body += "\n# " + chip.name + "\n";
        if (strcmp(c.bus->name, "virtual") == 0)
            body += "chip " + c.prefix + " virtual\n";
        else
            body +=
                "chip " + c.prefix + " " + c.bus->subsystem + " " + device_name(c, index) + "\n";
        write_chip_features(chip, &body);
    }
    *fixture = adapters + body;
    return true;
}

std::string canonical_text(const std::vector<PrintedChip> &chips)
{
    std::vector<std::string> blocks;
    for (const PrintedChip &chip : chips) {
        std::string block = chip.name + " | " + chip.adapter + "\n";
        // Features by kind in a fixed order, each kind in printed order:
        // versions of sensors differ in the order of kinds.
        for (const FeatureName &n : kFeatureNames) {
            for (const PrintedFeature &f : chip.features) {
                if (f.kind != n.kind)
                    continue;
                block +=
                    "  " + f.kind + " " + f.label + ": " + (f.state == "value" ? f.text : f.state);
                std::vector<std::string> limits;
                for (const PrintedLimit &l : f.limits) {
                    char value[64];
                    snprintf(value, sizeof value, "%.3f", l.value);
                    limits.push_back(l.attribute + "=" + value);
                }
                std::sort(limits.begin(), limits.end());
                for (const std::string &l : limits)
                    block += " " + l;
                if (f.alarm)
                    block += " ALARM";
                if (!f.sensor_type.empty())
                    block += " sensor=" + f.sensor_type;
                block += "\n";
            }
        }
        blocks.push_back(block);
    }
    std::sort(blocks.begin(), blocks.end());
    std::string text;
    for (const std::string &b : blocks)
        text += b;
    return text;
}
