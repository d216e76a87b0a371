// What an earlier run left behind when it was killed or stopped mid-way,
// removed at start-up. Only names this launcher makes are touched.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// How old a leftover without an owner process must be before it goes: no
// write of the launcher's takes that long.
inline constexpr int64_t leftover_age_ns = int64_t(10) * 60 * 1000000000;

// Removes, for every file path in `files`, the temporary files of its atomic
// writes ("<name>.<pid>-<n>.tmp", see fs_temp_name) whose process no longer
// runs (and, with `own_too`, this process's: at start-up, when they can only
// be an earlier process's of the same id); in the data folder
// "write-test.tmp", and in its "obj" and "obj-*" folders the compiler's
// "*.o.tmp", when older than leftover_age_ns. `now_ns` is the wall-clock
// time in ns since the Unix epoch. Returns the number of files removed.
int leftovers_remove(const std::vector<std::string>& files, const std::string& data_dir, int64_t now_ns,
                     bool own_too = true);

// Where the launcher's own temporary files may be left, beyond the data
// folder's.
struct Leftover_Places {
    // Files the launcher brings in by a rename over them: the temporary
    // files beside them go as leftovers_remove says.
    std::vector<std::string> replaced;
    // Probe files of fixed names that live a moment only: a regular file
    // there goes. (One another launcher is probing with at that moment has
    // given its answer once it is written.)
    std::vector<std::string> probes;
    // Temporary files of fixed names that an earlier version wrote: a
    // regular file there goes once older than leftover_age_ns.
    std::vector<std::string> stale;
};
// The program's list, set once at start-up by whoever knows every layer's
// file names; nullptr for none.
void leftovers_set_places(Leftover_Places (*places)());
// Removes what the list and the data folder hold of the launcher's
// leftovers: at start-up (`own_too`) and in Clear Cache (not: this
// process's other threads may be writing). Returns the number removed.
int leftovers_sweep(bool own_too);
