// Timed programs and busy loops. See timed_run.h.
#include "bench/common/timed_run.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

extern char** environ;

namespace bench {

bool timed_run(const std::vector<std::string>& args, const std::string& stdout_path, Run_Times& out, std::string* err,
               int processor) {
    // Cleared first, so a run that fails to start leaves zero times and exit code -1.
    out = Run_Times{};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawnp reads the argument list up to this null pointer; the pointers stay valid only
    // while `args` lives.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from the null device, so a child that reads it sees end of file at
    // once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!stdout_path.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A child takes the processors of the thread that starts it: this
    // thread goes to `processor` for the start and back after it.
    cpu_set_t before;
    bool pinned = false;
    // The thread is pinned only when its current set could be read, so that it can be put back
    // after the spawn.
    if (processor >= 0 && processor < CPU_SETSIZE && sched_getaffinity(0, sizeof before, &before) == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    // The clock starts before the spawn, so `wall` includes the program's start-up as well as its
    // run.
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int code = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The thread's processors are restored before either return below, whether the spawn worked or
    // not.
    if (pinned) sched_setaffinity(0, sizeof before, &before);
    if (code != 0) {
        if (err) *err = args[0] + ": " + std::strerror(code);
        return false;
    }
    int status = 0;
    struct rusage usage {};
    // The wait is retried when a signal interrupts it; wait4 also fills the child's resource
    // usage.
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            if (err) *err = std::string("wait4: ") + std::strerror(errno);
            return false;
        }
    }
    out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    out.user = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6;
    out.sys = double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    // On Linux ru_maxrss is in kibibytes: 204800 gives 200.0 MiB.
    out.peak_mib = double(usage.ru_maxrss) / 1024.0;
    // A program ended by a signal reports -1.
    out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

Busy_Loops busy_start(int count) {
    Busy_Loops loops;
    for (int i = 0; i < count; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned long spin = 0;
            // The child spins until killed and never leaves this loop; a failed fork (-1) adds no
            // pid, so fewer loops than `count` can run.
            for (;;) spin = spin + 1;
        }
        if (pid > 0) loops.pids.push_back(long(pid));
    }
    return loops;
}

void busy_stop(Busy_Loops& loops) {
    // All loops are killed before any is reaped, so none keeps spinning while another is waited
    // for.
    for (long pid : loops.pids) kill(pid_t(pid), SIGKILL);
    for (long pid : loops.pids) {
        int status = 0;
        while (waitpid(pid_t(pid), &status, 0) < 0 && errno == EINTR) {
        }
    }
    loops.pids.clear();
}

int cores_online() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // Falls back to the online count, and at least 1.
    return n > 0 ? int(n) : 1;
}

int last_processor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (int i = CPU_SETSIZE - 1; i >= 0; i--)
        if (CPU_ISSET(i, &set)) return i;
    return -1;
}

double load_average() {
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

std::string processor_name() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        size_t colon = line.find(':');
        // Skips "model name" and the ": " after it, keeping only the name.
        if (colon != std::string::npos && colon + 2 <= line.size()) return line.substr(colon + 2);
    }
    return "unknown";
}

std::string own_program() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminator, so its length bounds the string; on failure the path is
    // empty.
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

}  // namespace bench
