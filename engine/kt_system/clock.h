// High-resolution clock in nanoseconds, and sleeping.
#pragma once
#include <cstdint>

// Monotonic counter in ns (the performance counter on Windows).
int64_t clock_ns();
// Wall-clock time in ns since the Unix epoch.
int64_t wall_ns();
// Wakes within a millisecond (Windows: on a high-resolution timer).
void sleep_ms(int64_t ms);
// The system's plain sleep: on Windows no finer than its timer tick (often
// 15.6 ms), but no timer to set (under wine: no call to its server).
void sleep_coarse_ms(int64_t ms);
// CPU time this process has used so far (user and system, every thread).
int64_t process_cpu_ns();

// The system's counter itself, which the test seam below never replaces.
int64_t clock_system_ns();

// Test seam: replaces clock_ns() (nullptr restores the real clock).
void clock_set_hook(int64_t (*hook)());
