// Compares the launcher's compile step with ninja on the same work: N
// generated C files of the shape of the game's pages, compiled with the same
// compiler, command lines and number of jobs at a time from nothing, on a
// quiet machine and beside busy loops; then the up-to-date check of the tree
// where nothing changed.
//
//   build_bench [--files N] [--jobs J] [--rounds R] [--load L[,L...]] [--short]
//               [--trace] [--no-check] [--side-by-side] [--compiler PATH]
//               [--dir FOLDER] [--keep]
//   build_bench --starts N [--jobs J] [--rounds R] [--load L[,L...]]
//
//   --jobs   jobs at a time on both sides; default: the processors this
//            process may use (so under "taskset -c 0,1" two).
//   --load   busy loops per processor beside both builds, one level after
//            another (default "0,2"): processes of this bench's own
//            priority that spin until the level's rounds are done. The
//            first round of a level starts once they have run for a while.
//   --short  a short run: 96 files (a setting given on the line wins).
//   --no-check  leaves the up-to-date check out.
//   --side-by-side  each round runs both builds at once on the same
//            processors (each with J jobs at a time) instead of one after
//            the other: both meet the same load of the machine at every
//            moment, so a load that drifts from round to round (other
//            work on a shared machine) does not land on one side only.
//            What it compares is how much each side gets done with its
//            share of the processors: its goal is on the processor time
//            (ours / ninja's at most 0.99, quiet), the wall-time goals
//            being for the builds one after the other.
//   --starts N  instead of the builds: what starting a program costs, J
//            threads each starting /bin/true N times (its output read to
//            the end, its end waited for) through child_run, through
//            posix_spawn, and through posix_spawn of "/bin/sh -c" as ninja
//            starts its commands; the three take turns going first.
//   --trace  per round and side: how long the jobs took, how long each slot
//            stood empty between one job's end and the next one's start,
//            how busy the slots were, and the tail (from the first slot left
//            with nothing to do to the last job's end), when the first job
//            started; for ours also the time of its compile step inside its
//            process. Ours from the pool's record of each job (from the
//            start of its process), ninja's from its .ninja_log (whole
//            milliseconds from its own start). sched_trace.py beside this file follows the
//            processes of each job through the kernel's record (perf)
//            instead.
//
// Both sides are timed as whole processes started the same way (child_run):
// ninja with its build file, and ours as this program started again
// (--compile-step) to do what the launcher's build does in its compile step:
// the job list of the sources, the rebuild rule, the order by the times of
// the builds before (kept beside the objects, as ninja's log is), the
// workers, then the times and the stamps written.
//
// Each round is a pair, ours and ninja's, and the two take turns going
// first (the level's first round is ours at even levels and ninja's at odd
// ones); every ratio printed is over such pairs (ours / ninja's, lower is
// ours faster), as min / median / max. Wall time decides; the CPU time
// (user and system of every process waited for) is printed beside it. Each
// round says the machine's 1-minute load average before and after, the
// bench's own loops included.
//
// The up-to-date check times both as whole processes too: ninja with its
// build file and log, and ours as this program started again
// (--check-only) to do only what the launcher's build does to find its
// jobs (the job list, the stamps, every source's and object's time). It
// leaves out what the launcher's --build does besides on an up-to-date
// tree: comparing its sources with the bundle, and linking the game again,
// which ninja's no-op does not do; the output says so.
//
// The last lines are one per goal, for scripts, named with the number of
// jobs at a time:
//   goal <name> <min>/<median>/<max> <= <goal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/bench_stats.h"
#include "engine/kt_system/child.h"
#include "engine/kt_system/clock.h"
#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "engine/kt_system/thread.h"
#include "launcher/core/child_run.h"
#include "launcher/core/format.h"
#include "launcher/core/task.h"
#include "launcher/gamebuild/build_game.h"
#include "launcher/gamebuild/compile_jobs.h"

namespace {

struct Options {
    int files = 2000;
    int jobs = 0;
    int rounds = 3;
    std::vector<int> loads = {0, 2};
    bool trace = false;
    bool check = true;
    bool side_by_side = false;
    int starts = 0;
    std::string compiler;
    std::string dir;
    bool keep = false;
};

// The goals: ours / ninja's wall time, median of the pairs, one after the
// other; with both at once, ours / ninja's processor time, quiet.
constexpr double quiet_goal = 1.0;
constexpr double load_goal = 1.0;   // at 2 loops per core
constexpr int load_goal_loops = 2;
constexpr double side_by_side_cpu_goal = 0.99;
constexpr double check_goal = 1.0;
// How long the busy loops of a level run before its first round: the
// rounds are timed beside loops that have settled into their share of the
// processors, not beside their start.
constexpr int64_t settle_ms = 3000;

uint32_t next_random(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// One page: a function over the guest's registers with a dispatch of
// blocks, as the recompiler writes them.
std::string page_text(int index) {
    uint32_t r = uint32_t(index) * 2654435761u + 1;
    std::string s = fmt("/* page %d */\n#include \"ctx.h\"\n\nvoid page_%05d(Ctx *c) {\n", index, index);
    s += "    uint32_t pc = c->pc;\n    for (int guard = 0; guard < 64; guard++) {\n        switch (pc) {\n";
    int blocks = 12 + int(next_random(r) % 12);
    for (int b = 0; b < blocks; ++b) {
        uint32_t addr = 0x401000u + uint32_t(index) * 0x400u + uint32_t(b) * 0x20u;
        s += fmt("        case 0x%x:\n", addr);
        int ops = 4 + int(next_random(r) % 8);
        for (int o = 0; o < ops; ++o) {
            int d = int(next_random(r) % 8), a = int(next_random(r) % 8), k = int(next_random(r) % 4096);
            switch (next_random(r) % 5) {
                case 0: s += fmt("            c->r[%d] = c->r[%d] + 0x%x;\n", d, a, k); break;
                case 1: s += fmt("            c->r[%d] ^= c->r[%d] << %d;\n", d, a, k % 31); break;
                case 2: s += fmt("            c->r[%d] = mem_read32(c, c->r[%d] + %d);\n", d, a, k); break;
                case 3: s += fmt("            mem_write32(c, c->r[%d] - %d, c->r[%d]);\n", a, k, d); break;
                default: s += fmt("            c->flags = (int32_t)c->r[%d] < (int32_t)c->r[%d];\n", d, a); break;
            }
        }
        uint32_t target = 0x401000u + uint32_t(index) * 0x400u + uint32_t(next_random(r) % uint32_t(blocks)) * 0x20u;
        s += fmt("            if (c->flags) { pc = 0x%x; break; }\n            pc = 0x%x; break;\n", target,
                 b + 1 < blocks ? addr + 0x20u : 0u);
    }
    s += "        default:\n            c->pc = pc;\n            return;\n        }\n    }\n    c->pc = pc;\n}\n";
    return s;
}

const char ctx_header[] =
    "#include <stdint.h>\n"
    "typedef struct Ctx { uint32_t r[8]; uint32_t pc; int flags; uint8_t *mem; } Ctx;\n"
    "static inline uint32_t mem_read32(Ctx *c, uint32_t a) { uint32_t v; __builtin_memcpy(&v, c->mem + (a & 0xffff), 4); return v; }\n"
    "static inline void mem_write32(Ctx *c, uint32_t a, uint32_t v) { __builtin_memcpy(c->mem + (a & 0xffff), &v, 4); }\n";

double seconds(int64_t ns) { return double(ns) / 1e9; }

bool parse_loads(const std::string& text, std::vector<int>& out) {
    out.clear();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos || item.size() > 3) return false;
        out.push_back(std::atoi(item.c_str()));
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool parse(int argc, char** argv, Options& o) {
    bool files_given = false, short_run = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--files" && value(v)) {
            o.files = std::atoi(v.c_str());
            files_given = true;
        } else if (a == "--jobs" && value(v)) {
            o.jobs = std::atoi(v.c_str());
        } else if (a == "--rounds" && value(v)) {
            o.rounds = std::atoi(v.c_str());
        } else if (a == "--load" && value(v)) {
            if (!parse_loads(v, o.loads)) return false;
        } else if (a == "--short") {
            short_run = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--no-check") {
            o.check = false;
        } else if (a == "--side-by-side") {
            o.side_by_side = true;
        } else if (a == "--starts" && value(v)) {
            o.starts = std::atoi(v.c_str());
            if (o.starts <= 0) return false;
        } else if (a == "--compiler" && value(v)) {
            o.compiler = v;
        } else if (a == "--dir" && value(v)) {
            o.dir = v;
        } else if (a == "--keep") {
            o.keep = true;
        } else {
            return false;
        }
    }
    if (short_run && !files_given) o.files = 96;
    return o.files > 0 && o.rounds > 0;
}

// Runs a program and waits; true when it exited with 0.
bool run(Task& t, const Cmd& cmd) {
    int64_t code = -1;
    std::string out;
    bool ok = child_run(t, cmd, "", Output_Mode::Quiet, &out, nullptr, 0, &code) && code == 0;
    if (!ok) std::fprintf(stderr, "%s", out.c_str());
    return ok;
}

// Runs a program and waits; true when it exited with 0. `cpu_ns` gets the
// processor time of the program and of everything it waited for.
bool run_measured(Task& t, const Cmd& cmd, int64_t& cpu_ns) {
    int64_t code = -1;
    std::string out;
    bool ok = child_run(t, cmd, "", Output_Mode::Quiet, &out, nullptr, 0, &code, {}, &cpu_ns) && code == 0;
    if (!ok) std::fprintf(stderr, "%s", out.c_str());
    return ok;
}

// The machine's 1-minute load average; -1 when unknown.
double load_average() {
    std::string text;
    if (!fs_read("/proc/loadavg", text)) return -1;
    return std::atof(text.c_str());
}

// CPU time of this process and of every process it has waited for.
int64_t cpu_with_children_ns() {
    int64_t total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        for (const timeval& tv : {u.ru_utime, u.ru_stime}) total += int64_t(tv.tv_sec) * 1000000000 + int64_t(tv.tv_usec) * 1000;
    }
    return total;
}

// --- Busy loops -------------------------------------------------------------

[[noreturn]] void spin() {
    volatile uint64_t n = 0;
    for (;;) n = n + 1;
}

struct Busy_Loops {
    std::vector<Child*> loops;
    ~Busy_Loops() { stop(); }
    bool start(int count) {
        for (int i = 0; i < count; ++i) {
            std::string err;
            Child* c = child_start({exe_path(), "--spin"}, "", nullptr, &err);
            if (!c) {
                std::fprintf(stderr, "build_bench: cannot start a busy loop: %s\n", err.c_str());
                return false;
            }
            loops.push_back(c);
        }
        return true;
    }
    void stop() {
        for (Child* c : loops) child_terminate(c, 1);
        for (Child* c : loops) child_close(c);
        loops.clear();
    }
};

// --- Trace ------------------------------------------------------------------

// One job's run, in ns from the start of its build.
struct Span {
    int64_t start = 0, end = 0;
};

// Ninja's record of its last `count` jobs: start and end in ms from its own
// start ("# ninja log v5": start, end, mtime, output, hash; tab-separated).
std::vector<Span> ninja_spans(const std::string& log_path, size_t count) {
    std::string text;
    std::vector<Span> spans;
    if (!fs_read(log_path, text, nullptr, uint64_t(1) << 30)) return spans;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        Span s;
        s.start = std::atoll(line.c_str()) * 1000000;
        s.end = std::atoll(line.c_str() + tab + 1) * 1000000;
        spans.push_back(s);
    }
    if (spans.size() > count) spans.erase(spans.begin(), spans.end() - std::ptrdiff_t(count));
    return spans;
}

// The record of a --compile-step run (see compile_step_only): the jobs'
// spans from `begin`, the step's own length into `step`.
std::vector<Span> step_record(const std::string& path, int64_t begin, int64_t& step) {
    std::string text;
    std::vector<Span> spans;
    step = 0;
    if (!fs_read(path, text)) return spans;
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        int64_t a = std::atoll(line.c_str()), b = std::atoll(line.c_str() + blank + 1);
        if (first) {
            step = b - a;
            first = false;
        } else if (a > 0) {
            spans.push_back(Span{a - begin, b - begin});
        }
    }
    return spans;
}

// What a build's spans say about its slots: each job is put in the slot
// that fell free last before it started (the job that ended gave it its
// place), and the time between is that slot's hand-off.
struct Trace_Figures {
    size_t jobs = 0;
    double job_ms = 0;               // mean run of a job
    std::vector<double> handoff_ms;  // one per job that took over a slot
    double busy = 0;                 // share of slots x wall time spent in jobs
    double tail_ms = 0;              // the first slot idle for good -> the last job's end
    double first_ms = 0;             // the side's start -> its first job's start
};

Trace_Figures trace_figures(std::vector<Span> spans, int slots, int64_t wall) {
    Trace_Figures f;
    f.jobs = spans.size();
    if (spans.empty() || slots < 1 || wall <= 0) return f;
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<int64_t> free_at(size_t(slots), -1);   // -1: not used yet
    double total = 0;
    for (const Span& s : spans) {
        total += double(s.end - s.start);
        size_t pick = free_at.size();
        for (size_t i = 0; i < free_at.size(); ++i) {
            if (free_at[i] < 0) {
                if (pick == free_at.size()) pick = i;
                continue;
            }
            if (free_at[i] <= s.start && (pick == free_at.size() || free_at[pick] < 0 || free_at[i] > free_at[pick]))
                pick = i;
        }
        if (pick == free_at.size()) {
            // Clock steps (ninja's are whole ms): the slot that fell free first.
            pick = size_t(std::min_element(free_at.begin(), free_at.end()) - free_at.begin());
        }
        if (free_at[pick] >= 0) f.handoff_ms.push_back(double(std::max<int64_t>(0, s.start - free_at[pick])) / 1e6);
        free_at[pick] = s.end;
    }
    f.job_ms = total / double(spans.size()) / 1e6;
    f.busy = total / (double(slots) * double(wall));
    int64_t first_idle = INT64_MAX, last_end = 0;
    for (int64_t end : free_at) {
        if (end < 0) continue;
        first_idle = std::min(first_idle, end);
        last_end = std::max(last_end, end);
    }
    if (first_idle != INT64_MAX) f.tail_ms = double(last_end - first_idle) / 1e6;
    f.first_ms = double(spans.front().start) / 1e6;
    return f;
}

void print_trace(const char* side, const Trace_Figures& f) {
    double mean = 0, top = 0;
    for (double h : f.handoff_ms) {
        mean += h;
        top = std::max(top, h);
    }
    if (!f.handoff_ms.empty()) mean /= double(f.handoff_ms.size());
    bench::Spread h = bench::spread(f.handoff_ms);
    std::printf("    %-6s %zu jobs, %.0f ms each (mean); slot hand-off %.2f / %.2f / %.1f ms (median / mean / max); "
                "slots busy %.1f %%; tail %.0f ms; first job at %.1f ms\n",
                side, f.jobs, f.job_ms, h.median, mean, top, 100.0 * f.busy, f.tail_ms, f.first_ms);
}

// --- The up-to-date check as a process of its own ---------------------------

Job_Flags bench_flags(const std::string& include) {
    Job_Flags flags;
    flags.page = {"-O1", "-w", "-fwrapv", "-fno-strict-aliasing", "-I", include};
    flags.runtime = flags.page;
    flags.match = flags.page;
    return flags;
}

// build_bench --check-only DIR COMPILER: prints the number of jobs to
// compile; exits with 0 when there are none.
int check_only(const std::string& dir, const std::string& compiler) {
    std::string src = path_join({dir, "src"});
    std::string obj = path_join({dir, "obj_ours"});
    Job_Flags flags = bench_flags(path_join({src, "include"}));
    std::string stamp = stamp_text(compiler, flags.page, 0, 1);
    std::vector<Compile_Job> all = compile_job_list(src, obj, flags, "");
    size_t left = jobs_to_compile(all, rebuild_inputs(src, obj, stamp, stamp)).size();
    std::printf("%zu\n", left);
    return left == 0 ? 0 : 3;
}

// build_bench --compile-step DIR COMPILER JOBS [RECORD]: the launcher's
// compile step on DIR/src into DIR/obj_ours. RECORD, when given, gets the
// step's own start and end, then each job's, one "START END" line each
// (clock_ns; 0 0 for a job that did not run). Exits with 0 when every job
// compiled.
int compile_step_only(const std::string& dir, const std::string& compiler, int workers, const char* record) {
    std::string src = path_join({dir, "src"});
    std::string obj = path_join({dir, "obj_ours"});
    Job_Flags flags = bench_flags(path_join({src, "include"}));
    std::string stamp = stamp_text(compiler, flags.page, 0, 1);
    Task t;
    std::vector<Compile_Job> jobs = compile_job_list(src, obj, flags, "");
    std::string clash;
    if (!compile_jobs_unique(jobs, clash)) {
        std::fprintf(stderr, "%s\n", clash.c_str());
        return 1;
    }
    int64_t begin = clock_ns();
    Compile_Pool pool;
    pool.task = &t;
    pool.compiler = compiler;
    std::string old_times = compile_prepare(pool, jobs, src, obj, stamp, stamp);
    bool compiled = compile_pool_run(pool, workers);
    compile_finish(pool, obj, old_times, compiled, stamp, stamp);
    int64_t end = clock_ns();
    if (!compiled) {
        for (const std::string& line : task_view(t).log) std::fprintf(stderr, "%s\n", line.c_str());
        return 1;
    }
    if (record) {
        std::string text = fmt("%d %d\n", begin, end);
        for (const Job_Span& j : pool.spans) text += fmt("%d %d\n", j.start_ns, j.end_ns);
        fs_write(record, text);
    }
    return 0;
}

// --- What a start costs ------------------------------------------------------

extern "C" char** environ;

// Starts `args` with posix_spawn, its output and error into a pipe that is
// read to the end, then waits for it. True when it exited with 0.
bool spawn_and_wait(const Cmd& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buf[4096];
    while (rc == 0 && read(fds[0], buf, sizeof buf) > 0) {
    }
    close(fds[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What J threads that each start the program N times one way take: ms of
// wall per start of one thread, and ms of CPU per start.
struct Start_Cost {
    double wall_ms = 0, cpu_ms = 0;
    bool ok = true;
};

int starts_only(const Options& o, int cores) {
    const std::string program = "/bin/true";
    const char* names[] = {"child_run", "posix_spawn", "sh -c"};
    Task t;
    auto one = [&](int way) {
        switch (way) {
            case 0: {
                int64_t code = -1;
                std::string out;
                return child_run(t, {program}, "", Output_Mode::Quiet, &out, nullptr, 0, &code) && code == 0;
            }
            case 1: return spawn_and_wait({program});
            default: return spawn_and_wait({"/bin/sh", "-c", program});
        }
    };
    auto measure = [&](int way) {
        Start_Cost cost;
        std::atomic<bool> ok{true};
        int64_t cpu = cpu_with_children_ns();
        int64_t begin = clock_ns();
        std::vector<Thread> threads(size_t(o.jobs));
        for (Thread& th : threads) {
            thread_start(th, [&] {
                for (int i = 0; i < o.starts; ++i) {
                    if (!one(way)) ok.store(false);
                }
            });
        }
        for (Thread& th : threads) thread_join(th);
        cost.wall_ms = double(clock_ns() - begin) / 1e6 / o.starts;
        cost.cpu_ms = double(cpu_with_children_ns() - cpu) / 1e6 / (double(o.starts) * o.jobs);
        cost.ok = ok.load();
        return cost;
    };
    std::printf("build_bench: %d threads each starting %s %d times, each way\n", o.jobs, program.c_str(), o.starts);
    for (int loops : o.loads) {
        Busy_Loops busy;
        if (!busy.start(loops * cores)) return 1;
        std::printf("%d busy loop(s) per core (%d):\n", loops, loops * cores);
        std::vector<double> vs_spawn, vs_sh;
        for (int round = 0; round < o.rounds; ++round) {
            Start_Cost cost[3];
            for (int k = 0; k < 3; ++k) {
                int way = (round + k) % 3;
                cost[way] = measure(way);
                if (!cost[way].ok) {
                    std::fprintf(stderr, "build_bench: %s could not run %s\n", names[way], program.c_str());
                    return 1;
                }
            }
            std::printf("  round %d:", round + 1);
            for (int way = 0; way < 3; ++way)
                std::printf(" %s %.2f ms (cpu %.2f ms)%s", names[way], cost[way].wall_ms, cost[way].cpu_ms,
                            way < 2 ? "," : "");
            std::printf("; load average %.1f\n", load_average());
            std::fflush(stdout);
            vs_spawn.push_back(cost[0].wall_ms / cost[1].wall_ms);
            vs_sh.push_back(cost[0].wall_ms / cost[2].wall_ms);
        }
        std::printf("  a start through child_run / posix_spawn %s, / sh -c %s (wall per start)\n",
                    bench::spread_text(vs_spawn).c_str(), bench::spread_text(vs_sh).c_str());
    }
    return 0;
}

struct Pair_Figures {
    std::vector<double> wall_ratio, cpu_ratio;
};

void print_spread_line(const char* what, const Pair_Figures& p) {
    std::printf("%s ours / ninja %s (wall), %s (cpu), %zu pairs\n", what, bench::spread_text(p.wall_ratio).c_str(),
                bench::spread_text(p.cpu_ratio).c_str(), p.wall_ratio.size());
}

// Everything the builds of one run share: the work tree, both sides'
// command lines and where their records go.
struct Bench_Run {
    Options o;
    Task t;
    int cores = 0;
    std::string ninja;   // empty when it is not installed: only our figures then
    std::string src, pages, include, obj_ours, obj_ninja, ninja_log, times_path, record_path;
    size_t job_count = 0;
    Cmd ours_build, ninja_build;
};

// The compiler and ninja found, unless given.
bool find_tools(Bench_Run& b) {
    if (b.o.compiler.empty()) b.o.compiler = find_program("clang");
    if (b.o.compiler.empty()) b.o.compiler = find_program("cc");
    if (b.o.compiler.empty()) {
        std::fprintf(stderr, "build_bench: no C compiler found\n");
        return false;
    }
    b.ninja = find_program("ninja");
    return true;
}

// The generated sources in DIR/src, both object folders, ninja's build file
// with the identical command lines, both sides' commands, and the
// compiler's files warmed into the cache before either side is timed.
bool make_work_tree(Bench_Run& b) {
    Options& o = b.o;
    if (o.dir.empty()) o.dir = path_join({current_dir(), "build_bench.work"});
    fs_remove_tree(o.dir);
    b.src = path_join({o.dir, "src"});
    b.pages = path_join({b.src, "gen", "src"});
    b.include = path_join({b.src, "include"});
    b.obj_ours = path_join({o.dir, "obj_ours"});
    b.obj_ninja = path_join({o.dir, "obj_ninja"});
    for (const std::string& d : {b.pages, b.include, b.obj_ours, b.obj_ninja}) fs_make_dirs(d);
    fs_write(path_join({b.include, "ctx.h"}), ctx_header);
    fs_write(path_join({b.include, "zqr.h"}), "/* the game's header */\n");
    for (int i = 0; i < o.files; ++i) fs_write(path_join({b.pages, fmt("page_%05d.c", i)}), page_text(i));
    // The table the job list always holds.
    fs_write(path_join({b.src, "gen", "zqr_table.c"}), "const int zqr_table_size = 0;\n");

    Job_Flags flags = bench_flags(b.include);
    std::printf("build_bench: %d files, %d jobs at a time on %d cores, %s\n", o.files + 1, o.jobs, b.cores,
                o.compiler.c_str());
    if (!run(b.t, {o.compiler, "-O1", "-w", "-I", b.include, "-c", path_join({b.pages, "page_00000.c"}), "-o",
                   path_join({o.dir, "warm.o"})}))
        return false;

    b.job_count = compile_job_list(b.src, b.obj_ours, flags, "").size();
    if (!b.ninja.empty()) {
        std::string text = "rule cc\n  command = " + o.compiler + " $flags -c $in -o $out\n\n";
        std::string flag_text;
        for (const std::string& f : flags.page) flag_text += " " + f;
        for (const Compile_Job& j : compile_job_list(b.src, b.obj_ninja, flags, ""))
            text += "build " + j.obj + ": cc " + j.src + "\n  flags =" + flag_text + "\n";
        fs_write(path_join({o.dir, "build.ninja"}), text);
    }
    b.ninja_log = path_join({o.dir, ".ninja_log"});
    b.times_path = path_join({b.obj_ours, std::string(compile_times_name)});
    b.record_path = path_join({o.dir, "compile_step.txt"});
    b.ours_build = {exe_path(), "--compile-step", o.dir, o.compiler, fmt("%d", o.jobs)};
    if (o.trace) b.ours_build.push_back(b.record_path);
    b.ninja_build = {b.ninja, "-C", o.dir, "-j", fmt("%d", o.jobs)};
    return true;
}

struct Side {
    int64_t wall = -1, cpu = 0;
    int64_t step = 0;   // ours: its compile step inside its process
    std::vector<Span> spans;
};

// Ours runs the compile step as a process of its own, from an object folder
// that holds only the compile times of our last round (the first round
// orders by source size), as ninja's folder holds only its log.
void prepare_ours(Bench_Run& b) {
    std::string times;
    fs_read(b.times_path, times);
    fs_remove_tree(b.obj_ours);
    fs_make_dirs(b.obj_ours);
    if (!times.empty()) fs_write(b.times_path, times);
}

// Ninja builds from nothing too; its log stays from round to round, as our
// times do (a ninja that orders by the log's times gets them too).
void prepare_ninja(Bench_Run& b) {
    fs_remove_tree(b.obj_ninja);
    fs_make_dirs(b.obj_ninja);
}

// One side alone, timed from its start with the processor time of every
// process waited for.
Side time_alone(Bench_Run& b, bool ours) {
    Side side;
    if (ours) prepare_ours(b);
    else prepare_ninja(b);
    int64_t cpu = cpu_with_children_ns();
    int64_t begin = clock_ns();
    if (!run(b.t, ours ? b.ours_build : b.ninja_build)) return side;
    side.wall = clock_ns() - begin;
    side.cpu = cpu_with_children_ns() - cpu;
    if (ours && b.o.trace) side.spans = step_record(b.record_path, begin, side.step);
    if (!ours) side.spans = ninja_spans(b.ninja_log, b.job_count);
    return side;
}

// Both at once: one side on a thread of its own, the other on this one
// (`ninja_first`: ninja's is started first), each timed from its own
// start; the processor times are each process tree's own.
void time_both(Bench_Run& b, bool ninja_first, Side& ours, Side& theirs) {
    prepare_ours(b);
    prepare_ninja(b);
    auto one = [&](bool is_ours) {
        Side& side = is_ours ? ours : theirs;
        int64_t cpu = -1;
        int64_t begin = clock_ns();
        if (!run_measured(b.t, is_ours ? b.ours_build : b.ninja_build, cpu)) return;
        side.wall = clock_ns() - begin;
        side.cpu = cpu;
        if (is_ours && b.o.trace) side.spans = step_record(b.record_path, begin, side.step);
        if (!is_ours) side.spans = ninja_spans(b.ninja_log, b.job_count);
    };
    Thread other;
    bool threaded = thread_start(other, [&] { one(!ninja_first); });
    one(ninja_first);
    if (threaded) thread_join(other);
    else one(!ninja_first);
}

// The rounds of one level of busy loops, each a pair (ours and ninja's, the
// two taking turns going first), with this level's goal lines. False when
// a side failed.
bool run_level(Bench_Run& b, size_t level, int64_t& best_ours, std::vector<std::string>& goals) {
    const Options& o = b.o;
    bool have_ninja = !b.ninja.empty();
    int loops = o.loads[level];
    Busy_Loops busy;
    if (!busy.start(loops * b.cores)) return false;
    std::printf("%d busy loop(s) per core (%d):\n", loops, loops * b.cores);
    if (loops > 0) sleep_ms(settle_ms);
    Pair_Figures pairs;
    for (int round = 0; round < o.rounds; ++round) {
        bool ninja_first = have_ninja && (round + int(level)) % 2 == 1;
        double load_before = load_average();
        Side ours, theirs;
        bool both = o.side_by_side && have_ninja;
        if (both) {
            time_both(b, ninja_first, ours, theirs);
        } else {
            if (ninja_first) theirs = time_alone(b, false);
            ours = time_alone(b, true);
            if (have_ninja && !ninja_first) theirs = time_alone(b, false);
        }
        if (ours.wall < 0 || (have_ninja && theirs.wall < 0)) return false;
        best_ours = std::min(best_ours, ours.wall);
        double load_after = load_average();
        if (!have_ninja) {
            std::printf("  round %d: ours %.2f s (cpu %.1f s); load average %.1f -> %.1f\n", round + 1,
                        seconds(ours.wall), seconds(ours.cpu), load_before, load_after);
        } else {
            pairs.wall_ratio.push_back(double(ours.wall) / double(theirs.wall));
            pairs.cpu_ratio.push_back(double(ours.cpu) / double(theirs.cpu));
            std::printf("  round %d (%s%s first): ours %.2f s (cpu %.1f s), ninja %.2f s (cpu %.1f s), ratio %.3f "
                        "(cpu %.3f); load average %.1f -> %.1f\n",
                        round + 1, both ? "both at once, " : "", ninja_first ? "ninja" : "ours", seconds(ours.wall),
                        seconds(ours.cpu), seconds(theirs.wall), seconds(theirs.cpu), pairs.wall_ratio.back(),
                        pairs.cpu_ratio.back(), load_before, load_after);
        }
        if (o.trace) {
            std::printf("    ours   %.2f s of its %.2f s in its compile step\n", seconds(ours.step),
                        seconds(ours.wall));
            print_trace("ours", trace_figures(ours.spans, o.jobs, ours.wall));
            if (have_ninja) print_trace("ninja", trace_figures(theirs.spans, o.jobs, theirs.wall));
        }
        std::fflush(stdout);
    }
    busy.stop();
    if (!have_ninja) return true;
    std::string what = fmt("  full build%s beside %d loop(s) per core:", o.side_by_side ? ", both at once," : "", loops);
    print_spread_line(what.c_str(), pairs);
    if (o.side_by_side) {
        if (loops == 0)
            goals.push_back(bench::goal_text(fmt("build_side_by_side_cpu_j%d", o.jobs), pairs.cpu_ratio, "<=",
                                             side_by_side_cpu_goal));
    } else if (loops == 0) {
        goals.push_back(bench::goal_text(fmt("build_quiet_j%d", o.jobs), pairs.wall_ratio, "<=", quiet_goal));
    } else if (loops == load_goal_loops) {
        goals.push_back(bench::goal_text(fmt("build_load2_j%d", o.jobs), pairs.wall_ratio, "<=", load_goal));
    }
    return true;
}

// Nothing changed: what each takes to find that out, as a whole process.
// The last round left both object folders whole. A few milliseconds each,
// so many pairs, after one of each that is not counted (the first start of
// a program after the builds reads its pages again).
void up_to_date_check(Bench_Run& b, std::vector<std::string>& goals) {
    bool have_ninja = !b.ninja.empty();
    Pair_Figures checks;
    std::vector<double> ours_ms, ninja_ms;
    Cmd ours_cmd = {exe_path(), "--check-only", b.o.dir, b.o.compiler};
    const Cmd& ninja_cmd = b.ninja_build;
    bool check_ok = run(b.t, ours_cmd) && (!have_ninja || run(b.t, ninja_cmd));
    for (int round = 0; round < 31 && check_ok; ++round) {
        bool ninja_first = have_ninja && round % 2 == 1;
        int64_t ours = 0, theirs = 0;
        auto timed = [&](const Cmd& cmd, int64_t& ns) {
            int64_t start = clock_ns();
            check_ok = check_ok && run(b.t, cmd);
            ns = clock_ns() - start;
        };
        if (ninja_first) timed(ninja_cmd, theirs);
        timed(ours_cmd, ours);
        if (have_ninja && !ninja_first) timed(ninja_cmd, theirs);
        ours_ms.push_back(double(ours) / 1e6);
        if (have_ninja) {
            ninja_ms.push_back(double(theirs) / 1e6);
            checks.wall_ratio.push_back(double(ours) / double(theirs));
        }
    }
    if (!check_ok) {
        std::printf("up-to-date check: a side found work to do (see above)\n");
        return;
    }
    bench::Spread a = bench::spread(ours_ms);
    std::printf("up-to-date check (whole processes): ours %.1f / %.1f / %.1f ms", a.min, a.median, a.max);
    if (have_ninja) {
        bench::Spread n = bench::spread(ninja_ms);
        std::printf(", ninja %.1f / %.1f / %.1f ms, ours / ninja %s, %zu pairs", n.min, n.median, n.max,
                    bench::spread_text(checks.wall_ratio).c_str(), checks.wall_ratio.size());
        goals.push_back(bench::goal_text("up_to_date", checks.wall_ratio, "<=", check_goal));
    }
    std::printf("\n");
    std::printf("  ours only finds its jobs there; on an up-to-date tree the launcher's --build also compares\n"
                "  its sources with the bundle and links the game again, which ninja's no-op does not do\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--spin") spin();
    if (argc == 4 && std::string(argv[1]) == "--check-only") return check_only(argv[2], argv[3]);
    if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--compile-step")
        return compile_step_only(argv[2], argv[3], std::atoi(argv[4]), argc == 6 ? argv[5] : nullptr);
    Bench_Run b;
    if (!parse(argc, argv, b.o)) {
        std::fprintf(stderr,
                     "usage: build_bench [--files N] [--jobs J] [--rounds R] [--load L[,L...]] [--short] [--trace]\n"
                     "                   [--no-check] [--side-by-side] [--compiler PATH] [--dir FOLDER] [--keep]\n"
                     "       build_bench --starts N [--jobs J] [--rounds R] [--load L[,L...]]\n");
        return 2;
    }
    b.cores = cpu_count();
    if (b.o.jobs <= 0) b.o.jobs = b.cores;
    if (b.o.starts > 0) return starts_only(b.o, b.cores);
    if (!find_tools(b) || !make_work_tree(b)) return 1;
    std::vector<std::string> goals;
    int64_t best_ours = INT64_MAX;
    for (size_t level = 0; level < b.o.loads.size(); ++level) {
        if (!run_level(b, level, best_ours, goals)) return 1;
    }
    if (b.o.check) up_to_date_check(b, goals);
    std::printf("full build, ours best: %.2f s\n", seconds(best_ours));
    if (b.ninja.empty()) std::printf("ninja not found: only our figures\n");
    if (!b.o.keep) fs_remove_tree(b.o.dir);
    for (const std::string& g : goals) std::printf("%s\n", g.c_str());
    return 0;
}
