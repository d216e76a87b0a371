// Our RAR5 extraction against bsdtar's on the same archive, both as whole
// programs, in pairs that take turns (ours, bsdtar, ours, bsdtar, ...):
//   to memory: every entry into one reused buffer, CRC checked, against
//              `bsdtar -xOf ARCHIVE > /dev/null`;
//   to files:  every entry through rar5::extract_into (the import's path)
//              into an empty folder, against `bsdtar -xf ARCHIVE -C DIR`.
// Each ratio is bsdtar's time over ours (above 1: ours is faster), by the
// clock and in processor time (user + system, as the kernel accounts for
// each finished program), printed as min / median / max over the pairs.
//
//   rar5_bench [--mb N] [--pairs N] [--load N] [--mode memory|files|both]
//              [--dir DIR] [--save PATH] [ARCHIVE]
//
// Without an archive one of about N MiB (default 200) of game-like data is
// written first with the tests' RAR5 writer, in members of up to 8 MiB
// (C sources, x86 code under E8 and E8E9 filters, ARM code under the ARM
// filter, RGB textures under the delta filter, save data with long runs,
// some incompressible bytes; at least one of each);
// --save keeps it at PATH. --load N starts N busy loops per processor, at
// our own priority, before the first run and stops them after the last.
// The work folders go under DIR (default: the temporary folder).
//
// The last lines are one per goal, for scripts:
//   goal <name> <min>/<median>/<max> >= <goal>
// (goals: 1.5 quiet, 1.2 beside busy loops). Exit code 1 when ours or
// bsdtar fails, or when their files differ.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/bench_stats.h"
#include "bench/common/timed_run.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/archive/rar5.h"
#include "launcher/archive/zip.h"
#include "tests/archive/rar5/rar5_samples.h"
#include "tests/archive/rar5/rar5_test_writer.h"
#include "tests/support/temp_dir.h"

namespace {

// Members of 8 MiB, or smaller for a small archive so that it still holds
// one of each of the six kinds; filter blocks of 4 MiB (3 MiB of pixels),
// or the whole member when it is smaller.
std::vector<rar5_writer::Entry> game_like(size_t total) {
    namespace s = rar5_samples;
    std::vector<rar5_writer::Entry> v;
    size_t piece = std::clamp<size_t>(total / 6 / 3072 * 3072, 3072, 8u << 20);
    size_t code_block = std::min<size_t>(4u << 20, piece);
    size_t made = 0;
    for (uint32_t i = 0; made < total; i++) {
        rar5_writer::Entry e;
        e.options.chain = 8;
        switch (i % 6) {
        case 0:
            e.name = "src/part" + std::to_string(i) + ".c";
            e.content = s::text(piece, i + 1);
            break;
        case 1:
            e.name = "bin/game" + std::to_string(i) + ".exe";
            e.content = s::x86(piece, i + 1);
            for (size_t at = 0; at + code_block <= piece; at += code_block)
                e.options.filters.push_back({at, code_block - 16, i % 2 ? 1 : 2, 1});
            break;
        case 2:
            e.name = "lib/arm64/libgame" + std::to_string(i) + ".so";
            e.content = s::arm(piece, i + 1);
            for (size_t at = 0; at + code_block <= piece; at += code_block)
                e.options.filters.push_back({at, code_block - 16, 3, 1});
            break;
        case 3: {
            e.name = "textures/t" + std::to_string(i) + ".rgb";
            e.content = s::rgb(1024, piece / 3072);
            size_t pixel_block = std::min<size_t>(3u << 20, e.content.size());
            for (size_t at = 0; at + pixel_block <= e.content.size(); at += pixel_block)
                e.options.filters.push_back({at, pixel_block - 16, 0, 3});
            break;
        }
        case 4: {
            e.name = "save/slot" + std::to_string(i) + ".dat";
            std::string n = s::noise(1 << 16, i + 1);
            while (e.content.size() < piece) e.content += std::string(4096, '\0') + n.substr(0, 1 + e.content.size() % 60000) + s::text(20000, i);
            e.content.resize(piece);
            break;
        }
        default:
            e.name = "movies/m" + std::to_string(i) + ".bk2";
            e.content = s::noise(piece / 4, i + 1);
            break;
        }
        made += e.content.size();
        v.push_back(std::move(e));
    }
    return v;
}

bool open_listed(const std::string& path, rar5::Rar5_Archive& archive, std::vector<rar5::Rar5_Entry>& entries) {
    if (rar5::open_file(path, archive) && rar5::list(archive, entries)) return true;
    std::fprintf(stderr, "%s: our reader cannot list it\n", path.c_str());
    return false;
}

// Our side as a program of its own: every entry of the archive to memory
// or into `dir`. Exit code 0 when every entry came out whole.
int run_ours(const std::string& mode, const std::string& path, const std::string& dir) {
    rar5::Rar5_Archive archive;
    std::vector<rar5::Rar5_Entry> entries;
    if (!open_listed(path, archive, entries)) return 1;
    std::string out;
    for (const rar5::Rar5_Entry& e : entries) {
        if (e.is_directory) continue;
        bool ok = mode == "memory" ? rar5::extract_to_memory(archive, e, out) : rar5::extract_into(archive, e, dir);
        if (!ok) {
            std::fprintf(stderr, "%s: ours fails: %s%s\n", e.name.c_str(), rar5_error.c_str(), import_error().c_str());
            return 1;
        }
    }
    return 0;
}

// Whether every file entry came out the same in both folders.
bool same_files(const std::vector<rar5::Rar5_Entry>& entries, const std::string& ours, const std::string& theirs) {
    for (const rar5::Rar5_Entry& e : entries) {
        if (e.is_directory) continue;
        std::string a, b;
        if (!fs_read(path_join({ours, e.name}), a) || !fs_read(path_join({theirs, e.name}), b) || a != b) {
            std::fprintf(stderr, "%s: ours and bsdtar's differ\n", e.name.c_str());
            return false;
        }
    }
    return true;
}

struct Side_Runs {
    std::vector<bench::Run_Times> ours, theirs;
};

// One run of a side; `dir` (files mode) is made empty before and removed after.
bool run_side(bool ours, const std::string& mode, const std::string& archive, const std::string& dir,
              bench::Run_Times& t) {
    std::vector<std::string> args;
    if (mode == "files") {
        fs_remove_tree(dir);
        fs_make_dirs(dir);
    }
    if (ours) {
        args = {bench::own_program(), "--ours", mode, archive};
        if (mode == "files") args.push_back(dir);
    } else if (mode == "memory") {
        args = {"bsdtar", "-xOf", archive};
    } else {
        args = {"bsdtar", "-xf", archive, "-C", dir};
    }
    std::string err;
    if (!bench::timed_run(args, mode == "memory" ? "/dev/null" : "", t, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return false;
    }
    if (t.exit_code != 0) {
        std::fprintf(stderr, "%s fails (exit code %d)\n", ours ? "ours" : "bsdtar", t.exit_code);
        return false;
    }
    return true;
}

// Writes the game-like archive of about `mb` MiB to `path`.
int write_archive(const std::string& path, size_t mb) {
    std::string bytes = rar5_writer::archive(game_like(mb << 20));
    if (fs_write(path, bytes)) return 0;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--ours") == 0)
        return run_ours(argv[2], argv[3], argc >= 5 ? argv[4] : "");
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) return write_archive(argv[2], size_t(std::atol(argv[3])));

    size_t mb = 200;
    int pairs = 5, load = 0;
    std::string mode = "both", path, save, work;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--mb" && more) mb = size_t(std::atol(argv[++i]));
        else if (a == "--pairs" && more) pairs = std::atoi(argv[++i]);
        else if (a == "--load" && more) load = std::atoi(argv[++i]);
        else if (a == "--mode" && more) mode = argv[++i];
        else if (a == "--save" && more) save = argv[++i];
        else if (a == "--dir" && more) work = argv[++i];
        else if (!a.empty() && a[0] != '-' && path.empty()) path = a;
        else {
            std::fprintf(stderr, "usage: rar5_bench [--mb N] [--pairs N] [--load N] [--mode memory|files|both] "
                                 "[--dir DIR] [--save PATH] [ARCHIVE]\n");
            return 2;
        }
    }
    if (mb < 1 || pairs < 1 || load < 0 || (mode != "memory" && mode != "files" && mode != "both")) {
        std::fprintf(stderr, "rar5_bench: --mb and --pairs at least 1, --load at least 0, --mode memory, files or both\n");
        return 2;
    }
    if (std::system("command -v bsdtar > /dev/null") != 0) {
        std::fprintf(stderr, "rar5_bench: bsdtar is not installed (libarchive-tools)\n");
        return 1;
    }
    Temp_Dir temp;
    if (work.empty()) work = temp.path;
    if (path.empty()) {
        path = save.empty() ? path_join({temp.path, "game.rar"}) : save;
        std::printf("writing %zu MiB of game-like data to %s ...\n", mb, path.c_str());
        std::fflush(stdout);
        // By a program of its own, so that this one, whose size the timed
        // programs start from, stays small.
        bench::Run_Times t;
        if (!bench::timed_run({bench::own_program(), "--write", path, std::to_string(mb)}, "", t) || t.exit_code != 0)
            return 1;
        std::printf("written in %.1f s\n", t.wall);
    }
    rar5::Rar5_Archive archive;
    std::vector<rar5::Rar5_Entry> entries;
    if (!open_listed(path, archive, entries)) return 1;
    double unpacked = 0;
    for (const rar5::Rar5_Entry& e : entries) unpacked += double(e.unpacked_size);
    std::printf("archive %s: %zu entries, %.1f MB unpacked, %.1f MB packed\n", path.c_str(), entries.size(),
                unpacked / 1e6, double(archive.size) / 1e6);

    std::vector<std::string> modes;
    if (mode != "files") modes.push_back("memory");
    if (mode != "memory") modes.push_back("files");
    std::string ours_dir = path_join({work, "ours"}), theirs_dir = path_join({work, "bsdtar"});

    // A first pair of each mode (not counted): the archive in the page cache,
    // and the two folders compared.
    for (const std::string& m : modes) {
        bench::Run_Times t;
        if (!run_side(true, m, path, ours_dir, t) || !run_side(false, m, path, theirs_dir, t)) return 1;
        if (m == "files" && !same_files(entries, ours_dir, theirs_dir)) return 1;
    }

    int loops = load * bench::cores_online();
    std::printf("load average %.1f at the start; %d busy loops (%d per processor)\n", bench::load_average(), loops,
                load);
    std::fflush(stdout);
    bench::Busy_Loops busy = bench::busy_start(loops);
    std::vector<Side_Runs> runs(modes.size());
    bool ok = true;
    for (int p = 0; p < pairs && ok; p++) {
        for (size_t m = 0; m < modes.size() && ok; m++) {
            bench::Run_Times a, b;
            ok = run_side(true, modes[m], path, ours_dir, a) && run_side(false, modes[m], path, theirs_dir, b);
            if (!ok) break;
            runs[m].ours.push_back(a);
            runs[m].theirs.push_back(b);
            std::printf("%-6s pair %d: ours %.2f s (user %.2f, sys %.2f), bsdtar %.2f s (user %.2f, sys %.2f)\n",
                        modes[m].c_str(), p + 1, a.wall, a.user, a.sys, b.wall, b.user, b.sys);
            std::fflush(stdout);
        }
    }
    bench::busy_stop(busy);
    fs_remove_tree(ours_dir);
    fs_remove_tree(theirs_dir);
    if (!ok) return 1;
    std::printf("load average %.1f at the end\n", bench::load_average());

    double goal = load == 0 ? 1.5 : 1.2;
    std::vector<std::string> goal_lines;
    for (size_t m = 0; m < modes.size(); m++) {
        std::vector<double> clock, cpu, ours_cpu, theirs_cpu, ours_peak, theirs_peak;
        for (size_t i = 0; i < runs[m].ours.size(); i++) {
            const bench::Run_Times &a = runs[m].ours[i], &b = runs[m].theirs[i];
            clock.push_back(b.wall / a.wall);
            cpu.push_back(b.cpu() / a.cpu());
            ours_cpu.push_back(a.cpu() > 0 ? unpacked / 1e6 / a.cpu() : 0);
            theirs_cpu.push_back(b.cpu() > 0 ? unpacked / 1e6 / b.cpu() : 0);
            ours_peak.push_back(a.peak_mib);
            theirs_peak.push_back(b.peak_mib);
        }
        const char* name = modes[m].c_str();
        std::printf("%-6s bsdtar/ours: clock %s, cpu %s\n", name, bench::spread_text(clock).c_str(),
                    bench::spread_text(cpu).c_str());
        std::printf("%-6s MB per cpu-second: ours %.0f, bsdtar %.0f (medians); peak MiB: ours %.1f, bsdtar %.1f\n", name,
                    bench::spread(ours_cpu).median, bench::spread(theirs_cpu).median, bench::spread(ours_peak).max,
                    bench::spread(theirs_peak).max);
        // Named by the load too: a quiet run and one at load 2 print side by side.
        const std::string where = load == 0 ? std::string("rar5_") : "rar5_load" + std::to_string(load) + "_";
        goal_lines.push_back(bench::goal_text(where + name + "_clock", clock, ">=", goal));
        goal_lines.push_back(bench::goal_text(where + name + "_cpu", cpu, ">=", goal));
    }
    for (const std::string& l : goal_lines) std::printf("%s\n", l.c_str());
    return 0;
}
