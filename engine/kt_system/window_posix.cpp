// The window on Linux: one SDL window per `Window`, found through the SDL
// window's data slot. SDL's window, keyboard, text and mouse events fill the
// record and its queue the way the Windows back end's messages do:
// the same change bits, keys, text rule and wheel units. Borderless windows
// use SDL's hit-test callback with the same edge rule.
#include "engine/kt_system/window.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/kt_system/dynlib.h"
#include "engine/kt_system/utf.h"

namespace kt_x11 {
bool map_within(SDL_Window* s, int64_t max_ms);   // window_x11_posix.cpp
}

namespace {

const char data_key[] = "kt_window";

// Shows a window, waiting for the window manager to map it for a while at
// most (SDL's own wait has no end): a window it has not mapped by then
// shows when it does.
void show_window(SDL_Window* s) {
    if (kt_x11::map_within(s, 20'000)) SDL_ShowWindow(s);
}

bool start_video(std::string* err) {
    static bool started = false;
    if (started) return true;
    // Ctrl+C stays the process's own business, and closing the last window
    // only asks the application to close it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (err) *err = std::string("cannot start the window system: ") + SDL_GetError();
        return false;
    }
    started = true;
    return true;
}

SDL_Window* sdl_of(const Window& w) { return static_cast<SDL_Window*>(w.native); }

Window* window_for_id(Uint32 id) {
    SDL_Window* s = SDL_GetWindowFromID(id);
    return s ? static_cast<Window*>(SDL_GetWindowData(s, data_key)) : nullptr;
}

// The desktop's scale on X11, Xft.dpi / 96 from the X server's resources
// (what the desktop's own programs follow); 1 without it or elsewhere.
// Read once, through libX11 as SDL itself loads it.
float display_scale() {
    static float scale = 0;
    if (scale > 0) return scale;
    scale = 1.0f;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return scale;
    Dyn_Lib x11 = lib_open("libX11.so.6");
    using Open = void* (*)(const char*);
    using Resources = char* (*)(void*);
    using Close = int (*)(void*);
    auto open = reinterpret_cast<Open>(lib_symbol(x11, "XOpenDisplay"));
    auto resources = reinterpret_cast<Resources>(lib_symbol(x11, "XResourceManagerString"));
    auto close = reinterpret_cast<Close>(lib_symbol(x11, "XCloseDisplay"));
    if (open && resources && close) {
        if (void* display = open(nullptr)) {
            const char* text = resources(display);
            float dpi = text ? xft_dpi(text) : 0;
            if (dpi > 0) scale = dpi / 96.0f;
            close(display);
        }
    }
    lib_close(x11);
    return scale;
}

// Pixels per SDL window unit (1 on X11; more on a scaled Wayland output).
float pixel_ratio(SDL_Window* s) {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(s, &w, &h);
    SDL_GetWindowSizeInPixels(s, &pw, &ph);
    return w > 0 && pw > 0 ? float(pw) / float(w) : 1.0f;
}

// Reads the client size and the scale again; sets the bits that changed.
void refresh_size(Window& w) {
    SDL_Window* s = sdl_of(w);
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(s, &pw, &ph);
    if (pw != w.width || ph != w.height) {
        w.width = pw;
        w.height = ph;
        w.changes |= change_resized;
    }
    // Only the pixels per window unit change here (Xft.dpi is read once):
    // the content keeps the scale in units its window was made for.
    const float unit_scale = w.content_scale / w.pixel_ratio;
    w.pixel_ratio = pixel_ratio(s);
    float scale = w.pixel_ratio * display_scale();
    if (std::fabs(scale - w.dpi_scale) > 1e-3f) {
        w.dpi_scale = scale;
        w.content_scale = w.desc.scale_with_dpi ? w.pixel_ratio * unit_scale : std::max(1.0f, scale);
        w.changes |= change_dpi;
    }
}

// What the window's size and place are made from, in SDL's window units:
// the usable bounds of the display at the asked corner (else the first
// display's), no frame yet (SDL knows it once the window is shown), the
// desktop's scale for sizes that grow with it. `known` is false when the
// display's bounds cannot be read: then nothing is capped.
Fit_Request fit_request(const Window_Desc& desc, const int* x, const int* y, bool& known) {
    Fit_Request q;
    int display = 0;
    if (x && y) {
        SDL_Point at{*x, *y};
        display = std::max(0, SDL_GetPointDisplayIndex(&at));
        q.placed = true;
        q.x = *x;
        q.y = *y;
    }
    SDL_Rect usable{};
    known = SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0;
    q.work = {usable.x, usable.y, usable.w, usable.h};
    if (!known) q.work = {-(1 << 23), -(1 << 23), 1 << 24, 1 << 24};
    q.scale = desc.scale_with_dpi ? display_scale() : 1.0f;
    q.width = desc.width;
    q.height = desc.height;
    q.min_width = desc.min_width;
    q.min_height = desc.min_height;
    return q;
}

SDL_HitTestResult SDLCALL hit_test(SDL_Window*, const SDL_Point* p, void* data) {
    Window& w = *static_cast<Window*>(data);
    float r = w.pixel_ratio;
    int dpi = int(std::lround(96.0f * w.dpi_scale));
    switch (window_hit(w, int(float(p->x) * r), int(float(p->y) * r), dpi, w.maximised)) {
    case Hit::Client: return SDL_HITTEST_NORMAL;
    case Hit::Caption: return SDL_HITTEST_DRAGGABLE;
    case Hit::Left: return SDL_HITTEST_RESIZE_LEFT;
    case Hit::Right: return SDL_HITTEST_RESIZE_RIGHT;
    case Hit::Top: return SDL_HITTEST_RESIZE_TOP;
    case Hit::Bottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case Hit::Top_Left: return SDL_HITTEST_RESIZE_TOPLEFT;
    case Hit::Top_Right: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case Hit::Bottom_Left: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case Hit::Bottom_Right: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    }
    return SDL_HITTEST_NORMAL;
}

SDL_Cursor* system_cursor(Cursor c) {
    static SDL_Cursor* made[5] = {};
    static const SDL_SystemCursor kinds[5] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_IBEAM,
                                              SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_SIZEWE};
    unsigned i = unsigned(c);
    if (i >= 5) return nullptr;
    if (!made[i]) made[i] = SDL_CreateSystemCursor(kinds[i]);
    return made[i];
}

void window_event(Window& w, const SDL_WindowEvent& e) {
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        w.close_requested = true;
        w.changes |= change_close;
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        refresh_size(w);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        w.focused = true;
        w.changes |= change_focus_gained;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        w.focused = false;
        w.changes |= change_focus_lost;
        queue_input(w, Input_Event_Kind::Focus_Lost);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        if (!w.minimised) w.changes |= change_minimised;
        w.minimised = true;
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        if (w.minimised) {
            w.minimised = false;
            w.changes |= change_restored;
        }
        w.maximised = e.event == SDL_WINDOWEVENT_MAXIMIZED;
        refresh_size(w);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        w.changes |= change_exposed;
        break;
    case SDL_WINDOWEVENT_ENTER:
        w.hovered = true;
        window_apply_cursor(w);
        break;
    case SDL_WINDOWEVENT_LEAVE:
        w.hovered = false;
        break;
    default:
        break;
    }
}

Mouse_Button button_of(Uint8 b) {
    switch (b) {
    case SDL_BUTTON_LEFT: return Mouse_Button::Left;
    case SDL_BUTTON_RIGHT: return Mouse_Button::Right;
    case SDL_BUTTON_MIDDLE: return Mouse_Button::Middle;
    case SDL_BUTTON_X1: return Mouse_Button::Back;
    case SDL_BUTTON_X2: return Mouse_Button::Forward;
    default: return Mouse_Button::Extra;
    }
}

void dispatch(const SDL_Event& e) {
    switch (e.type) {
    case SDL_WINDOWEVENT:
        if (Window* w = window_for_id(e.window.windowID)) window_event(*w, e.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (Window* w = window_for_id(e.key.windowID)) {
            Key key = key_from_sdl(e.key.keysym.scancode, e.key.keysym.sym);
            if (key == Key::None) break;
            Input_Event_Kind kind = e.type == SDL_KEYUP ? Input_Event_Kind::Key_Up
                                    : e.key.repeat      ? Input_Event_Kind::Key_Repeat
                                                        : Input_Event_Kind::Key_Down;
            queue_input(*w, kind, key);
        }
        break;
    case SDL_TEXTINPUT:
        if (Window* w = window_for_id(e.text.windowID)) {
            for (char16_t unit : utf16_from_utf8(e.text.text)) window_text_unit(*w, uint16_t(unit));
        }
        break;
    case SDL_MOUSEMOTION:
        if (Window* w = window_for_id(e.motion.windowID)) {
            Input_Event m;
            m.kind = Input_Event_Kind::Mouse_Move;
            m.x = float(e.motion.x) * w->pixel_ratio;
            m.y = float(e.motion.y) * w->pixel_ratio;
            queue_input(*w, m);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // SDL holds the mouse for the window while a button is down.
        if (Window* w = window_for_id(e.button.windowID)) {
            queue_input(*w, e.type == SDL_MOUSEBUTTONDOWN ? Input_Event_Kind::Mouse_Down : Input_Event_Kind::Mouse_Up,
                       Key::None, button_of(e.button.button));
        }
        break;
    case SDL_MOUSEWHEEL:
        if (Window* w = window_for_id(e.wheel.windowID)) {
            float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            Input_Event m;
            m.kind = Input_Event_Kind::Wheel;
            m.x = e.wheel.preciseX * flip;   // one notch = 1, as 120 units are on Windows
            m.y = e.wheel.preciseY * flip;
            queue_input(*w, m);
        }
        break;
    default:
        break;
    }
}

}  // namespace

float xft_dpi(const char* resources) {
    std::string_view text = resources;
    constexpr std::string_view name = "Xft.dpi:";
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.starts_with(name)) continue;
        line.remove_prefix(name.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        float dpi = 0;
        auto [rest, ec] = std::from_chars(line.data(), line.data() + line.size(), dpi);
        return ec == std::errc{} && dpi > 0 && std::isfinite(dpi) ? dpi : 0.0f;
    }
    return 0.0f;
}

Key key_from_sdl(int scancode, int keycode) {
    // Letters, digits and punctuation follow the layout, as virtual keys do.
    if (keycode >= 'a' && keycode <= 'z') return Key(int(Key::A) + keycode - 'a');
    if (keycode >= '0' && keycode <= '9') return Key(int(Key::Num_0) + keycode - '0');
    static const struct {
        char c;
        Key key;
    } punctuation[] = {
        {'\'', Key::Apostrophe}, {',', Key::Comma},        {'-', Key::Minus},     {'.', Key::Period},
        {'/', Key::Slash},       {';', Key::Semicolon},    {'=', Key::Equal},     {'[', Key::Left_Bracket},
        {'\\', Key::Backslash},  {']', Key::Right_Bracket}, {'`', Key::Grave},
    };
    for (const auto& p : punctuation) {
        if (keycode == p.c) return p.key;
    }
    // Everything else by its place on the keyboard.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return Key(int(Key::A) + scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return Key(int(Key::Num_1) + scancode - SDL_SCANCODE_1);
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return Key(int(Key::F1) + scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return Key(int(Key::F13) + scancode - SDL_SCANCODE_F13);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) return Key(int(Key::Kp_1) + scancode - SDL_SCANCODE_KP_1);
    static const struct {
        int scancode;
        Key key;
    } table[] = {
        {SDL_SCANCODE_0, Key::Num_0},
        {SDL_SCANCODE_RETURN, Key::Enter},
        {SDL_SCANCODE_ESCAPE, Key::Escape},
        {SDL_SCANCODE_BACKSPACE, Key::Backspace},
        {SDL_SCANCODE_TAB, Key::Tab},
        {SDL_SCANCODE_SPACE, Key::Space},
        {SDL_SCANCODE_MINUS, Key::Minus},
        {SDL_SCANCODE_EQUALS, Key::Equal},
        {SDL_SCANCODE_LEFTBRACKET, Key::Left_Bracket},
        {SDL_SCANCODE_RIGHTBRACKET, Key::Right_Bracket},
        {SDL_SCANCODE_BACKSLASH, Key::Backslash},
        {SDL_SCANCODE_SEMICOLON, Key::Semicolon},
        {SDL_SCANCODE_APOSTROPHE, Key::Apostrophe},
        {SDL_SCANCODE_GRAVE, Key::Grave},
        {SDL_SCANCODE_COMMA, Key::Comma},
        {SDL_SCANCODE_PERIOD, Key::Period},
        {SDL_SCANCODE_SLASH, Key::Slash},
        {SDL_SCANCODE_CAPSLOCK, Key::Caps_Lock},
        {SDL_SCANCODE_PRINTSCREEN, Key::Print_Screen},
        {SDL_SCANCODE_SCROLLLOCK, Key::Scroll_Lock},
        {SDL_SCANCODE_PAUSE, Key::Pause},
        {SDL_SCANCODE_INSERT, Key::Insert},
        {SDL_SCANCODE_HOME, Key::Home},
        {SDL_SCANCODE_PAGEUP, Key::Page_Up},
        {SDL_SCANCODE_DELETE, Key::Delete},
        {SDL_SCANCODE_END, Key::End},
        {SDL_SCANCODE_PAGEDOWN, Key::Page_Down},
        {SDL_SCANCODE_RIGHT, Key::Right},
        {SDL_SCANCODE_LEFT, Key::Left},
        {SDL_SCANCODE_DOWN, Key::Down},
        {SDL_SCANCODE_UP, Key::Up},
        {SDL_SCANCODE_NUMLOCKCLEAR, Key::Num_Lock},
        {SDL_SCANCODE_KP_DIVIDE, Key::Kp_Divide},
        {SDL_SCANCODE_KP_MULTIPLY, Key::Kp_Multiply},
        {SDL_SCANCODE_KP_MINUS, Key::Kp_Subtract},
        {SDL_SCANCODE_KP_PLUS, Key::Kp_Add},
        {SDL_SCANCODE_KP_ENTER, Key::Kp_Enter},
        {SDL_SCANCODE_KP_0, Key::Kp_0},
        {SDL_SCANCODE_KP_PERIOD, Key::Kp_Decimal},
        {SDL_SCANCODE_KP_EQUALS, Key::Kp_Equal},
        {SDL_SCANCODE_APPLICATION, Key::Menu},
        {SDL_SCANCODE_LCTRL, Key::Left_Ctrl},
        {SDL_SCANCODE_LSHIFT, Key::Left_Shift},
        {SDL_SCANCODE_LALT, Key::Left_Alt},
        {SDL_SCANCODE_LGUI, Key::Left_Super},
        {SDL_SCANCODE_RCTRL, Key::Right_Ctrl},
        {SDL_SCANCODE_RSHIFT, Key::Right_Shift},
        {SDL_SCANCODE_RALT, Key::Right_Alt},
        {SDL_SCANCODE_RGUI, Key::Right_Super},
    };
    for (const auto& row : table) {
        if (row.scancode == scancode) return row.key;
    }
    return Key::None;
}

bool window_system_start(std::string* err) { return start_video(err); }

bool make_window(Window& w, const Window_Desc& desc, const int* x, const int* y, std::string* err) {
    if (!start_video(err)) return false;
    w = Window{};
    w.desc = desc;
    uint8_t flags = desc.flags;
    Uint32 sdl_flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (flags & window_borderless) sdl_flags |= SDL_WINDOW_BORDERLESS;
    if (!(flags & window_fixed_size)) sdl_flags |= SDL_WINDOW_RESIZABLE;
    if (flags & window_start_maximised) sdl_flags |= SDL_WINDOW_MAXIMIZED;
    // Shown below, once it is made (see show_window).
    sdl_flags |= SDL_WINDOW_HIDDEN;
    if (flags & window_topmost) sdl_flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, (flags & window_no_activate) ? "1" : "0");
    // Its size and place on the usable part of its display (no panels), in
    // SDL's window units: on X11 pixels, grown by the desktop's scale.
    bool known = false;
    Fit_Request q = fit_request(desc, x, y, known);
    Window_Fit fit = window_fit(q);
    int px = known || (x && y) ? fit.x : int(SDL_WINDOWPOS_UNDEFINED);
    int py = known || (x && y) ? fit.y : int(SDL_WINDOWPOS_UNDEFINED);
    // A window that can carry a Vulkan surface when the loader is there.
    SDL_Window* s =
        SDL_CreateWindow(desc.title.c_str(), px, py, fit.width, fit.height, sdl_flags | SDL_WINDOW_VULKAN);
    w.vulkan_ready = s != nullptr;
    if (!s) s = SDL_CreateWindow(desc.title.c_str(), px, py, fit.width, fit.height, sdl_flags);
    if (!s) {
        if (err) *err = std::string("cannot create the window: ") + SDL_GetError();
        return false;
    }
    w.native = s;
    SDL_SetWindowData(s, data_key, &w);
    // A window manager's frame is known once it has framed the shown
    // window (SDL reads it from the events of that, which stay queued for
    // the pump): counted now, the window shrinks where its frame would
    // leave the area, and its client area goes inside the frame (SDL places
    // the client area).
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!(flags & window_start_hidden)) show_window(s);
    if (known && !(flags & window_start_hidden)) SDL_PumpEvents();
    if (known && SDL_GetWindowBordersSize(s, &top, &left, &bottom, &right) == 0 && (top | left | bottom | right)) {
        q.frame = {left, top, right, bottom};
        Window_Fit framed = window_fit(q);
        if (framed.width != fit.width || framed.height != fit.height) {
            SDL_SetWindowSize(s, framed.width, framed.height);
        }
        SDL_SetWindowPosition(s, framed.x + left, framed.y + top);
        fit = framed;
    }
    if (desc.min_width > 0 || desc.min_height > 0) SDL_SetWindowMinimumSize(s, fit.min_width, fit.min_height);
    if (flags & window_borderless) SDL_SetWindowHitTest(s, hit_test, &w);
    w.pixel_ratio = pixel_ratio(s);
    w.dpi_scale = w.pixel_ratio * display_scale();
    w.content_scale = desc.scale_with_dpi ? w.pixel_ratio * fit.scale : std::max(1.0f, w.dpi_scale);
    SDL_GetWindowSizeInPixels(s, &w.width, &w.height);
    w.framed = !(flags & window_borderless);
    w.focused = (SDL_GetWindowFlags(s) & SDL_WINDOW_INPUT_FOCUS) != 0;
    if (flags & window_start_fullscreen) enter_fullscreen(w);
    SDL_StartTextInput();
    w.changes = 0;
    return true;
}

void destroy_window(Window& w) {
    if (SDL_Window* s = sdl_of(w)) {
        SDL_SetWindowData(s, data_key, nullptr);
        SDL_DestroyWindow(s);
    }
    w = Window{};
}

void window_pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) dispatch(e);
}

void window_wait(int64_t ms) {
    if (ms <= 0) return;
    // With a joystick plugged in SDL's wait polls every millisecond; the
    // plain sleep is the cheaper one then.
    if (SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_NumJoysticks() > 0) {
        SDL_Delay(Uint32(std::min<int64_t>(ms, 1'000'000)));
        return;
    }
    SDL_WaitEventTimeout(nullptr, int(std::min<int64_t>(ms, 1'000'000)));
}

void enter_fullscreen(Window& w) {
    SDL_Window* s = sdl_of(w);
    if (w.fullscreen || !s) return;
    SDL_SetWindowFullscreen(s, SDL_WINDOW_FULLSCREEN_DESKTOP);
    w.fullscreen = true;
    w.framed = false;
}

bool window_system_on_display() {
    if (!start_video(nullptr)) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

void window_show_centred(Window& w, int width, int height) {
    SDL_Window* s = sdl_of(w);
    if (!s) return;
    const float r = w.pixel_ratio > 0 ? w.pixel_ratio : 1.0f;
    SDL_SetWindowSize(s, std::max(1, int(std::lround(float(width) / r))), std::max(1, int(std::lround(float(height) / r))));
    SDL_SetWindowPosition(s, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    show_window(s);
    refresh_size(w);
}

bool window_show_pixels(Window& w, const uint8_t* rgba, int width, int height) {
    SDL_Window* s = sdl_of(w);
    if (!s || !rgba || width < 1 || height < 1) return false;
    // The X server's own image calls, not a GPU renderer made for the
    // purpose: this is the picture of a window whose GPU failed.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(s);
    if (!surface) return false;
    const int cw = std::min(width, surface->w), ch = std::min(height, surface->h);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    const bool converted = SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_RGBA32, rgba, width * 4, surface->format->format,
                                             surface->pixels, surface->pitch) == 0;
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return converted && SDL_UpdateWindowSurface(s) == 0;
}

bool message_box(const std::string& title, const std::string& text, Box_Kind kind) {
    const Uint32 icon = kind == Box_Kind::Information ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_ERROR;
    return start_video(nullptr) && SDL_ShowSimpleMessageBox(icon, title.c_str(), text.c_str(), nullptr) == 0;
}

bool window_bring_forward(const std::string&) { return false; }

void window_apply_cursor(Window& w) {
    if (!w.hovered) return;
    if (w.cursor_hidden) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_ShowCursor(SDL_ENABLE);
    if (SDL_Cursor* c = system_cursor(w.cursor)) SDL_SetCursor(c);
}
