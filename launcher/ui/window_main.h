// The window's start-up, its main loop and its shut-down: what the
// launcher does when no command-line mode was asked for.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/kt_render/backend.h"

// Opens the window, the renderer, the fonts, starts the task "Checking" and
// runs frames until the window is closed (or QM_EXIT_AFTER_FRAMES frames
// have run), then shuts down. The process's exit code: 0 after a normal
// close, 1 when there is no display (no_display_text on standard error),
// when no window could be made ("Quillmarsh: could not open a window" on
// standard error), or when nothing can draw in it (no renderer backend, or
// its device lost: the player is told in a message box and on standard
// error).
int window_main();

// The frame interval: 60 frames a second while something happened within
// the last second, 20 after (when a quiet window does not sleep until its
// next message).
inline constexpr int64_t active_interval_ns = 16'667'000;
inline constexpr int64_t idle_interval_ns = 50'000'000;
inline int64_t frame_interval_ns(int64_t now, int64_t last_active) {
    return now - last_active < 1'000'000'000 ? active_interval_ns : idle_interval_ns;
}

// After a quiet second the window builds its interface and compares the
// picture with the one on screen only every idle_build_ns (a second):
// what changes the picture while nothing happens (the game ending, the file
// system read again, a worker's figure) shows within that time. Between
// those builds it sleeps until the window system has a message (with a pad
// connected, it reads the pads at the idle frame rate instead). The game
// starting or ending builds the frame in which it is seen, and an active
// frame always builds.
inline constexpr int64_t idle_build_ns = 1'000'000'000;
struct Idle_Builds {
    bool built = false;          // a frame was built
    int64_t built_at = 0;        // the start of the last built frame
    bool game_running = false;   // the game-running flag as the last built frame saw it
};
// Whether this frame builds its interface (`last_active`: the start of the
// last active frame).
bool idle_frame_builds(Idle_Builds& b, int64_t frame_start, int64_t last_active, bool game_running);
// The milliseconds a quiet window may sleep at `now` before its next build
// (at least 1).
int64_t idle_wait_ms(const Idle_Builds& b, int64_t now);

// What the player reads when no renderer backend could be made: one
// sentence with the renderer's reason and what to do, in the current
// language.
std::string no_renderer_text(const Renderer_Report& report);
// That sentence for a reason (an English reason of the catalogue is
// translated, any other text is put in as it is).
std::string cannot_draw_text(std::string_view reason);
// What the player reads when there is no display to open the window on.
std::string no_display_text();

// A second launcher on a data folder that is held: shows the player `text`
// (second_launcher.h) on standard error and in a message box (or
// QM_MESSAGE_BOX_LOG) and, when a launcher holds it, brings a running one's
// window to the front where there is one (Windows). Touches nothing of the
// data folder.
void window_already_running(const std::string& text, bool launcher_holds);

// The renderer backends the window asks for, in order.
std::span<const Backend_Desc> window_backends();
// Starts making the Vulkan device on a thread of its own while the window
// opens; the backends' probe then waits for it and takes it.
void window_prepare_device();
// Waits for a device being made and destroys it (no window after all).
void window_discard_device();
// Starts making the pipelines the first frame draws with, on threads of
// their own, while the first frame is built.
struct Background_Pass;
void window_warm_pipelines(Backend& b, const Background_Pass& bg);
// Screenshots for tests and the README: keeps a copy of every frame, and
// writes the last one as a PNG file (false when there is none).
void window_capture_frames(Backend& b);
bool window_screenshot(Backend& b, const std::string& path);
// The backend's code of one of the launcher's shaders ("background",
// "panel") or post effects ("blur"); no code when it has none.
Shader_Desc window_shader(std::string_view name);
// The backend's device was lost: it draws nothing any more.
bool window_device_lost(Backend& b);
// Errors the backend's validation reported during the run.
int window_backend_errors();
