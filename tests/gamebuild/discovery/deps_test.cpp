// Toolchain and FFmpeg discovery: the machine's own Clang and GCC, stand-in
// compilers that fail in each way the probe tells apart, FFmpeg builds with
// and without the encoders, and the install task.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/kt_system/child.h"
#include "engine/kt_system/clock.h"
#include "launcher/gamebuild/cross.h"
#include "launcher/gamebuild/deps.h"
#include "launcher/core/child_run.h"
#include "launcher/core/task.h"
#include "tests/gamebuild/discovery/discovery_fixture.h"
#include "tests/support/launcher_run.h"
#include "tests/support/poll.h"

namespace {

#ifdef _WIN32
const char* const exe_suffix = ".exe";
constexpr bool windows = true;
#else
const char* const exe_suffix = "";
constexpr bool windows = false;
#endif


struct Deps_Test : Discovery_Test {
    std::string bin, empty;

    // The base SetUp runs first, because tmp.path and the variable scope used below are only ready
    // after it.
    void SetUp() override {
        Discovery_Test::SetUp();
        bin = path_join({tmp.path, "bin"});
        empty = path_join({tmp.path, "empty-path"});
        fs_make_dirs(bin);
        fs_make_dirs(empty);
    }
    // The stand-in tool copied as `name` into `dir` (default: bin).
    std::string tool(const std::string& name, std::string dir = "") {
        if (dir.empty()) dir = bin;
        fs_make_dirs(dir);
        std::string to = path_join({dir, name + exe_suffix});
        std::error_code ec;
        // overwrite_existing lets a test ask for the same name again, as the loops below do for
        // fake-clang. A copy error is an EXPECT rather than an ASSERT, so the test goes on and
        // fails at its own checks.
        std::filesystem::copy_file(host_path(QM_FAKE_TOOL), to, std::filesystem::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << ec.message();
        // The owner's permission bits are added, so the copy can be run on POSIX even if copy_file
        // did not keep them.
        std::filesystem::permissions(to, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        return to;
    }
    // PATH is replaced as a whole, not extended. Env_Scope puts the old value back when the
    // fixture is destroyed.
    void only_path(const std::string& dir) { env.set("PATH", dir); }
    void save_compiler(const std::string& path) { settings_edit([&](Settings& s) { s.compiler = path; }); }
};

// Each case probes a fresh copy. The reason string tells the failures apart: the compiler will not
// build, it crashes, or the program it made will not run.
TEST_F(Deps_Test, StandInCompilersFailForTheirOwnReasons) {
    struct Case {
        const char* name;
        bool ok;
        std::string reason;
    };
    // A crash is an access violation on Windows, SIGSEGV elsewhere; an
    // ordinary exit code of 139 is no crash on either.
    const std::string crashed = windows ? "it crashed" : "it crashed with signal 11";
    const Case cases[] = {
        {"fake-clang", true, ""},
        {"fail-cc", false, "it cannot build the game (fail-cc: error: cannot find the thread library)"},
        {"crash-cc", false, crashed},
        {"exit139-cc", false, "it cannot build the game (exit139-cc: error: gave up)"},
        {"ok5-cc", false, "the programs it makes do not run here"},
        {"crashprog-cc", false, "the programs it makes do not run here (" + crashed + ")"},
    };
    for (const Case& c : cases) {
        Task t;
        std::string reason;
        EXPECT_EQ(probe_compiler(t, tool(c.name), reason), c.ok) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
    Task t;
    std::string reason;
    // Nothing was ever copied under this name, so this case is the one where the program cannot
    // start at all.
    EXPECT_FALSE(probe_compiler(t, path_join({bin, "missing-cc"}), reason));
    EXPECT_EQ(reason, "it does not start");
}

TEST_F(Deps_Test, ACompilerThatNeverAnswersIsStoppedAtTheTimeLimit) {
    // The 1000 ms limit gives the exact figure in the reason below. The log states it in whole
    // seconds: 1000 ms becomes "1 seconds".
    probe_set_time_limit_ms(1000);
    Task t;
    std::string reason, hang = tool("hang-cc");
    bool ok = probe_compiler(t, hang, reason);
    // The limit goes back to 0 right after the probe and before any check, so a failed expectation
    // cannot leave it set for later tests.
    probe_set_time_limit_ms(0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(reason, "it did not answer within 1000 ms");
    EXPECT_NE(log_text(t).find(path_base(hang) + " did not finish within 1 seconds: stopped."), std::string::npos)
        << log_text(t);
}

// A test that cannot be written says nothing about the compilers: the
// check names the file and the system's reason once, tries no other
// candidate, and the cross build says that rather than "install Clang".
TEST_F(Deps_Test, AProbeThatCannotBeWrittenIsNamedNotBlamedOnTheCompiler) {
    // Two candidates: the saved one and the one on the path.
    save_compiler(tool("gnu-cc"));
    // The clang on PATH is a second candidate. The probe must stop after the first failed write
    // instead of blaming each candidate in turn.
    tool("clang");
    only_path(bin);
    // The probe's source is named after this process, for example probe-4242.c for pid 4242,
    // inside the data folder's probe directory.
    const std::string source = data_path({"probe", fmt("probe-%d.c", int64_t(process_own_id()))});
    struct Case {
        const char* name;
        void (*fault)(std::string_view prefix);
    };
    const Case cases[] = {
        {"a folder that refuses writes", fs_fail_under},
        {"a full disk", fs_disk_full_under},
    };
    ASSERT_TRUE(fs_make_dirs(path_dir(source)));
    for (const Case& c : cases) {
        // The fault makes file writes under the given prefix fail, and the call with an empty
        // prefix below clears it. The fault stays in place through the whole check below.
        c.fault(data_path({"probe"}));
        // The system's own words for it.
        std::string why;
        // The expected text is built from the reason fs_write itself reports. The test therefore
        // does not depend on how the system words the failure.
        EXPECT_FALSE(fs_write(source, probe_source, &why)) << c.name;
        const std::string expected = "cannot write the compiler test " + source + ": " + why;
        Task t;
        std::string reason;
        bool unwritable = false;
        // The unwritable flag is what separates this failure from a bad compiler. Each caller
        // below gets the same text.
        EXPECT_FALSE(probe_compiler(t, tool("fake-clang"), reason, &unwritable)) << c.name;
        EXPECT_EQ(reason, expected) << c.name;
        EXPECT_TRUE(unwritable) << c.name;

        Task check;
        deps_check_task(check);
        c.fault("");
        // The check keeps the write failure in three places: the compiler status,
        // compiler_test_unwritable, and the cross-build message. The cross-build message wraps it
        // in its own prefix and a full stop.
        EXPECT_EQ(dependency_get(Dep_Kind::Compiler).status, expected) << c.name;
        EXPECT_EQ(compiler_test_unwritable(), expected) << c.name;
        std::string compiler, linker;
        EXPECT_EQ(cross_toolchain(compiler, linker), "No compiler could be tried: " + expected + ".") << c.name;
    }
    // Room again: the next check finds the Clang.
    Task again;
    deps_check_task(again);
    // Only one compiler is listed: the saved gnu-cc is GCC and stays off the list, while the clang
    // on PATH passes.
    EXPECT_EQ(compilers_get().size(), 1u);
    EXPECT_EQ(compiler_test_unwritable(), "");
}

// The probe's files are the process's own and go once it is done, whatever
// its answer; files of a run that was stopped go at the next start.
TEST_F(Deps_Test, TheProbesFilesAreItsOwnAndGoAfterIt) {
    const std::string folder = data_path({"probe"});
    // The names are sorted so that the list can be compared as a whole with an expected list.
    auto names = [&] {
        std::vector<Dir_Entry> entries;
        fs_list(folder, entries);
        std::vector<std::string> out;
        for (const Dir_Entry& e : entries) out.push_back(e.name);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::string own = fmt("probe-%d", int64_t(process_own_id()));
    for (const char* name : {"fake-clang", "fail-cc", "ok5-cc"}) {
        Task t;
        std::string reason;
        probe_compiler(t, tool(name), reason);
        for (const std::string& n : names()) EXPECT_FALSE(n == own + ".c" || n == own + exe_suffix) << name << ": " << n;
    }
    // (The stand-in compiler's own side file beside its program stays.)
    for (const std::string& n : names()) fs_remove_file(path_join({folder, n}));
    // Left by killed runs, this version's and an earlier one's; beside them
    // files the probe never makes.
    const std::vector<std::string> stale = {"probe", "probe-123", "probe-123.c", "probe-77.exe", "probe.c", "probe.exe"};
    // These names do not fit the probe's pattern: non-digits after the dash, an extra suffix, or
    // no digits at all. probe_leftovers_remove must keep them.
    const std::vector<std::string> others = {"notes.txt", "probe-x.c", "probe-12.c.txt", "probe-.c"};
    for (const std::string& n : stale) fs_write(path_join({folder, n}), "x");
    for (const std::string& n : others) fs_write(path_join({folder, n}), "x");
    // The count removed has to equal the six stale names, including probe-77.exe even on Linux.
    // Only the others may be left.
    EXPECT_EQ(probe_leftovers_remove(), int(stale.size()));
    std::vector<std::string> kept = others;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names(), kept);
}

TEST_F(Deps_Test, WithoutAUsableClangTheNotesAreTheStatus) {
    // With an empty PATH, the saved compiler is the only candidate, so its probe result alone sets
    // the status.
    only_path(empty);
    struct Case {
        const char* saved;   // a stand-in's name, or "" for none
        std::string status;
    };
    const Case cases[] = {
        {"", "none found"},
        {"fail-cc", "fail-cc: it cannot build the game (fail-cc: error: cannot find the thread library)"},
        {"gnu-cc", "gnu-cc: GCC (the game is built with Clang here)"},
    };
    for (const Case& c : cases) {
        // An empty saved name is tested through its first character, and it means no compiler is
        // saved.
        std::string saved = *c.saved ? tool(c.saved) : std::string();
        save_compiler(saved);
        Task t;
        deps_check_task(t);
        Dependency d = dependency_get(Dep_Kind::Compiler);
        // A note names the candidate by its file name ("fail-cc.exe" on Windows).
        std::string status = c.status;
        // The note starts with the candidate's file name. For "fail-cc", substr(7) keeps ": it
        // cannot build…", which is then prefixed with "fail-cc.exe" on Windows or "fail-cc"
        // elsewhere.
        if (!saved.empty()) status = path_base(saved) + status.substr(std::string(c.saved).size());
        EXPECT_EQ(d.status, status) << c.saved;
        EXPECT_EQ(d.found, "");
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.name, "C compiler");
        EXPECT_EQ(d.role, "builds the game from the bundled sources");
        // Nothing to install from here: no winget on the path.
        EXPECT_TRUE(d.install.empty());
        EXPECT_TRUE(compilers_get().empty());
        // The probe counts as done even though the list is empty.
        EXPECT_TRUE(compilers_probed());
        EXPECT_NE(log_text(t).find("C compiler: " + status + "\n"), std::string::npos);
        EXPECT_EQ(task_view(t).status, "Checked what is installed");
    }
}

// Copies that report the same installation collapse to one entry. The saved path wins, and a lone
// Clang gets the plain label "Clang".
TEST_F(Deps_Test, OneClangFoundTwiceIsListedOnceAndChosen) {
    // The saved path and the one on PATH are two copies that report the
    // same installation.
    std::string saved = tool("fake-clang");
    std::string on_path = tool("clang");
    only_path(bin);
    save_compiler(saved);
    Task t;
    deps_check_task(t);
    std::vector<Compiler> list = compilers_get();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, saved);
    EXPECT_TRUE(list[0].clang);
    EXPECT_EQ(list[0].label, "Clang");
    EXPECT_EQ(dependency_get(Dep_Kind::Compiler).status, saved);
    EXPECT_EQ(compiler_label(saved), "Clang");
    // The PATH copy is not on the list, so its label is its own path.
    EXPECT_EQ(compiler_label(on_path), on_path);
}

// Two different installations are listed with the saved one first. Each label is "Clang" followed
// by a separator and its path, so the user can tell them apart.
TEST_F(Deps_Test, TwoClangsAreLabelledByPathAndASavedOneThatIsGoneIsReplaced) {
    std::string other = tool("fake-clang", path_join({tmp.path, "other"}));
    std::string on_path = tool("clang");
    only_path(bin);
    save_compiler(other);
    Task t;
    deps_check_task(t);
    std::vector<Compiler> list = compilers_get();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].label, "Clang \xE2\x80\x94 " + other);
    EXPECT_EQ(list[1].label, "Clang \xE2\x80\x94 " + on_path);
    EXPECT_EQ(settings_copy().compiler, other);

    // The saved compiler is gone: the first listed one takes its place and
    // settings.txt follows at once.
    ASSERT_TRUE(fs_remove_file(other));
    Task again;
    deps_check_task(again);
    EXPECT_EQ(compilers_get().size(), 1u);
    EXPECT_EQ(settings_copy().compiler, on_path);
    EXPECT_NE(read_settings_file().find("compiler " + on_path + "\n"), std::string::npos);
    EXPECT_EQ(dependency_get(Dep_Kind::Compiler).found, on_path);
}

TEST_F(Deps_Test, ACancelledProbeKeepsThePreviousList) {
    std::string clang = tool("clang");
    only_path(bin);
    Task first;
    deps_check_task(first);
    ASSERT_EQ(compilers_get().size(), 1u);
    Dependency before = dependency_get(Dep_Kind::Compiler);

    // Every probe of a cancelled task is stopped as soon as it starts.
    Task cancelled;
    // The cancel flag is set before the task starts, so every probe in this check is stopped. The
    // list, status and setting from the first check must not change.
    cancelled.cancel.store(1);
    deps_check_task(cancelled);
    ASSERT_EQ(compilers_get().size(), 1u);
    EXPECT_EQ(compilers_get()[0].path, clang);
    EXPECT_EQ(dependency_get(Dep_Kind::Compiler).status, before.status);
    EXPECT_EQ(settings_copy().compiler, clang);
}

TEST_F(Deps_Test, WhetherTheSavedCompilerIsClang) {
    // With an empty PATH nothing gets listed, so compiler_is_clang can only judge by the saved
    // path.
    only_path(empty);
    Task t;
    deps_check_task(t);   // nothing listed
    struct Case {
        const char* saved;
        bool clang;
    };
    // The upper-case name with .EXE still counts as Clang, /usr/bin/gcc does not, and no saved
    // compiler means false.
    const Case cases[] = {{"/opt/llvm/bin/CLANG.EXE", true}, {"/usr/bin/gcc", false}, {"", false}};
    for (const Case& c : cases) {
        save_compiler(c.saved);
        EXPECT_EQ(compiler_is_clang(), c.clang) << c.saved;
    }
}

// Candidates are tried in order, and the first one that has both encoders is the one found.
// Candidates that fail or are missing are skipped. One that runs without the encoders is reported
// with a note but is not found.
TEST_F(Deps_Test, FfmpegNeedsBothEncoders) {
    std::string x264 = tool("ffmpeg-x264"), plain = tool("ffmpeg-nox264"), fail = tool("ffmpeg-fail");
    std::string missing = path_join({bin, "ffmpeg-missing"});
    std::string no_encoder = " (it has no H.264 encoder: it cannot convert the movies)";
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
        bool ok;
        std::string status;
    };
    const Case cases[] = {
        {"without libx264, then with it", {plain, x264}, true, x264},
        {"failing ones are passed over", {fail, missing, x264}, true, x264},
        {"only one without libx264", {fail, plain}, false, plain + no_encoder},
        {"none that runs", {fail, missing}, false, "not found"},
        {"no candidate", {}, false, "not found"},
    };
    for (const Case& c : cases) {
        Task t;
        Dependency d = check_ffmpeg(t, c.candidates);
        EXPECT_EQ(d.ok, c.ok) << c.name;
        EXPECT_EQ(d.status, c.status) << c.name;
        // found is filled only when the check succeeds, and it then equals the status.
        EXPECT_EQ(d.found, c.ok ? c.status : std::string()) << c.name;
        EXPECT_EQ(d.name, "FFmpeg");
        EXPECT_EQ(d.role, "converts the movies (the game plays them without it)");
        EXPECT_TRUE(d.install.empty()) << c.name;
    }
}

TEST_F(Deps_Test, TheWholeRunFindsFfmpegOnThePath) {
    std::string ffmpeg = tool("ffmpeg");
    only_path(bin);
    Task t;
    deps_check_task(t);
    Dependency d = dependency_get(Dep_Kind::FFmpeg);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.found, ffmpeg);
    EXPECT_NE(log_text(t).find("FFmpeg: " + ffmpeg + "\n"), std::string::npos);
}

TEST_F(Deps_Test, TheMachinesOwnFfmpeg) {
    std::string real = find_program("ffmpeg");
    if (real.empty()) GTEST_SKIP() << "no ffmpeg on this machine";
    Task t;
    Dependency d = check_ffmpeg(t, {real});
    std::string encoders;
    int64_t code = -1;
    child_run(t, {real, "-hide_banner", "-encoders"}, "", Output_Mode::Quiet, &encoders, nullptr, 0, &code);
    // The spaces around each name stop longer encoder names that begin the same way from matching.
    bool has = encoders.find(" libx264 ") != std::string::npos && encoders.find(" aac ") != std::string::npos;
    EXPECT_EQ(d.ok, has);
}

#ifndef _WIN32
// The machine's real toolchain (Linux only: it needs the host's Clang and GCC).
TEST_F(Deps_Test, TheMachinesClangIsFoundProbedAndChosen) {
    // The real clang is found on the machine's own PATH. The probe's files must be gone after the
    // check too.
    std::string clang = find_program("clang");
    if (clang.empty()) GTEST_SKIP() << "no clang on this machine";
    Task t;
    deps_check_task(t);
    std::vector<Compiler> list = compilers_get();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].path, clang);
    EXPECT_TRUE(list[0].clang);
    EXPECT_EQ(settings_copy().compiler, clang);
    EXPECT_NE(read_settings_file().find("compiler " + clang + "\n"), std::string::npos);
    // Its probe built and ran, and left nothing behind.
    std::vector<Dir_Entry> left;
    fs_list(data_path({"probe"}), left);
    EXPECT_TRUE(left.empty());
}

TEST_F(Deps_Test, TheMachinesGccGetsItsNote) {
    std::string gcc = find_program("gcc");
    if (gcc.empty()) GTEST_SKIP() << "no gcc on this machine";
    // With an empty PATH, the saved GCC is the only candidate. It is probed, gets the GCC note and
    // is not listed.
    only_path(empty);
    save_compiler(gcc);
    Task t;
    deps_check_task(t);
    EXPECT_TRUE(compilers_get().empty());
    EXPECT_EQ(dependency_get(Dep_Kind::Compiler).status, path_base(gcc) + ": GCC (the game is built with Clang here)");
}

TEST_F(Deps_Test, TheMachinesClangUnderTwoNamesIsListedOnce) {
    // A versioned name beside "clang" for the same program reports the same
    // installation.
    std::string clang = find_program("clang");
    if (clang.empty()) GTEST_SKIP() << "no clang on this machine";
    std::error_code ec;
    // Errors are collected in ec and not checked. If canonical fails it returns an empty path, and
    // the directory loop is then empty.
    std::filesystem::path real = std::filesystem::canonical(clang, ec);
    std::string twin;
    for (const auto& e : std::filesystem::directory_iterator(path_dir(clang), ec)) {
        std::string name = e.path().filename().string();
        // name[6] is the first character after "clang-". "clang-18" qualifies, while "clang-cpp"
        // and the bare "clang-" do not.
        if (name.rfind("clang-", 0) != 0 || name.size() < 7 || name[6] < '0' || name[6] > '9') continue;
        if (std::filesystem::canonical(e.path(), ec) == real) twin = e.path().string();
    }
    if (twin.empty()) GTEST_SKIP() << "clang has one name here";
    // The twin is saved, so it is the path the single list entry must keep.
    save_compiler(twin);
    Task t;
    deps_check_task(t);
    ASSERT_EQ(compilers_get().size(), 1u);
    EXPECT_EQ(compilers_get()[0].path, twin);
}
#endif

// --- Installing ------------------------------------------------------------

struct Install_Test : Deps_Test {
    void SetUp() override {
        Deps_Test::SetUp();
        // With no compiler or FFmpeg on PATH, the discovery re-run after each install finds
        // nothing quickly.
        only_path(empty);   // the re-check then ends quickly
    }
    // Overwrites the FFmpeg dependency's install command, so deps_install_task has this command to
    // run.
    void offer(const Cmd& command) {
        Dependency d = dependency_get(Dep_Kind::FFmpeg);
        d.install = command;
        d.install_label = "Install FFmpeg (winget)";
        dependency_set(Dep_Kind::FFmpeg, d);
    }
    Task_View run(bool cancel_when_started = false) {
        Task& t = the_task();
        // The task runs on the shared task record, with the dependency kind as its argument.
        EXPECT_TRUE(task_start("Install", deps_install_task, static_cast<uint64_t>(Dep_Kind::FFmpeg)));
        if (cancel_when_started) {
            // The cancel waits until a child is registered under the task's lock, so it hits the
            // running installer and not a task that has not started it yet.
            poll_until([&] {
                Lock_Guard guard(t.lock);
                return !t.children.empty();
            });
            task_cancel(t);
        }
        while (t.running.load()) sleep_ms(10);
        return task_view(t);
    }
};

TEST_F(Install_Test, TheOutcomeIsReportedAndTheDiscoveryRunsAgain) {
    struct Case {
        const char* code;
        bool failed;
        const char* line;
    };
    // Exit code 0 must leave no "install ended" line. Code 3 must fail the task and name the code.
    const Case cases[] = {{"0", false, nullptr}, {"3", true, "The install ended with code 3."}};
    for (const Case& c : cases) {
        offer({tool("installer"), "exit", c.code});
        Task_View v = run();
        EXPECT_EQ(v.failed, c.failed) << c.code;
        std::string log;
        for (const std::string& l : v.log) log += l + "\n";
        if (c.line) {
            EXPECT_NE(log.find(std::string(c.line) + "\n"), std::string::npos) << log;
        }
        // The line appears only when it is expected, and then exactly where the full expected line
        // was found.
        EXPECT_EQ(log.find("The install ended"), c.line ? log.find(c.line) : std::string::npos);
        // The compiler line shows that the discovery ran again after the install.
        EXPECT_NE(log.find("C compiler: none found\n"), std::string::npos) << log;
        EXPECT_EQ(v.status, "Checked what is installed");
    }
}

TEST_F(Install_Test, AProgramThatDoesNotStartFailsTheTask) {
    std::string missing = path_join({bin, "no-such-installer"});
    offer({missing, "install"});
    Task_View v = run();
    EXPECT_TRUE(v.failed);
    ASSERT_FALSE(v.log.empty());
    EXPECT_EQ(v.log[0], "Could not start " + missing);
    EXPECT_EQ(v.status, "Checked what is installed");
}

TEST_F(Install_Test, CancelStopsTheInstallerAndStillChecksAgain) {
    offer({tool("installer"), "sleep", "600000"});
    Task_View v = run(true);
    EXPECT_TRUE(v.failed);
    ASSERT_FALSE(v.log.empty());
    // Stopped by the cancel, not ended on its own.
    std::string log;
    for (const std::string& l : v.log) log += l + "\n";
    // The installer stopped by the cancel is reported as ending with code 1, and "Cancelled." is
    // the last line.
    EXPECT_NE(log.find("The install ended with code 1.\n"), std::string::npos) << log;
    EXPECT_EQ(v.log.back(), "Cancelled.");
    EXPECT_EQ(v.status, "Checked what is installed");
}

TEST_F(Install_Test, NothingToInstallEndsAtOnce) {
    // With an empty command, the task logs nothing and leaves the status empty, so no discovery
    // re-run takes place.
    offer({});
    Task_View v = run();
    EXPECT_FALSE(v.failed);
    EXPECT_TRUE(v.log.empty());
    EXPECT_EQ(v.status, "");
}

}  // namespace
