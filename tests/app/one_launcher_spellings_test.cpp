// One folder is one lock however a launcher spells it: while a first
// launcher imports, a second one reaching the same data folder or game
// folder through another drive -- wine's own Z: (the Unix root, in every
// prefix), "\\?\unix\", or a drive letter made the way `subst` makes one --
// finds it held, as it does through the first one's spelling.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <string>
#include <vector>

#include "launcher/app/cli.h"
#include "tests/app/one_launcher.h"
#include "tests/support/wine_host.h"

namespace {

std::string backslashed(std::string s) {
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// What wine's mount manager takes to define or remove a drive letter, as
// winecfg gives it: the drive's Unix folder follows the record. (A bare link
// in the prefix's "dosdevices" is a drive too, but the mount manager of a
// running wine knows nothing of it and gives its files no volume serial.)
struct Wine_Unix_Drive {
    ULONG size;
    ULONG type;
    ULONG fs_type;
    DWORD serial;
    ULONGLONG unix_dev;
    WCHAR letter;
    USHORT mount_point_offset;   // 0: the letter is removed
    USHORT device_offset;
    USHORT label_offset;
};
constexpr DWORD wine_define_unix_drive = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

bool wine_define_drive(char letter, const std::string& unix_folder) {
    HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE) return false;
    std::vector<char> record(sizeof(Wine_Unix_Drive) + unix_folder.size() + 1, 0);
    auto* drive = reinterpret_cast<Wine_Unix_Drive*>(record.data());
    drive->size = ULONG(record.size());
    drive->type = unix_folder.empty() ? DRIVE_NO_ROOT_DIR : DRIVE_FIXED;
    drive->letter = WCHAR(letter - 'A' + 'a');
    if (!unix_folder.empty()) {
        drive->mount_point_offset = sizeof(Wine_Unix_Drive);
        unix_folder.copy(record.data() + sizeof(Wine_Unix_Drive), unix_folder.size());
    }
    DWORD got = 0;
    BOOL ok = DeviceIoControl(manager, wine_define_unix_drive, record.data(), DWORD(record.size()), nullptr, 0, &got,
                              nullptr);
    CloseHandle(manager);
    return ok != 0;
}

// A second drive letter whose root is `folder`, for as long as it lives: under
// wine one defined as winecfg defines it, on Windows what `subst` makes.
// `drive` is empty when none could be made.
struct Extra_Drive {
    std::string drive;   // "Q:"
    bool wine = false;

    explicit Extra_Drive(const std::string& folder) {
        const DWORD used = GetLogicalDrives();
        char letter = 'Q';
        while (letter <= 'Y' && (used & (1u << (letter - 'A')))) letter++;
        if (letter > 'Y') return;
        const std::string name = std::string(1, letter) + ":";
        const std::string target = wine_unix_name(folder);
        wine = !target.empty();
        const bool made = wine ? wine_define_drive(letter, target)
                               : DefineDosDeviceW(0, wide_z(name).c_str(), wide_z(folder).c_str()) != 0;
        if (!made) return;
        drive = name;
    }
    ~Extra_Drive() {
        if (drive.empty()) return;
        if (wine)
            wine_define_drive(drive[0], "");
        else
            DefineDosDeviceW(DDD_REMOVE_DEFINITION, wide_z(drive).c_str(), nullptr);
    }
};

}  // namespace

TEST(OneLauncherSpellings, EverySpellingOfAHeldFolderIsHeld) {
    Launcher_Box box;
    ASSERT_FALSE(box.exe.empty());
    // Made before the first launcher starts, as a player's drive would be.
    Extra_Drive extra(box.tmp.path);
    ASSERT_FALSE(extra.drive.empty());

    // The box's folder spelled another way: a folder inside it is
    // spelled with the same start.
    struct Spelling {
        const char* what;
        std::string box;
    };
    std::vector<Spelling> spellings = {{"a second drive letter", extra.drive}};
    const std::string unix_box = backslashed(wine_unix_name(box.tmp.path));
    if (!unix_box.empty()) {
        if (wine_unix_name("Z:\\") == "/") spellings.push_back({"wine's Z: drive", "Z:" + unix_box});
        spellings.push_back({"\\\\?\\unix", "\\\\?\\unix" + unix_box});
    }
    auto respelled = [&](const Spelling& s, const std::string& path) {
        return s.box + path.substr(box.tmp.path.size());
    };

    Child* first = box.start_held_import("a");
    ASSERT_NE(first, nullptr);
    const auto data_before = tree_snapshot(box.data("a"));
    const auto game_before = tree_snapshot(box.game);
    for (const Spelling& s : spellings) {
        // The same install's check, its data folder spelled the other way.
        const std::string local = respelled(s, box.local("a"));
        auto env = box.env("a");
        for (auto& [name, value] : env)
            if (name == "LOCALAPPDATA") value = local;
        Run_Result check = run_program(box.exe, {"--check"}, env, box.tmp.path);
        EXPECT_EQ(check.code, cli_exit_busy) << s.what << ": " << local << "\n" << check.out;

        // A second install's import into the game folder spelled the other way.
        const std::string game = respelled(s, box.game);
        Launcher_Box::put(box.settings("b"), "settings_version 4\ngame_dir " + game + "\nhd 1\n");
        Run_Result import = box.run("b", {"--hd-import", box.gui});
        EXPECT_EQ(import.code, 1) << s.what << ": " << game << "\n" << import.out;
        const std::string refused =
            "Another launcher is working in the game folder " + game + ": try again once it has finished.";
        EXPECT_NE(import.out.find(refused), std::string::npos) << s.what << "\n" << import.out;

        EXPECT_TRUE(tree_snapshot(box.data("a")) == data_before) << s.what << ": the data folder changed";
        EXPECT_TRUE(tree_snapshot(box.game) == game_before) << s.what << ": the game folder changed";
    }

    Run_Result import = box.finish_import(first);
    EXPECT_EQ(import.code, 0) << import.out;
}
