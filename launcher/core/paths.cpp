/*
 * Keeps the launcher's folders: the data folder set once by paths_init and joined onto by
 * data_path, and the executable's folder, which a test may override under a lock. It also tests
 * paths for files and picks free names for new ones.
 */
#include "launcher/core/paths.h"

#include <mutex>

#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"

// Read without a lock; it is empty until paths_init runs, so data_path then gives paths relative
// to the working folder.
static std::string g_data_dir;
static std::mutex g_exe_dir_lock;
static std::string g_exe_dir_override;

void paths_init() {
    const std::string base = env_local_app_data();
    g_data_dir = path_join({base.empty() ? std::string_view(".") : std::string_view(base), "efsg-launcher"});
    fs_make_dirs(g_data_dir);
}

const std::string& data_dir() { return g_data_dir; }

std::string data_path(std::initializer_list<std::string_view> parts) {
    std::string joined = g_data_dir;
    for (std::string_view p : parts) {
        // Empty parts are skipped, and no separator is added while the joined text is still empty.
        if (p.empty()) continue;
        if (!joined.empty()) joined.push_back(path_separator);
        joined.append(p);
    }
    return path_clean(joined);
}

std::string exe_dir() {
    {
        std::lock_guard<std::mutex> guard(g_exe_dir_lock);
        // The override is copied out while the lock is held; the real path is then worked out
        // outside it.
        if (!g_exe_dir_override.empty()) return g_exe_dir_override;
    }
    std::string exe = exe_path();
    std::string dir = path_dir(exe);
    // Example: an exe_path with no folder part gives an empty dir and falls back to the data
    // folder's "game".
    if (exe.empty() || dir.empty()) return data_path({"game"});
    return dir;
}

bool file_exists(std::string_view path) {
    File_Info info;
    if (!fs_stat(path, info) || !info.exists) return false;
    // For a link, fs_is_dir on the path decides, rather than the link's own is_dir.
    if (info.is_link) return !fs_is_dir(path);
    return !info.is_dir;
}

void paths_set_exe_dir(std::string_view dir) {
    std::lock_guard<std::mutex> guard(g_exe_dir_lock);
    g_exe_dir_override = std::string(dir);
}

std::string free_name(std::string_view base, const std::function<bool(const std::string&)>& usable,
                      const std::function<bool(const std::string&)>& refused) {
    // Tries base, then base-2 up to base-100: one hundred names in all.
    for (int n = 1; n <= 100; n++) {
        std::string name = std::string(base) + (n == 1 ? std::string() : "-" + std::to_string(n));
        // refused is asked first, so a refused name is passed over even when usable would accept
        // it.
        if (refused && refused(name)) continue;
        File_Info info;
        bool taken = fs_stat(name, info) && info.exists;
        if (!taken || (usable && usable(name))) return name;
    }
    return "";
}
