// The sensor library on real machines: what sensors printed on each,
// turned into a fixture machine at run time by the converter, checked by
// printing it again, and the sources the library takes, judged by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "sensor_test.h"
#include "sensors_text.h"

namespace fs = std::filesystem;

namespace {

// ---- Real machines: their sensors output, converted at run time ----
//
// Each file in the corpus is what sensors printed on one machine, verbatim,
// after '#' lines that name its source and give the reading expected for
// each role, judged by hand:
//
//   # expect CPU k10temp-pci-00c3 "Tdie" -- why
//   # expect CPU scpi_sensors-isa-0000 "" (temp1) -- why
//   # expect GPU none -- why
//
// The feature's name in parentheses is needed only where the label does not
// tell the inputs apart, as with empty labels.

struct Expected {
    std::string chip; // empty: no source
    std::string label;
    std::string feature; // empty: any input with that label
};

struct CorpusMachine {
    std::string name; // the file's name without .sensors
    std::string path;
};

void PrintTo(const CorpusMachine &machine, std::ostream *out)
{
    *out << machine.name;
}

std::vector<CorpusMachine> corpus_machines(void)
{
    std::vector<CorpusMachine> machines;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(QUORVANE_CORPUS, error))
        if (entry.path().extension() == ".sensors")
            machines.push_back({entry.path().stem().string(), entry.path().string()});
    std::sort(machines.begin(), machines.end(),
              [](const CorpusMachine &a, const CorpusMachine &b) { return a.name < b.name; });
    return machines;
}

// The "# expect ROLE CHIP "LABEL"" lines of a corpus file, by role.
bool read_expectations(const std::string &text, Expected expected[4], std::string *why)
{
    bool seen[4] = {};
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("# expect ", 0) != 0)
            continue;
        std::istringstream words(line.substr(9));
        std::string role, chip;
        words >> role >> chip;
        int r = 0;
        while (r < 4 && role != kReadingNames[r])
            r++;
        if (r == 4) {
            *why = "unknown role in: " + line;
            return false;
        }
        seen[r] = true;
        if (chip == "none")
            continue;
        expected[r].chip = chip;
        words >> std::ws;
        if (words.get() != '"' || !std::getline(words, expected[r].label, '"')) {
            *why = "no quoted label in: " + line;
            return false;
        }
        words >> std::ws;
        if (words.peek() == '(') {
            words.get();
            if (!std::getline(words, expected[r].feature, ')') || words.eof()) {
                *why = "no closing parenthesis after the feature in: " + line;
                return false;
            }
        }
    }
    for (int r = 0; r < 4; r++)
        if (!seen[r]) {
            *why = std::string("no expectation for ") + kReadingNames[r];
            return false;
        }
    return true;
}

// Converts a machine's sensors text into a fixture file; chips reversed on
// request, so that no choice rests on an hwmon order the converter made up.
std::string fixture_from_text(const std::string &text, bool reversed)
{
    std::string unread, fixture, why;
    std::vector<PrintedChip> chips = read_sensors_text(text, &unread);
    EXPECT_EQ(unread, "") << "lines the converter did not understand";
    EXPECT_TRUE(write_fixture(chips, reversed, &fixture, &why)) << why;
    std::string path = testing::TempDir() + "quorvane-corpus-" + std::to_string(getpid()) +
                       (reversed ? "-reversed" : "") + ".hwmon";
    write_text(path, fixture);
    return path;
}

// sensors on the tree rebuilt from text prints the chips, labels, values,
// limits and alarms of text, whatever order the chips come in.
void expect_sensors_prints_again(const std::string &text)
{
    std::string source = canonical_text(read_sensors_text(text));
    ASSERT_NE(source, "") << "no chip in the text";
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "chips reversed" : "chips in file order");
        std::string fixture = fixture_from_text(text, reversed);
        MOUNT_PATH_OR_SKIP(fixture);
        EXPECT_EQ(canonical_text(read_sensors_text(sensors_program_output(""))), source);
        unmount_fixture();
        unlink(fixture.c_str());
    }
}

class CorpusTest : public SensorTest, public testing::WithParamInterface<CorpusMachine> {};

TEST_P(CorpusTest, SensorsPrintsTheSourceAgain)
{
    SENSORS_PROGRAM_OR_SKIP();
    expect_sensors_prints_again(read_text(GetParam().path));
}

// The library takes the source judged by hand for each reading, in either
// order of chips.
TEST_P(CorpusTest, ChoosesTheExpectedSources)
{
    const CorpusMachine &machine = GetParam();
    std::string text = read_text(machine.path), why;
    Expected expected[4];
    ASSERT_TRUE(read_expectations(text, expected, &why)) << machine.path << ": " << why;
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "chips reversed" : "chips in file order");
        std::string fixture = fixture_from_text(text, reversed);
        MOUNT_PATH_OR_SKIP(fixture);
        Quorvane_Initialize();
        for (int r = 0; r < 4; r++) {
            std::string taken = "none";
            int c = quorvane::state.choices[r].candidate;
            if (c >= 0) {
                const quorvane::Candidate &candidate = quorvane::state.candidates[c];
                taken = std::string(quorvane::state.chips[candidate.chip].text) + " \"" +
                        (candidate.label != nullptr ? candidate.label : "") + "\"";
                if (!expected[r].feature.empty())
                    taken += std::string(" (") + candidate.feature->name + ")";
            }
            std::string wanted = expected[r].chip.empty()
                                     ? "none"
                                     : expected[r].chip + " \"" + expected[r].label + "\"";
            if (!expected[r].chip.empty() && !expected[r].feature.empty())
                wanted += " (" + expected[r].feature + ")";
            EXPECT_TRUE(taken == wanted) << kReadingNames[r] << " took " << taken << ", judged "
                                         << wanted << (reversed ? " (chips reversed)" : "");
        }
        Quorvane_Exitialize();
        unmount_fixture();
        unlink(fixture.c_str());
    }
}

std::string corpus_name(const testing::TestParamInfo<CorpusMachine> &info)
{
    std::string name = info.param.name;
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, testing::ValuesIn(corpus_machines()), corpus_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusTest);

// ---- The converter on what each sensors version prints ----

struct PrintedCase {
    const char *name;
    const char *text; // as sensors printed it
};

const PrintedCase kPrintedCases[] = {
    {"degree_spellings", "coretemp-isa-0000\nAdapter: ISA adapter\n"
                         "Core 0:       +45.0\xC2\xB0"
                         "C  (high = +80.0\xC2\xB0"
                         "C, crit = +100.0\xC2\xB0"
                         "C)\n"
                         "Core 1:       +46.0 C  (high = +80.0 C, crit = +100.0 C)\n"
                         "Core 2:       +47.0*C  (high = +80.0*C, crit = +100.0*C)\n"
                         "Core 3:       +48.0\xC3\x82\xC2\xB0"
                         "C  (high = +80.0\xC3\x82\xC2\xB0"
                         "C, crit = +100.0\xC3\x82\xC2\xB0"
                         "C)\n"},
    {"alarm_wordings",
     // lm-sensors 3.0 printed a bare ALARM after either line; 3.1 and later
     // name the alarms.
     "w83627ehf-isa-0290\nAdapter: ISA adapter\n"
     "in0:         +1.10 V  (min =  +0.00 V, max =  +1.74 V)   ALARM\n"
     "in1:         +1.86 V  (min =  +0.00 V, max =  +0.00 V)  ALARM (MIN, MAX)\n"
     "fan1:        0 RPM  (min =  0 RPM, div = 128)  ALARM\n"
     "temp1:       +101.0 C  (high = +80.0 C, hyst = +75.0 C)  ALARM  sensor = thermistor\n"
     "temp2:       +45.0 C  (high = +80.0 C, crit = +100.0 C)  ALARM (CRIT)\n"
     "temp3:       +30.0 C  (low  = +40.0 C, high = +80.0 C)  ALARM (LOW, HIGH)\n"
     "temp4:       +50.0 C  (high = +80.0 C, hyst = +75.0 C)\n"
     "                      (crit = +60.0 C, hyst = +55.0 C)  ALARM\n"},
    {"limits_on_three_lines", "drivetemp-scsi-0-0\nAdapter: SCSI adapter\n"
                              "temp1:        +29.0 C  (low  =  +0.0 C, high = +60.0 C)\n"
                              "                       (crit low = -41.0 C, crit = +85.0 C)\n"
                              "                       (lowest = +26.0 C, highest = +37.0 C)\n\n"
                              "nouveau-pci-0100\nAdapter: PCI adapter\n"
                              "temp1:        +44.0 C  (high = +95.0 C, hyst =  +3.0 C)\n"
                              "                       (crit = +105.0 C, hyst =  +5.0 C)\n"
                              "                       (emerg = +135.0 C, hyst =  +5.0 C)\n"},
    {"every_bus",
     "coretemp-isa-0001\nAdapter: ISA adapter\nPackage id 1:  +40.0 C\n\n"
     "it87-isa-0a30\nAdapter: ISA adapter\ntemp1:        +30.0 C\n\n"
     "k10temp-pci-00cb\nAdapter: PCI adapter\nTctl:         +50.0 C\n\n"
     "nvme-pci-c100\nAdapter: PCI adapter\nComposite:    +35.9 C\n\n"
     "lm75-i2c-12-4f\nAdapter: SMBus I801 adapter at f000\ntemp1:        +29.0 C\n\n"
     "jc42-i2c-0-18\nAdapter: SMBus PIIX4 adapter port 0 at 0b00\ntemp1:        +33.0 C\n\n"
     "adt7310-spi-1-2\nAdapter: SPI adapter\ntemp1:        +31.0 C\n\n"
     "cpu_thermal-virtual-0\nAdapter: Virtual device\ntemp1:        +45.0 C\n\n"
     "acpitz-acpi-0\nAdapter: ACPI interface\ntemp1:        +27.8 C  (crit = +119.0 C)\n\n"
     "acpitz-acpi-0\nAdapter: ACPI interface\ntemp1:        +29.8 C  (crit = +119.0 C)\n\n"
     "corsaircpro-hid-11-1a\nAdapter: HID adapter\nfan1 4pin:    1200 RPM\n\n"
     "r8169_0_c00:00-mdio-0\nAdapter: MDIO adapter\ntemp1:        +59.0 C  (high = +120.0 C)\n\n"
     "stmmac-0:01-mdio-1\nAdapter: MDIO adapter\ntemp1:        +40.0 C\n\n"
     "drivetemp-scsi-5-10\nAdapter: SCSI adapter\ntemp1:        +29.0 C\n"},
    {"every_kind_of_feature",
     "nct6775-isa-0290\nAdapter: ISA adapter\n"
     "Vcore:                 +1.10 V  (min =  +0.00 V, max =  +1.74 V)\n"
     "+12V:                 12.10 V  (crit min = +10.20 V, crit max = +13.80 V)\n"
     "in2:                  906.00 mV (avg =  +0.90 V)\n"
     "in3:                      N/A  (min =  +4.40 V)\n"
     "fan1:                  1200 RPM  (min =  300 RPM, div = 8)\n"
     "fan2:                   FAULT\n"
     "SYSTIN:                +30.0 C  sensor = thermistor\n"
     "CPUTIN:                 FAULT  (high = +80.0 C, hyst = +75.0 C)  sensor = thermal diode\n"
     "AUXTIN:                  N/A  \n"
     "PECI Agent 0:          +33.0 C  sensor = Intel PECI\n"
     "temp7:                 +40.0 C\n"
     "power1:               24.11 W  (crit = 265.00 mW)\n"
     "power2:                4.29 MW (interval = 4294967.29 s)\n"
     "power3:                3.35 W  (interval =   0.01 s, crit =  14.98 W)\n"
     "energy1:              1.65 kJ\n"
     "curr1:              613.00 mA (avg =  +0.60 A)\n"
     "curr2:               +20.00 A\n"
     "humidity1:            40.5 %RH\n"
     "cpu0_vid:            +1.550 V\n"
     "intrusion0:          ALARM\n"
     "intrusion1:          OK\n"
     "beep_enable:         disabled\n"},
    {"labels_with_blanks_and_odd_characters",
     "atk0110-acpi-0\nAdapter: ACPI interface\n"
     "Vcore Voltage:      +1.20 V  (min =  +0.85 V, max =  +1.60 V)\n"
     " +3.3 Voltage:      +3.30 V  (min =  +2.97 V, max =  +3.63 V)\n"
     "CHASSIS FAN Speed:3013 RPM  (min =  600 RPM, max = 7200 RPM)\n\n"
     "applesmc-isa-0300\nAdapter: ISA adapter\n"
     "Exhaust  :   1801 RPM  (min = 1800 RPM, max = 6200 RPM)\n"
     "Core #0 (die):  +50.0 C\n"
     "Ch. 0 DIMM 0:  +41.5 C  (low  = +104.5 C, high = +124.0 C)\n\n"
     "ucsi_source_psy_USBC000:001-isa-0000\nAdapter: ISA adapter\n"
     "in0:           5.00 V  (min =  +5.00 V, max =  +5.00 V)\n"},
    // A PCI domain from 0x8000 on, as virtual machines give passed-through
    // devices: libsensors prints the address's unsigned digits.
    {"pci_domain_from_0x8000", "amdgpu-pci-8ef60300\nAdapter: PCI adapter\n"
                               "edge:         +41.0 C  (crit = +100.0 C)\n"},
    // A label file that holds an empty line: sensors prints nothing before
    // the colon.
    {"empty_labels", "scpi_sensors-isa-0000\nAdapter: ISA adapter\n"
                     ":             +53.6 C  \n"
                     ":             +52.3 C  (crit = +100.0 C)\n"
                     ":            1200 RPM\n"},
};

void PrintTo(const PrintedCase &printed, std::ostream *out)
{
    *out << printed.name;
}

class PrintedTest : public SensorTest, public testing::WithParamInterface<PrintedCase> {};

TEST_P(PrintedTest, SensorsPrintsTheSourceAgain)
{
    SENSORS_PROGRAM_OR_SKIP();
    expect_sensors_prints_again(GetParam().text);
}

std::string printed_name(const testing::TestParamInfo<PrintedCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Printed, PrintedTest, testing::ValuesIn(kPrintedCases), printed_name);

// A chip name of no bus libsensors knows cannot be rebuilt: it is told,
// not turned into some other chip.
TEST(PrintedChipNames, OfNoKnownBusAreRefused)
{
    std::string fixture, why;
    std::vector<PrintedChip> chips =
        read_sensors_text("thing-usb-0\nAdapter: USB adapter\ntemp1:  +30.0 C\n");
    EXPECT_FALSE(write_fixture(chips, false, &fixture, &why));
    EXPECT_NE(why.find("thing-usb-0"), std::string::npos) << why;
}

} // namespace
