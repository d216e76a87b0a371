/*
 * Sets up and runs a game build for another computer, then writes its output in one of three
 * forms. The target and CPU come from the settings, falling back to the first entries when they
 * name nothing known. cross_build_task finds Clang and an LLD linker, fills a Build_Spec with
 * per-target folders, registers cross_write_output and hands over to build_task. The output step
 * then writes either an APK, an AppImage with its settings inside, or a plain folder with a
 * settings file, a cdrive folder and extras. Either of the last two forms removes what the other
 * form left.
 */
#include "launcher/gamebuild/cross.h"

#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/gamebuild/appimage.h"
#include "launcher/gamebuild/build_game.h"
#include "launcher/gamebuild/config.h"
#include "launcher/gamebuild/fsr4.h"
#include "launcher/core/bundle.h"
#include "launcher/core/child_run.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/task.h"

namespace {

// For a triple such as "x86_64-linux-gnu" this gives "x86_64"; a string without a dash is returned
// whole.
std::string before_dash(std::string_view s) {
    size_t dash = s.find('-');
    return std::string(dash == std::string_view::npos ? s : s.substr(0, dash));
}

// Writes one whole file in the output folder, replacing an earlier one as
// one step (a stop or a full disk leaves the old file whole), or logs why
// not.
bool write_out(Task& t, std::string_view folder, std::string_view name, std::string_view text) {
    std::string path = path_join({folder, name});
    std::string err;
    if (fs_write_atomic(path, text, &err)) return true;
    logf(t, "Cannot write %s: %s.", path, err);
    return false;
}

}  // namespace

const Cross_Target& cross_target_named(std::string_view name) {
    for (const Cross_Target& t : cross_targets) {
        if (name == t.name) return t;
    }
    // An unknown or stale setting still yields a target rather than an error.
    return cross_targets[0];
}

const Cross_Target& cross_target() { return cross_target_named(settings_copy().cross_target); }

std::string cross_cpu_named(const Cross_Target& target, std::string_view cpu) {
    for (const Cross_Cpu& c : target.cpus) {
        if (cpu == c.cpu) return c.cpu;
    }
    // Same fallback as for targets; the target must list at least one CPU.
    return target.cpus.front().cpu;
}

std::string cross_cpu(const Cross_Target& target) { return cross_cpu_named(target, settings_copy().cross_cpu); }

std::string cross_find_linker(std::string_view compiler) {
    std::string lld = find_lld(compiler);
    if (lld.empty()) lld = find_program("ld.lld");
    // Tried only while nothing was found: first LLD beside the compiler, then plain ld.lld, then
    // ld.lld-N from the newest version down to the oldest.
    for (int v = lld_newest_version; lld.empty() && v >= lld_oldest_version; --v) lld = find_program(fmt("ld.lld-%d", v));
    return lld;
}

std::string cross_toolchain_from(const std::vector<Compiler>& list, std::string_view chosen, std::string& compiler,
                                 std::string& linker) {
    compiler.clear();
    linker.clear();
    for (const Compiler& c : list) {
        // The chosen compiler wins only when it is Clang; otherwise the first Clang in the list is
        // used.
        if (c.clang && c.path == chosen) compiler = c.path;
    }
    for (const Compiler& c : list) {
        if (compiler.empty() && c.clang) compiler = c.path;
    }
    if (compiler.empty()) {
        return std::string(cross_needs_clang);
    }
    linker = cross_find_linker(compiler);
    if (linker.empty()) {
        return std::string(cross_needs_lld);
    }
    // An empty message means both compiler and linker were found.
    return std::string();
}

std::string cross_toolchain(std::string& compiler, std::string& linker) {
    std::string message = cross_toolchain_from(compilers_get(), settings_copy().compiler, compiler, linker);
    // No compiler could be tried at all: that, not a missing Clang, is what
    // the player must hear.
    return message == cross_needs_clang ? no_compiler_text(cross_needs_clang) : message;
}

std::string cross_arch(const Cross_Target& target) { return before_dash(target.triple); }

// The same name is used to write the AppImage and to remove it from a plain-folder build, so both
// steps agree.
std::string appimage_name(std::string_view arch) { return fmt("%s-%s.AppImage", program_name, arch); }

// Picks the name the same way cross_write_output does, here with the AppImage choice taken from
// the settings.
std::string cross_out_name(const Cross_Target& target) {
    if (target.android) return std::string(apk_out_name);
    if (settings_copy().cross_appimage) return appimage_name(cross_arch(target));
    return std::string(program_name);
}

std::string cross_out_dir(const Cross_Target& target) {
    std::string name = target.name;
    for (char& c : name) {
        if (c == '_') c = '-';
    }
    // Underscores become dashes: target "linux_arm64" gives the folder
    // "<program_name>-linux-arm64" beside the launcher.
    return path_join({exe_dir(), fmt("%s-%s", program_name, name)});
}

void cross_build_task(Task& t) {
    const Cross_Target& target = cross_target();
    Build_Spec req;
    std::string message = cross_toolchain(req.compiler, req.linker);
    // Without a toolchain the task fails here and build_task never runs.
    if (!message.empty()) {
        log_line(t, message);
        t.failed.store(1);
        return;
    }
    std::string folder = data_path({"cross", target.name});
    req.target = &target;
    req.cpu = cross_cpu(target);
    req.sysroot = path_join({folder, "sysroot"});
    // Android builds take no ffmpeg folder.
    req.ffmpeg = target.android ? std::string() : path_join({folder, "ffmpeg"});
    // One object folder per target, so objects compiled for one target are never reused for
    // another.
    req.obj_dir = data_path({fmt("obj-%s", target.name)});
    req.out_dir = cross_out_dir(target);
    logf(t, "Target: %s, CPU %s", target.label, req.cpu);
    logf(t, "Linker: %s", req.linker);
    // Must come before build_task, since a cross build fails without an output step.
    build_set_cross_output(cross_write_output);
    build_task(t, req);
}

bool cross_write_output(Task& t, const Cross_Target& target, std::string_view out_dir, std::string_view linked,
                        bool appimage, std::string& out_name) {
    // out_name is set before writing, so it names the package even when the write fails.
    if (target.android) {
        out_name = std::string(apk_out_name);
        return android_write_output(t, target, out_dir, linked);
    }
    if (appimage) {
        out_name = appimage_name(cross_arch(target));
        return cross_write_appimage(t, target, out_dir, linked);
    }
    out_name = std::string(program_name);
    return cross_write_extras(t, target, out_dir);
}

bool cross_write_extras(Task& t, const Cross_Target& target, std::string_view out_dir) {
    std::string arch = cross_arch(target);
    // Removes an AppImage an earlier build left here, so the folder holds only the plain form.
    fs_remove_file(path_join({out_dir, appimage_name(arch)}));

    // Paths in this file start with ./ and so resolve from the output folder, matching the
    // README's instructions.
    std::string cfg = fmt("# Quillmarsh's settings for %s, written by the launcher's Cross-Compile Build.\n",
                          target.label);
    cfg += "# A path that starts with ./ is from this folder. The environment overrides any of them.\n";
    cfg += "ZQR_GAME_DIR=./EMBERFALL SAGA\n";
    cfg += "ZQR_EXE=./EMBERFALL SAGA/amber_data/prog/win/bin/efsagaimg.exe\n";
    cfg += "ZQR_CDRIVE=./cdrive\n";
    cfg_game_lines(cfg, &target);
    if (!write_out(t, out_dir, cfg_file_name, cfg)) return false;
    // Saves go here; the result is not checked, and the build does not fail on it.
    fs_make_dirs(path_join({out_dir, "cdrive"}));

    if (std::string_view(target.name) == "linux_arm64") {
        std::string bytes;
        // Only for this target; failing to read or write the FSR library or the helper does not
        // fail the build, though write_out still logs a failed write.
        if (bundle_read(fsr_vk_lib("aarch64"), bytes)) write_out(t, out_dir, fsr_lib_name, bytes);
        // The helper is a program: executable here as inside the AppImage.
        if (bundle_read("tools/steamhelper_linux_x64", bytes) && write_out(t, out_dir, steamhelper_name, bytes))
            fs_set_executable(path_join({out_dir, steamhelper_name}));
    }
    // The build's result is that of this last write.
    return write_out(t, out_dir, "README.txt", cross_readme_folder(target, cross_cpu(target)));
}

bool cross_write_appimage(Task& t, const Cross_Target& target, std::string_view out_dir, std::string_view linked) {
    std::string arch = cross_arch(target);
    std::string cfg = fmt("# Quillmarsh's settings for %s, written by the launcher's Cross-Compile Build (inside its "
                          "AppImage).\n",
                          target.label);
    cfg += "# The game's install and the saves are beside the .AppImage (its AppRun). The environment overrides any "
           "of them.\n";
    cfg_game_lines(cfg, &target);
    std::string name = appimage_name(arch);
    // The settings text is packed inside the AppImage instead of being written as a file beside
    // it.
    if (!appimage_pack(t, path_join({out_dir, name}), linked, cfg, arch, true)) return false;

    // What a plain-folder build left; a saves folder with saves in it stays.
    for (const std::string& name : {std::string(program_name), fmt("%s.cfg", program_name), std::string(fsr_lib_name),
                                    std::string(steamhelper_name)})
        fs_remove_file(path_join({out_dir, name}));
    std::string cdrive = path_join({out_dir, "cdrive"});
    if (fs_is_dir(cdrive)) fs_remove_dir(cdrive);
    return write_out(t, out_dir, "README.txt", cross_readme_appimage(target, cross_cpu(target), name));
}

// Plain text for the folder form; the CPU is named so the player can check it against the other
// computer.
std::string cross_readme_folder(const Cross_Target& target, std::string_view cpu) {
    std::string s;
    s += fmt("Quillmarsh for %s\n", target.label);
    s += "==========================\n";
    s += "\n";
    s += fmt("Built by the Quillmarsh launcher's Cross-Compile tab, for another computer (CPU: %s).\n", cpu);
    s += "\n";
    s += "To play there:\n";
    s += "  1. Copy this whole folder to that computer.\n";
    s += "  2. Put your EMBERFALL SAGA folder (the one with amber_data in it) inside it, named \"EMBERFALL SAGA\",\n";
    s += "     or link it there:   ln -s \"/path/to/EMBERFALL SAGA\" \"EMBERFALL SAGA\"\n";
    s += fmt("     (or change ZQR_GAME_DIR and ZQR_EXE in %s.cfg to where it is).\n", program_name);
    s += "     Converted cutscenes (amber_data/movie/*.mp4) come with it: convert them on a Windows PC first.\n";
    s += fmt("  3. Run ./%s  (it needs Vulkan graphics drivers and SDL2: e.g. sudo apt install libsdl2-2.0-0 "
             "mesa-vulkan-drivers,\n",
             program_name);
    s += "     and OpenSSL 3, which every current distribution has).\n";
    s += "\n";
    // The Steam paragraph appears only for the ARM64 Linux target, the one that also gets the
    // helper.
    if (std::string_view(target.name) == "linux_arm64") {
        s += "Steam (achievements, cloud saves, \"Playing\" on your profile): start Steam first. It runs on ARM64 "
             "under FEX or\n";
        s += "Box64, and so does steamhelper_linux_x64 here, which the game starts for it (chmod +x it if the copy "
             "lost that).\n";
        s += "\n";
    }
    s += "Saves go in cdrive/ here. To bring your saves from the PC, copy the launcher's cdrive folder over this one.\n";
    return s;
}

// Same instructions as the folder form, adjusted for a single AppImage file and its FUSE
// requirement.
std::string cross_readme_appimage(const Cross_Target& target, std::string_view cpu, std::string_view appimage) {
    std::string s;
    s += fmt("Quillmarsh for %s (AppImage)\n", target.label);
    s += "======================================\n";
    s += "\n";
    s += fmt("Built by the Quillmarsh launcher's Cross-Compile tab, for another computer (CPU: %s).\n", cpu);
    s += "\n";
    s += "To play there:\n";
    s += fmt("  1. Copy %s to a folder on that computer.\n", appimage);
    s += "  2. Put your EMBERFALL SAGA folder (the one with amber_data in it) next to it, named \"EMBERFALL SAGA\",\n";
    s += "     or link it there:   ln -s \"/path/to/EMBERFALL SAGA\" \"EMBERFALL SAGA\"\n";
    s += "     (or start it with ZQR_GAME_DIR set to where it is).\n";
    s += "     Converted cutscenes (amber_data/movie/*.mp4) come with it: convert them on a Windows PC first.\n";
    s += fmt("  3. chmod +x %s, then run ./%s\n", appimage, appimage);
    s += "     It needs Vulkan graphics drivers and SDL2 (e.g. sudo apt install libsdl2-2.0-0 mesa-vulkan-drivers),\n";
    s += "     OpenSSL 3, and FUSE 2 to open AppImages (sudo apt install libfuse2, or libfuse2t64). Without FUSE:\n";
    s += fmt("     ./%s --appimage-extract-and-run\n", appimage);
    s += "\n";
    s += "Saves go in cdrive/ next to the AppImage. To bring your saves from the PC, copy the launcher's cdrive "
         "folder there.\n";
    return s;
}
