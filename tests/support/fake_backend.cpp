#include "tests/support/fake_backend.h"

#include <cstdlib>

#include <zlib.h>

// The pictures are for people to look at: zlib's fastest level writes them
// several times faster than stb's own compressor, whose work was a third of
// the time of the tests that take many pictures.
namespace {
unsigned char* fast_zlib_compress(unsigned char* data, int data_len, int* out_len, int /*quality*/) {
    uLongf size = compressBound(uLong(data_len));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (!out) return nullptr;
    if (compress2(out, &size, data, uLong(data_len), Z_BEST_SPEED) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *out_len = int(size);
    return out;
}
}  // namespace

#define STBIW_ZLIB_COMPRESS fast_zlib_compress
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "engine/kt_system/fs.h"

namespace {

// The pixel backend's own slots, which the counting ones pass on to.
Backend pixel_slots() {
    Backend b;
    pixel_backend_fill(b, nullptr);
    return b;
}
const Backend pixel = pixel_slots();

bool update_texture(Backend& b, Handle h, Rect r, std::span<const uint8_t> pixels) {
    Fake_State& s = fake_state(b);
    if (s.fail_updates || !pixel.update_texture(b, h, r, pixels)) return false;
    ++s.updates;
    return true;
}

void destroy_texture(Backend& b, Handle h) {
    Fake_State& s = fake_state(b);
    if (!pool_get(s.textures, h)) return;
    pixel.destroy_texture(b, h);
    ++s.textures_destroyed;
}

void destroy_shader(Backend& b, Handle h) {
    Fake_State& s = fake_state(b);
    if (!pool_get(s.shaders, h)) return;
    pixel.destroy_shader(b, h);
    ++s.shaders_destroyed;
}

void render(Backend& b, const Draw_List& list) {
    Fake_State& s = fake_state(b);
    ++s.renders;
    if (s.skip_frames > 0) {   // as a window with no area, or an acquire that timed out
        --s.skip_frames;
        return;
    }
    pixel.render(b, list);
}

void destroy(Backend& b) {
    delete &fake_state(b);
    b.state = nullptr;
}

}  // namespace

Backend fake_backend_make() {
    Backend b;
    Fake_State* s = new Fake_State;
    pixel_backend_fill(b, s);
    b.description = "fake backend (textures in memory)";
    b.update_texture = update_texture;
    b.destroy_texture = destroy_texture;
    b.destroy_shader = destroy_shader;
    b.render = render;
    b.destroy = destroy;
    return b;
}

Fake_State& fake_state(Backend& b) { return static_cast<Fake_State&>(pixel_state(b)); }

bool write_png(const std::string& path, int width, int height, int channels, const uint8_t* pixels) {
    // One filter for every row ("Sub", good for the flat areas of an
    // interface) instead of trying all five on each.
    stbi_write_force_png_filter = 1;
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(pixels, width * channels, width, height, channels, &length);
    if (!png) return false;
    bool ok = fs_write(path, std::string_view(reinterpret_cast<const char*>(png), size_t(length)));
    STBIW_FREE(png);
    return ok;
}
