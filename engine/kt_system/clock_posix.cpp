// Clocks and sleeping on POSIX systems.
#include "engine/kt_system/clock.h"

#include <time.h>

#include <cerrno>

// The monotonic clock never steps back when the wall clock is set; seconds times 1e9 plus the
// nanoseconds stays within int64_t for about 292 years.
int64_t clock_system_ns() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t wall_ns() {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t process_cpu_ns() {
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleep_ms(int64_t ms) {
    if (ms <= 0) return;
    struct timespec t;
    t.tv_sec = static_cast<time_t>(ms / 1000);
    t.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    // When a signal interrupts it, nanosleep writes the time still left into t, so each retry
    // waits only the remainder rather than the whole ms again.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

void sleep_coarse_ms(int64_t ms) { sleep_ms(ms); }
