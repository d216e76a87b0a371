// Where the file system gives no lock (a network home without a lock
// service), the lock is a file in the folder naming its holder: held and
// refused as the system's lock is, gone when its holder lets go, taken over
// from a holder that has gone -- by one taker alone -- and never from one
// that still runs or one on another computer. And the holder of a folder
// is named, by either lock.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/kt_system/child.h"
#include "engine/kt_system/folder_lock.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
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

// The files of the lock beside the lock file (fresh files, claims).
std::vector<std::string> lock_files(const std::string& folder) {
    std::vector<Dir_Entry> entries;
    fs_list(folder, entries);
    std::vector<std::string> out;
    for (const Dir_Entry& e : entries)
        if (e.name.starts_with(folder_lock_file_name)) out.push_back(e.name);
    return out;
}

// No process runs with this id (ids stop far below it).
constexpr const char* gone_pid = "2147483647";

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

TEST(FolderLockFile, AHolderThatHasGoneIsTakenOverAndNoOtherIs) {
    Temp_Dir tmp;
    No_System_Lock refused;
    const auto own = own_fields(tmp.path);
    ASSERT_FALSE(own.at("nonce").empty());
    auto with = [&](const std::map<std::string, std::string>& changes) {
        auto f = own;
        for (const auto& [key, value] : changes) f[key] = value;
        return text_of(f);
    };
    const int64_t old_ns = fs_mtime(tmp.path) - int64_t(3600) * 1000000000;
    struct Case {
        const char* what;
        std::string text;
        bool old;   // last changed an hour ago
        Folder_Lock_Result result;
    };
    const Case cases[] = {
        {"a process that has ended", with({{"pid", gone_pid}}), false, Folder_Lock_Result::Held},
        {"a later process given the same id", with({{"start", "1"}}), false, Folder_Lock_Result::Held},
        {"a process that runs", with({}), false, Folder_Lock_Result::Busy},
        {"a process on another computer", with({{"pid", gone_pid}, {"host", "nas-7"}}), false,
         Folder_Lock_Result::Busy},
        {"text not of a lock, just made", "pid 12", false, Folder_Lock_Result::Busy},
        {"text not of a lock, left an hour ago", "pid 12", true, Folder_Lock_Result::Held},
        {"nothing, left an hour ago", "", true, Folder_Lock_Result::Held},
    };
    for (const Case& c : cases) {
        const std::string file = lock_file(tmp.path);
        ASSERT_TRUE(fs_write(file, c.text)) << c.what;
        if (c.old) {
            ASSERT_TRUE(fs_set_mtime(file, old_ns)) << c.what;
        }
        Folder_Lock lock;
        EXPECT_EQ(folder_lock_take(lock, tmp.path), c.result) << c.what;
        if (c.result == Folder_Lock_Result::Held) {
            EXPECT_EQ(fields(file)["pid"], std::to_string(process_own_id())) << c.what;
            EXPECT_NE(fields(file)["nonce"], own.at("nonce")) << c.what;
            folder_lock_release(lock);
            EXPECT_TRUE(lock_files(tmp.path).empty()) << c.what;
        } else {
            std::string now;
            fs_read(file, now);
            EXPECT_EQ(now, c.text) << c.what << ": a live holder's file was replaced";
            fs_remove_file(file);
        }
    }
}

// A taker killed mid-way leaves its claim on the stale lock file: a later
// taker claims that claim in turn, and cleans both away. A claim whose taker
// still runs makes the folder busy.
TEST(FolderLockFile, AClaimLeftByAKilledTakerIsTakenOverToo) {
    Temp_Dir tmp;
    No_System_Lock refused;
    auto own = own_fields(tmp.path);
    auto stale = own;
    stale["pid"] = gone_pid;
    stale["nonce"] = "0123456789abcdef";
    auto taker = own;
    taker["nonce"] = "fedcba9876543210";
    const std::string claim = lock_file(tmp.path) + ".take-" + stale["nonce"];
    struct Case {
        const char* what;
        std::string taker_pid;
        Folder_Lock_Result result;
    };
    const Case cases[] = {
        {"the taker was killed", gone_pid, Folder_Lock_Result::Held},
        {"the taker runs", own["pid"], Folder_Lock_Result::Busy},
    };
    for (const Case& c : cases) {
        taker["pid"] = c.taker_pid;
        ASSERT_TRUE(fs_write(lock_file(tmp.path), text_of(stale)));
        ASSERT_TRUE(fs_write(claim, text_of(taker)));
        Folder_Lock lock;
        EXPECT_EQ(folder_lock_take(lock, tmp.path), c.result) << c.what;
        if (c.result == Folder_Lock_Result::Held) {
            EXPECT_EQ(lock_files(tmp.path), std::vector<std::string>{std::string(folder_lock_file_name)}) << c.what;
            folder_lock_release(lock);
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
    stale["pid"] = gone_pid;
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

TEST(FolderLockFile, NoLockWhereTheLockFileCannotBe) {
    Temp_Dir tmp;
    No_System_Lock refused;
    // Something that is not a file stands in its place.
    ASSERT_TRUE(fs_make_dirs(lock_file(tmp.path)));
    Folder_Lock lock;
    std::string err;
    EXPECT_EQ(folder_lock_take(lock, tmp.path, &err), Folder_Lock_Result::Failed);
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(folder_lock_held(lock));
}

// The holder is named by either lock: this process, under its program's name.
TEST(FolderLockFile, TheHolderIsNamed) {
    for (bool system_lock : {true, false}) {
        Temp_Dir tmp;
        folder_lock_refuse_system_lock(!system_lock);
        Folder_Lock lock;
        ASSERT_EQ(folder_lock_take(lock, tmp.path), Folder_Lock_Result::Held) << system_lock;
        Folder_Lock_Holder holder;
        ASSERT_TRUE(folder_lock_holder(tmp.path, holder)) << system_lock;
        EXPECT_EQ(holder.process, int64_t(process_own_id())) << system_lock;
        EXPECT_TRUE(holder.same_program) << system_lock;
        EXPECT_TRUE(holder.host.empty()) << system_lock;
        EXPECT_EQ(holder.program, "test_folder_lock_file") << system_lock;
        folder_lock_release(lock);
        EXPECT_FALSE(folder_lock_holder(tmp.path, holder)) << system_lock;
        folder_lock_refuse_system_lock(false);
    }
}
