// The fault points of a run under the fault shim (tests/support/fault_shim.c)
// and the bounded set of them that CTest's sweeps take.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/kt_system/fs.h"
#include "launcher/core/parse_int.h"

// The points of one run, from the shim's log: its steps ("step N kind
// paths", where a kill may come) or its writes ("write N path").
inline std::vector<std::string> fault_points(const std::string& log, bool steps) {
    std::string text;
    fs_read(log, text);
    std::vector<std::string> out;
    for (std::string_view line : split_at(text, '\n'))
        if (line.starts_with(steps ? "step " : "write ")) out.emplace_back(line);
    return out;
}

// The points (numbered from 1) a sweep takes: with `every` all of them (the
// sweep scripts), else a bounded set (CTest): the first and the last, those
// that cut the run into `parts` parts, and every one `always` picks.
inline std::vector<int64_t> points_to_run(const std::vector<std::string>& all, bool every, int64_t parts,
                                          const std::function<bool(const std::string&)>& always) {
    std::set<int64_t> out;
    int64_t n = int64_t(all.size());
    if (every) {
        std::vector<int64_t> each;
        for (int64_t i = 1; i <= n; i++) each.push_back(i);
        return each;
    }
    if (n == 0) return {};
    out.insert(1);
    out.insert(n);
    for (int64_t i = 1; i < parts; i++) out.insert(std::max<int64_t>(1, n * i / parts));
    for (int64_t i = 0; i < n; i++)
        if (always(all[size_t(i)])) out.insert(i + 1);
    return {out.begin(), out.end()};
}
