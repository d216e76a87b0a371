// RAR 5.0 archive reader: the block walk (`list`) and the extraction of one
// entry (`extract`). Only single-volume archives without encryption and
// without solid compression are read; everything else is refused with one
// reason text in `rar5_error`.
//
// Everything an archive holds is hostile: every header field is read with
// a bounds check, every size is checked against the archive's own size and
// the 2 GiB limit before it is used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/archive/unpack.h"

struct Hd_Progress;

// The reason the last `extract` (or `unpack`) failed; empty when it gave
// none. One text for the process: only one import runs at a time.
extern std::string rar5_error;

namespace rar5 {

inline constexpr uint8_t signature[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
inline constexpr uint64_t header_size_max = 0x200000;         // 2 MiB of header data
inline constexpr uint64_t entry_size_max = 0x80000000;        // 2 GiB, packed or unpacked
inline constexpr size_t read_ahead = 16;                      // zero bytes after the packed data

inline constexpr const char* error_unsupported = "unsupported (encrypted, solid, split or RAR 7)";
inline constexpr const char* error_corrupt = "corrupt data";
inline constexpr const char* error_crc = "CRC32 mismatch";

// What a link entry (one with a file-system redirection record) is.
enum class Rar5_Link { None, Unix_Symlink, Windows_Symlink, Junction, Hard_Link, File_Copy };

// One member of the archive.
struct Rar5_Entry {
    std::string name;              // stored name, every "\" turned into "/"
    int64_t unpacked_size = 0;
    int64_t packed_size = 0;       // the block's data size
    int64_t data_offset = 0;       // absolute position of the data area
    int method = 0;                // 0 stored, 1 to 5 compressed
    int algorithm_version = 0;     // 0 is the RAR 5.0 algorithm
    bool is_directory = false;
    bool solid = false;
    bool split = false;            // continues from or into another volume
    bool encrypted = false;        // a file encryption record in the extra area
    bool has_crc = false;
    uint32_t crc32 = 0;            // 0 when absent
    uint64_t dictionary = 0;       // history the compressed data may reach (128 KiB << n)
    // A link is never made as one, and what it names is never followed:
    // - a symbolic link or junction reads as a stored file whose bytes are
    //   its target's text (which lies in its header: `list` points the data
    //   fields there), the way the ZIP reader writes a symbolic link;
    // - a hard link or file copy reads as the file it names, the latest of
    //   that name listed before it (`list` gives it that file's data
    //   fields); with none, `link_missing` is set and it is refused, and
    //   when that name is a folder, `link_to_folder` too.
    Rar5_Link link = Rar5_Link::None;
    std::string link_target;       // as stored; for a hard link or copy, "\" turned into "/"
    bool link_missing = false;
    bool link_to_folder = false;
};

// What one extraction leaves for the next through the same handle: the
// decoder's window and buffers, so that the entries of an archive pay for
// their memory once. A copy of the handle starts without them.
struct Rar5_Reuse {
    std::unique_ptr<Unpack_Buffers> buffers;
    Rar5_Reuse() = default;
    Rar5_Reuse(const Rar5_Reuse&) {}
    Rar5_Reuse& operator=(const Rar5_Reuse&) {
        buffers.reset();
        return *this;
    }
    Rar5_Reuse(Rar5_Reuse&&) noexcept = default;
    Rar5_Reuse& operator=(Rar5_Reuse&&) noexcept = default;
};

// An open archive: a file read with positioned reads, or bytes in memory
// (which must outlive the handle). One thread at a time extracts through a
// handle.
struct Rar5_Archive {
    std::string path;
    const uint8_t* memory = nullptr;
    int64_t size = -1;             // -1: the file could not be sized
    mutable Rar5_Reuse reuse;
};

// Opens (sizes) the archive file at `path`; false when it cannot be read.
bool open_file(std::string_view path, Rar5_Archive& out);
// An archive over bytes in memory.
Rar5_Archive from_memory(std::string_view bytes);
// Reads up to `count` bytes at `offset` into `out` (replacing its content).
// False on a read error; a short read at the end of the archive is not one.
bool read_at(const Rar5_Archive& archive, int64_t offset, size_t count, std::string& out);

// The format's variable-length integer at `pos`: 7 bits a byte, lowest group
// first, the high bit set on every byte but the last, at most 10 bytes (the
// tenth may only carry bit 63). Fails at the end of the bytes or on a longer
// or overflowing vint; `pos` is advanced past what was read.
bool read_vint(std::string_view bytes, size_t& pos, uint64_t& value);

// The name of `length` bytes at `pos` of a header, "\" turned into "/".
std::string clone_name(std::string_view header, size_t pos, size_t length);

// Walks the block headers into `entries` (archive order, folders too), and
// gives each link entry the data it reads as (see Rar5_Entry).
// False on a truncated block, a header size of 0 or above 2 MiB, a header
// CRC mismatch, an archive encryption header, or a file header whose CRC
// field or name runs past its end. The caller has tested the signature;
// it is tested here again.
bool list(const Rar5_Archive& archive, std::vector<Rar5_Entry>& entries);

// Unpacks one entry into memory: refuses folders, solid, split, encrypted
// and non-RAR5 entries, sizes over 2 GiB, a hard link or copy whose file is
// not stored before it ("it is a link to %s, which the archive does not
// hold before it"; "it is a link to %s, which is a folder: only a link to a
// file can be unpacked" when that name is a folder; the target as
// echoed_name shows it) and a stored entry whose data are shorter than its size
// when no CRC-32 vouches for the rest; checks the CRC-32. On false
// `rar5_error` holds the reason (empty when the packed data could not be
// read whole).
bool extract_to_memory(const Rar5_Archive& archive, const Rar5_Entry& entry, std::string& out);

// Unpacks one entry, handing its bytes to `write` in order, a piece at a
// time (false from it stops the unpacking): the same checks as
// extract_to_memory, and the CRC-32 of what was handed on. On false
// `rar5_error` holds the reason, unless `write` failed.
bool extract_to(const Rar5_Archive& archive, const Rar5_Entry& entry, const Unpack_Write& write);

// Unpacks one entry to the file `target` through its part_path, in
// pieces: the memory it takes is the entry's dictionary and a few blocks of
// packed data, whatever its size. The same checks as extract_to_memory; the
// part file is put in place only when the CRC-32 matches. `progress` (may
// be null) is told the bytes written, and a cancel it reports stops the
// unpacking ("cancelled" in import_error()). On false either `rar5_error`
// holds the reason, or, when the file could not be written, import_error().
bool extract(const Rar5_Archive& archive, const Rar5_Entry& entry, std::string_view target,
             Hd_Progress* progress = nullptr);

// The checked extraction site: the entry's name must pass member_path below
// `folder` (rar5_error "its name is not safe to unpack (...)" otherwise),
// then extract to that path. `target` (may be null) gets the path.
bool extract_into(const Rar5_Archive& archive, const Rar5_Entry& entry, std::string_view folder,
                  std::string* target = nullptr);

}  // namespace rar5
