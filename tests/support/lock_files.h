// The files of the folder lock in a folder (tests): the lock file, fresh
// files, claims; and what a lock file of a holder that has gone says.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/kt_system/folder_lock.h"
#include "engine/kt_system/fs.h"
#include "tests/support/temp_dir.h"

inline std::vector<std::string> lock_files(const std::string& folder) {
    return names_starting(folder, folder_lock_file_name);
}

// No process runs with this id (ids stop far below it).
constexpr int64_t gone_pid = 2147483647;

// What this computer calls itself, as a lock file names it (Linux).
inline std::string host_name() {
    std::string name;
    fs_read("/proc/sys/kernel/hostname", name);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}
