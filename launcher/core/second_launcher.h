// What a launcher says when a folder it must hold is another's: a second
// launcher on a data folder that is held (a command-line mode's line, the
// window's box), a task on a game folder that is held, and a folder that
// cannot be held at all. The holder is named when the system tells who it
// is: another launcher, or the program that locks the folder. A lock file
// that names a launcher on another computer, or that this user may not
// read, is named with its path: whether its holder still works cannot be
// known from here, and deleting it once no launcher runs there is the way
// out.
#pragma once
#include <string>
#include <string_view>

#include "engine/kt_system/folder_lock.h"

// Who holds `folder` now; not `known` when the system does not tell.
struct Folder_Holder {
    bool known = false;
    Folder_Lock_Holder who;
};
Folder_Holder folder_holder(std::string_view folder);
// The holder is a launcher on this computer (whose window a second one may
// bring forward).
bool a_launcher_here(const Folder_Holder& holder);

// A command-line mode's one line (English, as the command line's texts are).
std::string data_folder_busy_line(std::string_view data_folder, const Folder_Holder& holder);
// The window's box, in the player's language. Nothing about a window: the
// holder may be a command-line run, or no launcher at all.
std::string data_folder_busy_box(std::string_view data_folder, const Folder_Holder& holder);
// A data folder that cannot be held: what this run leaves alone there.
std::string data_folder_refused_line(std::string_view data_folder, std::string_view why);

// A task's sentence when it cannot work in the game folder, naming its
// holder as the data folder's line does.
std::string game_folder_busy_text(std::string_view folder, const Folder_Holder& holder);
std::string game_folder_refused_text(std::string_view folder, std::string_view why);
