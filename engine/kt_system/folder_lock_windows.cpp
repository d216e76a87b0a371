#include "engine/kt_system/folder_lock.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/kt_system/win_util.h"

namespace {

// The folder's path made absolute as the system makes it ("." and ".."
// parts resolved, "/" read as "\").
std::wstring full_path(std::string_view folder) {
    std::wstring given = wide_z(folder, true);
    DWORD need = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (need == 0) return given;
    std::vector<wchar_t> buf(need + 1);
    DWORD got = GetFullPathNameW(given.c_str(), DWORD(buf.size()), buf.data(), nullptr);
    if (got == 0 || got >= buf.size()) return given;
    return std::wstring(buf.data(), got);
}

// The full path as Windows compares it: "\" between its parts, no separator
// at the end but a root's, in capitals.
std::wstring folded(std::wstring full) {
    for (wchar_t& c : full) {
        if (c == L'/') c = L'\\';
    }
    while (full.size() > 1 && full.back() == L'\\' && !(full.size() == 3 && full[1] == L':')) full.pop_back();
    if (!full.empty()) CharUpperBuffW(full.data(), DWORD(full.size()));
    return full;
}

// In the global namespace: a folder is the same folder for every session on
// the machine -- a game folder that two Windows users share (one store
// library), a data folder its user reaches from a second session. A mutex
// another user made is one this process may not open: busy
// (folder_lock_take).
constexpr const wchar_t* name_start = L"Global\\Quillmarsh-folder-";

// The folder's identity, which every spelling of it shares -- another drive
// letter for the same place (a mapped or substituted drive, wine's Z:), a
// junction or link on the way, a short 8.3 name, "\\?\" forms: its volume's
// serial number and its file id on that volume, from the folder itself
// (links followed). False where the system gives none: a folder that is not
// there or cannot be opened, a file system that numbers nothing (0).
// `folder` gets the folder open, for the holder to keep while it holds: an
// id is given again once its folder is deleted and closed (wine's id is
// the inode), and a folder kept open keeps its id to itself. It is opened
// without leave to delete, as a Windows program's open folder commonly is:
// while held, the folder can be neither renamed nor deleted (the system
// says it is in use), so no launcher started on its old path runs beside
// the holder, and the holder never writes by a path that has moved. What
// lies in it may still be read, written, renamed and deleted.
bool identity_name(const std::wstring& full, std::wstring& name, Win_Handle& folder) {
    Win_Handle h(CreateFileW(wide_path_z(narrow(full)).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                             nullptr));
    if (!h.valid()) return false;
    uint64_t volume = 0, id_high = 0, id_low = 0;
    // The 128-bit id where the system has it (ReFS numbers files beyond 64
    // bits); the 64-bit index otherwise.
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(h.h, FileIdInfo, &id, sizeof id)) {
        volume = id.VolumeSerialNumber;
        std::memcpy(&id_low, id.FileId.Identifier, 8);
        std::memcpy(&id_high, id.FileId.Identifier + 8, 8);
    } else {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(h.h, &info)) {
            volume = info.dwVolumeSerialNumber;
            id_low = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        }
    }
    if (volume == 0 || (id_high == 0 && id_low == 0)) return false;
    std::swap(folder.h, h.h);
    wchar_t text[96];
    std::swprintf(text, 96, L"%lsid-%016llx-%016llx%016llx", name_start, static_cast<unsigned long long>(volume),
                  static_cast<unsigned long long>(id_high), static_cast<unsigned long long>(id_low));
    name = text;
    return true;
}

// The mutex's name from the folder's path, for a folder the system gives no
// identity for (one not made yet). A mutex name holds no "\" after its
// namespace and at most MAX_PATH characters: the folded path is named by its
// 64-bit FNV-1a hash.
std::wstring path_name(const std::wstring& full) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (wchar_t c : folded(full)) {
        for (int i = 0; i < 2; i++) {
            h ^= uint64_t((uint16_t(c) >> (8 * i)) & 0xFF);
            h *= 0x100000001b3ull;
        }
    }
    wchar_t text[64];
    std::swprintf(text, 64, L"%ls%016llx", name_start, static_cast<unsigned long long>(h));
    return text;
}

// Makes the mutex of this name unless a holder has it. Busy when one has
// (one made by a holder the system does not let this process open
// included); Failed with the system's reason when none can be made.
Folder_Lock_Result make_mutex(const std::wstring& name, HANDLE& h, std::string* err) {
    h = CreateMutexW(nullptr, FALSE, name.c_str());
    const DWORD code = GetLastError();
    if (!h) {
        if (code == ERROR_ACCESS_DENIED) return Folder_Lock_Result::Busy;
        if (err) *err = win_error_text(code);
        return Folder_Lock_Result::Failed;
    }
    if (code == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        h = nullptr;
        return Folder_Lock_Result::Busy;
    }
    return Folder_Lock_Result::Held;
}

}  // namespace

Folder_Lock_Result folder_lock_take(Folder_Lock& lock, std::string_view folder, std::string* err) {
    folder_lock_release(lock);
    const std::wstring full = full_path(folder);
    const std::wstring by_path = path_name(full);
    std::wstring name;
    Win_Handle folder_handle(INVALID_HANDLE_VALUE);
    const bool identified = identity_name(full, name, folder_handle);
    if (!identified) name = by_path;
    // Not inherited by child programs: a mutex lives exactly as long as the
    // holder keeps its handle, and the system closes it when the process
    // ends. The folder's own by its identity and by the path it was taken
    // by: a holder that took the folder by this path before it was made, or
    // holds the folder that stood here before it was renamed or deleted,
    // still has it.
    HANDLE h = nullptr, by_path_h = nullptr;
    Folder_Lock_Result r = make_mutex(name, h, err);
    if (r == Folder_Lock_Result::Held && identified) {
        r = make_mutex(by_path, by_path_h, err);
        if (r != Folder_Lock_Result::Held) CloseHandle(h);
    }
    if (r != Folder_Lock_Result::Held) return r;
    lock.handle = reinterpret_cast<intptr_t>(h);
    if (by_path_h) lock.path_mutex = reinterpret_cast<intptr_t>(by_path_h);
    // Kept open while held (identity_name).
    if (identified) lock.folder = reinterpret_cast<intptr_t>(std::exchange(folder_handle.h, INVALID_HANDLE_VALUE));
    return Folder_Lock_Result::Held;
}

void folder_lock_release(Folder_Lock& lock) {
    if (lock.handle == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
    lock.handle = -1;
    if (lock.folder != -1) CloseHandle(reinterpret_cast<HANDLE>(lock.folder));
    lock.folder = -1;
    if (lock.path_mutex != -1) CloseHandle(reinterpret_cast<HANDLE>(lock.path_mutex));
    lock.path_mutex = -1;
}
