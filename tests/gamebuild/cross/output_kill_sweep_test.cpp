// The cross builds' outputs with the launcher killed at every rename,
// delete and write of its output folder, and with the disk filling from
// each of those writes on (the fault shim, counting only the steps in that
// folder). An earlier build made the output; the faulty build makes it with
// other settings. Every file of the output folder must then be whole, as
// the earlier build or as a clean build left it -- never missing, never cut
// -- the next start must leave no temporary file there, and the same build
// again must end as a clean one.
//
// CTest runs a bounded set of points of each kind (the first, the last, the
// renames and a few between); QM_KILL_SWEEP=all runs every one
// (scripts/kill_sweep.sh). Both print the counts.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/kt_system/child.h"
#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/format.h"
#include "peer.h"
#include "tests/support/fault_points.h"
#include "tests/support/launcher_run.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture_game/fixture_game.h"

namespace {

enum class Fault { Kill_At_Step, Kill_At_Write, Full_Disk };

const char* fault_name(Fault f) {
    switch (f) {
    case Fault::Kill_At_Step: return "kill at rename/delete";
    case Fault::Kill_At_Write: return "kill at write";
    case Fault::Full_Disk: return "full disk from write";
    }
    return "";
}

struct Kind {
    const char* name;
    const char* target;   // --cross-build's value
    bool appimage;
    const char* out;      // the output folder's name beside the launcher
};

const Kind kinds[] = {
    {"APK", "android_arm64", false, "Quillmarsh-android-arm64"},
    {"AppImage", "linux_arm64", true, "Quillmarsh-linux-arm64"},
    {"Linux folder", "linux_arm64", false, "Quillmarsh-linux-arm64"},
};

// What a folder holds: each file's bytes by its path below it, each folder
// as an entry of its own.
using Tree = std::map<std::string, std::string>;

void tree_into(const std::string& dir, const std::string& prefix, Tree& out) {
    std::vector<Dir_Entry> entries;
    fs_list(dir, entries);
    for (const Dir_Entry& e : entries) {
        std::string path = path_join({dir, e.name});
        if (e.is_dir) {
            out[prefix + e.name + "/"] = "";
            tree_into(path, prefix + e.name + "/", out);
        } else {
            fs_read(path, out[prefix + e.name]);
        }
    }
}

Tree tree_of(const std::string& dir) {
    Tree out;
    tree_into(dir, "", out);
    return out;
}

// Puts the folder back as the tree describes it.
void restore(const std::string& dir, const Tree& tree) {
    fs_remove_tree(dir);
    fs_make_dirs(dir);
    for (const auto& [name, bytes] : tree) {
        std::string path = path_join({dir, name});
        if (name.ends_with("/")) {
            fs_make_dirs(path);
        } else {
            fs_make_dirs(path_dir(path));
            fs_write(path, bytes);
        }
    }
}

struct Counts {
    int points = 0, run = 0, hit = 0, lost = 0, left = 0, again_failed = 0;
};

struct Sweep {
    Temp_Dir tmp;
    std::string app = path_join({tmp.path, "app"});
    std::string local = path_join({tmp.path, "local"});
    std::string data = path_join({local, "efsg-launcher"});
    std::string log = path_join({tmp.path, "steps.log"});
    std::string exe, game_dir;

    Sweep() {
        // QM_SWEEP_LAUNCHER sweeps another build of the launcher (an earlier one, to compare).
        std::string other = env_get("QM_SWEEP_LAUNCHER");
        exe = launcher_copy(other.empty() ? std::string(QM_LAUNCHER) : other, app, "quillmarsh-launcher");
        Fixture_Options o;
        o.store_root = path_join({tmp.path, "store"});
        std::string err;
        if (!fixture_write_install(o, &err)) ADD_FAILURE() << err;
        game_dir = fixture_game_dir(o);
    }
    // The settings of one build: `volume` tells the two builds apart (it
    // goes into the configuration inside every output).
    void settings(const Kind& k, int volume) const {
        fs_make_dirs(data);
        std::string text = "settings_version 4\ngame_dir " + game_dir + "\ncross_cpu cortex-a76\n" +
                           fmt("vol_music %d\n", int64_t(volume)) + (k.appimage ? "cross_appimage 1\n" : "");
        fs_write(path_join({data, "settings.txt"}), text);
    }
    // A run, always with the shim's fixed clock (the AppImage holds the
    // time); with a fault at `at` when it is above 0, and its steps and
    // writes logged when it is 0.
    Run_Result launcher(const std::vector<std::string>& args, const std::string& under, Fault fault = Fault::Full_Disk,
                        int64_t at = -1, bool compilers = true) const {
        auto at_if = [&](Fault f) { return at > 0 && fault == f ? std::to_string(at) : std::string(); };
        return run_program(exe, args,
                           {{"LOCALAPPDATA", local},
                            {"LD_PRELOAD", QM_FAULT_SHIM},
                            {"QM_FAULT_EXE", "quillmarsh-launcher"},
                            {"QM_FAULT_CLOCK", "1767225600"},
                            {"QM_FAULT_UNDER", under},
                            {"QM_FAULT_LOG", at == 0 ? log : ""},
                            {"QM_KILL_AT", at_if(Fault::Kill_At_Step)},
                            {"QM_KILL_AT_WRITE", at_if(Fault::Kill_At_Write)},
                            {"QM_FULL_AT", at_if(Fault::Full_Disk)},
                            // The next start needs no compiler: it only starts.
                            {"PATH", compilers ? env_get("PATH") : path_join({tmp.path, "no programs"})}},
                           app);
    }
};

// A bounded sweep takes every rename, and the first, the last and a few
// points between.
bool a_rename(const std::string& s) { return s.find(" rename ") != std::string::npos; }

Counts sweep_kind(const Sweep& s, const Kind& k, Fault fault, bool all) {
    const std::string out = path_join({s.app, k.out});
    std::vector<std::string> args = {"--cross-build", k.target};
    // The earlier build, kept aside; then a clean build with the new
    // settings, its points counted.
    fs_remove_tree(out);
    s.settings(k, 50);
    Run_Result first = s.launcher(args, out);
    EXPECT_EQ(first.code, 0) << k.name << "\n" << first.out;
    const Tree before = tree_of(out);
    s.settings(k, 40);
    fs_remove_file(s.log);
    Run_Result clean = s.launcher(args, out, fault, 0);
    EXPECT_EQ(clean.code, 0) << k.name << "\n" << clean.out;
    const Tree after = tree_of(out);
    EXPECT_TRUE(before != after) << k.name << ": the two builds' outputs do not differ";
    const std::vector<std::string> all_points = fault_points(s.log, fault == Fault::Kill_At_Step);
    Counts c;
    c.points = int(all_points.size());
    EXPECT_GT(c.points, 0) << k.name << ": the fault shim saw no " << fault_name(fault) << " point";
    for (int64_t n : points_to_run(all_points, all, 4, a_rename)) {
        const std::string at = fmt("%s, %s %d: %s", k.name, fault_name(fault), n, all_points[size_t(n - 1)]);
        restore(out, before);
        Run_Result faulty = s.launcher(args, out, fault, n);
        c.run++;
        bool killed = child_signal_of(uint32_t(faulty.code)) == SIGKILL;
        if (fault == Fault::Full_Disk ? faulty.code == 1 : killed) c.hit++;
        if (fault == Fault::Full_Disk) {
            EXPECT_EQ(faulty.code, 1) << at << "\n" << faulty.out;
            // The file is named as the player knows it, with the system's
            // reason.
            EXPECT_NE(faulty.out.find(": No space left on device."), std::string::npos) << at << "\n" << faulty.out;
            EXPECT_EQ(faulty.out.find(".tmp"), std::string::npos) << at << "\n" << faulty.out;
        }
        // Each file whole, as before or as after.
        const Tree now = tree_of(out);
        std::set<std::string> names;
        for (const Tree* side : {&before, &after})
            for (const auto& [name, bytes] : *side) names.insert(name);
        bool lost = false;
        for (const std::string& name : names) {
            auto it = now.find(name);
            auto as = [&](const Tree& side) {
                return side.count(name) ? it != now.end() && it->second == side.at(name) : it == now.end();
            };
            if (as(before) || as(after)) continue;
            lost = true;
            ADD_FAILURE() << at << ": " << name << " is neither as before nor as after ("
                          << (it == now.end() ? std::string("missing") : fmt("%d bytes", it->second.size())) << ")";
        }
        c.lost += lost;
        // The next start sweeps what the stop left.
        Run_Result next = s.launcher({"--check"}, "", Fault::Full_Disk, -1, false);
        EXPECT_EQ(next.code, 0) << at << "\n" << next.out;
        bool left = false;
        for (const auto& [name, bytes] : tree_of(out)) {
            if (before.count(name) || after.count(name)) continue;
            left = true;
            ADD_FAILURE() << at << ": " << name << " is left";
        }
        c.left += left;
        // The same build again ends as a clean one.
        Run_Result again = s.launcher(args, out);
        bool same = again.code == 0 && tree_of(out) == after;
        c.again_failed += !same;
        EXPECT_TRUE(same) << at << ": the build again\n" << again.out;
    }
    return c;
}

struct Cross_Kill_Sweep : ::testing::Test {
    void SetUp() override {
        for (const char* tool : {"clang", "ld.lld"})
            if (!have_tool(tool)) GTEST_SKIP() << "skipped: needs clang and ld.lld";
        if (!fs_is_dir(path_join({QM_ANDROID_STAGE, "apk"})))
            GTEST_SKIP() << "skipped: the bundle carries no APK files for Android ARM64";
    }
};

void sweep(Fault fault) {
    Sweep s;
    ASSERT_FALSE(s.exe.empty());
    const bool all = env_get("QM_KILL_SWEEP") == "all";
    std::string report = fmt("\n%-14s%24s  run  %s  lost  left a file  build again failed\n", "output",
                             fault_name(fault), fault == Fault::Full_Disk ? "failed" : "killed");
    for (const Kind& k : kinds) {
        Counts c = sweep_kind(s, k, fault, all);
        report += fmt("%-14s%24d%5d%8d%6d%13d%20d\n", k.name, int64_t(c.points), int64_t(c.run), int64_t(c.hit),
                      int64_t(c.lost), int64_t(c.left), int64_t(c.again_failed));
    }
    std::printf("%s", report.c_str());
}

}  // namespace

TEST_F(Cross_Kill_Sweep, AKillAtEveryRenameOrDeleteOfTheOutputs) { sweep(Fault::Kill_At_Step); }
TEST_F(Cross_Kill_Sweep, AKillAtEveryWriteOfTheOutputs) { sweep(Fault::Kill_At_Write); }
TEST_F(Cross_Kill_Sweep, ADiskThatFillsAtEveryWriteOfTheOutputs) { sweep(Fault::Full_Disk); }
