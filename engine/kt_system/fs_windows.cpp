// Files and folders on Windows. Paths arrive as UTF-8 and become UTF-16
// only at the system call.
#include "engine/kt_system/fs.h"

#include "engine/kt_system/win_util.h"

#include <atomic>

namespace {

// Always answers false, so a caller can write `return fail(err, code)`; with a null `err` the text
// is dropped and only the false remains.
bool fail(std::string* err, DWORD code) {
    if (err) *err = win_error_text(code);
    return false;
}

// GetLastError must be read before any other system call, since the next call may overwrite it.
bool fail_last(std::string* err) { return fail(err, GetLastError()); }

// The text is moved in, so callers can pass a temporary without a copy.
bool fail_text(std::string* err, std::string text) {
    if (err) *err = std::move(text);
    return false;
}

// Both separators count, because a UTF-8 path may use either form until the system call.
bool is_sep(char c) { return c == '/' || c == '\\'; }

// ERROR_PATH_NOT_FOUND comes back when a parent folder is missing, so both codes mean that nothing
// is there.
bool is_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Example: high 1 and low 5 give 4294967301 (1 << 32, plus 5).
uint64_t join64(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// Length of "server\share\" at the start of a UNC path's remainder.
size_t share_length(std::string_view p) {
    // Stops just past the second separator. For "server\share\dir", the separators at 6 and 12
    // give 13, which is the length of "server\share\"; with fewer than two separators the whole
    // string counts.
    size_t i = 0;
    for (int parts = 0; i < p.size() && parts < 2; ++i) {
        if (is_sep(p[i])) ++parts;
    }
    return i;
}

// Length of the part of a path that names a root and cannot be created:
// "C:\", "C:", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\", "\".
size_t root_length(std::string_view p) {
    // The literal is the four characters `\\?\`. The rest is measured again, so "\\?\C:\x" gives 4
    // + 3 = 7.
    if (p.size() >= 4 && p.substr(0, 4) == "\\\\?\\") {
        std::string_view rest = p.substr(4);
        if (rest.size() >= 4 && (rest.substr(0, 4) == "UNC\\" || rest.substr(0, 4) == "unc\\")) {
            // The 8 covers `\\?\` and "UNC\". For "\\?\UNC\srv\sh\x" this gives 8 + 7 = 15.
            return 8 + share_length(rest.substr(4));
        }
        return 4 + root_length(rest);
    }
    // A drive letter gives 3 with a separator ("C:\") and 2 without ("C:"), because "C:" alone is
    // a relative path on that drive.
    if (p.size() >= 2 && p[1] == ':') return p.size() >= 3 && is_sep(p[2]) ? 3 : 2;
    // "\\server\share\dir" gives 2 + 13 = 15.
    if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) return 2 + share_length(p.substr(2));
    if (!p.empty() && is_sep(p[0])) return 1;
    return 0;
}

// Replaces `p` by its parent folder; false when there is none.
bool to_parent(std::string& p) {
    // The root is never cut, so "C:\" stays "C:\" and has no parent. Example: "C:\a\b\" loses its
    // trailing separator, is cut after "C:\a\", and becomes "C:\a".
    size_t root = root_length(p);
    while (p.size() > root && is_sep(p.back())) p.pop_back();
    // A bare root, an empty string or "." has no parent, and this is what ends the upward walk in
    // fs_free_space.
    if (p.size() <= root || p == ".") return false;
    // Walks back to the character just after the last separator that lies past the root.
    size_t cut = p.size();
    while (cut > root && !is_sep(p[cut - 1])) --cut;
    // A relative name with no separator, such as "a", has the current folder as its parent.
    if (cut == 0) {
        p = ".";
    } else {
        // "C:\a" is cut to "C:\", and the strip below keeps the root's own separator.
        p.resize(cut);
        while (p.size() > root && is_sep(p.back())) p.pop_back();
    }
    return true;
}

// The path of a folder's entry, with one separator between.
std::string child_path(std::string_view dir, const wchar_t* name) {
    // A separator is added only when `dir` does not already end in one, so "C:\" and "C:\x\" do
    // not gain a doubled separator.
    std::string out(dir);
    if (!out.empty() && !is_sep(out.back())) out.push_back('\\');
    out += narrow(name, wcslen(name));
    return out;
}

// Matches exactly "." and "..", which every listing skips. Names such as "..a" pass through as
// entries.
bool is_dot_name(const wchar_t* n) { return n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0)); }

// Opens a folder listing. An empty drive root answers ERROR_FILE_NOT_FOUND
// (it has no "." entry).
HANDLE find_first(std::string_view dir, WIN32_FIND_DATAW& fd) {
    // The pattern is "dir\*". FindExInfoBasic leaves out short names, and LARGE_FETCH asks for
    // entries in bigger batches.
    std::string pattern(dir);
    if (!pattern.empty() && !is_sep(pattern.back())) pattern.push_back('\\');
    pattern.push_back('*');
    return FindFirstFileExW(wide_path_z(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                            FIND_FIRST_EX_LARGE_FETCH);
}

// Status with links followed: the attributes of what a link points to.
bool stat_followed(std::string_view path, bool& is_dir, int64_t& mtime) {
    // Without a reparse point, the attributes call already describes the entry itself.
    std::wstring w = wide_path_z(path);
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &a)) return false;
    if (!(a.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        is_dir = (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        mtime = filetime_ns(a.ftLastWriteTime);
        return true;
    }
    // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows the link to its target.
    // BACKUP_SEMANTICS is needed for the open to accept a folder. A link whose target is gone
    // fails the open, so the whole call returns false.
    Win_Handle h(CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h.h, &info)) return false;
    is_dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    mtime = filetime_ns(info.ftLastWriteTime);
    return true;
}

// `full`: the test seam's full disk, which refuses any data.
bool write_all(HANDLE h, const char* data, size_t size, std::string* err, bool full) {
    // The test seam refuses before anything is written, so the file is left created but empty.
    if (full && size > 0) return fail(err, ERROR_DISK_FULL);
    while (size > 0) {
        // WriteFile takes a DWORD count, so each call writes at most 1 GiB. A partial write just
        // moves the start forward for the next call.
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(h, data, chunk, &done, nullptr)) return fail_last(err);
        data += done;
        size -= done;
    }
    return true;
}

// The handle is taken out of `f` before closing, so `f` then holds INVALID_HANDLE_VALUE, and a
// failed close, which can report a late write error, is returned here.
bool close_written(Win_Handle& f, std::string* err) {
    HANDLE h = f.h;
    f.h = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return fail_last(err);
    return true;
}

// Deletes a file; a read-only one loses that attribute first.
bool delete_file(const std::wstring& w, DWORD attrs, std::string* err) {
    // A file that is already gone counts as deleted.
    if (DeleteFileW(w.c_str())) return true;
    DWORD code = GetLastError();
    if (is_missing(code)) return true;
    // Only an access denial on an entry found read-only is retried, after the attribute is
    // cleared. `attrs` is the state seen earlier, not read again.
    if (code == ERROR_ACCESS_DENIED && (attrs & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(w.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
        if (DeleteFileW(w.c_str())) return true;
        code = GetLastError();
    }
    return fail(err, code);
}

// Removes one entry with the attributes it was found with. A reparse point
// (symbolic link, junction) is removed itself and never entered.
bool remove_entry(const std::string& path, DWORD attrs, std::string* err) {
    // Non-folders go to delete_file. A folder link skips the listing below and is removed as an
    // entry by RemoveDirectoryW.
    std::wstring w = wide_path_z(path);
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return delete_file(w, attrs, err);
    if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW fd;
        HANDLE find = find_first(path, fd);
        // An empty or vanished folder yields no listing, and the code goes straight on to removing
        // the folder itself.
        if (find == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            if (code != ERROR_FILE_NOT_FOUND && !is_missing(code)) return fail(err, code);
        } else {
            // Depth first, the loop stops at the first child that fails, and that child's error
            // text is kept.
            bool ok = true;
            do {
                if (is_dot_name(fd.cFileName)) continue;
                ok = remove_entry(child_path(path, fd.cFileName), fd.dwFileAttributes, err);
            } while (ok && FindNextFileW(find, &fd));
            // The last error is read before FindClose, which could change it. After a child's
            // failure its own error is the one reported.
            DWORD code = ok ? GetLastError() : ERROR_SUCCESS;
            FindClose(find);
            if (!ok) return false;
            if (code != ERROR_NO_MORE_FILES) return fail(err, code);
        }
    }
    // The folder is removed once its contents are gone. If it is missing by now, that counts as
    // done.
    if (RemoveDirectoryW(w.c_str())) return true;
    DWORD code = GetLastError();
    if (is_missing(code)) return true;
    if (code == ERROR_ACCESS_DENIED && (attrs & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(w.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
        if (RemoveDirectoryW(w.c_str())) return true;
        code = GetLastError();
    }
    return fail(err, code);
}

}  // namespace

// Each call in the process draws a new serial, so threads that call at once get different names
// from fs_temp_name, which also gets the process id.
std::string fs_new_temp_name(std::string_view path) {
    static std::atomic<unsigned> serial{0};
    return fs_temp_name(path, GetCurrentProcessId(), serial++);
}

bool fs_stat(std::string_view path, File_Info& out) {
    // `out` is reset first, so a missing path leaves exists false and every other field zero.
    out = File_Info{};
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(wide_path_z(path).c_str(), GetFileExInfoStandard, &a)) return false;
    out.exists = true;
    // Links are not followed: a link to a folder reports is_link and not is_dir, and its size
    // comes from the link entry.
    out.is_link = (a.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    out.is_dir = (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !out.is_link;
    // Folders report size 0.
    out.size = out.is_dir ? 0 : join64(a.nFileSizeHigh, a.nFileSizeLow);
    out.mtime_ns = filetime_ns(a.ftLastWriteTime);
    return true;
}

// Follows links, so a link to a folder answers true.
bool fs_is_dir(std::string_view path) {
    bool is_dir = false;
    int64_t mtime = 0;
    return stat_followed(path, is_dir, mtime) && is_dir;
}

// Windows keeps no execute bit, so any existing entry that is not a folder, links followed,
// answers true.
bool fs_is_executable(std::string_view path) {
    bool is_dir = false;
    int64_t mtime = 0;
    return stat_followed(path, is_dir, mtime) && !is_dir;
}

int64_t fs_mtime(std::string_view path) {
    bool is_dir = false;
    int64_t mtime = 0;
    // A missing or unreadable path gives 0, which cannot be told apart from a real time of 0.
    if (!stat_followed(path, is_dir, mtime)) return 0;
    return mtime;
}

bool fs_read(std::string_view path, std::string& out, std::string* err, uint64_t limit) {
    out.clear();
    Win_Handle f(CreateFileW(wide_path_z(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // All sharing modes are allowed, so a file that others hold open for writing or deleting can
    // still be read.
    if (!f.valid()) return fail_last(err);
    // A pipe, a console or a device such as NUL is no file to read whole.
    if (GetFileType(f.h) != FILE_TYPE_DISK) return fail_text(err, fs_not_regular_text());
    LARGE_INTEGER size;
    if (!GetFileSizeEx(f.h, &size)) return fail_last(err);
    // A size already above `limit` is refused before any read. An empty file skips the reserve and
    // reads until EOF.
    if (size.QuadPart > 0 && static_cast<uint64_t>(size.QuadPart) > limit) return fail_text(err, fs_too_large_text(limit));
    if (size.QuadPart > 0) out.reserve(static_cast<size_t>(size.QuadPart));
    // The file may grow while it is read: the limit holds for the bytes read.
    char buf[65536];
    for (;;) {
        // `out.size()` never exceeds `limit` at this point, because the check below ends the loop
        // first, so the subtraction cannot wrap. Example: with limit 100 and nothing read, 101
        // bytes are asked for, and getting 101 means the file is too large.
        uint64_t room = limit - out.size();   // one byte more shows a larger file
        DWORD got = 0;
        if (!ReadFile(f.h, buf, room < sizeof buf ? static_cast<DWORD>(room) + 1 : DWORD(sizeof buf), &got, nullptr)) {
            out.clear();
            return fail_last(err);
        }
        // A read of zero bytes marks the end of the file.
        if (got == 0) break;
        out.append(buf, got);
        if (out.size() > limit) {
            out.clear();
            // The buffer is freed as well as emptied, since it may have been reserved for a large
            // size.
            out.shrink_to_fit();
            return fail_text(err, fs_too_large_text(limit));
        }
    }
    return true;
}

bool fs_read_at(std::string_view path, uint64_t offset, size_t count, std::string& out, std::string* err) {
    out.clear();
    Win_Handle f(CreateFileW(wide_path_z(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    // The same open and file-type check as fs_read, without the sequential hint.
    if (!f.valid()) return fail_last(err);
    if (GetFileType(f.h) != FILE_TYPE_DISK) return fail_text(err, fs_not_regular_text());
    // `out` is sized to `count` up front and shrunk to the bytes actually read, so reading past
    // the end gives a short result and still succeeds. A `count` of 0 gives an empty result once
    // the file opens.
    out.resize(count);
    size_t got = 0;
    while (got < count) {
        uint64_t at = offset + got;
        // Passing OVERLAPPED on this synchronous handle sets the read position for each call, so
        // there is no separate seek.
        OVERLAPPED ov = {};
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        size_t left = count - got;
        // Like write_all, each ReadFile asks for at most 1 GiB because its count is a DWORD.
        DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!ReadFile(f.h, out.data() + got, chunk, &n, &ov)) {
            DWORD code = GetLastError();
            // With an explicit offset, a read at or past the end fails with ERROR_HANDLE_EOF
            // instead of returning 0 bytes.
            if (code == ERROR_HANDLE_EOF) break;
            out.clear();
            return fail(err, code);
        }
        if (n == 0) break;
        got += n;
    }
    out.resize(got);
    return true;
}

namespace {

// The whole content of a file opened with `disposition` (CREATE_ALWAYS or
// CREATE_NEW).
bool write_whole(std::string_view path, std::string_view data, DWORD disposition, std::string* err) {
    // The test hook is asked first and can refuse the write with its own error text.
    if (fs_hook_refuses(path, err)) return false;
    // Others may read while the file is written, but may not write or delete it.
    Win_Handle f(CreateFileW(wide_path_z(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valid()) return fail_last(err);
    // The disk-full seam is looked up by target path.
    if (!write_all(f.h, data.data(), data.size(), err, fs_hook_disk_full(path))) return false;
    return close_written(f, err);
}

}  // namespace

bool fs_write(std::string_view path, std::string_view data, std::string* err) {
    // CREATE_ALWAYS truncates any existing file, and a crash part way through leaves it partly
    // written.
    return write_whole(path, data, CREATE_ALWAYS, err);
}

// CREATE_NEW fails on anything at the path, a link included, and never
// follows one.
bool fs_write_new(std::string_view path, std::string_view data, std::string* err) {
    // See the remark above: nothing at the path is overwritten.
    return write_whole(path, data, CREATE_NEW, err);
}

bool fs_write_private(std::string_view path, std::string_view data, std::string* err) {
    // On Windows this is the same as fs_write_atomic; no separate access rights are set here.
    return fs_write_atomic(path, data, err);
}

std::FILE* fs_open_write(std::string_view path, std::string* err) {
    if (fs_hook_refuses(path, err)) return nullptr;
    // Mode "wb" creates the file or truncates an existing one. The system's error code is not
    // kept, only a fixed text.
    std::FILE* f = _wfopen(wide_path_z(path).c_str(), L"wb");
    if (!f && err) *err = "cannot open the file";
    return f;
}

bool fs_same_name(std::string_view a, std::string_view b) {
    // Both names are compared as UTF-16 with case ignored by ordinal rules, not by locale.
    std::wstring wa = wide_z(a, true), wb = wide_z(b, true);
    // CompareStringOrdinal takes int lengths, so longer strings answer false instead of being
    // truncated.
    if (wa.size() > 0x7FFFFFFF || wb.size() > 0x7FFFFFFF) return false;
    return CompareStringOrdinal(wa.c_str(), int(wa.size()), wb.c_str(), int(wb.size()), TRUE) == CSTR_EQUAL;
}

bool fs_write_atomic(std::string_view path, std::string_view data, std::string* err) {
    if (fs_hook_refuses(path, err)) return false;
    // The temp name comes from fs_new_temp_name, so concurrent writers to one target do not share
    // a temp file.
    std::string temp = fs_new_temp_name(path);
    std::wstring wtemp = wide_path_z(temp), wtarget = wide_path_z(path);
    bool written = false;
    {
        // CREATE_NEW with no sharing: a leftover file with the same name fails the write instead
        // of being reused.
        Win_Handle f(CreateFileW(wtemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!f.valid()) return fail_last(err);
        // The chain stops at the first step that fails, and each failing step sets `err`. Data is
        // flushed before the move, so the target is replaced only by content that has reached the
        // disk.
        written = write_all(f.h, data.data(), data.size(), err, fs_hook_disk_full(path)) &&
                  (FlushFileBuffers(f.h) || fail_last(err)) && close_written(f, err);
    }
    // (An open file cannot be deleted: the handle is closed by now.)
    if (!written) {
        // The temp file is removed on failure, and the error text from the failed step is kept.
        DeleteFileW(wtemp.c_str());
        return false;
    }
    // A read-only old file refuses to be replaced: it loses the attribute.
    // A scanner or indexer holding the old file open a moment makes the
    // move fail with a sharing violation: a few tries, 50 ms apart.
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    // Holds the last error of the move for reporting after the loop.
    DWORD code = ERROR_SUCCESS;
    // Five attempts in all. Clearing a read-only target uses one attempt without the pause.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (MoveFileExW(wtemp.c_str(), wtarget.c_str(), flags)) return true;
        code = GetLastError();
        DWORD attrs = GetFileAttributesW(wtarget.c_str());
        if (code == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY)) {
            SetFileAttributesW(wtarget.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
            continue;
        }
        // Any other error, or access denied on a target that is not read-only, ends the retries at
        // once after the pause.
        if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED && code != ERROR_LOCK_VIOLATION) break;
        Sleep(50);
    }
    // After the last failure the temp file is removed, so only the old target stays.
    DeleteFileW(wtemp.c_str());
    return fail(err, code);
}

bool fs_make_dirs(std::string_view path, std::string* err) {
    if (fs_hook_refuses(path, err)) return false;
    std::string p(path);
    // The root is kept and trailing separators are stripped, so "C:\a\b\" is handled as "C:\a\b".
    size_t root = root_length(p);
    while (p.size() > root && is_sep(p.back())) p.pop_back();
    // An empty path names nothing to create.
    if (p.empty()) return fail(err, ERROR_PATH_NOT_FOUND);
    if (fs_is_dir(p)) return true;
    DWORD last_error = 0;
    // Each prefix that ends before a separator is created in turn. For "C:\a\b", i=4 creates
    // "C:\a" and i=6 creates "C:\a\b". The check on p[i - 1] skips doubled separators.
    for (size_t i = root + 1; i <= p.size(); ++i) {
        if (i < p.size() && !is_sep(p[i])) continue;
        if (is_sep(p[i - 1])) continue;
        if (!CreateDirectoryW(wide_path_z(p.substr(0, i)).c_str(), nullptr)) {
            DWORD code = GetLastError();
            // An existing prefix is expected. Other errors are remembered but do not stop the
            // loop, because a later check of the whole path decides.
            if (code != ERROR_ALREADY_EXISTS) last_error = code;
        }
    }
    if (fs_is_dir(p)) return true;
    // When no error was remembered, something that is not a folder already stands at the path, and
    // that is reported as ERROR_ALREADY_EXISTS.
    return fail(err, last_error ? last_error : ERROR_ALREADY_EXISTS);
}

bool fs_list(std::string_view dir, std::vector<Dir_Entry>& out, std::string* err) {
    out.clear();
    WIN32_FIND_DATAW fd;
    HANDLE find = find_first(dir, fd);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        // An empty drive root has no entries at all, so an existing folder with no match is an
        // empty listing.
        if (code == ERROR_FILE_NOT_FOUND && fs_is_dir(dir)) return true;
        return fail(err, code);
    }
    do {
        if (is_dot_name(fd.cFileName)) continue;
        Dir_Entry e;
        e.name = narrow(fd.cFileName, wcslen(fd.cFileName));
        // A link is neither folder nor file here, so callers do not walk into it.
        e.is_link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        e.is_dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !e.is_link;
        e.is_file = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !e.is_link;
        e.size = e.is_dir ? 0 : join64(fd.nFileSizeHigh, fd.nFileSizeLow);
        e.mtime_ns = filetime_ns(fd.ftLastWriteTime);
        out.push_back(std::move(e));
    } while (FindNextFileW(find, &fd));
    // Read before FindClose, which may reset the last error.
    DWORD code = GetLastError();
    FindClose(find);
    if (code != ERROR_NO_MORE_FILES) {
        // A listing cut short by an error is not returned in part.
        out.clear();
        return fail(err, code);
    }
    return true;
}

bool fs_remove_file(std::string_view path, std::string* err) {
    if (fs_hook_refuses(path, err)) return false;
    std::wstring w = wide_path_z(path);
    // The attributes are read before the delete, because the read-only retry below uses them.
    DWORD attrs = GetFileAttributesW(w.c_str());
    // A link to a folder is a folder entry itself: it goes with RemoveDirectoryW.
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
        (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A folder link is removed with RemoveDirectoryW, and the folder it points to is left as
        // it is.
        if (!RemoveDirectoryW(w.c_str())) return fail_last(err);
        return true;
    }
    if (DeleteFileW(w.c_str())) return true;
    // A read-only file loses that attribute first, as in fs_remove_tree.
    DWORD code = GetLastError();
    // Retried only when the entry was found read-only before the delete.
    if (code == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(w.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
        if (DeleteFileW(w.c_str())) return true;
        code = GetLastError();
    }
    return fail(err, code);
}

bool fs_remove_dir(std::string_view path, std::string* err) {
    if (fs_hook_refuses(path, err)) return false;
    // Only an empty folder can be removed. A folder link is removed as the link.
    if (!RemoveDirectoryW(wide_path_z(path).c_str())) return fail_last(err);
    return true;
}

bool fs_remove_tree(std::string_view path, std::string* err) {
    if (fs_hook_refuses(path, err)) return false;
    std::string p(path);
    // Trailing separators are stripped so the entry's own attributes are read, and child paths are
    // built from the stripped path.
    size_t root = root_length(p);
    while (p.size() > root && is_sep(p.back())) p.pop_back();
    DWORD attrs = GetFileAttributesW(wide_path_z(p).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        // A path that is already absent counts as removed.
        if (is_missing(code)) return true;
        return fail(err, code);
    }
    return remove_entry(p, attrs, err);
}

bool fs_rename(std::string_view from, std::string_view to, std::string* err) {
    if (fs_hook_refuses(from, err) || fs_hook_refuses(to, err)) return false;
    // An existing target is replaced. Across volumes, MoveFileExW without MOVEFILE_COPY_ALLOWED
    // fails instead of copying.
    if (!MoveFileExW(wide_path_z(from).c_str(), wide_path_z(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return fail_last(err);
    }
    return true;
}

std::FILE* fs_open_stream(std::string_view path) {
    if (fs_hook_refuses(path, nullptr)) return nullptr;
    // Like fs_open_write, but the caller gets no error text.
    return _wfopen(wide_path_z(path).c_str(), L"wb");
}

bool fs_copy_file(std::string_view from, std::string_view to, std::string* err) {
    if (fs_hook_refuses(to, err)) return false;
    // The disk-full seam creates or truncates the target empty and then reports a full disk, the
    // way a copy that fails after it starts would leave it.
    if (fs_hook_disk_full(to)) {
        Win_Handle f(CreateFileW(wide_path_z(to).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        return fail(err, ERROR_DISK_FULL);
    }
    // FALSE lets CopyFileW overwrite an existing target.
    if (!CopyFileW(wide_path_z(from).c_str(), wide_path_z(to).c_str(), FALSE)) return fail_last(err);
    return true;
}

bool fs_free_space(std::string_view path, uint64_t& bytes, std::string* err) {
    bytes = 0;
    bool handled = false;
    // When the hook handles the path, its answer is final and the system is not asked.
    bool ok = fs_hook_free_space(path, bytes, handled);
    if (handled) {
        if (!ok && err) *err = "refused by the test hook";
        return ok;
    }
    // A path that does not exist yet is answered for its nearest existing parent.
    std::string p(path);
    // Example: "D:\new\deep" is missing, so "D:\new" is tried, then "D:\". A relative "a" goes on
    // to ".".
    for (;;) {
        ULARGE_INTEGER avail;
        // `avail` is the space open to this caller, which can be less than the disk's whole free
        // space.
        if (GetDiskFreeSpaceExW(wide_path_z(p).c_str(), &avail, nullptr, nullptr)) {
            bytes = avail.QuadPart;
            return true;
        }
        DWORD code = GetLastError();
        bool missing = is_missing(code) || code == ERROR_DIRECTORY || code == ERROR_INVALID_NAME;
        // Any other error, or running out of parents, reports the last code.
        if (!missing || !to_parent(p)) return fail(err, code);
    }
}

bool fs_set_read_only(std::string_view path, bool read_only, std::string* err) {
    if (fs_hook_refuses(path, err)) return false;
    std::wstring w = wide_path_z(path);
    DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return fail_last(err);
    // Only the read-only bit changes. Every other attribute is written back as it was.
    attrs = read_only ? attrs | FILE_ATTRIBUTE_READONLY : attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (!SetFileAttributesW(w.c_str(), attrs)) return fail_last(err);
    return true;
}

// Windows has no execute bit, so this only asks the test hook.
bool fs_set_executable(std::string_view path, std::string* err) { return !fs_hook_refuses(path, err); }

bool fs_make_link(std::string_view target, std::string_view link, bool to_dir, std::string* err) {
    if (fs_hook_refuses(link, err)) return false;
    // The target is converted by wide_z, not wide_path_z, so a relative target stays relative to
    // the link. Slashes become backslashes.
    std::wstring t = wide_z(target);
    for (wchar_t& c : t) {
        if (c == L'/') c = L'\\';
    }
    std::wstring l = wide_path_z(link);
    // Folder links need SYMBOLIC_LINK_FLAG_DIRECTORY, or they are made as file links.
    DWORD flags = to_dir ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    // Without administrator rights a link needs developer mode and this flag;
    // systems that do not know the flag refuse it as a wrong parameter.
    const DWORD allow_unprivileged = 0x2;
    bool made = CreateSymbolicLinkW(l.c_str(), t.c_str(), flags | allow_unprivileged) != FALSE;
    DWORD code = made ? ERROR_SUCCESS : GetLastError();
    // Retried without the unprivileged flag, which then needs administrator rights.
    if (!made && code == ERROR_INVALID_PARAMETER) {
        made = CreateSymbolicLinkW(l.c_str(), t.c_str(), flags) != FALSE;
        code = made ? ERROR_SUCCESS : GetLastError();
    }
    if (!made) return fail(err, code);
    // Some compatibility layers answer success without making anything.
    DWORD attrs = GetFileAttributesW(l.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (err) *err = "the system made no link";
        return false;
    }
    return true;
}

bool fs_truncate(std::string_view path, uint64_t size, std::string* err) {
    if (fs_hook_refuses(path, err)) return false;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target, and the check below
    // then refuses it, so a link is never followed to change another file.
    HANDLE h = CreateFileW(wide_path_z(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail_last(err);
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    bool ok = GetFileInformationByHandle(h, &info) != FALSE;
    DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    // ERROR_CANT_ACCESS_FILE is the code given for refusing a link.
    if (ok && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ok = false;
        code = ERROR_CANT_ACCESS_FILE;
    }
    // The end of the file moves to `size`, which can shrink or extend it.
    if (ok && !(SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h))) {
        ok = false;
        code = GetLastError();
    }
    // Closed by hand on every path, after the error code has been saved.
    CloseHandle(h);
    if (!ok) return fail(err, code);
    return true;
}

bool fs_set_mtime(std::string_view path, int64_t mtime_ns, std::string* err) {
    if (fs_hook_refuses(path, err)) return false;
    // BACKUP_SEMANTICS lets a folder's time be set as well. Links are followed to their target.
    HANDLE h = CreateFileW(wide_path_z(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail_last(err);
    // Nanoseconds become FILETIME's 100 ns ticks, rounded toward zero by the integer division,
    // then moved by a fixed count of ticks.
    uint64_t t = static_cast<uint64_t>(mtime_ns / 100 + 116444736000000000LL);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    // Only the last write time is set. The two nullptr arguments leave the creation and access
    // times as they are.
    bool ok = SetFileTime(h, nullptr, nullptr, &ft) != FALSE;
    DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(h);
    if (!ok) return fail(err, code);
    return true;
}
