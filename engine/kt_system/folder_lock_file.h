// The lock file of a folder (Linux; folder_lock.h says what it is for): its
// protocol -- made whole, linked into place, claimed and taken over from a
// holder that has gone -- and the holder it names. Used only by the folder
// lock's own files.
#pragma once
#include <string>

#include "engine/kt_system/folder_lock.h"

struct Lock_File_Take {
    Folder_Lock_Result result = Folder_Lock_Result::Failed;
    int fd = -1;       // Held: the lock file put in place, open
    std::string file;  // Held: its path
    std::string err;   // Failed: why; what stands in the way is named with the way out
};
// Puts this process's lock file in place in `folder`, taking over one whose
// holder has gone. Busy while a holder may be working there: one that runs
// on this computer, one on another computer, one that this user may not
// read, one being made at this moment, or another taker at work.
Lock_File_Take lock_file_take(const std::string& folder);
// Deletes the lock file at `file` when it is still the one open at `fd`
// (which stays open).
void lock_file_release(const std::string& file, int fd);
// The holder the lock file of `folder` names; false when it names none (no
// file, one whose holder has gone, one still being made).
bool lock_file_holder(const std::string& folder, Folder_Lock_Holder& holder);
// This program's file name, as a lock file gives its holder's.
std::string lock_file_own_program();
