// Every task that writes into the game folder holds it first: while another
// launcher has it (here a second copy of this program, holding the folder
// in a process of its own), each one refuses at once in one sentence that
// names that launcher, and the game folder stays as it was. Linux names the
// holder's process; Windows does not tell.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/kt_system/child.h"
#include "engine/kt_system/folder_lock.h"
#include "launcher/core/folder_hold.h"
#include "launcher/mod_tasks/cutscenes.h"
#include "launcher/mod_tasks/hd_remove.h"
#include "launcher/mod_tasks/mod_import.h"
#include "tests/mod_tasks/hd_project_fixture.h"
#include "tests/support/launcher_run.h"

TEST(GameFolderBusy, TasksThatWriteThereRefuseInOneSentence) {
    Game_Fixture f;
    // An imported HD Project, which the uninstall and the discard would change.
    Project_Fixture::put(path_join({f.hd, hd_marker_file}), "imported\n");
    Project_Fixture::put(path_join({f.game, "amber_data", "movie", "ev0010.wmp"}), std::string(4096, 'm'));
    // The other launcher: a program that holds the folder, under this
    // program's name.
    const std::string other_exe =
        launcher_copy(QM_TEST_CHILD, path_join({f.dir.path, "other install"}), path_base(exe_path()));
    ASSERT_FALSE(other_exe.empty());
    std::string err;
    Child* other = start_program(other_exe, {"hold", f.game, "sleep", "600000"}, {}, f.dir.path, err);
    ASSERT_NE(other, nullptr) << err;
    std::string said;
    char buf[64];
    while (said.find('\n') == std::string::npos && child_look(other, -1)) {
        int64_t n = child_read(other, buf, sizeof buf);
        if (n <= 0) break;
        said.append(buf, size_t(n));
    }
    ASSERT_TRUE(said.starts_with("held ")) << said;
    const std::string pid = said.substr(5, said.size() - 6);
#ifdef _WIN32
    const std::string refused = "Another launcher is working in the game folder " + f.game +
                                ": try again once it has finished.";
#else
    const std::string refused = "Another launcher (process " + pid + ") is working in the game folder " + f.game +
                                ": try again once it has finished.";
#endif
    std::map<std::string, std::string> before;
    for (const std::string& p : files_below(f.game)) fs_read(path_join({f.game, p}), before[p]);
    struct Case {
        const char* what;
        Task_Proc proc;
    };
    const Case cases[] = {
        {"an import", hd_import_any},           {"the HD uninstall", hd_uninstall_task},
        {"the discard of old assets", hd_discard_task}, {"the movies' conversion", convert_task},
        {"the discard of old movies", discard_task},
    };
    for (const Case& c : cases) {
        Task t;
        c.proc(t);
        EXPECT_TRUE(t.failed.load()) << c.what;
        EXPECT_EQ(task_view(t).log, std::vector<std::string>{refused}) << c.what;
        std::map<std::string, std::string> now;
        for (const std::string& p : files_below(f.game)) fs_read(path_join({f.game, p}), now[p]);
        EXPECT_TRUE(now == before) << c.what << ": the game folder changed";
    }
    child_terminate(other, 1);
    finish_program(other);
}
