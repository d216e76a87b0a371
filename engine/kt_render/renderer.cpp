/*
 * Forwards the renderer's calls to the Backend's slot functions, counting each resource change in
 * changes, and at creation picks a backend by probing the requested kinds in order. Each frame,
 * render_changed compares the draw list with the copy kept in Shown_Frame and presents only when
 * the list or the backend's resources have changed. That copy is kept only when the backend's
 * presented counter moved. When no backend can be created, the Renderer gets an empty Backend
 * whose missing slots turn every ren_ call into nothing, 0 or false.
 */
#include "engine/kt_render/renderer.h"

#include <cstring>

// Bytes per pixel; any other value gives 0.
int pixel_format_bytes(Pixel_Format f) {
    switch (f) {
    case Pixel_Format::RGBA8: return 4;
    case Pixel_Format::R8: return 1;
    case Pixel_Format::RG8: return 2;
    case Pixel_Format::RGBA16F: return 8;
    case Pixel_Format::RGBA32F: return 16;
    }
    return 0;
}

void ren_resize(Backend& b, int width, int height) {
    // changes is bumped even when the slot is missing or refuses, so frame_shown treats any
    // resource call as a change.
    ++b.changes;
    if (b.resize) b.resize(b, width, height);
}
Handle ren_create_texture(Backend& b, const Texture_Desc& desc) {
    ++b.changes;
    return b.create_texture ? b.create_texture(b, desc) : 0;
}
bool ren_update_texture(Backend& b, Handle texture, Rect rect, std::span<const uint8_t> pixels) {
    ++b.changes;
    // Handle 0 never reaches the slot.
    return b.update_texture && texture != 0 ? b.update_texture(b, texture, rect, pixels) : false;
}
void ren_destroy_texture(Backend& b, Handle texture) {
    ++b.changes;
    if (b.destroy_texture && texture != 0) b.destroy_texture(b, texture);
}
Handle ren_create_shader(Backend& b, const Shader_Desc& desc) {
    ++b.changes;
    return b.create_shader ? b.create_shader(b, desc) : 0;
}
void ren_destroy_shader(Backend& b, Handle shader) {
    ++b.changes;
    if (b.destroy_shader && shader != 0) b.destroy_shader(b, shader);
}
// Rendering does not count as a change.
void ren_render(Backend& b, const Draw_List& list) {
    if (b.render) b.render(b, list);
}
Texture_Pixels ren_read_texture(Backend& b, Handle texture) {
    return b.read_texture && texture != 0 ? b.read_texture(b, texture) : Texture_Pixels{};
}

void draw_list_init(Renderer& r, const Backend& backend, int window_width, int window_height) {
    r.backend = backend;
    r.draw_list = Draw_List{};
    r.draw_list.window_size = {window_width, window_height};
    // The frame size starts at the window size.
    r.draw_list.frame_size = r.draw_list.window_size;
}

void draw_list_destroy(Renderer& r) {
    // The backend's destroy slot runs before the Renderer is reset.
    if (r.backend.destroy) r.backend.destroy(r.backend);
    r = Renderer{};
}

namespace {

// Eight bytes at a time: the C library's memcmp of some systems (wine's
// msvcrt) compares byte by byte, and an idle window compares its whole
// draw list every frame.
bool same_memory(const void* a, const void* b, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    uint64_t differ = 0;
    size_t i = 0;
    // Compares 32 bytes at a time as four 64-bit words, read through memcpy so no alignment is
    // needed, and returns at the first differing block. The tail is compared byte by byte.
    for (; i + 32 <= n; i += 32) {
        uint64_t x[4], y[4];
        std::memcpy(x, p + i, sizeof x);
        std::memcpy(y, q + i, sizeof y);
        differ |= (x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3]);
        if (differ) return false;
    }
    for (; i < n; ++i) differ |= uint64_t(p[i] ^ q[i]);
    return differ == 0;
}

template <typename T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    // Sizes are compared first; for empty vectors the data pointers are never used.
    return a.size() == b.size() && (a.empty() || same_memory(a.data(), b.data(), a.size() * sizeof(T)));
}

}  // namespace

bool frame_shown(const Shown_Frame& shown, const Renderer& r) {
    const Draw_List& a = shown.list;
    const Draw_List& l = r.draw_list;
    // Commands are compared with their defaulted ==, and vertices, indices, uniforms and texture
    // lists as raw bytes.
    return shown.valid && shown.changes == r.backend.changes && a.clear == l.clear &&
           a.clear_colour == l.clear_colour && a.frame_size.width == l.frame_size.width &&
           a.frame_size.height == l.frame_size.height && a.commands == l.commands &&
           same_bytes(a.vertices, l.vertices) && same_bytes(a.indices, l.indices) &&
           same_bytes(a.uniforms, l.uniforms) && same_bytes(a.texture_lists, l.texture_lists);
}

bool render_changed(Renderer& r, Shown_Frame& shown, bool changed) {
    // changed forces a render.
    if (!changed && frame_shown(shown, r)) return false;
    const uint64_t presented = r.backend.presented;
    ren_render(r.backend, r.draw_list);
    // The frame counts as shown only when the backend's render moved presented. A backend without
    // a render slot never leaves a valid copy, so every call renders again.
    shown.valid = r.backend.presented != presented;
    if (shown.valid) {
        shown.changes = r.backend.changes;
        shown.list = r.draw_list;
    }
    return true;
}

void renderer_resize(Renderer& r, int width, int height) {
    // frame_size is left alone here; the next frame start copies the window size into it.
    r.draw_list.window_size = {width, height};
    ren_resize(r.backend, width, height);
}

Renderer_Report renderer_create(Renderer& out, Window* window, int window_width, int window_height,
                                std::span<const Backend_Desc> descs, std::span<const Backend_Kind> requested) {
    Renderer_Report report;
    static constexpr Backend_Kind default_kinds[] = {Backend_Kind::Vulkan};
    // An empty request means Vulkan alone.
    if (requested.empty()) requested = default_kinds;

    for (size_t k = 0; k < requested.size(); ++k) {
        const Backend_Desc* desc = nullptr;
        for (const Backend_Desc& d : descs) {
            // The first description of the kind that has both a probe and a create slot is used.
            if (d.kind == requested[k] && d.probe && d.create) {
                desc = &d;
                break;
            }
        }
        if (!desc) continue;
        // Attempts stop at renderer_max_attempts; later kinds are not tried.
        if (report.attempt_count == renderer_max_attempts) break;
        Backend_Attempt& attempt = report.attempts[report.attempt_count++];
        attempt.kind = requested[k];
        attempt.probe = desc->probe();
        if (!attempt.probe.available) continue;
        attempt.create_called = true;
        Backend created;
        attempt.create_error = desc->create(window, created);
        if (attempt.create_error == Create_Error::None) {
            draw_list_init(out, created, window_width, window_height);
            report.kind = requested[k];
            return report;
        }
        if (desc->stop_on_failure) {
            report.failed = true;
            // failed_at counts from 1 over requested, so a failure at k = 0 gives 1.
            report.failed_at = int(k) + 1;
            break;
        }
    }
    // Nothing was created, so the Renderer is left with an empty Backend.
    draw_list_init(out, Backend{}, window_width, window_height);
    return report;
}
