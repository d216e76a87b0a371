// The launcher's own window: quillmarsh-launcher started without an option
// under an X server of its own (the Windows build under wine), drawing with
// Vulkan on lavapipe with the validation layer, closing by itself after a
// number of frames and leaving its last frame as a PNG screenshot. The
// "Checking" task is held running by a stand-in FFmpeg that never answers,
// so the screenshot shows the window while a task runs.
#include <gtest/gtest.h>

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
#include "launcher/core/i18n.h"
#include "launcher/gamebuild/game.h"
#include "launcher/ui/message_window.h"
#include "tests/support/png_read.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"
#ifndef _WIN32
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

std::string hex(uint32_t rgb) {
    char s[16];
    std::snprintf(s, sizeof s, "#%06X", rgb);
    return s;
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
    // come, the check still runs at the last one.
    env_set("QM_TEST_CHILD_HOLD_MS", "3600000");
    env_set("QM_EXIT_AFTER_FRAMES", std::to_string(frames));
    env_set("QM_SCREENSHOT", shot);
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
    if (!have_tool("xdotool") || !have_tool("import")) {
        std::printf("skipped: xdotool or ImageMagick's import is missing\n");
        std::fflush(stdout);
        std::_Exit(77);
    }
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

// WCAG's contrast of two colours (0xRRGGBB) from their relative luminance.
double contrast(uint32_t a, uint32_t b) {
    auto luminance = [](uint32_t rgb) {
        auto channel = [](uint32_t v) {
            const double c = double(v) / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8 & 0xFF) + 0.0722 * channel(rgb & 0xFF);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The dialogs' texts on their tinted face, as the real window draws them:
// the face is the box's most common colour in the screenshot, each text the
// darkest pixel where the windowless frame of the same dialog puts its
// glyphs; every text on the face stands out from it by 4.5:1 at least (the
// ratios are printed). Texts on buttons and on the browser's list, which
// have faces of their own, are left out.
TEST(LauncherWindow, DialogTextsStandOutFromTheTintedFace) {
    skip_without_vulkan();
    struct Case {
        const char* show;   // QM_SHOW
        void (*open)(Ui_Harness& h);
    } cases[] = {
        {"compiler",
         [](Ui_Harness& h) {
             h.world.deps[0].status.clear();   // nothing tried yet: the check still runs
             h.app.shared.compiler_probe = 1;
         }},
        {"browser",
         [](Ui_Harness& h) {
             h.app.shared.pick_mode = Pick_Mode::Game_Folder;
             browser_go(h.app, env_get("HOME"));
             h.app.shared.browser_open = 1;
         }},
    };
    i18n_init("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.show);
        Temp_Dir tmp;
        const std::string shot = path_join({build_dir(), "screenshots", std::string("dialog_face_") + c.show + "_" +
                                                                            (on_windows ? "windows" : "linux") + ".png"});
        window_run_setup(tmp, shot, 40);
        // The home folder, where the browser opens, holds the game: its good
        // news shows too.
        ASSERT_TRUE(fs_make_dirs(path_dir(game_exe_path(tmp.path))));
        ASSERT_TRUE(fs_write(game_exe_path(tmp.path), "MZ"));
        env_set("QM_PAGE_SHOTS", "", true);
        env_set("QM_SHOW", c.show);
        Program_Run run = run_program({launcher_path()}, 1'200'000);   // a guard against a hang
        env_set("QM_SHOW", "", true);
        ASSERT_TRUE(run.ended) << run.out;
        EXPECT_EQ(run.code, 0u) << run.out;
        Png_Image png = png_read(shot);
        ASSERT_EQ(png.width, 1080) << "no screenshot at " << shot << "\n" << run.out;

        Ui_Harness h;
        h.world.task_running = true;
        h.world.game.ok = false;
        h.world.game.checked = false;
        c.open(h);
        h.frame();
        h.frame();
        const Trace_Item* box = h.find_id("dialog", Widget_Kind::Panel);
        ASSERT_NE(box, nullptr);
        std::vector<Ui_Rect> own_faces;   // buttons, and the browser's list
        for (const Trace_Item& t : h.app.ui.trace) {
            const bool inside = t.rect.x >= box->rect.x && t.rect.y >= box->rect.y &&
                                t.rect.x + t.rect.w <= box->rect.x + box->rect.w &&
                                t.rect.y + t.rect.h <= box->rect.y + box->rect.h;
            if (inside && (t.kind == Widget_Kind::Button || (t.kind == Widget_Kind::Panel && t.id == "panel")))
                own_faces.push_back(t.rect);
        }
        auto on_own_face = [&own_faces](int64_t x, int64_t y) {
            for (const Ui_Rect& f : own_faces)
                if (x >= f.x && y >= f.y && x < f.x + f.w && y < f.y + f.h) return true;
            return false;
        };
        std::map<uint32_t, int64_t> counts;
        for (int64_t y = box->rect.y; y < box->rect.y + box->rect.h; ++y)
            for (int64_t x = box->rect.x; x < box->rect.x + box->rect.w; ++x)
                if (!on_own_face(x, y)) ++counts[png.rgb(int(x), int(y))];
        uint32_t face = 0;
        int64_t most = 0;
        for (auto [rgb, n] : counts) {
            if (n > most) {
                face = rgb;
                most = n;
            }
        }
        EXPECT_GE(int(face & 0xFF) - int(face >> 16), 40) << "not the tinted face: " << hex(face);
        int measured = 0;
        for (const Text_Item& t : h.app.ui.texts) {
            const Ui_Rect& k = t.ink;
            if (k.w <= 0 || k.x < box->rect.x || k.y < box->rect.y || k.x + k.w > box->rect.x + box->rect.w ||
                k.y + k.h > box->rect.y + box->rect.h)
                continue;
            if (on_own_face(k.x, k.y)) continue;
            uint32_t darkest = face;
            for (int64_t y = k.y; y < k.y + k.h; ++y)
                for (int64_t x = k.x; x < k.x + k.w; ++x) {
                    const uint32_t p = png.rgb(int(x), int(y));
                    if (contrast(p, face) > contrast(darkest, face)) darkest = p;
                }
            const double ratio = contrast(darkest, face);
            std::printf("%s on %s: \"%s\" %s, %.2f:1\n", c.show, hex(face).c_str(), t.text.c_str(),
                        hex(darkest).c_str(), ratio);
            EXPECT_GE(ratio, 4.5) << "\"" << t.text << "\" at " << k.x << "," << k.y << ": " << hex(darkest) << " on "
                                  << hex(face);
            ++measured;
        }
        EXPECT_GE(measured, 3) << "too few texts found on the face";
    }
}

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

}  // namespace
