// Clear Cache through the launcher executable, over a data folder and a
// launcher folder of its own; and the settings reset seen from another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/kt_system/child.h"
#include "engine/kt_system/clock.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "engine/kt_system/env.h"
#include "launcher/core/clear_cache.h"
#include "launcher/core/made_folders.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "tests/support/launcher_run.h"
#include "tests/support/temp_dir.h"

namespace {

const char* const reset_line =
    "The settings were not this launcher version's own: they are back to the defaults.\n";
const char* const cleared_exact =
    "Cleared the cache (%d items deleted; the saves, settings, imported Button Icons / Hard Mode files and the "
    "Android key stay).\n";
const char* const cleared_not_exact =
    "Cleared the cache (%d items deleted; the saves, imported Button Icons / Hard Mode files and the Android key "
    "stay).\n";
const char* const not_completely =
    "The cache could not be cleared completely: close any program using its files and try again.\n";

std::string with_count(const char* text, int n) {
    std::string s = text;
    size_t at = s.find("%d");
    return s.replace(at, 2, std::to_string(n));
}

bool exists(const std::string& path) {
    File_Info info;
    return fs_stat(path, info) && info.exists;
}

std::string launcher_file_name() { return path_base(host_path(QM_LAUNCHER_EXE)); }

// Writes each entry below `dir`: a name ending in "/" is a folder.
void make_tree(const std::string& dir, const std::vector<std::string>& entries) {
    for (const std::string& e : entries) {
        if (e.ends_with("/")) {
            ASSERT_TRUE(fs_make_dirs(path_join({dir, e})));
        } else {
            std::string p = path_join({dir, e});
            ASSERT_TRUE(fs_make_dirs(path_dir(p)));
            ASSERT_TRUE(fs_write(p, "x"));
        }
    }
}

// A launcher copy in a folder of its own ("app"), its data folder
// ("local/efsg-launcher") and a game folder beside them, all in a fresh
// temporary folder.
struct Launcher_Place {
    Temp_Dir tmp;
    std::string local = path_join({tmp.path, "local"});
    std::string data = path_join({local, "efsg-launcher"});
    std::string app = path_join({tmp.path, "app"});
    std::string game = path_join({tmp.path, "EMBERFALL SAGA"});
    std::string exe;
    explicit Launcher_Place(const char* name = nullptr)
        : exe(launcher_copy(QM_LAUNCHER_EXE, app, name ? name : launcher_file_name())) {}
    // Runs the copy in `mode`; changes under `fail_under` are refused.
    Run_Result run(const char* mode, const std::string& fail_under = "") const {
        return run_program(exe, {mode}, {{"LOCALAPPDATA", local}, {"QM_TEST_FAIL_UNDER", fail_under}}, tmp.path);
    }
    // Runs the copy in `mode` with no program to be found on the PATH.
    Run_Result run_without_path(const char* mode) const {
        return run_program(exe, {mode}, {{"LOCALAPPDATA", local}, {"PATH", path_join({tmp.path, "none"})}}, tmp.path);
    }
    // Settings that name the game folder.
    void name_the_game() const {
        ASSERT_TRUE(fs_make_dirs(data));
        ASSERT_TRUE(fs_write(path_join({data, "settings.txt"}), "settings_version 4\ngame_dir " + game + "\n"));
    }
};

// The trees every case of the first test shares.
const std::vector<std::string> data_kept = {"CDRIVE/save0.dat", "Mod_Src/pack.zip", "android_key.bin",
                                            "android_cert.der", "button_icons/start.png"};
const std::vector<std::string> data_deleted = {"src/game/main.c", "obj/", "hd_import.log"};
// Folders stay even when their names look like the files that go.
const std::vector<std::string> launcher_kept = {"Quillmarsh-linux_arm64/Quillmarsh", "Quillmarsh-extracted.AppImage/AppRun",
                                                "Quillmarsh-profile-x.txt.old", "notes.txt"};
const std::vector<std::string> launcher_deleted = {"Quillmarsh.cfg", "Quillmarsh.build-id", "Quillmarsh-profile-x.txt",
                                                   "Quillmarsh-linux.AppImage"};

// "settings.txt" as this version writes it for a changed record.
std::string written_settings() {
    Settings s = settings_defaults();
    s.game_dir = "D:/Games/EMBERFALL SAGA";
    s.fps = 144;
    s.vol_music = 40;
    s.save_dirs = {"D:/Saves/one"};
    return settings_text(s);
}

std::string without_line_of(std::string text, const std::string& key) {
    size_t at = text.find("\n" + key + " ");
    if (at == std::string::npos) return text;
    size_t end = text.find('\n', at + 1);
    return text.erase(at, end - at);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

enum class Settings_File { None, Written, Old_Mac, Key_Removed, Unknown_Key, Renamed_Key, Old_Version, No_Version };

std::string settings_file_text(Settings_File kind) {
    switch (kind) {
        case Settings_File::None: return {};
        case Settings_File::Written: return written_settings();
        case Settings_File::Old_Mac: {
            std::string text = written_settings();
            std::replace(text.begin(), text.end(), '\n', '\r');
            return text;
        }
        case Settings_File::Key_Removed: return without_line_of(written_settings(), "vol_music");
        case Settings_File::Unknown_Key: return written_settings() + "frame_limiter 1\n";
        case Settings_File::Renamed_Key: return replaced(written_settings(), "vol_music 40", "music_volume 40");
        case Settings_File::Old_Version: return replaced(written_settings(), "settings_version 4", "settings_version 3");
        case Settings_File::No_Version: return replaced(written_settings(), "settings_version 4\n", "");
    }
    return {};
}

struct Clear_Case {
    const char* name;
    Settings_File settings;
    const char* language;                     // content of "language.txt"; nullptr: none
    const char* launcher_name;                // nullptr: the built launcher's own name
    std::vector<std::string> launcher_extra;  // beside the launcher, all of them to stay
    bool settings_stay;
    bool language_stays;
    int deleted;
};

const Clear_Case clear_cases[] = {
    {"settings as written stay, a valid language stays", Settings_File::Written, "de", nullptr, {}, true, true, 7},
    {"settings with a key left out are still exact", Settings_File::Key_Removed, "pt-BR", nullptr, {}, true, true, 7},
    {"settings saved by an old Mac editor (CR line ends) are still exact", Settings_File::Old_Mac, "de", nullptr, {},
     true, true, 7},
    {"an unknown key makes the settings go", Settings_File::Unknown_Key, "en", nullptr, {}, false, true, 8},
    {"a key under another name makes the settings go", Settings_File::Renamed_Key, nullptr, nullptr, {}, false, false,
     8},
    {"an older version line makes the settings go", Settings_File::Old_Version, nullptr, nullptr, {}, false, false, 8},
    {"no version line makes the settings go", Settings_File::No_Version, nullptr, nullptr, {}, false, false, 8},
    {"no settings file: the defaults", Settings_File::None, nullptr, nullptr, {}, false, false, 7},
    {"a language code with a line break goes", Settings_File::Written, "de\n", nullptr, {}, true, false, 8},
    {"an unknown language code goes", Settings_File::Written, "klingon", nullptr, {}, true, false, 8},
    {"the built game's name in lower case stays", Settings_File::Written, nullptr, nullptr, {"quillmarsh.exe"}, true,
     false, 7},
    {"a launcher named like the built game is not deleted", Settings_File::Written, nullptr, "Quillmarsh.exe", {},
     true, false, 7},
};

TEST(Clear_Cache, keeps_what_cannot_be_had_again_and_deletes_the_rest) {
    for (const Clear_Case& c : clear_cases) {
        SCOPED_TRACE(c.name);
        const Launcher_Place p(c.launcher_name);
        ASSERT_FALSE(p.exe.empty());
        const std::string &data = p.data, &app = p.app;

        make_tree(data, data_kept);
        make_tree(data, data_deleted);
        make_tree(app, launcher_kept);
        make_tree(app, launcher_deleted);
        make_tree(app, c.launcher_extra);
        std::string settings = settings_file_text(c.settings);
        if (c.settings != Settings_File::None) {
            ASSERT_TRUE(fs_write(path_join({data, "settings.txt"}), settings));
        }
        if (c.language) {
            ASSERT_TRUE(fs_write(path_join({data, "language.txt"}), c.language));
        }

        Run_Result r = p.run("--clear-cache");

        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        if (c.settings_stay) {
            EXPECT_EQ(r.out, with_count(cleared_exact, c.deleted));
            std::string now;
            EXPECT_TRUE(fs_read(path_join({data, "settings.txt"}), now));
            EXPECT_EQ(now, settings);
        } else {
            EXPECT_EQ(r.out, reset_line + with_count(cleared_not_exact, c.deleted));
            EXPECT_FALSE(exists(path_join({data, "settings.txt"})));
        }
        EXPECT_EQ(exists(path_join({data, "language.txt"})), c.language_stays);
        for (const std::string& e : data_kept) EXPECT_TRUE(exists(path_join({data, e}))) << e;
        for (const std::string& e : data_deleted) {
            std::string top = e.substr(0, e.find('/'));
            EXPECT_FALSE(exists(path_join({data, top}))) << e;
        }
        for (const std::string& e : launcher_kept) EXPECT_TRUE(exists(path_join({app, e}))) << e;
        for (const std::string& e : c.launcher_extra) EXPECT_TRUE(exists(path_join({app, e}))) << e;
        for (const std::string& e : launcher_deleted) EXPECT_FALSE(exists(path_join({app, e}))) << e;
        EXPECT_TRUE(exists(p.exe));
    }
}

// What a stopped import left of its own staging folders goes; a folder of
// such a name that the launcher did not make, and the imported mods, stay.
TEST(Clear_Cache, removes_the_staging_folders_the_launcher_made_and_no_other) {
    const Launcher_Place p;
    ASSERT_FALSE(p.exe.empty());
    const std::string& data = p.data;
    make_tree(data, {"mod_src/hardmode/EFSAGA_Hard_CTG+30.txt", "mod_src/hardmode.new/EFSAGA_Hard_CTG+30.txt.part",
                     "mod_src/sculpt.new/my_draft.bat"});
    std::string saved = env_get("LOCALAPPDATA");
    bool was_set = env_is_set("LOCALAPPDATA");
    env_set("LOCALAPPDATA", p.local);
    paths_init();
    std::string hardmode = path_join({data, "mod_src", "hardmode"});
    EXPECT_TRUE(made_record({Made_Kind::Staging, hardmode + ".new", hardmode, {}}));
    env_set("LOCALAPPDATA", saved, !was_set);
    paths_init();

    Run_Result r = p.run("--clear-cache");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_FALSE(exists(hardmode + ".new"));
    EXPECT_TRUE(exists(path_join({hardmode, "EFSAGA_Hard_CTG+30.txt"})));
    EXPECT_TRUE(exists(path_join({data, "mod_src", "sculpt.new", "my_draft.bat"})));
    EXPECT_FALSE(exists(path_join({data, std::string(made_folders_file)})));
}

// A record line naming a folder the launcher does not make (here the whole
// game folder) is left alone by every settle and named once in each run's
// output.
TEST(Clear_Cache, a_record_line_the_launcher_did_not_write_is_left_alone_and_named) {
    const Launcher_Place p;
    ASSERT_FALSE(p.exe.empty());
    const std::string &data = p.data, &game = p.game;
    make_tree(game, {"amber_data/prog/win/bin/efsagaimg.exe", "amber_data_hd/quillmarsh_hd.txt"});
    p.name_the_game();
    const std::string line = "staging\t" + game + "\tanything\n";
    const std::string record =
        "# Folders the launcher made and renames or deletes again. Do not edit.\n" + line;
    ASSERT_TRUE(fs_write(path_join({data, std::string(made_folders_file)}), record));
    const std::string named = std::string(made_folders_file) + " names " + game +
                              ", which is not a folder the launcher makes: it was left as it is.\n";
    for (const char* mode : {"--check", "--clear-cache"}) {
        Run_Result r = p.run_without_path(mode);
        EXPECT_EQ(r.code, 0) << mode << "\n" << r.out;
        EXPECT_TRUE(exists(path_join({game, "amber_data", "prog", "win", "bin", "efsagaimg.exe"}))) << mode;
        EXPECT_TRUE(exists(path_join({game, "amber_data_hd", "quillmarsh_hd.txt"}))) << mode;
        size_t at = r.out.find(named);
        EXPECT_NE(at, std::string::npos) << mode << "\n" << r.out;
        EXPECT_EQ(r.out.find(named, at + 1), std::string::npos) << mode << "\n" << r.out;
        std::string kept;
        EXPECT_TRUE(fs_read(path_join({data, std::string(made_folders_file)}), kept)) << mode;
        EXPECT_EQ(kept, record) << mode;
    }
}

// The temporary files a stop left beside the launcher's outputs -- the
// built game's, the cross-compile packages', the HD import's probe in the
// game folder -- go at the next start and in Clear Cache; a player's file
// of a like name, and a temporary file whose process still runs, stay.
TEST(Clear_Cache, temporary_outputs_a_stop_left_go_at_start_and_in_clear_cache) {
    // A process id no system gives out.
    const std::string gone = "2147483000";
    for (const char* mode : {"--check", "--clear-cache"}) {
        const Launcher_Place p;
        ASSERT_FALSE(p.exe.empty());
        const std::string &app = p.app, &game = p.game;
        p.name_the_game();
        const std::vector<std::string> going = {
            path_join({app, "Quillmarsh-android-arm64", "Quillmarsh.apk." + gone + "-0.tmp"}),
            path_join({app, "Quillmarsh-android-arm64", "README.txt." + gone + "-1.tmp"}),
            path_join({app, "Quillmarsh-linux-arm64", "Quillmarsh-aarch64.AppImage." + gone + "-2.tmp"}),
            path_join({app, "Quillmarsh-linux-arm64", "Quillmarsh." + gone + "-3.tmp"}),
            path_join({app, "Quillmarsh-linux-arm64", "Quillmarsh-aarch64.AppImage.tmp"}),
            path_join({app, "Quillmarsh.cfg." + gone + "-4.tmp"}),
            path_join({game, "quillmarsh_hd_probe.tmp"}),
        };
        const std::vector<std::string> staying = {
            path_join({app, "Quillmarsh-android-arm64", "Quillmarsh.apk"}),
            path_join({app, "Quillmarsh-android-arm64", "notes." + gone + "-0.tmp"}),
            path_join({app, "Quillmarsh-linux-arm64", "Quillmarsh-aarch64.AppImage"}),
            path_join({game, "amber_data", "quillmarsh_hd_probe.tmp"}),
            path_join({app, "Quillmarsh.cfg." + std::to_string(process_own_id()) + "-0.tmp"}),
        };
        for (const std::string& path : going) make_tree(path_dir(path), {path_base(path)});
        for (const std::string& path : staying) make_tree(path_dir(path), {path_base(path)});
        // What an earlier version wrote first under this name goes once it is
        // old (that version may be writing it still).
        ASSERT_TRUE(fs_set_mtime(going[4], wall_ns() - int64_t(3600) * 1000000000));

        Run_Result r = p.run_without_path(mode);
        EXPECT_EQ(r.code, 0) << mode << "\n" << r.out;
        for (const std::string& path : going) EXPECT_FALSE(exists(path)) << mode << ": " << path;
        for (const std::string& path : staying) EXPECT_TRUE(exists(path)) << mode << ": " << path;
    }
}

// A deletion refused in a folder where things can still be changed is
// blamed on a program holding the file; in a folder where nothing can be
// changed (a read-only file system), that folder is named instead.
TEST(Clear_Cache, a_refused_deletion_is_reported_and_the_rest_still_goes) {
    struct Case {
        const char* what;
        std::string refused;                    // below the sandbox: where every change is refused
        std::vector<std::string> not_deleted;   // the log's "Could not delete" names
        std::string last_line;                  // "" for the one that blames another program
        std::vector<std::string> kept, gone;    // below the sandbox
    };
    const Case cases[] = {
        {"one folder refused", "local/efsg-launcher/locked", {"locked"}, "", {"local/efsg-launcher/locked/inner.bin"},
         {"local/efsg-launcher/stale.log", "app/Quillmarsh.cfg"}},
        {"the data folder read-only", "local/efsg-launcher", {"locked", "stale.log"}, "local/efsg-launcher",
         {"local/efsg-launcher/locked/inner.bin", "local/efsg-launcher/stale.log"}, {"app/Quillmarsh.cfg"}},
        {"the launcher's folder read-only", "app", {"Quillmarsh.cfg"}, "app", {"app/Quillmarsh.cfg"},
         {"local/efsg-launcher/locked", "local/efsg-launcher/stale.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Launcher_Place p;
        ASSERT_FALSE(p.exe.empty());
        make_tree(p.data, {"locked/inner.bin", "stale.log"});
        make_tree(p.app, {"Quillmarsh.cfg"});

        Run_Result r = p.run("--clear-cache", path_join({p.tmp.path, c.refused}));

        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "");
        for (const std::string& name : c.not_deleted)
            EXPECT_NE(r.out.find("Could not delete " + name + ": refused by the test hook\n"), std::string::npos)
                << r.out;
        const std::string last =
            c.last_line.empty() ? std::string(not_completely)
                                : "The cache could not be cleared completely: nothing in " +
                                      path_join({p.tmp.path, c.last_line}) +
                                      " can be changed (refused by the test hook).\n";
        ASSERT_GE(r.out.size(), last.size());
        EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last) << r.out;
        for (const std::string& k : c.kept) EXPECT_TRUE(exists(path_join({p.tmp.path, k}))) << k;
        for (const std::string& g : c.gone) EXPECT_FALSE(exists(path_join({p.tmp.path, g}))) << g;
    }
}

// A record that cannot be read is set aside by the settle that opens Clear
// Cache, and stays there as its message says, beside one an earlier run set
// aside; a file of a like name that no run sets aside goes.
TEST(Clear_Cache, a_record_set_aside_is_kept) {
    const Launcher_Place p;
    ASSERT_FALSE(p.exe.empty());
    const std::string record = path_join({p.data, std::string(made_folders_file)});
    ASSERT_TRUE(fs_make_dirs(p.data));
    ASSERT_TRUE(fs_write(record, std::string("x\0", 2)));
    ASSERT_TRUE(fs_write(record + ".bad", "an earlier one"));
    ASSERT_TRUE(fs_write(record + ".bad-old", "x"));

    Run_Result r = p.run("--clear-cache");

    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("it is kept as " + record + ".bad-2,"), std::string::npos) << r.out;
    std::string text;
    EXPECT_TRUE(fs_read(record + ".bad-2", text));
    EXPECT_EQ(text, std::string("x\0", 2));
    EXPECT_TRUE(fs_read(record + ".bad", text));
    EXPECT_EQ(text, "an earlier one");
    EXPECT_FALSE(exists(record));
    EXPECT_FALSE(exists(record + ".bad-old"));
}

TEST(Clear_Cache, an_unreadable_data_folder_deletes_nothing) {
    const Launcher_Place p;
    ASSERT_FALSE(p.exe.empty());
    const std::string &data = p.data, &app = p.app;
    make_tree(app, {"Quillmarsh.cfg"});
    // A file where the data folder should be: it can be neither made nor listed.
    ASSERT_TRUE(fs_make_dirs(p.local));
    ASSERT_TRUE(fs_write(data, "not a folder"));

    Run_Result r = p.run("--clear-cache");

    EXPECT_EQ(r.code, 1);
    std::string start = "Could not read the data folder " + data + ": ";
    EXPECT_EQ(r.out.rfind(start, 0), 0u) << r.out;
    EXPECT_GT(r.out.size(), start.size() + 1) << "the reason is missing";
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_TRUE(exists(path_join({app, "Quillmarsh.cfg"})));
}

TEST(Clear_Cache, links_in_the_data_folder_are_removed_without_following_them) {
    const Launcher_Place p;
    ASSERT_FALSE(p.exe.empty());
    const std::string& data = p.data;
    std::string outside = path_join({p.tmp.path, "outside"});
    make_tree(outside, {"keep.txt", "deep/keep2.txt"});
    make_tree(data, {"obj/a.o"});
    std::string err;
    bool linked = fs_make_link(outside, path_join({data, "obj", "escape"}), true, &err) &&
                  fs_make_link(outside, path_join({data, "linkdir"}), true, &err) &&
                  fs_make_link(path_join({outside, "keep.txt"}), path_join({data, "linkfile"}), false, &err);
#ifdef _WIN32
    if (!linked) GTEST_SKIP() << "links cannot be made here: " << err;
#endif
    ASSERT_TRUE(linked) << err;

    Run_Result r = p.run("--clear-cache");

    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, reset_line + with_count(cleared_not_exact, 3));
    for (const char* name : {"obj", "linkdir", "linkfile"}) {
        File_Info info;
        EXPECT_FALSE(fs_stat(path_join({data, name}), info) && info.exists) << name;
    }
    EXPECT_TRUE(exists(path_join({outside, "keep.txt"})));
    EXPECT_TRUE(exists(path_join({outside, "deep", "keep2.txt"})));
}

// Another thread (the interface) must see the record before the reset or after
// it, never a mixture of the two.
TEST(Settings_Reset, readers_see_the_old_record_or_the_defaults_whole) {
    Settings old = settings_defaults();
    old.game_dir = "D:/Games/EMBERFALL SAGA";
    old.graphics = 4;
    old.shadow_res = 8192;
    old.aa_quality = 8;
    old.aa_fxaa = false;
    old.aa_dlss = true;
    old.fps = 144;
    old.vol_music = 10;
    old.save_dirs = {"D:/Saves/one", "D:/Saves/two"};

    auto is_old = [&](const Settings& s) {
        return s.game_dir == old.game_dir && s.graphics == 4 && s.shadow_res == 8192 && s.aa_quality == 8 &&
               !s.aa_fxaa && s.aa_dlss && s.fps == 144 && s.vol_music == 10 && s.save_dirs == old.save_dirs;
    };
    auto is_reset = [](const Settings& s) {
        return s.game_dir.empty() && s.graphics == 2 && s.shadow_res == 1024 && s.aa_quality == 4 && s.aa_fxaa &&
               !s.aa_taa && !s.aa_fsr && !s.aa_dlss && !s.aa_fsr4 && s.fps == 60 && s.vol_music == 100 &&
               s.save_dirs.empty();
    };

    settings_replace(old);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!done.load()) {
            Settings s = settings_copy();
            if (!is_old(s) && !is_reset(s)) mixed.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    // Resets go on until the reader has looked many times in between.
    for (int i = 0; (i < 2000 || reads.load() < 50000) && i < 2000000; ++i) {
        settings_replace(old);
        settings_reset();
    }
    done.store(true);
    reader.join();

    EXPECT_EQ(mixed.load(), 0);
    EXPECT_TRUE(is_reset(settings_copy()));
}

}  // namespace
