// The launcher's entry: start-up in its fixed order, then a command-line
// mode or the window.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/interrupt.h"
#include "engine/kt_system/utf.h"
#include "launcher/gamebuild/config.h"
#include "launcher/gamebuild/leftover_places.h"
#include "launcher/gamebuild/deps.h"
#include "launcher/core/bundle.h"
#include "launcher/core/bundle_data.h"
#include "launcher/app/cli.h"
#include "launcher/core/folder_hold.h"
#include "launcher/core/i18n.h"
#include "launcher/core/leftovers.h"
#include "launcher/core/second_launcher.h"
#include "launcher/core/parse_int.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/start_trace.h"
#include "launcher/ui/window_main.h"

namespace {

// The console's output code page is UTF-8 for the run and restored however
// main ends.
struct Console_Utf8 {
    Console_Utf8() { console_utf8(); }
    ~Console_Utf8() { console_restore(); }
    Console_Utf8(const Console_Utf8&) = delete;
    Console_Utf8& operator=(const Console_Utf8&) = delete;
};

// Ctrl-C is noted before any object of the program's own is made, so that
// one that comes while the process still starts (its libraries loaded, its
// tables filled, on a busy machine a good part of a second) ends a
// command-line mode as cancelled, with its message and exit code.
[[gnu::constructor(101)]] void catch_interrupts_first() { interrupt_catch(); }

void print_error_line(const std::string& line) {
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// The places are given to Clear Cache too, which sweeps them again.
void remove_leftovers() {
    leftovers_set_places(launcher_leftover_places);
    leftovers_sweep(true);
}

int launcher_main(const std::vector<std::string>& args) {
    start_trace("main");
    // 0. UTF-8 console output.
    Console_Utf8 console;
    // Ctrl-C has been noted since the program's first moment (below); the
    // window gives it back to the system, a command-line mode ends as
    // cancelled on it.
    if (!cli_choose(args).mode) interrupt_release();

    // 1. No system dialogs for critical errors, crashes or missing files.
    set_quiet_error_mode();

    // Tests make every write, rename, delete and folder creation under a
    // chosen path fail through this variable,
    std::string fail_under = env_get("QM_TEST_FAIL_UNDER");
    if (!fail_under.empty()) fs_fail_under(fail_under);
    // ... and give every disk this many free bytes, whatever the test
    // machine's disks hold.
    int64_t free_bytes = 0;
    if (parse_int(env_get("QM_TEST_FREE_SPACE"), free_bytes) && free_bytes >= 0)
        fs_set_free_space_hook([free_bytes](std::string_view, uint64_t& bytes) {
            bytes = uint64_t(free_bytes);
            return true;
        });

    // 2. The data folder, this launcher's alone for the whole run: a second
    //    one stops here, before it reads back, writes or settles anything.
    //    Where it cannot be held at all, the run goes on and says once
    //    what it leaves alone there.
    paths_init();
    std::string unheld;
    const Hold_Result held = data_folder_hold(&unheld);
    if (held == Hold_Result::Busy) {
        const Folder_Holder holder = folder_holder(data_dir());
        if (cli_choose(args).mode) {
            print_error_line(data_folder_busy_line(data_dir(), holder));
            return cli_exit_busy;
        }
        // Only read: the player's language for the box.
        i18n_init(data_dir());
        window_already_running(data_folder_busy_box(data_dir(), holder), a_launcher_here(holder));
        return cli_exit_busy;
    }
    if (held == Hold_Result::Refused) print_error_line(data_folder_refused_line(data_dir(), unheld));

    // 3. The launcher settings.
    load_settings();

    // Temporary files an earlier run left when it was stopped mid-way.
    remove_leftovers();
    probe_leftovers_remove();

    // 4. Options the game changed from its own menus, read back from
    //    "Quillmarsh.cfg" beside the launcher.
    cfg_import();

    // 5. The translation catalogue and "language.txt".
    i18n_init(data_dir());

    // 6. The bundle index.
    if (!bundle_open(embedded_bundle())) {
        print_error_line("Quillmarsh: its bundled sources are missing or damaged");
        return 1;
    }

    start_trace("files read");

    // 7. The command line.
    Cli_Choice choice = cli_choose(args);
    // Whatever way the run ends, the last settings.txt asked for is on the
    // disk before the process goes.
    int code = choice.mode ? cli_run(choice, cli_stdout) : window_main();
    save_settings_wait();
    return code;
}

}  // namespace

#ifdef _WIN32
// The wide entry point gives the arguments as UTF-16 whatever the code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::u16string w;
        for (const wchar_t* p = argv[i]; *p; ++p) w.push_back(static_cast<char16_t>(*p));
        args.push_back(utf8_from_utf16(w));
    }
    return launcher_main(args);
}
#else
int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return launcher_main(args);
}
#endif
