// quorvane-sensors' text helpers: what reaches a JSON string and a
// terminal from a label that may hold any byte, and how periods and reading
// names are read.
#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <string>

#include "options.h"
#include "text.h"

namespace {

struct TextCase {
    const char *name;
    const char *text;
    const char *json;
    const char *printable;
};

const TextCase kTextCases[] = {
    {"plain", "Tctl", "\"Tctl\"", "Tctl"},
    {"utf8_kept", "Temp °C ✓", "\"Temp °C ✓\"", "Temp °C ✓"},
    {"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
    {"newline_tab", "a\nb\tc", "\"a\\nb\\tc\"", "a\uFFFDb\uFFFDc"},
    {"escape_sequence", "\x1b[2J", "\"\\u001b[2J\"", "\uFFFD[2J"},
    {"delete_and_c1", "\x7f\xC2\x9b", "\"\\u007f\\u009b\"", "\uFFFD\uFFFD"},
    {"line_separator", "\xE2\x80\xA8", "\"\\u2028\"", "\uFFFD"},
    {"stray_byte", "a\377b", "\"a\uFFFDb\"", "a\uFFFDb"},
    {"overlong_slash", "\xC0\xAF", "\"\uFFFD\uFFFD\"", "\uFFFD\uFFFD"},
    {"surrogate", "\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\"", "\uFFFD\uFFFD\uFFFD"},
    {"cut_at_end", "x\xE2\x82", "\"x\uFFFD\uFFFD\"", "x\uFFFD\uFFFD"},
    {"above_unicode", "\xF4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\"",
     "\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"empty", "", "\"\"", ""},
};

// Lets gtest print the case name in failure messages instead of the struct's raw bytes.
void PrintTo(const TextCase &c, std::ostream *out)
{
    *out << c.name;
}

class TextTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextTest, IsEscapedForJsonAndCleanedForATerminal)
{
    // A zeroed Text is taken as empty by the append calls; the result is read back through data
    // and length, so embedded bytes and a missing terminator do not matter, and release_text frees
    // both afterwards.
    Text json = {}, printable = {};
    append_json_string(&json, GetParam().text);
    append_printable(&printable, GetParam().text);
    EXPECT_EQ(std::string(json.data, json.length), GetParam().json);
    EXPECT_EQ(std::string(printable.data, printable.length), GetParam().printable);
    release_text(&json);
    release_text(&printable);
}

INSTANTIATE_TEST_SUITE_P(Labels, TextTest, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase> &param) {
                             return std::string(param.param.name);
                         });

struct IntervalCase {
    const char *text;
    long long nanoseconds; // -1: refused
};

// Accepted: plain decimals, with an optional leading or trailing point, from 0.1 s up to 86400 s
// inclusive. Digits finer than a nanosecond are cut from the result (0.5000000009 gives 500000000)
// yet still count against the limit, so 86400.0000000001 is refused while 86399.9999999999 gives
// 86399999999999. Refused: signs, spaces, exponents, commas, hex, inf, nan, a lone point, overflow
// and anything below 0.1 s, such as 0.09.
const IntervalCase kIntervalCases[] = {
    {"2", 2000000000LL},
    {"0.1", 100000000LL},
    {".25", 250000000LL},
    {"1.", 1000000000LL},
    {"0.5000000009", 500000000LL},
    {"86400", 86400000000000LL},
    {"0.09", -1},
    {"0", -1},
    {"86400.5", -1},
    {"86400.0000000001", -1},
    {"86399.9999999999", 86399999999999LL},
    {"99999999999999999999", -1},
    {"1e3", -1},
    {"1,5", -1},
    {"-1", -1},
    {"+1", -1},
    {" 1", -1},
    {"1 ", -1},
    {".", -1},
    {"", -1},
    {"inf", -1},
    {"nan", -1},
    {"0x10", -1},
};

void PrintTo(const IntervalCase &c, std::ostream *out)
{
    *out << "text=" << c.text;
}

class IntervalTest : public testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalTest, IsReadAsADecimalInEveryLocale)
{
    // A locale whose decimal mark is a comma, where the machine has one.
    setlocale(LC_NUMERIC, "de_DE.UTF-8");
    long long nanoseconds = -1;
    bool read = parse_interval(GetParam().text, &nanoseconds);
    // Restored straight after the call, so later tests run in the C locale whatever this case's
    // outcome.
    setlocale(LC_NUMERIC, "C");
    // The read must succeed exactly for cases with a non-negative expectation; the value is
    // compared only then, as these cases leave the output of a refused read open.
    EXPECT_EQ(read, GetParam().nanoseconds >= 0) << GetParam().text;
    if (read) {
        EXPECT_EQ(nanoseconds, GetParam().nanoseconds) << GetParam().text;
    }
}

INSTANTIATE_TEST_SUITE_P(Periods, IntervalTest, testing::ValuesIn(kIntervalCases));

TEST(ReadingNameTest, AnyCaseOfTheFourNamesOnly)
{
    const struct {
        const char *text;
        int reading; // -1: refused
    } cases[] = {{"cpu", 0},   {"GPU", 1}, {"Mbd", 2},    {"fAN", 3},
                 {"cpu0", -1}, {"", -1},   {"temp1", -1}, {"c", -1}};
    // The four names map to 0 to 3 in the order cpu, gpu, mbd, fan, matched case-insensitively; a
    // name with a suffix, a single letter, another name or an empty string is refused.
    for (const auto &c : cases) {
        int reading = -1;
        bool read = parse_reading(c.text, &reading);
        EXPECT_EQ(read, c.reading >= 0) << c.text;
        if (read) {
            EXPECT_EQ(reading, c.reading) << c.text;
        }
    }
}

} // namespace
