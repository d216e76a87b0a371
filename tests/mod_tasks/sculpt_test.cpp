// Body Sculpting: the state and answers of the sliders, and the model text
// made by running a mod-shaped batch file through the interpreter.
#include <gtest/gtest.h>

#include <functional>

#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/mods/hd_models.h"
#include "launcher/mods/sculpt.h"
#include "launcher/mod_tasks/model_tasks.h"
#include "tests/mod_tasks/model_game_fixture.h"
#include "tests/support/data_folder.h"

namespace {

// Reads a fixture from tests/mod_tasks/fixtures in the source tree named by QM_SOURCE_DIR; a
// failed read is recorded against the file's name and the test goes on with the text as it stands.
std::string fixture(std::string_view name) {
    std::string text;
    EXPECT_TRUE(fs_read(path_join({env_get("QM_SOURCE_DIR"), "tests", "mod_tasks", "fixtures", name}), text)) << name;
    return text;
}

// The Kestrel batch file in the data folder's "mod_src/sculpt", and an
// HD Models+ "Data" folder holding the two Ultimate lists.
struct Sculpt_Mod : Data_Folder {
    // The Ultimate lists go to <data>/sculpt/work/Data, the folder the tests hand to
    // sculpt_models.
    std::string data_dir = data_path({"sculpt", "work", "Data"});
    // An empty batch means the shipped Kestrel fixture; the failure cases pass an edited copy
    // instead.
    explicit Sculpt_Mod(std::string_view batch = {}) {
        std::string bat = batch.empty() ? fixture("kestrel_sculpt.bat") : std::string(batch);
        EXPECT_TRUE(fs_make_dirs(data_path({"mod_src", "sculpt"})));
        EXPECT_TRUE(fs_write(data_path({"mod_src", "sculpt", "SAGA Kestrel Body Sculpting.bat"}), bat));
        EXPECT_TRUE(fs_make_dirs(data_dir));
        // This list mixes CRLF endings, leading spaces, a tab, a ";" comment line and
        // "Mesh_"/"MESH_" prefixes. The expected text at the next test's check has the comment
        // line dropped, the indentation gone and every prefix written "mesh_", giving MESHES=3.
        EXPECT_TRUE(fs_write(path_join({data_dir, "X_Kestrel2.txt"}),
                             "; Ultimate Kestrel\r\nMODEL c201\r\n  Mesh_Body 1.0\r\n\tMESH_Hair 0.5\r\n;x\r\nMODEL c001\r\nMesh_Face 1.0"));
        // The "Normal Hair" list, with LF endings; its one mesh comes out CRLF-ended as
        // "mesh_Hair_Short 1.0" with MESHES=1.
        EXPECT_TRUE(fs_write(path_join({data_dir, "x_kestrel_hair2.txt"}), "MODEL c201\nMesh_Hair_Short 1.0\n"));
        // Written so that a list the batch file does not name is present: sculpt_models still
        // returns only two files.
        EXPECT_TRUE(fs_write(path_join({data_dir, "X_Kestrel1.txt"}), "not read by the batch file"));
    }
};

// The game, HD Models+ with the fake tool and the Kestrel batch file.
bool sculpt_game(Model_Game& g, const std::string& scenario = "input\nmodels c201 c001\n") {
    // The imported X_Kestrel2.txt here has no hair line, unlike Sculpt_Mod's, so an applied
    // Kestrel text ends with MESHES=2. The && chain stops at the first failing step and returns
    // false.
    std::string dir = data_path({"mod_src", "sculpt"});
    return g.make_game() &&
           g.hd_mod(scenario, {{"X_Kestrel2.txt", "MODEL c201\r\n  Mesh_Body 1.0\r\n;x\r\nMODEL c001\r\nMesh_Face 1.0"},
                               {"x_kestrel_hair2.txt", "MODEL c201\nMesh_Hair_Short 1.0\n"},
                               {"X_Kestrel1.txt", "the model list"}}) &&
           fs_make_dirs(dir) && fs_write(path_join({dir, "SAGA_Sculpting.bin"}), "sculpting data") &&
           fs_write(path_join({dir, "SAGA Kestrel Body Sculpting.bat"}), fixture("kestrel_sculpt.bat"));
}

// sculpt_work({}) is the work folder itself, which the messages' "{work}" stands for.
std::string sculpt_work(std::initializer_list<std::string_view> parts) { return work_path("sculpt", parts); }

}  // namespace

// A row reads each 0 as 5, so both an all-zero row and an all-five row count as "as is" and give
// "". A row that differs gives its eight digits; row 0 also gets a hair suffix, "h" by default.
// Example: row 2 is all zeros but [7]=9, giving "55555559".
TEST(Sculpt, StateFollowsSlidersAndTheHairVariant) {
    Settings s;
    EXPECT_EQ(sculpt_state(s, 0), "");
    s.sculpt[0] = {5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_EQ(sculpt_state(s, 0), "");
    // Row 0 is now 5,3,5,5,5,5,5,5: one slider off 5 is enough to give a state.
    s.sculpt[0][1] = 3;
    s.sculpt[2][7] = 9;
    EXPECT_EQ(sculpt_state(s, 0), "53555555h");
    EXPECT_EQ(sculpt_state(s, 1), "");
    EXPECT_EQ(sculpt_state(s, 2), "55555559");
    // A "Normal Hair" variant of the first character changes row 0 only.
    s.hd_models[0] = 4;   // "Ultimate, Normal Hair"
    // hd_models[0] = 4 switches row 0's suffix from "h" to "n"; row 2 has no suffix, so its state
    // stays the same.
    EXPECT_EQ(sculpt_state(s, 0), "53555555n");
    EXPECT_EQ(sculpt_state(s, 2), "55555559");
    // The answers are keyed by the batch file's question text in lower case. Row 2's zero hips
    // reads "5" and its eighth slider is the fur color. Nine entries are expected: the eight
    // sliders and the hair question.
    std::map<std::string, std::string> answers = sculpt_answers(s, 2);
    EXPECT_EQ(answers["select tarsa's fur color"], "9");
    EXPECT_EQ(answers["hips"], "5");
    EXPECT_EQ(answers["select the kestrel model with the (h)q hair or the (n)ormal hair"], "n");
    EXPECT_EQ(answers.size(), 9u);
}

TEST(Sculpt, ModShapedBatchFileEndsAtModifyModelWithTheModelText) {
    Sculpt_Mod mod;
    Settings s;
    // Traced into the text below: hips 7, legs 3, waist 0 read as 5, butt 5, bust 9, biceps 1,
    // arms 0 read as 5, neck 2.
    s.sculpt[0] = {7, 3, 0, 5, 9, 1, 0, 2};
    // Only the two lists the batch file reads come back; X_Kestrel1.txt is not among them.
    std::map<std::string, std::string> files = sculpt_models(0, mod.data_dir);
    ASSERT_EQ(files.size(), 2u);
    // An empty message means the batch file ran to ModifyModel; the text is what it would hand the
    // models tool.
    Sculpt_Txt made = sculpt_make_txt(0, sculpt_answers(s, 0), files);
    EXPECT_EQ(made.message, "");
    EXPECT_EQ(made.text,
              "SCULPTING\r\nHips=7\r\nLegs=3\r\nWaist=5\r\nButt=5\r\nBust=9\r\nBiceps=1\r\nArms=5\r\nNeck=2\r\n"
              "MODEL c201\r\nmesh_Body 1.0\r\nmesh_Hair 0.5\r\nMODEL c001\r\nmesh_Face 1.0\r\nMESHES=3\r\n");
    // With a "Normal Hair" variant the file reads the other list.
    s.hd_models[0] = 2;
    // hd_models[0] = 2 turns the hair answer to "n", so the file reads x_kestrel_hair2.txt in
    // place of x_kestrel2.txt.
    made = sculpt_make_txt(0, sculpt_answers(s, 0), files);
    EXPECT_EQ(made.message, "");
    EXPECT_NE(made.text.find("MODEL c201\r\nmesh_Hair_Short 1.0\r\nMESHES=1\r\n"), std::string::npos) << made.text;
}

// Each case edits the first occurrence of a string in the shipped batch file. A string that is not
// found is reported, so a change to the fixture cannot silently turn a case into the unedited
// file.
TEST(Sculpt, MakeTxtFailures) {
    std::string bat = fixture("kestrel_sculpt.bat");
    auto edited = [&](std::string_view from, std::string_view to) {
        std::string t = bat;
        size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    struct Case {
        std::string batch;
        bool remove_list;
        std::string message;
    } cases[] = {
        {edited(":CONTSCULPT", ":START"), false, "SAGA Kestrel Body Sculpting.bat has no :CONTSCULPT"},
        {bat, true,
         "SAGA Kestrel Body Sculpting.bat: the model file x_kestrel2.txt is not there (is HD Models+ 4.1.7 imported?)"},
        {edited("goto ModifyModel", "goto EndBatch"), false,
         "Kestrel's HD Models+ Ultimate model could not be sculpted (its .txt has no SCULPTING line: HD Models+ "
         "older than the mod?)."},
        {edited("call :ask Neck", "call :ask Shoulders"), false,
         "SAGA Kestrel Body Sculpting.bat: a question the launcher does not know: \"shoulders\" (is HD Models+ 4.1.7 "
         "imported?)"},
    };
    // Each case gets a fresh data folder. Every failure is expected to leave the text empty, not
    // partly made.
    for (const Case& c : cases) {
        Sculpt_Mod mod(c.batch);
        if (c.remove_list) {
            EXPECT_TRUE(fs_remove_file(path_join({mod.data_dir, "X_Kestrel2.txt"})));
        }
        // Settings{} is all zeros, so every answer is "5"; the failures come from the batch file
        // or the lists, not from the answers.
        Sculpt_Txt made = sculpt_make_txt(0, sculpt_answers(Settings{}, 0), sculpt_models(0, mod.data_dir));
        EXPECT_EQ(made.message, c.message);
        EXPECT_EQ(made.text, "");
    }
    // An empty data folder has no batch file for character 1, whose message names Mirela's file.
    Data_Folder empty;
    EXPECT_EQ(sculpt_make_txt(1, {}, {}).message, "Cannot read SAGA Mirela Body Sculpting.bat (import Body Sculpting again).");
    // A batch file larger than any the mod ships is refused unread: 16 MiB
    // of blank lines would cost a gigabyte as lines.
    Sculpt_Mod huge(bat + std::string(16 << 20, '\n'));
    EXPECT_EQ(sculpt_make_txt(0, sculpt_answers(Settings{}, 0), sculpt_models(0, huge.data_dir)).message,
              "SAGA Kestrel Body Sculpting.bat holds more than 1 MB: not Body Sculpting's batch file (import Body "
              "Sculpting again).");
}

// HD Models+'s Ultimate lists run to many thousand lines: each line is a
// few statements of the file's loop, well within the interpreter's limits.
TEST(Sculpt, LongModelListsAreSculptedWhole) {
    // One Sculpt_Mod supplies the batch file; the lists themselves are passed straight to
    // sculpt_make_txt under the lower-case name the file reads.
    Sculpt_Mod mod;
    for (int n : {12000, 100000}) {
        std::string list;
        int meshes = 0;
        for (int i = 0; i < n; i++) {
            // Every 50th line is a MODEL line. For n = 12000 that makes 240 models (c201..c440)
            // and 11760 meshes; for n = 100000 it makes 2000 models and 98000 meshes.
            if (i % 50 == 0) {
                list += "MODEL c" + std::to_string(201 + i / 50) + "\r\n";
            } else {
                list += "  Mesh_Part" + std::to_string(i) + " 1.0\r\n";
                meshes++;
            }
        }
        std::map<std::string, std::string> files = {{"x_kestrel2.txt", list}};
        Sculpt_Txt made = sculpt_make_txt(0, sculpt_answers(Settings{}, 0), std::move(files));
        EXPECT_EQ(made.message, "") << n;
        // Line n-1 is never a MODEL line (11999 % 50 is 49), so the last mesh has to be in the
        // text. This shows the list was not cut short.
        EXPECT_NE(made.text.find("\r\nmesh_Part" + std::to_string(n - 1) + " 1.0\r\n"), std::string::npos) << n;
        EXPECT_NE(made.text.find("\r\nMESHES=" + std::to_string(meshes) + "\r\n"), std::string::npos) << n;
    }
}

// Character 1's state file is c205.txt under sculpt/out. Its leading space and trailing newline
// are not part of the state.
TEST(Sculpt, AppliedNeedsTheStateFileAndAllFourOutputs) {
    Data_Folder data;
    // A failed ASSERT inside this void lambda ends only the lambda; gtest still marks the test
    // failed.
    auto put = [](const std::string& path, std::string_view text) {
        ASSERT_TRUE(fs_make_dirs(path_dir(path)));
        ASSERT_TRUE(fs_write(path, text));
    };
    put(data_path({"sculpt", "out", "c205.txt"}), " 5555595\n");
    EXPECT_EQ(sculpt_applied(1), "");
    // Three of the four outputs are not enough: the state only counts once c005's .imgb exists as
    // well.
    put(sculpt_out_path("c205", ".trb"), "t");
    put(sculpt_out_path("c205", ".imgb"), "i");
    put(sculpt_out_path("c005", ".trb"), "t");
    EXPECT_EQ(sculpt_applied(1), "");
    put(sculpt_out_path("c005", ".imgb"), "i");
    EXPECT_EQ(sculpt_applied(1), "5555595");
    // Character 0 has no state file, so it has nothing applied even though character 1's outputs
    // are all there.
    EXPECT_EQ(sculpt_applied(0), "");
    // Outputs mirror the game's chr/pc/<id>/bin/<id>.win32<ext> layout below sculpt/out.
    EXPECT_EQ(sculpt_out_path("c005", ".imgb"), data_path({"sculpt", "out", "chr", "pc", "c005", "bin", "c005.win32.imgb"}));
}

TEST(SculptApply, MakesTheChangedCharactersModels) {
    Model_Game g;
    ASSERT_TRUE(sculpt_game(g));
    ASSERT_TRUE(fs_make_dirs(data_path({"sculpt", "out"})));
    // Mirela's stale state file. Her settings row is default (as is), so Apply is expected to
    // delete it.
    ASSERT_TRUE(fs_write(data_path({"sculpt", "out", "c205.txt"}), "1555555"));   // Mirela, now as is
    settings_edit([](Settings& s) { s.sculpt[0] = {7, 3, 0, 5, 9, 1, 0, 2}; });
    sculpt_apply_task(g.task);
    ASSERT_FALSE(g.task.failed.load()) << g.log();
    const std::string work = sculpt_work({});

    // The tool is run twice from the work folder: first on the sculpted Kestrel_Sculpt.txt, then
    // on the model list X_Kestrel1.txt.
    EXPECT_EQ(Model_Game::calls("sculpt"), "cwd=" + work + "\narg=Data\\Kestrel_Sculpt.txt\n--\n"
                                           "cwd=" + work + "\narg=Data\\X_Kestrel1.txt\n--\n");
    // Each input record is the argument, the file's text as the tool saw it, then "--". The
    // Kestrel text uses the imported two-mesh list.
    EXPECT_EQ(Model_Game::inputs("sculpt"),
              "Data\\Kestrel_Sculpt.txt\n"
              "SCULPTING\r\nHips=7\r\nLegs=3\r\nWaist=5\r\nButt=5\r\nBust=9\r\nBiceps=1\r\nArms=5\r\nNeck=2\r\n"
              "MODEL c201\r\nmesh_Body 1.0\r\nMODEL c001\r\nmesh_Face 1.0\r\nMESHES=2\r\n\n--\n"
              "Data\\X_Kestrel1.txt\nthe model list\n--\n");
    EXPECT_EQ(read(sculpt_work({"Data", "SAGA_Sculpting.bin"})), "sculpting data");
    // The fake tool's outputs name the argument they came from. Both characters' models come from
    // the second call, the one on the model list.
    EXPECT_EQ(read(sculpt_out_path("c201", ".imgb")), "c201.win32.imgb from Data\\X_Kestrel1.txt");
    EXPECT_EQ(read(sculpt_out_path("c001", ".trb")), "c001.win32.trb from Data\\X_Kestrel1.txt");
    // The digits of {7,3,0,5,9,1,0,2} with zeros read as 5, plus "h" for the default hair.
    EXPECT_EQ(read(data_path({"sculpt", "out", "c201.txt"})), "73559152h");
    Settings s = settings_copy();
    EXPECT_EQ(sculpt_applied(0), sculpt_state(s, 0));
    EXPECT_FALSE(exists(data_path({"sculpt", "out", "c205.txt"})));

    // Only the three characters' two models each were taken from the game.
    File_Info info;
    // c205's original is taken from the game at its full packed size.
    ASSERT_TRUE(fs_stat(sculpt_work({"models", "orig", "chr", "pc", "c205", "bin", "c205.win32.trb"}), info));
    EXPECT_EQ(info.size, 719745u);
    EXPECT_EQ(read(sculpt_work({"models", "orig", "chr", "pc", "c006", "bin", "c006.win32.imgb"})), "c006.imgb");
    EXPECT_FALSE(exists(sculpt_work({"models", "orig", "chr", "pc", "c202"})));
    EXPECT_FALSE(exists(sculpt_work({"models", "orig", "chr", "npc"})));

    // The last log line reports the count of characters sculpted.
    EXPECT_EQ(last_line(g.task),
              "Body Sculpting applied to 1 characters (HD Models+'s Ultimate models, sculpted). The game uses them the "
              "next time it starts.");
    // sculpt_on is set in memory and also written to settings.txt. The launcher's cfg is rewritten
    // over the stale one.
    EXPECT_TRUE(s.sculpt_on);
    EXPECT_NE(read(data_path({"settings.txt"})).find("\nsculpt_on 1\n"), std::string::npos);
    EXPECT_EQ(g.cfg().rfind("# Quillmarsh's settings", 0), 0u) << g.cfg();
    // The work folder's sculpt.log shows each call as "> tool arg  [cwd]".
    EXPECT_NE(read(sculpt_work({"sculpt.log"})).find("> EF SAGA HD Models.exe Data\\Kestrel_Sculpt.txt  [" + work + "]\n"),
              std::string::npos);

    // A "Normal Hair" HD Models+ variant makes only the first character
    // differ from what was applied.
    settings_edit([](Settings& live) {
        // Row 2's change is to a character with nothing applied. Only hd_models[0] makes row 0's
        // suffix "n", which no longer matches the applied "h".
        live.sculpt[2][0] = 4;
        live.hd_models[0] = 2;
    });
    s = settings_copy();
    EXPECT_EQ(sculpt_state(s, 0), "73559152n");
    EXPECT_NE(sculpt_applied(0), sculpt_state(s, 0));
}

TEST(SculptApply, EverySliderAsIsRunsNoTool) {
    Model_Game g;
    // With scenario "exit 3", any tool run would fail the task, so success shows no tool was
    // started.
    ASSERT_TRUE(sculpt_game(g, "exit 3\n"));
    ASSERT_TRUE(fs_make_dirs(data_path({"sculpt", "out"})));
    // Every character gets a stale state file; with every row as is, each one is expected to be
    // removed.
    for (const Sculpt_Character& c : sculpt_characters)
        ASSERT_TRUE(fs_write(data_path({"sculpt", "out", fmt("%s.txt", c.model)}), "1"));
    // All fives read the same as the default zeros: as is.
    settings_edit([](Settings& s) { s.sculpt[1] = {5, 5, 5, 5, 5, 5, 5, 5}; });
    sculpt_apply_task(g.task);
    EXPECT_FALSE(g.task.failed.load()) << g.log();
    EXPECT_EQ(Model_Game::calls("sculpt"), "");
    for (const Sculpt_Character& c : sculpt_characters)
        EXPECT_FALSE(exists(data_path({"sculpt", "out", fmt("%s.txt", c.model)}))) << c.name;
    EXPECT_EQ(last_line(g.task), "Every choice is as is: HD Models+'s models (or the game's) are used.");
    EXPECT_TRUE(settings_copy().sculpt_on);
}

TEST(SculptApply, StopsWithItsMessage) {
    // "{work}" in a message is the work folder, "{log}" its log.
    auto remove_data = [](const char* name) {
        // Deletes one of HD Models+'s imported Data files, in the imported copy under mod_src.
        return [name](Model_Game&) { fs_remove_file(data_path({"mod_src", "hdmodels", "Data", name})); };
    };
    struct Case {
        std::string name;
        std::function<void(Model_Game&)> change;
        std::string message;
        bool tool_ran;
    } cases[] = {
        {"no game folder", [](Model_Game&) { settings_edit([](Settings& s) { s.game_dir.clear(); }); },
         "Choose the EMBERFALL SAGA folder first (Home).", false},
        {"not imported", [](Model_Game&) { fs_remove_file(data_path({"mod_src", "sculpt", "SAGA_Sculpting.bin"})); },
         "Import Body Sculpting's ZIP first.", false},
        {"HD Models+ not imported",
         [](Model_Game&) {
             // Without the imported tool, HD Models+ counts as not imported.
             fs_remove_file(data_path({"mod_src", "hdmodels", "SupportFiles", "EF SAGA HD Models.exe"}));
         },
         "Body Sculpting reshapes HD Models+'s Ultimate models: import HD Models+ (Features & Mods) first.", false},
        {"work folder refused", [](Model_Game&) { fs_fail_under(sculpt_work({})); },
         "Cannot make {work} (refused by the test hook).", false},
        {"sculpting data not copied",
         [](Model_Game&) { fs_fail_under(sculpt_work({"Data", "SAGA_Sculpting.bin"})); },
         "Cannot copy SAGA_Sculpting.bin into {work}.", false},
        {"no file list",
         [](Model_Game& g) {
             // own = true gives this case its own game folder, so deleting its file list leaves
             // the shared game intact for the other cases.
             g.make_game("", {}, true);
             fs_remove_file(path_join({g.game, "amber_data", "sys", "filelist_scru.win32.bin"}));
         },
         "Cannot read the game's amber_data/sys/filelist_scru.win32.bin.", false},
        {"a model twice", [](Model_Game& g) { g.make_game("", {{"chr/pc/c006/bin/c006.win32.imgb", "again"}}); },
         "The game's amber_scru does not have the main characters' models.", false},
        {"modified model", [](Model_Game& g) { g.make_game("chr/pc/c205/bin/c205.win32.trb"); },
         "The game's chr/pc/c205/bin/c205.win32.trb is not the original one (another mod's model, put into the "
         "game's files?). Body Sculpting starts from the original models: restore the game's files (Steam: Verify "
         "integrity of game files) and Apply again.",
         false},
        {"Ultimate list missing", remove_data("X_Kestrel2.txt"),
         "SAGA Kestrel Body Sculpting.bat: the model file x_kestrel2.txt is not there (is HD Models+ 4.1.7 "
         "imported?)",
         false},
        {"model list missing", remove_data("X_Kestrel1.txt"),
         "HD Models+'s Data/X_Kestrel1.txt is missing: import HD Models+ again.", true},
        {"tool fails", [](Model_Game& g) { g.hd_mod("exit 3\n", {}); },
         "The models tool could not make Kestrel's model (Data\\Kestrel_Sculpt.txt: exit 3). Log: {log}", true},
        {"tool makes no second model", [](Model_Game& g) { g.hd_mod("models c201\n", {}); },
         "The models tool made no c001.win32.trb for Kestrel. Log: {log}", true},
        {"cancelled", [](Model_Game& g) { g.task.cancel.store(1); }, "", false},
    };
    // Each case starts from a complete setup, with row 0's bust set to 9 so that Kestrel has
    // sculpting to do, and then breaks one thing.
    for (const Case& c : cases) {
        Model_Game g;
        ASSERT_TRUE(sculpt_game(g));
        settings_edit([](Settings& s) { s.sculpt[0][4] = 9; });
        c.change(g);
        sculpt_apply_task(g.task);
        // Clears the failure hook right after the run, so it cannot refuse the checks' reads or
        // the next case's setup.
        fs_fail_under("");
        EXPECT_TRUE(g.task.failed.load()) << c.name;
        // A cancelled task is failed but logs nothing; every other case's message is its last log
        // line.
        if (c.message.empty()) EXPECT_EQ(g.log(), "") << c.name;
        else EXPECT_EQ(last_line(g.task), with_work(c.message, sculpt_work({}), sculpt_work({"sculpt.log"}))) << c.name << "\n" << g.log();
        // Cases that fail after the tool started have recorded calls; the rest must not have run
        // it.
        EXPECT_EQ(Model_Game::calls("sculpt").empty(), !c.tool_ran) << c.name;
        // On every failure the state file, sculpt_on and the stale cfg are left as they were.
        EXPECT_FALSE(exists(data_path({"sculpt", "out", "c201.txt"}))) << c.name;
        EXPECT_FALSE(settings_copy().sculpt_on) << c.name;
        EXPECT_EQ(g.cfg(), "stale\n") << c.name;
    }
}
