/*
 * Turns a format string and a list of tagged arguments into text, and shapes outside text for
 * messages. fmt_args walks the format once, copying plain bytes, and for each directive takes the
 * next Fmt_Arg in order. It renders that argument to a piece of text by verb and kind, then hands
 * the piece to pad for width and fill. append_value is the common rendering whenever a verb has no
 * rule of its own for a kind, and %q goes through quoted. echoed_name, sentence and ascii_lower
 * work on finished text.
 */
#include "launcher/core/format.h"

#include <algorithm>
#include <cstdio>

// Renders a value without width or verb rules. Integers are decimal and reals use %g, so 0.5 gives
// "0.5" and 1e20 gives "1e+20". Booleans are read from the i field. A list is its strings joined
// by ", " inside brackets, and an empty list gives "[]". A List argument must carry a non-null
// list pointer, as fmt_arg sets it.
static void append_value(std::string& out, const Fmt_Arg& a) {
    char buf[64];
    switch (a.kind) {
    case Fmt_Arg::Kind::Int: snprintf(buf, sizeof buf, "%lld", (long long)a.i); out += buf; break;
    case Fmt_Arg::Kind::Uint: snprintf(buf, sizeof buf, "%llu", (unsigned long long)a.u); out += buf; break;
    case Fmt_Arg::Kind::Real: snprintf(buf, sizeof buf, "%g", a.r); out += buf; break;
    case Fmt_Arg::Kind::Text: out.append(a.s); break;
    case Fmt_Arg::Kind::Bool: out += a.i ? "true" : "false"; break;
    case Fmt_Arg::Kind::List:
        out.push_back('[');
        for (size_t k = 0; k < a.list->size(); k++) {
            if (k) out += ", ";
            out += (*a.list)[k];
        }
        out.push_back(']');
        break;
    }
}

// Pads `text` to `width` bytes, and copies it as it is when there is no width or it is already
// that long. With zero fill the zeros go after a leading sign, so "-42" at width 5 gives "-0042"
// rather than "00-42". The caller clears `zero` when `left` is set, so left alignment always pads
// with spaces on the right.
static void pad(std::string& out, std::string text, int width, bool left, bool zero) {
    if (width <= 0 || int(text.size()) >= width) {
        out += text;
        return;
    }
    size_t fill = size_t(width) - text.size();
    if (left) {
        out += text;
        out.append(fill, ' ');
    } else if (zero && !text.empty() && (text[0] == '-' || text[0] == '+')) {
        out.push_back(text[0]);
        out.append(fill, '0');
        out.append(text, 1);
    } else {
        out.append(fill, zero ? '0' : ' ');
        out += text;
    }
}

std::string fmt_args(std::string_view f, const Fmt_Arg* args, size_t count) {
    std::string out;
    out.reserve(f.size() + 16 * count);
    size_t next = 0;
    // Each pass handles one byte or one whole directive. `i` is moved onto the verb so that the
    // loop's increment steps past it.
    for (size_t i = 0; i < f.size(); i++) {
        char c = f[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // %% is checked before the flags, so it consumes no argument.
        if (i + 1 < f.size() && f[i + 1] == '%') {
            out.push_back('%');
            i++;
            continue;
        }
        size_t j = i + 1;
        bool left = false, zero = false;
        // '+' and ' ' are consumed along with the flags, so a width written after them still
        // parses.
        while (j < f.size() && (f[j] == '-' || f[j] == '0' || f[j] == '+' || f[j] == ' ')) {
            if (f[j] == '-') left = true;
            // A '0' here is a flag, not a width digit: in "%016x" it sets zero fill and the width
            // then reads 16.
            if (f[j] == '0') zero = true;
            j++;
        }
        int width = 0;
        while (j < f.size() && f[j] >= '0' && f[j] <= '9') width = width * 10 + (f[j++] - '0');
        // -1 means no precision was written; "%.f" gives a precision of 0.
        int precision = -1;
        if (j < f.size() && f[j] == '.') {
            precision = 0;
            j++;
            while (j < f.size() && f[j] >= '0' && f[j] <= '9') precision = precision * 10 + (f[j++] - '0');
        }
        if (j >= f.size()) {   // a lone "%" at the end stays as it is
            // The directive's flags and width are kept as well: a "%5" at the end comes out as
            // "%5".
            out.append(f.substr(i));
            break;
        }
        char verb = f[j];
        i = j;
        // A verb past the last argument comes out as, for example, "%!d(MISSING)" and takes
        // nothing. Arguments past the last verb are never shown.
        if (next >= count) {
            out += "%!";
            out.push_back(verb);
            out += "(MISSING)";
            continue;
        }
        const Fmt_Arg& a = args[next++];
        std::string text;
        char buf[128];
        switch (verb) {
        case 'd':
            // Bool takes its 0 or 1 from i, so true prints as 1.
            if (a.kind == Fmt_Arg::Kind::Int || a.kind == Fmt_Arg::Kind::Bool) {
                snprintf(buf, sizeof buf, "%lld", (long long)a.i);
                text = buf;
            } else if (a.kind == Fmt_Arg::Kind::Uint) {
                snprintf(buf, sizeof buf, "%llu", (unsigned long long)a.u);
                text = buf;
            } else if (a.kind == Fmt_Arg::Kind::Real) {
                // A real is cast, so it is cut toward zero: 3.9 gives 3 and -3.9 gives -3.
                snprintf(buf, sizeof buf, "%lld", (long long)a.r);
                text = buf;
            } else {
                append_value(text, a);
            }
            break;
        case 'x':
        case 'X':
            // Integers print their 64-bit pattern from u, so a signed -1 gives ffffffffffffffff,
            // since fmt_arg stores the cast of a signed value in u.
            if (a.kind == Fmt_Arg::Kind::Int || a.kind == Fmt_Arg::Kind::Uint || a.kind == Fmt_Arg::Kind::Bool) {
                snprintf(buf, sizeof buf, verb == 'x' ? "%llx" : "%llX", (unsigned long long)a.u);
                text = buf;
            } else if (a.kind == Fmt_Arg::Kind::Text) {
                // Text is shown byte by byte as two hex digits each, high nibble first: "AB" gives
                // 4142.
                static const char* digits_lower = "0123456789abcdef";
                static const char* digits_upper = "0123456789ABCDEF";
                const char* d = verb == 'x' ? digits_lower : digits_upper;
                for (unsigned char b : a.s) {
                    text.push_back(d[b >> 4]);
                    text.push_back(d[b & 15]);
                }
            } else {
                append_value(text, a);
            }
            break;
        case 'f':
        case 'e':
        case 'g': {
            double v = a.kind == Fmt_Arg::Kind::Real ? a.r
                     : a.kind == Fmt_Arg::Kind::Uint ? double(a.u)
                                                    : double(a.i);
            char conv[16];
            // The precision is written into a printf conversion of its own, with 6 places when
            // none was given. So %f of 2.5 is 2.500000 and %.1f is 2.5. Text and lists have no
            // number and print from i, which is 0 for them.
            snprintf(conv, sizeof conv, "%%.%d%c", precision < 0 ? 6 : precision, verb);
            snprintf(buf, sizeof buf, conv, v);
            text = buf;
            break;
        }
        case 'q': {
            std::string plain;
            append_value(plain, a);
            text = quoted(plain);
            break;
        }
        case 'c':
            // Text gives its first byte, and empty text gives a NUL byte. Any other kind gives the
            // low byte of i.
            text.push_back(char(a.kind == Fmt_Arg::Kind::Text ? (a.s.empty() ? 0 : a.s[0]) : a.i));
            break;
        case 's':
        case 'v':
        default:
            append_value(text, a);
            // Precision cuts only text, counted in bytes: %.3s of "abcdef" is "abc".
            if (precision >= 0 && a.kind == Fmt_Arg::Kind::Text && text.size() > size_t(precision)) text.resize(precision);
            break;
        }
        pad(out, std::move(text), width, left, zero && !left);
    }
    return out;
}

// Bytes from 0x80 up are copied unchanged, so UTF-8 text stays readable. Only C0 bytes and DEL
// become escapes: \n, \r and \t by name, and the rest as \x with two lowercase hex digits, so byte
// 0x1b becomes \x1b.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                static const char* digits = "0123456789abcdef";
                out += "\\x";
                out.push_back(digits[c >> 4]);
                out.push_back(digits[c & 15]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
    return out;
}

namespace {

// The length of the UTF-8 character at `at` (2 to 4), or 0 when the bytes
// there are not a well-formed character beyond ASCII.
size_t utf8_length(std::string_view s, size_t at) {
    unsigned char c = static_cast<unsigned char>(s[at]);
    // The lead byte fixes the length. C0, C1, F5 and above, and the continuation bytes 80 to BF
    // can start no well-formed character, so all of these give 0.
    size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Too few bytes left for the whole character also gives 0, so the checks below never read past
    // the end.
    if (n == 0 || s.size() - at < n) return 0;
    unsigned char second = static_cast<unsigned char>(s[at + 1]);
    // No overlong forms, no surrogates, nothing above U+10FFFF.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F))
        return 0;
    // Every byte after the lead must be a continuation byte of the form 10xxxxxx.
    for (size_t k = 1; k < n; k++) {
        if ((static_cast<unsigned char>(s[at + k]) & 0xC0) != 0x80) return 0;
    }
    return n;
}

// Appends `prefix`, then the low `digits` hex digits of `value` in lowercase, highest first.
void append_escape(std::string& out, const char* prefix, unsigned value, int digits) {
    static const char* hex = "0123456789abcdef";
    out += prefix;
    for (int d = digits - 1; d >= 0; d--) out.push_back(hex[(value >> (4 * d)) & 15]);
}

}  // namespace

std::string echoed_name(std::string_view name) {
    std::string out;
    std::vector<size_t> starts;   // where each shown character begins in `out`
    out.reserve(std::min(name.size(), echoed_name_limit) + 8);
    for (size_t at = 0; at < name.size();) {
        // The start is recorded before each character is written, so a character and its escape
        // count as one unit when the text is cut.
        starts.push_back(out.size());
        unsigned char c = static_cast<unsigned char>(name[at]);
        if (c < 0x80) {
            if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else if (c < 0x20 || c == 0x7f) append_escape(out, "\\x", c, 2);
            else out.push_back(char(c));
            at++;
            continue;
        }
        size_t n = utf8_length(name, at);
        // A byte that starts no well-formed character, lone continuation bytes included, is
        // escaped by itself. The next byte is then looked at afresh.
        if (n == 0) {
            append_escape(out, "\\x", c, 2);
            at++;
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0) {
            append_escape(out, "\\u00", static_cast<unsigned char>(name[at + 1]) & 0xFF, 2);   // C1 control
            at += 2;
        } else {
            out.append(name.substr(at, n));
            at += n;
        }
    }
    // The limit applies to the bytes of the escaped text, not of `name`.
    if (out.size() <= echoed_name_limit) return out;
    const std::string_view cut_mark = "…";
    // The mark "…" is three bytes in UTF-8. With the limit of 240, the head gets up to 118 bytes
    // and the tail up to 119, so the result is at most 240 bytes.
    size_t head_room = (echoed_name_limit - cut_mark.size()) / 2;
    size_t tail_room = echoed_name_limit - cut_mark.size() - head_room;
    // Whole shown characters only: the head ends, and the tail begins, at
    // the start of one.
    size_t head = 0, tail = out.size();
    // The starts rise, so `head` ends as the last start within head_room. `tail` becomes the first
    // start from which no more than tail_room bytes remain.
    for (size_t start : starts) {
        if (start <= head_room) head = start;
        if (out.size() - start <= tail_room) {
            tail = start;
            break;
        }
    }
    std::string cut = out.substr(0, head);
    cut += cut_mark;
    cut.append(out, tail, std::string::npos);
    return cut;
}

std::string sentence(std::string text) {
    // Empty text has no last character and becomes a lone ".".
    char last = text.empty() ? 0 : text.back();
    if (last != '.' && last != '?' && last != '!') text.push_back('.');
    return text;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}
