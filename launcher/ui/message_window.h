// Telling the player something the window cannot show itself (nothing can
// draw in it): a message box that waits until it is closed. On Windows the
// system's own box. On Linux a box the launcher draws with the processor in
// a window of its own, in the interface's fonts (so every language and
// script reads), and only when that cannot be made SDL's box, which needs
// zenity or a core X font the X server may not have.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/kt_render/renderer.h"
#include "engine/kt_system/window.h"
#include "launcher/core/ui_fonts.h"
#include "launcher/ui/ui.h"

// Shows the text under the title and waits until the player closes the box;
// false when no box could be shown. The system's box carries the icon of
// `kind`; the drawn box carries none, for a fault or for news alike.
bool tell_player(std::string_view title, std::string_view text, Box_Kind kind);

// The drawn box's picture at a scale: the text wrapped in the body font on
// white, a footer band with the OK button at its right (hovered when
// `ok_hot`), in the current language. RGBA8, rows packed; `ok` is where the
// button lies.
struct Message_Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Ui_Rect ok;
};
Message_Picture message_picture(std::string_view text, float scale, bool ok_hot);

// What paints that picture, its fonts made once for a box's whole life.
struct Message_Painter {
    explicit Message_Painter(float scale);
    ~Message_Painter();
    Message_Painter(const Message_Painter&) = delete;
    Message_Painter& operator=(const Message_Painter&) = delete;
    Message_Picture paint(std::string_view text, bool ok_hot);

    Renderer renderer;
    Library library;
    Ui_Fonts fonts;
    Ui_State ui;
};

#ifndef _WIN32
// The drawn box in a window of its own, centred on the display; it closes on
// a click on OK, Return, Escape or the window's close button. False when the
// window or its picture could not be made.
bool show_message_window(std::string_view title, std::string_view text);
#endif
