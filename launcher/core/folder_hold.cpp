/*
 * Tracks the folders this process has claimed, with one mutex guarding all of them. The data
 * folder has a single lock, which each hold call drops and takes again. Game folders are shared
 * through counted entries: several Game_Hold objects naming one folder take its lock once, and the
 * entry goes when the last of them is released or destroyed. folder_held_for answers whether a
 * path lies in any folder held now.
 */
#include "launcher/core/folder_hold.h"

#include <list>
#include <mutex>

#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/task.h"

namespace {

struct Held_Game {
    std::string folder;
    // Number of Game_Hold objects naming this folder; the entry is erased when it reaches zero.
    int count = 0;
    Folder_Lock lock;   // not held where the system has no lock
};

std::mutex holds_lock;
Folder_Lock data_lock;
std::string data_held;   // the data folder this process holds; empty: none
std::list<Held_Game> games;

// A folder's path without the separators it may end with.
std::string_view trimmed(std::string_view path) {
    while (path.size() > 1 && is_separator(path.back())) path.remove_suffix(1);
    // At least one byte is kept, so a root such as "/" is not trimmed to an empty string.
    return path;
}

bool same_folder(std::string_view a, std::string_view b) { return fs_same_name(trimmed(a), trimmed(b)); }

bool at_or_inside(std::string_view path, std::string_view folder) {
    path = trimmed(path);
    folder = trimmed(folder);
    if (folder.empty() || path.size() < folder.size() || !fs_same_name(path.substr(0, folder.size()), folder))
        return false;
    // Example: folder "/a/b" holds "/a/b/c" because a separator follows the prefix, but not
    // "/a/bc"; a folder still ending in a separator, such as "/", holds every path below it.
    return path.size() == folder.size() || is_separator(path[folder.size()]) || is_separator(folder.back());
}

// Lets go of one hold; the folder goes with the last hold of it (under
// holds_lock).
void release_game(Game_Hold& hold) {
    // A hold that names nothing (never taken, refused or already released) changes no count.
    if (hold.folder.empty()) return;
    for (auto it = games.begin(); it != games.end(); ++it) {
        if (it->folder != hold.folder) continue;
        if (--it->count == 0) games.erase(it);
        break;
    }
    hold.folder.clear();
}

// What a take of `folder` gives this process.
Hold_Result result_of(Folder_Lock_Result r, std::string_view folder) {
    switch (r) {
        case Folder_Lock_Result::Held: return Hold_Result::Held;
        case Folder_Lock_Result::Busy: return Hold_Result::Busy;
        case Folder_Lock_Result::Failed: break;
    }
    // A lock that could not be taken counts as refused when the folder exists, and as unguarded
    // when it does not.
    return fs_is_dir(folder) ? Hold_Result::Refused : Hold_Result::Unguarded;
}

}  // namespace

Hold_Result data_folder_hold(std::string* err) {
    std::lock_guard<std::mutex> guard(holds_lock);
    // Any earlier lock is dropped first, so each call takes the lock afresh for the current
    // data_dir().
    folder_lock_release(data_lock);
    data_held.clear();
    Hold_Result r = result_of(folder_lock_take(data_lock, data_dir(), err), data_dir());
    if (r == Hold_Result::Held || r == Hold_Result::Unguarded) data_held = data_dir();
    return r;
}

void data_folder_release() {
    std::lock_guard<std::mutex> guard(holds_lock);
    folder_lock_release(data_lock);
    data_held.clear();
}

bool data_folder_held() {
    std::lock_guard<std::mutex> guard(holds_lock);
    // Also false once data_dir() names a different folder than the one held.
    return !data_held.empty() && same_folder(data_held, data_dir());
}

Hold_Result game_folder_hold(Game_Hold& hold, std::string_view folder, std::string* err) {
    std::lock_guard<std::mutex> guard(holds_lock);
    // The hold's previous folder is let go first, so reusing one Game_Hold never counts it twice.
    release_game(hold);
    if (folder.empty()) return Hold_Result::Unguarded;
    for (Held_Game& g : games) {
        if (!same_folder(g.folder, folder)) continue;
        g.count++;
        hold.folder = g.folder;
        // A shared entry whose lock was never obtained reports Unguarded to every later holder.
        return folder_lock_held(g.lock) ? Hold_Result::Held : Hold_Result::Unguarded;
    }
    Held_Game g;
    g.folder = std::string(folder);
    Hold_Result r = result_of(folder_lock_take(g.lock, folder, err), folder);
    // A busy or refused folder is not recorded, and the hold is left naming nothing.
    if (r == Hold_Result::Busy || r == Hold_Result::Refused) return r;
    g.count = 1;
    hold.folder = g.folder;
    games.push_back(std::move(g));
    return r;
}

Game_Hold::~Game_Hold() {
    std::lock_guard<std::mutex> guard(holds_lock);
    release_game(*this);
}

bool folder_held_for(std::string_view path) {
    std::lock_guard<std::mutex> guard(holds_lock);
    if (!data_held.empty() && same_folder(data_held, data_dir()) && at_or_inside(path, data_held))
        return true;
    for (const Held_Game& g : games)
        if (at_or_inside(path, g.folder)) return true;
    return false;
}

bool task_hold_game_folder(Task& t, Game_Hold& hold) {
    const std::string game = settings_copy().game_dir;
    // With no game folder set there is nothing to hold, and the task goes on.
    if (game.empty()) return true;
    std::string err;
    switch (game_folder_hold(hold, game, &err)) {
        case Hold_Result::Held:
        case Hold_Result::Unguarded: return true;
        case Hold_Result::Busy: log_line(t, game_folder_busy_text(game, folder_holder(game))); break;
        case Hold_Result::Refused: log_line(t, game_folder_refused_text(game, err)); break;
    }
    t.failed.store(1);
    return false;
}
