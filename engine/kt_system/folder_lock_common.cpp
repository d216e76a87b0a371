/*
 * Gives Folder_Lock its destructor and move assignment, both letting go of what this lock holds
 * through folder_lock_release before it ends or takes over another's.
 */
#include "engine/kt_system/folder_lock.h"

Folder_Lock::~Folder_Lock() { folder_lock_release(*this); }

Folder_Lock& Folder_Lock::operator=(Folder_Lock&& other) noexcept {
    if (this != &other) {
        // Released first, or the folder this lock held would stay locked after its handles are
        // overwritten.
        folder_lock_release(*this);
        handle = other.handle;
        file = std::move(other.file);
        file_handle = other.file_handle;
        folder = other.folder;
        path_mutex = other.path_mutex;
        // Emptied to -1, so the moved-from lock's destructor lets go of nothing.
        other.handle = -1;
        other.file.clear();
        other.file_handle = -1;
        other.folder = -1;
        other.path_mutex = -1;
    }
    return *this;
}
