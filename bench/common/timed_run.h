// Whole programs timed the way the kernel accounts for them, and busy loops
// beside them, for the benchmarks that pit our code against a peer program
// (build machine only, POSIX back end).
#pragma once
#include <string>
#include <vector>

namespace bench {

// What one finished program cost.
struct Run_Times {
    double wall = 0;          // seconds by the clock, start to reaped
    double user = 0, sys = 0; // processor seconds of the program (and what it waited for)
    double peak_mib = 0;      // its peak resident size
    int exit_code = -1;       // -1: it did not end by itself
    double cpu() const { return user + sys; }
};

// Runs args[0] (searched in PATH) with the arguments that follow, standard
// input from the null device and standard output into `stdout_path` (empty:
// this process's own), and waits for it, on `processor` alone when it is 0
// or more (else wherever the system puts it). False when it cannot be
// started; `err` says why.
bool timed_run(const std::vector<std::string>& args, const std::string& stdout_path, Run_Times& out,
               std::string* err = nullptr, int processor = -1);

// Processes that spin at this process's priority until busy_stop.
struct Busy_Loops {
    std::vector<long> pids;
};
// Starts `count` of them.
Busy_Loops busy_start(int count);
// Stops and reaps them.
void busy_stop(Busy_Loops& loops);

// The processors this process may run on.
int cores_online();
// The highest-numbered of them (-1 when unknown).
int last_processor();
// The 1-minute load average, -1 when unknown.
double load_average();
// The path of the running program.
std::string own_program();
// The processor's name as the system gives it ("model name" in
// /proc/cpuinfo), "unknown" when it gives none: a figure against a peer
// holds for that processor.
std::string processor_name();

}  // namespace bench
