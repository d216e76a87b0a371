// The launcher itself: "--check" on a fixture install rewrites the game's
// configuration, and a value the game changed from its menus comes back
// into settings.txt at the next start.
#include <gtest/gtest.h>

#include <cstdlib>

#include "launcher/core/format.h"
#include "launcher/core/parse_int.h"
#include "tests/gamebuild/config_fixture.h"
#include "tools/fixture_game/fixture_game.h"

namespace {

std::string read_file(const std::string& path) {
    std::string data;
    fs_read(path, data);
    return data;
}

// Runs the launcher copy with the data folder under `local`; its exit code.
int run_launcher(const std::string& exe, const std::string& local, const std::string& args, const std::string& out) {
    std::string line = fmt("LOCALAPPDATA='%s' '%s' %s > '%s' 2>&1 < /dev/null", local, exe, args, out);
    int status = std::system(line.c_str());
    return status == -1 ? -1 : (status >> 8) & 0xff;
}

// A copy of the built launcher in the fixture's launcher folder (the file
// is written beside the executable) and a fixture install of the game; the
// copy's path and the game folder, both empty on failure.
std::pair<std::string, std::string> launcher_and_game(const Cfg_Fixture& f) {
    std::string built = path_join({env_get("QM_BINARY_DIR"), "launcher", "quillmarsh-launcher"});
    std::string exe = path_join({f.launcher, "quillmarsh-launcher"});
    Fixture_Options install;
    install.store_root = path_join({f.dir.path, "store"});
    std::string err;
    if (!fs_copy_file(built, exe) || std::system(fmt("chmod +x '%s'", exe).c_str()) != 0 ||
        !fixture_write_install(install, &err)) {
        ADD_FAILURE() << built << ": " << err;
        return {};
    }
    return {exe, fixture_game_dir(install)};
}

}  // namespace

TEST(CfgLauncher, CheckWritesTheFileAndTheGamesChangesComeBack) {
    Cfg_Fixture f;   // the data folder of this process is the launcher's too
    auto [exe, game] = launcher_and_game(f);
    ASSERT_FALSE(exe.empty());
    ASSERT_TRUE(fs_write(data_path({"settings.txt"}), "settings_version 4\ngame_dir " + game + "\nfps 30\nvol_music 70\n"));
    // The check rewrites the file only when there is one.
    ASSERT_TRUE(fs_write(f.cfg_path(), "# from an earlier build\n"));

    std::string out = path_join({f.dir.path, "out.txt"});
    ASSERT_EQ(run_launcher(exe, f.dir.path, "--check", out), 0) << read_file(out);

    // The file holds the lines of the settings the launcher now has, for an
    // identified copy without cutscenes.
    Settings now;
    load_settings(&now);
    settings_replace(now);
    Game_State checked;
    checked.checked = checked.ok = true;
    checked.edition = "EN";
    game_state_publish(checked);
    cfg_set_core_count(0);
    std::string written = read_file(f.cfg_path());
    EXPECT_EQ(written, cfg_text()) << read_file(out);
    EXPECT_NE(written.find("ZQR_GAME_DIR=" + game + "\n"), std::string::npos);
    EXPECT_NE(written.find("ZQR_FPS=30\n"), std::string::npos);
    EXPECT_NE(written.find("ZQR_VOL_MUSIC=70\n"), std::string::npos);

    // The game changes two options from its menus, and one it does not list.
    std::string game_text = written;
    game_text.replace(game_text.find("ZQR_FPS=30"), 10, "ZQR_FPS=144");
    game_text += "ZQR_FULLSCREEN=1\nZQR_VOL_MUSIC=40\nZQR_MENU_KEYS=ZQR_FPS,ZQR_VOL_MUSIC\n";
    ASSERT_TRUE(fs_write(f.cfg_path(), game_text));
    ASSERT_EQ(run_launcher(exe, f.dir.path, "--check", out), 0) << read_file(out);

    std::string settings = read_file(data_path({"settings.txt"}));
    EXPECT_NE(settings.find("\nfps 144\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\nvol_music 40\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\nfullscreen 0\n"), std::string::npos) << settings;
    std::string rewritten = read_file(f.cfg_path());
    EXPECT_EQ(rewritten.find("ZQR_MENU_KEYS"), std::string::npos);
    EXPECT_NE(rewritten.find("ZQR_FPS=144\n"), std::string::npos);
    EXPECT_EQ(rewritten.find("ZQR_FULLSCREEN"), std::string::npos);
}

// A disk that fills while "--check" runs (the fault shim refuses every
// write of the launcher from the N-th on, as on a disk another program
// filled): at every N, "Quillmarsh.cfg" and "settings.txt" are each either
// as before or as the check writes them, never cut, and the next start
// leaves no temporary file behind.
TEST(CfgLauncher, AFullDiskLeavesTheFilesWhole) {
    Cfg_Fixture f;
    // A plain variable, not a structured binding: the lambda below captures
    // it, which Clang 14 does not allow of a binding.
    const auto [launcher, game] = launcher_and_game(f);
    const std::string exe = launcher;
    ASSERT_FALSE(exe.empty());
    const std::string settings_path = data_path({"settings.txt"});
    const std::string old_settings = "settings_version 4\ngame_dir " + game + "\nfps 30\n";
    const std::string old_cfg = "# from an earlier build\nZQR_FPS=60\n";
    const std::string log = path_join({f.dir.path, "writes.log"});
    auto run = [&](int64_t full_at, bool compiler) {
        ASSERT_TRUE(fs_write(settings_path, old_settings));
        ASSERT_TRUE(fs_write(f.cfg_path(), old_cfg));
        std::string line = fmt("LD_PRELOAD='%s' QM_FAULT_EXE=quillmarsh-launcher QM_FAULT_LOG='%s' QM_FULL_AT=%d %s "
                               "LOCALAPPDATA='%s' '%s' --check > '%s' 2>&1 < /dev/null",
                               QM_FAULT_SHIM, full_at == 0 ? log : "", full_at,
                               compiler ? "" : "PATH=/nonexistent", f.dir.path, exe, log + ".out");
        ASSERT_EQ(std::system(line.c_str()) >> 8, 0) << read_file(log + ".out");
    };
    run(0, false);
    const std::string new_cfg = read_file(f.cfg_path()), new_settings = read_file(settings_path);
    ASSERT_NE(new_cfg, old_cfg);
    int64_t writes = 0;
    const std::string steps = read_file(log);
    for (std::string_view l : split_at(steps, '\n')) writes += l.starts_with("write ");
    ASSERT_GT(writes, 0);
    for (int64_t n = 1; n <= writes; n++) {
        SCOPED_TRACE(fmt("full from write %d", n));
        run(n, false);
        std::string cfg = read_file(f.cfg_path()), settings = read_file(settings_path);
        EXPECT_TRUE(cfg == old_cfg || cfg == new_cfg) << cfg;
        EXPECT_TRUE(settings == old_settings || settings == new_settings) << settings;
        ASSERT_EQ(run_launcher(exe, f.dir.path, "--check", log + ".out"), 0);
        std::vector<Dir_Entry> entries;
        fs_list(f.launcher, entries);
        fs_list(data_dir(), entries);
        for (const Dir_Entry& e : entries) EXPECT_FALSE(e.name.ends_with(".tmp")) << e.name;
    }
    // With a compiler to choose, a check that cannot save the choice says so.
    if (std::system("command -v clang > /dev/null") != 0) return;
    fs_remove_file(log);
    run(0, true);
    int64_t settings_write = 0;
    const std::string choice_steps = read_file(log);
    for (std::string_view l : split_at(choice_steps, '\n')) {
        std::vector<std::string_view> f = split_at(l, ' ');
        int64_t n = 0;
        if (f.size() == 3 && f[0] == "write" && f[2].starts_with(settings_path + ".") && parse_int(f[1], n))
            settings_write = n;
    }
    ASSERT_GT(settings_write, 0) << read_file(log);
    run(settings_write, true);
    EXPECT_EQ(read_file(settings_path), old_settings);
    EXPECT_NE(read_file(log + ".out").find("Could not save " + settings_path + ": "), std::string::npos)
        << read_file(log + ".out");
}
