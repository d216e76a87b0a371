// The Windows back end's real window procedure: windows made by make_window
// receive the messages the system would send (SendMessageW) or post
// (PostMessageW, then the pump), and the record, its change bits and its
// event queue must follow.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/kt_input/state.h"
#include "engine/kt_system/win_util.h"
#include "engine/kt_system/window.h"

namespace {

// Caption callback for every test window: a nonzero result marks the point as caption, so client
// rows 0 to 29 drag the window and row 30 and below are client, as the borderless hit-test cases
// at y 10 and y 200 expect.
int caption_top_30(Window*, int, int y, void*) { return y < 30 ? 1 : 0; }

// Only the flags and the client size are set; every other Window_Desc field keeps its default, so
// tests that need more (minimum size, DPI scaling) set it on the returned value.
Window_Desc desc_of(uint8_t flags, int width, int height) {
    Window_Desc d;
    d.flags = flags;
    d.width = width;
    d.height = height;
    return d;
}

// Owns one real window for the length of a test and destroys it on scope exit; tests drive its
// window procedure directly through `send` and read the record `w`.
struct Test_Window {
    Window w;
    explicit Test_Window(uint8_t flags, int width = 400, int height = 300)
        : Test_Window(desc_of(flags, width, height), true) {}
    // Hidden; its outer corner at 100,100, or where make_window puts it.
    Test_Window(Window_Desc d, bool at_100) {
        d.title = "qm window test";
        // Every test window starts hidden whatever flags the test passed; tests that need it on
        // screen call ShowWindow themselves.
        d.flags |= window_start_hidden;
        int x = 100, y = 100;
        std::string err;
        // With `at_100` the outer corner is asked for at 100,100; with null pointers make_window
        // chooses the place, which the work-area tests rely on.
        EXPECT_TRUE(make_window(w, d, at_100 ? &x : nullptr, at_100 ? &y : nullptr, &err)) << err;
        // Installed after creation, so every hit test the tests send uses the 30-row caption
        // strip.
        w.caption = caption_top_30;
    }
    ~Test_Window() { destroy_window(w); }
    HWND hwnd() const { return static_cast<HWND>(w.native); }
    // SendMessageW runs the procedure before returning, so the record already reflects the
    // message; posted messages only arrive through window_pump.
    LRESULT send(UINT msg, WPARAM wp, LPARAM lp) { return SendMessageW(hwnd(), msg, wp, lp); }
    // Copies and then clears the queue, so each case sees only the events its own message
    // produced.
    std::vector<Input_Event> take_events() {
        std::vector<Input_Event> e = w.events;
        w.events.clear();
        return e;
    }
};

TEST(WindowProc, MinimiseTwiceSetsItsBitOnceAndRestoreOnce) {
    Test_Window t(0);
    // Drops the change bits left from creation, so the next comparison sees the minimise alone.
    window_take_changes(t.w);
    t.send(WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_TRUE(t.w.minimised);
    EXPECT_EQ(window_take_changes(t.w), change_minimised);
    t.send(WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_EQ(window_take_changes(t.w), 0);
    // The restore carries the current size, so nothing is resized and only change_restored is
    // expected, once; a second identical restore sets no bit.
    t.send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(t.w.width, t.w.height));
    EXPECT_FALSE(t.w.minimised);
    EXPECT_EQ(window_take_changes(t.w), change_restored);
    t.send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(t.w.width, t.w.height));
    EXPECT_EQ(window_take_changes(t.w), 0);
    // A maximise to a new size reports change_resized and updates width, with no separate bit for
    // maximising.
    t.send(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(640, 480));
    EXPECT_TRUE(t.w.maximised);
    EXPECT_EQ(t.w.width, 640);
    EXPECT_EQ(window_take_changes(t.w), change_resized);
}

TEST(WindowProc, CloseOnlyRecordsTheWish) {
    Test_Window t(0);
    window_take_changes(t.w);
    // The procedure returns 0 without destroying the window; only close_requested and change_close
    // record it, leaving destruction to the caller.
    EXPECT_EQ(t.send(WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(t.hwnd()));
    EXPECT_TRUE(t.w.close_requested);
    EXPECT_EQ(window_take_changes(t.w), change_close);
}

TEST(WindowProc, BorderlessHitTest) {
    Test_Window t(window_borderless);
    struct Case {
        int x, y;
        LRESULT hit;
    };
    const Case cases[] = {
        {2, 150, HTLEFT},   {397, 150, HTRIGHT},  {200, 2, HTTOP},          {200, 297, HTBOTTOM},
        {1, 1, HTTOPLEFT},  {398, 1, HTTOPRIGHT}, {1, 298, HTBOTTOMLEFT},   {399, 299, HTBOTTOMRIGHT},
        {200, 10, HTCAPTION}, {200, 200, HTCLIENT},
    };
    for (const Case& c : cases) {
        POINT p{c.x, c.y};
        // WM_NCHITTEST carries screen coordinates, so each client point is converted first; the
        // expectations are written in client coordinates of the 400 x 300 window.
        ClientToScreen(t.hwnd(), &p);
        EXPECT_EQ(t.send(WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), c.hit) << c.x << "," << c.y;
    }
}

TEST(WindowProc, MaximisedBorderlessKeepsItsContentOnScreenWithoutEdges) {
    Test_Window t(window_borderless);
    ShowWindow(t.hwnd(), SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(t.hwnd()));
    RECT outer, client;
    GetWindowRect(t.hwnd(), &outer);
    GetClientRect(t.hwnd(), &client);
    UINT dpi = GetDpiForWindow(t.hwnd());
    // The expected inset is computed at no less than 96 DPI.
    if (dpi < 96) dpi = 96;
    int pad = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
    int dx = pad + GetSystemMetricsForDpi(SM_CXFRAME, dpi);
    int dy = pad + GetSystemMetricsForDpi(SM_CYFRAME, dpi);
    // Maximised, the client is inset on each side by the padded border plus the frame, so it stays
    // on screen although the outer rectangle reaches past it.
    EXPECT_EQ(client.right, outer.right - outer.left - 2 * dx);
    EXPECT_EQ(client.bottom, outer.bottom - outer.top - 2 * dy);
    // No resize edges while zoomed: the corner is caption, the left edge client.
    POINT corner{0, 0}, left{0, 150};
    ClientToScreen(t.hwnd(), &corner);
    ClientToScreen(t.hwnd(), &left);
    // While zoomed there are no resize edges: the top-left point falls in the caption strip and
    // the left edge is plain client.
    EXPECT_EQ(t.send(WM_NCHITTEST, 0, MAKELPARAM(corner.x, corner.y)), HTCAPTION);
    EXPECT_EQ(t.send(WM_NCHITTEST, 0, MAKELPARAM(left.x, left.y)), HTCLIENT);
}

TEST(WindowProc, DpiChangeTakesTheSuggestedRectangle) {
    Test_Window t(0);
    window_take_changes(t.w);
    RECT suggested{50, 60, 50 + 700, 60 + 500};
    // wParam carries the new DPI and lParam points at the suggested outer rectangle; 144 / 96
    // gives a dpi_scale of 1.5.
    EXPECT_EQ(t.send(WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
    EXPECT_FLOAT_EQ(t.w.dpi_scale, 1.5f);
    // Tested with a mask because the move may set other bits besides change_dpi.
    EXPECT_TRUE(window_take_changes(t.w) & change_dpi);
    RECT now;
    GetWindowRect(t.hwnd(), &now);
    EXPECT_EQ(now.left, 50);
    EXPECT_EQ(now.top, 60);
    EXPECT_EQ(now.right - now.left, 700);
    EXPECT_EQ(now.bottom - now.top, 500);
}

// The work area of the monitor a window is on.
RECT work_area_of(HWND hwnd) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // MONITOR_DEFAULTTONEAREST gives a monitor even for a window lying outside all of them.
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

// The frame a window of that style has at `dpi`: its outer size less its
// client size.
SIZE frame_at(HWND hwnd, UINT dpi) {
    RECT r{0, 0, 0, 0};
    // Growing an empty rectangle by the style's frame at `dpi` leaves its width and height equal
    // to the frame totals; no menu and no extended style are counted.
    AdjustWindowRectExForDpi(&r, DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE, 0, dpi);
    return {r.right - r.left, r.bottom - r.top};
}

TEST(WindowProc, DpiChangeKeepsTheWindowInsideTheWorkArea) {
    // A window whose sizes grow with the DPI, like the launcher's: 1080 x
    // 760 wanted, 940 x 640 at the least.
    Window_Desc d = desc_of(0, 1080, 760);
    d.min_width = 940;
    d.min_height = 640;
    d.scale_with_dpi = true;
    // Placed by make_window, so the window starts on the monitor whose work area the cases use.
    Test_Window t(d, false);
    Window& w = t.w;
    HWND hwnd = t.hwnd();
    const RECT work = work_area_of(hwnd);
    const int work_w = work.right - work.left, work_h = work.bottom - work.top;
    struct Case {
        const char* what;
        UINT dpi;
        int dx, dy, w, h;   // the suggestion: from the work area's top-left, client size
    } cases[] = {
        {"past the right and bottom edges", 120, work_w - 400, work_h - 300, 1350, 950},
        {"larger than the area", 144, 0, 0, work_w + 300, work_h + 200},
        // 640 x 4 is higher than any test screen: the content's scale is lowered.
        {"the smallest size does not fit at that DPI", 384, 0, 0, 4320, 3040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SIZE frame = frame_at(hwnd, c.dpi);
        // The suggestion is an outer rectangle, so the frame at the new DPI is added to the wanted
        // client size.
        RECT suggested{work.left + c.dx, work.top + c.dy, work.left + c.dx + c.w + frame.cx,
                       work.top + c.dy + c.h + frame.cy};
        // Clears earlier bits so each case checks only its own DPI change.
        window_take_changes(w);
        EXPECT_EQ(SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), reinterpret_cast<LPARAM>(&suggested)), 0);
        EXPECT_FLOAT_EQ(w.dpi_scale, float(c.dpi) / 96.0f);
        EXPECT_TRUE(window_take_changes(w) & change_dpi);
        RECT now;
        GetWindowRect(hwnd, &now);
        EXPECT_GE(now.left, work.left);
        EXPECT_GE(now.top, work.top);
        EXPECT_LE(now.right, work.right);
        EXPECT_LE(now.bottom, work.bottom);
        // The client keeps the suggested size where the area has room for it.
        const int room_w = work_w - frame.cx, room_h = work_h - frame.cy;
        EXPECT_EQ(now.right - now.left - frame.cx, std::min(c.w, room_w));
        EXPECT_EQ(now.bottom - now.top - frame.cy, std::min(c.h, room_h));
        // The content's scale: the new DPI's where the smallest size fits,
        // else the largest whole DPI at which it does.
        const float s = w.content_scale, next = (s * 96.0f + 1.0f) / 96.0f;
        EXPECT_LE(s, float(c.dpi) / 96.0f);
        EXPECT_LE(dpi_scaled(640, s), room_h);
        EXPECT_LE(dpi_scaled(940, s), room_w);
        // When the content scale was lowered, one DPI more must push 940 x 640 past the room, so
        // `s` is the largest whole DPI that fits.
        if (s < float(c.dpi) / 96.0f) {
            EXPECT_TRUE(dpi_scaled(640, next) > room_h || dpi_scaled(940, next) > room_w) << s;
        }
    }
    // After the 384 DPI case dpi_scale is 4, but 640 rows at 4 need 2560, so the content scale
    // must have dropped below it.
    EXPECT_LT(w.content_scale, 4.0f);
}

TEST(WindowProc, AMaximisedWindowTakesTheSuggestedRectangleOfADpiChange) {
    Test_Window t(0);
    ShowWindow(t.hwnd(), SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(t.hwnd()));
    RECT suggested;
    // The maximised rectangle reaches past the work area by the frame; it is still taken unchanged
    // rather than moved inside.
    GetWindowRect(t.hwnd(), &suggested);   // reaching past the work area by its frame
    EXPECT_EQ(t.send(WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested)), 0);
    RECT now;
    GetWindowRect(t.hwnd(), &now);
    EXPECT_TRUE(EqualRect(&now, &suggested)) << now.left << "," << now.top << " " << now.right << "," << now.bottom;
}

TEST(MakeWindow, ALargeWindowOpensCappedInsideTheWorkArea) {
    // 6000 x 5000 is asked for with no placement; the outer rectangle fills the work area exactly
    // and the client is that less the frame.
    Test_Window t(desc_of(0, 6000, 5000), false);
    HWND hwnd = t.hwnd();
    const RECT work = work_area_of(hwnd);
    RECT outer;
    GetWindowRect(hwnd, &outer);
    EXPECT_EQ(outer.left, work.left);
    EXPECT_EQ(outer.top, work.top);
    EXPECT_EQ(outer.right, work.right);
    EXPECT_EQ(outer.bottom, work.bottom);
    const SIZE frame = frame_at(hwnd, GetDpiForWindow(hwnd));
    EXPECT_EQ(t.w.width, work.right - work.left - frame.cx);
    EXPECT_EQ(t.w.height, work.bottom - work.top - frame.cy);
}

TEST(WindowProc, AltAloneEntersNoMenuLoop) {
    Test_Window t(0);
    // Both the keyboard-menu command and a system character return 0 from the procedure.
    EXPECT_EQ(t.send(WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
    EXPECT_EQ(t.send(WM_SYSCHAR, 'f', 0), 0);
}

TEST(WindowProc, PostedCharactersJoinSurrogatePairs) {
    Test_Window t(0);
    const WPARAM units[] = {0xD83D, 0xDE00, 'a', 0xD83D, 'x', 0xDE00, 0x0D};
    // The repeat count of 1 goes in lParam. Expected: the pair joins to 0x1F600; the high half
    // before 'x' is forgotten, so the later low half is dropped; 0x0D is a control character and
    // is dropped.
    for (WPARAM u : units) PostMessageW(t.hwnd(), WM_CHAR, u, 1);
    window_pump();
    std::vector<int32_t> text;
    for (const Input_Event& e : t.take_events()) {
        EXPECT_EQ(e.kind, Input_Event_Kind::Text);
        text.push_back(e.code_point);
    }
    EXPECT_EQ(text, (std::vector<int32_t>{0x1F600, 'a', 'x'}));
}

TEST(WindowProc, KeyMessagesGiveKeys) {
    Test_Window t(0);
    struct Case {
        UINT msg;
        WPARAM vk;
        LPARAM lp;
        Input_Event_Kind kind;
        Key key;
    };
    // Bits 16 to 23 of lParam hold the scan code, bit 24 marks an extended key and bit 30 an
    // earlier down state, which makes a Key_Repeat.
    const LPARAM extended = LPARAM(1) << 24, repeat = LPARAM(1) << 30;
    const Case cases[] = {
        {WM_KEYDOWN, 'Q', 0x10 << 16, Input_Event_Kind::Key_Down, Key::Q},
        {WM_KEYUP, 'Q', 0x10 << 16, Input_Event_Kind::Key_Up, Key::Q},
        {WM_KEYDOWN, 'Q', (0x10 << 16) | repeat, Input_Event_Kind::Key_Repeat, Key::Q},
        {WM_KEYDOWN, VK_SHIFT, 0x2A << 16, Input_Event_Kind::Key_Down, Key::Left_Shift},
        {WM_KEYDOWN, VK_SHIFT, 0x36 << 16, Input_Event_Kind::Key_Down, Key::Right_Shift},
        {WM_KEYDOWN, VK_CONTROL, (0x1D << 16) | extended, Input_Event_Kind::Key_Down, Key::Right_Ctrl},
        {WM_KEYDOWN, VK_RETURN, (0x1C << 16) | extended, Input_Event_Kind::Key_Down, Key::Kp_Enter},
        {WM_KEYDOWN, VK_RETURN, 0x1C << 16, Input_Event_Kind::Key_Down, Key::Enter},
        {WM_SYSKEYDOWN, VK_MENU, 0x38 << 16, Input_Event_Kind::Key_Down, Key::Left_Alt},
        {WM_SYSKEYUP, VK_MENU, (0x38 << 16) | extended, Input_Event_Kind::Key_Up, Key::Right_Alt},
    };
    for (const Case& c : cases) {
        t.send(c.msg, c.vk, c.lp);
        std::vector<Input_Event> e = t.take_events();
        ASSERT_EQ(e.size(), 1u) << "vk " << c.vk;
        EXPECT_EQ(e[0].kind, c.kind) << "vk " << c.vk;
        EXPECT_EQ(e[0].key, c.key) << "vk " << c.vk;
    }
    // VK_CLEAR maps to no Key, so the message queues nothing.
    t.send(WM_KEYDOWN, VK_CLEAR, 0);
    EXPECT_TRUE(t.take_events().empty()) << "a key without a Key makes no event";
}

TEST(WindowProc, MouseButtonsCaptureAndWheel) {
    Test_Window t(0);
    EXPECT_EQ(t.send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20)), 0);
    EXPECT_EQ(GetCapture(), t.hwnd());
    // Capture lasts while any button is held: releasing the left with the right still down keeps
    // it, and releasing the right frees it.
    t.send(WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 0);
    t.send(WM_LBUTTONUP, MK_RBUTTON, 0);
    EXPECT_EQ(GetCapture(), t.hwnd()) << "the right button is still held";
    t.send(WM_RBUTTONUP, 0, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    // An X button message returns TRUE; XBUTTON2 maps to Mouse_Button::Forward.
    EXPECT_EQ(t.send(WM_XBUTTONDOWN, MAKEWPARAM(MK_XBUTTON2, XBUTTON2), 0), TRUE);
    // The wheel delta is the high word of wParam: 30 / 120 gives 0.25 notch vertically, and -240
    // gives -2 on the horizontal axis.
    t.send(WM_MOUSEWHEEL, MAKEWPARAM(0, 30), 0);
    t.send(WM_MOUSEHWHEEL, MAKEWPARAM(0, WORD(-240)), 0);
    std::vector<Input_Event> e = t.take_events();
    // Seven events: left down, right down, left up, right up, forward down, vertical wheel,
    // horizontal wheel.
    ASSERT_EQ(e.size(), 7u);
    EXPECT_EQ(e[0].kind, Input_Event_Kind::Mouse_Down);
    EXPECT_EQ(e[0].button, Mouse_Button::Left);
    EXPECT_EQ(e[1].button, Mouse_Button::Right);
    EXPECT_EQ(e[3].kind, Input_Event_Kind::Mouse_Up);
    EXPECT_EQ(e[3].button, Mouse_Button::Right);
    EXPECT_EQ(e[4].button, Mouse_Button::Forward);
    EXPECT_EQ(e[5].kind, Input_Event_Kind::Wheel);
    EXPECT_FLOAT_EQ(e[5].y, 0.25f) << "a high-resolution wheel step is kept";
    EXPECT_FLOAT_EQ(e[6].x, -2.0f);
}

TEST(WindowProc, FocusLossQueuesFocusLost) {
    Test_Window t(0);
    window_take_changes(t.w);
    t.send(WM_SETFOCUS, 0, 0);
    t.send(WM_KILLFOCUS, 0, 0);
    // Both focus bits are set, but only the loss queues an event; gaining the focus queues none.
    EXPECT_EQ(window_take_changes(t.w), change_focus_gained | change_focus_lost);
    std::vector<Input_Event> e = t.take_events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, Input_Event_Kind::Focus_Lost);
}

TEST(WindowProc, PostedKeysFoldIntoTheFrameState) {
    Test_Window t(0);
    PostMessageW(t.hwnd(), WM_KEYDOWN, 'A', 0x1E << 16);
    // The release has bits 30 and 31 set (previously down, now going up), with the same scan code
    // as the press.
    PostMessageW(t.hwnd(), WM_KEYUP, 'A', (0x1E << 16) | (LPARAM(1) << 30) | (LPARAM(1) << 31));
    window_pump();
    Input_State s{};
    Pad_Poll pads;
    // A pad reader that returns 1 for any pad, so input_update has one to call.
    pads.read = [](int, Pad_State*) { return 1; };
    input_update(t.w, s, pads);
    // Press and release in one frame both show in the key's state, and input_update drains the
    // event queue.
    EXPECT_EQ(s.keys[int(Key::A)], input_pressed | input_released);
    EXPECT_TRUE(t.w.events.empty());
}

TEST(MakeWindow, ClientSizeStylesAndMinimumSize) {
    {
        Test_Window framed(0, 320, 200);
        RECT c;
        GetClientRect(framed.hwnd(), &c);
        EXPECT_EQ(c.right, 320);
        EXPECT_EQ(c.bottom, 200);
        EXPECT_EQ(framed.w.width, 320);
        EXPECT_TRUE(framed.w.framed);
        LONG_PTR style = GetWindowLongPtrW(framed.hwnd(), GWL_STYLE);
        // A window without flags gets the full overlapped style, and its client is exactly the
        // requested 320 x 200.
        EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    }
    {
        Test_Window fixed(window_fixed_size);
        LONG_PTR style = GetWindowLongPtrW(fixed.hwnd(), GWL_STYLE);
        EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
    }
    {
        Test_Window borderless(window_borderless, 320, 200);
        RECT r;
        GetWindowRect(borderless.hwnd(), &r);
        EXPECT_EQ(r.right - r.left, 320) << "outer size = client size";
        EXPECT_FALSE(borderless.w.framed);
        // Minimums set on the record's desc after creation are still reported by WM_GETMINMAXINFO.
        borderless.w.desc.min_width = 200;
        borderless.w.desc.min_height = 100;
        MINMAXINFO info{};
        EXPECT_EQ(borderless.send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
        EXPECT_EQ(info.ptMinTrackSize.x, 200);
        EXPECT_EQ(info.ptMinTrackSize.y, 100);
    }
    int ow = 0, oh = 0;
    // With a frame the outer size exceeds the client; with window_borderless it equals the client
    // even when given the overlapped style.
    outer_size(0, WS_OVERLAPPEDWINDOW, 320, 200, 96, ow, oh);
    EXPECT_GT(ow, 320);
    EXPECT_GT(oh, 200);
    outer_size(window_borderless, WS_OVERLAPPEDWINDOW, 320, 200, 96, ow, oh);
    EXPECT_EQ(ow, 320);
}

TEST(WideZ, TurnsSlashesAndEndsWithNul) {
    // The second argument turns '/' into '\\'; without it slashes stay. The result ends with a NUL
    // at size(), and empty input gives an empty string.
    std::wstring path = wide_z("C:/games/h\xC3\xA9/x.exe", true);
    EXPECT_EQ(path, L"C:\\games\\h\u00e9\\x.exe");
    EXPECT_EQ(path.c_str()[path.size()], L'\0');
    EXPECT_EQ(wide_z("a/b"), L"a/b");
    EXPECT_EQ(wide_z("", true).size(), 0u);
}

}  // namespace
