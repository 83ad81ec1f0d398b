#include "text.h"

#include <cstdio>

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// The length of the well-formed UTF-8 sequence at text, with its code point
// in *c; 0 when the bytes there are not one (a stray continuation byte, an
// overlong form, a surrogate, a code point above U+10FFFF, a cut sequence).
size_t decode_utf8(const unsigned char *text, char32_t *c)
{
    unsigned char lead = text[0];
    size_t length;
    char32_t lowest;
    if (lead < 0x80) {
        *c = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
        *c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
        *c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
        *c = lead & 0x07;
    } else {
        return 0;
    }
    // A NUL ends the text and is no continuation byte, so this never reads
    // past it.
    for (size_t i = 1; i < length; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        *c = (*c << 6) | (text[i] & 0x3F);
    }
    if (*c < lowest || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF))
        return 0;
    return length;
}

bool is_control(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

} // namespace

void append_json_string(std::string *out, const char *text)
{
    const auto *at = reinterpret_cast<const unsigned char *>(text);
    out->push_back('"');
    while (*at != 0) {
        char32_t c;
        size_t length = decode_utf8(at, &c);
        if (length == 0) {
            out->append(kReplacement);
            at++;
            continue;
        }
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out->append("\\n");
        } else if (c == '\t') {
            out->append("\\t");
        } else if (is_control(c)) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out->append(escape);
        } else {
            out->append(reinterpret_cast<const char *>(at), length);
        }
        at += length;
    }
    out->push_back('"');
}

void append_printable(std::string *out, const char *text)
{
    const auto *at = reinterpret_cast<const unsigned char *>(text);
    while (*at != 0) {
        char32_t c;
        size_t length = decode_utf8(at, &c);
        if (length == 0 || is_control(c))
            out->append(kReplacement);
        else
            out->append(reinterpret_cast<const char *>(at), length);
        at += length != 0 ? length : 1;
    }
}

size_t columns_of(const std::string &text)
{
    size_t columns = 0;
    for (char byte : text)
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80)
            columns++;
    return columns;
}
