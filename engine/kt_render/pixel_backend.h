// A backend that draws with the processor into memory, for pictures where
// no GPU can be had (the launcher's message box when Vulkan cannot draw)
// and for tests. Textures are kept as pixels, so fonts and their atlases
// work as over any backend; the render slot paints the draw list's window
// drawing into an RGBA8 frame of the list's frame size: axis-aligned quads
// of the built-in materials (solid, textured, glyph coverage), nearest
// sampling, clipped, opaque or straight alpha over. Custom shaders and
// render targets are kept but not drawn.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/kt_render/backend.h"

struct Pixel_Texture {
    int width = 0, height = 0;
    Pixel_Format format = Pixel_Format::RGBA8;
    uint8_t flags = 0;
    std::vector<uint8_t> pixels;
};

struct Pixel_State {
    Handle_Pool<Pixel_Texture> textures;
    Handle_Pool<Shader_Desc> shaders;
    // The last rendered frame, RGBA8, at the draw list's frame size.
    int frame_width = 0, frame_height = 0;
    std::vector<uint8_t> frame;
};

// A backend over a new state; its destroy slot frees the state.
Backend pixel_backend_make();
// Fills the nine slots over `state`, which the caller owns (a record that
// begins with a Pixel_State may add its own fields); destroy does nothing.
void pixel_backend_fill(Backend& b, Pixel_State* state);
// The state of a backend made by either of the two.
Pixel_State& pixel_state(Backend& b);
