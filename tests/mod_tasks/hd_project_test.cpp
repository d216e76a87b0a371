// The HD Project texture import: its refusals and rules, run as the task
// "HD Textures" over a fixture game folder, and the small rules it judges
// the mod's tools by.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/kt_system/clock.h"
#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/format.h"
#include "launcher/core/parse_int.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/task.h"
#include "launcher/mods/filelist.h"
#include "launcher/mods/hd.h"
#include "launcher/mod_tasks/hd_project.h"
#include "launcher/mod_tasks/hd_remove.h"
#include "launcher/mod_tasks/mod_import.h"
#include "tests/mods/filelist_fixture.h"
#include "tests/support/zip_maker.h"
#include "tests/mod_tasks/import_run.h"
#include "tests/support/data_folder.h"

#include "tests/mod_tasks/hd_project_fixture.h"

namespace {

// Shared by racing_clock and never reset, so it only grows across the cases that install that
// hook; atomic, so a read and an advance each stay whole if the hook is called from more than one
// thread.
std::atomic<int64_t> fake_now{0};
// Time stands still until the file `race_after` exists (the tool writes it
// once it has said its first line), then runs ten minutes a look: the
// time-out comes at once, however slowly the tool started.
std::string race_after;
// Clock hook installed by ToolCheckRefusesAToolThatMisbehaves for its hang case: it returns the
// frozen value while the marker file is missing, and otherwise adds one step and returns the new
// value.
int64_t racing_clock() {
    File_Info info;
    // With race_after empty the stat is skipped, so every call advances the clock.
    if (!race_after.empty() && !fs_stat(race_after, info)) return fake_now;
    return fake_now += 600000000000;
}

}  // namespace


// Each case starts from a fresh fixture, writes the archive, applies its arrange step, then runs
// the import. It expects a failure, the exact log line, no HD folder left looking like a finished
// import, and no escaped x.dds.
TEST(HdProject, Refusals) {
    using Members = std::vector<Zip_Member>;
    // Copy of the project's members minus every member whose name matches exactly, case included.
    auto without = [](const char* name) {
        Members m = project_members();
        m.erase(std::remove_if(m.begin(), m.end(), [&](const Zip_Member& z) { return z.name == name; }), m.end());
        return m;
    };
    // Renames the matching members and keeps their content. The voices case uses it to show that a
    // tool stored under different letter case is still found: that case fails only on the missing
    // voice archive.
    auto renamed = [](const char* from, const char* to) {
        Members m = project_members();
        for (Zip_Member& z : m)
            if (z.name == from) z.name = to;
        return m;
    };
    Members no_textures = without("Textures/z002/a.dds");
    // The first member is dropped as well. The expected line still names textures/, so the
    // textures check is judged before any tool check.
    no_textures.erase(no_textures.begin());   // and no efsgtool.exe either
    Members climbing = project_members();
    // A member whose path climbs back out of textures; the import must refuse it before writing it
    // anywhere.
    climbing.push_back({"textures/../x.dds", "out"});
    // Held as a string so that it can be joined into the expected messages below.
    const std::string page(hd_project_page);
    // The arrange step may be nullptr, meaning nothing to set up. The line is compared whole
    // against each log entry, not as a prefix.
    struct Case {
        const char* what;
        std::string zip;   // the archive's bytes
        std::function<void(Project_Fixture&)> arrange;
        std::string line;  // the log's line after "HD Project.zip" or in full
    };
    const Case cases[] = {
        {"no game folder", make_zip(project_members()),
         [](Project_Fixture&) { settings_edit([](Settings& s) { s.game_dir.clear(); }); },
         "Choose the EMBERFALL SAGA folder first (Home)."},
        {"old assets discarded", make_zip(project_members()),
         [](Project_Fixture& f) {
             // A marker plus discarded.txt makes the game folder look like a finished import whose
             // originals were deleted. That state must stop a new import before any work starts.
             f.put(path_join({f.game, "amber_data_hd", "quillmarsh_hd.txt"}), "zip=a.zip\n");
             f.put(path_join({f.game, "amber_data_hd", "discarded.txt"}), "# deleted\n");
         },
         "The game's original archives were discarded (Discard Old Assets): an import needs them. Have Steam restore "
         "them (Properties > Installed Files > Verify integrity of game files), then Import again."},
        {"not a ZIP", "PK but nothing more", nullptr, "HD Project.zip is not a ZIP file (or it is damaged)."},
        {"no textures, even with a member missing", make_zip(no_textures), nullptr,
         "HD Project.zip is not the EF SAGA HD Project's ZIP (it has no textures/). Get it with Get, from " + page + "."},
        {"a tool missing", make_zip(without("SupportFiles/EFSAGA_ModelsHD.exe")), nullptr,
         "HD Project.zip is not the EF SAGA HD Project's ZIP (it has no SupportFiles/EFSAGA_ModelsHD.exe). Get it with "
         "Get, from " + page + "."},
        {"the game lacks an archive of the voices", make_zip(renamed("SupportFiles/efsgtool.exe", "supportfiles/EFSGTOOL.EXE")),
         [](Project_Fixture& f) { fs_remove_file(path_join({f.game, "amber_data", "sys", "filelist_scru.win32.bin"})); },
         "The game has no amber_data/sys/filelist_scru.win32.bin (English voices)."},
        {"Japanese voices", make_zip(project_members()),
         [](Project_Fixture&) { settings_edit([](Settings& s) { s.voice_japanese = true; }); },
         "The game has no amber_data/sys/filelistc.win32.bin (Japanese voices)."},
        {"a member climbs out", make_zip(climbing), nullptr,
         "The ZIP has a file outside its folder (textures/../x.dds): not the mod's ZIP."},
        {"the tool does not run", make_zip(project_members()), nullptr, "The mod's efsgtool.exe does not run here."},
    };
    // A new fixture each pass, so settings edits and removed files from one case do not reach the
    // next.
    for (const Case& c : cases) {
        Project_Fixture f;
        // Writes the bytes under the name "HD Project.zip"; that name opens the expected log
        // lines.
        std::string path = f.archive("HD Project.zip", c.zip);
        if (c.arrange) c.arrange(f);
        Task_View v = import_archive(path);
        EXPECT_TRUE(v.failed) << c.what;
        // The last log line is printed on failure, because that is where a refusal usually ends
        // up.
        EXPECT_NE(std::find(v.log.begin(), v.log.end(), c.line), v.log.end()) << c.what << "\n" << v.log.back();
        // Fails only for an HD folder with a marker and no discarded.txt, a finished import. The
        // discarded.txt term lets the case that arranged such a folder itself pass.
        EXPECT_FALSE(fs_is_dir(path_join({f.game, "amber_data_hd"})) &&
                     file_exists(path_join({f.game, "amber_data_hd", "quillmarsh_hd.txt"})) &&
                     !file_exists(path_join({f.game, "amber_data_hd", "discarded.txt"})))
            << c.what;
        // Checked in both the work folder and the fixture's root, so the climbing member counts as
        // written wherever it might have landed.
        EXPECT_FALSE(file_exists(path_join({f.work, "x.dds"})) || file_exists(path_join({f.dir.path, "x.dds"})));
    }
}

// Each row gives the free bytes needed for a ZIP of `wanted` bytes when `unpacked` bytes from an
// earlier run are already on disk.
TEST(HdProject, RoomRule) {
    struct Case {
        uint64_t wanted, unpacked, need;
    };
    // The rows agree with this rule: the larger of 25 GB and the ZIP's size, less what is already
    // unpacked, counting at most 12.5 GB of that. For example, row three gives 25 − 12.5 = 12.5
    // GB, and row four gives 40 − 5 = 35 GB.
    const Case cases[] = {
        {20000000000, 0, 25000000000},            // nothing unpacked yet
        {20000000000, 10000000000, 15000000000},  // an earlier run's files count
        {20000000000, 13000000000, 12500000000},  // at most 12.5 GB of them
        {40000000000, 5000000000, 35000000000},   // a bigger ZIP needs what its unpacking writes
    };
    // Both inputs are printed on a mismatch, since a wrong row shows up only as a number.
    for (const Case& c : cases) EXPECT_EQ(hd_room_needed(c.wanted, c.unpacked), c.need) << c.wanted << " " << c.unpacked;
}

TEST(HdProject, NotEnoughRoomKeepsWhatAnEarlierRunUnpacked) {
    // Run once with no earlier files and once with a file left in the work folder, so the
    // refusal's clean-up is seen in both states.
    for (bool earlier : {false, true}) {
        Project_Fixture f;
        std::string path = f.archive("HD Project.zip", make_zip(project_members()));
        // 4000 bytes of earlier work barely lowers the need, so the message still reads about 25
        // GB.
        if (earlier) f.put(path_join({f.work, "Textures", "z002", "a.dds"}), std::string(4000, 'd'));
        // Every free-space query now reports 14 GB, below the 25 GB needed, so the room check
        // refuses whatever the disk really holds.
        fs_set_free_space_hook([](std::string_view, uint64_t& bytes) {
            bytes = 14000000000;
            return true;
        });
        Task_View v = import_archive(path);
        EXPECT_TRUE(v.failed);
        std::string want = "Not enough room: the import needs about 25 GB free on the disk of " + f.work +
                           " while it runs, and there are 14.0 GB. Free some space and Import again.";
        EXPECT_NE(std::find(v.log.begin(), v.log.end(), want), v.log.end()) << v.log.front();
        // With nothing unpacked before, no work folder is made at all. With earlier files, the
        // folder stays.
        EXPECT_EQ(fs_is_dir(f.work), earlier);
        if (earlier) {
            EXPECT_TRUE(file_exists(path_join({f.work, "Textures", "z002", "a.dds"})));
            EXPECT_EQ(v.log.back(), "The files unpacked from the ZIP were kept in " + f.work +
                                        ": the next Import goes on from them (delete that folder to free the space).");
        }
    }
}

// Judges one run of the texture tool from its exit code and whether it used a list.
TEST(HdProject, ToolRunsThatCount) {
    struct Case {
        int64_t code;
        bool list_used, done;
    };
    // The rows agree with this rule: codes 1 to 1000 count; 0 counts only when a list was used;
    // 1001, −1 and the all-ones 32-bit value never count.
    const Case cases[] = {
        {0, false, false}, {0, true, true},       {1, false, true},      {1000, false, true},
        {1001, false, false}, {-1, false, false}, {-1, true, false},     {0xFFFFFFFF, false, false},
    };
    // Code and flag are printed, since the rows differ only in these.
    for (const Case& c : cases) EXPECT_EQ(hd_texture_done(c.code, c.list_used), c.done) << c.code << " " << c.list_used;
}

// "w.x" passes, so one dot is allowed, while "x..y" fails like "..". Empty names, slashes,
// backslashes and a colon are refused too.
TEST(HdProject, ModelIdsThatMayBecomePaths) {
    for (const char* ok : {"c201", "n001a", "w.x"}) EXPECT_TRUE(hd_model_id_ok(ok)) << ok;
    for (const char* bad : {"", "a/b", "a\\b", "C:x", "..", "x..y"}) EXPECT_FALSE(hd_model_id_ok(bad)) << bad;
}

// utf8_head keeps at most n bytes and steps back to the start of any character that would be
// split. Row one: byte 600 is the first byte of é, so only the 599 a's remain. Row two: "b" fills
// byte 600 exactly and € starts after it, so all 600 bytes stay.
TEST(HdProject, ExcerptEndsOnAWholeCharacter) {
    const std::string a599(599, 'a');
    EXPECT_EQ(utf8_head(a599 + "\xC3\xA9" + "b", 600), a599);        // é would be cut
    EXPECT_EQ(utf8_head(a599 + "b\xE2\x82\xAC", 600), a599 + "b");   // ends right before €
    // A 3-byte € after one byte would keep only two of its bytes at a limit of 3, so only "a" is
    // left.
    EXPECT_EQ(utf8_head("a\xE2\x82\xAC", 3), "a");
    EXPECT_EQ(utf8_head("short", 600), "short");
}

// hd_pair_ok reads a list and its archive, and fails when an entry reaches past the archive's end.
// It puts the entry's name in *why.
TEST(HdProject, RepackedPairMustHoldItsEntries) {
    Project_Fixture f;
    std::string list = path_join({f.dir.path, "filelist.bin"}), archive = path_join({f.dir.path, "archive.bin"});
    // The entry names in the list's text are separated by NUL bytes, each after its own fields.
    std::string lines = std::string("0:10:10:a.trb") + '\0' + "1:20:20:b.imgb" + '\0';
    f.put(list, fixture_list({lines}, {{0, 0, 0}, {0, 0, 14}}));
    std::string why;
    f.put(archive, std::string(2048 + 0x20, 'x'));
    EXPECT_TRUE(hd_pair_ok(list, archive, &why)) << why;
    // One byte shorter than the size that passed: the second entry, b.imgb, now ends past the
    // archive.
    f.put(archive, std::string(2048 + 0x1F, 'x'));
    EXPECT_FALSE(hd_pair_ok(list, archive, &why));
    EXPECT_EQ(why, "b.imgb lies past the end of archive.bin");
    // A file that is not a list fails too; the reason is not checked here.
    f.put(list, "not a list");
    EXPECT_FALSE(hd_pair_ok(list, archive, &why));
}

// ---- Whole imports over a small game install, the mod's programs played
// by the fake tool ----



TEST(HdProject, WhatAnImportPutsInTheHdFolder) {
    // The three archives that a zone import rebuilds; a model import rebuilds the two below.
    const std::vector<std::string> zone_files = {"sys/amber_imgu.win32.bin", "sys/filelistu.win32.bin",
                                                 "zone/amber_z002u_img.win32.bin"};
    const std::vector<std::string> model_files = {"sys/amber_scru.win32.bin", "sys/filelist_scru.win32.bin"};
    struct Case {
        const char* what;
        std::string environments, npcs, texture_tool;
        // When zones is −1, models is −1 as well, and files is empty.
        int zones, models;   // -1: the import fails
        std::vector<std::string> files;
    };
    // Adds the import's marker and sorts the result to compare it with files_below.
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        a.push_back("quillmarsh_hd.txt");
        std::sort(a.begin(), a.end());
        return a;
    };
    // The list lines show that letter case, leading spaces, "; " and "#" remarks, and words after
    // the id do not matter, and that repeated ids count once. The texture tool's exit code is
    // judged as in ToolRunsThatCount.
    const Case cases[] = {
        {"zones only", "; zones\nz2\n", "", "act\nexit 1\n", 1, 0, plus(zone_files, {})},
        {"models only", "", "N n001\n", "act\nexit 1000\n", 0, 1, plus(model_files, {})},
        {"both", "Z2\n", "  N   n001  \n#: a remark\n", "act\nexit 7\n", 1, 1, plus(zone_files, model_files)},
        {"each zone and model once, however often listed", "Z2\nz2\nZ2 again\n", "N n001\nn n001\n",
         "act\nexit 7\n", 1, 1, plus(zone_files, model_files)},
        {"no tool run counts (0 without a list)", "Z2\n", "N n001\n", "act\n", -1, -1, {}},
#ifdef _WIN32
        // Elsewhere a process's exit code has only 8 bits: 1001 and -1 come
        // back as codes that count.
        {"no tool run counts (1001)", "Z2\n", "N n001\n", "act\nexit 1001\n", -1, -1, {}},
        {"no tool run counts (-1)", "Z2\n", "N n001\n", "act\nexit -1\n", -1, -1, {}},
#endif
        {"nothing listed", "", "", "act\nexit 1\n", -1, -1, {}},
    };
    // Game_Fixture sets up a small game install and a fake tool that plays each scenario in place
    // of the mod's programs.
    for (const Case& c : cases) {
        Game_Fixture f;
        std::string path = f.archive("HD Project.zip", whole_project_zip(c.environments, c.npcs, c.texture_tool));
        Task_View v = import_archive(path);
        // For a failing case, only these checks apply: the failure, the line, and that no HD
        // folder was created.
        if (c.zones < 0) {
            EXPECT_TRUE(v.failed) << c.what << "\n" << all_lines(v);
            EXPECT_TRUE(logged(v, "No texture could be put in (see the import log): nothing was changed.")) << c.what;
            EXPECT_FALSE(fs_is_dir(f.hd)) << c.what;
            continue;
        }
        // ASSERT here, since the checks below read files that exist only after a success; the
        // tool's log is printed to show why it failed.
        ASSERT_FALSE(v.failed) << c.what << "\n" << all_lines(v) << f.tool_log();
        EXPECT_EQ(files_below(f.hd), c.files) << c.what;
        EXPECT_EQ(v.log.back(), fmt("HD Textures imported: %d zones and %d models, in %s. HD Textures is On.", c.zones,
                                    c.models, f.hd));
        std::string marker;
        fs_read(path_join({f.hd, "quillmarsh_hd.txt"}), marker);
        // The marker records the ZIP's name and full path, the region letter, and the counts that
        // the final log line reports.
        EXPECT_EQ(marker, fmt("# EF SAGA HD Project, imported by Quillmarsh's launcher (Features & Mods > HD Textures)\n"
                              "zip=HD Project.zip\nzip_path=%s\nregion=u\nzones=%d\nmodels=%d\n",
                              path, c.zones, c.models))
            << c.what;
        // The fixture's c201 model differs from the original, so the import leaves it and says so;
        // the check at the end of the loop shows the content unchanged.
        EXPECT_TRUE(logged(v, "The main characters' models are not the original ones (another mod's?): they are left as "
                              "they are."));
        // After a success the work folder is gone, since nothing is left to resume.
        EXPECT_FALSE(fs_is_dir(f.work)) << c.what;
        EXPECT_TRUE(settings_copy().hd);
        // The rebuilt archives read back as the game reads them.
        if (c.zones > 0) {
            // pair_files maps each entry name of a list/archive pair to its bytes. The zone's own
            // list is an entry of the sys archive, so it is read through that map.
            auto img = pair_files(path_join({f.hd, "sys", "filelistu.win32.bin"}),
                                  path_join({f.hd, "sys", "amber_imgu.win32.bin"}));
            // An entry that the import does not replace is carried into the rebuilt archive byte
            // for byte.
            EXPECT_EQ(img["zone/other.bin"], "kept as it is");
            auto zone = pair_members(img["zone/filelist_z002u.win32.bin"], path_join({f.hd, "zone", "amber_z002u_img.win32.bin"}));
            EXPECT_EQ(zone["bg/loc006/block123/bin/block123.win32.trb"], "HD trb z2") << c.what;
            EXPECT_EQ(zone["bg/loc006/block123/bin/block123.win32.imgb"], "HD imgb z2") << c.what;
        }
        if (c.models > 0) {
            auto scr = pair_files(path_join({f.hd, "sys", "filelist_scru.win32.bin"}),
                                  path_join({f.hd, "sys", "amber_scru.win32.bin"}));
            EXPECT_EQ(scr["chr/npc/n001/bin/n001.win32.trb"], "HD trb n001") << c.what;
            EXPECT_EQ(scr["chr/npc/n001/bin/n001.win32.imgb"], "HD imgb n001") << c.what;
            // c201's entry still holds the fixture's altered content.
            EXPECT_EQ(scr["chr/pc/c201/bin/c201.win32.trb"], "not the original size") << c.what;
        }
    }
}

// previous_hd leaves an HD folder with HD Fonts and GUI files. A new import must carry those into
// the folder that it puts in place.
TEST(HdProject, TheHdFontsAndGuiTexturesGoAlong) {
    Game_Fixture f;
    f.previous_hd();
    std::string path = f.archive("HD Project.zip", whole_project_zip("Z2\n", ""));
    Task_View v = import_archive(path);
    ASSERT_FALSE(v.failed) << all_lines(v);
    EXPECT_EQ(files_below(f.hd),
              (std::vector<std::string>{"hd_textures/hash_database.txt", "quillmarsh_hd.txt", "quillmarsh_hd_gui.txt",
                                        "sys/amber_imgu.win32.bin", "sys/filelistu.win32.bin",
                                        "zone/amber_z002u_img.win32.bin"}));
    // The project's marker names the new ZIP, while the GUI marker, read with true, still names
    // the earlier fonts archive.
    EXPECT_EQ(hd_info("zip", false), "HD Project.zip");
    EXPECT_EQ(hd_info("archive", true), "fonts.rar");
}

// The new HD folder cannot be put in place: the old one stays in use with
// its HD Fonts and GUI textures, and the new one is not thrown away.
TEST(HdProject, AFailedFinalRenameKeepsTheOldHdFolder) {
    // hd_swap_fail_for_test(true) makes the final swap of folders fail after everything else has
    // been built.
    Game_Fixture f;
    f.previous_hd();
    hd_swap_fail_for_test(true);
    std::string path = f.archive("HD Project.zip", whole_project_zip("Z2\n", "N n001\n"));
    Task_View v = import_archive(path);
    EXPECT_TRUE(v.failed);
    EXPECT_TRUE(logged(v, "Cannot move the new archives to " + f.hd + ".")) << all_lines(v);
    // Exactly the earlier folder's files, so nothing of the new build leaked into it.
    EXPECT_EQ(files_below(f.hd),
              (std::vector<std::string>{"hd_textures/hash_database.txt", "quillmarsh_hd.txt", "quillmarsh_hd_gui.txt",
                                        "sys/amber_imgu.win32.bin"}));
    EXPECT_EQ(hd_info("zip", false), "old.zip");
    // The built folder waits under work/out for the next try.
    std::string staging = path_join({f.work, "out"});
    EXPECT_TRUE(file_exists(path_join({staging, "quillmarsh_hd.txt"})));
    EXPECT_TRUE(file_exists(path_join({staging, "zone", "amber_z002u_img.win32.bin"})));
    EXPECT_TRUE(file_exists(path_join({f.work, "Textures", "z002", "a.dds"})));   // the ZIP's files stay for a retry
    EXPECT_FALSE(file_exists(path_join({f.work, "filelist_scru.win32.bin"})));    // the rest is cleaned
}

TEST(HdProject, AFailedImportKeepsTheUnpackedZipForTheNextOne) {
    Game_Fixture f;
    std::string path = f.archive("HD Project.zip", whole_project_zip("Z2\n", ""));
    // Every write under work/out/sys fails, so the build fails after the ZIP has been unpacked.
    fs_fail_under(path_join({f.work, "out", "sys"}));
    Task_View v = import_archive(path);
    EXPECT_TRUE(v.failed);
    EXPECT_EQ(v.log.back(), "The files unpacked from the ZIP were kept in " + f.work +
                                ": the next Import goes on from them (delete that folder to free the space).");
    std::vector<std::string> left = files_below(f.work);
    // Files under out/ are left out of the comparison; the expected list names only the ten files
    // unpacked from the ZIP.
    left.erase(std::remove_if(left.begin(), left.end(), [](const std::string& p) { return p.starts_with("out/"); }),
               left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Data/LoadHDEnvironments.txt", "Data/LoadHDNPCs.txt", "Data/LoadHDPCs.tx1",
                                              "Data/LoadHDPCs.tx3", "SupportFiles/EFSAGA_HDProject.exe",
                                              "SupportFiles/EFSAGA_HDProject.exe.scenario",
                                              "SupportFiles/EFSAGA_ModelsHD.exe", "SupportFiles/efsgtool.exe",
                                              "SupportFiles/efsgtool.exe.scenario", "Textures/z002/a.dds"}));
    // An empty path removes the failure hook. The second import then reuses all ten unpacked files
    // and succeeds.
    fs_fail_under("");
    v = import_archive(path);
    EXPECT_FALSE(v.failed) << all_lines(v);
    EXPECT_TRUE(logged(v, "10 of the ZIP's 10 files were already unpacked (an earlier import's): kept.")) << all_lines(v);
}

TEST(HdProject, ToolCheckRefusesAToolThatMisbehaves) {
    struct Case {
        const char* what;
        std::string scenario;
        std::string said;   // "" : no "What it said" line
    };
    // The expected excerpt is the 599 a's, cut as utf8_head cuts.
    const std::string long_text = std::string(599, 'a') + "\xC3\xA9\xC3\xA9";   // byte 600 is inside the first é
    // Each scenario drives the fake efsgtool's answer to the launcher's check run: a wrong banner,
    // silence, exit 1, an over-long banner, or a banner then a hang.
    const Case cases[] = {
        {"no banner", "on - banner efsgtool 0.9\non - exit 0\n", "What it said: efsgtool 0.9"},
        {"no output", "on - exit 0\n", ""},
        {"exit 1 without banner", "on - banner usage: efsgtool -x|-i|-c\non - exit 1\n",
         "What it said: usage: efsgtool -x|-i|-c"},
        {"a long answer", "on - banner " + long_text + "\non - exit 0\n", "What it said: " + std::string(599, 'a')},
        {"a hang after the banner", "on - banner EFSG extract/repack tool\non - write STARTED yes\non - hang 60000\n",
         "What it said: EFSG extract/repack tool"},
    };
    for (const Case& c : cases) {
        Game_Fixture f;
        // The destructor runs at the end of each pass, so the clock hook and race_after never
        // reach the next case or other tests.
        struct Clock_Reset {
            ~Clock_Reset() {
                clock_set_hook(nullptr);
                race_after.clear();
            }
        } reset;
        std::string scenario = c.scenario;
        // Only the hang case holds STARTED. The word is swapped for a file path that the tool
        // writes after its banner, and the racing clock is installed.
        if (size_t at = scenario.find("STARTED"); at != std::string::npos) {
            race_after = path_join({f.dir.path, "started"});
            // 7 is the length of "STARTED".
            scenario.replace(at, 7, race_after);
            clock_set_hook(racing_clock);
        }
        std::string path = f.archive("HD Project.zip", whole_project_zip("Z2\n", "", "act\nexit 1\n", scenario));
        Task_View v = import_archive(path);
        EXPECT_TRUE(v.failed) << c.what;
        EXPECT_TRUE(logged(v, "The mod's efsgtool.exe does not run here.")) << c.what << "\n" << all_lines(v);
        bool said = false;
        // "What it said" must appear exactly when an excerpt is expected; "no output" must log
        // none.
        for (const std::string& l : v.log) said = said || l.starts_with("What it said");
        EXPECT_EQ(said, !c.said.empty()) << c.what;
        if (!c.said.empty()) {
            EXPECT_TRUE(logged(v, c.said)) << c.what << "\n" << all_lines(v);
        }
        // A refused tool check creates no HD folder.
        EXPECT_FALSE(fs_is_dir(f.hd));
    }
}

TEST(HdProject, TheArchiveToolsAnswersAreJudged) {
    struct Case {
        const char* what;
        std::string scenario, line;
    };
    // Each scenario adds one failing step to ok_tool: -i (put a member into an archive) or -c
    // (pack one again). "-c writes no list" is built without ok_tool.
    const Case cases[] = {
        {"-i refuses a member", std::string(ok_tool) + "on -i exit 3\n",
         "efsgtool could not put bg\\loc006\\block123\\bin\\block123.win32.trb into amber_z002u_img.win32.bin (exit 3; "
         "see the import log)."},
        {"-i writes a cut archive", std::string(ok_tool) + "on -i cut\n",
         "efsgtool wrote a damaged amber_z002u_img.win32.bin (bg/loc006/block123/bin/block123.win32.trb lies past the "
         "end of amber_z002u_img.win32.bin): nothing was changed."},
        {"-c fails", std::string(ok_tool) + "on -c exit 1\n", "efsgtool could not pack amber_scr again (see the import log)."},
        {"-c writes no list", "on - banner EFSG extract/repack tool\non - exit 0\non -c exit 0\nact\n",
         "efsgtool could not pack amber_scr again (see the import log)."},
        {"-c writes a cut archive", std::string(ok_tool) + "on -c cut\n",
         "efsgtool could not pack amber_scr again (see the import log)."},
    };
    for (const Case& c : cases) {
        Game_Fixture f;
        // An earlier HD folder exists, so each failure must leave it in use.
        f.previous_hd();
        std::string path = f.archive("HD Project.zip", whole_project_zip("Z2\n", "N n001\n", "act\nexit 1\n", c.scenario));
        Task_View v = import_archive(path);
        EXPECT_TRUE(v.failed) << c.what;
        EXPECT_TRUE(logged(v, c.line)) << c.what << "\n" << all_lines(v);
        // The marker still names the earlier ZIP, and the GUI file below it remains.
        EXPECT_EQ(hd_info("zip", false), "old.zip") << c.what;   // the HD folder in use is untouched
        EXPECT_TRUE(file_exists(path_join({f.hd, "hd_textures", "hash_database.txt"}))) << c.what;
    }
}

TEST(HdProject, ModelNamesFromTheListsStayInsideTheWorkFolder) {
    Game_Fixture f;
    // Two of the three listed names would reach outside the work folder or split into folders;
    // only n001 may be used.
    std::string path = f.archive("HD Project.zip", whole_project_zip("", "N ..\\..\\..\\evil\nN n001\nN a/b\n"));
    Task_View v = import_archive(path);
    ASSERT_FALSE(v.failed) << all_lines(v);
    EXPECT_TRUE(logged(v, "Left out the model ..\\..\\..\\evil of the mod's lists: it is not a model name."));
    EXPECT_TRUE(logged(v, "Left out the model a/b of the mod's lists: it is not a model name."));
    // The count holds only n001.
    EXPECT_EQ(hd_info("models", false), "1");
    // The tool's log never holds "evil", so the dropped name reached no command line.
    EXPECT_EQ(f.tool_log().find("evil"), std::string::npos);   // never handed to a tool
}

