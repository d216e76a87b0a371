// Where the file system gives no lock (a network home without a lock
// service), the lock is a file in the folder naming its holder: held and
// refused as the system's lock is, gone when its holder lets go, taken over
// from a holder that has gone -- by one taker alone -- and never from one
// that still runs or one on another computer. And the holder of a folder
// is named, by either lock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/kt_system/child.h"
#include "engine/kt_system/file.h"
#include "engine/kt_system/folder_lock.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "tests/support/launcher_run.h"
#include "tests/support/lock_files.h"
#include "tests/support/temp_dir.h"

namespace {

// The system's lock refused for the life of this.
struct No_System_Lock {
    No_System_Lock() { folder_lock_refuse_system_lock(true); }
    ~No_System_Lock() { folder_lock_refuse_system_lock(false); }
};

std::string lock_file(const std::string& folder) { return path_join({folder, std::string(folder_lock_file_name)}); }

// The "key value" lines of a lock file.
std::map<std::string, std::string> fields(const std::string& path) {
    std::string text;
    fs_read(path, text);
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        size_t blank = line.find(' ');
        if (blank != std::string::npos) out[line.substr(0, blank)] = line.substr(blank + 1);
        at = end + 1;
    }
    return out;
}

std::string text_of(const std::map<std::string, std::string>& f) {
    std::string out;
    for (const char* key : {"pid", "start", "host", "program", "nonce"}) {
        auto it = f.find(key);
        if (it != f.end()) out += std::string(key) + " " + it->second + "\n";
    }
    return out;
}

// What this process writes as a holder, learnt from a lock it takes: the
// ground the stale files below are made from.
std::map<std::string, std::string> own_fields(const std::string& folder) {
    Folder_Lock lock;
    EXPECT_EQ(folder_lock_take(lock, folder), Folder_Lock_Result::Held);
    return fields(lock_file(folder));
}

}  // namespace

TEST(FolderLockFile, HoldsWhereTheSystemGivesNoLockAndGoesWithItsHolder) {
    Temp_Dir tmp;
    No_System_Lock refused;
    const std::string file = lock_file(tmp.path);
    {
        Folder_Lock first, second;
        ASSERT_EQ(folder_lock_take(first, tmp.path), Folder_Lock_Result::Held);
        EXPECT_EQ(fields(file)["pid"], std::to_string(process_own_id()));
        EXPECT_EQ(folder_lock_take(second, tmp.path), Folder_Lock_Result::Busy);
        EXPECT_FALSE(folder_lock_held(second));
        // Moved, the lock stays held; let go, its file goes.
        second = std::move(first);
        EXPECT_EQ(lock_files(tmp.path), std::vector<std::string>{std::string(folder_lock_file_name)});
    }
    EXPECT_TRUE(lock_files(tmp.path).empty());
    Folder_Lock again;
    EXPECT_EQ(folder_lock_take(again, tmp.path), Folder_Lock_Result::Held);
}

// Both holders, by flock with the lock file beside it and by the lock file
// alone, take over a file whose holder has gone and obey one whose holder
// may be working: one that runs here and has it open (a holder keeps it
// open; a process that runs but has not is named in a copy of the folder),
// one on another computer, one being made at this moment. An age the file system cannot have given (dated in
// the future) is no sign of one being made.
TEST(FolderLockFile, AHolderThatHasGoneIsTakenOverAndNoOtherIs) {
    Temp_Dir tmp;
    const auto own = own_fields(tmp.path);
    ASSERT_FALSE(own.at("nonce").empty());
    auto with = [&](const std::map<std::string, std::string>& changes) {
        auto f = own;
        for (const auto& [key, value] : changes) f[key] = value;
        return text_of(f);
    };
    const std::string gone = std::to_string(gone_pid);
    const int64_t hour_ns = int64_t(3600) * 1000000000;
    struct Case {
        const char* what;
        std::string text;
        int64_t age_ns;   // how long ago it last changed (as the file system dates it)
        Folder_Lock_Result result;
        bool kept_open = false;   // this process has it open, as a holder keeps its lock file
    };
    const Case cases[] = {
        {"a process that has ended", with({{"pid", gone}}), 0, Folder_Lock_Result::Held},
        {"a later process given the same id", with({{"start", "1"}}), 0, Folder_Lock_Result::Held},
        {"a process of another program given the id, no start written", [&] {
             std::string t = with({{"pid", "1"}});
             return t.erase(t.find("start "), t.find('\n', t.find("start ")) - t.find("start ") + 1);
         }(), 0, Folder_Lock_Result::Held},
        {"a process that runs and has it open", with({}), 0, Folder_Lock_Result::Busy, true},
        {"a process that runs, of which it is a copy", with({}), 0, Folder_Lock_Result::Held},
        {"a process on another computer", with({{"pid", gone}, {"host", "nas-7"}}), 0, Folder_Lock_Result::Busy},
        {"text not of a lock, just made", "pid 12", 0, Folder_Lock_Result::Busy},
        {"text not of a lock, left an hour ago", "pid 12", hour_ns, Folder_Lock_Result::Held},
        {"text not of a lock, dated next year", "pid 12", -24 * 366 * hour_ns, Folder_Lock_Result::Held},
        {"nothing, left an hour ago", "", hour_ns, Folder_Lock_Result::Held},
    };
    for (bool system_lock : {false, true}) {
        folder_lock_refuse_system_lock(!system_lock);
        for (const Case& c : cases) {
            const std::string file = lock_file(tmp.path);
            ASSERT_TRUE(fs_write(file, c.text)) << c.what;
            ASSERT_TRUE(fs_set_mtime(file, fs_mtime(file) - c.age_ns)) << c.what;
            File open;
            if (c.kept_open) {
                ASSERT_TRUE(file_open_read(open, file)) << c.what;
            }
            Folder_Lock lock;
            EXPECT_EQ(folder_lock_take(lock, tmp.path), c.result) << c.what << ", system lock " << system_lock;
            if (c.result == Folder_Lock_Result::Held) {
                EXPECT_EQ(fields(file)["pid"], std::to_string(process_own_id())) << c.what;
                EXPECT_NE(fields(file)["nonce"], own.at("nonce")) << c.what;
                folder_lock_release(lock);
                EXPECT_TRUE(lock_files(tmp.path).empty()) << c.what;
            } else {
                std::string now;
                fs_read(file, now);
                EXPECT_EQ(now, c.text) << c.what << ": a live holder's file was replaced";
                file_close(open);
                fs_remove_file(file);
            }
        }
    }
    folder_lock_refuse_system_lock(false);
}

// A holder by flock puts the lock file in place too, so a taker whose
// system gives no flock (another computer on the same network home) finds
// the folder held; and the other way round.
TEST(FolderLockFile, HoldersByFlockAndByTheFileAloneSeeEachOther) {
    Temp_Dir tmp;
    for (bool first_by_flock : {true, false}) {
        folder_lock_refuse_system_lock(!first_by_flock);
        Folder_Lock first, second;
        ASSERT_EQ(folder_lock_take(first, tmp.path), Folder_Lock_Result::Held) << first_by_flock;
        EXPECT_EQ(lock_files(tmp.path), std::vector<std::string>{std::string(folder_lock_file_name)});
        folder_lock_refuse_system_lock(first_by_flock);
        EXPECT_EQ(folder_lock_take(second, tmp.path), Folder_Lock_Result::Busy) << first_by_flock;
        folder_lock_release(first);
        EXPECT_TRUE(lock_files(tmp.path).empty()) << first_by_flock;
        EXPECT_EQ(folder_lock_take(second, tmp.path), Folder_Lock_Result::Held) << first_by_flock;
    }
    folder_lock_refuse_system_lock(false);
}

// A taker killed mid-way leaves its claim on the stale lock file: a later
// taker claims that claim in turn, however many were killed one after
// another, and cleans them all away. A claim whose taker still runs makes
// the folder busy. Claims that lead round in a circle were made by hand:
// the folder cannot be locked, and the reason says which files to delete.
TEST(FolderLockFile, ClaimsLeftByKilledTakersAreTakenOverToo) {
    Temp_Dir tmp;
    No_System_Lock refused;
    auto own = own_fields(tmp.path);
    const std::string gone = std::to_string(gone_pid);
    // The lock file's nonce is "n0"'s; claim k (on nonce k) is taker k+1's.
    auto holder = [&](const std::string& pid, int k) {
        auto f = own;
        f["pid"] = pid;
        f["nonce"] = "abc" + std::to_string(k);
        return text_of(f);
    };
    auto claim = [&](int k) { return lock_file(tmp.path) + ".take-abc" + std::to_string(k); };
    struct Case {
        const char* what;
        int killed;          // claims left, one on another
        bool last_runs;      // the last claim's taker is still at it
        bool circle;         // the last claim names the lock file's nonce again
        Folder_Lock_Result result;
    };
    const Case cases[] = {
        {"one taker killed", 1, false, false, Folder_Lock_Result::Held},
        {"eight killed one after another", 8, false, false, Folder_Lock_Result::Held},
        {"thirty killed", 30, false, false, Folder_Lock_Result::Held},
        {"the last taker runs", 3, true, false, Folder_Lock_Result::Busy},
        {"claims in a circle", 3, false, true, Folder_Lock_Result::Failed},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fs_write(lock_file(tmp.path), holder(gone, 0)));
        for (int k = 0; k < c.killed; k++) {
            const bool last = k == c.killed - 1;
            ASSERT_TRUE(fs_write(claim(k), holder(last && c.last_runs ? own["pid"] : gone, last && c.circle ? 0 : k + 1)));
        }
        Folder_Lock lock;
        std::string err;
        EXPECT_EQ(folder_lock_take(lock, tmp.path, &err), c.result) << c.what;
        if (c.result == Folder_Lock_Result::Held) {
            EXPECT_EQ(lock_files(tmp.path), std::vector<std::string>{std::string(folder_lock_file_name)}) << c.what;
            folder_lock_release(lock);
        }
        if (c.result == Folder_Lock_Result::Failed) {
            EXPECT_NE(err.find("deleting the files whose names begin with .quillmarsh.lock ends this"),
                      std::string::npos)
                << c.what << ": " << err;
        }
        for (const std::string& name : lock_files(tmp.path)) fs_remove_file(path_join({tmp.path, name}));
    }
}

// Many takers find the same stale lock file at the same moment: one alone
// wins; the others find it held.
TEST(FolderLockFile, OneTakerAloneWinsAStaleLock) {
    Temp_Dir tmp;
    No_System_Lock refused;
    auto stale = own_fields(tmp.path);
    stale["pid"] = std::to_string(gone_pid);
    constexpr int takers = 8;
    for (int round = 0; round < 40; round++) {
        ASSERT_TRUE(fs_write(lock_file(tmp.path), text_of(stale)));
        std::vector<Folder_Lock> locks(takers);
        std::vector<Folder_Lock_Result> results(takers);
        std::latch start(takers);
        std::vector<std::thread> threads;
        for (int i = 0; i < takers; i++)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                results[size_t(i)] = folder_lock_take(locks[size_t(i)], tmp.path);
            });
        for (std::thread& t : threads) t.join();
        int held = 0, busy = 0;
        for (Folder_Lock_Result r : results) {
            held += r == Folder_Lock_Result::Held;
            busy += r == Folder_Lock_Result::Busy;
        }
        ASSERT_EQ(held, 1) << "round " << round;
        ASSERT_EQ(busy, takers - 1) << "round " << round;
        locks.clear();
        ASSERT_TRUE(lock_files(tmp.path).empty()) << "round " << round;
    }
}

// Where something that is no file stands at the lock file's place, a folder
// without flock cannot be locked: the reason names what stands there and
// that removing it ends this. With flock, the flock holds alone. Nothing
// is written through a link.
TEST(FolderLockFile, NoLockWhereTheLockFileCannotBe) {
    struct Case {
        const char* what;
        std::string stands;   // what the reason names
        std::function<bool(const std::string& at, const std::string& beside)> make;
    };
    const Case cases[] = {
        {"a folder", "a folder", [](const std::string& at, const std::string&) { return fs_make_dirs(at); }},
        {"a link to a file", "a symbolic link",
         [](const std::string& at, const std::string& beside) { return fs_make_link(beside, at, false); }},
        {"a link to nothing", "a symbolic link",
         [](const std::string& at, const std::string& beside) { return fs_make_link(beside + ".gone", at, false); }},
        {"a FIFO", "a FIFO",
         [](const std::string& at, const std::string&) {
             return run_program("/usr/bin/mkfifo", {at}, {}, "/").code == 0;
         }},
    };
    for (const Case& c : cases) {
        for (bool system_lock : {false, true}) {
            Temp_Dir tmp;
            const std::string at = lock_file(tmp.path), beside = path_join({tmp.path, "precious.txt"});
            ASSERT_TRUE(fs_write(beside, "the player's"));
            ASSERT_TRUE(c.make(at, beside)) << c.what;
            folder_lock_refuse_system_lock(!system_lock);
            Folder_Lock lock;
            std::string err;
            const Folder_Lock_Result r = folder_lock_take(lock, tmp.path, &err);
            folder_lock_refuse_system_lock(false);
            if (system_lock) {
                EXPECT_EQ(r, Folder_Lock_Result::Held) << c.what;
            } else {
                EXPECT_EQ(r, Folder_Lock_Result::Failed) << c.what;
                EXPECT_EQ(err, c.stands + " stands at " + at + ", where the lock file goes: removing it ends this")
                    << c.what;
                EXPECT_FALSE(folder_lock_held(lock));
            }
            std::string precious;
            fs_read(beside, precious);
            EXPECT_EQ(precious, "the player's") << c.what;
        }
    }
}

// The holder is named by either lock: this process, under its program's
// name, by its lock file (with or without flock) or, where no lock file can
// be put, by the flock that /proc/locks shows. A lock file of another
// computer is named with that computer and the file's path.
TEST(FolderLockFile, TheHolderIsNamed) {
    struct Case {
        const char* what;
        bool system_lock;
        bool no_file;   // a folder stands where the lock file goes
    };
    const Case cases[] = {
        {"by flock and the lock file", true, false},
        {"by the lock file alone", false, false},
        {"by flock alone", true, true},
    };
    for (const Case& c : cases) {
        Temp_Dir tmp;
        if (c.no_file) {
            ASSERT_TRUE(fs_make_dirs(lock_file(tmp.path)));
        }
        folder_lock_refuse_system_lock(!c.system_lock);
        Folder_Lock lock;
        ASSERT_EQ(folder_lock_take(lock, tmp.path), Folder_Lock_Result::Held) << c.what;
        Folder_Lock_Holder holder;
        ASSERT_TRUE(folder_lock_holder(tmp.path, holder)) << c.what;
        EXPECT_EQ(holder.process, int64_t(process_own_id())) << c.what;
        EXPECT_TRUE(holder.same_program) << c.what;
        EXPECT_TRUE(holder.host.empty()) << c.what;
        EXPECT_EQ(holder.program, "test_folder_lock_file") << c.what;
        EXPECT_EQ(holder.lock_file, c.no_file ? "" : lock_file(tmp.path)) << c.what;
        folder_lock_release(lock);
        EXPECT_FALSE(folder_lock_holder(tmp.path, holder)) << c.what;
        folder_lock_refuse_system_lock(false);
    }
    Temp_Dir tmp;
    auto other = own_fields(tmp.path);
    other["host"] = "nas-7";
    other["pid"] = "4242";
    ASSERT_TRUE(fs_write(lock_file(tmp.path), text_of(other)));
    Folder_Lock_Holder holder;
    ASSERT_TRUE(folder_lock_holder(tmp.path, holder));
    EXPECT_EQ(holder.host, "nas-7");
    EXPECT_EQ(holder.process, 4242);
    EXPECT_EQ(holder.lock_file, lock_file(tmp.path));
    EXPECT_FALSE(holder.unreadable);
}
