// The one member-name check of every archive, the joiner, and write_checked.
#include <gtest/gtest.h>

#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/archive/member_name.h"
#include "launcher/archive/rar5.h"
#include "launcher/archive/zip.h"
#include "launcher/core/task.h"
#include "launcher/mods/mod_tools.h"
#include "tests/support/mod_test_files.h"
#include "tests/support/zip_maker.h"
#include "tests/archive/rar5/rar5_test_writer.h"
#include "tests/support/temp_dir.h"

namespace {

// Every file below `dir`, as paths relative to it.
void list_files(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
    // Recursion joins names with '/', so a file two folders down comes out as "a/b/c.txt"; folders
    // themselves are never listed, so an empty folder adds nothing.
    std::vector<Dir_Entry> entries;
    fs_list(dir, entries);
    for (const Dir_Entry& e : entries) {
        std::string r = rel.empty() ? e.name : rel + "/" + e.name;
        if (e.is_dir) list_files(path_join({dir, e.name}), r, out);
        else out.push_back(r);
    }
}

}  // namespace

// Each refused name is checked three ways: member_name_ok says no and gives a reason, and
// member_path says no and leaves target empty. The list covers absolute and drive paths, streams,
// empty and dot segments, climbing out with "..", control characters, device names with or without
// an extension, and trailing dots or spaces.
TEST(MemberName, HostileNamesAreRefusedAndNothingLandsOutside) {
    const char* refused[] = {
        "",
        "/etc/passwd",
        "\\Windows\\x.dll",
        "C:x",
        "C:/x",
        "c:\\x",
        "a/b:stream",
        "a//b",
        "a\\\\b",
        "//",
        ".",
        "..",
        "../x",
        "a/../../x",
        "hd_textures/../../x",
        "a\\..\\..\\x",
        "./a",
        "a/./b",
        "a\tb",
        "a\nb",
        "a\x7f",
        "CON",
        "con.txt",
        "textures/Nul.dds",
        "AUX.tar.gz",
        "prn",
        "COM1",
        "com9.log",
        "LPT1",
        "lpt9.txt",
        "nul .txt",
        "a.",
        "a/b./c",
        "a ",
        "dir /x",
        "...",
    };
    Temp_Dir tmp;
    std::string base = path_join({tmp.path, "target"});
    ASSERT_TRUE(fs_make_dirs(base));
    for (const char* name : refused) {
        std::string why;
        EXPECT_FALSE(member_name_ok(name, &why)) << "[" << name << "]";
        EXPECT_FALSE(why.empty()) << "[" << name << "]";
        std::string target;
        EXPECT_FALSE(member_path(base, name, target)) << "[" << name << "]";
        EXPECT_TRUE(target.empty());
    }
    // Built with an explicit length of 3 because a plain char* would stop at the NUL and test only
    // "a".
    EXPECT_FALSE(member_name_ok(std::string_view("a\0b", 3)));   // a NUL inside

    // What a caller does with every member: check, then write. Only the
    // accepted names write, and all of it lands below the target.
    const char* accepted[] = {
        "a.txt", "textures/x.dds", "SupportFiles/efsgtool.exe", "folder/", "a\\b\\c.txt", "..a", "a..b",
        "null.txt", "com10", "lpt0", "conx", "Ünïcödé/ファイル.txt", ".hidden",
    };
    for (const char* name : accepted) EXPECT_TRUE(member_name_ok(name)) << name;
    // Refused names also go through member_path; since each is refused, write_checked is never
    // reached, which the listing below confirms.
    for (const char* name : refused) {
        std::string target;
        if (member_path(base, name, target)) write_checked(target, "x", 0, false);
    }
    for (const char* name : accepted) {
        std::string target;
        ASSERT_TRUE(member_path(base, name, target)) << name;
        // A name ending in '/' is a folder entry: member_path accepts it, but there is no file to
        // write.
        if (target.back() != '/') {
            EXPECT_TRUE(write_checked(target, name, 0, false)) << import_reason();
        }
    }
    // Listing from the temporary root and from the target must find the same number of files, and
    // each path from the root must start with "target/", so no write landed beside or above the
    // target.
    std::vector<std::string> outside, inside;
    list_files(tmp.path, "", outside);
    list_files(base, "", inside);
    EXPECT_EQ(outside.size(), inside.size());
    for (const std::string& f : outside) EXPECT_EQ(f.rfind("target/", 0), 0u) << f;
    // Backslashes in a member name act as separators: "a\\b\\c.txt" lands as a/b/c.txt below the
    // target.
    EXPECT_EQ(read(path_join({base, "a", "b", "c.txt"})), "a\\b\\c.txt");
}

// member_join only joins text: it adds '/' unless the base already ends in a separator, turns the
// name's backslashes into '/', keeps the base as given, and with an empty base returns the name
// alone.
TEST(MemberName, JoinIsPlainText) {
    struct Case { const char* base; const char* name; const char* want; };
    const Case cases[] = {
        {"/x/target", "a/b.txt", "/x/target/a/b.txt"},
        {"/x/target/", "a.txt", "/x/target/a.txt"},
        {"C:\\mods\\", "a\\b.txt", "C:\\mods\\a/b.txt"},
        {"", "a.txt", "a.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(member_join(c.base, c.name), c.want) << c.name;
}

// A folder link to "elsewhere" and a file link sit inside the target; a path through either is
// refused, while a path through an ordinary folder that does not exist yet is still accepted.
TEST(MemberName, LinkOnTheWayIsRefused) {
    Temp_Dir tmp;
    std::string base = path_join({tmp.path, "target"});
    std::string elsewhere = path_join({tmp.path, "elsewhere"});
    ASSERT_TRUE(fs_make_dirs(base));
    ASSERT_TRUE(fs_make_dirs(elsewhere));
    // Skipped where the system will not make symbolic links.
    if (!fs_make_link(elsewhere, path_join({base, "hd_textures"}), true)) GTEST_SKIP() << "no symbolic links here";
    ASSERT_TRUE(fs_make_link(path_join({elsewhere, "f"}), path_join({base, "file"}), false));
    std::string target, why;
    EXPECT_FALSE(member_path(base, "hd_textures/x.dds", target, &why));
    EXPECT_EQ(why, "a part of its path on disk is a link");
    EXPECT_FALSE(member_path(base, "file", target));
    EXPECT_TRUE(member_path(base, "other/x.dds", target));
    std::vector<std::string> files;
    // Nothing may have been written through the folder link.
    list_files(elsewhere, "", files);
    EXPECT_TRUE(files.empty());
}

TEST(WriteChecked, WritesAndReplacesInOneStep) {
    Temp_Dir tmp;
    std::string target = path_join({tmp.path, "a", "b", "file.bin"});
    // 5,000,000 bytes need two 4 MiB writes; the 'z' at 4194304 is the first byte of the second,
    // so the final comparison shows whether both writes landed in place.
    std::string data(5000000, 'q');   // more than one 4 MiB write
    data[4194304] = 'z';
    ASSERT_TRUE(write_checked(target, "old", 0, false));
    EXPECT_EQ(read(target), "old");
    EXPECT_FALSE(exists(target + ".part"));

    // Each failing case must set import_error to the exact reason and leave the old file whole
    // with no .part beside it; %s stands for the part file's path and %v for the system's words
    // for a full disk.
    struct Case { const char* what; bool check; uint32_t crc; bool disk_full; bool ok; const char* reason; };
    const uint32_t crc = 0xA3B0C1D2;   // not the data's CRC-32
    const Case cases[] = {
        {"checksum differs", true, crc, false, false,
         "its contents do not match the ZIP's checksum: the ZIP is damaged -- download it again"},
        {"disk full", false, 0, true, false, "cannot write %s (%v): is the disk full?"},
    };
    for (const Case& c : cases) {
        // Cleared so the check below sees only this case's reason.
        import_error().clear();
        std::string full_reason;
        if (c.disk_full) {
            fs_disk_full_under(tmp.path);
            // The probe write runs while the hook is on, so full_reason holds the same message
            // write_checked will quote.
            fs_write(path_join({tmp.path, "probe"}), "x", &full_reason);   // the system's words for it
        }
        EXPECT_EQ(write_checked(target, data, c.crc, c.check), c.ok) << c.what;
        // The hook is turned off right after the write so later steps and cases write normally.
        fs_disk_full_under("");
        std::string want = c.reason;
        if (want.find("%s") != std::string::npos) want.replace(want.find("%s"), 2, target + ".part");
        if (want.find("%v") != std::string::npos) want.replace(want.find("%v"), 2, full_reason);
        EXPECT_EQ(import_error(), want) << c.what;
        EXPECT_EQ(read(target), "old") << c.what;   // the old file is whole
        EXPECT_FALSE(exists(target + ".part")) << c.what;
    }
    // With the check off the crc is ignored, and the replacement succeeds.
    ASSERT_TRUE(write_checked(target, data, 0, false));
    EXPECT_EQ(read(target), data);
}

// Each failure names the path that failed in import_error and leaves no .part file.
TEST(WriteChecked, FailuresSayWhereAndLeaveNoPart) {
    Temp_Dir tmp;
    // A folder where the file should go: the rename fails.
    std::string folder_target = path_join({tmp.path, "taken"});
    ASSERT_TRUE(fs_make_dirs(path_join({folder_target, "inside"})));
    // A folder sits at the target, so the final rename fails; the folder and its contents must
    // survive.
    EXPECT_FALSE(write_checked(folder_target, "data", 0, false));
    EXPECT_EQ(import_error().rfind("cannot rename " + folder_target + ".part (", 0), 0u) << import_error();
    EXPECT_FALSE(exists(folder_target + ".part"));
    EXPECT_TRUE(fs_is_dir(path_join({folder_target, "inside"})));

    // A file where the folder should go.
    std::string blocker = path_join({tmp.path, "blocker"});
    ASSERT_TRUE(fs_write(blocker, "x"));
    EXPECT_FALSE(write_checked(path_join({blocker, "sub", "f"}), "data", 0, false));
    // The reason names the first folder that could not be made, blocker/sub, not the file.
    EXPECT_EQ(import_error(), "cannot make the folder " + path_join({blocker, "sub"}));

    // The part file cannot be made.
    std::string refused = path_join({tmp.path, "refused", "f"});
    ASSERT_TRUE(fs_make_dirs(path_dir(refused)));
    // Writes under this path fail while the hook is set; the empty path turns it off again.
    fs_fail_under(refused);
    EXPECT_FALSE(write_checked(refused, "data", 0, false));
    fs_fail_under("");
    EXPECT_EQ(import_error(), "cannot write " + refused + ".part (refused by the test hook)");
}

// A file name may be as long as the system allows (255 bytes here, 255
// UTF-16 units on Windows), whatever the temporary name it is written
// under first: every writer of one, from either archive, writes it and
// leaves nothing else behind.
TEST(WriteChecked, NamesUpToTheSystemsLimitAreWritten) {
    std::string accented = "a";
    while (accented.size() < 255) accented += "\xC3\xA9";   // the 200-byte cut falls inside an "é"
    const std::string names[] = {std::string(250, 'a'), std::string(251, 'b'), std::string(255, 'c'), accented};
    // Each writer gets a fresh folder, the name and the data, and reports success; every one must
    // leave exactly that one file in the folder.
    struct Writer {
        const char* what;
        bool (*write)(const std::string& folder, const std::string& name, const std::string& data);
    };
    const Writer writers[] = {
        {"write_checked",
         [](const std::string& folder, const std::string& name, const std::string& data) {
             return write_checked(member_join(folder, name), data, 0, false);
         }},
        {"ZIP member",
         [](const std::string& folder, const std::string& name, const std::string& data) {
             // The archive sits beside the folder, not inside it, so the listing sees only the
             // extracted file; the RAR and the copy's source do the same.
             std::string archive = folder + ".zip";
             Zip_Archive a;
             std::vector<Zip_Entry> entries;
             return fs_write(archive, make_zip({{name, data, true}})) && zip_open(a, archive) &&
                    zip_entries(a, entries) && entries.size() == 1 && zip_extract_into(a, entries[0], folder, nullptr);
         }},
        {"RAR5 entry",
         [](const std::string& folder, const std::string& name, const std::string& data) {
             rar5_writer::Entry e;
             e.name = name;
             e.content = data;
             std::string archive = folder + ".rar";
             rar5::Rar5_Archive a;
             std::vector<rar5::Rar5_Entry> entries;
             return fs_write(archive, rar5_writer::archive({e})) && rar5::open_file(archive, a) &&
                    rar5::list(a, entries) && entries.size() == 1 && rar5::extract_into(a, entries[0], folder);
         }},
        {"copy of a mod's file",
         [](const std::string& folder, const std::string& name, const std::string& data) {
             Task task;
             Hd_Tool ctx;
             ctx.task = &task;
             std::string source = folder + ".source";
             return fs_write(source, data) && copy_into(ctx, source, member_join(folder, name));
         }},
    };
    Temp_Dir tmp;
    int n = 0;
    for (const Writer& w : writers) {
        for (const std::string& name : names) {
            // A numbered folder for each writer and name, 16 in all (4 writers by 4 names), so no
            // run sees another's files.
            std::string folder = path_join({tmp.path, std::to_string(++n)});
            // The data names the writer and the length, so a file written by the wrong case shows
            // in its contents.
            std::string data = std::string(w.what) + " " + std::to_string(name.size());
            EXPECT_TRUE(w.write(folder, name, data)) << w.what << ", " << name.size() << " bytes: " << import_error()
                                                     << rar5_error;
            std::vector<std::string> files;
            list_files(folder, "", files);
            // Exactly the one name must be listed, so no temporary file or shortened name was left
            // behind.
            EXPECT_EQ(files, std::vector<std::string>{name}) << w.what << ", " << name.size() << " bytes";
            EXPECT_EQ(read(member_join(folder, name)), data) << w.what << ", " << name.size() << " bytes";
        }
    }
}
