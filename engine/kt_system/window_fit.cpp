// The window's size and place on the work area of its monitor, and the
// scale its content is drawn at when the smallest size does not fit at the
// display's own (window_fit, declared in window.h): both back ends ask it at
// the window's start and on a change of DPI.
#include <algorithm>

#include "engine/kt_system/window.h"

namespace {

// Whether a client size fits the room, axis by axis.
bool fits(int w, int h, int room_w, int room_h) { return w <= room_w && h <= room_h; }

// The outer corner on one axis: where asked (else centred), then moved into
// the work area as far as the size allows, the start edge first.
int place(bool placed, int asked, int start, int room, int size) {
    int at = placed ? asked : start + (room - size) / 2;
    at = std::min(at, start + room - size);
    return std::max(at, start);
}

}  // namespace

Window_Fit window_fit(const Fit_Request& r) {
    const int room_w = std::max(0, r.work.w - r.frame.left - r.frame.right);
    const int room_h = std::max(0, r.work.h - r.frame.top - r.frame.bottom);
    const int min_w = std::max(0, r.min_width), min_h = std::max(0, r.min_height);
    Window_Fit f;
    f.scale = std::max(1.0f, r.scale);
    if (!fits(dpi_scaled(min_w, f.scale), dpi_scaled(min_h, f.scale), room_w, room_h)) {
        // The largest whole DPI at which the smallest size fits: start just
        // above the ratio of the room to that size (sizes are rounded to
        // the nearest pixel), and step down.
        double ratio = f.scale;
        if (min_w > 0) ratio = std::min(ratio, double(room_w) / min_w);
        if (min_h > 0) ratio = std::min(ratio, double(room_h) / min_h);
        int dpi = std::max(96, std::min(int(f.scale * 96.0f), int(ratio * 96.0) + 1));
        while (dpi > 96 && !fits(dpi_scaled(min_w, float(dpi) / 96.0f), dpi_scaled(min_h, float(dpi) / 96.0f),
                                 room_w, room_h)) {
            --dpi;
        }
        f.scale = float(dpi) / 96.0f;
    }
    f.min_width = dpi_scaled(min_w, f.scale);
    f.min_height = dpi_scaled(min_h, f.scale);
    const int want_w = r.keep_width > 0 ? r.keep_width : dpi_scaled(std::max(1, r.width), f.scale);
    const int want_h = r.keep_height > 0 ? r.keep_height : dpi_scaled(std::max(1, r.height), f.scale);
    f.width = std::max({1, f.min_width, std::min(want_w, room_w)});
    f.height = std::max({1, f.min_height, std::min(want_h, room_h)});
    f.outer_width = f.width + r.frame.left + r.frame.right;
    f.outer_height = f.height + r.frame.top + r.frame.bottom;
    f.x = place(r.placed, r.x, r.work.x, r.work.w, f.outer_width);
    f.y = place(r.placed, r.y, r.work.y, r.work.h, f.outer_height);
    return f;
}
