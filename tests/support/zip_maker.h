// Writes small ZIP archives for tests: stored or deflated members, in the
// given order, with a central directory.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bytes_le.h"

struct Zip_Member {
    std::string name;
    std::string data;
    bool deflate = false;
    // `data` is already a raw deflate stream of `size` bytes with this CRC-32.
    bool packed = false;
    uint32_t crc = 0;
    uint64_t size = 0;
    // The central record's "version made by" (its high byte is the host:
    // 0 MS-DOS, 3 Unix, 10 NTFS) and external attributes.
    uint16_t made_by = 20;
    uint32_t attributes = 0;
};

inline void zip_maker_put(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(char(uint8_t(v >> (8 * i))));
}

inline std::string raw_deflate(const std::string& in) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, uLong(in.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = uInt(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline std::string make_zip(const std::vector<Zip_Member>& members) {
    std::string out, central;
    for (const Zip_Member& m : members) {
        std::string stored = m.packed ? m.data : m.deflate ? raw_deflate(m.data) : m.data;
        uint32_t crc = m.packed ? m.crc : uint32_t(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), uInt(m.data.size())));
        uint64_t size = m.packed ? m.size : m.data.size();
        uint16_t method = m.deflate || m.packed ? 8 : 0;
        size_t offset = out.size();
        zip_maker_put(out, 0x04034b50, 4);
        zip_maker_put(out, 20, 2);
        zip_maker_put(out, 0, 2);
        zip_maker_put(out, method, 2);
        zip_maker_put(out, 0, 4);   // time, date
        zip_maker_put(out, crc, 4);
        zip_maker_put(out, stored.size(), 4);
        zip_maker_put(out, size, 4);
        zip_maker_put(out, m.name.size(), 2);
        zip_maker_put(out, 0, 2);
        out += m.name + stored;
        zip_maker_put(central, 0x02014b50, 4);
        zip_maker_put(central, m.made_by, 2);
        zip_maker_put(central, 20, 2);
        zip_maker_put(central, 0, 2);
        zip_maker_put(central, method, 2);
        zip_maker_put(central, 0, 4);
        zip_maker_put(central, crc, 4);
        zip_maker_put(central, stored.size(), 4);
        zip_maker_put(central, size, 4);
        zip_maker_put(central, m.name.size(), 2);
        zip_maker_put(central, 0, 2 + 2 + 2 + 2);   // extra, comment, disk, internal attributes
        zip_maker_put(central, m.attributes, 4);
        zip_maker_put(central, offset, 4);
        central += m.name;
    }
    size_t central_at = out.size();
    out += central;
    zip_maker_put(out, 0x06054b50, 4);
    zip_maker_put(out, 0, 4);
    zip_maker_put(out, members.size(), 2);
    zip_maker_put(out, members.size(), 2);
    zip_maker_put(out, central.size(), 4);
    zip_maker_put(out, central_at, 4);
    zip_maker_put(out, 0, 2);
    return out;
}

// Where make_zip's end record begins (it has no comment), and its fields:
// +4 this disk, +6 the directory's disk, +8 and +10 the entry counts,
// +12 the directory's size, +16 its offset, +20 the comment's length.
inline size_t zip_end_at(const std::string& zip) { return zip.size() - 22; }

// Overwrites `bytes` bytes of `zip` at `at` with `v`, little-endian.
inline void zip_maker_set(std::string& zip, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) zip[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}

// make_zip's archive with its end record replaced by ZIP64 end records: a
// ZIP64 end record, its locator (which counts `disks` disks) and an end
// record whose values all send the reader to them.
inline std::string zip64_ended(const std::string& zip, uint32_t disks = 1) {
    size_t end = zip_end_at(zip);
    uint64_t count = u16_at(zip, end + 10), size = u32_at(zip, end + 12), offset = u32_at(zip, end + 16);
    std::string out = zip.substr(0, end);
    uint64_t end64_at = out.size();
    zip_maker_put(out, 0x06064b50, 4);
    zip_maker_put(out, 44, 8);                 // the size of the rest of the record
    zip_maker_put(out, 45, 2);
    zip_maker_put(out, 45, 2);
    zip_maker_put(out, 0, 4 + 4);              // this disk, the directory's disk
    zip_maker_put(out, count, 8);
    zip_maker_put(out, count, 8);
    zip_maker_put(out, size, 8);
    zip_maker_put(out, offset, 8);
    zip_maker_put(out, 0x07064b50, 4);
    zip_maker_put(out, 0, 4);
    zip_maker_put(out, end64_at, 8);
    zip_maker_put(out, disks, 4);
    zip_maker_put(out, 0x06054b50, 4);
    zip_maker_put(out, 0, 4);
    zip_maker_put(out, 0xFFFF, 2);
    zip_maker_put(out, 0xFFFF, 2);
    zip_maker_put(out, 0xFFFFFFFF, 4);
    zip_maker_put(out, 0xFFFFFFFF, 4);
    zip_maker_put(out, 0, 2);
    return out;
}

// A deflated member of `mib` MiB of zeros, small to make and to store: one
// flushed block (it refers to nothing before it) repeated, then the end.
inline Zip_Member zeros_member(const std::string& name, int mib) {
    const std::string zeros(1 << 20, '\0');
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string block(deflateBound(&s, uLong(zeros.size())) + 64, '\0'), end(64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    s.avail_in = uInt(zeros.size());
    s.next_out = reinterpret_cast<Bytef*>(block.data());
    s.avail_out = uInt(block.size());
    deflate(&s, Z_FULL_FLUSH);
    block.resize(block.size() - s.avail_out);
    s.next_out = reinterpret_cast<Bytef*>(end.data());
    s.avail_out = uInt(end.size());
    deflate(&s, Z_FINISH);
    end.resize(end.size() - s.avail_out);
    deflateEnd(&s);
    uLong one = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
    uLong crc = 0;
    Zip_Member m{name, "", false, true, 0, uint64_t(mib) << 20};
    for (int i = 0; i < mib; i++) {
        crc = crc32_combine(crc, one, z_off_t(zeros.size()));
        m.data += block;
    }
    m.data += end;
    m.crc = uint32_t(crc);
    return m;
}
