// Text from drivers and configuration files made safe for where it goes.
// Chip names and labels may hold any byte but NUL: quotes, control
// characters (a terminal's escape sequences among them) and bytes that are
// not UTF-8.
#ifndef QUORVANE_SENSORS_TEXT_H
#define QUORVANE_SENSORS_TEXT_H

#include <cstddef>

// A growing buffer of bytes, not NUL-terminated; zero-initialise it, give it
// back with release_text. When memory runs out, failed is set and later
// appends do nothing.
struct Text {
    char *data;
    size_t length;
    size_t size;
    bool failed;
};

void append_bytes(Text *out, const char *bytes, size_t count);
void append_string(Text *out, const char *text);
void release_text(Text *text);

// Appends text to out as a JSON string, quotes included: quote, backslash
// and control characters (C0, DEL, C1, U+2028, U+2029) escaped, a byte that
// is not part of well-formed UTF-8 replaced by U+FFFD.
void append_json_string(Text *out, const char *text);

// Appends text to out for a terminal: control characters and bytes that
// are not part of well-formed UTF-8 replaced by U+FFFD.
void append_printable(Text *out, const char *text);

// The columns that the UTF-8 text takes on a terminal, counted as one per
// character (the program's own texts are Latin and °).
size_t columns_of(const char *text);

#endif
