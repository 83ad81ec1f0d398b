#include "text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void append_bytes(Text *out, const char *bytes, size_t count)
{
    // Nothing to add may find no buffer yet: memcpy takes no null pointer.
    if (out->failed || count == 0)
        return;
    if (out->length + count > out->size) {
        size_t size = out->size > 0 ? out->size : 256;
        while (size < out->length + count)
            size *= 2;
        char *data = static_cast<char *>(realloc(out->data, size));
        if (data == nullptr) {
            out->failed = true;
            return;
        }
        out->data = data;
        out->size = size;
    }
    memcpy(out->data + out->length, bytes, count);
    out->length += count;
}

void append_string(Text *out, const char *text)
{
    append_bytes(out, text, strlen(text));
}

void release_text(Text *text)
{
    free(text->data);
    *text = Text{};
}

void append_json_string(Text *out, const char *text)
{
    const auto *at = reinterpret_cast<const unsigned char *>(text);
    append_bytes(out, "\"", 1);
    while (*at != 0) {
        char32_t c;
        size_t length = decode_utf8(at, &c);
        if (length == 0) {
            append_string(out, kReplacement);
            at++;
            continue;
        }
        if (c == '"' || c == '\\') {
            char pair[2] = {'\\', static_cast<char>(c)};
            append_bytes(out, pair, 2);
        } else if (c == '\n') {
            append_string(out, "\\n");
        } else if (c == '\t') {
            append_string(out, "\\t");
        } else if (is_control(c)) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            append_string(out, escape);
        } else {
            append_bytes(out, reinterpret_cast<const char *>(at), length);
        }
        at += length;
    }
    append_bytes(out, "\"", 1);
}

void append_printable(Text *out, const char *text)
{
    const auto *at = reinterpret_cast<const unsigned char *>(text);
    while (*at != 0) {
        char32_t c;
        size_t length = decode_utf8(at, &c);
        if (length == 0 || is_control(c))
            append_string(out, kReplacement);
        else
            append_bytes(out, reinterpret_cast<const char *>(at), length);
        at += length != 0 ? length : 1;
    }
}

size_t columns_of(const char *text)
{
    size_t columns = 0;
    for (; *text != '\0'; text++)
        if ((static_cast<unsigned char>(*text) & 0xC0) != 0x80)
            columns++;
    return columns;
}
