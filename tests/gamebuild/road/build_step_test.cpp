// The step line of a build while its first compiles run, as the window's
// activity panel reads it from the task: a build on a fixture install whose
// stand-in compiler holds every compile until the test lets it go.
#include <gtest/gtest.h>

#include <regex>

#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/bundle.h"
#include "launcher/core/bundle_data.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/task.h"
#include "launcher/gamebuild/build_game.h"
#include "launcher/gamebuild/deps.h"
#include "road_support.h"
#include "tests/support/data_folder.h"
#include "tests/support/poll.h"
#include "tools/fixture_game/fixture_game.h"

namespace {

void build_here(Task& t) { build_task(t, native_build_request()); }

// From the moment the first compile starts, the step says so, with none
// done yet and the progress where the unpacking left it; the step of the
// unpacking before it ("Unpacking the sources: 26 of 26") is gone.
TEST(BuildStep, TheCompileStepShowsFromTheFirstCompileOn) {
    Data_Folder data;
    Temp_Dir root;
    ASSERT_TRUE(bundle_open(embedded_bundle()));
    Fixture_Options o;
    o.store_root = path_join({root.path, "store"});
    std::string err;
    ASSERT_TRUE(fixture_write_install(o, &err)) << err;
    const std::string app = path_join({root.path, "app"});
    ASSERT_TRUE(fs_make_dirs(app));
    paths_set_exe_dir(app);
    Settings s = settings_defaults();
    s.game_dir = fixture_game_dir(o);
    s.pgo = false;
    settings_replace(s);
    Dependency cc;
    cc.name = "C compiler";
    cc.found = beside_test(QM_FAKE_CC);
    cc.ok = true;
    dependency_set(Dep_Kind::Compiler, cc);
    const std::string hold = path_join({root.path, "go"}), calls = path_join({root.path, "calls.txt"});
    env_set("FAKE_CC_HOLD", hold);
    env_set("FAKE_CC_LOG", calls);

    Task& t = the_task();
    ASSERT_TRUE(task_start("Build", build_here, 0));
    std::string seen;
    auto compiling = [&] { return fs_read(calls, seen) && seen.find("start ") != std::string::npos; };
    ASSERT_TRUE(poll_until([&] { return compiling() || !t.running.load(); })) << "no compile started";
    const Task_View held = task_view(t);
    fs_write(hold, "");
    task_cancel(t);
    ASSERT_TRUE(poll_until([&] { return !t.running.load(); }));
    env_set("FAKE_CC_HOLD", "", true);
    env_set("FAKE_CC_LOG", "", true);
    paths_set_exe_dir("");
    settings_replace(Settings{});
    dependency_set(Dep_Kind::Compiler, Dependency{});

    ASSERT_TRUE(held.running) << "the build ended before its first compile:\n" << testing::PrintToString(held.log);
    std::smatch m;
    EXPECT_TRUE(std::regex_match(held.status, m, std::regex(R"(Compiling: 0 of (\d+) \((.+\.c)\))")))
        << held.status;
    if (!m.empty()) {
        EXPECT_GE(std::stoi(m[1]), 1);
    }
    EXPECT_FLOAT_EQ(held.progress, 0.1f);
}

}  // namespace
