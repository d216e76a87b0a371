/*
 * Deletes temporary files left behind by interrupted writes and by probes. leftovers_remove works
 * on explicit lists plus the data folder. leftovers_sweep gathers those lists from the function
 * registered with leftovers_set_places, which is held in an atomic. Age is measured from each
 * file's modification time against leftover_age_ns.
 */
#include "launcher/core/leftovers.h"

#include <atomic>

#include "engine/kt_system/child.h"
#include "engine/kt_system/clock.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/paths.h"

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool old_enough(const Dir_Entry& e, int64_t now_ns) { return now_ns - e.mtime_ns >= leftover_age_ns; }

// Null until leftovers_set_places runs. A sweep then has no replaced, probe or stale files and
// only checks the data folder.
std::atomic<Leftover_Places (*)()> g_places{nullptr};

// Removes what is at `path` when it is a regular file (not a folder, not a
// link) and, with `when_old`, older than leftover_age_ns.
bool remove_scratch(const std::string& path, int64_t now_ns, bool when_old) {
    File_Info info;
    // Folders, links and any path that cannot be examined are left alone.
    if (!fs_stat(path, info) || !info.exists || info.is_dir || info.is_link) return false;
    if (when_old && now_ns - info.mtime_ns < leftover_age_ns) return false;
    return fs_remove_file(path);
}

}  // namespace

int leftovers_remove(const std::vector<std::string>& files, const std::string& data_dir, int64_t now_ns,
                     bool own_too) {
    int removed = 0;
    uint64_t own = process_own_id();
    for (const std::string& file : files) {
        std::string dir = path_dir(file);
        std::string name = path_base(file);
        std::vector<Dir_Entry> list;
        if (!fs_list(dir, list)) continue;
        for (const Dir_Entry& e : list) {
            uint64_t pid = 0;
            if (e.is_dir || !fs_is_temp_name_of(e.name, name, &pid)) continue;
            // A temp file tagged with this process's id is removed only with own_too. One tagged
            // with another id is removed only once that process is no longer running.
            if (pid == own ? !own_too : process_running(pid)) continue;
            if (fs_remove_file(path_join({dir, e.name}))) ++removed;
        }
    }
    std::vector<Dir_Entry> list;
    if (!fs_list(data_dir, list)) return removed;
    for (const Dir_Entry& e : list) {
        // In the data folder itself, only an old enough regular file named write-test.tmp is
        // removed. In folders named obj or starting with obj-, only old enough files ending in
        // .o.tmp are removed.
        if (!e.is_dir && !e.is_link && e.name == "write-test.tmp" && old_enough(e, now_ns)) {
            if (fs_remove_file(path_join({data_dir, e.name}))) ++removed;
        }
        if (!e.is_dir || (e.name != "obj" && e.name.rfind("obj-", 0) != 0)) continue;
        std::string obj = path_join({data_dir, e.name});
        std::vector<Dir_Entry> objects;
        if (!fs_list(obj, objects)) continue;
        for (const Dir_Entry& o : objects) {
            if (o.is_dir || !ends_with(o.name, ".o.tmp") || !old_enough(o, now_ns)) continue;
            if (fs_remove_file(path_join({obj, o.name}))) ++removed;
        }
    }
    return removed;
}

void leftovers_set_places(Leftover_Places (*places)()) { g_places.store(places); }

int leftovers_sweep(bool own_too) {
    Leftover_Places (*places)() = g_places.load();
    Leftover_Places p = places ? places() : Leftover_Places{};
    int64_t now = wall_ns();
    int removed = leftovers_remove(p.replaced, data_dir(), now, own_too);
    // Probe files are removed whatever their age, stale ones only once older than leftover_age_ns.
    // Each true result counts as one removal.
    for (const std::string& f : p.probes) removed += remove_scratch(f, now, false);
    for (const std::string& f : p.stale) removed += remove_scratch(f, now, true);
    return removed;
}
