// Real RAR 5.0 archives (libarchive's test files, made by rar itself, and
// the damaged ones its fuzzing found): every entry we accept decodes to
// bytes whose CRC-32 the archive confirms, the refusals give their texts,
// and the damaged ones fail with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/archive/rar5.h"
#include "launcher/archive/zip.h"
#include "tests/support/temp_dir.h"

namespace {

std::string fixture(const std::string& name) {
    return path_join({env_get("QM_SOURCE_DIR"), "tests", "archive", "rar5", "libarchive", name});
}

struct Listed {
    rar5::Rar5_Archive archive;
    std::vector<rar5::Rar5_Entry> entries;
    bool ok = false;
};

Listed open_and_list(const std::string& name) {
    Listed l;
    EXPECT_TRUE(rar5::open_file(fixture(name), l.archive)) << name;
    l.ok = rar5::list(l.archive, l.entries);
    return l;
}

TEST(Rar5Libarchive, RealArchivesDecode) {
    struct Case {
        const char* file;
        std::vector<std::pair<const char*, int64_t>> files;   // name, size; "" for a folder
    };
    const Case cases[] = {
        {"stored.rar", {{"helloworld.txt", 29}}},
        {"stored_manyfiles.rar", {{"make_uue.tcl", 405}, {"cebula.txt", 814}, {"test.bin", 1200}}},
        {"compressed.rar", {{"test.bin", 1200}}},
        {"multiple_files.rar", {{"test1.bin", 4096}, {"test2.bin", 4096}, {"test3.bin", 4096}, {"test4.bin", 4096}}},
        {"win32.rar",
         {{"testdir", 0}, {"test.bin", 1200}, {"test1.bin", 4096}, {"test2.bin", 4096}, {"test3.bin", 4096},
          {"test4.bin", 4096}, {"test5.bin", 4096}, {"test6.bin", 4096}}},
        {"arm.rar", {{"elf-Linux-ARMv7-ls", 90808}}},   // ARM filter
        {"blake2.rar", {{"cebula.txt", 814}}},
    };
    for (const Case& c : cases) {
        Listed l = open_and_list(c.file);
        ASSERT_TRUE(l.ok) << c.file;
        ASSERT_EQ(l.entries.size(), c.files.size()) << c.file;
        for (size_t i = 0; i < c.files.size(); i++) {
            const rar5::Rar5_Entry& e = l.entries[i];
            EXPECT_EQ(e.name, c.files[i].first) << c.file;
            EXPECT_EQ(e.unpacked_size, c.files[i].second) << c.file << " " << e.name;
            if (e.is_directory) continue;
            std::string out;
            EXPECT_TRUE(rar5::extract_to_memory(l.archive, e, out)) << c.file << " " << e.name << ": " << rar5_error;
            EXPECT_EQ(int64_t(out.size()), e.unpacked_size);
        }
    }
}

TEST(Rar5Libarchive, SolidAndSplitEntriesAreRefused) {
    struct Case {
        const char* file;
        size_t first_refused;
    };
    for (const Case& c : {Case{"solid.rar", 1}, Case{"multiarchive_vol1.rar", 0}}) {
        Listed l = open_and_list(c.file);
        ASSERT_TRUE(l.ok) << c.file;
        for (size_t i = 0; i < l.entries.size(); i++) {
            std::string out;
            bool ok = rar5::extract_to_memory(l.archive, l.entries[i], out);
            EXPECT_EQ(ok, i < c.first_refused) << c.file << " " << l.entries[i].name;
            if (!ok) {
                EXPECT_EQ(rar5_error, "unsupported (encrypted, solid, split or RAR 7)");
            }
        }
    }
}

// libarchive's fuzzing finds: none may crash (the sanitizer build runs
// this), and each either fails to list or fails its entries with a reason.
TEST(Rar5Libarchive, DamagedArchivesFail) {
    const char* files[] = {"distance_overflow.rar", "readtables_overflow.rar", "truncated_huff.rar",
                           "decode_number_out_of_bounds_read.rar", "leftshift1.rar", "leftshift2.rar",
                           "invalid_dict_reference.rar", "block_size_is_too_small.rar",
                           "window_buf_and_size_desync.rar", "arm_filter_on_window_boundary.rar",
                           "different_window_size.rar", "nonempty_dir_stream.rar"};
    for (const char* f : files) {
        Listed l = open_and_list(f);
        for (const rar5::Rar5_Entry& e : l.entries) {
            std::string out;
            if (!rar5::extract_to_memory(l.archive, e, out)) {
                EXPECT_FALSE(rar5_error.empty()) << f << " " << e.name;
            } else {
                EXPECT_TRUE(e.has_crc) << f << " " << e.name;   // only a confirmed entry may pass
            }
        }
        EXPECT_FALSE(l.ok) << f;
    }
}

// Link entries (the file-system redirection record): a hard link is
// unpacked as the file it names, a symbolic link as a plain file holding
// its target, the way the ZIP reader writes one. Nothing is made as a link.
TEST(Rar5Libarchive, LinkEntriesBecomePlainFiles) {
    struct Want {
        const char* name;
        const char* content;   // nullptr: a folder
    };
    struct Case {
        const char* file;
        std::vector<Want> entries;
    };
    const Case cases[] = {
        {"hardlink.rar", {{"file.txt", "1234\n"}, {"hardlink.txt", "1234\n"}}},
        {"symlink.rar", {{"file.txt", "1234\n"}, {"symlink.txt", "file.txt"}, {"dirlink", "dir"}, {"dir", nullptr}}},
        {"unicode.rar",
         {{"\U0001F44B\U0001F30E.txt", "Hello, world!"},
          {"\u24BD\u24D0\u24E1\u24D3 \u24C1\u24D8\u24DD\u24DA.txt", "Hello, world!"},   // a hard link
          {"\U0001D4AE\U0001D4CE\U0001D4C2\U0001D4B7\U0001D45C\U0001D4C1\U0001D4BE\U0001D4B8 "
           "\U0001D43F\U0001D4BE\U0001D4C3\U0001D4C0.txt",
           "\U0001F44B\U0001F30E.txt"}}},   // a Windows symbolic link stored with size 0
    };
    Temp_Dir tmp;
    for (const Case& c : cases) {
        Listed l = open_and_list(c.file);
        ASSERT_TRUE(l.ok) << c.file;
        ASSERT_EQ(l.entries.size(), c.entries.size()) << c.file;
        std::string out = path_join({tmp.path, c.file});
        for (size_t i = 0; i < l.entries.size(); i++) {
            const rar5::Rar5_Entry& e = l.entries[i];
            const Want& want = c.entries[i];
            ASSERT_EQ(e.name, want.name) << c.file;
            EXPECT_EQ(e.is_directory, want.content == nullptr) << c.file << " " << e.name;
            if (e.is_directory) continue;
            std::string target;
            ASSERT_TRUE(rar5::extract_into(l.archive, e, out, &target))
                << c.file << " " << e.name << ": " << rar5_error << import_error();
            File_Info info;
            ASSERT_TRUE(fs_stat(target, info)) << target;
            EXPECT_TRUE(!info.is_dir && !info.is_link) << target;
            std::string written;
            EXPECT_TRUE(fs_read(target, written));
            EXPECT_EQ(written, want.content) << c.file << " " << e.name;
        }
    }
}

}  // namespace
