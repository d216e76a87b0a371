/*
 * Draws every widget of the interface through one shared Ui_State: each widget reads the frame's
 * pointer and click from it, may record a trace entry, draws through the draw list and returns
 * what the player did. The low-level fills (rounded rectangles, frames, fades, frosted panels) and
 * text drawing are used by the widgets above them, and both text and fills skip work wholly
 * outside the current clip unless tracing is on. Drop-downs work across frames: a click opens a
 * popup by filling the popup fields, popup_take_click turns a later click into
 * result_id/result_index, and the drop-down with that id picks the result up. Sliders share
 * active_id, so only one is held at a time, and tooltips gather the hovered text for draw_tooltip
 * to draw on top.
 */
#include "launcher/ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/kt_render/text.h"
#include "launcher/core/i18n.h"

namespace {

Rect to_rect(const Ui_Rect& r) {
    // Every coordinate is clamped to ±2^30 before the narrowing to int, so huge or scrolled-off
    // values cannot overflow the draw list's int rectangle.
    auto clamp_int = [](int64_t v) { return int(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30)); };
    return {clamp_int(r.x), clamp_int(r.y), clamp_int(r.w), clamp_int(r.h)};
}

uint32_t with_alpha_scaled(uint32_t colour, double coverage) {
    // Only the alpha byte is scaled, rounded to nearest and capped at 255; for example alpha 255
    // at coverage 0.4 gives 102.
    uint32_t a = uint32_t(double(colour >> 24) * coverage + 0.5);
    return (colour & 0x00FFFFFFu) | (std::min<uint32_t>(a, 255) << 24);
}

int64_t nonneg(int64_t v) { return v < 0 ? 0 : v; }

// A null font falls back to the body font, so callers may pass nullptr for "the usual font".
Font* or_body(Ui_State& ui, Font* f) { return f ? f : ui.font; }

// Whether the draw list's clip leaves nothing of the rows y to y + h (or of
// the columns x to x + w) while pictures are not being traced: what is
// drawn there shows nowhere. The long pages draw every row, most of them
// scrolled away.
bool rows_outside_clip(const Ui_State& ui, int64_t y, int64_t h) {
    // While tracing, nothing is culled, so traces and text records list every widget, scrolled
    // away or not.
    if (ui.trace_on || !ui.draw_list) return false;
    const Draw_List& list = *ui.draw_list;
    const Rect clip = current_clip(list);
    // The clip is in window pixels while y is before the pushed offset, so the top offset (a
    // scrolled page's shift) is added first.
    if (!list.offset_stack.empty()) y += int64_t(std::lround(list.offset_stack.back().y));
    // Outside means the span ends at or above the clip's top or starts at or below its bottom; a
    // span touching the clip by one row still counts as inside.
    return y + h <= clip.y || y >= int64_t(clip.y) + clip.height;
}

bool outside_clip(const Ui_State& ui, const Ui_Rect& r) {
    // Rows are tested first through rows_outside_clip; the columns get the same test with the
    // offset's x.
    if (rows_outside_clip(ui, r.y, r.h)) return true;
    if (ui.trace_on || !ui.draw_list) return false;
    const Draw_List& list = *ui.draw_list;
    const Rect clip = current_clip(list);
    int64_t x = r.x;
    if (!list.offset_stack.empty()) x += int64_t(std::lround(list.offset_stack.back().x));
    return x + r.w <= clip.x || x >= int64_t(clip.x) + clip.width;
}

}  // namespace

// Input reaches widgets unless a modal is open and the code drawing is not the dialog itself, and
// never while a drop-down popup is open, since the popup takes the next click.
bool ui_input_open(const Ui_State& ui) { return !(ui.modal && !ui.in_dialog) && ui.popup_id.empty(); }

// Hot means the pointer is over the rectangle and input is open; widgets add their own enabled
// test.
bool ui_hot(const Ui_State& ui, const Ui_Rect& r) { return ui_input_open(ui) && ui_inside(r, ui.mouse_x, ui.mouse_y); }

void ui_trace(Ui_State& ui, Widget_Kind kind, std::string_view id, std::string_view label, const Ui_Rect& r,
              bool enabled, int64_t value) {
    if (!ui.trace_on) return;
    // Without a draw list the recorded clip is the whole interface area.
    Ui_Rect clip = ui.area;
    if (ui.draw_list) {
        const Rect c = current_clip(*ui.draw_list);
        clip = {c.x, c.y, c.width, c.height};
    }
    ui.trace.push_back({kind, std::string(id), std::string(label), r, enabled, value, clip});
}

void fill_rect(Ui_State& ui, const Ui_Rect& r, uint32_t colour) {
    // Empty or negative sizes draw nothing, so callers may pass rectangles computed with nonneg or
    // not.
    if (!ui.draw_list || r.w <= 0 || r.h <= 0) return;
    draw_rect(*ui.draw_list, to_rect(r), colour);
}

void fill_rounded_rect(Ui_State& ui, const Ui_Rect& r, int64_t radius, uint32_t colour) {
    if (r.w <= 0 || r.h <= 0) return;
    // The radius is capped at half the width and half the height, so a short bar becomes a pill
    // rather than overlapping corners.
    int64_t rad = std::min({radius, r.w / 2, r.h / 2});
    if (rad <= 0) {
        fill_rect(ui, r, colour);
        return;
    }
    // Culled after the radius test, because a plain rectangle goes through fill_rect, which the
    // draw list clips itself.
    if (!ui.draw_list || outside_clip(ui, r)) return;
    // A band in the middle and a row of pixels for each row of the corners,
    // handed to the draw list at once.
    std::vector<Rect>& rects = ui.scratch_rects;
    std::vector<uint32_t>& colours = ui.scratch_colours;
    rects.clear();
    colours.clear();
    auto add = [&rects, &colours](const Ui_Rect& box, uint32_t c) {
        if (box.w <= 0 || box.h <= 0) return;
        rects.push_back(to_rect(box));
        colours.push_back(c);
    };
    // The middle band covers all rows between the corners; when the height is exactly twice the
    // radius it is empty and add drops it.
    add({r.x, r.y + rad, r.w, r.h - 2 * rad}, colour);
    for (int64_t l = 0; l < rad; ++l) {
        // For corner row l, d is the distance from the circle's centre to the row's middle and m
        // the horizontal inset of the arc there; for radius 4 and l = 0, d = 3.5, m ≈ 2.064, so v
        // = 3 whole pixels are left out on each side.
        double d = double(rad) - (double(l) + 0.5);
        double m = double(rad) - std::sqrt(std::max(double(rad) * double(rad) - d * d, 0.0));
        int64_t v = int64_t(std::ceil(m));
        // Each corner row is mirrored: row l from the top and row l from the bottom get the same
        // span.
        int64_t rows[2] = {r.y + l, r.y + r.h - 1 - l};
        for (int64_t y : rows) {
            add({r.x + v, y, r.w - 2 * v, 1}, colour);
            // The pixel just outside the span is partly covered by the arc, by v - m; it is drawn
            // with its alpha scaled by that amount (0.936 in the example above), and skipped when
            // the coverage is under 0.02.
            if (v > 0 && double(v) - m > 0.02) {
                uint32_t edge = with_alpha_scaled(colour, double(v) - m);
                add({r.x + v - 1, y, 1, 1}, edge);
                add({r.x + r.w - v, y, 1, 1}, edge);
            }
        }
    }
    draw_rects(*ui.draw_list, rects, colours);
}

void fill_circle(Ui_State& ui, int64_t cx, int64_t cy, int64_t diameter, uint32_t colour) {
    // A circle is a square whose radius is half the diameter; odd diameters lose their half pixel
    // to integer division.
    fill_rounded_rect(ui, {cx - diameter / 2, cy - diameter / 2, diameter, diameter}, diameter / 2, colour);
}

void fill_framed(Ui_State& ui, const Ui_Rect& r, int64_t radius, uint32_t frame, uint32_t fill) {
    // The frame colour fills the whole shape and the fill colour is drawn one pixel inside it,
    // leaving a one-pixel ring; the inner radius shrinks by one so the ring stays even around the
    // corners.
    fill_rounded_rect(ui, r, radius, frame);
    fill_rounded_rect(ui, {r.x + 1, r.y + 1, nonneg(r.w - 2), nonneg(r.h - 2)}, radius - 1 > 0 ? radius - 1 : 0,
                      fill);
}

void draw_frosted(Ui_State& ui, const Ui_Rect& r, int64_t radius, const float tint[4], float tint_mix) {
    if (!ui.draw_list || r.w < 1 || r.h < 1) return;
    // A zero or negative scale is replaced by 1 so the radius can be divided by it.
    const float scale = ui.scale > 0 ? ui.scale : 1.0f;
    // The shader's fourteen floats, in order: the rectangle, the interface area's size (the
    // background texture's extent), the tint, the radius in unscaled units, the scale, the tint
    // mix and 1.
    const float u[14] = {float(r.x),  float(r.y),   float(r.w),   float(r.h),           float(ui.area.w),
                         float(ui.area.h), tint[0], tint[1], tint[2], tint[3], float(radius) / scale,
                         scale, tint_mix, 1.0f};
    const Handle texture = ui.panel_texture;
    draw_image(*ui.draw_list, ui.panel_shader, {int(r.x), int(r.y), int(r.w), int(r.h)}, {&texture, 1},
               {reinterpret_cast<const uint8_t*>(u), sizeof u});
}

void draw_panel(Ui_State& ui, const Ui_Rect& r, int64_t radius, uint32_t colour) {
    // Panels are traced even when drawn as frosted, so tests see them either way.
    ui_trace(ui, Widget_Kind::Panel, "panel", {}, r, false, 0);
    if (ui.panel_effect) {
        // Frosted: mostly the panel's colour, with the blurred background
        // showing through.
        const float tint[4] = {float(colour & 0xFF) / 255.0f, float(colour >> 8 & 0xFF) / 255.0f,
                               float(colour >> 16 & 0xFF) / 255.0f, 1.0f};
        draw_frosted(ui, r, radius, tint, panel_tint_mix);
        return;
    }
    // Without the effect, a panel is a one-pixel ui_rule frame around the colour; below a radius
    // of 2 the inner fill is square.
    fill_rounded_rect(ui, r, radius, ui_rule);
    fill_rounded_rect(ui, {r.x + 1, r.y + 1, nonneg(r.w - 2), nonneg(r.h - 2)}, radius < 2 ? 0 : radius - 1,
                      colour);
}

void draw_veil(Ui_State& ui, int64_t bottom) {
    // The veil exists only with the background effect on.
    if (!ui.panel_effect) return;
    const Ui_Rect& a = ui.area;
    const uint32_t veil = colour_rgb(0xFFFFFF, uint8_t(veil_white * 255.0f + 0.5f));
    // White at veil_white opacity covers the area from its top down to `bottom` (capped at the
    // area's bottom) and then fades out over 8 units below it.
    fill_fading(ui, {a.x, a.y, a.w, std::min(bottom, a.y + a.h) - a.y}, veil, px(ui, 8));
}

void fill_fading(Ui_State& ui, const Ui_Rect& r, uint32_t colour, int64_t fade) {
    // Zero or negative height still gets the fade, which starts at the rectangle's top in that
    // case.
    if (!ui.draw_list || r.w <= 0) return;
    fill_rect(ui, r, colour);
    if (fade <= 0) return;
    const float x0 = float(r.x), x1 = float(r.x + r.w), y0 = float(r.y + std::max<int64_t>(r.h, 0));
    const float y1 = y0 + float(fade);
    // The fade ends in the same colour with zero alpha, so the colour blends rather than darkening
    // towards black.
    const uint32_t clear = colour & 0x00FFFFFFu;
    // The quad runs from the rectangle's bottom edge down `fade` pixels, opaque at the top
    // vertices and clear at the bottom two, split into two triangles by the indices below.
    const Vertex v[4] = {{{x0, y0}, {0, 0}, colour}, {{x1, y0}, {0, 0}, colour}, {{x1, y1}, {0, 0}, clear},
                         {{x0, y1}, {0, 0}, clear}};
    const uint32_t i[6] = {0, 1, 2, 0, 2, 3};
    emit_command(*ui.draw_list, 0, Material::Solid, v, i);
}

// A null font has height 0, so layout arithmetic still works while fonts are missing.
int64_t line_height(const Font* f) { return f ? f->line_height : 0; }

int64_t text_width(Font* f, std::string_view text) { return measure_text(f, text); }

void draw_text_at(Ui_State& ui, Font* font, std::string_view text, int64_t x, int64_t y, Ink ink,
                  const Ui_Rect& box) {
    if (!ui.draw_list || !font || text.empty()) return;
    Draw_List& list = *ui.draw_list;
    // Lines wholly above or below the clip are not laid out (with a line's
    // room either way for what a glyph reaches beyond its line).
    const int64_t lh = font->line_height;
    // The tested span starts one line above y and covers the text's lines plus one line below; for
    // a single line at y = 100 with height 20 that is rows 80 to 140.
    if (rows_outside_clip(ui, y - lh, (std::count(text.begin(), text.end(), '\n') + 3) * lh)) return;
    // Vertices added from here on are this text's glyph quads, used for the traced ink bounds.
    size_t first = list.vertices.size();
    const uint32_t colour = ink_colour(ink, ui.panel_effect);
    draw_text(list, font, text, int(x), int(y), colour);
    // The record below is kept only while tracing.
    if (!ui.trace_on) return;
    // The glyph quads as placed (the offset already added), and the box
    // moved by the same offset.
    Text_Item item{std::string(text), box, {}, {}, ink, colour};
    float ox = list.offset_stack.empty() ? 0.0f : list.offset_stack.back().x;
    float oy = list.offset_stack.empty() ? 0.0f : list.offset_stack.back().y;
    // The box given by the widget is in layout coordinates, so it is moved by the same offset the
    // glyphs received.
    item.box.x += int64_t(std::lround(ox));
    item.box.y += int64_t(std::lround(oy));
    Rect clip = current_clip(list);
    item.clip = {clip.x, clip.y, clip.width, clip.height};
    // Text that produced no quads keeps an empty ink rectangle.
    if (list.vertices.size() > first) {
        float left = list.vertices[first].position[0], top = list.vertices[first].position[1];
        float right = left, bottom = top;
        for (size_t i = first; i < list.vertices.size(); ++i) {
            left = std::min(left, list.vertices[i].position[0]);
            right = std::max(right, list.vertices[i].position[0]);
            top = std::min(top, list.vertices[i].position[1]);
            bottom = std::max(bottom, list.vertices[i].position[1]);
        }
        // The bounds are rounded outward to whole pixels.
        int64_t l = int64_t(std::floor(left)), t = int64_t(std::floor(top));
        item.ink = {l, t, int64_t(std::ceil(right)) - l, int64_t(std::ceil(bottom)) - t};
    }
    ui.texts.push_back(std::move(item));
}

std::string ellipsize(Font* font, std::string_view text, int64_t width) {
    // Text that fits is returned whole; otherwise the longest byte prefix that fits with an
    // ellipsis appended is searched for.
    if (text_width(font, text) <= width) return std::string(text);
    static constexpr std::string_view dots = "…";
    size_t lo = 0, hi = text.size();
    while (lo < hi) {
        // The search assumes a longer prefix is never narrower; mid rounds up so lo always
        // advances.
        size_t mid = (lo + hi + 1) / 2;
        std::string candidate = std::string(text.substr(0, mid)) + std::string(dots);
        if (text_width(font, candidate) <= width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    // When not even the ellipsis alone fits, lo is 0 and the result is the ellipsis alone.
    size_t cut = lo;
    while (cut > 0 && cut < text.size() && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;
    // The cut has been moved back off UTF-8 continuation bytes so no character is split.
    return std::string(text.substr(0, cut)) + std::string(dots);
}

std::string decimal_text(double value, int digits) {
    char buf[64];
    // The number is formatted with a dot; for the listed languages the dot is then turned into a
    // comma, for example 1.5 with one digit in "de" shows as "1,5".
    std::snprintf(buf, sizeof buf, "%.*f", digits, value);
    std::string s = buf;
    static constexpr std::string_view comma_languages[] = {"de", "es", "fr", "it", "pl", "pt-BR", "ru"};
    // The current language's code is compared with each listed code; at most one matches.
    std::string_view code = language_table[language].code;
    for (std::string_view c : comma_languages) {
        if (c != code) continue;
        size_t dot = s.find('.');
        if (dot != std::string::npos) s[dot] = ',';
    }
    return s;
}

std::string with_decimal(std::string_view format, double value) {
    // Only the first well-formed "%.<digits>f" is replaced; "%.f" without digits, or digits not
    // followed by 'f', is passed over.
    for (size_t at = format.find("%."); at != std::string_view::npos; at = format.find("%.", at + 1)) {
        size_t end = at + 2;
        while (end < format.size() && format[end] >= '0' && format[end] <= '9') ++end;
        // Failing forms continue the search from the next position, so a later well-formed
        // placeholder is still found.
        if (end == at + 2 || end >= format.size() || format[end] != 'f') continue;
        int digits = std::atoi(std::string(format.substr(at + 2, end - at - 2)).c_str());
        // For example "Scale %.2fx" with 1.25 gives "Scale 1.25x", with a comma where decimal_text
        // uses one.
        return std::string(format.substr(0, at)) + decimal_text(value, digits) + std::string(format.substr(end + 1));
    }
    // A format with no placeholder is returned unchanged.
    return std::string(format);
}

void draw_label(Ui_State& ui, Font* font, std::string_view text, const Ui_Rect& r, Ink ink, bool centred, bool raw) {
    // The label is translated unless `raw` (names, paths), then cut to the box's width, so
    // centring below never has negative room.
    std::string s = ellipsize(font, raw ? text : shown(text), r.w);
    int64_t w = text_width(font, s);
    int64_t x = centred ? r.x + (r.w - w) / 2 : r.x;
    // Vertically centred on the line height; a box lower than a line gives a negative offset.
    int64_t y = r.y + (r.h - line_height(font)) / 2;
    draw_text_at(ui, font, s, x, y, ink, r);
}

// Returns true only in a frame where the button is enabled, hovered with input open and the left
// button went down.
bool button(Ui_State& ui, const Ui_Rect& r, std::string_view label, bool enabled, bool accent, Font* font, bool go) {
    font = or_body(ui, font);
    // A button is traced with its English label as both id and label, which is how tests find it.
    ui_trace(ui, Widget_Kind::Button, label, label, r, enabled, 0);
    int64_t radius = px(ui, 4);
    bool hot = enabled && ui_hot(ui, r);
    bool pressed = hot && ui.mouse_down;
    // The `go` face takes precedence over `accent` for colour; both put the text on the accent
    // surface.
    Ink ink{go || accent ? Surface::Accent : Surface::Button, Text_Role::Ordinary};
    if (enabled && (go || accent)) {
        uint32_t frame = go ? face_go_frame : face_accent_frame;
        uint32_t fill = go ? (pressed ? face_go_pressed : hot ? face_go_hovered : face_go)
                           : (pressed ? face_accent_pressed : hot ? face_accent_hovered : face_accent);
        fill_framed(ui, r, radius, colour_rgb(frame), colour_rgb(fill));
    } else if (enabled) {
        uint32_t fill = pressed ? face_plain_pressed : hot ? face_plain_hovered : face_plain;
        fill_framed(ui, r, radius, colour_rgb(face_plain_frame), colour_rgb(fill));
        // Plain buttons get a darker one-pixel line along the bottom between the corners.
        if (r.w - 2 * radius > 0) {
            fill_rect(ui, {r.x + radius, r.y + r.h - 1, r.w - 2 * radius, 1}, colour_rgb(face_plain_bottom));
        }
        // A pressed plain button shows its text in the hint role.
        if (pressed) ink.role = Text_Role::Hint;
    } else if (go || accent) {
        fill_rounded_rect(ui, r, radius, colour_rgb(face_greyed_accent));
        ink.role = Text_Role::Greyed;
    } else {
        fill_framed(ui, r, radius, colour_rgb(face_greyed_frame), colour_rgb(face_greyed));
        ink.role = Text_Role::Greyed;
    }
    int64_t pad = px(ui, 10);
    // The label is cut to the room left after 10 units of padding on each side and centred in that
    // room.
    int64_t room = nonneg(r.w - 2 * pad);
    std::string s = ellipsize(font, shown_use(label), room);
    int64_t w = text_width(font, s);
    draw_text_at(ui, font, s, r.x + pad + (room - w) / 2, r.y + (r.h - line_height(font)) / 2, ink,
                 {r.x + pad, r.y, room, r.h});
    return enabled && hot && ui.clicked;
}

int64_t button_width(Ui_State& ui, std::string_view label, int64_t least, Font* font) {
    if (!font) font = ui.font;
    // The width is the translated label plus its padding, but never less than `least`.
    return std::max(least, text_width(font, shown_use(label)) + 2 * px(ui, 10));
}

std::vector<int64_t> share_row(Ui_State& ui, int64_t total, int64_t gap, const std::vector<std::string_view>& labels) {
    const int64_t n = int64_t(labels.size());
    std::vector<int64_t> out(labels.size());
    if (n == 0) return out;
    // The room is what is left after the gaps, never negative.
    int64_t room = nonneg(total - gap * (n - 1));
    std::vector<int64_t> need(labels.size());
    int64_t needed = 0;
    for (size_t i = 0; i < labels.size(); ++i) needed += need[i] = button_width(ui, labels[i], 0);
    // The level every button below it is raised to: the widest share that
    // still leaves each wider label its own width.
    int64_t level = room / n;
    for (int64_t lo = 0, hi = room; lo <= hi;) {
        int64_t mid = (lo + hi) / 2, sum = 0;
        for (int64_t w : need) sum += std::max(w, mid);
        if (sum <= room) {
            level = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    // When the labels need more than the room, every button gets exactly its need and the row
    // overflows.
    if (needed > room) level = 0;
    int64_t used = 0;
    for (size_t i = 0; i < labels.size(); ++i) used += out[i] = std::max(need[i], level);
    // The pixels left over go one each to the first buttons at the level.
    for (size_t i = 0; i < labels.size() && used < room; ++i) {
        if (out[i] == level) {
            ++out[i];
            ++used;
        }
    }
    return out;
}

Toggle_Result toggle(Ui_State& ui, std::string_view id, const Ui_Rect& r, bool value, bool enabled, Surface surface) {
    Font* font = ui.font;
    int64_t pill_w = px(ui, 40), pill_h = px(ui, 20);
    // The pill is vertically centred in r; the clickable area also covers the gap and the widest
    // of the translated "On" and "Off".
    Ui_Rect pill{r.x, r.y + (r.h - pill_h) / 2, pill_w, pill_h};
    std::string on = std::string(shown("On")), off = std::string(shown("Off"));
    int64_t word_w = std::max(text_width(font, on), text_width(font, off));
    Ui_Rect react{r.x, r.y, pill_w + px(ui, 12) + word_w, r.h};
    ui_trace(ui, Widget_Kind::Toggle, id, id, react, enabled, value);
    bool hot = enabled && ui_hot(ui, react);
    // The knob grows two units when hovered.
    int64_t knob = hot ? px(ui, 14) : px(ui, 12);
    int64_t cy = pill.y + pill_h / 2;
    if (value) {
        uint32_t fill = !enabled ? face_greyed_accent : hot ? face_accent_hovered : face_accent;
        fill_rounded_rect(ui, pill, pill_h / 2, colour_rgb(fill));
        fill_circle(ui, pill.x + pill_w - pill_h / 2, cy, knob, ui_white);
    } else {
        uint32_t frame = enabled ? 0x868686 : face_greyed_frame;
        uint32_t fill = !enabled ? face_greyed : hot ? face_plain_hovered : face_plain;
        fill_framed(ui, pill, pill_h / 2, colour_rgb(frame), colour_rgb(fill));
        fill_circle(ui, pill.x + pill_h / 2, cy, knob, colour_rgb(enabled ? 0x5D5D5D : mark_greyed));
    }
    // The word is drawn in the width of the wider word, so switching between them does not move
    // the layout.
    std::string word = ellipsize(font, value ? on : off, word_w);
    draw_text_at(ui, font, word, pill.x + pill_w + px(ui, 12), r.y + (r.h - line_height(font)) / 2,
                 {surface, enabled ? Text_Role::Ordinary : Text_Role::Greyed},
                 {pill.x + pill_w + px(ui, 12), r.y, word_w, r.h});
    // A click flips the value and reports the change; otherwise the value is returned unchanged.
    if (hot && ui.clicked) return {!value, true};
    return {value, false};
}

Slider_Result slider(Ui_State& ui, std::string_view id, const Ui_Rect& r, int64_t value, int64_t min, int64_t max,
                     bool enabled) {
    Slider_Result out{value, false, false};
    int64_t k = px(ui, 16);
    int64_t track_h = px(ui, 4);
    Ui_Rect track{r.x + k / 2, r.y + (r.h - track_h) / 2, r.w - k, track_h};
    bool hot = enabled && ui_hot(ui, r);
    // A click on the slider makes it the one active widget; it stays held across frames even when
    // the pointer leaves it.
    if (hot && ui.clicked) ui.active_id = std::string(id);
    bool held = ui.active_id == id;
    if (held) {
        // While held, the value follows the pointer's x along the track: with min 0, max 100 and a
        // 200-pixel track, a pointer 50 pixels in gives 25.
        if (enabled && ui_input_open(ui) && ui.mouse_down) {
            double tw = track.w < 2 ? 1.0 : double(track.w);
            double f = std::clamp(double(ui.mouse_x - track.x) / tw, 0.0, 1.0);
            out.value = min + int64_t(std::floor(double(max - min) * f + 0.5));
        } else {
            // Letting go of the button, the slider becoming disabled, or input closing (a popup or
            // dialog) ends the hold and reports released, where callers may write a change.
            ui.active_id.clear();
            out.released = true;
            held = false;
        }
    }
    ui_trace(ui, Widget_Kind::Slider, id, id, r, enabled, out.value);
    if (enabled) {
        fill_framed(ui, track, track_h / 2, colour_rgb(face_plain_frame), colour_rgb(face_plain_hovered));
    } else {
        fill_framed(ui, track, track_h / 2, colour_rgb(face_greyed_frame), colour_rgb(face_greyed));
    }
    // Ranges under 2 use a divisor of 1, and an empty or reversed range puts the knob at the
    // start.
    double range = max - min < 2 ? 1.0 : double(max - min);
    double frac = std::clamp(double(out.value - min) / range, 0.0, 1.0);
    if (max <= min) frac = 0;
    int64_t filled = int64_t(double(nonneg(track.w)) * frac);
    // The filled part is drawn only once it is at least as long as the track is thick, so a short
    // fill never shows as a squashed pill.
    if (enabled && filled >= track_h) {
        fill_rounded_rect(ui, {track.x, track.y, filled, track_h}, track_h / 2,
                          colour_rgb(hot || held ? face_accent_hovered : face_accent));
    }
    int64_t d = hot || held ? k + px(ui, 2) : k;
    int64_t cx = track.x + filled, cy = track.y + track_h / 2;
    fill_circle(ui, cx, cy, d, colour_rgb(enabled ? face_accent : mark_greyed));
    fill_circle(ui, cx, cy, k / 2, ui_white);
    // Changed compares with the value passed in, so it is true in every held frame where the
    // pointer moved the value.
    out.changed = out.value != value;
    return out;
}

Dropdown_Result dropdown(Ui_State& ui, std::string_view id, const Ui_Rect& r, const std::vector<std::string>& labels,
                         int64_t index, const std::vector<uint8_t>& row_enabled, bool enabled, bool raw) {
    Dropdown_Result out{index, false};
    // A choice made in the popup in an earlier frame is picked up once, by the drop-down with the
    // same id, and then cleared.
    if (!ui.result_id.empty() && ui.result_id == id) {
        out.index = ui.result_index;
        out.changed = out.index != index;
        ui.result_id.clear();
    }
    ui_trace(ui, Widget_Kind::Dropdown, id, id, r, enabled, out.index);
    int64_t radius = px(ui, 4);
    bool hot = enabled && ui_hot(ui, r);
    bool open = ui.popup_id == id;
    if (enabled) {
        uint32_t fill = open ? face_plain_pressed : hot ? face_plain_hovered : face_plain;
        fill_framed(ui, r, radius, colour_rgb(face_plain_frame), colour_rgb(fill));
        if (r.w - 2 * radius > 0) {
            fill_rect(ui, {r.x + radius, r.y + r.h - 1, r.w - 2 * radius, 1}, colour_rgb(face_plain_bottom));
        }
    } else {
        fill_framed(ui, r, radius, colour_rgb(face_greyed_frame), colour_rgb(face_greyed));
    }
    std::string_view current;
    // An index out of range shows an empty box.
    if (out.index >= 0 && out.index < int64_t(labels.size())) current = labels[size_t(out.index)];
    const Ui_Rect label_box{r.x + px(ui, 11), r.y, nonneg(r.w - px(ui, 40)), r.h};
    draw_label(ui, ui.font, current, label_box, {Surface::Dropdown, enabled ? Text_Role::Ordinary : Text_Role::Greyed},
               false, raw);
    if (ui.trace_on && !raw) {
        // While tracing, every row is recorded as an Entry at the closed box's label position, so
        // tests can find translated rows.
        for (const std::string& l : labels) ui_trace(ui, Widget_Kind::Entry, id, l, label_box, enabled, 0);
    }
    int64_t n = px(ui, 4);
    // The chevron is a V of two slanted strokes, n + 1 rows high, each row t pixels wide.
    int64_t t = std::max<int64_t>(px(ui, 1), 1) + 1;
    int64_t cx = r.x + r.w - px(ui, 18) - t / 2, cy = r.y + r.h / 2 - n / 2;
    uint32_t chevron = colour_rgb(enabled ? 0x606060 : mark_greyed);
    for (int64_t i = 0; i <= n; ++i) {
        fill_rect(ui, {cx - n + i, cy + i, t, 1}, chevron);
        fill_rect(ui, {cx + n - i, cy + i, t, 1}, chevron);
    }
    if (hot && ui.clicked) {
        ui.popup_labels = labels;
        ui.popup_enabled.assign(labels.size(), 0);
        for (size_t i = 0; i < labels.size(); ++i) {
            // An empty row_enabled enables every row; otherwise rows it does not cover are
            // disabled.
            ui.popup_enabled[i] = row_enabled.empty() ? 1 : (i < row_enabled.size() ? row_enabled[i] : 0);
        }
        ui.popup_id = std::string(id);
        ui.popup_raw = raw;
        ui.popup_anchor = r;
        ui.popup_current = out.index;
        // The click is consumed so widgets drawn later in this frame do not also react to it.
        ui.clicked = 0;
    }
    return out;
}

Popup_Place popup_rect(const Ui_State& ui) {
    // Rows are 32 units high; the popup keeps 4 units from the interface's edges and opens 2 units
    // from the anchor.
    int64_t p = px(ui, 4), rh = px(ui, 32), g = px(ui, 2);
    Ui_Rect allowed{ui.area.x + p, ui.area.y + p, nonneg(ui.area.w - 2 * p), nonneg(ui.area.h - 2 * p)};
    const Ui_Rect& a = ui.popup_anchor;
    int64_t w = std::min(a.w, allowed.w);
    // The height holds every row plus padding, cut to the allowed area; rows beyond it are left
    // undrawn.
    int64_t h = std::min(rh * int64_t(ui.popup_labels.size()) + 2 * p, allowed.h);
    auto fits = [&](int64_t top) {
        return a.x >= allowed.x && a.x + w <= allowed.x + allowed.w && top >= allowed.y &&
               top + h <= allowed.y + allowed.h;
    };
    int64_t below = a.y + a.h + g, above = a.y - g - h;
    // Below the anchor is tried first, then above; when neither fits, below is kept and the clamps
    // then pull the popup inside the area.
    int64_t top = fits(below) ? below : fits(above) ? above : below;
    int64_t x = std::clamp(a.x, allowed.x, std::max(allowed.x, allowed.x + allowed.w - w));
    top = std::clamp(top, allowed.y, std::max(allowed.y, allowed.y + allowed.h - h));
    return {{x, top, w, h}, rh};
}

void popup_take_click(Ui_State& ui) {
    // Used before the widgets take input, so a click is acted on by the popup first.
    if (ui.popup_id.empty() || !ui.clicked) return;
    Popup_Place place = popup_rect(ui);
    const Ui_Rect& pr = place.rect;
    int64_t pad = px(ui, 4);
    bool stored = false;
    for (size_t i = 0; i < ui.popup_labels.size(); ++i) {
        Ui_Rect row{pr.x + pad, pr.y + pad + int64_t(i) * place.row_height, pr.w - 2 * pad, place.row_height};
        // Only an enabled row stores a result; the drop-down reads it when it is drawn.
        if (ui_inside(row, ui.mouse_x, ui.mouse_y) && i < ui.popup_enabled.size() && ui.popup_enabled[i]) {
            ui.result_id = ui.popup_id;
            ui.result_index = int64_t(i);
            stored = true;
            break;
        }
    }
    // A stored choice or a click outside closes the popup and consumes the click; a click on a
    // disabled row or the padding keeps it open.
    if (stored || !ui_inside(pr, ui.mouse_x, ui.mouse_y)) {
        ui.popup_id.clear();
        ui.clicked = 0;
    }
}

void draw_popup(Ui_State& ui) {
    if (ui.popup_id.empty()) return;
    Popup_Place place = popup_rect(ui);
    Ui_Rect r = place.rect;
    int64_t rh = place.row_height, pad = px(ui, 4);
    // Four rings of nearly clear black, each one pixel wider and lower, make the shadow.
    for (int64_t k = 1; k <= 4; ++k) {
        fill_rounded_rect(ui, {r.x - k, r.y, r.w + 2 * k, r.h + 2 * k}, px(ui, 8) + k, 0x07000000u);
    }
    fill_rounded_rect(ui, r, px(ui, 7), colour_rgb(0xCECECE));
    fill_rounded_rect(ui, {r.x + 1, r.y + 1, nonneg(r.w - 2), nonneg(r.h - 2)}, nonneg(px(ui, 7) - 1),
                      colour_rgb(face_list));
    for (size_t i = 0; i < ui.popup_labels.size(); ++i) {
        Ui_Rect row{r.x + pad, r.y + pad + int64_t(i) * rh, r.w - 2 * pad, rh};
        // Rows cut off by the clamped height are not drawn.
        if (row.y >= r.y + r.h) break;
        bool enabled = i < ui.popup_enabled.size() && ui.popup_enabled[i];
        bool current = int64_t(i) == ui.popup_current;
        Ui_Rect highlight{row.x, row.y + px(ui, 2), row.w, rh - 2 * px(ui, 2)};
        // A hovered enabled row is highlighted; otherwise the current row gets a lighter
        // highlight, and it also gets the accent bar on its left.
        if (enabled && ui_inside(row, ui.mouse_x, ui.mouse_y)) {
            ui.cursor = Cursor::Arrow;
            fill_rounded_rect(ui, highlight, px(ui, 4), colour_rgb(0, list_hovered_alpha));
        } else if (current) {
            fill_rounded_rect(ui, highlight, px(ui, 4), colour_rgb(0, list_current_alpha));
        }
        if (current) {
            fill_rounded_rect(ui, {row.x, row.y + rh / 2 - px(ui, 8), px(ui, 3), px(ui, 16)}, px(ui, 2), ui_accent);
        }
        draw_label(ui, ui.font, ui.popup_labels[i], {row.x + px(ui, 12), row.y, nonneg(row.w - px(ui, 16)), rh},
                   {Surface::Dropdown, enabled ? Text_Role::Ordinary : Text_Role::Greyed}, false, ui.popup_raw);
    }
}

void scroll_bar(Ui_State& ui, const Ui_Rect& track, int64_t view, int64_t content, int64_t& offset, uint8_t& held,
                int64_t& grab, bool may_react) {
    const int64_t over = content - view;
    // With nothing to scroll, the offset is reset to 0 and any drag ends, so content that shrinks
    // never stays scrolled.
    if (over <= 0 || view <= 0 || track.h <= 0) {
        offset = 0;
        held = 0;
        return;
    }
    const int64_t h = track.h;
    // The thumb's share of the track is the view's share of the content, at least 28 units (or the
    // whole track) and at most the track; with a track and view of 300 and content of 900, the
    // thumb is 100.
    const int64_t thumb = std::min(h, std::max(std::min(px(ui, 28), h), h * view / content));
    // The thumb's top follows the offset: at offset 300 of 600 in the example it sits 100 pixels
    // down.
    auto thumb_top = [&] { return track.y + (h - thumb) * std::clamp<int64_t>(offset, 0, over) / over; };
    const int64_t near = px(ui, 4);
    // The reactive area reaches 4 units beyond each side of the track.
    const bool near_track = ui_inside({track.x - near, track.y, track.w + 2 * near, track.h}, ui.mouse_x, ui.mouse_y);
    if (may_react && near_track && ui.clicked) {
        const int64_t top = thumb_top();
        if (ui.mouse_y >= top && ui.mouse_y < top + thumb) {
            held = 1;
            grab = ui.mouse_y - top;
        } else {
            // A click on the track beside the thumb moves one view towards the click.
            offset += ui.mouse_y < top ? -view : view;
        }
        // The click is consumed so the content under the bar does not also react.
        ui.clicked = 0;
    }
    if (held) {
        if (ui.mouse_down) {
            const int64_t span = h - thumb;
            // Dragging keeps the grab point under the pointer: the thumb's top, clamped to the
            // span, maps linearly to the offset.
            offset = span < 1 ? 0 : over * std::clamp<int64_t>(ui.mouse_y - grab - track.y, 0, span) / span;
        } else {
            held = 0;
        }
    }
    // The offset is clamped again after paging, dragging or an offset passed in from a longer
    // content.
    offset = std::clamp<int64_t>(offset, 0, over);
    fill_rounded_rect(ui, track, px(ui, 4), 0x0C000000u);
    fill_rounded_rect(ui, {track.x, thumb_top(), track.w, thumb}, px(ui, 4),
                      held || near_track ? 0x6E000000u : 0x46000000u);
}

// Returns the link's width so callers can continue a line of text after it.
int64_t link(Ui_State& ui, int64_t x, int64_t y, std::string_view text, std::string_view url,
             const std::function<bool(std::string_view)>& open, Surface on) {
    Font* font = ui.font;
    std::string s(shown(text));
    int64_t w = text_width(font, s);
    Ui_Rect r{x, y, w, line_height(font)};
    ui_trace(ui, Widget_Kind::Link, url, text, r, true, 0);
    // Without hover (or with input closed) the link is drawn in the plain link colour only.
    if (!ui_input_open(ui) || !ui_inside(r, ui.mouse_x, ui.mouse_y)) {
        draw_text_at(ui, font, s, x, y, {on, Text_Role::Link}, r);
        return w;
    }
    const Ink hover{on, Text_Role::Hovered_Link};
    draw_text_at(ui, font, s, x, y, hover, r);
    int64_t baseline = font ? font->ascent : 0;
    // The underline lies 2 units below the font's ascent, at least one pixel thick, in the hovered
    // link's colour.
    fill_rect(ui, {x, y + baseline + px(ui, 2), w, std::max<int64_t>(px(ui, 1), 1)},
              ink_colour(hover, ui.panel_effect));
    ui.cursor = Cursor::Hand;
    // The click is not consumed here; the URL goes to the given open procedure when there is one.
    if (ui.clicked && open) open(url);
    return w;
}

void tooltip(Ui_State& ui, std::string_view id, const Ui_Rect& r, std::string_view text) {
    ui_trace(ui, Widget_Kind::Tooltip, id, text, r, true, 0);
    // The tooltip is registered only while its rectangle is hovered and input is open.
    if (!ui_input_open(ui) || !ui_inside(r, ui.mouse_x, ui.mouse_y)) return;
    ui.tooltip_hover = 1;
    // The start time resets only when a different tooltip becomes hovered, so the delay runs from
    // the first frame over it.
    if (ui.tooltip_id != id) {
        ui.tooltip_id = std::string(id);
        ui.tooltip_since = ui.now;
    }
    ui.tooltip_text = std::string(text);
}

void draw_tooltip(Ui_State& ui) {
    Font* font = ui.small_font;
    // Tooltips wrap at 380 units in the small font.
    std::vector<std::string> lines = wrap(font, ui.tooltip_text, px(ui, 380));
    int64_t text_w = 0;
    for (const std::string& l : lines) text_w = std::max(text_w, text_width(font, l));
    int64_t p = px(ui, 9);
    int64_t step = line_height(font) + px(ui, 2);
    int64_t w = text_w + 2 * p;
    int64_t h = step * int64_t(lines.size()) + 2 * p - px(ui, 2);
    int64_t m = px(ui, 4);
    Ui_Rect allowed{ui.area.x + m, ui.area.y + m, nonneg(ui.area.w - 2 * m), nonneg(ui.area.h - 2 * m)};
    w = std::min(w, allowed.w);
    h = std::min(h, allowed.h);
    // The box sits 14 units right of and 20 below the pointer, pulled back inside the area; its
    // size was already cut to the area, so the clamp bounds never cross.
    int64_t x = std::clamp(ui.mouse_x + px(ui, 14), allowed.x, allowed.x + allowed.w - w);
    int64_t y = std::clamp(ui.mouse_y + px(ui, 20), allowed.y, allowed.y + allowed.h - h);
    for (int64_t k = 1; k <= 3; ++k) {
        fill_rounded_rect(ui, {x - k, y, w + 2 * k, h + 2 * k}, px(ui, 6) + k, 0x07000000u);
    }
    fill_rounded_rect(ui, {x, y, w, h}, px(ui, 5), colour_rgb(0xCCCCCC));
    fill_rounded_rect(ui, {x + 1, y + 1, nonneg(w - 2), nonneg(h - 2)}, nonneg(px(ui, 5) - 1), colour_rgb(face_list));
    for (size_t i = 0; i < lines.size(); ++i) {
        draw_text_at(ui, font, lines[i], x + p, y + p + int64_t(i) * step, {Surface::Tooltip, Text_Role::Ordinary},
                     {x + p, y + p, nonneg(w - 2 * p), nonneg(h - 2 * p)});
    }
}

namespace {

bool is_cjk(uint32_t c) {
    // Code points in this range count as characters a line may break after one at a time, apart
    // from the sub-range excluded below.
    if (c < 0x2E80 || c > 0x9FFF) return false;
    return !(c >= 0x3130 && c <= 0x318F);
}

// Whether the UTF-8 text holds the code point: its bytes, searched for as
// they are (in UTF-8 no character's bytes start inside another's).
bool in_set(std::string_view set, uint32_t c) {
    char bytes[4];
    size_t n = 0;
    if (c < 0x80) {
        bytes[n++] = char(c);
    } else if (c < 0x800) {
        bytes[n++] = char(0xC0 | c >> 6);
        bytes[n++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes[n++] = char(0xE0 | c >> 12);
        bytes[n++] = char(0x80 | (c >> 6 & 0x3F));
        bytes[n++] = char(0x80 | (c & 0x3F));
    } else {
        bytes[n++] = char(0xF0 | c >> 18);
        bytes[n++] = char(0x80 | (c >> 12 & 0x3F));
        bytes[n++] = char(0x80 | (c >> 6 & 0x3F));
        bytes[n++] = char(0x80 | (c & 0x3F));
    }
    // A match of the whole encoding is a match of the character, since no UTF-8 sequence starts
    // inside another.
    return set.find(std::string_view(bytes, n)) != std::string_view::npos;
}

// Characters that are kept on the line of the token before them.
constexpr std::string_view no_start =
    "、。，．・：；？！）」』】〕〉》ーぁぃぅぇぉっゃゅょァィゥェォッャュョ%,.:;!?)]}";
// Characters that pull the character after them onto their own token.
constexpr std::string_view no_end = "（「『【〔〈《([{";

std::string trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

// Appends the lines of one paragraph to `out`; a token wider than the width is put on its own line
// and never broken.
void wrap_paragraph(Font* font, std::string_view para, int64_t width, std::vector<std::string>& out) {
    size_t line_start = 0;
    bool has_content = false;
    size_t pos = 0;
    // The line from line_start up to `measured`, measured once: each token
    // adds its own width to it.
    Text_Pen line;
    size_t measured = 0;
    while (pos < para.size()) {
        if (para[pos] == ' ') {
            ++pos;
            continue;
        }
        size_t token_start = pos;
        size_t next = pos;
        uint32_t first = utf8_next(para, next);
        pos = next;
        // A token is one breakable character, or a run of other characters up to a space or a
        // breakable character.
        if (!is_cjk(first)) {
            while (pos < para.size() && para[pos] != ' ') {
                size_t look = pos;
                uint32_t c = utf8_next(para, look);
                if (is_cjk(c)) break;
                pos = look;
            }
        }
        // Following characters that may not start a line join the token.
        while (pos < para.size()) {
            size_t look = pos;
            uint32_t c = utf8_next(para, look);
            if (!in_set(no_start, c)) break;
            pos = look;
        }
        // An opening character takes exactly one following character with it, unless a space or
        // the end comes first.
        if (in_set(no_end, first) && pos < para.size() && para[pos] != ' ') utf8_next(para, pos);
        Text_Pen longer = line;
        // The span added since the last measurement includes the spaces skipped before the token.
        pen_advance(font, para.substr(measured, pos - measured), longer);
        // Only a line that already has a token is broken, so the first token always stays on the
        // first line.
        if (has_content && pen_width(longer) > width) {
            out.push_back(trimmed(para.substr(line_start, token_start - line_start)));
            line_start = token_start;
            longer = {};
            // The new line is measured from the token's start, leaving the spaces before it on the
            // emitted line, where trimming removes them.
            pen_advance(font, para.substr(line_start, pos - line_start), longer);
        }
        line = longer;
        measured = pos;
        has_content = true;
    }
    // The last line is always appended, so an empty paragraph gives one empty line.
    out.push_back(trimmed(para.substr(line_start)));
}

}  // namespace

std::vector<std::string> wrap(Font* font, std::string_view text, int64_t width) {
    // The text is translated before wrapping, so callers pass English.
    std::string_view t = shown(text);
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        // Each '\n' starts a new paragraph; "a\n\nb" gives three lines with an empty one in the
        // middle.
        size_t nl = t.find('\n', start);
        wrap_paragraph(font, t.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start),
                       width, out);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}
