/*
 * Parses the launcher's text formats: splitting text at a separator or into lines, and reading
 * signed 64-bit integers with an optional sign, base prefix and "_" between digits. parse_int
 * trims the text, takes the sign, lets take_base_prefix choose the base, then accumulates digits
 * from digit_value with an overflow check against the sign's own limit.
 */
#include "launcher/core/parse_int.h"

// Empty pieces are kept: "a,,b" gives "a", "", "b", and "a," gives "a", "".
std::vector<std::string_view> split_at(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find_first_of("\r\n", start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        // A CR directly followed by LF is one line end and skips both; "a\r\n" gives "a" and then
        // an empty last line.
        start = at + (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1);
    }
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 is at least any base up to 36, so the caller's single "d >= base" check rejects it.
    return 99;
}

int take_base_prefix(std::string_view& s) {
    // The size of at least three keeps "0x" alone from being a prefix; its "x" is then read as
    // digit 33 and rejected in base 10.
    if (s.size() < 3 || s[0] != '0') return 10;
    int base = 0;
    switch (s[1]) {
    case 'b': base = 2; break;
    case 'o': base = 8; break;
    case 'd': base = 10; break;
    case 'z': base = 12; break;
    case 'x': base = 16; break;
    default: return 10;
    }
    s.remove_prefix(2);
    return base;
}

bool parse_int(std::string_view text, int64_t& out) {
    std::string_view s = trim_space(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = take_base_prefix(s);
    // The magnitude may reach 2^63 for the most negative value.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t value = 0;
    bool digits = false, last_was_digit = false;
    for (char c : s) {
        if (c == '_') {
            // A "_" before any digit, including right after a prefix such as "0x_1", fails.
            if (!digits) return false;   // "_" only between digits
            last_was_digit = false;
            continue;
        }
        int d = digit_value(c);
        if (d >= base) return false;
        // Checks value*base+d <= limit without overflowing; with base 10 and value
        // 922337203685477580, d = 8 passes only when negative, since (2^63-8)/10 equals value but
        // (2^63-1-8)/10 is one less.
        if (value > (limit - uint64_t(d)) / uint64_t(base)) return false;
        value = value * uint64_t(base) + uint64_t(d);
        digits = true;
        last_was_digit = true;
    }
    if (!digits || !last_was_digit) return false;
    // The negation is done in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN.
    out = negative ? int64_t(0 - value) : int64_t(value);
    return true;
}
