// The modal dialogs, the pickers and the in-window folder browser through
// whole frames.
#include <gtest/gtest.h>

#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/format.h"
#include "launcher/core/settings.h"
#include "launcher/ui/dialogs.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"

namespace {

// Writes a one-byte file. A failed ASSERT in a void helper returns only from the helper, so the
// calling test goes on, already marked failed.
void touch(const std::string& path) { ASSERT_TRUE(fs_write_atomic(path, "x")); }

// dialogs_showing returns the bitmask of dialogs drawn after the priority rules apply. ui_modal is
// also true when the assets or uninstall flag is set but that dialog is hidden behind a higher
// one, as in the fourth row.
TEST(Dialogs, OrderAndExclusion) {
    struct Case {
        int64_t updated;
        uint8_t movies, assets;
        int64_t uninstall;
        int64_t probe;
        uint8_t browser;
        uint32_t showing;
    };
    // Fields follow the Case order: updated, movies, assets, uninstall, probe, browser, expected
    // mask. In these rows, probe 1 comes with dialog_compiler and probe 2 without it, and updated
    // -1 shows no updated dialog.
    const Case cases[] = {
        {1, 0, 0, 0, 2, 0, dialog_updated},
        {1, 1, 0, 0, 2, 0, dialog_movies},                       // movies hides the updated one
        {1, 0, 1, 0, 2, 0, dialog_updated | dialog_assets},
        {0, 1, 1, 1, 2, 0, dialog_movies},                       // movies hides assets and uninstall
        {0, 0, 1, 1, 2, 0, dialog_assets},                       // assets hides uninstall
        {0, 0, 0, 1, 2, 0, dialog_uninstall},
        {-1, 0, 0, 0, 1, 1, dialog_compiler | dialog_browser},
        {1, 1, 1, 1, 1, 1, dialog_movies | dialog_compiler | dialog_browser},
    };
    for (const Case& c : cases) {
        Ui_Shared s;
        s.updated_dialog = c.updated;
        s.movies_dialog = c.movies;
        s.assets_dialog = c.assets;
        // The case holds uninstall as int64_t, but the shared field is a uint8_t, so it is
        // narrowed here.
        s.uninstall_dialog = uint8_t(c.uninstall);
        s.compiler_probe = c.probe;
        s.browser_open = c.browser;
        EXPECT_EQ(dialogs_showing(s), c.showing);
        EXPECT_EQ(ui_modal(s), c.showing != 0 || c.assets || c.uninstall);
    }
}

// The movies dialog hides the updated one. Clicking "Keep them" closes it, and on the next frame
// the updated dialog's "Later" button appears.
TEST(Dialogs, UpdatedShowsAgainOnceTheMoviesDialogCloses) {
    Ui_Harness h;
    h.app.shared.updated_dialog = 1;
    h.app.shared.movies_dialog = 1;
    h.frame();
    ASSERT_NE(h.find("Keep them"), nullptr);
    EXPECT_EQ(h.find("Later"), nullptr);
    h.click("Keep them");
    h.frame();
    EXPECT_NE(h.find("Later"), nullptr);
}

// Sizes are decimal gigabytes. 1.5e9 bytes reads "1.5 GB", the assets body adds the ZIP to the
// archives (2.0e9 + 1.25e9 = 3.25e9, shown as "3.2 GB"), and 2.5e9 reads "2.5 GB".
TEST(Dialogs, BodiesCountGigabytesOfTenToTheNine) {
    Game_State g;
    g.discardable = 3;
    g.discard_bytes = 1'500'000'000;   // 1.5 GB; 1.4 as GiB
    std::string movies = movies_dialog_body(g);
    EXPECT_NE(movies.find("3 Bink movies"), std::string::npos) << movies;
    EXPECT_NE(movies.find("freeing 1.5 GB."), std::string::npos) << movies;
    EXPECT_EQ(movies.find("kept whole"), std::string::npos) << "no second sentence without kept movies";
    // With kept set to 2, the movies body gains the second sentence that the case above checked
    // was absent.
    g.kept = 2;
    EXPECT_NE(movies_dialog_body(g).find("Steam. 2 movies without an MP4 are kept whole."), std::string::npos);

    std::string with_zip = assets_dialog_body(4, 2'000'000'000, "/dl/EF SAGA HD.zip", 1'250'000'000);
    EXPECT_NE(with_zip.find("4 of the game's original archives that the HD Project's copies replace are deleted, "
                            "and the mod's ZIP (EF SAGA HD.zip), freeing 3.2 GB."),
              std::string::npos)
        << with_zip;
    std::string without = assets_dialog_body(4, 2'000'000'000, "", 0);
    EXPECT_NE(without.find("are deleted, freeing 2.0 GB."), std::string::npos) << without;

    // Each flag adds a sentence after "not touched.": gui adds the textures-stay sentence, and
    // discarded adds the sentence about the discarded archives after whatever precedes it.
    struct Case {
        bool gui, discarded;
        const char* tail;
    };
    const Case cases[] = {
        {false, false, "The mod's ZIP itself is not touched."},
        {true, false, "not touched. The HD Fonts & GUI textures stay."},
        {false, true, "not touched. The game's original archives were discarded"},
        {true, true, "textures stay. The game's original archives were discarded"},
    };
    for (const Case& c : cases) {
        std::string u = uninstall_dialog_body(2'500'000'000, c.gui, c.discarded);
        EXPECT_NE(u.find("deleted (2.5 GB)"), std::string::npos) << u;
        EXPECT_NE(u.find(c.tail), std::string::npos) << u;
    }
}

// Sizes follow the language's decimal sign; the translation's own unit stays.
TEST(Dialogs, SizesUseTheLanguagesDecimalSign) {
    // Each case switches the language by its code and checks both the decimal sign and the
    // translated unit. The Japanese case also expects full-width parentheses. The absence of "%"
    // shows that no format placeholder is left unfilled.
    i18n_init("");
    struct Case {
        const char* code;
        const char* size;
    };
    const Case cases[] = {{"en", "(2.5 GB)"}, {"de", "(2,5 GB)"}, {"fr", "(2,5 Go)"}, {"ru", "(2,5 ГБ)"},
                          {"pt-BR", "(2,5 GB)"}, {"ja", "（2.5 GB）"}, {"ko", "(2.5 GB)"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(language_set(language_index(c.code))) << c.code;
        std::string u = uninstall_dialog_body(2'500'000'000, false, false);
        EXPECT_NE(u.find(c.size), std::string::npos) << c.code << ": " << u;
        EXPECT_EQ(u.find("%"), std::string::npos) << u;
    }
    // Sets language 0 again so later tests do not run in the last case's language.
    language_set(0);
}

// While the worker still measures, the body says so and Uninstall waits.
TEST(Dialogs, UninstallWaitsForItsSize) {
    i18n_init("");
    for (const char* code : {"en", "de", "ja"}) {
        ASSERT_TRUE(language_set(language_index(code)));
        std::string u = uninstall_dialog_body(-1, false, false);
        EXPECT_NE(u.find(shown("measuring…")), std::string::npos) << u;
        EXPECT_EQ(u.find("GB"), std::string::npos) << u;
        EXPECT_EQ(u.find("%"), std::string::npos) << u;
    }
    language_set(0);
    for (int64_t bytes : {int64_t(-1), int64_t(7'000'000'000)}) {
        Ui_Harness h;
        // An empty task procedure, so that a click could not start real uninstall work.
        h.app.tasks.uninstall_hd = [](Task&) {};
        h.app.shared.uninstall_dialog = 1;
        h.app.shared.uninstall_bytes = bytes;
        h.frame();
        h.frame();
        const Trace_Item* b = h.find("Uninstall");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->enabled, bytes >= 0) << bytes;
    }
}

// Each confirmation button starts its named task and closes its dialog, leaving nothing modal.
TEST(Dialogs, ConfirmationButtonsStartTheirTasks) {
    struct Case {
        const char* what;
        void (*open)(Ui_Shared&);
        const char* confirm;
        const char* task;
        bool closed_after_keep;
    };
    // Captureless lambdas convert to the plain function pointers Case holds.
    static void (*const open_assets)(Ui_Shared&) = [](Ui_Shared& s) { s.assets_dialog = 1; };
    static void (*const open_uninstall)(Ui_Shared&) = [](Ui_Shared& s) {
        s.uninstall_dialog = 1;
        // A non-negative size, so Uninstall is enabled; with -1 the click would hit a disabled
        // button.
        s.uninstall_bytes = 10;
    };
    const Case cases[] = {
        {"assets", open_assets, "Discard", "Discard Old Assets", true},
        {"uninstall", open_uninstall, "Uninstall", "Uninstall HD Project", true},
    };
    for (const Case& c : cases) {
        Ui_Harness h;
        h.app.tasks.discard_assets = [](Task&) {};
        h.app.tasks.uninstall_hd = [](Task&) {};
        c.open(h.app.shared);
        h.frame();
        h.click(c.confirm);
        EXPECT_TRUE(h.started_task(c.task)) << c.what;
        EXPECT_FALSE(ui_modal(h.app.shared)) << c.what;
    }
}

// The dialog's buttons are taken as every Button in the trace on the same row as Close. They must
// share 640 - 48 = 592 pixels with 8-pixel gaps. With three buttons that gives (592 - 16) / 3 =
// 192 each; with four, (592 - 24) / 4 = 142 each. When the width does not divide evenly, the
// leading buttons are the one-pixel-wider ones.
TEST(Dialogs, CompilerDialogHasThreeOrFourButtons) {
    struct Case {
        bool install;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {false, {"Check again", "Choose clang.exe…", "Close"}},
        {true, {"Install it for me", "Check again", "Choose clang.exe…", "Close"}},
    };
    for (const Case& c : cases) {
        Ui_Harness h;
        // With no compilers known and the first dependency failing, the compiler dialog opens
        // after the frames below.
        h.world.compilers.clear();
        h.world.deps[0] = dep("C compiler", "builds the game", "", "clang: not found; gcc: not Clang", false);
        if (c.install) {
            // An install command adds "Install it for me" as a fourth button, first in the row.
            h.world.deps[0].install = {"winget", "install"};
            h.world.deps[0].install_label = "Install LLVM-MinGW (winget)";
        }
        h.frame();
        h.frame();
        std::vector<const Trace_Item*> buttons;
        const Trace_Item* close = h.find("Close");
        ASSERT_NE(close, nullptr);
        for (const Trace_Item& t : h.app.ui.trace) {
            if (t.kind == Widget_Kind::Button && t.rect.y == close->rect.y) buttons.push_back(&t);
        }
        ASSERT_EQ(buttons.size(), c.labels.size());
        int64_t total = 0;
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i]->label, c.labels[i]);
            total += buttons[i]->rect.w;
            EXPECT_LE(buttons[0]->rect.w - buttons[i]->rect.w, 1) << "equal parts, the first ones one wider";
            if (i > 0) {
                EXPECT_EQ(buttons[i]->rect.x, buttons[i - 1]->rect.x + buttons[i - 1]->rect.w + 8);
            }
        }
        EXPECT_EQ(total + 8 * int64_t(buttons.size() - 1), 640 - 48);
        const Trace_Item* msys = h.find("MSYS2 (its clang64 Clang)", Widget_Kind::Link);
        ASSERT_NE(msys, nullptr);
        // The link's id carries the address it opens.
        EXPECT_EQ(msys->id, "https://www.msys2.org/");
        if (c.install) {
            // The button says what it does; the task is named by the install record.
            h.click("Install it for me");
            EXPECT_TRUE(h.started_task("Install LLVM-MinGW (winget)"));
        }
    }
}

// A cancelled file dialog changes nothing: compiler_probe stays 1, so the dialog stays drawn, no
// check starts and settings are neither changed nor saved. A chosen file is saved once, starts
// "Checking" and clears compiler_probe to 0.
TEST(Dialogs, ChoosingClangCancelledKeepsTheDialogOpen) {
    struct Case {
        bool chosen;
        int64_t probe_after;
        bool checking;
    };
    for (Case c : {Case{false, 1, false}, Case{true, 0, true}}) {
        Settings s;
        s.compiler = "/old/clang";
        settings_replace(s);
        Ui_Harness h;
        h.world.compilers.clear();
        h.world.dialog_answer = {c.chosen ? "/new/bin/clang" : "", c.chosen, ""};
        h.app.procs.choose_compiler = choose_compiler_file;
        h.app.procs.task_start = [&h](std::string_view name, Task_Proc proc, uint64_t data) {
            h.started.push_back({std::string(name), proc, data});
            h.world.task_running = true;   // holds the next probe back
            return true;
        };
        h.frame();
        h.frame();
        h.click("Choose clang.exe…");
        ASSERT_EQ(h.dialog_titles.size(), 1u);
        EXPECT_EQ(h.dialog_titles[0], "Choose clang.exe (e.g. LLVM-MinGW's bin\\clang.exe)");
        // The saved /old/clang does not exist, so the dialog is given no start folder.
        EXPECT_EQ(h.dialog_starts[0], "") << "the saved compiler does not exist";
        EXPECT_EQ(h.app.shared.compiler_probe, c.probe_after);
        EXPECT_EQ(h.started_task("Checking"), c.checking);
        EXPECT_EQ(settings_copy().compiler, c.chosen ? "/new/bin/clang" : "/old/clang");
        EXPECT_EQ(h.settings_saves, c.chosen ? 1 : 0);
        if (!c.chosen) {
            EXPECT_NE(h.find("Close"), nullptr) << "still drawn";
        }
        // Settings are process-wide, so each case and later tests start from defaults.
        settings_replace(Settings{});
    }
}

// --- The pickers -----------------------------------------------------------

struct Env_Guard {
    std::string name, saved;
    bool was_set;
    // Remembers the variable's value and whether it was set, then sets it for the guard's
    // lifetime.
    Env_Guard(std::string n, std::string_view value) : name(std::move(n)), saved(env_get(name)), was_set(env_is_set(name)) {
        env_set(name, value);
    }
    // Unsets the variable, passing true as env_set's third argument, after remembering its state.
    Env_Guard(std::string n, std::nullptr_t) : name(std::move(n)), saved(env_get(name)), was_set(env_is_set(name)) {
        env_set(name, {}, true);
    }
    // Puts back the saved value, or unsets the variable with the same true flag when it was not
    // set before.
    ~Env_Guard() { env_set(name, saved, !was_set); }
};

// Without USERPROFILE (Linux) the mod-archive browser opens in the XDG
// download folder, else HOME/Downloads, else HOME; the folder pickers at HOME.
TEST(Pickers, BrowserStartFolderWithoutAProfile) {
    Temp_Dir tmp;
    Env_Guard profile("USERPROFILE", nullptr);
    Env_Guard home("HOME", tmp.path);
    // Points the configuration home into the temporary folder, so user-dirs.dirs is read from
    // tmp/config and the real user's file is not.
    Env_Guard config("XDG_CONFIG_HOME", path_join({tmp.path, "config"}));
    const std::string xdg = path_join({tmp.path, "Téléchargements"}), downloads = path_join({tmp.path, "Downloads"});
    ASSERT_TRUE(fs_make_dirs(path_join({tmp.path, "config"})));
    struct Case {
        const char* what;
        std::string user_dirs;   // "" for no file
        bool make_xdg, make_downloads;
        Pick_Mode mode;
        std::string start;
    };
    // Fallback order for archives: the XDG download folder when the file names one that exists and
    // is not HOME itself, then HOME/Downloads, then HOME. Folder picking goes straight to HOME
    // even when both download folders exist.
    const Case cases[] = {
        {"the XDG folder", "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n", true,
         true, Pick_Mode::Mod_Archive, xdg},
        {"an absolute XDG folder", "XDG_DOWNLOAD_DIR=\"" + xdg + "\"\n", true, false, Pick_Mode::Mod_Archive, xdg},
        {"an XDG folder that is missing", "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n", false, true,
         Pick_Mode::Mod_Archive, downloads},
        {"downloads turned off", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", false, true, Pick_Mode::Mod_Archive, downloads},
        {"no XDG file", "", false, true, Pick_Mode::Mod_Archive, downloads},
        {"nothing but HOME", "", false, false, Pick_Mode::Mod_Archive, tmp.path},
        {"save folders", "", true, true, Pick_Mode::Save_Folder, tmp.path},
    };
    for (const Case& c : cases) {
        // All cases share one temporary folder, so each case removes the previous case's folders
        // and file before building its own.
        fs_remove_tree(xdg);
        fs_remove_tree(downloads);
        fs_remove_file(path_join({tmp.path, "config", "user-dirs.dirs"}));
        if (!c.user_dirs.empty()) {
            ASSERT_TRUE(fs_write(path_join({tmp.path, "config", "user-dirs.dirs"}), c.user_dirs));
        }
        if (c.make_xdg) {
            ASSERT_TRUE(fs_make_dirs(xdg));
        }
        if (c.make_downloads) {
            ASSERT_TRUE(fs_make_dirs(downloads));
        }
        Ui_Harness h;
        h.app.procs.browser_go = browser_go;
        h.world.game_dir = "";
        h.app.shared.pick_mode = c.mode;
        pick_with_dialog(h.app);   // no system dialog answers
        h.frame();
        ASSERT_TRUE(h.app.shared.browser_open) << c.what;
        // browser_folder holds the cleaned path, so the expected start is cleaned the same way.
        EXPECT_EQ(h.app.shared.browser_folder, path_clean(c.start)) << c.what;
    }
}

// With USERPROFILE set, the system dialog is used. The folder pickers get no start folder, while
// the archive picker starts in the profile's Downloads when it exists and otherwise in the profile
// itself. Downloads is created only for the last case, so the third case still sees the bare
// profile. Each accepted answer is applied exactly once.
TEST(Pickers, SystemDialogByMode) {
    Temp_Dir tmp;
    Env_Guard profile("USERPROFILE", tmp.path);
    struct Case {
        Pick_Mode mode;
        bool downloads;
        const char* title;
        std::string start;
    };
    const Case cases[] = {
        {Pick_Mode::Game_Folder, false, "Choose the EMBERFALL SAGA folder", ""},
        {Pick_Mode::Save_Folder, false, "Choose a folder with save files (.dat)", ""},
        {Pick_Mode::Mod_Archive, false,
         "Choose a mod's archive (the HD Project's .zip, HD Fonts and GUI's .rar, Console Button Prompts' .zip)",
         tmp.path},
        {Pick_Mode::Mod_Archive, true,
         "Choose a mod's archive (the HD Project's .zip, HD Fonts and GUI's .rar, Console Button Prompts' .zip)",
         path_join({tmp.path, "Downloads"})},
    };
    for (const Case& c : cases) {
        if (c.downloads) {
            ASSERT_TRUE(fs_make_dirs(path_join({tmp.path, "Downloads"})));
        }
        Ui_Harness h;
        h.app.shared.pick_mode = c.mode;
        h.world.dialog_answer = {"/picked", true, ""};
        pick_with_dialog(h.app);
        ASSERT_EQ(h.dialog_titles.size(), 1u);
        EXPECT_EQ(h.dialog_titles[0], c.title);
        EXPECT_EQ(h.dialog_starts[0], c.start);
        ASSERT_EQ(h.applied.size(), 1u);
        EXPECT_EQ(h.applied[0], "/picked");
    }
}

// A cancelled dialog (no path, no error) neither applies anything nor opens the browser. A dialog
// that reports an error instead opens the in-window browser at HOME with its "Choose this folder"
// button.
TEST(Pickers, NoSystemDialogOpensTheBrowserAndACancelDoesNothing) {
    Temp_Dir tmp;
    Env_Guard home("HOME", tmp.path);
    Ui_Harness h;
    h.app.procs.browser_go = browser_go;
    h.app.shared.pick_mode = Pick_Mode::Save_Folder;
    h.world.dialog_answer = {"", false, ""};   // cancelled
    pick_with_dialog(h.app);
    h.frame();
    EXPECT_FALSE(h.app.shared.browser_open);
    EXPECT_TRUE(h.applied.empty());
    h.world.dialog_answer = {"", false, "not available"};
    pick_with_dialog(h.app);
    h.frame();
    EXPECT_TRUE(h.app.shared.browser_open);
    EXPECT_EQ(h.app.shared.browser_folder, path_clean(tmp.path));
    EXPECT_NE(h.find("Choose this folder"), nullptr);
}

TEST(Pickers, ApplyByMode) {
    // The game folder: kept only when its check starts.
    for (bool starts : {false, true}) {
        settings_replace(Settings{});
        Ui_Harness h;
        h.app.procs.task_start = [&](std::string_view name, Task_Proc, uint64_t) {
            h.started.push_back({std::string(name), nullptr, 0});
            return starts;
        };
        h.app.shared.pick_mode = Pick_Mode::Game_Folder;
        EXPECT_EQ(pick_apply(h.app, "/games/EF"), starts);
        EXPECT_TRUE(h.started_task("Checking"));
        EXPECT_EQ(settings_copy().game_dir, starts ? "/games/EF" : "");
        EXPECT_EQ(h.settings_saves, starts ? 1 : 0);
    }
    // Save folders: an exact duplicate is ignored, another letter case is not.
    {
        settings_replace(Settings{});
        Ui_Harness h;
        h.app.shared.pick_mode = Pick_Mode::Save_Folder;
        EXPECT_TRUE(pick_apply(h.app, "/saves/A"));
        EXPECT_FALSE(pick_apply(h.app, "/saves/A"));
        EXPECT_TRUE(pick_apply(h.app, "/saves/a"));
        EXPECT_EQ(settings_copy().save_dirs, (std::vector<std::string>{"/saves/A", "/saves/a"}));
        EXPECT_EQ(h.settings_saves, 2);
        EXPECT_EQ(h.cfg_rewrites, 2);
    }
    // An archive: its import starts and Home shows.
    for (bool starts : {false, true}) {
        Ui_Harness h;
        h.app.shared.current_page = Page::Features;
        h.app.procs.import_archive = [&](std::string_view a) {
            h.archives.emplace_back(a);
            return starts;
        };
        h.app.shared.pick_mode = Pick_Mode::Mod_Archive;
        EXPECT_EQ(pick_apply(h.app, "/dl/hd.zip"), starts);
        EXPECT_EQ(h.archives, std::vector<std::string>{"/dl/hd.zip"});
        EXPECT_EQ(h.app.shared.current_page, starts ? Page::Home : Page::Features);
    }
    settings_replace(Settings{});
}

// --- The folder browser ----------------------------------------------------

TEST(Browser, EntriesSortedFoldersFirstHiddenSkipped) {
    Temp_Dir tmp;
    for (const char* d : {"b", "A", "c", ".git"}) ASSERT_TRUE(fs_make_dirs(path_join({tmp.path, d})));
    for (const char* f : {"y.rar", "x.ZIP", "readme.txt", "B.zip", "zip"}) touch(path_join({tmp.path, f}));
    struct Case {
        Pick_Mode mode;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {Pick_Mode::Game_Folder, {"A", "b", "c"}},
        {Pick_Mode::Save_Folder, {"A", "b", "c"}},
        {Pick_Mode::Mod_Archive, {"A", "b", "c", "B.zip", "x.ZIP", "y.rar"}},
    };
    for (const Case& c : cases) {
        App app;
        app.shared.pick_mode = c.mode;
        app.shared.browser_scroll = 5;
        browser_go(app, tmp.path + "/./");
        EXPECT_EQ(app.shared.browser_entries, c.entries);
        EXPECT_EQ(app.shared.browser_folders, 3);
        EXPECT_EQ(app.shared.browser_scroll, 0);
        EXPECT_EQ(app.shared.browser_folder, path_clean(tmp.path));
    }
    App app;
    // A folder that does not exist gives an empty list.
    browser_go(app, path_join({tmp.path, "missing"}));
    EXPECT_TRUE(app.shared.browser_entries.empty());
}

// A folder reached through a link is listed and entered (a game or a
// store's library linked from another disk); archives are regular files
// only: neither a link nor a FIFO so named is offered.
TEST(Browser, LinkedFoldersAreListedAndEnteredArchivesAreRegularFiles) {
    // Only games and the linked folder are listed as folders, and only the regular mod.zip as an
    // archive. The file link, the dangling link and the FIFO named pipe.zip are all left out. The
    // expected list is the same whether or not mkfifo succeeded; the message only says which case
    // ran.
    Temp_Dir tmp, elsewhere;
    ASSERT_TRUE(fs_make_dirs(path_join({elsewhere.path, "EMBERFALL SAGA"})));
    touch(path_join({elsewhere.path, "real.zip"}));
    ASSERT_TRUE(fs_make_dirs(path_join({tmp.path, "games"})));
    touch(path_join({tmp.path, "mod.zip"}));
    if (!fs_make_link(elsewhere.path, path_join({tmp.path, "SteamLibrary"}), true)) {
        GTEST_SKIP() << "no symbolic link can be made here";
    }
    ASSERT_TRUE(fs_make_link(path_join({elsewhere.path, "real.zip"}), path_join({tmp.path, "linked.zip"}), false));
    ASSERT_TRUE(fs_make_link(path_join({tmp.path, "missing"}), path_join({tmp.path, "dangling"}), true));
    bool fifo = run_program({"mkfifo", path_join({tmp.path, "pipe.zip"})}, 60'000).code == 0;
    Ui_Harness h;
    h.app.procs.browser_go = browser_go;
    h.app.shared.pick_mode = Pick_Mode::Mod_Archive;
    browser_go(h.app, tmp.path);
    EXPECT_EQ(h.app.shared.browser_entries, (std::vector<std::string>{"games", "SteamLibrary", "mod.zip"}))
        << (fifo ? "with a FIFO pipe.zip" : "no FIFO could be made");
    EXPECT_EQ(h.app.shared.browser_folders, 2);
    // browser_go fills the list but does not open the browser, so the flag is set by hand before
    // drawing.
    h.app.shared.browser_open = 1;
    h.frame();
    h.frame();
    const Trace_Item* linked = nullptr;
    for (const Trace_Item& t : h.app.ui.trace) {
        if (t.id == "entry" && t.label == "SteamLibrary") linked = &t;
    }
    ASSERT_NE(linked, nullptr);
    // Clicks the middle of the linked folder's row. The new folder is the link's path under tmp
    // rather than its target, and it lists the target's contents.
    h.click_at(linked->rect.x + linked->rect.w / 2, linked->rect.y + linked->rect.h / 2);
    EXPECT_EQ(h.app.shared.browser_folder, path_join({path_clean(tmp.path), "SteamLibrary"}));
    EXPECT_EQ(h.app.shared.browser_entries, (std::vector<std::string>{"EMBERFALL SAGA", "real.zip"}));
}

// Comparison ignores letter case, and a name that is a prefix of another sorts first. "Ab" and
// "aB" compare equal, neither less than the other.
TEST(Browser, NameOrder) {
    EXPECT_TRUE(name_less("A", "b"));
    EXPECT_TRUE(name_less("b", "C"));
    EXPECT_FALSE(name_less("B", "a"));
    EXPECT_TRUE(name_less("ab", "ABC"));
    EXPECT_FALSE(name_less("Ab", "aB"));
    EXPECT_FALSE(name_less("aB", "Ab"));
}

// The browser open over a folder, with the real browsing procedures.
struct Browser_Harness : Ui_Harness {
    // pick_saves is true only in Save_Folder mode. One frame is drawn so the trace already holds
    // the list's rows.
    Browser_Harness(Pick_Mode mode, const std::string& folder) {
        app.procs.browser_go = browser_go;
        app.shared.pick_mode = mode;
        app.shared.pick_saves = mode == Pick_Mode::Save_Folder;
        browser_go(app, folder);
        app.shared.browser_open = 1;
        frame();
    }
};

TEST(Browser, WheelStopsAtTheLastPage) {
    Temp_Dir tmp;
    // 40 folders, d00 to d39, more than the list shows, so rows counts the visible ones.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(fs_make_dirs(path_join({tmp.path, fmt("d%02d", i)})));
    Browser_Harness h(Pick_Mode::Game_Folder, tmp.path);
    int rows = 0;
    for (const Trace_Item& t : h.app.ui.trace) rows += t.id == "entry";
    ASSERT_GT(rows, 1);
    ASSERT_LT(rows, 40);
    const Trace_Item* first = h.find("d00");
    // The pointer rests over the list so the wheel scrolls it.
    h.move(first->rect.x + 20, first->rect.y + 10);
    // Twenty steps of -3 ask for far more than the 40 - rows the list can move, so the scroll
    // stops at the last page. A single +30 step brings it back to 0.
    for (int i = 0; i < 20; ++i) {
        h.input.wheel_y = -3.0f;
        h.frame();
    }
    EXPECT_EQ(h.app.shared.browser_scroll, 40 - rows);
    EXPECT_NE(h.find("d39"), nullptr);
    h.input.wheel_y = 30.0f;
    h.frame();
    EXPECT_EQ(h.app.shared.browser_scroll, 0);

    // Fewer entries than rows: no scrolling at all.
    Temp_Dir few;
    ASSERT_TRUE(fs_make_dirs(path_join({few.path, "only"})));
    h.app.procs.browser_go(h.app, few.path);
    h.frame();
    h.move(first->rect.x + 20, first->rect.y + 10);
    h.input.wheel_y = -3.0f;
    h.frame();
    EXPECT_EQ(h.app.shared.browser_scroll, 0);
}

// The list's scroll bar, read from the picture: along the list's right
// edge, its thumb as long as the part of the list shown and where that part
// is; a click on the track moves a page, a drag reaches the end. Without
// more entries than rows, no bar.
TEST(Browser, ScrollBarShowsWhereTheListIsAndDrags) {
    Temp_Dir tmp;
    // 60 folders. The track is taken as an 8-pixel strip 12 pixels in from the list panel's right
    // edge, inset 4 pixels at the top and bottom.
    const int64_t count = 60;
    for (int i = 0; i < count; ++i) ASSERT_TRUE(fs_make_dirs(path_join({tmp.path, fmt("d%02d", i)})));
    Browser_Harness h(Pick_Mode::Game_Folder, tmp.path);
    const Trace_Item* list = nullptr;   // the list: the last panel drawn
    int64_t rows = 0, rows_right = 0;
    for (const Trace_Item& t : h.app.ui.trace) {
        if (t.kind == Widget_Kind::Panel && t.id == "panel") list = &t;
        if (t.id == "entry") {
            ++rows;
            rows_right = std::max(rows_right, t.rect.x + t.rect.w);
        }
    }
    ASSERT_NE(list, nullptr);
    ASSERT_GT(rows, 3);
    ASSERT_LT(rows, count);
    const Ui_Rect track{list->rect.x + list->rect.w - 12, list->rect.y + 4, 8, list->rect.h - 8};
    EXPECT_LE(rows_right, track.x) << "the rows end before the bar";
    h.move(0, 0);
    // The thumb's first row and the row after its last, along the track's middle.
    auto thumb = [&] {
        h.frame();
        ren_render(h.renderer.backend, h.renderer.draw_list);
        Fake_State& st = fake_state(h.renderer.backend);
        std::pair<int64_t, int64_t> span{-1, -1};
        for (int64_t y = track.y; y < track.y + track.h; ++y) {
            const uint8_t red = st.frame[(size_t(y) * size_t(st.frame_width) + size_t(track.x + 4)) * 4];
            if (red < 0xD0 && span.first < 0) span.first = y;
            if (red < 0xD0) span.second = y + 1;
        }
        return span;
    };
    auto [top, bottom] = thumb();
    Fake_State& st = fake_state(h.renderer.backend);
    EXPECT_TRUE(write_png(screenshot_path("ui_browser_scroll_bar.png"), st.frame_width, st.frame_height, 4,
                          st.frame.data()));
    EXPECT_EQ(top, track.y);
    // The thumb's length is the shown fraction of the track: with, say, 15 of 60 rows visible, it
    // covers a quarter of track.h, within 2 pixels.
    EXPECT_NEAR(double(bottom - top), double(track.h * rows / count), 2.0);
    // A click on the track below the thumb: the next page.
    h.click_at(track.x + 4, track.y + track.h - 3);
    EXPECT_EQ(h.app.shared.browser_scroll, rows);
    EXPECT_TRUE(h.applied.empty());
    // The thumb dragged past the end: the last page, the thumb at the bottom.
    std::tie(top, bottom) = thumb();
    // Presses on the thumb, drags to 200 pixels past the track's end, then releases. The scroll
    // clamps at count - rows and d59 is drawn.
    h.move(track.x + 4, top + 2);
    h.input.mouse_buttons[int(Mouse_Button::Left)] = input_down | input_pressed;
    h.frame();
    h.move(track.x + 4, track.y + track.h + 200);
    h.input.mouse_buttons[int(Mouse_Button::Left)] = input_down;
    h.frame();
    h.input.mouse_buttons[int(Mouse_Button::Left)] = input_released;
    h.frame();
    EXPECT_EQ(h.app.shared.browser_scroll, count - rows);
    EXPECT_NE(h.find("d59"), nullptr);
    h.move(0, 0);
    std::tie(top, bottom) = thumb();
    EXPECT_EQ(bottom, track.y + track.h);
    // Fewer entries than rows: no bar.
    Temp_Dir few;
    ASSERT_TRUE(fs_make_dirs(path_join({few.path, "only"})));
    h.app.procs.browser_go(h.app, few.path);
    // With one entry, no pixel in the column is dark enough, so the span stays at -1.
    EXPECT_EQ(thumb().first, -1);
}

// "Choose this folder" is enabled only inside a folder holding
// amber_data/prog/win/bin/efsagaimg.exe. Choosing it closes the browser and applies the cleaned
// path once.
TEST(Browser, ChooseThisFolderOnlyForAGameFolder) {
    Temp_Dir tmp;
    std::string game = path_join({tmp.path, "EMBERFALL SAGA"});
    ASSERT_TRUE(fs_make_dirs(path_join({game, "amber_data/prog/win/bin"})));
    touch(path_join({game, "amber_data/prog/win/bin/efsagaimg.exe"}));
    Browser_Harness h(Pick_Mode::Game_Folder, tmp.path);
    EXPECT_FALSE(h.find("Choose this folder")->enabled);
    h.click("EMBERFALL SAGA");
    EXPECT_EQ(h.app.shared.browser_folder, path_clean(game));
    h.frame();
    ASSERT_TRUE(h.find("Choose this folder")->enabled);
    h.click("Choose this folder");
    EXPECT_FALSE(h.app.shared.browser_open);
    EXPECT_EQ(h.applied, std::vector<std::string>{path_clean(game)});
}

// In Save_Folder mode, "Choose this folder" is always enabled, files are hidden, and Cancel closes
// without applying. In archive mode there is no choose button, so Cancel fills the whole 592-pixel
// row, and a click on a file applies its full path and closes the browser.
TEST(Browser, SaveFoldersAlwaysChoosableArchivesPickedByClick) {
    Temp_Dir tmp;
    ASSERT_TRUE(fs_make_dirs(path_join({tmp.path, "sub"})));
    touch(path_join({tmp.path, "hd.zip"}));
    {
        Browser_Harness h(Pick_Mode::Save_Folder, tmp.path);
        EXPECT_TRUE(h.find("Choose this folder")->enabled);
        EXPECT_EQ(h.find("hd.zip"), nullptr) << "no files when picking a folder";
        h.click("Cancel");
        EXPECT_FALSE(h.app.shared.browser_open);
        EXPECT_TRUE(h.applied.empty());
    }
    {
        Browser_Harness h(Pick_Mode::Mod_Archive, tmp.path);
        EXPECT_EQ(h.find("Choose this folder"), nullptr);
        const Trace_Item* cancel = h.find("Cancel");
        EXPECT_EQ(cancel->rect.w, 640 - 48) << "Cancel alone takes the row";
        h.click("hd.zip");
        EXPECT_FALSE(h.app.shared.browser_open);
        EXPECT_EQ(h.applied, std::vector<std::string>{path_join({path_clean(tmp.path), "hd.zip"})});
    }
}

// "Up" moves to the parent folder, stored cleaned.
TEST(Browser, UpGoesToTheParent) {
    Temp_Dir tmp;
    std::string sub = path_join({tmp.path, "sub"});
    ASSERT_TRUE(fs_make_dirs(sub));
    Browser_Harness h(Pick_Mode::Save_Folder, sub);
    h.click("Up");
    EXPECT_EQ(h.app.shared.browser_folder, path_clean(tmp.path));
}

}  // namespace
