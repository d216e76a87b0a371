// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends.
#pragma once
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"

struct Temp_Dir {
    std::string path;

    Temp_Dir() : Temp_Dir(system_temp()) {}
    // A folder under `base` instead.
    explicit Temp_Dir(const std::string& base) {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[64];
            std::snprintf(name, sizeof name, "qm-test-%08x%08x-%u", random(), random(), counter++);
            std::string candidate = path_join({base, name});
            File_Info info;
            if (fs_stat(candidate, info)) continue;
            if (fs_make_dirs(candidate)) {
                path = candidate;
                return;
            }
        }
        std::fprintf(stderr, "Temp_Dir: cannot make a folder under %s\n", base.c_str());
        std::abort();
    }
    ~Temp_Dir() { fs_remove_tree(path); }
    static std::string system_temp() {
        for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
            std::string base = env_get(name);
            if (!base.empty()) return base;
        }
        return "/tmp";
    }
    Temp_Dir(const Temp_Dir&) = delete;
    Temp_Dir& operator=(const Temp_Dir&) = delete;
};

// The names of the entries of `folder` whose names begin with `prefix`.
inline std::vector<std::string> names_starting(const std::string& folder, std::string_view prefix) {
    std::vector<Dir_Entry> entries;
    fs_list(folder, entries);
    std::vector<std::string> out;
    for (const Dir_Entry& e : entries)
        if (e.name.starts_with(prefix)) out.push_back(e.name);
    return out;
}
