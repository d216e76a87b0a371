// Processes by their id, from /proc.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/kt_system/child.h"
#include "engine/kt_system/fs.h"

namespace {

// /proc's files of a process are small: more than this is not one of them.
constexpr uint64_t proc_file_limit = 1 << 16;

std::string proc_path(uint64_t pid, const char* what) { return "/proc/" + std::to_string(pid) + "/" + what; }

bool valid_id(uint64_t pid) { return pid != 0 && pid <= static_cast<uint64_t>(INT32_MAX); }

// The process's "stat" line after its name (which may hold blanks and
// brackets): the state (field 3) first; empty when not known.
std::string stat_after_name(uint64_t pid) {
    std::string stat;
    if (!fs_read(proc_path(pid, "stat"), stat, nullptr, proc_file_limit)) return {};
    size_t at = stat.rfind(')');
    if (at == std::string::npos || at + 2 >= stat.size() || stat[at + 1] != ' ') return {};
    return stat.substr(at + 2);
}

}  // namespace

uint64_t process_own_id() { return static_cast<uint64_t>(getpid()); }

bool process_running(uint64_t pid) {
    if (!valid_id(pid)) return false;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // A process that has ended but is not yet reaped (its parent died
    // first, and nothing has collected it) still answers kill: its state in
    // /proc says it is a zombie.
    const std::string rest = stat_after_name(pid);
    if (rest.empty()) return true;
    return rest[0] != 'Z' && rest[0] != 'X';
}

uint64_t process_start_time(uint64_t pid) {
    if (!valid_id(pid)) return 0;
    const std::string rest = stat_after_name(pid);
    if (rest.empty()) return 0;
    // The state is field 3; the start time field 22.
    const char* p = rest.c_str();
    for (int field = 3; field < 22; field++) {
        while (*p && *p != ' ') p++;
        while (*p == ' ') p++;
    }
    return std::strtoull(p, nullptr, 10);
}

std::string process_program(uint64_t pid, bool* short_name) {
    if (short_name) *short_name = false;
    if (!valid_id(pid)) return {};
    char buf[4096];
    ssize_t n = readlink(proc_path(pid, "exe").c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string path(buf, size_t(n));
        if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
        return path.substr(path.rfind('/') + 1);
    }
    // Another user's process: its short name alone.
    std::string comm;
    if (!fs_read(proc_path(pid, "comm"), comm, nullptr, proc_file_limit)) return {};
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
    if (short_name) *short_name = !comm.empty();
    return comm;
}

bool process_has_open(uint64_t pid, uint64_t device, uint64_t inode, bool* known) {
    if (known) *known = false;
    if (!valid_id(pid)) return false;
    const std::string fds = proc_path(pid, "fd");
    DIR* d = opendir(fds.c_str());
    if (!d) return false;
    if (known) *known = true;
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st;
        if (stat((fds + "/" + e->d_name).c_str(), &st) == 0 && uint64_t(st.st_dev) == device &&
            uint64_t(st.st_ino) == inode) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}
