/*
 * Checks that the file-system helpers treat symbolic links as objects in their own right. Stat and
 * listing describe the link, reads go through it, and removing, atomic writes and new-file
 * creation never touch or create what it points at. Each test builds an Outside folder beside a
 * temporary tree and points links into it. It then acts on the links and confirms with
 * expect_intact that the files outside still hold their text.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/kt_system/file.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "tests/support/temp_dir.h"

namespace {

// fs_stat describes a link itself, so a removed link reads false here even while its target still
// exists.
bool exists(const std::string& path) {
    File_Info info;
    return fs_stat(path, info);
}

// A failed read leaves "", which never equals "keep" or "deep", so a lost target fails the
// comparison.
std::string read_or_empty(const std::string& path) {
    std::string data;
    fs_read(path, data);
    return data;
}

// Content outside the tree that links inside it point at.
struct Outside {
    std::string dir, file, deep;
    explicit Outside(const std::string& base)
        : dir(path_join({base, "outside"})), file(path_join({dir, "keep.txt"})), deep(path_join({dir, "sub", "deep.txt"})) {
        // sub must exist before deep.txt can be written into it; EXPECT lets the test carry on and
        // report later failures too.
        EXPECT_TRUE(fs_make_dirs(path_join({dir, "sub"})));
        EXPECT_TRUE(fs_write(file, "keep"));
        EXPECT_TRUE(fs_write(deep, "deep"));
    }
    void expect_intact() const {
        EXPECT_EQ(read_or_empty(file), "keep");
        EXPECT_EQ(read_or_empty(deep), "deep");
    }
};

TEST(Links, AreDescribedThemselvesAndFollowedOnlyWhenAsked) {
    Temp_Dir tmp;
    Outside out(tmp.path);
    std::string dir_link = path_join({tmp.path, "dir_link"});
    std::string file_link = path_join({tmp.path, "file_link"});
    std::string err;
    // The boolean marks a directory link (true) or a file link (false), as in every call here.
    ASSERT_TRUE(fs_make_link(out.dir, dir_link, true, &err)) << err;
    ASSERT_TRUE(fs_make_link(out.file, file_link, false, &err)) << err;

    File_Info info;
    ASSERT_TRUE(fs_stat(dir_link, info));
    EXPECT_TRUE(info.is_link);
    // The stat of the link says it is not a directory, while fs_is_dir follows the link and says
    // it is.
    EXPECT_FALSE(info.is_dir);
    EXPECT_TRUE(fs_is_dir(dir_link));
    ASSERT_TRUE(fs_stat(file_link, info));
    EXPECT_TRUE(info.is_link);
    EXPECT_EQ(read_or_empty(file_link), "keep");
    EXPECT_EQ(read_or_empty(path_join({dir_link, "sub", "deep.txt"})), "deep");

    std::vector<Dir_Entry> entries;
    ASSERT_TRUE(fs_list(tmp.path, entries));
    int links = 0;
    for (const Dir_Entry& e : entries) {
        if (e.name == "dir_link" || e.name == "file_link") {
            EXPECT_TRUE(e.is_link) << e.name;
            EXPECT_FALSE(e.is_dir) << e.name;
            ++links;
        }
    }
    // Exactly two matches shows that the listing includes both links once and marks each as a
    // link, not as a folder.
    EXPECT_EQ(links, 2);

    // Removing a link removes the link only.
    ASSERT_TRUE(fs_remove_file(dir_link, &err)) << err;
    ASSERT_TRUE(fs_remove_file(file_link, &err)) << err;
    EXPECT_FALSE(exists(dir_link));
    EXPECT_FALSE(exists(file_link));
    out.expect_intact();
}

TEST(Links, RemoveTreeNeverFollowsThem) {
    Temp_Dir tmp;
    Outside out(tmp.path);
    std::string tree = path_join({tmp.path, "tree"});
    std::string inner = path_join({tree, "inner"});
    ASSERT_TRUE(fs_make_dirs(inner));
    ASSERT_TRUE(fs_write(path_join({inner, "own.txt"}), "own"));
    std::string err;
    ASSERT_TRUE(fs_make_link(out.dir, path_join({tree, "to_outside"}), true, &err)) << err;
    ASSERT_TRUE(fs_make_link(out.dir, path_join({inner, "to_outside_deeper"}), true, &err)) << err;
    ASSERT_TRUE(fs_make_link(out.file, path_join({inner, "to_file"}), false, &err)) << err;
    // This link's target, "gone", is never created, so the tree removal must also cope with a link
    // to nothing.
    ASSERT_TRUE(fs_make_link(path_join({tmp.path, "gone"}), path_join({inner, "dangling"}), false, &err)) << err;

    ASSERT_TRUE(fs_remove_tree(tree, &err)) << err;
    EXPECT_FALSE(exists(tree));
    out.expect_intact();

    // The tree named by a link: the link goes, the folder it names stays.
    std::string top_link = path_join({tmp.path, "top_link"});
    ASSERT_TRUE(fs_make_link(out.dir, top_link, true, &err)) << err;
    // Removing a tree named by a link deletes only the link, as expect_intact then confirms.
    ASSERT_TRUE(fs_remove_tree(top_link, &err)) << err;
    EXPECT_FALSE(exists(top_link));
    out.expect_intact();
}

}  // namespace

TEST(Links, AtomicWriteReplacesTheLinkNotItsTarget) {
    Temp_Dir tmp;
    Outside outside(tmp.path);
    std::string link = path_join({tmp.path, "settings.txt"});
    ASSERT_TRUE(fs_make_link(outside.file, link, false));
    std::string err;
    // The atomic write puts a plain file where the link was, so the stat below no longer reports a
    // link and the target keeps "keep".
    ASSERT_TRUE(fs_write_atomic(link, "mine", &err)) << err;
    outside.expect_intact();
    File_Info info;
    ASSERT_TRUE(fs_stat(link, info));
    EXPECT_FALSE(info.is_link);
    EXPECT_EQ(read_or_empty(link), "mine");
}

// A new file is never made through a link, whether the link names a file or
// nothing yet: the target stays as it was, or unmade.
TEST(Links, NewFilesAreNeverMadeThroughOne) {
    Temp_Dir tmp;
    Outside outside(tmp.path);
    std::string to_file = path_join({tmp.path, "to_file.c"}), dangling = path_join({tmp.path, "dangling.c"});
    std::string nowhere = path_join({outside.dir, "made_there.c"});
    ASSERT_TRUE(fs_make_link(outside.file, to_file, false));
    ASSERT_TRUE(fs_make_link(nowhere, dangling, false));
    // Both kinds of link, to an existing file and to a missing path, must be refused by
    // fs_write_new and by file_create_new, and f must be left closed.
    for (const std::string& link : {to_file, dangling}) {
        SCOPED_TRACE(link);
        EXPECT_FALSE(fs_write_new(link, "new"));
        File f;
        EXPECT_FALSE(file_create_new(f, link));
        EXPECT_FALSE(f.is_open());
    }
    outside.expect_intact();
    // The dangling link's target must still be missing, so nothing was created through the link.
    EXPECT_FALSE(exists(nowhere));
}
