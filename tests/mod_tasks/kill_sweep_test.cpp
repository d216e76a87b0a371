// The launcher killed at the rename and delete steps of every import and of
// the HD uninstall (the fault shim sends SIGKILL before the N-th rename,
// unlink or rmdir of the launcher process), and the same runs on a disk
// that fills from their N-th write on (every later write fails with
// ENOSPC). After each fault the next start ("--check") must leave nothing
// lost -- every folder in use is whole, the one the run changed either as
// before or as after a clean run -- and no staging or backup folder behind;
// the same run again must then end as a clean one does. The player's own
// folders with the launcher's names stay untouched throughout.
//
// CTest runs a bounded set of points of each kind: the first and the last,
// the renames of folders and a few between. QM_KILL_SWEEP=all runs every
// point (scripts/kill_sweep.sh); both print the counts.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "launcher/core/made_folders.h"
#include "launcher/core/parse_int.h"
#include "tests/support/fault_points.h"
#include "tests/support/launcher_run.h"
#include "tests/mod_tasks/hd_project_fixture.h"
#include "tests/mod_tasks/mod_archives.h"
#include "tests/support/temp_dir.h"

namespace {

void put(const std::string& path, const std::string& bytes) {
    fs_make_dirs(path_dir(path));
    fs_write(path, bytes);
}

// The members with `tag` added to every file's bytes: one version of a pack.
std::vector<Zip_Member> tagged(std::vector<Zip_Member> members, const std::string& tag) {
    for (Zip_Member& m : members)
        if (!m.name.ends_with("/")) m.data += tag;
    return members;
}

std::vector<Zip_Member> gui_members(const std::string& tag) {
    return {{"HD Fonts/HD_Textures/hash_database.txt", "hashes " + tag},
            {"HD Fonts/HD_Textures/fonts/font_a.dds", std::string(3000, 'f') + tag, true},
            {"HD Fonts/HD_Textures/gui/menu.dds", std::string(2000, 'g') + tag, true}};
}

std::vector<Zip_Member> buttons(uint8_t seed) {
    return {{"Better Button Icons v2.0/PS3/SYSTEM.WIN32.PS3", button_file(glyph_sheet(seed)), true},
            {"Better Button Icons v2.0/360/system.win32.360", button_file(glyph_sheet(uint8_t(seed + 1))), true}};
}

// A unit of what the player has: one file or one folder tree, whole.
using Tree = std::map<std::string, std::string>;

Tree tree_of(const std::string& path, const std::set<std::string>& leave_out = {}) {
    Tree out;
    File_Info info;
    if (!fs_stat(path, info) || !info.exists) return out;
    if (!info.is_dir) {
        fs_read(path, out[""]);
        return out;
    }
    for (const std::string& f : files_below(path)) {
        bool skipped = false;
        for (const std::string& l : leave_out) skipped = skipped || f.starts_with(l);
        if (!skipped) fs_read(path_join({path, f}), out[f]);
    }
    return out;
}

// Names that only the launcher's own staging and backup folders have.
bool made_like(std::string_view name) {
    for (std::string_view suffix : {".old", ".new", ".out"}) {
        size_t at = name.rfind(suffix);
        if (at == std::string_view::npos) continue;
        std::string_view rest = name.substr(at + suffix.size());
        if (rest.empty() || (rest[0] == '-' && rest.size() > 1)) return true;
    }
    return name == "unpack";
}

// A kill before the N-th rename or delete, or a disk that another program
// fills from the N-th write on.
enum class Fault { Kill, Full_Disk };

struct Counts {
    int points = 0, run = 0, hit = 0, lost = 0, left = 0, resumable = 0, again_failed = 0;
};

struct Sweep {
    Temp_Dir tmp;
    std::string app = path_join({tmp.path, "app"});
    std::string exe;
    std::string templ = path_join({tmp.path, "template"});
    std::string box = path_join({tmp.path, "case"});   // every run works here, so paths stay the same
    std::string game = path_join({box, "game"});
    std::string hd = path_join({game, "amber_data_hd"});
    std::string data = path_join({box, "local", "efsg-launcher"});
    std::string mods = path_join({data, "mod_src"});
    std::string icons = path_join({data, "button_icons"});
    std::string archives = path_join({tmp.path, "archives"});
    std::string log = path_join({tmp.path, "steps.log"});

    // Folders whose names the launcher uses for its own, made by the player.
    std::vector<std::string> players() const {
        return {path_join({game, "amber_data_hd.old"}), path_join({mods, "hardmode.old"}),
                path_join({mods, "sculpt.new"}), path_join({mods, "hdmodels.old"})};
    }
    // What the player has, unit by unit (the HD folder in three units; a
    // resumable folder an import keeps is not one).
    std::map<std::string, Tree> units() const {
        std::map<std::string, Tree> out;
        out["hd project"] = tree_of(hd, {"hd_textures", "quillmarsh_hd_gui.txt"});
        out["hd gui textures"] = tree_of(path_join({hd, "hd_textures"}));
        out["hd gui marker"] = tree_of(path_join({hd, "quillmarsh_hd_gui.txt"}));
        for (const char* m : {"hardmode", "sculpt", "hdmodels"}) out[m] = tree_of(path_join({mods, m}));
        for (const char* f : {"button_ps.dds", "button_xb.dds"}) out[f] = tree_of(path_join({icons, f}));
        out["game"] = tree_of(path_join({game, "amber_data"}));
        for (const std::string& p : players()) out[p] = tree_of(p);
        return out;
    }
    // The entries of the folders where the launcher makes its own.
    std::set<std::string> made_places() const {
        std::set<std::string> out;
        for (const std::string& dir : {game, hd, mods, icons}) {
            std::vector<Dir_Entry> entries;
            fs_list(dir, entries);
            for (const Dir_Entry& e : entries) out.insert(path_join({dir, e.name}));
        }
        return out;
    }
    std::vector<Made_Folder> record() const {
        std::vector<Made_Folder> out;
        std::string text;
        if (!fs_read(path_join({data, made_folders_file}), text)) return out;
        for (std::string_view line : split_at(text, '\n')) {
            std::vector<std::string_view> f = split_at(line, '\t');
            if (f.size() < 3 || line.starts_with("#")) continue;
            out.push_back({f[0] == "resumable" ? Made_Kind::Resumable : Made_Kind::Staging, std::string(f[1]),
                           std::string(f[2]), {}});
        }
        return out;
    }

    // A run of the launcher; with the shim when `at` is 0 (its steps and
    // writes logged) or a step or write (the fault there).
    Run_Result launcher(const std::vector<std::string>& args, Fault fault = Fault::Kill, int64_t at = -1) const {
        return run_program(exe, args,
                           {{"LOCALAPPDATA", path_join({box, "local"})},
                            {"HOME", box},
                            // No compiler to find and probe: the check takes
                            // a moment, not seconds, on every start.
                            {"PATH", path_join({box, "no programs"})},
                            {"QM_EXE_RUNNER", QM_FAKE_MOD_TOOL},
                            // The HD Project asks for 25 GB; the test's
                            // disk (often a RAM disk) need not have them.
                            {"QM_TEST_FREE_SPACE", "1000000000000"},
                            {"LD_PRELOAD", at >= 0 ? QM_FAULT_SHIM : ""},
                            {"QM_FAULT_EXE", at >= 0 ? "quillmarsh-launcher" : ""},
                            {"QM_FAULT_LOG", at == 0 ? log : ""},
                            {"QM_KILL_AT", at > 0 && fault == Fault::Kill ? std::to_string(at) : ""},
                            {"QM_FULL_AT", at > 0 && fault == Fault::Full_Disk ? std::to_string(at) : ""}},
                           box);
    }
    std::vector<std::string> import(const std::string& archive) const {
        return {"--hd-import", path_join({archives, archive})};
    }
    void restore() const {
        fs_remove_tree(box);
        copy_tree(templ, box);
        fs_write(path_join({app, "Quillmarsh.cfg"}), "# cfg\n");
    }

    Sweep() {
        // QM_SWEEP_LAUNCHER sweeps another build of the launcher (an earlier one, to compare).
        std::string other = env_get("QM_SWEEP_LAUNCHER");
        exe = launcher_copy(other.empty() ? std::string(QM_LAUNCHER_EXE) : other, app, "quillmarsh-launcher");
        // The game, as the HD Project's tool reads it.
        put_game_archives(game);
        put(path_join({game, "amber_data", "prog", "win", "bin", "efsagaimg.exe"}), "MZ");
        put(path_join({data, "settings.txt"}), "settings_version 4\ngame_dir " + game + "\nhd 1\n");
        // Two versions of every pack.
        for (int v : {1, 2}) {
            std::string tag = fmt(" v%d", int64_t(v));
            put(path_join({archives, fmt("hard%d.zip", int64_t(v))}), make_zip(tagged(hard_mode_members(), tag)));
            put(path_join({archives, fmt("sculpt%d.zip", int64_t(v))}), make_zip(tagged(sculpt_members(), tag)));
            put(path_join({archives, fmt("hdmodels%d.zip", int64_t(v))}), make_zip(tagged(hd_models_members(), tag)));
            put(path_join({archives, fmt("buttons%d.zip", int64_t(v))}), make_zip(buttons(uint8_t(2 * v))));
            put(path_join({archives, fmt("gui%d.zip", int64_t(v))}), make_zip(gui_members(tag)));
            put(path_join({archives, fmt("project%d.zip", int64_t(v))}),
                whole_project_zip(v == 1 ? "Z2\n" : "Z2\n; v2\n", "N n001\n"));
        }
        // The earlier imports, by the launcher itself, then the player's
        // own folders with the launcher's names.
        for (const char* a : {"hard1.zip", "sculpt1.zip", "hdmodels1.zip", "buttons1.zip", "project1.zip", "gui1.zip"}) {
            Run_Result r = launcher(import(a));
            EXPECT_EQ(r.code, 0) << a << "\n" << r.out;
        }
        for (const std::string& p : players()) {
            put(path_join({p, "MY_NOTES.txt"}), "the player's");
            put(path_join({p, "hd_textures", "hash_database.txt"}), "the player's copy");
        }
        fs_rename(box, templ);
    }
};

// A bounded sweep takes, besides the first, the last and a few points
// between, every rename of a folder the launcher swaps or stages.
bool folder_rename(const std::string& s) {
    return s.find(" rename ") != std::string::npos && s.find(".tmp ") == std::string::npos &&
           s.find(".part ") == std::string::npos;
}

struct Kind {
    const char* name;
    std::vector<std::string> args;   // the run
};

std::vector<Kind> kinds(const Sweep& s) {
    return {
        {"Hard Mode", s.import("hard2.zip")},
        {"Body Sculpting", s.import("sculpt2.zip")},
        {"HD Models+", s.import("hdmodels2.zip")},
        {"button icons", s.import("buttons2.zip")},
        {"HD Fonts and GUI", s.import("gui2.zip")},
        {"HD Project", s.import("project2.zip")},
        {"Uninstall", {"--hd-uninstall"}},
    };
}

// One kind's runs with the fault at each point; then the next start, the
// checks, and the same run again.
Counts sweep_kind(const Sweep& s, const Kind& k, Fault fault, bool all) {
    const char* what = fault == Fault::Kill ? "kill" : "full from write";
    // A clean run: its points and what it leaves.
    s.restore();
    const auto before = s.units();
    const auto places_before = s.made_places();
    fs_remove_file(s.log);
    Run_Result clean = s.launcher(k.args, fault, 0);
    EXPECT_EQ(clean.code, 0) << k.name << "\n" << clean.out;
    const std::vector<std::string> all_points = fault_points(s.log, fault == Fault::Kill);
    const auto after = s.units();
    const auto places_after = s.made_places();
    // The player's own folders are never the launcher's to change.
    for (const std::string& p : s.players()) EXPECT_TRUE(after.at(p) == before.at(p)) << k.name << ": " << p;
    Counts c;
    c.points = int(all_points.size());
    // Every task renames, deletes or writes: none seen means the shim did
    // not act, and the sweep would pass without trying anything.
    EXPECT_GT(c.points, 0) << k.name << ": the fault shim saw no " << what << " point";
    for (int64_t n : points_to_run(all_points, all, 5, folder_rename)) {
        const std::string at = fmt("%s, %s %d: %s", k.name, what, n, all_points[size_t(n - 1)]);
        s.restore();
        Run_Result faulty = s.launcher(k.args, fault, n);
        c.run++;
        if (fault == Fault::Kill ? child_signal_of(uint32_t(faulty.code)) == SIGKILL : faulty.code == 1) c.hit++;
        if (fault == Fault::Full_Disk) {
            EXPECT_TRUE(faulty.code == 0 || faulty.code == 1) << at << "\n" << faulty.out;
        }
        Run_Result check = s.launcher({"--check"});
        EXPECT_EQ(check.code, 0) << at << "\n" << check.out;
        // Nothing lost: each unit as before or as after the clean run (an
        // uninstall may stop with part of the HD Project deleted).
        bool lost = false;
        const std::vector<std::string> players = s.players();
        for (const auto& [unit, now] : s.units()) {
            bool partial_ok = std::string(k.name) == "Uninstall" && unit == "hd project";
            bool theirs = std::find(players.begin(), players.end(), unit) != players.end();
            if (now == before.at(unit) || (now == after.at(unit) && !theirs) || partial_ok) continue;
            lost = true;
            ADD_FAILURE() << at << ": " << unit << " is neither as before nor as after";
        }
        c.lost += lost;
        // Nothing of the launcher's own left but what an import keeps to go
        // on from.
        std::vector<Made_Folder> record = s.record();
        bool left = false, resumable = false;
        for (const Made_Folder& m : record) {
            if (m.kind == Made_Kind::Resumable) resumable = true;
            else left = true;
        }
        for (const std::string& p : s.made_places()) {
            if (places_before.contains(p) || places_after.contains(p)) continue;
            bool kept = std::any_of(record.begin(), record.end(), [&](const Made_Folder& m) {
                return m.kind == Made_Kind::Resumable && m.path == p;
            });
            if (kept || path_base(p) == "amber_data_hd_work") {
                resumable = true;
            } else if (made_like(path_base(p))) {
                left = true;
                ADD_FAILURE() << at << ": " << p << " is left";
            }
        }
        c.left += left;
        c.resumable += resumable && !left;
        // The same run again ends as a clean one.
        Run_Result again = s.launcher(k.args);
        bool same = again.code == 0 && s.units() == after && s.made_places() == places_after && s.record().empty();
        c.again_failed += !same;
        EXPECT_TRUE(same) << at << ": the run again\n" << again.out;
    }
    return c;
}

void sweep(Fault fault) {
    Sweep s;
    ASSERT_FALSE(s.exe.empty());
    ASSERT_TRUE(fs_is_dir(s.templ));
    const bool all = env_get("QM_KILL_SWEEP") == "all";
    std::string report = fault == Fault::Kill
                             ? "\nkind                kill points  run  killed  lost  left a folder  kept to resume  "
                               "run again failed\n"
                             : "\nkind                     writes  run  failed  lost  left a folder  kept to resume  "
                               "run again failed\n";
    for (const Kind& k : kinds(s)) {
        Counts c = sweep_kind(s, k, fault, all);
        report += fmt("%-20s%11d%5d%8d%6d%15d%16d%18d\n", k.name, int64_t(c.points), int64_t(c.run), int64_t(c.hit),
                      int64_t(c.lost), int64_t(c.left), int64_t(c.resumable), int64_t(c.again_failed));
    }
    std::printf("%s", report.c_str());
}

}  // namespace

TEST(KillSweep, EveryStepOfEveryImportAndOfTheUninstall) { sweep(Fault::Kill); }

// A disk that another program fills while an import runs: from the N-th
// write of the launcher on, every write fails as on a full disk.
TEST(KillSweep, ADiskThatFillsDuringEveryImportAndTheUninstall) { sweep(Fault::Full_Disk); }
