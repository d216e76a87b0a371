/*
 * Finds the HD folder the game reads, answers questions about its marker files, and puts a freshly
 * built folder in place of the old one. Most queries start from hd_dir, so the marker files alone
 * decide which of the two places counts. hd_swap_dir replaces a folder through renames recorded
 * with made_folders, and mods_settle settles those records before returning GUI textures left in a
 * staging folder.
 */
#include "launcher/mods/hd.h"

#include <cctype>

#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/folder_hold.h"
#include "launcher/core/format.h"
#include "launcher/core/made_folders.h"
#include "launcher/core/parse_int.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"

// A fresh settings copy is taken on each call, so a changed game folder counts from the next query
// on; empty means no game folder is set.
static std::string game_folder() { return settings_copy().game_dir; }

bool hd_marker_present(std::string_view folder) {
    // Either marker is enough, so a folder that only a GUI import made is present too.
    if (folder.empty()) return false;
    return file_exists(path_join({folder, hd_marker_file})) || file_exists(path_join({folder, hd_gui_marker_file}));
}

// When both places hold a marker, the game folder's copy wins.
std::string hd_dir() {
    std::string game = game_folder();
    if (!game.empty()) {
        std::string preferred = path_join({game, hd_folder_name});
        if (hd_marker_present(preferred)) return preferred;
    }
    std::string fallback = data_path({"hd"});
    if (hd_marker_present(fallback)) return fallback;
    return "";
}

Hd_Target hd_target_dir() {
    std::string game = game_folder();
    std::string probe = path_join({game, hd_probe_file});
    // Without a game folder the probe is never written; any failed write, such as in a read-only
    // folder, sends the import to the data folder.
    bool writable = !game.empty() && fs_write(probe, "x");
    // Deleted in both cases: a write that failed half-way may have left it.
    if (!game.empty()) fs_remove_file(probe);
    if (writable) return {path_join({game, hd_folder_name}), game};
    return {data_path({"hd"}), data_dir()};
}

// The first line whose name matches wins. Only the whole line is trimmed: "zip=HD.zip" answers
// "HD.zip" for key "zip", but in "zip = HD.zip" the name is "zip " and does not match; a bare
// "zip" line answers "".
std::string hd_info(std::string_view key, bool gui) {
    std::string folder = hd_dir();
    if (folder.empty()) return "";
    std::string text;
    if (!fs_read(path_join({folder, gui ? hd_gui_marker_file : hd_marker_file}), text)) return "";
    for (std::string_view line : split_at(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_space(line);
        size_t eq = line.find('=');
        std::string_view name = eq == std::string_view::npos ? line : line.substr(0, eq);
        if (name != key) continue;
        return eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1));
    }
    return "";
}

bool hd_gui_imported() {
    std::string folder = hd_dir();
    return !folder.empty() && file_exists(path_join({folder, hd_gui_marker_file}));
}

bool hd_discarded() {
    std::string folder = hd_dir();
    return !folder.empty() && file_exists(path_join({folder, hd_discard_file}));
}

// A stored full path (zip_path) comes first; otherwise the stored name (zip) is looked for in
// <profile>/Downloads, or in the profile itself when that is not a folder. Either candidate counts
// only if a file exists there.
std::string hd_zip_find() {
    std::string candidate = hd_info("zip_path", false);
    if (candidate.empty()) {
        std::string name = hd_info("zip", false);
        if (name.empty()) return "";
        std::string profile = env_user_profile();
        std::string downloads = path_join({profile, "Downloads"});
        std::string folder = fs_is_dir(downloads) ? downloads : profile;
        candidate = path_join({folder, name});
    }
    return file_exists(candidate) ? candidate : "";
}

// Pairs each file directly inside the HD folder's "sys" and "zone" with the game's file of that
// name; subfolders, folders that cannot be listed, and names the game lacks or holds as a folder
// are skipped.
Hd_Old_Assets hd_old_assets() {
    Hd_Old_Assets out;
    std::string folder = hd_dir();
    std::string game = game_folder();
    if (folder.empty() || game.empty()) return out;
    for (std::string_view sub : {std::string_view("sys"), std::string_view("zone")}) {
        std::vector<Dir_Entry> entries;
        if (!fs_list(path_join({folder, sub}), entries)) continue;
        for (const Dir_Entry& e : entries) {
            if (e.is_dir) continue;
            std::string original = path_join({game, "amber_data", sub, e.name});
            File_Info info;
            if (!fs_stat(original, info) || !info.exists || info.is_dir) continue;
            out.list.push_back({original, int64_t(info.size)});
            out.total += int64_t(info.size);
        }
    }
    return out;
}

// Lowers only the text, so each prefix must already be lower-case; the unsigned char cast keeps
// std::tolower defined for every byte.
static bool starts_with_lower(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

bool hd_zip_wanted(std::string_view member) {
    return starts_with_lower(member, "textures/") || starts_with_lower(member, "data/") ||
           starts_with_lower(member, "supportfiles/");
}

// Only top-level entries are judged here; the kept folders are pruned by prune_tree against the
// keep set. A work folder that cannot be listed is left whole.
void hd_clean_dir(std::string_view work, const Keep_Set& keep) {
    std::vector<Dir_Entry> entries;
    if (!fs_list(work, entries)) return;
    for (const Dir_Entry& e : entries) {
        std::string low = ascii_lower(e.name);
        if (e.is_dir && (low == "data" || low == "textures" || low == "supportfiles")) {
            prune_tree(work, e.name, keep);
            continue;
        }
        std::string path = path_join({work, e.name});
        if (e.is_dir) fs_remove_tree(path);
        else fs_remove_file(path);   // a link goes itself
    }
}

struct Hd_Class { char code; const char* folder; };
static const Hd_Class hd_classes[] = {
    {'F', "fa"}, {'M', "mon"}, {'N', "npc"}, {'P', "pc"}, {'S', "summon"}, {'W', "weapon"},
};

bool hd_class_dir(std::string_view code, std::string& folder) {
    if (code.size() != 1) return false;
    for (const Hd_Class& c : hd_classes) {
        if (c.code != code[0]) continue;
        folder = c.folder;
        return true;
    }
    return false;
}

// A texture is an entry under "textures/" not ending in "/", so folder entries are not counted.
// The count is stored even when something is missing. Textures are checked before the required
// files, which are checked in table order; the first missing one is returned in its table
// spelling.
std::string hd_project_missing(const std::vector<Zip_Entry>& entries, int64_t* textures) {
    int64_t count = 0;
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const Zip_Entry& e : entries) {
        std::string low(e.name);
        for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (low.starts_with("textures/") && !low.ends_with("/")) count++;
        names.push_back(std::move(low));
    }
    if (textures) *textures = count;
    if (count == 0) return "textures/";
    for (std::string_view need : hd_project_files) {
        std::string low(need);
        for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
        bool found = false;
        for (const std::string& n : names) found = found || n == low;
        if (!found) return std::string(need);
    }
    return "";
}

bool hd_project_zip_ok(std::string_view path) {
    Zip_Archive a;
    std::vector<Zip_Entry> entries;
    return zip_open(a, path) && zip_entries(a, entries) && hd_project_missing(entries).empty();
}

// Asks for the HD Project marker alone, so a folder with only the GUI marker answers false.
bool hd_project_imported() {
    std::string folder = hd_dir();
    return !folder.empty() && file_exists(path_join({folder, hd_marker_file}));
}

bool hd_delete_path(std::string_view path, std::string* err) { return remove_path(path, err); }

static bool swap_fails_for_test = false;

void hd_swap_fail_for_test(bool fail) { swap_fails_for_test = fail; }

static bool path_exists(std::string_view path) {
    File_Info info;
    return fs_stat(path, info) && info.exists;
}

bool hd_swap_dir(std::string_view fresh, std::string_view target, std::string* err,
                 const std::vector<std::string_view>& carry) {
    // Leftovers of an earlier stopped swap of this target are settled first; if they cannot be,
    // nothing is renamed.
    if (!made_settle_backups(target, err)) return false;
    Made_Folder backup;
    backup.kind = Made_Kind::Backup;
    backup.target = std::string(target);
    for (std::string_view c : carry) backup.carry.emplace_back(c);
    bool had_target = path_exists(target);
    if (had_target) {
        // Beside a player's own "<target>.old" the backup takes another name.
        backup.path = made_name(target, ".old");
        if (backup.path.empty()) {
            if (err) *err = "no free name for its backup beside it";
            return false;
        }
        // Recorded before the rename, so a stop between the two leaves a record that made_settle
        // can match against the disk.
        if (!made_record(backup, err)) return false;
        if (!made_rename(target, backup.path, err)) {
            made_forget(backup.path);
            return false;
        }
    }
    bool moved = !swap_fails_for_test && made_rename(fresh, target, err);
    if (swap_fails_for_test && err) *err = "refused by the test hook";
    if (!moved) {
        // The record is dropped only when the old folder is back, so a failed restore stays
        // recorded for a later settle.
        if (had_target && fs_rename(backup.path, target)) made_forget(backup.path);
        return false;
    }
    // The new folder is in place: a record of it as a staging folder is done with.
    made_forget(fresh);
    // A backup that cannot be deleted now is settled by the next swap or
    // start; the new folder is in place either way.
    if (had_target) made_settle(backup);
    return true;
}

void mods_settle(Task& t) {
    // What lies in the game folder is settled only while this launcher holds
    // it (a task working there holds it already); while another one works
    // there, it stays for a later run.
    std::string game = game_folder();
    Game_Hold hold;
    if (!game.empty()) game_folder_hold(hold, game);
    made_settle_all(t);
    struct Place { std::string hd, work; };
    std::vector<Place> places;
    if (!game.empty()) places.push_back({path_join({game, hd_folder_name}), path_join({game, "amber_data_hd_work"})});
    places.push_back({data_path({"hd"}), data_path({"hd_work"})});
    for (const Place& p : places) {
        // Textures an earlier version set aside in its staging folder before
        // its swap, where a stop left the only copy: they go back first.
        std::string staged = path_join({p.work, "out"});
        if (!folder_held_for(p.hd)) continue;
        // Restores only when staging has an hd_textures folder and the HD folder has no
        // hd_textures entry, so an existing copy is never replaced.
        if (!fs_is_dir(path_join({staged, "hd_textures"})) || path_exists(path_join({p.hd, "hd_textures"}))) continue;
        if (!fs_make_dirs(p.hd)) continue;
        for (std::string_view name : hd_gui_carry) {
            std::string from = path_join({staged, name}), to = path_join({p.hd, name});
            // A failed rename is ignored; the entry stays in staging for a later run.
            if (path_exists(from) && !path_exists(to)) fs_rename(from, to);
        }
    }
}
