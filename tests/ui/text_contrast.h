// How well a drawn text reads: WCAG's contrast, and a text's glyphs read in
// a picture against what lies just above and below them.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/ui/ui.h"

// WCAG's contrast of two colours (0xRRGGBB) from their relative luminance.
inline double luminance(uint32_t rgb) {
    auto channel = [](uint32_t v) {
        const double c = double(v) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8 & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}
inline double contrast(uint32_t a, uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline std::string hex(uint32_t rgb) {
    char s[16];
    std::snprintf(s, sizeof s, "#%06X", rgb);
    return s;
}

// A packed colour of the draw list (colour_rgb) as 0xRRGGBB.
inline uint32_t rrggbb(uint32_t packed) { return (packed & 0xFF) << 16 | (packed & 0xFF00) | (packed >> 16 & 0xFF); }

// A text drawn lighter than what it stands on (white on a button's fill).
inline bool light_text(const Text_Item& t) { return luminance(rrggbb(t.colour)) > 0.5; }

// The rows a text's glyphs span, grown over every other text of `others`
// whose glyphs come within `margin` of them on the same columns (the lines
// of one note): what lies `margin` above and below that span is the ground
// the text is read on.
struct Text_Rows {
    int64_t top = 0, bottom = 0;   // first and last row of glyphs
};
inline Text_Rows text_rows(const Ui_Rect& ink, const std::vector<Text_Item>& others, int64_t margin) {
    Text_Rows r{ink.y, ink.y + ink.h - 1};
    for (bool grew = true; grew;) {
        grew = false;
        for (const Text_Item& o : others) {
            const Ui_Rect& k = o.ink;
            if (k.w <= 0 || k.x >= ink.x + ink.w || ink.x >= k.x + k.w) continue;
            if (k.y > r.bottom + margin || r.top - margin > k.y + k.h - 1) continue;
            if (k.y < r.top || k.y + k.h - 1 > r.bottom) {
                r.top = std::min(r.top, k.y);
                r.bottom = std::max(r.bottom, k.y + k.h - 1);
                grew = true;
            }
        }
    }
    return r;
}

// The text's glyphs (`ink`) and their ground (the rows `margin` above and
// below `rows`, over the glyphs' columns) in a picture whose pixel at (x, y)
// `rgb` gives: a dark text by the darkest pixel of each (its stroke's core
// against the darkest of its ground), a light text by the lightest. Only
// the ground pixels `is_ground` (x, y, colour) takes count; the others
// (marks on those rows that are no ground) are counted apart.
struct Text_Reading {
    uint32_t stroke = 0, ground = 0;
    double ratio = 0;
    int64_t grounds = 0, passed_over = 0;
};
template <class Rgb, class Is_Ground>
Text_Reading read_text(Rgb rgb, const Ui_Rect& ink, const Text_Rows& rows, int64_t margin, bool light,
                       Is_Ground is_ground) {
    auto inkier = [light](uint32_t a, uint32_t b) {
        return light ? luminance(a) > luminance(b) : luminance(a) < luminance(b);
    };
    Text_Reading r;
    r.stroke = r.ground = light ? 0x000000 : 0xFFFFFF;
    for (int64_t x = ink.x; x < ink.x + ink.w; ++x) {
        for (int64_t y = ink.y; y < ink.y + ink.h; ++y) {
            const uint32_t c = rgb(x, y);
            if (inkier(c, r.stroke)) r.stroke = c;
        }
        for (int64_t y : {rows.top - margin, rows.bottom + margin}) {
            const uint32_t c = rgb(x, y);
            if (!is_ground(x, y, c)) {
                ++r.passed_over;
                continue;
            }
            ++r.grounds;
            if (inkier(c, r.ground)) r.ground = c;
        }
    }
    r.ratio = contrast(r.stroke, r.ground);
    return r;
}
template <class Rgb>
Text_Reading read_text(Rgb rgb, const Ui_Rect& ink, const Text_Rows& rows, int64_t margin, bool light) {
    return read_text(rgb, ink, rows, margin, light, [](int64_t, int64_t, uint32_t) { return true; });
}

// Two colours no more apart than the antialiasing of one stroke makes them.
inline bool same_ink(uint32_t a, uint32_t b) {
    for (int shift : {16, 8, 0}) {
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 40) return false;
    }
    return true;
}
