// start_bench: start to first frame of the launcher against its peers, each
// a whole process on an X server of its own (Xvfb -displayfd): the launcher
// with QM_EXIT_AFTER_FRAMES=1 in a fresh home folder, render_demo --frames 1
// at the launcher's size, minimal_window (a window, a Vulkan device and
// swapchain, one cleared frame) and minimal_window --triangle (the same with
// one triangle drawn: what drawing anything at all adds). They run in turn,
// round after round. Two times are taken of each: when its first frame was
// presented (the moment its line saying so arrives: the launcher's start
// trace "first frame presented", render_demo's "ready", minimal_window's
// "presented"), and when it had exited. Each ratio is taken within a round
// and printed as min / median / max. The goal is a launcher at most 1.1
// times render_demo --frames 1 to the first frame, a program that draws a
// comparable picture; the two minimal programs show what a device and a
// swapchain alone cost, and what drawing one triangle adds, on this driver.
//
//   start_bench [--rounds N] [--launcher PATH] [--phases]
// --launcher times another build of the launcher (an older one, say)
// against the same peers. --phases also prints when the launcher reached
// each phase of its start ("start: <phase> <ms>" lines, QM_START_TRACE),
// in milliseconds from the moment it was started.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "bench/common/bench_stats.h"
#include "bench/common/own_xvfb.h"
#include "engine/kt_system/child.h"
#include "engine/kt_system/clock.h"
#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"

namespace {

// Milliseconds from start to the first frame (when `marker` was first
// seen in its output) and to its exit; -1 when it did not start, failed or
// never printed the marker. `out` gets what it wrote. The process is told
// the moment it was started (QM_START_CLOCK_NS), so that a launcher's
// phases count from there.
struct Times {
    double first = -1, whole = -1;
};

Times run_ms(const std::vector<std::string>& args, std::vector<std::string> env, const std::string& marker,
             std::string& out) {
    std::string err;
    Times t;
    int64_t t0 = clock_ns();
    env.push_back("QM_START_CLOCK_NS=" + std::to_string(t0));
    Child* c = child_start(args, "", &env, &err);
    if (!c) {
        std::fprintf(stderr, "start_bench: cannot start %s: %s\n", args[0].c_str(), err.c_str());
        return t;
    }
    out = bench::read_output(c, 60000, [&](const std::string& text) {
        if (t.first < 0 && text.find(marker) != std::string::npos) t.first = double(clock_ns() - t0) / 1e6;
        return false;
    });
    uint32_t code = 1;
    bool ended = child_wait(c, 60000, code);
    double ms = double(clock_ns() - t0) / 1e6;
    if (!ended) child_terminate(c, 1);
    child_close(c);
    if (!ended || code != 0 || t.first < 0) {
        std::fprintf(stderr, "start_bench: %s ended with %u%s:\n%s", args[0].c_str(), code,
                     t.first < 0 ? " without its first frame" : "", out.c_str());
        return Times{};
    }
    t.whole = ms;
    return t;
}


// The launcher's phases in the order they were first seen, each with its
// times over the runs.
struct Phase {
    std::string name;
    std::vector<double> ms;
};

void add_phases(const std::string& out, std::vector<Phase>& phases) {
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.rfind("start: ", 0) != 0) continue;
        size_t space = line.rfind(' ');
        if (space <= 7) continue;
        std::string name = line.substr(7, space - 7);
        double ms = std::atof(line.c_str() + space + 1);
        auto found = std::find_if(phases.begin(), phases.end(), [&](const Phase& p) { return p.name == name; });
        if (found == phases.end()) found = phases.insert(phases.end(), Phase{name, {}});
        found->ms.push_back(ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    std::string launcher = QM_LAUNCHER;
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--launcher" && i + 1 < argc) {
            launcher = argv[++i];
        } else if (a == "--phases") {
            trace = true;
        } else {
            std::fprintf(stderr, "usage: start_bench [--rounds N] [--launcher PATH] [--phases]\n");
            return 2;
        }
    }

    std::string display;
    Child* xvfb = bench::start_xvfb("start_bench", display);
    if (!xvfb) return 1;

    // The launcher's home: a fresh folder, so that its settings and data
    // folder are a first start's.
    std::string home = path_join({std::filesystem::temp_directory_path().string(), "start_bench_" + std::to_string(clock_ns())});
    std::vector<std::string> env;
    for (const std::string& v : env_all()) {
        if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("HOME=", 0) != 0 && v.rfind("XDG_", 0) != 0) env.push_back(v);
    }
    env.push_back("DISPLAY=:" + display);
    env.push_back("HOME=" + home);
    std::vector<std::string> launcher_env = env;
    launcher_env.push_back("QM_EXIT_AFTER_FRAMES=1");
    launcher_env.push_back("QM_START_TRACE=1");

    struct Program {
        const char* name;
        std::vector<std::string> args;
        const std::vector<std::string>* env;
        const char* marker;   // the line that says its first frame was presented
        std::vector<double> first, whole;
    };
    Program programs[] = {
        {"launcher", {launcher}, &launcher_env, "start: first frame presented", {}, {}},
        {"render_demo --frames 1", {QM_RENDER_DEMO, "--frames", "1", "--size", "1080x760"}, &env, "ready ", {}, {}},
        {"minimal_window", {QM_MINIMAL_WINDOW}, &env, "presented\n", {}, {}},
        {"minimal_window --triangle", {QM_MINIMAL_WINDOW, "--triangle"}, &env, "presented\n", {}, {}},
    };
    std::vector<Phase> phases;
    int status = 0;
    // One round of each first, not counted: the page cache and the shader
    // caches of the driver are warm for all three alike.
    for (int r = -1; r < rounds && status == 0; ++r) {
        for (Program& p : programs) {
            std::string out;
            Times t = run_ms(p.args, *p.env, p.marker, out);
            if (t.whole < 0) status = 1;
            if (r < 0) continue;
            p.first.push_back(t.first);
            p.whole.push_back(t.whole);
            if (trace && p.env == &launcher_env) add_phases(out, phases);
        }
    }
    bench::stop(xvfb);
    fs_remove_tree(home);
    if (status != 0) return status;

    for (bool to_first : {true, false}) {
        std::printf("%-24s %s\n", to_first ? "first frame, ms" : "whole process, ms", "min / median / max");
        for (const Program& p : programs) {
            bench::Spread s = bench::spread(to_first ? p.first : p.whole);
            std::printf("  %-26s %.0f / %.0f / %.0f\n", p.name, s.min, s.median, s.max);
        }
    }
    if (!phases.empty()) std::printf("%-24s %s\n", "launcher phase, ms", "min / median / max");
    for (const Phase& p : phases) {
        bench::Spread s = bench::spread(p.ms);
        std::printf("  %-30s %.0f / %.0f / %.0f\n", p.name.c_str(), s.min, s.median, s.max);
    }
    for (bool to_first : {true, false}) {
        for (const Program& b : std::span(programs).subspan(1)) {
            const Program& a = programs[0];
            std::vector<double> ratio;
            for (size_t i = 0; i < a.first.size(); ++i)
                ratio.push_back(to_first ? a.first[i] / b.first[i] : a.whole[i] / b.whole[i]);
            bench::Spread s = bench::spread(ratio);
            bool goal = to_first && &b == &programs[1];
            std::printf("launcher / %-26s %-13s %.2f / %.2f / %.2f%s\n", b.name,
                        to_first ? "first frame" : "whole process", s.min, s.median, s.max,
                        goal ? " (goal <= 1.1)" : "");
            if (goal) bench::goal_line("start_first_frame_vs_render_demo", ratio, "<=", 1.1);
        }
    }
    return 0;
}
