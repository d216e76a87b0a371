// Clocks and sleeping on Windows.
#include "engine/kt_system/clock.h"

#include "engine/kt_system/win_util.h"

namespace {

int64_t counter_frequency() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? static_cast<int64_t>(f.QuadPart) : 1;
    }();
    return frequency;
}

}  // namespace

int64_t clock_system_ns() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    int64_t f = counter_frequency();
    int64_t ticks = c.QuadPart;
    // Whole seconds and the remainder apart, so that ticks * 1e9 never overflows.
    return (ticks / f) * 1000000000 + (ticks % f) * 1000000000 / f;
}

int64_t wall_ns() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    return filetime_ns(ft);
}

int64_t process_cpu_ns() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto ticks = [](FILETIME t) { return (static_cast<int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) * 100;
}

namespace {

// One high-resolution timer for each thread that sleeps, made at its first
// sleep and closed as the thread ends: making and closing one for every
// sleep cost two more calls into the system each frame (under wine, two
// more round trips to its server).
struct Sleep_Timer {
    // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, Windows 10 1803 and later.
    HANDLE handle = CreateWaitableTimerExW(nullptr, nullptr, 0x2, TIMER_ALL_ACCESS);
    Sleep_Timer() = default;
    Sleep_Timer(const Sleep_Timer&) = delete;
    Sleep_Timer& operator=(const Sleep_Timer&) = delete;
    ~Sleep_Timer() {
        if (handle) CloseHandle(handle);
    }
};

}  // namespace

void sleep_coarse_ms(int64_t ms) {
    while (ms > 0) {
        DWORD part = ms > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(ms);
        Sleep(part);
        ms -= part;
    }
}

void sleep_ms(int64_t ms) {
    if (ms <= 0) return;
    // Sleep() rounds up to the scheduler tick (often 15.6 ms), too coarse for
    // pacing frames; a high-resolution timer wakes within a millisecond.
    thread_local Sleep_Timer timer;
    if (timer.handle) {
        LARGE_INTEGER due;
        due.QuadPart = -ms * 10000;  // relative, in 100 ns units
        if (SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(timer.handle, INFINITE) == WAIT_OBJECT_0)
            return;
    }
    sleep_coarse_ms(ms);
}
