// The Game Options page: every option the built game reads from its
// configuration as it starts.
#include <algorithm>

#include "launcher/core/format.h"
#include "launcher/core/i18n.h"
#include "launcher/gamebuild/config.h"
#include "launcher/gamebuild/fsr4.h"
#include "launcher/ui/options_page.h"
#include "launcher/ui/widgets.h"

namespace {

// Appended to the Graphics preset note, so every preset's note ends by saying the change needs no
// Build.
constexpr std::string_view no_build = "; no Build needed";

// The aspect groups in the order of the drop-down, as ranges of the
// resolution table.
struct Aspect_Group {
    const char* label;
    // A half-open range [first, end) of resolution-table indices. The four groups together cover 0
    // to 28 with no gaps, but the drop-down order differs from the table order: the Ultrawide
    // entries sit between 16:9 and 16:10 in the table.
    int64_t first, end;
    const char* note;
};
// The drop-down index and the group index are the same, so group 2 is Ultrawide; display_rows
// relies on that for its Ultrawide note.
constexpr Aspect_Group aspect_groups[4] = {
    {"16:9", 0, 8, "The game's own shape"},
    {"16:10", 15, 22, "16:10: the whole screen, the view taller than at 16:9 (movies keep thin bars)"},
    {"Ultrawide", 8, 15, "21:9 and 32:9: the 3D drawn across the whole width"},
    {"4:3", 22, 28,
     "4:3: the whole screen, the view taller than at 16:9 (the HUD keeps its 16:9 shape; movies letterboxed)"},
};
constexpr int64_t default_resolution = 2;   // 1280 x 720

// Maps a resolution index to the group whose range holds it. An index that no range holds falls
// back to 16:9, group 0.
int64_t aspect_of(int64_t resolution) {
    for (int64_t g = 0; g < 4; ++g) {
        if (resolution >= aspect_groups[g].first && resolution < aspect_groups[g].end) return g;
    }
    return 0;
}

// Any stored resolution outside the table, whether negative or at least resolution_count, is shown
// and used as the default entry, so the lookups below never index past the table.
int64_t shown_resolution(int64_t r) { return r >= 0 && r < resolution_count ? r : default_resolution; }

// The entry of the group nearest in height to `from` (the first on a tie);
// the two smallest 16:9 sizes give way to 1280 x 720.
int64_t resolution_for_group(int64_t from, int64_t group) {
    // group must be 0 to 3; the caller checks the drop-down index before calling.
    const Aspect_Group& g = aspect_groups[group];
    int64_t height = resolutions[shown_resolution(from)].height;
    int64_t best = g.first;
    // -1 marks that no candidate has been seen yet, so the first entry always becomes best. The
    // strict < keeps the earliest entry when two gaps are equal.
    int64_t best_gap = -1;
    for (int64_t i = g.first; i < g.end; ++i) {
        // Absolute height difference without std::abs: a current height of 720 against an entry of
        // 800 gives a gap of 80.
        int64_t gap = resolutions[i].height > height ? resolutions[i].height - height : height - resolutions[i].height;
        if (best_gap < 0 || gap < best_gap) {
            best = i;
            best_gap = gap;
        }
    }
    // Only when switching to 16:9, indices 0 and 1 are raised to 2 even when they are nearer in
    // height. Moving to 16:9 from a short mode therefore never lands below 1280 x 720.
    if (group == 0 && best < default_resolution) best = default_resolution;
    return best;
}

// Indexed by Settings::graphics, 0 to 4. Index 4 is Custom, whose shadows and anti-aliasing come
// from the rows beneath it.
const char* const graphics_notes[5] = {
    "No shadows, no anti-aliasing: the fastest",
    "Low-resolution shadows, 2x FXAA",
    "The game's shadows, 4x FXAA",
    "The sharpest shadows, 8x FXAA: costly on the GPU",
    "Shadows and anti-aliasing as set below",
};

// Shadow sizes in the order of the Shadow Resolution drop-down, where 0 is Off; index_of maps a
// stored value back to its row.
constexpr int64_t shadow_values[6] = {0, 512, 1024, 2048, 4096, 8192};
// Anti-alias quality values, one for each entry of the Anti-alias Quality drop-down, 1x to 8x.
constexpr int64_t quality_values[4] = {1, 2, 4, 8};

struct Aa_Method {
    const char* label;
    const char* note;
};
// The order matters because aa_method_of and the selection code in graphics_rows use these
// indices: 0 MSAA, 1 FXAA, 2 TAA, 3 FSR 3.1, 4 FSR 4, 5 DLSS.
constexpr Aa_Method aa_methods[6] = {
    {"MSAA", "Multisampling: costly on integrated GPUs"},
    {"FXAA (Default)", "A cheap filter on the 3D image (not the HUD)"},
    {"TAA", "Temporal: smooth edges and less shimmer, a little softer"},
    {"FSR 3.1", "AMD FSR 3.1 at native resolution (temporal; AMD's DLL)"},
    {"FSR 4 (AMD)",
     "AMD FSR 4 at native resolution (the Radeons AMD supports; AMD's files downloaded once; FSR 3.1 on other GPUs)"},
    {"DLSS 4.5 (NVIDIA)",
     "NVIDIA DLSS 4.5 at native resolution (RTX GPUs; compiled in: the next Build downloads NVIDIA's files; TAA "
     "elsewhere)"},
};

// Named indices into aa_methods for the two upscalers whose files are platform-specific.
constexpr int64_t aa_fsr4_method = 4, aa_dlss_method = 5;

// FSR 4 and DLSS are AMD's and NVIDIA's Windows files: where the game is
// built without them, the note says so and what the game uses instead.
struct Aa_Note {
    std::string_view text;
    Text_Role role;
};
// method must be 0 to 5. When upscaler_dlls_native is false, the FSR 4 and DLSS rows get a warning
// in place of their usual hint; every other method keeps its own note.
Aa_Note aa_note(int64_t method) {
    if (!upscaler_dlls_native && method == aa_fsr4_method)
        return {"Windows only: the game built here uses FSR 3.1 instead", Text_Role::Warning};
    if (!upscaler_dlls_native && method == aa_dlss_method)
        return {"Windows only: the game built here uses TAA instead", Text_Role::Warning};
    return {aa_methods[method].note, Text_Role::Hint};
}

// Reads the method back from the flags, highest first, because choosing a method sets several
// flags at once. FSR 4 sets aa_fxaa, aa_taa, aa_fsr and aa_fsr4, so aa_fsr4 must be tested before
// aa_fsr, or the row would show FSR 3.1. All flags false means MSAA.
int64_t aa_method_of(const Settings& s) {
    if (s.aa_dlss) return aa_dlss_method;
    if (s.aa_fsr4) return aa_fsr4_method;
    if (s.aa_fsr) return 3;
    if (s.aa_taa) return 2;
    if (s.aa_fxaa) return 1;
    return 0;
}

template <size_t N>
int64_t index_of(const int64_t (&values)[N], int64_t v, int64_t fallback) {
    for (size_t i = 0; i < N; ++i) {
        if (values[i] == v) return int64_t(i);
    }
    return fallback;
}

// A toggle row with a note for each state.
void toggle_row(Options_Page& o, std::string_view label, std::string_view id, bool Settings::*field,
                std::string_view note_on, std::string_view note_off) {
    Row_Rects r = options_row(o, label);
    // Interaction is off on a read-only page, but the toggle still shows the stored value.
    Toggle_Result t = toggle(o.ui, id, r.control, o.s.*field, !o.read_only);
    if (t.changed) options_set(o, field, t.value);
    // The field is read again after options_set, so the note follows a change made this frame.
    options_note(o, r.hint, o.s.*field ? note_on : note_off, Text_Role::Hint);
}

// A two-entry drop-down bound to a flag (the second entry sets it).
void flag_dropdown_row(Options_Page& o, std::string_view label, std::string_view id, bool Settings::*field,
                       std::string_view off_label, std::string_view on_label, std::string_view note_off,
                       std::string_view note_on) {
    Row_Rects r = options_row(o, label);
    Dropdown_Result d = options_dropdown(o, id, r.control, {std::string(off_label), std::string(on_label)},
                                         o.s.*field ? 1 : 0, !o.read_only);
    // The flag is true only for the second entry; any other index clears it.
    if (d.changed) options_set(o, field, d.index == 1);
    options_note(o, r.hint, o.s.*field ? note_on : note_off, Text_Role::Hint);
}

// Describes one slider row; field points at the int64_t member of Settings that the row edits.
struct Slider_Row {
    std::string_view label, id;
    int64_t Settings::*field;
    // reset_to is the value the Reset button restores, and also the value at which that button is
    // hidden.
    int64_t min, max, reset_to;
    std::string_view value_format;   // one %d (GUI scale: its own)
    // Both are in unscaled units that px turns into pixels. value_width bounds the value text, and
    // reset_at is where the Reset button or note begins, measured from the left of the hint area.
    int64_t value_width, reset_at;   // units
    std::string_view note;
    bool enabled;
    int64_t indent;
    // When set, value_format is ignored and the value is shown in hundredths as a scale factor.
    bool fives;                      // GUI scale: a multiple of 5
};

void slider_row(Options_Page& o, const Slider_Row& row) {
    Ui_State& ui = o.ui;
    Row_Rects r = options_row(o, row.label, row.indent);
    int64_t v = o.s.*row.field;
    // v holds the value from before any change this frame; it is read again below once options_set
    // has stored the new one.
    Slider_Result sr = slider(ui, row.id, r.control, v, row.min, row.max, row.enabled);
    if (sr.changed) {
        // Rounds to the nearest multiple of 5, halves going up: 122 gives (124/5)*5 = 120, and 123
        // gives (125/5)*5 = 125. Clamping afterwards keeps the rounded value between min and max.
        int64_t nv = row.fives ? (sr.value + 2) / 5 * 5 : sr.value;
        options_set(o, row.field, std::clamp(nv, row.min, row.max));
        // Read again so the text and the Reset button below show the stored value, not the raw
        // slider position.
        v = o.s.*row.field;
    }
    // With fives, 125 gives 125/100 = 1 and 125%100 = 25, printed as 1.25x; 50 prints as 0.50x.
    std::string text = row.fives ? fmt(shown("%d.%02dx"), v / 100, v % 100) : fmt(shown(row.value_format), v);
    Font* f = ui.font;
    int64_t vw = px(ui, double(row.value_width));
    // The text is ellipsized to value_width, clipped to it and centred vertically in the hint row;
    // a disabled row draws it greyed.
    draw_text_at(ui, f, ellipsize(f, text, vw), r.hint.x, r.hint.y + (r.hint.h - line_height(f)) / 2,
                 {Surface::Panel, row.enabled ? Text_Role::Ordinary : Text_Role::Greyed},
                 {r.hint.x, r.hint.y, vw, r.hint.h});
    int64_t note_x = px(ui, double(row.reset_at));
    // The Reset button appears only while the value differs from reset_to. It takes 80 units plus
    // a 12-unit gap, so the note moves 92 units right to make room.
    if (v != row.reset_to) {
        Ui_Rect b{r.hint.x + note_x, r.hint.y + (r.hint.h - px(ui, 28)) / 2, px(ui, 80), px(ui, 28)};
        if (button(ui, b, "Reset", row.enabled)) options_set(o, row.field, row.reset_to);
        note_x += px(ui, 92);
    }
    // The note gets whatever width of the hint area is left after the value text and the optional
    // button.
    options_note(o, {r.hint.x + note_x, r.hint.y, r.hint.w - note_x, r.hint.h}, row.note, Text_Role::Hint);
}

void display_rows(Options_Page& o) {
    Ui_State& ui = o.ui;
    bool en = !o.read_only;
    options_section(o, "Display");

    // Every later lookup uses the sanitized index, so a stored resolution outside the table is
    // treated as 1280 x 720.
    int64_t res = shown_resolution(o.s.resolution);
    int64_t group = aspect_of(res);
    {
        Row_Rects r = options_row(o, "Aspect Ratio:");
        std::vector<std::string> labels;
        for (const Aspect_Group& g : aspect_groups) labels.emplace_back(g.label);
        Dropdown_Result d = options_dropdown(o, "aspect", r.control, labels, group, en);
        // Choosing the group already shown keeps the resolution unchanged. A real switch picks the
        // entry of the new group that is nearest in height.
        if (d.changed && d.index != group && d.index >= 0 && d.index < 4) {
            options_set(o, &Settings::resolution, resolution_for_group(res, d.index));
            // Updated locally so that the Resolution row below lists the new group in this same
            // frame.
            res = o.s.resolution;
            group = d.index;
        }
        options_note(o, r.hint, aspect_groups[group].note, Text_Role::Hint);
    }
    {
        Row_Rects r = options_row(o, "Resolution:");
        const Aspect_Group& g = aspect_groups[group];
        std::vector<std::string> labels;
        // Entries are listed from g.first, so row d.index stands for table index g.first +
        // d.index.
        for (int64_t i = g.first; i < g.end; ++i) {
            labels.push_back(fmt(shown(i == default_resolution ? "%d x %d (Default)" : "%d x %d"),
                                 resolutions[i].width, resolutions[i].height));
        }
        Dropdown_Result d = options_dropdown(o, "resolution", r.control, labels, res - g.first, en, true);
        if (d.changed && d.index >= 0 && d.index < g.end - g.first) {
            options_set(o, &Settings::resolution, g.first + d.index);
            res = o.s.resolution;
        }
        // The Ultrawide note takes precedence over the size notes. Otherwise the note compares the
        // index with the default entry, so indices 0 and 1 get the lower-is-faster note.
        std::string_view note = group == 2 ? "Ultrawide: in the game, F5 / F6 widen / narrow the field of view, F7 "
                                             "resets it; no Build needed"
                                : res == default_resolution
                                    ? "What the game renders at; the window can be resized; no Build needed"
                                : res < default_resolution
                                    ? "Lower is faster on the GPU, less sharp; the window can be resized; no Build needed"
                                    : "Higher costs GPU time; the window can be resized; no Build needed";
        options_note(o, r.hint, note, Text_Role::Hint);
    }
    flag_dropdown_row(o, "Window Scaling:", "scaling", &Settings::stretch, "Fit (Default)", "Stretch",
                      "Keeps the picture's shape: black bars in a window of another shape",
                      "Fills the window; the picture is squeezed if the window is another shape");
    toggle_row(o, "Start Fullscreen:", "fullscreen", &Settings::fullscreen,
               "Borderless fullscreen from the start; F11 in the game switches to a window; no Build needed",
               "A window to begin with; F11 in the game switches to fullscreen");
    toggle_row(o, "HDR:", "hdr", &Settings::hdr,
               "HDR10 when the display is in HDR (Windows: Settings > Display > Use HDR); else SDR as always; no "
               "Build needed",
               "The game's own SDR picture");
    // The HDR sliders appear only while HDR is on, indented under its toggle.
    if (o.s.hdr) {
        int64_t indent = px(ui, 24);
        // Peak brightness runs from 400 to 4000 nits and resets to 1000; paper white below runs
        // from 80 to 400 and resets to 200.
        slider_row(o, {"Peak Brightness:", "hdr_peak", &Settings::hdr_peak, 400, 4000, 1000, "%d nits", 90, 94,
                       "Your display's brightest (nits): highlights reach it", en, indent, false});
        slider_row(o, {"Paper White:", "hdr_paper", &Settings::hdr_paper, 80, 400, 200, "%d nits", 90, 94,
                       "How bright the game's white and the HUD are (nits)", en, indent, false});
    }
    {
        Row_Rects r = options_row(o, "FPS:");
        std::vector<std::string> labels = {"30", "60", "Uncapped (VSync)", "120", "144", "165", "240"};
        // An fps value that is not in fps_values shows as the second entry, 60.
        int64_t index = index_of(fps_values, o.s.fps, 1);
        Dropdown_Result d = options_dropdown(o, "fps", r.control, labels, index, en);
        if (d.changed && d.index >= 0 && d.index < 7) options_set(o, &Settings::fps, fps_values[d.index]);
        int64_t fps = o.s.fps;
        // -1 gets the refresh-rate note and values above 60 get the display-speed note; 30 and 60
        // have no note.
        if (fps == -1) {
            options_note(o, r.hint, "The display's refresh rate (VSync on)", Text_Role::Hint);
        } else if (fps > 60) {
            options_note(o, r.hint, "Needs a display at least that fast (VSync on)", Text_Role::Hint);
        }
    }
}

void graphics_rows(Options_Page& o) {
    Ui_State& ui = o.ui;
    bool en = !o.read_only;
    options_section(o, "Graphics");
    {
        Row_Rects r = options_row(o, "Graphics:");
        // An out-of-range stored preset shows as the nearest end, Ultrafast or Custom.
        int64_t index = std::clamp<int64_t>(o.s.graphics, 0, 4);
        Dropdown_Result d = options_dropdown(
            o, "graphics", r.control, {"Ultrafast (Worst Quality)", "Fast", "Fancy (Default)", "Ultrafancy", "Custom"},
            index, en);
        if (d.changed && d.index >= 0 && d.index <= 4) {
            options_set(o, &Settings::graphics, d.index);
            // A preset from 0 to 3 overwrites the shadow size and quality from graphics_presets
            // and resets the method to FXAA alone. Picking Custom keeps whatever the fields hold,
            // so the custom rows start from the last preset.
            if (d.index < 4) {
                options_set(o, &Settings::shadow_res, graphics_presets[d.index].shadow_res);
                options_set(o, &Settings::aa_quality, graphics_presets[d.index].aa_quality);
                options_set(o, &Settings::aa_fxaa, true);
                options_set(o, &Settings::aa_taa, false);
                options_set(o, &Settings::aa_fsr, false);
                options_set(o, &Settings::aa_dlss, false);
                options_set(o, &Settings::aa_fsr4, false);
            }
            // The note below follows the choice at once, even though the custom rows follow the
            // choice from the start of the frame.
            index = d.index;
        }
        options_note(o, r.hint, fmt("%s%s", shown(graphics_notes[index]), shown(no_build)), Text_Role::Hint);
    }
    // The custom rows follow the choice as it was when the frame began.
    if (o.at_start.graphics == 4) {
        int64_t indent = px(ui, 24);
        {
            Row_Rects r = options_row(o, "Shadow Resolution:", indent);
            std::vector<std::string> labels = {std::string(shown("Off (No Shadows)")), fmt("%d x %d", 512, 512),
                                               std::string(shown("1024 x 1024 (Default)"))};
            // 2048 to 8192 have no special label; they complete the six entries that match
            // shadow_values.
            for (int64_t size : {2048, 4096, 8192}) labels.push_back(fmt("%d x %d", size, size));
            Dropdown_Result d =
                options_dropdown(o, "shadow", r.control, labels, index_of(shadow_values, o.s.shadow_res, 2), en, true);
            if (d.changed && d.index >= 0 && d.index < 6) options_set(o, &Settings::shadow_res, shadow_values[d.index]);
            options_note(o, r.hint, "Sharper shadows cost GPU time; Off is the fastest", Text_Role::Hint);
        }
        {
            Row_Rects r = options_row(o, "Anti-alias Method:", indent);
            std::vector<std::string> labels;
            for (const Aa_Method& m : aa_methods) labels.emplace_back(m.label);
            int64_t method = aa_method_of(o.s);
            Dropdown_Result d = options_dropdown(o, "aa_method", r.control, labels, method, en);
            if (d.changed && d.index >= 0 && d.index < 6) {
                int64_t m = d.index;
                // The flags build up by index: every method from FXAA up sets aa_fxaa, and every
                // one from TAA up sets aa_taa. For example, DLSS (5) sets aa_fxaa, aa_taa and
                // aa_dlss and clears aa_fsr and aa_fsr4, while MSAA (0) clears all five.
                options_set(o, &Settings::aa_fxaa, m >= 1);
                options_set(o, &Settings::aa_taa, m >= 2);
                options_set(o, &Settings::aa_fsr, m == 3 || m == aa_fsr4_method);
                options_set(o, &Settings::aa_dlss, m == aa_dlss_method);
                options_set(o, &Settings::aa_fsr4, m == aa_fsr4_method);
                // No download of files that this build never uses.
                bool wanted = m == aa_fsr4_method && upscaler_dlls_native;
                // A missing fsr4_present proc counts as the files being absent.
                bool present = o.app.procs.fsr4_present && o.app.procs.fsr4_present();
                // The download starts only on the frame the method changes to FSR 4, and only when
                // a task_start proc exists.
                if (wanted && !present && o.app.procs.task_start) {
                    o.app.procs.task_start("Download FSR 4", fsr4_task, 0);
                }
                // Updated so the note below describes the method just chosen.
                method = m;
            }
            Aa_Note note = aa_note(method);
            options_note(o, r.hint, note.text, note.role);
        }
        // Only MSAA and FXAA show the quality row, since every method from TAA up sets aa_taa.
        if (!o.s.aa_taa) {
            Row_Rects r = options_row(o, "Anti-alias Quality:", indent);
            Dropdown_Result d = options_dropdown(o, "aa_quality", r.control, {"1x (Off)", "2x", "4x (Default)", "8x"},
                                                 index_of(quality_values, o.s.aa_quality, 2), en);
            if (d.changed && d.index >= 0 && d.index < 4) options_set(o, &Settings::aa_quality, quality_values[d.index]);
            options_note(o, r.hint,
                         o.s.aa_fxaa ? "FXAA strength: higher smooths longer edges"
                                     : "Samples per pixel (up to what the GPU has)",
                         Text_Role::Hint);
        }
    }
    flag_dropdown_row(o, "Effects Resolution:", "fx_res", &Settings::fx_full, "Half (Default)", "Full",
                      "Battle effects cost a quarter of the GPU time, a little softer; no Build needed",
                      "Effects as sharp as the rest; costly in battle on integrated GPUs");
    toggle_row(o, "Anisotropic Filtering:", "aniso", &Settings::aniso,
               "16x: ground and walls stay sharp at a distance; no Build needed",
               "The game's own texture filtering (blurrier at a distance); no Build needed");
    flag_dropdown_row(o, "Minimap Shape:", "minimap_shape", &Settings::minimap_circle, "Default", "Circle",
                      "The game's own tilted oval minimap, as released",
                      "The field minimap narrowed to a near circle; no Build needed");
    // GUI scale runs from 50 to 200 in hundredths and snaps to multiples of 5. Its value_format is
    // empty because the fives path formats the text itself.
    slider_row(o, {"GUI Scale:", "gui_scale", &Settings::gui_scale, 50, 200, 100, "", 56, 60,
                   "The battle HUD and menus, and the field's centred menus and button prompts", en, 0, true});
}

void audio_rows(Options_Page& o) {
    bool en = !o.read_only;
    options_section(o, "Audio & Controls");
    toggle_row(o, "Audio:", "audio", &Settings::audio, "Music, sound and voices",
               "No audio work at all (play your own music)");
    // The three volume sliders are greyed while audio is off. Mouse Sensitivity below depends only
    // on the page being editable.
    bool volumes = en && o.s.audio;
    slider_row(o, {"Music:", "vol_music", &Settings::vol_music, 0, 100, 100, "%d%%", 56, 60,
                   "The soundtrack (and a cutscene's music and effects)", volumes, 0, false});
    slider_row(o, {"Sound Effects:", "vol_sfx", &Settings::vol_sfx, 0, 100, 100, "%d%%", 56, 60,
                   "Effects, menus, footsteps and surroundings", volumes, 0, false});
    slider_row(o, {"Voices:", "vol_voice", &Settings::vol_voice, 0, 100, 100, "%d%%", 56, 60,
                   "Speech: battle calls, field talk and cutscene dialogue", volumes, 0, false});
    // The range is 20% to 400%, and Reset restores 100%.
    slider_row(o, {"Mouse Sensitivity:", "mouse_sens", &Settings::mouse_sens, 20, 400, 100, "%d%%", 56, 60,
                   "The camera's speed with a mouse (Android: the right side of the touch screen)", en, 0, false});
    toggle_row(o, "Vibration:", "vibration", &Settings::vibration,
               "The controller vibrates when the party is hit and when its attacks land", "No controller vibration");
    flag_dropdown_row(o, "Gamepad Scanning:", "pad_scan", &Settings::pad_once, "Every 2 seconds (Default)", "Once",
                      "A controller plugged in while playing is found within 2 seconds",
                      "Only the controllers there at the start (plug one in: restart the game)");
}

constexpr std::string_view movie_files_tip =
    "EMBERFALL SAGA's cutscenes are Bink 2 videos (the .wmp files in amber_data/movie). Only the kinds your game "
    "folder has are offered.\n\nBink2: the game's own videos, played by its own Bink library (bink2w32.dll, "
    "translated like the game). Nothing to convert.\nMP4: the MP4s Convert Movies made from them, played by FFmpeg "
    "(Windows, Linux, macOS) or the system's decoder (Android). Discard Movies removes the .wmp files afterwards, "
    "leaving MP4 the only choice.\n\nNeither there (the .wmp files discarded or missing, and no MP4s): every "
    "cutscene is skipped. Have Steam re-install the game (or verify its files) to get them back.";
constexpr std::string_view cutscenes_tip =
    "Play: each cutscene plays from the files Cutscene Files chooses. With MP4, a cutscene that has no MP4 yet is "
    "skipped (Convert Movies on the Home tab makes them all).\nAuto-skip: every cutscene is skipped (for replays and "
    "speedruns). They play again if you switch back (with a new Build).";

void cutscene_rows(Options_Page& o) {
    bool en = !o.read_only;
    options_section(o, "Cutscenes");
    // With no game_state proc, a default-constructed Game_State is used, and known then depends on
    // its checked and ok members.
    Game_State g = o.app.procs.game_state ? o.app.procs.game_state() : Game_State{};
    bool known = g.checked && g.ok;
    bool bink = g.convertible, mp4 = g.some_converted;
    // Returns the kind the game will play: 0 none, 1 MP4, 2 Bink2. An unknown state follows
    // movie_bink alone. A known state honours movie_bink only when bink is set, then prefers MP4
    // if mp4 is set, then Bink. For example, with movie_bink on, bink false and mp4 true, the
    // result is 1.
    auto kind_in_use = [&] {
        if (!known) return o.s.movie_bink ? 2 : 1;
        if (o.s.movie_bink && bink) return 2;
        if (mp4) return 1;
        return bink ? 2 : 0;
    };
    int k = kind_in_use();
    {
        Row_Rects r = options_row(o, "Cutscene Files:");
        // With no kind available, the drop-down is a disabled single entry and the note is shown
        // as an error.
        if (k == 0) {
            options_dropdown(o, "movie_files", r.control, {"None found"}, 0, false);
            options_note(o, r.hint, "No cutscene files: re-install the game fresh from Steam for cutscenes to work",
                         Text_Role::Error);
        } else {
            std::vector<std::string> labels;
            std::vector<int> kinds;
            // Only the kinds the folder holds are offered; while the state is unknown both are
            // offered, MP4 first.
            if (!known || mp4) {
                labels.emplace_back("MP4");
                kinds.push_back(1);
            }
            if (!known || bink) {
                labels.emplace_back("Bink2");
                kinds.push_back(2);
            }
            // index stays 0 if k is not among the offered kinds.
            int64_t index = 0;
            for (size_t i = 0; i < kinds.size(); ++i) {
                if (kinds[i] == k) index = int64_t(i);
            }
            Dropdown_Result d = options_dropdown(o, "movie_files", r.control, labels, index, en);
            if (d.changed && d.index >= 0 && d.index < int64_t(kinds.size())) {
                options_set(o, &Settings::movie_bink, kinds[size_t(d.index)] == 2);
                // Recomputed because the stored choice may not be playable, so the note names the
                // kind actually used.
                k = kind_in_use();
            }
            options_note(o, r.hint,
                         k == 2 ? "The game's own Bink 2 videos, no conversion; no Build needed"
                                : "The MP4s Convert Movies made; no Build needed",
                         Text_Role::Hint);
        }
        tooltip(o.ui, "movie_files", r.control, movie_files_tip);
    }
    {
        Row_Rects r = options_row(o, "Cutscenes:");
        // Shows Auto-skip when skip_movies is set, or when the folder is known to hold neither
        // kind; in the second case skip_movies itself is not changed.
        int64_t index = o.s.skip_movies || (known && !bink && !mp4) ? 1 : 0;
        Dropdown_Result d = options_dropdown(o, "cutscenes", r.control,
                                             {k == 2 ? "Play" : "Play if converted", "Auto-skip"}, index, en && k != 0);
        if (d.changed && (d.index == 0 || d.index == 1)) options_set(o, &Settings::skip_movies, d.index == 1);
        options_note(o, r.hint, k != 0 ? "Hover for how cutscenes work" : "No cutscene files to play", Text_Role::Hint);
        tooltip(o.ui, "cutscenes", r.control, cutscenes_tip);
    }
    toggle_row(o, "Cutscene Blur:", "cutscene_blur", &Settings::cutscene_blur,
               "Cutscenes blur their backgrounds as the game made them",
               "Cutscenes are drawn sharp: no depth of field or blur");
}

void other_rows(Options_Page& o) {
    bool en = !o.read_only;
    options_section(o, "Steam");
    {
        Row_Rects r = options_row(o, "Steam Integration:");
        // The toggle shows the inverse of steam_off, so on means Steam integration is enabled.
        Toggle_Result t = toggle(o.ui, "steam", r.control, !o.s.steam_off, en);
        if (t.changed) options_set(o, &Settings::steam_off, !t.value);
        options_note(o, r.hint,
                     o.s.steam_off ? "No achievements or cloud saves; Steam does not show the game as running"
                                   : "Achievements and the overlay (Shift+Tab) while Steam runs; no Build needed",
                     Text_Role::Hint);
    }
    options_section(o, "Performance");
    {
        Row_Rects r = options_row(o, "Pipeline Build Threads:");
        // The core count comes through looked, keyed on shared.looks.cores; with no core_count
        // proc, one core is assumed.
        int64_t cores = o.app.procs.core_count
                            ? looked(o.app, o.app.shared.looks.cores, {}, [&o] { return o.app.procs.core_count(); })
                            : 1;
        // The choices run from 1 to cores - 1, at least 1 and at most 16; Best is half the cores,
        // from 1 to 8. For example, 8 cores give 7 choices with 4 as Best, and 1 core gives the
        // single choice 1, which is also Best.
        int64_t n = std::min<int64_t>(std::max<int64_t>(cores - 1, 1), 16);
        int64_t best = std::min<int64_t>(std::max<int64_t>(cores / 2, 1), 8);
        std::vector<std::string> labels;
        for (int64_t i = 1; i <= n; ++i) labels.push_back(fmt(shown(i == best ? "%d (Best)" : "%d"), i));
        // A stored 0 means Best. A stored count larger than this machine offers is shown as the
        // largest choice, and the clamp also covers negative values.
        int64_t pick = o.s.pipe_threads != 0 ? std::min(o.s.pipe_threads, n) : std::min<int64_t>(best, 8);
        pick = std::clamp<int64_t>(pick, 1, n);
        Dropdown_Result d = options_dropdown(o, "pipes", r.control, labels, pick - 1, en, true);
        if (d.changed && d.index >= 0 && d.index < n) {
            int64_t chosen = d.index + 1;
            // Choosing Best stores 0 instead of the number, so the setting keeps following half
            // the cores if the core count changes.
            options_set(o, &Settings::pipe_threads, chosen == best ? int64_t(0) : chosen);
        }
        options_note(o, r.hint, "Threads preparing new graphics effects in the background; no Build needed",
                     Text_Role::Hint);
    }
    {
        Row_Rects r = options_row(o, "Memory:");
        // The first entry is 2GB, so memory_2gb is true only for index 0.
        Dropdown_Result d =
            options_dropdown(o, "memory", r.control, {"2GB", "4GB (Recommended)"}, o.s.memory_2gb ? 0 : 1, en);
        if (d.changed && (d.index == 0 || d.index == 1)) options_set(o, &Settings::memory_2gb, d.index == 0);
        options_note(o, r.hint,
                     o.s.memory_2gb ? "The 2 GB the original exe gets; no Build needed"
                                    : "The address space a 4 GB-patched exe gets; no Build needed",
                     Text_Role::Hint);
    }
    // The Profiler row exists only while the tools setting is on.
    if (o.s.tools) {
        toggle_row(o, "Profiler:", "profiler", &Settings::profiler,
                   "On: F12 in the game starts and stops a capture; the report is saved beside the game",
                   "Off: F12 does nothing");
    }
}

}  // namespace

// Draws the five sections in order through the shared Options_Page, then sets o.cfg if any row
// changed a setting.
void game_options_rows(Options_Page& o) {
    display_rows(o);
    graphics_rows(o);
    audio_rows(o);
    cutscene_rows(o);
    other_rows(o);
    // Every change of this page is read by the game from its configuration.
    if (o.changed) o.cfg = true;
}
