#include "launcher/archive/zip.h"

#include <zlib.h>

#include <algorithm>

#include <mutex>

#include "engine/kt_system/clock.h"
#include "engine/kt_system/fs.h"
#include "engine/kt_system/path.h"
#include "launcher/core/format.h"
#include "launcher/archive/crc32.h"
#include "launcher/archive/member_name.h"
#include "launcher/archive/progress.h"

namespace {

constexpr size_t piece_bytes = 4194304;   // 4 MiB: one buffer for every streamed copy
constexpr int64_t tail_bytes = 65577;     // end record + longest comment + ZIP64 locator
constexpr uint64_t dir_limit = 0x10000000;
constexpr int64_t deflate_limit = 0x40000000;

constexpr uint32_t sig_end = 0x06054B50;
constexpr uint32_t sig_locator = 0x07064B50;
constexpr uint32_t sig_end64 = 0x06064B50;
constexpr uint32_t sig_central = 0x02014B50;
constexpr uint32_t sig_local = 0x04034B50;
constexpr uint32_t sig_spanned = 0x08074B50;   // at the start of the first piece of a split archive

// General-purpose flags: an encrypted member, and one under strong
// encryption; method 99 is WinZip's AES.
constexpr uint16_t flag_encrypted = 0x0001;
constexpr uint16_t flag_strong_encryption = 0x0040;
constexpr uint16_t method_aes = 99;

// Hosts ("version made by", high byte) whose external attributes are
// MS-DOS's: MS-DOS/FAT, OS/2 HPFS, Windows NTFS, VFAT. On Unix hosts their
// high half is the file's mode.
constexpr uint8_t dos_attribute_hosts[] = {0, 6, 10, 14};
constexpr uint32_t dos_directory = 0x10;
constexpr uint8_t unix_host = 3;
constexpr uint32_t unix_type_mask = 0170000, unix_directory = 0040000;

const char* const damaged_start = "the ZIP is damaged where this file starts -- download it again";
const char* const sizes_disagree = "the ZIP's sizes for it do not agree: the ZIP is damaged -- download it again";
const char* const not_decompressed = "it cannot be decompressed: the ZIP is damaged -- download it again";
const char* const crc_differs =
    "its contents do not match the ZIP's checksum: the ZIP is damaged -- download it again";
const char* const encrypted = "it is encrypted with a password: the mod must be packed without one";

// A member with no bytes that its attributes mark as a directory: the
// MS-DOS directory attribute, or a Unix mode of a directory.
bool marked_folder(uint16_t made_by, uint32_t attributes, uint64_t unpacked) {
    if (unpacked != 0) return false;
    uint8_t host = uint8_t(made_by >> 8);
    if (host == unix_host) return ((attributes >> 16) & unix_type_mask) == unix_directory;
    if ((attributes & dos_directory) == 0) return false;
    for (uint8_t dos_host : dos_attribute_hosts) {
        if (host == dos_host) return true;
    }
    return false;
}

std::mutex seam_lock;
std::function<bool(int64_t, std::string&)> read_hook;
void (*pause_hook)(int64_t) = nullptr;

void pause_ms(int64_t ms) {
    void (*p)(int64_t);
    {
        std::lock_guard<std::mutex> guard(seam_lock);
        p = pause_hook;
    }
    if (p) p(ms);
    else sleep_ms(ms);
}

// One read of the archive: bytes read, 0 at its end, -1 on failure.
int64_t read_once(Zip_Archive& a, int64_t offset, void* buf, size_t size, std::string& err) {
    std::function<bool(int64_t, std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(seam_lock);
        hook = read_hook;
    }
    if (hook && !hook(offset, err)) return -1;
    return file_read_at(a.file, offset, buf, size, &err);
}

bool fail(std::string text) {
    import_error() = std::move(text);
    return false;
}

uint32_t crc_update(uint32_t crc, const char* data, size_t size) {
    return crc32_update(crc, reinterpret_cast<const uint8_t*>(data), size);
}

bool archive_size(Zip_Archive& a, int64_t& size) {
    return a.file.is_open() && file_size(a.file, size) && size >= 0;
}

// Writes one piece of the part file, or removes it and says why.
bool write_piece(File& out, const std::string& part, const void* data, size_t size) {
    std::string err;
    if (file_write(out, data, size, &err)) return true;
    file_close(out);
    fs_remove_file(part);
    return fail(fmt("cannot write %s (%v): is the disk full?", echoed_name(part), err));
}

bool drop_part(File& out, const std::string& part, std::string text) {
    file_close(out);
    fs_remove_file(part);
    return fail(std::move(text));
}

// Closes the finished part file, checks its CRC-32 and puts it in place.
// The rename replaces the old target in one step: until it succeeds, the
// old file is whole.
bool finish_part(File& out, const std::string& part, std::string_view target, uint32_t crc, uint32_t want) {
    std::string err;
    if (!file_close(out, &err))
        return drop_part(out, part, fmt("cannot write %s (%v): is the disk full?", echoed_name(part), err));
    if (crc != want) return drop_part(out, part, crc_differs);
    std::string rename_err;
    if (fs_rename(part, target, &rename_err)) return true;
    return drop_part(out, part, fmt("cannot rename %s (%v)", echoed_name(part), rename_err));
}

// Streams a stored member into the part file.
bool copy_stored(Zip_Archive& a, const Zip_Entry& e, int64_t data_at, File& out, const std::string& part,
                 Hd_Progress* progress, uint32_t& crc) {
    std::vector<char> buf(size_t(std::min<int64_t>(e.packed, piece_bytes)));
    for (int64_t done = 0; done < e.packed;) {
        size_t n = size_t(std::min<int64_t>(e.packed - done, piece_bytes));
        if (!zip_read_at(a, buf.data(), n, data_at + done)) return drop_part(out, part, import_error());
        crc = crc_update(crc, buf.data(), n);
        if (!write_piece(out, part, buf.data(), n)) return false;
        done += int64_t(n);
        if (!hd_progress(progress, done)) return drop_part(out, part, "cancelled");
    }
    return true;
}

// Inflates a deflated member into the part file in pieces; the output must
// be exactly the unpacked size and the deflate stream must end.
bool inflate_member(Zip_Archive& a, const Zip_Entry& e, int64_t data_at, File& out, const std::string& part,
                    Hd_Progress* progress, uint32_t& crc) {
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK) return drop_part(out, part, not_decompressed);
    struct Ender {
        z_stream* z;
        ~Ender() { inflateEnd(z); }
    } ender{&z};
    std::vector<unsigned char> in(size_t(std::min<int64_t>(std::max<int64_t>(e.packed, 1), piece_bytes)));
    // Sized for the member: many are small, and every one is unpacked alone.
    std::vector<unsigned char> outbuf(size_t(std::min<int64_t>(e.unpacked + 1, piece_bytes)));
    int64_t read = 0, written = 0;
    bool ended = false;
    while (!ended) {
        if (z.avail_in == 0 && read < e.packed) {
            size_t n = size_t(std::min<int64_t>(e.packed - read, int64_t(in.size())));
            if (!zip_read_at(a, in.data(), n, data_at + read)) return drop_part(out, part, import_error());
            read += int64_t(n);
            z.next_in = in.data();
            z.avail_in = uInt(n);
        }
        // Room for one byte more than wanted shows output beyond the size.
        int64_t room = std::min<int64_t>(int64_t(outbuf.size()), e.unpacked - written + 1);
        z.next_out = outbuf.data();
        z.avail_out = uInt(room);
        int rc = inflate(&z, Z_NO_FLUSH);
        size_t got = size_t(room) - z.avail_out;
        if (rc == Z_STREAM_END) ended = true;
        else if (rc == Z_BUF_ERROR && z.avail_in == 0 && read >= e.packed) return drop_part(out, part, not_decompressed);
        else if (rc != Z_OK && rc != Z_BUF_ERROR) return drop_part(out, part, not_decompressed);
        if (written + int64_t(got) > e.unpacked) return drop_part(out, part, not_decompressed);
        crc = crc_update(crc, reinterpret_cast<const char*>(outbuf.data()), got);
        if (got > 0 && !write_piece(out, part, outbuf.data(), got)) return false;
        written += int64_t(got);
        if (!hd_progress(progress, written)) return drop_part(out, part, "cancelled");
    }
    if (written != e.unpacked) return drop_part(out, part, not_decompressed);
    return true;
}

// A stored name as the reader lists it: every "\" a "/" (writers on
// Windows may store either).
std::string listed_name(std::string_view stored) {
    std::string name(stored);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Calls `each` with the place of every central record at the start of the
// `size` bytes of directory `d`, in order, up to the first place that does
// not begin with one. False when a record runs past the directory's end.
template <class Each>
bool walk_records(const unsigned char* d, size_t size, Each each) {
    for (size_t p = 0; size - p >= 4 && zip_u32(d, p) == sig_central;) {
        if (size - p < 46) return false;
        size_t next = p + 46 + zip_u16(d, p + 28) + zip_u16(d, p + 30) + zip_u16(d, p + 32);
        if (next > size) return false;
        each(p);
        p = next;
    }
    return true;
}

// Where an end record says the central directory is.
struct Directory_At {
    uint64_t count = 0, size = 0, offset = 0;
};

// One end record of the tail, judged: whether it can be the archive's, and
// how well it fits where it stands.
struct End_Record {
    Directory_At dir;
    bool split = false;         // it ends one piece of an archive split over several files
    bool usable = false;        // its directory is there, whole (or began on an earlier piece)
    bool adjoins = false;       // the directory ends where it (or its ZIP64 end record) begins
    uint64_t reach = UINT64_MAX;   // the lowest local header offset its directory lists (see end_record)
};

// Reads the end record at `at` of the tail, which begins at `tail_at` of
// the file (with its ZIP64 record, when its values say so and the locator
// is there), and checks that its directory lies inside the file and begins
// with a central record.
End_Record end_record(Zip_Archive& a, const std::vector<unsigned char>& tail, size_t at, int64_t tail_at,
                      int64_t size) {
    End_Record r;
    Directory_At& dir = r.dir;
    const unsigned char* t = tail.data();
    uint64_t pos = uint64_t(tail_at) + at;
    // The number of this disk, and of the disk where the directory begins:
    // both 0 in an archive of one piece.
    uint64_t disk = zip_u16(t, at + 4), dir_disk = zip_u16(t, at + 6), disks = 1;
    dir.count = zip_u16(t, at + 10);
    dir.size = zip_u32(t, at + 12);
    dir.offset = zip_u32(t, at + 16);
    bool locator = at >= 20 && zip_u32(t, at - 20) == sig_locator;
    uint64_t end64 = locator ? zip_u64(t, at - 20 + 8) : pos;
    if (locator && (dir.count == 0xFFFF || dir.size == 0xFFFFFFFF || dir.offset == 0xFFFFFFFF)) {
        unsigned char rec[56];
        if (end64 > uint64_t(size) || uint64_t(size) - end64 < sizeof rec) return r;
        if (!zip_read_at(a, rec, sizeof rec, int64_t(end64)) || zip_u32(rec, 0) != sig_end64) return r;
        disk = zip_u32(rec, 16);
        dir_disk = zip_u32(rec, 20);
        disks = std::max<uint64_t>(zip_u32(t, at - 20 + 16), 1);
        dir.count = zip_u64(rec, 32);
        dir.size = zip_u64(rec, 40);
        dir.offset = zip_u64(rec, 48);
    }
    r.split = disk != 0 || dir_disk != 0 || disks != 1;
    if (dir.size > dir_limit) return r;
    if (r.split && dir_disk != disk) {
        // The last piece of a split archive whose directory began on an
        // earlier piece holds only the directory's end before its end
        // records; any other record with these numbers is damaged.
        r.usable = r.adjoins = dir_disk < disk && dir.size >= end64;
        return r;
    }
    // Checked in 64 bits without overflow: offset + size <= the file's size.
    if (dir.offset > uint64_t(size) || dir.size > uint64_t(size) - dir.offset) return r;
    uint64_t dir_end = dir.offset + dir.size;
    r.adjoins = dir_end == pos || (locator && dir_end == end64);
    if (dir.size == 0) {
        r.usable = dir.count == 0;
        return r;
    }
    unsigned char first[46];
    size_t first_len = size_t(std::min<uint64_t>(dir.size, sizeof first));
    r.usable = first_len >= 4 && zip_read_at(a, first, first_len, int64_t(dir.offset)) && zip_u32(first, 0) == sig_central;
    if (first_len == sizeof first) r.reach = zip_u32(first, 42);
    // A directory that lies in the tail is read whole from it, as
    // zip_entries reads it (an update appended to an archive may list its
    // new members before the old ones). One that began before the tail is
    // judged by its first record: an earlier end record in the tail then
    // lies inside it.
    if (r.usable && dir.offset >= uint64_t(tail_at)) {
        const unsigned char* d = t + (dir.offset - uint64_t(tail_at));
        uint64_t records = 0;
        r.usable = walk_records(d, size_t(dir.size), [&](size_t p) {
            r.reach = std::min<uint64_t>(r.reach, zip_u32(d, p + 42));
            records++;
        }) && records >= dir.count;
    }
    return r;
}

// The central record at `p` of the directory `d` (whole: see walk_records).
Zip_Entry central_record(const unsigned char* d, size_t p) {
    Zip_Entry e;
    size_t name_len = zip_u16(d, p + 28), extra_at = p + 46 + name_len, extra_len = zip_u16(d, p + 30);
    uint16_t made_by = zip_u16(d, p + 4);
    uint32_t attributes = zip_u32(d, p + 38);
    e.flags = zip_u16(d, p + 8);
    e.method = zip_u16(d, p + 10);
    e.crc32 = zip_u32(d, p + 16);
    uint64_t packed = zip_u32(d, p + 20), unpacked = zip_u32(d, p + 24), offset = zip_u32(d, p + 42);
    if (extra_len >= 4) {
        size_t x = extra_at, x_end = extra_at + extra_len;
        while (x + 4 <= x_end) {
            uint16_t id = zip_u16(d, x), len = zip_u16(d, x + 2);
            size_t data = x + 4, data_end = std::min(data + len, x_end);
            if (id == 0x0001) {
                size_t q = data;
                for (uint64_t* field : {&unpacked, &packed, &offset}) {
                    if (*field != 0xFFFFFFFF) continue;
                    if (q + 8 > data_end) break;
                    *field = zip_u64(d, q);
                    q += 8;
                }
            }
            x = data + len;
        }
    }
    // Values of 2^63 and above read as negative here; zip_extract refuses them.
    e.packed = int64_t(packed);
    e.unpacked = int64_t(unpacked);
    e.offset = int64_t(offset);
    e.name = listed_name(std::string_view(reinterpret_cast<const char*>(d + p + 46), name_len));
    if (marked_folder(made_by, attributes, unpacked) && !e.name.empty() && e.name.back() != '/') e.name += '/';
    return e;
}

// Whether `r` is likelier the archive's end record than `than` (see
// zip_entries): one right after its directory, then one whose directory
// lists an earlier member, then one whose directory comes later.
bool fits_better(const End_Record& r, const End_Record& than) {
    if (r.adjoins != than.adjoins) return r.adjoins;
    if (r.reach != than.reach) return r.reach < than.reach;
    return r.dir.offset > than.dir.offset;
}

// The UTF-8 name of the unicode path record (id 0x7075) among the `len`
// bytes of extra field at `x`, when there is one written for `name` (its
// CRC-32 is the name's); "" otherwise.
std::string_view unicode_path(const unsigned char* x, size_t len, std::string_view name) {
    for (size_t at = 0; at + 4 <= len;) {
        size_t id = zip_u16(x, at), n = zip_u16(x, at + 2);
        if (n > len - at - 4) break;
        if (id == 0x7075 && n >= 5 && x[at + 4] == 1 &&
            zip_u32(x, at + 5) == crc32_update(0, reinterpret_cast<const uint8_t*>(name.data()), name.size()))
            return std::string_view(reinterpret_cast<const char*>(x + at + 9), n - 5);
        at += 4 + n;
    }
    return {};
}

// Whether a local header and a central record name the same member as the
// reader lists it (see listed_name), or one with the other's name in its
// unicode path record (a writer may store the name in its code page beside
// the UTF-8 one).
bool same_name(std::string_view local, std::string_view local_extra, std::string_view central,
               std::string_view central_extra) {
    auto bytes = [](std::string_view v) { return reinterpret_cast<const unsigned char*>(v.data()); };
    std::string l = listed_name(local), c = listed_name(central);
    std::string l_utf8 = listed_name(unicode_path(bytes(local_extra), local_extra.size(), local));
    std::string c_utf8 = listed_name(unicode_path(bytes(central_extra), central_extra.size(), central));
    return l == c || (!l_utf8.empty() && (l_utf8 == c || l_utf8 == c_utf8)) || (!c_utf8.empty() && c_utf8 == l);
}

// Reads `size` bytes at `offset` into `out`.
bool read_string(Zip_Archive& a, std::string& out, size_t size, int64_t offset) {
    out.assign(size, '\0');
    return zip_read_at(a, out.data(), size, offset);
}

// Checks the listed members against their local headers, in the order they
// stand in the file. Two members whose local headers and data overlap (one
// compressed stream unpacked many times fills a disk from a few kilobytes),
// or else a local header that names its member otherwise than the directory
// (a reader going by the local headers unpacks other files), leave the
// reason in `why`. A member whose local header or data is not in the file
// is left to zip_extract, which refuses it. `records` holds each entry's
// place in the directory `d`. False when a read fails.
bool members_agree(Zip_Archive& a, int64_t size, const std::vector<Zip_Entry>& entries, const unsigned char* d,
                   const std::vector<size_t>& records, std::string& why) {
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return entries[x].offset < entries[y].offset; });
    int64_t reach = 0;   // the end of the members before, and the member that ends there
    size_t reached_by = 0;
    std::string local, local_name, local_extra, misnamed;
    for (size_t i : order) {
        const Zip_Entry& e = entries[i];
        size_t r = records[i];
        std::string_view central(reinterpret_cast<const char*>(d + r + 46), zip_u16(d, r + 28));
        if (e.offset < 0 || e.packed < 0 || size - e.offset < 30) continue;
        // The local header, and its name when it is as long as the central one.
        size_t head_len = size_t(std::min<int64_t>(30 + int64_t(central.size()), size - e.offset));
        if (!read_string(a, local, head_len, e.offset)) return false;
        const unsigned char* head = reinterpret_cast<const unsigned char*>(local.data());
        if (zip_u32(head, 0) != sig_local) continue;
        size_t name_len = zip_u16(head, 26), extra_len = zip_u16(head, 28);
        int64_t data_at = e.offset + 30 + int64_t(name_len + extra_len);
        if (data_at > size || e.packed > size - data_at) continue;
        if (e.offset < reach) {
            why = fmt("its members %s and %s share bytes, as in a ZIP made to fill the disk: the ZIP is damaged -- "
                      "download it again",
                      echoed_name(entries[reached_by].name), echoed_name(e.name));
            return true;
        }
        reach = data_at + e.packed;
        reached_by = i;
        if (name_len == central.size() && local.compare(30, name_len, central) == 0) continue;
        std::string_view central_extra(central.data() + central.size(), zip_u16(d, r + 30));
        if (!read_string(a, local_name, name_len, e.offset + 30) ||
            !read_string(a, local_extra, extra_len, e.offset + 30 + int64_t(name_len)))
            return false;
        if (misnamed.empty() && !same_name(local_name, local_extra, central, central_extra))
            misnamed = fmt("its member %s is named %s beside its data: the ZIP is damaged -- download it again",
                           echoed_name(e.name), echoed_name(listed_name(local_name)));
    }
    why = misnamed;
    return true;
}

bool make_target_folder(std::string_view target);

// Makes the target's folder and creates its empty part file.
bool start_part(std::string_view target, const std::string& part, File& out) {
    if (!make_target_folder(target)) return false;
    std::string err;
    if (file_create(out, part, &err)) return true;
    return fail(fmt("cannot write %s (%v)", echoed_name(part), err));
}

// Makes the folder that will hold `target`.
bool make_target_folder(std::string_view target) {
    std::string folder = path_dir(target);
    std::string_view shown = folder.empty() ? std::string_view(".") : std::string_view(folder);
    if (fs_make_dirs(shown)) return true;
    return fail(fmt("cannot make the folder %s", echoed_name(shown)));
}


}  // namespace

std::string zip_unpack_failed(std::string_view member, std::string_view reason) {
    return sentence(fmt("Cannot unpack %s from the ZIP: %s", echoed_name(member), reason));
}

std::string part_path(std::string_view target) { return fs_part_name(target); }

std::string& import_error() {
    thread_local std::string text;
    return text;
}

std::string import_reason() {
    const std::string& text = import_error();
    return text.empty() ? std::string("unknown error") : text;
}

bool write_checked(std::string_view target, std::string_view data, uint32_t crc32, bool check_crc) {
    Part_File f;
    if (!part_start(f, target)) return false;
    for (size_t done = 0; done < data.size();) {
        size_t n = std::min(piece_bytes, data.size() - done);
        if (!part_write(f, data.data() + done, n)) return false;
        done += n;
    }
    return part_finish(f, crc32, check_crc);
}

bool part_start(Part_File& f, std::string_view target) {
    f.target = std::string(target);
    f.part = part_path(target);
    f.crc = 0;
    return start_part(target, f.part, f.out);
}

bool part_write(Part_File& f, const void* data, size_t size) {
    f.crc = crc_update(f.crc, static_cast<const char*>(data), size);
    return write_piece(f.out, f.part, data, size);
}

bool part_finish(Part_File& f, uint32_t crc32, bool check_crc) {
    return finish_part(f.out, f.part, f.target, f.crc, check_crc ? crc32 : f.crc);
}

void part_drop(Part_File& f) {
    file_close(f.out);
    fs_remove_file(f.part);
}

uint16_t zip_u16(const unsigned char* b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t zip_u32(const unsigned char* b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
uint64_t zip_u64(const unsigned char* b, size_t at) { return uint64_t(zip_u32(b, at)) | (uint64_t(zip_u32(b, at + 4)) << 32); }

void zip_set_read_hook(std::function<bool(int64_t offset, std::string& err)> hook) {
    std::lock_guard<std::mutex> guard(seam_lock);
    read_hook = std::move(hook);
}

void zip_set_pause_hook(void (*pause)(int64_t ms)) {
    std::lock_guard<std::mutex> guard(seam_lock);
    pause_hook = pause;
}

bool zip_open(Zip_Archive& a, std::string_view path) {
    a.path = std::string(path);
    a.refused.clear();
    std::string err;
    if (file_open_read(a.file, path, &err)) return true;
    return fail(fmt("cannot read %s (%v)", echoed_name(path), err));
}

bool zip_read_at(Zip_Archive& a, void* buf, size_t size, int64_t offset) {
    if (size == 0) return true;
    char* p = static_cast<char*>(buf);
    int64_t end = offset + int64_t(size);
    size_t done = 0;
    int failures = 0;
    static const int64_t pauses[] = {200, 400, 600, 800, 1000};
    while (done < size) {
        std::string err;
        int64_t n = read_once(a, offset + int64_t(done), p + done, size - done, err);
        if (n > 0) {
            done += size_t(n);
            failures = 0;
            continue;
        }
        if (n == 0) return fail(fmt("the ZIP ends early (at %d of the %d bytes needed): it is not whole -- download it again",
                                    offset + int64_t(done), end));
        if (failures == 5)
            return fail(fmt("the ZIP cannot be read at byte %d (%v): is the disk or drive it is on still there?",
                            offset + int64_t(done), err));
        pause_ms(pauses[failures++]);
    }
    return true;
}

bool zip_entries(Zip_Archive& a, std::vector<Zip_Entry>& out, bool* split) {
    out.clear();
    a.refused.clear();
    if (split) *split = false;
    int64_t size = 0;
    if (!archive_size(a, size) || size < 22) return false;
    int64_t tail_len = std::min(size, tail_bytes);
    std::vector<unsigned char> tail(size_t(tail_len), 0);
    if (!zip_read_at(a, tail.data(), tail.size(), size - tail_len)) return false;
    // The archive's end record stands right after its directory, and that
    // directory lists the member at the archive's start (the lowest offset
    // such a directory lists). Of several, the one whose directory comes
    // last is the archive's: an update appended to an archive lists the old
    // members again, while a directory hidden in a member lies before the
    // archive's own. All after the archive's end record is its comment or
    // bytes after the archive, another archive's end record included. Only
    // the archive's own end record can call it one piece of a split archive.
    End_Record end;
    for (size_t i = 0; i + 22 <= tail.size(); ++i) {
        if (zip_u32(tail.data(), i) != sig_end) continue;
        End_Record r = end_record(a, tail, i, size - tail_len, size);
        if (r.usable && (!end.usable || fits_better(r, end))) end = r;
    }
    if (!end.usable) {
        // The first piece of a split archive holds no end record: it begins
        // with the spanning signature.
        unsigned char head[4];
        if (split && zip_read_at(a, head, sizeof head, 0)) *split = zip_u32(head, 0) == sig_spanned;
        return false;
    }
    if (end.split) {
        if (split) *split = true;
        return false;
    }
    const Directory_At& dir = end.dir;
    std::vector<unsigned char> bytes(size_t(dir.size), 0);
    if (!zip_read_at(a, bytes.data(), bytes.size(), int64_t(dir.offset))) return false;
    const unsigned char* d = bytes.data();
    // Every record the directory holds is read, whatever the end record
    // counts: writers that predate ZIP64 count modulo 65,536. Fewer records
    // than it counts means the directory is damaged.
    std::vector<size_t> records;
    bool whole = walk_records(d, bytes.size(), [&](size_t p) {
        out.push_back(central_record(d, p));
        records.push_back(p);
    });
    if (!whole || out.size() < dir.count) return false;
    return members_agree(a, size, out, d, records, a.refused);
}

bool zip_extract(Zip_Archive& a, const Zip_Entry& e, std::string_view target, Hd_Progress* progress) {
    import_error().clear();
    if (!a.refused.empty()) return fail(a.refused);
    if ((e.flags & (flag_encrypted | flag_strong_encryption)) != 0 || e.method == method_aes) return fail(encrypted);
    if (e.method != 0 && e.method != 8)
        return fail(fmt("it is compressed in a way this launcher does not read (method %d): make the ZIP again with plain ZIP compression",
                        e.method));
    int64_t size = 0;
    if (!archive_size(a, size)) return fail(fmt("cannot read %s", echoed_name(a.path)));
    // Every offset and size is checked against the archive in 64 bits
    // before anything is read or allocated.
    if (e.offset < 0 || e.offset > size) return fail(damaged_start);
    unsigned char local[30];
    if (!zip_read_at(a, local, sizeof local, e.offset)) return false;
    if (zip_u32(local, 0) != sig_local) return fail(damaged_start);
    int64_t data_at = e.offset + 30 + zip_u16(local, 26) + zip_u16(local, 28);
    if (e.packed < 0 || e.unpacked < 0) return fail(sizes_disagree);
    if (e.method == 8 && (e.packed > deflate_limit || e.unpacked > deflate_limit))
        return fail(fmt("it is too big to unpack compressed (%d MB): make the ZIP again storing the big files uncompressed",
                        e.unpacked / 1048576));
    if (e.method == 0 && e.packed != e.unpacked) return fail(sizes_disagree);
    if (data_at > size || e.packed > size - data_at) {
        int64_t needed = data_at > size ? data_at : e.packed > INT64_MAX - data_at ? INT64_MAX : data_at + e.packed;
        return fail(fmt("the ZIP ends early (at %d of the %d bytes needed): it is not whole -- download it again",
                        size, needed));
    }
    std::string part = part_path(target);
    File out;
    if (!start_part(target, part, out)) return false;
    uint32_t crc = 0;
    bool copied = e.method == 0 ? copy_stored(a, e, data_at, out, part, progress, crc)
                                : inflate_member(a, e, data_at, out, part, progress, crc);
    if (!copied) return false;
    return finish_part(out, part, target, crc, e.crc32);
}

bool zip_extract_into(Zip_Archive& a, const Zip_Entry& e, std::string_view folder, Hd_Progress* progress,
                      std::string* target) {
    import_error().clear();
    std::string path, why;
    if (target) target->clear();
    if (!member_path(folder, e.name, path, &why)) return fail(fmt("its name is not safe to unpack (%s)", why));
    if (target) *target = path;
    if (path.back() == '/') {
        if (fs_make_dirs(path)) return true;
        return fail(fmt("cannot make the folder %s", echoed_name(path)));
    }
    return zip_extract(a, e, path, progress);
}

File_Crc file_crc32(std::string_view path, Hd_Progress* progress) {
    File_Crc r;
    File in;
    int64_t size = 0;
    if (!file_open_read(in, path) || !file_size(in, size)) return r;
    std::vector<char> buf(size_t(std::clamp<int64_t>(size, 1, piece_bytes)));
    uint32_t crc = 0;
    int64_t count = 0;
    for (;;) {
        int64_t n = file_read_at(in, count, buf.data(), buf.size());
        if (n < 0) return r;
        if (n == 0) break;
        crc = crc_update(crc, buf.data(), size_t(n));
        count += n;
        if (!hd_progress(progress, count)) return r;
    }
    r.ok = true;
    r.crc32 = crc;
    r.size = count;
    return r;
}

bool member_on_disk(const Zip_Entry& e, std::string_view target, Hd_Progress* progress) {
    File_Info info;
    if (!fs_stat(target, info) || info.is_dir || info.is_link || int64_t(info.size) != e.unpacked) return false;
    if (progress) progress->checking = true;
    File_Crc c = file_crc32(target, progress);
    if (progress) progress->checking = false;
    return c.ok && c.size == e.unpacked && c.crc32 == e.crc32;
}

bool prune_tree(std::string_view root, std::string_view rel, const Keep_Set& keep) {
    std::string folder = rel.empty() ? std::string(root) : member_join(root, rel);
    std::vector<Dir_Entry> entries;
    bool ok = fs_list(folder, entries);
    if (!ok) return false;
    for (const Dir_Entry& e : entries) {
        std::string path = rel.empty() ? e.name : std::string(rel) + "/" + e.name;
        if (e.is_dir) {
            ok = prune_tree(root, path, keep);
            continue;
        }
        // Files and links alike: a link is deleted itself, never followed.
        auto it = keep.find(ascii_lower(path));
        if (it != keep.end() && it->second) {
            ok = true;
            continue;
        }
        ok = fs_remove_file(member_join(folder, e.name));
    }
    return ok;
}
