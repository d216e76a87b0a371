/*
 * Runs the mods' helper programs from the unpacked "SupportFiles" folder through child_run,
 * recording each run in the import log, and provides the copy, move, mirror and delete helpers the
 * imports use on folder trees. The helpers taking an Hd_Tool set its failed flag whenever a
 * program cannot be started or a copy fails, so an import can check one flag after many steps; the
 * Task variant only logs. Copies go through a temporary name beside the target and a rename, so a
 * target is never left half written. Folder walks never descend into links.
 */
#include "launcher/mods/mod_tools.h"

#include <algorithm>

#include "engine/kt_system/child.h"
#include "engine/kt_system/clock.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/child_run.h"
#include "launcher/core/task.h"

namespace {

constexpr int64_t tool_limit_ns = 1800000000000;   // 30 minutes

#ifdef _WIN32
// The word put before child_start_error's code in a "Cannot run" message.
constexpr const char* start_error_name = "Windows error";
#else
constexpr const char* start_error_name = "system error";
#endif

// ASCII only: bytes outside 'A'-'Z', including every byte of a multi-byte UTF-8 name, stay as they
// are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool ends_with(std::string_view s, std::string_view suffix) {
    // The size test comes first so the substr start never exceeds the string's length.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Copies a file to `to` through a temporary name beside it, so that a link
// at the target is replaced rather than written through and a failed copy
// leaves the old target whole. The copy is the launcher's to change (the
// tools write into the game's archives it copies): a read-only original, as
// a game installed read-only has, gives a writable copy.
bool copy_file_safely(std::string_view from, std::string_view to) {
    std::string part = fs_part_name(to);
    // Clearing read-only on the temporary copy matters because a copied read-only original would
    // stay read-only; on either failure the temporary file is removed so no stray ".part" file
    // remains.
    if (!fs_copy_file(from, part) || !fs_set_read_only(part, false)) {
        fs_remove_file(part);
        return false;
    }
    // The rename replaces the target in one step; until then the old target is untouched.
    if (fs_rename(part, to)) return true;
    fs_remove_file(part);
    return false;
}

std::string joined(std::string_view dir, std::string_view name) { return path_join({dir, name}); }

// Makes the folder that holds `file`; a bare name lies in the current folder.
bool make_parent(std::string_view file) {
    std::string dir = path_dir(file);
    // ensure_dir refuses an empty path, so path_dir's "" for a bare name becomes ".".
    return ensure_dir(dir.empty() ? std::string_view(".") : std::string_view(dir));
}

}  // namespace

void hd_log_text(Hd_Tool& ctx, std::string_view text) {
    if (!ctx.log) return;
    std::fwrite(text.data(), 1, text.size(), ctx.log);
    std::fputc('\n', ctx.log);
    // Each line is flushed at once, so the log holds every finished run even if the launcher stops
    // mid-import.
    std::fflush(ctx.log);
}

bool hd_tool(Hd_Tool& ctx, std::string_view tool, const std::vector<std::string>& args, std::string_view cwd,
             int64_t* exit_code) {
    // find_ci is used on both levels so the folder's and the program's letter case need not match
    // on a case-sensitive file system; when nothing matches, the exact path is used and the start
    // fails.
    std::string program = find_ci(find_ci(ctx.work_dir, "SupportFiles"), tool);
    std::string folder(cwd.empty() ? std::string_view(ctx.work_dir) : cwd);
    std::vector<std::string> command{program};
    command.insert(command.end(), args.begin(), args.end());
    std::string output, shown_args;
    // Arguments are joined with single spaces for the log only; they are passed to the program as
    // separate entries of `command`.
    for (const std::string& a : args) shown_args += (shown_args.empty() ? "" : " ") + a;
    int64_t code = -1;
    // Without a task nothing is started, ran stays false and `code` stays -1.
    bool ran = ctx.task && child_run(*ctx.task, command, folder, Output_Mode::Quiet, &output, nullptr, tool_limit_ns, &code);
    // The system's reason for a failed start goes after the sentence: a
    // start that fails only now and then is told apart by it.
    uint32_t why = ran || !ctx.task ? 0 : child_start_error();
    // Logged whether or not the program started, so a failed start appears in the import log as
    // "(exit -1)".
    hd_log(ctx, "> %s %s  [%s]\n%s(exit %d)", tool, shown_args, folder, output, code);
    if (!ran) {
        if (why != 0) logf(*ctx.task, "Cannot run %s. (%s %d)", tool, start_error_name, why);
        else if (ctx.task) logf(*ctx.task, "Cannot run %s.", tool);
        // Only a failed start sets the flag; a program that ran and returned a nonzero exit code
        // does not, so callers must check `exit_code` themselves.
        ctx.failed = true;
    }
    if (exit_code) *exit_code = code;
    return ran;
}

bool hd_tool_import(Hd_Tool& ctx, std::string_view list, std::string_view data, std::string_view member,
                    std::string_view cwd, int64_t* exit_code) {
    return hd_tool(ctx, "efsgtool.exe", {"-i", std::string(list), std::string(data), std::string(member)}, cwd,
                   exit_code);
}

bool copy_into(Hd_Tool& ctx, std::string_view from, std::string_view to) {
    // A failed make_parent is reported as the same copy failure, since the copy cannot succeed
    // without the folder.
    if (make_parent(to) && copy_file_safely(from, to)) return true;
    if (ctx.task) logf(*ctx.task, "Cannot copy %s to %s (is there room?).", from, to);
    ctx.failed = true;
    return false;
}

bool move_into(Hd_Tool& ctx, std::string_view from, std::string_view to) {
    // Its result is ignored: if the folder is missing the rename fails and copy_into tries again,
    // reporting the failure.
    make_parent(to);
    // The rename replaces an existing target in one step.
    if (fs_rename(from, to)) return true;
    if (!copy_into(ctx, from, to)) return false;
    // The source is removed only after a successful copy; a failed removal leaves it in place and
    // still counts as a move.
    fs_remove_file(from);
    return true;
}

bool copy_tree_suffix(Hd_Tool& ctx, std::string_view from, std::string_view to,
                      const std::vector<std::string>& suffixes) {
    std::vector<Dir_Entry> entries;
    // A missing or unreadable source is treated as holding no files.
    if (!fs_list(from, entries)) return true;
    for (const Dir_Entry& e : entries) {
        if (e.is_link) continue;   // walks never follow links
        if (e.is_dir) {
            if (!copy_tree_suffix(ctx, joined(from, e.name), joined(to, e.name), suffixes)) return false;
            continue;
        }
        std::string low = ascii_lower(e.name);
        // Suffixes are matched against the lower-cased name, so they must be lower case:
        // "Model.TRB" becomes "model.trb" and matches ".trb" but never ".TRB". Target folders are
        // made only for files actually copied.
        bool wanted = std::any_of(suffixes.begin(), suffixes.end(), [&](const std::string& s) { return ends_with(low, s); });
        if (wanted && !copy_into(ctx, joined(from, e.name), joined(to, e.name))) return false;
    }
    return true;
}

bool copy_tree_changed(Task& t, std::string_view from, std::string_view to) {
    std::vector<Dir_Entry> entries;
    // Unlike copy_tree_suffix, an unreadable source here is an error.
    if (!fs_list(from, entries)) {
        logf(t, "Cannot read %s.", from);
        return false;
    }
    for (const Dir_Entry& e : entries) {
        if (e.is_link) continue;
        std::string source = joined(from, e.name), target = joined(to, e.name);
        if (e.is_dir) {
            // Its result is ignored; a folder that could not be made shows up as a failed copy
            // below.
            ensure_dir(target);
            if (!copy_tree_changed(t, source, target)) return false;
            continue;
        }
        // A re-imported file of the same size differs in its time: the
        // copy takes the source's time, so an unchanged file matches both.
        File_Info info;
        if (fs_stat(target, info) && !info.is_dir && info.size == e.size && info.mtime_ns == e.mtime_ns) continue;
        // ensure_dir(to) makes the top target folder, which no parent call has made.
        if (!ensure_dir(to) || !copy_file_safely(source, target)) {
            logf(t, "Cannot copy %s (is there room?).", source);
            return false;
        }
        // Setting the source's time lets the next run skip this file; if this fails, the file is
        // just copied again next time.
        fs_set_mtime(target, e.mtime_ns);
    }
    return true;
}

void mirror_dirs(std::string_view from, std::string_view to) {
    // `to` is made even when `from` cannot be read.
    ensure_dir(to);
    std::vector<Dir_Entry> entries;
    if (!fs_list(from, entries)) return;
    for (const Dir_Entry& e : entries) {
        if (e.is_dir && !e.is_link) mirror_dirs(joined(from, e.name), joined(to, e.name));
    }
}

void delete_tree_files(std::string_view dir) {
    std::vector<Dir_Entry> entries;
    if (!fs_list(dir, entries)) return;
    for (const Dir_Entry& e : entries) {
        std::string path = joined(dir, e.name);
        if (e.is_dir && !e.is_link) delete_tree_files(path);
        else fs_remove_file(path);   // a link goes itself, never what it points to
    }
}

std::vector<std::string> subdirs(std::string_view dir) {
    std::vector<std::string> out;
    std::vector<Dir_Entry> entries;
    if (!fs_list(dir, entries)) return out;
    for (const Dir_Entry& e : entries) {
        if (e.is_dir && !e.is_link) out.push_back(e.name);
    }
    // Sorting removes any dependence on the order the file system lists entries.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return name_less_ci(a, b); });
    return out;
}

// For example "abc" before "ABD" ('c' < 'd'), "ab" before "abc" (equal prefix, shorter first), and
// "B" after "a"; names differing only in case are neither less than the other.
bool name_less_ci(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(lower(a[i])), y = static_cast<unsigned char>(lower(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

bool name_less_ci2(std::string_view a, std::string_view b) { return name_less_ci(a, b); }

std::string to_backslashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

bool disk_free(std::string_view path, uint64_t& bytes) {
    if (fs_free_space(path.empty() ? std::string_view(".") : path, bytes)) return true;
    // Zero on failure, so a caller that ignores the result sees no free space rather than a stale
    // value.
    bytes = 0;
    return false;
}

bool ensure_dir(std::string_view path, std::string* err) {
    // An empty path is refused here rather than passed to fs_make_dirs.
    if (!path.empty()) return fs_make_dirs(path, err);
    if (err) *err = "no folder was named";
    return false;
}

std::string find_ci(std::string_view dir, std::string_view name) {
    std::string exact = joined(dir, name);
    File_Info info;
    // The exact name is tried first, so a correctly cased name costs one stat and no listing.
    if (fs_stat(exact, info)) return exact;
    std::vector<Dir_Entry> entries;
    if (fs_list(dir, entries)) {
        std::string want = ascii_lower(name);
        for (const Dir_Entry& e : entries) {
            // With several entries differing only in case, the first in listing order wins; an
            // unreadable folder falls through to the exact path.
            if (ascii_lower(e.name) == want) return joined(dir, e.name);
        }
    }
    return exact;
}
