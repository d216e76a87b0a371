// A backend for tests that keeps textures in memory (the engine's pixel
// backend): create and update succeed (unless told to fail) and read-back
// returns the pixels, so text metrics are real and atlases can be looked at.
// Its render slot paints the draw list's axis-aligned quads into an RGBA
// frame (nearest sampling, straight alpha over), so a laid-out line can be
// written out as a picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/kt_render/pixel_backend.h"
#include "engine/kt_render/renderer.h"

// The engine's backend in memory, counted and with two faults to order.
using Fake_Texture = Pixel_Texture;
struct Fake_State : Pixel_State {
    bool fail_updates = false;
    int updates = 0;           // successful update_texture calls
    int textures_destroyed = 0;
    int shaders_destroyed = 0;
    int renders = 0;       // render calls
    int skip_frames = 0;   // the next so many renders present nothing
};

// Fills the nine slots over a new state; the destroy slot frees it.
Backend fake_backend_make();
Fake_State& fake_state(Backend& b);

// Writes RGBA8 or R8 pixels as a PNG file; false when it cannot be written.
bool write_png(const std::string& path, int width, int height, int channels, const uint8_t* pixels);
