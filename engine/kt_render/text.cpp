/*
 * Lays out UTF-8 text with a Font, either as textured quads for a draw list or as a width. Bytes
 * are decoded one code point at a time, and each is looked up through glyph_of. glyph_of fills the
 * font's ASCII table and glyph map on first use and falls back to the font's replacement code
 * point. draw_text moves a pen along each line, adding kerning between neighbouring code points,
 * and collects quads in the list's scratch buffers before handing them over in one emit_command
 * call. pen_advance and measure_text walk the same advances and kerning without drawing.
 */
#include "engine/kt_render/text.h"

#include <algorithm>
#include <cmath>
#include <vector>

uint32_t utf8_next(std::string_view text, size_t& pos) {
    auto byte = [&](size_t i) { return uint8_t(text[i]); };
    uint8_t lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int length = 0;
    uint8_t low = 0x80, high = 0xBF;   // range of the first continuation byte
    uint32_t cp = 0;
    // Leads C0 and C1, which could only start overlong forms of ASCII, fall to the else branch
    // with stray continuation bytes and F5..FF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        // E0 followed by 80..9F would encode below U+0800, an overlong form; F0 with 80..8F
        // likewise stays below U+10000.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;   // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;   // nothing above U+10FFFF
    } else {
        ++pos;
        return replacement_character;
    }
    // A sequence cut short by the end of the text skips only its lead byte.
    if (pos + size_t(length) > text.size()) {
        ++pos;
        return replacement_character;
    }
    for (int i = 1; i < length; ++i) {
        uint8_t c = byte(pos + size_t(i));
        uint8_t lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
        if (c < lo || c > hi) {
            // Moving by one byte lets a bad continuation byte be read again as a lead: E2 41 gives
            // U+FFFD, then 'A'.
            ++pos;
            return replacement_character;
        }
        // For E2 82 AC: cp starts at 2, becomes 2<<6|2 = 130, then 130<<6|0x2C = 0x20AC.
        cp = cp << 6 | (c & 0x3F);
    }
    pos += size_t(length);
    return cp;
}

namespace {

// utf8_next with the common case, a byte below 0x80, taken at once.
inline uint32_t next_code_point(std::string_view text, size_t& pos) {
    const uint8_t b = uint8_t(text[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    return utf8_next(text, pos);
}

}  // namespace

bool glyph_of(Font& font, uint32_t code_point, Glyph& out) {
    const bool ascii = code_point < font.ascii.size();
    if (ascii && font.ascii_made[code_point]) {
        out = font.ascii[code_point];
        return true;
    }
    auto it = font.glyphs.find(code_point);
    if (it != font.glyphs.end()) {
        out = it->second;
        return true;
    }
    Glyph g;
    // A new glyph goes into both caches, so make_glyph is not asked for it again.
    if (font.make_glyph && font.make_glyph(font, code_point, g)) {
        font.glyphs.emplace(code_point, g);
        if (ascii) {
            font.ascii[code_point] = g;
            font.ascii_made[code_point] = 1;
        }
        out = g;
        return true;
    }
    // Comparing with code_point ends the recursion when the replacement itself cannot be made;
    // failures are not cached.
    if (font.replacement != 0 && font.replacement != code_point) return glyph_of(font, font.replacement, out);
    return false;
}

void draw_text(Draw_List& list, Font* font, std::string_view text, int x, int y, uint32_t colour) {
    if (!font) return;
    // The glyphs' quads, handed to the draw list in one piece: they share
    // the atlas, material, clip and blend, so this is the command that one
    // quad at a time would have grown.
    std::vector<Vertex>& vertices = list.scratch_vertices;
    std::vector<uint32_t>& indices = list.scratch_indices;
    // The list's buffers keep their capacity between calls; clearing drops the last call's quads.
    vertices.clear();
    indices.clear();
    float pen_x = float(x);
    int line_top = y;
    uint32_t previous = 0;
    for (size_t pos = 0; pos < text.size();) {
        uint32_t cp = next_code_point(text, pos);
        if (cp == '\n') {
            pen_x = float(x);
            line_top += font->line_height;
            // Kerning never crosses a line break.
            previous = 0;
            continue;
        }
        Glyph g;
        if (!glyph_of(*font, cp, g)) {
            // An unknown code point still becomes the next one's kerning partner, as in
            // pen_advance.
            previous = cp;
            continue;
        }
        if (previous != 0 && font->kerning) pen_x += font->kerning(*font, previous, cp);
        // Glyphs without area, such as a space, only advance the pen.
        if (g.width >= 1 && g.height >= 1) {
            // Only the quad is placed on a whole pixel; pen_x keeps its fraction, so rounding does
            // not add up along the line.
            float left = float(std::lround(pen_x) + g.x_offset);
            float top = float(line_top + g.y_offset);
            float right = left + float(g.width), bottom = top + float(g.height);
            float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
            if (font->atlas_width > 0 && font->atlas_height > 0) {
                float aw = float(font->atlas_width), ah = float(font->atlas_height);
                u0 = float(g.x) / aw;
                v0 = float(g.y) / ah;
                u1 = float(g.x + g.width) / aw;
                v1 = float(g.y + g.height) / ah;
            }
            const uint32_t base = uint32_t(vertices.size());
            vertices.push_back({{left, top}, {u0, v0}, colour});
            vertices.push_back({{right, top}, {u1, v0}, colour});
            vertices.push_back({{right, bottom}, {u1, v1}, colour});
            vertices.push_back({{left, bottom}, {u0, v1}, colour});
            // Triangles 0-1-2 and 0-2-3 share the quad's diagonal; base points them at this quad's
            // vertices.
            for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
        }
        pen_x += g.advance;
        previous = cp;
    }
    emit_command(list, font->atlas, font->material, vertices, indices);
}

void pen_advance(Font* font, std::string_view text, Text_Pen& pen) {
    if (!font) return;
    for (size_t pos = 0; pos < text.size();) {
        uint32_t cp = next_code_point(text, pos);
        Glyph g;
        if (glyph_of(*font, cp, g)) {
            if (pen.previous != 0 && font->kerning) pen.x += font->kerning(*font, pen.previous, cp);
            pen.x += g.advance;
        }
        pen.previous = cp;
    }
}

int measure_text(Font* font, std::string_view text) {
    if (!font || text.empty()) return 0;
    float widest = 0;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find('\n', start);
        Text_Pen line;
        // Each line gets a fresh pen, so kerning stops at breaks; a trailing newline adds an empty
        // line of width 0.
        pen_advance(font, text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start), line);
        widest = std::max(widest, line.x);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    // A widest line of 12.25 gives 13.
    return int(std::ceil(widest));
}
