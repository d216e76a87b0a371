// The folder lock's file from any bytes, as a launcher finds it where the
// file system gives no flock (so the file alone decides), "@H" standing for
// this computer's name and "@P" for this process's id (so that live and
// stale holders of this computer come up): a take ends Held, Busy or
// Failed; a Busy or Failed one leaves the file as it was; a Held one has put
// this process's own file in place, and its release leaves none of the
// lock's files that a holder of this computer that has gone left; the
// holder is named without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/kt_system/child.h"
#include "engine/kt_system/folder_lock.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "fuzz/fuzz_folder.h"

namespace {

std::string folder, host;

std::string replaced(std::string_view in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '@' && i + 1 < in.size() && (in[i + 1] == 'H' || in[i + 1] == 'P')) {
            out += in[i + 1] == 'H' ? host : std::to_string(process_own_id());
            ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

void clear_lock_files() {
    std::vector<Dir_Entry> entries;
    fs_list(folder, entries);
    for (const Dir_Entry& e : entries)
        if (e.name.starts_with(folder_lock_file_name)) fs_remove_tree(path_join({folder, e.name}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = fuzz_folder("lock_file");
    fs_read("/proc/sys/kernel/hostname", host);
    while (!host.empty() && host.back() == '\n') host.pop_back();
    folder_lock_refuse_system_lock(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = replaced(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string file = path_join({folder, std::string(folder_lock_file_name)});
    clear_lock_files();
    if (!fs_write(file, text)) std::abort();

    Folder_Lock_Holder holder;
    if (folder_lock_holder(folder, holder) && !holder.unreadable && holder.process <= 0) std::abort();
    Folder_Lock lock;
    std::string err;
    const Folder_Lock_Result r = folder_lock_take(lock, folder, &err);
    std::string now;
    fs_read(file, now);
    switch (r) {
    case Folder_Lock_Result::Held: {
        if (!folder_lock_held(lock)) std::abort();
        if (now.find("pid " + std::to_string(process_own_id()) + "\n") != 0) std::abort();
        folder_lock_release(lock);
        std::vector<Dir_Entry> left;
        fs_list(folder, left);
        for (const Dir_Entry& e : left)
            if (e.name == folder_lock_file_name) std::abort();
        break;
    }
    case Folder_Lock_Result::Busy:
    case Folder_Lock_Result::Failed:
        if (folder_lock_held(lock) || now != text) std::abort();
        if (r == Folder_Lock_Result::Failed && err.empty()) std::abort();
        break;
    }
    return 0;
}
