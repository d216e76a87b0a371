// Compresses every file under the given folders (default: the stand-in
// game's tree that the bundle packs) one stream per file, as the mod data
// packs its members, with our writer and with zlib at levels 1 and 6, the
// three in turn round after round. Prints one row per compressor: input MB/s
// (its best round), packed size over input size, and for zlib its time over
// ours in the same round as min / median / max (above 1: ours is faster).
//
//   deflate_bench [FOLDER_OR_FILE...]
//
// Exit code 1 when a stream of ours does not inflate back to its file.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/common/bench_stats.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/mods/zlib_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

void gather(const std::string& path, std::vector<std::string>& files) {
    if (!fs_is_dir(path)) {
        std::string bytes;
        if (fs_read(path, bytes)) files.push_back(std::move(bytes));
        return;
    }
    std::vector<Dir_Entry> entries;
    if (!fs_list(path, entries)) return;
    std::sort(entries.begin(), entries.end(), [](const Dir_Entry& a, const Dir_Entry& b) { return a.name < b.name; });
    for (const Dir_Entry& e : entries) {
        if (e.is_link) continue;
        gather(path_join({path, e.name}), files);
    }
}

// zlib with one stream per level kept and reset between files, so that its
// set-up is not counted for every small file (ours keeps its tables too).
std::string zlib_level(const std::string& in, int level) {
    static z_stream streams[10];
    static bool ready[10];
    z_stream& s = streams[level];
    if (!ready[level]) {
        deflateInit(&s, level);
        ready[level] = true;
    } else {
        deflateReset(&s);
    }
    std::string out(deflateBound(&s, uLong(in.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(out.size() - s.avail_out);
    return out;
}

struct Row {
    const char* name;
    std::function<std::string(const std::string&)> pack;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    if (argc < 2) gather(QM_DEFAULT_TREE, files);
    for (int i = 1; i < argc; i++) gather(argv[i], files);
    double total = 0;
    for (const std::string& f : files) total += double(f.size());
    if (files.empty() || total == 0) {
        std::fprintf(stderr, "deflate_bench: no input files\n");
        return 2;
    }
    int status = 0;
    for (const std::string& f : files) {
        std::string z, back(f.size() + 1, '\0');
        zlib_compress(z, f);
        uLongf got = uLongf(back.size());
        if (uncompress(reinterpret_cast<Bytef*>(back.data()), &got, reinterpret_cast<const Bytef*>(z.data()),
                       uLong(z.size())) != Z_OK ||
            got != f.size() || back.compare(0, got, f) != 0) {
            std::printf("ours: a stream does NOT inflate back to its file (%zu bytes)\n", f.size());
            status = 1;
        }
    }
    const Row rows[] = {
        {"ours (fixed Huffman, greedy)", [](const std::string& in) { std::string z; zlib_compress(z, in); return z; }},
        {"zlib level 1", [](const std::string& in) { return zlib_level(in, 1); }},
        {"zlib level 6", [](const std::string& in) { return zlib_level(in, 6); }},
    };
    std::string whole;
    for (const std::string& f : files) whole += f;
    std::vector<std::string> one = {whole};
    const size_t n_rows = sizeof rows / sizeof rows[0];
    for (int table = 0; table < 2; table++) {
        const std::vector<std::string>& inputs = table == 0 ? files : one;
        if (table == 0) std::printf("%zu files, one stream each, %.3f MB\n", files.size(), total / 1e6);
        else std::printf("\nthe same files as one stream\n");
        // The compressors take turns, round after round (ours, zlib 1, zlib 6,
        // ours, ...), so that each round's ratios are of times measured
        // together; at least 3 rounds and about a second of ours.
        // A small input is packed several times a turn, so that a turn
        // lasts at least 20 ms and a scheduler's tick does not decide it.
        std::vector<std::vector<double>> times(n_rows);
        std::vector<double> packed(n_rows, 0);
        int repeat = 1;
        for (Clock::time_point t = Clock::now(); repeat < (1 << 20); repeat *= 2) {
            t = Clock::now();
            for (int k = 0; k < repeat; k++)
                for (const std::string& f : inputs) rows[0].pack(f);
            if (std::chrono::duration<double>(Clock::now() - t).count() >= 0.02) break;
        }
        double spent = 0;
        for (int round = 0; round < 200 && (round < 5 || spent < 1.0); round++) {
            for (size_t r = 0; r < n_rows; r++) {
                Clock::time_point t = Clock::now();
                double size = 0;
                for (int k = 0; k < repeat; k++)
                    for (const std::string& f : inputs) size += double(rows[r].pack(f).size());
                double s = std::chrono::duration<double>(Clock::now() - t).count() / repeat;
                times[r].push_back(s);
                packed[r] = size / repeat;
                if (r == 0) spent += s * repeat;
            }
        }
        std::printf("| %-28s | %9s | %7s | %-30s |\n", "compressor", "MB/s", "ratio", "its time / ours, min/median/max");
        std::printf("|%s|%s|%s|%s|\n", std::string(30, '-').c_str(), std::string(11, '-').c_str(),
                    std::string(9, '-').c_str(), std::string(32, '-').c_str());
        for (size_t r = 0; r < n_rows; r++) {
            std::vector<double> ratio;
            for (size_t k = 0; k < times[r].size(); k++) ratio.push_back(times[r][k] / times[0][k]);
            double best = *std::min_element(times[r].begin(), times[r].end());
            std::printf("| %-28s | %9.1f | %7.3f | %-30s |\n", rows[r].name, total / 1e6 / best, packed[r] / total,
                        r == 0 ? "" : bench::spread_text(ratio).c_str());
        }
    }
    return status;
}
