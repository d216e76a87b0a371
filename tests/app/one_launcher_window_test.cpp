// On Windows a second launcher brings the running one's window to the
// front: here a window of the launcher's kind and title that the test
// makes and minimises, while a first launcher holds the data folder.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine/kt_system/window.h"
#include "launcher/app/cli.h"
#include "tests/app/one_launcher.h"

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

    Child* first = box.start_held_import("a");
    ASSERT_NE(first, nullptr);
    Child* second = start_program(box.exe, {}, box.env("a", true), box.tmp.path, err);
    ASSERT_NE(second, nullptr) << err;
    // This window answers its messages while the second launcher runs.
    uint32_t code = 0;
    EXPECT_TRUE(poll_until([&] {
        window_pump();
        return child_ended(second, code) && !IsIconic(hwnd);
    }));
    Run_Result r = finish_program(second);
    EXPECT_EQ(r.code, cli_exit_busy) << r.out;
    EXPECT_FALSE(IsIconic(hwnd));
    Run_Result import = box.finish_import(first);
    EXPECT_EQ(import.code, 0) << import.out;
    destroy_window(running);
}
