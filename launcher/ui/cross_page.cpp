// The Cross-Compile page: the target and CPU of a build for another kind of
// computer, the phone preset of the options, the toolchain and the output
// the build uses, and the button that starts it.
#include <algorithm>

#include "engine/kt_system/path.h"
#include "launcher/core/format.h"
#include "launcher/core/i18n.h"
#include "launcher/core/settings.h"
#include "launcher/gamebuild/cross.h"
#include "launcher/ui/activity.h"
#include "launcher/ui/layout.h"
#include "launcher/ui/ui.h"
#include "launcher/ui/widgets.h"

namespace {

// The options of a phone build (960x540 is entry 1 of the resolution list).
void apply_android_preset(Settings& s) {
    // Writes straight into the Settings it is given. android_preset_row passes the live settings
    // through settings_edit and then saves them.
    s.resolution = 1;
    s.fps = 60;
    s.graphics = 4;   // custom
    s.shadow_res = 512;
    s.aa_fxaa = true;
    s.aa_taa = false;
    s.aa_fsr = false;
    s.aa_fsr4 = false;
    s.aa_dlss = false;
    s.aa_quality = 1;
    s.aniso = false;
    s.memory_2gb = false;
    s.fx_full = false;
    s.minimap_circle = false;
    s.fullscreen = false;
    s.hdr = false;
    s.opt_level = 1;
    s.pipe_threads = 2;
}

// A status text of a row, traced under the row's id for readers without pixels.
void row_text(Ui_State& ui, std::string_view id, const Ui_Rect& r, std::string_view english, Text_Role role,
              bool raw) {
    // The trace records the colour that ink_colour gives this ink under the current panel effect,
    // which is the same ink the label is drawn with.
    const Ink ink{Surface::Panel, role};
    ui_trace(ui, Widget_Kind::Text, id, english, r, true, int64_t(ink_colour(ink, ui.panel_effect)));
    // With raw the text is drawn exactly as passed; otherwise it goes through shown().
    // toolchain_rows passes raw for the compiler's label and the linker's fixed name. The result
    // is ellipsized to the row's width.
    std::string text(raw ? english : shown(english));
    draw_label(ui, ui.font, ellipsize(ui.font, text, r.w), r, ink, false, true);
}

// A path beside a row, shortened to one line.
void row_path(Ui_State& ui, const Ui_Rect& r, std::string_view path) {
    // When the hint column has no width left, nothing is drawn.
    if (r.w <= 0) return;
    draw_label(ui, ui.small_font, ellipsize(ui.small_font, path, r.w), r, {Surface::Panel, Text_Role::Hint}, false,
               true);
}

// A row's description, wrapped to its lines.
void row_hint(Ui_State& ui, const Ui_Rect& r, std::string_view text, Text_Role role) {
    if (r.w <= 0) return;
    note_text(ui, text, r, {Surface::Panel, role});
}

// What the page shows this frame: the settings, the target they name and
// the toolchain found for it.
struct Cross_Frame {
    App& app;
    Ui_State& ui;
    Ui_Procs& p;
    bool busy;
    // A copy taken once per frame by draw_cross. Rows write their edits to the live settings
    // through settings_edit, so this copy and the target below only reflect a change on the next
    // frame.
    Settings s;
    const Cross_Target& target;
    // False until the dependency check has finished. Until then the compiler row shows its
    // searching hint and Build stays greyed.
    bool checked;
    // Empty when there is no cross_toolchain hook. An empty message is one of the conditions for
    // enabling Build.
    Cross_Toolchain tc;
};

// The panel's rows, one under the other, with the page's column widths.
struct Cross_Rows {
    Ui_Rect inner;
    int64_t index = 0;
    int64_t row_h, label_w, control_w;
    Row_Rects next(Ui_State& ui, std::string_view label, int64_t control = 0) {
        // A control width of 0 or less falls back to control_w. target_rows passes a wider width
        // for the CPU box.
        return row_label_index(ui, inner, index, row_h, label_w, control > 0 ? control : control_w, label);
    }
};

// Where the page's parts lie.
struct Cross_Layout {
    Ui_Rect panel, activity;
    int64_t intro_h = 0, row_h = 0, button_row_y = 0, appimage_y = 0;
};

Cross_Layout cross_layout(Ui_State& ui, const Ui_Rect& c, bool android) {
    Cross_Layout l;
    l.intro_h = page_note_height(ui);
    // Android gets one extra row for the preset: target, CPU, preset, compiler, linker and output
    // make 6. Other targets have 5.
    int64_t rows = android ? 6 : 5;
    l.row_h = px(ui, 46);
    // The panel height is the rows plus 8 px of padding at the top and bottom. At a scale where px
    // returns its argument, 6 rows give 6*46+16 = 292.
    l.panel = {c.x, c.y + l.intro_h + px(ui, 8), c.w, rows * l.row_h + px(ui, 16)};
    l.button_row_y = c.y + c.h - px(ui, 44);
    // The 32 px AppImage row sits 16 px above the 44 px button row at the bottom of the content.
    l.appimage_y = l.button_row_y - px(ui, 16) - px(ui, 32);
    // The activity log runs from 10 px under the panel down to the AppImage row. On Android that
    // row is not drawn, so the log runs down to the button row instead.
    int64_t activity_bottom = android ? l.button_row_y - px(ui, 16) : l.appimage_y - px(ui, 10);
    l.activity = {c.x, l.panel.y + l.panel.h + px(ui, 10), c.w, 0};
    // Clamped to 0 when the window is too short to leave room for the log.
    l.activity.h = std::max<int64_t>(activity_bottom - l.activity.y, 0);
    return l;
}

// The target and its CPU; true when either was changed.
bool target_rows(Cross_Frame& f, Cross_Rows& rows) {
    Ui_State& ui = f.ui;
    const Cross_Target& target = f.target;
    bool changed = false;
    {
        Row_Rects r = rows.next(ui, "Target:");
        std::vector<std::string> labels;
        for (const Cross_Target& t : cross_targets) labels.emplace_back(t.label);
        // Only targets 0 and 1 are told apart. A current target whose name does not match entry 1
        // shows as entry 0.
        int64_t sel = target.name == std::string_view(cross_targets[1].name) ? 1 : 0;
        Dropdown_Result d = dropdown(ui, "xtarget", r.control, labels, sel, {}, !f.busy, true);
        // Only indices 0 and 1 are accepted, and picking the entry already shown does nothing.
        if (d.changed && d.index >= 0 && d.index < 2 && d.index != sel) {
            std::string name = cross_targets[d.index].name;
            // The name is copied first so that the lambda captures a plain string. draw_cross
            // saves the change once every row has been drawn.
            settings_edit([&](Settings& live) { live.cross_target = name; });
            changed = true;
        }
        row_hint(ui, r.hint, target.description, Text_Role::Hint);
    }
    std::vector<std::string> labels;
    int64_t sel = 0;
    // The box grows into the description's room until its longest CPU name fits.
    int64_t cpu_w = rows.control_w;
    for (size_t i = 0; i < target.cpus.size(); ++i) {
        labels.emplace_back(target.cpus[i].label);
        // When no CPU matches s.cross_cpu, sel stays 0, which is the first entry.
        if (f.s.cross_cpu == target.cpus[i].cpu) sel = int64_t(i);
        // Example at scale 1: a 200 px label needs 251 px, so the width stays at 270. A 240 px
        // label widens the box to 291.
        cpu_w = std::max(cpu_w, text_width(ui.font, shown(labels.back())) + px(ui, 51));
    }
    Row_Rects r = rows.next(ui, "CPU:", cpu_w);
    Dropdown_Result d = dropdown(ui, "xcpu", r.control, labels, sel, {}, !f.busy, false);
    if (d.changed && d.index >= 0 && d.index < int64_t(target.cpus.size())) {
        std::string chosen = target.cpus[size_t(d.index)].cpu;
        if (chosen != f.s.cross_cpu) {
            settings_edit([&](Settings& live) { live.cross_cpu = chosen; });
            changed = true;
        }
        // sel follows the pick at once so that the hint below matches the box this frame, even
        // though f.s still holds the old CPU.
        sel = d.index;
    }
    // Entry 0 is treated as the generic CPU and any later entry as a CPU-specific build. The
    // generic wording depends on whether the target is Android.
    std::string_view hint = sel > 0            ? "Faster there, but only that CPU and newer ones"
                            : target.android ? "Runs on every 64-bit ARM phone"
                                             : "Runs on every ARM64 CPU";
    row_hint(ui, r.hint, hint, Text_Role::Hint);
    return changed;
}

void android_preset_row(Cross_Frame& f, Cross_Rows& rows) {
    Ui_State& ui = f.ui;
    Row_Rects r = rows.next(ui, "Settings:");
    if (button(ui, r.control, "Use Android Preset", !f.busy)) {
        // The dropdown changes are saved by draw_cross at the end of the frame. The preset instead
        // saves at once and also calls cfg_rewrite, each only when that hook is set.
        settings_edit([](Settings& live) { apply_android_preset(live); });
        if (f.p.save_settings) f.p.save_settings();
        if (f.p.cfg_rewrite) f.p.cfg_rewrite();
    }
    tooltip(ui, "xpreset", r.control,
            "Sets the Game Options and Build Options for a phone: 960x540, 60 fps, 512 shadows, anti-aliasing "
            "off, half-resolution effects, 4 GB memory, -O1, 2 pipeline threads. Builds for this computer use "
            "them too.");
    row_hint(ui, r.hint, "Sets the options: 960x540, 60 fps, light graphics", Text_Role::Hint);
}

// The compiler and linker the build would use, or why there are none.
void toolchain_rows(Cross_Frame& f, Cross_Rows& rows) {
    Ui_State& ui = f.ui;
    const Cross_Toolchain& tc = f.tc;
    {
        Row_Rects r = rows.next(ui, "Compiler:");
        // Three states: still checking; a compiler found, shown with its path; or none found, with
        // tc.message explaining why.
        if (!f.checked) {
            row_text(ui, "xcompiler", r.control, "Looking for compilers…", Text_Role::Hint, false);
        } else if (!tc.compiler.empty()) {
            row_text(ui, "xcompiler", r.control, compiler_label(tc.compiler), Text_Role::Ordinary, true);
            row_path(ui, r.hint, tc.compiler);
        } else {
            row_text(ui, "xcompiler", r.control, "No Clang found", Text_Role::Error, false);
            row_hint(ui, r.hint, tc.message, Text_Role::Error);
        }
    }
    Row_Rects r = rows.next(ui, "Linker:");
    // When both the linker and the compiler are missing, this row stays blank because the compiler
    // row already shows the message.
    if (!tc.linker.empty()) {
        row_text(ui, "xlinker", r.control, "LLVM lld", Text_Role::Ordinary, true);
        row_path(ui, r.hint, tc.linker);
    } else if (!tc.compiler.empty()) {
        row_text(ui, "xlinker", r.control, "No lld found", Text_Role::Error, false);
        row_hint(ui, r.hint, tc.message, Text_Role::Error);
    }
}

// Whether the output is there, and the folder it goes to.
void output_row(Cross_Frame& f, Cross_Rows& rows, const std::string& out_dir) {
    Ui_State& ui = f.ui;
    Row_Rects r = rows.next(ui, "Output:");
    // The file looked for depends on the target: a package for Android, the AppImage named after
    // the target's arch when the toggle is on, and the plain program otherwise.
    std::string name = f.target.android    ? std::string("Quillmarsh.apk")
                       : f.s.cross_appimage ? appimage_name(cross_arch(f.target))
                                            : std::string("Quillmarsh");
    const std::string output = path_join({out_dir, name});
    // Without an is_file hook the output counts as not built. The check goes through looked with
    // the cross_built slot and the output path.
    bool built = f.p.is_file && looked(f.app, f.app.shared.looks.cross_built, output, [&] { return f.p.is_file(output); });
    row_text(ui, "xoutput", r.control, built ? "Built" : "Not built yet", built ? Text_Role::Success : Text_Role::Hint,
             false);
    row_path(ui, r.hint, out_dir);
}

// The Build button and its tooltip, which says why it is greyed.
Ui_Rect build_button(Cross_Frame& f, const Ui_Rect& c, int64_t y, const std::string& out_dir) {
    Ui_State& ui = f.ui;
    Ui_Procs& p = f.p;
    bool game_ok = p.game_state().ok;
    std::string build_label = fmt(shown("Build for %s"), f.target.label);
    int64_t bw = std::min(px(ui, 220), c.w);
    // The button is 220 px wide, or the content width if that is narrower, and is right-aligned in
    // the content.
    Ui_Rect build{c.x + c.w - bw, y, bw, px(ui, 44)};
    // All four conditions must hold: no toolchain message, no running task, a usable game, and a
    // finished dependency check.
    bool can_build = f.tc.message.empty() && !f.busy && game_ok && f.checked;
    if (button(ui, build, build_label, can_build, true, ui.bold_font)) {
        // The button's label is also used as the task name.
        p.task_start(build_label, cross_build_task, 0);
    }
    std::string why;
    // The tooltip gives the first reason that applies, checked in this order: busy, game,
    // toolchain. Otherwise it describes the build.
    if (f.busy) {
        why = shown("Wait for the current task to finish.");
    } else if (!game_ok) {
        why = shown("Needs the game (its exe is read for the build): choose its folder on the Home tab.");
    } else if (!f.tc.message.empty()) {
        why = std::string(shown(f.tc.message));
    } else {
        why = fmt(shown("Builds the game for %s into %s."), f.target.label, out_dir);
    }
    tooltip(ui, "xbuild", build, why);
    return build;
}

// "As AppImage:" and its toggle, above the Build button, read on the
// background itself.
void appimage_row(Cross_Frame& f, const Ui_Rect& c, const Ui_Rect& build, int64_t y) {
    Ui_State& ui = f.ui;
    // The toggle takes the Build button's x and width. Its label is right-aligned 12 px to its
    // left.
    Ui_Rect t{build.x, y, build.w, px(ui, 32)};
    std::string label(shown("As AppImage:"));
    int64_t lw = text_width(ui.font, label);
    Ui_Rect lr{t.x - px(ui, 12) - lw, t.y, lw, t.h};
    if (ui.panel_effect) {
        // A veiled box behind it, its right edge in line with the Build button's.
        const int64_t x = std::max(lr.x - px(ui, 12), c.x);
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        draw_frosted(ui, {x, t.y, t.x + t.w - x, t.h}, px(ui, 7), white, veil_white);
    }
    // While a task runs the toggle is greyed, and its label with it.
    draw_label(ui, ui.font, label, lr, {Surface::Veil, f.busy ? Text_Role::Greyed : Text_Role::Ordinary}, false, true);
    Toggle_Result r = toggle(ui, "xappimage", t, f.s.cross_appimage, !f.busy, Surface::Veil);
    if (r.changed) {
        bool v = r.value;
        // The change is saved at once, independently of draw_cross's end-of-frame save.
        settings_edit([&](Settings& live) { live.cross_appimage = v; });
        if (f.p.save_settings) f.p.save_settings();
    }
    // The tooltip covers the label and at most the first 100 px of the toggle.
    Ui_Rect tip{lr.x, t.y, t.x + std::min<int64_t>(px(ui, 100), t.w) - lr.x, t.h};
    tooltip(ui, "xappimage", tip,
            "On: Build makes one file, Quillmarsh-<CPU>.AppImage, with the game and its settings inside, instead "
            "of the program and its .cfg. Off: the program, as before.");
}

}  // namespace

void draw_cross(App& app, const Ui_Rect& c) {
    Ui_State& ui = app.ui;
    Ui_Procs& p = app.procs;
    // One copy per frame, which every row reads from.
    Settings s = settings_copy();
    const Cross_Target& target = cross_target_named(s.cross_target);
    // busy is sampled once here. The Cancel button calls task_running again before cancelling.
    Cross_Frame f{app,
                  ui,
                  p,
                  p.task_running(),
                  s,
                  target,
                  p.deps_checked && p.deps_checked(),
                  p.cross_toolchain ? looked(app, app.shared.looks.cross, {}, [&p] { return p.cross_toolchain(); })
                                    : Cross_Toolchain{}};
    const Cross_Layout l = cross_layout(ui, c, target.android);

    draw_label(ui, ui.font,
               ellipsize(ui.font,
                         std::string(shown("Builds the game for another kind of computer, with the Game Options and "
                                           "Build Options. It runs there, not here.")),
                         c.w),
               {c.x, c.y, c.w, l.intro_h}, {Surface::Veil, Text_Role::Hint}, false, true);

    draw_panel(ui, l.panel, px(ui, 7), colour_rgb(0xFBFBFB));
    // Rows start 20 px in and 8 px down from the panel's corner, with a 230 px label column and a
    // 270 px default control. The inner width is clamped at 0.
    Cross_Rows rows{{l.panel.x + px(ui, 20), l.panel.y + px(ui, 8), std::max<int64_t>(l.panel.w - px(ui, 40), 0),
                     l.panel.h - px(ui, 16)},
                    0, l.row_h, px(ui, 230), px(ui, 270)};
    // The calls follow the row count that cross_layout reserved, and each next() takes the
    // following slot.
    bool changed = target_rows(f, rows);
    if (target.android) android_preset_row(f, rows);
    toolchain_rows(f, rows);
    const std::string out_dir = cross_out_dir(target);
    output_row(f, rows, out_dir);
    if (changed && p.save_settings) p.save_settings();

    draw_activity(ui, l.activity, f.busy, app.shared.log_scroll, app.shared.wheel_step);
    const Ui_Rect build = build_button(f, c, l.button_row_y, out_dir);
    // Only non-Android targets get the toggle, which matches the room cross_layout left for it.
    if (!target.android) appimage_row(f, c, build, l.appimage_y);
    if (f.busy) {
        Ui_Rect cancel{c.x, l.button_row_y + px(ui, 6), px(ui, 100), px(ui, 32)};
        // The task may have ended after busy was read, so it is checked again before task_cancel
        // is called.
        if (button(ui, cancel, "Cancel", true) && p.task_running() && p.task_cancel) p.task_cancel();
    }
}
