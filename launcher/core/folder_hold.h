// One launcher at a time. The data folder is held for the whole run from the
// moment it exists, before anything in it is read back, written or settled;
// a second launcher on the same data folder stops before it touches
// anything. A task that writes into the game folder holds that folder too,
// so that two launcher installs (two data folders) sharing one game never
// mix their work there. The system lets go of both when the process ends,
// however it ends (engine/kt_system/folder_lock.h).
//
// What the launcher settles from its record of the folders it made
// (made_folders.h), Clear Cache and the compiler probe work only where this
// process holds: folder_held_for answers that. A lock the system refuses is
// no hold: what needs one is then not done. What a launcher says when a
// folder is another's is in second_launcher.h.
#pragma once
#include <string>
#include <string_view>

#include "engine/kt_system/folder_lock.h"
#include "launcher/core/second_launcher.h"

struct Task;

enum class Hold_Result {
    Held,        // this process has it
    Busy,        // another process has it (another launcher, or a program that locks it)
    Unguarded,   // there is no such folder, so nothing of another launcher's there either: the
                 // process goes on as the only launcher it can know of
    Refused,     // the folder is there, but neither the system's lock nor a lock file can be had:
                 // the process goes on, and what needs the hold (folder_held_for) is not done there
};

// Start-up, once the data folder exists: holds it for the rest of the run.
// Called again (tests) for another data folder, it lets the one held before
// go first. `err` gets the system's reason for Unguarded and Refused.
Hold_Result data_folder_hold(std::string* err = nullptr);
// The data folder is this process's: held, or unguarded.
bool data_folder_held();
// Lets go of the data folder's hold, before the folder itself goes (a
// folder's identity may be given to a new folder once it is deleted).
void data_folder_release();

// A game folder held while this lives. Holds of one folder in one process
// nest: the folder is let go with the last of them.
struct Game_Hold {
    std::string folder;   // empty while nothing is held
    Game_Hold() = default;
    ~Game_Hold();
    Game_Hold(const Game_Hold&) = delete;
    Game_Hold& operator=(const Game_Hold&) = delete;
};
Hold_Result game_folder_hold(Game_Hold& hold, std::string_view folder, std::string* err = nullptr);

// The path is the data folder or lies in it while the process holds it, or
// lies in a game folder the process holds. Paths compare as the system
// compares them (on Windows without regard to case or slash direction).
bool folder_held_for(std::string_view path);

// For a task that writes into the game folder of the settings: holds it for
// the life of `hold`. False when another launcher works there or the folder
// cannot be held (Refused): the task's log then says so in one sentence and
// the task is failed. True when no game folder is set or it is not there
// (the task says what it misses).
bool task_hold_game_folder(Task& t, Game_Hold& hold);
