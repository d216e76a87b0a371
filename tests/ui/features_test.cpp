// The Features & Mods page through whole frames: the import states the
// mods' markers give, save folders, Hard Mode presets, the model tasks, the
// cutscene sliders, the confirmation dialogs it opens, and the two folder
// measures it uses.
#include <gtest/gtest.h>

#include <thread>

#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/settings.h"
#include "launcher/mods/hard_mode.h"
#include "launcher/mods/hd.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/features.h"
#include "launcher/ui/options_page.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"

namespace {

// Installs `s` as the global settings for one scope and puts default Settings back when the scope
// ends, so no case sees what a previous case wrote; it restores Settings{}, not whatever was there
// before.
struct Fresh_Settings {
    explicit Fresh_Settings(const Settings& s = Settings{}) { settings_replace(s); }
    ~Fresh_Settings() { settings_replace(Settings{}); }
};

struct Features_Harness : Ui_Harness {
    // The features state and the page are set before any frame, then two frames run, so every
    // lookup afterwards reads a trace of the Features page drawn with these values.
    explicit Features_Harness(const Features_State& f = {}, int height = 760) : Ui_Harness(1080, height) {
        world.features = f;
        app.shared.current_page = Page::Features;
        frame();
        frame();
    }
    // The fixed bands above the content add up to 116 px; with the bottom at height - 20, a 760 px
    // window leaves the rows from 116 to 740.
    int64_t content_top() const { return 12 + 40 + 16 + 24 + 8 + 8; }
    int64_t content_bottom() const { return app.height - 12 - 8; }
    // Scrolls until the widget is wholly inside the content.
    const Trace_Item* reveal(std::string_view label, Widget_Kind kind) {
        // Starts from the top each time, then moves 30 px a frame for at most 400 frames, about
        // 12,000 px, and gives nullptr if the widget never lies wholly between content_top and
        // content_bottom; slot 2 is the scroll this page reads.
        app.shared.options_scroll[2] = 0;
        for (int i = 0; i < 400; ++i) {
            frame();
            const Trace_Item* t = find(label, kind);
            if (t && t->rect.y >= content_top() && t->rect.y + t->rect.h <= content_bottom()) return t;
            app.shared.options_scroll[2] += 30;
        }
        return nullptr;
    }
    void press(std::string_view label, Widget_Kind kind = Widget_Kind::Button) {
        const Trace_Item* t = reveal(label, kind);
        ASSERT_NE(t, nullptr) << label;
        // Clicks the middle of the rectangle found in the last revealed frame, so the click lands
        // on what that frame drew.
        click_at(t->rect.x + t->rect.w / 2, t->rect.y + t->rect.h / 2);
    }
    void choose(std::string_view id, int64_t index) {
        const Trace_Item* t = reveal(id, Widget_Kind::Dropdown);
        ASSERT_NE(t, nullptr) << id;
        click_at(t->rect.x + t->rect.w / 2, t->rect.y + t->rect.h / 2);
        // The click must have opened this drop-down's own popup; choose_row then picks row `index`
        // in it.
        ASSERT_EQ(app.ui.popup_id, id);
        choose_row(index);
    }
    // A tall window shows every row at once.
    int count(std::string_view label, Widget_Kind kind = Widget_Kind::Button) const {
        // Counts only the items in the last frame's trace with both this kind and this label;
        // nothing is scrolled here.
        int n = 0;
        for (const Trace_Item& t : app.ui.trace) n += t.kind == kind && t.label == label;
        return n;
    }
};

// A finished HD Project import: both folder markers, a zip name and region, one real leftover
// folder and 3 GB of old assets, which in the first test enables both Uninstall and Discard Old
// Assets.
Features_State hd_imported() {
    Features_State f;
    f.hd_folder = f.hd_project = true;
    f.hd_zip = "EF SAGA HD.zip";
    f.hd_region = "u";
    f.hd_left = {"/games/amber_data_hd"};
    f.hd_left_real = true;
    f.old_bytes = 3'000'000'000;
    return f;
}

TEST(Features, ImportStatesFromTheMarkers) {
    struct Case {
        const char* what;
        Features_State f;
        bool hd_on;
        // What the rows then offer.
        int import_again;             // "Import ZIP Again…" buttons
        bool uninstall, discard;      // enabled
        bool hd_toggle_enabled;
        int64_t hd_toggle_shown;
        bool hard_rows, hdm_rows, sculpt_rows;
    };
    // Each state sets only the fields its case is about; the rest keep Features_State's defaults.
    Features_State none;
    Features_State stopped;
    // Leftovers with hd_left_real set and no markers: the table expects Uninstall enabled and
    // nothing else.
    stopped.hd_left = {"/data/hd_work", "/data/hd_import.log"};
    stopped.hd_left_real = true;
    Features_State log_only;
    // The log alone, without hd_left_real, leaves nothing to uninstall.
    log_only.hd_left = {"/data/hd_import.log"};
    Features_State gui_only;
    gui_only.hd_folder = gui_only.hd_gui = true;
    // Discarded after a full import: Import ZIP Again and Uninstall stay, Discard Old Assets is
    // off, and the toggle shows 1 while disabled.
    Features_State discarded = hd_imported();
    discarded.discarded = true;
    Features_State mods;
    mods.buttons = mods.hard = mods.hdm = mods.sculpt = true;
    const Case cases[] = {
        {"nothing imported", none, false, 0, false, false, false, 0, false, false, false},
        {"a stopped import", stopped, false, 0, true, false, false, 0, false, false, false},
        {"only the import log", log_only, false, 0, false, false, false, 0, false, false, false},
        {"HD Fonts & GUI only", gui_only, true, 0, false, false, true, 1, false, false, false},
        {"HD Project imported", hd_imported(), false, 1, true, true, true, 0, false, false, false},
        {"old assets discarded", discarded, false, 1, true, false, false, 1, false, false, false},
        {"the other mods", mods, false, 4, false, false, false, 0, true, true, true},
    };
    // Each case gets its own settings, with hd taken from the case, and a 4000 px window so that
    // count sees every row without scrolling.
    for (const Case& c : cases) {
        Settings s;
        s.hd = c.hd_on;
        Fresh_Settings fresh(s);
        Features_Harness h(c.f, 4000);
        EXPECT_EQ(h.count("Import ZIP Again…"), c.import_again) << c.what;
        // The archive re-import button is expected exactly once whenever the state has hd_gui.
        EXPECT_EQ(h.count("Import Archive Again…"), c.f.hd_gui ? 1 : 0) << c.what;
        ASSERT_NE(h.find("Uninstall"), nullptr) << c.what;
        EXPECT_EQ(h.find("Uninstall")->enabled, c.uninstall) << c.what;
        EXPECT_EQ(h.find("Discard Old Assets")->enabled, c.discard) << c.what;
        const Trace_Item* hd = h.find("hd", Widget_Kind::Toggle);
        ASSERT_NE(hd, nullptr);
        EXPECT_EQ(hd->enabled, c.hd_toggle_enabled) << c.what;
        // value is what the toggle draws, apart from enabled: with the old assets discarded it
        // shows on while it cannot be changed.
        EXPECT_EQ(hd->value, c.hd_toggle_shown) << c.what;
        EXPECT_EQ(h.find("hard_preset", Widget_Kind::Dropdown) != nullptr, c.hard_rows) << c.what;
        EXPECT_EQ(h.find("hdm_5", Widget_Kind::Dropdown) != nullptr, c.hdm_rows) << c.what;
        EXPECT_EQ(h.find("sculpt_char", Widget_Kind::Dropdown) != nullptr, c.sculpt_rows) << c.what;
        EXPECT_EQ(h.find("button_icons", Widget_Kind::Toggle)->enabled, c.f.buttons) << c.what;
    }
}

TEST(Features, MarkerFilesGiveTheState) {
    Temp_Dir game;
    // A real game folder holding an empty HD folder, so features_state_read works on files rather
    // than on a prepared Features_State.
    std::string hd = path_join({game.path, std::string(hd_folder_name)});
    ASSERT_TRUE(fs_make_dirs(hd));
    Settings s;
    s.game_dir = game.path;
    Fresh_Settings fresh(s);

    // The GUI marker alone: an HD folder, but no HD Project.
    ASSERT_TRUE(fs_write(path_join({hd, std::string(hd_gui_marker_file)}), "archive=gui.7z\nfiles=812\n"));
    // The GUI marker's key=value lines become gui_archive and gui_files as written, the count kept
    // as the text "812".
    Features_State f = features_state_read(s);
    EXPECT_TRUE(f.hd_folder);
    EXPECT_TRUE(f.hd_gui);
    EXPECT_FALSE(f.hd_project);
    EXPECT_EQ(f.gui_archive, "gui.7z");
    EXPECT_EQ(f.gui_files, "812");

    // A folder named like the marker is no marker.
    ASSERT_TRUE(fs_make_dirs(path_join({hd, std::string(hd_marker_file)})));
    EXPECT_FALSE(features_state_read(s).hd_project);
    ASSERT_TRUE(fs_remove_dir(path_join({hd, std::string(hd_marker_file)})));

    // Writing the project marker as a file turns hd_project on and copies its zip and region
    // values; the discard marker's presence alone, even empty, sets discarded.
    ASSERT_TRUE(fs_write(path_join({hd, std::string(hd_marker_file)}), "zip=EF SAGA HD.zip\nregion=c\n"));
    f = features_state_read(s);
    EXPECT_TRUE(f.hd_project);
    EXPECT_EQ(f.hd_zip, "EF SAGA HD.zip");
    EXPECT_EQ(f.hd_region, "c");
    EXPECT_TRUE(f.hd_left_real) << "an uninstall has the HD folder to delete";
    EXPECT_FALSE(f.discarded);
    ASSERT_TRUE(fs_write(path_join({hd, std::string(hd_discard_file)}), ""));
    EXPECT_TRUE(features_state_read(s).discarded);
}

TEST(Features, SubtitleRowsByEdition) {
    struct Case {
        const char* edition;
        int64_t stored, shown;
        size_t rows;
    };
    // EN offers 6 rows and shows a stored 7 as row 0; JP offers 8 rows and shows the stored value
    // as it is, 7 or 3.
    const Case cases[] = {{"EN", 7, 0, 6}, {"JP", 7, 7, 8}, {"JP", 3, 3, 8}};
    for (const Case& c : cases) {
        Settings s;
        s.subtitles = c.stored;
        Fresh_Settings fresh(s);
        Features_Harness h;
        h.world.game.edition = c.edition;
        const Trace_Item* t = h.reveal("subtitles", Widget_Kind::Dropdown);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->value, c.shown) << c.edition;
        h.click_at(t->rect.x + t->rect.w / 2, t->rect.y + t->rect.h / 2);
        EXPECT_EQ(h.app.ui.popup_labels.size(), c.rows) << c.edition;
        EXPECT_EQ(settings_copy().subtitles, c.stored) << "kept until the user chooses";
    }
}

TEST(Features, RemovingASaveFolderKeepsTheOthersInOrder) {
    Temp_Dir a, b, c;
    Settings s;
    s.save_dirs = {a.path, b.path, c.path};
    Fresh_Settings fresh(s);
    Features_Harness h({}, 4000);
    ASSERT_EQ(h.count("Remove"), 3);
    // The second Remove button, by position.
    std::vector<Trace_Item> removes;
    for (const Trace_Item& t : h.app.ui.trace) {
        if (t.kind == Widget_Kind::Button && t.label == "Remove") removes.push_back(t);
    }
    // The second button in trace order belongs to b, the middle folder; removing it must leave a
    // then c, save the settings once, and the next frame draws two rows.
    h.click_at(removes[1].rect.x + 5, removes[1].rect.y + 5);
    EXPECT_EQ(settings_copy().save_dirs, (std::vector<std::string>{a.path, c.path}));
    EXPECT_EQ(h.settings_saves, 1);
    h.frame();
    EXPECT_EQ(h.count("Remove"), 2);
}

TEST(Features, HardModePresets) {
    // At least five presets, since the third case stores preset 3 and chooses preset 4.
    ASSERT_GE(hard_preset_count, 5);
    struct Case {
        const char* what;
        std::array<uint8_t, 8> stored;
        int64_t choose;
        int64_t shown_before;
        std::array<uint8_t, 8> after;
    };
    std::array<uint8_t, 8> custom{1, 0, 0, 0, 0, 0, 0, 1};
    // The cases expect hard_preset_of to give 0, Custom, for these values; if the first guess
    // matches a preset, the second value is set to 1 as well.
    if (hard_preset_of(custom) != 0) custom[1] = 1;
    const Case cases[] = {
        {"custom values, Custom chosen", custom, 0, 0, custom},
        {"custom values, preset 2 chosen", custom, 2, 0, hard_presets[2].choices},
        {"preset 3 shows as itself", hard_presets[3].choices, 4, 3, hard_presets[4].choices},
    };
    Features_State f;
    f.hard = true;
    for (const Case& c : cases) {
        Settings s;
        s.hard = c.stored;
        Fresh_Settings fresh(s);
        Features_Harness h(f);
        const Trace_Item* t = h.reveal("hard_preset", Widget_Kind::Dropdown);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->value, c.shown_before) << c.what;
        // Choosing Custom keeps the stored values, choosing a preset stores its choices, and the
        // drop-down then shows whatever hard_preset_of gives for the new values.
        h.choose("hard_preset", c.choose);
        EXPECT_EQ(settings_copy().hard, c.after) << c.what;
        EXPECT_EQ(h.find("hard_preset", Widget_Kind::Dropdown)->value, hard_preset_of(c.after)) << c.what;
    }
}

TEST(Features, ApplyButtonsStartTheirTaskAndShowHome) {
    struct Case {
        const char* button;
        const char* task;
        bool hdm;          // HD Models+ imported
        bool starts;
    };
    const Case cases[] = {
        {"Apply HD Models", "HD Models+", true, true},
        {"Apply Sculpting", "Body Sculpting", true, true},
        {"Apply Sculpting", "Body Sculpting", false, false},
    };
    for (const Case& c : cases) {
        Fresh_Settings fresh;
        Features_State f;
        f.hdm = c.hdm;
        f.sculpt = true;
        Features_Harness h(f);
        // No-op task bodies, so the harness records a start without any model work running.
        h.app.tasks.hdm_apply = [](Task&) {};
        h.app.tasks.sculpt_apply = [](Task&) {};
        h.press(c.button);
        EXPECT_EQ(h.started_task(c.task), c.starts) << c.button;
        // A task that started switches the page to Home; one that did not, Sculpting without HD
        // Models+, leaves it on Features.
        EXPECT_EQ(h.app.shared.current_page, c.starts ? Page::Home : Page::Features) << c.button;
    }
    // While a task runs nothing on the page reacts.
    Fresh_Settings fresh;
    Features_State f;
    f.hdm = f.sculpt = true;
    Features_Harness h(f, 4000);
    h.world.task_running = true;
    h.frame();
    for (const Trace_Item& t : h.app.ui.trace) {
        // Exempt are the tabs, every item labelled Get and the language drop-down; everything else
        // on the page, toggles and drop-downs too, must be disabled while a task runs.
        if (t.kind != Widget_Kind::Tab && t.label != "Get" && t.id != "language") {
            EXPECT_FALSE(t.enabled) << t.label;
        }
    }
}

TEST(Features, AppliedAndChangedFollowTheMadeModels) {
    struct Case {
        const char* what;
        std::string asks, applied;
        bool toggle_enabled;
    };
    const Case cases[] = {
        {"nothing made", "", "", false},
        {"made as chosen", "Ultimate", "Ultimate", true},
        {"changed since", "Costume", "Ultimate", true},
    };
    for (const Case& c : cases) {
        Fresh_Settings fresh;
        Features_State f;
        f.hdm = true;
        // Only the first model slot is set: the toggle is enabled once something has been made
        // there, whether or not the asked value still matches it.
        f.hdm_asks[0] = c.asks;
        f.hdm_applied[0] = c.applied;
        Features_Harness h(f, 4000);
        EXPECT_EQ(h.find("hd_models_on", Widget_Kind::Toggle)->enabled, c.toggle_enabled) << c.what;
    }
}

TEST(Features, CutsceneSliderWritesOncePerDrag) {
    Fresh_Settings fresh;
    Features_Harness h;
    const Trace_Item* found = h.reveal("movie_contrast", Widget_Kind::Slider);
    ASSERT_NE(found, nullptr);
    Trace_Item t = *found;
    int64_t cy = t.rect.y + t.rect.h / 2;
    // Maps a value to the pointer's x: the track runs from 8 px inside the left edge to 8 px
    // inside the right, 50 at its left end and 150 at its right, rounded; for a 300 px slider, 100
    // lands at x + 150.
    auto x_of = [&](double v) { return int64_t(double(t.rect.x + 8) + double(t.rect.w - 16) * (v - 50) / 100 + 0.5); };
    h.move(x_of(100), cy);
    // Pressed on the thumb at 100, then dragged through 110, 120 and 130 one frame each: the value
    // follows live while nothing is saved.
    h.input.mouse_buttons[int(Mouse_Button::Left)] = input_down | input_pressed;
    h.frame();
    for (double v : {110.0, 120.0, 130.0}) {
        h.move(x_of(v), cy);
        h.frame();
    }
    EXPECT_EQ(settings_copy().movie_contrast, 130);
    EXPECT_EQ(h.settings_saves, 0) << "written while held";
    h.input.mouse_buttons[int(Mouse_Button::Left)] = input_released;
    // Two frames after the release, the one save and the one config rewrite have both been
    // counted.
    h.frame();
    h.frame();
    EXPECT_EQ(h.settings_saves, 1);
    EXPECT_EQ(h.cfg_rewrites, 1);
    h.press("Reset");
    // Reset puts 100 back and counts as a second save.
    EXPECT_EQ(settings_copy().movie_contrast, 100);
    EXPECT_EQ(h.settings_saves, 2);
}

TEST(Features, OpeningClickNeverConfirmsTheDialog) {
    struct Case {
        const char* opener;
        const char* task;
    };
    const Case cases[] = {{"Uninstall", "Uninstall HD Project"}, {"Discard Old Assets", "Discard Old Assets"}};
    for (const Case& c : cases) {
        int clicked = 0;
        // Every scroll that shows the opener puts it somewhere else on the
        // screen, over the dialog's buttons among them.
        for (int64_t scroll = 0; scroll < 900; scroll += 45) {
            Fresh_Settings fresh;
            Features_Harness h(hd_imported());
            // No-op task bodies, so a confirming click would show up as a started task.
            h.app.tasks.discard_assets = [](Task&) {};
            h.app.tasks.uninstall_hd = [](Task&) {};
            h.app.shared.options_scroll[2] = scroll;
            h.frame();
            const Trace_Item* t = h.find(c.opener);
            if (!t || t->rect.y < h.content_top() || t->rect.y + t->rect.h > h.content_bottom()) continue;
            h.click_at(t->rect.x + t->rect.w / 2, t->rect.y + t->rect.h / 2);
            // The frame after the click: the dialog must be open and modal and its task not
            // started, so the opening click never reached the dialog's own buttons.
            h.frame();
            ++clicked;
            EXPECT_TRUE(ui_modal(h.app.shared)) << c.opener << " at scroll " << scroll;
            EXPECT_FALSE(h.started_task(c.task)) << c.opener << " at scroll " << scroll;
        }
        EXPECT_GE(clicked, 5) << c.opener;
    }
}

// What the uninstall frees is measured off the window, and the dialog shows
// the figure once the worker has it, whatever page is under it: opened by
// its button on Features & Mods, or over another page as QM_SHOW opens it.
TEST(Features, UninstallSizeIsMeasuredOffTheWindowAndShownOverEveryPage) {
    Temp_Dir d;
    std::string sub = path_join({d.path, "textures", "deep"});
    ASSERT_TRUE(fs_make_dirs(sub));
    // 999,000 bytes two folders deep plus 24 at the top give the 999,024 the dialog must get; the
    // folders themselves add nothing.
    ASSERT_TRUE(fs_write(path_join({sub, "a.dds"}), std::string(999'000, 'a')));
    ASSERT_TRUE(fs_write(path_join({d.path, "b.bin"}), std::string(24, 'b')));
    struct Case {
        const char* what;
        Page under;
        bool by_button;
    } cases[] = {
        {"its button on Features & Mods", Page::Features, true},
        {"over Home", Page::Home, false},
        {"over Game Options", Page::Game_Options, false},
        {"over Cross-Compile", Page::Cross_Compile, false},
        {"over Input Map", Page::Input_Map, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Features_State f = hd_imported();
        f.hd_left = {d.path};
        Fresh_Settings fresh;
        Features_Harness h(f);
        if (c.by_button) {
            h.press("Uninstall");
        } else {
            h.app.shared.current_page = c.under;
            // Over another page the dialog is opened directly, with the same leftovers list the
            // button uses.
            open_uninstall_dialog(h.app, f.hd_left);
        }
        EXPECT_EQ(h.app.shared.uninstall_dialog, 1);
        // The worker's end, then the next frame.
        ASSERT_TRUE(poll_until([&h] {
            const auto& m = h.app.shared.uninstall_measure;
            return !m || m->load() >= 0;
        }));
        h.frame();
        EXPECT_EQ(h.app.shared.current_page, c.under);
        EXPECT_EQ(h.app.shared.uninstall_bytes, 999'024);
        bool measuring = false, title = false;
        for (const Text_Item& t : h.app.ui.texts) {
            measuring = measuring || t.text.find(shown("measuring…")) != std::string::npos;
            title = title || t.text == shown("Uninstall the HD Project?");
        }
        EXPECT_TRUE(title);
        // Once the figure is in, no text may still say measuring, while the title shows and the
        // dialog's Uninstall is enabled.
        EXPECT_FALSE(measuring) << "the dialog still shows no size";
        const Trace_Item* uninstall = h.find("Uninstall");
        ASSERT_NE(uninstall, nullptr);
        EXPECT_TRUE(uninstall->enabled);
    }
}

// The page reads the mods' files again only when something happened: a
// frame with nothing new (no input, no change of the window) within 5 s of
// the last read shows what was read; input or a change of the window, a
// task or the game starting or ending, a choice on the page, and 5 s
// passing each read them again.
TEST(Features, TheModsStateIsReadAgainWhenSomethingHappens) {
    Features_Harness h(hd_imported());
    int reads = 0;
    // Counts every read and hands back the harness's own state, so reads are observed without
    // touching any files.
    h.app.procs.features_state = [&](const Settings&) {
        ++reads;
        return h.world.features;
    };
    struct Step {
        const char* what;
        bool quiet;
        int64_t after_ms;
        void (*change)(Ui_World& w);
        bool read;
    } steps[] = {
        {"input", false, 16, nullptr, true},
        {"nothing new", true, 50, nullptr, false},
        {"nothing new, 4.9 s after the read", true, 4850, nullptr, false},
        {"nothing new, 5 s after the read", true, 100, nullptr, true},
        {"a task starts", true, 16, [](Ui_World& w) { w.task_running = true; }, true},
        {"the task runs on", true, 16, nullptr, false},
        {"the task ends", true, 16, [](Ui_World& w) { w.task_running = false; }, true},
        {"the game starts", true, 16, [](Ui_World& w) { w.game_running = true; }, true},
        {"the game ends", true, 16, [](Ui_World& w) { w.game_running = false; }, true},
        {"a change of the window", false, 16, nullptr, true},
    };
    for (const Step& s : steps) {
        // Applied to the world before the step's frame, so that frame is the first to see the
        // change.
        if (s.change) s.change(h.world);
        // quiet marks a frame with no input and no change of the window; the first and last steps
        // are the only non-quiet ones.
        h.app.quiet = s.quiet;
        const int before = reads;
        // frame takes nanoseconds, and the step times add up: the reads due 50 and 4,900 ms after
        // the input's read are skipped, and the one at 5,000 ms is taken.
        h.frame(s.after_ms * 1'000'000);
        EXPECT_EQ(reads - before, s.read ? 1 : 0) << s.what;
    }
    // A choice made on the page with a click whose press and release came
    // in one frame: the next frame, with nothing new, reads.
    Fresh_Settings fresh;
    h.app.quiet = false;
    const Trace_Item* hd = h.reveal("hd", Widget_Kind::Toggle);
    ASSERT_NE(hd, nullptr);
    h.move(hd->rect.x + hd->rect.w / 2, hd->rect.y + hd->rect.h / 2);
    // Press and release in one frame toggle hd; that choice alone, with the next frame quiet, must
    // cause a read.
    h.input.mouse_buttons[int(Mouse_Button::Left)] = input_pressed | input_released;
    h.frame();
    h.app.quiet = true;
    const int before = reads;
    h.frame();
    EXPECT_EQ(reads - before, 1) << "after a choice on the page";
}

TEST(Features, CountSavesAndPathSize) {
    Temp_Dir d;
    // Five 5-byte files: only names ending in .dat, in any case, count as saves, so ".dat" counts
    // and "x.dat.bak" does not.
    const char* files[] = {"slot1.dat", "SLOT2.DAT", "notes.txt", ".dat", "x.dat.bak"};
    for (const char* name : files) ASSERT_TRUE(fs_write(path_join({d.path, name}), "12345"));
    // A folder named folder.dat with a save inside: neither counts, so counting stays out of
    // folders, while path_size still adds the 100 bytes inside.
    ASSERT_TRUE(fs_make_dirs(path_join({d.path, "folder.dat"})));
    ASSERT_TRUE(fs_write(path_join({d.path, "folder.dat", "inner.dat"}), std::string(100, 'x')));
    EXPECT_EQ(count_saves(d.path), 3) << "slot1.dat, SLOT2.DAT and the 4-character .dat";
    EXPECT_EQ(count_saves(path_join({d.path, "missing"})), 0);
    // 5 × 5 + 100 = 125, so path_size walks into folders; a file gives its own size and a missing
    // path gives 0.
    EXPECT_EQ(path_size(d.path), 5 * 5 + 100);
    EXPECT_EQ(path_size(path_join({d.path, "slot1.dat"})), 5);
    EXPECT_EQ(path_size(path_join({d.path, "missing"})), 0);
    // A link to a big folder is counted as itself, not walked.
    Temp_Dir big;
    ASSERT_TRUE(fs_write(path_join({big.path, "huge"}), std::string(5000, 'h')));
    // Checked only when the link could be made; a total that included the 5000 bytes would mean
    // the link was followed.
    if (fs_make_link(big.path, path_join({d.path, "link"}), true)) {
        EXPECT_LT(path_size(d.path), 5 * 5 + 100 + 5000);
        EXPECT_EQ(count_saves(d.path), 3);
    }
}

}  // namespace
