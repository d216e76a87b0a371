// ui_bench: what the window's interface costs.
//   home frame: ui_frame of the Home page (with a log of 2000 lines and a
//   task running) into the draw list over the in-memory backend, timed over
//   many frames after a first one that fills the glyph atlases;
//
//   idle (--idle, from Linux): the launcher itself on an X server of its own
//   (Xvfb -displayfd), left alone with the pointer away from it, on each
//   page, with each dialog open and with the folder browser open (QM_SHOW);
//   its world a game folder with an imported HD Project of 300 archives and
//   a home folder of 60 folders. Once its first check has ended and it has
//   settled, its CPU time over stretches of S seconds, as a share of one
//   core (min / median / max); with --wine EXE the Windows build under wine
//   in a prefix of the bench's own, with that prefix's wineserver's share
//   beside it, and that server's share in a stretch of the same length
//   with the launcher stopped right after each (its floor: what wine's own
//   processes make it do then), after a row for wine's notepad left idle.
//   --busy N runs N busy loops beside it, --dpi D sets the display's scale
//   (Xft.dpi, or the prefix's LogPixels). Goal, at the median of every
//   case: 1% of a core or less on Linux, 1.5% or less under wine (the
//   launcher and what its wineserver spent above the floor, together).
//
//   option change (--option-change): the Game Options page drawn frame after
//   frame over a data folder with ten applied HD Models+ files of 2.2 MB in
//   two languages, an option changed every tenth frame and saved the way the
//   page saves it (settings.txt, then Quillmarsh.cfg with the mod data);
//   each frame's time, the longest first; the longest settings.txt write,
//   on the window's thread and on the writer's. --sync writes both files on
//   the window's thread, as the launcher did before, for comparison.
//
//   ui_bench [--frames N] [--option-change [--sync]]
//   ui_bench --idle [--seconds S] [--rounds N] [--busy N] [--dpi D] [--case NAME]...
//            [--launcher PATH | --wine EXE [--wineprefix DIR]]
//   (--launcher: another build of the launcher, to compare with; --case: a
//   QM_SHOW name, such as game_options or browser)
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_stats.h"
#include "bench/common/own_xvfb.h"
#include "engine/kt_system/child.h"
#include "engine/kt_system/clock.h"
#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/i18n.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/ui_fonts.h"
#include "launcher/gamebuild/config.h"
#include "launcher/gamebuild/game.h"
#include "launcher/mods/hd.h"
#include "launcher/mods/hd_models.h"
#include "launcher/ui/ui.h"
#include "tests/mods/mod_data_fixture.h"
#include "tests/support/fake_backend.h"
#include "tests/support/x_resources.h"

namespace {

// The window's interface over the in-memory backend, 1080 x 760, with the
// fonts of a start-up.
struct Bench_Window {
    Renderer r;
    Library lib;
    Ui_Fonts fonts;

    explicit Bench_Window(App& app) {
        draw_list_init(r, fake_backend_make(), 1080, 760);
        Ui_Font_Names names = add_startup_fonts(lib, "");
        ui_fonts_load(fonts, lib, r, names, 1.0f, cjk_order_default);
        app.ui.draw_list = &r.draw_list;
        app.ui.font = fonts.regular;
        app.ui.small_font = fonts.small;
        app.ui.bold_font = fonts.bold;
        app.ui.title_font = fonts.heading;
        app.width = 1080;
        app.height = 760;
    }
    ~Bench_Window() {
        ui_fonts_destroy(fonts);
        draw_list_destroy(r);
    }
};

int home_frame(int frames) {
    static App app;
    Bench_Window w(app);
    Game_State g;
    g.checked = g.ok = true;
    g.edition = "EN";
    g.to_convert = 12;
    Dependency cc, ff;
    cc.name = "C compiler";
    cc.found = "/usr/bin/clang";
    cc.status = "Clang 16.0.6 builds and runs the probe";
    ff.name = "FFmpeg";
    ff.found = "/usr/bin/ffmpeg";
    ff.ok = true;
    app.procs.task_running = [] { return true; };
    app.procs.game_running = [] { return false; };
    app.procs.game_state = [g] { return g; };
    app.procs.dependency = [cc, ff](Dep_Kind k) { return k == Dep_Kind::Compiler ? cc : ff; };
    app.procs.deps_checked = [] { return true; };
    app.procs.compilers = [] { return std::vector<Compiler>{{"/usr/bin/clang", true, "Clang 16"}}; };
    app.procs.built_exe = [] { return std::string("/games/launcher/Quillmarsh"); };
    app.procs.build_stale = [] { return false; };
    app.procs.build_outdated = [] { return false; };
    app.procs.game_dir = [] { return std::string("/games/EMBERFALL SAGA"); };
    Task& t = the_task();
    t.name = "Build";
    for (int i = 0; i < 2000; ++i) logf(t, "Compiling: %d of %d (pages/page_%04d.c)", i + 1, 2000, i);
    set_status(t, 0.4f, "Compiling: %d of %d (%s)", 800, 2000, "pages/page_0800.c");

    Input_State input{};
    input.mouse_x = 600;
    input.mouse_y = 720;
    ui_frame(app, input, clock_ns());
    std::vector<int64_t> times;
    for (int i = 0; i < frames; ++i) {
        int64_t start = clock_ns();
        ui_frame(app, input, start);
        times.push_back(clock_ns() - start);
    }
    std::sort(times.begin(), times.end());
    int64_t sum = 0;
    for (int64_t v : times) sum += v;
    std::printf("home frame: %d frames, median %.1f us, mean %.1f us, p99 %.1f us; %zu vertices, %zu commands\n",
                frames, double(times[times.size() / 2]) / 1e3, double(sum) / double(times.size()) / 1e3,
                double(times[times.size() * 99 / 100]) / 1e3, w.r.draw_list.vertices.size(),
                w.r.draw_list.commands.size());
    return 0;
}

// A model file of `size` bytes that deflate shrinks about as much as a real
// one: runs of a few kinds of records with some noise.
std::string model_bytes(size_t size, uint32_t seed) {
    std::string out;
    out.reserve(size);
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        uint32_t kind = (x >> 16) % 4;
        for (int i = 0; i < 16 && out.size() < size; i++)
            out.push_back(char(kind == 0 ? (x >> (i % 24)) : kind * 37 + i * (kind + 1)));
    }
    return out;
}

int option_change(int frames, bool sync) {
    Mod_Game g;
    std::string launcher = path_join({g.data.dir.path, "launcher"});
    fs_make_dirs(launcher);
    paths_set_exe_dir(launcher);
    // Ten applied files: the first variant of each character that has
    // models, until five models (a .trb and an .imgb each) are chosen.
    std::vector<Fixture_Member> members = {{"zone/z1.bin", "zone one", false}};
    int models = 0;
    Settings s = settings_copy();
    s.hd_models_on = true;
    for (int row = 0; row < hdm_character_count && models < 5; row++) {
        const Hdm_Variant& v = hdm_characters[row].variants[1];
        s.hd_models[size_t(row)] = 1;
        fs_make_dirs(data_path({"hdmodels", "out"}));
        fs_write(data_path({"hdmodels", "out", ascii_lower(hdm_characters[row].name) + ".txt"}),
                 std::string(v.label) + "\n");
        for (std::string_view id : v.models) {
            for (std::string_view ext : {".trb", ".imgb"}) {
                std::string out = hdm_out_path(id, ext);
                fs_make_dirs(path_dir(out));
                fs_write(out, model_bytes(2200000, uint32_t(models * 2 + (ext == ".trb"))));
                members.push_back({fmt("chr/pc/%s/bin/%s.win32%s", id, id, ext), "original", false});
            }
            models++;
        }
    }
    settings_replace(s);
    for (const char* letter : {"u", "c"})
        write_pair(g.game, fmt("sys/filelist_scr%s.win32.bin", letter), fmt("sys/amber_scr%s.win32.bin", letter),
                   members, 1 << 20);
    fs_write(path_join({launcher, cfg_file_name}), "# cfg\n");
    // The first rebuild makes the caches; every later one finds them valid.
    cfg_write_file(launcher, Cfg_When::If_Present);

    static App app;
    Bench_Window w(app);
    app.procs = ui_real_procs();
    if (sync) {
        app.procs.save_settings = [] { return save_settings(); };
        app.procs.cfg_rewrite = [] { return cfg_write_file(exe_dir(), Cfg_When::If_Present); };
    }
    // The settings.txt save of the same frames, timed on its own: what the
    // window's thread spends on it (the request, or the write with --sync).
    static int64_t settings_longest = 0;
    app.procs.save_settings = [save = app.procs.save_settings] {
        int64_t start = clock_ns();
        bool ok = save();
        settings_longest = std::max(settings_longest, clock_ns() - start);
        return ok;
    };
    app.shared.current_page = Page::Game_Options;

    Input_State input{};
    ui_frame(app, input, clock_ns());
    std::vector<int64_t> times;
    int changes = 0;
    int64_t began = clock_ns();
    for (int i = 0; i < frames; ++i) {
        if (i % 10 == 5) {
            // What a click on an option row leaves for the frame's save.
            settings_edit([](Settings& live) { live.fullscreen = !live.fullscreen; });
            app.shared.options_unsaved = 1;
            app.shared.options_cfg_unsaved = 1;
            changes++;
        }
        int64_t start = clock_ns();
        ui_frame(app, input, start);
        times.push_back(clock_ns() - start);
    }
    int64_t drawn = clock_ns();
    save_settings_wait();
    cfg_rewrite_wait();
    int64_t settled = clock_ns();
    std::vector<int64_t> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    int over = 0, over_at_change = 0;
    for (size_t i = 0; i < times.size(); i++) {
        over += times[i] > 50'000'000;
        over_at_change += times[i] > 50'000'000 && i % 10 == 5;
    }
    std::printf("option change (%s): %d frames, %d changes, %d models of 2.2 MB; frame median %.1f ms, p99 %.1f ms, "
                "longest %.1f ms; %d frames over 50 ms (%d of them saving a change); frames drawn in %.2f s, last write done %.2f s after\n",
                sync ? "written on the window's thread" : "written off the window's thread", frames, changes,
                models * 2, double(sorted[sorted.size() / 2]) / 1e6, double(sorted[sorted.size() * 99 / 100]) / 1e6,
                double(sorted.back()) / 1e6, over, over_at_change, double(drawn - began) / 1e9, double(settled - drawn) / 1e9);
    // The frames that saved a change against the others: what the change
    // itself still costs the window's thread.
    std::vector<int64_t> at_change, between;
    for (size_t i = 0; i < times.size(); i++) (i % 10 == 5 ? at_change : between).push_back(times[i]);
    std::sort(at_change.begin(), at_change.end());
    std::sort(between.begin(), between.end());
    if (!at_change.empty() && !between.empty())
        std::printf("frames saving a change: median %.1f ms, longest %.1f ms; the others: median %.1f ms, longest %.1f ms\n",
                    double(at_change[at_change.size() / 2]) / 1e6, double(at_change.back()) / 1e6,
                    double(between[between.size() / 2]) / 1e6, double(between.back()) / 1e6);
    std::string cfg;
    fs_read(path_join({launcher, cfg_file_name}), cfg);
    bool current = cfg == cfg_text();
    std::string saved;
    fs_read(data_path({"settings.txt"}), saved);
    bool saved_current = saved == settings_text(settings_copy());
    Settings_Save_Stats writer = settings_save_stats();
    std::printf("Quillmarsh.cfg follows the last change: %s; mod data: %s; settings.txt follows it: %s\n"
                "settings.txt: longest save on the window's thread %.2f ms; on the writer's thread %lld writes "
                "(%lld failed), longest %.2f ms\n",
                current ? "yes" : "NO", cfg.find("ZQR_MOD_DIR=") != std::string::npos ? "made" : "NOT MADE",
                saved_current ? "yes" : "NO", double(settings_longest) / 1e6, (long long)writer.writes,
                (long long)writer.failed, double(writer.longest_ns) / 1e6);
    paths_set_exe_dir("");
    bench::goal_line("option_change_frames_over_50ms", {double(over)}, "<=", 0);
    return current && saved_current ? 0 : 1;
}

#ifdef QM_LAUNCHER
// The CPU time of a process, all its threads (ended ones too), in ns: the
// kernel's own count. /proc's utime and stime come in 10 ms ticks, 0.2 % of
// a core over a 5 s stretch, which is as much as an idle window's share.
int64_t cpu_ns(uint64_t pid) {
    clockid_t clock;
    timespec now;
    if (clock_getcpuclockid(pid_t(pid), &clock) != 0 || clock_gettime(clock, &now) != 0) return -1;
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Reads the child's output into `out` for `ms` milliseconds.
void drain(Child* c, int64_t ms, std::string& out) {
    char buf[4096];
    const int64_t until = clock_ns() + ms * 1'000'000;
    for (int64_t now = clock_ns(); now < until; now = clock_ns()) {
        if (!child_look(c, int(std::min<int64_t>(100, (until - now) / 1'000'000 + 1)))) continue;
        int64_t n = child_read(c, buf, sizeof buf);
        if (n <= 0) {
            sleep_ms((until - clock_ns()) / 1'000'000);
            break;
        }
        out.append(buf, size_t(n));
    }
}

// Whether any thread of the process has a child process running.
bool has_children(uint64_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::vector<Dir_Entry> threads;
    fs_list(tasks, threads);
    for (const Dir_Entry& tid : threads) {
        std::string children;
        if (fs_read(tasks + "/" + tid.name + "/children", children) && children.find_first_not_of(" \n") != std::string::npos)
            return true;
    }
    return false;
}

// The program a child record runs: the record's process is a guard that
// starts it (engine/kt_system/child_posix.cpp) and has it as its one child.
// 0 when it has none yet.
uint64_t program_of(uint64_t guard) {
    std::string children;
    const std::string g = std::to_string(guard);
    if (!fs_read("/proc/" + g + "/task/" + g + "/children", children)) return 0;
    return uint64_t(std::strtoull(children.c_str(), nullptr, 10));
}

uint64_t program_pid(Child* c) {
    for (int i = 0; i < 500; ++i) {
        if (uint64_t pid = program_of(child_pid(c))) return pid;
        sleep_ms(10);
    }
    return 0;
}

// The cases of --idle: each page, each dialog and the folder browser, as
// QM_SHOW names them.
struct Idle_Case {
    const char* name;
    const char* show;
};
constexpr Idle_Case idle_cases[] = {
    {"Home", "home"},
    {"Cross-Compile", "cross_compile"},
    {"Game Options", "game_options"},
    {"Build Options", "build_options"},
    {"Features & Mods", "features"},
    {"Input Map", "input_map"},
    {"dialog: The launcher was updated", "updated"},
    {"dialog: Discard the old movies?", "movies"},
    {"dialog: Discard the old assets?", "assets"},
    {"dialog: Uninstall the HD Project?", "uninstall"},
    {"dialog: A C compiler is needed", "compiler"},
    {"folder browser (game folder)", "browser"},
};

struct Idle_Options {
    std::string launcher;   // the program; under wine the .exe
    bool wine = false;
    std::string wineprefix;
    int seconds = 10;       // one measured stretch
    int rounds = 3;         // stretches per case
    int busy = 0;           // busy loops beside the launcher
    int dpi = 96;
    std::vector<std::string> only;   // QM_SHOW names; all when empty
};

// What the launcher finds as its player's world: a game folder whose HD
// Project was imported (an HD folder of `hd_files` archives that replace
// the game's own), and a home folder with 60 folders for the browser.
struct Idle_World {
    std::string root, game, home;
};

Idle_World make_world(const std::string& root) {
    Idle_World w{root, path_join({root, "game"}), path_join({root, "home"})};
    const int hd_files = 300;
    for (const char* sub : {"sys", "zone"}) {
        fs_make_dirs(path_join({w.game, "amber_data", sub}));
        fs_make_dirs(path_join({w.game, "amber_data_hd", sub}));
        for (int i = 0; i < hd_files / 2; ++i) {
            std::string name = fmt("archive_%03d.win32.bin", i);
            fs_write(path_join({w.game, "amber_data", sub, name}), std::string(4096, 'o'));
            fs_write(path_join({w.game, "amber_data_hd", sub, name}), std::string(4096, 'h'));
        }
    }
    fs_make_dirs(path_dir(game_exe_path(w.game)));
    fs_write(game_exe_path(w.game), "MZ");
    fs_write(path_join({w.game, "amber_data_hd", hd_marker_file}), "zip=EFSAGA_HDProject.zip\nregion=us\n");
    for (int i = 0; i < 60; ++i) fs_make_dirs(path_join({w.home, fmt("Folder %02d", i)}));
    fs_make_dirs(path_join({w.home, "Downloads"}));
    return w;
}

// The launcher's data folder made afresh: the game folder saved in its settings.
void fresh_data(const std::string& data, const std::string& game_dir) {
    fs_remove_tree(data);
    fs_make_dirs(data);
    Settings s = settings_defaults();
    s.game_dir = game_dir;
    fs_write(path_join({data, "settings.txt"}), settings_text(s));
}

// Runs a short program to its end (wineboot, wineserver -k, xdotool).
bool run_quietly(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::string err;
    Child* c = child_start(args, "", &env, &err);
    if (!c) return false;
    std::string out;
    uint32_t code = 1;
    while (!child_ended(c, code)) drain(c, 200, out);
    child_close(c);
    return code == 0;
}

double share(int64_t cpu, int64_t wall_ns) { return 100.0 * double(cpu) / double(wall_ns); }

// One case: the launcher started on its page or dialog, its first check
// over (no child for 3 s) and its work settled, then `rounds`
// stretches of `seconds`, each a CPU share of one core of the launcher (and
// under wine of its wineserver, and after each stretch that server's share
// in a stretch with the launcher stopped). False when the launcher ended
// early.
bool idle_case(const Idle_Options& o, const Idle_Case& c, const std::vector<std::string>& base_env,
               const std::string& data, const std::string& game_dir, uint64_t wineserver,
               std::vector<double>& launcher_share, std::vector<double>& server_share,
               std::vector<double>& server_floor, bool& drawn) {
    fresh_data(data, game_dir);
    std::vector<std::string> env = base_env;
    env.push_back(std::string("QM_SHOW=") + c.show);
    std::vector<std::string> args = o.wine ? std::vector<std::string>{"wine", o.launcher} : std::vector<std::string>{o.launcher};
    std::string err;
    Child* launcher = child_start(args, path_dir(o.launcher), &env, &err);
    if (!launcher) {
        std::fprintf(stderr, "ui_bench: cannot start the launcher: %s\n", err.c_str());
        return false;
    }
    const uint64_t pid = program_pid(launcher);
    std::string out;
    drain(launcher, 5000, out);
    const int64_t give_up = clock_ns() + 300'000'000'000;
    for (int quiet = 0; quiet < 30 && clock_ns() < give_up; drain(launcher, 100, out)) {
        quiet = has_children(pid) ? 0 : quiet + 1;
    }
    // Settled: two seconds in a row under 5% of a core (under wine a new
    // process does work of its own for a while after the check).
    for (int tries = 0; tries < 60; ++tries) {
        const int64_t t0 = cpu_ns(pid), w0 = clock_ns();
        drain(launcher, 2000, out);
        if (share(cpu_ns(pid) - t0, clock_ns() - w0) < 5.0) break;
    }
    bool ok = true;
    const std::string pid_text = std::to_string(pid);
    for (int r = 0; r < o.rounds && ok; ++r) {
        const int64_t t0 = cpu_ns(pid), s0 = wineserver ? cpu_ns(wineserver) : 0, w0 = clock_ns();
        drain(launcher, int64_t(o.seconds) * 1000, out);
        const int64_t t1 = cpu_ns(pid), s1 = wineserver ? cpu_ns(wineserver) : 0, w1 = clock_ns();
        uint32_t code = 0;
        ok = t0 >= 0 && t1 >= 0 && !child_ended(launcher, code);
        launcher_share.push_back(share(t1 - t0, w1 - w0));
        if (!wineserver || !ok) continue;
        server_share.push_back(share(s1 - s0, w1 - w0));
        // The server's floor beside it: the same stretch with the launcher
        // stopped, so that what wine's own processes make the server do at
        // that time (it comes in bursts of tens of milliseconds) counts
        // apart from what the launcher asks of it.
        if (!run_quietly({"kill", "-STOP", pid_text}, env)) continue;
        const int64_t f0 = cpu_ns(wineserver), v0 = clock_ns();
        drain(launcher, int64_t(o.seconds) * 1000, out);
        const int64_t f1 = cpu_ns(wineserver), v1 = clock_ns();
        run_quietly({"kill", "-CONT", pid_text}, env);
        server_floor.push_back(share(f1 - f0, v1 - v0));
    }
    drawn = o.wine || out.find("ren_vulkan: swapchain") != std::string::npos;
    uint32_t code = 0;
    if (!ok) {
        child_ended(launcher, code);
        std::fprintf(stderr, "ui_bench: the launcher (%s) ended early (exit code %u):\n%s\n", c.show, code, out.c_str());
    }
    bench::stop(launcher);
    return ok;
}

std::string load_average() {
    std::string text;
    fs_read("/proc/loadavg", text);
    return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

int idle(const Idle_Options& o) {
    std::string display;
    const bool large = o.dpi > 120;
    Child* xvfb = bench::start_xvfb("ui_bench", display, large ? "2560x1600x24" : "1280x1024x24");
    if (!xvfb) return 1;
    const std::string tmp = env_get("TMPDIR").empty() ? "/tmp" : env_get("TMPDIR");
    const std::string root = path_join({tmp, "ui_bench-" + std::to_string(clock_ns())});
    Idle_World world = make_world(root);

    std::vector<std::string> env;
    for (const std::string& v : env_all()) {
        if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("LOCALAPPDATA=", 0) != 0 && v.rfind("HOME=", 0) != 0 &&
            v.rfind("WINEPREFIX=", 0) != 0)
            env.push_back(v);
    }
    env.push_back("DISPLAY=:" + display);
    std::string data = path_join({root, "local", "efsg-launcher"});
    std::string game_dir = world.game;
    Child* server = nullptr;
    uint64_t server_pid = 0;
    if (o.wine) {
        // A prefix of the bench's own (kept: making one takes a while) and
        // its wineserver, whose CPU counts with the launcher's.
        const std::string prefix = o.wineprefix.empty() ? path_join({tmp, "ui_bench-wineprefix"}) : o.wineprefix;
        fs_make_dirs(prefix);
        env.push_back("WINEPREFIX=" + prefix);
        env.push_back("WINEDEBUG=-all");
        env.push_back("WINEDLLOVERRIDES=winedbg.exe=d;mscoree=d;mshtml=d");
        std::string err;
        server = child_start({"wineserver", "-f", "-p"}, "", &env, &err);
        if (!server) {
            std::fprintf(stderr, "ui_bench: cannot start wineserver: %s\n", err.c_str());
            bench::stop(xvfb);
            return 1;
        }
        server_pid = program_pid(server);
        run_quietly({"wine", "wineboot", "-i"}, env);
        if (o.dpi != 96)
            run_quietly({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                         "/d", std::to_string(o.dpi), "/f"},
                        env);
        const char* user = std::getenv("USER");
        data = path_join({prefix, "drive_c", "users", user ? user : "root", "AppData", "Local", "efsg-launcher"});
        game_dir = "Z:" + world.game;
        for (char& ch : game_dir) ch = ch == '/' ? '\\' : ch;
    } else {
        env.push_back("LOCALAPPDATA=" + path_join({root, "local"}));
        if (o.dpi != 96 && !set_x_resources("Xft.dpi:\t" + std::to_string(o.dpi) + "\n", ":" + display)) std::fprintf(stderr, "ui_bench: Xft.dpi not set\n");
    }
    env.push_back("HOME=" + world.home);
    // The pointer in a corner, away from the window.
    run_quietly({"xdotool", "mousemove", large ? "2559" : "1279", large ? "1599" : "1023"}, env);

    // Busy loops beside the launcher, at its own priority.
    std::atomic<bool> stop_busy{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < o.busy; ++i) {
        busy.emplace_back([&stop_busy] {
            volatile uint64_t x = 0;
            while (!stop_busy.load(std::memory_order_relaxed)) x = x + 1;
        });
    }

    std::printf("launcher idle%s, %d dpi, %d busy loops; %d stretches of %d s per case; load %s at the start\n",
                o.wine ? " under wine" : "", o.dpi, o.busy, o.rounds, o.seconds, load_average().c_str());
    std::printf("%-36s %-26s%s\n", "case", "launcher, % of a core",
                o.wine ? "  wineserver, % of a core     wineserver, launcher stopped" : "");
    int rc = 0;
    if (o.wine) {
        // What wine's own processes cost its server with an idle program
        // that waits for its messages (notepad): the launcher's row is
        // measured on top of it.
        std::string err;
        Child* idle_program = child_start({"wine", "notepad"}, "", &env, &err);
        const uint64_t pid = idle_program ? program_pid(idle_program) : 0;
        std::vector<double> own, server_share;
        if (pid) {
            std::string out;
            drain(idle_program, 10000, out);
            for (int r = 0; r < o.rounds; ++r) {
                const int64_t t0 = cpu_ns(pid), s0 = cpu_ns(server_pid), w0 = clock_ns();
                drain(idle_program, int64_t(o.seconds) * 1000, out);
                own.push_back(share(cpu_ns(pid) - t0, clock_ns() - w0));
                server_share.push_back(share(cpu_ns(server_pid) - s0, clock_ns() - w0));
            }
        }
        if (idle_program) bench::stop(idle_program);
        std::printf("%-36s %-26s  %s\n", "(wine's notepad, idle)", bench::spread_text(own).c_str(),
                    bench::spread_text(server_share).c_str());
        std::fflush(stdout);
    }
    for (const Idle_Case& c : idle_cases) {
        if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), c.show) == o.only.end()) continue;
        std::vector<double> own, server_share, server_floor;
        bool drawn = false;
        const bool ran = idle_case(o, c, env, data, game_dir, server_pid, own, server_share, server_floor, drawn);
        if (!ran) rc = 1;
        std::printf("%-36s %-26s%s%s\n", c.name, bench::spread_text(own).c_str(),
                    o.wine ? ("  " + bench::spread_text(server_share) + "   " + bench::spread_text(server_floor)).c_str()
                           : "",
                    drawn ? "" : "  (no Vulkan swapchain: not drawn)");
        // The goal counts what wine's server spends for the launcher too:
        // its share above the floor of the stretch that followed.
        std::vector<double> total = own;
        for (size_t i = 0; i < total.size() && i < server_share.size(); ++i) {
            const double floor = i < server_floor.size() ? server_floor[i] : 0.0;
            total[i] += std::max(0.0, server_share[i] - floor);
        }
        if (ran && !total.empty())
            bench::goal_line((std::string(o.wine ? "idle_wine_" : "idle_") + c.show).c_str(), total, "<=",
                             o.wine ? 1.5 : 1.0);
        std::fflush(stdout);
    }
    std::printf("(min / median / max; load %s at the end)\n", load_average().c_str());

    stop_busy.store(true);
    for (std::thread& t : busy) t.join();
    if (server) {
        run_quietly({"wineserver", "-k"}, env);
        bench::stop(server);
    }
    bench::stop(xvfb);
    fs_remove_tree(root);
    return rc;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    int frames = 2000;
    bool run_idle = false, run_option = false, sync = false;
#ifdef QM_LAUNCHER
    Idle_Options idle_options;
    idle_options.launcher = QM_LAUNCHER;
#endif
    auto usage = [] {
        std::fprintf(stderr, "usage: ui_bench [--frames N] [--option-change [--sync]]\n"
                             "       ui_bench --idle [--seconds S] [--rounds N] [--busy N] [--dpi D] [--case NAME]...\n"
                             "                [--launcher PATH | --wine EXE [--wineprefix DIR]]\n");
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool value = i + 1 < argc;
        if (a == "--frames" && value) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--idle") {
            run_idle = true;
        } else if (a == "--option-change") {
            run_option = true;
        } else if (a == "--sync") {
            sync = true;
#ifdef QM_LAUNCHER
        } else if (a == "--seconds" && value) {
            idle_options.seconds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--rounds" && value) {
            idle_options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--busy" && value) {
            idle_options.busy = std::max(0, std::atoi(argv[++i]));
        } else if (a == "--dpi" && value) {
            idle_options.dpi = std::max(96, std::atoi(argv[++i]));
        } else if (a == "--case" && value) {
            idle_options.only.push_back(argv[++i]);
        } else if (a == "--launcher" && value) {
            idle_options.launcher = argv[++i];
        } else if (a == "--wine" && value) {
            // wine is started from a folder of the bench's own.
            idle_options.launcher = argv[++i];
            if (!path_is_absolute(idle_options.launcher))
                idle_options.launcher = path_join({current_dir(), idle_options.launcher});
            idle_options.wine = true;
        } else if (a == "--wineprefix" && value) {
            idle_options.wineprefix = argv[++i];
#endif
        } else {
            return usage();
        }
    }
    if (run_option) return option_change(std::min(frames, 200), sync);
#ifdef QM_LAUNCHER
    if (run_idle) return idle(idle_options);
#else
    if (run_idle) {
        std::printf("launcher idle: measured on Linux only\n");
        return 0;
    }
#endif
    return home_frame(frames);
}
