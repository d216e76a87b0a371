// Child processes on POSIX systems: a process group of the child's own, one
// close-on-exec pipe whose write end becomes the child's standard output and
// error, standard input from /dev/null. The group's first process is a guard
// (see guard_main) that runs the program in a second one; the guard ends
// the whole group when the thread that started it ends (so also when the
// launcher is killed). Linux only: both are started with clone.
//
// The child is tested for its end with WNOWAIT and reaped only by
// child_close, so its process id, and with it the process group id, cannot
// be taken by another process while the record exists: signalling the group
// never reaches a stranger.
#include "engine/kt_system/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/kt_system/clock.h"
#include "engine/kt_system/env.h"

// The stacks the guard and the program run on (see guard_main): a few
// system calls deep at most.
struct Spawn_Stacks {
    alignas(64) char guard[16 * 1024];
    alignas(64) char program[16 * 1024];
};

struct Child {
    pid_t pid = -1;
    int out = -1;                        // read end of the pipe, -1 once closed
    int end_fd = -1;                     // readable once the guard has ended; -1 when the system has none
    bool ended = false;                  // the end has been seen (not yet reaped)
    uint32_t code = 0;
    int64_t cpu_ns = -1;                 // the guard's and the program's, once ended; -1 unknown
    std::atomic<bool> stopped{false};    // child_terminate was called
    std::atomic<uint32_t> stop_code{0};
    std::unique_ptr<Spawn_Stacks> stacks;   // freed with the record, once the guard is reaped
};

namespace {

std::string error_text(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

thread_local int start_error = 0;

// Notes why a start failed, for `err` and for child_start_error.
void note_failure(std::string* err, const char* what, int code) {
    start_error = code;
    if (err) *err = error_text(what, code);
}

// Takes the end of the child from `info` as an exit code.
uint32_t code_of(Child* c, const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return static_cast<uint32_t>(info.si_status) & 0xff;
    int sig = info.si_status;
    if (sig == SIGKILL && c->stopped.load()) return c->stop_code.load();
    return child_signal_base + static_cast<uint32_t>(sig);
}

// Looks at the child's state without reaping it; with `block` it waits.
bool see_end(Child* c, bool block) {
    if (c->ended) return true;
    for (;;) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
        // The system call itself, for its fifth argument: what the ended
        // guard and the program it waited for have used.
        struct rusage use {};
        if (syscall(SYS_waitid, P_PID, static_cast<id_t>(c->pid), &info, flags, &use) == 0) {
            if (info.si_pid != c->pid) return false;   // still running
            c->code = code_of(c, info);
            c->ended = true;
            c->cpu_ns = 0;
            for (const timeval& tv : {use.ru_utime, use.ru_stime})
                c->cpu_ns += int64_t(tv.tv_sec) * 1000000000 + int64_t(tv.tv_usec) * 1000;
            return true;
        }
        if (errno == EINTR) continue;
        // ECHILD: someone else reaped it (SIGCHLD ignored); nothing more to learn.
        c->code = c->stopped.load() ? c->stop_code.load() : 1;
        c->ended = true;
        return true;
    }
}

// The file that execvp would run for `name`: a name with a "/" as it is,
// else the first executable file of that name in this process's PATH.
// Empty when there is none, with `err` saying why.
std::string program_path(const std::string& name, int& err) {
    err = ENOENT;
    if (name.empty()) return std::string();
    if (name.find('/') != std::string::npos) return name;
    std::string path = env_get("PATH");
    if (path.empty()) path = "/bin:/usr/bin";
    size_t start = 0;
    for (;;) {
        size_t end = path.find(':', start);
        std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            err = EACCES;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::string();
}

// --- The guard and the program: system calls only --------------------------
//
// Both are started the way posix_spawn starts a program: by clone with this
// process's memory shared instead of copied. A fork would copy the page
// tables of the whole launcher and make each of its later writes fault
// once more, for every compile of a build. The guard keeps running beside
// the launcher on a small stack of its own; the program is cloned from it
// with CLONE_VFORK, so the guard waits until the program's exec.
//
// Sharing the memory means sharing the starting thread's thread-local state
// (errno among it) and everything the launcher's other threads are doing,
// so both make their system calls directly rather than through the C
// library, read only the plan below, and write only their own stacks.

// No sanitizer's checks nor a fuzzer's coverage hooks either: they would
// reach the starting thread's state too.
#if defined(__clang__)
#define QM_UNCHECKED no_sanitize("address", "undefined", "coverage")
#else
#define QM_UNCHECKED no_sanitize("address", "undefined"), no_sanitize_coverage
#endif
#define QM_RAW __attribute__((always_inline, QM_UNCHECKED)) inline
#define QM_RAW_FN __attribute__((noinline, QM_UNCHECKED))

QM_RAW long sys(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0) {
#if defined(__x86_64__)
    long ret;
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    __asm__ volatile("syscall"
                     : "=a"(ret)
                     : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                     : "rcx", "r11", "memory");
    return ret;
#elif defined(__aarch64__)
    register long x8 __asm__("x8") = n;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
    return x0;
#else
#error "child processes: no system call sequence for this processor"
#endif
}

// The kernel's sigaction record; all zeros is SIG_DFL.
struct Raw_Action {
    unsigned long handler, flags, restorer, mask;
};
// The kernel's resource limit record (prlimit64).
struct Raw_Limit {
    unsigned long long cur, max;
};
// The kernel's sched_attr record, its first form.
struct Raw_Sched {
    uint32_t size, policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime, deadline, period;
};
constexpr long raw_set_size = 8;   // the kernel's signal set: 64 bits
QM_RAW uint64_t raw_bit(int sig) { return uint64_t(1) << (sig - 1); }

[[noreturn]] QM_RAW void raw_exit(long code) {
    for (;;) sys(SYS_exit_group, code);
}

[[noreturn]] QM_RAW void report_and_exit(int fd, long failure) {
    int value = int(-failure);
    while (sys(SYS_write, fd, long(&value), sizeof value) == -EINTR) {
    }
    raw_exit(127);
}

// Signals the guard passes on to the program, so that signalling the
// child's process id reaches the program as before.
constexpr int passed_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR2, SIGWINCH};

// What the guard and the program need, made before the clone and kept
// alive by the starting thread until the program's exec has been reported.
struct Spawn_Plan {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* dir = nullptr;   // nullptr: the launcher's current folder
    int pipe_in = -1;            // the output pipe's write end
    int report_in = -1;          // the exec report pipe's write end
    long parent = 0;
    char* program_stack = nullptr;   // top of the program's stack
    Raw_Sched turns{};               // the guard's own turns; size 0: as they are
};

// The program: its parent is the guard, suspended until this execs.
QM_RAW_FN int program_main(void* arg) {
    const Spawn_Plan* plan = static_cast<const Spawn_Plan*>(arg);
    sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
    uint64_t none = 0;
    sys(SYS_rt_sigprocmask, SIG_SETMASK, long(&none), 0, raw_set_size);
    long rc = sys(SYS_execve, long(plan->program), long(plan->argv), long(plan->envp));
    report_and_exit(3, rc);
}

// Closes every descriptor from `first` on.
QM_RAW void close_from(int first) {
    if (sys(SYS_close_range, first, ~0U, 0) == 0) return;
    Raw_Limit limit = {0, 0};
    long last = sys(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, long(&limit)) == 0 && limit.cur < 65536 ? long(limit.cur) : 65536;
    for (long fd = first; fd < last; ++fd) sys(SYS_close, fd);
}

// The first process of a new group. It stays as the group's guard while the
// program runs in a second process of the same group: when the thread that
// started it ends (the launcher killed, even by SIGKILL), the system signals
// the guard, which ends the whole group, the program's own children
// (a compiler's "clang -cc1") included. The guard ends as the program ended:
// with its exit status, or by the same signal. It starts with every signal
// blocked and takes the ones it acts on with sigtimedwait, so no handler of
// the launcher ever runs on its stack.
QM_RAW_FN int guard_main(void* arg) {
    const Spawn_Plan* plan = static_cast<const Spawn_Plan*>(arg);
    const long parent = plan->parent;
    const int pipe_in = plan->pipe_in, report_in = plan->report_in;
    const char* const dir = plan->dir;
    char* const program_stack = plan->program_stack;

    // The launcher's handlers are not ours: every signal as the system has it.
    Raw_Action plain = {0, 0, 0, 0};
    for (int sig = 1; sig <= 64; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) sys(SYS_rt_sigaction, sig, long(&plain), 0, raw_set_size);
    }
    sys(SYS_setpgid, 0, 0);
    sys(SYS_prctl, PR_SET_PDEATHSIG, SIGUSR1);
    // Short turns: woken by the program's end, it passes that on at once
    // instead of waiting behind busy processes. The program starts with
    // the usual ones.
    if (plan->turns.size) sys(SYS_sched_setattr, 0, long(&plan->turns), 0);
    if (sys(SYS_getppid) != parent) raw_exit(127);
    long rc;
    if (dir && (rc = sys(SYS_chdir, long(dir))) < 0) report_and_exit(report_in, rc);
    int null = int(sys(SYS_openat, AT_FDCWD, long("/dev/null"), O_RDONLY));
    if (null < 0) report_and_exit(report_in, null);
    // Standard input from the null device, output and error into the pipe,
    // the failure report on 3, and nothing else open (the launcher's other
    // descriptors, other children's pipes among them, stay out).
    long copies[3] = {sys(SYS_fcntl, null, F_DUPFD, 10), sys(SYS_fcntl, pipe_in, F_DUPFD, 10),
                      sys(SYS_fcntl, report_in, F_DUPFD, 10)};
    for (long fd : copies) {
        if (fd < 0) report_and_exit(report_in, fd);
    }
    if ((rc = sys(SYS_dup3, copies[0], 0, 0)) < 0 || (rc = sys(SYS_dup3, copies[1], 1, 0)) < 0 ||
        (rc = sys(SYS_dup3, copies[1], 2, 0)) < 0 || (rc = sys(SYS_dup3, copies[2], 3, O_CLOEXEC)) < 0)
        report_and_exit(int(copies[2]), rc);
    close_from(4);

    long run = clone(program_main, program_stack, CLONE_VM | CLONE_VFORK | SIGCHLD, arg);
    if (run < 0) report_and_exit(3, -EAGAIN);
    // The plan is the launcher's again from here on: closing the report
    // pipe tells it that the program runs.
    sys(SYS_close, 3);
    sys(SYS_dup3, 0, 1, 0);
    sys(SYS_dup3, 0, 2, 0);

    uint64_t waited = raw_bit(SIGCHLD) | raw_bit(SIGUSR1);
    for (int sig : passed_signals) waited |= raw_bit(sig);
    int status = 0;
    for (;;) {
        long ended = sys(SYS_wait4, run, long(&status), WNOHANG, 0);
        if (ended == run) break;
        if (ended < 0 && ended != -EINTR) raw_exit(127);
        long sig = sys(SYS_rt_sigtimedwait, long(&waited), 0, 0, raw_set_size);
        if (sig == SIGUSR1) {
            // The launcher is gone: the group it started goes with it.
            sys(SYS_kill, 0, SIGKILL);
        } else if (sig > 0 && sig != SIGCHLD) {
            sys(SYS_kill, run, sig);
        }
    }
    if (WIFEXITED(status)) raw_exit(WEXITSTATUS(status));
    long sig = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    Raw_Limit no_core = {0, 0};
    sys(SYS_prlimit64, 0, RLIMIT_CORE, long(&no_core), 0);
    uint64_t own = raw_bit(int(sig));
    sys(SYS_rt_sigprocmask, SIG_UNBLOCK, long(&own), 0, raw_set_size);
    sys(SYS_kill, sys(SYS_getpid), sig);
    raw_exit(128 + sig);
}

}  // namespace

Child* child_start(const std::vector<std::string>& args, std::string_view cwd,
                   const std::vector<std::string>* env, std::string* err) {
    if (args.empty()) {
        start_error = 0;
        if (err) *err = "no program given";
        return nullptr;
    }
    int not_found = 0;
    std::string program = program_path(args[0], not_found);
    if (program.empty()) {
        note_failure(err, args[0].c_str(), not_found);
        return nullptr;
    }
    // Everything the new processes need is made before the clone.
    std::string dir(cwd);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> own_env;
    if (!env) {
        own_env = env_all();
        env = &own_env;
    }
    std::vector<char*> envp;
    for (const std::string& v : *env) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);

    std::unique_ptr<Spawn_Stacks> stacks(new (std::nothrow) Spawn_Stacks);
    if (!stacks) {
        start_error = ENOMEM;
        if (err) *err = "no memory for a new process";
        return nullptr;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        note_failure(err, "pipe", errno);
        return nullptr;
    }
    // The exec's failure comes back through a second pipe; its success closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        note_failure(err, "pipe", errno);
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }
    Spawn_Plan plan;
    plan.program = program.c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.dir = dir.empty() ? nullptr : dir.c_str();
    plan.pipe_in = fds[1];
    plan.report_in = report[1];
    plan.parent = long(getpid());
    plan.program_stack = stacks->program + sizeof stacks->program;
    // The guard's own turns (see guard_main); a starting thread above
    // normal priority is left as it is, as the reset for the program would
    // undo that too.
    int nice = getpriority(PRIO_PROCESS, 0);   // -1 also on failure
    if ((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_OTHER && nice >= 0) {
        plan.turns.size = sizeof plan.turns;
        plan.turns.policy = SCHED_OTHER;
        plan.turns.flags = 0x01;   // reset on fork
        plan.turns.nice = nice;
        plan.turns.runtime = 100000;   // the shortest the kernel grants
    }

    // The guard starts with every signal blocked (see guard_main).
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = clone(guard_main, stacks->guard + sizeof stacks->guard, CLONE_VM | SIGCHLD, &plan);
    int clone_error = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(fds[1]);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        close(fds[0]);
        note_failure(err, "clone", clone_error);
        return nullptr;
    }
    // Also here, so that the group exists before anyone signals it.
    setpgid(pid, pid);
    int failure = 0;
    ssize_t got;
    while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        close(fds[0]);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        note_failure(err, args[0].c_str(), failure);
        return nullptr;
    }
    Child* c = new Child;
    c->pid = pid;
    c->out = fds[0];
    c->stacks = std::move(stacks);
#ifdef SYS_pidfd_open
    // The guard is not reaped before child_close, so its id is still ours.
    c->end_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
    return c;
}

bool child_look(Child* c, int wait_ms) {
    if (c->out < 0) return true;
    constexpr int fallback_ms = 200;   // a wait until the end, where the end cannot be waited for
    const bool until_end = wait_ms < 0;
    const int count = until_end && c->end_fd >= 0 ? 2 : 1;
    int64_t deadline = clock_system_ns() + int64_t(until_end ? fallback_ms : wait_ms) * 1000000;
    for (;;) {
        pollfd p[2] = {{c->out, POLLIN, 0}, {c->end_fd, POLLIN, 0}};
        int64_t left = (deadline - clock_system_ns()) / 1000000;
        int rc = poll(p, nfds_t(count), count == 2 ? -1 : left > 0 ? static_cast<int>(left) : 0);
        if (rc > 0) return p[0].revents != 0;   // data, hang-up or error: the read tells; else the end
        if (rc == 0) return false;
        if (errno != EINTR) return true;
    }
}

int64_t child_read(Child* c, char* buf, size_t size) {
    if (c->out < 0) return -1;
    for (;;) {
        ssize_t n = read(c->out, buf, size);
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

void child_close_output(Child* c) {
    if (c->out >= 0) close(c->out);
    c->out = -1;
}

bool child_ended(Child* c, uint32_t& code) {
    if (!see_end(c, false)) return false;
    code = c->code;
    return true;
}

bool child_cpu_ns(Child* c, int64_t& ns) {
    if (!c->ended || c->cpu_ns < 0) return false;
    ns = c->cpu_ns;
    return true;
}

bool child_wait(Child* c, int64_t wait_ms, uint32_t& code) {
    if (wait_ms < 0) {
        see_end(c, true);
        code = c->code;
        return true;
    }
    int64_t deadline = clock_system_ns() + wait_ms * 1000000;
    for (;;) {
        if (see_end(c, false)) {
            code = c->code;
            return true;
        }
        int64_t left = (deadline - clock_system_ns()) / 1000000;
        if (left <= 0) return false;
        sleep_ms(left < 10 ? left : 10);
    }
}

void child_terminate(Child* c, uint32_t code) {
    c->stop_code.store(code);
    c->stopped.store(true);
    kill(-c->pid, SIGKILL);
}

void child_close(Child* c) {
    if (!c) return;
    child_close_output(c);
    if (c->end_fd >= 0) close(c->end_fd);
    // A program that ended by itself may have left something running on
    // purpose; one that still runs, or was stopped, goes with its group.
    if (!see_end(c, false) || c->stopped.load()) kill(-c->pid, SIGKILL);
    int status = 0;
    while (waitpid(c->pid, &status, 0) < 0 && errno == EINTR) {
    }
    delete c;
}

uint64_t child_pid(const Child* c) { return static_cast<uint64_t>(c->pid); }

uint32_t child_start_error() { return static_cast<uint32_t>(start_error); }

int child_signal_of(uint32_t code) {
    return code > child_signal_base && code < child_signal_base + 128 ? static_cast<int>(code - child_signal_base) : 0;
}
