// The lock file's protocol. Every file of it lies in the folder it holds:
//   .quillmarsh.lock              the lock: "key value" lines naming the holder
//   .quillmarsh.lock.<nonce>      a holder's fresh file, made whole before it is linked into place
//   .quillmarsh.lock.take-<id>    a claim on the lock file (or on a claim) of the id, whose holder has gone
#include "engine/kt_system/folder_lock_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "engine/kt_system/child.h"
#include "engine/kt_system/env.h"
#include "engine/kt_system/path.h"
#include "engine/kt_system/random.h"

namespace {

// A lock file that cannot be read whole is one being made at this moment
// (made in place where the file system has no hard links) or a damaged one:
// it counts as held for this long after its last change, then as left. A
// change dated further ahead than this is no change seen being made (a
// file copied from elsewhere, a clock put back): its age is unknown, and
// such a file counts as left too.
constexpr time_t unreadable_grace_s = 10;
// Rounds of a take that find the lock file changing under it each time
// before it gives up.
constexpr int take_rounds = 16;
// Claims stacked on claims, one for each taker killed while taking over.
// Each is followed; a chain longer than this was not left by takers.
constexpr size_t claim_chain_limit = 256;
// The lock's own files are small: more than this is not one of them.
constexpr size_t small_file_limit = 1 << 16;

std::string errno_text(int code) { return std::strerror(code); }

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
    o.pid = int64_t(process_own_id());
    o.start = process_start_time(uint64_t(o.pid));
    o.host = this_host();
    o.program = lock_file_own_program();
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

// The holder a file of this computer names still runs: its process is
// there and is the one that wrote the file, not a later one given the same
// id. Without a start time to tell them apart, a process of another program
// is not the holder.
bool holder_lives(const Owner& o) {
    if (!process_running(uint64_t(o.pid))) return false;
    uint64_t now = process_start_time(uint64_t(o.pid));
    if (o.start != 0 && now != 0) return now == o.start;
    bool short_name = false;
    const std::string program = process_program(uint64_t(o.pid), &short_name);
    return program.empty() || o.program.empty() || process_program_is(program, short_name, o.program);
}

// What stands at one of the lock's places, as seen now.
enum class State {
    None,         // nothing
    Live,         // its holder runs on this computer, or may be making it at this moment
    Foreign,      // it names a holder on another computer, whose end cannot be known from here
    Unreadable,   // this user may not read it: whose it is cannot be known
    Left,         // its holder has gone: it may be taken over
    Not_A_File,   // something that is no file stands there: no lock file can be
    Failed,       // it cannot be looked at
};

struct Seen {
    State state = State::None;
    bool named = false;    // `owner` is read from it
    Owner owner;
    std::string id;        // what tells this file from any other made in its place
    int error = 0;         // Failed: why
    const char* what = ""; // Not_A_File: what it is
};

bool holds(const Seen& s) { return s.state == State::Live || s.state == State::Foreign || s.state == State::Unreadable; }

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "something that is not a file";
}

// The whole of a small file open at `fd`; false when it is larger or
// cannot be read.
bool read_whole(int fd, std::string& out) {
    out.clear();
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, size_t(n));
        if (out.size() > small_file_limit) return false;
    }
}

// Looks at one of the lock's files. `fs_now` is the file system's clock
// (the change time of a file the looker has just made; 0: this computer's),
// against which a file that cannot be read is dated. The lock file itself
// (`the_lock`) is kept open by its holder for as long as it holds: one that
// a running process of this computer does not have open is a copy (a
// folder copied or restored while that launcher ran), left by nobody who
// still holds it. (A claim is not kept open by its taker.)
Seen look(const std::string& path, time_t fs_now, bool the_lock = false) {
    Seen s;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            s.state = State::Failed;
            s.error = errno;
        }
        return s;
    }
    if (!S_ISREG(st.st_mode)) {
        s.state = State::Not_A_File;
        s.what = kind_of(st.st_mode);
        return s;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // Gone meanwhile, or one this user may not read, whose holder cannot
        // be known to have gone.
        if (errno == ENOENT) return s;
        s.state = State::Unreadable;
        s.id = "i" + std::to_string(uint64_t(st.st_ino));
        return s;
    }
    std::string text;
    s.named = read_whole(fd, text) && owner_parse(text, s.owner);
    close(fd);
    if (s.named) {
        s.id = s.owner.nonce;
        if (s.owner.host != this_host()) {
            s.state = State::Foreign;
            return s;
        }
        s.state = holder_lives(s.owner) ? State::Live : State::Left;
        bool known = false;
        if (s.state == State::Live && the_lock &&
            !process_has_open(uint64_t(s.owner.pid), uint64_t(st.st_dev), uint64_t(st.st_ino), &known) && known)
            s.state = State::Left;
        return s;
    }
    s.id = "i" + std::to_string(uint64_t(st.st_ino)) + "t" + std::to_string(int64_t(st.st_mtime));
    const time_t age = (fs_now != 0 ? fs_now : time(nullptr)) - st.st_mtime;
    s.state = age > -unreadable_grace_s && age < unreadable_grace_s ? State::Live : State::Left;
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
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        if (look(path, 0).state == State::Left) unlink(path.c_str());
    }
}

// Why no lock file can be put at `path`: what stands there, and the way out.
std::string not_a_file_text(const std::string& path, const Seen& s) {
    return std::string(s.what) + " stands at " + path + ", where the lock file goes: removing it ends this";
}

}  // namespace

std::string lock_file_own_program() { return path_base(exe_path()); }

Lock_File_Take lock_file_take(const std::string& folder) {
    Lock_File_Take out;
    const std::string file = folder + "/" + std::string(folder_lock_file_name);
    const Owner me = own_owner();
    const std::string text = owner_text(me);
    const std::string mine = file + "." + me.nonce;
    int fd = make_exclusive(mine, text);
    if (fd < 0) {
        out.err = errno_text(errno);
        return out;
    }
    // The file system's clock, as it dates what is made in the folder.
    struct stat made;
    const time_t fs_now = fstat(fd, &made) == 0 ? made.st_mtime : 0;
    auto finish = [&](Folder_Lock_Result r, int held, std::string err = {}) {
        if (fd >= 0) {
            close(fd);
            unlink(mine.c_str());
        }
        out.result = r;
        if (r == Folder_Lock_Result::Held) {
            out.fd = held;
            out.file = file;
            remove_left_files(folder);
        }
        out.err = std::move(err);
        return out;
    };
    for (int round = 0; round < take_rounds; round++) {
        int held = put_in_place(fd, mine, file, text);
        if (held >= 0) return finish(Folder_Lock_Result::Held, held);
        if (errno != EEXIST) return finish(Folder_Lock_Result::Failed, -1, errno_text(errno));
        Seen seen = look(file, fs_now, true);
        if (seen.state == State::None) continue;
        if (seen.state == State::Failed) return finish(Folder_Lock_Result::Failed, -1, errno_text(seen.error));
        if (seen.state == State::Not_A_File)
            return finish(Folder_Lock_Result::Failed, -1, not_a_file_text(file, seen));
        if (holds(seen)) return finish(Folder_Lock_Result::Busy, -1);
        // Its holder has gone. Whoever makes the claim on it first may
        // replace it; a claim whose taker was killed is claimed in turn, as
        // deep as the takers before were killed.
        std::vector<std::string> chain = {seen.id};
        std::set<std::string> met = {seen.id};
        std::string claim;
        for (int tries = 0; claim.empty() && tries < take_rounds + int(claim_chain_limit); tries++) {
            const std::string name = file + ".take-" + chain.back();
            int c = make_exclusive(name, text);
            if (c >= 0) {
                close(c);
                claim = name;
                break;
            }
            if (errno != EEXIST) return finish(Folder_Lock_Result::Failed, -1, errno_text(errno));
            Seen other = look(name, fs_now);
            if (other.state == State::None) continue;   // let go of meanwhile: claim it again
            if (other.state == State::Failed) return finish(Folder_Lock_Result::Failed, -1, errno_text(other.error));
            if (other.state == State::Not_A_File)
                return finish(Folder_Lock_Result::Failed, -1, not_a_file_text(name, other));
            if (holds(other)) return finish(Folder_Lock_Result::Busy, -1);   // another taker is at it
            // Claims that name each other, or more than takers leave, were
            // made by hand: they are no way to the lock.
            if (!met.insert(other.id).second || chain.size() >= claim_chain_limit)
                return finish(Folder_Lock_Result::Failed, -1,
                              "the claims on " + file + " left beside it lead nowhere: deleting the files whose names "
                              "begin with " + std::string(folder_lock_file_name) + " ends this");
            chain.push_back(other.id);
        }
        if (claim.empty()) return finish(Folder_Lock_Result::Busy, -1);
        // The lock file is still one the claim covers: nobody else may
        // replace it now.
        Seen now = look(file, fs_now, true);
        bool covered = false;
        for (const std::string& id : chain) covered = covered || (now.state == State::Left && now.id == id);
        if (covered) {
            if (rename(mine.c_str(), file.c_str()) == 0) {
                held = fd;
                fd = -1;
                unlink(claim.c_str());
                return finish(Folder_Lock_Result::Held, held);
            }
            // Its holder has gone, but this user may not replace it (another
            // user's, in a folder with the sticky bit).
            const int code = errno;
            unlink(claim.c_str());
            return finish(Folder_Lock_Result::Failed, -1,
                          file + " was left by a launcher that has ended, and cannot be replaced (" + errno_text(code) +
                              "): deleting it ends this");
        }
        unlink(claim.c_str());
    }
    return finish(Folder_Lock_Result::Busy, -1);
}

void lock_file_release(const std::string& file, int fd) {
    struct stat st, now;
    if (fstat(fd, &st) == 0 && lstat(file.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        unlink(file.c_str());
}

bool lock_file_holder(const std::string& folder, Folder_Lock_Holder& holder) {
    const std::string file = folder + "/" + std::string(folder_lock_file_name);
    Seen s = look(file, 0, true);
    if (s.state == State::Unreadable) {
        holder = {};
        holder.lock_file = file;
        holder.unreadable = true;
        return true;
    }
    if (!s.named || (s.state != State::Live && s.state != State::Foreign)) return false;
    holder = {};
    holder.process = s.owner.pid;
    holder.program = s.owner.program;
    holder.host = s.state == State::Foreign ? s.owner.host : std::string();
    holder.same_program = !s.owner.program.empty() && s.owner.program == lock_file_own_program();
    holder.lock_file = file;
    return true;
}
