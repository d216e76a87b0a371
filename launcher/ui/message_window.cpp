/*
 * Paints the launcher's own message box off screen. Message_Painter sets up a draw list on the
 * pixel backend, loads the interface fonts for the current language and points its Ui_State at
 * both, so the ordinary widgets can draw into it. paint sizes the picture from the wrapped text,
 * draws the text, footer and OK button, and returns the RGBA frame. message_picture makes a
 * painter for a single picture, so it loads the fonts on every call.
 */
#include "launcher/ui/message_window.h"

#include <algorithm>

#include "engine/kt_render/pixel_backend.h"
#include "launcher/core/i18n.h"
#include "launcher/ui/widgets.h"

Message_Painter::Message_Painter(float scale) {
    // The draw list starts at 1×1; paint resizes the renderer for each picture.
    draw_list_init(renderer, pixel_backend_make(), 1, 1);
    const auto& order = language_table[language].cjk_order;
    // The current language's CJK order is passed to the font loader.
    ui_fonts_load(fonts, library, renderer, add_startup_fonts(library, ""), scale, {order.data(), order.size()});
    ui.scale = scale;
    ui.draw_list = &renderer.draw_list;
    ui.font = fonts.regular;
    ui.small_font = fonts.small;
    ui.bold_font = fonts.bold;
    ui.title_font = fonts.heading;
}

Message_Painter::~Message_Painter() {
    // Teardown runs in the reverse order of construction: fonts first, then the draw list.
    ui_fonts_destroy(fonts);
    draw_list_destroy(renderer);
}

Message_Picture Message_Painter::paint(std::string_view text, bool ok_hot) {
    // 480 wide with 24 around the text; the footer band below it holds
    // OK, 120 wide, at its right.
    const int64_t width = px(ui, 480), pad = px(ui, 24), footer = px(ui, 64);
    std::vector<std::string> lines = wrap(ui.font, text, width - 2 * pad);
    const int64_t step = line_height(ui.font) + px(ui, 2);
    // The height allows at least one line even for empty text. At scale 1, three lines with an 18
    // px line height give a step of 20 and a height of 24 + 60 + 24 + 64 = 172.
    const int64_t height = pad + std::max<int64_t>(int64_t(lines.size()), 1) * step + pad + footer;

    Message_Picture out;
    out.width = int(width);
    out.height = int(height);
    out.ok = {width - pad - px(ui, 120), height - footer + (footer - px(ui, 32)) / 2, px(ui, 120), px(ui, 32)};
    renderer_resize(renderer, out.width, out.height);
    draw_list_begin_frame(renderer.draw_list, ui_white);
    ui.area = {0, 0, width, height};
    // The pointer is placed on OK's centre to draw the button hovered, or at -1, outside the
    // picture.
    ui.mouse_x = ok_hot ? out.ok.x + out.ok.w / 2 : -1;
    ui.mouse_y = ok_hot ? out.ok.y + out.ok.h / 2 : -1;
    int64_t y = pad;
    for (const std::string& line : lines) {
        draw_text_at(ui, ui.font, line, pad, y, {Surface::Dialog, Text_Role::Ordinary},
                     {pad, y, width - 2 * pad, step});
        y += step;
    }
    fill_rect(ui, {0, height - footer, width, footer}, ui_page_background);
    fill_rect(ui, {0, height - footer, width, 1}, ui_rule);
    button(ui, out.ok, "OK", true, true);
    ren_render(renderer.backend, renderer.draw_list);
    Pixel_State& s = pixel_state(renderer.backend);
    out.rgba = s.frame;
    // When the backend's frame is not the size asked for, an empty picture with width 0 is
    // returned instead.
    if (s.frame_width != out.width || s.frame_height != out.height) out = {};
    return out;
}

Message_Picture message_picture(std::string_view text, float scale, bool ok_hot) {
    Message_Painter painter(scale);
    return painter.paint(text, ok_hot);
}
