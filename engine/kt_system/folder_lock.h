// A folder held by one holder at a time, against every other process and
// every other holder in this one. The system lets go of it when the process
// ends, however it ends (a kill, a crash, a power cut).
//
// Linux: flock on the folder itself, opened read-only and never passed on
// to a child program, so the same folder reached by any spelling (a link,
// "./", a trailing "/") is the same lock. Beside it the holder puts a lock
// file in the folder (folder_lock_file_name) that names it: its process,
// start time, computer and program. Where the file system gives no flock (a
// network home without a lock service answers ENOLCK, as it may for one
// computer and not for another on the same home), the lock file alone
// holds, so every launcher sees every holder by one or the other. The file
// is made whole under a name of the holder's own and linked into place, so
// only one holder can make it; kept open and deleted when the holder lets
// go; taken over once the process it names has gone (a kill) or does not
// have it open (the folder was copied while it ran), by one taker alone. One
// naming another computer, or one this user may not read, is never taken
// over: whether that holder still runs cannot be known from here, so the
// holder says which file it is (folder_lock_holder) for the player to
// delete once no launcher runs there. What stands at the lock file's place
// and is no file (a folder, a link, a FIFO) makes a folder without flock
// one that cannot be locked, and the reason names it.
//
// Windows: a named mutex of the machine (every session, every user) whose
// name is made from the folder's identity (its volume and file id), which
// every spelling shares -- another drive letter, a junction, an 8.3 name;
// where the system gives none (a folder not made yet) from its full path as
// Windows compares paths (case-folded, "/" read as "\"). The holder has the
// mutex of that path too, so a folder that comes to stand at the path while
// it holds (one made there after the held one was renamed or deleted) is
// held as well. A mutex exists as long as a holder has it open; so does the
// holder's handle on the folder, opened without leave to delete, so that
// the folder can be neither renamed nor deleted while held (as any Windows
// program's open folder; wine lets both be done) and never hands its id,
// and the hold, to a new one.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

enum class Folder_Lock_Result {
    Held,     // this holder has it now
    Busy,     // another holder has it
    Failed,   // the system cannot lock there (no such folder, no locks on that file system); `err` says why
};

// The lock file's name, in the folder it holds.
inline constexpr std::string_view folder_lock_file_name = ".quillmarsh.lock";

// Owns the lock while held; released when it goes out of scope.
struct Folder_Lock {
    intptr_t handle = -1;   // the flock's folder or, where the system gives no lock, the lock file (Linux), or
                            // the mutex (Windows); -1 when not held
    std::string file;       // Linux: the lock file this holder put in place; empty when it could put none
    intptr_t file_handle = -1;   // Linux: that lock file, open, where `handle` is the folder
    intptr_t folder = -1;   // Windows: the folder, open while held so that its id stays its own
    intptr_t path_mutex = -1;   // Windows: the mutex of the path it was taken by, beside the one of its id

    Folder_Lock() = default;
    ~Folder_Lock();
    Folder_Lock(Folder_Lock&& other) noexcept
        : handle(other.handle), file(std::move(other.file)), file_handle(other.file_handle), folder(other.folder),
          path_mutex(other.path_mutex) {
        other.handle = -1;
        other.file.clear();
        other.file_handle = -1;
        other.folder = -1;
        other.path_mutex = -1;
    }
    Folder_Lock& operator=(Folder_Lock&& other) noexcept;
    Folder_Lock(const Folder_Lock&) = delete;
    Folder_Lock& operator=(const Folder_Lock&) = delete;
};

// Takes the folder without waiting; a lock already held by `lock` is let go
// first.
Folder_Lock_Result folder_lock_take(Folder_Lock& lock, std::string_view folder, std::string* err = nullptr);
void folder_lock_release(Folder_Lock& lock);
inline bool folder_lock_held(const Folder_Lock& lock) { return lock.handle != -1; }

// Who holds a folder another holder has, as far as the system tells.
struct Folder_Lock_Holder {
    int64_t process = 0;         // its process id; 0 when not known
    std::string program;         // its program's name; empty when not known
    std::string host;            // the computer it runs on, when that is not this one
    bool same_program = false;   // a process of this program (another copy or install of it)
    std::string lock_file;       // the lock file that names it; empty when the system's lock did
    bool unreadable = false;     // a lock file stands there that this user may not read: its holder is not known
};
// Names the holder of `folder`, as found now. False when the system does not
// tell (the holder may have gone meanwhile). Linux: the lock file's holder
// (or the lock file alone, where this user may not read it), or the process
// that /proc/locks gives for the folder's flock (only when it has the folder
// open). Windows: the mutex is only ever made by this program, whose process
// it does not tell.
bool folder_lock_holder(std::string_view folder, Folder_Lock_Holder& holder);

// Tests (Linux): the file system's lock refused everywhere in this process,
// as where it has none (ENOLCK), so that the lock file is what holds.
void folder_lock_refuse_system_lock(bool refuse);
