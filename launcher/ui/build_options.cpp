// The Build Options page: the options compiled into the game.
#include <algorithm>
#include <cctype>

#include "launcher/core/format.h"
#include "launcher/core/i18n.h"
#include "launcher/ui/options_page.h"
#include "launcher/ui/widgets.h"

namespace {

// This is the shared note for PGO and LTO when Clang is chosen but no lld was found.
constexpr std::string_view needs_lld = "Needs LLVM's linker (lld) beside Clang: not found";

// The match is a case-insensitive substring, so any path containing "clang" counts. It is used
// only when no compiler list is available.
bool path_says_clang(std::string_view path) {
    std::string lower(path);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("clang") != std::string::npos;
}

// The row hands the compiler it shows, and whether it is Clang, back through clang and shown_path,
// so the later rows judge PGO, LTO and lld by it.
void compiler_row(Options_Page& o, const std::vector<Compiler>& found, bool& clang, std::string& shown_path) {
    Ui_State& ui = o.ui;
    Ui_Procs& p = o.app.procs;
    Row_Rects r = options_row(o, "Compiler:");
    clang = path_says_clang(o.s.compiler);
    shown_path = o.s.compiler;
    if (!found.empty()) {
        // The index stays at 0 when the saved path is not among those found, so the first compiler
        // is shown.
        int64_t index = 0;
        for (size_t i = 0; i < found.size(); ++i) {
            if (found[i].path == o.s.compiler) {
                index = int64_t(i);
                break;
            }
        }
        std::vector<std::string> labels;
        for (const Compiler& c : found) labels.push_back(c.label);
        Dropdown_Result d = options_dropdown(o, "compiler", r.control, labels, index, !o.read_only, true);
        // The bounds check keeps a stale or negative index from reaching found.
        if (d.changed && d.index >= 0 && d.index < int64_t(found.size())) {
            index = d.index;
            options_set(o, &Settings::compiler, found[size_t(index)].path);
            // The toolchain follows at once: the setting is written now.
            if (p.save_settings) p.save_settings();
            // This is called only after the new path is saved, so whatever it triggers reads the
            // new setting.
            if (p.compiler_chosen) p.compiler_chosen();
        }
        // The notes below follow the compiler the row shows (the first one
        // while the saved path is not among those found).
        const Compiler& c = found[size_t(index)];
        clang = c.clang;
        shown_path = c.path;
        std::string note = c.clang ? c.path : fmt(shown("%s (Clang makes a faster game; no PGO with GCC)"), c.path);
        options_note(o, r.hint, note, Text_Role::Hint);
        return;
    }
    // Without a list, the text tells a search still running apart from one that found nothing;
    // only the latter offers the button.
    bool searched = p.deps_checked && p.deps_checked();
    std::string text(shown(searched ? "No C compiler found" : "Looking for compilers…"));
    draw_label(ui, ui.font, ellipsize(ui.font, text, r.control.w), r.control,
               {Surface::Panel, searched ? Text_Role::Error : Text_Role::Hint}, true, true);
    if (searched) {
        Ui_Rect b{r.control.x + r.control.w + px(ui, 12), r.control.y, px(ui, 150), r.control.h};
        // The button only raises a flag for other code to act on.
        if (button(ui, b, "Where to get one", !o.read_only)) o.app.shared.compiler_probe = 1;
    }
}

}  // namespace

// The checks run in order (off, then no Clang, then no lld), so an off setting never shows a
// warning.
Options_Note pgo_note(bool on, bool clang, bool lld) {
    if (!on) return {"Off: the game built without the profile", Text_Role::Hint};
    if (!clang) return {"Needs Clang (GCC cannot read the profile)", Text_Role::Warning};
    if (!lld) return {needs_lld, Text_Role::Warning};
    return {"On: optimized for how the game runs (a faster game)", Text_Role::Hint};
}

// LTO warns about lld only with Clang; with GCC an enabled LTO shows the ordinary note.
Options_Note lto_note(bool on, bool clang, bool lld) {
    if (!on) return {"Off: a faster Build", Text_Role::Hint};
    if (clang && !lld) return {needs_lld, Text_Role::Warning};
    return {"On: optimizes across files (a much slower Build)", Text_Role::Hint};
}

void build_options_note(App& app, std::string& text, Text_Role& role) {
    Ui_Procs& p = app.procs;
    // The outdated check goes through looked on a cached entry, and a missing procedure counts as
    // up to date.
    if (!(p.build_outdated && looked(app, app.shared.looks.outdated, {}, [&p] { return p.build_outdated(); }))) {
        text = shown("Compiled into the game: a change here needs a Build (Run does it first).");
        role = Text_Role::Hint;
        return;
    }
    role = Text_Role::Warning;
    // Equal signatures mean the options match the build, so the other reason text is shown; a
    // missing procedure gives an empty signature.
    std::string now = p.options_sig ? p.options_sig() : std::string();
    std::string built = p.built_options_sig ? p.built_options_sig() : std::string();
    text = now != built ? shown("The game was built with other Build Options: Build again to use these (Run does it "
                                "first).")
                        : shown("DLSS is compiled into the game: Build again to add it (Run does it first).");
}

// "Build" is a verb on Home's button and a noun over this section: the
// section's title has its own key, for the languages that need another word.
std::string section_build_title() { return std::string(shown_use("Build|section")); }

void build_options_rows(Options_Page& o) {
    Ui_Procs& p = o.app.procs;
    bool en = !o.read_only;
    options_section(o, section_build_title());
    std::vector<Compiler> found = p.compilers ? p.compilers() : std::vector<Compiler>{};
    bool clang = false;
    std::string compiler;
    compiler_row(o, found, clang, compiler);
    // lld is looked for only with Clang, and the result is cached under the compiler's path.
    bool lld = clang && p.find_lld &&
               !looked(o.app, o.app.shared.looks.lld, compiler, [&] { return p.find_lld(compiler); }).empty();

    {
        Row_Rects r = options_row(o, "Optimization Level:");
        // A saved level outside 0–3 shows the nearest item; for example, 7 shows "3 (Slowest)".
        Dropdown_Result d = options_dropdown(o, "opt", r.control, {"0 (Fastest)", "1 (Recommended)", "2", "3 (Slowest)"},
                                             std::clamp<int64_t>(o.s.opt_level, 0, 3), en);
        if (d.changed && d.index >= 0 && d.index <= 3) options_set(o, &Settings::opt_level, d.index);
        options_note(o, r.hint, "Higher: a slower build, a faster game", Text_Role::Hint);
    }
    {
        Row_Rects r = options_row(o, "Profile-Guided Optimization:");
        Toggle_Result t = toggle(o.ui, "pgo", r.control, o.s.pgo, en);
        if (t.changed) options_set(o, &Settings::pgo, t.value);
        Options_Note n = pgo_note(o.s.pgo, clang, lld);
        options_note(o, r.hint, n.text, n.role);
    }
    {
        Row_Rects r = options_row(o, "Link-Time Optimization:");
        Toggle_Result t = toggle(o.ui, "lto", r.control, o.s.lto, en);
        if (t.changed) options_set(o, &Settings::lto, t.value);
        Options_Note n = lto_note(o.s.lto, clang, lld);
        options_note(o, r.hint, n.text, n.role);
    }
    {
        Row_Rects r = options_row(o, "Experimental Optimizations:");
        Toggle_Result t = toggle(o.ui, "experimental", r.control, o.s.experimental, en);
        if (t.changed) options_set(o, &Settings::experimental, t.value);
        if (o.s.experimental) {
            options_note(o, r.hint, "On: less-tested speed-ups that may break things", Text_Role::Warning);
        } else {
            options_note(o, r.hint, "Off: only the tested ones", Text_Role::Hint);
        }
    }
    {
        Row_Rects r = options_row(o, "Debug & Profile Tools:");
        Toggle_Result t = toggle(o.ui, "tools", r.control, o.s.tools, en);
        if (t.changed) {
            options_set(o, &Settings::tools, t.value);
            o.cfg = true;   // the game's console and profiler follow it
        }
        options_note(o, r.hint,
                     o.s.tools ? "Logs, tracing, the profiler and an FPS counter (console window)"
                               : "Off: no console window, nothing printed",
                     Text_Role::Hint);
    }
    {
        Row_Rects r = options_row(o, "Graphics Driver:");
        // The dropdown has one item, and its result is not used.
        options_dropdown(o, "gfx", r.control, {"Vulkan"}, 0, en);
        options_note(o, r.hint, "The port's Vulkan renderer", Text_Role::Hint);
    }
}
