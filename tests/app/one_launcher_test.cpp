// One launcher at a time, tried with real launchers side by side: a second
// one on the same data folder stops before it touches anything, whatever
// it was asked to do; the first one's work goes on to its end; the folder
// is free again once the first one ends, however it ends. Two launcher
// installs (two data folders) sharing one game folder take turns in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/kt_system/child.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/app/cli.h"
#include "launcher/core/folder_hold.h"
#include "launcher/core/i18n.h"
#include "launcher/core/made_folders.h"
#include "launcher/core/paths.h"
#include "launcher/ui/window_main.h"
#include "tests/app/one_launcher.h"

namespace {

bool exists(const std::string& path) {
    File_Info info;
    return fs_stat(path, info) && info.exists;
}

// What the player reads in a language, from the catalogue the launcher
// carries.
std::string already_running_in(std::string_view code) {
    static const bool built = [] {
        Temp_Dir none;
        i18n_init(none.path);
        return true;
    }();
    (void)built;
    language_set(language_index(code));
    std::string text = already_running_text();
    language_set(0);
    return text;
}

// Writes an entry into install `name`'s record of the folders it made, as
// that launcher does before it makes one, and lets its data folder go again.
void record_made(const Launcher_Box& box, const std::string& name, const Made_Folder& folder) {
    const std::string saved = env_get("LOCALAPPDATA");
    const bool was_set = env_is_set("LOCALAPPDATA");
    env_set("LOCALAPPDATA", box.local(name));
    paths_init();
    data_folder_hold();
    EXPECT_TRUE(made_record(folder));
    Temp_Dir elsewhere;
    env_set("LOCALAPPDATA", elsewhere.path);
    paths_init();
    data_folder_hold();
    env_set("LOCALAPPDATA", saved, !was_set);
    paths_init();
}

}  // namespace

// While one launcher imports, a second one on its data folder -- a command
// or a window -- says that another one is working there, ends with its own
// exit code and changes nothing; the import then ends whole.
TEST(OneLauncher, ASecondOneOnTheDataFolderTouchesNothing) {
    Launcher_Box box;
    ASSERT_FALSE(box.exe.empty());
    // The player's language is German: the window's box says it in German.
    Launcher_Box::put(path_join({box.data("a"), "language.txt"}), "de");
    Child* first = box.start_held_import("a");
    ASSERT_NE(first, nullptr);
    const auto data_before = tree_snapshot(box.data("a"));
    const auto game_before = tree_snapshot(box.game);
    ASSERT_FALSE(data_before.empty());

    const std::string busy = cli_busy_text(box.data("a")) + "\n";
    const std::string window = already_running_in("de");
    EXPECT_NE(window, already_running_in("en"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {"the check", {"--check"}, busy},
        {"Clear Cache", {"--clear-cache"}, busy},
        {"a build", {"--build"}, busy},
        {"a second import", {"--hd-import", box.gui}, busy},
        {"the uninstall", {"--hd-uninstall"}, busy},
        {"a window", {}, window + "\n"},
    };
    for (const Case& c : cases) {
        fs_remove_file(box.box_log);
        Run_Result r = box.run("a", c.args);
        EXPECT_EQ(r.code, cli_exit_busy) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
        std::string shown;
        fs_read(box.box_log, shown);
        EXPECT_EQ(shown, c.args.empty() ? "Quillmarsh\n" + window + "\n" : "") << c.what;
        EXPECT_TRUE(tree_snapshot(box.data("a")) == data_before) << c.what << ": the data folder changed";
        EXPECT_TRUE(tree_snapshot(box.game) == game_before) << c.what << ": the game folder changed";
    }

    Run_Result import = box.finish_import(first);
    EXPECT_EQ(import.code, 0) << import.out;
    EXPECT_TRUE(exists(path_join({box.game, "amber_data_hd", hd_marker_file}))) << import.out;
}

// The system lets go of the data folder when its launcher is killed: the
// next start is the only one, and the import done again ends whole.
TEST(OneLauncher, AKilledLauncherLeavesTheFolderFree) {
    Launcher_Box box;
    ASSERT_FALSE(box.exe.empty());
    Child* first = box.start_held_import("a");
    ASSERT_NE(first, nullptr);
    child_terminate(first, 1);
    finish_program(first);
    // The killed import's tool goes too (on Windows it waits for this).
    Launcher_Box::put(box.go, "go");

    Run_Result check = box.run("a", {"--check"});
    EXPECT_EQ(check.code, 0) << check.out;
    Run_Result again = box.run("a", {"--hd-import", box.project});
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_TRUE(exists(path_join({box.game, "amber_data_hd", hd_marker_file}))) << again.out;
}

// Two installs share the game folder. While the first imports there, the
// second's tasks that write there refuse in one sentence, and its check
// leaves its own leftover in the game folder for later; once the first has
// finished, the second's check settles it.
TEST(OneLauncher, TwoInstallsTakeTurnsInOneGameFolder) {
    Launcher_Box box;
    ASSERT_FALSE(box.exe.empty());
    // What the second install left in the game folder when it was killed
    // after its swap's first rename: the old HD folder, written down as its
    // backup. Settled while the first one swaps the HD folder, it would go
    // back in the place the first one's swap has just emptied.
    const std::string hd = path_join({box.game, "amber_data_hd"});
    const std::string left = hd + ".old";
    Launcher_Box::put(path_join({left, "a.dds"}), "old");
    record_made(box, "b", {Made_Kind::Backup, left, hd, {}});

    Child* first = box.start_held_import("a");
    ASSERT_NE(first, nullptr);
    const auto game_before = tree_snapshot(box.game);
    const std::string refused = game_folder_busy_text(box.game);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        bool refuses;
    };
    const Case cases[] = {
        {"an HD import", {"--hd-import", box.gui}, 1, true},
        {"the uninstall", {"--hd-uninstall"}, 1, true},
        {"the check", {"--check"}, 0, false},
        {"Clear Cache", {"--clear-cache"}, 0, false},
    };
    for (const Case& c : cases) {
        Run_Result r = box.run("b", c.args);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out;
        EXPECT_EQ(r.out.find(refused) != std::string::npos, c.refuses) << c.what << "\n" << r.out;
        EXPECT_TRUE(tree_snapshot(box.game) == game_before) << c.what << ": the game folder changed\n" << r.out;
    }

    Run_Result import = box.finish_import(first);
    EXPECT_EQ(import.code, 0) << import.out;
    EXPECT_TRUE(exists(left));
    Run_Result check = box.run("b", {"--check"});
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_FALSE(exists(left)) << check.out;
}
