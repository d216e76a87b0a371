/*
 * Implements the in-memory backend's slots over the Pixel_State that Backend::state points at:
 * textures and shaders live in its handle pools, and render repaints the whole frame from the draw
 * list on every call. pixel_backend_fill wires the slots over a state the caller keeps, with a
 * destroy that only forgets the pointer, while pixel_backend_make allocates the state and swaps in
 * a destroy that deletes it. Every slot reaches the state through pixel_state, so the backend must
 * be filled before any slot is called.
 */
#include "engine/kt_render/pixel_backend.h"

#include <algorithm>
#include <cmath>

#include "engine/kt_render/draw_list.h"

namespace {

// A texture needs at least one pixel each way. Given pixels must be exactly width x height x bytes
// per pixel (a 1024 x 1024 R8 atlas needs 1048576); with none given, the texture starts
// zero-filled.
Handle create_texture(Backend& b, const Texture_Desc& d) {
    if (d.width < 1 || d.height < 1) return 0;
    size_t size = size_t(d.width) * size_t(d.height) * size_t(pixel_format_bytes(d.format));
    if (!d.pixels.empty() && d.pixels.size() != size) return 0;
    Pixel_Texture t{d.width, d.height, d.format, d.flags, std::vector<uint8_t>(size, 0)};
    if (!d.pixels.empty()) t.pixels.assign(d.pixels.begin(), d.pixels.end());
    return pool_add(pixel_state(b).textures, std::move(t));
}

// The rectangle must lie wholly inside the texture. The pixels come tightly packed at r.width x
// bpp bytes a row and are copied row by row into the texture's stride of t->width x bpp.
bool update_texture(Backend& b, Handle h, Rect r, std::span<const uint8_t> pixels) {
    Pixel_Texture* t = pool_get(pixel_state(b).textures, h);
    if (!t || r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1 || r.x + r.width > t->width ||
        r.y + r.height > t->height)
        return false;
    size_t bpp = size_t(pixel_format_bytes(t->format));
    if (pixels.size() != size_t(r.width) * size_t(r.height) * bpp) return false;
    for (int row = 0; row < r.height; ++row)
        std::copy_n(pixels.data() + size_t(row) * size_t(r.width) * bpp, size_t(r.width) * bpp,
                    t->pixels.data() + (size_t(r.y + row) * size_t(t->width) + size_t(r.x)) * bpp);
    return true;
}

// An unknown handle is ignored.
void destroy_texture(Backend& b, Handle h) {
    Pixel_State& s = pixel_state(b);
    if (pool_get(s.textures, h)) pool_remove(s.textures, h);
}

// Code is required, or the result is 0. The description is stored so the handle stays valid, but
// render never draws with it.
Handle create_shader(Backend& b, const Shader_Desc& d) {
    if (d.code.empty()) return 0;
    return pool_add(pixel_state(b).shaders, d);
}

void destroy_shader(Backend& b, Handle h) {
    Pixel_State& s = pixel_state(b);
    if (pool_get(s.shaders, h)) pool_remove(s.shaders, h);
}

// One texel as RGBA (R8 samples as opaque grey, as the Vulkan backend does).
void texel(const Pixel_Texture& t, float u, float v, uint8_t out[4]) {
    // Nearest sampling: u is scaled to texels and floored, then clamped, so u = 1 lands on the
    // last texel. With width 4, u = 0.6 gives texel 2.
    int x = std::clamp(int(std::floor(u * float(t.width))), 0, t.width - 1);
    int y = std::clamp(int(std::floor(v * float(t.height))), 0, t.height - 1);
    size_t bpp = size_t(pixel_format_bytes(t.format));
    const uint8_t* p = t.pixels.data() + (size_t(y) * size_t(t.width) + size_t(x)) * bpp;
    if (t.format == Pixel_Format::R8) {
        out[0] = out[1] = out[2] = p[0];
        out[3] = 255;
    } else {
        std::copy_n(p, 4, out);
    }
}

// The frame is reallocated and zeroed on every call, and presented counts each call even when
// nothing is drawn; render_changed reads that counter.
void render(Backend& b, const Draw_List& list) {
    Pixel_State& s = pixel_state(b);
    ++b.presented;
    s.frame_width = list.frame_size.width;
    s.frame_height = list.frame_size.height;
    s.frame.assign(size_t(s.frame_width) * size_t(s.frame_height) * 4, 0);
    // The clear colour's bytes go out in memory order R, G, B, A, shifting 8 bits per channel.
    if (list.clear)
        for (size_t i = 0; i < s.frame.size(); i += 4)
            for (int c = 0; c < 4; ++c) s.frame[i + size_t(c)] = uint8_t(list.clear_colour >> (8 * c));
    for (const Draw_Command& c : list.commands) {
        if (c.target != 0 || c.shader != 0) continue;   // only the window's built-in drawing
        const Pixel_Texture* tex = c.texture ? pool_get(s.textures, c.texture) : nullptr;
        // Every six indices are taken as one quad, with the vertex of the first index as the
        // top-left corner and that of the third as the bottom-right. A remainder of fewer than six
        // indices is skipped.
        for (uint32_t q = 0; q + 6 <= c.index_count; q += 6) {
            const Vertex& a = list.vertices[list.indices[c.first_index + q]];
            const Vertex& z = list.vertices[list.indices[c.first_index + q + 2]];
            // The corners are rounded to pixels, then cut to the command's clip and to the frame;
            // the ranges are half-open.
            int x0 = std::max<int64_t>(int64_t(std::lround(a.position[0])), c.clip.x);
            int y0 = std::max<int64_t>(int64_t(std::lround(a.position[1])), c.clip.y);
            int x1 = std::min<int64_t>(int64_t(std::lround(z.position[0])), c.clip.x + c.clip.width);
            int y1 = std::min<int64_t>(int64_t(std::lround(z.position[1])), c.clip.y + c.clip.height);
            x0 = std::max(x0, 0);
            y0 = std::max(y0, 0);
            x1 = std::min(x1, s.frame_width);
            y1 = std::min(y1, s.frame_height);
            float w = z.position[0] - a.position[0], h = z.position[1] - a.position[1];
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    uint8_t col[4];
                    for (int k = 0; k < 4; ++k) col[k] = uint8_t(a.colour >> (8 * k));
                    if (tex) {
                        // The uv is interpolated linearly from the pixel centre's place across the
                        // quad.
                        float fu = (float(x) + 0.5f - a.position[0]) / w, fv = (float(y) + 0.5f - a.position[1]) / h;
                        uint8_t t[4];
                        texel(*tex, a.uv[0] + fu * (z.uv[0] - a.uv[0]), a.uv[1] + fv * (z.uv[1] - a.uv[1]), t);
                        // For glyph coverage, only alpha is scaled, by the texel's grey value.
                        // Otherwise all four channels are multiplied; adding 127 before dividing
                        // by 255 rounds the result.
                        if (c.material == Material::Coverage)
                            col[3] = uint8_t((col[3] * t[0] + 127) / 255);
                        else
                            for (int k = 0; k < 4; ++k) col[k] = uint8_t((col[k] * t[k] + 127) / 255);
                    }
                    uint8_t* d = &s.frame[(size_t(y) * size_t(s.frame_width) + size_t(x)) * 4];
                    if (c.blend == Blend::Opaque) {
                        std::copy_n(col, 4, d);
                        continue;
                    }
                    int alpha = col[3];
                    // Straight alpha over: colour = (src x a + dst x (255 - a)) / 255, and alpha =
                    // a + dst_a x (255 - a) / 255. With a = 128, src 255 and dst 0, a channel
                    // becomes (32640 + 127) / 255 = 128.
                    for (int k = 0; k < 3; ++k) d[k] = uint8_t((col[k] * alpha + d[k] * (255 - alpha) + 127) / 255);
                    d[3] = uint8_t(alpha + (d[3] * (255 - alpha) + 127) / 255);
                }
        }
    }
}

// An unknown handle gives an empty result.
Texture_Pixels read_texture(Backend& b, Handle h) {
    Pixel_Texture* t = pool_get(pixel_state(b).textures, h);
    if (!t) return {};
    return {t->width, t->height, t->format, t->pixels};
}

// There is nothing to resize, because render takes the frame size from the draw list.
void resize(Backend&, int, int) {}

void destroy_none(Backend& b) { b.state = nullptr; }

void destroy_own(Backend& b) {
    delete &pixel_state(b);
    b.state = nullptr;
}

}  // namespace

void pixel_backend_fill(Backend& b, Pixel_State* state) {
    b = Backend{};
    b.kind = uint64_t(Backend_Kind::Vulkan);
    b.description = "pixels in memory";
    b.state = state;
    b.resize = resize;
    b.create_texture = create_texture;
    b.update_texture = update_texture;
    b.destroy_texture = destroy_texture;
    b.create_shader = create_shader;
    b.destroy_shader = destroy_shader;
    b.render = render;
    b.read_texture = read_texture;
    b.destroy = destroy_none;
}

Backend pixel_backend_make() {
    Backend b;
    pixel_backend_fill(b, new Pixel_State);
    b.destroy = destroy_own;
    return b;
}

Pixel_State& pixel_state(Backend& b) { return *static_cast<Pixel_State*>(b.state); }
