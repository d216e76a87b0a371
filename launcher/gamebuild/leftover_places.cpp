#include "launcher/gamebuild/leftover_places.h"

#include "engine/kt_system/path.h"
#include "launcher/core/made_folders.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/gamebuild/apk.h"
#include "launcher/gamebuild/appimage.h"
#include "launcher/gamebuild/build_id.h"
#include "launcher/gamebuild/config.h"
#include "launcher/gamebuild/cross.h"
#include "launcher/gamebuild/run_game.h"
#include "launcher/mods/hd.h"

Leftover_Places launcher_leftover_places() {
    Leftover_Places p;
    const std::string game_dir = settings_copy().game_dir;
    for (std::string_view name : {std::string_view("settings.txt"), std::string_view("language.txt"),
                                  std::string_view(apk_key_file), std::string_view(apk_cert_file), made_folders_file})
        p.replaced.push_back(data_path({name}));
    for (std::string_view name : {"button_ps.dds", "button_xb.dds"}) p.replaced.push_back(data_path({"button_icons", name}));
    // The built game and its files beside the launcher.
    const std::string app = exe_dir();
    for (std::string_view name : {cfg_file_name, build_id_file_name, built_exe_name, std::string_view("nvngx_dlss.dll")})
        p.replaced.push_back(path_join({app, name}));
    // Each cross target's output folder: its package, its plain folder's
    // files and their README.
    for (const Cross_Target& target : cross_targets) {
        const std::string out = cross_out_dir(target);
        const std::string appimage = appimage_name(cross_arch(target));
        for (std::string_view name : {apk_out_name, std::string_view("README.txt"), cfg_file_name, program_name,
                                      fsr_lib_name, steamhelper_name, std::string_view(appimage)})
            p.replaced.push_back(path_join({out, name}));
        // Earlier versions wrote the AppImage as "<name>.tmp" first.
        p.stale.push_back(path_join({out, appimage + ".tmp"}));
    }
    // The HD folders' markers, and the probe the HD import writes into the
    // game folder to learn whether it may write there.
    std::vector<std::string> hd_places = {data_path({"hd"})};
    if (!game_dir.empty()) {
        hd_places.push_back(path_join({game_dir, hd_folder_name}));
        p.probes.push_back(path_join({game_dir, hd_probe_file}));
    }
    for (const std::string& hd : hd_places)
        for (std::string_view marker : {hd_gui_marker_file, hd_discard_file}) p.replaced.push_back(path_join({hd, marker}));
    return p;
}
