/*
 * Draws the Home tab: a game-folder panel, a requirements panel for the C compiler and FFmpeg, the
 * activity log and a row of action buttons. draw_home queries the procs once into a Home_Facts and
 * hands that snapshot to each panel, so every button in one draw is enabled from the same state.
 * Buttons act by starting named tasks through task_start, by calling the folder picker, or by
 * setting shared fields such as updated_dialog and movies_dialog for other code to act on. The
 * folder panel sits at the top and the requirements panel below it. The button row is pinned to
 * the bottom, and the activity log takes the height between them.
 */
#include "launcher/ui/home.h"

#include <algorithm>

#include "launcher/core/format.h"
#include "launcher/core/i18n.h"
#include "launcher/gamebuild/game.h"
#include "launcher/core/paths.h"
#include "launcher/ui/activity.h"
#include "launcher/ui/widgets.h"

namespace {

// Clamps a computed width or height to zero when the padding is larger than a small panel.
int64_t nonneg(int64_t v) { return v < 0 ? 0 : v; }

struct Home_Facts {
    // Filled by draw_home: T from task_running, G from game_running, OK from the game state's ok,
    // C when a compiler was found, and F from FFmpeg's ok.
    bool T = false, G = false, OK = false, C = false, F = false;
    Game_State game;
    // Index 0 is the compiler and index 1 is FFmpeg, as draw_home fills them and
    // requirements_panel reads them.
    Dependency deps[2];
    bool deps_checked = false;
    std::string exe;   // the built game, "" when none
};

// Starts nothing when the task_start proc is absent; data is passed through to the task proc.
void start_task(App& app, std::string_view name, Task_Proc proc, uint64_t data = 0) {
    if (app.procs.task_start) app.procs.task_start(name, proc, data);
}

void start_game(App& app, const std::string& exe) {
    // A missing run_game proc counts as a failed start, and a failure is reported by starting the
    // Run task with task_run_failed.
    bool started = app.procs.run_game && app.procs.run_game(exe, exe_dir());
    if (!started) start_task(app, "Run", task_run_failed);
}

void game_folder_panel(App& app, const Home_Facts& f, const Ui_Rect& panel) {
    Ui_State& ui = app.ui;
    draw_panel(ui, panel, px(ui, 7), colour_rgb(0xFBFBFB));
    int64_t ix = px(ui, 16), iy = px(ui, 12);
    // The inner area lies inside 16 by 12 units of padding. It is split into an upper half for the
    // label and a lower half for the path, and the lower half takes the odd pixel.
    Ui_Rect in{panel.x + ix, panel.y + iy, nonneg(panel.w - 2 * ix), nonneg(panel.h - 2 * iy)};
    Ui_Rect upper{in.x, in.y, in.w, in.h / 2};
    Ui_Rect lower{in.x, in.y + in.h / 2, in.w, in.h - in.h / 2};
    int64_t bw = std::min(px(ui, 110), in.w), bh = px(ui, 32);
    // Browse is right-aligned and centred on the height of the whole panel, not the inner area; it
    // is disabled while a task runs.
    Ui_Rect browse{in.x + in.w - bw, panel.y + (panel.h - bh) / 2, bw, bh};
    if (button(ui, browse, "Browse…", !f.T)) {
        app.shared.pick_mode = Pick_Mode::Game_Folder;
        // The saves index is reset to 0 along with the pick mode before the picker is called.
        app.shared.pick_saves = 0;
        if (app.procs.pick_with_dialog) app.procs.pick_with_dialog(app);
    }
    std::string label(shown("Game folder"));
    draw_label(ui, ui.bold_font, label, upper, {Surface::Panel, Text_Role::Ordinary}, false, true);
    // The edition badge appears only for a valid game that reports an edition, placed 10 units
    // right of the label text.
    if (f.OK && !f.game.edition.empty()) {
        int64_t tw = text_width(ui.small_font, f.game.edition);
        int64_t bh2 = px(ui, 20);
        Ui_Rect badge{upper.x + text_width(ui.bold_font, label) + px(ui, 10), upper.y + (upper.h - bh2) / 2,
                      tw + px(ui, 12), bh2};
        fill_rounded_rect(ui, badge, px(ui, 4), ui_accent);
        draw_label(ui, ui.small_font, f.game.edition, badge, {Surface::Accent, Text_Role::Ordinary}, true, true);
        tooltip(ui, "edition", badge,
                f.game.edition == "EN"
                    ? shown("The North America / Europe edition of the game.")
                    : shown("The Asian edition of the game: Space confirms in menus (Enter does not), and it has "
                            "Japanese voices only."));
    }
    std::string folder = app.procs.game_dir ? app.procs.game_dir() : std::string();
    std::string where = folder.empty() ? std::string(shown("not found")) : folder;
    // failed requires a finished check, so the path is not drawn as an error while the game is
    // still being checked.
    bool failed = f.game.checked && !f.OK;
    // With no folder saved the reason alone says it ("not found: choose its folder").
    if (failed) where = folder.empty() ? std::string(shown(f.game.reason)) : fmt(shown("%s — %s"), where, shown(f.game.reason));
    // The path stops short of the Browse button.
    Ui_Rect text{lower.x, lower.y, nonneg(in.w - bw - px(ui, 12)), lower.h};
    draw_label(ui, ui.font, where, text, {Surface::Panel, failed ? Text_Role::Error : Text_Role::Hint}, false, true);
}

void requirements_panel(App& app, const Home_Facts& f, const Ui_Rect& panel) {
    Ui_State& ui = app.ui;
    draw_panel(ui, panel, px(ui, 7), colour_rgb(0xFBFBFB));
    int64_t ix = px(ui, 16);
    Ui_Rect in{panel.x + ix, panel.y + px(ui, 10), nonneg(panel.w - 2 * ix), nonneg(panel.h - px(ui, 10))};
    Ui_Rect title{in.x, in.y, in.w, px(ui, 28)};
    draw_label(ui, ui.bold_font, "Requirements", title, {Surface::Panel, Text_Role::Ordinary}, false, false);
    int64_t cw = std::min(px(ui, 110), in.w);
    if (button(ui, {in.x + in.w - cw, title.y, cw, px(ui, 28)}, "Check again", !f.T, false, ui.small_font)) {
        start_task(app, "Checking", find_game);
    }
    int64_t col = std::min(px(ui, 250), in.w);
    for (int row = 0; row < 2; ++row) {
        const Dependency& d = f.deps[row];
        int64_t top = title.y + title.h + row * px(ui, 48);
        bool found = !d.found.empty();
        // The compiler row counts as satisfied once a compiler is found; the FFmpeg row also needs
        // ok.
        bool satisfied = found && (row == 0 || d.ok);
        // The dot is grey until the checks finish, the error colour when nothing was found, the
        // success colour when satisfied, and the warning colour when found but not ok. Only the
        // FFmpeg row can reach the warning case.
        uint32_t dot = !f.deps_checked ? colour_rgb(mark_greyed)
                       : !found          ? ui_dot_error
                       : satisfied       ? ui_dot_success
                                         : ui_dot_warning;
        fill_circle(ui, in.x + px(ui, 5), top + px(ui, 15), px(ui, 10), dot);
        int64_t tx = in.x + px(ui, 20);
        // The text runs from beside the dot to 12 units short of the right-hand column that holds
        // the install control.
        int64_t tw = nonneg(in.x + in.w - col - px(ui, 12) - tx);
        // A row whose check has not published yet has no record: its own words.
        static const char* const own_name[2] = {"C compiler", "FFmpeg"};
        static const char* const own_role[2] = {"builds the game from the bundled sources",
                                                "converts the movies (the game plays them without it)"};
        std::string name = d.name.empty() ? std::string(own_name[row]) : d.name;
        std::string role = d.name.empty() ? std::string(own_role[row]) : d.role;
        // A found compiler is described by compiler_label of its path; any other row shows its
        // role text.
        std::string what = row == 0 && found ? compiler_label(d.found) : std::string(shown(role));
        std::string line1 = fmt(shown("%s — %s"), shown(name), what);
        draw_label(ui, ui.font, line1, {tx, top + px(ui, 4), tw, px(ui, 22)}, {Surface::Panel, Text_Role::Ordinary},
                   false, true);
        std::string line2(f.deps_checked ? shown(d.status) : shown("checking…"));
        draw_label(ui, ui.small_font, line2, {tx, top + px(ui, 26), tw, px(ui, 18)}, {Surface::Panel, Text_Role::Hint},
                   false, true);
        // No install control is drawn while the checks run or once the row is satisfied.
        if (!f.deps_checked || satisfied) continue;
        Ui_Rect box{in.x + in.w - col, top + (px(ui, 48) - px(ui, 32)) / 2, col, px(ui, 32)};
        // With an install command, the button starts deps_install_task with the row index as its
        // data. With only an install label, that label is drawn as a warning.
        if (!d.install.empty()) {
            std::string label = d.elevate ? fmt(shown("%s (asks for admin)"), shown(d.install_label))
                                          : std::string(d.install_label);
            if (button(ui, box, label, !f.T, false, ui.small_font)) {
                start_task(app, d.install_label, deps_install_task, uint64_t(row));
            }
        } else if (!d.install_label.empty()) {
            draw_label(ui, ui.small_font, d.install_label, box, {Surface::Panel, Text_Role::Warning}, true, false);
        }
    }
}

// Places buttons from the right edge leftwards, 8 apart; a button keeps its
// place in the order when the row runs out of room, narrowed to what is left.
struct Row_Placer {
    const Ui_State& ui;
    int64_t left, right, top;
    // For example, right at 1000 and width 150 give a rect from 850 to 1000 and move right to 842.
    // Once the space runs out, nonneg shrinks w toward 0.
    Ui_Rect next(int64_t width, int64_t height, int64_t dy) {
        int64_t w = std::min(width, nonneg(right - left));
        Ui_Rect r{right - w, top + dy, w, height};
        right -= w + px(ui, 8);
        return r;
    }
};

void button_row(App& app, const Home_Facts& f, const Ui_Rect& row) {
    Ui_State& ui = app.ui;
    Row_Placer place{ui, row.x, row.x + row.w, row.y};
    int64_t tall = px(ui, 44), plain = px(ui, 32), dy = px(ui, 6);
    // stale is false whenever no game is built, so in that case the Build button starts a build
    // directly.
    bool stale = !f.exe.empty() && app.procs.build_stale && app.procs.build_stale();
    const char* wait = "Wait for the current task to finish.";

    if (!f.exe.empty()) {
        // build_outdated is queried through looked only when the build is not stale; a stale build
        // always gets Rebuild to Run.
        if (!stale && app.procs.build_outdated &&
            looked(app, app.shared.looks.outdated, {}, [&app] { return app.procs.build_outdated(); })) {
            Ui_Rect r = place.next(px(ui, 150), tall, 0);
            // Build to Run also needs a valid game and a compiler, because it builds before
            // running.
            if (button(ui, r, "Build to Run", !f.T && !f.G && f.OK && f.C, false, ui.bold_font, true)) {
                start_task(app, "Build", task_build_and_run);
            }
            tooltip(ui, "run", r,
                    shown("A Build Option changed since the game was built (or DLSS was picked, which is compiled "
                          "in): the game is built again with it, then started."));
        } else if (!stale) {
            Ui_Rect r = place.next(px(ui, 120), tall, 0);
            if (button(ui, r, f.G ? "Running…" : "Run", !f.T && !f.G, false, ui.bold_font, true)) {
                start_game(app, f.exe);
            }
            tooltip(ui, "run", r,
                    f.G ? std::string(shown("The game is running."))
                        : f.T ? std::string(shown(wait)) : fmt(shown("Starts %s."), f.exe));
        } else {
            Ui_Rect r = place.next(px(ui, 150), tall, 0);
            if (button(ui, r, "Rebuild to Run", !f.T && !f.G, false, ui.bold_font, true)) {
                // Rebuild sets updated_dialog instead of starting a task.
                app.shared.updated_dialog = 1;
            }
            tooltip(ui, "run", r,
                    shown("The game here was built by another version of this launcher: its cache is cleared and "
                          "the game built again, so this version's fixes are in it."));
        }
    }

    Ui_Rect build = place.next(px(ui, 150), tall, 0);
    // Disabled without a compiler or a valid game, or while a task or the game runs. The tooltip
    // below names the first reason that applies, checking the task, then the game, then the
    // folder, then the compiler.
    if (button(ui, build, "Build", f.C && f.OK && !f.T && !f.G, true, ui.bold_font)) {
        if (stale) {
            app.shared.updated_dialog = 1;
        } else {
            start_task(app, "Build", task_build);
        }
    }
    std::string build_tip = f.T ? wait
                            : f.G ? "Close the game first: it cannot be rebuilt while it runs."
                            : f.OK ? (f.C ? "Builds the game with the Build Options (the Game Options need no Build)."
                                          : "Needs a C compiler.")
                                   : "Needs the game: choose its folder.";
    tooltip(ui, "build", build, shown(build_tip));

    Ui_Rect clear = place.next(px(ui, 130), plain, dy);
    if (button(ui, clear, "Clear Cache", !f.T && !f.G)) start_task(app, "Clear Cache", task_clear_cache);
    tooltip(ui, "clear", clear,
            shown(f.T ? wait
                  : f.G ? "Close the game first."
                        : "Deletes what earlier Builds left in the data folder (unpacked sources, compiled objects, "
                          "tools), so the next Build starts over and compiles everything. Saves and settings stay."));

    Ui_Rect convert = place.next(px(ui, 140), plain, dy);
    bool can_convert = app.tasks.convert_movies != nullptr;
    // Needs FFmpeg, the game, at least one movie left to convert and a convert_movies task.
    if (button(ui, convert, "Convert Movies", !f.T && f.F && f.OK && f.game.to_convert > 0 && can_convert)) {
        start_task(app, "Convert Movies", app.tasks.convert_movies);
    }
    std::string convert_tip;
    if (f.T) {
        convert_tip = shown(wait);
    } else if (f.F && f.OK) {
        convert_tip = f.game.to_convert > 0
                          ? fmt(shown("Converts the %d cutscenes that have no MP4 yet (it can be cancelled and "
                                      "continued later)."),
                                f.game.to_convert)
                          : std::string(shown("Every movie is converted."));
    } else {
        convert_tip = shown(f.OK ? "Needs FFmpeg with its H.264 encoder (install it above)." : "Needs the game.");
    }
    tooltip(ui, "convert", convert, convert_tip);

    Ui_Rect discard = place.next(px(ui, 140), plain, dy);
    bool can_discard = app.tasks.discard_movies != nullptr;
    if (button(ui, discard, "Discard Movies", !f.T && f.OK && f.game.discardable > 0 && can_discard)) {
        // Sets movies_dialog instead of starting the discard task directly.
        app.shared.movies_dialog = 1;
    }
    std::string discard_tip;
    if (f.T) {
        discard_tip = shown(wait);
    } else if (f.OK) {
        discard_tip = f.game.discardable > 0
                          ? with_decimal(shown("Frees %.1f GB: the Bink movies that have their MP4."),
                                         double(f.game.discard_bytes) / 1e9)
                          : std::string(shown("Nothing to discard: no Bink movie has its MP4 yet."));
    } else {
        discard_tip = shown("Needs the game.");
    }
    tooltip(ui, "discard", discard, discard_tip);

    // Cancel is placed last, so it lands leftmost, and only while a task runs; task_running is
    // checked again when it is clicked.
    if (f.T) {
        Ui_Rect cancel = place.next(px(ui, 150), plain, dy);
        if (button(ui, cancel, "Cancel", true) && app.procs.task_running() && app.procs.task_cancel) {
            app.procs.task_cancel();
        }
    }
}

}  // namespace

void draw_home(App& app, const Ui_Rect& c) {
    Ui_State& ui = app.ui;
    Ui_Procs& p = app.procs;
    Home_Facts f;
    f.T = p.task_running();
    f.G = p.game_running();
    f.game = p.game_state();
    f.deps[0] = p.dependency(Dep_Kind::Compiler);
    f.deps[1] = p.dependency(Dep_Kind::FFmpeg);
    f.deps_checked = p.deps_checked();
    f.OK = f.game.ok;
    f.C = !f.deps[0].found.empty();
    f.F = f.deps[1].ok;
    f.exe = looked(app, app.shared.looks.built_exe, {}, [&p] { return p.built_exe(); });

    // The Build to Run task succeeded: start the game once no task runs.
    if (!f.T && play_after_build_flag().load() && play_after_build_flag().exchange(0)) {
        // The game starts only if the built exe is current and the game is not already running;
        // otherwise the consumed flag is simply dropped.
        bool current = !f.exe.empty() && !p.build_stale() && !p.build_outdated();
        if (current && !f.G) start_game(app, f.exe);
    }

    // From the top: the folder panel takes up to 68 units, then a 10-unit gap, then requirements
    // take up to 136 units or what remains, then another gap. The 44-unit button row is pinned to
    // the bottom, and the activity log fills the space above it less 16 units.
    int64_t left = nonneg(c.h);
    int64_t y = c.y;
    Ui_Rect folder{c.x, y, c.w, std::min(px(ui, 68), left)};
    game_folder_panel(app, f, folder);
    y += folder.h + px(ui, 10);
    Ui_Rect req{c.x, y, c.w, std::min(px(ui, 136), nonneg(c.y + c.h - y))};
    requirements_panel(app, f, req);
    y += req.h + px(ui, 10);
    Ui_Rect row{c.x, c.y + c.h - px(ui, 44), c.w, px(ui, 44)};
    Ui_Rect activity{c.x, y, c.w, nonneg(row.y - px(ui, 16) - y)};
    draw_activity(ui, activity, f.T, app.shared.log_scroll, app.shared.wheel_step);
    button_row(app, f, row);
}
