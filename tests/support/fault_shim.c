/* Faults at exact points of a process, loaded with LD_PRELOAD (Linux).
 * Only the process whose /proc/self/exe holds QM_FAULT_EXE acts (its child
 * processes inherit the shim and stay as they are); the counters are per
 * process and shared by all its threads.
 *
 *   QM_FAULT_EXE=TEXT     the process that acts
 *   QM_FAULT_UNDER=PATH   only steps and writes of paths that begin with PATH
 *                         are counted (and faulted); all when unset
 *   QM_FAULT_LOG=FILE     appends one line per counted step ("step N rename A B",
 *                         "step N unlink A", "write N PATH")
 *   QM_KILL_AT=N          SIGKILL before the N-th rename, renameat, renameat2,
 *                         unlink, unlinkat or rmdir (a kill at that point)
 *   QM_KILL_AT_WRITE=N    SIGKILL before the N-th write into a regular file
 *   QM_FULL_AT=N          from the N-th write into a regular file on, every
 *                         write (and fallocate, copy_file_range) fails with
 *                         ENOSPC, as on a disk that another program filled
 *   QM_FAULT_CLOCK=SECS   the wall clock (CLOCK_REALTIME) stands at SECS, so
 *                         that what a run writes with the time in it is the
 *                         same in every run
 *   QM_SIGINT_AT_START=1  raises SIGINT when the program's own static
 *                         objects start being made (its first __cxa_atexit),
 *                         before main: a Ctrl-C while it still starts
 *   QM_FLOCK_ERRNO=N      every flock fails with errno N (ENOLCK: 37), as on
 *                         a network file system without a lock service
 *   QM_DENY_READ=NAME     opening a file whose path ends with NAME for reading
 *                         fails with EACCES, as a file of another user that
 *                         this one may not read (root may read every file)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static atomic_long steps;
static atomic_long writes;
static atomic_int sigint_sent;

extern char** environ;

static int acting(void) {
    static int active = -1;
    /* A sanitizer's runtime starts before the environment is set up: no
     * answer is kept from that time. */
    if (!environ) return 0;
    if (active < 0) {
        char exe[4096];
        const char* want = getenv("QM_FAULT_EXE");
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        exe[n > 0 ? n : 0] = 0;
        active = want && *want && strstr(exe, want) != NULL;
    }
    return active;
}

static long env_long(const char* name) {
    const char* v = getenv(name);
    return v && *v ? atol(v) : 0;
}

static void log_line(const char* format, ...) {
    const char* path = getenv("QM_FAULT_LOG");
    if (!path || !*path) return;
    char line[8192];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0) return;
    if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
    line[n++] = '\n';
    /* Opened for each line: the process may be killed right after it. */
    int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!syscall(SYS_write, fd, line, (size_t)n);
    close(fd);
}

/* Whether a path is one whose steps and writes count (QM_FAULT_UNDER). */
static int counted_path(const char* p) {
    const char* under = getenv("QM_FAULT_UNDER");
    if (!under || !*under) return 1;
    return p && strncmp(p, under, strlen(under)) == 0;
}

static void step(const char* kind, const char* a, const char* b) {
    if (!acting()) return;
    if (!counted_path(a) && !counted_path(b)) return;
    long n = atomic_fetch_add(&steps, 1) + 1;
    log_line("step %ld %s %s%s%s", n, kind, a ? a : "", b ? " " : "", b ? b : "");
    if (n == env_long("QM_KILL_AT")) {
        kill(getpid(), SIGKILL);
        pause();
    }
}

static int fd_path(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = syscall(SYS_readlink, link, out, size - 1);
    out[n > 0 ? n : 0] = 0;
    return n > 0;
}

/* True when this write is refused as on a full disk; a kill before it when
 * its turn has come. */
static int disk_full(int fd) {
    if (!acting()) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    char path[4096];
    path[0] = 0;
    const char* under = getenv("QM_FAULT_UNDER");
    const char* log = getenv("QM_FAULT_LOG");
    if ((under && *under) || (log && *log)) fd_path(fd, path, sizeof path);
    if (!counted_path(path)) return 0;
    long n = atomic_fetch_add(&writes, 1) + 1;
    long from = env_long("QM_FULL_AT");
    if (log && *log) log_line("write %ld %s", n, path);
    if (n == env_long("QM_KILL_AT_WRITE")) {
        kill(getpid(), SIGKILL);
        pause();
    }
    return from > 0 && n >= from;
}

#define REAL(name) \
    static __typeof__(&name) real_##name; \
    if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

int rename(const char* a, const char* b) {
    REAL(rename);
    step("rename", a, b);
    return real_rename(a, b);
}

int renameat(int da, const char* a, int db, const char* b) {
    REAL(renameat);
    step("rename", a, b);
    return real_renameat(da, a, db, b);
}

int renameat2(int da, const char* a, int db, const char* b, unsigned flags) {
    REAL(renameat2);
    step("rename", a, b);
    return real_renameat2(da, a, db, b, flags);
}

int unlink(const char* a) {
    REAL(unlink);
    step("unlink", a, NULL);
    return real_unlink(a);
}

int unlinkat(int d, const char* a, int flags) {
    REAL(unlinkat);
    char dir[4096];
    if (acting() && d != AT_FDCWD && a && a[0] != '/' && fd_path(d, dir, sizeof dir)) {
        char full[8192];
        snprintf(full, sizeof full, "%s/%s", dir, a);
        step(flags & AT_REMOVEDIR ? "rmdir" : "unlink", full, NULL);
    } else {
        step(flags & AT_REMOVEDIR ? "rmdir" : "unlink", a, NULL);
    }
    return real_unlinkat(d, a, flags);
}

int rmdir(const char* a) {
    REAL(rmdir);
    step("rmdir", a, NULL);
    return real_rmdir(a);
}

/* The calls that put data on the disk, each refused as on a full disk once
 * its turn has come (the fallocate family answers with the error itself). */
#define ENOSPC_HOOK(type, name, params, args, fd, refusal) \
    type name params { \
        REAL(name); \
        if (disk_full(fd)) { refusal; } \
        return real_##name args; \
    }
ENOSPC_HOOK(ssize_t, write, (int fd, const void* p, size_t n), (fd, p, n), fd, errno = ENOSPC; return -1)
ENOSPC_HOOK(ssize_t, pwrite, (int fd, const void* p, size_t n, off_t at), (fd, p, n, at), fd, errno = ENOSPC; return -1)
ENOSPC_HOOK(ssize_t, pwrite64, (int fd, const void* p, size_t n, off64_t at), (fd, p, n, at), fd,
            errno = ENOSPC; return -1)
ENOSPC_HOOK(ssize_t, writev, (int fd, const struct iovec* v, int n), (fd, v, n), fd, errno = ENOSPC; return -1)
ENOSPC_HOOK(int, fallocate, (int fd, int mode, off_t at, off_t n), (fd, mode, at, n), fd, errno = ENOSPC; return -1)
ENOSPC_HOOK(int, fallocate64, (int fd, int mode, off64_t at, off64_t n), (fd, mode, at, n), fd,
            errno = ENOSPC; return -1)
ENOSPC_HOOK(int, posix_fallocate, (int fd, off_t at, off_t n), (fd, at, n), fd, return ENOSPC)
ENOSPC_HOOK(int, posix_fallocate64, (int fd, off64_t at, off64_t n), (fd, at, n), fd, return ENOSPC)
ENOSPC_HOOK(ssize_t, copy_file_range, (int in, off64_t* in_at, int out, off64_t* out_at, size_t n, unsigned flags),
            (in, in_at, out, out_at, n, flags), out, errno = ENOSPC; return -1)

/* The file system's lock refused (QM_FLOCK_ERRNO). */
int flock(int fd, int op) {
    REAL(flock);
    long code = env_long("QM_FLOCK_ERRNO");
    if (code > 0 && acting()) {
        errno = (int)code;
        return -1;
    }
    return real_flock(fd, op);
}

/* A file this user may not read (QM_DENY_READ). */
static int read_denied(const char* p, int flags) {
    const char* name = getenv("QM_DENY_READ");
    if (!name || !*name || !p || (flags & O_ACCMODE) != O_RDONLY || !acting()) return 0;
    size_t n = strlen(p), m = strlen(name);
    return n >= m && strcmp(p + n - m, name) == 0;
}

#define OPEN_HOOK(name) \
    int name(const char* p, int flags, ...) { \
        REAL(name); \
        mode_t mode = 0; \
        if (flags & (O_CREAT | O_TMPFILE)) { \
            va_list args; \
            va_start(args, flags); \
            mode = (mode_t)va_arg(args, int); \
            va_end(args); \
        } \
        if (read_denied(p, flags)) { \
            errno = EACCES; \
            return -1; \
        } \
        return real_##name(p, flags, mode); \
    }
OPEN_HOOK(open)
OPEN_HOOK(open64)

/* The wall clock of QM_FAULT_CLOCK. */
int clock_gettime(clockid_t id, struct timespec* t) {
    REAL(clock_gettime);
    if (id == CLOCK_REALTIME && acting() && env_long("QM_FAULT_CLOCK") > 0) {
        t->tv_sec = env_long("QM_FAULT_CLOCK");
        t->tv_nsec = 0;
        return 0;
    }
    return real_clock_gettime(id, t);
}

/* The main program's own address range, for telling its static objects from
 * those of the libraries. */
static int main_program(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    uintptr_t* range = data;
    range[0] = UINTPTR_MAX;
    range[1] = 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)* p = &info->dlpi_phdr[i];
        if (p->p_type != PT_LOAD) continue;
        uintptr_t start = info->dlpi_addr + p->p_vaddr;
        if (start < range[0]) range[0] = start;
        if (start + p->p_memsz > range[1]) range[1] = start + p->p_memsz;
    }
    return 1;   /* the first object is the program itself */
}

int __cxa_atexit(void (*f)(void*), void* arg, void* dso) {
    REAL(__cxa_atexit);
    if (dso && acting() && env_long("QM_SIGINT_AT_START") && !atomic_load(&sigint_sent)) {
        uintptr_t range[2] = {0, 0};
        dl_iterate_phdr(main_program, range);
        if ((uintptr_t)dso >= range[0] && (uintptr_t)dso < range[1] && !atomic_exchange(&sigint_sent, 1))
            raise(SIGINT);
    }
    return real___cxa_atexit(f, arg, dso);
}
