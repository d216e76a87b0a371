// A walk through everything the window can show: every page scrolled from
// top to bottom, idle, with a task running and with nothing imported; Game
// Options' custom rows with FSR 4 and with DLSS picked; the key capture's
// two steps; the drop-down lists; Home without a game folder; Cross-Compile
// without Clang and with Clang but no ld.lld; every dialog; the folder
// browser in each mode. Each frame drawn goes to a caller that looks at it
// (the texts' fit, or that each text is a translation).
#pragma once
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/i18n.h"
#include "launcher/core/inputmap.h"
#include "launcher/core/settings.h"
#include "launcher/gamebuild/cross.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"

struct Fresh_Settings {
    explicit Fresh_Settings(const Settings& s) { settings_replace(s); }
    ~Fresh_Settings() { settings_replace(Settings{}); }
};

struct Language_Reset {
    ~Language_Reset() { language_set(0); }
};

// The state that puts the most on the pages: every mod imported, the
// Japanese edition's eight voice rows, save folders, remapped buttons and
// keys.
inline Settings full_settings() {
    Settings s;
    s.save_dirs = {"/home/player/Documents/EMBERFALL SAGA/Saves", "/media/backup/old saves of the game"};
    pad_map_parse(s, "a=b,b=a,start=back");
    key_map_parse(s, "4=224,26=41,44=230");
    return s;
}

inline Features_State full_features() {
    Features_State f;
    f.hd_folder = f.hd_project = f.hd_gui = true;
    f.hd_zip = "EF SAGA HD.zip";
    f.hd_region = "u";
    f.hd_left = {"/games/amber_data_hd"};
    f.hd_left_real = true;
    f.old_bytes = 3'000'000'000;
    f.buttons = f.hard = f.hdm = f.sculpt = true;
    return f;
}

// A folder for the browser: sub-folders, one of them the game's and one
// empty, and archives, with names long enough to be cut.
struct Browser_Folder {
    Temp_Dir dir;
    std::string game;
    std::string empty() const { return path_join({dir.path, "Saves"}); }
    Browser_Folder() {
        game = path_join({dir.path, "EMBERFALL SAGA"});
        fs_make_dirs(path_join({game, "amber_data/prog/win/bin"}));
        fs_write(path_join({game, "amber_data/prog/win/bin/efsagaimg.exe"}), "MZ");
        fs_make_dirs(path_join({dir.path, "A folder with a name much longer than any row of the browser can show"}));
        fs_make_dirs(path_join({dir.path, "Saves"}));
        fs_write(path_join({dir.path, "EF SAGA HD Project (textures, models, fonts and the GUI, all regions).zip"}),
                 "PK");
        fs_write(path_join({dir.path, "Console Button Prompts.zip"}), "PK");
    }
};

// The world with the most to show: every mod imported (or none), old
// assets and movies to discard, a compiler that winget can install. The
// requirements read as the toolchain check writes them: each one's role,
// and the path of what it found.
inline void fill_world(Ui_Harness& h, bool running, bool mods) {
    h.app.procs.browser_go = browser_go;
    h.world.game.edition = "JP";
    h.world.game.to_convert = 12;
    h.world.features = mods ? full_features() : Features_State{};
    h.world.hd_gui = h.world.hd_discarded = true;
    h.world.hd_zip = "/games/EMBERFALL SAGA/EF SAGA HD.zip";
    h.world.zip_bytes = 2'500'000'000;
    h.world.old_assets = 41;
    h.world.old_asset_bytes = 5'100'000'000;
    h.world.game.discardable = 812;
    h.world.game.discard_bytes = 24'600'000'000;
    h.world.game.kept = 3;
    h.world.deps[0] = dep("C compiler", "builds the game from the bundled sources", "/usr/bin/clang",
                          "/usr/bin/clang", true);
    h.world.deps[1] = dep("FFmpeg", "converts the movies (the game plays them without it)", "/usr/bin/ffmpeg",
                          "/usr/bin/ffmpeg", true);
    h.world.deps[0].status = "clang-18 (exits 1), clang (not found), cc (not Clang)";
    h.world.deps[0].install = {"winget", "install", "MartinStorsjo.LLVM-MinGW.UCRT"};
    h.world.deps[0].install_label = "Install LLVM-MinGW (winget)";
    h.world.task_running = running;
    h.world.task_name = "Build";
    h.world.task_step = "Compiling 1532 of 4210";
    h.app.shared.updated_dialog = 0;
    h.app.shared.compiler_probe = 2;
}

struct Window_Size {
    int width, height;
    float scale;
};

inline std::string size_name(const Window_Size& s) {
    char out[64];
    std::snprintf(out, sizeof out, "%dx%d at %.2f", s.width, s.height, double(s.scale));
    return out;
}

struct Dialog_Case {
    const char* name;
    Page page;
    std::function<void(Ui_Shared&)> open;
};
inline const std::vector<Dialog_Case>& dialog_cases() {
    static const std::vector<Dialog_Case> cases = {
        {"the launcher was updated", Page::Home, [](Ui_Shared& s) { s.updated_dialog = 1; }},
        {"discard the old movies", Page::Home, [](Ui_Shared& s) { s.movies_dialog = 1; }},
        {"discard the old assets", Page::Features, [](Ui_Shared& s) { s.assets_dialog = 1; }},
        {"uninstall the HD Project", Page::Features,
         [](Ui_Shared& s) {
             s.uninstall_dialog = 1;
             s.uninstall_bytes = 12'345'000'000;
         }},
        {"uninstall the HD Project while measuring", Page::Features,
         [](Ui_Shared& s) {
             s.uninstall_dialog = 1;
             s.uninstall_bytes = -1;
         }},
        {"a C compiler is needed", Page::Home, [](Ui_Shared& s) { s.compiler_probe = 1; }},
    };
    return cases;
}

enum class Browse_At : uint8_t { Top, Game, Empty };
struct Browser_Case {
    const char* name;
    Pick_Mode mode;
    bool saves;
    Browse_At at;
};
inline constexpr Browser_Case browser_cases[] = {
    {"the game folder browser", Pick_Mode::Game_Folder, false, Browse_At::Top},
    {"the game folder browser at the game", Pick_Mode::Game_Folder, false, Browse_At::Game},
    {"the game folder browser in an empty folder", Pick_Mode::Game_Folder, false, Browse_At::Empty},
    {"the save folder browser", Pick_Mode::Save_Folder, true, Browse_At::Top},
    {"the mod archive browser", Pick_Mode::Mod_Archive, false, Browse_At::Top},
    {"the mod archive browser in an empty folder", Pick_Mode::Mod_Archive, false, Browse_At::Empty},
};

// Opens the browser of a case over the page.
inline std::function<void(Ui_Shared&)> open_browser(Ui_Harness& h, const Browser_Case& b,
                                                    const Browser_Folder& folder) {
    return [&h, &b, &folder](Ui_Shared& s) {
        s.pick_mode = b.mode;
        s.pick_saves = b.saves;
        browser_go(h.app, b.at == Browse_At::Game    ? folder.game
                          : b.at == Browse_At::Empty ? folder.empty()
                                                     : folder.dir.path);
        s.browser_open = 1;
    };
}

// One frame of the walk, named by `where`; the texts before `first` are the
// page's under a dialog or an open drop-down list (0: there is none).
using Shot_Look = std::function<void(Ui_Harness& h, const std::string& where, size_t first)>;

// Scrolls the page from top to bottom, half a view at a time, showing each
// frame.
inline void walk_page(Ui_Harness& h, Page page, const std::string& where, const Shot_Look& look) {
    Ui_Shared& sh = h.app.shared;
    sh.current_page = page;
    int64_t* scroll = page == Page::Game_Options    ? &sh.options_scroll[0]
                      : page == Page::Build_Options ? &sh.options_scroll[1]
                      : page == Page::Features      ? &sh.options_scroll[2]
                      : page == Page::Input_Map     ? &sh.input_scroll
                                                    : nullptr;
    if (scroll) *scroll = 0;
    h.frame();   // the content height is measured in the first frame
    for (int64_t at = 0;; at += px(h.app.ui, 300)) {
        if (scroll) *scroll = at;
        h.frame();
        EXPECT_FALSE(h.app.ui.texts.empty()) << where << ": no text drawn";
        look(h, where + " at " + std::to_string(scroll ? *scroll : 0), 0);
        if (!scroll || *scroll < at) break;   // the page stopped short: its end
    }
}

// Something over the page (a dialog, the browser, a drop-down list): shown
// with the count of the page's texts under it, then closed again.
inline void walk_over_page(Ui_Harness& h, const std::string& where, const std::function<void(Ui_Harness&)>& open,
                           const Shot_Look& look) {
    h.frame();
    size_t page_texts = h.app.ui.texts.size();
    open(h);
    h.frame();
    EXPECT_GT(h.app.ui.texts.size(), page_texts) << where << ": nothing drew a text over the page";
    look(h, where, page_texts);
    Ui_Shared& s = h.app.shared;
    s.updated_dialog = 0;
    s.movies_dialog = s.assets_dialog = s.uninstall_dialog = 0;
    s.compiler_probe = 2;
    s.remap_state = 0;
    s.browser_open = 0;
    h.app.ui.popup_id.clear();
    h.frame();
}

// The drop-down lists whose rows the player reads: on which page, and the
// drop-down's id.
struct Popup_Case {
    Page page;
    const char* id;
};
inline constexpr Popup_Case popup_cases[] = {
    {Page::Home, "language"},
    {Page::Cross_Compile, "xtarget"},
    {Page::Cross_Compile, "xcpu"},
    {Page::Input_Map, "a"},
};

// Every state of the window in the language in use, at one window size
// (given at scale 1) and interface scale; `prefix` begins every name.
inline void walk_every_state(const Window_Size& size, const Browser_Folder& folder, const std::string& prefix,
                             const Shot_Look& look) {
    const int width = int(std::lround(size.width * size.scale)), height = int(std::lround(size.height * size.scale));
    // idle; a task running; idle with no mod imported and Android chosen;
    // no Clang found; Clang but no ld.lld
    enum State { Idle, Running, No_Mod, No_Clang, No_Lld };
    for (State state : {Idle, Running, No_Mod, No_Clang, No_Lld}) {
        settings_edit([&](Settings& s) { s.cross_target = state == No_Mod ? "android_arm64" : ""; });
        Ui_Harness h(width, height, size.scale);
        fill_world(h, state == Running, state != No_Mod);
        const char* what[] = {", ", ", task running, ", ", no mod, ", ", no Clang, ", ", no ld.lld, "};
        const std::string where = prefix + what[state];
        if (state == No_Clang || state == No_Lld) {
            h.world.compilers.clear();
            if (state == No_Lld) h.world.compilers = {{"/usr/bin/clang", true, "Clang"}};
            h.world.cross = state == No_Clang ? Cross_Toolchain{"", "", std::string(cross_needs_clang)}
                                              : Cross_Toolchain{"/usr/bin/clang", "", std::string(cross_needs_lld)};
            walk_page(h, Page::Cross_Compile, where + "Cross-Compile", look);
            continue;
        }
        for (int i = 0; i < page_count; ++i) {
            if (state == No_Mod && Page(i) != Page::Features && Page(i) != Page::Cross_Compile) continue;
            walk_page(h, Page(i), where + std::string(page_labels[i]), look);
        }
        if (state != Idle) continue;
        // Game Options' custom rows with each upscaler picked, whose notes
        // say the most (on Linux, what the game uses in its place).
        const Settings before = settings_copy();
        for (bool dlss : {false, true}) {
            settings_edit([&](Settings& s) {
                s.graphics = 4;
                s.aa_fxaa = s.aa_taa = true;
                s.aa_fsr = s.aa_fsr4 = !dlss;
                s.aa_dlss = dlss;
            });
            walk_page(h, Page::Game_Options, where + (dlss ? "Game Options with DLSS" : "Game Options with FSR 4"),
                      look);
        }
        settings_replace(before);
        // A key capture in its two steps, in place of the row's note.
        for (int64_t step : {1, 2}) {
            h.app.shared.remap_state = uint8_t(step);
            h.app.shared.remap_first = 230;
            walk_page(h, Page::Input_Map, where + "key capture step " + std::to_string(step), look);
            EXPECT_EQ(h.app.shared.remap_state, step);
        }
        h.app.shared.remap_state = 0;
        h.app.shared.input_scroll = 0;
        for (const Popup_Case& p : popup_cases) {
            h.app.shared.current_page = p.page;
            walk_over_page(h, where + "the list of " + p.id,
                           [&p](Ui_Harness& hh) {
                               hh.click(p.id, Widget_Kind::Dropdown);
                               EXPECT_EQ(hh.app.ui.popup_id, p.id) << "the list did not open";
                           },
                           look);
        }
        for (const Dialog_Case& d : dialog_cases()) {
            h.app.shared.current_page = d.page;
            walk_over_page(h, where + d.name, [&d](Ui_Harness& hh) { d.open(hh.app.shared); }, look);
        }
        for (const Browser_Case& b : browser_cases) {
            h.app.shared.current_page = Page::Home;
            auto open = open_browser(h, b, folder);
            walk_over_page(h, where + b.name, [&open](Ui_Harness& hh) { open(hh.app.shared); }, look);
        }
        // Home before a game folder was saved: the check's reason in its place.
        h.world.game_dir.clear();
        h.world.game.ok = false;
        h.world.game.edition.clear();
        h.world.game.reason = "not found: choose its folder";
        walk_page(h, Page::Home, where + "Home with no game folder", look);
    }
}
