/*
 * Shows a fixed-size, initially hidden window holding the painted message and waits until the
 * player presses Enter, keypad Enter or Escape, clicks the OK area, or closes the window.
 * tell_player falls back to message_box whenever this window cannot be shown. The picture is
 * repainted only when the pointer enters or leaves the OK area, and it is pushed to the window
 * again after an expose, resize or restore.
 */
#include "launcher/ui/message_window.h"

#include <algorithm>
#include <string>

#include "engine/kt_system/clock.h"
#include "engine/kt_system/window.h"

namespace {

// Half-open: a point on the right or bottom edge is outside.
bool over(const Ui_Rect& r, float x, float y) {
    return x >= float(r.x) && x < float(r.x + r.w) && y >= float(r.y) && y < float(r.y + r.h);
}

}  // namespace

bool show_message_window(std::string_view title, std::string_view text) {
    // A window of SDL's offscreen driver would wait for a click no one can give.
    if (!window_system_on_display()) return false;
    static Window window;   // stays at its address while the window exists
    Window_Desc desc;
    desc.title = std::string(title);
    desc.width = 480;
    desc.height = 160;
    desc.flags = window_fixed_size | window_start_hidden;
    desc.bg_r = desc.bg_g = desc.bg_b = 0xFF;
    desc.has_bg = true;
    if (!make_window(window, desc)) return false;
    Message_Painter painter(std::max(1.0f, window.dpi_scale));
    bool hot = false;
    Message_Picture picture = painter.paint(text, hot);
    // A zero-width picture skips the loop and returns false.
    bool shown = picture.width > 0;
    if (shown) {
        window_show_centred(window, picture.width, picture.height);
        shown = window_show_pixels(window, picture.rgba.data(), picture.width, picture.height);
    }
    // -1 stands until the first move, so an early click misses an OK area at non-negative
    // coordinates.
    float mouse_x = -1, mouse_y = -1;
    for (bool done = !shown; !done;) {
        window_pump();
        const uint8_t changes = window_take_changes(window);
        bool redraw = (changes & (change_exposed | change_resized | change_restored)) != 0;
        done = window.close_requested;
        for (const Input_Event& e : window.events) {
            if (e.kind == Input_Event_Kind::Mouse_Move) {
                mouse_x = e.x;
                mouse_y = e.y;
            }
            const bool key = e.kind == Input_Event_Kind::Key_Down &&
                             (e.key == Key::Enter || e.key == Key::Kp_Enter || e.key == Key::Escape);
            // The click uses the latest position, including a move earlier in this same batch.
            const bool click = e.kind == Input_Event_Kind::Mouse_Down && e.button == Mouse_Button::Left &&
                               over(picture.ok, mouse_x, mouse_y);
            if (key || click) done = true;
        }
        window.events.clear();
        if (done) break;
        // Repaint only when the hover state flips, not every frame.
        if (over(picture.ok, mouse_x, mouse_y) != hot) {
            hot = !hot;
            picture = painter.paint(text, hot);
            redraw = true;
        }
        if (redraw) window_show_pixels(window, picture.rgba.data(), picture.width, picture.height);
        sleep_ms(20);
    }
    destroy_window(window);
    return shown;
}

bool tell_player(std::string_view title, std::string_view text, Box_Kind kind) {
    // message_box runs only when the own window returned false.
    return show_message_window(title, text) || message_box(std::string(title), std::string(text), kind);
}
