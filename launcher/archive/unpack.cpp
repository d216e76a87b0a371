// RAR 5.0 decompressor. See unpack.h.
//
// Reads never go past the 16 spare bytes: a block header must lie within
// the data, every symbol of a block starts at or before the data's end and
// takes at most 10 bytes, and table reading checks the position after each
// length it reads.
#include "launcher/archive/unpack.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>

#include "launcher/archive/rar5.h"

#if defined(__GNUC__)
#define QM_INLINE inline __attribute__((always_inline))
#define QM_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define QM_LAMBDA_INLINE __attribute__((always_inline))
#else
#define QM_LAMBDA_INLINE
#define QM_INLINE inline
#define QM_UNLIKELY(x) (x)
#endif

namespace rar5 {

namespace {

// Eight bytes loaded as they lie in memory (little-endian on every target),
// turned so that the first is the most significant.
QM_INLINE uint64_t load_big_endian(uint64_t v) {
#if defined(__GNUC__)
    return __builtin_bswap64(v);
#else
    uint64_t r = 0;
    for (int i = 0; i < 8; i++, v >>= 8) r = r << 8 | (v & 0xFF);
    return r;
#endif
}

constexpr uint32_t quick_bits = 10;

bool fail(const char* why) {
    rar5_error = why;
    return false;
}

// The filters of an entry: at most 8192, or one for every 4 KiB of output
// when that is more, and together at most four times the output (plus
// 4 MiB), so that a flood of filters can neither fill memory nor stall the
// output.
struct Filter_List {
    uint64_t count = 0;
    uint64_t max_count = 0;
    uint64_t max_total = 0;
    uint64_t total = 0;

    explicit Filter_List(uint64_t out_size)
        : max_count(std::max<uint64_t>(8192, out_size / 4096)), max_total(4 * out_size + filter_length_max) {}

    bool add(const Filter& f) {
        if (count >= max_count || total + uint64_t(f.block_length) > max_total) return false;
        total += uint64_t(f.block_length);
        count++;
        return true;
    }
};

}  // namespace

bool read_block_header(Bit_Reader& in, Block_Header& out) {
    if (in.bit != 0) {
        in.pos++;
        in.bit = 0;
    }
    if (in.pos + 2 > in.size) return false;
    uint8_t flags = in.data[in.pos];
    uint8_t checksum = in.data[in.pos + 1];
    uint32_t size_bytes = ((flags >> 3) & 3) + 1;
    if (size_bytes == 4) return false;
    if (in.pos + 2 + size_bytes > in.size) return false;
    size_t block_size = 0;
    uint8_t sum = checksum ^ flags;
    for (uint32_t i = 0; i < size_bytes; i++) {
        uint8_t b = in.data[in.pos + 2 + i];
        sum ^= b;
        block_size |= size_t(b) << (8 * i);
    }
    if (sum != 0x5A) return false;
    in.pos += 2 + size_bytes;
    if (block_size > in.size - in.pos) return false;
    out.block_start = in.pos;
    out.block_size = block_size;
    out.last_bits = (flags & 7) + 1;
    out.last_block = (flags & 0x40) != 0;
    out.table_present = (flags & 0x80) != 0;
    return true;
}

void build_decode_table(const uint8_t* lengths, uint32_t count, Decode_Table& t) {
    t.symbol_count = count;
    uint32_t counts[16] = {};
    for (uint32_t i = 0; i < count; i++) counts[lengths[i] & 15]++;
    counts[0] = 0;
    t.limit[0] = 0;
    t.first_pos[0] = 0;
    uint32_t running = 0;
    for (uint32_t len = 1; len < 16; len++) {
        running += counts[len];
        t.limit[len] = running << (16 - len);
        running *= 2;
        t.first_pos[len] = t.first_pos[len - 1] + counts[len - 1];
    }
    uint32_t next[16];
    std::memcpy(next, t.first_pos, sizeof next);
    std::memset(t.symbols, 0, sizeof t.symbols);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t len = lengths[i] & 15;
        if (len != 0) t.symbols[next[len]++] = uint16_t(i);
    }
    uint32_t len = 1;
    for (uint32_t code = 0; code < (1u << quick_bits); code++) {
        uint32_t value = code << (16 - quick_bits);
        while (len < 16 && value >= t.limit[len]) len++;
        uint32_t symbol = 0;
        if (len < 16) {
            uint32_t pos = t.first_pos[len] + ((value - t.limit[len - 1]) >> (16 - len));
            symbol = pos < count ? t.symbols[pos] : 0;
        }
        t.quick[code] = uint16_t(symbol | len << 11);
    }
}

// Decodes a symbol with `in`, a Bit_Reader or the decoder's own cursor
// (both peek 16 bits and skip).
template <typename Reader>
QM_INLINE uint32_t decode_symbol_inline(Reader& in, const Decode_Table& t) {
    uint32_t value = in.peek16();
    if (value < t.limit[quick_bits]) {   // the same for the value with its lowest bit cleared
        uint32_t entry = t.quick[value >> (16 - quick_bits)];
        in.skip(entry >> 11);
        return entry & 0x7FF;
    }
    value &= 0xFFFE;
    uint32_t len = 15;
    for (uint32_t l = quick_bits + 1; l < 15; l++) {
        if (value < t.limit[l]) {
            len = l;
            break;
        }
    }
    in.skip(len);
    uint32_t pos = t.first_pos[len] + ((value - t.limit[len - 1]) >> (16 - len));
    return pos < t.symbol_count ? t.symbols[pos] : t.symbols[0];
}

uint32_t decode_symbol(Bit_Reader& in, const Decode_Table& t) { return decode_symbol_inline(in, t); }

bool read_tables(Bit_Reader& in, Table_Set& tables) {
    uint8_t bc_lengths[bc_count] = {};
    for (uint32_t i = 0; i < bc_count; i++) {
        if (in.past_end()) return false;
        uint32_t len = in.take(4);
        if (len == 15) {
            uint32_t zeros = in.take(4);
            if (zeros == 0) {
                bc_lengths[i] = 15;
            } else {
                for (uint32_t z = 0; z < zeros + 2 && i < bc_count; z++) bc_lengths[i++] = 0;
                i--;
            }
        } else {
            bc_lengths[i] = uint8_t(len);
        }
    }
    if (in.past_end()) return false;
    Decode_Table bc;
    build_decode_table(bc_lengths, bc_count, bc);

    uint8_t lengths[table_lengths] = {};
    for (uint32_t i = 0; i < table_lengths;) {
        if (in.past_end()) return false;
        uint32_t symbol = decode_symbol_inline(in, bc);
        if (symbol < 16) {
            lengths[i++] = uint8_t(symbol);
        } else if (symbol < 18) {
            uint32_t n = symbol == 16 ? 3 + in.take(3) : 11 + in.take(7);
            if (i == 0) return false;
            uint8_t previous = lengths[i - 1];
            for (; n > 0 && i < table_lengths; n--) lengths[i++] = previous;
        } else {
            uint32_t n = symbol == 18 ? 3 + in.take(3) : 11 + in.take(7);
            for (; n > 0 && i < table_lengths; n--) lengths[i++] = 0;
        }
    }
    if (in.past_end()) return false;
    build_decode_table(lengths, ld_count, tables.ld);
    build_decode_table(lengths + ld_count, dd_count, tables.dd);
    build_decode_table(lengths + ld_count + dd_count, ldd_count, tables.ldd);
    build_decode_table(lengths + ld_count + dd_count + ldd_count, rd_count, tables.rd);
    return true;
}

uint32_t read_filter_number(Bit_Reader& in) {
    uint32_t bytes = in.take(2) + 1;
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; i++) v |= in.take(8) << (8 * i);
    return v;
}

namespace {

// Whole rows of a delta block: the k-th byte of channel c is run[c][k], and
// out[k * channels + c] its running difference, carried on in `running`.
// N is the channel count when it is known here, 0 when not.
template <size_t N>
void delta_rows(const uint8_t* const* run, size_t channels, size_t rows, uint8_t* running, uint8_t* out) {
    const size_t n = N ? N : channels;
    uint8_t r[32];
    for (size_t c = 0; c < n; c++) r[c] = running[c];
    for (size_t k = 0; k < rows; k++, out += n) {
#pragma GCC unroll 4
        for (size_t c = 0; c < n; c++) {
            r[c] = uint8_t(r[c] - run[c][k]);
            out[c] = r[c];
        }
    }
    for (size_t c = 0; c < n; c++) running[c] = r[c];
}

}  // namespace

size_t filter_piece(const Filter& f, const uint8_t* in, uint8_t* out, size_t from, size_t to) {
    size_t length = size_t(f.block_length);
    bool whole = to >= length;
    if (f.type == 0) {   // delta: the block's bytes channel by channel, each a running difference
        if (from != 0 || !whole) return from;
        // Channel c takes positions c, c + channels, ... from its own run of
        // the input; the runs are read side by side so that the output is
        // written in order.
        size_t channels = size_t(f.channels);
        const uint8_t* run[32];
        uint8_t running[32] = {};
        size_t at = 0;
        for (size_t c = 0; c < channels; c++) {
            run[c] = in + at;
            at += length > c ? (length - c + channels - 1) / channels : 0;
        }
        size_t rows = length / channels;
        switch (channels) {   // the usual pixel sizes with the channels in registers
        case 1: delta_rows<1>(run, channels, rows, running, out); break;
        case 2: delta_rows<2>(run, channels, rows, running, out); break;
        case 3: delta_rows<3>(run, channels, rows, running, out); break;
        case 4: delta_rows<4>(run, channels, rows, running, out); break;
        default: delta_rows<0>(run, channels, rows, running, out); break;
        }
        for (size_t c = 0, j = rows * channels; j < length; c++, j++) out[j] = uint8_t(running[c] - run[c][rows]);
        return length;
    }
    if (to > from) std::memcpy(out, in, to - from);
    if (f.type == 1 || f.type == 2) {   // E8, E8E9
        // A call (or jump) byte may start at the positions before `limit`;
        // the four bytes after one are its address and are passed over.
        if (to < from + 5) return whole ? length : from;
        const uint32_t file_size = 0x1000000;
        uint8_t* const limit = out + (to - from) - 4;
        auto next = [&](uint8_t* at, uint8_t byte) {
            auto* found = static_cast<uint8_t*>(std::memchr(at, byte, size_t(limit - at)));
            return found ? found : limit;
        };
        uint8_t* e8 = next(out, 0xE8);
        uint8_t* e9 = f.type == 2 ? next(out, 0xE9) : limit;
        uint8_t* p = out;
        while (p < limit) {
            if (e8 < p) e8 = next(p, 0xE8);
            if (e9 < p) e9 = next(p, 0xE9);
            uint8_t* hit = std::min(e8, e9);
            if (hit >= limit) break;
            uint8_t* a = hit + 1;
            uint32_t raw = uint32_t(a[0]) | uint32_t(a[1]) << 8 | uint32_t(a[2]) << 16 | uint32_t(a[3]) << 24;
            int64_t address = int32_t(raw);
            int64_t offset = (f.block_start + int64_t(from) + (a - out)) % file_size;
            bool store = false;
            int64_t v = 0;
            if (address < 0) {
                if (address + offset >= 0) {
                    v = address + file_size;
                    store = true;
                }
            } else if (address < int64_t(file_size)) {
                v = address - offset;
                store = true;
            }
            if (store) {
                uint32_t w = uint32_t(v);
                a[0] = uint8_t(w);
                a[1] = uint8_t(w >> 8);
                a[2] = uint8_t(w >> 16);
                a[3] = uint8_t(w >> 24);
            }
            p = hit + 5;
        }
        // Every position before `limit` was looked at; one after it may
        // still start a call whose address is not decoded yet.
        return whole ? length : from + size_t(std::max(p, limit) - out);
    }
    if (f.type == 3) {   // ARM: whole 4-byte groups
        size_t i = from;
        for (; i + 3 < to; i += 4) {
            uint8_t* p = out + (i - from);
            // A branch-and-link (fourth byte 0xEB) gets its 24-bit offset
            // made relative; any other group is stored back as it was.
            uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            uint32_t bl = (w & 0xFF000000u) | ((w - uint32_t((uint64_t(f.block_start) + i) / 4)) & 0xFFFFFF);
            w = p[3] == 0xEB ? bl : w;
            p[0] = uint8_t(w);
            p[1] = uint8_t(w >> 8);
            p[2] = uint8_t(w >> 16);
        }
        return whole ? length : i;
    }
    return whole ? length : to;
}

void apply_filter(const Filter& f, const uint8_t* in, uint8_t* out) {
    filter_piece(f, in, out, 0, size_t(f.block_length));
}

bool Byte_Buffer::reserve(size_t size) {
    if (size <= cap) return true;
    data.reset();
    cap = 0;
    data.reset(new (std::nothrow) uint8_t[size]);
    if (!data) return false;
    cap = size;
    return true;
}

namespace {

// A block's header and data: the most the reader needs in its buffer at once.
constexpr size_t block_span = (size_t(1) << 24) + 8;
// Bytes after the data in the input's buffer that a reader may look at (the
// data that follows, or zeros at its end): read_ahead for Bit_Reader, more
// for the decoder's own cursor.
constexpr size_t input_pad = 32;
// More than one symbol can write (a match of at most 4,100 bytes, and the
// 15 bytes a match copy may write past its end).
constexpr size_t symbol_room = 8192;
// The decoded bytes are handed on in pieces of about this size, while they
// are still in the processor's cache.
constexpr size_t hand_on_piece = size_t(256) << 10;

// The packed data, read in pieces: before each block header the buffer
// holds at least block_span bytes from the reader's byte on (or the rest
// of the data), followed by input_pad bytes of the data that follows (or
// zeros at its end), so the reader sees what it would see in one buffer of
// the whole data.
struct Input {
    const Unpack_Read& read;
    uint64_t size = 0;             // of the packed data
    uint64_t base = 0;             // packed offset of buf[0]
    uint8_t* buf = nullptr;
    size_t buf_size = 0;
    Bit_Reader in;

    Input(const Unpack_Read& r, uint64_t packed_size, Byte_Buffer& storage) : read(r), size(packed_size) {
        size_t want = size_t(std::min<uint64_t>(packed_size, 2 * block_span)) + input_pad;
        if (storage.reserve(want)) {
            buf = storage.data.get();
            buf_size = want;
        }
        in.data = buf;
    }

    // False when the data cannot be read (the read has said why).
    bool refill() {
        if (base + in.size >= size && (base > 0 || in.size > 0 || size == 0)) {
            // All read. The first time through with nothing to read, the
            // spare bytes are still to be zeroed.
            if (size == 0 && base == 0) std::memset(buf, 0, input_pad);
            return true;
        }
        if (in.pos <= in.size && in.size - in.pos >= block_span) return true;
        size_t shift = in.pos;
        size_t keep = in.pos <= in.size ? in.size - in.pos : 0;
        if (keep > 0) std::memmove(buf, buf + shift, keep);
        base += shift;
        in.pos = 0;
        size_t window = buf_size - input_pad;
        size_t valid = size_t(std::min<uint64_t>(window, size - base));
        size_t with_spare = size_t(std::min<uint64_t>(valid + input_pad, size - base));
        if (with_spare > keep && !read(base + keep, with_spare - keep, buf + keep)) return false;
        // Zeros after the data's end, as far as a reader may look.
        std::memset(buf + with_spare, 0, valid + input_pad - with_spare);
        in.size = valid;
        return true;
    }
};

// The unpacked bytes: a window that holds the history the matches reach
// (the dictionary) and what is not yet handed on, moved down as the output
// grows. Filters are applied to a copy as their bytes are handed on, so the
// history stays unfiltered.
struct Output {
    const Unpack_Write& write;
    uint64_t size = 0;             // of the unpacked data
    uint64_t keep = 0;             // history kept for matches
    uint8_t* win = nullptr;
    size_t cap = 0;
    uint64_t base = 0;             // absolute position of win[0]
    uint64_t pos = 0;              // bytes decoded
    uint64_t written = 0;          // bytes handed on
    uint64_t check_at = 0;         // the decoder calls service() when pos reaches it
    std::deque<Filter> pending;    // in the order they were read
    size_t front_done = 0;         // bytes of the first pending filter's block handed on
    Byte_Buffer& scratch;

    Output(const Unpack_Write& w, Byte_Buffer& s) : write(w), scratch(s) {}

    // Hands on what is decoded: before the next filter as it is, then the
    // filter's block as far as its bytes are final, in pieces of at most
    // hand_on_piece through the scratch buffer.
    bool flush() {
        while (written < pos) {
            if (pending.empty()) {
                if (!write(win + (written - base), size_t(pos - written))) return false;
                written = pos;
                break;
            }
            const Filter& f = pending.front();
            uint64_t start = uint64_t(f.block_start), length = uint64_t(f.block_length);
            if (written < start) {
                uint64_t upto = std::min(pos, start);
                if (!write(win + (written - base), size_t(upto - written))) return false;
                written = upto;
                continue;
            }
            // The block starts where the bytes handed on end, or the filter
            // reaches back into them.
            if (written != start + front_done) return fail("filter out of range");
            size_t decoded = size_t(std::min(pos, start + length) - start);
            size_t to = f.type == 0 ? decoded : std::min(decoded, front_done + hand_on_piece);
            size_t want = f.type == 0 ? size_t(length) : to - front_done;
            if (!scratch.reserve(std::max<size_t>(want, 1))) return fail("not enough memory");
            size_t done = filter_piece(f, win + (written - base), scratch.data.get(), front_done, to);
            if (done > front_done && !write(scratch.data.get(), done - front_done)) return false;
            written = start + done;
            front_done = done;
            if (done < length) {
                if (to < decoded) continue;   // the next piece
                return true;                  // the rest waits for more bytes
            }
            pending.pop_front();
            front_done = 0;
        }
        // Zero-length filters at the end.
        while (!pending.empty() && uint64_t(pending.front().block_start) == written && pending.front().block_length == 0)
            pending.pop_front();
        return true;
    }

    // Called when pos reaches check_at: hands on what it can, drops what is
    // neither history nor waiting for a filter when the window runs out of
    // room, and sets the next check.
    bool service() {
        if (!flush()) return false;
        if (pos - base + symbol_room >= cap) {
            uint64_t drop = std::min(written, pos - std::min(pos, keep));
            if (drop > base) {
                std::memmove(win, win + (drop - base), size_t(pos - drop));
                base = drop;
            }
            if (pos - base + symbol_room >= cap) return fail("filter out of range");
        }
        check_at = std::min({size, base + cap - symbol_room, pos + hand_on_piece});
        return true;
    }
};

// The decoder's own bit reader: the bit position as one number, and the
// bits from it on in a register, loaded again by fill() (at least 57 of
// them) when fewer than `symbol_bits` are left. That many cover a symbol up
// to its distance's long part: a code (15 bits at most) with the extra bits
// of its length slot (9), then a distance code peeked at (16) and taken
// (15), then up to 3 extra bits; the long part of a distance (26 bits)
// with the 16 its low bits' code is peeked at needs a fill of its own.
// Loads reach at most 20 bytes past the data (a symbol starts at or before
// its end and takes at most 12 bytes), within the input's padding.
constexpr uint32_t symbol_bits = 42;

struct Bit_Cursor {
    const uint8_t* data = nullptr;
    uint64_t at = 0;      // bit position
    uint64_t bits = 0;    // the bits from `at` on, most significant first
    uint32_t avail = 0;   // how many of them are the data's

    QM_INLINE void fill() {
        uint64_t v;
        std::memcpy(&v, data + (at >> 3), 8);
        bits = load_big_endian(v) << (at & 7);
        avail = 64 - uint32_t(at & 7);
    }
    QM_INLINE uint32_t peek16() const { return uint32_t(bits >> 48); }
    QM_INLINE void skip(uint32_t n) {
        bits <<= n;
        at += n;
        avail -= n;
    }
    // Takes n bits (0 to 32).
    QM_INLINE uint32_t take(uint32_t n) {
        uint32_t v = uint32_t((bits >> 32) >> (32 - n));
        skip(n);
        return v;
    }
};

// Length from a length slot (main-table slots and RD slots alike).
QM_INLINE uint32_t slot_to_length(Bit_Cursor& in, uint32_t slot) {
    if (slot < 8) return slot + 2;
    uint32_t bits = slot / 4 - 1;
    return 2 + ((4 + (slot & 3)) << bits) + in.take(bits);
}

QM_INLINE uint32_t read_distance(Bit_Cursor& in, const Table_Set& t) {
    uint32_t slot = decode_symbol_inline(in, t.dd);
    if (slot < 4) return slot + 1;
    uint32_t bits = slot / 2 - 1;
    uint32_t distance = ((2 + (slot & 1)) << bits) + 1;
    if (bits < 4) return distance + in.take(bits);
    if (in.avail < symbol_bits) in.fill();
    uint32_t v = in.take(bits - 4);   // at most 26 bits
    return distance + (v << 4) + decode_symbol_inline(in, t.ldd);
}

// Copies a match of `n` bytes from `distance` back, byte by byte in effect
// (an overlapping copy repeats its bytes); may write up to 15 bytes past
// the match, which the window's room allows.
QM_INLINE void copy_match_bytes(uint8_t* dst, size_t distance, size_t n) {
    const uint8_t* src = dst - distance;
    if (distance >= 16) {
        for (size_t i = 0; i < n; i += 16) std::memcpy(dst + i, src + i, 16);
    } else if (distance >= 8) {
        for (size_t i = 0; i < n; i += 8) std::memcpy(dst + i, src + i, 8);
    } else if (distance == 1) {
        std::memset(dst, src[0], n);
    } else {
        for (size_t i = 0; i < n; i++) dst[i] = src[i];
    }
}

}  // namespace

bool unpack_stream(const Unpack_Read& read, uint64_t packed_size, uint64_t out_size, uint64_t dictionary,
                   const Unpack_Write& write, Unpack_Buffers* buffers) {
    Unpack_Buffers own;
    Unpack_Buffers& b = buffers ? *buffers : own;
    Input input(read, packed_size, b.input);
    if (!input.buf) return fail("not enough memory");
    Bit_Reader& in = input.in;
    Output o(write, b.scratch);
    o.size = out_size;
    o.keep = std::min(out_size, std::max<uint64_t>(dictionary, 1));
    // The whole output when it is not much larger than the history a match
    // may reach; otherwise twice that history and a filter's block, so that
    // moving the window down costs at most one more copy of each byte.
    uint64_t span = o.keep + uint64_t(filter_length_max) + symbol_room;
    uint64_t cap = out_size + symbol_room <= 2 * span ? out_size + symbol_room : 2 * span;
    if (!b.window.reserve(size_t(cap))) return fail("not enough memory");
    o.win = b.window.data.get();
    o.cap = size_t(cap);
    o.check_at = std::min<uint64_t>(out_size, hand_on_piece);

    if (!input.refill()) return false;
    Block_Header block;
    if (!read_block_header(in, block)) return fail("bad first block header");
    Table_Set tables;
    if (!block.table_present || !read_tables(in, tables)) return fail("bad first tables");

    uint64_t history[4] = {0, 0, 0, 0};
    uint32_t last_length = 0;
    Filter_List filters(out_size);

    // The decoding state lives in locals the compiler can keep in registers
    // (a byte written to the window could otherwise be any of them): the bit
    // cursor, and the window's write cursor with its bounds. `in` and `o.pos`
    // are brought up to date around the calls that use them.
    Bit_Cursor bc;
    bc.data = in.data;
    auto from_reader = [&]() QM_LAMBDA_INLINE {
        bc.at = uint64_t(in.pos) * 8 + in.bit;
        bc.avail = 0;
    };
    auto to_reader = [&]() QM_LAMBDA_INLINE {
        in.pos = size_t(bc.at >> 3);
        in.bit = uint32_t(bc.at & 7);
    };
    // The block ends at its last byte's last used bit (at once when empty).
    auto block_end_of = [](const Block_Header& h) {
        return (uint64_t(h.block_start) + h.block_size) * 8 - 8 + h.last_bits;
    };
    uint64_t block_end = block_end_of(block);
    from_reader();
    uint8_t* const win = o.win;
    uint8_t* out = win;
    uint8_t* out_check = win + o.check_at;
    uint8_t* out_end = win + out_size;   // moves down with the window
    auto position = [&]() QM_LAMBDA_INLINE { return o.base + uint64_t(out - win); };

    // Copies a match, cut at the end of the output.
    auto copy_match = [&](uint32_t length, uint64_t distance) QM_LAMBDA_INLINE -> bool {
        size_t held = size_t(out - win);
        if (QM_UNLIKELY(distance - 1 >= held)) {   // also a distance of 0
            bool before_start = distance == 0 || distance > o.base + held;
            return fail(before_start ? "distance before the start" : "distance past the dictionary");
        }
        size_t n = std::min<size_t>(length, size_t(out_end - out));
        copy_match_bytes(out, size_t(distance), n);
        out += n;
        return true;
    };

    for (;;) {
        if (QM_UNLIKELY(out >= out_check)) {
            o.pos = position();
            if (o.pos >= o.size) break;
            if (!o.service()) return false;
            out = win + (o.pos - o.base);
            out_check = win + (o.check_at - o.base);
            out_end = win + (o.size - o.base);
        }
        if (QM_UNLIKELY(bc.at >= block_end)) {
            if (block.last_block) break;
            to_reader();
            if (in.bit != 0) {
                in.pos++;
                in.bit = 0;
            }
            if (!input.refill()) return false;
            if (!read_block_header(in, block)) return fail("bad block header");
            if (block.table_present && !read_tables(in, tables)) return fail("bad tables");
            block_end = block_end_of(block);
            from_reader();
            continue;
        }
        // A symbol starts within its block, so never past the data: "read
        // past the data" cannot happen here, only while reading tables.

        if (bc.avail < symbol_bits) bc.fill();
        uint32_t symbol = decode_symbol_inline(bc, tables.ld);
        if (symbol < 256) {
            *out++ = uint8_t(symbol);
            continue;
        }
        if (symbol >= 262) {
            uint32_t length = slot_to_length(bc, symbol - 262);
            uint64_t distance = read_distance(bc, tables);
            length += uint32_t(distance > 0x100) + uint32_t(distance > 0x2000) + uint32_t(distance > 0x40000);
            history[3] = history[2];
            history[2] = history[1];
            history[1] = history[0];
            history[0] = distance;
            last_length = length;
            if (!copy_match(length, distance)) return false;
            continue;
        }
        if (symbol == 256) {
            Filter f;
            to_reader();
            f.block_start = int64_t(position()) + read_filter_number(in);
            f.block_length = read_filter_number(in);
            f.type = int(in.take(3));
            if (f.type == 0) f.channels = int(in.take(5)) + 1;
            from_reader();
            if (f.type < 4 && f.block_length <= filter_length_max) {
                if (uint64_t(f.block_start) + uint64_t(f.block_length) > o.size) return fail("filter out of range");
                if (!filters.add(f)) return fail("too many filters");
                o.pending.push_back(f);
            }
            continue;
        }
        if (symbol == 257) {
            if (last_length != 0 && !copy_match(last_length, history[0])) return false;
            continue;
        }
        uint32_t index = symbol - 258;
        uint64_t distance = history[index];
        for (uint32_t i = index; i > 0; i--) history[i] = history[i - 1];
        history[0] = distance;
        uint32_t length = slot_to_length(bc, decode_symbol_inline(bc, tables.rd));
        last_length = length;
        if (!copy_match(length, distance)) return false;
    }
    o.pos = position();
    if (o.pos < o.size) return fail("data ended early");
    if (!o.flush()) return false;
    if (o.written < o.size || !o.pending.empty()) return fail("filter out of range");
    return true;
}

bool unpack(const uint8_t* packed, size_t packed_size, uint8_t* out, size_t out_size) {
    size_t at = 0;
    Unpack_Read read = [&](uint64_t offset, size_t count, uint8_t* to) {
        std::memcpy(to, packed + offset, count);
        return true;
    };
    Unpack_Write write = [&](const uint8_t* data, size_t size) {
        std::memcpy(out + at, data, size);
        at += size;
        return true;
    };
    return unpack_stream(read, packed_size, out_size, out_size, write);
}

}  // namespace rar5
