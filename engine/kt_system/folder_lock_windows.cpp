#include "engine/kt_system/folder_lock.h"

#include <cstdio>
#include <vector>

#include "engine/kt_system/win_util.h"

namespace {

// The folder's full path as Windows compares it: absolute, "\" between its
// parts, no separator at the end but a root's, in capitals.
std::wstring folded(std::string_view folder) {
    std::wstring given = wide_z(folder, true);
    DWORD need = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::wstring full = given;
    if (need > 0) {
        std::vector<wchar_t> buf(need + 1);
        DWORD got = GetFullPathNameW(given.c_str(), DWORD(buf.size()), buf.data(), nullptr);
        if (got > 0 && got < buf.size()) full.assign(buf.data(), got);
    }
    for (wchar_t& c : full) {
        if (c == L'/') c = L'\\';
    }
    while (full.size() > 1 && full.back() == L'\\' && !(full.size() == 3 && full[1] == L':')) full.pop_back();
    if (!full.empty()) CharUpperBuffW(full.data(), DWORD(full.size()));
    return full;
}

// A mutex name holds no "\" after its namespace and at most MAX_PATH
// characters: the folded path is named by its 64-bit FNV-1a hash.
std::wstring mutex_name(std::string_view folder) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (wchar_t c : folded(folder)) {
        for (int i = 0; i < 2; i++) {
            h ^= uint64_t((uint16_t(c) >> (8 * i)) & 0xFF);
            h *= 0x100000001b3ull;
        }
    }
    // In the global namespace: a folder is the same folder for every
    // session on the machine -- a game folder that two Windows users share
    // (one store library), a data folder its user reaches from a second
    // session. A mutex another user made is one this process may not open:
    // busy (folder_lock_take).
    wchar_t name[64];
    std::swprintf(name, 64, L"Global\\Quillmarsh-folder-%016llx", static_cast<unsigned long long>(h));
    return name;
}

}  // namespace

Folder_Lock_Result folder_lock_take(Folder_Lock& lock, std::string_view folder, std::string* err) {
    folder_lock_release(lock);
    // Not inherited by child programs: the mutex lives exactly as long as
    // the holder keeps its handle, and the system closes it when the
    // process ends.
    HANDLE h = CreateMutexW(nullptr, FALSE, mutex_name(folder).c_str());
    DWORD code = GetLastError();
    if (!h) {
        // Made by a holder the system does not let this process open.
        if (code == ERROR_ACCESS_DENIED) return Folder_Lock_Result::Busy;
        if (err) *err = win_error_text(code);
        return Folder_Lock_Result::Failed;
    }
    if (code == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return Folder_Lock_Result::Busy;
    }
    lock.handle = reinterpret_cast<intptr_t>(h);
    return Folder_Lock_Result::Held;
}

void folder_lock_release(Folder_Lock& lock) {
    if (lock.handle == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
    lock.handle = -1;
}
