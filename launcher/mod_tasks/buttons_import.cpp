/*
 * Imports button icons from an archive that is already open: for each entry of bb_kinds it finds
 * the member whose name ends in system.win32.<kind>, checks its unpacked size, extracts it into a
 * scratch folder, checks the icon sheet inside it and writes that sheet as a DDS file into the
 * button_icons data folder. The scratch folder is recorded before it is emptied and made, and the
 * record is dropped only once the folder is removed again. Only when every kind succeeds does
 * bb_import turn the button_icons setting on, save the settings and rewrite the game's config
 * file; otherwise the task is marked failed.
 */
#include "launcher/mod_tasks/buttons_import.h"

#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/archive/zip.h"
#include "launcher/core/made_folders.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/task.h"
#include "launcher/gamebuild/config.h"
#include "launcher/mod_tasks/mod_import.h"
#include "launcher/mods/buttons.h"
#include "launcher/mods/mod_tools.h"

namespace {

// One icon set to import: the member's suffix after system.win32., the file written into the icons
// folder, and the name shown in the log.
struct Bb_Kind {
    std::string_view kind;
    std::string_view output;
    std::string_view log_name;
};
constexpr Bb_Kind bb_kinds[] = {
    {"ps3", "button_ps.dds", "PlayStation"},
    {"360", "button_xb.dds", "Xbox 360"},
};

// Unpacks, checks and converts one kind; false after logging why.
bool bb_import_kind(Task& t, Zip_Archive& archive, const std::vector<Zip_Entry>& entries,
                    std::string_view archive_name, const Bb_Kind& k, const std::string& icons,
                    const std::string& scratch) {
    // Matched against the end of each member name, so a member in any folder of the archive
    // counts; the first match wins.
    std::string pattern = "system.win32." + std::string(k.kind);
    const Zip_Entry* member = nullptr;
    for (const Zip_Entry& e : entries) {
        if (ends_with_lower(e.name, pattern)) {
            member = &e;
            break;
        }
    }
    if (!member) return false;   // recognition guarantees one; nothing to say otherwise
    // The size from the zip directory is checked before anything is extracted, so a file of
    // another size is rejected without unpacking it.
    if (member->unpacked != bb_file_size) {
        logf(t, "%s's system.win32.%s is %d bytes, not %d: not the version this launcher knows (v2.0). Get it with Get.",
             archive_name, k.kind, member->unpacked, bb_file_size);
        return false;
    }
    std::string unpacked = path_join({scratch, pattern});
    if (!zip_extract(archive, *member, unpacked, nullptr)) {
        log_line(t, zip_unpack_failed(member->name, import_reason()));
        return false;
    }
    std::string bytes;
    if (!fs_read(unpacked, bytes) || int64_t(bytes.size()) != bb_file_size) {
        logf(t, "Cannot read %s.", unpacked);
        return false;
    }
    // Only the sheet's bytes are checked and converted; the rest of the file is not used.
    std::string_view sheet = std::string_view(bytes).substr(bb_sheet_offset, bb_sheet_size);
    if (!bb_sheet_ok(sheet)) {
        logf(t, "system.win32.%s does not hold button icons where the launcher expects them.", k.kind);
        return false;
    }
    // Written beside the target and renamed over it: a cut file must never
    // count as present.
    if (!fs_write_atomic(path_join({icons, k.output}), bb_dds(sheet))) {
        logf(t, "Cannot write in %s.", icons);
        return false;
    }
    logf(t, "%s: the %s icons", k.output, k.log_name);
    return true;
}

}  // namespace

void bb_import(Task& t, Zip_Archive& archive, const std::vector<Zip_Entry>& entries, std::string_view archive_name) {
    set_status(t, 0, "Checking %s", archive_name);
    std::string icons = data_path({"button_icons"});
    // The unpacked files go to a scratch folder, written down before it is
    // made so that one a stop leaves is removed at the next start.
    std::string scratch = path_join({icons, "unpack"});
    std::string why;
    // made_record comes before remove_path, so the folder is listed for cleanup even if the task
    // stops partway; remove_path then clears anything an earlier run left there.
    bool made = made_record({Made_Kind::Staging, scratch, icons, {}}, &why) && remove_path(scratch, &why);
    if (!made || !ensure_dir(scratch, &why)) {
        logf(t, "Cannot make %s (%s).", scratch, why);
        t.failed.store(1);
        return;
    }
    bool ok = true;
    // Stops at the first kind that fails; a file that an earlier kind already wrote stays in
    // place.
    for (const Bb_Kind& k : bb_kinds) {
        if (!bb_import_kind(t, archive, entries, archive_name, k, icons, scratch)) {
            ok = false;
            break;
        }
    }
    if (ok) {
        settings_edit([](Settings& s) { s.button_icons = true; });
        save_settings();
        cfg_write_file(exe_dir(), Cfg_When::If_Present);
        logf(t,
             "Better Button Icons imported into %s. It is On: with no controller the game shows the keyboard's keys, "
             "with a PlayStation controller its buttons, with any other the Xbox 360 ones.",
             icons);
        set_status(t, 1, "Imported");
    } else {
        t.failed.store(1);
    }
    // The record is dropped only if the removal succeeded, so a leftover folder is still cleaned
    // at the next start.
    if (remove_path(scratch)) made_forget(scratch);
}
