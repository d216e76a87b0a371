// Discard Old Assets and Uninstall HD Project, run as their tasks over a
// fixture game folder and data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/kt_system/clock.h"
#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/made_folders.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/task.h"
#include "launcher/gamebuild/config.h"
#include "launcher/mods/hd.h"
#include "launcher/mod_tasks/hd_remove.h"
#include "tests/support/zip_maker.h"
#include "tests/support/data_folder.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds a game folder, a profile with Downloads, and settings that point at the game with HD on.
// USERPROFILE and HOME point at the profile, so a ZIP path under Downloads is inside the test
// folder.
struct Remove_Fixture : Data_Folder {
    std::string game, hd, profile;
    // Member initializers run before the constructor body, so these capture USERPROFILE before it
    // is changed.
    std::string saved_profile = env_get("USERPROFILE");
    bool profile_was_set = env_is_set("USERPROFILE");

    Remove_Fixture() {
        game = path_join({dir.path, "EMBERFALL SAGA"});
        hd = path_join({game, "amber_data_hd"});
        profile = path_join({dir.path, "profile"});
        fs_make_dirs(path_join({game, "amber_data", "sys"}));
        fs_make_dirs(path_join({profile, "Downloads"}));
        env_set("USERPROFILE", profile);
        env_set("HOME", profile);
        settings_edit([&](Settings& s) {
            s.game_dir = game;
            s.hd = true;
        });
    }
    // Clears the failure hook and the settings so the next test starts plain. USERPROFILE is set
    // back, with whether it was absent before.
    ~Remove_Fixture() {
        fs_fail_under("");
        settings_replace(Settings{});
        env_set("USERPROFILE", saved_profile, !profile_was_set);
    }
    // Makes the parent folders first, so any fixture path can be written in one call.
    static void put(const std::string& path, std::string_view text = "x") {
        fs_make_dirs(path_dir(path));
        fs_write(path, text);
    }
    // The HD folder of a finished HD Project import (one sys and one zone
    // archive), with the game's two originals it replaces.
    void project(const std::string& folder, const std::string& zip_path = "") {
        // The marker's zip_path is the ZIP that Discard may delete; it is empty unless a case
        // passes one.
        put(path_join({folder, "quillmarsh_hd.txt"}), "zip=HD Project.zip\nzip_path=" + zip_path + "\nregion=u\n");
        put(path_join({folder, "sys", "amber_imgu.win32.bin"}), "new img");
        put(path_join({folder, "zone", "amber_z002u_img.win32.bin"}), "new zone");
        // The game's originals that the HD folder replaces, 3000 and 2000 bytes long.
        put(path_join({game, "amber_data", "sys", "amber_imgu.win32.bin"}), std::string(3000, 'g'));
        put(path_join({game, "amber_data", "zone", "amber_z002u_img.win32.bin"}), std::string(2000, 'z'));
    }
    // Files that the uninstall keeps as HD Fonts & GUI, not as the HD Project's.
    void gui(const std::string& folder) {
        put(path_join({folder, "quillmarsh_hd_gui.txt"}), "archive=HD Fonts.rar\nfiles=1\n");
        put(path_join({folder, "hd_textures", "hash_database.txt"}), "hashes");
    }
    // Starts the named task on the task thread, polls every 2 ms until it stops, and joins the
    // thread before reading the view, so the log is complete.
    static Task_View run(Task_Proc proc, const char* name) {
        Task& t = the_task();
        EXPECT_TRUE(task_start(name, proc, 0));
        while (t.running.load()) sleep_ms(2);
        thread_join(t.thread);
        return task_view(t);
    }
};

// Matches a whole log line, not part of one.
bool has_line(const Task_View& v, const std::string& line) {
    return std::find(v.log.begin(), v.log.end(), line) != v.log.end();
}

// These members make the ZIP count as the project's for Discard; a ZIP of the same name with other
// content is kept.
std::string project_zip() {
    return make_zip({{"SupportFiles/efsgtool.exe", "MZ"},
                     {"SupportFiles/EFSAGA_HDProject.exe", "MZ"},
                     {"SupportFiles/EFSAGA_ModelsHD.exe", "MZ"},
                     {"Data/LoadHDPCs.tx1", "P c201"},
                     {"Data/LoadHDEnvironments.txt", "Z2"},
                     {"Textures/z002/a.dds", "dds"}});
}

}  // namespace

// hd_project_left lists what the HD Project left, in a fixed order. Each item carries whether it
// holds GUI files that must be kept.
TEST(HdRemove, LeftoversInTheirOrder) {
    Remove_Fixture f;
    f.put(path_join({f.game, "quillmarsh_hd_probe.tmp"}));
    f.project(f.hd);
    f.gui(f.hd);
    fs_make_dirs(path_join({f.game, "amber_data_hd_work", "data"}));
    // A data folder with only GUI files is not the project's, and is absent from the expected
    // list.
    f.gui(data_path({"hd"}));   // HD Fonts and GUI alone: not the HD Project's
    fs_make_dirs(data_path({"hd_work"}));
    // What a stopped swap or clean-up left beside them and could not settle,
    // beside a player's own copy of an HD folder, which is not the launcher's.
    f.project(f.hd + ".old");
    // Only .old-2 is recorded below as a Backup of the HD folder. The unrecorded .old counts as
    // the player's copy and is not listed.
    f.project(f.hd + ".old-2");
    fs_make_dirs(path_join({f.game, "amber_data_hd_work.out", "sys"}));
    fs_make_dirs(data_path({"hd_work.out"}));
    // Each recorded Backup ties a set-aside folder to its place; only recorded ones count as
    // leftovers.
    ASSERT_TRUE(made_record({Made_Kind::Backup, f.hd + ".old-2", f.hd, {}}));
    ASSERT_TRUE(made_record({Made_Kind::Backup, path_join({f.game, "amber_data_hd_work.out"}),
                             path_join({f.game, "amber_data_hd_work", "out"}), {}}));
    ASSERT_TRUE(made_record({Made_Kind::Backup, data_path({"hd_work.out"}), data_path({"hd_work", "out"}), {}}));
    f.put(data_path({"hd_import.log"}));
    std::vector<Hd_Leftover> left = hd_project_left();
    std::vector<std::pair<std::string, bool>> got;
    for (const Hd_Leftover& l : left) got.push_back({l.path, l.keeps_gui});
    std::vector<std::pair<std::string, bool>> want = {
        {path_join({f.game, "quillmarsh_hd_probe.tmp"}), false},
        {f.hd, true},
        {path_join({f.game, "amber_data_hd_work"}), false},
        {data_path({"hd_work"}), false},
        {f.hd + ".old-2", false},
        {path_join({f.game, "amber_data_hd_work.out"}), false},
        {data_path({"hd_work.out"}), false},
        {data_path({"hd_import.log"}), false},
    };
    // The pairs are compared in order, so the sequence itself is checked.
    EXPECT_EQ(got, want);
}

TEST(HdRemove, UninstallKeepsHdFontsAndGui) {
    Remove_Fixture f;
    f.project(f.hd);
    f.gui(f.hd);
    // Marks the originals as deleted by Discard, which the last log line then reports.
    f.put(path_join({f.hd, "discarded.txt"}), "# deleted\n");
    fs_make_dirs(path_join({f.game, "amber_data_hd_work", "textures"}));
    Task_View v = f.run(hd_uninstall_task, "Uninstall HD Project");
    EXPECT_FALSE(v.failed);
    std::vector<Dir_Entry> entries;
    ASSERT_TRUE(fs_list(f.hd, entries));
    std::vector<std::string> names;
    for (const Dir_Entry& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    // Only the GUI files remain in the HD folder; the project's archives, marker and discarded.txt
    // are gone.
    EXPECT_EQ(names, (std::vector<std::string>{"hd_textures", "quillmarsh_hd_gui.txt"}));
    EXPECT_TRUE(file_exists(path_join({f.hd, "hd_textures", "hash_database.txt"})));
    EXPECT_FALSE(fs_is_dir(path_join({f.game, "amber_data_hd_work"})));
    EXPECT_TRUE(has_line(v, "Deleted the HD Project's files in " + f.hd + " (its HD Fonts & GUI textures kept)"));
    EXPECT_TRUE(has_line(v, "Deleted: " + path_join({f.game, "amber_data_hd_work"})));
    EXPECT_TRUE(has_line(v, "The HD Fonts & GUI textures were kept."));
    EXPECT_FALSE(has_line(v, "HD Textures is Off."));
    // HD stays On while the GUI textures remain in use, which is why "HD Textures is Off." must be
    // absent.
    EXPECT_TRUE(settings_copy().hd);   // the GUI textures are still used
    EXPECT_TRUE(v.log.back().starts_with("The game's original archives were discarded before"));
    // Once more: only HD Fonts and GUI is left, which is not the HD Project's.
    v = f.run(hd_uninstall_task, "Uninstall HD Project");
    // The second run's log is exactly one line and the task does not fail.
    EXPECT_EQ(v.log, std::vector<std::string>{"There is nothing of the HD Project to uninstall."});
    EXPECT_FALSE(v.failed);
}

TEST(HdRemove, UninstallGoesOnAfterAFailedDeleteAndTheNextRunEndsIt) {
    Remove_Fixture f;
    std::string fallback = f.hd;   // no HD Fonts and GUI: deleted whole
    f.project(fallback);
    f.put(data_path({"hd_import.log"}));
    // Every delete under the HD folder is refused, so it stays. The task still goes on to the
    // import log.
    fs_fail_under(fallback);
    Task_View v = f.run(hd_uninstall_task, "Uninstall HD Project");
    EXPECT_TRUE(v.failed);
    // The system's reason, not a guess at one.
    EXPECT_TRUE(has_line(v, "Could not delete " + fallback + " (refused by the test hook)."));
    EXPECT_TRUE(has_line(v, "Left: " + fallback));
    EXPECT_TRUE(has_line(v, "Deleted: " + data_path({"hd_import.log"})));
    EXPECT_EQ(v.log.back(), "Some files could not be deleted (see above): close the game and Uninstall again.");
    fs_fail_under("");
    // With the hook cleared, the second run deletes what the first one left, then turns HD off and
    // writes it to the saved settings.
    v = f.run(hd_uninstall_task, "Uninstall HD Project");
    EXPECT_FALSE(v.failed);
    EXPECT_FALSE(fs_is_dir(fallback));
    EXPECT_TRUE(has_line(v, "The HD Project is uninstalled: as if it had never been imported."));
    EXPECT_TRUE(has_line(v, "HD Textures is Off."));
    EXPECT_FALSE(settings_copy().hd);
    std::string saved;
    ASSERT_TRUE(fs_read(data_path({"settings.txt"}), saved));
    EXPECT_NE(saved.find("\nhd 0\n"), std::string::npos) << saved;
}

// The ZIP at the marker's zip_path is deleted only when it holds the project's members; another
// ZIP of that name, or none, is left out.
TEST(HdRemove, DiscardDeletesTheReplacedArchivesAndOnlyTheProjectsZip) {
    struct Case {
        const char* what;
        std::string zip;   // the bytes at the marker's zip_path; "" = no file
        bool deleted;
        const char* suffix;
    };
    const Case cases[] = {
        {"the HD Project's ZIP", project_zip(), true, " and the mod's ZIP"},
        {"another file of that name", make_zip({{"notes.txt", "mine"}}), false, ""},
        {"no ZIP", "", false, ""},
    };
    for (const Case& c : cases) {
        Remove_Fixture f;
        std::string zip = path_join({f.profile, "Downloads", "HD Project.zip"});
        if (!c.zip.empty()) f.put(zip, c.zip);
        f.project(f.hd, zip);
        // Originals of a size the GB figure shows (sparse: nothing is
        // written): 0.34 + 0.13 GB, so a figure that missed either would
        // read 0.1 or 0.3.
        std::filesystem::resize_file(path_join({f.game, "amber_data", "sys", "amber_imgu.win32.bin"}), 340000000);
        std::filesystem::resize_file(path_join({f.game, "amber_data", "zone", "amber_z002u_img.win32.bin"}), 130000000);
        Task_View v = f.run(hd_discard_task, "Discard Old Assets");
        EXPECT_FALSE(v.failed) << c.what;
        EXPECT_FALSE(file_exists(path_join({f.game, "amber_data", "sys", "amber_imgu.win32.bin"}))) << c.what;
        EXPECT_FALSE(file_exists(path_join({f.game, "amber_data", "zone", "amber_z002u_img.win32.bin"}))) << c.what;
        // The ZIP exists afterwards only when a case wrote one that was not the project's.
        EXPECT_EQ(file_exists(zip), !c.deleted && !c.zip.empty()) << c.what;
        // 0.34 + 0.13 = 0.47 GB, shown with one decimal as 0.5.
        char want[400];
        std::snprintf(want, sizeof want,
                      "Discarded 2 of the game's original archives%s: 0.5 GB freed. HD Textures stays On; Steam's "
                      "Verify integrity of game files brings the originals back.",
                      c.suffix);
        EXPECT_EQ(v.log.back(), want) << c.what;
        std::string marker;
        // discarded.txt lists each deleted path after its header line, the ZIP last when it was
        // deleted.
        ASSERT_TRUE(fs_read(path_join({f.hd, "discarded.txt"}), marker));
        std::string listed = "# deleted by Discard Old Assets (Steam's Verify integrity of game files restores the "
                             "game's)\n" +
                             path_join({f.game, "amber_data", "sys", "amber_imgu.win32.bin"}) + "\n" +
                             path_join({f.game, "amber_data", "zone", "amber_z002u_img.win32.bin"}) + "\n" +
                             (c.deleted ? zip + "\n" : "");
        EXPECT_EQ(marker, listed) << c.what;
        EXPECT_TRUE(hd_discarded());
        // A second discard has nothing to do.
        v = f.run(hd_discard_task, "Discard Old Assets");
        EXPECT_TRUE(v.failed);
        EXPECT_EQ(v.log, std::vector<std::string>{"There is no finished HD Textures import."}) << c.what;
    }
}

// A GUI marker and a stray sys archive without the project's marker must not let Discard delete
// the game's own file.
TEST(HdRemove, DiscardNeedsAFinishedHdProjectImport) {
    Remove_Fixture f;
    // HD Fonts and GUI alone make an HD folder, but nothing was replaced.
    f.gui(f.hd);
    f.put(path_join({f.game, "amber_data", "sys", "amber_imgu.win32.bin"}), "game's own");
    fs_make_dirs(path_join({f.hd, "sys"}));
    f.put(path_join({f.hd, "sys", "amber_imgu.win32.bin"}), "a stray copy");
    Task_View v = f.run(hd_discard_task, "Discard Old Assets");
    EXPECT_TRUE(v.failed);
    EXPECT_EQ(v.log, std::vector<std::string>{"There is no finished HD Textures import."});
    EXPECT_TRUE(file_exists(path_join({f.game, "amber_data", "sys", "amber_imgu.win32.bin"})));
    EXPECT_FALSE(file_exists(path_join({f.hd, "discarded.txt"})));
}

TEST(HdRemove, DiscardGoesOnAfterAFailedDelete) {
    Remove_Fixture f;
    f.project(f.hd);
    // Deletes under amber_data/sys are refused; the zone original must still go.
    fs_fail_under(path_join({f.game, "amber_data", "sys"}));
    Task_View v = f.run(hd_discard_task, "Discard Old Assets");
    // Cleared right after the run, so that the checks and the fixture's clean-up can read and
    // delete.
    fs_fail_under("");
    EXPECT_TRUE(v.failed);
    std::string sys_file = path_join({f.game, "amber_data", "sys", "amber_imgu.win32.bin"});
    EXPECT_TRUE(has_line(v, "Could not delete " + sys_file + ": refused by the test hook"));
    EXPECT_FALSE(file_exists(path_join({f.game, "amber_data", "zone", "amber_z002u_img.win32.bin"})));
    std::string marker;
    ASSERT_TRUE(fs_read(path_join({f.hd, "discarded.txt"}), marker));
    // The refused file is not listed, so discarded.txt names only files that are really gone.
    EXPECT_EQ(marker.find(sys_file), std::string::npos);   // only what was deleted
}

// Only the launcher's own leftovers of a stopped import: the uninstall
// settles the swap, then deletes what is left of the HD Project; a player's
// own copy of an HD folder beside it stays as it is.
TEST(HdRemove, UninstallSeesWhatAStoppedImportLeft) {
    // .old holds the player's notes and has no record, so the uninstall must leave it whole.
    Remove_Fixture f;
    f.project(f.hd + ".old");
    f.gui(f.hd + ".old");
    f.put(path_join({f.hd + ".old", "MY_NOTES.txt"}), "the player's");
    f.project(f.hd + ".old-2");
    f.gui(f.hd + ".old-2");
    const std::string aside = path_join({f.game, "amber_data_hd_work.out"});
    fs_make_dirs(path_join({aside, "sys"}));
    Made_Folder backup{Made_Kind::Backup, f.hd + ".old-2", f.hd, {}};
    // The carry list names the GUI files that settling this backup moves into the HD folder. That
    // is why hash_database.txt ends up there.
    for (std::string_view name : hd_gui_carry) backup.carry.emplace_back(name);
    ASSERT_TRUE(made_record(backup));
    // A recorded set-aside output folder from a stopped import, deleted by the uninstall.
    ASSERT_TRUE(made_record({Made_Kind::Backup, aside, path_join({f.game, "amber_data_hd_work", "out"}), {}}));
    Task_View v = f.run(hd_uninstall_task, "Uninstall HD Project");
    EXPECT_FALSE(v.failed);
    EXPECT_TRUE(has_line(v, "The HD Project is uninstalled: as if it had never been imported."));
    EXPECT_FALSE(fs_is_dir(f.hd + ".old-2"));
    EXPECT_FALSE(fs_is_dir(aside));
    EXPECT_TRUE(file_exists(path_join({f.hd, "hd_textures", "hash_database.txt"})));
    EXPECT_TRUE(hd_gui_imported());
    EXPECT_TRUE(file_exists(path_join({f.hd + ".old", "MY_NOTES.txt"})));
    EXPECT_TRUE(file_exists(path_join({f.hd + ".old", "sys", "amber_imgu.win32.bin"})));
    // Every record is settled, so nothing is left for a later run.
    EXPECT_TRUE(made_list().empty());
}

// "Quillmarsh.cfg" follows each task: the HD folder's line stays after
// Discard (the game needs the folder now) and goes with the uninstall.
TEST(HdRemove, DiscardAndUninstallRewriteTheGameConfiguration) {
    Remove_Fixture f;
    Temp_Dir exe;
    // The configuration file is written beside the exe folder, here a temporary one.
    paths_set_exe_dir(exe.path);
    const std::string cfg = path_join({exe.path, "Quillmarsh.cfg"});
    const std::string line = "ZQR_HD_DIR=" + f.hd + "\n";
    f.project(f.hd);
    // Each step names a task and whether its configuration must still hold the HD folder's line.
    struct Step { Task_Proc proc; const char* name; bool hd_line; };
    for (const Step& s : {Step{hd_discard_task, "Discard Old Assets", true},
                          Step{hd_uninstall_task, "Uninstall HD Project", false}}) {
        // A stale file before each task shows that the task rewrites it whole.
        fs_write(cfg, "stale\n");
        Task_View v = f.run(s.proc, s.name);
        EXPECT_FALSE(v.failed) << s.name;
        std::string text;
        fs_read(cfg, text);
        // After each task the file equals cfg_text(), which is built from the current settings.
        EXPECT_EQ(text, cfg_text()) << s.name;
        EXPECT_EQ(text.find(line) != std::string::npos, s.hd_line) << s.name << "\n" << text;
    }
    // Cleared so that later tests do not write into the temporary exe folder.
    paths_set_exe_dir("");
}
