// Every page and the dialogs and browser over it, in every language, at the
// window's usual and smallest size and at several interface scales, scrolled
// through from top to bottom: no text may be drawn outside the box its
// widget or row gave it (what lies beyond the clip of a scrolled page does
// not count), no two texts of the same layer overlap, no text runs across
// a panel's or dialog's border, and only data (paths, file names, compiler
// versions, the log) may be shortened with "…": a label, heading, hint,
// note or drop-down entry is drawn whole. Besides, every button, tab and
// drop-down entry has a text in the language shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <string>

#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/i18n.h"
#include "launcher/core/settings.h"
#include "launcher/core/inputmap.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_harness.h"
#include "tests/ui/ui_walk.h"

namespace {

Ui_Rect intersect(const Ui_Rect& a, const Ui_Rect& b) {
    int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    int64_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

bool contains(const Ui_Rect& outer, const Ui_Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

std::string show(const Ui_Rect& r) {
    return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
           std::to_string(r.h) + ")";
}

// The fixed words of a catalogue text, split at its placeholders ("%s",
// "%d", "%.1f"; "%%" is a fixed "%"), and each placeholder's conversion
// letter ("s", "d", "f"): placeholder i stands between parts i and i + 1.
struct Fixed_Text {
    std::vector<std::string> parts{std::string()};
    std::string kinds;
};

Fixed_Text fixed_parts(std::string_view t) {
    Fixed_Text f;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '%') {
            f.parts.back() += t[i];
        } else if (i + 1 < t.size() && t[i + 1] == '%') {
            f.parts.back() += '%';
            ++i;
        } else {
            size_t j = i + 1;
            while (j < t.size() && !std::isalpha(uint8_t(t[j]))) ++j;
            f.kinds += j < t.size() ? t[j] : 's';
            i = j;
            f.parts.emplace_back();
        }
    }
    return f;
}

// Whether a placeholder of this conversion can print `c`: a string takes
// anything, a number only its digits and signs (so a cut path is never
// taken for a number's text around a "." it happens to hold).
bool placeholder_takes(char kind, char c) {
    if (kind == 's' || kind == 'c') return true;
    if (std::isdigit(uint8_t(c)) || c == '-' || c == '+' || c == '.') return true;
    return (kind == 'x' || kind == 'X') && std::isxdigit(uint8_t(c));
}

// `cut` is the text of `f` from part `part` on, ending inside fixed words:
// each placeholder takes whatever its conversion can print.
bool cut_in_fixed_words(std::string_view cut, const Fixed_Text& f, size_t part) {
    const std::string& p = f.parts[part];
    if (cut.size() <= p.size()) return !cut.empty() && p.compare(0, cut.size(), cut) == 0;
    if (cut.compare(0, p.size(), p) != 0 || part + 1 == f.parts.size()) return false;
    std::string_view rest = cut.substr(p.size());
    for (size_t taken = 0; taken < rest.size(); ++taken) {
        if (taken > 0 && !placeholder_takes(f.kinds[part], rest[taken - 1])) break;
        if (cut_in_fixed_words(rest.substr(taken), f, part + 1)) return true;
    }
    return false;
}

// A text drawn cut with "…" that is the interface's own: what comes before
// the "…" is the start of a catalogue text (in the language shown or in
// English) ending inside its fixed words, or lies inside its fixed words (a
// later line of a wrapped text). What was cut inside a placeholder is data.
bool cut_system_text(const Catalog& cat, std::string_view drawn) {
    std::string_view cut = drawn.substr(0, drawn.size() - 3);
    while (!cut.empty() && cut.back() == ' ') cut.remove_suffix(1);
    if (cut.empty()) return true;   // nothing but the "…"
    bool cut_words = false;
    for (size_t k = 0; k < cat.keys.size(); ++k) {
        const Text_Value* v = text_get(cat, int(k), cat.current);
        for (std::string_view t : {cat.keys[k].text, v ? v->text : std::string_view()}) {
            if (t.empty()) continue;
            Fixed_Text fixed = fixed_parts(t);
            // A text, or a line of one, whose own word ends in "…" ("Add Folder…") is whole.
            if (cut_in_fixed_words(drawn, fixed, 0)) return false;
            if (cut_in_fixed_words(cut, fixed, 0)) cut_words = true;
            for (const std::string& p : fixed.parts) {
                if (p.find(cut) != std::string::npos && p.find(drawn) == std::string::npos) cut_words = true;
            }
        }
    }
    return cut_words;
}

// A label a page formatted itself from a translation ("Build for %s"): it
// matches that translation's text around its placeholder.
bool formatted_translation(const Catalog& cat, std::string_view label) {
    for (size_t k = 0; k < cat.keys.size(); ++k) {
        const Text_Value* v = text_get(cat, int(k), cat.current);
        if (!v) continue;
        std::string_view t = v->text;
        size_t at = t.find("%s");
        if (at == std::string_view::npos) continue;
        std::string_view before = t.substr(0, at), after = t.substr(at + 2);
        if (before.empty() && after.empty()) continue;   // "%s" alone says nothing
        if (label.size() >= before.size() + after.size() && label.substr(0, before.size()) == before &&
            label.substr(label.size() - after.size()) == after) {
            return true;
        }
    }
    return false;
}

// Labels and drop-down rows that are the same in every language: numbers
// and signs ("/"), and names
// (the game's people, whose outfits the models mod offers, and the products
// a CPU is known by).
bool stays_as_it_is(std::string_view entry) {
    if (std::none_of(entry.begin(), entry.end(), [](char c) { return std::isalpha(uint8_t(c)) != 0; })) return true;
    static constexpr std::string_view names[] = {
        "Maren Corran", "Dasha",      "Holm", "Veska Lorn", "Tarsa's Wyrmfall", "Oswin Tolvar",
        "Brisk Tolle",  "Ruel",       "Tobin", "Wenna Hale", "Garrow",          "Aldous Hale",
        "Kip",          "Vulkan",     "Raspberry Pi 4 (Cortex-A72)",           "Raspberry Pi 5 (Cortex-A76)",
        "Apple M1 / M2 (Asahi Linux)",
        // The anti-aliasing methods, by the names their makers give them.
        "MSAA", "TAA", "FSR 3.1", "FSR 4 (AMD)", "DLSS 4.5 (NVIDIA)",
    };
    return std::find(std::begin(names), std::end(names), entry) != std::end(names);
}

bool ends_in_ellipsis(const std::string& s) { return s.size() >= 3 && s.compare(s.size() - 3, 3, "…") == 0; }

// The least room between a text and a control to its right, in units.
constexpr double label_gap_units = 8;

struct Faults {
    std::set<std::string> fit;            // texts outside their boxes, overlaps, across borders, cut
    std::set<std::string> untranslated;   // labels and drop-down entries the language has no text for
};

// The faults of the last frame; texts before `first` belong to the layer
// under a dialog, which is checked by itself.
void check_frame(const Ui_Harness& h, const std::string& where, size_t first, Faults& faults) {
    const std::vector<Text_Item>& texts = h.app.ui.texts;
    const Catalog& cat = the_catalog();
    std::vector<Ui_Rect> seen(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const Text_Item& t = texts[i];
        seen[i] = intersect(t.ink, t.clip);
        if (seen[i].w == 0) continue;   // scrolled away
        // A glyph's quad may reach a pixel or two past its advance (the
        // hook of a "J", an edge of coverage).
        const int64_t slack = px(h.app.ui, 2);
        const Ui_Rect room{t.box.x - slack, t.box.y, t.box.w + 2 * slack, t.box.h};
        if (!contains(room, seen[i])) {
            faults.fit.insert(where + ": \"" + t.text + "\" drawn at " + show(seen[i]) + " outside its box " +
                              show(t.box));
        }
        if (ends_in_ellipsis(t.text) && cut_system_text(cat, t.text)) {
            faults.fit.insert(where + ": \"" + t.text + "\" is cut");
        }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        for (size_t j = i + 1; j < texts.size(); ++j) {
            if (seen[i].w == 0 || seen[j].w == 0 || (i < first) != (j < first)) continue;
            Ui_Rect both = intersect(seen[i], seen[j]);
            // Glyph quads of neighbouring lines may touch by their padding.
            if (both.w > 1 && both.h > 2) {
                faults.fit.insert(where + ": \"" + texts[i].text + "\" and \"" + texts[j].text + "\" overlap at " +
                                  show(both));
            }
        }
    }
    // Panel and dialog borders: a text lies wholly inside a panel or wholly
    // outside it. The page's texts under a dialog or a drop-down list meet
    // only the page's panels; the list's rows, over the page, none.
    const Trace_Item* dialog = nullptr;
    for (const Trace_Item& w : h.app.ui.trace) {
        if (w.kind == Widget_Kind::Panel && w.id == "dialog") dialog = &w;
    }
    for (const Trace_Item& w : h.app.ui.trace) {
        if (w.kind != Widget_Kind::Panel) continue;
        bool in_dialog = dialog && (&w == dialog || contains(dialog->rect, w.rect));
        for (size_t i = 0; i < texts.size(); ++i) {
            if (seen[i].w == 0 || in_dialog != (first > 0 && i >= first)) continue;
            if (intersect(seen[i], w.rect).w > 0 && !contains(w.rect, seen[i])) {
                faults.fit.insert(where + ": \"" + texts[i].text + "\" at " + show(seen[i]) +
                                  " runs across the border of " + show(w.rect));
            }
        }
    }
    // A text keeps its distance from a control to its right on the same
    // line (a label from its toggle or drop-down).
    const int64_t gap = px(h.app.ui, label_gap_units);
    for (size_t i = 0; i < texts.size(); ++i) {
        if (seen[i].w == 0) continue;
        // The texts over the page (a dialog's, a drop-down list's) meet only
        // the dialog's controls, the page's only the page's.
        const bool over = first > 0 && i >= first;
        const int64_t mid = seen[i].y + seen[i].h / 2, right = seen[i].x + seen[i].w;
        for (const Trace_Item& w : h.app.ui.trace) {
            if (w.kind != Widget_Kind::Button && w.kind != Widget_Kind::Toggle && w.kind != Widget_Kind::Slider &&
                w.kind != Widget_Kind::Dropdown)
                continue;
            const bool in_dialog = dialog && &w > dialog;   // drawn after the dialog's frame
            if (over ? !in_dialog : in_dialog) continue;
            const Ui_Rect r = intersect(w.rect, w.clip);
            if (r.w == 0 || mid < r.y || mid >= r.y + r.h || w.rect.x < seen[i].x + seen[i].w / 2) continue;
            if (w.rect.x - right < gap) {
                faults.fit.insert(where + ": \"" + texts[i].text + "\" ends " + std::to_string(w.rect.x - right) +
                                  " px before the control " + show(w.rect));
            }
        }
    }
    // The tabs end left of the language choice.
    const Trace_Item* choice = h.find_id("language", Widget_Kind::Dropdown);
    for (const Trace_Item& w : h.app.ui.trace) {
        if (w.kind == Widget_Kind::Tab && choice && w.rect.x + w.rect.w > choice->rect.x) {
            faults.fit.insert(where + ": the tab \"" + std::string(shown(w.label)) + "\" " + show(w.rect) +
                              " runs under the language choice " + show(choice->rect));
        }
    }
    // Labels of buttons and tabs and the rows of drop-downs: translated;
    // a row no wider than its drop-down's box.
    for (const Trace_Item& w : h.app.ui.trace) {
        bool entry = w.kind == Widget_Kind::Entry;
        if (w.kind != Widget_Kind::Button && w.kind != Widget_Kind::Tab && !entry) continue;
        if (w.id == "entry") continue;   // the browser's file names
        if (cat.current != 0 && !stays_as_it_is(w.label)) {
            int key = text_find(cat, w.label, text_hash(w.label));
            bool found = key >= 0 && text_get(cat, key, cat.current);
            if (!found && !formatted_translation(cat, w.label)) {
                faults.untranslated.insert(where + ": \"" + w.label + "\" has no translation");
            }
        }
        if (entry && text_width(h.app.ui.font, shown(w.label)) > w.rect.w) {
            faults.fit.insert(where + ": the row \"" + std::string(shown(w.label)) + "\" of drop-down " + w.id +
                              " is wider than its box " + show(w.rect));
        }
    }
}

// Walks every page, state, dialog and browser mode in every language at one
// window size (given at scale 1) and interface scale.
Faults walk_every_page(const Window_Size& size) {
    i18n_init("");
    Language_Reset reset;
    Fresh_Settings fresh(full_settings());
    Browser_Folder folder;
    const std::string at_size = ", " + size_name(size);
    Faults faults;
    for (int lang = 0; lang < language_count; ++lang) {
        if (!language_set(lang)) {
            faults.fit.insert(std::string(language_table[lang].code) + ": the language cannot be chosen");
            continue;
        }
        walk_every_state(size, folder, std::string(language_table[lang].code) + at_size,
                         [&faults](Ui_Harness& h, const std::string& where, size_t first) {
                             check_frame(h, where, first, faults);
                         });
    }
    return faults;
}

void report(const std::string& what, const std::set<std::string>& faults) {
    size_t n = 0;
    for (const std::string& f : faults) {
        ADD_FAILURE() << f;
        if (++n == 60) break;
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " " << what;
}

const Faults& usual_size() {
    static const Faults faults = walk_every_page({1080, 760, 1.0f});
    return faults;
}

TEST(TextFit, EveryTextIsWholeAndInItsBoxAtTheUsualSize) { report("texts out of place", usual_size().fit); }

// The window at its smallest, and both sizes drawn at the display scales
// players use (the window then is that many times larger).
TEST(TextFit, EveryTextIsWholeAndInItsBoxAtTheSmallestSizeAndEveryScale) {
    const Window_Size sizes[] = {
        {940, 640, 1.0f},  {1080, 760, 1.25f}, {940, 640, 1.25f}, {1080, 760, 1.5f},
        {940, 640, 1.5f},  {1080, 760, 2.0f},  {940, 640, 2.0f},
        // A 1920 x 1080 screen at 175 %: the first size, no higher than the
        // screen, at the largest scale at which the smallest size fits it
        // (with and without a title bar and taskbar).
        {1080, 640, 162 / 96.0f}, {1080, 642, 143 / 96.0f},
    };
    for (const Window_Size& s : sizes) report("texts out of place at " + size_name(s), walk_every_page(s).fit);
}

// Pictures to look at, under the build folder's screenshots/: the Features
// & Mods page with every mod imported, each dialog and the browser in each
// mode, in four languages of four scripts, at the usual and smallest size.
TEST(UiPicture, FeaturesDialogsAndBrowserInFourLanguages) {
    i18n_init("");
    Language_Reset reset;
    Fresh_Settings fresh(full_settings());
    Browser_Folder folder;
    struct Shot {
        std::string name;
        Page page;
        std::function<void(Ui_Shared&)> open;   // nullptr: the page alone
        int64_t scroll = 0;
    };
    for (const char* code : {"en", "ja", "de", "ru"}) {
        ASSERT_TRUE(language_set(language_index(code))) << code;
        for (Window_Size size : {Window_Size{1080, 760, 1.0f}, Window_Size{940, 640, 1.0f}}) {
            Ui_Harness h(size.width, size.height);
            fill_world(h, false, true);
            // The page at its mods: the import rows with their notes.
            std::vector<Shot> shots = {{"features_mods", Page::Features, nullptr, 440}};
            const char* dialog_names[] = {"updated", "movies", "assets", "uninstall", "uninstall_measuring",
                                          "compiler"};
            for (size_t i = 0; i < dialog_cases().size(); ++i) {
                shots.push_back({std::string("dialog_") + dialog_names[i], dialog_cases()[i].page,
                                 dialog_cases()[i].open});
            }
            const char* browser_names[] = {"browser_game",  "browser_game_found", "browser_game_empty",
                                           "browser_saves", "browser_archive",    "browser_archive_empty"};
            static_assert(std::size(browser_names) == std::size(browser_cases));
            for (size_t i = 0; i < std::size(browser_cases); ++i) {
                shots.push_back({browser_names[i], Page::Home, open_browser(h, browser_cases[i], folder)});
            }
            for (const Shot& shot : shots) {
                h.app.shared.current_page = shot.page;
                h.app.shared.options_scroll[2] = shot.scroll;
                h.frame();
                if (shot.open) shot.open(h.app.shared);
                h.frame();
                ren_render(h.renderer.backend, h.renderer.draw_list);
                Fake_State& st = fake_state(h.renderer.backend);
                ASSERT_EQ(st.frame_width, size.width);
                const std::string name = "ui_" + shot.name + "_" + code + "_" + std::to_string(size.width) + "x" +
                                         std::to_string(size.height) + ".png";
                EXPECT_TRUE(write_png(screenshot_path(name), size.width, size.height, 4, st.frame.data())) << name;
                Ui_Shared& sh = h.app.shared;
                sh.updated_dialog = 0;
                sh.movies_dialog = sh.assets_dialog = sh.uninstall_dialog = sh.browser_open = 0;
                sh.compiler_probe = 2;
            }
        }
    }
}

// The check itself: a cut inside the interface's own words is caught,
// a cut inside what a placeholder printed is data, whatever that data holds.
TEST(TextFit, ACutIsTheInterfacesOnlyInsideItsOwnWords) {
    i18n_init("");
    const Catalog& cat = the_catalog();
    struct Case {
        const char* drawn;
        bool own;
    } cases[] = {
        {"Compil…", true},                          // "Compiling: %d of %d (%s)"
        {"Compiling: 3 of 9 (page_00…", false},     // inside the file name
        {"Build f…", true},                         // "Build for %s"
        {"Add Folder…", false},                     // whole: its own word ends in "…"
        {"Compiling: 3 o…", true},                  // inside " of " after a number
        // A path holding a "." and ending in "x" is no number's text.
        {"/tmp/ci.PSeQ/p/build/tests/ui/Quillmarsh-linux…", false},
    };
    for (const Case& c : cases) EXPECT_EQ(cut_system_text(cat, c.drawn), c.own) << c.drawn;
}

TEST(TextFit, EveryLabelAndDropDownEntryIsTranslated) {
    report("texts without a translation", usual_size().untranslated);
}

}  // namespace
