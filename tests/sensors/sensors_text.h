// What lm-sensors' sensors program prints, read back into chips and
// features, and turned into a fixture machine (see fixture.h) on which
// sensors prints the same again.
//
// It reads the output of any lm-sensors 3.x: degrees as "°C", " C" (the C
// locale), "*C" or the mojibake "Â°C"; N/A, FAULT and ALARM in each version's
// wording; limits in parentheses, also continued on the next line; features
// of every kind sensors prints (temp, fan, in, power, energy, curr,
// humidity, intrusion, cpuN_vid, beep_enable); chips on every bus libsensors
// names (isa, pci, i2c with its adapter, spi, virtual, acpi, hid, mdio,
// scsi). Lines starting with '#' are comments.
#ifndef QUORVANE_TEST_SENSORS_TEXT_H
#define QUORVANE_TEST_SENSORS_TEXT_H

#include <string>
#include <vector>

struct PrintedLimit {
    std::string attribute; // the sysfs suffix it comes from: "max", "crit_hyst", "div"
    double value = 0;      // in the unit printed, prefix applied: °C, RPM, V, W, A, s
};

struct PrintedFeature {
    std::string label;  // as printed, before the colon
    std::string kind;   // temp, fan, in, power, energy, curr, humidity,
                        // intrusion, vid, beep_enable
    std::string state;  // "value", "N/A" or "FAULT"
    double value = 0;   // in the unit printed, prefix applied
    std::string text;   // the value as printed, unit spelt the C locale's way
    bool alarm = false; // any alarm shown, whatever the wording
    std::vector<PrintedLimit> limits;
    std::string sensor_type;              // "thermistor", ... from "sensor = ..."; or empty
    std::vector<std::string> alarm_names; // "CRIT", "LOW", ... as printed; may be none
};

struct PrintedChip {
    std::string name; // e.g. "k10temp-pci-00c3"
    std::string adapter;
    std::vector<PrintedFeature> features;
};

// Reads sensors' output. Lines it cannot place are skipped, and told in
// *unread (one line each) when unread is not null.
std::vector<PrintedChip> read_sensors_text(const std::string &text, std::string *unread = nullptr);

// The fixture text of a machine on which sensors prints these chips, in
// this order or, with reversed, in the reverse order of chips. False, with
// the reason in why, for a chip name of no bus libsensors knows.
bool write_fixture(const std::vector<PrintedChip> &chips, bool reversed, std::string *fixture,
                   std::string *why);

// One line per chip and feature, in a form that holds what every sensors
// version prints alike: chips sorted by name, then adapter, labels, values
// as printed, limits by what they are, and whether an alarm shows. Two
// outputs of the same machine give the same text.
std::string canonical_text(const std::vector<PrintedChip> &chips);

#endif
