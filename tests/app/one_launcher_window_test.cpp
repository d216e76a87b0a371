// On Windows a second launcher brings the running one's window to the
// front: here a window of the launcher's kind and title that the test
// makes and minimises or covers with another program's window, while a
// first launcher holds the data folder. Under wine, also with a window
// manager, which alone decides what X shows on top and active.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "engine/kt_system/window.h"
#include "launcher/app/cli.h"
#include "tests/app/one_launcher.h"
#include "tests/support/wine_host.h"

namespace {

// While a first launcher holds the data folder, a second one started as a
// window ends as a second one does; true when `forward()` held once it had
// ended. This process's windows answer their messages meanwhile.
template <typename Forward>
bool second_launcher_brings_forward(const Launcher_Box& box, Forward forward) {
    Child* first = box.start_held_import("a");
    if (!first) return false;
    std::string err;
    Child* second = start_program(box.exe, {}, box.env("a", true), box.tmp.path, err);
    EXPECT_NE(second, nullptr) << err;
    uint32_t code = 0;
    const bool brought = second && poll_until([&] {
        window_pump();
        return child_ended(second, code) && forward();
    });
    if (second) {
        Run_Result r = finish_program(second);
        EXPECT_EQ(r.code, cli_exit_busy) << r.out;
    }
    Run_Result import = box.finish_import(first);
    EXPECT_EQ(import.code, 0) << import.out;
    return brought;
}

}  // namespace

TEST(OneLauncherWindow, ASecondWindowBringsTheRunningOneForward) {
    Launcher_Box box;
    ASSERT_FALSE(box.exe.empty());
    static Window running;
    Window_Desc desc;
    desc.title = "Quillmarsh";
    desc.width = 400;
    desc.height = 300;
    std::string err;
    ASSERT_TRUE(make_window(running, desc, nullptr, nullptr, &err)) << err;
    HWND hwnd = static_cast<HWND>(running.native);
    ShowWindow(hwnd, SW_MINIMIZE);
    ASSERT_TRUE(poll_until([&] {
        window_pump();
        return IsIconic(hwnd) != 0;
    }));

    EXPECT_TRUE(second_launcher_brings_forward(box, [&] { return !IsIconic(hwnd); }));
    destroy_window(running);
}

namespace {

// What a command of the machine wine runs on printed; empty when it could
// not be run.
std::string host_output(const std::string& command) {
    std::string out;
    return wine_host_run(command, out) ? out : std::string();
}

// The first line's text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The X window of that exact title (a number in decimal, as xdotool gives
// it), once there is exactly one.
std::string x_window_named(const std::string& title) {
    const std::string out = host_output("xdotool search --name '^" + title + "$'");
    return out.find('\n') + 1 == out.size() ? first_line(out) : std::string();
}

// The window the window manager has made active, and the one on top of all
// it manages.
std::string x_active() { return first_line(host_output("xdotool getactivewindow")); }
std::string x_top() {
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x600001, 0x800001", the top one last.
    const std::string out = host_output("xprop -root _NET_CLIENT_LIST_STACKING");
    size_t last = out.rfind("0x");
    return last == std::string::npos ? std::string() : std::to_string(std::strtoul(out.c_str() + last, nullptr, 16));
}

// Whether a window manager runs: the window it names on the root window is
// there (the name stays behind when it has ended).
bool x_window_manager() {
    return host_output("xprop -id $(xprop -root _NET_SUPPORTING_WM_CHECK | sed 's/.* //') _NET_WM_NAME")
                   .find("_NET_WM_NAME(") != std::string::npos;
}

// A window manager (openbox) on the test's X server while it lives. Gone,
// it leaves the root window as it found it (what it wrote there would
// tell the display's next programs of a window manager).
struct Window_Manager {
    bool running = false;
    Window_Manager() { running = wine_host_start("exec openbox") && poll_until(x_window_manager); }
    ~Window_Manager() {
        if (!running || !wine_host_start("openbox --exit")) return;
        poll_until([] { return !x_window_manager(); });
        host_output("for p in $(xprop -root | grep -o '^_NET_[A-Z_]*\\|^_OB_[A-Z_]*' | sort -u); do "
                    "xprop -root -remove $p; done");
    }
};

bool have_host_tools() {
    return host_output("for t in openbox xdotool xprop; do command -v $t; done | wc -l").find('3') == 0;
}

}  // namespace

// Under a window manager, the running window comes forward whether it was
// minimised or covered by another program's window: it is on top and the
// active one once the second launcher has ended.
TEST(OneLauncherWindow, UnderAWindowManagerTheRunningOneComesForward) {
    if (wine_unix_name("C:\\").empty()) GTEST_SKIP() << "not under wine";
    if (!have_host_tools()) GTEST_SKIP() << "openbox, xdotool or xprop is missing";
    Launcher_Box box;
    ASSERT_FALSE(box.exe.empty());
    Window_Manager manager;
    ASSERT_TRUE(manager.running) << "openbox did not start";
    // The running window is a window of the launcher's kind and title in a
    // program started once the window manager is there (one this process
    // made just after openbox had started came out at its smallest size,
    // never shown); another program's window covers it.
    const std::string demo = host_path(QM_WINDOW_DEMO);
    std::string err;
    Child* running = start_program(demo, {"--title", "Quillmarsh", "--size", "400x300"}, {}, box.tmp.path, err);
    ASSERT_NE(running, nullptr) << err;
    HWND hwnd = nullptr;
    std::string mine;
    ASSERT_TRUE(poll_until([&] {
        hwnd = FindWindowW(nullptr, L"Quillmarsh");
        return hwnd && !(mine = x_window_named("Quillmarsh")).empty() && x_active() == mine;
    }));

    struct Case {
        const char* what;
        bool minimised;
    };
    for (const Case& c : {Case{"covered by another program's window", false}, Case{"minimised", true}}) {
        // Another program's window, larger and over it, is the active one.
        Child* cover = start_program(demo, {"--title", "Cover", "--size", "800x600"}, {}, box.tmp.path, err);
        ASSERT_NE(cover, nullptr) << err;
        std::string other;
        EXPECT_TRUE(poll_until([&] {
            other = x_window_named("Cover");
            return !other.empty() && x_active() == other && x_top() == other;
        })) << c.what;
        if (c.minimised) {
            ShowWindow(hwnd, SW_MINIMIZE);
            EXPECT_TRUE(poll_until([&] { return IsIconic(hwnd) != 0; })) << c.what;
        }

        EXPECT_TRUE(second_launcher_brings_forward(box, [&] { return x_active() == mine && x_top() == mine; }))
                << c.what << ": active " << x_active() << ", on top " << x_top() << ", the running one " << mine;
        EXPECT_FALSE(IsIconic(hwnd)) << c.what;
        child_terminate(cover, 1);
        finish_program(cover);
    }
    child_terminate(running, 1);
    finish_program(running);
}
