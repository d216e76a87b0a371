// The holder of a folder on Linux: the one its lock file names, else the
// process that /proc/locks gives for the folder's flock.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>

#include "engine/kt_system/child.h"
#include "engine/kt_system/folder_lock.h"
#include "engine/kt_system/folder_lock_file.h"
#include "engine/kt_system/fs.h"

namespace {

// /proc/locks is one line a lock: a few hundred lines on a busy machine.
constexpr uint64_t locks_limit = 16 << 20;

// The process /proc/locks gives for a flock on the folder. A line reads
// "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF" (the device's numbers
// in hex); one that waits for a lock begins "1: -> ". The device named
// there is the file system's, which is not always the one stat gives
// (btrfs' sub-volumes): the process must then have the folder open.
bool flock_holder(const std::string& folder, Folder_Lock_Holder& holder) {
    struct stat st;
    std::string locks;
    if (stat(folder.c_str(), &st) != 0 || !fs_read("/proc/locks", locks, nullptr, locks_limit)) return false;
    size_t at = 0;
    while (at < locks.size()) {
        size_t end = locks.find('\n', at);
        if (end == std::string::npos) end = locks.size();
        const std::string line = locks.substr(at, end - at);
        at = end + 1;
        char kind[16] = {}, access[16] = {};
        long long pid = 0;
        unsigned major_id = 0, minor_id = 0;
        unsigned long long ino = 0;
        int id = 0;
        if (std::sscanf(line.c_str(), "%d: FLOCK %15s %15s %lld %x:%x:%llu", &id, kind, access, &pid, &major_id,
                        &minor_id, &ino) != 7)
            continue;
        if (pid <= 0 || ino != uint64_t(st.st_ino)) continue;
        bool same_device = major_id == major(st.st_dev) && minor_id == minor(st.st_dev);
        if (!same_device && !process_has_open(uint64_t(pid), uint64_t(st.st_dev), uint64_t(st.st_ino))) continue;
        bool short_name = false;
        holder = {};
        holder.process = pid;
        holder.program = process_program(uint64_t(pid), &short_name);
        // Another user's launcher shows only its short name.
        holder.same_program = process_program_is(holder.program, short_name, lock_file_own_program());
        return !holder.program.empty();
    }
    return false;
}

}  // namespace

bool folder_lock_holder(std::string_view folder, Folder_Lock_Holder& holder) {
    holder = {};
    const std::string path(folder);
    return lock_file_holder(path, holder) || flock_holder(path, holder);
}
