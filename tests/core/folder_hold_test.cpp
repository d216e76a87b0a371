// What the launcher holds and what it settles: holds of one game folder
// nest, a task refuses a game folder another launcher holds, and the
// record's folders are settled only where this process holds.
#include <gtest/gtest.h>

#include <string>

#include "engine/kt_system/folder_lock.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/clear_cache.h"
#include "launcher/core/folder_hold.h"
#include "launcher/core/made_folders.h"
#include "launcher/core/settings.h"
#include "launcher/core/task.h"
#include "launcher/gamebuild/deps.h"
#include "tests/support/data_folder.h"

namespace {

bool exists(const std::string& path) {
    File_Info info;
    return fs_stat(path, info) && info.exists;
}

struct Hold_Fixture : Data_Folder {
    std::string game = path_join({dir.path, "game"});
    Hold_Fixture() {
        fs_make_dirs(game);
        settings_edit([&](Settings& s) { s.game_dir = game; });
    }
    ~Hold_Fixture() { settings_replace(Settings{}); }
    // A staging folder written down and made, as an import makes one.
    std::string staged(const std::string& target) const {
        std::string path = target + ".new";
        EXPECT_TRUE(made_record({Made_Kind::Staging, path, target, {}}));
        fs_make_dirs(path);
        fs_write(path_join({path, "part"}), "x");
        return path;
    }
};

}  // namespace

TEST(FolderHold, HoldsOfOneGameFolderNest) {
    Hold_Fixture f;
    Folder_Lock other;   // another launcher
    {
        Game_Hold outer;
        ASSERT_EQ(game_folder_hold(outer, f.game), Hold_Result::Held);
        {
            Game_Hold inner;
            EXPECT_EQ(game_folder_hold(inner, f.game), Hold_Result::Held);
        }
        // The outer hold still has it.
        EXPECT_EQ(folder_lock_take(other, f.game), Folder_Lock_Result::Busy);
        EXPECT_TRUE(folder_held_for(path_join({f.game, "amber_data_hd"})));
    }
    EXPECT_FALSE(folder_held_for(path_join({f.game, "amber_data_hd"})));
    ASSERT_EQ(folder_lock_take(other, f.game), Folder_Lock_Result::Held);
    Game_Hold refused;
    EXPECT_EQ(game_folder_hold(refused, f.game), Hold_Result::Busy);
    EXPECT_FALSE(folder_held_for(path_join({f.game, "amber_data_hd"})));
}

TEST(FolderHold, WhatThisProcessHolds) {
    Hold_Fixture f;
    Game_Hold hold;
    ASSERT_EQ(game_folder_hold(hold, f.game), Hold_Result::Held);
    struct Case {
        const char* what;
        std::string path;
        bool held;
    };
    std::vector<Case> cases = {
        {"the data folder", data_dir(), true},
        {"in the data folder", data_path({"mod_src", "hardmode.new"}), true},
        {"in the game folder", path_join({f.game, "amber_data_hd.old"}), true},
        {"a folder whose name begins as the game folder's", f.game + "2", false},
        {"the folder both lie in", f.dir.path, false},
        {"a root", std::string(1, path_separator), false},
    };
#ifdef _WIN32
    // Windows compares paths without regard to case or slash direction.
    std::string other = f.game + "\\amber_data_hd";
    for (char& c : other) {
        if (c == '\\') c = '/';
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    cases.push_back({"in the game folder, spelt otherwise", other, true});
#endif
    for (const Case& c : cases) EXPECT_EQ(folder_held_for(c.path), c.held) << c.what << ": " << c.path;
}

// While another launcher works in the game folder, the settling of this
// one's record leaves what lies there (and keeps its entry) and settles
// the rest; once the game folder is free, that goes too.
TEST(FolderHold, TheRecordIsSettledOnlyWhereThisProcessHolds) {
    Hold_Fixture f;
    Task t;
    const std::string in_data = f.staged(data_path({"mod_src", "hardmode"}));
    const std::string in_game = f.staged(path_join({f.game, "amber_data_hd"}));
    {
        Folder_Lock other;
        ASSERT_EQ(folder_lock_take(other, f.game), Folder_Lock_Result::Held);
        EXPECT_TRUE(made_settle_all(t));
        EXPECT_FALSE(exists(in_data));
        EXPECT_TRUE(exists(path_join({in_game, "part"})));
        std::vector<Made_Folder> left = made_list();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].path, in_game);
        // Asked for by name, it is refused too.
        std::string err;
        EXPECT_FALSE(made_settle(left[0], &err));
        EXPECT_EQ(err, "another launcher may be working there");
        EXPECT_TRUE(exists(in_game));
    }
    Game_Hold hold;
    ASSERT_EQ(game_folder_hold(hold, f.game), Hold_Result::Held);
    EXPECT_TRUE(made_settle_all(t));
    EXPECT_FALSE(exists(in_game));
    EXPECT_TRUE(made_list().empty());
}

TEST(FolderHold, ATaskRefusesAGameFolderAnotherLauncherHolds) {
    Hold_Fixture f;
    {
        Task t;
        Game_Hold hold;
        EXPECT_TRUE(task_hold_game_folder(t, hold));
        EXPECT_FALSE(t.failed.load());
        EXPECT_TRUE(task_view(t).log.empty());
    }
    Folder_Lock other;
    ASSERT_EQ(folder_lock_take(other, f.game), Folder_Lock_Result::Held);
    Task t;
    Game_Hold hold;
    EXPECT_FALSE(task_hold_game_folder(t, hold));
    EXPECT_TRUE(t.failed.load());
    EXPECT_EQ(task_view(t).log, std::vector<std::string>{game_folder_busy_text(f.game, folder_holder(f.game))});
    // No game folder chosen: nothing to hold.
    settings_edit([](Settings& s) { s.game_dir.clear(); });
    Task none;
    Game_Hold nothing;
    EXPECT_TRUE(task_hold_game_folder(none, nothing));
}

#ifndef _WIN32
// Where neither the system's lock nor a lock file can be had, nothing is
// held: the run goes on, but what another launcher could be using is left
// alone -- its compiler test, the record's folders, the data folder's
// contents (Clear Cache) -- and a task that writes into the game folder
// refuses in one sentence.
TEST(FolderHold, AFolderThatCannotBeHeldIsNotHeld) {
    Hold_Fixture f;
    const std::string staged = f.staged(data_path({"mod_src", "hardmode"}));
    const std::string probe = data_path({"probe", "probe-1.c"});
    ASSERT_TRUE(fs_make_dirs(path_dir(probe)));
    ASSERT_TRUE(fs_write(probe, "int main(void) { return 0; }\n"));
    data_folder_release();
    folder_lock_refuse_system_lock(true);
    // Something that is not a file stands where each lock file would go.
    for (const std::string& folder : {data_dir(), f.game})
        ASSERT_TRUE(fs_make_dirs(path_join({folder, std::string(folder_lock_file_name)})));
    std::string err;
    EXPECT_EQ(data_folder_hold(&err), Hold_Result::Refused);
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(data_folder_held());
    EXPECT_FALSE(folder_held_for(staged));

    EXPECT_EQ(probe_leftovers_remove(), 0);
    EXPECT_TRUE(exists(probe));
    Task t;
    EXPECT_TRUE(made_settle_all(t));
    EXPECT_TRUE(exists(staged));
    Task clear;
    EXPECT_FALSE(clear_cache_task(clear));
    EXPECT_TRUE(exists(probe));
    Task task;
    Game_Hold hold;
    EXPECT_FALSE(task_hold_game_folder(task, hold));
    EXPECT_TRUE(task.failed.load());
    ASSERT_EQ(task_view(task).log.size(), 1u);
    EXPECT_TRUE(task_view(task).log[0].starts_with("The game folder " + f.game + " cannot be locked ("))
        << task_view(task).log[0];

    // A game folder that is not there holds nothing of another launcher's:
    // a task goes on, to say what it misses.
    settings_edit([&](Settings& s) { s.game_dir = path_join({f.dir.path, "gone"}); });
    Task missing;
    Game_Hold none;
    EXPECT_TRUE(task_hold_game_folder(missing, none));
    EXPECT_FALSE(missing.failed.load());

    folder_lock_refuse_system_lock(false);
    EXPECT_EQ(data_folder_hold(), Hold_Result::Held);
}
#endif

#ifndef _WIN32
// Held by its lock file, the data folder keeps it through Clear Cache: a
// second launcher is still refused afterwards.
TEST(FolderHold, ClearCacheKeepsTheLockFile) {
    Hold_Fixture f;
    Temp_Dir app;
    paths_set_exe_dir(app.path);
    folder_lock_refuse_system_lock(true);
    ASSERT_EQ(data_folder_hold(), Hold_Result::Held);
    const std::string lock = data_path({std::string(folder_lock_file_name)});
    ASSERT_TRUE(exists(lock));
    ASSERT_TRUE(fs_write(data_path({"stale.log"}), "x"));
    Task t;
    EXPECT_TRUE(clear_cache_task(t));
    EXPECT_FALSE(exists(data_path({"stale.log"})));
    EXPECT_TRUE(exists(lock));
    Folder_Lock other;
    EXPECT_EQ(folder_lock_take(other, data_dir()), Folder_Lock_Result::Busy);
    folder_lock_refuse_system_lock(false);
    paths_set_exe_dir("");
    data_folder_release();
    EXPECT_FALSE(exists(lock));
    EXPECT_EQ(data_folder_hold(), Hold_Result::Held);
}
#endif
