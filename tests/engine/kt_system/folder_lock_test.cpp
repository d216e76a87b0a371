// A folder held by one holder at a time: every spelling of one folder is
// that folder, other folders are free, and a lock goes with its holder.
// (That the system lets go of it when the process is killed is tried with
// real launchers: tests/app/one_launcher_test.cpp.)
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/kt_system/folder_lock.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "tests/support/temp_dir.h"

namespace {

#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// `s` with every letter turned to the other case, and "/" and "\" swapped.
std::string other_case_and_slashes(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        else if (c == '\\') c = '/';
        else if (c == '/') c = '\\';
    }
    return s;
}

}  // namespace

TEST(FolderLock, EverySpellingOfTheFolderIsTheSameLock) {
    Temp_Dir tmp;
    const std::string folder = path_join({tmp.path, "Game Folder"});
    ASSERT_TRUE(fs_make_dirs(path_join({folder, "sub"})));
    struct Case {
        const char* what;
        std::string spelling;
        bool same;
    };
    std::vector<Case> cases = {
        {"the same text", folder, true},
        {"with a separator at its end", folder + path_separator, true},
        {"through a sub-folder and back", folder + path_separator + "sub" + path_separator + "..", true},
        {"with a \".\" part", folder + path_separator + ".", true},
        {"its sub-folder", path_join({folder, "sub"}), false},
        {"its parent", tmp.path, false},
    };
    // Windows compares paths without regard to case or slash direction.
    if (windows) cases.push_back({"in other letters and slashes", other_case_and_slashes(folder), true});
    for (const Case& c : cases) {
        Folder_Lock first, second;
        ASSERT_EQ(folder_lock_take(first, folder), Folder_Lock_Result::Held) << c.what;
        EXPECT_EQ(folder_lock_take(second, c.spelling), c.same ? Folder_Lock_Result::Busy : Folder_Lock_Result::Held)
            << c.what << ": " << c.spelling;
        EXPECT_EQ(folder_lock_held(second), !c.same) << c.what;
        // Once the first holder lets go, the other spelling takes it.
        folder_lock_release(first);
        EXPECT_FALSE(folder_lock_held(first));
        if (c.same) {
            EXPECT_EQ(folder_lock_take(second, c.spelling), Folder_Lock_Result::Held) << c.what;
        }
    }
}

TEST(FolderLock, ALockGoesWithItsHolder) {
    Temp_Dir tmp;
    Folder_Lock kept;
    {
        Folder_Lock scoped;
        ASSERT_EQ(folder_lock_take(scoped, tmp.path), Folder_Lock_Result::Held);
        EXPECT_EQ(folder_lock_take(kept, tmp.path), Folder_Lock_Result::Busy);
        // Moved, the lock stays held by its new owner.
        kept = std::move(scoped);
        EXPECT_FALSE(folder_lock_held(scoped));
        EXPECT_TRUE(folder_lock_held(kept));
    }
    Folder_Lock other;
    EXPECT_EQ(folder_lock_take(other, tmp.path), Folder_Lock_Result::Busy);
    folder_lock_release(kept);
    {
        Folder_Lock scoped;
        EXPECT_EQ(folder_lock_take(scoped, tmp.path), Folder_Lock_Result::Held);
    }
    EXPECT_EQ(folder_lock_take(other, tmp.path), Folder_Lock_Result::Held);
}

// Where the system has no lock to give -- on Linux a folder that is not
// there -- the answer says why; a Windows lock is a name and needs no folder.
// Made while held, the folder stays held by that holder.
TEST(FolderLock, AMissingFolder) {
    Temp_Dir tmp;
    const std::string missing = path_join({tmp.path, "not there"});
    Folder_Lock lock;
    std::string err;
    Folder_Lock_Result r = folder_lock_take(lock, missing, &err);
    if (windows) {
        EXPECT_EQ(r, Folder_Lock_Result::Held);
        ASSERT_TRUE(fs_make_dirs(missing));
        Folder_Lock other;
        EXPECT_EQ(folder_lock_take(other, missing), Folder_Lock_Result::Busy);
        folder_lock_release(lock);
        EXPECT_EQ(folder_lock_take(other, missing), Folder_Lock_Result::Held);
        EXPECT_EQ(folder_lock_take(lock, other_case_and_slashes(missing)), Folder_Lock_Result::Busy);
    } else {
        EXPECT_EQ(r, Folder_Lock_Result::Failed);
        EXPECT_EQ(err, "No such file or directory");
        EXPECT_FALSE(folder_lock_held(lock));
    }
}

// What a player meets doing to a held folder what players do. Windows: the
// holder keeps it open without leave to delete, as Windows programs keep
// their open folders, so the system refuses to rename or delete it (wine
// does both), and the path stays held whatever comes to stand there: no
// launcher started on it runs beside the holder, which goes on writing by
// that path; once let go, everything may be done. Linux: both are done at
// once; the hold goes with the folder it was (the holder's descriptor keeps
// it), and a folder made again in its place is free.
TEST(FolderLock, AHeldFolderRenamedOrDeleted) {
    Temp_Dir tmp;
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> act;
    };
    const Case cases[] = {
        {"renamed", [](const std::string& folder) { return fs_rename(folder, folder + " renamed"); }},
        {"deleted", [](const std::string& folder) { return fs_remove_tree(folder); }},
    };
    for (const Case& c : cases) {
        const std::string folder = path_join({tmp.path, "held"});
        ASSERT_TRUE(fs_make_dirs(folder)) << c.what;
        Folder_Lock held, other;
        ASSERT_EQ(folder_lock_take(held, folder), Folder_Lock_Result::Held) << c.what;
        const bool done = c.act(folder);
        if (!windows) {
            EXPECT_TRUE(done) << c.what;
        }
        ASSERT_TRUE(fs_make_dirs(folder)) << c.what;
        EXPECT_EQ(folder_lock_take(other, folder), windows ? Folder_Lock_Result::Busy : Folder_Lock_Result::Held)
            << c.what;
        folder_lock_release(other);
        folder_lock_release(held);
        if (!done) {
            EXPECT_TRUE(c.act(folder)) << c.what;
            ASSERT_TRUE(fs_make_dirs(folder)) << c.what;
        }
        EXPECT_EQ(folder_lock_take(other, folder), Folder_Lock_Result::Held) << c.what;
        folder_lock_release(other);
        ASSERT_TRUE(fs_remove_tree(folder)) << c.what;
        fs_remove_tree(folder + " renamed");
    }
}
