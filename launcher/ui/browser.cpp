// Picking the game folder, a save folder or a mod archive: the system's
// dialog where there is one, else the window's own folder browser; both end
// in pick_apply.
#include <algorithm>
#include <cctype>

#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/format.h"
#include "launcher/core/i18n.h"
#include "launcher/core/settings.h"
#include "launcher/gamebuild/game.h"
#include "launcher/ui/layout.h"
#include "launcher/ui/ui.h"
#include "launcher/ui/widgets.h"

namespace {

constexpr std::string_view game_folder_title = "Choose the EMBERFALL SAGA folder";
constexpr std::string_view save_folder_title = "Choose a folder with save files (.dat)";
constexpr std::string_view archive_title =
    "Choose a mod's archive (the HD Project's .zip, HD Fonts and GUI's .rar, Console Button Prompts' .zip)";

bool ends_with_ci(std::string_view name, std::string_view suffix) {
    if (name.size() < 4 || name.size() < suffix.size()) return false;
    std::string_view tail = name.substr(name.size() - suffix.size());
    for (size_t i = 0; i < tail.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
    }
    return true;
}

// A folder, also through a link.
bool is_folder(std::string_view path) { return !path.empty() && fs_is_dir(path); }

// The .dat files directly in the folder (sub-folders are not looked into).
int64_t dat_files_in(std::string_view folder) {
    std::vector<Dir_Entry> list;
    if (!fs_list(folder, list)) return 0;
    int64_t n = 0;
    for (const Dir_Entry& e : list) {
        if (!e.is_dir && !e.is_link && ends_with_ci(e.name, ".dat")) ++n;
    }
    return n;
}

}  // namespace

bool name_less(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(a[i])));
        unsigned char y = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(b[i])));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

namespace {

// The download folder named in the XDG user-dirs file, as "$HOME/…" or an
// absolute path; empty when the file names none ("$HOME/" alone turns it off).
std::string xdg_download_dir(const std::string& home) {
    std::string config = env_get("XDG_CONFIG_HOME");
    if (config.empty() && !home.empty()) config = path_join({home, ".config"});
    std::string text;
    if (config.empty() || !fs_read(path_join({config, "user-dirs.dirs"}), text, nullptr, 64 * 1024)) return {};
    static constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line = std::string_view(text).substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.substr(0, key.size()) != key) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
        std::string_view rest = line;
        if (rest.substr(0, 5) == "$HOME") {
            rest.remove_prefix(5);
            while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
            if (rest.empty() || home.empty()) return {};
            return path_join({home, std::string(rest)});
        }
        return path_is_absolute(rest) ? std::string(rest) : std::string();
    }
    return {};
}

}  // namespace

std::string downloads_folder() {
    std::string profile = env_get("USERPROFILE");
    if (!profile.empty()) {
        std::string downloads = path_join({profile, "Downloads"});
        return is_folder(downloads) ? downloads : is_folder(profile) ? profile : std::string();
    }
    std::string home = env_get("HOME");
    for (const std::string& candidate :
         {xdg_download_dir(home), home.empty() ? std::string() : path_join({home, "Downloads"}), home}) {
        if (is_folder(candidate)) return candidate;
    }
    return {};
}

void pick_with_dialog(App& app) {
    File_Dialog_Request rq;
    const std::string downloads = app.shared.pick_mode == Pick_Mode::Mod_Archive ? downloads_folder() : std::string();
    switch (app.shared.pick_mode) {
    case Pick_Mode::Mod_Archive: {
        rq.title = archive_title;
        rq.start_folder = downloads;
        rq.pick_file = true;
        rq.filter_name = "Mod archives (.zip, .rar)";
        rq.filter_pattern = "*.zip;*.rar";
        break;
    }
    case Pick_Mode::Save_Folder: rq.title = save_folder_title; break;
    case Pick_Mode::Game_Folder: rq.title = game_folder_title; break;
    }
    File_Dialog_Result r =
        app.procs.file_dialog ? app.procs.file_dialog(app, rq) : File_Dialog_Result{{}, false, "not available"};
    if (r.chosen) {
        if (app.procs.pick_apply) app.procs.pick_apply(app, r.path);
        return;
    }
    // No system dialog here: the window's own browser picks instead (the main
    // loop opens it at its start folder). A cancelled dialog changes nothing.
    if (!r.error.empty()) {
        app.pick.path.clear();
        app.pick.open_browser = true;
        app.pick.pending.store(1);
    }
}

bool pick_apply(App& app, std::string_view path) {
    Ui_Procs& p = app.procs;
    switch (app.shared.pick_mode) {
    case Pick_Mode::Game_Folder: {
        // The folder is kept only when its check starts: a refused start
        // (another task running) leaves the saved folder as it was.
        if (p.task_running && p.task_running()) return false;
        std::string err;
        std::string before = settings_copy().game_dir;
        if (!settings_set_string(&Settings::game_dir, "game_dir", path, &err)) return false;
        bool started = p.task_start && p.task_start("Checking", game_check_task, 0);
        if (!started) {
            std::string now_path(path);
            settings_edit([&](Settings& s) {
                if (s.game_dir == now_path) s.game_dir = before;
            });
            return false;
        }
        if (p.save_settings) p.save_settings();
        return true;
    }
    case Pick_Mode::Save_Folder: {
        Settings s = settings_copy();
        for (const std::string& d : s.save_dirs) {
            if (d == path) return false;
        }
        std::string err;
        if (!settings_add_save_dir(path, &err)) return false;
        if (p.save_settings) p.save_settings();
        return p.cfg_rewrite && p.cfg_rewrite();
    }
    case Pick_Mode::Mod_Archive: {
        bool started = p.import_archive && p.import_archive(path);
        if (started) app.shared.current_page = Page::Home;
        return started;
    }
    }
    return false;
}

void browser_go(App& app, std::string_view path) {
    Ui_Shared& sh = app.shared;
    sh.browser_folder = path_clean(path);
    sh.browser_entries.clear();
    sh.browser_scroll = 0;
    sh.browser_drag = 0;
    sh.browser_folders = 0;
    std::vector<Dir_Entry> list;
    if (!fs_list(sh.browser_folder, list)) return;
    // Folders, also those reached through a link (a game or a store's
    // library linked from elsewhere): the browser only looks into them.
    for (const Dir_Entry& e : list) {
        if (e.name.empty() || e.name[0] == '.') continue;
        if (e.is_dir || (e.is_link && fs_is_dir(path_join({sh.browser_folder, e.name})))) {
            sh.browser_entries.push_back(e.name);
        }
    }
    std::sort(sh.browser_entries.begin(), sh.browser_entries.end(), name_less);
    sh.browser_folders = int64_t(sh.browser_entries.size());
    if (sh.pick_mode != Pick_Mode::Mod_Archive) return;
    // Archives: regular files only (a FIFO or device so named would stall the import).
    for (const Dir_Entry& e : list) {
        if (!e.is_file) continue;
        if (ends_with_ci(e.name, ".zip") || ends_with_ci(e.name, ".rar")) sh.browser_entries.push_back(e.name);
    }
    std::sort(sh.browser_entries.begin() + sh.browser_folders, sh.browser_entries.end(), name_less);
}

namespace {

// The shortcuts of the browser's top row: "Up", "Home" (where HOME is set),
// "/" and the drives as WSL mounts them.
struct Shortcut {
    std::string_view label;
    std::string folder;
};
std::vector<Shortcut> shortcuts(const std::string& folder) {
    std::vector<Shortcut> out = {{"Up", folder.empty() ? std::string(".") : path_dir(folder)}};
    std::string home = env_get("HOME");
    if (!home.empty()) out.push_back({"Home|folder", home});
    out.push_back({"/", "/"});
    static constexpr std::string_view drives[4][2] = {{"C:", "/mnt/c"}, {"D:", "/mnt/d"}, {"E:", "/mnt/e"},
                                                      {"F:", "/mnt/f"}};
    for (const auto& d : drives) out.push_back({d[0], std::string(d[1])});
    return out;
}

// What the browser shows of the file system, read with the folder and again
// when reread_due says so.
const Ui_Shared::Browser_Looks& browser_looks(App& app, const std::vector<Shortcut>& cuts) {
    Ui_Shared& sh = app.shared;
    Ui_Shared::Browser_Looks& looks = sh.browser_looks;
    if (looks.folder != sh.browser_folder || looks.shortcuts.size() != cuts.size()) looks.when.read = false;
    if (!reread_due(app, looks.when)) return looks;
    looks.folder = sh.browser_folder;
    looks.shortcuts.clear();
    for (const Shortcut& c : cuts) looks.shortcuts.push_back(is_folder(c.folder) ? 1 : 0);
    looks.holds_game = sh.pick_mode == Pick_Mode::Game_Folder && is_game_dir(sh.browser_folder);
    looks.dat_files = sh.pick_mode != Pick_Mode::Mod_Archive && sh.pick_saves ? dat_files_in(sh.browser_folder) : 0;
    return looks;
}

}  // namespace

namespace {

// The title whole, on as many lines as it needs; returns its height.
int64_t browser_title(Ui_State& ui, std::string_view title, const Ui_Rect& content) {
    int64_t h = 0;
    for (const std::string& line : wrap(ui.title_font, title, content.w)) {
        draw_text_at(ui, ui.title_font, line, content.x, content.y + h, {Surface::Dialog, Text_Role::Ordinary},
                     {content.x, content.y + h, content.w, line_height(ui.title_font)});
        h += line_height(ui.title_font);
    }
    return h;
}

// What the browser tells under its list: how to pick, or what the folder
// holds, and whether that is good news.
struct Browser_Hint {
    std::string text;
    Text_Role role = Text_Role::Hint;
    bool holds_game = false;
};
Browser_Hint browser_hint(const Ui_Shared& sh, const Ui_Shared::Browser_Looks& looks) {
    Browser_Hint h;
    if (sh.pick_mode == Pick_Mode::Mod_Archive) {
        h.text = shown("Click the EF SAGA HD Project's ZIP file to import it.");
    } else if (sh.pick_saves) {
        int64_t n = looks.dat_files;
        h.text = n == 1  ? std::string(shown("1 .dat file in this folder."))
                 : n > 0 ? fmt(shown("%d .dat files in this folder."), n)
                         : std::string(shown("No .dat files in this folder (only its own files are looked at, not "
                                             "its subfolders')."));
        h.role = Text_Role::Success;
    } else {
        h.holds_game = looks.holds_game;
        h.text = h.holds_game
                     ? std::string(shown("EMBERFALL SAGA is in this folder."))
                     : std::string(shown("Open the folder EMBERFALL SAGA is installed in (the one with amber_data)."));
        h.role = h.holds_game ? Text_Role::Success : Text_Role::Hint;
    }
    return h;
}

// The hint's lines, whole, ending above the footer; returns the top of the first.
int64_t browser_hint_lines(Ui_State& ui, const Browser_Hint& hint, const Ui_Rect& content, int64_t footer_top) {
    std::vector<std::string> lines = wrap(ui.small_font, hint.text, content.w);
    int64_t step = line_height(ui.small_font) + px(ui, 2);
    int64_t top = footer_top - px(ui, 12) - int64_t(lines.size()) * step + px(ui, 2);
    for (size_t i = 0; i < lines.size(); ++i) {
        int64_t y = top + int64_t(i) * step;
        draw_text_at(ui, ui.small_font, lines[i], content.x, y, {Surface::Dialog, hint.role},
                     {content.x, y, content.w, line_height(ui.small_font)});
    }
    return top;
}

// What a click in the list asked for: a folder to go to or a file picked.
struct Browser_Click {
    std::string folder, file;
};

// The folder's entries in the panel, with their scroll bar.
Browser_Click browser_list(App& app, const Ui_Rect& panel) {
    Ui_State& ui = app.ui;
    Ui_Shared& sh = app.shared;
    Browser_Click click;
    draw_panel(ui, panel, px(ui, 4), ui_white);
    int64_t row_h = px(ui, 30);
    int64_t visible = std::max<int64_t>((panel.h - px(ui, 8)) / std::max<int64_t>(row_h, 1), 1);
    int64_t count = int64_t(sh.browser_entries.size());
    if (ui_hot(ui, panel)) {
        sh.browser_scroll = std::clamp<int64_t>(sh.browser_scroll - sh.wheel_step, 0,
                                                std::max<int64_t>(count - visible, 0));
    }
    // The bar at the list's right edge, when there is more than it shows;
    // the rows then end before it.
    int64_t rows_w = panel.w - px(ui, 8);
    if (count > visible) {
        rows_w -= px(ui, 12);
        Ui_Rect track{panel.x + px(ui, 4) + rows_w + px(ui, 4), panel.y + px(ui, 4), px(ui, 8), panel.h - px(ui, 8)};
        scroll_bar(ui, track, visible, count, sh.browser_scroll, sh.browser_drag, sh.browser_grab, ui_input_open(ui));
    } else {
        sh.browser_drag = 0;
    }
    if (ui.draw_list) push_clip(*ui.draw_list, {int(panel.x), int(panel.y), int(panel.w), int(panel.h)});
    for (int64_t row = 0; row < visible; ++row) {
        int64_t i = sh.browser_scroll + row;
        if (i >= count) break;
        const std::string& name = sh.browser_entries[size_t(i)];
        bool folder = i < sh.browser_folders;
        Ui_Rect r{panel.x + px(ui, 4), panel.y + px(ui, 4) + row * row_h, rows_w, row_h};
        bool hot = ui_hot(ui, r);
        if (hot) {
            fill_rounded_rect(ui, r, px(ui, 4), 0x0C000000u);
            ui.cursor = Cursor::Hand;
        }
        int64_t mid = r.y + r.h / 2;
        if (folder) {
            fill_rounded_rect(ui, {r.x + px(ui, 10), mid - px(ui, 6), px(ui, 16), px(ui, 12)}, px(ui, 2),
                              colour_rgb(0xE8BA48));
        } else {
            fill_rect(ui, {r.x + px(ui, 12), mid - px(ui, 8), px(ui, 12), px(ui, 16)}, colour_rgb(0x788496));
        }
        draw_label(ui, ui.font, ellipsize(ui.font, name, r.w - px(ui, 40)),
                   {r.x + px(ui, 36), r.y, r.w - px(ui, 40), r.h}, {Surface::Panel, Text_Role::Ordinary}, false, true);
        ui_trace(ui, Widget_Kind::Button, "entry", name, r, true, folder ? 1 : 0);
        if (hot && ui.clicked) (folder ? click.folder : click.file) = path_join({sh.browser_folder, name});
    }
    if (ui.draw_list) pop_clip(*ui.draw_list);
    if (count == 0) {
        draw_label(ui, ui.font,
                   shown(sh.pick_mode == Pick_Mode::Mod_Archive ? "(no folders or ZIP files here)"
                                                                : "(no folders here)"),
                   panel, {Surface::Panel, Text_Role::Hint}, true, true);
    }
    return click;
}

}  // namespace

void draw_browser(App& app) {
    Ui_State& ui = app.ui;
    Ui_Shared& sh = app.shared;
    Pick_Mode mode = sh.pick_mode;
    int64_t w = std::min(px(ui, 640), ui.area.w - px(ui, 40));
    int64_t h = std::min(px(ui, 520), ui.area.h - px(ui, 40));
    Ui_Rect box = dialog_begin(ui, std::max<int64_t>(w, 0), std::max<int64_t>(h, 0));
    Ui_Rect content{box.x + px(ui, 24), box.y + px(ui, 20), std::max<int64_t>(box.w - px(ui, 48), 0), 0};
    std::string_view title = mode == Pick_Mode::Save_Folder   ? save_folder_title
                             : mode == Pick_Mode::Mod_Archive ? archive_title
                                                              : game_folder_title;
    int64_t title_h = browser_title(ui, title, content);

    // The shortcuts; a click changes the folder once the frame's list is drawn.
    std::string go_to;
    auto target = [&go_to](std::string_view folder) { go_to = std::string(folder); };
    int64_t nav_y = content.y + title_h + px(ui, 10);
    int64_t x = content.x;
    const std::vector<Shortcut> cuts = shortcuts(sh.browser_folder);
    const Ui_Shared::Browser_Looks& looks = browser_looks(app, cuts);
    for (size_t i = 0; i < cuts.size(); ++i)
        folder_row(ui, x, nav_y, cuts[i].label, cuts[i].folder, looks.shortcuts[i] != 0, target);

    int64_t band_y = nav_y + px(ui, 36);
    draw_label(ui, ui.small_font, ellipsize(ui.small_font, shown(sh.browser_folder), content.w),
               {content.x, band_y, content.w, px(ui, 20)}, {Surface::Dialog, Text_Role::Hint}, true, true);

    // The hint, whole, between the list and the footer; the list above it.
    const Browser_Hint hint = browser_hint(sh, looks);
    Ui_Rect footer = dialog_buttons(ui, box);
    int64_t hint_y = browser_hint_lines(ui, hint, content, box.y + box.h - px(ui, 80));
    Ui_Rect panel{content.x, band_y + px(ui, 24), content.w, 0};
    panel.h = std::max<int64_t>(hint_y - px(ui, 10) - panel.y, 0);
    Browser_Click click = browser_list(app, panel);
    if (!click.folder.empty()) go_to = click.folder;

    // The buttons: two halves, the left one taking the odd pixel.
    int64_t gap = px(ui, 8);
    Ui_Rect left{footer.x, footer.y, (footer.w - gap + 1) / 2, footer.h};
    Ui_Rect right{footer.x + left.w + gap, footer.y, (footer.w - gap) / 2, footer.h};
    std::string picked = click.file;
    if (mode != Pick_Mode::Mod_Archive) {
        bool can = mode == Pick_Mode::Save_Folder || hint.holds_game;
        if (button(ui, left, "Choose this folder", can, true)) picked = sh.browser_folder;
    } else {
        right = footer;
    }
    if (button(ui, right, "Cancel", true)) sh.browser_open = 0;

    if (!picked.empty()) {
        sh.browser_open = 0;
        if (app.procs.pick_apply) app.procs.pick_apply(app, picked);
    } else if (!go_to.empty() && sh.browser_open) {
        if (app.procs.browser_go) app.procs.browser_go(app, go_to);
    }
}
