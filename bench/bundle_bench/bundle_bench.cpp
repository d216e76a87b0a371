// The source bundle end to end at the real bundle's shape: generates a tree
// (3,289 files, about 858 MB of C-like text and some binary, packed into 43
// streams of which the largest is about 100 MB), packs it with the bundle
// writer, then times in rounds
//   - liblzma decoding every stream on one thread (the yardstick), and our
//     decoder doing the same right after it, stream by stream, both into one
//     buffer touched before the clock starts, so that neither pays for fresh
//     memory; this gives the limit of an extraction on W workers: our decode
//     time over W, but never below the largest stream's,
//   - a loop that keeps to its registers, alone and on 8 threads at once:
//     how much slower this machine runs each of 8 busy threads than one
//     alone, which bounds what any 8-thread work reaches of the limit here,
//   - our decoder on 1 and on 8 threads at once, as the unpack decodes (in
//     pieces, the slowest streams first) but writing nothing: what the
//     processors give 8 decoders side by side, against the limit that
//     counts them 8 times one, and whether a shortfall is streams decoding
//     slower side by side or threads left idle,
//   - bundle_extract with 1, 2, 4 and 8 workers into an empty folder, each
//     run right after a liblzma pass of its own so that every ratio is of a
//     pair measured together, with the processor time it took (user and
//     system) over the one-thread decode's: what writing the files adds to
//     the work the limit counts,
//   - the same 8-worker unpack as a whole process: this program again
//     (--unpack), which does what the launcher does around its unpack: it
//     maps the bundle read-only, as the launcher carries it among its
//     constant data, and fills the mapping in from the page cache (in the
//     "opened" phase, so that what the unpack adds shows apart from the
//     bundle's pages), opens the index and unpacks into an empty folder, and
//     reports when each phase ended, so that the process's start and exit
//     show apart from the unpack; its memory is the kernel's high-water mark
//     of the whole process (VmHWM), given whole, less its size at start and
//     as what the unpack added to it with the bundle read in,
//   - a second extraction, which must write nothing,
// and checks every unpacked file against the tree. Each timed unpack starts
// with its earlier copy removed and every file of the other runs written
// out (sync), so that none of their writing runs beside it.
//
//   bundle_bench [--scale S] [--runs N] [--dir DIR] [--preset N] [--keep] [--reuse]
//                [--workers LIST]
//   bundle_bench --unpack BUNDLE DEST WORKERS
//
// --scale multiplies every file size (0.05 gives a quick run of ~43 MB).
// --keep leaves the tree and the bundle in DIR (not the unpacked copies);
// --reuse takes the tree and the bundle a run with --keep left in DIR when
// they were made at the same scale and preset (packing takes minutes); the
// bundle is packed again from the tree when the bundle writer is newer.
// --workers lists the worker counts of the in-process extractions (default
// 1,2,4,8; the goals need 8).
// Ratios are liblzma's one-thread time over ours, min / median / max of the
// --runs rounds (1 or more means ours is no slower); "of limit" is the limit's
// time over the extraction's, in the same round. The last lines are the
// goals: 8 workers at least 7.5 times one-thread liblzma and at least 0.8 of
// the limit, in process and as a whole process, and the memory the unpack
// adds to the whole process with the bundle read in under 128 MiB (the
// whole process's peak is printed beside it); goal names end in the scale
// ("_x0.25").
#include <fcntl.h>
#include <lzma.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/bundle.h"
#include "launcher/core/task.h"
#include "launcher/lzma/lzma.h"

#include "bench/common/bench_stats.h"
#include "bench/common/bench_tree.h"
#include "bench/common/timed_run.h"

using namespace bench;

namespace {

const std::vector<std::string>& all_prefixes() {
    static const std::vector<std::string> prefixes = {"appimage/", "cross/", "ffmpeg/", "gen/",  "include/",
                                                      "pgo/",      "runtime/", "sdl2/", "tools/", "vulkan/"};
    return prefixes;
}

// A loop that keeps to its registers: run on 8 threads at once, each copy
// takes longer than alone only by what this machine gives 8 busy processors
// (their clock, the host's other work), which no unpack can win back. The
// time of one copy on each of `threads` threads, as their mean.
double register_loop_seconds(int threads) {
    // Each loop's result goes here, so that the compiler keeps the loop.
    static std::atomic<uint64_t> results;
    std::vector<double> took(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; i++) {
        pool.emplace_back([&took, i] {
            auto t = std::chrono::steady_clock::now();
            uint64_t x = 0x9E3779B97F4A7C15ull + uint64_t(i), sum = 0;
            for (int k = 0; k < 20000000; k++) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                sum += x * (x >> 3);
            }
            results.fetch_xor(sum, std::memory_order_relaxed);
            took[size_t(i)] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        });
    }
    for (std::thread& th : pool) th.join();
    double sum = 0;
    for (double v : took) sum += v;
    return sum / threads;
}

// Empties an unpack's destination and has the system write out every file
// still waiting to be written, before a timed unpack. The runs before it
// leave gigabytes of files (three copies of the tree at full scale) in
// memory, which the kernel starts writing out once they pass a tenth of
// memory: without this, that writing ran beside the 8-worker unpacks, work
// a player's single unpack never meets.
void clear_dest(const std::filesystem::path& dest) {
    std::error_code ec;
    std::filesystem::remove_all(dest, ec);
    sync();
}

int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The child: one unpack as the launcher does it, with the end of each phase
// on its standard output ("phases MAIN OPENED UNPACKED" in monotonic ns) and
// its memory ("memory START_KB BASE_KB HWM_KB WHOLE_KB": at its start, with
// the bundle read in, at its peak from then on, and the whole process's peak
// since it started; the kernel's own account of a child, getrusage, would
// count the parent's pages it was forked with).
int unpack_process(const char* bundle_path, const char* dest, int workers) {
    int64_t t_main = monotonic_ns();
    double start = resident_mib();
    int fd = open(bundle_path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) {
        std::fprintf(stderr, "bundle_bench: cannot open %s\n", bundle_path);
        return 1;
    }
    void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED || !bundle_open(std::string_view(static_cast<const char*>(map), size_t(st.st_size)))) {
        std::fprintf(stderr, "bundle_bench: %s does not open\n", bundle_path);
        return 1;
    }
    int64_t t_opened = monotonic_ns();
    double base = resident_mib();
    double peak_before = peak_mib();
    peak_reset();
    Task task;
    int written = bundle_extract(task, dest, all_prefixes(), workers);
    int64_t t_unpacked = monotonic_ns();
    std::printf("written %d\n", written);
    std::printf("phases %lld %lld %lld\n", (long long)t_main, (long long)t_opened, (long long)t_unpacked);
    double peak = peak_mib();
    std::printf("memory %.0f %.0f %.0f %.0f\n", start * 1024, base * 1024, peak * 1024,
                std::max(peak, peak_before) * 1024);
    return written < 0 ? 1 : 0;
}

// What the parent reads of a child's output.
struct Child_Report {
    int written = -1;
    int64_t t_main = 0, t_opened = 0, t_unpacked = 0;
    double start_kb = 0, base_kb = 0, hwm_kb = 0, whole_kb = 0;
};

bool read_child_report(const fs::path& path, Child_Report& r) {
    std::string text;
    if (!read_file(path, text)) return false;
    std::istringstream in(text);
    std::string word;
    int seen = 0;
    while (in >> word) {
        if (word == "written") {
            in >> r.written;
            seen |= 1;
        } else if (word == "phases") {
            long long a = 0, b = 0, c = 0;
            in >> a >> b >> c;
            r.t_main = a, r.t_opened = b, r.t_unpacked = c;
            seen |= 2;
        } else if (word == "memory") {
            in >> r.start_kb >> r.base_kb >> r.hwm_kb >> r.whole_kb;
            seen |= 4;
        }
    }
    return seen == 7;
}

// The tree and the bundle of an earlier run at this scale and preset, kept
// with --keep: the files listed again from the tree.
bool reuse_tree(const fs::path& dir, const std::string& stamp, std::vector<Tree_File>& files, uint64_t& total) {
    std::string old;
    if (!read_file(dir / "stamp.txt", old) || old != stamp || !fs::exists(dir / "bundle.bin")) return false;
    fs::path tree = dir / "tree";
    std::error_code ec;
    files.clear();
    total = 0;
    for (auto it = fs::recursive_directory_iterator(tree, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        files.push_back({fs::relative(it->path(), tree).generic_string(), it->file_size()});
        total += files.back().size;
    }
    if (ec || files.empty()) return false;
    std::sort(files.begin(), files.end(), [](const Tree_File& a, const Tree_File& b) { return a.name < b.name; });
    std::printf("tree: %zu files, %.1f MB, kept from an earlier run\n", files.size(), double(total) / 1e6);
    return true;
}

std::vector<int> parse_list(const std::string& text) {
    std::vector<int> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        int n = std::atoi(item.c_str());
        if (n > 0) out.push_back(n);
    }
    return out;
}

double timeval_seconds(const timeval& a, const timeval& b) {
    return double(a.tv_sec - b.tv_sec) + double(a.tv_usec - b.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    double scale = 1.0;
    int runs = 3;
    int preset = 6;
    bool keep = false, reuse = false;
    std::vector<int> worker_counts = {1, 2, 4, 8};
    fs::path dir = fs::temp_directory_path() / "qm_bundle_bench";
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--unpack" && i + 3 < argc) {
            return unpack_process(argv[i + 1], argv[i + 2], std::atoi(argv[i + 3]));
        } else if (a == "--scale" && i + 1 < argc) {
            scale = std::atof(argv[++i]);
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--preset" && i + 1 < argc) {
            preset = std::atoi(argv[++i]);
        } else if (a == "--workers" && i + 1 < argc) {
            worker_counts = parse_list(argv[++i]);
        } else if (a == "--keep") {
            keep = true;
        } else if (a == "--reuse") {
            reuse = true;
        } else {
            std::fprintf(stderr,
                         "usage: bundle_bench [--scale S] [--runs N] [--dir DIR] [--preset N] [--keep] [--reuse] "
                         "[--workers LIST]\n       bundle_bench --unpack BUNDLE DEST WORKERS\n");
            return 2;
        }
    }
    if (!(scale > 0) || runs < 1 || worker_counts.empty()) {
        std::fprintf(stderr, "bundle_bench: --scale must be above 0, --runs at least 1 and --workers not empty\n");
        return 2;
    }
    std::printf("load average %.1f at the start, %d processors\n", load_average(), cores_online());
    // 1. The tree and 2. its bundle, or both kept from an earlier run.
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "scale %.6f preset %d\n", scale, preset);
    std::vector<Tree_File> files;
    uint64_t total = 0;
    fs::path tree = dir / "tree";
    fs::path bundle_path = dir / "bundle.bin";
    Clock::time_point t0;
    std::error_code ec;
    bool kept = reuse && reuse_tree(dir, stamp, files, total);
    if (!kept) {
        files.clear();
        if (!make_fresh_tree(dir, scale, files, total)) return 1;
    }
    // A kept bundle is packed again when the writer changed since: the tree
    // is the same, but how the writer packs it may not be.
    std::error_code time_ec;
    if (kept && fs::last_write_time(bundle_path, ec) < fs::last_write_time(QM_BUNDLE_WRITER, time_ec) && !ec &&
        !time_ec) {
        std::printf("bundle: the bundle writer is newer than the kept bundle: packing again\n");
        kept = false;
    }
    if (!kept) {
        int split_mb = std::max(1, int(std::lround(97 * scale)));
        std::string cmd = std::string(QM_BUNDLE_WRITER) + " --group-depth 2 --split-mb " + std::to_string(split_mb) +
                          " --preset " + std::to_string(preset) + " -o '" + bundle_path.string() + "' '" +
                          tree.string() + "' > /dev/null";
        t0 = Clock::now();
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "bundle_bench: the bundle writer failed\n");
            return 1;
        }
        std::printf("pack: %.1f s\n", seconds_since(t0));
        write_file(dir / "stamp.txt", stamp);
    }
    std::string bundle;
    if (!read_file(bundle_path, bundle) || !bundle_open(bundle)) {
        std::fprintf(stderr, "bundle_bench: the packed bundle does not open\n");
        return 1;
    }
    uint64_t largest = 0;
    for (const Bundle_Stream& s : bundle_streams) largest = std::max(largest, s.unpacked_size);
    std::printf("bundle: %zu streams, %zu entries, %.1f MB, largest stream %.1f MB (preset %d)\n",
                bundle_streams.size(), bundle_entries.size(), double(bundle.size()) / 1e6, double(largest) / 1e6,
                preset);

    // 3. The decode passes write into one buffer of the largest stream's
    // size, touched once here.
    std::unique_ptr<uint8_t[]> out(new uint8_t[largest + 1]);
    std::memset(out.get(), 0, largest + 1);
    auto liblzma_pass = [&](double& seconds) {
        Clock::time_point t = Clock::now();
        for (const Bundle_Stream& s : bundle_streams) {
            lzma_stream z = LZMA_STREAM_INIT;
            if (lzma_alone_decoder(&z, UINT64_MAX) != LZMA_OK) return false;
            z.next_in = reinterpret_cast<const uint8_t*>(bundle.data() + s.offset);
            z.avail_in = s.packed_size;
            z.next_out = out.get();
            z.avail_out = s.unpacked_size + 1;
            lzma_ret r = lzma_code(&z, LZMA_FINISH);
            lzma_end(&z);
            if (r != LZMA_STREAM_END) return false;
        }
        seconds = seconds_since(t);
        return true;
    };
    // Ours, stream by stream: the whole time and the largest stream's.
    auto ours_pass = [&](double& seconds, double& largest_seconds) {
        seconds = largest_seconds = 0;
        for (uint32_t k = 0; k < bundle_streams.size(); k++) {
            const Bundle_Stream& s = bundle_streams[k];
            Clock::time_point t = Clock::now();
            bool ok = lzma_alone_decode(std::string_view(bundle).substr(size_t(s.offset), size_t(s.packed_size)),
                                        out.get(), size_t(s.unpacked_size));
            double one = seconds_since(t);
            seconds += one;
            largest_seconds = std::max(largest_seconds, one);
            if (!ok) {
                std::fprintf(stderr, "bundle_bench: our decoder fails on stream %u\n", k);
                return false;
            }
        }
        return true;
    };
    // Ours on 8 threads at once, decoding only, as the unpack decodes (in
    // pieces through a window, the slowest streams first) with no file
    // written: what this machine's processors give 8 decoders side by side
    // against the limit, which counts them 8 times one. Slowest by the time
    // each took on one thread in pieces (the first round's), which the
    // unpack's own order estimates: by size alone, the slow binary streams
    // would come late and leave one thread decoding at the end.
    std::vector<uint32_t> slowest(bundle_streams.size());
    for (uint32_t k = 0; k < slowest.size(); k++) slowest[k] = k;
    // Each stream's time in the last pass, and the threads' time spent
    // decoding: where the 8-thread pass stands apart from the limit, this
    // says whether the streams were slower side by side or the threads idle.
    std::vector<double> together(bundle_streams.size());
    auto parallel_pass = [&](int threads, double& seconds) {
        std::atomic<size_t> next{0};
        std::atomic<bool> ok{true};
        std::vector<std::thread> pool;
        Clock::time_point t = Clock::now();
        for (int i = 0; i < threads; i++) {
            pool.emplace_back([&] {
                Lzma_Pieces pieces;   // one window a thread, as an unpack worker keeps
                for (size_t k; (k = next.fetch_add(1)) < slowest.size();) {
                    Clock::time_point ts = Clock::now();
                    const Bundle_Stream& s = bundle_streams[slowest[k]];
                    Lzma_Step step = lzma_pieces_start(pieces, std::string_view(bundle).substr(size_t(s.offset), size_t(s.packed_size)),
                                                       s.unpacked_size, size_t(2) << 20)
                                         ? Lzma_Step::More
                                         : Lzma_Step::Failed;
                    while (step == Lzma_Step::More) {
                        const uint8_t* data = nullptr;
                        size_t size = 0;
                        step = lzma_pieces_next(pieces, data, size);
                    }
                    if (step != Lzma_Step::Done) ok = false;
                    together[slowest[k]] = seconds_since(ts);
                }
            });
        }
        for (std::thread& th : pool) th.join();
        seconds = seconds_since(t);
        return ok.load();
    };
    std::vector<double> parallel_of_limit, parallel_slower, parallel_busy, parallel_slowest, pieces_slower;
    std::vector<double> machine_slower;   // the register-only loop on 8 threads over alone
    double parallel_best = 1e30;
    int status = 0;
    struct Run {
        int workers = 0;
        fs::path dest;
        std::vector<double> ratios, limits, of_limit;
        std::vector<double> user, sys;   // the extraction's processor time over the one-thread decode's
        double seconds = 1e30;
    };
    std::vector<Run> sets;
    for (int w : worker_counts) {
        Run run;
        run.workers = w;
        run.dest = dir / ("dest" + std::to_string(w));
        sets.push_back(run);
    }
    // The whole process, 8 workers.
    std::vector<double> proc_user, proc_sys;   // over the one-thread decode's time
    std::vector<double> proc_ratios, proc_of_limit, proc_peaks, proc_wall, proc_cpu, proc_whole, proc_above_start;
    std::vector<double> ph_start, ph_open, ph_unpack, ph_exit;
    Child_Report last_report;
    fs::path proc_dest = dir / "dest_process";
    fs::path report_path = dir / "child.txt";
    std::vector<double> decode_ratios;
    double lib_best = 1e30, ours_best = 1e30;
    for (int r = 0; r < runs; r++) {
        double lib_time = 0, ours_time = 0, ours_largest = 0;
        if (!liblzma_pass(lib_time)) {
            std::fprintf(stderr, "bundle_bench: liblzma cannot decode a stream\n");
            return 1;
        }
        if (!ours_pass(ours_time, ours_largest)) return 1;
        decode_ratios.push_back(lib_time / ours_time);
        lib_best = std::min(lib_best, lib_time);
        ours_best = std::min(ours_best, ours_time);
        // The most W workers can give: the decode time over W, but never
        // below the largest stream's.
        auto limit_time = [&](int w) {
            int workers = std::min<int>(w, int(bundle_streams.size()));
            return std::max(ours_time / workers, ours_largest);
        };
        double one_thread = 0;
        if (!parallel_pass(1, one_thread)) {
            std::fprintf(stderr, "bundle_bench: our decoder fails on a stream in pieces\n");
            return 1;
        }
        pieces_slower.push_back(one_thread / ours_time);
        std::vector<double> pieces_alone = together;
        if (r == 0) {
            std::sort(slowest.begin(), slowest.end(),
                      [&](uint32_t a, uint32_t b) { return pieces_alone[a] > pieces_alone[b]; });
        }
        machine_slower.push_back(register_loop_seconds(8) / register_loop_seconds(1));
        double parallel = 0;
        if (!parallel_pass(8, parallel)) {
            std::fprintf(stderr, "bundle_bench: our decoder fails on a stream on 8 threads\n");
            return 1;
        }
        parallel_best = std::min(parallel_best, parallel);
        parallel_of_limit.push_back(limit_time(8) / parallel);
        {
            double sum_pieces = 0, sum_together = 0;
            for (size_t k = 0; k < together.size(); k++) sum_pieces += pieces_alone[k], sum_together += together[k];
            parallel_slower.push_back(sum_together / sum_pieces);
            parallel_busy.push_back(sum_together / (8 * parallel));
            parallel_slowest.push_back(together[slowest[0]] / pieces_alone[slowest[0]]);
        }
        for (Run& run : sets) {
            run.limits.push_back(lib_time / limit_time(run.workers));
            double lib = 0;
            if (!liblzma_pass(lib)) return 1;
            clear_dest(run.dest);
            Task task;
            rusage u0{}, u1{};
            getrusage(RUSAGE_SELF, &u0);
            t0 = Clock::now();
            int written = bundle_extract(task, run.dest.string(), all_prefixes(), run.workers);
            double t = seconds_since(t0);
            getrusage(RUSAGE_SELF, &u1);
            run.user.push_back(timeval_seconds(u1.ru_utime, u0.ru_utime) / ours_time);
            run.sys.push_back(timeval_seconds(u1.ru_stime, u0.ru_stime) / ours_time);
            run.seconds = std::min(run.seconds, t);
            run.ratios.push_back(lib / t);
            run.of_limit.push_back(limit_time(run.workers) / t);
            if (written != int(files.size())) status = 1;
        }
        // The whole process.
        double lib = 0;
        if (!liblzma_pass(lib)) return 1;
        clear_dest(proc_dest);
        Run_Times times;
        std::string err;
        int64_t t_spawn = monotonic_ns();
        if (!timed_run({own_program(), "--unpack", bundle_path.string(), proc_dest.string(), "8"},
                       report_path.string(), times, &err) ||
            times.exit_code != 0 || !read_child_report(report_path, last_report) ||
            last_report.written != int(files.size())) {
            std::fprintf(stderr, "bundle_bench: the unpack process failed%s%s\n", err.empty() ? "" : ": ",
                         err.c_str());
            return 1;
        }
        int64_t t_reaped = t_spawn + int64_t(times.wall * 1e9);
        proc_wall.push_back(times.wall);
        proc_cpu.push_back(times.cpu());
        proc_user.push_back(times.user / ours_time);
        proc_sys.push_back(times.sys / ours_time);
        proc_ratios.push_back(lib / times.wall);
        proc_of_limit.push_back(limit_time(8) / times.wall);
        proc_peaks.push_back((last_report.hwm_kb - last_report.base_kb) / 1024);
        // The whole process's peak, and that less what the process held
        // before the bundle was there.
        proc_whole.push_back(last_report.whole_kb / 1024);
        proc_above_start.push_back((last_report.whole_kb - last_report.start_kb) / 1024);
        ph_start.push_back(double(last_report.t_main - t_spawn) / 1e6);
        ph_open.push_back(double(last_report.t_opened - last_report.t_main) / 1e6);
        ph_unpack.push_back(double(last_report.t_unpacked - last_report.t_opened) / 1e6);
        ph_exit.push_back(double(t_reaped - last_report.t_unpacked) / 1e6);
    }
    double mb = double(total) / 1e6;
    std::printf("decode only, 1 thread, into a touched buffer (liblzma / ours, min / median / max of %d rounds): %s; "
                "best liblzma %.2f s (%.0f MB/s), ours %.2f s (%.0f MB/s)\n",
                runs, spread_text(decode_ratios).c_str(), lib_best, mb / lib_best, ours_best, mb / ours_best);
    {
        std::vector<double> most;
        for (double v : machine_slower) most.push_back(1 / v);
        std::printf("the machine: a loop that keeps to its registers took %s times as long on 8 threads at once as "
                    "alone; of a limit that counts 8 times one thread alone, 8 threads of any work reach at most "
                    "%s here\n",
                    spread_text(machine_slower).c_str(), spread_text(most).c_str());
    }
    std::printf("decode only, 8 threads at once, no file written: best %.3f s, of the 8-worker limit %s (what the "
                "processors give 8 decoders side by side)\n",
                parallel_best, spread_text(parallel_of_limit).c_str());
    std::printf("  in pieces on one thread the streams took %s times the whole-buffer decode; side by side "
                "%s times that (the slowest stream %s times), and the threads were decoding %s of the pass\n",
                spread_text(pieces_slower).c_str(), spread_text(parallel_slower).c_str(),
                spread_text(parallel_slowest).c_str(), spread_text(parallel_busy).c_str());
    std::printf("extract into an empty folder, in process (liblzma one thread / ours; limit = liblzma over our "
                "decode time over the workers, at least the largest stream's; of limit = that time over the "
                "extraction's):\n");
    for (const Run& run : sets) {
        std::printf("  %d worker%s: best %.3f s, %s (limit %s; of limit %s); processor time over our one-thread "
                    "decode's: user %s, system %s\n",
                    run.workers, run.workers == 1 ? " " : "s", run.seconds, spread_text(run.ratios).c_str(),
                    spread_text(run.limits).c_str(), spread_text(run.of_limit).c_str(),
                    spread_text(run.user).c_str(), spread_text(run.sys).c_str());
    }
    std::printf("whole process, 8 workers: wall %s s, CPU %s s; liblzma / ours %s, of limit %s\n",
                spread_text(proc_wall).c_str(), spread_text(proc_cpu).c_str(), spread_text(proc_ratios).c_str(),
                spread_text(proc_of_limit).c_str());
    std::printf("  its processor time over our one-thread decode's: user %s, system %s\n",
                spread_text(proc_user).c_str(), spread_text(proc_sys).c_str());
    std::printf("  its phases in ms: start to main %s, bundle mapped and opened %s, unpack %s, exit %s\n",
                spread_text(ph_start).c_str(), spread_text(ph_open).c_str(), spread_text(ph_unpack).c_str(),
                spread_text(ph_exit).c_str());
    std::printf("  its memory: %.0f MiB at its start, %.0f MiB with the bundle read in; whole-process peak %s MiB "
                "(VmHWM), %s MiB above its start: the bundle's pages and the unpack, which added %s MiB\n",
                last_report.start_kb / 1024, last_report.base_kb / 1024, spread_text(proc_whole).c_str(),
                spread_text(proc_above_start).c_str(), spread_text(proc_peaks).c_str());

    // 5. Every file, from the 1-worker and the 8-worker extractions and the
    // whole process's.
    std::vector<fs::path> checked = {sets.front().dest, sets.back().dest, proc_dest};
    size_t bad = 0;
    std::string a, b;
    for (const Tree_File& f : files) {
        if (!read_file(tree / f.name, a)) return 1;
        for (const fs::path& dest : checked) {
            if (!read_file(dest / f.name, b) || a != b) {
                if (bad++ < 5) std::printf("verify: %s differs in %s\n", f.name.c_str(), dest.string().c_str());
            }
        }
    }
    std::printf("verify: %s (%zu files, each unpacked %zu times)\n", bad ? "FAILED" : "ok", files.size(),
                checked.size());
    if (bad) status = 1;

    // 6. Again into the full folder: nothing to write.
    {
        Task task;
        t0 = Clock::now();
        int written = bundle_extract(task, sets.back().dest.string(), all_prefixes());
        std::printf("second extract, all cores: %d files written in %.3f s\n", written, seconds_since(t0));
        if (written != 0) status = 1;
    }
    std::printf("load average %.1f at the end\n", load_average());

    // Goal names carry the scale, so that runs at two scales stay apart.
    char scale_text[32];
    std::snprintf(scale_text, sizeof scale_text, "_x%g", scale);
    auto goal_name = [&](const char* name) { return std::string(name) + scale_text; };
    bool have8 = sets.back().workers == 8;
    if (have8) {
        goal_line(goal_name("bundle_unpack_8_workers").c_str(), sets.back().ratios, ">=", 7.5);
        goal_line(goal_name("bundle_unpack_8_workers_of_limit").c_str(), sets.back().of_limit, ">=", 0.8);
    }
    goal_line(goal_name("bundle_unpack_process_8_workers").c_str(), proc_ratios, ">=", 7.5);
    goal_line(goal_name("bundle_unpack_process_of_limit").c_str(), proc_of_limit, ">=", 0.8);
    goal_line(goal_name("bundle_unpack_process_added_mib").c_str(), proc_peaks, "<=", 128);
    if (!keep) {
        fs::remove_all(dir, ec);
    } else {
        // Only the tree and the bundle are kept for --reuse.
        for (const Run& run : sets) fs::remove_all(run.dest, ec);
        fs::remove_all(proc_dest, ec);
        fs::remove(report_path, ec);
    }
    return status;
}
