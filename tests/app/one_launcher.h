// Real launchers side by side: a sandbox with a copy of the launcher, a game
// folder and data folders, and a first launcher held mid-way through an HD
// Project import for as long as a test needs. The mod's first tool (the
// fake tool) writes "started" and then waits until "go" exists, so the
// launcher holds its data folder and the game folder until the test lets
// it finish.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/kt_system/child.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "tests/mod_tasks/hd_project_fixture.h"
#include "tests/support/launcher_run.h"
#include "tests/support/poll.h"
#include "tests/support/temp_dir.h"

struct Launcher_Box {
    Temp_Dir tmp;
    std::string exe = launcher_copy(QM_LAUNCHER_EXE, path_join({tmp.path, "app"}), path_base(host_path(QM_LAUNCHER_EXE)));
    std::string game = path_join({tmp.path, "game"});
    std::string started = path_join({tmp.path, "started"});
    std::string go = path_join({tmp.path, "go"});
    std::string box_log = path_join({tmp.path, "message_box.txt"});
    // More variables for every launcher this box starts.
    std::vector<std::pair<std::string, std::string>> extra_env;
    std::string project = path_join({tmp.path, "archives", "project.zip"});
    std::string gui = path_join({tmp.path, "archives", "gui.zip"});

    Launcher_Box() { fill(); }
    // A box under `base`.
    explicit Launcher_Box(const std::string& base) : tmp(base) { fill(); }
    void fill() {
        put_game_archives(game);
        put(path_join({game, "amber_data", "prog", "win", "bin", "efsagaimg.exe"}), "MZ");
        const std::string held = "write " + started + " yes\nuntil " + go + "\n";
        put(project, whole_project_zip("Z2\n", "N n001\n", "act\nexit 1\n", held + ok_tool));
        put(gui, make_zip({{"HD Fonts/HD_Textures/hash_database.txt", "hashes"},
                           {"HD Fonts/HD_Textures/fonts/font_a.dds", std::string(3000, 'f'), true}}));
        for (const char* name : {"a", "b"}) put(settings(name), "settings_version 4\ngame_dir " + game + "\nhd 1\n");
    }
    static void put(const std::string& path, const std::string& bytes) {
        fs_make_dirs(path_dir(path));
        fs_write(path, bytes);
    }
    // The LOCALAPPDATA of launcher install `name`, and its data folder.
    std::string local(const std::string& name) const { return path_join({tmp.path, name}); }
    std::string data(const std::string& name) const { return path_join({local(name), "efsg-launcher"}); }
    std::string settings(const std::string& name) const { return path_join({data(name), "settings.txt"}); }

    // The environment of install `name`'s launchers; a window has no display
    // to open on unless `display` keeps the test's own.
    std::vector<std::pair<std::string, std::string>> env(const std::string& name, bool display = false) const {
        std::vector<std::pair<std::string, std::string>> vars = {{"LOCALAPPDATA", local(name)},
                {"HOME", tmp.path},
#ifndef _WIN32
                // No compiler to find and probe: the first check takes a
                // moment on every start. The mods' Windows programs run
                // through the fake tool, as wine would run them.
                {"PATH", path_join({tmp.path, "no programs"})},
                {"QM_EXE_RUNNER", QM_FAKE_MOD_TOOL},
#endif
                {"QM_TEST_FAIL_UNDER", ""},
                // The HD Project asks for 25 GB, which the test's disk need not have.
                {"QM_TEST_FREE_SPACE", "1000000000000"},
                // A window's message box is written here, not shown.
                {"QM_EXIT_AFTER_FRAMES", "1"},
                {"QM_MESSAGE_BOX_LOG", box_log}};
        if (!display) vars.insert(vars.end(), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        vars.insert(vars.end(), extra_env.begin(), extra_env.end());
        return vars;
    }
    Run_Result run(const std::string& name, const std::vector<std::string>& args) const {
        return run_program(exe, args, env(name), tmp.path);
    }

    // Starts install `name`'s HD Project import and waits until it stands
    // in the mod's tool, holding its folders. nullptr (and a failure) when
    // it did not get there.
    Child* start_held_import(const std::string& name) const {
        fs_remove_file(started);
        fs_remove_file(go);
        std::string err;
        Child* c = start_program(exe, {"--hd-import", project}, env(name), tmp.path, err);
        if (!c) {
            ADD_FAILURE() << err;
            return nullptr;
        }
        uint32_t code = 0;
        bool ended = false;
        poll_until([&] { return file_exists(started) || (ended = child_ended(c, code)); });
        if (!file_exists(started)) {
            Run_Result r = finish_program(c);
            ADD_FAILURE() << "the import did not reach the mod's tool (exit " << r.code << ")\n" << r.out;
            return nullptr;
        }
        return c;
    }
    // Lets the held import go on, and waits for its end.
    Run_Result finish_import(Child* c) const {
        put(go, "go");
        return finish_program(c);
    }
};

// Every file below a folder with its bytes: what a run that must touch
// nothing leaves as it found.
inline std::map<std::string, std::string> tree_snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const std::string& f : files_below(dir)) fs_read(path_join({dir, f}), out[f]);
    return out;
}
