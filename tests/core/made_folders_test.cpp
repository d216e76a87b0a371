// The record of the folders the launcher makes ("made_folders.txt") as a
// file that anyone may have written: only an entry the launcher could have
// written is acted on; any other is left alone, kept and named once in the
// log of the run; a record that cannot be read whole is set aside, never
// written over.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/folder_hold.h"
#include "launcher/core/made_folders.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/task.h"
#include "tests/support/data_folder.h"

namespace {

#ifdef _WIN32
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

const std::string head = "# Folders the launcher made and renames or deletes again. Do not edit.\n";

bool exists(const std::string& path) {
    File_Info info;
    return fs_stat(path, info) && info.exists;
}

// A folder with one file in it, so that "whole" can be seen.
void put_folder(const std::string& dir, const std::string& text = "keep") {
    ASSERT_TRUE(fs_make_dirs(dir)) << dir;
    ASSERT_TRUE(fs_write(path_join({dir, "file.txt"}), text)) << dir;
}

std::string read(const std::string& path) {
    std::string text;
    fs_read(path, text);
    return text;
}

int count_of(const std::vector<std::string>& log, const std::string& part) {
    int n = 0;
    for (const std::string& line : log) n += line.find(part) != std::string::npos;
    return n;
}

// A data folder, a game folder with an HD folder, and folders of the player
// beside them.
struct Record_Fixture {
    Data_Folder d;
    std::string data = data_dir();
    std::string game = path_join({d.dir.path, "EMBERFALL SAGA"});
    std::string hd = path_join({game, "amber_data_hd"});
    std::string hardmode = data_path({"mod_src", "hardmode"});
    std::string player = path_join({d.dir.path, "Documents", "saves"});
    std::string record = data_path({made_folders_file});
    Record_Fixture() {
        settings_edit([&](Settings& s) { s.game_dir = game; });
        put_folder(path_join({game, "amber_data"}), "the game");
        put_folder(hd, "hd");
        put_folder(hardmode, "mod");
        put_folder(player, "the player's");
    }
    ~Record_Fixture() { settings_replace(Settings{}); }
    void write_record(const std::string& lines) const { ASSERT_TRUE(fs_write(record, head + lines)); }
    std::vector<std::string> settle() const {
        Task t;
        made_settle_all(t);
        return t.log;
    }
};

TEST(Made_Folders, OnlyAFolderTheLauncherMakesIsActedOn) {
    struct Case {
        const char* what;
        std::string line;                  // the foreign entry, as the record holds it
        std::vector<std::string> whole;    // folders that must stay whole (their file.txt)
        bool guard_root = false;           // every change under the entry's path is refused, whatever happens
    };
    Record_Fixture f;
    const std::string root = windows ? f.d.dir.path.substr(0, 3) : "/";
    const std::string elsewhere = path_join({f.d.dir.path, "efsg-launcher2", "mod_src", "hardmode"});
    const Case cases[] = {
        {"the game folder", "staging\t" + f.game + "\t" + f.game + "2", {f.game, path_join({f.game, "amber_data"})}},
        {"the data folder", "staging\t" + f.data + "\t" + f.data + "2", {f.hardmode}},
        {"a root", "staging\t" + root + "\t" + root + "x", {}, true},
        {"a player's folder", "staging\t" + f.player + "\t" + f.player, {f.player}},
        {"a player's folder named as the launcher names its own", "staging\t" + f.player + ".new\t" + f.player,
         {f.player + ".new"}},
        {"\"..\" out of the data folder",
         "staging\t" + data_path({"mod_src"}) + "/../../Documents/saves.new\t" + data_path({"mod_src"}) +
             "/../../Documents/saves",
         {f.player + ".new"}},
        {"a folder beside the data folder whose name begins with its name", "staging\t" + elsewhere + ".new\t" + elsewhere,
         {elsewhere + ".new"}},
        {"a backup line onto another folder", "backup\t" + f.player + "\t" + f.hardmode + "2", {f.player}},
        {"a backup line moving the HD folder away", "backup\t" + f.hd + "\t" + path_join({f.game, "gone"}), {f.hd}},
        {"the saves folder's namesake in the data folder", "backup\t" + data_path({"cdrive.old"}) + "\t" +
             data_path({"cdrive"}), {data_path({"cdrive.old"}), data_path({"cdrive"})}},
        {"a line of a kind the launcher does not write", "delete\t" + f.player + "\t" + f.player, {f.player}},
    };
    for (const Case& c : cases) {
        for (const std::string& w : c.whole) {
            if (!exists(path_join({w, "file.txt"}))) put_folder(w);
        }
        // Beside the foreign line, one the launcher wrote: it is settled
        // (but for the root, under which nothing may change).
        const std::string own = f.hardmode + ".new";
        if (!c.guard_root) put_folder(own);
        f.write_record(c.line + "\n" + (c.guard_root ? "" : "staging\t" + own + "\t" + f.hardmode + "\n"));
        const std::string path = c.line.substr(c.line.find('\t') + 1, c.line.rfind('\t') - c.line.find('\t') - 1);
        if (c.guard_root) fs_fail_under(path);
        std::vector<std::string> first = f.settle(), second = f.settle();
        fs_fail_under("");
        for (const std::string& w : c.whole) EXPECT_TRUE(exists(path_join({w, "file.txt"}))) << c.what << ": " << w;
        EXPECT_TRUE(exists(path_join({f.game, "amber_data", "file.txt"}))) << c.what;
        EXPECT_FALSE(exists(own)) << c.what;
        // Kept in the record, and named once in the run.
        EXPECT_EQ(read(f.record), head + c.line + "\n") << c.what;
        ASSERT_EQ(count_of(first, "it was left as it is"), 1) << c.what;
        const std::string left = *std::find_if(first.begin(), first.end(), [](const std::string& line) {
            return line.find("it was left as it is") != std::string::npos;
        });
        EXPECT_NE(left.find(path.substr(0, 200)), std::string::npos) << c.what << ": " << left;
        // What the settle deleted is named as well.
        EXPECT_EQ(count_of(first, "Deleted " + own + ", a folder the launcher made"), c.guard_root ? 0 : 1) << c.what;
        EXPECT_TRUE(second.empty()) << c.what;
        EXPECT_TRUE(made_list().empty()) << c.what;
    }
}

#ifndef _WIN32
// A link on the way leads out of the launcher's places: nothing behind it
// is touched, though the names are those the launcher makes.
TEST(Made_Folders, ALinkOnTheWayIsNotFollowed) {
    Record_Fixture f;
    const std::string linked = data_path({"mod_src", "linked"});
    ASSERT_TRUE(fs_make_link(path_dir(f.player), linked, true));
    put_folder(path_join({path_dir(f.player), "x.new"}));
    const std::string line = "staging\t" + path_join({linked, "x.new"}) + "\t" + path_join({linked, "x"}) + "\n";
    // The staging folder itself a link to the player's folder.
    const std::string staged = f.hardmode + ".new";
    ASSERT_TRUE(fs_make_link(f.player, staged, true));
    const std::string line2 = "staging\t" + staged + "\t" + f.hardmode + "\n";
    f.write_record(line + line2);
    std::vector<std::string> log = f.settle();
    EXPECT_TRUE(exists(path_join({path_dir(f.player), "x.new", "file.txt"})));
    EXPECT_TRUE(exists(path_join({f.player, "file.txt"})));
    EXPECT_TRUE(exists(staged));
    EXPECT_EQ(read(f.record), head + line + line2);
    EXPECT_EQ(count_of(log, "it was left as it is"), 2);
}
#endif

// A foreign entry that names a player's folder where the launcher would make
// its own never lends the launcher that name: taken, the folder would be
// written down as the launcher's and deleted by the import or the next start.
TEST(Made_Folders, AForeignEntryNeverLendsItsName) {
    struct Case {
        const char* what;
        std::string suffix;   // what the launcher makes beside the mod folder
        std::string line;     // the foreign entry, naming the player's folder of that name
    };
    Record_Fixture f;
    const std::string fresh = f.hardmode + ".new", old = f.hardmode + ".old";
    const std::string sculpt = data_path({"mod_src", "sculpt"});
    const Case cases[] = {
        {"a backup of the staging shape", ".new", "backup\t" + fresh + "\t" + f.hardmode},
        {"a staging folder of the backup shape", ".old", "staging\t" + old + "\t" + f.hardmode},
        {"a resumable folder of the backup shape", ".old", "resumable\t" + old + "\t" + f.hardmode},
        {"the name beside another target", ".new", "staging\t" + fresh + "\t" + sculpt},
    };
    for (const Case& c : cases) {
        const std::string theirs = f.hardmode + c.suffix;
        put_folder(theirs, "the player's");
        f.write_record(c.line + "\n");
        std::string path, passed_over;
        if (c.suffix == ".new") {
            ASSERT_TRUE(made_staging(f.hardmode, Made_Kind::Staging, path, passed_over)) << c.what;
            EXPECT_EQ(passed_over, theirs) << c.what;
        } else {
            path = made_name(f.hardmode, c.suffix);
        }
        EXPECT_EQ(path, theirs + "-2") << c.what;
        // The launcher's own entry goes; the foreign one stays as it was,
        // and so does the folder it names.
        made_forget(path);
        EXPECT_EQ(read(f.record), head + c.line + "\n") << c.what;
        f.settle();
        EXPECT_EQ(read(path_join({theirs, "file.txt"})), "the player's") << c.what;
        ASSERT_TRUE(fs_remove_tree(theirs));
    }
    // Named only by a foreign entry, a free name is passed over too.
    f.write_record("backup\t" + fresh + "\t" + f.hardmode + "\n");
    std::string path, passed_over;
    ASSERT_TRUE(made_staging(f.hardmode, Made_Kind::Staging, path, passed_over));
    EXPECT_EQ(path, fresh + "-2");
    EXPECT_EQ(passed_over, "");
}

// What is named is remembered only while the record holds it: a foreign
// line that went and came back is named again (the launcher keeps no note
// of every line it ever met, which grew for as long as a window stayed open).
TEST(Made_Folders, AForeignLineThatComesBackIsNamedAgain) {
    Record_Fixture f;
    const std::string foreign = "staging\t" + f.player + "\t" + f.player + "\n";
    const std::string other = "staging\t" + f.game + "\t" + f.game + "\n";
    const struct {
        std::string record;
        int named;
    } steps[] = {{foreign, 1}, {foreign, 0}, {other, 1}, {foreign + other, 1}, {foreign + other, 0}};
    int step = 0;
    for (const auto& s : steps) {
        f.write_record(s.record);
        EXPECT_EQ(count_of(f.settle(), "it was left as it is"), s.named) << "step " << step++;
    }
}

// Thousands of lines the launcher does not write (a newer version's, hand
// edits) are named briefly: the first few, and one line that counts the
// rest; the log keeps room for the run's own lines. Only lines not named
// before count.
TEST(Made_Folders, ManyForeignLinesAreNamedFirstFewThenCounted) {
    Record_Fixture f;
    std::string lines;
    for (int i = 0; i < 3000; i++) lines += "keep\tz" + std::to_string(i) + "\tz\n";
    f.write_record(lines);
    const std::vector<std::string> log = f.settle();
    EXPECT_EQ(count_of(log, "it was left as it is"), made_named_foreign_limit);
    EXPECT_EQ(count_of(log, "(keep\\tz0\\tz)"), 1);
    const std::string counted = std::string(made_folders_file) + " holds " +
                                std::to_string(3000 - made_named_foreign_limit) +
                                " more lines the launcher does not act on: they were left as they are.";
    ASSERT_EQ(log.size(), size_t(made_named_foreign_limit) + 1);
    EXPECT_EQ(log.back(), counted);
    EXPECT_TRUE(f.settle().empty());
    // Two new lines: named, not counted.
    f.write_record(lines + "keep\tnew1\tz\nkeep\tnew2\tz\n");
    EXPECT_EQ(f.settle().size(), 2u);
}

// A foreign entry is named as every message names what came from outside:
// one line, readable, its control and stray bytes escaped.
TEST(Made_Folders, AForeignEntryIsNamedReadably) {
    Record_Fixture f;
    const std::string odd = f.player + "\x1b[2J\xff" + std::string(2000, 'x') + ".new";
    f.write_record("staging\t" + odd + "\t" + f.player + "\n");
    std::vector<std::string> log = f.settle();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(count_of(log, "\\x1b[2J\\xff"), 1) << log[0];
    EXPECT_LT(log[0].size(), 400u);
    EXPECT_EQ(log[0].find_first_of("\x1b\xff"), std::string::npos) << log[0];
}

// A resumable folder the record points elsewhere is never gone on from: an
// import would write into it and prune it.
TEST(Made_Folders, AResumableFolderElsewhereIsNotTaken) {
    Record_Fixture f;
    const std::string textures = path_join({f.hd, "hd_textures"});
    f.write_record("resumable\t" + f.player + "\t" + textures + "\n");
    EXPECT_EQ(made_resumable_for(textures), "");
    f.write_record("resumable\t" + textures + ".new\t" + textures + "\n");
    EXPECT_EQ(made_resumable_for(textures), textures + ".new");
}

// The record's lines end as an editor left them: a backup line is read
// whole whatever its line end, and the backup goes back in place.
TEST(Made_Folders, LineEndsOfEveryKindAreRead) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
        Record_Fixture f;
        const std::string backup = f.hardmode + ".old";
        ASSERT_TRUE(fs_rename(f.hardmode, backup));
        std::string text = head.substr(0, head.size() - 1) + end + "backup\t" + backup + "\t" + f.hardmode + end;
        ASSERT_TRUE(fs_write(f.record, text));
        std::vector<std::string> log = f.settle();
        EXPECT_EQ(read(path_join({f.hardmode, "file.txt"})), "mod") << int(end[0]) << int(end[1]);
        EXPECT_FALSE(exists(backup)) << int(end[0]);
        EXPECT_FALSE(exists(f.hardmode + "\r")) << int(end[0]);
        EXPECT_FALSE(exists(f.record)) << int(end[0]);
        ASSERT_EQ(log.size(), 1u) << int(end[0]);
        EXPECT_EQ(log[0], "Moved " + backup + " back to " + f.hardmode + ", where the launcher had taken it from.");
    }
}

// A record the launcher cannot read whole is set aside, its folders left as
// they are, and never written over with the newest entry alone.
TEST(Made_Folders, ARecordThatCannotBeReadWholeIsSetAside) {
    struct Case {
        const char* what;
        bool folder;          // a folder where the record should be
        std::string text;     // else the record's bytes
    };
    const std::string padding(4096, 'x');
    std::string large;
    while (large.size() <= (size_t(1) << 20)) large += "# " + padding + "\n";
    const Case cases[] = {
        {"larger than 1 MiB", false, large},
        {"not text", false, std::string("staging\t\0\t", 10)},
        {"a folder", true, ""},
    };
    for (const Case& c : cases) {
        Record_Fixture f;
        const std::string backup = f.hardmode + ".old";
        put_folder(backup, "an earlier version");
        const std::string line = "backup\t" + backup + "\t" + f.hardmode + "\n";
        if (c.folder) {
            ASSERT_TRUE(fs_make_dirs(path_join({f.record, "inside"})));
        } else {
            ASSERT_TRUE(fs_write(f.record, head + line + c.text));
        }
        std::vector<std::string> log = f.settle();
        EXPECT_TRUE(exists(path_join({backup, "file.txt"}))) << c.what;
        const std::string bad = f.record + ".bad";
        if (c.folder) {
            EXPECT_TRUE(fs_is_dir(path_join({bad, "inside"}))) << c.what;
        } else {
            EXPECT_EQ(read(bad), head + line + c.text) << c.what;
        }
        EXPECT_EQ(count_of(log, "it is kept as " + bad), 1) << c.what;
        // The next entry starts a record of its own; the old one stays aside.
        const std::string fresh = data_path({"mod_src", "sculpt.new"});
        ASSERT_TRUE(made_record({Made_Kind::Staging, fresh, data_path({"mod_src", "sculpt"}), {}})) << c.what;
        EXPECT_EQ(read(f.record), head + "staging\t" + fresh + "\t" + data_path({"mod_src", "sculpt"}) + "\n")
            << c.what;
        if (!c.folder) {
            EXPECT_EQ(read(bad), head + line + c.text) << c.what;
        }
        EXPECT_TRUE(f.settle().empty()) << c.what;
    }
}

// A record of thousands of entries is read once and written once by a
// settle, not once for each entry it drops (which made a start of a few
// seconds take minutes). Every rule of a settle holds for all of them: an
// entry in a game folder this process does not hold stays for a run that
// holds it, a foreign line stays and is named once, and what went is
// counted in the log.
TEST(Made_Folders, AThousandsOfEntriesRecordIsSettledInOnePass) {
    Record_Fixture f;
    const int gone = 3000;
    std::string lines;
    for (int i = 0; i < gone; ++i) {
        const std::string target = data_path({"hd", "x" + std::to_string(i)});
        lines += "staging\t" + target + ".new\t" + target + "\n";
    }
    const std::vector<std::string> there = {data_path({"hd", "y0.new"}), data_path({"hd", "y1.new"})};
    for (const std::string& p : there) {
        put_folder(p);
        lines += "staging\t" + p + "\t" + p.substr(0, p.size() - 4) + "\n";
    }
    const std::string textures = path_join({f.hd, "hd_textures"});
    put_folder(textures + ".new");
    const std::string in_game = "staging\t" + textures + ".new\t" + textures + "\n";
    const std::string foreign = "delete\t" + f.player + "\t" + f.player + "\n";
    f.write_record(lines + in_game + foreign);

    const Made_Record_Counts before = made_record_counts();
    std::vector<std::string> log = f.settle();
    const Made_Record_Counts after = made_record_counts();
    EXPECT_LE(after.reads - before.reads, 2u);
    EXPECT_EQ(after.writes - before.writes, 1u);
    for (const std::string& p : there) EXPECT_FALSE(exists(p)) << p;
    EXPECT_TRUE(exists(path_join({textures + ".new", "file.txt"})));
    EXPECT_EQ(read(f.record), head + in_game + foreign);
    EXPECT_EQ(count_of(log, "it was left as it is"), 1);
    EXPECT_EQ(count_of(log, "a folder the launcher made and left behind"), 2);
    EXPECT_EQ(count_of(log, "Settled " + std::to_string(gone + 2) + " entries"), 1);

    // Held, the game folder's entry is settled too; the foreign line is
    // not named again.
    Game_Hold hold;
    ASSERT_EQ(game_folder_hold(hold, f.game), Hold_Result::Held);
    log = f.settle();
    EXPECT_FALSE(exists(textures + ".new"));
    EXPECT_EQ(read(f.record), head + foreign);
    EXPECT_EQ(count_of(log, "it was left as it is"), 0);
    EXPECT_EQ(count_of(log, textures + ".new"), 1);
}

// Windows compares names ignoring case and takes "/" for "\": a record that
// spells the game folder otherwise than the settings names the same folders
// there. Elsewhere they are other folders.
TEST(Made_Folders, PathsCompareAsTheFileSystemComparesThem) {
    Record_Fixture f;
    const std::string textures = path_join({f.hd, "hd_textures"});
    std::string upper = f.game;
    upper.replace(upper.size() - 4, 4, "saga");   // "EMBERFALL SAGA" -> "EMBERFALL saga"
    std::string upper_textures = path_join({upper, "amber_data_hd", "hd_textures"});
    std::string slashed = data_path({"mod_src"}) + "/HARDMODE";
    put_folder(textures + ".new");
    if (!windows) put_folder(upper_textures + ".new");
    put_folder(f.hardmode + ".new");
    f.write_record("resumable\t" + upper_textures + ".new\t" + upper_textures + "\nstaging\t" + slashed + ".new\t" +
                   slashed + "\n");
    EXPECT_EQ(made_resumable_for(textures), windows ? upper_textures + ".new" : "");
    EXPECT_EQ(made_name(textures, ".new"), windows ? textures + ".new" : textures + ".new-2");
    std::vector<std::string> log = f.settle();
    // The launcher's own staging folder goes; its resumable one stays.
    EXPECT_EQ(exists(f.hardmode + ".new"), !windows);
    EXPECT_TRUE(exists(path_join({textures + ".new", "file.txt"})));
    EXPECT_EQ(count_of(log, "it was left as it is"), windows ? 0 : 1);
}

}  // namespace
