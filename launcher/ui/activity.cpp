/*
 * Draws the activity panel from the shared task: a title with the task's name and outcome, a
 * progress bar, the current step and a scrollable log, stacked top to bottom. The whole draw holds
 * the task's lock, so the name, progress, status and log come from one consistent moment. A
 * negative progress means no known fraction; the bar then shows a block that sweeps across, placed
 * by activity_block. activity_step_text adds the time spent on a step once it has run for half a
 * minute.
 */
#include "launcher/ui/activity.h"

#include <algorithm>
#include <mutex>

#include "launcher/core/format.h"
#include "launcher/core/i18n.h"
#include "launcher/ui/widgets.h"

// The elapsed time is added only while the task runs, the step has text and at least 30 s have
// passed; for example, 95e9 ns gives 95 s, shown as "1:35".
std::string activity_step_text(const std::string& step, bool running, int64_t elapsed_ns) {
    if (!running || step.empty() || elapsed_ns < 30'000'000'000) return std::string(shown(step));
    int64_t seconds = elapsed_ns / 1'000'000'000;
    return fmt(shown("%s   (%d:%02d on this step)"), shown(step), seconds / 60, seconds % 60);
}

// The block moves at 320 px a second over a cycle of w + w/4. It trails k by w/4 and is clipped to
// [0, w], so it slides in from the left and out at the right. For example, with w = 400 the cycle
// is 500; k = 320 gives {220, 320} and k = 450 gives {350, 400}.
Block_Span activity_block(int64_t track_width, int64_t now_ns) {
    if (track_width <= 0) return {};
    int64_t w = track_width;
    double s = double(now_ns) / 1e9;
    int64_t k = int64_t(s * 320.0) % (w + w / 4);
    return {std::max<int64_t>(0, k - w / 4), std::min(k, w)};
}

void draw_activity(Ui_State& ui, const Ui_Rect& r, bool running, int64_t& log_scroll, int64_t wheel_step) {
    // A panel shorter than 60 px draws nothing.
    if (r.h < px(ui, 60)) return;
    draw_panel(ui, r, px(ui, 7), colour_rgb(0xFBFBFB));
    int64_t ix = px(ui, 16), iy = px(ui, 12);
    Ui_Rect in{r.x + ix, r.y + iy, r.w - 2 * ix, r.h - 2 * iy};
    // When the padding is larger than the rectangle, the inner area collapses to zero size at the
    // middle, so later widths never go negative.
    if (in.w < 0) {
        in.x = r.x + r.w / 2;
        in.w = 0;
    }
    if (in.h < 0) {
        in.y = r.y + r.h / 2;
        in.h = 0;
    }
    Task& t = the_task();
    std::lock_guard<Slim_Lock> guard(t.lock);
    int64_t y = in.y, left = in.h;
    // Each call hands out the next row from the top, never more than what is left, so on a short
    // panel the later rows get zero height.
    auto take = [&](int64_t want) {
        int64_t h = std::min(want, left);
        left -= h;
        int64_t top = y;
        y += h;
        return Ui_Rect{in.x, top, in.w, h};
    };

    // Title: the name with its outcome; the outcome's words are translated
    // on their own and the name on its own, so both can match the catalogue.
    bool failed = t.failed.load() != 0;
    bool named = !t.name.empty();
    std::string title = named ? std::string(shown(t.name)) : std::string(shown("Activity"));
    Text_Role title_role = Text_Role::Ordinary;
    if (!running && named) {
        title += " ";
        title += shown(failed ? "— failed" : "— done");
        title_role = failed ? Text_Role::Error : Text_Role::Success;
    }
    Ui_Rect title_row = take(px(ui, 22));
    draw_label(ui, ui.bold_font, title, title_row, {Surface::Panel, title_role}, false, true);

    Ui_Rect bar = take(px(ui, 14));
    int64_t by = bar.y + px(ui, 5), bh = px(ui, 3), bw = in.w;
    // At scale 2 and above the track line is as thick as the whole scale; below that it is one
    // pixel.
    int64_t thick = ui.scale >= 2.0f ? int64_t(ui.scale) : 1;
    fill_rect(ui, {in.x, by + bh / 2 - thick / 2, bw, thick}, colour_rgb(0x8A8A8A));
    float p = t.progress;
    // Once the task has stopped, a progress with no known fraction shows as an empty bar instead
    // of the moving block.
    if (!running && p < 0) p = 0;
    if (p >= 0) {
        // The filled part is at least as wide as the bar is high, so its rounded cap shows even at
        // zero.
        int64_t fw = std::max<int64_t>(int64_t(std::min(p, 1.0f) * float(bw)), bh);
        fill_rounded_rect(ui, {in.x, by, fw, bh}, bh / 2, ui_accent);
    } else {
        Block_Span b = activity_block(bw, ui.now);
        if (b.to > b.from) fill_rounded_rect(ui, {in.x + b.from, by, b.to - b.from, bh}, bh / 2, ui_accent);
    }

    Ui_Rect step_row = take(px(ui, 20));
    std::string step = activity_step_text(t.status, running, ui.now - t.status_time);
    draw_label(ui, ui.small_font, step, step_row, {Surface::Panel, Text_Role::Hint}, false, true);

    take(px(ui, 6));
    Ui_Rect box{in.x, y, in.w, left};
    draw_panel(ui, box, px(ui, 4), ui_white);
    int64_t lh = std::max<int64_t>(line_height(ui.small_font), 1);
    int64_t n = std::max<int64_t>(1, (box.h - px(ui, 12)) / lh);
    int64_t c = int64_t(t.log.size());
    if (wheel_step != 0 && ui_hot(ui, box)) log_scroll += wheel_step;
    log_scroll = std::clamp<int64_t>(log_scroll, 0, std::max<int64_t>(c - n, 0));
    int64_t first = std::max<int64_t>(c - log_scroll - n, 0), end = c - log_scroll;
    // The clip keeps text lines from spilling past the log box.
    if (ui.draw_list) push_clip(*ui.draw_list, {int(box.x), int(box.y), int(std::max<int64_t>(box.w, 0)),
                                                int(std::max<int64_t>(box.h, 0))});
    int64_t tx = box.x + px(ui, 10), tw = box.w - 2 * px(ui, 10);
    for (int64_t i = first; i < end; ++i) {
        std::string line = ellipsize(ui.small_font, shown(t.log[size_t(i)]), tw);
        int64_t ty = box.y + px(ui, 6) + (i - first) * lh;
        draw_text_at(ui, ui.small_font, line, tx, ty, {Surface::Panel, Text_Role::Ordinary},
                     {tx, ty, std::max<int64_t>(tw, 0), lh});
    }
    if (ui.draw_list) pop_clip(*ui.draw_list);
}
