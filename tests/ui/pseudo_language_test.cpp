// Every text the window draws comes from the translation catalogue, or is
// data (paths, file names, numbers with units, the names of products and
// people, the languages' own names). Under a language of the tests' own,
// made at run time from the catalogue's English texts, every catalogue text
// is marked: its letters are accented look-alikes (no ASCII letter is left)
// between "【" and "】". A text drawn with an ASCII letter that no data
// explains did not pass through the catalogue: it would show in English in
// every language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/kt_render/backend.h"
#include "launcher/core/format.h"
#include "launcher/core/i18n.h"
#include "launcher/core/inputmap.h"
#include "launcher/core/second_launcher.h"
#include "launcher/core/settings.h"
#include "launcher/gamebuild/cross.h"
#include "launcher/ui/window_main.h"
#include "tests/ui/ui_harness.h"
#include "tests/ui/ui_walk.h"

namespace {

// Accented look-alikes of "a" to "z" and "A" to "Z", all in the fonts the
// window carries.
constexpr std::string_view lower_marked[26] = {"á", "ƀ", "ç", "ď", "é", "ƒ", "ĝ", "ĥ", "í", "ĵ", "ķ", "ľ", "ɱ",
                                               "ñ", "ö", "þ", "ʠ", "ŕ", "š", "ţ", "û", "ṽ", "ŵ", "ẋ", "ý", "ž"};
constexpr std::string_view upper_marked[26] = {"Å", "Ɓ", "Ç", "Ď", "É", "Ƒ", "Ĝ", "Ĥ", "Î", "Ĵ", "Ķ", "Ľ", "Ṁ",
                                               "Ñ", "Ö", "Þ", "Ǫ", "Ŕ", "Š", "Ţ", "Û", "Ṽ", "Ŵ", "Ẋ", "Ý", "Ž"};
constexpr std::string_view mark_open = "【", mark_close = "】";

// The length of the placeholder `s` begins with ("%s", "%d", "%02x",
// "%.1f", "%lld", "%%"), 0 when "%" begins none ("10% more").
size_t placeholder_size(std::string_view s) {
    static const std::regex verb("^%[-0]?[0-9]*(\\.[0-9]+)?(ll|l|z)?[sdxXfvcu%]");
    std::match_results<std::string_view::const_iterator> m;
    return std::regex_search(s.begin(), s.end(), m, verb) ? size_t(m.length(0)) : 0;
}

// The marked form of an English catalogue text: placeholders ("%s", "%d",
// "%.1f", "%%") kept as they are, every letter around them accented. A key
// with its use after "|" ("Home|folder") is the word before it.
std::string pseudo_text(std::string_view english) {
    english = english.substr(0, english.find('|'));
    std::string out(mark_open);
    for (size_t i = 0; i < english.size(); ++i) {
        const char c = english[i];
        const size_t verb = c == '%' ? placeholder_size(english.substr(i)) : 0;
        if (verb > 0) {
            out.append(english.substr(i, verb));
            i += verb - 1;
        } else if (c >= 'a' && c <= 'z') {
            out += lower_marked[c - 'a'];
        } else if (c >= 'A' && c <= 'Z') {
            out += upper_marked[c - 'A'];
        } else {
            out += c;
        }
    }
    return out + std::string(mark_close);
}

// The tests' language in use for a scope: every catalogue text in its
// marked form; numbers are written as in German (a decimal comma).
struct Pseudo_Language {
    Pseudo_Language() {
        i18n_init("");
        Catalog& c = the_catalog();
        const int lang = add_language(c, "qps", "");
        for (size_t k = 0; k < c.keys.size(); ++k) text_put_copy(c, int(k), lang, pseudo_text(c.keys[k].text));
        EXPECT_TRUE(select_language(c, "qps"));
        language = language_index("de");
    }
    ~Pseudo_Language() { language_set(0); }
    Pseudo_Language(const Pseudo_Language&) = delete;
    Pseudo_Language& operator=(const Pseudo_Language&) = delete;
};

bool has_ascii_letter(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

void erase_all(std::string& s, std::string_view what) {
    if (what.empty()) return;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.replace(at, what.size(), " ");
}

// Names that are the same in every language: products and what they are
// known by, and the people of the game, whose outfits the models mod offers.
constexpr std::string_view names[] = {
    "Quillmarsh", "Vulkan", "Steam", "Windows", "FFmpeg", "LLVM lld", "LLVM-MinGW (Clang)", "Linux ARM64",
    "Android ARM64", "Raspberry Pi 4 (Cortex-A72)", "Raspberry Pi 5 (Cortex-A76)", "Apple M1 / M2 (Asahi Linux)",
    "MSAA", "TAA", "FSR 3.1", "FSR 4 (AMD)", "DLSS 4.5 (NVIDIA)",
    "Maren Corran", "Dasha", "Holm", "Veska Lorn", "Tarsa's Wyrmfall", "Oswin Tolvar", "Brisk Tolle", "Ruel",
    "Tobin", "Wenna Hale", "Garrow", "Aldous Hale", "Kip", "Brannoc", "Kestrel", "Mirela", "Orsel", "Pellam", "Tarsa",
};

// Takes the values out of `s`: where they stand whole, and where the text
// ends in the start of one cut short with "…", ends in the words it starts
// with or begins with the words it ends with (a value broken between lines).
void erase_values(std::string& s, std::vector<std::string> values) {
    std::sort(values.begin(), values.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& d : values) erase_all(s, d);
    auto ends_in = [&s](const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), std::string::npos, end) == 0;
    };
    for (const std::string& d : values) {
        for (size_t k = d.size(); k-- > 1;) {
            const std::string head = d.substr(0, k), tail = d.substr(d.size() - k);
            if (ends_in(head + "…")) s.replace(s.size() - head.size() - 3, std::string::npos, " ");
            if (d[k] == ' ' && ends_in(head)) s.replace(s.size() - head.size(), std::string::npos, " ");
            if (d[d.size() - k - 1] == ' ' && s.compare(0, tail.size(), tail) == 0) s.replace(0, tail.size(), " ");
        }
    }
}

// What of a drawn text is neither marked nor data: "" when nothing is.
// Data are the values the world of the test holds (`data`: paths, file and
// product names, the check's own report); a path (a word beginning with
// "/", "~/" or a drive); a file name with a known extension; a number with
// its unit; a key's legend (one capital letter, or F1 to F24, standing
// alone); the names of `names` and the languages' own names. Values and
// names count also where cut or broken between lines.
std::string unmarked_part(std::string_view drawn, const std::vector<std::string>& data) {
    std::string s(drawn);
    erase_values(s, data);
    // A path; then the names (a name may hold what looks like a key's
    // legend); then file names, numbers with units and keys' legends.
    static const std::regex path("(^|\\s)(/|~/|\\./|[A-Za-z]:[\\\\/])[^\\s/]\\S*");
    s = std::regex_replace(s, path, " ");
    std::vector<std::string> known(std::begin(names), std::end(names));
    for (const Language& l : language_table) known.emplace_back(l.name);
    erase_values(s, known);
    static const std::regex other(
        "[A-Za-z0-9_+-]+(\\.[A-Za-z0-9_+-]+)*\\.(zip|rar|exe|dll|dat|txt|cfg|apk|AppImage|wmp|mp4|png|so)\\b"
        "|\\b[0-9]+([.,][0-9]+)? ?(GB|MB|KB|fps|ms|s|x|px|%)\\b|\\b[0-9]+x[0-9]+\\b"
        "|(^|[^A-Za-z0-9])([A-Z]|F[0-9]{1,2})(?![A-Za-z0-9])");
    s = std::regex_replace(s, other, " ");
    return has_ascii_letter(s) ? s : std::string();
}

// The values the world of a test's window holds, which the window shows as
// they are.
std::vector<std::string> world_data(const Ui_Harness& h) {
    const Ui_World& w = h.world;
    std::vector<std::string> out = {w.game_dir, w.game.edition, w.hd_zip, w.lld, w.cross.compiler, w.cross.linker,
                                    w.built_exe, llvm_mingw_package};
    for (const Compiler& c : w.compilers) {
        out.push_back(c.path);
        out.push_back(c.label);
    }
    for (const Dependency& d : w.deps) {
        out.push_back(d.found);
        // The toolchain check's account of what it tried, in its own words,
        // as its log is.
        out.push_back(d.status);
    }
    out.push_back(w.features.hd_zip);
    for (const std::string& p : w.features.hd_left) out.push_back(p);
    for (const std::string& p : settings_copy().save_dirs) out.push_back(p);
    out.push_back(h.app.shared.browser_folder);
    for (const std::string& e : h.app.shared.browser_entries) out.push_back(e);
    out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
    return out;
}

struct Unmarked {
    std::set<std::string> found;
    void look(const Ui_Harness& h, const std::string& where, std::string_view text, const char* how) {
        std::string left = unmarked_part(text, world_data(h));
        if (!left.empty()) found.insert(where + ": " + how + " \"" + std::string(text) + "\" (left: \"" + left + "\")");
    }
};

// Every text of the frame; besides, the texts a tooltip and a closed
// drop-down would show.
void look_at_frame(Ui_Harness& h, const std::string& where, Unmarked& u) {
    for (const Text_Item& t : h.app.ui.texts) u.look(h, where, t.text, "drawn");
    for (const Trace_Item& t : h.app.ui.trace) {
        if (t.kind == Widget_Kind::Tooltip) {
            for (const std::string& line : wrap(h.app.ui.small_font, t.label, px(h.app.ui, 380))) {
                u.look(h, where, line, ("tooltip " + t.id).c_str());
            }
        } else if (t.kind == Widget_Kind::Entry) {
            u.look(h, where, shown(t.label), ("a row of " + t.id).c_str());
        }
    }
}

TEST(MarkedText, EveryDrawnTextIsTheCataloguesOrData) {
    Fresh_Settings fresh(full_settings());
    Browser_Folder folder;
    Pseudo_Language pseudo;
    Unmarked u;
    walk_every_state({1080, 760, 1.0f}, folder, "marked",
                     [&u](Ui_Harness& h, const std::string& where, size_t) { look_at_frame(h, where, u); });
    // Pictures of the pages in the marked language, to look at.
    Ui_Harness h;
    fill_world(h, false, true);
    for (int i = 0; i < page_count; ++i) {
        h.app.shared.current_page = Page(i);
        h.frame();
        h.frame();
        ren_render(h.renderer.backend, h.renderer.draw_list);
        Fake_State& st = fake_state(h.renderer.backend);
        std::string name = "ui_marked_";
        for (char c : page_labels[i]) {
            if (std::isalnum(uint8_t(c))) name += char(std::tolower(uint8_t(c)));
            else if (name.back() != '_') name += '_';
        }
        name += ".png";
        EXPECT_TRUE(write_png(screenshot_path(name), st.frame_width, st.frame_height, 4, st.frame.data())) << name;
    }
    size_t n = 0;
    for (const std::string& f : u.found) {
        ADD_FAILURE() << f;
        if (++n == 60) break;
    }
    EXPECT_TRUE(u.found.empty()) << u.found.size() << " texts neither marked nor data";
}

// The check itself: what escaped the catalogue is caught, data is not.
TEST(MarkedText, TheCheckTellsDataFromEnglish) {
    Pseudo_Language pseudo;
    const std::vector<std::string> data = {"/games/EMBERFALL SAGA", "clang-18 (exits 1), clang (not found)"};
    struct Case {
        std::string drawn;
        bool unmarked;
    } const cases[] = {
        {std::string(shown("Build")), false},
        {fmt(shown("Build for %s"), "Android ARM64"), false},
        {"Build", true},
        {"Needs Clang (GCC compiles only for its own computer): install", true},
        {"Left Ctrl", true},
        {std::string(shown("Check again")) + " Home", true},
        {"/games/EMBERFALL SAGA", false},                 // the world's path, with its blank
        {"/games/EMBERF…", false},                        // cut short
        {"clang (not found)", false},                      // the second line of a wrapped report
        {"/home/player/hd.zip", false},                    // a path
        {"(EF_SAGA_HD.zip)", false},                       // a file name
        {"7,6 GB", false},
        {"1920x1080", false},
        {"A", false},                                     // a key's legend
        {"F11", false},
        {"Deutsch", false},
        {"Maren Corran", false},
        {std::string(shown("Build for %s")).substr(0, 12) + "…", false},
    };
    for (const Case& c : cases) EXPECT_EQ(!unmarked_part(c.drawn, data).empty(), c.unmarked) << c.drawn;
}

// Every key's name on the Input Map: a catalogue text, or the legend
// printed on the key.
TEST(MarkedText, EveryKeyNameIsTheCataloguesOrTheKeysLegend) {
    Pseudo_Language pseudo;
    for (int code = 0; code < 256; ++code) {
        std::string name = key_name_shown(code);
        EXPECT_EQ(unmarked_part(name, {}), "") << code << " " << key_name(code);
    }
}

// What a player reads when nothing can draw the window, for each reason the
// renderer gives, when there is no display to open it on, and when the
// launcher is running already.
TEST(MarkedText, TheNoRendererSentenceIsTheCataloguesOrData) {
    Pseudo_Language pseudo;
    Renderer_Report none;
    Renderer_Report no_vulkan;
    no_vulkan.attempt_count = 1;
    Renderer_Report no_window = no_vulkan;
    no_window.attempts[0].create_called = true;
    no_window.attempts[0].create_error = Create_Error::Not_A_Native_Window;
    Renderer_Report no_device = no_window;
    no_device.attempts[0].create_error = Create_Error::Object_Failed;
    no_device.attempts[0].probe.device = "llvmpipe (LLVM 15.0.7, 256 bits)";
    for (const Renderer_Report* r : {&none, &no_vulkan, &no_window, &no_device}) {
        const std::string text = no_renderer_text(*r);
        EXPECT_EQ(unmarked_part(text, {r->attempts[0].probe.device}), "") << text;
    }
    const std::string no_display = no_display_text();
    EXPECT_EQ(unmarked_part(no_display, {}), "") << no_display;
    // A second launcher's box, for each holder of the data folder.
    const std::string folder = "/home/player/.local/share/efsg-launcher";
    const std::string lock_file = folder + "/.quillmarsh.lock";
    auto holder = [&](const std::string& program, bool same, const std::string& host, bool unreadable) {
        Folder_Holder h;
        h.known = true;
        h.who.process = 4242;
        h.who.program = program;
        h.who.same_program = same;
        h.who.host = host;
        h.who.lock_file = host.empty() && !unreadable ? "" : lock_file;
        h.who.unreadable = unreadable;
        return h;
    };
    // A launcher here, another program, a launcher on another computer (its
    // lock file named), a lock file this user may not read, and no holder
    // known.
    for (const Folder_Holder& h :
         {holder("quillmarsh-launcher", true, "", false), holder("rsync", false, "", false),
          holder("quillmarsh-launcher", true, "old-laptop", false), holder("", false, "", true), Folder_Holder{}}) {
        const std::string box = data_folder_busy_box(folder, h);
        EXPECT_EQ(unmarked_part(box, {lock_file, folder, "rsync", "old-laptop", "4242"}), "") << box;
    }
}

}  // namespace
