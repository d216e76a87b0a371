// The runner of the mods' programs (with the fake tool), the throttled
// progress, and the file-tree helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "engine/kt_system/clock.h"
#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/task.h"
#include "launcher/mods/mod_tools.h"
#include "tests/support/mod_test_files.h"
#include "tests/support/temp_dir.h"

namespace {

// A work folder with the fake tool as SupportFiles/<name> and an open log.
struct Tool_Fixture {
    Temp_Dir tmp;
    Task task;
    Hd_Tool ctx;
    std::string work, tool_path, log_path;
    // The working folder's name holds a space, and the tool's copy lies at
    // <work>/<support>/<name>, so the two arguments choose the spelling of folder and file that
    // the lookup must match.
    explicit Tool_Fixture(const char* support = "SupportFiles", const char* name = "efsgtool.exe") {
        work = path_join({tmp.path, "work dir"});
        tool_path = path_join({work, support, name});
        EXPECT_TRUE(fs_make_dirs(path_dir(tool_path)));
        // The fake tool names its .calls and .scenario files after its own path, so this copy
        // reads and writes the pair that lies beside tool_path.
        EXPECT_TRUE(fs_copy_file(QM_FAKE_MOD_TOOL, tool_path));
        log_path = path_join({tmp.path, "hd_import.log"});
        ctx.task = &task;
        ctx.work_dir = work;
        // The log may be null if the open fails; the destructor closes it only when set, so a test
        // that closes it early must also clear the field, as TheLogEntryOfARun does.
        ctx.log = std::fopen(log_path.c_str(), "wb");
    }
    ~Tool_Fixture() {
        if (ctx.log) std::fclose(ctx.log);
    }
    // Each run of the tool reads this file afresh; an empty scenario makes it only record its call
    // and end with 0.
    void scenario(std::string_view text) { EXPECT_TRUE(fs_write(tool_path + ".scenario", text)); }
    // The log stream is buffered, so it is flushed before the file is read back; otherwise the
    // last entries could be missing from the text.
    std::string log() {
        std::fflush(ctx.log);
        return read(log_path);
    }
};

// Times are nanoseconds: 600000000000 is ten minutes and 250000000 is a quarter second.
std::atomic<int64_t> fake_now{0};
int64_t fake_clock() { return fake_now.load(); }
// Every look at the clock moves it ten minutes on.
// Time stands still until the file `race_after` exists (the tool writes it
// once it has said its first line), then runs ten minutes a look: the
// time-out comes at once, however slowly the tool started.
std::string race_after;
// While race_after is set and its file is still missing, the time stays put; once the file exists,
// each call adds ten minutes, so a few looks carry the run past the 1800-second limit.
int64_t racing_clock() {
    File_Info info;
    if (!race_after.empty() && !fs_stat(race_after, info)) return fake_now;
    return fake_now += 600000000000;
}

// It is declared before the hook is set, so even a test left early by a failed ASSERT puts back
// the real clock and clears race_after for the tests after it.
struct Clock_Reset {
    ~Clock_Reset() {
        clock_set_hook(nullptr);
        race_after.clear();
    }
};

}  // namespace

// A non-zero exit is the tool's answer, not a failure: the call returns true with code 3, and
// failed stays false. The log entry is "> name args  [folder]", then the output lines, then "(exit
// N)". The calls file shows the working folder and each argument passed on its own, with
// backslashes kept.
TEST(HdTool, TheLogEntryOfARun) {
    Tool_Fixture f;
    f.scenario("banner efsgtool 1.2\nwrite out.txt made\nbanner done\nexit 3\n");
    int64_t code = 0;
    ASSERT_TRUE(hd_tool_import(f.ctx, "sys\\filelist.bin", "sys\\white.bin", "a/b.dds", "", &code));
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(f.ctx.failed);
    EXPECT_EQ(f.log(), "> efsgtool.exe -i sys\\filelist.bin sys\\white.bin a/b.dds  [" + f.work +
                           "]\nefsgtool 1.2\ndone\n(exit 3)\n");
    EXPECT_EQ(read(f.tool_path + ".calls"), "cwd=" + f.work +
                                               "\narg=-i\narg=sys\\filelist.bin\narg=sys\\white.bin\narg=a/b.dds\n--\n");
    EXPECT_EQ(read(path_join({f.work, "out.txt"})), "made");
    EXPECT_TRUE(f.task.log.empty());   // quiet: nothing in the task log

    // Another working folder, no output, no log file.
    std::string elsewhere = path_join({f.tmp.path, "elsewhere"});
    ASSERT_TRUE(fs_make_dirs(elsewhere));
    f.scenario("");
    // "a b" is a single argument; the log joins the arguments with spaces and does not quote them.
    ASSERT_TRUE(hd_tool(f.ctx, "efsgtool.exe", {"-x", "a b"}, elsewhere, &code));
    EXPECT_EQ(code, 0);
    EXPECT_NE(f.log().find("> efsgtool.exe -x a b  [" + elsewhere + "]\n(exit 0)\n"), std::string::npos) << f.log();
    // With the log closed and cleared, a run still succeeds. An empty folder means ctx.work_dir,
    // as the bracket in the other tests shows.
    std::fclose(f.ctx.log);
    f.ctx.log = nullptr;
    EXPECT_TRUE(hd_tool(f.ctx, "efsgtool.exe", {}, "", &code));
}

// The sentence names the tool and then the system's reason, which tells a
// missing tool from one the system refused.
TEST(HdTool, AProgramThatCannotRun) {
    // what names the case for SCOPED_TRACE, and line is the one task-log sentence expected for it.
    struct Case {
        const char* what;
        const char* bytes;   // the tool's file, none when null
        const char* line;
    };
#ifdef _WIN32
    const Case cases[] = {
        {"missing", nullptr, "Cannot run EFSAGA_HDProject.exe. (Windows error 2)"},        // ERROR_FILE_NOT_FOUND
        {"not a program", "MZ", "Cannot run EFSAGA_HDProject.exe. (Windows error 193)"},   // ERROR_BAD_EXE_FORMAT
    };
#else
    const Case cases[] = {
        {"missing", nullptr, "Cannot run EFSAGA_HDProject.exe. (system error 2)"},         // ENOENT
        {"not a program", "MZ", "Cannot run EFSAGA_HDProject.exe. (system error 13)"},     // EACCES: not executable
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tool_Fixture f;
        // Only the "not a program" case writes the two bytes "MZ" under that name. The fixture's
        // own copy is efsgtool.exe, so in the missing case nothing is there to start.
        if (c.bytes) {
            ASSERT_TRUE(fs_write(path_join({f.work, "SupportFiles", "EFSAGA_HDProject.exe"}), c.bytes));
        }
        int64_t code = 0;
        // A run that never starts returns false with code -1, sets failed and puts exactly one
        // line in the task log. The log file still gets the command line and "(exit -1)".
        EXPECT_FALSE(hd_tool(f.ctx, "EFSAGA_HDProject.exe", {"x"}, "", &code));
        EXPECT_EQ(code, -1);
        EXPECT_TRUE(f.ctx.failed);
        ASSERT_EQ(f.task.log.size(), 1u);
        EXPECT_EQ(f.task.log[0], c.line);
        EXPECT_EQ(f.log(), "> EFSAGA_HDProject.exe x  [" + f.work + "]\n(exit -1)\n");
    }
}

TEST(HdTool, NamesAreFoundIgnoringCase) {
    // The copy is placed as supportfiles/EFSGTOOL.EXE, while the call below asks for efsgtool.exe.
    Tool_Fixture f("supportfiles", "EFSGTOOL.EXE");
    f.scenario("exit 7\n");
    int64_t code = 0;
    // On failure, the first task-log line is printed, since it holds the reason.
    ASSERT_TRUE(hd_tool(f.ctx, "efsgtool.exe", {}, "", &code)) << (f.task.log.empty() ? "" : f.task.log[0]);
    EXPECT_EQ(code, 7);
}

TEST(HdTool, StoppedAfterThirtyMinutes) {
    Tool_Fixture f;
    // hang 600000 sleeps ten minutes. The tool writes "started" after its banner, and the racing
    // clock runs only from then, so the tool's start-up time does not count.
    f.scenario("banner working\nwrite started yes\nhang 600000\n");   // only the time-out ends it
    Clock_Reset reset;
    race_after = path_join({f.work, "started"});
    clock_set_hook(racing_clock);
    int64_t code = 0;
    // A stopped run still returns true; its code is -1, and the stop is reported as the task log's
    // last line.
    ASSERT_TRUE(hd_tool(f.ctx, "efsgtool.exe", {}, "", &code));
    EXPECT_EQ(code, -1);
    ASSERT_FALSE(f.task.log.empty());
    EXPECT_EQ(f.task.log.back(), "efsgtool.exe did not finish within 1800 seconds: stopped.");
    // With no arguments, the name is followed by three spaces: the one before the empty argument
    // text and the two before the folder.
    EXPECT_EQ(f.log(), "> efsgtool.exe   [" + f.work + "]\nworking\n(exit -1)\n");
}

TEST(HdTool, OutputIsCappedKeepingHeadAndTail) {
    Tool_Fixture f;
    // spew 5000000 prints 50000 lines of 99 "o"s and a line break. The log must stay under 6 MiB
    // (6 << 20 = 6291456 bytes), keep both banners and note the bytes left out between them.
    f.scenario("banner first line\nspew 5000000\nbanner last line\n");
    int64_t code = 0;
    ASSERT_TRUE(hd_tool(f.ctx, "efsgtool.exe", {}, "", &code));
    std::string log = f.log();
    EXPECT_LT(log.size(), size_t(6) << 20);
    EXPECT_NE(log.find("\nfirst line\n"), std::string::npos);
    EXPECT_NE(log.find("bytes left out"), std::string::npos);
    EXPECT_NE(log.find("\nlast line\n(exit 0)\n"), std::string::npos);
}

#ifndef _WIN32
TEST(HdTool, ExeRunnerRunsWhatIsNoProgramHere) {
    // The ".exe" is a plain file; the runner (the fake tool acting as wine)
    // runs it.
    Tool_Fixture f;
    // The tool's copy is overwritten with text that starts like a Windows program but cannot run
    // here.
    ASSERT_TRUE(fs_write(f.tool_path, "MZ not a program for this system"));
    f.scenario("banner run by the runner\nexit 5\n");
    struct Env_Reset {
        ~Env_Reset() { env_set("QM_EXE_RUNNER", "", true); }
    } reset;
    int64_t code = 0;
    // Without QM_EXE_RUNNER the run fails. That sets failed, which stays set until cleared, so it
    // is reset before the second run.
    EXPECT_FALSE(hd_tool(f.ctx, "efsgtool.exe", {"-c"}, "", &code));
    f.ctx.failed = false;
    // The fake tool, as runner, gets the .exe path as its first argument and takes that path as
    // its own, as the calls file beside tool_path shows, with "-c" as the only argument.
    env_set("QM_EXE_RUNNER", QM_FAKE_MOD_TOOL);
    ASSERT_TRUE(hd_tool(f.ctx, "efsgtool.exe", {"-c"}, "", &code));
    EXPECT_EQ(code, 5);
    EXPECT_FALSE(f.ctx.failed);
    EXPECT_NE(f.log().find("]\nrun by the runner\n(exit 5)\n"), std::string::npos) << f.log();
    EXPECT_EQ(read(f.tool_path + ".calls"), "cwd=" + f.work + "\narg=-c\n--\n");
}
#endif

TEST(HdProgress, ThrottledTextAndFraction) {
    Clock_Reset reset;
    clock_set_hook(fake_clock);
    fake_now = 1000000000;
    Task task;
    Hd_Progress p;
    p.task = &task;
    p.label = "Unpacking the ZIP";
    p.files_done = 2;
    p.files_total = 10;
    p.bytes_done = 1000000000;
    p.bytes_total = 4000000000;
    p.from = 0.2f;
    p.to = 0.6f;
    p.current = "textures/a/b.dds";
    // The second argument is added to bytes_done. Here it is 0, so 1 of 4 GB is a quarter of the
    // step from 0.2 to 0.6: 0.2 + 0.4 × 0.25 = 0.3.
    EXPECT_TRUE(hd_progress(&p, 0));
    EXPECT_EQ(task.status, "Unpacking the ZIP: 2 of 10 files (1.0 of 4.0 GB)");
    EXPECT_FLOAT_EQ(task.progress, 0.3f);
    // 249 ms after the last update is under the throttle, so the new byte count is not shown.
    fake_now += 249000000;   // too soon: nothing changes
    EXPECT_TRUE(hd_progress(&p, 1000000000));
    EXPECT_EQ(task.status, "Unpacking the ZIP: 2 of 10 files (1.0 of 4.0 GB)");
    // Forced, it shows 1 + 1 = 2 GB, half the step (0.2 + 0.4 × 0.5 = 0.4), and names the current
    // file by its base name.
    EXPECT_TRUE(hd_progress(&p, 1000000000, true));   // forced
    EXPECT_EQ(task.status, "Unpacking the ZIP: 2 of 10 files (2.0 of 4.0 GB), now b.dds");
    EXPECT_FLOAT_EQ(task.progress, 0.4f);
    fake_now += 250000000;
    // checking turns "now" into "checking". 1 + 9 = 10 GB passes the total, so the fraction is
    // held at "to".
    p.checking = true;
    EXPECT_TRUE(hd_progress(&p, 9000000000));   // past the total: the bar stops at the step's end
    EXPECT_EQ(task.status, "Unpacking the ZIP: 2 of 10 files (10.0 of 4.0 GB), checking b.dds");
    EXPECT_FLOAT_EQ(task.progress, 0.6f);
    p.current = "textures/a/b\x1b[2J\n.dds";   // an archive's name: escaped, as every message shows it
    EXPECT_TRUE(hd_progress(&p, 9000000000, true));
    EXPECT_EQ(task.status, "Unpacking the ZIP: 2 of 10 files (10.0 of 4.0 GB), checking b\\x1b[2J\\n.dds");

    // With no byte total the step starts at its start and ends at the first byte.
    Hd_Progress empty;
    empty.task = &task;
    empty.from = 0.5f;
    empty.to = 0.75f;
    EXPECT_TRUE(hd_progress(&empty, 0, true));
    EXPECT_FLOAT_EQ(task.progress, 0.5f);
    EXPECT_TRUE(hd_progress(&empty, 1, true));
    EXPECT_FLOAT_EQ(task.progress, 0.75f);

    // A cancelled task makes the call return false even when forced. A null progress, or one with
    // no task, returns true.
    task.cancel = 1;
    EXPECT_FALSE(hd_progress(&p, 0, true));
    EXPECT_TRUE(hd_progress(nullptr, 0));
    Hd_Progress no_task;
    EXPECT_TRUE(hd_progress(&no_task, 5, true));
}

TEST(FileTree, CopyMoveAndTreeCopies) {
    Temp_Dir tmp;
    Task task;
    Hd_Tool ctx;
    ctx.task = &task;
    auto put = [&](std::string_view rel, std::string_view text) {
        std::string p = path_join({tmp.path, rel});
        EXPECT_TRUE(fs_make_dirs(path_dir(p)));
        EXPECT_TRUE(fs_write(p, text));
        return p;
    };
    std::string src = put("src/a.bin", "new");
    std::string dst = put("dst/deep/a.bin", "old");
    // copy_into makes the missing folders "made/here" and replaces an existing target.
    EXPECT_TRUE(copy_into(ctx, src, path_join({tmp.path, "made", "here", "a.bin"})));
    EXPECT_TRUE(copy_into(ctx, src, dst));
    EXPECT_EQ(read(dst), "new");
    // A missing source returns false, sets failed and logs the sentence below. It leaves the
    // target as it was and leaves no ".part" file.
    EXPECT_FALSE(copy_into(ctx, path_join({tmp.path, "missing"}), dst));
    EXPECT_TRUE(ctx.failed);
    EXPECT_EQ(task.log.back(), "Cannot copy " + path_join({tmp.path, "missing"}) + " to " + dst + " (is there room?).");
    EXPECT_EQ(read(dst), "new");
    EXPECT_FALSE(exists(dst + ".part"));

    {
        // A bare target name lies in the current folder.
        struct Cwd {
            // The folder is put back at scope end, so the code after this block runs from the
            // folder it started in, even after a failed check.
            std::filesystem::path saved = std::filesystem::current_path();
            ~Cwd() { std::filesystem::current_path(saved); }
        } cwd;
        std::filesystem::current_path(std::filesystem::u8path(tmp.path));
        EXPECT_TRUE(copy_into(ctx, src, "bare.bin"));
        EXPECT_TRUE(move_into(ctx, "bare.bin", "moved.bin"));
    }
    EXPECT_EQ(read(path_join({tmp.path, "moved.bin"})), "new");

    std::string moved = put("m/x.txt", "moving");
    EXPECT_TRUE(move_into(ctx, moved, dst));   // onto an existing target
    EXPECT_EQ(read(dst), "moving");
    EXPECT_FALSE(exists(moved));

    // Suffixes match ignoring case, so X.WIN32.TRB is taken for ".trb"; x.win32.txt matches none
    // and stays behind.
    put("tree/X.WIN32.TRB", "t");
    put("tree/sub/y.imgb", "i");
    put("tree/sub/x.win32.txt", "skip");
    std::string out = path_join({tmp.path, "out"});
    // Links inside the tree are not followed: neither the folder behind one
    // nor a linked file is copied.
    std::string outside = put("outside/z.trb", "outside");
    bool links = fs_make_link(path_dir(outside), path_join({tmp.path, "tree", "sub", "linked"}), true) &&
                 fs_make_link(outside, path_join({tmp.path, "tree", "l.trb"}), false);
    EXPECT_TRUE(copy_tree_suffix(ctx, path_join({tmp.path, "tree"}), out, {".trb", ".imgb"}));
    EXPECT_FALSE(exists(path_join({out, "sub", "linked"})));
    EXPECT_FALSE(exists(path_join({out, "l.trb"})));
    EXPECT_EQ(read(path_join({out, "X.WIN32.TRB"})), "t");
    EXPECT_EQ(read(path_join({out, "sub", "y.imgb"})), "i");
    EXPECT_FALSE(exists(path_join({out, "sub", "x.win32.txt"})));
    // A missing source tree copies nothing and still returns true.
    EXPECT_TRUE(copy_tree_suffix(ctx, path_join({tmp.path, "nothing"}), out, {".trb"}));

    // Changed files only: same size and time is left alone; another size
    // or, at the same size, another time (a re-import) is copied.
    std::string mirror = path_join({tmp.path, "mirror"});
    // "T" has the size and, set below, the time of "t", so it stays. "longer" differs in size.
    // "SKIP" matches "skip" in size but is 3 seconds older. Both of those are copied, and every
    // suffix is copied here, .txt included.
    std::string same = put("mirror/X.WIN32.TRB", "T"), renewed = put("mirror/sub/x.win32.txt", "SKIP");
    put("mirror/sub/y.imgb", "longer");
    ASSERT_TRUE(fs_set_mtime(same, fs_mtime(path_join({tmp.path, "tree", "X.WIN32.TRB"}))));
    ASSERT_TRUE(fs_set_mtime(renewed, fs_mtime(path_join({tmp.path, "tree", "sub", "x.win32.txt"})) - 3000000000));
    task.log.clear();
    EXPECT_TRUE(copy_tree_changed(task, path_join({tmp.path, "tree"}), mirror));
    EXPECT_EQ(read(path_join({mirror, "X.WIN32.TRB"})), "T");
    EXPECT_EQ(read(path_join({mirror, "sub", "y.imgb"})), "i");
    EXPECT_EQ(read(path_join({mirror, "sub", "x.win32.txt"})), "skip");
    // The copies took their sources' times, so the next run leaves them alone.
    EXPECT_EQ(fs_mtime(path_join({mirror, "sub", "y.imgb"})), fs_mtime(path_join({tmp.path, "tree", "sub", "y.imgb"})));
    if (links) {
        EXPECT_FALSE(exists(path_join({mirror, "sub", "linked"})));
        EXPECT_FALSE(exists(path_join({mirror, "l.trb"})));
    }
    // Unlike copy_tree_suffix, a missing source makes copy_tree_changed fail, with a "Cannot read"
    // line.
    EXPECT_FALSE(copy_tree_changed(task, path_join({tmp.path, "nothing"}), mirror));
    EXPECT_EQ(task.log.back(), "Cannot read " + path_join({tmp.path, "nothing"}) + ".");
}

// The tools write into the copies of the game's archives: a game whose files
// are read-only (installed so, or copied from a disc) gives copies the
// launcher may still change, where the originals stay as they are.
TEST(FileTree, ACopyOfAReadOnlyFileIsWritable) {
    Temp_Dir tmp;
    Hd_Tool ctx;
    auto writable = [](const std::string& path) {
#ifdef _WIN32
        DWORD attrs = GetFileAttributesW(std::filesystem::u8path(path).c_str());
        return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_READONLY);
#else
        struct stat st;
        return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
#endif
    };
    const std::string game = path_join({tmp.path, "game", "amber_imgu.win32.bin"});
    ASSERT_TRUE(fs_make_dirs(path_dir(game)));
    ASSERT_TRUE(fs_write(game, "archive"));
    // The source is read-only; the copy must come out writable while the source stays read-only.
    ASSERT_TRUE(fs_set_read_only(game, true));
    const std::string copy = path_join({tmp.path, "work", "out", "sys", "amber_imgu.win32.bin"});
    ASSERT_TRUE(copy_into(ctx, game, copy));
    EXPECT_EQ(read(copy), "archive");
    EXPECT_TRUE(writable(copy));
    EXPECT_FALSE(writable(game));
}

TEST(FileTree, FoldersMirroredListedAndEmptiedWithoutFollowingLinks) {
    Temp_Dir tmp;
    std::string root = path_join({tmp.path, "root"});
    for (const char* d : {"b", "A", "c/d"}) ASSERT_TRUE(fs_make_dirs(path_join({root, d})));
    ASSERT_TRUE(fs_write(path_join({root, "c", "d", "f.txt"}), "f"));
    ASSERT_TRUE(fs_write(path_join({root, "top.txt"}), "t"));
    std::string outside = path_join({tmp.path, "outside"});
    ASSERT_TRUE(fs_make_dirs(outside));
    ASSERT_TRUE(fs_write(path_join({outside, "keep.txt"}), "k"));
    // links records whether the system let the test make a link; the link checks run only then.
    bool links = fs_make_link(outside, path_join({root, "c", "link"}), true);

    // Only the top folder's subfolders are listed, sorted ignoring case ("A" before "b"), with
    // files left out. A missing folder gives an empty list.
    EXPECT_EQ(subdirs(root), (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_TRUE(subdirs(path_join({tmp.path, "missing"})).empty());

    std::string copy = path_join({tmp.path, "copy"});
    // mirror_dirs makes the folders alone: no files, and no folder for the link.
    mirror_dirs(root, copy);
    EXPECT_TRUE(fs_is_dir(path_join({copy, "c", "d"})));
    EXPECT_FALSE(exists(path_join({copy, "c", "d", "f.txt"})));
    EXPECT_FALSE(exists(path_join({copy, "c", "link"})));

    // delete_tree_files removes the files and the link but keeps the folders, and it does not go
    // through the link, so outside/keep.txt survives.
    delete_tree_files(root);
    EXPECT_FALSE(exists(path_join({root, "top.txt"})));
    EXPECT_FALSE(exists(path_join({root, "c", "d", "f.txt"})));
    EXPECT_TRUE(fs_is_dir(path_join({root, "c", "d"})));
    if (links) {
        EXPECT_FALSE(exists(path_join({root, "c", "link"})));
    }
    EXPECT_EQ(read(path_join({outside, "keep.txt"})), "k");
}

TEST(FileTree, SmallHelpers) {
    // "a" comes before "AB" because the names are equal up to the shorter one, and the shorter
    // comes first. "ABC" and "abc" are equal, so neither is less.
    EXPECT_TRUE(name_less_ci("apple", "Banana"));
    EXPECT_FALSE(name_less_ci("Banana", "apple"));
    EXPECT_TRUE(name_less_ci("a", "AB"));
    EXPECT_FALSE(name_less_ci("ABC", "abc"));
    EXPECT_TRUE(name_less_ci2("Zone_A", "zone_b"));
    EXPECT_EQ(to_backslashes("sys/a/b.bin"), "sys\\a\\b.bin");
#ifdef _WIN32
    EXPECT_EQ(path_base("C:\\a\\b.zip"), "b.zip");
#endif
    EXPECT_EQ(path_base("/a/b.zip"), "b.zip");
    EXPECT_EQ(path_base("b.zip"), "b.zip");
    // An empty path gives ".".
    EXPECT_EQ(path_base(""), ".");

    Temp_Dir tmp;
    std::string deep = path_join({tmp.path, "x", "y"});
    EXPECT_TRUE(ensure_dir(deep));
    // A second call on an existing folder still succeeds; a path taken by a file fails.
    EXPECT_TRUE(ensure_dir(deep));
    std::string file = path_join({tmp.path, "file"});
    ASSERT_TRUE(fs_write(file, "x"));
    EXPECT_FALSE(ensure_dir(file));

    uint64_t bytes = 0;
    EXPECT_TRUE(disk_free(tmp.path, bytes));
    EXPECT_GT(bytes, 0u);
    // An empty path succeeds too. The hook replaces the system's answer: when it fails, disk_free
    // fails and sets bytes to 0.
    EXPECT_TRUE(disk_free("", bytes));
    fs_set_free_space_hook([](std::string_view, uint64_t&) { return false; });
    EXPECT_FALSE(disk_free(tmp.path, bytes));
    EXPECT_EQ(bytes, 0u);
    fs_set_free_space_hook(nullptr);
}
