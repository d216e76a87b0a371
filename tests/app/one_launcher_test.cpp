// One launcher at a time, tried with real launchers side by side: a second
// one on the same data folder stops before it touches anything, whatever
// it was asked to do; the first one's work goes on to its end; the folder
// is free again once the first one ends, however it ends. Two launcher
// installs (two data folders) sharing one game folder take turns in it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/kt_system/child.h"
#include "engine/kt_system/folder_lock.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/app/cli.h"
#include "launcher/core/folder_hold.h"
#include "launcher/core/i18n.h"
#include "launcher/core/made_folders.h"
#include "launcher/core/paths.h"
#include "launcher/core/second_launcher.h"
#include "tests/app/one_launcher.h"
#include "tests/support/lock_files.h"

namespace {

#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

bool exists(const std::string& path) {
    File_Info info;
    return fs_stat(path, info) && info.exists;
}

// What the player reads in a language, from the catalogue the launcher
// carries, when `holder` holds the data folder.
std::string box_in(std::string_view code, std::string_view data, const Folder_Holder& holder) {
    static const bool built = [] {
        Temp_Dir none;
        i18n_init(none.path);
        return true;
    }();
    (void)built;
    language_set(language_index(code));
    std::string text = data_folder_busy_box(data, holder);
    language_set(0);
    return text;
}

// The text with the process id that follows "(process " made "N".
std::string process_blanked(std::string text) {
    const std::string mark = "(process ";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        size_t from = at + mark.size(), to = from;
        while (to < text.size() && text[to] >= '0' && text[to] <= '9') to++;
        if (to > from) text.replace(from, to - from, "N");
    }
    return text;
}

// A holder as the system names it.
Folder_Holder holder_of(int64_t process, const std::string& program, bool same_program, const std::string& host = "",
                        const std::string& lock_file = "") {
    Folder_Holder h;
    h.known = true;
    h.who.process = process;
    h.who.program = program;
    h.who.same_program = same_program;
    h.who.host = host;
    h.who.lock_file = lock_file;
    return h;
}

const Folder_Holder a_launcher = holder_of(0, "", true);

// Writes an entry into install `name`'s record of the folders it made, as
// that launcher does before it makes one, and lets its data folder go again.
void record_made(const Launcher_Box& box, const std::string& name, const Made_Folder& folder) {
    const std::string saved = env_get("LOCALAPPDATA");
    const bool was_set = env_is_set("LOCALAPPDATA");
    env_set("LOCALAPPDATA", box.local(name));
    paths_init();
    data_folder_hold();
    EXPECT_TRUE(made_record(folder));
    Temp_Dir elsewhere;
    env_set("LOCALAPPDATA", elsewhere.path);
    paths_init();
    data_folder_hold();
    env_set("LOCALAPPDATA", saved, !was_set);
    paths_init();
}

}  // namespace

// While one launcher imports, a second one on its data folder -- a command
// or a window -- says that another one is working there, ends with its own
// exit code and changes nothing; the import then ends whole.
TEST(OneLauncher, ASecondOneOnTheDataFolderTouchesNothing) {
    Launcher_Box box;
    ASSERT_FALSE(box.exe.empty());
    // The player's language is German: the window's box says it in German.
    Launcher_Box::put(path_join({box.data("a"), "language.txt"}), "de");
    Child* first = box.start_held_import("a");
    ASSERT_NE(first, nullptr);
    const auto data_before = tree_snapshot(box.data("a"));
    const auto game_before = tree_snapshot(box.game);
    ASSERT_FALSE(data_before.empty());

    // The holder is named with its process where the system tells it.
    const std::string busy = windows ? "Quillmarsh: another launcher is already working in the data folder " +
                                           box.data("a") + ": try again once it has finished.\n"
                                     : "Quillmarsh: another launcher (process N) is already working in the data "
                                       "folder " + box.data("a") + ": try again once it has finished.\n";
    const std::string window = box_in("de", box.data("a"), a_launcher);
    EXPECT_NE(window, box_in("en", box.data("a"), a_launcher));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {"the check", {"--check"}, busy},
        {"Clear Cache", {"--clear-cache"}, busy},
        {"a build", {"--build"}, busy},
        {"a second import", {"--hd-import", box.gui}, busy},
        {"the uninstall", {"--hd-uninstall"}, busy},
        {"a window", {}, window + "\n"},
    };
    for (const Case& c : cases) {
        fs_remove_file(box.box_log);
        Run_Result r = box.run("a", c.args);
        EXPECT_EQ(r.code, cli_exit_busy) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(process_blanked(r.out), c.out) << c.what;
        std::string shown;
        fs_read(box.box_log, shown);
        // News, not a fault: the box carries the information icon.
        EXPECT_EQ(shown, c.args.empty() ? "Quillmarsh\ninformation\n" + window + "\n" : "") << c.what;
        EXPECT_TRUE(tree_snapshot(box.data("a")) == data_before) << c.what << ": the data folder changed";
        EXPECT_TRUE(tree_snapshot(box.game) == game_before) << c.what << ": the game folder changed";
    }

    Run_Result import = box.finish_import(first);
    EXPECT_EQ(import.code, 0) << import.out;
    EXPECT_TRUE(exists(path_join({box.game, "amber_data_hd", hd_marker_file}))) << import.out;
}

// The system lets go of the data folder when its launcher is killed: the
// next start is the only one, and the import done again ends whole.
TEST(OneLauncher, AKilledLauncherLeavesTheFolderFree) {
    Launcher_Box box;
    ASSERT_FALSE(box.exe.empty());
    Child* first = box.start_held_import("a");
    ASSERT_NE(first, nullptr);
    child_terminate(first, 1);
    finish_program(first);
    // The killed import's tool goes too (on Windows it waits for this).
    Launcher_Box::put(box.go, "go");

    Run_Result check = box.run("a", {"--check"});
    EXPECT_EQ(check.code, 0) << check.out;
    Run_Result again = box.run("a", {"--hd-import", box.project});
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_TRUE(exists(path_join({box.game, "amber_data_hd", hd_marker_file}))) << again.out;
}

// Two installs share the game folder. While the first imports there, the
// second's tasks that write there refuse in one sentence, and its check
// leaves its own leftover in the game folder for later; once the first has
// finished, the second's check settles it.
TEST(OneLauncher, TwoInstallsTakeTurnsInOneGameFolder) {
    Launcher_Box box;
    ASSERT_FALSE(box.exe.empty());
    // What the second install left in the game folder when it was killed
    // after its swap's first rename: the old HD folder, written down as its
    // backup. Settled while the first one swaps the HD folder, it would go
    // back in the place the first one's swap has just emptied.
    const std::string hd = path_join({box.game, "amber_data_hd"});
    const std::string left = hd + ".old";
    Launcher_Box::put(path_join({left, "a.dds"}), "old");
    record_made(box, "b", {Made_Kind::Backup, left, hd, {}});

    Child* first = box.start_held_import("a");
    ASSERT_NE(first, nullptr);
    const auto game_before = tree_snapshot(box.game);
    // Linux adds the holder's process (" (process N)"); Windows does not tell.
    const std::string refused = "is working in the game folder " + box.game + ": try again once it has finished.";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        bool refuses;
    };
    const Case cases[] = {
        {"an HD import", {"--hd-import", box.gui}, 1, true},
        {"the uninstall", {"--hd-uninstall"}, 1, true},
        {"the check", {"--check"}, 0, false},
        {"Clear Cache", {"--clear-cache"}, 0, false},
    };
    for (const Case& c : cases) {
        Run_Result r = box.run("b", c.args);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out;
        EXPECT_EQ(r.out.find(refused) != std::string::npos, c.refuses) << c.what << "\n" << r.out;
        if (c.refuses) {
            EXPECT_EQ(r.out.rfind("Another launcher", 0), 0u) << c.what << "\n" << r.out;
        }
        EXPECT_TRUE(tree_snapshot(box.game) == game_before) << c.what << ": the game folder changed\n" << r.out;
    }

    Run_Result import = box.finish_import(first);
    EXPECT_EQ(import.code, 0) << import.out;
    EXPECT_TRUE(exists(left));
    Run_Result check = box.run("b", {"--check"});
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_FALSE(exists(left)) << check.out;
}

// A program that is not a launcher holds the data folder, then the game
// folder: a launcher names it (Linux tells which process has the folder's
// lock) and says nothing of a window to switch to. On Windows the lock is a
// name only launchers make: the holder is a launcher.
TEST(OneLauncher, AProgramHoldingTheDataFolderIsNamed) {
    Launcher_Box box;
    ASSERT_FALSE(box.exe.empty());
    Folder_Lock other;
    ASSERT_EQ(folder_lock_take(other, box.data("a")), Folder_Lock_Result::Held);
    const std::string data = box.data("a");
    const std::string pid = std::to_string(process_own_id());
    const std::string line =
        windows ? "Quillmarsh: another launcher is already working in the data folder " + data +
                      ": try again once it has finished.\n"
                : "Quillmarsh: the program test_one_launcher (process " + pid + ") is holding the data folder " +
                      data + ": try again once it has ended.\n";
    const std::string shown = windows ? box_in("en", data, a_launcher)
                                      : "Quillmarsh cannot start: the program test_one_launcher (process " + pid +
                                            ") is holding its data folder " + data + ".";
    EXPECT_EQ(shown.find("window"), std::string::npos);
    // Kept from starting by a program is a fault; a launcher running already
    // (all Windows can say) is news.
    const std::string box_head = windows ? "Quillmarsh\ninformation\n" : "Quillmarsh\nerror\n";
    const auto data_before = tree_snapshot(data);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out, box;
    };
    const Case cases[] = {
        {"the check", {"--check"}, line, ""},
        {"a window", {}, shown + "\n", box_head + shown + "\n"},
    };
    for (const Case& c : cases) {
        fs_remove_file(box.box_log);
        Run_Result r = box.run("a", c.args);
        EXPECT_EQ(r.code, cli_exit_busy) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
        std::string logged;
        fs_read(box.box_log, logged);
        EXPECT_EQ(logged, c.box) << c.what;
        EXPECT_TRUE(tree_snapshot(data) == data_before) << c.what << ": the data folder changed";
    }

    // The game folder held by the same program: the other install's task
    // there names it too.
    Folder_Lock game;
    ASSERT_EQ(folder_lock_take(game, box.game), Folder_Lock_Result::Held);
    const std::string refused =
        windows ? "Another launcher is working in the game folder " + box.game + ": try again once it has finished."
                : "The program test_one_launcher (process " + pid + ") is holding the game folder " + box.game +
                      ": try again once it has ended.";
    const auto game_before = tree_snapshot(box.game);
    Run_Result import = box.run("b", {"--hd-import", box.gui});
    EXPECT_EQ(import.code, 1) << import.out;
    EXPECT_NE(import.out.find(refused), std::string::npos) << import.out;
    EXPECT_TRUE(tree_snapshot(box.game) == game_before) << "the game folder changed\n" << import.out;
}

#ifdef QM_FAULT_SHIM
// Where the file system gives no lock (flock fails with ENOLCK, as on a
// network home without a lock service), the launchers hold the data folder
// by a lock file: a second one still stops, a killed one's file is taken
// over and a normal end leaves none. Where no lock file can be made either,
// the launcher goes on but leaves alone what another one could be using: a
// compiler test of a running probe, and Clear Cache.
TEST(OneLauncher, ALockTheSystemRefusesIsNotAHold) {
    Launcher_Box box;
    ASSERT_FALSE(box.exe.empty());
    box.extra_env = {{"LD_PRELOAD", QM_FAULT_SHIM}, {"QM_FAULT_EXE", path_base(box.exe)}, {"QM_FLOCK_ERRNO", "37"}};
    const std::string data = box.data("a");
    const std::string lock = path_join({data, std::string(folder_lock_file_name)});

    Child* first = box.start_held_import("a");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(exists(lock));
    const auto data_before = tree_snapshot(data);
    Run_Result second = box.run("a", {"--check"});
    EXPECT_EQ(second.code, cli_exit_busy) << second.out;
    EXPECT_EQ(process_blanked(second.out), "Quillmarsh: another launcher (process N) is already working in the data "
                                           "folder " + data + ": try again once it has finished.\n");
    EXPECT_TRUE(tree_snapshot(data) == data_before) << "the data folder changed";
    // Killed, the first leaves its lock file; the next start takes it over
    // and takes it away at its end.
    child_terminate(first, 1);
    finish_program(first);
    Launcher_Box::put(box.go, "go");
    EXPECT_TRUE(exists(lock));
    Run_Result after = box.run("a", {"--check"});
    EXPECT_EQ(after.code, 0) << after.out;
    EXPECT_FALSE(exists(lock)) << after.out;

    // No lock file either: a folder stands in its place, and the reason
    // says what to remove. A compiler test another launcher is running
    // stays, and this run's own compiler test still chooses the compiler.
    ASSERT_TRUE(fs_make_dirs(lock));
    const std::string probe = path_join({data, "probe", "probe-1.c"});
    Launcher_Box::put(probe, "int main(void) { return 0; }\n");
    const std::string clang = launcher_copy(QM_FAKE_TOOL, path_join({box.tmp.path, "llvm"}), "clang");
    ASSERT_FALSE(clang.empty());
    Launcher_Box::put(box.settings("a"), "settings_version 4\ngame_dir " + box.game + "\ncompiler " + clang + "\n");
    const std::string refused = "Quillmarsh: the data folder " + data + " cannot be locked (a folder stands at " +
                                lock + ", where the lock file goes: removing it ends this), so another launcher could "
                                "be working there too: this run leaves old compiler tests and unfinished folders "
                                "there alone, and Clear Cache is off.\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {"the check", {"--check"}, "compiler: Clang (" + clang + ") -- chosen\n"},
        {"Clear Cache", {"--clear-cache"}, "this launcher does not hold it"},
    };
    for (const Case& c : cases) {
        Run_Result r = box.run("a", c.args);
        EXPECT_TRUE(r.out.starts_with(refused)) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_TRUE(exists(probe)) << c.what << "\n" << r.out;
    }
}
#endif

#ifdef QM_FAULT_SHIM
namespace {

std::string lock_text(int64_t pid, const std::string& host, const std::string& nonce) {
    return "pid " + std::to_string(pid) + "\nstart 1\nhost " + host + "\nprogram quillmarsh-launcher\nnonce " + nonce +
           "\n";
}

}  // namespace

// A launcher that holds the data folder by flock writes the lock file too,
// so one whose flock the system refuses (another computer on the same
// network home, without the lock service) sees it and stops; and a holder
// by the lock file alone stops one that has flock.
TEST(OneLauncher, HoldersByFlockAndByTheLockFileSeeEachOther) {
    Launcher_Box box;
    ASSERT_FALSE(box.exe.empty());
    const std::vector<std::pair<std::string, std::string>> no_flock = {
        {"LD_PRELOAD", QM_FAULT_SHIM}, {"QM_FAULT_EXE", path_base(box.exe)}, {"QM_FLOCK_ERRNO", "37"}};
    const std::string busy = "Quillmarsh: another launcher (process N) is already working in the data folder " +
                             box.data("a") + ": try again once it has finished.\n";
    struct Case {
        const char* what;
        bool first_has_flock, second_has_flock;
    };
    const Case cases[] = {
        {"the first by flock, the second without", true, false},
        {"the first without flock, the second by it", false, true},
    };
    for (const Case& c : cases) {
        box.extra_env = c.first_has_flock ? decltype(no_flock){} : no_flock;
        Child* first = box.start_held_import("a");
        ASSERT_NE(first, nullptr) << c.what;
        const auto data_before = tree_snapshot(box.data("a"));
        box.extra_env = c.second_has_flock ? decltype(no_flock){} : no_flock;
        Run_Result second = box.run("a", {"--check"});
        EXPECT_EQ(second.code, cli_exit_busy) << c.what << "\n" << second.out;
        EXPECT_EQ(process_blanked(second.out), busy) << c.what;
        EXPECT_TRUE(tree_snapshot(box.data("a")) == data_before) << c.what << ": the data folder changed";
        Run_Result import = box.finish_import(first);
        EXPECT_EQ(import.code, 0) << c.what << "\n" << import.out;
        EXPECT_TRUE(lock_files(box.data("a")).empty()) << c.what;
    }
}

// A lock file no launcher takes over never locks the player out without a
// way out: one naming another computer, or one this user may not read, is
// obeyed (that launcher may really be working), and the sentence names the
// file and says it may be deleted once no launcher runs there -- which then
// frees the folder. What no launcher can be working behind (text dated in
// the future, a chain of claims left by killed takers) is taken over.
TEST(OneLauncher, ALockFileNoLauncherTakesOverNamesItsWayOut) {
    Launcher_Box box;
    ASSERT_FALSE(box.exe.empty());
    const std::string data = box.data("a");
    const std::string lock = path_join({data, std::string(folder_lock_file_name)});
    const std::string here = host_name();
    ASSERT_FALSE(here.empty());
    const std::string elsewhere = "Quillmarsh: the data folder " + data + " is held by a launcher on the computer "
                                  "old-laptop (process 4242), as its lock file " + lock + " says. If no launcher runs "
                                  "there any more (it was stopped by a crash or a power cut, or that computer was "
                                  "renamed), delete that file and start again.\n";
    const std::string unreadable = "Quillmarsh: the data folder " + data + " holds a lock file that this user may "
                                   "not read, " + lock + ", so another launcher may be working there. If none runs, "
                                   "on this computer or another, delete that file and start again.\n";
    const int64_t next_year = fs_mtime(data) + int64_t(366) * 24 * 3600 * 1000000000;
    // A stale lock file, and eight takers killed one after another, each
    // after its claim on the claim before.
    auto dead_claims = [&] {
        Launcher_Box::put(lock, lock_text(gone_pid, here, "a0"));
        for (int i = 0; i < 8; i++)
            Launcher_Box::put(lock + ".take-a" + std::to_string(i), lock_text(gone_pid, here, "a" + std::to_string(i + 1)));
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        std::vector<std::pair<std::string, std::string>> env;
        int code;
        std::string out;   // what the run says first
    };
    const std::vector<std::pair<std::string, std::string>> shim = {{"LD_PRELOAD", QM_FAULT_SHIM},
                                                                   {"QM_FAULT_EXE", path_base(box.exe)}};
    auto with = [&](std::vector<std::pair<std::string, std::string>> more) {
        more.insert(more.begin(), shim.begin(), shim.end());
        return more;
    };
    const std::string other_computer = lock_text(4242, "old-laptop", "00ff");
    const Case cases[] = {
        {"a launcher on another computer", [&] { Launcher_Box::put(lock, other_computer); }, {}, cli_exit_busy,
         elsewhere},
        {"the same, without flock", [&] { Launcher_Box::put(lock, other_computer); },
         with({{"QM_FLOCK_ERRNO", "37"}}), cli_exit_busy, elsewhere},
        {"one this user may not read", [&] { Launcher_Box::put(lock, lock_text(gone_pid, here, "00ff")); },
         with({{"QM_DENY_READ", "/" + std::string(folder_lock_file_name)}}), cli_exit_busy, unreadable},
        {"text dated next year",
         [&] {
             Launcher_Box::put(lock, "\x01\x02 not a lock");
             ASSERT_TRUE(fs_set_mtime(lock, next_year));
         },
         with({{"QM_FLOCK_ERRNO", "37"}}), 0, ""},
        {"eight takers killed after their claims", dead_claims, with({{"QM_FLOCK_ERRNO", "37"}}), 0, ""},
    };
    for (const Case& c : cases) {
        c.make();
        box.extra_env = c.env;
        Run_Result r = box.run("a", {"--check"});
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out;
        if (c.code == 0) {
            EXPECT_TRUE(lock_files(data).empty()) << c.what << "\n" << r.out;
            continue;
        }
        EXPECT_EQ(r.out, c.out) << c.what;
        // The way out the sentence gives.
        ASSERT_TRUE(fs_remove_file(lock)) << c.what;
        Run_Result after = box.run("a", {"--check"});
        EXPECT_EQ(after.code, 0) << c.what << "\n" << after.out;
    }

    // The window's box says the same, in the player's language.
    Launcher_Box::put(path_join({data, "language.txt"}), "de");
    Launcher_Box::put(lock, other_computer);
    box.extra_env = {};
    fs_remove_file(box.box_log);
    Run_Result window = box.run("a", {});
    EXPECT_EQ(window.code, cli_exit_busy) << window.out;
    const std::string german = box_in("de", data, holder_of(4242, "quillmarsh-launcher", true, "old-laptop", lock));
    EXPECT_NE(german.find(lock), std::string::npos) << german;
    EXPECT_NE(german, box_in("en", data, holder_of(4242, "quillmarsh-launcher", true, "old-laptop", lock)));
    std::string shown;
    fs_read(box.box_log, shown);
    // Not news: the player has something to do first (the error icon).
    EXPECT_EQ(shown, "Quillmarsh\nerror\n" + german + "\n");
}

// Runs as another user: root (which reads every process's program file and
// may replace every file) runs the programs of these tests as two others.
const std::string setpriv = "/usr/bin/setpriv";
bool may_run_as_others() {
    std::string status;
    fs_read("/proc/self/status", status);
    return status.find("\nUid:\t0\t") != std::string::npos && file_exists(setpriv);
}
// The tests' own temporary folder (and the build's) may be open to this
// user alone: a box of two users lies in the system's shared one, which
// every user may enter, and carries every file their programs load.
const std::string shared_temp = "/tmp";
std::vector<std::string> as_user(int uid, std::vector<std::string> args) {
    const std::string id = std::to_string(uid);
    args.insert(args.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return args;
}

// Another user's launcher holding a shared game folder by flock is shown to
// this user only by its short name, which the kernel cuts to 15 bytes: it is
// still a launcher.
TEST(OneLauncher, AnotherUsersLauncherIsALauncher) {
    const std::string flock_program = "/usr/bin/flock";
    if (!may_run_as_others() || !file_exists(flock_program)) GTEST_SKIP() << "needs root, setpriv and flock";
    Launcher_Box box(shared_temp);
    ASSERT_FALSE(box.exe.empty());
    // Everything in the box is open to the two users.
    ASSERT_EQ(run_program("/bin/chmod", {"-R", "a+rwX", box.tmp.path}, {}, box.tmp.path).code, 0);
    // The holder: a program of the launcher's name that holds the game
    // folder by flock (as a launcher does where no lock file can be put).
    const std::string holder = launcher_copy(flock_program, path_join({box.tmp.path, "other"}), path_base(box.exe));
    ASSERT_FALSE(holder.empty());
    ASSERT_EQ(run_program("/bin/chmod", {"-R", "a+rwX", box.tmp.path}, {}, box.tmp.path).code, 0);
    std::string err;
    Child* held = start_program(setpriv, as_user(65534, {holder, box.game, "sleep", "600"}), {}, box.tmp.path, err);
    ASSERT_NE(held, nullptr) << err;
    Folder_Lock probe;
    ASSERT_TRUE(poll_until([&] { return folder_lock_take(probe, box.game) == Folder_Lock_Result::Busy; }));
    Run_Result r = run_program(setpriv, as_user(65533, {box.exe, "--hd-import", box.gui}), box.env("b"), box.tmp.path);
    child_terminate(held, 1);
    finish_program(held);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(process_blanked(r.out).find("Another launcher (process N) is working in the game folder " + box.game +
                                          ": try again once it has finished."),
              0u)
        << r.out;
}

// In a shared data folder with the sticky bit, the lock file another user's
// launcher left when it was killed cannot be replaced by this user. Without
// flock the folder then cannot be locked, and the sentence says which file
// to delete; with flock, the flock holds alone. Neither run is locked out.
TEST(OneLauncher, AnotherUsersLeftLockFileInAStickyFolder) {
    if (!may_run_as_others()) GTEST_SKIP() << "needs root and setpriv";
    Launcher_Box box(shared_temp);
    ASSERT_FALSE(box.exe.empty());
    const std::string shim = launcher_copy(QM_FAULT_SHIM, path_join({box.tmp.path, "shim"}), "fault_shim.so");
    ASSERT_FALSE(shim.empty());
    const std::string data = box.data("a");
    const std::string lock = path_join({data, std::string(folder_lock_file_name)});
    ASSERT_EQ(run_program("/bin/chmod", {"-R", "a+rwX", box.tmp.path}, {}, box.tmp.path).code, 0);
    ASSERT_EQ(run_program("/bin/chmod", {"1777", data}, {}, box.tmp.path).code, 0);
    const std::vector<std::pair<std::string, std::string>> no_flock = {
        {"LD_PRELOAD", shim}, {"QM_FAULT_EXE", path_base(box.exe)}, {"QM_FLOCK_ERRNO", "37"}};
    const std::string refused = "Quillmarsh: the data folder " + data + " cannot be locked (" + lock +
                                " was left by a launcher that has ended, and cannot be replaced (Operation not "
                                "permitted): deleting it ends this), so another launcher could be working there too";
    struct Case {
        const char* what;
        bool flock;
        std::string first_line;
    };
    const Case cases[] = {
        {"without flock", false, refused},
        {"with flock", true, "Game: "},
    };
    for (const Case& c : cases) {
        Launcher_Box::put(lock, lock_text(gone_pid, host_name(), "00ff"));
        ASSERT_EQ(run_program("/bin/chown", {"65534:65534", lock}, {}, box.tmp.path).code, 0);
        box.extra_env = c.flock ? decltype(no_flock){} : no_flock;
        Run_Result r = run_program(setpriv, as_user(65533, {box.exe, "--check"}), box.env("a"), box.tmp.path);
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.out;
        EXPECT_TRUE(r.out.starts_with(c.first_line)) << c.what << "\n" << r.out;
        fs_remove_file(lock);
    }
}
#endif
