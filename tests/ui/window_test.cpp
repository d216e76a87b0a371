// The launcher's own window: quillmarsh-launcher started without an option
// under an X server of its own (the Windows build under wine), drawing with
// Vulkan on lavapipe with the validation layer, closing by itself after a
// number of frames and leaving its last frame as a PNG screenshot. The
// "Checking" task is held running by a stand-in FFmpeg that never answers,
// so the screenshot shows the window while a task runs.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/kt_render/vulkan/vulkan_backend.h"
#include "engine/kt_system/child.h"
#include "engine/kt_system/clock.h"
#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "engine/kt_system/window.h"
#include "launcher/core/bundle_data.h"
#include "launcher/core/i18n.h"
#include "launcher/gamebuild/build_id.h"
#include "launcher/gamebuild/game.h"
#include "launcher/gamebuild/run_game.h"
#include "launcher/ui/message_window.h"
#include "tests/support/png_read.h"
#include "tests/support/poll.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/text_contrast.h"
#include "tests/ui/ui_harness.h"
#ifndef _WIN32
#include "tests/support/x_lib.h"
#include "tests/support/x_resources.h"
#endif

namespace {

#ifdef _WIN32
constexpr bool on_windows = true;
constexpr char path_separator = ';';
#else
constexpr bool on_windows = false;
constexpr char path_separator = ':';
#endif

std::string build_dir() {
    std::string dir = env_get("QM_BINARY_DIR");
    return dir.empty() ? path_join({path_dir(exe_path()), "..", ".."}) : dir;
}

// Where the interface puts things in a 1080 x 760 window at scale 1, from
// a windowless frame of the same page with a task running.
struct Home_Places {
    Ui_Rect home_tab, build, clear_cache, cancel;
};

Home_Places home_places() {
    Ui_Harness h;
    h.world.task_running = true;
    h.world.game.ok = false;
    h.world.game.checked = false;
    h.frame();
    Home_Places at;
    if (const Trace_Item* t = h.find("Home", Widget_Kind::Tab)) at.home_tab = t->rect;
    if (const Trace_Item* t = h.find("Build")) at.build = t->rect;
    if (const Trace_Item* t = h.find("Clear Cache")) at.clear_cache = t->rect;
    if (const Trace_Item* t = h.find("Cancel")) at.cancel = t->rect;
    return at;
}

// The noise background: cool greys, blue above red.
bool background_colour(uint32_t rgb) {
    int r = int(rgb >> 16), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return r >= 140 && r <= 230 && g >= 170 && b >= 200 && b - r >= 15;
}

// One page in one language as the windowless frame draws it while the
// first check runs: the selected tab and the first drop-down of the page
// (Home has none: its Browse… button; the compiler list of Build Options
// depends on the computer and is passed over).
struct Page_Places {
    Ui_Rect tab, widget;
    bool widget_enabled = false;
};

Page_Places page_places(Page page, int lang) {
    language_set(lang);
    Ui_Harness h;
    h.world.task_running = true;
    h.world.game.ok = false;
    h.world.game.checked = false;
    h.app.shared.current_page = page;
    h.frame();
    h.frame();
    Page_Places at;
    if (const Trace_Item* t = h.find(page_labels[int(page)], Widget_Kind::Tab)) at.tab = t->rect;
    const int64_t content_top = at.tab.y + at.tab.h;
    for (const Trace_Item& t : h.app.ui.trace) {
        bool wanted = page == Page::Home ? t.kind == Widget_Kind::Button && t.label == "Browse…"
                                         : t.kind == Widget_Kind::Dropdown && t.id != "language" &&
                                               t.id != "compiler";   // a list only where compilers were found
        if (wanted && t.rect.y > content_top) {
            at.widget = t.rect;
            at.widget_enabled = t.enabled;
            break;
        }
    }
    language_set(0);
    return at;
}

// Pages and languages of the captures, as the launcher names the files.
constexpr const char* shot_languages[] = {"en", "ja", "de"};
constexpr const char* shot_pages[page_count] = {"home",          "cross_compile", "game_options",
                                                "build_options", "features",      "input_map"};

std::string launcher_path() {
    return path_join({path_dir(exe_path()), "..", "..", "launcher", QM_LAUNCHER});
}

// Where the stand-in FFmpeg notes itself when it starts: "PROCESS-ID
// START-TIME", a line each.
std::string stand_in_note(const Temp_Dir& tmp) { return path_join({tmp.path, "stand-ins.txt"}); }

// The launcher's surroundings for a run in `tmp`: its own data folder and
// home, and a stand-in FFmpeg first on the PATH that holds the first check
// running; the window closes after `frames` frames and writes its last one
// to `shot`.
void window_run_setup(const Temp_Dir& tmp, const std::string& shot, int frames) {
    const std::string bin = path_join({tmp.path, "bin"});
    ASSERT_TRUE(fs_make_dirs(bin));
    ASSERT_TRUE(fs_copy_file(path_join({path_dir(exe_path()), "..", "core", QM_TEST_CHILD}),
                             path_join({bin, on_windows ? "ffmpeg.exe" : "ffmpeg"})));
    fs_make_dirs(path_dir(shot));
    fs_remove_file(shot);
    static const std::string first_path = env_get("PATH");
    env_set("LOCALAPPDATA", path_join({tmp.path, "appdata"}));
    env_set("HOME", tmp.path);
    env_set("PATH", bin + path_separator + first_path);
    // The stand-in holds for longer than any run of the window (the window
    // ends the check, and it, when it closes): however slowly the frames
    // come, the check still runs at the last one. One the window failed to
    // stop ends with the test all the same.
    env_set("QM_TEST_CHILD_HOLD_MS", "3600000");
    env_set("QM_TEST_CHILD_HOLD_WHILE", std::to_string(process_own_id()));
    env_set("QM_TEST_CHILD_HOLD_NOTE", stand_in_note(tmp));
    env_set("QM_EXIT_AFTER_FRAMES", std::to_string(frames));
    env_set("QM_SCREENSHOT", shot);
}

// After the launcher's end: the stand-ins of its runs in `tmp` that still
// run once a guard's time has passed (their note lines). Its close stops
// the check and what the check runs: a stand-in left behind would hold what
// it was given (under wine its test's output) for an hour.
std::vector<std::string> stand_ins_left(const Temp_Dir& tmp) {
    std::string note;
    fs_read(stand_in_note(tmp), note);
    std::vector<std::string> left;
    for (size_t at = 0; at < note.size();) {
        size_t end = std::min(note.find('\n', at), note.size());
        const std::string line = note.substr(at, end - at);
        at = end + 1;
        char* rest = nullptr;
        const uint64_t pid = std::strtoull(line.c_str(), &rest, 10);
        const uint64_t started = std::strtoull(rest, nullptr, 10);
        auto runs = [&] { return process_running(pid) && process_start_time(pid) == started; };
        if (pid != 0 && !poll_until([&] { return !runs(); }, 60'000, 50)) left.push_back(line);
    }
    return left;
}
void expect_stand_ins_stopped(const Temp_Dir& tmp) {
    EXPECT_EQ(stand_ins_left(tmp), std::vector<std::string>{}) << "stand-ins still running after the launcher's end";
}

void skip_without_vulkan() {
    Probe_Result probe = vulkan_probe();
    if (!probe.available) {
        std::printf("skipped: no Vulkan device (%s)\n", probe.text.c_str());
        std::fflush(stdout);
        std::_Exit(77);
    }
}

#ifndef _WIN32
// A program the test needs on the PATH.
bool have_tool(const char* tool) { return run_program({"sh", "-c", std::string("command -v ") + tool}, 60'000).code == 0; }

// Reads what the child prints until `done` says it has what it waits for,
// or the child ends, or the guard against a hang runs out.
template <typename Done>
void read_until(Child* c, std::string& out, Done done) {
    char buf[4096];
    const int64_t deadline = clock_ns() + int64_t(1'200'000) * 1'000'000;
    while (!done() && clock_ns() < deadline) {
        if (!child_look(c, 50)) continue;
        int64_t n = child_read(c, buf, sizeof buf);
        if (n <= 0) {
            sleep_ms(50);
            continue;
        }
        out.append(buf, size_t(n));
    }
}

// The visible windows of that exact title.
std::vector<std::string> windows_named(const std::string& title) {
    Program_Run r = run_program({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, 60'000);
    std::vector<std::string> ids;
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        if (end > at) ids.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    return ids;
}

// Where a window lies on the screen and how large it is.
struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
};
Geometry geometry_of(const std::string& id) {
    Program_Run r = run_program({"xdotool", "getwindowgeometry", "--shell", id}, 60'000);
    Geometry g;
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        const std::string line = r.out.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") g.x = value;
        if (key == "Y") g.y = value;
        if (key == "WIDTH") g.width = value;
        if (key == "HEIGHT") g.height = value;
    }
    return g;
}

// Pixels of the picture that differ from the screen at (x, y).
int64_t differing_pixels(const Message_Picture& want, const Png_Image& screen) {
    if (screen.width != want.width || screen.height != want.height) return int64_t(want.width) * want.height;
    int64_t n = 0;
    for (int y = 0; y < want.height; ++y) {
        for (int x = 0; x < want.width; ++x) {
            const uint8_t* p = &want.rgba[(size_t(y) * size_t(want.width) + size_t(x)) * 4];
            n += screen.rgb(x, y) != (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    }
    return n;
}

// Without a Vulkan driver the launcher tells the player in a box of its own
// (there is no zenity here, and the X server has no core font SDL's own box
// could use), in the player's language, with no empty window behind it; the
// box closes on Return, on Escape and on a click on OK, and the exit code
// is 1. What the screen shows is the box's own picture, pixel for pixel.
TEST(LauncherWindow, WithoutAVulkanDriverABoxOfItsOwnTellsThePlayer) {
    if (!have_tool("xdotool") || !have_tool("import")) GTEST_SKIP() << "xdotool or ImageMagick's import is missing";
    i18n_init("");
    const int de = language_index("de");
    ASSERT_GT(de, 0);
    const std::string start = "Quillmarsh kann sein Fenster nicht zeichnen (";
    struct Closer {
        const char* what;
        bool on_ok;             // a click on OK, else the key
        const char* key;
    } closers[] = {{"Return", false, "Return"}, {"Escape", false, "Escape"}, {"a click on OK", true, ""}};
    for (const Closer& c : closers) {
        SCOPED_TRACE(c.what);
        Temp_Dir tmp;
        window_run_setup(tmp, path_join({tmp.path, "shot.png"}), 40);
        const std::string data = path_join({tmp.path, "appdata", "efsg-launcher"});
        ASSERT_TRUE(fs_make_dirs(data));
        ASSERT_TRUE(fs_write(path_join({data, "language.txt"}), "de"));
        const std::string icd = env_get("VK_ICD_FILENAMES");
        env_set("VK_ICD_FILENAMES", path_join({tmp.path, "no_driver.json"}));
        env_set("QM_MESSAGE_BOX_LOG", "", true);
        run_program({"xdotool", "mousemove", "0", "0"}, 60'000);
        std::string err;
        Child* launcher = child_start({launcher_path()}, "", nullptr, &err);
        env_set("VK_ICD_FILENAMES", icd, icd.empty());
        ASSERT_NE(launcher, nullptr) << err;

        // The sentence on standard error, then the box.
        std::string out;
        std::vector<std::string> boxes;
        read_until(launcher, out, [&] {
            if (out.find(start) == std::string::npos) return false;
            boxes = windows_named("Quillmarsh");
            return !boxes.empty();
        });
        ASSERT_EQ(boxes.size(), 1u) << "one window, the box, and no empty window behind it\n" << out;
        const size_t at = out.find(start);
        const std::string sentence = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(sentence.find("Aktualisiere den Grafiktreiber"), std::string::npos) << sentence;
        const Geometry g = geometry_of(boxes[0]);

        language_set(de);
        const Message_Picture want = message_picture(sentence, 1.0f, false);
        language_set(0);
        ASSERT_GT(want.width, 0);
        EXPECT_EQ(g.width, want.width);
        EXPECT_EQ(g.height, want.height);
        // The box reaches the screen a moment after it is made: the screen
        // is taken again until it shows the whole picture.
        const std::string grab = path_join({build_dir(), "screenshots", "message_box_linux.png"});
        ASSERT_TRUE(fs_make_dirs(path_dir(grab)));
        int64_t differ = -1;
        read_until(launcher, out, [&] {
            const std::string crop = std::to_string(want.width) + "x" + std::to_string(want.height) + "+" +
                                     std::to_string(g.x) + "+" + std::to_string(g.y);
            if (run_program({"import", "-window", "root", "-crop", crop, "-depth", "8", "png:" + grab}, 60'000).code != 0)
                return false;
            differ = differing_pixels(want, png_read(grab));
            return differ == 0;
        });
        EXPECT_EQ(differ, 0) << "the screen at " << g.x << "," << g.y << " is not the box's picture (" << grab << ")";

        if (c.on_ok) {
            run_program({"xdotool", "mousemove", std::to_string(g.x + want.ok.x + want.ok.w / 2),
                         std::to_string(g.y + want.ok.y + want.ok.h / 2), "click", "1"},
                        60'000);
        } else {
            // The keys go to the window under the pointer.
            run_program({"xdotool", "mousemove", std::to_string(g.x + 8), std::to_string(g.y + 8), "key", c.key},
                        60'000);
        }
        uint32_t code = 0;
        read_until(launcher, out, [&] { return child_ended(launcher, code); });
        EXPECT_TRUE(child_ended(launcher, code)) << "the box did not close on " << c.what << "\n" << out;
        child_close(launcher);
        EXPECT_EQ(code, 1u) << out;
    }
}
#endif

TEST(LauncherWindow, OpensDrawsWhileCheckingAndClosesAfterTheFrames) {
    skip_without_vulkan();
    Temp_Dir tmp;
    const std::string launcher = launcher_path();
    const std::string shot =
        path_join({build_dir(), "screenshots", on_windows ? "launcher_window_windows.png" : "launcher_window_linux.png"});
    window_run_setup(tmp, shot, 40);
    const std::string shots = path_join({build_dir(), "screenshots"});
    for (const char* l : shot_languages) {
        for (const char* p : shot_pages) fs_remove_file(path_join({shots, std::string("ui_") + p + "_" + l + ".png"}));
    }
    env_set("QM_PAGE_SHOTS", shots);
    Program_Run run = run_program({launcher}, 1'200'000);   // a guard against a hang, not a time budget
    ASSERT_TRUE(run.started) << run.out;
    ASSERT_TRUE(run.ended) << "the window did not close after its frames\n" << run.out;
    EXPECT_EQ(run.code, 0u) << run.out;
    expect_stand_ins_stopped(tmp);
    EXPECT_EQ(run.out.find("validation"), std::string::npos) << run.out;

    Png_Image png = png_read(shot);
    ASSERT_EQ(png.width, 1080) << "no screenshot at " << shot << "\n" << run.out;
    ASSERT_EQ(png.height, 760);
    const Home_Places at = home_places();
    const Ui_Rect& tab = at.home_tab;
    ASSERT_GT(tab.w, 0);
    ASSERT_GT(at.clear_cache.w, 0);
    ASSERT_GT(at.build.w, 0);
    ASSERT_GT(at.cancel.w, 0) << "no Cancel button while a task runs";

    struct Probe {
        const char* what;
        int64_t x, y;
        uint32_t rgb;   // 0: the noise background
    } probes[] = {
        {"accent bar under the selected tab", tab.x + tab.w / 2, tab.y + tab.h - 5, 0x005FB8},
        {"page background, left margin", 8, 400, 0},
        {"page background, below the tabs", 540, tab.y + tab.h + 6, 0},
        {"Clear Cache, disabled while a task runs", at.clear_cache.x + 4, at.clear_cache.y + at.clear_cache.h / 2,
         0xF5F5F5},
        {"Build, disabled", at.build.x + 4, at.build.y + at.build.h / 2, 0xC7C7C7},
        {"Cancel, enabled", at.cancel.x + 4, at.cancel.y + at.cancel.h / 2, 0xFDFDFD},
    };
    for (const Probe& p : probes) {
        uint32_t got = png.rgb(int(p.x), int(p.y));
        if (p.rgb == 0) {
            EXPECT_TRUE(background_colour(got)) << p.what << ": " << hex(got);
        } else {
            EXPECT_EQ(hex(got), hex(p.rgb)) << p.what << " at " << p.x << "," << p.y;
        }
    }

    // Every page in English, Japanese and German: the background, the
    // accent bar under that page's tab (fonts of the system may move it a
    // little: it is looked for along the tab row) and a widget of the page.
    i18n_init("");
    for (int l = 0; l < int(std::size(shot_languages)); ++l) {
        const int lang = language_index(shot_languages[l]);
        ASSERT_GE(lang, 0);
        for (int p = 0; p < page_count; ++p) {
            const std::string name = std::string("ui_") + shot_pages[p] + "_" + shot_languages[l] + ".png";
            Png_Image page_png = png_read(path_join({shots, name}));
            ASSERT_EQ(page_png.width, 1080) << "no screenshot " << name << "\n" << run.out;
            ASSERT_EQ(page_png.height, 760) << name;
            const Page_Places place = page_places(Page(p), lang);
            ASSERT_GT(place.tab.w, 0) << name;
            ASSERT_GT(place.widget.w, 0) << name;
            EXPECT_TRUE(background_colour(page_png.rgb(8, 400))) << name << ": " << hex(page_png.rgb(8, 400));
            const int bar_y = int(place.tab.y + place.tab.h - 5);
            int64_t bar_left = -1, bar_right = -1;
            for (int x = 0; x < page_png.width; ++x) {
                if (page_png.rgb(x, bar_y) != 0x005FB8) continue;
                if (bar_left < 0) bar_left = x;
                bar_right = x;
            }
            ASSERT_GE(bar_left, 0) << name << ": no accent bar under a tab";
            const int64_t bar_centre = (bar_left + bar_right) / 2;
            EXPECT_TRUE(bar_centre >= place.tab.x && bar_centre < place.tab.x + place.tab.w)
                << name << ": the accent bar at " << bar_left << ".." << bar_right << " is not under the tab at "
                << place.tab.x << " (" << place.tab.w << " wide)";
            EXPECT_EQ(hex(page_png.rgb(int(place.widget.x + 4), int(place.widget.y + place.widget.h / 2))),
                      hex(place.widget_enabled ? 0xFDFDFD : 0xF5F5F5))
                << name << ": the page's first widget at " << place.widget.x << "," << place.widget.y;
        }
    }
}

}  // namespace

namespace {

#ifndef _WIN32

// The first `count` numbers of a window's CARDINAL or WINDOW property (0 =
// the root window); empty when it has fewer.
std::vector<long> x_numbers(unsigned long window, const char* name, int count) {
    std::vector<long> values;
    X_Lib& x = x_lib();
    if (!x.ok()) return values;
    void* display = x.open(nullptr);
    if (!display) return values;
    unsigned long type = 0, n = 0, after = 0;
    int format = 0;
    unsigned char* data = nullptr;
    if (x.get(display, window ? window : x.root(display), x.atom(display, name, 0), 0, count, 0, 0 /* any type */,
              &type, &format, &n, &after, &data) == 0 &&
        data && format == 32 && n >= unsigned(count)) {
        const long* longs = reinterpret_cast<const long*>(data);   // format 32 comes as longs
        values.assign(longs, longs + count);
    }
    if (data) x.free(data);
    x.close(display);
    return values;
}

// Where a window's top-left corner lies on the screen (inside a window
// manager's frame too); false when it cannot be read.
bool x_corner(unsigned long window, int& x, int& y) {
    X_Lib& x11 = x_lib();
    if (!x11.ok()) return false;
    void* display = x11.open(nullptr);
    if (!display) return false;
    unsigned long child = 0;
    bool ok = x11.translate(display, window, x11.root(display), 0, 0, &x, &y, &child) != 0;
    x11.close(display);
    return ok;
}

// Asks an X window to close, as a window manager's close button does
// (WM_DELETE_WINDOW).
bool x_close_window(unsigned long window) {
    X_Lib& x = x_lib();
    if (!x.ok()) return false;
    void* display = x.open(nullptr);
    if (!display) return false;
    struct Client_Message {   // Xlib's XClientMessageEvent
        int type;
        unsigned long serial;
        int send_event;
        void* display;
        unsigned long window, message_type;
        int format;
        long data[5];
    };
    union {
        Client_Message message;
        long pad[24];   // the size of an XEvent
    } event{};
    event.message.type = 33;   // ClientMessage
    event.message.window = window;
    event.message.message_type = x.atom(display, "WM_PROTOCOLS", 0);
    event.message.format = 32;
    event.message.data[0] = long(x.atom(display, "WM_DELETE_WINDOW", 0));
    x.send(display, window, 0, 0, &event);
    x.sync(display, 0);
    x.close(display);
    return true;
}
#endif

// The display's scale for programs started from now on: the prefix's
// LogPixels under Windows (wine), the X server's Xft.dpi on Linux.
bool set_display_dpi(int dpi) {
#ifdef _WIN32
    Program_Run r = run_program({"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                                 "/d", std::to_string(dpi), "/f"},
                                60'000);
    return r.ended && r.code == 0;
#else
    return set_x_resources("Xft.dpi:\t" + std::to_string(dpi) + "\n");
#endif
}

// Where the Home page puts things while a task runs, drawn at `scale` in
// a window of `width` x `height`.
struct Scaled_Home {
    Ui_Rect home_tab, language, cancel;
    std::vector<Ui_Rect> tabs;
    int64_t cancel_width = 0;   // the Cancel button's own width at the scale
};

Scaled_Home scaled_home(float scale, int width, int height) {
    Ui_Fonts fonts;
    Ui_Font_Names names = add_startup_fonts(ui_kit().lib, "");
    ui_fonts_load(fonts, ui_kit().lib, ui_kit().renderer, names, scale, cjk_order_default);
    Scaled_Home at;
    {
        Ui_Harness h(width, height);
        h.app.ui.scale = scale;
        h.app.ui.font = fonts.regular;
        h.app.ui.small_font = fonts.small;
        h.app.ui.bold_font = fonts.bold;
        h.app.ui.title_font = fonts.heading;
        h.world.task_running = true;
        h.world.game.ok = false;
        h.world.game.checked = false;
        h.frame();
        h.frame();
        if (const Trace_Item* t = h.find("Home", Widget_Kind::Tab)) at.home_tab = t->rect;
        if (const Trace_Item* t = h.find_id("language", Widget_Kind::Dropdown)) at.language = t->rect;
        if (const Trace_Item* t = h.find("Cancel")) at.cancel = t->rect;
        for (std::string_view label : page_labels) {
            if (const Trace_Item* t = h.find(label, Widget_Kind::Tab)) at.tabs.push_back(t->rect);
        }
        at.cancel_width = px(h.app.ui, 150);
    }
    ui_fonts_destroy(fonts);
    renderer_resize(ui_kit().renderer, 1080, 760);
    return at;
}

TEST(LauncherWindow, TheWindowAndItsPageFollowTheDisplayScale) {
    skip_without_vulkan();
    struct Case {
        int dpi;
        float scale;
        int width, height;   // the client area: 1080 x 760 at the scale
    } cases[] = {
        {96, 1.0f, 1080, 760},
        {120, 1.25f, 1350, 950},
        {144, 1.5f, 1620, 1140},
        {192, 2.0f, 2160, 1520},
    };
    env_set("QM_PAGE_SHOTS", "", true);
    // The display goes back to 96 DPI however the test ends (under wine the
    // prefix outlives the test).
    struct Back_To_96 {
        ~Back_To_96() { set_display_dpi(96); }
    } back_to_96;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi");
        Temp_Dir tmp;
        const std::string shot = path_join({build_dir(), "screenshots",
                                            std::string("launcher_window_") + std::to_string(c.dpi) + "dpi_" +
                                                (on_windows ? "windows" : "linux") + ".png"});
        window_run_setup(tmp, shot, 20);
        ASSERT_TRUE(set_display_dpi(c.dpi));
        Program_Run run = run_program({launcher_path()}, 180'000);
        ASSERT_TRUE(run.started) << run.out;
        ASSERT_TRUE(run.ended) << "the window did not close after its frames\n" << run.out;
        EXPECT_EQ(run.code, 0u) << run.out;
        expect_stand_ins_stopped(tmp);

        Png_Image png = png_read(shot);
        ASSERT_EQ(png.width, c.width) << "no screenshot at " << shot << "\n" << run.out;
        ASSERT_EQ(png.height, c.height);
        const Scaled_Home at = scaled_home(c.scale, c.width, c.height);
        ASSERT_GT(at.home_tab.w, 0);
        ASSERT_GT(at.language.w, 0);
        for (const Ui_Rect& t : at.tabs) {
            EXPECT_LE(t.x + t.w, at.language.x) << "a tab runs under the language choice";
        }
        EXPECT_EQ(at.cancel.w, at.cancel_width) << "Cancel is cut while a task runs";

        // The accent bar under Home, three units high, six above the tab's
        // bottom; Cancel's enabled face.
        const int64_t bar_y = at.home_tab.y + at.home_tab.h - int64_t(6 * c.scale) + int64_t(3 * c.scale) / 2;
        EXPECT_EQ(hex(png.rgb(int(at.home_tab.x + at.home_tab.w / 2), int(bar_y))), hex(0x005FB8));
        EXPECT_EQ(hex(png.rgb(int(at.cancel.x + 4 * c.scale), int(at.cancel.y + at.cancel.h / 2))), hex(0xFDFDFD))
            << "Cancel at " << at.cancel.x << "," << at.cancel.y;
    }
}


// The states a page shows, as the windowless frame draws them: the first
// check running (as the real window is captured), and the states that
// change what a page shows or how it is greyed; with the task the activity
// panel shows (its name, its step, whether it failed).
struct Page_State {
    const char* name;
    void (*set)(Ui_World& w);
    const char* task;
    const char* step;
    bool failed = false;
};
constexpr Page_State page_states[] = {
    {"first check running",
     [](Ui_World& w) {
         w.task_running = true;
         w.game.ok = false;
         w.game.checked = false;
         w.deps_checked = false;
     },
     "Checking", "Looking for FFmpeg"},
    {"idle", [](Ui_World&) {}, "Checking", "Looking for FFmpeg"},
    {"check failed",
     [](Ui_World& w) {
         w.game.ok = false;
         w.game.reason = "not found";
     },
     "Checking", "Looking for EMBERFALL SAGA", true},
    {"no compiler",
     [](Ui_World& w) {
         w.compilers.clear();
         w.deps[0] = dep("C compiler", "builds the game", "", "none found", false);
         w.cross = Cross_Toolchain{"", "", "No Clang was found."};
     },
     "Checking", "Looking for FFmpeg"},
    {"built with other options",
     [](Ui_World& w) {
         w.built_exe = "/app/Quillmarsh";
         w.outdated = true;
         w.built_options_sig = "options b";
     },
     "Build", "Linking", false},
    {"DLSS to add",
     [](Ui_World& w) {
         w.built_exe = "/app/Quillmarsh";
         w.outdated = true;
     },
     "Build", "Linking", true},
    {"Build running",
     [](Ui_World& w) {
         w.task_running = true;
         w.task_name = "Build";
         w.task_step = "Compiling: 3 of 10 (page_0001.c)";
         w.built_exe = "/app/Quillmarsh";
     },
     "Build", "Compiling: 3 of 10 (page_0001.c)"},
};

// The task record the activity panel reads, as a state has it, while the
// record lives.
struct Shown_Task {
    explicit Shown_Task(const Page_State& s) { set(s.task, s.step, s.failed); }
    ~Shown_Task() { set("", "", false); }
    static void set(const char* name, const char* step, bool failed) {
        Task& t = the_task();
        std::lock_guard<Slim_Lock> g(t.lock);
        t.name = name;
        t.status = step;
        t.status_time = clock_ns();
        t.failed.store(failed ? 1 : 0);
    }
};

// A windowless frame painted by the processor twice, on two clear colours:
// where both agree the frame drew an opaque face of its own (a button, a
// drop-down, a badge), and that face is what a text there is read on;
// elsewhere the real window shows what the background pass draws (the
// veil, the frosted panels), which the processor does not paint.
struct Faces {
    int width = 0;
    std::vector<uint8_t> a, b;
    bool opaque(int64_t x, int64_t y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2];
    }
    uint32_t rgb(int64_t x, int64_t y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
        return uint32_t(a[i]) << 16 | uint32_t(a[i + 1]) << 8 | a[i + 2];
    }
};
Faces faces_of(Ui_Harness& h) {
    Faces f;
    f.width = h.app.width;
    Draw_List& dl = h.renderer.draw_list;
    dl.clear = true;
    for (uint32_t clear : {0xFFFF00FFu, 0xFF00FF00u}) {
        dl.clear_colour = clear;
        ren_render(h.renderer.backend, dl);
        (clear == 0xFFFF00FFu ? f.a : f.b) = fake_state(h.renderer.backend).frame;
    }
    return f;
}

// The texts of a windowless frame that its clips show (from `first` on:
// those over the page when a dialog is open).
std::vector<Text_Item> shown_texts(const Ui_Harness& h, size_t first = 0) {
    std::vector<Text_Item> out;
    for (size_t i = first; i < h.app.ui.texts.size(); ++i) {
        const Text_Item& t = h.app.ui.texts[i];
        const Ui_Rect& k = t.ink;
        if (k.w > 0 && k.x < t.clip.x + t.clip.w && t.clip.x < k.x + k.w && k.y < t.clip.y + t.clip.h &&
            t.clip.y < k.y + k.h)
            out.push_back(t);
    }
    return out;
}

// A page in a state as the real window draws it (with its background
// effect) at a scale, in a window of that size.
struct Drawn_Page {
    std::vector<Text_Item> texts;
    Faces faces;
};
Drawn_Page drawn_page(Page page, int lang, const Page_State& state, int width, int height, float scale) {
    EXPECT_TRUE(language_set(lang));
    Ui_Harness h(width, height, scale);
    state.set(h.world);
    const Shown_Task task(state);
    h.app.shared.compiler_probe = 2;   // the compiler dialog, if it opened, closed
    h.app.shared.current_page = page;
    h.app.ui.panel_effect = true;
    h.frame();
    h.frame();
    language_set(0);
    return {shown_texts(h), faces_of(h)};
}

// The lowest ratio seen, with its text.
struct Lowest {
    double ratio = 99;
    std::string what;
    void see(double r, const Text_Item& t, uint32_t stroke, uint32_t ground) {
        if (r >= ratio) return;
        ratio = r;
        what = "\"" + t.text + "\" " + hex(stroke) + " on " + hex(ground);
    }
};

// How far the background pass's faces may come from what the palette
// counts with (in luminance): the blending's rounding.
constexpr double ground_slack = 0.004;

// Whether a colour lies within the grounds the palette gives a surface.
struct Ground_Span {
    double least = 1, most = 0;
    bool holds(uint32_t c) const {
        const double l = luminance(c);
        return l >= least - ground_slack && l <= most + ground_slack;
    }
};
Ground_Span ground_span(Surface s) {
    Ground_Span span;
    for (uint32_t g : surface_palette(s).grounds) {
        span.least = std::min(span.least, luminance(g));
        span.most = std::max(span.most, luminance(g));
    }
    return span;
}

// Reads a frame's texts against the real window's picture of the same
// page: each in its colour against its ground, the frame's own opaque face
// where it draws one, else the rows of the picture just above and below the
// glyphs (clear of every text of both). There the ground is what lies
// within the grounds the palette gives the text's surface: marks that do
// not (another text the picture shows there) are passed over, and they are
// the lesser part of the rows, or the surface is not what the palette
// counts with. Every text reads 4.5:1 at least. Where the picture is of the
// same state (`real`), the glyphs it shows at a text's place are read too:
// when they are that text's (of its colour), their darkest (lightest) pixel
// against the ground must reach 4.5:1 as well. Returns how many of the
// texts the picture showed.
int read_texts(const std::vector<Text_Item>& texts, const Faces& faces, const Png_Image& png,
               const std::vector<Text_Item>& captured, bool real, int64_t margin, Lowest& lowest) {
    std::vector<Text_Item> around = texts;
    around.insert(around.end(), captured.begin(), captured.end());
    auto window = [&png](int64_t x, int64_t y) { return png.rgb(int(x), int(y)); };
    int confirmed = 0;
    for (const Text_Item& t : texts) {
        const Text_Rows rows = text_rows(t.ink, around, margin);
        if (rows.top - margin < 0 || rows.bottom + margin >= png.height || t.ink.x < 0 ||
            t.ink.x + t.ink.w > png.width)
            continue;
        const bool light = light_text(t);
        const uint32_t colour = rrggbb(t.colour);
        const Surface surface = surface_drawn(t.drawn_as.on, true);
        const Ground_Span span = ground_span(surface);
        const Text_Reading ground = read_text(
            [&](int64_t x, int64_t y) { return faces.opaque(x, y) ? faces.rgb(x, y) : window(x, y); }, t.ink, rows,
            margin, light, [&](int64_t x, int64_t y, uint32_t c) { return faces.opaque(x, y) || span.holds(c); });
        EXPECT_LE(ground.passed_over, ground.grounds)
            << "\"" << t.text << "\" at " << t.ink.x << "," << t.ink.y << ": the rows around it are mostly not the "
            << surface_palette(surface).name << " the palette counts with";
        if (ground.grounds == 0) continue;
        const double ratio = contrast(colour, ground.ground);
        EXPECT_GE(ratio, 4.5) << "\"" << t.text << "\" at " << t.ink.x << "," << t.ink.y << ": " << hex(colour)
                              << " on " << hex(ground.ground);
        lowest.see(ratio, t, colour, ground.ground);
        if (!real) continue;
        const Text_Reading seen = read_text(window, t.ink, rows, margin, light);
        if (!same_ink(seen.stroke, colour)) continue;   // the window shows another text there
        ++confirmed;
        const double seen_ratio = contrast(seen.stroke, ground.ground);
        EXPECT_GE(seen_ratio, 4.5) << "\"" << t.text << "\" at " << t.ink.x << "," << t.ink.y << ": its glyphs "
                                   << hex(seen.stroke) << " on " << hex(ground.ground);
        lowest.see(seen_ratio, t, seen.stroke, ground.ground);
    }
    return confirmed;
}

// Every text of every page as the real window draws it, on whatever it is
// drawn (the background's veil, a panel, a button, a drop-down), greyed
// ones too, in every state of the page: the first check running (the real
// window, captured while its check is held running), idle, after a failed
// check, without a compiler, with a game built with other Build Options,
// and while a Build runs. In four languages of four scripts, at 100 % and
// 150 %. The lowest ratio of each page and state is printed.
TEST(LauncherWindow, EveryTextStandsOutFromWhatItIsDrawnOn) {
    skip_without_vulkan();
    constexpr const char* languages[] = {"en", "de", "ru", "ja"};
    struct Scale {
        int dpi;
        float scale;
        int width, height;
    } scales[] = {{96, 1.0f, 1080, 760}, {144, 1.5f, 1620, 1140}};
    struct Back_To_96 {
        ~Back_To_96() { set_display_dpi(96); }
    } back_to_96;
    i18n_init("");
    env_set("QM_SHOW", "", true);
    for (const Scale& sc : scales) {
        SCOPED_TRACE(testing::Message() << sc.dpi << " dpi");
        Temp_Dir tmp;
        const std::string shots = path_join({build_dir(), "screenshots", "page_texts_" + std::to_string(sc.dpi) +
                                                                          "dpi_" + (on_windows ? "windows" : "linux")});
        window_run_setup(tmp, path_join({tmp.path, "shot.png"}), 20);
        ASSERT_TRUE(fs_make_dirs(shots));
        ASSERT_TRUE(set_display_dpi(sc.dpi));
        env_set("QM_PAGE_SHOTS", shots);
        Program_Run run = run_program({launcher_path()}, 1'200'000);   // a guard against a hang
        env_set("QM_PAGE_SHOTS", "", true);
        ASSERT_TRUE(run.ended) << run.out;
        EXPECT_EQ(run.code, 0u) << run.out;
        expect_stand_ins_stopped(tmp);
        const int64_t margin = std::max<int64_t>(2, int64_t(2 * sc.scale));
        for (const char* code : languages) {
            const int lang = language_index(code);
            ASSERT_GE(lang, 0);
            for (int p = 0; p < page_count; ++p) {
                const std::string name = std::string("ui_") + shot_pages[p] + "_" + code + ".png";
                SCOPED_TRACE(name);
                Png_Image png = png_read(path_join({shots, name}));
                ASSERT_EQ(png.width, sc.width) << "no screenshot " << name << "\n" << run.out;
                ASSERT_EQ(png.height, sc.height);
                const Drawn_Page captured = drawn_page(Page(p), lang, page_states[0], sc.width, sc.height, sc.scale);
                for (const Page_State& state : page_states) {
                    SCOPED_TRACE(state.name);
                    const bool real = &state == &page_states[0];
                    const Drawn_Page drawn =
                        real ? captured : drawn_page(Page(p), lang, state, sc.width, sc.height, sc.scale);
                    Lowest lowest;
                    const int confirmed =
                        read_texts(drawn.texts, drawn.faces, png, captured.texts, real, margin, lowest);
                    // The frame drew the page as the window did: the tab
                    // labels and the note line at least are where it says.
                    if (real) {
                        EXPECT_GE(confirmed, page_count + 1) << "the window drew the page elsewhere";
                    }
                    std::printf("texts, %d dpi, %s, %s, %s: %zu texts, lowest %.2f:1, %s\n", sc.dpi, code,
                                shot_pages[p], state.name, drawn.texts.size(), lowest.ratio, lowest.what.c_str());
                }
            }
        }
        std::fflush(stdout);
    }
}

// The dialogs' texts as the real window draws them, on their tinted face,
// on the folder browser's list and on their buttons: the compiler dialog
// while the first check runs, and the game folder's browser where it opens,
// in the home folder, once holding the game (its good news shows) and once
// empty (it says there is nothing to open). Every text stands out from what
// it is drawn on by 4.5:1 at least; the lowest ratio is printed.
TEST(LauncherWindow, DialogTextsStandOutFromWhatTheyAreDrawnOn) {
    skip_without_vulkan();
    struct Case {
        const char* name;
        const char* show;   // QM_SHOW
        bool game_at_home;
    } cases[] = {
        {"compiler", "compiler", true},
        {"browser", "browser", true},
        {"browser_empty", "browser", false},
    };
    i18n_init("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_Dir tmp;
        const std::string shot = path_join({build_dir(), "screenshots", std::string("dialog_") + c.name + "_" +
                                                                            (on_windows ? "windows" : "linux") + ".png"});
        window_run_setup(tmp, shot, 40);
        // The browser opens in the home folder: one holding the game, or
        // an empty one.
        const std::string home = c.game_at_home ? tmp.path : path_join({tmp.path, "empty"});
        ASSERT_TRUE(fs_make_dirs(home));
        if (c.game_at_home) {
            ASSERT_TRUE(fs_make_dirs(path_dir(game_exe_path(home))));
            ASSERT_TRUE(fs_write(game_exe_path(home), "MZ"));
        }
        env_set("HOME", home);
        env_set("QM_PAGE_SHOTS", "", true);
        env_set("QM_SHOW", c.show);
        Program_Run run = run_program({launcher_path()}, 1'200'000);   // a guard against a hang
        env_set("QM_SHOW", "", true);
        ASSERT_TRUE(run.ended) << run.out;
        EXPECT_EQ(run.code, 0u) << run.out;
        expect_stand_ins_stopped(tmp);
        Png_Image png = png_read(shot);
        ASSERT_EQ(png.width, 1080) << "no screenshot at " << shot << "\n" << run.out;

        Ui_Harness h;
        page_states[0].set(h.world);
        const Shown_Task task(page_states[0]);
        h.app.ui.panel_effect = true;
        h.frame();
        const size_t page_texts = h.app.ui.texts.size();
        if (std::string_view(c.show) == "compiler") {
            h.world.deps[0].status.clear();   // nothing tried yet: the check still runs
            h.app.shared.compiler_probe = 1;
        } else {
            h.app.shared.pick_mode = Pick_Mode::Game_Folder;
            browser_go(h.app, home);
            h.app.shared.browser_open = 1;
        }
        h.frame();
        h.frame();
        const std::vector<Text_Item> texts = shown_texts(h, page_texts);
        Lowest lowest;
        const int confirmed = read_texts(texts, faces_of(h), png, texts, true, 2, lowest);
        EXPECT_GE(confirmed, 4) << "the window drew the dialog elsewhere";
        std::printf("dialog %s: %zu texts, %d seen in the window, lowest %.2f:1, %s\n", c.name, texts.size(),
                    confirmed, lowest.ratio, lowest.what.c_str());
    }
}

#ifndef _WIN32
bool is_darker(uint32_t a, uint32_t b) { return luminance(a) < luminance(b); }

// The Build Options warning in the real window, in the state that shows it:
// a game built beside the launcher with other Build Options, and the first
// check over. The launcher runs from a folder of its own that holds that
// game and its build identity; its note line is looked at until it turns to
// the warning, whose glyphs then stand 4.5:1 at least from the veil just
// above and below them. The check ends without a compiler dialog only where
// Clang is installed (the dialog would cover the page).
TEST(LauncherWindow, TheBuildOptionsWarningStandsOutFromTheVeil) {
    skip_without_vulkan();
    if (!have_tool("xdotool") || !have_tool("import") || !have_tool("clang"))
        GTEST_SKIP() << "xdotool, ImageMagick's import or Clang is missing";
    i18n_init("");
    Temp_Dir tmp;
    window_run_setup(tmp, path_join({tmp.path, "shot.png"}), 0);
    env_set("QM_TEST_CHILD_HOLD_MS", "0");   // the stand-in FFmpeg answers at once: the check ends
    env_set("QM_EXIT_AFTER_FRAMES", "", true);
    env_set("QM_PAGE_SHOTS", "", true);
    const std::string data = path_join({tmp.path, "appdata", "efsg-launcher"});
    ASSERT_TRUE(fs_make_dirs(data));
    ASSERT_TRUE(fs_write(path_join({data, "language.txt"}), "en"));
    const std::string app = path_join({tmp.path, "app"}), launcher = path_join({app, QM_LAUNCHER});
    ASSERT_TRUE(fs_make_dirs(app));
    ASSERT_TRUE(fs_copy_file(launcher_path(), launcher));
    ASSERT_TRUE(fs_write(path_join({app, built_exe_name}), "the built game"));
    ASSERT_TRUE(fs_write(path_join({app, build_id_file_name}),
                         build_id_text(bundle_identity_of(embedded_bundle()),
                                       "options /usr/bin/gcc|O3|pgo false|lto true|experimental true|tools true",
                                       false)));

    // Where the note lies, and its text.
    Ui_Harness h(1080, 760, 1.0f);
    h.world.built_exe = path_join({app, built_exe_name});
    h.world.outdated = true;
    h.world.built_options_sig = "options b";
    h.app.shared.current_page = Page::Build_Options;
    h.app.ui.panel_effect = true;
    h.frame();
    h.frame();
    const Text_Item* note = nullptr;
    for (const Text_Item& t : h.app.ui.texts) {
        if (t.text.rfind("The game was built with other Build Options", 0) == 0) note = &t;
    }
    ASSERT_NE(note, nullptr);
    const Ui_Rect k = note->ink;

    env_set("QM_SHOW", "build_options");
    std::string err, out;
    Child* c = child_start({launcher}, "", nullptr, &err);
    env_set("QM_SHOW", "", true);
    ASSERT_NE(c, nullptr) << err;
    std::vector<std::string> ids;
    read_until(c, out, [&] { return !(ids = windows_named("Quillmarsh")).empty(); });
    ASSERT_EQ(ids.size(), 1u) << out;
    const std::string grab = path_join({build_dir(), "screenshots", "build_options_warning_linux.png"});
    auto darkest_in = [](const Png_Image& png, const Ui_Rect& r) {
        uint32_t d = 0xFFFFFF;
        for (int64_t y = r.y; y < r.y + r.h; ++y)
            for (int64_t x = r.x; x < r.x + r.w; ++x)
                if (is_darker(png.rgb(int(x), int(y)), d)) d = png.rgb(int(x), int(y));
        return d;
    };
    Png_Image png;
    uint32_t stroke = 0xFFFFFF;
    auto orange = [](uint32_t rgb) { return int(rgb >> 16) - int(rgb & 0xFF) >= 64; };
    read_until(c, out, [&] {
        if (run_program({"import", "-window", ids[0], "-depth", "8", "png:" + grab}, 60'000).code != 0) return false;
        png = png_read(grab);
        if (png.width != 1080 || png.height != 760) return false;
        stroke = darkest_in(png, k);
        return orange(stroke);
    });
    x_close_window(std::strtoul(ids[0].c_str(), nullptr, 10));
    uint32_t code = 0;
    read_until(c, out, [&] { return child_ended(c, code); });
    child_close(c);
    ASSERT_TRUE(orange(stroke)) << "the note never turned to the warning: its glyphs at " << hex(stroke) << " ("
                                << grab << ")\n" << out;
    const int64_t margin = 2;
    uint32_t ground = 0xFFFFFF;
    for (int64_t x = k.x; x < k.x + k.w; ++x)
        for (int64_t y : {k.y - margin, k.y + k.h - 1 + margin})
            if (is_darker(png.rgb(int(x), int(y)), ground)) ground = png.rgb(int(x), int(y));
    const double ratio = contrast(stroke, ground);
    std::printf("the Build Options warning: %s on %s, %.2f:1\n", hex(stroke).c_str(), hex(ground).c_str(), ratio);
    EXPECT_GE(ratio, 4.5) << hex(stroke) << " on " << hex(ground) << " (" << grab << ")";
}
#endif

// The launcher's window on a screen of a given size, while it runs: where
// the window system put it, and what it shows there.
struct Placement {
    Screen_Rect client, outer, work;   // on the screen
};

#ifndef _WIN32
// Waits for the text of a program's output, read as it comes; false when
// the program ends or the guard runs out first.
bool read_until_text(Child* c, std::string& out, const std::string& text) {
    const int64_t deadline = clock_ns() + int64_t(600'000) * 1'000'000;
    char buf[4096];
    while (out.find(text) == std::string::npos && clock_ns() < deadline) {
        if (!child_look(c, 50)) continue;
        int64_t n = child_read(c, buf, sizeof buf);
        if (n <= 0) return false;
        out.append(buf, size_t(n));
    }
    return out.find(text) != std::string::npos;
}

// An X server of its own whose one screen has the given size; DISPLAY names
// it while the record lives. Without a window manager a window has no frame
// and the work area is the whole screen; with one (openbox) both are the
// window manager's.
struct Test_Screen {
    Child* server = nullptr;
    Child* window_manager = nullptr;
    const std::string outer_display = env_get("DISPLAY");
    int width, height;
    Child* launcher = nullptr;
    std::string id;   // the launcher's X window
    std::string out;

    Test_Screen(int w, int h, bool with_window_manager = false) : width(w), height(h) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h) + "x24";
        std::string err, number;
        server = child_start({"sh", "-c", "exec Xvfb -displayfd 3 -screen 0 " + size +
                                               " -nolisten tcp -noreset 3>&1 >/dev/null 2>&1"},
                             "", nullptr, &err);
        if (!server || !read_until_text(server, number, "\n")) {
            ADD_FAILURE() << "no X server of " << size << ": " << err << number;
            return;
        }
        env_set("DISPLAY", ":" + number.substr(0, number.find('\n')));
        if (!with_window_manager) return;
        // Ready once it names itself on the root window.
        window_manager = child_start({"openbox"}, "", nullptr, &err);
        if (!window_manager || !poll_until([] { return !x_numbers(0, "_NET_SUPPORTING_WM_CHECK", 1).empty(); })) {
            ADD_FAILURE() << "openbox did not start: " << err;
        }
    }
    ~Test_Screen() {
        for (Child* c : {launcher, window_manager}) {
            if (!c) continue;
            child_terminate(c, 1);
            child_close(c);
        }
        env_set("DISPLAY", outer_display, outer_display.empty());
        if (server) {
            child_terminate(server, 0);
            uint32_t code;
            child_wait(server, 120'000, code);
            child_close(server);
        }
    }
    bool start() {
        launcher = child_start({launcher_path()}, "", nullptr, &out);
        return launcher != nullptr;
    }
    // Waits for the window to be shown and reads where it lies.
    bool find(Placement& at) {
        Program_Run found = run_program({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quillmarsh$"},
                                        600'000);
        id = found.out.substr(0, found.out.find('\n'));
        if (id.empty()) return false;
        Program_Run g = run_program({"xdotool", "getwindowgeometry", "--shell", id}, 600'000);   // its size
        auto value = [&](const std::string& name) {
            size_t p = g.out.find(name + "=");
            return p == std::string::npos ? -1 : std::atoi(g.out.c_str() + p + name.size() + 1);
        };
        const unsigned long window = std::strtoul(id.c_str(), nullptr, 10);
        at.client = {0, 0, value("WIDTH"), value("HEIGHT")};
        if (!x_corner(window, at.client.x, at.client.y)) return false;
        at.outer = at.client;
        // The window manager's frame (left, right, top, bottom) and work
        // area, once it has framed the window.
        if (window_manager) {
            std::vector<long> e;
            poll_until([&] { return !(e = x_numbers(window, "_NET_FRAME_EXTENTS", 4)).empty(); });
            if (e.size() == 4) {
                at.outer = {at.client.x - int(e[0]), at.client.y - int(e[2]), at.client.w + int(e[0] + e[1]),
                            at.client.h + int(e[2] + e[3])};
            }
        }
        at.work = {0, 0, width, height};
        const std::vector<long> area = x_numbers(0, "_NET_WORKAREA", 4);
        if (area.size() == 4) at.work = {int(area[0]), int(area[1]), int(area[2]), int(area[3])};
        return at.client.w > 0;
    }
    // The whole screen as a picture.
    Png_Image grab(const std::string& path) {
        run_program({"import", "-window", "root", "-depth", "8", "PNG24:" + path}, 600'000);
        return png_read(path);
    }
    void close() { x_close_window(std::strtoul(id.c_str(), nullptr, 10)); }
    // Waits for the launcher's end: its exit code, or 1 after the guard.
    uint32_t wait() {
        read_until_text(launcher, out, "\x01");   // everything it prints, to its end
        uint32_t code = 1;
        if (!child_wait(launcher, 600'000, code)) child_terminate(launcher, 1);
        child_close(launcher);
        launcher = nullptr;
        return code;
    }
};
#endif

#ifdef _WIN32
// A desktop of its own whose screen has the given size: a virtual desktop
// of wine's explorer.exe, which starts the launcher on it. Its work area is
// the whole desktop; windows have the system's frame. The test's thread
// joins that desktop to see the window.
struct Test_Screen {
    int width, height;
    std::string name, out;
    Child* explorer = nullptr;
    HDESK own = GetThreadDesktop(GetCurrentThreadId()), desk = nullptr;
    HWND hwnd = nullptr;
    HANDLE launcher = nullptr;

    Test_Screen(int w, int h) : width(w), height(h) {
        static int n = 0;
        name = "qm_fit_" + std::to_string(process_own_id()) + "_" + std::to_string(n++);
    }
    ~Test_Screen() {
        SetThreadDesktop(own);
        if (desk) CloseDesktop(desk);
        if (launcher) CloseHandle(launcher);
        if (explorer) {
            child_terminate(explorer, 1);
            child_close(explorer);
        }
    }
    bool start() {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        explorer = child_start({"explorer.exe", "/desktop=" + name + "," + size, launcher_path()}, "", nullptr, &out);
        return explorer != nullptr;
    }
    // Where the window lies now.
    bool place(Placement& at) {
        RECT outer, client;
        POINT corner{0, 0};
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetWindowRect(hwnd, &outer) || !GetClientRect(hwnd, &client) || !ClientToScreen(hwnd, &corner) ||
            !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info)) {
            return false;
        }
        const RECT& work = info.rcWork;
        at.outer = {int(outer.left), int(outer.top), int(outer.right - outer.left), int(outer.bottom - outer.top)};
        at.client = {int(corner.x), int(corner.y), int(client.right), int(client.bottom)};
        at.work = {int(work.left), int(work.top), int(work.right - work.left), int(work.bottom - work.top)};
        return true;
    }
    // Waits for the window to be shown and reads where it lies.
    bool find(Placement& at) {
        bool shown = poll_until(
            [&] {
                if (!desk) desk = OpenDesktopA(name.c_str(), 0, FALSE, GENERIC_ALL);
                if (!desk || !SetThreadDesktop(desk)) return false;
                hwnd = FindWindowW(L"KtSystemWindow", L"Quillmarsh");
                return hwnd && IsWindowVisible(hwnd);
            },
            600'000, 50);
        if (!shown) return false;
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        launcher = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        return launcher && place(at);
    }
    // What Windows sends when the window moves to a monitor of another DPI:
    // the new DPI and a rectangle for the window there. The rectangle is
    // written into the launcher's memory (wine hands the pointer over as
    // it is).
    bool change_dpi(UINT dpi, const RECT& suggested) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        HANDLE p = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
        if (!p) return false;
        void* at = VirtualAllocEx(p, nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        SIZE_T written = 0;
        bool ok = at && WriteProcessMemory(p, at, &suggested, sizeof suggested, &written) &&
                  written == sizeof suggested;
        // Sent, as Windows does, with a guard against a window that no
        // longer answers.
        DWORD_PTR result = 0;
        ok = ok && SendMessageTimeoutW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(at),
                                       SMTO_NORMAL, 600'000, &result) != 0;
        if (at) VirtualFreeEx(p, at, 0, MEM_RELEASE);
        CloseHandle(p);
        return ok;
    }
    void close() { PostMessageW(hwnd, WM_CLOSE, 0, 0); }
    // Waits for the launcher's end: its exit code, or 1 after the guard.
    uint32_t wait() {
        DWORD code = 1;
        if (WaitForSingleObject(launcher, 600'000) != WAIT_OBJECT_0 || !GetExitCodeProcess(launcher, &code)) code = 1;
        return uint32_t(code);
    }
};
#endif

// Where the scale shows in a picture of the Home page: the accent bar under
// Home and Cancel's face, at the places a frame of that scale and size puts
// them.
struct Home_Probe {
    const char* what;
    int64_t x, y;
    uint32_t rgb;
};

std::vector<Home_Probe> home_probes(float scale, int width, int height) {
    const Scaled_Home home = scaled_home(scale, width, height);
    EXPECT_GT(home.cancel.w, 0);
    return {
        {"accent bar under Home", home.home_tab.x + home.home_tab.w / 2,
         home.home_tab.y + home.home_tab.h - int64_t(6 * scale) + int64_t(3 * scale) / 2, 0x005FB8},
        {"Cancel", home.cancel.x + int64_t(4 * scale), home.cancel.y + home.cancel.h / 2, 0xFDFDFD},
    };
}

struct Fit_Case {
    int screen_w, screen_h, dpi;
    bool window_manager;   // Linux: openbox frames the window
    // Without a frame (Linux under Xvfb alone): the interface's scale, the
    // client size and its corner; 0 where a frame decides.
    float scale;
    int width, height, x, y;
};

bool have_openbox() {
#ifdef _WIN32
    return false;
#else
    return run_program({"sh", "-c", "command -v openbox"}, 60'000).code == 0;
#endif
}

TEST(LauncherWindow, OpensInsideTheWorkAreaAtTheLargestScaleThatFits) {
    skip_without_vulkan();
    const Fit_Case cases[] = {
        {1920, 1080, 144, false, 1.5f, 1620, 1080, 150, 0},
        {1920, 1080, 168, false, 1.6875f, 1823, 1080, 48, 0},   // 640 x 1.75 > 1080: the scale is lowered
        {1366, 768, 96, false, 1.0f, 1080, 760, 143, 4},
        {1920, 1080, 144, true, 0, 0, 0, 0, 0},   // the title bar counted
    };
    env_set("QM_PAGE_SHOTS", "", true);
    struct Back_To_96 {
        ~Back_To_96() { set_display_dpi(96); }
    } back_to_96;
    for (const Fit_Case& c : cases) {
        const std::string name = std::to_string(c.screen_w) + "x" + std::to_string(c.screen_h) + "_" +
                                 std::to_string(c.dpi) + "dpi_" + (on_windows ? "windows" : "linux") +
                                 (c.window_manager ? "_openbox" : "");
        SCOPED_TRACE(name);
        if (c.window_manager && !have_openbox()) {
            // Under wine the system draws the frame in every case.
            if (!on_windows) std::printf("not run: %s (openbox is not installed)\n", name.c_str());
            continue;
        }
#ifdef _WIN32
        Test_Screen screen(c.screen_w, c.screen_h);
#else
        Test_Screen screen(c.screen_w, c.screen_h, c.window_manager);
#endif
        Temp_Dir tmp;
        const std::string shot = path_join({build_dir(), "screenshots", "launcher_fit_" + name + ".png"});
        // The window closes when the test asks it to; the frame count only
        // guards against a hang.
        window_run_setup(tmp, shot, 10'000'000);
        ASSERT_TRUE(set_display_dpi(c.dpi));
        ASSERT_TRUE(screen.start()) << screen.out;
        Placement at;
        ASSERT_TRUE(screen.find(at)) << "the window was never shown\n" << screen.out;

        // Nothing of the window lies outside the work area.
        const Screen_Rect &o = at.outer, &work = at.work;
        EXPECT_GE(o.x, work.x);
        EXPECT_GE(o.y, work.y);
        EXPECT_LE(o.x + o.w, work.x + work.w);
        EXPECT_LE(o.y + o.h, work.y + work.h);
        // The scale: the display's where the smallest size (940 x 640) fits
        // the room the frame leaves, else the largest whole DPI at which it
        // does. The client's width shows it: 1080 at that scale.
        const int room_w = work.w - (o.w - at.client.w), room_h = work.h - (o.h - at.client.h);
        const int dpi = int(float(at.client.w) * 96.0f / 1080.0f + 0.5f);
        const float scale = float(dpi) / 96.0f, next = float(dpi + 1) / 96.0f;
        EXPECT_LE(dpi, c.dpi);
        EXPECT_LE(dpi_scaled(640, scale), room_h);
        EXPECT_LE(dpi_scaled(940, scale), room_w);
        if (dpi < c.dpi) {
            EXPECT_TRUE(dpi_scaled(640, next) > room_h || dpi_scaled(940, next) > room_w)
                << "a larger scale would fit: " << scale;
        }
        EXPECT_EQ(at.client.w, dpi_scaled(1080, scale));
        EXPECT_EQ(at.client.h, std::min(dpi_scaled(760, scale), room_h));
        if (c.scale > 0 && !on_windows) {
            EXPECT_FLOAT_EQ(scale, c.scale);
            EXPECT_EQ(at.client.w, c.width);
            EXPECT_EQ(at.client.h, c.height);
            EXPECT_EQ(at.client.x, c.x);
            EXPECT_EQ(at.client.y, c.y);
        }

        // The page at that scale, with the button row: the accent bar under
        // Home and Cancel's face, where a frame of that scale and size puts
        // them.
        const std::vector<Home_Probe> probes = home_probes(scale, at.client.w, at.client.h);
#ifndef _WIN32
        // The screen itself: polled until the first frame has reached it.
        const std::string grab_path =
            path_join({build_dir(), "screenshots", "launcher_fit_" + name + "_screen.png"});
        Png_Image grab;
        auto on_screen = [&](const Home_Probe& p) {
            return grab.rgb(int(at.client.x + p.x), int(at.client.y + p.y)) == p.rgb;
        };
        const int64_t deadline = clock_ns() + int64_t(600'000) * 1'000'000;
        do {
            grab = screen.grab(grab_path);
            ASSERT_EQ(grab.width, c.screen_w) << "no picture of the screen";
        } while (!(on_screen(probes[0]) && on_screen(probes[1])) && clock_ns() < deadline);
        for (const Home_Probe& p : probes) {
            EXPECT_EQ(hex(grab.rgb(int(at.client.x + p.x), int(at.client.y + p.y))), hex(p.rgb))
                << p.what << " on the screen";
        }
#endif
        screen.close();
        EXPECT_EQ(screen.wait(), 0u) << screen.out;
        expect_stand_ins_stopped(tmp);
        EXPECT_EQ(screen.out.find("validation"), std::string::npos) << screen.out;
        // The window's own last frame: the same places.
        Png_Image png = png_read(shot);
        ASSERT_EQ(png.width, at.client.w) << "no screenshot at " << shot << "\n" << screen.out;
        ASSERT_EQ(png.height, at.client.h);
        for (const Home_Probe& p : probes) EXPECT_EQ(hex(png.rgb(int(p.x), int(p.y))), hex(p.rgb)) << p.what;
    }
}


TEST(LauncherWindow, ADpiChangeWhileRunningResizesTheWindowWithinTheWorkArea) {
#ifndef _WIN32
    GTEST_SKIP() << "on Linux a new Xft.dpi is read at the next start, not followed while the launcher runs";
#else
    skip_without_vulkan();
    env_set("QM_PAGE_SHOTS", "", true);
    ASSERT_TRUE(set_display_dpi(96));
    Test_Screen screen(1920, 1080);
    Temp_Dir tmp;
    const std::string shot = path_join({build_dir(), "screenshots", "launcher_dpi_change_windows.png"});
    window_run_setup(tmp, shot, 10'000'000);   // closed by the test; the count guards against a hang
    ASSERT_TRUE(screen.start()) << screen.out;
    Placement at;
    ASSERT_TRUE(screen.find(at)) << "the window was never shown\n" << screen.out;
    ASSERT_EQ(at.client.w, 1080);
    ASSERT_EQ(at.client.h, 760);

    // As Windows does when the window is dragged to a monitor of another
    // DPI: the window scaled by the new DPI, where it was dragged to. At 120
    // DPI that fits, but lies partly past the right and bottom edges; at 192
    // not even the smallest size (1880 x 1280) fits the 1080 high area.
    struct Step {
        UINT dpi;
        int left, top;
    } steps[] = {{120, 1000, 500}, {192, 100, 50}};
    float scale = 1.0f;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.dpi << " dpi");
        RECT frame{0, 0, 0, 0};
        AdjustWindowRectExForDpi(&frame, DWORD(GetWindowLongPtrW(screen.hwnd, GWL_STYLE)), FALSE, 0, step.dpi);
        const int frame_w = frame.right - frame.left, frame_h = frame.bottom - frame.top;
        const float step_scale = float(step.dpi) / 96.0f;
        const int want_w = dpi_scaled(1080, step_scale), want_h = dpi_scaled(760, step_scale);
        const RECT suggested{step.left, step.top, step.left + want_w + frame_w, step.top + want_h + frame_h};
        ASSERT_TRUE(screen.change_dpi(step.dpi, suggested));
        ASSERT_TRUE(screen.place(at));
        const Screen_Rect &o = at.outer, &work = at.work;
        EXPECT_GE(o.x, work.x);
        EXPECT_GE(o.y, work.y);
        EXPECT_LE(o.x + o.w, work.x + work.w);
        EXPECT_LE(o.y + o.h, work.y + work.h);
        // The suggested size where it fits. (Compared outside: wine keeps
        // drawing the frame of its own DPI, so the client differs from a
        // real system's by the difference of the frames.)
        EXPECT_EQ(o.w, std::min(want_w + frame_w, work.w));
        EXPECT_EQ(o.h, std::min(want_h + frame_h, work.h));
        // The interface's scale: the new DPI's where the smallest size fits
        // the room the frame at that DPI leaves, else the largest whole DPI
        // at which it does.
        const int room_w = work.w - frame_w, room_h = work.h - frame_h;
        auto fits = [&](int dpi) {
            return dpi_scaled(940, float(dpi) / 96.0f) <= room_w && dpi_scaled(640, float(dpi) / 96.0f) <= room_h;
        };
        int dpi = int(step.dpi);
        while (dpi > 96 && !fits(dpi)) --dpi;
        scale = float(dpi) / 96.0f;
    }
    EXPECT_LT(scale, 2.0f);
    screen.close();
    EXPECT_EQ(screen.wait(), 0u) << screen.out;
    expect_stand_ins_stopped(tmp);
    // The last frame, drawn after the change: the page at the lowered scale.
    Png_Image png = png_read(shot);
    ASSERT_EQ(png.width, at.client.w) << "no screenshot at " << shot << "\n" << screen.out;
    ASSERT_EQ(png.height, at.client.h);
    for (const Home_Probe& p : home_probes(scale, at.client.w, at.client.h)) {
        EXPECT_EQ(hex(png.rgb(int(p.x), int(p.y))), hex(p.rgb)) << p.what;
    }
#endif
}

}  // namespace
