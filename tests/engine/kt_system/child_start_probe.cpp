// Starts a program many times from several threads at once and counts the
// starts that fail, by the system's error code. Under wine every start goes
// through the one wineserver that all the test programs of a run share, so
// this is the place to look for a start that fails only under load.
//
//   child_start_probe THREADS STARTS [--fresh DIR] -- PROGRAM ARGS...
//
// THREADS threads each start PROGRAM STARTS times, read its output to the
// end and wait for it. With --fresh each start first writes a copy of
// PROGRAM under DIR as "<thread>/<n>/efsgtool.exe" and runs that copy in
// that folder, with the folder put in front of PATH, as the HD imports run
// a mod's tool that they have just unpacked.
// Prints one line per error code seen, then "starts N, failed F"; exits 1
// when a start failed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/kt_system/child.h"
#include "engine/kt_system/clock.h"
#include "engine/kt_system/env.h"
#include "engine/kt_system/file.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "engine/kt_system/thread.h"

namespace {

#ifdef _WIN32
constexpr char list_separator = ';';
#else
constexpr char list_separator = ':';
#endif

struct Probe {
    std::vector<std::string> command;
    std::string program_bytes, fresh_dir;
    int starts = 0;
    std::atomic<int64_t> done{0}, failed{0};
    std::mutex lock;
    std::map<uint32_t, int64_t> codes;      // error code -> count
    std::map<uint32_t, std::string> texts;  // error code -> the first text seen
};

// Writes the program the way the ZIP reader writes a member.
bool write_copy(const std::string& path, const std::string& bytes) {
    File f;
    return fs_make_dirs(path_dir(path)) && file_create(f, path) && file_write(f, bytes.data(), bytes.size()) &&
           file_close(f) && fs_set_executable(path);
}

void run_one(Probe& p, int thread, int n) {
    std::vector<std::string> command = p.command;
    std::string folder;
    std::vector<std::string> env;
    if (!p.fresh_dir.empty()) {
        folder = path_join({p.fresh_dir, std::to_string(thread), std::to_string(n)});
        command[0] = path_join({folder, "efsgtool.exe"});
        if (!write_copy(command[0], p.program_bytes)) {
            std::fprintf(stderr, "cannot write %s\n", command[0].c_str());
            std::exit(2);
        }
        env = env_all();
        for (std::string& v : env) {
            if (v.size() >= 5 && (v[0] | 0x20) == 'p' && (v[1] | 0x20) == 'a' && (v[2] | 0x20) == 't' &&
                (v[3] | 0x20) == 'h' && v[4] == '=')
                v = "PATH=" + folder + list_separator + v.substr(5);
        }
    }
    std::string err;
    Child* c = child_start(command, folder, folder.empty() ? nullptr : &env, &err);
    ++p.done;
    if (!c) {
        ++p.failed;
        uint32_t code = child_start_error();
        std::lock_guard<std::mutex> guard(p.lock);
        if (p.codes[code]++ == 0) p.texts[code] = err;
        return;
    }
    // Read to the end, but no longer than 2 s after the program ended: a
    // process it left behind may hold the pipe.
    char buf[4096];
    uint32_t exit_code = 0;
    int64_t ended_at = 0;
    for (;;) {
        if (child_look(c, 200)) {
            if (child_read(c, buf, sizeof buf) <= 0) break;
            continue;
        }
        if (ended_at == 0 && child_ended(c, exit_code)) ended_at = clock_ns();
        if (ended_at != 0 && clock_ns() - ended_at > 2000000000) break;
    }
    child_wait(c, -1, exit_code);
    child_close(c);
}

}  // namespace

int main(int argc, char** argv) {
    Probe p;
    int threads = 0;
    int i = 1;
    if (argc > 2) {
        threads = std::atoi(argv[1]);
        p.starts = std::atoi(argv[2]);
        i = 3;
    }
    for (; i < argc && std::string(argv[i]) != "--"; ++i) {
        if (std::string(argv[i]) == "--fresh" && i + 1 < argc) p.fresh_dir = argv[++i];
    }
    for (++i; i < argc; ++i) p.command.push_back(argv[i]);
    if (threads < 1 || p.starts < 1 || p.command.empty()) {
        std::fprintf(stderr, "usage: child_start_probe THREADS STARTS [--fresh DIR] -- PROGRAM ARGS...\n");
        return 2;
    }
    if (!p.fresh_dir.empty() && !fs_read(p.command[0], p.program_bytes)) {
        std::fprintf(stderr, "cannot read %s\n", p.command[0].c_str());
        return 2;
    }
    std::vector<Thread> workers(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        thread_start(workers[size_t(t)], [&p, t] {
            for (int n = 0; n < p.starts; ++n) run_one(p, t, n);
        });
    }
    for (Thread& t : workers) thread_join(t);
    for (const auto& [code, count] : p.codes)
        std::printf("error %u: %lld (%s)\n", code, static_cast<long long>(count), p.texts[code].c_str());
    std::printf("starts %lld, failed %lld\n", static_cast<long long>(p.done.load()),
                static_cast<long long>(p.failed.load()));
    return p.failed.load() > 0 ? 1 : 0;
}
