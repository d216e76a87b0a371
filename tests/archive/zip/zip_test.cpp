// The ZIP reader on archives of real writers, damaged copies of them, and
// archives that lie about their sizes and offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/kt_system/clock.h"
#include "engine/kt_system/env.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/task.h"
#include "launcher/mods/mod_tools.h"
#include "launcher/archive/zip.h"
#include "tests/support/mod_test_files.h"
#include "tests/support/zip_maker.h"
#include "tests/support/temp_dir.h"

namespace {

std::string fixture(std::string_view name) {
    return path_join({env_get("QM_BINARY_DIR"), "tests", "archive", "zip", "fixtures", name});
}

// An archive of libarchive's tests, kept in the sources.
std::string libarchive(std::string_view name) {
    return path_join({env_get("QM_SOURCE_DIR"), "tests", "archive", "zip", "libarchive", name});
}

// An archive of another project's tests (libzip, Commons Compress), kept in
// the sources.
std::string peer(std::string_view name) {
    return path_join({env_get("QM_SOURCE_DIR"), "tests", "archive", "zip", "peers", name});
}

// Each member's name and bytes, unpacked one by one ("" and the reason when
// one is refused).
std::vector<std::pair<std::string, std::string>> unpacked(const std::string& path, const Temp_Dir& tmp) {
    std::vector<std::pair<std::string, std::string>> out;
    Zip_Archive a;
    std::vector<Zip_Entry> entries;
    if (!zip_open(a, path) || !zip_entries(a, entries)) return out;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string target = path_join({tmp.path, "unpacked", std::to_string(i)});
        bool ok = zip_extract(a, entries[i], target, nullptr);
        out.push_back({entries[i].name, ok ? read(target) : "refused: " + import_error()});
    }
    return out;
}

using Members = std::vector<std::pair<std::string, std::string>>;

// "dir" or "file", a tab and the path below `root`, for everything there.
void tree_lines(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
    std::vector<Dir_Entry> entries;
    fs_list(rel.empty() ? root : path_join({root, rel}), entries);
    for (const Dir_Entry& e : entries) {
        std::string path = rel.empty() ? e.name : rel + "/" + e.name;
        out.push_back((e.is_dir ? "dir\t" : "file\t") + path);
        if (e.is_dir) tree_lines(root, path, out);
    }
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string listing_line(const Zip_Entry& e) {
    return e.name + "\t" + std::to_string(e.method) + "\t" + std::to_string(e.packed) + "\t" +
           std::to_string(e.unpacked) + "\t" + std::to_string(e.offset) + "\t" + std::to_string(e.crc32);
}

std::vector<Zip_Entry> list(const std::string& path, bool want_ok = true) {
    Zip_Archive a;
    EXPECT_TRUE(zip_open(a, path)) << path;
    std::vector<Zip_Entry> entries;
    EXPECT_EQ(zip_entries(a, entries), want_ok) << path;
    return entries;
}

// A copy of a fixture with bytes changed, in a temporary folder.
std::string damaged(const Temp_Dir& tmp, std::string_view name, const std::function<void(std::string&)>& change) {
    std::string bytes = read(fixture(name));
    change(bytes);
    static int count = 0;
    std::string path = path_join({tmp.path, "damaged-" + std::to_string(++count) + "-" + std::string(name)});
    EXPECT_TRUE(fs_write(path, bytes));
    return path;
}

Zip_Entry entry_named(const std::vector<Zip_Entry>& entries, std::string_view name) {
    for (const Zip_Entry& e : entries) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << "no member " << name;
    return Zip_Entry{};
}

// Unpacks one member into the folder and gives back import_error (or "ok").
std::string extract_reason(const std::string& archive, const Zip_Entry& e, const std::string& target,
                           Hd_Progress* progress = nullptr) {
    Zip_Archive a;
    if (!zip_open(a, archive)) return import_error();
    if (!zip_extract(a, e, target, progress)) return import_error();
    return "ok";
}

struct Seams {
    ~Seams() {
        zip_set_read_hook(nullptr);
        zip_set_pause_hook(nullptr);
        clock_set_hook(nullptr);
        fs_disk_full_under("");
        fs_fail_under("");
    }
};

int64_t fake_now = 0;
std::vector<int64_t> pauses;
int64_t fake_clock() { return fake_now; }
void fake_pause(int64_t ms) {
    pauses.push_back(ms);
    fake_now += ms * 1000000;
}

}  // namespace

TEST(Zip, ListingsEqualPythonsAndBytesEqualUnzip) {
    const char* archives[] = {"py_stored.zip", "py_deflated.zip", "zip_streamed.zip", "bsdtar.zip", "zip64_ours.zip"};
    Temp_Dir tmp;
    for (const char* name : archives) {
        SCOPED_TRACE(name);
        std::vector<Zip_Entry> entries = list(fixture(name));
        std::vector<std::string> want = lines_of(read(fixture(std::string(name) + ".list")));
        ASSERT_FALSE(want.empty());
        ASSERT_EQ(entries.size(), want.size());
        Zip_Archive a;
        ASSERT_TRUE(zip_open(a, fixture(name)));
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(listing_line(entries[i]), want[i]);
            if (entries[i].name.back() == '/') continue;
            std::string target = path_join({tmp.path, name, std::to_string(i)});
            ASSERT_TRUE(zip_extract(a, entries[i], target, nullptr)) << entries[i].name << ": " << import_error();
            std::string expected = read(path_join({fixture(std::string(name) + ".expected"), std::to_string(i)}));
            EXPECT_TRUE(read(target) == expected) << entries[i].name;
            EXPECT_FALSE(exists(target + ".part"));
            EXPECT_TRUE(member_on_disk(entries[i], target, nullptr)) << entries[i].name;
        }
    }
}

TEST(Zip, SixtyFiveThousandEntriesThroughTheZip64EndRecord) {
    std::vector<Zip_Entry> entries = list(fixture("py_many.zip"));
    std::vector<std::string> want = lines_of(read(fixture("py_many.zip.list")));
    ASSERT_EQ(entries.size(), 65536u);
    ASSERT_EQ(want.size(), 65536u);
    for (size_t i : {size_t(0), size_t(65534), size_t(65535)}) EXPECT_EQ(listing_line(entries[i]), want[i]);
}

TEST(Zip, NotAZip) {
    Temp_Dir tmp;
    struct Case { const char* what; std::string bytes; };
    std::string end_record = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    const Case cases[] = {
        {"21 bytes", std::string(21, 'P')},
        {"no end record", std::string(70000, 'x')},
        {"end record too far back", end_record + std::string(65578, 'x')},
        {"directory beyond the end", end_record.substr(0, 12) + std::string("\x10\0\0\0\0\0\0\x7f\0\0", 10)},
    };
    for (const Case& c : cases) {
        std::string path = path_join({tmp.path, "x.zip"});
        ASSERT_TRUE(fs_write(path, c.bytes));
        list(path, false);
    }
    // An empty archive: an end record alone.
    std::string path = path_join({tmp.path, "empty.zip"});
    ASSERT_TRUE(fs_write(path, end_record));
    EXPECT_TRUE(list(path).empty());
}

TEST(Zip, CountOfFFFFWithoutALocatorKeepsTheEndRecordsValues) {
    // 65,535 members fit the plain end record exactly: its count reads
    // 0xFFFF, and with no ZIP64 locator before it that count stands.
    std::vector<Zip_Member> members;
    for (int i = 0; i < 65535; ++i) members.push_back({"m" + std::to_string(i), i == 65534 ? "last" : ""});
    Temp_Dir tmp;
    std::string path = path_join({tmp.path, "ffff.zip"});
    ASSERT_TRUE(fs_write(path, make_zip(members)));
    std::vector<Zip_Entry> entries = list(path);
    ASSERT_EQ(entries.size(), 65535u);
    EXPECT_EQ(entries.back().name, "m65534");
    EXPECT_EQ(extract_reason(path, entries.back(), path_join({tmp.path, "last"})), "ok");
    EXPECT_EQ(read(path_join({tmp.path, "last"})), "last");
}

TEST(Zip, Zip64LocatorWhoseRecordLacksItsSignatureIsUnreadable) {
    Temp_Dir tmp;
    std::string path = damaged(tmp, "zip64_ours.zip", [](std::string& b) {
        size_t at = b.rfind(std::string("PK\x06\x06", 4));
        ASSERT_NE(at, std::string::npos);
        b[at] = 'X';
    });
    list(path, false);
    // Without the locator the 32-bit values stand (and point nowhere).
    std::string no_locator = damaged(tmp, "zip64_ours.zip", [](std::string& b) {
        size_t at = b.rfind(std::string("PK\x06\x07", 4));
        b[at] = 'X';
    });
    list(no_locator, false);
}

TEST(Zip, RefusedMembersGiveTheirReasonAndLeaveNoPart) {
    Temp_Dir tmp;
    std::vector<Zip_Entry> deflated = list(fixture("py_deflated.zip"));
    std::vector<Zip_Entry> stored = list(fixture("py_stored.zip"));
    Zip_Entry big_d = entry_named(deflated, "big.txt");
    Zip_Entry big_s = entry_named(stored, "big.txt");
    Zip_Entry bin_d = entry_named(deflated, "dir/b.bin");

    Zip_Entry sizes = big_s;
    sizes.unpacked += 1;
    Zip_Entry too_big = big_d;
    too_big.unpacked = 1073741825;
    Zip_Entry beyond = big_s;
    beyond.offset = int64_t(1) << 62;
    Zip_Entry negative = big_s;
    negative.offset = -1;
    Zip_Entry huge = big_s;
    huge.packed = huge.unpacked = int64_t(1) << 40;   // more than the archive: refused before any allocation
    Zip_Entry wrap = big_s;
    wrap.packed = wrap.unpacked = INT64_MAX - 10;
    Zip_Entry short_size = bin_d, long_size = bin_d;   // the stream gives more, or fewer, bytes
    short_size.unpacked -= 1;
    long_size.unpacked += 1;
    Zip_Entry negative_size = big_s;
    negative_size.packed = negative_size.unpacked = INT64_MIN;

    // Damaged copies: cut inside big.txt's data, a byte of stored data
    // changed, deflate data overwritten, the local header's signature broken.
    std::string truncated = damaged(tmp, "py_stored.zip", [&](std::string& b) { b.resize(size_t(big_s.offset + 1000)); });
    std::string flipped = damaged(tmp, "py_stored.zip", [&](std::string& b) { b[size_t(big_s.offset + 30 + 7 + 500)] ^= 1; });
    std::string garbled = damaged(tmp, "py_deflated.zip", [&](std::string& b) {
        std::memset(&b[size_t(bin_d.offset + 30 + 9)], 0xFF, 64);
    });
    std::string no_header = damaged(tmp, "py_stored.zip", [&](std::string& b) { b[size_t(big_s.offset)] = 'Q'; });
    int64_t cut_end = big_s.offset + 30 + 7 + big_s.packed;

    struct Case { const char* what; std::string archive; Zip_Entry e; std::string want; };
    const Case cases[] = {
        {"bzip2", fixture("py_bzip2.zip"), list(fixture("py_bzip2.zip"))[0],
         "it is compressed in a way this launcher does not read (method 12): make the ZIP again with plain ZIP compression"},
        {"lzma", fixture("py_lzma.zip"), list(fixture("py_lzma.zip"))[0],
         "it is compressed in a way this launcher does not read (method 14): make the ZIP again with plain ZIP compression"},
        {"stored sizes differ", fixture("py_stored.zip"), sizes,
         "the ZIP's sizes for it do not agree: the ZIP is damaged -- download it again"},
        {"deflated, too big", fixture("py_deflated.zip"), too_big,
         "it is too big to unpack compressed (1024 MB): make the ZIP again storing the big files uncompressed"},
        {"truncated", truncated, big_s,
         "the ZIP ends early (at " + std::to_string(big_s.offset + 1000) + " of the " + std::to_string(cut_end) +
             " bytes needed): it is not whole -- download it again"},
        {"flipped byte", flipped, big_s,
         "its contents do not match the ZIP's checksum: the ZIP is damaged -- download it again"},
        {"garbled deflate data", garbled, bin_d, "it cannot be decompressed: the ZIP is damaged -- download it again"},
        {"deflate gives more than its size", fixture("py_deflated.zip"), short_size,
         "it cannot be decompressed: the ZIP is damaged -- download it again"},
        {"deflate gives less than its size", fixture("py_deflated.zip"), long_size,
         "it cannot be decompressed: the ZIP is damaged -- download it again"},
        {"broken local header", no_header, big_s, "the ZIP is damaged where this file starts -- download it again"},
        {"offset beyond the archive", fixture("py_stored.zip"), beyond,
         "the ZIP is damaged where this file starts -- download it again"},
        {"negative offset", fixture("py_stored.zip"), negative,
         "the ZIP is damaged where this file starts -- download it again"},
        {"size beyond the archive", fixture("py_stored.zip"), huge,
         "the ZIP ends early (at " + std::to_string(read(fixture("py_stored.zip")).size()) + " of the " +
             std::to_string(big_s.offset + 30 + 7 + huge.packed) + " bytes needed): it is not whole -- download it again"},
        {"offset + size wraps", fixture("py_stored.zip"), wrap, ""},
        {"negative sizes", fixture("py_stored.zip"), negative_size,
         "the ZIP's sizes for it do not agree: the ZIP is damaged -- download it again"},
    };
    for (const Case& c : cases) {
        std::string target = path_join({tmp.path, "out", "member"});
        std::string reason = extract_reason(c.archive, c.e, target);
        if (c.want.empty()) EXPECT_EQ(reason.rfind("the ZIP ends early (at ", 0), 0u) << c.what << ": " << reason;
        else EXPECT_EQ(reason, c.want) << c.what;
        EXPECT_FALSE(exists(target)) << c.what;
        EXPECT_FALSE(exists(target + ".part")) << c.what;
    }
    EXPECT_EQ(import_reason(), import_error());
    import_error().clear();
    EXPECT_EQ(import_reason(), "unknown error");
}

TEST(Zip, ReadErrorsAreRetriedOnTheClock) {
    Seams seams;
    Temp_Dir tmp;
    std::vector<Zip_Entry> entries = list(fixture("py_stored.zip"));
    const Zip_Entry& a_txt = entry_named(entries, "a.txt");
    zip_set_pause_hook(fake_pause);
    clock_set_hook(fake_clock);
    struct Case { int failures; bool ok; std::vector<int64_t> pauses; };
    const Case cases[] = {
        {2, true, {200, 400}},
        {5, true, {200, 400, 600, 800, 1000}},
        {6, false, {200, 400, 600, 800, 1000}},
    };
    for (const Case& c : cases) {
        pauses.clear();
        fake_now = 0;
        int left = c.failures;
        zip_set_read_hook([&](int64_t, std::string& err) {
            if (left == 0) return true;
            --left;
            err = "device not ready";
            return false;
        });
        std::string target = path_join({tmp.path, "a.txt"});
        std::string reason = extract_reason(fixture("py_stored.zip"), a_txt, target);
        EXPECT_EQ(pauses, c.pauses) << c.failures;
        int64_t waited = 0;
        for (int64_t p : c.pauses) waited += p;
        EXPECT_EQ(fake_now, waited * 1000000);
        if (c.ok) {
            EXPECT_EQ(reason, "ok");
            EXPECT_EQ(read(target), "hello, ember\n");
        } else {
            EXPECT_EQ(reason, "the ZIP cannot be read at byte " + std::to_string(a_txt.offset) +
                                  " (device not ready): is the disk or drive it is on still there?");
        }
    }
}

TEST(Zip, WriteFailuresAndCancelLeaveNoPartAndKeepTheOldFile) {
    Seams seams;
    Temp_Dir tmp;
    std::vector<Zip_Entry> entries = list(fixture("py_deflated.zip"));
    const Zip_Entry& big = entry_named(entries, "big.txt");
    std::string target = path_join({tmp.path, "out", "big.txt"});
    ASSERT_TRUE(fs_make_dirs(path_dir(target)));
    ASSERT_TRUE(fs_write(target, "old"));

    fs_disk_full_under(tmp.path);
    std::string full_reason;
    fs_write(path_join({tmp.path, "probe"}), "x", &full_reason);   // the system's words for it
    EXPECT_EQ(extract_reason(fixture("py_deflated.zip"), big, target),
              "cannot write " + target + ".part (" + full_reason + "): is the disk full?");
    fs_disk_full_under("");
    EXPECT_EQ(read(target), "old");
    EXPECT_FALSE(exists(target + ".part"));

    Task task;
    task.cancel = 1;
    Hd_Progress progress;
    progress.task = &task;
    for (const char* name : {"py_deflated.zip", "py_stored.zip"}) {
        Zip_Entry e = entry_named(list(fixture(name)), "big.txt");
        EXPECT_EQ(extract_reason(fixture(name), e, target, &progress), "cancelled") << name;
        EXPECT_EQ(read(target), "old");
        EXPECT_FALSE(exists(target + ".part"));
    }
}

TEST(Zip, ResumeKnowsWhatIsAlreadyOnDisk) {
    Temp_Dir tmp;
    std::vector<Zip_Entry> entries = list(fixture("py_stored.zip"));
    const Zip_Entry& bin = entry_named(entries, "dir/b.bin");
    std::string target = path_join({tmp.path, "b.bin"});
    EXPECT_FALSE(member_on_disk(bin, target, nullptr));
    ASSERT_EQ(extract_reason(fixture("py_stored.zip"), bin, target), "ok");

    Task task;
    Hd_Progress progress;
    progress.task = &task;
    EXPECT_TRUE(member_on_disk(bin, target, &progress));
    EXPECT_FALSE(progress.checking);
    File_Crc c = file_crc32(target, nullptr);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.crc32, bin.crc32);
    EXPECT_EQ(c.size, bin.unpacked);

    std::string bytes = read(target);
    bytes[1000] ^= 0x40;   // same size, other contents
    ASSERT_TRUE(fs_write(target, bytes));
    EXPECT_FALSE(member_on_disk(bin, target, nullptr));
    ASSERT_TRUE(fs_write(target, bytes.substr(1)));
    EXPECT_FALSE(member_on_disk(bin, target, nullptr));
    EXPECT_FALSE(member_on_disk(bin, tmp.path, nullptr));   // a folder

    task.cancel = 1;
    EXPECT_FALSE(file_crc32(target, &progress).ok);
    EXPECT_FALSE(file_crc32(path_join({tmp.path, "missing"}), nullptr).ok);
}

TEST(Zip, HostileNamesNeverWriteOutsideTheTarget) {
    Temp_Dir tmp;
    // An archive of ours whose members carry the names of every refused form.
    std::vector<std::string> names = {"../escape.txt", "hd_textures/../../escape.txt", "/abs.txt", "C:x.txt",
                                      "a\\..\\..\\escape.txt", "CON.txt", "ok/fine.txt", "trail. ", "nul"};
    const uint32_t crc_x = 0xB7B2364B;   // CRC-32 of "X", each member's data
    std::string body, central;
    auto u16 = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    auto u32 = [&](uint32_t v) { return u16(uint16_t(v)) + u16(uint16_t(v >> 16)); };
    for (const std::string& n : names) {
        uint32_t offset = uint32_t(body.size());
        body += u32(0x04034B50) + u16(20) + u16(0) + u16(0) + u32(0) + u32(crc_x) + u32(1) + u32(1) +
                u16(uint16_t(n.size())) + u16(0) + n + "X";
        central += u32(0x02014B50) + u16(20) + u16(20) + u16(0) + u16(0) + u32(0) + u32(crc_x) + u32(1) + u32(1) +
                   u16(uint16_t(n.size())) + u16(0) + u16(0) + u16(0) + u16(0) + u32(0) + u32(offset) + n;
    }
    std::string end = u32(0x06054B50) + u16(0) + u16(0) + u16(uint16_t(names.size())) + u16(uint16_t(names.size())) +
                      u32(uint32_t(central.size())) + u32(uint32_t(body.size())) + u16(0);
    std::string path = path_join({tmp.path, "hostile.zip"});
    ASSERT_TRUE(fs_write(path, body + central + end));
    std::string target = path_join({tmp.path, "deep", "target"});
    ASSERT_TRUE(fs_make_dirs(target));
    Zip_Archive a;
    ASSERT_TRUE(zip_open(a, path));
    std::vector<Zip_Entry> entries;
    ASSERT_TRUE(zip_entries(a, entries));
    ASSERT_EQ(entries.size(), names.size());
    for (const Zip_Entry& e : entries) {
        std::string out;
        bool ok = zip_extract_into(a, e, target, nullptr, &out);
        if (e.name == "ok/fine.txt") {
            EXPECT_TRUE(ok) << import_error();
            EXPECT_EQ(read(out), "X");
        } else {
            EXPECT_FALSE(ok) << e.name;
            EXPECT_EQ(import_error().rfind("its name is not safe to unpack (", 0), 0u) << import_error();
        }
    }
    std::vector<Dir_Entry> top, deep;
    fs_list(tmp.path, top);
    fs_list(path_join({tmp.path, "deep"}), deep);
    EXPECT_EQ(top.size(), 2u);    // hostile.zip and deep
    EXPECT_EQ(deep.size(), 1u);   // target
}

TEST(Zip, SymbolicLinkMemberIsWrittenAsAFile) {
    // zip -y stores a link as a member whose data is the link's target.
    Temp_Dir tmp;
    std::vector<Zip_Entry> entries = list(fixture("links.zip"));
    if (entries.empty()) GTEST_SKIP() << "no link fixture (made on Linux only)";
    std::string target = path_join({tmp.path, "t"});
    Zip_Archive a;
    ASSERT_TRUE(zip_open(a, fixture("links.zip")));
    for (const Zip_Entry& e : entries) ASSERT_TRUE(zip_extract_into(a, e, target, nullptr)) << e.name << import_error();
    File_Info info;
    ASSERT_TRUE(fs_stat(path_join({target, "link"}), info));
    EXPECT_FALSE(info.is_link);
    EXPECT_EQ(read(path_join({target, "link"})), "/etc/hostname");
}

TEST(Zip, PruneKeepsTheSetAndRemovesLinksAsLinks) {
    Temp_Dir tmp;
    std::string root = path_join({tmp.path, "work"});
    for (const char* f : {"Textures/A.dds", "textures/sub/b.dds", "textures/sub/c.txt", "textures/d.dds"}) {
        std::string p = path_join({root, f});
        ASSERT_TRUE(fs_make_dirs(path_dir(p)));
        ASSERT_TRUE(fs_write(p, f));
    }
    std::string outside = path_join({tmp.path, "outside"});
    ASSERT_TRUE(fs_make_dirs(outside));
    ASSERT_TRUE(fs_write(path_join({outside, "keep.me"}), "x"));
    bool links = fs_make_link(outside, path_join({root, "textures", "sub", "dirlink"}), true) &&
                 fs_make_link(path_join({outside, "keep.me"}), path_join({root, "textures", "filelink"}), false);
    Keep_Set keep = {{"textures/a.dds", true}, {"textures/sub/b.dds", true}, {"textures/d.dds", false}};
    EXPECT_TRUE(prune_tree(root, "", keep));
    EXPECT_TRUE(exists(path_join({root, "Textures", "A.dds"})));
    EXPECT_TRUE(exists(path_join({root, "textures", "sub", "b.dds"})));
    EXPECT_FALSE(exists(path_join({root, "textures", "sub", "c.txt"})));
    EXPECT_FALSE(exists(path_join({root, "textures", "d.dds"})));
    if (links) {
        EXPECT_FALSE(exists(path_join({root, "textures", "sub", "dirlink"})));
        EXPECT_FALSE(exists(path_join({root, "textures", "filelink"})));
    }
    EXPECT_EQ(read(path_join({outside, "keep.me"})), "x");

    EXPECT_TRUE(prune_tree(root, "", {}));
    EXPECT_FALSE(exists(path_join({root, "Textures", "A.dds"})));
    EXPECT_TRUE(fs_is_dir(path_join({root, "textures", "sub"})));   // folders stay
    EXPECT_FALSE(prune_tree(path_join({tmp.path, "missing"}), "", {}));
}

// Written on MS-DOS: "def" and "jkl" are folders by their directory
// attribute alone. Unpacked member by member, the tree is bsdtar's.
TEST(Zip, FoldersMarkedOnlyByTheDosAttributeAreFolders) {
    Temp_Dir tmp;
    std::vector<Zip_Entry> entries = list(libarchive("zip_msdos.zip"));
    std::vector<std::string> names;
    for (const Zip_Entry& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"abc", "def/", "def/foo", "ghi/", "jkl/", "mno/"}));
    Zip_Archive a;
    ASSERT_TRUE(zip_open(a, libarchive("zip_msdos.zip")));
    std::string out = path_join({tmp.path, "out"});
    for (const Zip_Entry& e : entries) EXPECT_TRUE(zip_extract_into(a, e, out, nullptr)) << e.name << ": " << import_error();
    std::vector<std::string> ours;
    tree_lines(out, "", ours);
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, lines_of(read(fixture("zip_msdos.zip.bsdtar"))));
}

// The MS-DOS directory attribute marks a folder only where the host's
// attributes are MS-DOS's, a directory's mode only on a Unix host, and
// either only a member without bytes: one with data stays a file.
TEST(Zip, FolderAttributesNeedTheirHostAndAnEmptyMember) {
    struct Case { const char* what; uint16_t made_by; uint32_t attributes; const char* data; bool folder; };
    const Case cases[] = {
        {"MS-DOS host, directory", 0x0014, 0x10, "", true},
        {"NTFS host, directory", 0x0A14, 0x10, "", true},
        {"MS-DOS host, directory attribute on data", 0x0014, 0x10, "bytes", false},
        {"MS-DOS host, archive attribute", 0x0014, 0x20, "", false},
        {"Unix host, low byte 0x10 in a file's mode", 0x0314, (0100644u << 16) | 0x10, "", false},
        {"Unix host, a directory's mode", 0x0314, 0040755u << 16, "", true},
        {"Unix host, a directory's mode on data", 0x0314, 0040755u << 16, "bytes", false},
        {"MS-DOS host, a directory's mode in the high half", 0x0014, 0040755u << 16, "", false},
    };
    Temp_Dir tmp;
    for (const Case& c : cases) {
        std::string path = path_join({tmp.path, "attr.zip"});
        Zip_Member m{"member", c.data};
        m.made_by = c.made_by;
        m.attributes = c.attributes;
        ASSERT_TRUE(fs_write(path, make_zip({m})));
        std::vector<Zip_Entry> entries = list(path);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, c.folder ? "member/" : "member") << c.what;
        std::string out = path_join({tmp.path, "out"});
        Zip_Archive a;
        ASSERT_TRUE(zip_open(a, path));
        ASSERT_TRUE(zip_extract_into(a, entries[0], out, nullptr)) << c.what << ": " << import_error();
        File_Info info;
        ASSERT_TRUE(fs_stat(path_join({out, "member"}), info)) << c.what;
        EXPECT_EQ(info.is_dir, c.folder) << c.what;
        if (!c.folder) {
            EXPECT_EQ(read(path_join({out, "member"})), c.data) << c.what;
        }
        ASSERT_TRUE(fs_remove_tree(out));
    }
}

// Traditional PKWARE encryption (deflated), strong encryption (stored) and
// WinZip AES (method 99): each member is refused as encrypted, nothing is
// written. (python's zipfile and unzip -t refuse them too, asking for a
// password.)
TEST(Zip, EncryptedMembersAreRefusedAsEncrypted) {
    Temp_Dir tmp;
    for (const char* name : {"zip_traditional_encryption_data.zip", "zip_encryption_data.zip", "zip_winzip_aes128.zip"}) {
        std::vector<Zip_Entry> entries = list(libarchive(name));
        ASSERT_FALSE(entries.empty()) << name;
        Zip_Archive a;
        ASSERT_TRUE(zip_open(a, libarchive(name)));
        std::string out = path_join({tmp.path, name});
        for (const Zip_Entry& e : entries) {
            EXPECT_FALSE(zip_extract_into(a, e, out, nullptr)) << name << " " << e.name;
            EXPECT_EQ(import_error(), "it is encrypted with a password: the mod must be packed without one")
                << name << " " << e.name;
        }
        std::vector<std::string> left;
        tree_lines(out, "", left);
        EXPECT_TRUE(left.empty()) << name << ": " << (left.empty() ? "" : left[0]);
    }
}

// The end record's count is a summary: every record the directory (of the
// size the same end record gives) holds is read, as python's zipfile,
// bsdtar and 7-Zip read them all; fewer records than it counts is damage.
TEST(Zip, EveryRecordTheDirectoryHoldsIsListed) {
    const std::vector<Zip_Member> three = {{"file1", "content1"}, {"file2", "content2"}, {"file3", "content3"}};
    const Members all = {{"file1", "content1"}, {"file2", "content2"}, {"file3", "content3"}};
    struct Case { const char* what; uint16_t count; bool ok; };
    const Case cases[] = {
        {"it counts fewer", 2, true},
        {"it counts none", 0, true},
        {"it counts them all", 3, true},
        {"it counts more than there are", 4, false},
    };
    Temp_Dir tmp;
    for (const Case& c : cases) {
        std::string bytes = make_zip(three);
        zip_maker_set(bytes, zip_end_at(bytes) + 8, c.count, 2);
        zip_maker_set(bytes, zip_end_at(bytes) + 10, c.count, 2);
        std::string path = path_join({tmp.path, "count.zip"});
        ASSERT_TRUE(fs_write(path, bytes));
        list(path, c.ok);
        if (c.ok) {
            EXPECT_EQ(unpacked(path, tmp), all) << c.what;
        }
    }
}

// The last end record in the file may be one kept in the archive's comment
// (another archive, stored as text): when its directory is not there, an
// earlier end record whose directory is there is the archive's, as 7-Zip
// and libzip read it.
TEST(Zip, AnEndRecordInTheCommentIsPassedOver) {
    const std::string outer = make_zip({{"outer-member.txt", "outer bytes"}});
    const std::string inner = make_zip({{"in.txt", "inner"}});
    std::string stray_end = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    zip_maker_set(stray_end, 12, 46, 4);
    zip_maker_set(stray_end, 16, 0x7FFF0000, 4);   // a directory past the end of the file
    struct Case { const char* what; std::string comment; };
    const Case cases[] = {
        {"another archive", inner},
        {"another archive ending in ZIP64 records", zip64_ended(inner)},
        {"an end record pointing past the file", stray_end},
    };
    Temp_Dir tmp;
    for (const Case& c : cases) {
        std::string bytes = outer;
        zip_maker_set(bytes, zip_end_at(bytes) + 20, c.comment.size(), 2);
        bytes += c.comment;
        std::string path = path_join({tmp.path, "commented.zip"});
        ASSERT_TRUE(fs_write(path, bytes));
        list(path);
        EXPECT_EQ(unpacked(path, tmp), (Members{{"outer-member.txt", "outer bytes"}})) << c.what;
    }
    // Alone, the ZIP64 form reads as the archive it is.
    std::string path = path_join({tmp.path, "inner64.zip"});
    ASSERT_TRUE(fs_write(path, zip64_ended(inner)));
    EXPECT_EQ(unpacked(path, tmp), (Members{{"in.txt", "inner"}}));
}

// A piece of an archive split over several files holds only some members'
// data: it is refused as a whole, never read in part.
TEST(Zip, OnePieceOfASplitArchiveIsRefusedAsAWhole) {
    Temp_Dir tmp;
    const std::vector<Zip_Member> two = {{"a.txt", "a"}, {"b.txt", "b"}};
    // The last of two pieces, cut inside the directory: the end of the
    // directory, then the end record of disk 1 (the directory began on disk 0).
    const std::string whole = make_zip(two);
    std::string earlier_disk = whole.substr(u32_at(whole, zip_end_at(whole) + 16) + 10);
    zip_maker_set(earlier_disk, zip_end_at(earlier_disk) + 4, 1, 2);
    struct Case { const char* what; std::string path; };
    const Case cases[] = {
        {"Info-ZIP's last piece", fixture("split.zip")},
        {"Info-ZIP's first piece", fixture("split.z01")},
        {"a last piece whose directory began on an earlier one", path_join({tmp.path, "earlier.zip"})},
        {"a ZIP64 locator that counts three disks", path_join({tmp.path, "disks.zip"})},
        {"Commons Compress' last piece of a ZIP64 archive", peer("commons-compress_split_zip_created_by_zip_zip64.zip")},
    };
    ASSERT_TRUE(fs_write(cases[2].path, earlier_disk));
    ASSERT_TRUE(fs_write(cases[3].path, zip64_ended(make_zip(two), 3)));
    for (const Case& c : cases) {
        Zip_Archive a;
        ASSERT_TRUE(zip_open(a, c.path)) << c.what;
        std::vector<Zip_Entry> entries;
        bool split = false;
        EXPECT_FALSE(zip_entries(a, entries, &split)) << c.what;
        EXPECT_TRUE(split) << c.what;
    }
    for (const std::string& whole : {fixture("py_stored.zip"), fixture("zip64_ours.zip"), fixture("links.zip")}) {
        Zip_Archive a;
        ASSERT_TRUE(zip_open(a, whole));
        std::vector<Zip_Entry> entries;
        bool split = true;
        EXPECT_TRUE(zip_entries(a, entries, &split)) << whole;
        EXPECT_FALSE(split) << whole;
    }
}

// libzip's and Commons Compress' archives that the reader once read wrong,
// unpacked as 7-Zip unpacks them (7zz x; the split piece is refused above).
TEST(Zip, PeerArchivesReadAsSevenZipReadsThem) {
    struct Case { const char* name; Members members; };
    const Case cases[] = {
        {"libzip_incons-file-count-low.zip", {{"file1", "content1"}, {"file2", "content2"}, {"file3", "content3"}}},
        {"libzip_zip-in-archive-comment.zip", {{"test", "test\n"}}},
        {"libzip_zip64-in-archive-comment.zip", {{"testfile.txt", ""}}},
    };
    Temp_Dir tmp;
    for (const Case& c : cases) EXPECT_EQ(unpacked(peer(c.name), tmp), c.members) << c.name;
}

namespace {

// A 22-byte end record: `count` entries in a directory of `size` bytes at
// `at`, on disk `disk` (the directory on `dir_disk`), and the length its
// comment claims.
std::string end_record(size_t count, size_t size, size_t at, size_t comment = 0, int disk = 0, int dir_disk = 0) {
    std::string out;
    zip_maker_put(out, 0x06054b50, 4);
    zip_maker_put(out, disk, 2);
    zip_maker_put(out, dir_disk, 2);
    zip_maker_put(out, count, 2);
    zip_maker_put(out, count, 2);
    zip_maker_put(out, size, 4);
    zip_maker_put(out, at, 4);
    zip_maker_put(out, comment, 2);
    return out;
}

// Whether zip_entries lists the file; `split` as it sets it.
bool listed(const std::string& path, bool& split) {
    Zip_Archive a;
    std::vector<Zip_Entry> entries;
    return zip_open(a, path) && zip_entries(a, entries, &split);
}

// make_zip's archive with `comment` as its comment.
std::string commented(std::string zip, const std::string& comment) {
    zip_maker_set(zip, zip_end_at(zip) + 20, comment.size(), 2);
    return zip + comment;
}

// Where each central record of make_zip's archive (no comment) begins.
std::vector<size_t> central_records(const std::string& zip) {
    std::vector<size_t> out;
    size_t end = zip_end_at(zip);
    for (size_t p = u32_at(zip, end + 16); p < end; p += 46 + u16_at(zip, p + 28) + u16_at(zip, p + 30)) out.push_back(p);
    return out;
}

// readme.txt and carrier.bin, whose stored bytes are evil.txt's local header
// and a directory that lists it where it stands in this file (after
// readme.txt at the start, with `lists_readme`): a directory hidden in a
// member, which an end record elsewhere can point at. With `closed`, an end
// record pointing at it follows it in the member, with a comment that runs
// over the archive's directory and end record and `after`, the bytes after
// the archive.
struct Hidden_Directory {
    std::string zip, directory;   // the archive; the hidden directory's bytes
    size_t at = 0;                // where they stand in the archive
};
Hidden_Directory hidden_directory(bool closed = false, const std::string& after = "", bool lists_readme = false) {
    const std::string readme = make_zip({{"readme.txt", "benign\n"}});
    std::string inner = make_zip({{"evil.txt", "EVIL CONTENT\n"}});
    size_t carried_at = 30 + 10 + 7 + 30 + 11;   // after readme.txt and carrier.bin's local header
    size_t inner_end = zip_end_at(inner), inner_dir = u32_at(inner, inner_end + 16);
    zip_maker_set(inner, inner_dir + 42, carried_at, 4);
    std::string directory = inner.substr(inner_dir, inner_end - inner_dir);
    if (lists_readme) directory = readme.substr(central_records(readme)[0], 46 + 10) + directory;
    std::string carried = inner.substr(0, inner_dir) + directory;
    const size_t archive_directory = 46 + 10 + 46 + 11;
    if (closed)
        carried += end_record(lists_readme ? 2 : 1, directory.size(), carried_at + inner_dir,
                              archive_directory + 22 + after.size());
    return {make_zip({{"readme.txt", "benign\n"}, {"carrier.bin", carried}}) + after, directory, carried_at + inner_dir};
}

// Which members an appending writer's second archive after `first` lists
// besides its own (`added`, their offsets counted from the file's start).
enum class Old_Members { Unlisted, Before, After };
std::string appended(const std::string& first, const std::vector<Zip_Member>& added, Old_Members old) {
    std::string second = make_zip(added);
    const std::vector<size_t> records = central_records(second);
    for (size_t p : records) zip_maker_set(second, p + 42, u32_at(second, p + 42) + first.size(), 4);
    size_t end = zip_end_at(second), dir_at = u32_at(second, end + 16);
    size_t first_end = zip_end_at(first), first_dir = u32_at(first, first_end + 16);
    std::string old_records = old == Old_Members::Unlisted ? "" : first.substr(first_dir, first_end - first_dir);
    std::string own = second.substr(dir_at, end - dir_at);
    std::string directory = old == Old_Members::After ? own + old_records : old_records + own;
    size_t count = records.size() + (old_records.empty() ? 0 : central_records(first).size());
    return first + second.substr(0, dir_at) + directory + end_record(count, directory.size(), first.size() + dir_at);
}

// The `len` bytes of a unicode path record naming `utf8` for `name`.
std::string unicode_path_record(const std::string& name, const std::string& utf8) {
    std::string out;
    zip_maker_put(out, 0x7075, 2);
    zip_maker_put(out, 5 + utf8.size(), 2);
    zip_maker_put(out, 1, 1);
    zip_maker_put(out, crc32(0, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size())), 4);
    return out + utf8;
}

// make_zip's one-member archive with `name` and `extra` in its local
// header (what follows moves).
std::string with_local(std::string zip, const std::string& name, const std::string& extra) {
    size_t old_len = u16_at(zip, 26) + u16_at(zip, 28), end = zip_end_at(zip);
    zip_maker_set(zip, end + 16, u32_at(zip, end + 16) + name.size() + extra.size() - old_len, 4);
    zip_maker_set(zip, 26, name.size(), 2);
    zip_maker_set(zip, 28, extra.size(), 2);
    return zip.replace(30, old_len, name + extra);
}

// make_zip's one-member archive with `name` and `extra` in its central
// record.
std::string with_central(std::string zip, const std::string& name, const std::string& extra) {
    size_t record = central_records(zip)[0], end = zip_end_at(zip);
    size_t old_len = u16_at(zip, record + 28) + u16_at(zip, record + 30);
    zip_maker_set(zip, end + 12, u32_at(zip, end + 12) + name.size() + extra.size() - old_len, 4);
    zip_maker_set(zip, record + 28, name.size(), 2);
    zip_maker_set(zip, record + 30, extra.size(), 2);
    return zip.replace(record + 46, old_len, name + extra);
}

}  // namespace

// An end record placed after the archive's own (in its comment, or as bytes
// after it), inside its directory or inside a member can point at a
// directory hidden in a member. The archive's own end record is the one
// right after its directory, whatever follows the archive: the listing is
// what 7-Zip lists, so a player who checks the mod with 7-Zip sees what is
// unpacked.
TEST(Zip, TheEndRecordIsTheOneSevenZipReads) {
    const Hidden_Directory h = hidden_directory();
    const std::string pointing = end_record(1, h.directory.size(), h.at);
    std::string in_directory = h.zip;   // the end record closes carrier.bin's central comment
    {
        size_t end = zip_end_at(in_directory);
        std::string comment = end_record(1, h.directory.size(), h.at, 22);
        zip_maker_set(in_directory, central_records(in_directory)[1] + 32, comment.size(), 2);
        in_directory.insert(end, comment);
        zip_maker_set(in_directory, zip_end_at(in_directory) + 12, u32_at(in_directory, zip_end_at(in_directory) + 12) + comment.size(), 4);
    }
    struct Case { const char* what; std::string bytes; };
    const Case cases[] = {
        {"the comment is an end record pointing at it", commented(h.zip, pointing)},
        {"an end record pointing at it follows the archive's", h.zip + pointing},
        {"the comment is a copy of it and an end record right after the copy",
         commented(h.zip, h.directory + end_record(1, h.directory.size(), h.zip.size()))},
        {"an end record pointing at it, with a comment running to the file's end, is in the directory", in_directory},
        {"an end record right after it in the member, with a comment running to the file's end", hidden_directory(true).zip},
        {"the same, and a byte after the archive", hidden_directory(true, "\n").zip},
        {"the same, and a signature line after the archive", hidden_directory(true, "-- signed by mirror --\n").zip},
        {"the same, its directory listing readme.txt at the start too", hidden_directory(true, "\n", true).zip},
    };
    Temp_Dir tmp;
    for (const Case& c : cases) {
        std::string path = path_join({tmp.path, "hidden.zip"});
        ASSERT_TRUE(fs_write(path, c.bytes));
        Members got = unpacked(path, tmp);
        std::vector<std::string> names;
        for (const auto& m : got) names.push_back(m.first);
        EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "carrier.bin"})) << c.what;
        if (!got.empty()) {
            EXPECT_EQ(got[0].second, "benign\n") << c.what;
        }
    }
}

// A second archive after the first (a self-contained one, its offsets
// counted from the file's start) is data after the first's end, as 7-Zip
// reads it; an update appended to the archive, whose directory lists the
// old members again, is read whole, as every reader reads it.
TEST(Zip, AnArchiveAfterAnotherIsReadOnlyAsItsUpdate) {
    const std::string first = make_zip({{"readme.txt", "the real readme\n"}});
    const std::vector<Zip_Member> added = {{"evil.txt", "EVIL PAYLOAD\n"}};
    // The update, counted as the first archive's comment.
    std::string in_comment = appended(first, added, Old_Members::Before);
    zip_maker_set(in_comment, zip_end_at(first) + 20, in_comment.size() - first.size(), 2);
    const Members both = {{"readme.txt", "the real readme\n"}, {"evil.txt", "EVIL PAYLOAD\n"}};
    struct Case { const char* what; std::string bytes; Members members; };
    const Case cases[] = {
        {"two archives end to end", appended(first, added, Old_Members::Unlisted), {{"readme.txt", "the real readme\n"}}},
        {"an update listing the old member first", appended(first, added, Old_Members::Before), both},
        {"an update listing its new member first", appended(first, added, Old_Members::After),
         {{"evil.txt", "EVIL PAYLOAD\n"}, {"readme.txt", "the real readme\n"}}},
        {"an update the first archive's comment runs over", in_comment, both},
    };
    Temp_Dir tmp;
    for (const Case& c : cases) {
        std::string path = path_join({tmp.path, "appended.zip"});
        ASSERT_TRUE(fs_write(path, c.bytes));
        EXPECT_EQ(unpacked(path, tmp), c.members) << c.what;
    }
}

// What an archive's comment holds is text: end-record signatures, a split
// piece's end record or ZIP64 records claiming a trillion entries never
// make a good archive "split" or damaged (bsdtar and 7-Zip list it).
TEST(Zip, WhatTheCommentHoldsNeverRefusesTheArchive) {
    const std::string real = make_zip({{"real.txt", "hello real\n"}});
    std::string piece = make_zip({{"in.txt", "inner"}});
    zip_maker_set(piece, zip_end_at(piece) + 4, 1, 2);
    // A ZIP64 end record and its locator in the comment, and an end record
    // that sends the reader to them: 10^12 entries in the real directory.
    std::string zip64 = zip64_ended(real).substr(zip_end_at(real));
    zip_maker_set(zip64, 24, 1000000000000, 8);
    zip_maker_set(zip64, 32, 1000000000000, 8);
    zip_maker_set(zip64, 56 + 8, real.size(), 8);   // the locator: the ZIP64 end record begins the comment
    std::string signatures;
    while (signatures.size() < 65535) signatures += std::string("PK\x05\x06", 4);
    signatures.resize(65535);
    // real.txt's central record again and again, each with an end record in
    // its comment that points at the records up to itself: directories that
    // list the archive's first member, each cut short inside its last record.
    std::string cut_short, record = real.substr(central_records(real)[0], 46 + 8);
    zip_maker_set(record, 32, 22, 2);
    for (int i = 0; i < 3; i++) {
        cut_short += record;
        cut_short += end_record(1, cut_short.size(), real.size());
    }
    struct Case { const char* what; std::string comment; };
    const Case cases[] = {
        {"end-record signatures every four bytes", signatures},
        {"an end record of disk 1 among words", "note: " + end_record(1, 46, 0, 0, 1) + " end"},
        {"the last piece of a split archive", piece},
        {"ZIP64 records claiming 10^12 entries", zip64},
        {"end records right after directories of real.txt cut short", cut_short},
    };
    Temp_Dir tmp;
    for (const Case& c : cases) {
        std::string path = path_join({tmp.path, "commented.zip"});
        ASSERT_TRUE(fs_write(path, commented(real, c.comment)));
        bool split = true;
        EXPECT_TRUE(listed(path, split)) << c.what;
        EXPECT_FALSE(split) << c.what;
        EXPECT_EQ(unpacked(path, tmp), (Members{{"real.txt", "hello real\n"}})) << c.what;
    }
}

// An archive's only end record with disk numbers that no piece of a split
// archive could have is damage: the file is not a ZIP, and not a piece.
TEST(Zip, AnEndRecordWithImpossibleDiskNumbersIsDamageNotASplit) {
    const std::string whole = make_zip({{"a.txt", "a"}, {"b.txt", "b"}});
    const size_t end = zip_end_at(whole);
    struct Case { const char* what; int disk, dir_disk; size_t dir_at; };
    const Case cases[] = {
        // Members before it, though the directory began on an earlier disk.
        {"disk 1, directory from disk 0", 1, 0, u32_at(whole, end + 16)},
        {"the directory on a later disk than the last", 1, 2, u32_at(whole, end + 16)},
        {"disk 3, its directory not where it says", 3, 3, 5},
    };
    Temp_Dir tmp;
    for (const Case& c : cases) {
        std::string bytes = whole;
        zip_maker_set(bytes, end + 4, c.disk, 2);
        zip_maker_set(bytes, end + 6, c.dir_disk, 2);
        zip_maker_set(bytes, end + 16, c.dir_at, 4);
        std::string path = path_join({tmp.path, "damaged.zip"});
        ASSERT_TRUE(fs_write(path, bytes));
        bool split = true;
        EXPECT_FALSE(listed(path, split)) << c.what;
        EXPECT_FALSE(split) << c.what;
    }
}

// Members whose local records overlap (many names for one compressed
// stream: a few kilobytes that fill the disk), or a local record that names
// another file than the directory, make the whole archive refused with one
// reason and nothing written, as 7-Zip ("Headers Error") and unzip
// ("overlapped components") refuse them. Writers' own forms still read: empty
// members, a local name in the code page beside its UTF-8 unicode path.
TEST(Zip, MembersThatShareBytesOrNamesAreRefusedWhole) {
    const std::string shared_reason =
        "its members f00.bin and f01.bin share bytes, as in a ZIP made to fill the disk: the ZIP is damaged -- download "
        "it again";
    // Forty central records for one deflated member of 8 MiB of zeros.
    std::vector<Zip_Member> forty;
    for (int i = 0; i < 40; i++) forty.push_back({"f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin", ""});
    forty[0] = zeros_member("f00.bin", 8);
    std::string bomb = make_zip(forty);
    const std::vector<size_t> records = central_records(bomb);
    for (size_t p : records) {
        for (size_t field : {10u, 16u, 20u, 24u}) zip_maker_set(bomb, p + field, u32_at(bomb, records[0] + field), 4);
        zip_maker_set(bomb, p + 42, 0, 4);   // all at f00.bin's local record
    }
    // two.txt's local record inside one.txt's stored bytes.
    const std::string two_local = make_zip({{"two.txt", "BBBBBBBBBB"}}).substr(0, 30 + 7 + 10);
    std::string nested = make_zip({{"one.txt", two_local + "AAAA"}, {"two.txt", "BBBBBBBBBB"}});
    zip_maker_set(nested, central_records(nested)[1] + 42, 30 + 7, 4);
    std::string renamed = make_zip({{"good.txt", "data\n"}});
    renamed.replace(30, 8, "evil.txt");
    // A name in the code page (CP437 "é") with its UTF-8 form in a unicode
    // path record, in the local header or in the central record.
    const std::string cp437 = "caf\x82.txt", utf8 = "caf\xc3\xa9.txt";
    const std::string code_page_local = with_local(make_zip({{utf8, "menu\n"}}), cp437, unicode_path_record(cp437, utf8));
    const std::string code_page_central =
        with_central(make_zip({{utf8, "menu\n"}}), cp437, unicode_path_record(cp437, utf8));
    struct Case { const char* what; std::string bytes; std::string refused; Members members; };
    const Case cases[] = {
        {"forty names for one member", bomb, shared_reason, {}},
        {"a member inside another's bytes", nested,
         "its members one.txt and two.txt share bytes, as in a ZIP made to fill the disk: the ZIP is damaged -- "
         "download it again",
         {}},
        {"a local record naming another file", renamed,
         "its member good.txt is named evil.txt beside its data: the ZIP is damaged -- download it again", {}},
        {"empty members and a folder", make_zip({{"a/", ""}, {"a/x", ""}, {"a/y", ""}}), "", {{"a/", ""}, {"a/x", ""}, {"a/y", ""}}},
        {"a local name in the code page, its unicode path the central name", code_page_local, "", {{utf8, "menu\n"}}},
        {"a central name in the code page, its unicode path the local name", code_page_central, "", {{cp437, "menu\n"}}},
        {"a central name with \\ where the local one has /", with_central(make_zip({{"a/b.txt", "x"}}), "a\\b.txt", ""), "",
         {{"a/b.txt", "x"}}},
        {"a local name with \\ where the central one has /", with_local(make_zip({{"a/b.txt", "x"}}), "a\\b.txt", ""), "",
         {{"a/b.txt", "x"}}},
        {"a local name with \\ naming another file", with_local(make_zip({{"a/b.txt", "x"}}), "a\\c.txt", ""),
         "its member a/b.txt is named a/c.txt beside its data: the ZIP is damaged -- download it again", {}},
    };
    Temp_Dir tmp;
    for (const Case& c : cases) {
        std::string path = path_join({tmp.path, "members.zip"});
        ASSERT_TRUE(fs_write(path, c.bytes));
        Zip_Archive a;
        ASSERT_TRUE(zip_open(a, path));
        std::vector<Zip_Entry> entries;
        EXPECT_TRUE(zip_entries(a, entries)) << c.what;
        EXPECT_EQ(a.refused, c.refused) << c.what;
        if (c.refused.empty()) {
            EXPECT_EQ(unpacked(path, tmp), c.members) << c.what;
            continue;
        }
        std::string out = path_join({tmp.path, "out"});
        for (const Zip_Entry& e : entries) {
            EXPECT_FALSE(zip_extract_into(a, e, out, nullptr)) << c.what << " " << e.name;
            EXPECT_EQ(import_error(), c.refused) << c.what << " " << e.name;
        }
        std::vector<std::string> left;
        tree_lines(out, "", left);
        EXPECT_TRUE(left.empty()) << c.what << ": " << (left.empty() ? "" : left[0]);
    }
}
