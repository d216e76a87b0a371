/*
 * Collects the backend's log lines for the Vulkan tests and wraps an offscreen renderer. A sink
 * keeps error lines and every non-debug line in two file-scope vectors and echoes the non-debug
 * ones to stderr. Offscreen first makes sure a Vulkan device exists and installs that sink, then
 * creates the backend and draw list; frame() renders and reads the picture back. The remaining
 * helpers compare and print packed colours and make the screenshot folder.
 */
#include "tests/engine/kt_render/vulkan/vulkan_pixels.h"

#include <cstdio>

#include "engine/kt_system/log.h"

namespace {
std::vector<std::string> errors, lines;
// Error lines land in both vectors, while debug lines are neither kept nor printed; nothing here
// clears either vector, so they keep growing for the whole program.
void sink(Log_Level level, std::string_view line) {
    if (level == Log_Level::Error) errors.emplace_back(line);
    if (level != Log_Level::Debug) lines.emplace_back(line);
    if (level != Log_Level::Debug) std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}
}  // namespace

std::vector<std::string>& logged_errors() { return errors; }
std::vector<std::string>& logged_lines() { return lines; }
bool logged(std::string_view text) {
    for (const std::string& l : lines) {
        if (l.find(text) != std::string::npos) return true;
    }
    return false;
}
void capture_log() { log_set_sink(sink); }

Offscreen::Offscreen(int w, int h) : width(w), height(h) {
    need_vulkan();
    capture_log();
    Backend b;
    // made is true only when creation reports Create_Error::None, and tests check it before
    // drawing.
    made = vulkan_create_offscreen(w, h, b) == Create_Error::None;
    draw_list_init(r, b, w, h);
}

Offscreen::~Offscreen() { draw_list_destroy(r); }

Texture_Pixels Offscreen::frame() {
    ren_render(r.backend, r.draw_list);
    return vulkan_read_frame(r.backend);
}

// Each of the four bytes is checked on its own, e.g. a channel of 0x10 against 0x13 with tolerance
// 2 fails because they differ by 3.
bool near_colour(uint32_t got, uint32_t want, int tolerance) {
    for (int i = 0; i < 4; ++i) {
        int a = int(got >> (8 * i) & 0xFF), b = int(want >> (8 * i) & 0xFF);
        if (a - b > tolerance || b - a > tolerance) return false;
    }
    return true;
}

std::string colour_text(uint32_t c) {
    char buf[40];
    // The low byte is printed first, so 0xFF0000FF prints as (255, 0, 0, 255).
    std::snprintf(buf, sizeof buf, "(%u, %u, %u, %u)", c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF, c >> 24);
    return buf;
}

std::string screenshot_dir() {
    // An empty or unset QM_BINARY_DIR falls back to the current folder.
    std::string build = env_get("QM_BINARY_DIR");
    std::string dir = path_join({build.empty() ? std::string_view(".") : std::string_view(build), "screenshots"});
    fs_make_dirs(dir);
    return dir;
}
