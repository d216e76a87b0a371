// The window layer's rules that do not need a window system: the
// virtual-key table, the borderless hit test, text input and the window's
// size and place on its work area.
#include <gtest/gtest.h>

#include <vector>

#include "engine/kt_system/vk_codes.h"
#include "engine/kt_system/window.h"

namespace {

TEST(KeyFromVk, Table) {
    struct Case {
        unsigned code;
        bool extended;
        unsigned shift_vk;
        Key key;
    };
    const Case cases[] = {
        {'A', false, 0, Key::A},
        {'Z', false, 0, Key::Z},
        {'0', false, 0, Key::Num_0},
        {'9', false, 0, Key::Num_9},
        {vk::f1, false, 0, Key::F1},
        {vk::f24, false, 0, Key::F24},
        {vk::numpad0, false, 0, Key::Kp_0},
        {vk::numpad9, false, 0, Key::Kp_9},
        {vk::return_, false, 0, Key::Enter},
        {vk::return_, true, 0, Key::Kp_Enter},   // keypad Enter: bit 24
        {vk::shift, false, vk::lshift, Key::Left_Shift},
        {vk::shift, false, vk::rshift, Key::Right_Shift},   // right Shift: by scan code
        {vk::shift, true, vk::lshift, Key::Left_Shift},     // ... not by bit 24
        {vk::control, false, 0, Key::Left_Ctrl},
        {vk::control, true, 0, Key::Right_Ctrl},
        {vk::menu, false, 0, Key::Left_Alt},
        {vk::menu, true, 0, Key::Right_Alt},
        {vk::rshift, false, 0, Key::Right_Shift},
        {vk::rcontrol, false, 0, Key::Right_Ctrl},
        {vk::lmenu, false, 0, Key::Left_Alt},
        {vk::escape, false, 0, Key::Escape},
        {vk::prior, false, 0, Key::Page_Up},
        {vk::next, false, 0, Key::Page_Down},
        {vk::snapshot, false, 0, Key::Print_Screen},
        {vk::apps, false, 0, Key::Menu},
        {vk::divide, false, 0, Key::Kp_Divide},
        {vk::oem_1, false, 0, Key::Semicolon},
        {vk::oem_3, false, 0, Key::Grave},
        {vk::oem_7, false, 0, Key::Apostrophe},
        {0x6C, false, 0, Key::None},   // VK_SEPARATOR
        {0x92, false, 0, Key::None},   // OEM-specific
        {0x07, false, 0, Key::None},   // undefined
        {0x0C, false, 0, Key::None},   // VK_CLEAR
    };
    for (const Case& c : cases) {
        EXPECT_EQ(int(key_from_vk(c.code, c.extended, c.shift_vk)), int(c.key)) << "vk 0x" << std::hex << c.code;
    }
}

TEST(KeyFromVk, NoCodeGivesKpEqual) {
    for (unsigned code = 0; code < 256; ++code) {
        for (bool extended : {false, true}) EXPECT_NE(key_from_vk(code, extended, vk::rshift), Key::Kp_Equal);
    }
}

int caption_top_strip(Window*, int, int y, void*) { return y < 40 ? 1 : 0; }

TEST(WindowHit, EdgesScaleWithDpiAndStopWhenZoomedFixedOrFullscreen) {
    struct Case {
        int dpi;
        int x, y;
        Hit hit;
    };
    // 800 x 600 client; edge 5 px at 72 and 96 DPI (72 counts as 96), 7 at 144.
    const Case cases[] = {
        {96, 0, 0, Hit::Top_Left},       {96, 4, 4, Hit::Top_Left},     {96, 5, 4, Hit::Top},
        {96, 795, 0, Hit::Top_Right},    {96, 794, 0, Hit::Top},        {96, 0, 595, Hit::Bottom_Left},
        {96, 799, 599, Hit::Bottom_Right}, {96, 4, 300, Hit::Left},     {96, 5, 300, Hit::Client},
        {96, 795, 300, Hit::Right},      {96, 400, 599, Hit::Bottom},   {96, 400, 4, Hit::Top},
        {96, 400, 5, Hit::Caption},      {96, 400, 40, Hit::Client},
        {72, 4, 300, Hit::Left},         {72, 5, 300, Hit::Client},
        {144, 6, 300, Hit::Left},        {144, 7, 300, Hit::Client},    {144, 793, 300, Hit::Right},
        {144, 792, 300, Hit::Client},    {144, 6, 6, Hit::Top_Left},    {144, 400, 6, Hit::Top},
    };
    Window w;
    w.width = 800;
    w.height = 600;
    w.caption = caption_top_strip;
    for (const Case& c : cases) {
        EXPECT_EQ(int(window_hit(w, c.x, c.y, c.dpi, false)), int(c.hit))
            << c.dpi << " dpi at " << c.x << "," << c.y;
    }
    // No edges at all when zoomed, fixed or fullscreen: the caption callback decides.
    EXPECT_EQ(window_hit(w, 0, 0, 96, true), Hit::Caption);
    EXPECT_EQ(window_hit(w, 0, 300, 96, true), Hit::Client);
    Window fixed = w;
    fixed.desc.flags = window_fixed_size | window_borderless;
    EXPECT_EQ(window_hit(fixed, 0, 300, 96, false), Hit::Client);
    Window full = w;
    full.fullscreen = true;
    EXPECT_EQ(window_hit(full, 799, 599, 96, false), Hit::Client);
    Window plain = w;
    plain.caption = nullptr;
    EXPECT_EQ(window_hit(plain, 400, 10, 96, false), Hit::Client);
}

std::vector<int32_t> typed(std::vector<uint16_t> units) {
    Window w;
    for (uint16_t u : units) window_text_unit(w, u);
    std::vector<int32_t> out;
    for (const Input_Event& e : w.events) {
        EXPECT_EQ(e.kind, Input_Event_Kind::Text);
        out.push_back(e.code_point);
    }
    return out;
}

TEST(WindowText, SurrogatePairsAndControlCharacters) {
    struct Case {
        const char* what;
        std::vector<uint16_t> units;
        std::vector<int32_t> text;
    };
    const Case cases[] = {
        {"plain", {'h', 0xE9, 'l'}, {'h', 0xE9, 'l'}},
        {"pair", {0xD83D, 0xDE00}, {0x1F600}},
        {"lone low half", {0xDE00, 'a'}, {'a'}},
        {"control characters and DEL dropped", {0x08, 0x0D, 0x1B, 0x7F, ' '}, {' '}},
        {"a high half replaced by the next high half", {0xD83D, 0xD83C, 0xDF89}, {0x1F389}},
        // A high half followed by anything but a low half is forgotten, so a
        // later stray low half cannot pair with it.
        {"high half then a character", {0xD83D, 'x', 0xDE00}, {'x'}},
        {"high half then a control character", {0xD83D, 0x0D, 0xDE00}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(typed(c.units), c.text) << c.what;
}

TEST(WindowWheel, DeltaIsFractional) {
    EXPECT_FLOAT_EQ(wheel_notches(120), 1.0f);
    EXPECT_FLOAT_EQ(wheel_notches(-240), -2.0f);
    EXPECT_FLOAT_EQ(wheel_notches(30), 0.25f);   // a high-resolution wheel's step
}

TEST(WindowScale, LengthsForNinetySixDpiGrowWithTheScaleOnly) {
    struct Case {
        int length;
        float scale;
        int scaled;
    } cases[] = {
        {1080, 1.0f, 1080}, {1080, 1.25f, 1350}, {760, 1.5f, 1140}, {940, 2.0f, 1880},
        {641, 1.5f, 962},   // 961.5, rounded
        {1080, 0.75f, 1080},   // a display below 96 DPI keeps the room the interface needs
    };
    for (const Case& c : cases) EXPECT_EQ(dpi_scaled(c.length, c.scale), c.scaled) << c.length << " at " << c.scale;
}

#ifndef _WIN32
TEST(WindowScale, XftDpiFromTheServersResources) {
    struct Case {
        const char* resources;
        float dpi;   // 0: none
    } cases[] = {
        {"Xft.dpi:\t144\n", 144},
        {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 120},
        {"Xft.dpi: 96.5", 96.5f},   // fractional, no line end
        {"Xft.dpiX:\t144\nXft.rgba:\trgb\n", 0},   // other names only
        {"Xft.dpi:\tlarge\n", 0},
        {"Xft.dpi:\t-96\n", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(xft_dpi(c.resources), c.dpi) << c.resources;
}
#endif

}  // namespace

namespace {

// The launcher's window: 1080 x 760 wanted, 940 x 640 at the least, both at
// the display's scale.
Fit_Request launcher_window(Screen_Rect work, Frame_Edges frame, int dpi) {
    Fit_Request q;
    q.work = work;
    q.frame = frame;
    q.scale = float(dpi) / 96.0f;
    q.width = 1080;
    q.height = 760;
    q.min_width = 940;
    q.min_height = 640;
    return q;
}

TEST(WindowFit, FirstSizeAndPlaceOnTheWorkArea) {
    // Frames as Windows 10 draws them around a window with a title bar:
    // 8 px sides and a 31 px title at 96 DPI, 11 and 45 at 144, 12 and 52
    // at 168. Linux under Xvfb has no window manager, so no frame.
    const Frame_Edges none{}, win96{8, 31, 8, 8}, win144{11, 45, 11, 11}, win168{12, 52, 12, 12};
    struct Case {
        const char* what;
        Screen_Rect work;
        Frame_Edges frame;
        int dpi;
        float scale;          // the interface's
        int width, height;    // client
        int x, y;             // outer corner
    } cases[] = {
        {"1920x1080, 96 dpi: the wanted size, centred", {0, 0, 1920, 1080}, none, 96, 1.0f, 1080, 760, 420, 160},
        {"1920x1080, 144 dpi: 1140 high would not fit", {0, 0, 1920, 1080}, none, 144, 1.5f, 1620, 1080, 150, 0},
        // 640 x 1.75 = 1120 > 1080: the largest whole DPI at which 640 fits
        // is 162 (1080 / 640 x 96).
        {"1920x1080, 168 dpi: even the smallest size is too high", {0, 0, 1920, 1080}, none, 168, 1.6875f, 1823, 1080,
         48, 0},
        {"1366x768, 96 dpi, no panel", {0, 0, 1366, 768}, none, 96, 1.0f, 1080, 760, 143, 4},
        {"1366x768, 96 dpi, taskbar and title bar", {0, 0, 1366, 728}, win96, 96, 1.0f, 1080, 689, 135, 0},
        {"1920x1080 at 150 %, taskbar and title bar", {0, 0, 1920, 1032}, win144, 144, 1.5f, 1620, 976, 139, 0},
        // Room 956 high: 956 / 640 x 96 = 143.4 DPI.
        {"1920x1080 at 175 %, taskbar and title bar", {0, 0, 1920, 1020}, win168, 168, 143 / 96.0f, 1609, 956, 143, 0},
        // 1513 / 640 x 96 = 226.95, but 640 at 227 DPI is 1513.33: rounded, it fits.
        {"rounding lets one DPI more fit", {0, 0, 2560, 1513}, none, 288, 227 / 96.0f, 2554, 1513, 3, 0},
        {"a panel on top: the area starts below it", {0, 27, 1920, 1053}, none, 144, 1.5f, 1620, 1053, 150, 27},
        {"a second monitor to the right", {1920, 0, 2560, 1440}, none, 96, 1.0f, 1080, 760, 1920 + 740, 340},
        // Not even the smallest size at scale 1 fits: it is kept, and its
        // top-left corner (the title bar) stays on the screen.
        {"800x600", {0, 0, 800, 600}, win96, 96, 1.0f, 940, 640, 0, 0},
        {"below 96 dpi the sizes stay", {0, 0, 1920, 1080}, none, 72, 1.0f, 1080, 760, 420, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Window_Fit f = window_fit(launcher_window(c.work, c.frame, c.dpi));
        EXPECT_FLOAT_EQ(f.scale, c.scale);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.x, c.x);
        EXPECT_EQ(f.y, c.y);
        EXPECT_EQ(f.outer_width, f.width + c.frame.left + c.frame.right);
        EXPECT_EQ(f.outer_height, f.height + c.frame.top + c.frame.bottom);
        EXPECT_EQ(f.min_width, dpi_scaled(940, f.scale));
        EXPECT_EQ(f.min_height, dpi_scaled(640, f.scale));
        if (f.min_width + c.frame.left + c.frame.right > c.work.w) continue;   // the 800x600 screen
        EXPECT_GE(f.x, c.work.x);
        EXPECT_GE(f.y, c.work.y);
        EXPECT_LE(f.x + f.outer_width, c.work.x + c.work.w);
        EXPECT_LE(f.y + f.outer_height, c.work.y + c.work.h);
    }
}

TEST(WindowFit, AnAskedCornerIsKeptOrMovedOntoTheArea) {
    struct Case {
        const char* what;
        int x, y;
        int fit_x, fit_y;
    } cases[] = {
        {"inside", 100, 50, 100, 50},
        {"past the right and bottom edges", 1500, 900, 1920 - 1096, 1080 - 799},
        {"left of and above the area", -300, -20, 0, 0},
    };
    for (const Case& c : cases) {
        Fit_Request q = launcher_window({0, 0, 1920, 1080}, {8, 31, 8, 8}, 96);
        q.placed = true;
        q.x = c.x;
        q.y = c.y;
        const Window_Fit f = window_fit(q);
        EXPECT_EQ(f.x, c.fit_x) << c.what;
        EXPECT_EQ(f.y, c.fit_y) << c.what;
        EXPECT_EQ(f.width, 1080) << c.what;
    }
}

// A DPI change: the system suggests a rectangle for the new DPI, whose
// client size is kept where it fits the new monitor's work area.
TEST(WindowFit, TheSuggestedSizeOfADpiChangeIsKeptWithinTheArea) {
    struct Case {
        const char* what;
        int dpi;
        int keep_w, keep_h;
        float scale;
        int width, height;
    } cases[] = {
        {"fits: kept as suggested", 120, 1351, 949, 1.25f, 1351, 949},
        {"too high for the area", 144, 1620, 1140, 1.5f, 1620, 1080},
        {"below the smallest size at the new scale", 144, 1000, 700, 1.5f, 1410, 960},
        {"the smallest size does not fit: the scale is lowered", 192, 2160, 1520, 1.6875f, 1920, 1080},
    };
    for (const Case& c : cases) {
        Fit_Request q = launcher_window({0, 0, 1920, 1080}, {}, c.dpi);
        q.keep_width = c.keep_w;
        q.keep_height = c.keep_h;
        q.placed = true;
        q.x = 1000;
        q.y = 500;
        const Window_Fit f = window_fit(q);
        EXPECT_FLOAT_EQ(f.scale, c.scale) << c.what;
        EXPECT_EQ(f.width, c.width) << c.what;
        EXPECT_EQ(f.height, c.height) << c.what;
        EXPECT_LE(f.x + f.outer_width, 1920) << c.what;
        EXPECT_LE(f.y + f.outer_height, 1080) << c.what;
    }
}

}  // namespace
