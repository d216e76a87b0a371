// The holder of a folder on Windows: the lock is a mutex whose name only
// this program makes, so its holder is another launcher; which process has
// it open the system does not tell.
#include "engine/kt_system/folder_lock.h"

bool folder_lock_holder(std::string_view, Folder_Lock_Holder& holder) {
    holder = {};
    holder.same_program = true;
    return true;
}
