// ren_ttf: TrueType fonts through stb_truetype, rasterised into glyph atlases.
#include "engine/kt_render/font.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include "engine/kt_render/fonts/embedded_fonts.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/log.h"

// One face in a font file. bytes views either library-owned or embedded data, and keep shares
// owned bytes so that removing the library entry cannot free them under the face. scale converts
// font units to pixels.
struct Ttf_Face {
    stbtt_fontinfo info{};
    std::shared_ptr<const std::string> keep;   // owned bytes kept alive while the face reads them
    std::string_view bytes;
    float scale = 0;
};

// Rasteriser state owned by its Font. pen_x, shelf_y and shelf_height pack glyphs into shelves:
// glyphs go left to right along a shelf as tall as its tallest glyph, and a new shelf starts below
// it once the row is full.
struct Ttf_Font {
    Renderer* renderer = nullptr;
    Ttf_Face main;
    int ascent = 0;
    Handle atlas = 0;
    int atlas_size = ::atlas_size;
    int pen_x = 0, shelf_y = 0, shelf_height = 0;
    bool atlas_full_warned = false;
    Ttf_Face fallbacks[max_fallback_faces];
    int fallback_count = 0;
    // Kerning by pair of code points, looked up in the font's tables once:
    // each lookup searches the character map for both glyphs and then the
    // pair tables, and the interface measures the same texts every frame.
    std::unordered_map<uint64_t, float> kerning;
    // The pairs of ASCII code points, the most looked up, in a table of
    // their own; NaN where not looked up yet.
    std::vector<float> ascii_kerning = std::vector<float>(128 * 128, std::numeric_limits<float>::quiet_NaN());
};

namespace {

// Big-endian read. When out of range it clears ok and returns 0, and it never sets ok back to
// true, so a chain of reads can be checked once at the end.
uint32_t read_u16(std::string_view b, uint64_t at, bool& ok) {
    if (at + 2 > b.size()) {
        ok = false;
        return 0;
    }
    return uint32_t(uint8_t(b[at])) << 8 | uint8_t(b[at + 1]);
}

uint32_t read_u32(std::string_view b, uint64_t at, bool& ok) {
    uint32_t hi = read_u16(b, at, ok);
    uint32_t lo = read_u16(b, at + 2, ok);
    return hi << 16 | lo;
}

const unsigned char* data_of(std::string_view b) { return reinterpret_cast<const unsigned char*>(b.data()); }

// Offset of the table directory of font `index` of a font file or a font
// collection ("ttcf"); -1 when there is none inside the bytes.
int64_t font_offset(std::string_view b, int index) {
    bool ok = true;
    if (index < 0 || b.size() < 12) return -1;
    if (b.substr(0, 4) == "ttcf") {
        uint32_t count = read_u32(b, 8, ok);
        if (!ok || uint32_t(index) >= count) return -1;
        // In a collection, the font offsets start at byte 12, four bytes each: index 2 reads the
        // u32 at byte 20. The offset must leave room for a 12-byte directory header.
        uint32_t at = read_u32(b, 12 + uint64_t(index) * 4, ok);
        return ok && at + 12ull <= b.size() ? int64_t(at) : -1;
    }
    uint32_t tag = read_u32(b, 0, ok);
    // A single-font file is accepted only for index 0, and only when its first four bytes match
    // one of these tags.
    bool font = tag == 0x00010000u || b.substr(0, 4) == "true" || b.substr(0, 4) == "OTTO" || b.substr(0, 4) == "typ1";
    return font && index == 0 ? 0 : -1;
}

// stb_truetype trusts the offsets inside a file; only files whose table
// directory lies inside the bytes are handed to it.
bool init_face(Ttf_Face& face, std::string_view bytes, int index) {
    if (bytes.size() < 12 || index < 0) return false;
    int64_t offset = font_offset(bytes, index);
    if (offset < 0) return false;
    bool ok = true;
    // The table count is the u16 at directory+4, and the 16-byte records follow the 12-byte
    // header: 10 tables at offset 0 need 172 bytes. Each record's table offset is at +8 and its
    // length at +12.
    uint32_t tables = read_u16(bytes, uint64_t(offset) + 4, ok);
    if (!ok || uint64_t(offset) + 12 + uint64_t(tables) * 16 > bytes.size()) return false;
    for (uint32_t i = 0; i < tables; ++i) {
        uint64_t rec = uint64_t(offset) + 12 + uint64_t(i) * 16;
        // The sums run in 64 bits, so a u32 offset plus a u32 length cannot wrap past the check.
        uint64_t at = read_u32(bytes, rec + 8, ok), len = read_u32(bytes, rec + 12, ok);
        if (!ok || at + len > bytes.size()) return false;
    }
    // face.bytes is set only after stb_truetype accepts the face.
    if (!stbtt_InitFont(&face.info, data_of(bytes), int(offset))) return false;
    face.bytes = bytes;
    return true;
}

// Halves round away from zero: 2.5 gives 3, and -2.5 gives -3.
int round_half_away(float v) { return int(std::lround(v)); }

bool face_has(const Ttf_Face& face, uint32_t cp) {
    return stbtt_FindGlyphIndex(&face.info, int(cp)) != 0;
}

bool ttf_make_glyph(Font& font, uint32_t cp, Glyph& out) {
    Ttf_Font* t = font.rasteriser;
    if (!t) return false;
    const Ttf_Face* face = nullptr;
    // Code point 0, and any code point the main face maps, come from the main face. Others come
    // from the first fallback that has them, in cjk_order; with none, no glyph is made.
    if (cp == 0 || face_has(t->main, cp)) {
        face = &t->main;
    } else {
        for (int i = 0; i < t->fallback_count && !face; ++i)
            if (face_has(t->fallbacks[i], cp)) face = &t->fallbacks[i];
    }
    if (!face) return false;

    int advance_units = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&face->info, int(cp), &advance_units, &lsb);
    Glyph g;
    g.code_point = cp;
    g.advance = float(advance_units) * face->scale;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(&face->info, int(cp), face->scale, face->scale, &x0, &y0, &x1, &y1);
    // A glyph with an empty bitmap, such as a space, keeps only its advance and takes no atlas
    // room.
    int width = x1 - x0, height = y1 - y0;
    if (width < 1 || height < 1) {
        out = g;
        return true;
    }

    const int size = t->atlas_size;
    // The work is done on copies, so the packing state moves only after the upload succeeds.
    int pen_x = t->pen_x, shelf_y = t->shelf_y, shelf_height = t->shelf_height;
    // A one-pixel gap is kept right of and below each glyph. With a size of 1024, pen_x 1000 and
    // width 30, 1031 > 1024, so a new shelf starts at shelf_y + shelf_height + 1.
    if (pen_x + width + 1 > size) {
        pen_x = 0;
        shelf_y = shelf_y + shelf_height + 1;
        shelf_height = 0;
    }
    // Nothing is ever evicted. Once the atlas is full, every glyph that does not fit fails, and
    // the warning is logged once per font.
    if (shelf_y + height + 1 > size || width + 1 > size) {
        if (!t->atlas_full_warned) {
            t->atlas_full_warned = true;
            log_printf(Log_Level::Warning,
                       "ren_ttf: the %dx%d glyph atlas is full: glyphs that are not in it yet are not drawn", size,
                       size);
        }
        return false;
    }
    // One coverage byte per pixel with a stride equal to the width, which is the layout the R8
    // atlas upload expects.
    std::vector<uint8_t> bitmap(size_t(width) * size_t(height));
    stbtt_MakeCodepointBitmap(&face->info, bitmap.data(), width, height, width, face->scale, face->scale, int(cp));
    if (!ren_update_texture(t->renderer->backend, t->atlas, {pen_x, shelf_y, width, height}, bitmap)) return false;
    t->pen_x = pen_x + width + 1;
    t->shelf_y = shelf_y;
    t->shelf_height = std::max(shelf_height, height);
    g.x = pen_x;
    g.y = shelf_y;
    g.width = width;
    g.height = height;
    g.x_offset = x0;
    // y0 is measured from the baseline and is negative above it, so adding the ascent measures
    // from the top of the line: an ascent of 15 and a y0 of -11 give 4.
    g.y_offset = t->ascent + y0;
    out = g;
    return true;
}

// The pairs remembered per font; past it the memory starts afresh (a long
// text in a large script can hold many pairs).
constexpr size_t max_kerning_pairs = 1 << 16;

// The main face's kerning of the pair, in pixels.
float pair_kerning(const Ttf_Font& t, uint32_t previous, uint32_t cp) {
    // Only the main face is used. The result is 0 when either glyph is missing there, and the
    // second lookup is skipped when the first fails.
    int first = stbtt_FindGlyphIndex(&t.main.info, int(previous));
    int second = first != 0 ? stbtt_FindGlyphIndex(&t.main.info, int(cp)) : 0;
    return second != 0 ? float(stbtt_GetGlyphKernAdvance(&t.main.info, first, second)) * t.main.scale : 0;
}

float ttf_kerning(const Font& font, uint32_t previous, uint32_t cp) {
    Ttf_Font* t = font.rasteriser;
    if (!t) return 0;
    // ASCII pairs are indexed at previous x 128 + cp ('A','V' is at 8406). A computed 0 is stored
    // as well, so NaN alone means not looked up.
    if (previous < 128 && cp < 128) {
        float& k = t->ascii_kerning[previous * 128 + cp];
        if (std::isnan(k)) k = pair_kerning(*t, previous, cp);
        return k;
    }
    // The previous code point goes in the high 32 bits and the current one in the low 32 bits.
    uint64_t pair = uint64_t(previous) << 32 | cp;
    if (auto it = t->kerning.find(pair); it != t->kerning.end()) return it->second;
    float k = pair_kerning(*t, previous, cp);
    // At 65536 entries the whole map is emptied before the new pair goes in.
    if (t->kerning.size() >= max_kerning_pairs) t->kerning.clear();
    t->kerning.emplace(pair, k);
    return k;
}

// The atlas is released through the backend and the rasteriser is freed. Nulling the pointer makes
// a second call do nothing.
void ttf_on_destroy(Font& font) {
    Ttf_Font* t = font.rasteriser;
    if (!t) return;
    ren_destroy_texture(t->renderer->backend, t->atlas);
    delete t;
    font.rasteriser = nullptr;
}

}  // namespace

// Walks the directory of the first font for the "head" record; unitsPerEm is the u16 at byte 18 of
// that table. Any failed read gives 0.
float ttf_head(std::string_view bytes) {
    int64_t offset = font_offset(bytes, 0);
    if (offset < 0) return 0;
    bool ok = true;
    uint64_t dir = uint64_t(offset);
    uint32_t tables = read_u16(bytes, dir + 4, ok);
    for (uint32_t i = 0; ok && i < tables; ++i) {
        uint64_t rec = dir + 12 + uint64_t(i) * 16;
        // The whole record must lie inside the bytes before its tag is compared.
        if (rec + 16 > bytes.size()) return 0;
        if (bytes.substr(size_t(rec), 4) != "head") continue;
        uint32_t at = read_u32(bytes, rec + 8, ok);
        uint32_t units = read_u16(bytes, uint64_t(at) + 18, ok);
        return ok ? float(units) : 0;
    }
    return 0;
}

// operator[] creates or reuses the entry, and the reset drops any owned bytes it held; Fonts made
// from them keep them through their faces' keep.
void font_add(Library& lib, std::string_view name, std::string_view bytes) {
    Library_Font& e = lib.fonts[std::string(name)];
    e = Library_Font{};
    e.bytes = bytes;
}

void font_remove(Library& lib, std::string_view name) { lib.fonts.erase(std::string(name)); }

// The view is registered first and the owning shared string attached after. The view stays valid
// because the string is not modified afterwards.
bool font_add_file(Library& lib, std::string_view name, std::string_view path) {
    auto bytes = std::make_shared<std::string>();
    if (!fs_read(path, *bytes)) return false;
    font_add(lib, name, *bytes);
    Library_Font& e = lib.fonts[std::string(name)];
    e.owned_bytes = std::move(bytes);
    e.owned = true;
    return true;
}

bool font_add_embedded(Library& lib, std::string_view name) {
    // Only these three names are looked up among the embedded fonts.
    if (name != "noto_sans_regular" && name != "liberation_sans_bold" && name != "orbitron_bold") return false;
    std::string_view bytes = embedded_font(name);
    if (bytes.empty()) return false;
    font_add(lib, name, bytes);
    return true;
}

// The old shader is removed first, so a failed create leaves nothing under the name.
void shader_add(Library& lib, Backend& backend, std::string_view name, const Shader_Desc& desc) {
    shader_remove(lib, backend, name);
    Handle h = ren_create_shader(backend, desc);
    if (h != 0) lib.shaders[std::string(name)] = h;
}

void shader_remove(Library& lib, Backend& backend, std::string_view name) {
    auto it = lib.shaders.find(std::string(name));
    if (it == lib.shaders.end()) return;
    ren_destroy_shader(backend, it->second);
    lib.shaders.erase(it);
}

Handle shader_find(const Library& lib, std::string_view name) {
    auto it = lib.shaders.find(std::string(name));
    return it == lib.shaders.end() ? 0 : it->second;
}

Font* font_create(Library& lib, Renderer& renderer, float scale, std::string_view name, float size,
                  std::span<const uint8_t> cjk_order) {
    float pixel_size = size * scale;
    auto found = lib.fonts.find(std::string(name));
    if (found == lib.fonts.end()) return nullptr;
    const Library_Font& entry = found->second;

    auto t = std::make_unique<Ttf_Font>();
    t->renderer = &renderer;
    // unitsPerEm must be positive, because the scale below divides by it.
    float units_per_em = ttf_head(entry.bytes);
    int ascent = 0, descent = 0, line_gap = 0;
    if (!init_face(t->main, entry.bytes, 0) || units_per_em <= 0) {
        log_write(Log_Level::Error, "ren_ttf: not a font stb_truetype can read");
        return nullptr;
    }
    t->main.keep = entry.owned_bytes;
    stbtt_GetFontVMetrics(&t->main.info, &ascent, &descent, &line_gap);
    // The requested height is pixel_size x (ascent - descent) / unitsPerEm, so the scale is
    // pixel_size / unitsPerEm. With 2048 units, ascent - descent = 2400 and size 16, the height is
    // 18.75 and the scale 0.0078125.
    t->main.scale = stbtt_ScaleForPixelHeight(&t->main.info, pixel_size * float(ascent - descent) / units_per_em);
    t->ascent = round_half_away(float(ascent) * t->main.scale);
    int line_height = round_half_away(float(ascent - descent + line_gap) * t->main.scale);

    Texture_Desc atlas;
    // The atlas uses the global size; a Ttf_Font's atlas_size defaults to the same value, so
    // packing and the texture agree.
    atlas.width = atlas.height = ::atlas_size;
    atlas.format = Pixel_Format::R8;
    atlas.filter = Filter::Nearest;
    atlas.wrap = Wrap::Clamp;
    atlas.flags = texture_flag_glyph_atlas;
    t->atlas = ren_create_texture(renderer.backend, atlas);
    // Returning here frees t through the unique_ptr.
    if (t->atlas == 0) {
        log_write(Log_Level::Error, "ren_ttf: the renderer could not make the glyph atlas");
        return nullptr;
    }

    // One em in pixels. Fallbacks are scaled to the same em; faces that fail are reset and
    // skipped, so fallbacks stays dense up to max_fallback_faces.
    float em = units_per_em * t->main.scale;
    std::string_view cjk = embedded_font("noto_sans_cjk");
    for (uint8_t which : cjk_order) {
        if (t->fallback_count == max_fallback_faces) break;
        Ttf_Face& f = t->fallbacks[t->fallback_count];
        if (em <= 0 || !init_face(f, cjk, embedded_cjk_face(which))) {
            f = Ttf_Face{};
            continue;
        }
        f.scale = stbtt_ScaleForMappingEmToPixels(&f.info, em);
        ++t->fallback_count;
    }

    Font* font = new Font;
    font->atlas = t->atlas;
    font->atlas_width = font->atlas_height = ::atlas_size;
    font->material = Material::Coverage;
    font->line_height = line_height;
    font->ascent = t->ascent;
    font->replacement = 63;
    font->glyphs.max_load_factor(0.75f);
    font->make_glyph = ttf_make_glyph;
    font->kerning = ttf_kerning;
    // The Font now owns the rasteriser; ttf_on_destroy frees it.
    font->rasteriser = t.release();
    font->on_destroy = ttf_on_destroy;
    return font;
}

void font_destroy(Font* font) {
    if (!font) return;
    if (font->on_destroy) font->on_destroy(*font);
    delete font;
}
