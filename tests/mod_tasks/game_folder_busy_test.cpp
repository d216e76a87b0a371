// Every task that writes into the game folder holds it first: while another
// holder has it (here a lock of this process's own, as another launcher's
// would be), each one refuses at once in one sentence and the game folder
// stays as it was. Linux names the holder's process; Windows does not tell.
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

TEST(GameFolderBusy, TasksThatWriteThereRefuseInOneSentence) {
    Game_Fixture f;
    // An imported HD Project, which the uninstall and the discard would change.
    Project_Fixture::put(path_join({f.hd, hd_marker_file}), "imported\n");
    Project_Fixture::put(path_join({f.game, "amber_data", "movie", "ev0010.wmp"}), std::string(4096, 'm'));
    std::map<std::string, std::string> before;
    for (const std::string& p : files_below(f.game)) fs_read(path_join({f.game, p}), before[p]);

    Folder_Lock other;   // the other holder
    ASSERT_EQ(folder_lock_take(other, f.game), Folder_Lock_Result::Held);
#ifdef _WIN32
    const std::string refused = "Another launcher is working in the game folder " + f.game +
                                ": try again once it has finished.";
#else
    const std::string refused = "Another launcher (process " + std::to_string(process_own_id()) +
                                ") is working in the game folder " + f.game + ": try again once it has finished.";
#endif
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
}
