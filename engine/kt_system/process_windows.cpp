// Processes by their id, from handles the system gives on them.
#include <vector>

#include "engine/kt_system/child.h"
#include "engine/kt_system/win_util.h"

namespace {

// A handle that may only ask about the process; invalid when the system
// refuses one.
Win_Handle query_handle(uint64_t pid) {
    // Id 0 and ids wider than a DWORD get an invalid handle without asking the system.
    if (pid == 0 || pid > 0xFFFFFFFFu) return Win_Handle(nullptr);
    return Win_Handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
}

}  // namespace

uint64_t process_own_id() { return GetCurrentProcessId(); }

bool process_running(uint64_t pid) {
    // Checked here too, so an out-of-range id returns false instead of reading an error
    // query_handle never set.
    if (pid == 0 || pid > 0xFFFFFFFFu) return false;
    Win_Handle h = query_handle(pid);
    // A process the system refuses to open is taken to exist; any other failure means none.
    if (!h.valid()) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    return GetExitCodeProcess(h.h, &code) && code == STILL_ACTIVE;
}

uint64_t process_start_time(uint64_t pid) {
    Win_Handle h = query_handle(pid);
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!h.valid() || !GetProcessTimes(h.h, &created, &ended, &kernel, &user)) return 0;
    return (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::string process_program(uint64_t pid, bool* short_name) {
    if (short_name) *short_name = false;
    Win_Handle h = query_handle(pid);
    if (!h.valid()) return {};
    std::vector<wchar_t> path(32768);
    DWORD size = DWORD(path.size());
    if (!QueryFullProcessImageNameW(h.h, 0, path.data(), &size)) return {};
    std::string full = narrow(path.data(), size);
    // npos + 1 is 0, so a path with no separator stays whole.
    return full.substr(full.find_last_of("\\/") + 1);
}

// Nothing is looked up here; known stays false so callers cannot read this false as an answer.
bool process_has_open(uint64_t, uint64_t, uint64_t, bool* known) {
    if (known) *known = false;
    return false;
}
