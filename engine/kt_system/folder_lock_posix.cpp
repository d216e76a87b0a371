// The folder lock on Linux: flock on the folder, with the lock file beside
// it (folder_lock_file_posix.cpp), or the lock file alone where the file
// system gives no flock.
#include "engine/kt_system/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "engine/kt_system/folder_lock_file.h"

namespace {

std::atomic<bool> system_lock_refused{false};

// The lock file alone holds the folder.
Folder_Lock_Result take_by_file(Folder_Lock& lock, const std::string& folder, std::string* err) {
    Lock_File_Take t = lock_file_take(folder);
    if (t.result == Folder_Lock_Result::Held) {
        lock.handle = t.fd;
        lock.file = t.file;
    } else if (t.result == Folder_Lock_Result::Failed && err) {
        *err = t.err;
    }
    return t.result;
}

}  // namespace

void folder_lock_refuse_system_lock(bool refuse) { system_lock_refused.store(refuse); }

Folder_Lock_Result folder_lock_take(Folder_Lock& lock, std::string_view folder, std::string* err) {
    folder_lock_release(lock);
    const std::string path(folder);
    // Close-on-exec: a program the launcher starts must not keep the folder
    // held after the launcher has gone. (The launcher's own child processes
    // close every descriptor they do not need before they exec.)
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        // A folder that is there but cannot be opened may still take a
        // lock file.
        if (code == EACCES || code == EPERM) return take_by_file(lock, path, err);
        if (err) *err = std::strerror(code);
        return Folder_Lock_Result::Failed;
    }
    int code = 0;
    if (system_lock_refused.load()) {
        code = ENOLCK;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        code = errno;
    }
    if (code == EWOULDBLOCK) {
        close(fd);
        return Folder_Lock_Result::Busy;
    }
    if (code != 0) {
        // No lock from the file system there: the lock file.
        close(fd);
        return take_by_file(lock, path, err);
    }
    // The lock file too, for a launcher that finds no flock on the same
    // folder (another computer on a network home) to see this holder, and
    // one that holds by it to be seen here. One whose holder has gone is
    // taken over. Where none can be put in place (what stands there is no
    // file, the folder cannot be written), the flock holds alone.
    Lock_File_Take t = lock_file_take(path);
    if (t.result == Folder_Lock_Result::Busy) {
        close(fd);
        return Folder_Lock_Result::Busy;
    }
    lock.handle = fd;
    if (t.result == Folder_Lock_Result::Held) {
        lock.file = t.file;
        lock.file_handle = t.fd;
    }
    return Folder_Lock_Result::Held;
}

void folder_lock_release(Folder_Lock& lock) {
    if (lock.handle == -1) return;
    const int fd = static_cast<int>(lock.handle);
    const int file_fd = lock.file_handle != -1 ? static_cast<int>(lock.file_handle) : fd;
    // The lock file goes first, when it is still the one this holder put in
    // place; then the flock, with the last descriptor of it.
    if (!lock.file.empty()) lock_file_release(lock.file, file_fd);
    if (lock.file_handle != -1) close(static_cast<int>(lock.file_handle));
    close(fd);
    lock.handle = -1;
    lock.file_handle = -1;
    lock.file.clear();
}
