// The source bundle end to end at the real bundle's shape: generates a tree
// (3,289 files, about 858 MB of C-like text and some binary, packed into 43
// streams of which the largest is about 100 MB), packs it with the bundle
// writer, and packs the same tree for the programs a player would otherwise
// unpack it with (a .tar.xz for `xz -T8 -dc | tar x`, a solid .7z for
// `7zz x`). Then it times in rounds
//   - liblzma decoding every stream on one thread (the yardstick), our
//     whole-buffer decoder (lzma_alone_decode) right after it, stream by
//     stream, both into one buffer touched before the clock starts, and our
//     decoder in pieces (lzma_pieces_next, the unpack's door) on one thread,
//   - the parts of the bound, each alone on this machine in this round:
//       decode only: our decoder on 8 threads at once, as the unpack
//         decodes (in pieces through a window, the slowest streams first)
//         with no file written, by the clock and in processor time;
//       write only: the same files (their names and sizes from the index)
//         created in an empty folder and written whole from memory by 8
//         threads taking the next file from one queue, the folders made
//         first, nothing decoded: a plain writer, what the kernel must do
//         for the unpack's files, by the clock and in processor time;
//       the slowest stream: its decode alone, from the one-thread pass of
//         the same round;
//       start and exit: this program started again (--open-only) to map
//         and open the bundle as the unpack process does, then end;
//     the bound in process is the largest of the decode only, the write
//     only, the slowest stream alone, and the processor time of both
//     spread over the 8 processors ((decode + write) / 8): an unpack that
//     decodes and writes at once can beat none of them; as a whole process
//     it is that plus start and exit, which overlap nothing. The figure is
//     the bound's time over the unpack's,
//   - bundle_extract, the launcher's unpack, with 1, 2, 4 and 8 workers into
//     an empty folder, each run right after a liblzma pass of its own so
//     that every ratio is of a pair measured together, with the processor
//     time it took (user and system) over our one-thread decode in pieces,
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
//   - the peers as whole processes into an empty folder, in turn with the
//     whole-process unpack (the order reversed every other round), their
//     output counted (files and bytes) against the tree,
//   - a second extraction, which must write nothing,
// and checks every unpacked file against the tree. Each timed unpack or
// write starts with its earlier copy removed and every file of the other
// runs written out (sync), so that none of their writing runs beside it.
//
//   bundle_bench [--scale S] [--runs N] [--dir DIR] [--preset N] [--keep] [--reuse]
//                [--workers LIST]
//   bundle_bench --unpack BUNDLE DEST WORKERS
//   bundle_bench --open-only BUNDLE
//
// --scale multiplies every file size (0.05 gives a quick run of ~43 MB).
// --runs is the number of rounds (default 5).
// --keep leaves the tree, the bundle and the peers' archives in DIR (not the
// unpacked copies); --reuse takes the tree and the archives a run with --keep
// left in DIR when they were made at the same scale and preset (packing
// takes minutes); the bundle is packed again from the tree when the bundle
// writer is newer.
// --workers lists the worker counts of the in-process extractions (default
// 1,2,4,8; the goals need 8).
// Ratios against liblzma are its one-thread time over ours, min / median /
// max of the rounds (1 or more means ours is no slower); "of the bound" is
// the bound's time over the unpack's, in the same round; against a peer,
// ours over its (below 1 means ours is faster). 7zz is left out, with a
// note, when it is not installed.
// The last lines are the goals, judged at the median: 8 workers at least
// 7.5 times one-thread liblzma and at least 0.9 of the bound, in process and
// as a whole process; the memory the unpack adds to the whole process with
// the bundle read in under 128 MiB (the whole process's peak is printed
// beside it); the whole process no slower than each peer. Goal names end in
// the scale ("_x0.25").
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
#include <set>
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

// The threads of the bound's parts and the workers the goals are for.
constexpr int bound_threads = 8;
constexpr double liblzma_goal = 7.5, bound_goal = 0.9, added_mib_goal = 128, peer_goal = 1.0;

const std::vector<std::string>& all_prefixes() {
    static const std::vector<std::string> prefixes = {"appimage/", "cross/", "ffmpeg/", "gen/",  "include/",
                                                      "pgo/",      "runtime/", "sdl2/", "tools/", "vulkan/"};
    return prefixes;
}

struct Options {
    double scale = 1.0;
    int runs = 5;
    int preset = 6;
    bool keep = false, reuse = false;
    std::vector<int> worker_counts = {1, 2, 4, 8};
    fs::path dir = fs::temp_directory_path() / "qm_bundle_bench";
};

// The in-process extraction with one worker count, over the rounds.
struct Worker_Run {
    int workers = 0;
    fs::path dest;
    std::vector<double> ratios;     // one-thread liblzma / this extraction
    std::vector<double> of_bound;   // the in-process bound / this extraction
    std::vector<double> user, sys;  // its processor time over our one-thread decode in pieces
    double best = 1e30;
};

// A program a player would otherwise unpack the tree with, from an archive
// this bench made of it.
struct Peer {
    const char* name;
    const char* goal;   // its part of the goal's name
    fs::path archive;
    std::vector<std::string> (*command)(const fs::path& archive, const fs::path& dest);
    std::vector<double> wall, cpu;   // its own, per round
    std::vector<double> ours_over;   // the whole-process unpack's wall over its, per round
};

std::vector<std::string> xz_tar_command(const fs::path& archive, const fs::path& dest) {
    return {"sh", "-c", "xz -T8 -dc \"$0\" | tar xf - -C \"$1\"", archive.string(), dest.string()};
}
std::vector<std::string> sevenzip_command(const fs::path& archive, const fs::path& dest) {
    return {"7zz", "x", "-y", "-o" + dest.string(), archive.string()};
}

// What the parent reads of an unpack process's output.
struct Child_Report {
    int written = -1;
    int64_t t_main = 0, t_opened = 0, t_unpacked = 0;
    double start_kb = 0, base_kb = 0, hwm_kb = 0, whole_kb = 0;
};

// Everything one run of the bench holds: the tree, the bundle, and the
// figures of every round.
struct Bench {
    Options o;
    std::vector<Tree_File> files;
    uint64_t total = 0;
    fs::path tree, bundle_path;
    bool kept = false;          // the tree came from an earlier run
    std::string bundle;         // the bundle's bytes, opened
    uint64_t largest = 0;       // the largest stream's unpacked size
    std::unique_ptr<uint8_t[]> out;   // a touched buffer of that size
    // The streams, slowest first by their time in pieces on one thread in
    // the first round (which the unpack's own order estimates: by size
    // alone the slow binary streams would come late and leave one thread
    // decoding at the end), and each stream's time in the last pass.
    std::vector<uint32_t> slowest;
    std::vector<double> stream_seconds;
    // The one-thread decodes.
    std::vector<double> decode_ratios;          // liblzma / ours whole-buffer
    std::vector<double> pieces_slower;          // ours in pieces / ours whole-buffer
    double lib_best = 1e30, ours_best = 1e30, pieces_best = 1e30;
    // The bound's parts, seconds per round (the decode's and the write's
    // by the clock and in processor time), which of them bound each round,
    // and how the 8-thread decode stood against the same streams decoded
    // alone.
    std::vector<double> decode8, decode8_cpu, write8, write8_cpu, write8_sys, slowest_alone, start_exit;
    std::vector<std::string> binding;
    std::vector<double> parallel_slower, parallel_busy, parallel_slowest;
    // The extractions.
    std::vector<Worker_Run> sets;
    std::vector<double> proc_user, proc_sys;   // over our one-thread decode in pieces
    std::vector<double> proc_ratios, proc_of_bound, proc_peaks, proc_wall, proc_cpu, proc_whole, proc_above_start;
    std::vector<double> ph_start, ph_open, ph_unpack, ph_exit;
    Child_Report last_report;
    std::vector<Peer> peers;
    fs::path proc_dest, write_dest, peer_dest, report_path;
    int status = 0;
};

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

double timeval_seconds(const timeval& a, const timeval& b) {
    return double(a.tv_sec - b.tv_sec) + double(a.tv_usec - b.tv_usec) / 1e6;
}

// The bundle mapped read-only and filled in from the page cache, then
// opened, as both child modes begin. Null after saying why.
const void* map_bundle(const char* bundle_path) {
    int fd = open(bundle_path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) {
        std::fprintf(stderr, "bundle_bench: cannot open %s\n", bundle_path);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED || !bundle_open(std::string_view(static_cast<const char*>(map), size_t(st.st_size)))) {
        std::fprintf(stderr, "bundle_bench: %s does not open\n", bundle_path);
        return nullptr;
    }
    return map;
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
    if (!map_bundle(bundle_path)) return 1;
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

// The child that only starts, maps and opens the bundle and ends: the
// whole process's share of the bound.
int open_only_process(const char* bundle_path) { return map_bundle(bundle_path) ? 0 : 1; }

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

// 0 when the options are good, else the exit code after saying why.
int parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--scale" && more) {
            o.scale = std::atof(argv[++i]);
        } else if (a == "--runs" && more) {
            o.runs = std::atoi(argv[++i]);
        } else if (a == "--dir" && more) {
            o.dir = argv[++i];
        } else if (a == "--preset" && more) {
            o.preset = std::atoi(argv[++i]);
        } else if (a == "--workers" && more) {
            o.worker_counts = parse_list(argv[++i]);
        } else if (a == "--keep") {
            o.keep = true;
        } else if (a == "--reuse") {
            o.reuse = true;
        } else {
            std::fprintf(stderr,
                         "usage: bundle_bench [--scale S] [--runs N] [--dir DIR] [--preset N] [--keep] [--reuse] "
                         "[--workers LIST]\n       bundle_bench --unpack BUNDLE DEST WORKERS\n"
                         "       bundle_bench --open-only BUNDLE\n");
            return 2;
        }
    }
    if (!(o.scale > 0) || o.runs < 1 || o.worker_counts.empty()) {
        std::fprintf(stderr, "bundle_bench: --scale must be above 0, --runs at least 1 and --workers not empty\n");
        return 2;
    }
    return 0;
}

std::string stamp_text(const Options& o) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "scale %.6f preset %d\n", o.scale, o.preset);
    return stamp;
}

// The tree and the bundle of an earlier run at this scale and preset, kept
// with --keep: the files listed again from the tree.
bool reuse_tree(Bench& b) {
    std::string old;
    if (!read_file(b.o.dir / "stamp.txt", old) || old != stamp_text(b.o) || !fs::exists(b.bundle_path)) return false;
    std::error_code ec;
    b.files.clear();
    b.total = 0;
    for (auto it = fs::recursive_directory_iterator(b.tree, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        b.files.push_back({fs::relative(it->path(), b.tree).generic_string(), it->file_size()});
        b.total += b.files.back().size;
    }
    if (ec || b.files.empty()) return false;
    std::sort(b.files.begin(), b.files.end(),
              [](const Tree_File& x, const Tree_File& y) { return x.name < y.name; });
    std::printf("tree: %zu files, %.1f MB, kept from an earlier run\n", b.files.size(), double(b.total) / 1e6);
    return true;
}

// 1. The tree, made or kept from an earlier run.
bool prepare_tree(Bench& b) {
    b.tree = b.o.dir / "tree";
    b.bundle_path = b.o.dir / "bundle.bin";
    b.kept = b.o.reuse && reuse_tree(b);
    if (b.kept) return true;
    b.files.clear();
    return make_fresh_tree(b.o.dir, b.o.scale, b.files, b.total);
}

// 2. The bundle, packed from the tree unless a kept one is as new as the
// bundle writer (the tree is the same then, but how the writer packs it
// may not be); then read into memory and opened.
bool prepare_bundle(Bench& b) {
    std::error_code ec, time_ec;
    bool pack = !b.kept;
    if (!pack && fs::last_write_time(b.bundle_path, ec) < fs::last_write_time(QM_BUNDLE_WRITER, time_ec) && !ec &&
        !time_ec) {
        std::printf("bundle: the bundle writer is newer than the kept bundle: packing again\n");
        pack = true;
    }
    if (pack) {
        int split_mb = std::max(1, int(std::lround(97 * b.o.scale)));
        std::string cmd = std::string(QM_BUNDLE_WRITER) + " --group-depth 2 --split-mb " + std::to_string(split_mb) +
                          " --preset " + std::to_string(b.o.preset) + " -o '" + b.bundle_path.string() + "' '" +
                          b.tree.string() + "' > /dev/null";
        Clock::time_point t0 = Clock::now();
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "bundle_bench: the bundle writer failed\n");
            return false;
        }
        std::printf("pack: %.1f s\n", seconds_since(t0));
        write_file(b.o.dir / "stamp.txt", stamp_text(b.o));
    }
    if (!read_file(b.bundle_path, b.bundle) || !bundle_open(b.bundle)) {
        std::fprintf(stderr, "bundle_bench: the packed bundle does not open\n");
        return false;
    }
    for (const Bundle_Stream& s : bundle_streams) b.largest = std::max(b.largest, s.unpacked_size);
    std::printf("bundle: %zu streams, %zu entries, %.1f MB, largest stream %.1f MB (preset %d)\n",
                bundle_streams.size(), bundle_entries.size(), double(b.bundle.size()) / 1e6,
                double(b.largest) / 1e6, b.o.preset);
    // The decode passes write into one buffer of the largest stream's size,
    // touched once here; the plain writer writes the files from it.
    b.out.reset(new uint8_t[b.largest + 1]);
    std::memset(b.out.get(), 0, b.largest + 1);
    b.slowest.resize(bundle_streams.size());
    for (uint32_t k = 0; k < b.slowest.size(); k++) b.slowest[k] = k;
    b.stream_seconds.assign(bundle_streams.size(), 0);
    return true;
}

// 3. The peers' archives of the same tree, made unless kept, each written
// under a temporary name first so that a stopped run leaves none half
// made. A peer whose program is not installed is left out with a note.
void prepare_peers(Bench& b) {
    struct Kind {
        const char* name;
        const char* goal;
        const char* program;
        const char* file;
        const char* pack;   // run in DIR; $0 is the temporary name
        std::vector<std::string> (*command)(const fs::path&, const fs::path&);
    };
    const Kind kinds[] = {
        // Blocks of three dictionaries (24 MiB at -6), so that xz decodes
        // on up to 8 threads too.
        {"xz -T8 -dc | tar x", "xz_tar", "xz", "tree.tar.xz", "tar cf - tree | xz -T8 -6 > \"$0\"", xz_tar_command},
        // One solid block, as 7-Zip packs by default.
        {"7zz x", "7zz", "7zz", "tree.7z", "7zz a -t7z -mx=6 -mmt=8 -ms=on \"$0\" tree > /dev/null", sevenzip_command},
    };
    for (const Kind& k : kinds) {
        if (std::system(("command -v " + std::string(k.program) + " > /dev/null").c_str()) != 0) {
            std::printf("%s is not installed: its line is left out\n", k.program);
            continue;
        }
        fs::path archive = b.o.dir / k.file;
        if (!fs::exists(archive)) {
            fs::path temp = b.o.dir / (std::string(k.file) + ".part");
            std::error_code ec;
            fs::remove(temp, ec);
            std::string cmd = "cd '" + b.o.dir.string() + "' && sh -c '" + k.pack + "' '" + temp.string() + "'";
            Clock::time_point t0 = Clock::now();
            bool packed = std::system(cmd.c_str()) == 0;
            if (packed) fs::rename(temp, archive, ec);
            if (!packed || ec) {
                std::printf("%s: packing the tree for it failed: its line is left out\n", k.program);
                continue;
            }
            std::printf("%s: packed in %.1f s, %.1f MB\n", k.file, seconds_since(t0),
                        double(fs::file_size(archive, ec)) / 1e6);
        }
        b.peers.push_back({k.name, k.goal, archive, k.command, {}, {}, {}});
    }
}

// liblzma decoding every stream on one thread into the touched buffer.
bool liblzma_pass(Bench& b, double& seconds) {
    Clock::time_point t = Clock::now();
    for (const Bundle_Stream& s : bundle_streams) {
        lzma_stream z = LZMA_STREAM_INIT;
        if (lzma_alone_decoder(&z, UINT64_MAX) != LZMA_OK) return false;
        z.next_in = reinterpret_cast<const uint8_t*>(b.bundle.data() + s.offset);
        z.avail_in = s.packed_size;
        z.next_out = b.out.get();
        z.avail_out = s.unpacked_size + 1;
        lzma_ret r = lzma_code(&z, LZMA_FINISH);
        lzma_end(&z);
        if (r != LZMA_STREAM_END) {
            std::fprintf(stderr, "bundle_bench: liblzma cannot decode a stream\n");
            return false;
        }
    }
    seconds = seconds_since(t);
    return true;
}

// Ours, whole-buffer (lzma_alone_decode), stream by stream.
bool whole_buffer_pass(Bench& b, double& seconds) {
    Clock::time_point t = Clock::now();
    for (uint32_t k = 0; k < bundle_streams.size(); k++) {
        const Bundle_Stream& s = bundle_streams[k];
        if (!lzma_alone_decode(std::string_view(b.bundle).substr(size_t(s.offset), size_t(s.packed_size)),
                               b.out.get(), size_t(s.unpacked_size))) {
            std::fprintf(stderr, "bundle_bench: our decoder fails on stream %u\n", k);
            return false;
        }
    }
    seconds = seconds_since(t);
    return true;
}

// The processor time (user and system) of this process's threads so far.
double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Ours in pieces on `threads` threads at once, as the unpack decodes (in
// 2 MiB pieces through one window a thread, the slowest streams first),
// writing nothing; each stream's time goes to stream_seconds, the pass's
// processor time to `cpu` (may be null).
bool pieces_pass(Bench& b, int threads, double& seconds, double* cpu = nullptr) {
    double cpu0 = process_cpu_seconds();
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> pool;
    Clock::time_point t = Clock::now();
    for (int i = 0; i < threads; i++) {
        pool.emplace_back([&] {
            Lzma_Pieces pieces;   // one window a thread, as an unpack worker keeps
            for (size_t k; (k = next.fetch_add(1)) < b.slowest.size();) {
                Clock::time_point ts = Clock::now();
                const Bundle_Stream& s = bundle_streams[b.slowest[k]];
                std::string_view packed = std::string_view(b.bundle).substr(size_t(s.offset), size_t(s.packed_size));
                Lzma_Step step =
                    lzma_pieces_start(pieces, packed, s.unpacked_size, size_t(2) << 20) ? Lzma_Step::More
                                                                                        : Lzma_Step::Failed;
                while (step == Lzma_Step::More) {
                    const uint8_t* data = nullptr;
                    size_t size = 0;
                    step = lzma_pieces_next(pieces, data, size);
                }
                if (step != Lzma_Step::Done) ok = false;
                b.stream_seconds[b.slowest[k]] = seconds_since(ts);
            }
        });
    }
    for (std::thread& th : pool) th.join();
    seconds = seconds_since(t);
    if (cpu) *cpu = process_cpu_seconds() - cpu0;
    if (!ok) std::fprintf(stderr, "bundle_bench: our decoder fails on a stream in pieces\n");
    return ok.load();
}

// The plain writer: every entry of the index created in the empty folder
// `dest` and written whole from memory, by `threads` threads taking the
// next file from one queue in index order, the folders made first; nothing
// decoded. Its processor time goes to `cpu`, the system's part of it to
// `sys`.
bool write_pass(Bench& b, const fs::path& dest, int threads, double& seconds, double& cpu, double& sys) {
    rusage u0{}, u1{};
    getrusage(RUSAGE_SELF, &u0);
    Clock::time_point t = Clock::now();
    std::set<std::string> folders;
    for (const Bundle_Entry& e : bundle_entries) {
        size_t slash = e.name.rfind('/');
        if (slash != std::string_view::npos) folders.insert(std::string(e.name.substr(0, slash)));
    }
    std::error_code ec;
    fs::create_directories(dest, ec);
    for (const std::string& f : folders) fs::create_directories(dest / f, ec);
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; i++) {
        pool.emplace_back([&] {
            for (size_t k; (k = next.fetch_add(1)) < bundle_entries.size();) {
                const Bundle_Entry& e = bundle_entries[k];
                std::string path = (dest / e.name).string();
                int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                const uint8_t* p = b.out.get();
                for (uint64_t left = e.size; fd >= 0 && left > 0;) {
                    ssize_t n = write(fd, p, size_t(std::min<uint64_t>(left, uint64_t(1) << 30)));
                    if (n <= 0) break;
                    p += n;
                    left -= uint64_t(n);
                }
                if (fd < 0 || uint64_t(p - b.out.get()) != e.size || close(fd) != 0) ok = false;
            }
        });
    }
    for (std::thread& th : pool) th.join();
    seconds = seconds_since(t);
    getrusage(RUSAGE_SELF, &u1);
    sys = timeval_seconds(u1.ru_stime, u0.ru_stime);
    cpu = sys + timeval_seconds(u1.ru_utime, u0.ru_utime);
    if (!ok) std::fprintf(stderr, "bundle_bench: the plain writer could not write a file into %s\n",
                          dest.string().c_str());
    return ok.load();
}

// A whole process of this program that maps and opens the bundle and ends,
// the median of three.
bool start_exit_seconds(Bench& b, double& seconds) {
    std::vector<double> walls;
    for (int i = 0; i < 3; i++) {
        Run_Times times;
        std::string err;
        if (!timed_run({own_program(), "--open-only", b.bundle_path.string()}, "", times, &err) ||
            times.exit_code != 0) {
            std::fprintf(stderr, "bundle_bench: the start-only process failed%s%s\n", err.empty() ? "" : ": ",
                         err.c_str());
            return false;
        }
        walls.push_back(times.wall);
    }
    seconds = spread(walls).median;
    return true;
}

// What one round measured that the later steps of the round set against.
struct Round {
    double lib = 0;       // one-thread liblzma
    double pieces = 0;    // our one-thread decode in pieces
    double bound = 0;     // the largest of the bound's parts, in process
    double process_bound = 0;   // that plus start and exit
};

// 4a. The one-thread decodes: liblzma, ours whole-buffer, ours in pieces
// (the first round orders the streams by this pass's times).
bool decode_one_thread(Bench& b, int round, Round& r) {
    double ours = 0;
    if (!liblzma_pass(b, r.lib) || !whole_buffer_pass(b, ours) || !pieces_pass(b, 1, r.pieces)) return false;
    b.decode_ratios.push_back(r.lib / ours);
    b.pieces_slower.push_back(r.pieces / ours);
    b.lib_best = std::min(b.lib_best, r.lib);
    b.ours_best = std::min(b.ours_best, ours);
    b.pieces_best = std::min(b.pieces_best, r.pieces);
    if (round == 0) {
        std::sort(b.slowest.begin(), b.slowest.end(),
                  [&](uint32_t x, uint32_t y) { return b.stream_seconds[x] > b.stream_seconds[y]; });
    }
    return true;
}

// 4b. The bound's parts: decode only and write only on 8 threads, the
// slowest stream alone (from this round's one-thread pass), and the
// process's start and exit. Where the 8-thread decode stands apart from
// 8 times one, the stream times say whether the streams were slower side
// by side or the threads idle.
bool measure_bound(Bench& b, Round& r) {
    std::vector<double> alone = b.stream_seconds;
    double decode = 0, decode_cpu = 0, write = 0, write_cpu = 0, write_sys = 0, start_exit = 0;
    if (!pieces_pass(b, bound_threads, decode, &decode_cpu)) return false;
    double sum_alone = 0, sum_together = 0;
    for (size_t k = 0; k < alone.size(); k++) sum_alone += alone[k], sum_together += b.stream_seconds[k];
    b.parallel_slower.push_back(sum_together / sum_alone);
    b.parallel_busy.push_back(sum_together / (bound_threads * decode));
    b.parallel_slowest.push_back(b.stream_seconds[b.slowest[0]] / alone[b.slowest[0]]);
    clear_dest(b.write_dest);
    if (!write_pass(b, b.write_dest, bound_threads, write, write_cpu, write_sys) || !start_exit_seconds(b, start_exit))
        return false;
    double slowest = *std::max_element(alone.begin(), alone.end());
    b.decode8.push_back(decode);
    b.decode8_cpu.push_back(decode_cpu);
    b.write8.push_back(write);
    b.write8_cpu.push_back(write_cpu);
    b.write8_sys.push_back(write_sys);
    b.slowest_alone.push_back(slowest);
    b.start_exit.push_back(start_exit);
    const std::pair<double, const char*> parts[] = {{decode, "decode only"},
                                                     {write, "write only"},
                                                     {slowest, "the slowest stream"},
                                                     {(decode_cpu + write_cpu) / bound_threads, "processor time"}};
    const auto& most = *std::max_element(std::begin(parts), std::end(parts));
    b.binding.push_back(most.second);
    r.bound = most.first;
    r.process_bound = r.bound + start_exit;
    return true;
}

// 4c. bundle_extract in this process with one worker count, right after
// the liblzma pass `lib` set against it.
void extract_in_process(Bench& b, Worker_Run& run, const Round& r, double lib) {
    clear_dest(run.dest);
    Task task;
    rusage u0{}, u1{};
    getrusage(RUSAGE_SELF, &u0);
    Clock::time_point t0 = Clock::now();
    int written = bundle_extract(task, run.dest.string(), all_prefixes(), run.workers);
    double t = seconds_since(t0);
    getrusage(RUSAGE_SELF, &u1);
    run.user.push_back(timeval_seconds(u1.ru_utime, u0.ru_utime) / r.pieces);
    run.sys.push_back(timeval_seconds(u1.ru_stime, u0.ru_stime) / r.pieces);
    run.best = std::min(run.best, t);
    run.ratios.push_back(lib / t);
    if (run.workers == bound_threads) run.of_bound.push_back(r.bound / t);
    if (written != int(b.files.size())) b.status = 1;
}

// 4d. The 8-worker unpack as a whole process, `lib` set against it.
bool extract_process(Bench& b, const Round& r, double lib) {
    clear_dest(b.proc_dest);
    Run_Times times;
    std::string err;
    Child_Report& c = b.last_report;
    int64_t t_spawn = monotonic_ns();
    if (!timed_run({own_program(), "--unpack", b.bundle_path.string(), b.proc_dest.string(),
                    std::to_string(bound_threads)},
                   b.report_path.string(), times, &err) ||
        times.exit_code != 0 || !read_child_report(b.report_path, c) || c.written != int(b.files.size())) {
        std::fprintf(stderr, "bundle_bench: the unpack process failed%s%s\n", err.empty() ? "" : ": ", err.c_str());
        return false;
    }
    int64_t t_reaped = t_spawn + int64_t(times.wall * 1e9);
    b.proc_wall.push_back(times.wall);
    b.proc_cpu.push_back(times.cpu());
    b.proc_user.push_back(times.user / r.pieces);
    b.proc_sys.push_back(times.sys / r.pieces);
    b.proc_ratios.push_back(lib / times.wall);
    b.proc_of_bound.push_back(r.process_bound / times.wall);
    b.proc_peaks.push_back((c.hwm_kb - c.base_kb) / 1024);
    // The whole process's peak, and that less what the process held before
    // the bundle was there.
    b.proc_whole.push_back(c.whole_kb / 1024);
    b.proc_above_start.push_back((c.whole_kb - c.start_kb) / 1024);
    b.ph_start.push_back(double(c.t_main - t_spawn) / 1e6);
    b.ph_open.push_back(double(c.t_opened - c.t_main) / 1e6);
    b.ph_unpack.push_back(double(c.t_unpacked - c.t_opened) / 1e6);
    b.ph_exit.push_back(double(t_reaped - c.t_unpacked) / 1e6);
    return true;
}

// The regular files under `dest` and their bytes.
void count_files(const fs::path& dest, size_t& count, uint64_t& bytes) {
    count = 0;
    bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dest, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        count++;
        bytes += it->file_size();
    }
}

// One peer's run into an empty folder, its output counted against the tree.
bool run_peer(Bench& b, Peer& p) {
    clear_dest(b.peer_dest);
    fs::create_directories(b.peer_dest);
    Run_Times times;
    std::string err;
    if (!timed_run(p.command(p.archive, b.peer_dest), "/dev/null", times, &err) || times.exit_code != 0) {
        std::fprintf(stderr, "bundle_bench: %s failed%s%s\n", p.name, err.empty() ? "" : ": ", err.c_str());
        return false;
    }
    size_t count = 0;
    uint64_t bytes = 0;
    count_files(b.peer_dest, count, bytes);
    if (count != b.files.size() || bytes != b.total) {
        std::fprintf(stderr, "bundle_bench: %s wrote %zu files of %llu bytes, the tree has %zu of %llu\n", p.name,
                     count, (unsigned long long)bytes, b.files.size(), (unsigned long long)b.total);
        return false;
    }
    p.wall.push_back(times.wall);
    p.cpu.push_back(times.cpu());
    return true;
}

// A round: the one-thread decodes, the extractions with fewer workers than
// 8, then the bound's parts right before the 8-worker unpacks they are set
// against, in process and as a whole process, both paired with one liblzma
// pass before the parts; then the peers, their order reversed every other
// round so that a drift of the machine's load falls on each alike.
bool run_round(Bench& b, int round) {
    Round r;
    double lib = 0;
    if (!decode_one_thread(b, round, r)) return false;
    for (Worker_Run& run : b.sets) {
        if (run.workers == bound_threads) continue;
        if (!liblzma_pass(b, lib)) return false;
        extract_in_process(b, run, r, lib);
    }
    if (!liblzma_pass(b, lib) || !measure_bound(b, r)) return false;
    for (Worker_Run& run : b.sets) {
        if (run.workers == bound_threads) extract_in_process(b, run, r, lib);
    }
    if (!extract_process(b, r, lib)) return false;
    for (size_t k = 0; k < b.peers.size(); k++) {
        Peer& p = b.peers[round % 2 == 0 ? k : b.peers.size() - 1 - k];
        if (!run_peer(b, p)) return false;
        p.ours_over.push_back(b.proc_wall.back() / p.wall.back());
    }
    return true;
}

void print_decodes(const Bench& b) {
    double mb = double(b.total) / 1e6;
    std::printf("decode only, 1 thread, into a touched buffer (liblzma / ours whole-buffer, lzma_alone_decode, "
                "min / median / max of %d rounds): %s; best liblzma %.2f s (%.0f MB/s), ours %.2f s (%.0f MB/s)\n",
                b.o.runs, spread_text(b.decode_ratios).c_str(), b.lib_best, mb / b.lib_best, b.ours_best,
                mb / b.ours_best);
    std::printf("  ours in pieces (lzma_pieces_next, as the unpack decodes): best %.2f s, %s times the whole-buffer "
                "decode\n",
                b.pieces_best, spread_text(b.pieces_slower).c_str());
}

// A spread of seconds in milliseconds.
std::string ms_text(std::vector<double> seconds) {
    for (double& v : seconds) v *= 1000;
    return spread_text(seconds);
}

void print_bound(const Bench& b) {
    std::vector<double> in_process, process, sum, cpu_spread;
    for (size_t r = 0; r < b.decode8.size(); r++) {
        cpu_spread.push_back((b.decode8_cpu[r] + b.write8_cpu[r]) / bound_threads);
        in_process.push_back(std::max({b.decode8[r], b.write8[r], b.slowest_alone[r], cpu_spread.back()}));
        process.push_back(in_process.back() + b.start_exit[r]);
        sum.push_back(b.decode8[r] + b.write8[r]);
    }
    std::printf("the bound, in ms (min / median / max of the rounds):\n");
    std::printf("  decode only, %d threads at once, no file written: %s (processor time %s); side by side the "
                "streams took %s times their time alone (the slowest stream %s times), and the threads were "
                "decoding %s of the pass\n",
                bound_threads, ms_text(b.decode8).c_str(), ms_text(b.decode8_cpu).c_str(),
                spread_text(b.parallel_slower).c_str(), spread_text(b.parallel_slowest).c_str(),
                spread_text(b.parallel_busy).c_str());
    std::printf("  write only, %d threads, the same %zu files from memory, nothing decoded: %s (processor time %s, "
                "system %s)\n",
                bound_threads, bundle_entries.size(), ms_text(b.write8).c_str(), ms_text(b.write8_cpu).c_str(),
                ms_text(b.write8_sys).c_str());
    std::printf("  the slowest stream decoded alone: %s\n", ms_text(b.slowest_alone).c_str());
    std::printf("  the processor time of both over %d processors: %s\n", bound_threads, ms_text(cpu_spread).c_str());
    std::printf("  start and exit of this program mapping and opening the bundle: %s\n",
                ms_text(b.start_exit).c_str());
    std::printf("  in process (the largest of these four) %s; whole process (+ start and exit) %s; the part that "
                "bound each round:",
                ms_text(in_process).c_str(), ms_text(process).c_str());
    for (const std::string& part : b.binding) std::printf(" %s;", part.c_str());
    std::printf("\n  (decode only + write only, a sum an unpack that does both at once can beat: %s)\n",
                ms_text(sum).c_str());
}

void print_unpacks(const Bench& b) {
    std::printf("extract into an empty folder, in process (liblzma one thread / ours; of the bound: the in-process "
                "bound's time over the extraction's):\n");
    for (const Worker_Run& run : b.sets) {
        std::string of_bound = run.of_bound.empty() ? "" : "; of the bound " + spread_text(run.of_bound);
        std::printf("  %d worker%s: best %.3f s, %s%s; processor time over our one-thread decode in pieces: user "
                    "%s, system %s\n",
                    run.workers, run.workers == 1 ? " " : "s", run.best, spread_text(run.ratios).c_str(),
                    of_bound.c_str(), spread_text(run.user).c_str(), spread_text(run.sys).c_str());
    }
    std::printf("whole process, %d workers: wall %s s, CPU %s s; liblzma / ours %s, of the bound %s\n", bound_threads,
                spread_text(b.proc_wall).c_str(), spread_text(b.proc_cpu).c_str(), spread_text(b.proc_ratios).c_str(),
                spread_text(b.proc_of_bound).c_str());
    std::printf("  its processor time over our one-thread decode in pieces: user %s, system %s\n",
                spread_text(b.proc_user).c_str(), spread_text(b.proc_sys).c_str());
    std::printf("  its phases in ms: start to main %s, bundle mapped and opened %s, unpack %s, exit %s\n",
                spread_text(b.ph_start).c_str(), spread_text(b.ph_open).c_str(), spread_text(b.ph_unpack).c_str(),
                spread_text(b.ph_exit).c_str());
    const Child_Report& c = b.last_report;
    std::printf("  its memory: %.0f MiB at its start, %.0f MiB with the bundle read in; whole-process peak %s MiB "
                "(VmHWM), %s MiB above its start: the bundle's pages and the unpack, which added %s MiB\n",
                c.start_kb / 1024, c.base_kb / 1024, spread_text(b.proc_whole).c_str(),
                spread_text(b.proc_above_start).c_str(), spread_text(b.proc_peaks).c_str());
    for (const Peer& p : b.peers) {
        std::printf("peer, whole process: %s of %s: wall %s s, CPU %s s; ours / it, wall %s\n", p.name,
                    p.archive.filename().string().c_str(), spread_text(p.wall).c_str(), spread_text(p.cpu).c_str(),
                    spread_text(p.ours_over).c_str());
    }
}

// 5. Every file, from the 1-worker and the 8-worker extractions and the
// whole process's.
bool verify_unpacked(const Bench& b) {
    std::vector<fs::path> checked = {b.sets.front().dest, b.sets.back().dest, b.proc_dest};
    size_t bad = 0;
    std::string x, y;
    for (const Tree_File& f : b.files) {
        if (!read_file(b.tree / f.name, x)) return false;
        for (const fs::path& dest : checked) {
            if (!read_file(dest / f.name, y) || x != y) {
                if (bad++ < 5) std::printf("verify: %s differs in %s\n", f.name.c_str(), dest.string().c_str());
            }
        }
    }
    std::printf("verify: %s (%zu files, each unpacked %zu times)\n", bad ? "FAILED" : "ok", b.files.size(),
                checked.size());
    return bad == 0;
}

// 6. Again into the full folder: nothing to write.
bool extract_again(const Bench& b) {
    Task task;
    Clock::time_point t0 = Clock::now();
    int written = bundle_extract(task, b.sets.back().dest.string(), all_prefixes());
    std::printf("second extract, all cores: %d files written in %.3f s\n", written, seconds_since(t0));
    return written == 0;
}

// The goals; their names carry the scale, so that runs at two scales stay
// apart.
void print_goals(const Bench& b) {
    char scale_text[32];
    std::snprintf(scale_text, sizeof scale_text, "_x%g", b.o.scale);
    auto goal_name = [&](const std::string& name) { return name + scale_text; };
    const Worker_Run& most = b.sets.back();
    if (most.workers == bound_threads) {
        goal_line(goal_name("bundle_unpack_8_workers").c_str(), most.ratios, ">=", liblzma_goal);
        goal_line(goal_name("bundle_unpack_8_workers_of_bound").c_str(), most.of_bound, ">=", bound_goal);
    }
    goal_line(goal_name("bundle_unpack_process_8_workers").c_str(), b.proc_ratios, ">=", liblzma_goal);
    goal_line(goal_name("bundle_unpack_process_of_bound").c_str(), b.proc_of_bound, ">=", bound_goal);
    goal_line(goal_name("bundle_unpack_process_added_mib").c_str(), b.proc_peaks, "<=", added_mib_goal);
    for (const Peer& p : b.peers)
        goal_line(goal_name(std::string("bundle_unpack_process_vs_") + p.goal).c_str(), p.ours_over, "<=", peer_goal);
}

// Only the tree, the bundle and the peers' archives are kept for --reuse.
void clean_up(const Bench& b) {
    std::error_code ec;
    if (!b.o.keep) {
        fs::remove_all(b.o.dir, ec);
        return;
    }
    for (const Worker_Run& run : b.sets) fs::remove_all(run.dest, ec);
    for (const fs::path& p : {b.proc_dest, b.write_dest, b.peer_dest}) fs::remove_all(p, ec);
    fs::remove(b.report_path, ec);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--unpack") == 0) return unpack_process(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 3 && std::strcmp(argv[1], "--open-only") == 0) return open_only_process(argv[2]);
    Bench b;
    if (int code = parse_options(argc, argv, b.o); code != 0) return code;
    std::printf("load average %.1f at the start, %d processors\n", load_average(), cores_online());
    if (!prepare_tree(b) || !prepare_bundle(b)) return 1;
    prepare_peers(b);
    for (int w : b.o.worker_counts) b.sets.push_back({w, b.o.dir / ("dest" + std::to_string(w)), {}, {}, {}, {}, 1e30});
    b.proc_dest = b.o.dir / "dest_process";
    b.write_dest = b.o.dir / "dest_write";
    b.peer_dest = b.o.dir / "dest_peer";
    b.report_path = b.o.dir / "child.txt";
    std::fflush(stdout);
    for (int round = 0; round < b.o.runs; round++) {
        if (!run_round(b, round)) return 1;
    }
    print_decodes(b);
    print_bound(b);
    print_unpacks(b);
    if (!verify_unpacked(b) || !extract_again(b)) b.status = 1;
    std::printf("load average %.1f at the end\n", load_average());
    print_goals(b);
    clean_up(b);
    return b.status;
}
