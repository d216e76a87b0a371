/*
 * Draws the launcher's modal dialogs and builds the texts they show. dialogs_showing turns the
 * open flags in Ui_Shared into a bitmask, where some dialogs hide others. draw_dialogs then draws
 * each set bit in a fixed order with ui.modal raised. It sets ui.in_dialog only for the highest
 * set bit, and only when that dialog was already open at the start of the frame. The confirmation
 * dialogs share confirm_buttons, which clears their flag and starts a task. The uninstall size is
 * measured on a detached thread into a shared atomic that take_uninstall_measure polls each frame;
 * until the size arrives, the body reads measuring and Uninstall stays greyed.
 */
#include "launcher/ui/dialogs.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "engine/kt_system/path.h"
#include "engine/kt_system/thread.h"
#include "launcher/core/format.h"
#include "launcher/core/i18n.h"
#include "launcher/gamebuild/game.h"
#include "launcher/ui/features.h"
#include "launcher/ui/layout.h"
#include "launcher/ui/widgets.h"

uint32_t dialogs_showing(const Ui_Shared& s) {
    uint32_t m = 0;
    // The movies dialog hides the updated, assets and uninstall dialogs, and the assets dialog
    // hides the uninstall dialog. The updated and uninstall dialogs show only when their flag is
    // exactly 1.
    if (s.updated_dialog == 1 && !s.movies_dialog) m |= dialog_updated;
    if (s.movies_dialog) m |= dialog_movies;
    if (s.assets_dialog && !s.movies_dialog) m |= dialog_assets;
    if (s.uninstall_dialog == 1 && !s.movies_dialog && !s.assets_dialog) m |= dialog_uninstall;
    // The compiler and browser dialogs can be showing together with any of the others.
    if (s.compiler_probe == 1) m |= dialog_compiler;
    if (s.browser_open) m |= dialog_browser;
    return m;
}

std::string movies_dialog_body(const Game_State& g) {
    // with_decimal fills the GB figure before fmt fills the count. For example, 2,340,000,000
    // bytes shows as 2.3.
    std::string body = fmt(with_decimal(shown("%d Bink movies (.wmp) that have their MP4 are cut down to their "
                                              "header, freeing %.1f GB. The game keeps playing the MP4s; to get the "
                                              "originals back, verify the game's files in Steam."),
                                        double(g.discard_bytes) / 1e9),
                           g.discardable);
    // The kept-movies sentence is added only when at least one movie is kept.
    if (g.kept > 0) body = fmt(shown("%s %d movies without an MP4 are kept whole."), body, g.kept);
    return body;
}

std::string assets_dialog_body(int64_t archives, int64_t archive_bytes, std::string_view zip, int64_t zip_bytes) {
    std::string suffix;
    int64_t bytes = archive_bytes;
    if (!zip.empty()) {
        // A negative ZIP size counts as 0. The suffix names only the ZIP's base name.
        bytes += zip_bytes > 0 ? zip_bytes : 0;
        suffix = fmt(shown(", and the mod's ZIP (%s)"), path_base(zip));
    }
    return fmt(with_decimal(shown("%d of the game's original archives that the HD Project's copies replace are "
                                  "deleted%s, freeing %.1f GB. The game then uses the HD textures only (HD Textures "
                                  "stays On), and the original game cannot start without them. To get them back, "
                                  "verify the game's files in Steam (Properties > Installed Files > Verify "
                                  "integrity of game files)."),
                            double(bytes) / 1e9),
               archives, suffix);
}

std::string uninstall_dialog_body(int64_t bytes, bool gui_stays, bool discarded) {
    std::string body(shown("Everything the HD Project's import made is deleted (%.1f GB): its archives, the files "
                           "it unpacked from the ZIP and its log. An import after this starts from nothing, as the "
                           "first one did. The mod's ZIP itself is not touched."));
    // A negative byte count means the size is still being measured; open_uninstall_dialog starts
    // it at -1.
    if (bytes >= 0) {
        body = with_decimal(body, double(bytes) / 1e9);
    } else if (size_t at = body.find("%.1f"); at != std::string::npos) {
        // Still being measured: the size and its unit ("GB", "Go", "ГБ") give way to "measuring…".
        size_t end = at + 4;
        // Skips one space after the placeholder so that the unit word is included in the replaced
        // span.
        if (end < body.size() && body[end] == ' ') ++end;
        while (end < body.size() && body[end] != ')' && body[end] != ' ' && uint8_t(body[end]) != 0xEF) ++end;
        body.replace(at, end - at, shown("measuring…"));
    }
    if (gui_stays) {
        body += ' ';
        body += shown("The HD Fonts & GUI textures stay.");
    }
    if (discarded) {
        body += ' ';
        body += shown("The game's original archives were discarded: until you verify the game's files in Steam "
                      "(Properties > Installed Files > Verify integrity of game files), the game cannot start.");
    }
    return body;
}

void open_uninstall_dialog(App& app, std::vector<std::string> paths) {
    // The atomic starts at -1. The lambda holds its own pointer to it, so the measurement outlives
    // a dialog that is closed before the walk ends.
    auto result = std::make_shared<std::atomic<int64_t>>(-1);
    app.shared.uninstall_measure = result;
    app.shared.uninstall_bytes = -1;   // not known yet
    auto measure = [paths = std::move(paths), result] {
        int64_t total = 0;
        // Sums path_size over every path given.
        for (const std::string& p : paths) total += path_size(p);
        result->store(total);
    };
    // Without a thread the window waits for the walk once.
    if (!thread_start_detached(measure)) measure();
    // The flag is set only after the measurement has been started or finished.
    app.shared.uninstall_dialog = 1;
}

void take_uninstall_measure(Ui_Shared& sh) {
    if (!sh.uninstall_measure) return;
    int64_t bytes = sh.uninstall_measure->load();
    // Nothing is stored until the walk has finished.
    if (bytes < 0) return;
    sh.uninstall_bytes = bytes;
    // Dropped after the first result so that later frames skip the load.
    sh.uninstall_measure.reset();
}

namespace {

// Where a dialog's texts belong: inside its padding, above the footer.
Ui_Rect text_area(const Ui_State& ui, const Ui_Rect& box) {
    // Keeps 24 px of padding on each side and holds the bottom 80 px for the buttons. Both sizes
    // are clamped at 0.
    return {box.x + px(ui, 24), box.y, std::max<int64_t>(box.w - px(ui, 48), 0),
            std::max<int64_t>(box.h - px(ui, 80), 0)};
}

// Title and body of a dialog; returns the y below the body.
int64_t dialog_text(Ui_State& ui, const Ui_Rect& box, std::string_view title, const std::string& body) {
    Font* tf = ui.title_font;
    const Ui_Rect area = text_area(ui, box);
    const Ink ink{Surface::Dialog, Text_Role::Ordinary};
    draw_text_at(ui, tf, shown(title), box.x + px(ui, 24), box.y + px(ui, 22), ink, area);
    int64_t y = box.y + px(ui, 22) + line_height(tf) + px(ui, 12);
    int64_t step = line_height(ui.font) + px(ui, 2);
    // Wrapped to the same width as text_area. Each line is passed area as its bounds, and the y
    // below the last line is returned to the caller.
    for (const std::string& line : wrap(ui.font, body, box.w - px(ui, 48))) {
        draw_text_at(ui, ui.font, line, box.x + px(ui, 24), y, ink, area);
        y += step;
    }
    return y;
}

struct Two_Buttons {
    Ui_Rect left, right;
};
Two_Buttons split(const Ui_State& ui, const Ui_Rect& row) {
    int64_t gap = px(ui, 8);
    // An odd width gives the extra pixel to the left button. For example, a row of 201 px with an
    // 8 px gap gives 97 on the left and 96 on the right.
    int64_t lw = (row.w - gap + 1) / 2, rw = (row.w - gap) / 2;
    return {{row.x, row.y, lw, row.h}, {row.x + lw + gap, row.y, rw, row.h}};
}

void start(App& app, std::string_view name, Task_Proc proc, uint64_t data = 0) {
    // Does nothing when the proc or the task_start hook is missing.
    if (proc && app.procs.task_start) app.procs.task_start(name, proc, data);
}

// The footer of a confirmation dialog: `confirm` (the accent button, when
// `enabled`) closes it and starts `proc` as the task `task`; `keep` closes it.
template <class Flag>
void confirm_buttons(App& app, const Ui_Rect& box, std::string_view confirm, bool enabled, std::string_view keep,
                     std::string_view task, Task_Proc proc, Flag& open) {
    Two_Buttons b = split(app.ui, dialog_buttons(app.ui, box));
    // Confirm is also greyed when proc is null. The flag is cleared before the task starts, so the
    // dialog closes this frame.
    if (button(app.ui, b.left, confirm, enabled && proc, true)) {
        open = 0;
        start(app, task, proc);
    }
    if (button(app.ui, b.right, keep, true)) open = 0;
}

void updated_dialog(App& app) {
    Ui_State& ui = app.ui;
    Ui_Rect box = dialog_begin(ui, px(ui, 540), px(ui, 270));
    dialog_text(ui, box, "The launcher was updated",
                std::string(shown("Your game was built by an earlier version of this launcher. To get this version's "
                                  "fixes, its cache is cleared and the game is built again from scratch (a few "
                                  "minutes). Your saves are kept, and your settings if this version still has all "
                                  "of them.")));
    // Clearing the cache needs both no running task and a game that is not running.
    bool idle = !app.procs.task_running() && !app.procs.game_running();
    confirm_buttons(app, box, "Clear Cache and Build", idle, "Later", "Clear Cache and Build", task_clear_and_build,
                    app.shared.updated_dialog);
}

void movies_dialog(App& app) {
    Ui_State& ui = app.ui;
    Game_State g = app.procs.game_state();
    Ui_Rect box = dialog_begin(ui, px(ui, 520), px(ui, 250));
    std::string body = movies_dialog_body(g);
    dialog_text(ui, box, "Discard the old movies?", body);
    // Discard is greyed only when the discard_movies proc is null.
    confirm_buttons(app, box, "Discard", true, "Keep them", "Discard Movies", app.tasks.discard_movies,
                    app.shared.movies_dialog);
}

void assets_dialog(App& app) {
    Ui_State& ui = app.ui;
    Ui_Procs& p = app.procs;
    Ui_Shared::Assets_Figures& f = app.shared.assets_figures;
    // The figures are read once per opening. draw_dialogs resets read while the dialog is hidden,
    // so reopening it reads fresh values. A missing hook gives 0 or an empty path.
    if (!f.read) {
        f.read = true;
        f.count = p.old_asset_count ? p.old_asset_count() : 0;
        f.bytes = p.old_asset_bytes ? p.old_asset_bytes() : 0;
        f.zip = p.hd_zip ? p.hd_zip() : std::string();
        f.zip_bytes = !f.zip.empty() && p.file_size ? p.file_size(f.zip) : 0;
    }
    Ui_Rect box = dialog_begin(ui, px(ui, 560), px(ui, 290));
    dialog_text(ui, box, "Discard the old assets?", assets_dialog_body(f.count, f.bytes, f.zip, f.zip_bytes));
    confirm_buttons(app, box, "Discard", !p.task_running(), "Keep them", "Discard Old Assets", app.tasks.discard_assets,
                    app.shared.assets_dialog);
}

void uninstall_dialog(App& app) {
    Ui_State& ui = app.ui;
    Ui_Procs& p = app.procs;
    Ui_Shared::Looks& looks = app.shared.looks;
    const bool gui = p.hd_gui_imported && looked(app, looks.hd_gui, {}, [&p] { return p.hd_gui_imported(); });
    const bool discarded = p.hd_discarded && looked(app, looks.hd_discarded, {}, [&p] { return p.hd_discarded(); });
    std::string body = uninstall_dialog_body(app.shared.uninstall_bytes, gui, discarded);
    Ui_Rect box = dialog_begin(ui, px(ui, 560), px(ui, 300));
    dialog_text(ui, box, "Uninstall the HD Project?", body);
    // Uninstall stays greyed until the size is known and no task is running.
    confirm_buttons(app, box, "Uninstall", !p.task_running() && app.shared.uninstall_bytes >= 0, "Keep it",
                    "Uninstall HD Project", app.tasks.uninstall_hd, app.shared.uninstall_dialog);
}

void compiler_dialog(App& app) {
    Ui_State& ui = app.ui;
    Ui_Rect box = dialog_begin(ui, px(ui, 640), px(ui, 450));
    int64_t y = dialog_text(
        ui, box, "A C compiler is needed",
        std::string(shown("The launcher builds the game on your computer, and that needs Clang (the game is built "
                          "with Clang only: GCC is not used). None was found. Install one, then press Check again "
                          "— or, if it is installed but not found, Choose it.")));
    int64_t x = box.x + px(ui, 24);
    y += px(ui, 12);
    const Ui_Rect area = text_area(ui, box);
    const Ink hint{Surface::Dialog, Text_Role::Hint};
    draw_text_at(ui, ui.bold_font, shown("Windows"), x, y, {Surface::Dialog, Text_Role::Ordinary}, area);
    int64_t step = line_height(ui.font) + px(ui, 10);
    int64_t ly = y + step;
    int64_t w = link(ui, x + px(ui, 12), ly, "LLVM-MinGW (Clang)", "https://github.com/mstorsjo/llvm-mingw/releases",
                     app.procs.shell_open, Surface::Dialog);
    // The note after the link, shortened to what is left of the line.
    const int64_t note_x = x + px(ui, 12) + w + px(ui, 8);
    // The note gets what is left between the end of the link and the area's right edge, which is 0
    // when the link fills the line.
    const int64_t note_w = std::max<int64_t>(area.x + area.w - note_x, 0);
    draw_text_at(ui, ui.small_font,
                 ellipsize(ui.small_font,
                           fmt(shown("the \"ucrt-x86_64\" zip, or: winget install %s"),
                               std::string_view(llvm_mingw_package)),
                           note_w),
                 note_x, ly + px(ui, 2), hint, {note_x, area.y, note_w, area.h});
    ly += step;
    link(ui, x + px(ui, 12), ly, "MSYS2 (its clang64 Clang)", "https://www.msys2.org/", app.procs.shell_open,
         Surface::Dialog);
    Dependency d = app.procs.dependency(Dep_Kind::Compiler);
    // The list of tried paths is shown unless the status is empty or exactly "none found".
    if (!d.status.empty() && d.status != "none found") {
        int64_t ty = ly + step + px(ui, 6);
        for (const std::string& line :
             wrap(ui.small_font, fmt(shown("Tried: %s"), d.status), box.w - px(ui, 48))) {
            draw_text_at(ui, ui.small_font, line, x, ty, hint, area);
            ty += line_height(ui.small_font) + px(ui, 2);
        }
    }
    Ui_Rect row = dialog_buttons(ui, box);
    bool install = !d.install.empty();
    int64_t gap = px(ui, 8);
    std::vector<std::string_view> labels = {"Check again", "Choose clang.exe…", "Close"};
    // When the dependency offers an install, its button goes first and takes the accent; otherwise
    // Check again takes the accent.
    if (install) labels.insert(labels.begin(), "Install it for me");
    // The widths are shared out in label order, so the buttons below must call next(i++) in the
    // same order.
    std::vector<int64_t> widths = share_row(ui, row.w, gap, labels);
    int64_t bx = row.x;
    auto next = [&](int64_t i) {
        Ui_Rect r{bx, row.y, widths[size_t(i)], row.h};
        bx += r.w + gap;
        return r;
    };
    bool idle = !app.procs.task_running();
    int64_t i = 0;
    if (install && button(ui, next(i++), "Install it for me", idle, true)) {
        // Setting compiler_probe to 0 hides the dialog before the task starts. Close uses 2;
        // either value keeps it hidden.
        app.shared.compiler_probe = 0;
        start(app, d.install_label, deps_install_task, 0);
    }
    if (button(ui, next(i++), "Check again", idle, !install)) {
        app.shared.compiler_probe = 0;
        start(app, "Checking", find_game);
    }
    bool can_choose = idle && app.procs.choose_compiler != nullptr;
    if (button(ui, next(i++), "Choose clang.exe…", can_choose)) {
        // An empty choice starts no check and leaves the dialog open.
        std::string chosen = app.procs.choose_compiler(app);
        if (!chosen.empty()) {
            app.shared.compiler_probe = 0;
            start(app, "Checking", find_game);
        }
    }
    if (button(ui, next(i++), "Close", true)) app.shared.compiler_probe = 2;
}

}  // namespace

void draw_dialogs(App& app, uint32_t open_at_start) {
    Ui_State& ui = app.ui;
    // Whatever page is under the dialog.
    take_uninstall_measure(app.shared);
    // The uninstall measure is taken before the mask is built, so the body can show the size on
    // the same frame it arrives.
    uint32_t showing = dialogs_showing(app.shared);
    // Read again the next time it opens.
    if (!(showing & dialog_assets)) app.shared.assets_figures.read = false;
    if (!showing) return;
    // top is the highest set bit. For example, a mask of 0b0110 gives 0b0100. The mask is nonzero
    // here, which __builtin_clz requires.
    uint32_t top = 1u << (31 - __builtin_clz(showing));
    struct Entry {
        uint32_t bit;
        void (*draw)(App&);
    };
    static constexpr Entry entries[] = {
        {dialog_updated, updated_dialog},
        {dialog_movies, movies_dialog},
        {dialog_assets, assets_dialog},
        {dialog_uninstall, uninstall_dialog},
        {dialog_compiler, compiler_dialog},
        {dialog_browser, draw_browser},
    };
    // The page's modal value is restored once the dialogs have been drawn.
    uint8_t saved_modal = ui.modal;
    for (const Entry& e : entries) {
        if (!(showing & e.bit)) continue;
        ui.modal = 1;
        // Only the highest dialog that was already open at the start of the frame gets in_dialog.
        // A dialog opened during this frame gets 0 until the next one.
        ui.in_dialog = (e.bit == top && (open_at_start & e.bit)) ? 1 : 0;
        e.draw(app);
        ui.in_dialog = 0;
    }
    ui.modal = saved_modal;
}
