#include "launcher/ui/window_main.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/kt_input/state.h"
#include "engine/kt_render/renderer.h"
#include "engine/kt_system/clock.h"
#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/format.h"
#include "launcher/core/i18n.h"
#include "launcher/core/parse_int.h"
#include "launcher/core/settings.h"
#include "launcher/core/start_trace.h"
#include "launcher/core/task.h"
#include "launcher/core/ui_fonts.h"
#include "launcher/gamebuild/config.h"
#include "launcher/gamebuild/game.h"
#include "launcher/ui/background.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/features.h"
#include "launcher/ui/message_window.h"
#include "launcher/ui/ui.h"

namespace {

void set_fonts(App& app, const Ui_Fonts& f) {
    app.ui.font = f.regular;
    app.ui.small_font = f.small;
    app.ui.bold_font = f.bold;
    app.ui.title_font = f.heading;
}

// The frames to run before closing by itself (tests and CI); 0 = no limit.
int64_t frame_limit() {
    int64_t n = 0;
    std::string text = env_get("QM_EXIT_AFTER_FRAMES");
    if (text.empty() || !parse_int(text, n) || n < 0) return 0;
    return n;
}

// QM_PAGE_SHOTS=FOLDER: once the frame limit is reached, every page is drawn
// in English, Japanese, German and Russian and written there as
// ui_<page>_<lang>.png (for the tests and the README); then the window closes.
constexpr std::string_view shot_languages[] = {"en", "ja", "de", "ru"};
constexpr std::string_view shot_pages[page_count] = {"home",          "cross_compile", "game_options",
                                                     "build_options", "features",      "input_map"};
constexpr int shot_count = int(std::size(shot_languages)) * page_count;
// Frames drawn before a capture: the language switch, the new fonts'
// glyphs uploaded, the page settled.
constexpr int shot_frames = 3;

struct Page_Shots {
    std::string folder;
    int next = 0, frames = 0;
};

// After a frame past the limit: asks for the next page and language, or
// writes the frame it asked for. False once every page was written.
bool page_shot_step(Page_Shots& shots, App& app, Backend& backend) {
    if (shots.next >= shot_count) return false;
    const int lang = shots.next / page_count, page = shots.next % page_count;
    if (shots.frames == 0) {
        app.shared.language_request = language_index(shot_languages[lang]);
        app.shared.current_page = Page(page);
    }
    if (++shots.frames <= shot_frames) return true;
    std::string name = "ui_" + std::string(shot_pages[page]) + "_" + std::string(shot_languages[lang]) + ".png";
    std::string path = path_join({shots.folder, name});
    if (!window_screenshot(backend, path)) {
        std::fprintf(stderr, "Quillmarsh: no screenshot could be written to %s\n", path.c_str());
    }
    shots.frames = 0;
    return ++shots.next < shot_count;
}

// QM_MESSAGE_BOX_LOG=FILE (tests): a message box's title, kind ("error" or
// "information", the icon it carries) and text are written there, a line
// each, instead of shown.
void log_message_box(const std::string& log, std::string_view title, Box_Kind kind, std::string_view text) {
    const char* kind_name = kind == Box_Kind::Information ? "information" : "error";
    fs_write(log, fmt("%s\n%s\n%s\n", title, kind_name, text));
}
void record_message_boxes(App& app) {
    std::string log = env_get("QM_MESSAGE_BOX_LOG");
    if (log.empty()) return;
    app.procs.message_box = [log](std::string_view title, std::string_view text) {
        log_message_box(log, title, Box_Kind::Error, text);
    };
}

// QM_SHOW=NAME (benchmarks): the window starts on a page ("home",
// "cross_compile", "game_options", "build_options", "features",
// "input_map") or with a dialog open as its button opens it ("updated",
// "movies", "assets", "uninstall", "compiler", and "browser": the game
// folder's).
void show_at_start(App& app) {
    const std::string name = env_get("QM_SHOW");
    if (name.empty()) return;
    Ui_Shared& sh = app.shared;
    bool known = true;
    if (name == "updated") {
        sh.updated_dialog = 1;
    } else if (name == "movies") {
        sh.movies_dialog = 1;
    } else if (name == "assets") {
        sh.assets_dialog = 1;
    } else if (name == "uninstall") {
        open_uninstall_dialog(app, app.procs.features_state(settings_copy()).hd_left);
    } else if (name == "compiler") {
        sh.compiler_probe = 1;
    } else if (name == "browser") {
        sh.pick_mode = Pick_Mode::Game_Folder;
        app.pick.path.clear();
        app.pick.open_browser = true;
        app.pick.pending.store(1);
    } else {
        known = false;
        for (int p = 0; p < page_count; ++p) {
            if (name != shot_pages[p]) continue;
            sh.current_page = Page(p);
            known = true;
        }
    }
    if (!known) std::fprintf(stderr, "Quillmarsh: QM_SHOW names no page or dialog: %s\n", name.c_str());
}

}  // namespace

std::string no_renderer_text(const Renderer_Report& report) {
    std::string reason(shown("no renderer was tried"));
    for (int i = 0; i < report.attempt_count; ++i) {
        const Backend_Attempt& a = report.attempts[i];
        if (!a.create_called) {
            reason = a.probe.text.empty() ? std::string(shown("Vulkan is not available")) : a.probe.text;
        } else if (a.create_error == Create_Error::Not_A_Native_Window) {
            reason = shown("Vulkan cannot draw into this window");
        } else {
            reason = fmt(shown("the Vulkan device (%s) could not be set up"), a.probe.device);
        }
    }
    return cannot_draw_text(reason);
}

std::string cannot_draw_text(std::string_view reason) {
    return fmt(shown("Quillmarsh cannot draw its window (%s): update the graphics driver, or use the command-line "
                     "modes (such as --check and --build), which still work."),
               shown(reason));
}

std::string no_display_text() {
    return std::string(shown("Quillmarsh cannot open its window: no display answered (it needs a desktop session, "
                             "X11 or Wayland). Start it from the desktop, or use the command-line modes (such as "
                             "--check and --build), which still work."));
}

void window_already_running(const std::string& text, bool launcher_holds) {
    console_release_if_own();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // That a launcher runs already is news to the player, no fault; a
    // program that keeps the launcher from starting is.
    const Box_Kind kind = launcher_holds ? Box_Kind::Information : Box_Kind::Error;
    const std::string log = env_get("QM_MESSAGE_BOX_LOG");
    if (!log.empty()) {
        log_message_box(log, "Quillmarsh", kind, text);
    } else {
        tell_player("Quillmarsh", text, kind);
    }
    // Once the box is closed, the player is looking at the running one.
    if (launcher_holds) window_bring_forward("Quillmarsh");
}

namespace {

// What the window's run keeps from its start to its shut-down. One for the
// process: the interface's procedures refer to it for the whole run.
struct Window_Run {
    Window window;
    Renderer renderer;
    App app;
    Library library;
    Ui_Font_Names font_names;
    Ui_Fonts fonts;
    Background_Pass background;
    Input_State input{};
    Shown_Frame shown;
};
Window_Run& the_run() {
    static Window_Run run;
    return run;
}

void say(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// On standard error and, where the player can see one, in a message box.
void tell(Window_Run& r, const std::string& text) {
    say(text);
    if (r.app.procs.message_box) r.app.procs.message_box("Quillmarsh", text);
}

// The window, with the Vulkan device made beside it; 0 when it is open,
// else the process's exit code (the reason said on standard error).
int open_window(Window_Run& r) {
    Window_Desc desc;
    desc.title = "Quillmarsh";
    desc.width = 1080;
    desc.height = 760;
    desc.min_width = 940;
    desc.min_height = 640;
    desc.bg_r = desc.bg_g = desc.bg_b = 0xF3;
    desc.has_bg = true;
    // The interface is drawn at the display's scale: so is the window.
    desc.scale_with_dpi = true;
    // The window system before the device's thread: its start may fork a
    // helper, which must not inherit a lock that thread holds. A window
    // system that cannot start fails make_window below.
    const bool system_started = window_system_start();
    if (system_started && !window_system_on_display()) {
        // Started outside a desktop: there is nowhere to show a window, or a
        // box, and nothing is wrong with the graphics driver.
        say(no_display_text());
        return 1;
    }
    if (system_started) window_prepare_device();
    if (!make_window(r.window, desc)) {
        window_discard_device();
        std::fputs("Quillmarsh: could not open a window\n", stderr);
        std::fflush(stderr);
        return 1;
    }
    start_trace("window open");
    return 0;
}

// The renderer over the window; false (the player told, the window gone)
// when nothing can draw in it.
bool start_renderer(Window_Run& r) {
    static constexpr Backend_Kind requested[] = {Backend_Kind::Vulkan};
    Renderer_Report report =
        renderer_create(r.renderer, &r.window, r.window.width, r.window.height, window_backends(), requested);
    window_discard_device();   // one the renderer did not take
    if (!r.renderer.backend.render) {
        // An empty window would tell the player nothing, and must not stay
        // behind the box that does.
        const std::string text = no_renderer_text(report);
        draw_list_destroy(r.renderer);
        destroy_window(r.window);
        tell(r, text);
        return false;
    }
    start_trace("renderer made");
    return true;
}

void load_fonts(App& app) {
    Window_Run& r = the_run();
    const auto& order = language_table[language].cjk_order;
    ui_fonts_load(r.fonts, r.library, r.renderer, r.font_names, app.ui.scale, {order.data(), order.size()});
    set_fonts(app, r.fonts);
}

// The interface over the renderer: its fonts, the background effect and
// the pipelines of the first frame.
void start_interface(Window_Run& r) {
    // Fonts: the system's over the embedded stand-ins.
    r.font_names = add_startup_fonts(r.library, env_get("WINDIR"));
    App& app = r.app;
    app.ui.window = &r.window;
    // The display's scale, or the one the window could be fitted to the
    // screen at.
    app.ui.scale = r.window.content_scale;
    app.ui.draw_list = &r.renderer.draw_list;
    load_fonts(app);
    app.procs.reload_fonts = load_fonts;
    start_trace("fonts made");

    // The background effect: off when a shader cannot be made.
    background_start(r.background, r.renderer.backend, r.library,
                     {window_shader("background"), window_shader("panel"), window_shader("blur")});
    app.procs.draw_background = [](App& a) {
        Window_Run& run = the_run();
        background_draw(run.background, run.renderer, a.ui.scale);
        a.ui.panel_effect = background_on(run.background) && run.background.eighth_a != 0;
        a.ui.panel_shader = run.background.panel_shader;
        a.ui.panel_texture = run.background.eighth_a;
    };
    window_warm_pipelines(r.renderer.backend, r.background);
    start_trace("launcher shaders made");
}

// The pads' buttons and connections as the last frame had them, to tell a
// frame in which one changed (not the sticks: one at rest may still wander).
struct Pads_Seen {
    uint8_t buttons[pad_count][gamepad_button_count] = {};
    bool connected[pad_count] = {};
};
bool pads_changed(const Input_State& in, Pads_Seen& seen) {
    const bool changed = std::memcmp(seen.buttons, in.pad_buttons, sizeof seen.buttons) != 0 ||
                         std::memcmp(seen.connected, in.pad_connected, sizeof seen.connected) != 0;
    std::memcpy(seen.buttons, in.pad_buttons, sizeof seen.buttons);
    std::memcpy(seen.connected, in.pad_connected, sizeof seen.connected);
    return changed;
}

bool any_pad_connected(const Input_State& in) {
    for (bool connected : in.pad_connected) {
        if (connected) return true;
    }
    return false;
}

// The frames until the window closes; the process's exit code.
int run_frames(Window_Run& r, const std::string& screenshot, bool& screenshot_written) {
    App& app = r.app;
    Window& window = r.window;
    Page_Shots shots{env_get("QM_PAGE_SHOTS")};
    Pad_Poll pads;
    // The first frame asks no pad: the system's game-controller support
    // starts at the first question and looks through every input device,
    // which can wait until the window shows something.
    Pad_Poll no_pads{nullptr};
    Pads_Seen pads_seen;
    Idle_Builds idle;
    int64_t last_active = clock_ns();
    const int64_t limit = frame_limit();
    for (int64_t frame = 1;; ++frame) {
        if (window.close_requested) return 0;
        int64_t frame_start = clock_ns();
        window_pump();
        uint8_t changes = window_take_changes(window);
        size_t events = window.events.size();
        input_update(window, r.input, frame == 1 ? no_pads : pads);
        if (changes & change_resized) renderer_resize(r.renderer, window.width, window.height);
        // Moved to a display of another scale: the window has been sized
        // for it; the fonts follow (the background with the scale).
        if ((changes & change_dpi) && window.content_scale != app.ui.scale) {
            app.ui.scale = window.content_scale;
            load_fonts(app);
        }
        app.width = window.width;
        app.height = window.height;
        bool running = the_task().running.load() != 0;
        // An open dialog that nothing changes is paced like an unchanged
        // page: input, a pad, a change of the window, a running task or the
        // page captures keep the frames coming at full rate, a dialog alone
        // does not.
        const bool capturing = limit > 0 && frame >= limit;
        if (pads_changed(r.input, pads_seen) || changes || events || running || capturing) last_active = frame_start;
        app.quiet = !changes && !events;

        if (idle_frame_builds(idle, frame_start, last_active, app.procs.game_running())) {
            ui_frame(app, r.input, frame_start);
            if (frame == 1) start_trace("first interface frame built");
            if (app.ui.cursor != window.cursor) {
                window.cursor = app.ui.cursor;
                window_apply_cursor(window);
            }
            // A frame with the picture on screen already costs nothing more.
            render_changed(r.renderer, r.shown, changes != 0);
            if (frame == 1) start_trace("first frame presented");
        }
        if (window_device_lost(r.renderer.backend)) {
            // Nothing will be drawn any more: say so, then close as asked to.
            tell(r, cannot_draw_text("the graphics device stopped answering"));
            return 1;
        }
        if (capturing) {
            if (frame == limit && !screenshot.empty()) {
                screenshot_written = true;
                if (!window_screenshot(r.renderer.backend, screenshot)) {
                    std::fprintf(stderr, "Quillmarsh: no screenshot could be written to %s\n", screenshot.c_str());
                }
            }
            if (shots.folder.empty() || !page_shot_step(shots, app, r.renderer.backend)) return 0;
        }
        if (frame == 1) task_release();

        // An active frame keeps to the precise timer. A quiet one with no
        // pad to read sleeps until a message comes or its next build is
        // due; with a pad it comes at the idle rate, a timer tick late at
        // most, on the plain sleep that costs no timer to set (under wine
        // two calls into its server fewer).
        int64_t now = clock_ns();
        const int64_t interval = frame_interval_ns(now, last_active);
        int64_t remaining = interval - (now - frame_start);
        if (interval == idle_interval_ns && !any_pad_connected(r.input)) {
            window_wait(idle_wait_ms(idle, now));
        } else if (remaining > 0 && interval == idle_interval_ns) {
            sleep_coarse_ms(remaining / 1'000'000);
        } else if (remaining > 0) {
            sleep_ms(remaining / 1'000'000);
        }
    }
}

// The task ends first (its children stopped), the window stays until it
// has; the last change's files are on the disk before the window goes.
void shut_down(Window_Run& r) {
    Task& t = the_task();
    if (t.running.load()) task_cancel(t);
    if (t.thread.started()) {
        while (t.running.load()) sleep_ms(10);
    }
    start_trace("task ended");
    save_settings_wait();
    cfg_rewrite_wait();
    background_stop(r.background, r.renderer.backend);
    ui_fonts_destroy(r.fonts);
    draw_list_destroy(r.renderer);
    destroy_window(r.window);
    start_trace("shut down");
}

}  // namespace

bool idle_frame_builds(Idle_Builds& b, int64_t frame_start, int64_t last_active, bool game_running) {
    const bool idle = frame_start - last_active >= 1'000'000'000;
    // A wait may end a little before its millisecond: such a frame is on time.
    const int64_t early = 2'000'000;
    const bool build = !idle || !b.built || game_running != b.game_running ||
                       frame_start - b.built_at >= idle_build_ns - early;
    if (build) {
        b.built = true;
        b.built_at = frame_start;
        b.game_running = game_running;
    }
    return build;
}

int64_t idle_wait_ms(const Idle_Builds& b, int64_t now) {
    const int64_t left = b.built_at + idle_build_ns - now;
    return left <= 1'000'000 ? 1 : (left + 999'999) / 1'000'000;
}

int window_main() {
    // Started from Explorer: no empty console beside the window.
    console_release_if_own();
    Window_Run& r = the_run();
    if (int code = open_window(r); code != 0) return code;
    record_message_boxes(r.app);
    if (!start_renderer(r)) return 1;
    // QM_SCREENSHOT: the last frame is written there as a PNG file.
    const std::string screenshot = env_get("QM_SCREENSHOT");
    if (!screenshot.empty() || !env_get("QM_PAGE_SHOTS").empty()) window_capture_frames(r.renderer.backend);
    start_interface(r);

    // The first check of the game and the toolchain: it shows as running
    // from the first frame, and its work begins once that frame is on
    // screen (its files and child processes would only slow the frame).
    task_start_held("Checking", find_game, 0);
    start_trace("task started");
    show_at_start(r.app);

    bool screenshot_written = false;
    const int exit_code = run_frames(r, screenshot, screenshot_written);
    if (!screenshot.empty() && !screenshot_written && !window_screenshot(r.renderer.backend, screenshot)) {
        std::fprintf(stderr, "Quillmarsh: no screenshot could be written to %s\n", screenshot.c_str());
    }
    shut_down(r);
    // Validation on (tests): an error it reported fails the run.
    return window_backend_errors() > 0 ? 1 : exit_code;
}
