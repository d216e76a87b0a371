#include "engine/kt_system/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

Folder_Lock_Result folder_lock_take(Folder_Lock& lock, std::string_view folder, std::string* err) {
    folder_lock_release(lock);
    // Close-on-exec: a program the launcher starts must not keep the folder
    // held after the launcher has gone. (The launcher's own child processes
    // close every descriptor they do not need before they exec.)
    int fd = open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = std::strerror(errno);
        return Folder_Lock_Result::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        close(fd);
        if (code == EWOULDBLOCK) return Folder_Lock_Result::Busy;
        if (err) *err = std::strerror(code);
        return Folder_Lock_Result::Failed;
    }
    lock.handle = fd;
    return Folder_Lock_Result::Held;
}

void folder_lock_release(Folder_Lock& lock) {
    if (lock.handle == -1) return;
    close(static_cast<int>(lock.handle));   // the lock goes with the last descriptor of it
    lock.handle = -1;
}
