// A folder held by one holder at a time, against every other process and
// every other holder in this one. The system lets go of it when the process
// ends, however it ends (a kill, a crash, a power cut), so no lock is ever
// left behind to be cleared by hand.
//
// Linux: flock on the folder itself, opened read-only and never passed on
// to a child program, so the same folder reached by any spelling (a link,
// "./", a trailing "/") is the same lock. Windows: a named mutex of the
// machine (every session, every user) whose name is made from the folder's
// identity (its volume and file id), which every spelling shares -- another
// drive letter, a junction, an 8.3 name; where the system gives none (a
// folder not made yet) from its full path as Windows compares paths
// (case-folded, "/" read as "\"). The mutex exists as long as a holder has
// it open.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

enum class Folder_Lock_Result {
    Held,     // this holder has it now
    Busy,     // another holder has it
    Failed,   // the system cannot lock there (no such folder, no locks on that file system); `err` says why
};

// Owns the lock while held; released when it goes out of scope.
struct Folder_Lock {
    intptr_t handle = -1;   // the folder's descriptor (Linux) or the mutex (Windows); -1 when not held

    Folder_Lock() = default;
    ~Folder_Lock();
    Folder_Lock(Folder_Lock&& other) noexcept : handle(other.handle) { other.handle = -1; }
    Folder_Lock& operator=(Folder_Lock&& other) noexcept;
    Folder_Lock(const Folder_Lock&) = delete;
    Folder_Lock& operator=(const Folder_Lock&) = delete;
};

// Takes the folder without waiting; a lock already held by `lock` is let go
// first.
Folder_Lock_Result folder_lock_take(Folder_Lock& lock, std::string_view folder, std::string* err = nullptr);
void folder_lock_release(Folder_Lock& lock);
inline bool folder_lock_held(const Folder_Lock& lock) { return lock.handle != -1; }
