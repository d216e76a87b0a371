#include "engine/kt_system/folder_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/kt_system/child.h"
#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/random.h"

namespace {

std::atomic<bool> system_lock_refused{false};

// A lock file that cannot be read whole is one being made at this moment
// (made in place where the file system has no hard links) or a damaged one:
// it counts as held for this long after its last change, then as left.
constexpr time_t unreadable_grace_s = 10;
// Rounds of a take that find the lock file changing under it each time
// before it gives up.
constexpr int take_rounds = 16;
// Claims stacked on claims of takers that were killed while taking over.
constexpr int claim_depth = 8;

std::string errno_text(int code) { return std::strerror(code); }

// The lock's own files and /proc's are small: more than this is not one of them.
constexpr uint64_t small_file_limit = 1 << 20;

bool read_small(const std::string& path, std::string& out) { return fs_read(path, out, nullptr, small_file_limit); }

std::string proc_path(int64_t pid, const char* what) { return "/proc/" + std::to_string(pid) + "/" + what; }

// The process's short name (/proc's "comm"); empty when it is not known.
std::string process_comm(int64_t pid) {
    std::string comm;
    if (!read_small(proc_path(pid, "comm"), comm)) return {};
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
    return comm;
}

// The name of the process's program file; its short name where the file is
// not shown (another user's process).
std::string process_program(int64_t pid) {
    char buf[4096];
    ssize_t n = readlink(proc_path(pid, "exe").c_str(), buf, sizeof buf - 1);
    if (n <= 0) return process_comm(pid);
    std::string path(buf, size_t(n));
    if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
    return path.substr(path.rfind('/') + 1);
}

// When the process started, in clock ticks after boot (/proc's 22nd
// field); 0 when not known. With the id it tells one process from a later
// one that was given the same id.
uint64_t process_start(int64_t pid) {
    std::string stat;
    if (!read_small(proc_path(pid, "stat"), stat)) return 0;
    size_t at = stat.rfind(')');
    if (at == std::string::npos || at + 2 >= stat.size()) return 0;
    // After the name: the state (field 3), then one field after another.
    const char* p = stat.c_str() + at + 1;
    for (int field = 3; field < 22; field++) {
        while (*p == ' ') p++;
        while (*p && *p != ' ') p++;
    }
    return std::strtoull(p, nullptr, 10);
}

// This program's file name, as process_program gives another's.
std::string own_program() {
    const std::string path = exe_path();
    return path.substr(path.rfind('/') + 1);
}

std::string this_host() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// The holder a lock file names, as written in it: "key value" lines.
struct Owner {
    int64_t pid = 0;
    uint64_t start = 0;
    std::string host, program, nonce;
};

std::string owner_text(const Owner& o) {
    return "pid " + std::to_string(o.pid) + "\nstart " + std::to_string(o.start) + "\nhost " + o.host +
           "\nprogram " + o.program + "\nnonce " + o.nonce + "\n";
}

bool owner_parse(const std::string& text, Owner& o) {
    o = {};
    size_t at = 0;
    if (text.empty() || text.back() != '\n') return false;   // not whole
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        std::string key = line.substr(0, blank), value = line.substr(blank + 1);
        if (key == "pid") o.pid = std::strtoll(value.c_str(), nullptr, 10);
        else if (key == "start") o.start = std::strtoull(value.c_str(), nullptr, 10);
        else if (key == "host") o.host = value;
        else if (key == "program") o.program = value;
        else if (key == "nonce") o.nonce = value;
    }
    return o.pid > 0 && o.pid <= INT32_MAX && !o.nonce.empty() &&
           o.nonce.find_first_not_of("0123456789abcdef") == std::string::npos;
}

Owner own_owner() {
    Owner o;
    o.pid = int64_t(getpid());
    o.start = process_start(o.pid);
    o.host = this_host();
    o.program = own_program();
    unsigned char bytes[16] = {};
    if (!os_random(bytes, sizeof bytes)) {
        // A nonce this process alone gives: its id, its start and the clock.
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        uint64_t v[2] = {uint64_t(o.pid) ^ (o.start << 24), uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec)};
        std::memcpy(bytes, v, sizeof bytes);
    }
    static const char hex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        o.nonce.push_back(hex[b >> 4]);
        o.nonce.push_back(hex[b & 15]);
    }
    return o;
}

// The process is there, and is the one that wrote `start` (not a later one
// given the same id).
bool process_lives(int64_t pid, uint64_t start) {
    if (!process_running(uint64_t(pid))) return false;
    uint64_t now = process_start(pid);
    return start == 0 || now == 0 || now == start;
}

// What one of the lock's files says of its holder.
struct Seen {
    bool exists = false;
    bool live = false;     // its holder runs, or cannot be known to have gone
    bool readable = false;
    Owner owner;
    std::string id;        // what tells this file from any other made in its place
    int error = 0;         // why it could not be looked at, when it exists
};

Seen look(const std::string& path) {
    Seen s;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            s.exists = true;
            s.error = errno;
        }
        return s;
    }
    s.exists = true;
    if (!S_ISREG(st.st_mode)) {
        s.error = EISDIR;
        return s;
    }
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // Gone meanwhile, or one this user may not read: the latter's holder
        // cannot be known to have gone, so it holds.
        s.exists = errno != ENOENT;
        s.live = s.exists;
        s.id = "i" + std::to_string(uint64_t(st.st_ino));
        return s;
    }
    close(fd);
    s.readable = read_small(path, text) && owner_parse(text, s.owner);
    if (s.readable) {
        s.id = s.owner.nonce;
        s.live = s.owner.host != this_host() || process_lives(s.owner.pid, s.owner.start);
    } else {
        s.id = "i" + std::to_string(uint64_t(st.st_ino)) + "t" + std::to_string(int64_t(st.st_mtime));
        s.live = time(nullptr) - st.st_mtime < unreadable_grace_s;
    }
    return s;
}

// A new file at `path` holding `text`, made only if nothing is there; its
// descriptor, or -1 with errno set.
int make_exclusive(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return -1;
    fchmod(fd, 0644);   // every user's launcher must read whose it is, whatever the umask
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int code = n < 0 ? errno : ENOSPC;
            close(fd);
            unlink(path.c_str());
            errno = code;
            return -1;
        }
        done += size_t(n);
    }
    return fd;
}

// Puts the file of `fd` (whole, at `mine`) in place as `file` when nothing
// is there. A link's answer can be lost on a network file system: the
// file's link count tells whether it was made. Where the file system has no
// hard links the lock file is made in place instead. The lock's descriptor,
// -1 when something is there (errno EEXIST) or on a failure.
int put_in_place(int& fd, const std::string& mine, const std::string& file, const std::string& text) {
    int code = link(mine.c_str(), file.c_str()) == 0 ? 0 : errno;
    struct stat st;
    if (code == 0 || (fstat(fd, &st) == 0 && st.st_nlink == 2)) {
        unlink(mine.c_str());
        int held = fd;
        fd = -1;
        return held;
    }
    if (code == EEXIST) {
        errno = EEXIST;
        return -1;
    }
    if (code != EPERM && code != EOPNOTSUPP && code != ENOSYS && code != EMLINK) {
        errno = code;
        return -1;
    }
    return make_exclusive(file, text);
}

void remove_if_left(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    Seen s = look(path);
    if (s.exists && !s.live && s.error == 0) unlink(path.c_str());
}

// The files that takers killed mid-way left beside the lock file (their
// fresh files, their claims), once their holders have gone.
void remove_left_files(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    const size_t length = folder_lock_file_name.size();
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (name.starts_with(folder_lock_file_name) && name.size() > length && name[length] == '.')
            names.emplace_back(name);
    }
    closedir(d);
    for (const std::string& name : names) remove_if_left(folder, name);
}

// The lock as a file in the folder.
Folder_Lock_Result take_by_file(Folder_Lock& lock, const std::string& folder, std::string* err) {
    const std::string file = folder + "/" + std::string(folder_lock_file_name);
    const Owner me = own_owner();
    const std::string text = owner_text(me);
    const std::string mine = file + "." + me.nonce;
    int fd = make_exclusive(mine, text);
    if (fd < 0) {
        if (err) *err = errno_text(errno);
        return Folder_Lock_Result::Failed;
    }
    auto finish = [&](Folder_Lock_Result r, int held, int code) {
        if (fd >= 0) {
            close(fd);
            unlink(mine.c_str());
        }
        if (r == Folder_Lock_Result::Held) {
            lock.handle = held;
            lock.file = file;
            remove_left_files(folder);
        } else if (r == Folder_Lock_Result::Failed && err) {
            *err = errno_text(code);
        }
        return r;
    };
    for (int round = 0; round < take_rounds; round++) {
        int held = put_in_place(fd, mine, file, text);
        if (held >= 0) return finish(Folder_Lock_Result::Held, held, 0);
        if (errno != EEXIST) return finish(Folder_Lock_Result::Failed, -1, errno);
        Seen seen = look(file);
        if (!seen.exists) continue;
        if (seen.error) return finish(Folder_Lock_Result::Failed, -1, seen.error);
        if (seen.live) return finish(Folder_Lock_Result::Busy, -1, 0);
        // Its holder has gone. Whoever makes the claim on it first may
        // replace it; a claim whose taker was killed is claimed in turn.
        std::vector<std::string> chain = {seen.id};
        std::string claim;
        for (int depth = 0, tries = 0; depth < claim_depth && tries < take_rounds; tries++) {
            const std::string name = file + ".take-" + chain.back();
            int c = make_exclusive(name, text);
            if (c >= 0) {
                close(c);
                claim = name;
                break;
            }
            if (errno != EEXIST) return finish(Folder_Lock_Result::Failed, -1, errno);
            Seen other = look(name);
            if (!other.exists) continue;   // let go of meanwhile: claim it again
            if (other.error) return finish(Folder_Lock_Result::Failed, -1, other.error);
            if (other.live) return finish(Folder_Lock_Result::Busy, -1, 0);   // another taker is at it
            chain.push_back(other.id);
            depth++;
        }
        if (claim.empty()) return finish(Folder_Lock_Result::Busy, -1, 0);
        // The lock file is still one the claim covers: nobody else may
        // replace it now.
        Seen now = look(file);
        bool covered = false;
        for (const std::string& id : chain) covered = covered || (now.exists && !now.live && now.id == id);
        if (covered && rename(mine.c_str(), file.c_str()) == 0) {
            held = fd;
            fd = -1;
            unlink(claim.c_str());
            return finish(Folder_Lock_Result::Held, held, 0);
        }
        unlink(claim.c_str());
    }
    return finish(Folder_Lock_Result::Busy, -1, 0);
}

// The folder's lock file's holder, when one lives.
bool file_holder(const std::string& folder, Folder_Lock_Holder& holder) {
    Seen s = look(folder + "/" + std::string(folder_lock_file_name));
    if (!s.exists || !s.live || !s.readable) return false;
    const std::string host = this_host();
    holder.process = s.owner.pid;
    holder.program = s.owner.program;
    holder.host = s.owner.host == host ? std::string() : s.owner.host;
    holder.same_program = !s.owner.program.empty() && s.owner.program == own_program();
    return true;
}

// The process has a file of this device and number open.
bool process_has_open(int64_t pid, dev_t dev, ino_t ino) {
    const std::string fds = proc_path(pid, "fd");
    DIR* d = opendir(fds.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st;
        if (stat((fds + "/" + e->d_name).c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

// The process /proc/locks gives for a flock on the folder. A line reads
// "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF" (the device's numbers
// in hex); one that waits for a lock begins "1: -> ". The device named
// there is the file system's, which is not always the one stat gives
// (btrfs' sub-volumes): the process must then have the folder open.
bool flock_holder(const std::string& folder, Folder_Lock_Holder& holder) {
    struct stat st;
    std::string locks;
    if (stat(folder.c_str(), &st) != 0 || !read_small("/proc/locks", locks)) return false;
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
        if (!same_device && !process_has_open(pid, st.st_dev, st.st_ino)) continue;
        holder.process = pid;
        holder.program = process_program(pid);
        holder.host.clear();
        holder.same_program = !holder.program.empty() && holder.program == own_program();
        return !holder.program.empty();
    }
    return false;
}

}  // namespace

void folder_lock_refuse_system_lock(bool refuse) { system_lock_refused.store(refuse); }

Folder_Lock_Result folder_lock_take(Folder_Lock& lock, std::string_view folder, std::string* err) {
    folder_lock_release(lock);
    const std::string path(folder);
    // Close-on-exec: a program the launcher starts must not keep the folder
    // held after the launcher has gone. (The launcher's own child processes
    // close every descriptor they do not need before they exec.)
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        // A folder that is there but cannot be opened may still take a
        // lock file.
        if (code == EACCES || code == EPERM) return take_by_file(lock, path, err);
        if (err) *err = errno_text(code);
        return Folder_Lock_Result::Failed;
    }
    int code = 0;
    if (system_lock_refused.load()) {
        code = ENOLCK;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        code = errno;
    }
    if (code == EWOULDBLOCK) {
        close(fd);
        return Folder_Lock_Result::Busy;
    }
    if (code != 0) {
        // No lock from the file system there: the lock file.
        close(fd);
        return take_by_file(lock, path, err);
    }
    // A holder by lock file (one that found no lock on the same folder, from
    // another computer) holds it too.
    Seen other = look(path + "/" + std::string(folder_lock_file_name));
    if (other.exists && other.live) {
        close(fd);
        return Folder_Lock_Result::Busy;
    }
    lock.handle = fd;
    return Folder_Lock_Result::Held;
}

void folder_lock_release(Folder_Lock& lock) {
    if (lock.handle == -1) return;
    const int fd = static_cast<int>(lock.handle);
    struct stat st, now;
    // The lock file goes, when it is still the one this holder put in place.
    if (!lock.file.empty() && fstat(fd, &st) == 0 && lstat(lock.file.c_str(), &now) == 0 &&
        now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        unlink(lock.file.c_str());
    close(fd);   // a flock goes with the last descriptor of it
    lock.handle = -1;
    lock.file.clear();
}

bool folder_lock_holder(std::string_view folder, Folder_Lock_Holder& holder) {
    holder = {};
    const std::string path(folder);
    return file_holder(path, holder) || flock_holder(path, holder);
}
