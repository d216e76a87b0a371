#include "launcher/core/made_folders.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_set>

#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/folder_hold.h"
#include "launcher/core/format.h"
#include "launcher/core/parse_int.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/task.h"

namespace {

// One record for the process: read, changed and written back whole under
// this lock, so two changes never interleave in the file. It guards the
// notes below too.
std::mutex record_lock;
std::function<void(std::string_view, std::string_view)> rename_seam;

constexpr std::string_view record_head = "# Folders the launcher made and renames or deletes again. Do not edit.\n";
constexpr uint64_t record_limit = uint64_t(1) << 20;
// A settle names each folder it changed up to this many of each kind, and
// counts the rest; one that drops this many entries or more says so.
constexpr int64_t named_changes_limit = 20;
constexpr int64_t settle_count_from = 100;

struct Kind_Name {
    Made_Kind kind;
    std::string_view name;
};
constexpr Kind_Name kind_names[] = {
    {Made_Kind::Backup, "backup"},
    {Made_Kind::Staging, "staging"},
    {Made_Kind::Resumable, "resumable"},
};

std::string record_path() { return data_path({made_folders_file}); }

// Fields are tab-separated, one entry a line: a path holding a tab or a
// line break cannot be written down (and is never made).
bool field_ok(std::string_view s) { return !s.empty() && s.find_first_of("\t\r\n") == std::string_view::npos; }

// The record as read: its entries, and the lines that are none (an unknown
// kind, a missing field), kept as they stand so that a rewrite loses
// nothing of what someone else wrote there.
struct Record {
    std::vector<Made_Folder> entries;
    std::vector<std::string> other_lines;
};

// What the next settle names in its task's log: a record set aside, a
// record that cannot be read. Each text once while it waits; a process that
// never settles (a tool, a fuzzer) keeps one of each at most.
std::vector<std::string> notes;
// Whether the record's being unreadable is named already: once while it
// stays so, again when it is unreadable after it was read.
bool unreadable_named = false;
// The entries and lines the launcher leaves alone that it has named: once
// while the record holds them. A settle keeps only those the record holds
// then, so what is named stays as large as the record, not the run.
std::set<std::string> named;
// How often the record was read and written (record_counts).
Made_Record_Counts counts;

void note(std::string text) {
    if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(std::move(text));
}

std::string entry_line(const Made_Folder& m) {
    std::string line;
    for (const Kind_Name& k : kind_names)
        if (k.kind == m.kind) line = k.name;
    line += '\t' + m.path + '\t' + m.target;
    for (const std::string& c : m.carry) line += '\t' + c;
    return line;
}

bool parse_line(std::string_view line, Made_Folder& m) {
    std::vector<std::string_view> f = split_at(line, '\t');
    if (f.size() < 3 || f[1].empty() || f[2].empty()) return false;
    bool known = false;
    for (const Kind_Name& k : kind_names) {
        if (k.name != f[0]) continue;
        m.kind = k.kind;
        known = true;
    }
    if (!known) return false;
    m.path = std::string(f[1]);
    m.target = std::string(f[2]);
    for (size_t i = 3; i < f.size(); i++)
        if (!f[i].empty()) m.carry.emplace_back(f[i]);
    return true;
}

// Reads the record (LF, CR LF or CR line ends). One that is there but
// cannot be read whole -- too large, not text, unreadable -- is set aside
// under a name of its own, as a damaged settings file is, and the record
// starts again empty: the folders it names stay as they are. False, with
// the reason, when it cannot even be set aside: then it must not be
// written over.
bool read_record(Record& out, std::string* err) {
    out = Record{};
    const std::string path = record_path();
    std::string text, why;
    ++counts.reads;
    if (fs_read(path, text, &why, record_limit)) {
        if (text.find('\0') == std::string::npos) {
            for (std::string_view line : split_lines(text)) {
                if (line.empty() || line.front() == '#') continue;
                Made_Folder m;
                if (parse_line(line, m)) out.entries.push_back(std::move(m));
                else out.other_lines.emplace_back(line);
            }
            unreadable_named = false;
            return true;
        }
        why = "it is not text";
    }
    File_Info info;
    if (!fs_stat(path, info) || !info.exists) {
        unreadable_named = false;
        return true;
    }
    std::string bad = free_name(path + ".bad"), moved;
    if (!bad.empty() && fs_rename(path, bad, &moved)) {
        unreadable_named = false;
        note(fmt("%s could not be read (%s): it is kept as %s, and no folder it names is touched.", path, why, bad));
        return true;
    }
    std::string reason = fmt("%s cannot be read (%s) nor set aside (%s)", path, why,
                             bad.empty() ? std::string("no free name for it") : moved);
    if (!unreadable_named) note(reason + ": the launcher makes and settles no folder of its own until it can.");
    unreadable_named = true;
    if (err) *err = reason;
    return false;
}

// Writes the record back; an empty one is no file at all.
bool write_record(const Record& r, std::string* err) {
    ++counts.writes;
    if (r.entries.empty() && r.other_lines.empty()) {
        File_Info info;
        if (!fs_stat(record_path(), info) || !info.exists) return true;
        return fs_remove_file(record_path(), err);
    }
    std::string text(record_head);
    for (const Made_Folder& m : r.entries) text += entry_line(m) + '\n';
    for (const std::string& line : r.other_lines) text += line + '\n';
    return fs_write_atomic(record_path(), text, err);
}

bool exists(std::string_view path) {
    File_Info info;
    return fs_stat(path, info) && info.exists;
}

// A path cut into its root (the separators it starts with; "" for a
// relative path) and its elements. False when it has no element, or one is
// empty, "." or "..": no path the launcher writes down.
bool path_parts(std::string_view p, std::vector<std::string_view>& out) {
    out.clear();
    size_t i = 0;
    while (i < p.size() && is_separator(p[i])) ++i;
    out.push_back(p.substr(0, i));
    if (i == p.size()) return false;
    for (;;) {
        size_t j = i;
        while (j < p.size() && !is_separator(p[j])) ++j;
        std::string_view e = p.substr(i, j - i);
        if (e.empty() || e == "." || e == "..") return false;
        out.push_back(e);
        if (j == p.size()) return true;
        i = j + 1;
    }
}

// `parts` begins with the parts of `root`, each the same name.
bool begins_with(const std::vector<std::string_view>& parts, const std::vector<std::string_view>& root) {
    if (parts.size() < root.size()) return false;
    for (size_t k = 0; k < root.size(); ++k)
        if (!fs_same_name(parts[k], root[k])) return false;
    return true;
}

bool same_parts(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    return a.size() == b.size() && begins_with(a, b);
}

// `name` is `base` + `suffix`, or that followed by "-2" ... "-100", as
// made_name names a folder.
bool suffixed(std::string_view name, std::string_view base, std::string_view suffix) {
    if (name.size() < base.size() + suffix.size() || !fs_same_name(name.substr(0, base.size()), base)) return false;
    std::string_view rest = name.substr(base.size());
    if (!fs_same_name(rest.substr(0, suffix.size()), suffix)) return false;
    rest.remove_prefix(suffix.size());
    if (rest.empty()) return true;
    if (rest.size() < 2 || rest.size() > 4 || rest[0] != '-' || rest[1] == '0') return false;
    int n = 0;
    for (char c : rest.substr(1)) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n >= 2 && n <= 100;
}

// `path` stands beside `target` (the same folder above them both) under the
// name `target`'s name + suffix [-N].
bool beside(const std::vector<std::string_view>& path, const std::vector<std::string_view>& target,
            std::string_view suffix) {
    if (path.size() != target.size()) return false;
    for (size_t k = 0; k + 1 < path.size(); ++k)
        if (!fs_same_name(path[k], target[k])) return false;
    return suffixed(path.back(), target.back(), suffix);
}

// A place where the launcher makes folders of its own.
struct Area {
    std::string base;   // the game folder or the data folder: what lies above it is the player's
    std::string root;   // the folder the launcher changes (its target, or one its targets lie in)
    bool work = false;  // an HD work folder, whose "out" is set aside as "<root>.out" while it is cleaned
    bool icons = false; // the button icons' folder, with its scratch folder "unpack"
};

std::vector<Area> made_areas() {
    std::vector<Area> out;
    const std::string game = settings_copy().game_dir;
    if (!game.empty()) {
        const std::string base = path_join({game});
        out.push_back({base, path_join({game, "amber_data_hd"})});
        out.push_back({base, path_join({game, "amber_data_hd_work"}), true});
    }
    const std::string& data = data_dir();
    out.push_back({data, data_path({"hd"})});
    out.push_back({data, data_path({"hd_work"}), true});
    out.push_back({data, data_path({"mod_src"})});
    out.push_back({data, data_path({"button_icons"}), false, true});
    return out;
}

// The folder's shape is one the launcher makes in the area.
bool shape_ok(const Made_Folder& m, const Area& a, const std::vector<std::string_view>& path,
              const std::vector<std::string_view>& target, const std::vector<std::string_view>& root) {
    switch (m.kind) {
    case Made_Kind::Staging:
    case Made_Kind::Resumable:
        if (beside(path, target, ".new")) return true;
        return m.kind == Made_Kind::Staging && a.icons && same_parts(target, root) &&
               path.size() == root.size() + 1 && begins_with(path, root) && fs_same_name(path.back(), "unpack");
    case Made_Kind::Backup:
        if (beside(path, target, ".old")) return true;
        return a.work && target.size() == root.size() + 1 && begins_with(target, root) &&
               fs_same_name(target.back(), "out") && beside(path, root, ".out");
    }
    return false;
}

// No link on the way from the area's base down to the path (the path
// itself included): a link there would lead out of the area.
bool no_link_below(std::string_view path, const std::vector<std::string_view>& parts, size_t base_size) {
    for (size_t k = base_size; k < parts.size(); ++k) {
        size_t end = size_t(parts[k].data() + parts[k].size() - path.data());
        File_Info info;
        if (!fs_stat(path.substr(0, end), info)) return true;   // nothing further down is there
        if (info.is_link) return false;
    }
    return true;
}

bool trusted_in(const Made_Folder& m, const std::vector<Area>& areas) {
    std::vector<std::string_view> path, target, root, base;
    if (!path_parts(m.path, path) || !path_parts(m.target, target)) return false;
    for (const std::string& c : m.carry)
        if (c == "." || c == ".." || std::any_of(c.begin(), c.end(), is_separator)) return false;
    for (const Area& a : areas) {
        if (!path_parts(a.root, root) || !path_parts(a.base, base) || !begins_with(target, root)) continue;
        if (!shape_ok(m, a, path, target, root)) continue;
        if (!no_link_below(m.path, path, base.size()) || !no_link_below(m.target, target, base.size())) return false;
        // The launcher makes folders only: anything else there is not its own.
        File_Info info;
        return !fs_stat(m.path, info) || (info.is_dir && !info.is_link);
    }
    return false;
}

bool same_path(std::string_view a, std::string_view b) { return fs_same_name(a, b); }

// `path` is `target` itself or lies inside it.
bool at_or_inside(std::string_view path, std::string_view target) {
    std::vector<std::string_view> p, t;
    return path_parts(path, p) && path_parts(target, t) && begins_with(p, t);
}

std::vector<Made_Folder> trusted_entries() {
    Record r;
    read_record(r, nullptr);
    std::vector<Area> areas = made_areas();
    std::erase_if(r.entries, [&](const Made_Folder& m) { return !trusted_in(m, areas); });
    return std::move(r.entries);
}

bool settle_held(const Made_Folder& m) { return folder_held_for(m.path) && folder_held_for(m.target); }

enum class Settled {
    Was_Gone,   // nothing was there: only the entry goes
    Removed,    // the folder was deleted
    Put_Back,   // a backup went back in its target's place
    Stays,      // a resumable folder, kept for the next import
    Failed,     // something of it could not be done: the entry stays
};

// The disk's part of settling a trusted entry where this process holds; the
// record is left to the caller, which drops the entries done with at once.
Settled settle_on_disk(const Made_Folder& m, std::string* err) {
    if (!exists(m.path)) return Settled::Was_Gone;
    if (m.kind == Made_Kind::Resumable) return Settled::Stays;
    if (m.kind == Made_Kind::Backup) {
        // With no target, the swap stopped between its two renames: the
        // backup is the only copy and goes back.
        if (!exists(m.target)) {
            fs_make_dirs(path_dir(m.target));
            return made_rename(m.path, m.target, err) ? Settled::Put_Back : Settled::Failed;
        }
        // Beside its target, the backup is what the swap retired: what it
        // still holds of `carry` goes across before it is deleted, so a stop
        // at any point of the carrying is taken up here.
        for (const std::string& name : m.carry) {
            std::string from = path_join({m.path, name}), to = path_join({m.target, name});
            if (exists(from) && !exists(to) && !made_rename(from, to, err)) return Settled::Failed;
        }
    }
    return remove_path(m.path, err) ? Settled::Removed : Settled::Failed;
}

bool entry_done(Settled s) { return s == Settled::Was_Gone || s == Settled::Removed || s == Settled::Put_Back; }

// Drops these entries (their lines as they were read) in one rewrite of the
// record. The record is read again for it: an entry written since the
// settle began is kept, and so is a foreign one that names the same path.
void forget_all(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    const std::unordered_set<std::string> gone(lines.begin(), lines.end());
    std::lock_guard<std::mutex> guard(record_lock);
    Record r;
    if (!read_record(r, nullptr)) return;
    if (std::erase_if(r.entries, [&](const Made_Folder& m) { return gone.count(entry_line(m)) > 0; }) > 0)
        write_record(r, nullptr);
}

// Outer folders first: a backup of a folder goes back before what stands
// inside it is looked at.
void outer_first(std::vector<Made_Folder>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Made_Folder& a, const Made_Folder& b) { return a.target.size() < b.target.size(); });
}

}  // namespace

bool made_rename(std::string_view from, std::string_view to, std::string* err) {
    if (rename_seam) rename_seam(from, to);
    return fs_rename(from, to, err);
}

void made_set_rename_seam(std::function<void(std::string_view from, std::string_view to)> seam) {
    rename_seam = std::move(seam);
}

std::string made_name(std::string_view target, std::string_view suffix) {
    std::lock_guard<std::mutex> guard(record_lock);
    Record r;
    read_record(r, nullptr);
    const std::vector<Area> areas = made_areas();
    // A name the record holds is the launcher's to take again only in an
    // entry it acts on. One that only an entry it leaves alone names is
    // passed over, whether or not a folder is there: taking it would write
    // that folder down as the launcher's own, and delete it.
    auto named = [&](const std::string& name, bool trusted) {
        return std::any_of(r.entries.begin(), r.entries.end(), [&](const Made_Folder& m) {
            return same_path(m.path, name) && trusted_in(m, areas) == trusted;
        });
    };
    return free_name(
        std::string(target) + std::string(suffix), [&](const std::string& name) { return named(name, true); },
        [&](const std::string& name) { return named(name, false) && !named(name, true); });
}

bool made_record(const Made_Folder& folder, std::string* err) {
    bool fields = field_ok(folder.path) && field_ok(folder.target);
    for (const std::string& c : folder.carry) fields = fields && field_ok(c);
    if (!fields) {
        if (err) *err = "its path holds a tab or a line break";
        return false;
    }
    std::lock_guard<std::mutex> guard(record_lock);
    Record r;
    if (!read_record(r, err)) return false;
    std::erase_if(r.entries, [&](const Made_Folder& m) { return same_path(m.path, folder.path); });
    r.entries.push_back(folder);
    std::string why;
    if (write_record(r, &why)) return true;
    if (err) *err = fmt("cannot write %s: %s", record_path(), why);
    return false;
}

bool made_staging(std::string_view target, Made_Kind kind, std::string& path, std::string& passed_over,
                  std::string* err) {
    const std::string plain = std::string(target) + ".new";
    path = made_name(target, ".new");
    passed_over = !path.empty() && path != plain && exists(plain) ? plain : "";
    if (path.empty()) {
        if (err) *err = "no free name for it";
        return false;
    }
    if (made_record({kind, path, std::string(target), {}}, err)) return true;
    path.clear();
    return false;
}

void made_forget(std::string_view path) {
    std::lock_guard<std::mutex> guard(record_lock);
    Record r;
    if (!read_record(r, nullptr)) return;
    if (std::erase_if(r.entries, [&](const Made_Folder& m) { return same_path(m.path, path); }) > 0)
        write_record(r, nullptr);
}

std::vector<Made_Folder> made_list() {
    std::lock_guard<std::mutex> guard(record_lock);
    return trusted_entries();
}

bool made_trusted(const Made_Folder& folder) { return trusted_in(folder, made_areas()); }

bool made_set_aside_name(std::string_view name) {
    return suffixed(ascii_lower(name), made_folders_file, ".bad");
}

std::string made_resumable_for(std::string_view target) {
    for (const Made_Folder& m : made_list())
        if (m.kind == Made_Kind::Resumable && same_path(m.target, target)) return m.path;
    return "";
}

bool made_settle(const Made_Folder& m, std::string* err) {
    if (!made_trusted(m)) {
        if (err) *err = "it is not a folder the launcher makes";
        return false;
    }
    // Only where this launcher holds the folder and its target: elsewhere
    // another one may be using what the entry names, and it stays for later.
    if (!settle_held(m)) {
        if (err) *err = "another launcher may be working there";
        return false;
    }
    Settled s = settle_on_disk(m, err);
    if (entry_done(s)) forget_all({entry_line(m)});   // that entry alone, as the settle of all does
    return s != Settled::Failed;
}

bool made_settle_backups(std::string_view target, std::string* err) {
    std::vector<Made_Folder> list = made_list();
    outer_first(list);
    bool ok = true;
    std::vector<std::string> done;
    const std::vector<Area> areas = made_areas();
    for (const Made_Folder& m : list) {
        // Looked at again just before: what an outer entry moved may have
        // changed what lies on the way.
        if (m.kind != Made_Kind::Backup || !at_or_inside(m.target, target) || !trusted_in(m, areas)) continue;
        if (!settle_held(m)) {
            if (err) *err = "another launcher may be working there";
            ok = false;
            continue;
        }
        Settled s = settle_on_disk(m, err);
        if (entry_done(s)) done.push_back(entry_line(m));
        if (s == Settled::Failed) ok = false;
    }
    forget_all(done);
    return ok;
}

bool made_settle_all(Task& t) {
    std::vector<Made_Folder> list;
    const std::vector<Area> areas = made_areas();
    {
        std::lock_guard<std::mutex> guard(record_lock);
        Record r;
        read_record(r, nullptr);
        // What the launcher leaves alone is named once while the record
        // holds it (the first few, and a count of the rest): what was named
        // and is no longer there is forgotten.
        std::set<std::string> now;
        int64_t unnamed = 0, counted = 0;
        auto first_time = [&](std::string key) {
            bool first = !named.count(key);
            now.insert(std::move(key));
            if (first && ++unnamed > made_named_foreign_limit) counted++;
            return first && unnamed <= made_named_foreign_limit;
        };
        for (Made_Folder& m : r.entries) {
            if (trusted_in(m, areas)) {
                list.push_back(std::move(m));
                continue;
            }
            if (first_time(entry_line(m)))
                notes.push_back(fmt("%s names %s, which is not a folder the launcher makes: it was left as it is.",
                                    made_folders_file, echoed_name(m.path)));
        }
        for (const std::string& line : r.other_lines)
            if (first_time(line))
                notes.push_back(fmt("%s holds a line the launcher does not write (%s): it was left as it is.",
                                    made_folders_file, echoed_name(line)));
        if (counted > 0)
            notes.push_back(fmt("%s holds %d more lines the launcher does not act on: they were left as they are.",
                                made_folders_file, counted));
        named = std::move(now);
        for (const std::string& n : notes) log_line(t, n);
        notes.clear();
    }
    outer_first(list);
    std::erase_if(list, [](const Made_Folder& m) { return !settle_held(m); });
    // A long settle says what it is doing before it starts.
    if (int64_t(list.size()) >= settle_count_from)
        logf(t, "%s names %d folders the launcher made: settling them.", made_folders_file, int64_t(list.size()));
    bool ok = true;
    std::vector<std::string> done;
    int64_t removed = 0, put_back = 0;
    for (const Made_Folder& m : list) {
        // Looked at again just before: what an outer entry moved may have
        // changed what lies on the way.
        if (!trusted_in(m, areas)) continue;
        std::string why;
        Settled s = settle_on_disk(m, &why);
        if (entry_done(s)) done.push_back(entry_line(m));
        // A folder deleted or moved back is named, so that one that went or
        // came back is never a mystery to the player.
        if (s == Settled::Removed && ++removed <= named_changes_limit)
            logf(t, "Deleted %s, a folder the launcher made and left behind.", echoed_name(m.path));
        if (s == Settled::Put_Back && ++put_back <= named_changes_limit)
            logf(t, "Moved %s back to %s, where the launcher had taken it from.", echoed_name(m.path),
                 echoed_name(m.target));
        if (s == Settled::Failed) {
            logf(t, "Could not settle %s: %v", echoed_name(m.path), why);
            ok = false;
        }
    }
    forget_all(done);
    if (int64_t(list.size()) >= settle_count_from || removed > named_changes_limit || put_back > named_changes_limit)
        logf(t, "Settled %d entries of %s (folders deleted: %d; moved back: %d).", int64_t(done.size()),
             made_folders_file, removed, put_back);
    return ok;
}

bool remove_path(std::string_view path, std::string* err) {
    File_Info info;
    if (!fs_stat(path, info) || !info.exists) return true;
    bool ok = info.is_dir && !info.is_link ? fs_remove_tree(path, err) : fs_remove_file(path, err);
    return ok || !exists(path);
}

Made_Record_Counts made_record_counts() {
    std::lock_guard<std::mutex> guard(record_lock);
    return counts;
}
