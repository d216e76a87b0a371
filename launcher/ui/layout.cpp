/*
 * Draws the building blocks the launcher's pages share: section headings, option rows with a
 * wrapped label and rectangles for a control and a hint, small-font notes, the frame and footer of
 * a modal dialog, and folder shortcut buttons. Headings and rows draw at area.y + cursor and
 * advance the cursor by the height they used, so a page lays itself out by calling them from top
 * to bottom. The after_heading flag passes from section_heading to the next row_label_hint so that
 * row leaves out its top rule. When ui.panel_effect is set, the heading and row rules and the
 * dialog's white frame are skipped, and the dialog is frosted instead.
 */
#include "launcher/ui/layout.h"

#include <algorithm>
#include <string>

#include "launcher/core/i18n.h"
#include "launcher/ui/widgets.h"

namespace {

int64_t nonneg(int64_t v) { return v < 0 ? 0 : v; }

// The title line of a heading and its rule; returns the gap above it.
int64_t heading_line(Ui_State& ui, const Ui_Rect& area, int64_t cursor, std::string_view title) {
    // A heading at the top of the area sits 4 px down and any later one 18 px below what came
    // before; the title is centred in a 26 px band with a 2 px rule 30 px below the gap, which is
    // why callers then advance by gap + 34.
    int64_t gap = cursor <= 0 ? px(ui, 4) : px(ui, 18);
    std::string t = ellipsize(ui.bold_font, shown(title), area.w);
    draw_text_at(ui, ui.bold_font, t, area.x, area.y + cursor + gap + (px(ui, 26) - line_height(ui.bold_font)) / 2,
                 {Surface::Panel, Text_Role::Emphasis}, {area.x, area.y + cursor + gap, area.w, px(ui, 26)});
    if (area.w > 0 && !ui.panel_effect) fill_rect(ui, {area.x, area.y + cursor + gap + px(ui, 30), area.w, 2}, ui_rule);
    return gap;
}

Row_Rects row_at(Ui_State& ui, const Ui_Rect& area, int64_t y, int64_t row_height, int64_t label_width,
                 int64_t control_width, std::string_view label, int64_t indent, bool rule) {
    // The rule starts at the indent, so an indented row's rule lines up with its label.
    if (rule && area.w - indent >= 1 && !ui.panel_effect) fill_rect(ui, {area.x + indent, y, area.w - indent, 1}, ui_rule);
    // The label keeps its distance from the control: one too long for its
    // line goes on two.
    Font* f = ui.font;
    // The label box stops 12 px short of the control's column; an indented row also loses its
    // indent from the same width.
    const Ui_Rect box{area.x + indent, y, nonneg(label_width - indent - px(ui, 12)), row_height};
    std::vector<std::string> lines = wrap(f, label, box.w);
    const int64_t lh = line_height(f);
    // The number of lines that fit the row height, at least one. A 46 px row with 18 px lines
    // holds 2, so a label that wraps to three lines keeps two, and the second ends in an ellipsis.
    const size_t fit = size_t(std::max<int64_t>(lh > 0 ? row_height / lh : 1, 1));
    if (lines.size() > fit) {
        lines.resize(fit);
        lines.back() = ellipsize(f, lines.back() + "…", box.w);
    }
    // The kept lines are centred vertically as one block.
    int64_t ly = y + (row_height - int64_t(lines.size()) * lh) / 2;
    for (const std::string& line : lines) {
        const Text_Role role = indent == 0 ? Text_Role::Ordinary : Text_Role::Hint;
        draw_text_at(ui, f, line, box.x, ly, {Surface::Panel, role}, box);
        ly += lh;
    }
    Row_Rects out;
    out.row = {area.x, y, area.w, row_height};
    // The control is 32 px tall, centred in the row at label_width; the hint starts 16 px after
    // the control and runs to the area's right edge.
    out.control = {area.x + label_width, y + (row_height - px(ui, 32)) / 2, control_width, px(ui, 32)};
    int64_t hx = area.x + label_width + control_width + px(ui, 16);
    out.hint = {hx, y, area.w - label_width - control_width - px(ui, 16), row_height};
    return out;
}

}  // namespace

void section_heading(Ui_State& ui, const Ui_Rect& area, int64_t& cursor, std::string_view title,
                     uint8_t& after_heading) {
    int64_t gap = heading_line(ui, area, cursor, title);
    cursor += gap + px(ui, 34);
    // Tells the next row_label_hint to leave out its rule, which would otherwise sit right under
    // the heading's own rule.
    after_heading = 1;
}

void section_heading_hint(Ui_State& ui, const Ui_Rect& area, int64_t& cursor, std::string_view title,
                          std::string_view hint) {
    int64_t gap = heading_line(ui, area, cursor, title);
    // The hint as translated, at its own width, against the right edge.
    std::string h(shown(hint));
    // The width is measured after translation, so the translated hint ends flush with the area's
    // right edge.
    int64_t w = text_width(ui.font, h);
    draw_text_at(ui, ui.font, h, area.x + area.w - w, area.y + cursor + gap + (px(ui, 26) - line_height(ui.font)) / 2,
                 {Surface::Panel, Text_Role::Hint}, {area.x + area.w - w, area.y + cursor + gap, w, px(ui, 26)});
    cursor += gap + px(ui, 34);
}

Row_Rects row_label_hint(Ui_State& ui, const Ui_Rect& area, int64_t& cursor, int64_t row_height,
                         int64_t label_width, int64_t control_width, std::string_view label, int64_t indent,
                         uint8_t& after_heading) {
    int64_t y = area.y + cursor;
    // The rule is drawn only when no heading came just before; clearing the flag gives every later
    // row its rule.
    Row_Rects out = row_at(ui, area, y, row_height, label_width, control_width, label, indent, !after_heading);
    after_heading = 0;
    cursor += row_height;
    return out;
}

Row_Rects row_label(Ui_State& ui, const Ui_Rect& area, int64_t& cursor, int64_t row_height, int64_t label_width,
                    int64_t control_width, std::string_view label, uint8_t& after_heading) {
    return row_label_hint(ui, area, cursor, row_height, label_width, control_width, label, 0, after_heading);
}

Row_Rects row_label_index(Ui_State& ui, const Ui_Rect& area, int64_t& index, int64_t row_height,
                          int64_t label_width, int64_t control_width, std::string_view label) {
    // Rows sit at fixed multiples of row_height from area.y, and index 0 gets no rule above it.
    int64_t y = area.y + index * row_height;
    Row_Rects out = row_at(ui, area, y, row_height, label_width, control_width, label, 0, index >= 1);
    index += 1;
    return out;
}

void note_text(Ui_State& ui, std::string_view english, const Ui_Rect& r, Ink ink) {
    Font* f = ui.small_font;
    std::vector<std::string> lines = wrap(f, english, r.w);
    // A note that wraps to no lines draws nothing.
    if (lines.empty()) return;
    int64_t lh = line_height(f);
    int64_t y = r.y + (r.h - int64_t(lines.size()) * lh) / 2;
    for (const std::string& line : lines) {
        draw_text_at(ui, f, line, r.x, y, ink, r);
        y += lh;
    }
}

Ui_Rect dialog_begin(Ui_State& ui, int64_t width, int64_t height) {
    // Dims the whole window behind the dialog with translucent black before the box is drawn.
    fill_rect(ui, ui.area, 0x4D000000u);
    Ui_Rect box{ui.area.x + (ui.area.w - width) / 2, ui.area.y + (ui.area.h - height) / 2, width, height};
    ui_trace(ui, Widget_Kind::Panel, "dialog", {}, box, false, 0);
    // Six faint dark rounded rectangles, each one pixel wider at the sides and two pixels taller
    // downward, stack into a soft shadow; the top edge stays at box.y, so no shadow shows above
    // the box.
    for (int64_t i = 1; i <= 6; ++i) {
        fill_rounded_rect(ui, {box.x - i, box.y, width + 2 * i, height + 2 * i}, px(ui, 8) + i, 0x06000000u);
    }
    int64_t r = px(ui, 8);
    // With the panel effect the box is frosted, and none of the frame below is drawn.
    if (ui.panel_effect) {
        draw_frosted(ui, box, r, dialog_tint, panel_tint_mix);
        return box;
    }
    // A rule-coloured rounded rectangle with a white one 1 px inside it makes a 1 px border. The
    // inner radius is one less, so the border keeps its width round the corners, and sizes below 2
    // px clamp to 0.
    fill_rounded_rect(ui, box, r, ui_rule);
    int64_t iw = box.w < 2 ? 0 : box.w - 2, ih = box.h < 2 ? 0 : box.h - 2;
    fill_rounded_rect(ui, {box.x + 1, box.y + 1, iw, ih}, std::max<int64_t>(r - 1, 0), ui_white);
    return box;
}

Ui_Rect dialog_buttons(Ui_State& ui, const Ui_Rect& box) {
    int64_t bottom = box.y + box.h;
    int64_t f = px(ui, 80);
    if (!ui.panel_effect) {
        // The footer band is filled in two parts: a plain rectangle down to 8 px above the bottom,
        // and under it a 15 px strip with 7 px corners, so the band follows the box's rounded
        // corners inside the 1 px border.
        fill_rect(ui, {box.x + 1, bottom - f, box.w - 2, f - px(ui, 8)}, ui_page_background);
        fill_rounded_rect(ui, {box.x + 1, bottom - px(ui, 16), box.w - 2, px(ui, 15)}, px(ui, 7), ui_page_background);
    }
    if (box.w - 2 >= 1) fill_rect(ui, {box.x + 1, bottom - f, box.w - 2, 1}, ui_rule);
    // The buttons' row sits 24 px in from the sides and 24 px below the band's top, is 32 px tall,
    // and its width is clamped to 0.
    return {box.x + px(ui, 24), bottom - f + px(ui, 24), nonneg(box.w - px(ui, 48)), px(ui, 32)};
}

int64_t folder_row(Ui_State& ui, int64_t& x, int64_t y, std::string_view label, std::string_view folder, bool exists,
                   const std::function<void(std::string_view)>& go) {
    // A missing folder gets no button and leaves x unchanged.
    if (!exists) return 0;
    // The width comes from the translated label in the small font, plus 24 px of padding.
    int64_t w = text_width(ui.small_font, shown_use(label)) + px(ui, 24);
    if (button(ui, {x, y, w, px(ui, 28)}, label, true, false, ui.small_font) && go) go(folder);
    x += w + px(ui, 6);
    // x moves past the button and a 6 px gap, and that gap is returned.
    return px(ui, 6);
}
