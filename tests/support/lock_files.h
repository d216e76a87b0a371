// The files of the folder lock in a folder (tests): the lock file, fresh
// files, claims; and what a lock file of a holder that has gone says.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/kt_system/folder_lock.h"
#include "engine/kt_system/fs.h"

inline std::vector<std::string> lock_files(const std::string& folder) {
    std::vector<Dir_Entry> entries;
    fs_list(folder, entries);
    std::vector<std::string> out;
    for (const Dir_Entry& e : entries)
        if (e.name.starts_with(folder_lock_file_name)) out.push_back(e.name);
    return out;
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
