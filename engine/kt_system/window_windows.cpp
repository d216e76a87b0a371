// The window on Windows: one Win32 window of the class "KtSystemWindow" per
// `Window`, found by the window procedure through the window's user-data
// slot. Borderless windows do their own non-client work: no system frame,
// their own resize edges and a caption area the application decides.
#include "engine/kt_system/window.h"

#include <algorithm>

#include "engine/kt_system/vk_codes.h"
#include "engine/kt_system/win_util.h"

static_assert(vk::return_ == VK_RETURN && vk::shift == VK_SHIFT && vk::rshift == VK_RSHIFT);
static_assert(vk::f24 == VK_F24 && vk::numpad9 == VK_NUMPAD9 && vk::apps == VK_APPS && vk::scroll == VK_SCROLL);
static_assert(vk::oem_1 == VK_OEM_1 && vk::oem_7 == VK_OEM_7 && vk::snapshot == VK_SNAPSHOT);

namespace {

const wchar_t class_name[] = L"KtSystemWindow";
bool class_registered = false;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

bool register_class(std::string* err) {
    if (class_registered) return true;
    // Per-monitor DPI awareness, version 2; older systems keep their own.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = class_name;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        if (err) *err = "cannot register the window class: " + win_error_text(GetLastError());
        return false;
    }
    class_registered = true;
    return true;
}

// Asks a window of this class, in any process, to come forward
// (window_bring_forward).
UINT come_forward_message() {
    static const UINT message = RegisterWindowMessageW(L"KtSystemWindow-come-forward");
    return message;
}

// Under wine the window is an X window, and only the X window manager puts
// it on top and makes it the active one. Wine asks it nothing when a window
// is made the foreground one; a window manager activates a window when it
// is shown (mapped) again.
bool under_wine() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// The window restored when minimised, on top and the foreground one, as a
// second start of the program asked.
void come_forward(HWND hwnd) {
    if (IsIconic(hwnd)) {
        ShowWindow(hwnd, SW_RESTORE);
    } else if (under_wine()) {
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW);
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    } else {
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    SetForegroundWindow(hwnd);
}

Window* window_of(HWND hwnd) { return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }
HWND hwnd_of(const Window& w) { return static_cast<HWND>(w.native); }

DWORD style_for(uint8_t flags) {
    DWORD style = (flags & window_borderless) ? WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX
                                              : WS_OVERLAPPEDWINDOW;
    if (flags & window_fixed_size) style &= ~DWORD(WS_THICKFRAME | WS_MAXIMIZEBOX);
    return style;
}

// The frame and title bar of a window of that style at `dpi` (0 = the
// system's DPI); none when borderless.
Frame_Edges frame_edges(uint8_t flags, DWORD style, UINT dpi) {
    if (flags & window_borderless) return {};
    RECT r{0, 0, 0, 0};
    if (dpi) {
        AdjustWindowRectExForDpi(&r, style, FALSE, 0, dpi);
    } else {
        AdjustWindowRectEx(&r, style, FALSE, 0);
    }
    return {-r.left, -r.top, r.right, r.bottom};
}

// The window's size and place on the work area of `monitor` at `dpi`: the
// description's sizes, or a client size to keep (`keep_w` x `keep_h`, 0 =
// none); its outer corner at `at` when given, else centred. `known` is
// false when the monitor's work area cannot be read: then nothing is
// capped, and the place means nothing.
Window_Fit fit_on_monitor(const Window& w, DWORD style, UINT dpi, HMONITOR monitor, const POINT* at, int keep_w,
                          int keep_h, bool& known) {
    Fit_Request q;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    known = monitor && GetMonitorInfoW(monitor, &info);
    if (known) {
        const RECT& r = info.rcWork;
        q.work = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    } else {
        q.work = {-(1 << 23), -(1 << 23), 1 << 24, 1 << 24};
    }
    q.frame = frame_edges(w.desc.flags, style, dpi);
    q.scale = w.desc.scale_with_dpi ? float(dpi ? dpi : 96) / 96.0f : 1.0f;
    q.width = w.desc.width;
    q.height = w.desc.height;
    q.min_width = w.desc.min_width;
    q.min_height = w.desc.min_height;
    q.keep_width = keep_w;
    q.keep_height = keep_h;
    if (at) {
        q.placed = true;
        q.x = at->x;
        q.y = at->y;
    }
    return window_fit(q);
}

// The scale the content is drawn at, from a fit at the window's DPI.
float content_scale_of(const Window& w, const Window_Fit& fit) {
    return w.desc.scale_with_dpi ? fit.scale : std::max(1.0f, w.dpi_scale);
}

int window_dpi(HWND hwnd) {
    UINT dpi = GetDpiForWindow(hwnd);
    return dpi < 96 ? 96 : int(dpi);
}

HCURSOR load_cursor(const Window& w) {
    if (w.cursor_hidden) return nullptr;
    switch (w.cursor) {
    case Cursor::Arrow: return LoadCursorW(nullptr, IDC_ARROW);
    case Cursor::Hand: return LoadCursorW(nullptr, IDC_HAND);
    case Cursor::Text: return LoadCursorW(nullptr, IDC_IBEAM);
    case Cursor::Crosshair: return LoadCursorW(nullptr, IDC_CROSS);
    case Cursor::Resize_Horizontal: return LoadCursorW(nullptr, IDC_SIZEWE);
    }
    return nullptr;
}

void queue_move(Window& w, int x, int y) {
    Input_Event e;
    e.kind = Input_Event_Kind::Mouse_Move;
    e.x = float(x);
    e.y = float(y);
    queue_input(w, e);
}

int lp_x(LPARAM lp) { return int(short(LOWORD(lp))); }
int lp_y(LPARAM lp) { return int(short(HIWORD(lp))); }

LRESULT key_message(Window& w, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Input_Event_Kind kind = Input_Event_Kind::Key_Up;
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) {
        kind = (lp & (LPARAM(1) << 30)) ? Input_Event_Kind::Key_Repeat : Input_Event_Kind::Key_Down;
    }
    unsigned code = unsigned(wp);
    unsigned shift_vk = code == VK_SHIFT ? MapVirtualKeyW(UINT((lp >> 16) & 0xFF), MAPVK_VSC_TO_VK_EX) : 0;
    Key key = key_from_vk(code, (lp >> 24) & 1, shift_vk);
    if (key != Key::None) queue_input(w, kind, key);
    if (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) return DefWindowProcW(hwnd, msg, wp, lp);
    return 0;
}

LRESULT button_message(Window& w, HWND hwnd, UINT msg, WPARAM wp) {
    Mouse_Button button = Mouse_Button::Left;
    bool down = false;
    switch (msg) {
    case WM_LBUTTONDOWN: down = true; [[fallthrough]];
    case WM_LBUTTONUP: button = Mouse_Button::Left; break;
    case WM_RBUTTONDOWN: down = true; [[fallthrough]];
    case WM_RBUTTONUP: button = Mouse_Button::Right; break;
    case WM_MBUTTONDOWN: down = true; [[fallthrough]];
    case WM_MBUTTONUP: button = Mouse_Button::Middle; break;
    case WM_XBUTTONDOWN: down = true; [[fallthrough]];
    default: {   // WM_XBUTTONUP
        WORD x = HIWORD(wp);
        button = x == XBUTTON1 ? Mouse_Button::Back : x == XBUTTON2 ? Mouse_Button::Forward : Mouse_Button::Extra;
        break;
    }
    }
    if (down) {
        queue_input(w, Input_Event_Kind::Mouse_Down, Key::None, button);
        SetCapture(hwnd);
    } else {
        queue_input(w, Input_Event_Kind::Mouse_Up, Key::None, button);
        if (!(wp & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2))) ReleaseCapture();
    }
    return (msg == WM_XBUTTONDOWN || msg == WM_XBUTTONUP) ? TRUE : 0;
}

LRESULT hit_test(Window& w, HWND hwnd, LPARAM lp) {
    POINT p{lp_x(lp), lp_y(lp)};
    ScreenToClient(hwnd, &p);
    switch (window_hit(w, p.x, p.y, window_dpi(hwnd), IsZoomed(hwnd) != 0)) {
    case Hit::Client: return HTCLIENT;
    case Hit::Caption: return HTCAPTION;
    case Hit::Left: return HTLEFT;
    case Hit::Right: return HTRIGHT;
    case Hit::Top: return HTTOP;
    case Hit::Bottom: return HTBOTTOM;
    case Hit::Top_Left: return HTTOPLEFT;
    case Hit::Top_Right: return HTTOPRIGHT;
    case Hit::Bottom_Left: return HTBOTTOMLEFT;
    case Hit::Bottom_Right: return HTBOTTOMRIGHT;
    }
    return HTCLIENT;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
        auto* w = static_cast<Window*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
        if (w) w->native = hwnd;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    Window* found = window_of(hwnd);
    if (!found) return DefWindowProcW(hwnd, msg, wp, lp);
    Window& w = *found;
    bool borderless = (w.desc.flags & window_borderless) != 0;
    if (msg == come_forward_message()) {
        come_forward(hwnd);
        return 0;
    }

    switch (msg) {
    case WM_NCDESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_SIZE:
        if (wp == SIZE_MINIMIZED) {
            if (!w.minimised) w.changes |= change_minimised;
            w.minimised = true;
        } else {
            if (w.minimised) {
                w.minimised = false;
                w.changes |= change_restored;
            }
            w.maximised = wp == SIZE_MAXIMIZED;
            int width = LOWORD(lp), height = HIWORD(lp);
            if (width != w.width || height != w.height) {
                w.width = width;
                w.height = height;
                w.changes |= change_resized;
            }
        }
        return 0;
    case WM_SETFOCUS:
        w.focused = true;
        w.changes |= change_focus_gained;
        return 0;
    case WM_KILLFOCUS:
        w.focused = false;
        w.changes |= change_focus_lost;
        queue_input(w, Input_Event_Kind::Focus_Lost);
        return 0;
    case WM_CLOSE:
        w.close_requested = true;
        w.changes |= change_close;
        return 0;
    case WM_PAINT:
        // The picture is drawn by the renderer: the next frame draws it.
        ValidateRect(hwnd, nullptr);
        w.changes |= change_exposed;
        return 0;
    case WM_ERASEBKGND:
        if (w.brush) {
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect(reinterpret_cast<HDC>(wp), &r, static_cast<HBRUSH>(w.brush));
        }
        return 1;
    case WM_SETCURSOR:
        if (LOWORD(lp) == HTCLIENT) {
            SetCursor(load_cursor(w));
            return 1;
        }
        break;
    case WM_GETMINMAXINFO:
        if (w.desc.min_width > 0 || w.desc.min_height > 0) {
            int ow = 0, oh = 0, dpi = window_dpi(hwnd);
            float scale = w.desc.scale_with_dpi ? w.content_scale : 1.0f;
            outer_size(w.desc.flags, DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)), dpi_scaled(w.desc.min_width, scale),
                       dpi_scaled(w.desc.min_height, scale), unsigned(dpi), ow, oh);
            auto* info = reinterpret_cast<MINMAXINFO*>(lp);
            info->ptMinTrackSize.x = ow;
            info->ptMinTrackSize.y = oh;
        }
        return 0;
    case WM_NCCALCSIZE:
        if (!borderless) break;
        if (wp && IsZoomed(hwnd)) {
            // A maximised window reaches past the monitor by its frame: keep
            // the content on screen.
            UINT dpi = UINT(window_dpi(hwnd));
            int pad = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
            int dx = pad + GetSystemMetricsForDpi(SM_CXFRAME, dpi);
            int dy = pad + GetSystemMetricsForDpi(SM_CYFRAME, dpi);
            RECT& r = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0];
            r.left += dx;
            r.right -= dx;
            r.top += dy;
            r.bottom -= dy;
        }
        return 0;
    case WM_NCHITTEST:
        if (!borderless) break;
        return hit_test(w, hwnd, lp);
    case WM_NCMOUSEMOVE:
        if (borderless) {
            POINT p{lp_x(lp), lp_y(lp)};
            ScreenToClient(hwnd, &p);
            queue_move(w, p.x, p.y);
        }
        break;
    case WM_DPICHANGED: {
        const UINT dpi = HIWORD(wp);
        w.dpi_scale = float(dpi) / 96.0f;
        w.changes |= change_dpi;
        // The suggested rectangle, kept inside the work area of the monitor
        // it lies on, and the content's scale for that monitor. A
        // fullscreen or maximised window covers its monitor: it takes the
        // rectangle as it is.
        const RECT* r = reinterpret_cast<const RECT*>(lp);
        const DWORD style = DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE));
        const Frame_Edges e = frame_edges(w.desc.flags, style, dpi);
        const POINT at{r->left, r->top};
        bool known = false;
        Window_Fit fit = fit_on_monitor(w, style, dpi, MonitorFromRect(r, MONITOR_DEFAULTTONEAREST), &at,
                                        std::max(1, int(r->right - r->left) - e.left - e.right),
                                        std::max(1, int(r->bottom - r->top) - e.top - e.bottom), known);
        w.content_scale = content_scale_of(w, fit);
        if (w.fullscreen || IsZoomed(hwnd)) {
            fit.x = r->left;
            fit.y = r->top;
            fit.outer_width = r->right - r->left;
            fit.outer_height = r->bottom - r->top;
        }
        SetWindowPos(hwnd, nullptr, fit.x, fit.y, fit.outer_width, fit.outer_height, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_MOUSELEAVE:
        w.hovered = false;
        return 0;
    case WM_SYSCHAR:
        if (wp == ' ') break;   // Alt+Space opens the system menu
        return 0;
    case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == SC_KEYMENU && lp == 0) return 0;   // Alt or F10 alone: no menu loop
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return key_message(w, hwnd, msg, wp, lp);
    case WM_CHAR:
        window_text_unit(w, uint16_t(wp));
        return 0;
    case WM_MOUSEMOVE:
        if (!w.hovered) {
            w.hovered = true;
            TRACKMOUSEEVENT track{};
            track.cbSize = sizeof track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = hwnd;
            TrackMouseEvent(&track);
        }
        queue_move(w, lp_x(lp), lp_y(lp));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
        return button_message(w, hwnd, msg, wp);
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        Input_Event e;
        e.kind = Input_Event_Kind::Wheel;
        float notches = wheel_notches(int(short(HIWORD(wp))));
        (msg == WM_MOUSEWHEEL ? e.y : e.x) = notches;
        queue_input(w, e);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void outer_size(uint8_t flags, uint32_t style, int width, int height, unsigned dpi, int& outer_w, int& outer_h) {
    const Frame_Edges e = frame_edges(flags, style, dpi);
    outer_w = width + e.left + e.right;
    outer_h = height + e.top + e.bottom;
}

bool window_system_start(std::string* err) { return register_class(err); }

bool make_window(Window& w, const Window_Desc& desc, const int* x, const int* y, std::string* err) {
    if (!register_class(err)) return false;
    w = Window{};
    w.desc = desc;
    HINSTANCE module = GetModuleHandleW(nullptr);
    w.module = module;
    uint8_t flags = desc.flags;
    DWORD style = style_for(flags);
    DWORD ex_style = (flags & window_topmost) ? WS_EX_TOPMOST : 0;
    int cw = desc.width < 1 ? 1 : desc.width;
    int ch = desc.height < 1 ? 1 : desc.height;
    int ow = cw, oh = ch;
    outer_size(flags, style, cw, ch, 0, ow, oh);
    int px = (x && y) ? *x : CW_USEDEFAULT;
    int py = (x && y) ? *y : CW_USEDEFAULT;
    std::wstring title = wide_z(desc.title);
    HWND hwnd = CreateWindowExW(ex_style, class_name, title.c_str(), style, px, py, ow, oh, nullptr, nullptr,
                                module, &w);
    if (!hwnd) {
        if (err) *err = "cannot create the window: " + win_error_text(GetLastError());
        return false;
    }
    w.native = hwnd;
    UINT dpi = GetDpiForWindow(hwnd);
    w.dpi_scale = float(dpi ? dpi : 96) / 96.0f;
    // Its size at the monitor's DPI, within that monitor's work area.
    const POINT at{px, py};
    bool known = false;
    Window_Fit fit = fit_on_monitor(w, style, dpi, MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST),
                                    (x && y) ? &at : nullptr, 0, 0, known);
    w.content_scale = content_scale_of(w, fit);
    SetWindowPos(hwnd, nullptr, fit.x, fit.y, fit.outer_width, fit.outer_height,
                 (known ? 0 : SWP_NOMOVE) | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(hwnd, &client);
    w.width = client.right - client.left;
    w.height = client.bottom - client.top;
    w.minimised = w.maximised = false;
    w.framed = !(flags & window_borderless);
    w.close_requested = false;
    w.focused = GetForegroundWindow() == hwnd;
    if (desc.has_bg && !w.brush) w.brush = CreateSolidBrush(RGB(desc.bg_r, desc.bg_g, desc.bg_b));

    bool shown = false;
    if ((flags & window_no_activate) && !(flags & window_start_hidden)) {
        SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
        shown = true;
    } else if (!(flags & window_start_hidden)) {
        ShowWindow(hwnd, (flags & window_start_maximised) ? SW_SHOWMAXIMIZED : SW_SHOW);
        shown = true;
    }
    if (shown && w.brush) UpdateWindow(hwnd);
    if (flags & window_start_fullscreen) enter_fullscreen(w);
    w.changes = 0;
    w.events.clear();
    return true;
}

void destroy_window(Window& w) {
    if (w.native) DestroyWindow(hwnd_of(w));
    if (w.brush) DeleteObject(static_cast<HBRUSH>(w.brush));
    w = Window{};
}

void window_pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void window_wait(int64_t ms) {
    if (ms <= 0) return;
    const DWORD wait = ms >= int64_t(INFINITE) ? INFINITE - 1 : DWORD(ms);
    // Input already seen by an earlier peek counts too: nothing waits on it.
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void enter_fullscreen(Window& w) {
    HWND hwnd = hwnd_of(w);
    if (w.fullscreen || !hwnd) return;
    LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
    style &= ~LONG_PTR(WS_POPUP | WS_VISIBLE | WS_OVERLAPPEDWINDOW);
    style |= WS_POPUP | WS_VISIBLE;
    SetWindowLongPtrW(hwnd, GWL_STYLE, style);
    const RECT& r = info.rcMonitor;
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    w.fullscreen = true;
    w.framed = false;
}

bool window_system_on_display() { return true; }

bool message_box(const std::string& title, const std::string& text, Box_Kind kind) {
    const UINT icon = kind == Box_Kind::Information ? MB_ICONINFORMATION : MB_ICONERROR;
    return MessageBoxW(nullptr, wide_z(text).c_str(), wide_z(title).c_str(), MB_OK | icon) != 0;
}

bool window_bring_forward(const std::string& title) {
    HWND hwnd = FindWindowW(class_name, wide_z(title).c_str());
    if (!hwnd) return false;
    // This process is the one the player started last, so the system lets
    // it hand the foreground on: to the window's own process, which then
    // comes forward itself (come_forward), and to the window from here, for
    // a process that does not answer its messages. Only posted: such a
    // process must not hold this one up.
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process) AllowSetForegroundWindow(process);
    // The foreground alone does not restore a minimised window.
    if (IsIconic(hwnd)) ShowWindowAsync(hwnd, SW_RESTORE);
    PostMessageW(hwnd, come_forward_message(), 0, 0);
    SetForegroundWindow(hwnd);
    return true;
}

void window_apply_cursor(Window& w) {
    if (w.hovered) SetCursor(load_cursor(w));
}
