/*
 * Imports the HD Fonts and GUI mod from an archive that is already open, as RAR or ZIP, into
 * hd_textures in the HD folder. hd_gui_import finds the member ending in
 * hd_textures/hash_database.txt to learn the folder prefix the mod sits under, then selects every
 * member beneath that prefix. It checks disk room and unpacks the selected members into a
 * resumable staging folder beside hd_textures, keeping files already there that match. Only a
 * complete pass swaps the staging folder in, writes a marker file and turns the HD setting on. A
 * failure or cancel leaves the staging folder for the next run to go on from.
 */
#include "launcher/mod_tasks/hd_gui.h"

#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/made_folders.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/task.h"
#include "launcher/gamebuild/config.h"
#include "launcher/mods/hd.h"
#include "launcher/archive/member_name.h"
#include "launcher/mod_tasks/mod_import.h"
#include "launcher/mods/mod_tools.h"

namespace {

// Its size is cut off the end of the matched member name, so the prefix keeps its "hd_textures/"
// part.
constexpr std::string_view database = "hash_database.txt";

// The outcome for one member: Written when extracted now, Kept when the file on disk already
// matched, Failed after the reason is logged, and Cancelled when the task's cancel flag was seen.
enum class Unpacked { Written, Kept, Failed, Cancelled };

// An existing target is kept only when the member carries a CRC and both the size and the CRC-32
// match. Otherwise the member is extracted over the target, so a member without a CRC is always
// extracted again.
Unpacked unpack_rar(Task& t, const rar5::Rar5_Archive& rar, const Gui_Member& m, const std::string& target,
                    Hd_Progress& p) {
    if (m.rar.has_crc) {
        File_Info info;
        if (fs_stat(target, info) && info.exists && !info.is_dir && int64_t(info.size) == m.rar.unpacked_size) {
            p.checking = true;
            File_Crc crc = file_crc32(target, &p);
            p.checking = false;
            // Checked after hashing, so a cancel during a long CRC pass stops before any
            // extraction starts.
            if (t.cancel.load()) return Unpacked::Cancelled;
            if (crc.ok && crc.size == m.rar.unpacked_size && crc.crc32 == m.rar.crc32) return Unpacked::Kept;
        }
    }
    // Both error strings are cleared first, so that afterwards a non-empty one shows which side
    // failed: rar5_error for the archive reader, import_error for writing the file.
    rar5_error.clear();
    import_error().clear();
    if (rar5::extract(rar, m.rar, target)) return Unpacked::Written;
    // A RAR error, or no write error at all, is reported as an unpack failure, with "unknown
    // error" when neither string says anything. Only a write error on its own is reported as a
    // write failure.
    if (!rar5_error.empty() || import_error().empty())
        logf(t, "Cannot unpack %s (%s).", echoed_name(m.name),
             rar5_error.empty() ? std::string("unknown error") : rar5_error);
    else
        log_line(t, sentence(fmt("Cannot write %s: %s", echoed_name(target), import_reason())));
    return Unpacked::Failed;
}

// Unlike the RAR path, the cancel flag is checked after each step, so an extraction that was
// stopped comes back as Cancelled rather than Failed.
Unpacked unpack_zip(Task& t, Zip_Archive& zip, const Gui_Member& m, const std::string& target, Hd_Progress& p) {
    if (member_on_disk(m.zip, target, &p)) return Unpacked::Kept;
    if (t.cancel.load()) return Unpacked::Cancelled;
    if (zip_extract(zip, m.zip, target, &p)) return Unpacked::Written;
    if (t.cancel.load()) return Unpacked::Cancelled;
    log_line(t, zip_unpack_failed(m.name, import_reason()));
    return Unpacked::Failed;
}

}  // namespace

// Each failure logs a line, sets t.failed to 1 and returns. archive.rar is used when it is set,
// else archive.zip, and the members are read through that archive.
void hd_gui_import(Task& t, std::string_view archive_path, const Gui_Archive& archive,
                   const std::vector<Gui_Member>& members) {
    const std::string name = path_base(archive_path);
    const std::string game = settings_copy().game_dir;
    if (game.empty() || !fs_is_dir(path_join({game, "amber_data"}))) {
        log_line(t, "Choose the EMBERFALL SAGA folder first (Home).");
        t.failed.store(1);
        return;
    }
    set_status(t, 0, "Checking %s", name);

    std::string prefix;
    bool found = false;
    // Only the first matching member counts. Example: "Pack/hd_textures/hash_database.txt" gives
    // the prefix "Pack/hd_textures/".
    for (const Gui_Member& m : members) {
        if (ends_with_lower(m.name, "hd_textures/hash_database.txt")) {
            prefix = m.name.substr(0, m.name.size() - database.size());
            found = true;
            break;
        }
    }
    if (!found) {
        logf(t, "%s is not the HD Fonts and GUI mod (it has no hd_textures/hash_database.txt). Get it with Get, from %s.",
             name, hd_gui_page);
        t.failed.store(1);
        return;
    }
    std::vector<const Gui_Member*> selected;
    Keep_Set keep;
    uint64_t bytes = 0;
    // Members outside the prefix are dropped and sizes below zero count as zero. keep gets each
    // member's lowercase name relative to the prefix, and prune_tree is later given keep.
    for (const Gui_Member& m : members) {
        if (m.name.compare(0, prefix.size(), prefix) != 0) continue;
        selected.push_back(&m);
        bytes += uint64_t(m.size < 0 ? 0 : m.size);
        keep[lower_ascii(std::string_view(m.name).substr(prefix.size()))] = true;
    }
    // When no HD folder is in use, the target folder from hd_target_dir is used instead.
    std::string hd = hd_dir();
    if (hd.empty()) hd = hd_target_dir().hd_dir;
    std::string why;
    if (!ensure_dir(hd, &why)) {
        logf(t, "Cannot make %s (%s).", hd, why);
        t.failed.store(1);
        return;
    }
    uint64_t free_bytes = 0;
    // The room asked for is the unpacked size, plus a tenth, plus a fixed 268435456 bytes.
    // Example: 2000000000 bytes of members need 2468435456 free. When disk_free fails, the check
    // is skipped.
    uint64_t need = bytes + bytes / 10 + 268435456;
    if (disk_free(hd, free_bytes) && free_bytes < need) {
        logf(t, "Not enough room: the textures need about %.1f GB free on the disk of %s, and there are %.1f GB.",
             double(need) / 1e9, hd, double(free_bytes) / 1e9);
        t.failed.store(1);
        return;
    }
    const std::string textures = path_join({hd, "hd_textures"});
    // The files go first into a folder beside the textures that the next
    // Import goes on from; it is written down before it is made, and one of
    // its name that the launcher did not make is left alone.
    std::string fresh = made_resumable_for(textures);
    std::string passed_over;
    if (fresh.empty() && !made_staging(textures, Made_Kind::Resumable, fresh, passed_over, &why)) {
        logf(t, "Cannot make %s (%s).", textures + ".new", why);
        t.failed.store(1);
        return;
    }
    if (!passed_over.empty()) logf(t, "%s was left as it is: the launcher did not make it.", passed_over);
    // Pruned against keep before unpacking; ensure_dir after it makes sure the folder exists
    // before any member is written.
    prune_tree(fresh, "", keep);
    if (!ensure_dir(fresh, &why)) {
        logf(t, "Cannot make %s (%s).", fresh, why);
        t.failed.store(1);
        return;
    }
    // count covers every selected member, including the prefix's own folder entry and any member
    // skipped below, so it can exceed the number finally imported.
    const int64_t count = int64_t(selected.size());
    logf(t, "Importing %s (%d files, %.1f GB) into %s", name, count, double(bytes) / 1e9, textures);

    Hd_Progress progress;
    progress.task = &t;
    progress.label = "Unpacking";
    progress.files_total = count;
    progress.bytes_total = bytes;
    int64_t kept = 0, imported = 0;
    bool stopped = false;   // failed or cancelled: the HD folder stays as it was
    for (size_t k = 0; k < selected.size() && !stopped; k++) {
        const Gui_Member& m = *selected[k];
        if (t.cancel.load()) {
            stopped = true;
            break;
        }
        // files_done is set before the member is unpacked. The third argument to hd_progress is
        // true only for the first member.
        progress.files_done = int64_t(k) + 1;
        progress.current = m.name;
        hd_progress(&progress, 0, k == 0);
        std::string_view relative = std::string_view(m.name).substr(prefix.size());
        // The member named exactly as the prefix, which is the folder entry itself, has nothing to
        // unpack.
        if (relative.empty()) continue;
        // A name holding ".." is skipped with a log line and does not fail the import; member_path
        // then checks the rest of the name and gives its own reason.
        if (relative.find("..") != std::string_view::npos) {
            logf(t, "Skipped %s: its name is not safe to unpack (%s).", echoed_name(m.name), "the name holds \"..\"");
            continue;
        }
        std::string target, why;
        if (!member_path(fresh, relative, target, &why)) {
            logf(t, "Skipped %s: its name is not safe to unpack (%s).", echoed_name(m.name), why);
            continue;
        }
        // Either way the target lies in the staging folder, never in hd_textures itself.
        Unpacked r = archive.rar ? unpack_rar(t, *archive.rar, m, target, progress)
                                 : unpack_zip(t, *archive.zip, m, target, progress);
        // Failed also sets the task's failure flag, and Failed or Cancelled ends the loop. Kept
        // counts both as kept and as imported.
        if (r == Unpacked::Failed) t.failed.store(1);
        if (r == Unpacked::Failed || r == Unpacked::Cancelled) stopped = true;
        if (r == Unpacked::Kept) kept++;
        if (r == Unpacked::Written || r == Unpacked::Kept) imported++;
        // Skipped members never reach this line, so bytes_done can stay below bytes_total.
        progress.bytes_done += m.size;
    }
    // Only a pass with nothing failed or cancelled reaches the swap of the staging folder into
    // hd_textures.
    if (!stopped) {
        set_status(t, 1, "Unpacked %d files (%.1f GB)", count, double(bytes) / 1e9);
        if (kept > 0) logf(t, "%d of the %d files were already unpacked (an earlier import's): kept.", kept, count);
        std::string why;
        if (!hd_swap_dir(fresh, textures, &why)) {
            logf(t, "Cannot move the textures to %s.", textures);
            t.failed.store(1);
            stopped = true;
        }
    }
    if (stopped) {
        // A failed or cancelled import writes no marker and claims nothing.
        if (fs_is_dir(fresh))
            logf(t, "The files unpacked so far were kept in %s: the next Import goes on from them.", fresh);
        return;
    }
    // Written atomically into the HD folder only after the swap, recording the archive's name and
    // path and the number of files imported.
    std::string marker = fmt(
        "# HD Fonts and GUI (%s), imported by Quillmarsh's launcher (Features & Mods > HD Textures)\narchive=%s\n"
        "archive_path=%s\nfiles=%d\n",
        hd_gui_page, name, archive_path, imported);
    if (!fs_write_atomic(path_join({hd, hd_gui_marker_file}), marker)) {
        logf(t, "Cannot write in %s.", hd);
        t.failed.store(1);
        return;
    }
    // The setting is turned on and saved only after the marker is written.
    settings_edit([](Settings& s) { s.hd = true; });
    save_settings();
    cfg_write_file(exe_dir(), Cfg_When::If_Present);
    logf(t, "HD Fonts and GUI imported: %d files in %s. HD Textures is On.", imported, textures);
    set_status(t, 1, "Imported");
}
