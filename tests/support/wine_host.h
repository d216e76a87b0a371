// Under wine, the machine wine runs on, seen from a Windows test program:
// the Unix path of a Windows path, and shell commands of that machine (its
// X tools, a window manager). Wine starts a Unix program from a Windows one
// but gives it no pipes and no exit code to wait for, so a command's output
// comes back through a file that appears whole once the command has ended.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>

#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "engine/kt_system/win_util.h"
#include "tests/support/launcher_run.h"
#include "tests/support/poll.h"

// The Unix path of a Windows path, as wine maps it, without a "/" at its
// end; empty outside wine.
inline std::string wine_unix_name(const std::string& path) {
    using Get = char* (*)(const wchar_t*);
    auto get = reinterpret_cast<Get>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!get) return {};
    char* name = get(wide_z(path).c_str());
    if (!name) return {};
    std::string out = name;
    HeapFree(GetProcessHeap(), 0, name);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Starts `command` with the machine's /bin/sh, without waiting for it. The
// command holds no double quote.
inline bool wine_host_start(const std::string& command) {
    std::wstring line = wide_z(host_path("/bin/sh") + " -c \"" + command + "\"");
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

// Runs `command` with the machine's /bin/sh to its end: what it printed
// (standard output and error). False when it could not be run.
inline bool wine_host_run(const std::string& command, std::string& out) {
    static std::atomic<unsigned> counter{0};
    const std::string dir = env_get("TEMP");
    const std::string name = "qm-host-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    const std::string done = path_join({dir, name});
    const std::string unix_dir = wine_unix_name(dir);
    if (unix_dir.empty()) return false;
    const std::string unix_done = unix_dir + "/" + name;
    if (!wine_host_start("(" + command + ") >" + unix_done + ".tmp 2>&1; mv " + unix_done + ".tmp " + unix_done))
        return false;
    File_Info info;
    if (!poll_until([&] { return fs_stat(done, info) && info.exists; }, poll_guard_ms, 20)) return false;
    const bool read = fs_read(done, out);
    fs_remove_file(done);
    return read;
}
