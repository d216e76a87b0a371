// The folders the launcher makes for a moment beside a folder it changes --
// a swap's backup ("<target>.old"), an import's staging folder
// ("<target>.new") -- and renames or deletes again. Each is written down in
// the data folder's "made_folders.txt" before it is made, and only a folder
// written down there is ever settled or removed: a player's own folder of
// the same name (a backup copy, a switched-off HD folder) is never touched.
//
// A kill, a crash or a power cut may stop the launcher between any two
// steps; whatever such a stop leaves is settled from the record and the disk
// alone (made_settle_all), at the next start and before every import.
//
// The record is a file like any other: damaged, edited or written by
// someone else, it may name anything. The launcher acts only on an entry
// it could have written itself (made_trusted): a folder of one of the
// shapes it makes, beside its target, in one of the places where it makes
// them. Every other entry is left alone and kept.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Task;

inline constexpr std::string_view made_folders_file = "made_folders.txt";

enum class Made_Kind {
    Backup,      // the old `target`, renamed aside while a new one takes its place
    Staging,     // a new `target` being built; dropped when the work stops
    Resumable,   // a new `target` being built that the next import goes on from
};

struct Made_Folder {
    Made_Kind kind = Made_Kind::Staging;
    std::string path;                 // the folder made
    std::string target;               // the folder it stands beside
    std::vector<std::string> carry;   // Backup: entries the target gets from it when it lacks them
};

// A name for a new folder beside `target`: target + suffix when nothing is
// there or the record holds that path already, else the first such name
// with "-2", "-3", ... after it. "" when none of the first hundred is free.
std::string made_name(std::string_view target, std::string_view suffix);

// Writes the folder down (replacing an entry of the same path) before it is
// made. False, with the reason, when the record cannot be written: the
// caller must then not make the folder.
bool made_record(const Made_Folder& folder, std::string* err = nullptr);
// Names a new staging folder of `target` (made_name with ".new") and
// writes it down with `kind`. `passed_over` gets target + ".new" when a
// folder there that the launcher did not make was passed over, else "".
// False, with the reason, when no name is free or the record cannot be
// written.
bool made_staging(std::string_view target, Made_Kind kind, std::string& path, std::string& passed_over,
                  std::string* err = nullptr);
// Drops the entry of the path; nothing when there is none.
void made_forget(std::string_view path);
// The recorded entries the launcher acts on (those made_trusted accepts).
// A record that cannot be read whole (too large, not text, unreadable) is
// set aside as "made_folders.txt.bad" (or "-2", ...) and has none.
std::vector<Made_Folder> made_list();
// Whether a file name of the data folder is one an unreadable record is set
// aside under ("made_folders.txt.bad", "made_folders.txt.bad-2", ...,
// compared ignoring case). Such a file is never written over or deleted.
bool made_set_aside_name(std::string_view name);
// The recorded resumable staging folder of `target`; "" when none.
std::string made_resumable_for(std::string_view target);

// Whether the entry is one the launcher could have written: a staging or
// resumable folder `<target>.new[-N]`, a backup `<target>.old[-N]`, the HD
// Project import's work output set aside as `<work>.out[-N]` (its target
// `<work>/out`), or the button icons' `button_icons/unpack`; its target in
// the game's HD folder or HD work folder ("amber_data_hd",
// "amber_data_hd_work") or in the data folder's "hd", "hd_work", "mod_src"
// or "button_icons"; no "." or ".." in either path, and no link on the way
// from the game or data folder down to the folder. Paths compare as the
// file system compares them (fs_same_name).
bool made_trusted(const Made_Folder& folder);

// Settles one recorded folder: a backup whose target is missing goes back
// in its place; beside its target it gives the target the entries of
// `carry` the target lacks and is deleted; a staging folder is deleted; a
// resumable one stays. The entry is dropped once nothing of it is to do.
// True when the folder no longer stands in the way (a resumable one stays
// and counts as settled). A folder made_trusted refuses is left alone
// (false); so is one where this process does not hold (folder_held_for,
// folder_hold.h), which stays for a run that holds it.
bool made_settle(const Made_Folder& folder, std::string* err = nullptr);
// Settles every recorded backup whose target is `target` or lies inside it
// (what a swap of `target` does first; staging folders are left to their
// import).
bool made_settle_backups(std::string_view target, std::string* err = nullptr);
// Settles every recorded folder where this process holds (the data folder,
// a game folder it holds), the outer ones first; the others stay for a run
// that holds them. True when none of those is left but resumable ones.
// However many entries it holds, the record is read once before the
// settle, and once more right before it is written, once. What the
// launcher leaves alone -- an entry it did not write, a record it set
// aside -- is named in the task's log once while the record holds it (the
// first made_named_foreign_limit entries and lines, and a count of the
// rest); each folder deleted or moved back is named too (the first few of
// a long settle, and a count of them all).
bool made_settle_all(Task& t);
inline constexpr int64_t made_named_foreign_limit = 5;

// How often this process has read the record and written it (a whole-file
// replace, or the file's removal when nothing is left in it).
struct Made_Record_Counts {
    uint64_t reads = 0;
    uint64_t writes = 0;
};
Made_Record_Counts made_record_counts();

// Deletes a file, or a folder with everything in it (links met on the way
// are removed, never followed); true when nothing is left at the path.
// `err` gets the system's reason.
bool remove_path(std::string_view path, std::string* err = nullptr);

// Renames through the test seam below.
bool made_rename(std::string_view from, std::string_view to, std::string* err = nullptr);
// Test seam: called before every rename of a swap or a settle, while
// nothing of that rename is done yet (nullptr removes it).
void made_set_rename_seam(std::function<void(std::string_view from, std::string_view to)> seam);
