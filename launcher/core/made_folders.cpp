#include "launcher/core/made_folders.h"

#include <algorithm>
#include <mutex>

#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/folder_hold.h"
#include "launcher/core/format.h"
#include "launcher/core/parse_int.h"
#include "launcher/core/paths.h"

namespace {

// One record for the process: read, changed and written back whole under
// this lock, so two changes never interleave in the file.
std::mutex record_lock;
std::function<void(std::string_view, std::string_view)> rename_seam;

constexpr std::string_view record_head = "# Folders the launcher made and renames or deletes again. Do not edit.\n";
constexpr uint64_t record_limit = uint64_t(1) << 20;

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

std::vector<Made_Folder> read_record() {
    std::vector<Made_Folder> out;
    std::string text;
    if (!fs_read(record_path(), text, nullptr, record_limit)) return out;
    for (std::string_view line : split_at(text, '\n')) {
        if (line.empty() || line.front() == '#') continue;
        std::vector<std::string_view> f = split_at(line, '\t');
        if (f.size() < 3 || f[1].empty() || f[2].empty()) continue;
        Made_Folder m;
        bool known = false;
        for (const Kind_Name& k : kind_names) {
            if (k.name != f[0]) continue;
            m.kind = k.kind;
            known = true;
        }
        if (!known) continue;
        m.path = std::string(f[1]);
        m.target = std::string(f[2]);
        for (size_t i = 3; i < f.size(); i++)
            if (!f[i].empty()) m.carry.emplace_back(f[i]);
        out.push_back(std::move(m));
    }
    return out;
}

// Writes the entries back; an empty record is no file at all.
bool write_record(const std::vector<Made_Folder>& list, std::string* err) {
    if (list.empty()) {
        File_Info info;
        if (!fs_stat(record_path(), info) || !info.exists) return true;
        return fs_remove_file(record_path(), err);
    }
    std::string text(record_head);
    for (const Made_Folder& m : list) {
        for (const Kind_Name& k : kind_names)
            if (k.kind == m.kind) text += k.name;
        text += '\t' + m.path + '\t' + m.target;
        for (const std::string& c : m.carry) text += '\t' + c;
        text += '\n';
    }
    return fs_write_atomic(record_path(), text, err);
}

bool exists(std::string_view path) {
    File_Info info;
    return fs_stat(path, info) && info.exists;
}

// `path` is `target` itself or lies inside it.
bool at_or_inside(std::string_view path, std::string_view target) {
    if (!path.starts_with(target)) return false;
    return path.size() == target.size() || is_separator(path[target.size()]);
}

bool settle_held(const Made_Folder& m) { return folder_held_for(m.path) && folder_held_for(m.target); }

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
    std::vector<Made_Folder> list = read_record();
    return free_name(std::string(target) + std::string(suffix), [&](const std::string& name) {
        return std::any_of(list.begin(), list.end(), [&](const Made_Folder& m) { return m.path == name; });
    });
}

bool made_record(const Made_Folder& folder, std::string* err) {
    bool fields = field_ok(folder.path) && field_ok(folder.target);
    for (const std::string& c : folder.carry) fields = fields && field_ok(c);
    if (!fields) {
        if (err) *err = "its path holds a tab or a line break";
        return false;
    }
    std::lock_guard<std::mutex> guard(record_lock);
    std::vector<Made_Folder> list = read_record();
    std::erase_if(list, [&](const Made_Folder& m) { return m.path == folder.path; });
    list.push_back(folder);
    std::string why;
    if (write_record(list, &why)) return true;
    if (err) *err = fmt("cannot write %s: %s", record_path(), why);
    return false;
}

bool made_staging(std::string_view target, Made_Kind kind, std::string& path, std::string& passed_over,
                  std::string* err) {
    const std::string plain = std::string(target) + ".new";
    path = made_name(target, ".new");
    passed_over = !path.empty() && path != plain ? plain : "";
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
    std::vector<Made_Folder> list = read_record();
    if (std::erase_if(list, [&](const Made_Folder& m) { return m.path == path; }) > 0) write_record(list, nullptr);
}

std::vector<Made_Folder> made_list() {
    std::lock_guard<std::mutex> guard(record_lock);
    return read_record();
}

bool made_find(std::string_view path, Made_Folder* out) {
    for (Made_Folder& m : made_list()) {
        if (m.path != path) continue;
        if (out) *out = std::move(m);
        return true;
    }
    return false;
}

std::string made_resumable_for(std::string_view target) {
    for (const Made_Folder& m : made_list())
        if (m.kind == Made_Kind::Resumable && m.target == target) return m.path;
    return "";
}

bool made_settle(const Made_Folder& m, std::string* err) {
    // Only where this launcher holds the folder and its target: elsewhere
    // another one may be using what the entry names, and it stays for later.
    if (!settle_held(m)) {
        if (err) *err = "another launcher may be working there";
        return false;
    }
    if (!exists(m.path)) {
        made_forget(m.path);
        return true;
    }
    if (m.kind == Made_Kind::Resumable) return true;
    if (m.kind == Made_Kind::Backup) {
        // With no target, the swap stopped between its two renames: the
        // backup is the only copy and goes back.
        if (!exists(m.target)) {
            fs_make_dirs(path_dir(m.target));
            if (!made_rename(m.path, m.target, err)) return false;
            made_forget(m.path);
            return true;
        }
        // Beside its target, the backup is what the swap retired: what it
        // still holds of `carry` goes across before it is deleted, so a stop
        // at any point of the carrying is taken up here.
        for (const std::string& name : m.carry) {
            std::string from = path_join({m.path, name}), to = path_join({m.target, name});
            if (exists(from) && !exists(to) && !made_rename(from, to, err)) return false;
        }
    }
    if (!remove_path(m.path, err)) return false;
    made_forget(m.path);
    return true;
}

bool made_settle_backups(std::string_view target, std::string* err) {
    std::vector<Made_Folder> list = made_list();
    // Outer folders first: a backup of a folder goes back before what
    // stands inside it is looked at.
    std::stable_sort(list.begin(), list.end(),
                     [](const Made_Folder& a, const Made_Folder& b) { return a.target.size() < b.target.size(); });
    bool ok = true;
    for (const Made_Folder& m : list)
        if (m.kind == Made_Kind::Backup && at_or_inside(m.target, target) && !made_settle(m, err)) ok = false;
    return ok;
}

bool made_settle_all() {
    std::vector<Made_Folder> list = made_list();
    std::stable_sort(list.begin(), list.end(),
                     [](const Made_Folder& a, const Made_Folder& b) { return a.target.size() < b.target.size(); });
    bool ok = true;
    for (const Made_Folder& m : list)
        if (settle_held(m) && !made_settle(m)) ok = false;
    return ok;
}

bool remove_path(std::string_view path, std::string* err) {
    File_Info info;
    if (!fs_stat(path, info) || !info.exists) return true;
    bool ok = info.is_dir && !info.is_link ? fs_remove_tree(path, err) : fs_remove_file(path, err);
    return ok || !exists(path);
}
