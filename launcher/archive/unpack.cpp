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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "launcher/archive/rar5.h"

#if defined(__GNUC__)
#define QM_INLINE inline __attribute__((always_inline))
#define QM_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define QM_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define QM_INLINE inline
#define QM_UNLIKELY(x) (x)
#define QM_LIKELY(x) (x)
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
    // Each code of up to quick_bits bits fills the run of prefixes that
    // start with it: the codes of a length lie between the limits of that
    // length and the one before, in the order of their symbols (so each
    // prefix gets the shortest length whose limit lies above it). Prefixes
    // of longer codes (at or above the limit of quick_bits, which lies on
    // the prefixes' grid) are left to the search.
    uint32_t at = 0;
    for (uint32_t len = 1; len <= quick_bits; len++) {
        uint32_t end = std::min<uint32_t>(t.limit[len] >> (16 - quick_bits), 1u << quick_bits);
        uint32_t run = 1u << (quick_bits - len);
        for (uint32_t pos = t.first_pos[len]; at < end; pos++) {
            uint16_t entry = uint16_t(t.symbols[pos] << 4 | len);
            for (uint32_t k = 0; k < run; k++) t.quick[at++] = entry;
        }
    }
    while (at < (1u << quick_bits)) t.quick[at++] = quick_long;
}

namespace {

// A code longer than quick_bits, from the 16 bits at its start: its length
// is the shortest whose limit they lie below (15 when none is). Gives the
// entry the quick table would hold for it: symbol << 4 | length.
uint32_t decode_long(uint32_t value, const Decode_Table& t) {
    value &= 0xFFFE;
    uint32_t len = 15;
    for (uint32_t l = quick_bits + 1; l < 15; l++) {
        if (value < t.limit[l]) {
            len = l;
            break;
        }
    }
    uint32_t pos = t.first_pos[len] + ((value - t.limit[len - 1]) >> (16 - len));
    return uint32_t(pos < t.symbol_count ? t.symbols[pos] : t.symbols[0]) << 4 | len;
}

// Decodes a symbol with `in`, a Bit_Reader or the decoder's own cursor
// (both peek 16 bits and skip).
template <typename Reader>
QM_INLINE uint32_t decode_symbol(Reader& in, const Decode_Table& t) {
    uint32_t value = in.peek16();
    uint32_t entry = t.quick[value >> (16 - quick_bits)];
    if (QM_UNLIKELY(entry == quick_long)) entry = decode_long(value, t);
    in.skip(entry & 15);
    return entry >> 4;
}

}  // namespace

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
        uint32_t symbol = decode_symbol(in, bc);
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

// The address after a call byte at `offset` of the output (the byte
// after the call's): made relative to it, as the E8 filters store them,
// when it lies within the 16 MiB the filter assumes; otherwise left.
QM_INLINE void e8_address(uint8_t* a, int64_t offset) {
    const int64_t file_size = 0x1000000;
    offset &= file_size - 1;   // never negative
    uint32_t raw;
    std::memcpy(&raw, a, 4);   // little-endian, as the targets are
    int64_t address = int32_t(raw);
    bool below = address < 0;
    bool store = below ? address + offset >= 0 : address < file_size;
    uint32_t made = uint32_t(below ? address + file_size : address - offset);
    uint32_t w = store ? made : raw;
    std::memcpy(a, &w, 4);
}

// The ARM filter's piece, copied and turned in one pass: whole 4-byte
// groups; a branch-and-link (fourth byte 0xEB) gets its 24-bit offset made
// relative, any other group is copied as it is.
size_t arm_piece(const Filter& f, const uint8_t* in, uint8_t* out, size_t from, size_t to, bool whole) {
    size_t length = size_t(f.block_length);
    size_t i = from;
    // The groups' numbers from the block's start on (start + i) / 4: the
    // block's start need not be a multiple of 4, the groups' offsets are.
    uint32_t first = uint32_t((uint64_t(f.block_start) + from) / 4);
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi32(int(0xFF000000u)), bl = _mm_set1_epi32(int(0xEB000000u));
    const __m128i low = _mm_set1_epi32(0x00FFFFFF), four = _mm_set1_epi32(4);
    __m128i number = _mm_add_epi32(_mm_set1_epi32(int(first)), _mm_set_epi32(3, 2, 1, 0));
    for (; i + 16 <= to; i += 16) {
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + (i - from)));
        __m128i is_bl = _mm_cmpeq_epi32(_mm_and_si128(w, top), bl);
        __m128i made = _mm_or_si128(_mm_and_si128(w, top), _mm_and_si128(_mm_sub_epi32(w, number), low));
        __m128i r = _mm_or_si128(_mm_and_si128(is_bl, made), _mm_andnot_si128(is_bl, w));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i - from)), r);
        number = _mm_add_epi32(number, four);
    }
#endif
    for (; i + 3 < to; i += 4) {
        const uint8_t* p = in + (i - from);
        uint8_t* q = out + (i - from);
        uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        uint32_t made = w - (first + uint32_t((i - from) / 4));
        if (p[3] == 0xEB) w = (w & 0xFF000000u) | (made & 0xFFFFFF);
        q[0] = uint8_t(w);
        q[1] = uint8_t(w >> 8);
        q[2] = uint8_t(w >> 16);
        q[3] = uint8_t(w >> 24);
    }
    if (!whole) return i;
    // A last group cut short by the block's end is copied as it is.
    for (; i < to; i++) out[i - from] = in[i - from];
    return length;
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
    if (f.type == 3) return arm_piece(f, in, out, from, to, whole);
    if (to > from) std::memcpy(out, in, to - from);
    if (f.type == 1 || f.type == 2) {   // E8, E8E9
        // A call (or jump) byte may start at the positions before `limit`;
        // the four bytes after one are its address and are passed over.
        if (to < from + 5) return whole ? length : from;
        size_t count = to - from;
        size_t limit = count - 4;
        int64_t start = f.block_start + int64_t(from);
        bool e9 = f.type == 2;
        size_t next = 0;   // the first position not passed over
        size_t at = 0;     // where the positions not yet looked at begin
#if defined(__SSE2__)
        // The call bytes of 64 positions at a time, as a bit mask (without
        // E9 the second byte looked for is E8 again); a call's address
        // bytes are passed over by clearing their bits.
        const __m128i byte_e8 = _mm_set1_epi8(char(0xE8)), byte_e9 = _mm_set1_epi8(char(e9 ? 0xE9 : 0xE8));
        auto calls = [&](size_t i) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
            return uint64_t(uint32_t(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, byte_e8), _mm_cmpeq_epi8(v, byte_e9)))));
        };
        for (; at + 64 <= count; at += 64) {
            uint64_t mask = calls(at) | calls(at + 16) << 16 | calls(at + 32) << 32 | calls(at + 48) << 48;
            if (next > at) mask &= ~uint64_t(0) << (next - at);   // at most 4 positions
            while (mask != 0) {
                unsigned bit = unsigned(__builtin_ctzll(mask));
                size_t i = at + bit;
                if (i >= limit) break;
                e8_address(out + i + 1, start + int64_t(i) + 1);
                next = i + 5;
                mask &= ~(uint64_t(0x1F) << bit);
            }
        }
#endif
        for (size_t i = std::max(at, next); i < limit; i++) {
            if (out[i] != 0xE8 && !(e9 && out[i] == 0xE9)) continue;
            e8_address(out + i + 1, start + int64_t(i) + 1);
            next = i + 5;
            i += 4;
        }
        // Every position before `limit` was looked at; one after it may
        // still start a call whose address is not decoded yet.
        return whole ? length : from + std::max(next, limit);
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
    data = large_buffer_alloc(size, cap);
    return data != nullptr;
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

    // The window for an output of `out_size` bytes keeping `dictionary`
    // bytes of history: the whole output when it is not much larger than
    // the history a match may reach; otherwise twice that history and a
    // filter's block, so that moving the window down costs at most one more
    // copy of each byte. False when the memory cannot be had.
    bool open(Byte_Buffer& window, uint64_t out_size, uint64_t dictionary) {
        size = out_size;
        keep = std::min(out_size, std::max<uint64_t>(dictionary, 1));
        uint64_t span = keep + uint64_t(filter_length_max) + symbol_room;
        uint64_t want = out_size + symbol_room <= 2 * span ? out_size + symbol_room : 2 * span;
        if (!window.reserve(size_t(want))) return false;
        win = window.data.get();
        cap = size_t(want);
        check_at = std::min<uint64_t>(out_size, hand_on_piece);
        return true;
    }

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
// bits from it on in a register, the data's at least up to `end` (a byte
// boundary, at most 63 bits on) and zeros or the data's after that.
// fill() tops the register up to at least 56 of the data's bits by adding
// the bytes from `end` on below those it holds: it waits on the bit
// position only for the shift, not for a load, so it is cheap enough to do
// after every match and before the long part of every distance. At the
// start of a symbol at least `symbol_bits` are there. That many cover a
// symbol up to its distance's long part: a code (15 bits at most) with the
// extra bits of its length slot (9), then a distance code peeked at (16)
// and taken (15), then up to 3 extra bits; the long part of a distance
// (26 bits) with the 16 its low bits' code is peeked at comes after a fill.
// Loads reach at most 26 bytes past the data (a symbol starts at or before
// its end, and the register holds at most 63 bits), within the input's
// padding.
constexpr uint32_t symbol_bits = 42;

struct Bit_Cursor {
    const uint8_t* data = nullptr;
    uint64_t at = 0;      // bit position
    uint64_t bits = 0;    // the bits from `at` on, most significant first
    uint64_t end = 0;     // the data's bits in `bits` reach at least this far

    // Starts at bit `position`.
    QM_INLINE void start(uint64_t position) {
        at = position;
        uint64_t v;
        std::memcpy(&v, data + (at >> 3), 8);
        bits = load_big_endian(v) << (at & 7);
        end = (at & ~uint64_t(7)) + 56;
    }
    QM_INLINE void fill() {
        uint64_t held = end - at;   // 0 to 63
        uint64_t v;
        std::memcpy(&v, data + (end >> 3), 8);
        bits |= load_big_endian(v) >> held;
        end += (63 - held) & ~uint64_t(7);
    }
    // The position from which on a symbol needs a fill first.
    QM_INLINE uint64_t fill_at() const { return end - (symbol_bits - 1); }
    QM_INLINE uint32_t peek16() const { return uint32_t(bits >> 48); }
    QM_INLINE void skip(uint32_t n) {
        bits <<= n;
        at += n;
    }
    // Takes n bits (0 to 32).
    QM_INLINE uint32_t take(uint32_t n) {
        uint32_t v = uint32_t((bits >> 32) >> (32 - n));
        skip(n);
        return v;
    }
};

// Extra bits of a length slot (main-table slots and RD slots alike) and
// the least length of the slot.
constexpr uint32_t length_bits(uint32_t slot) { return slot < 8 ? 0 : slot / 4 - 1; }
constexpr uint32_t length_base(uint32_t slot) { return slot < 8 ? slot + 2 : 2 + ((4 + (slot & 3)) << (slot / 4 - 1)); }
// The same for a distance slot, and how much longer its matches are: one
// for each of 0x100, 0x2000 and 0x40000 that every distance of the slot
// passes.
constexpr uint32_t distance_bits(uint32_t slot) { return slot < 4 ? 0 : slot / 2 - 1; }
constexpr uint32_t distance_base(uint32_t slot) { return slot < 4 ? slot + 1 : ((2 + (slot & 1)) << (slot / 2 - 1)) + 1; }
constexpr uint32_t distance_bonus(uint32_t slot) { return uint32_t(slot >= 16) + uint32_t(slot >= 26) + uint32_t(slot >= 36); }

// The least distance of each slot, for the slots of long distances, whose
// entries carry their slot: a look-up is one step where the shifts are four.
constexpr struct Distance_Bases {
    uint32_t of[dd_count] = {};
    constexpr Distance_Bases() {
        for (uint32_t slot = 0; slot < dd_count; slot++) of[slot] = distance_base(slot);
    }
} distance_bases;

QM_INLINE uint32_t slot_to_length(Bit_Cursor& in, uint32_t slot) {
    return length_base(slot) + in.take(length_bits(slot));
}

// The decoder's own look-up tables: for each 10-bit prefix what its code
// means, with the extra bits that follow the code taken in the same step
// where they are few, so that the next code's bits are known one look-up
// after the last. An entry takes 4 bytes, so that the three tables (12 KiB)
// stay in the first-level data cache beside the window's and the input's
// lines, also where two threads of a core share that cache. An entry:
//   bits 0-7    how many bits it takes (the code's, and the extra bits'
//               where they are taken with it)
//   bits 8-15   for a value: 64 less the bits it takes, the shift that
//               brings them down; for a long distance: its extra bits less
//               the 4 of the low code, times 4, plus the slot's length bonus
//   bits 16-29  a literal's byte, a symbol or a long distance's slot; for a
//               length or a short distance, its least value less the code's
//               own bits shifted past the extra bits, so that the value is
//               that plus the bits taken (modulo 2^14: every such value is
//               below 4,100)
//   bits 30-31  its kind (below), so that a literal is any entry below
//               2^30
enum Fast_Kind : uint32_t {
    Fast_Literal = 0,    // main table: a byte
    Fast_Value = 1,      // main and RD tables: a length; DD: a distance of at most 3 extra bits
    Fast_Symbol = 2,     // main table: filter, repeats; DD: a distance of more extra bits
    Fast_Long = 3,       // a code of more than 10 bits: decoded by the search
};

struct Fast_Tables {
    uint32_t ld[1u << quick_bits], dd[1u << quick_bits], rd[1u << quick_bits];
};

constexpr uint32_t payload_mask = 0x3FFF;

constexpr uint32_t fast_entry(uint32_t taken, Fast_Kind kind, uint32_t payload, uint32_t extra = 0) {
    return taken | (extra & 0xFF) << 8 | (payload & payload_mask) << 16 | uint32_t(kind) << 30;
}
constexpr uint32_t value_entry(uint32_t taken, uint32_t payload) {
    return fast_entry(taken, Fast_Value, payload, 64 - taken);
}

// Fills `fast` from the decode table's quick entries: every prefix that
// starts a code of at most quick_bits bits gets the entry `what` makes of
// the code's symbol, the code itself and its length; the prefixes of longer
// codes, Fast_Long. The prefixes of one code make a run, made in one step.
template <typename What>
void build_fast(const Decode_Table& t, uint32_t* fast, What what) {
    for (uint32_t at = 0; at < (1u << quick_bits);) {
        uint32_t q = t.quick[at];
        if (q == quick_long) {
            fast[at++] = fast_entry(0, Fast_Long, 0);
            continue;
        }
        uint32_t len = q & 15, shift = quick_bits - len;
        uint32_t entry = what(q >> 4, at >> shift, len);
        const uint32_t end = std::min<uint32_t>(at + (1u << shift), 1u << quick_bits);
        while (at < end) fast[at++] = entry;
    }
}

void build_fast_tables(const Table_Set& t, Fast_Tables& f) {
    auto length = [](uint32_t slot, uint32_t code, uint32_t len) {
        uint32_t bits = length_bits(slot);
        return value_entry(len + bits, length_base(slot) - (code << bits));
    };
    build_fast(t.ld, f.ld, [&](uint32_t symbol, uint32_t code, uint32_t len) {
        if (symbol < 256) return fast_entry(len, Fast_Literal, symbol);
        if (symbol < 262) return fast_entry(len, Fast_Symbol, symbol);
        return length(symbol - 262, code, len);
    });
    build_fast(t.rd, f.rd, length);
    build_fast(t.dd, f.dd, [](uint32_t slot, uint32_t code, uint32_t len) {
        uint32_t bits = distance_bits(slot);
        if (bits < 4) return value_entry(len + bits, distance_base(slot) - (code << bits));
        return fast_entry(len, Fast_Symbol, slot, (bits - 4) << 2 | distance_bonus(slot));
    });
}

QM_INLINE Fast_Kind fast_kind(uint32_t entry) { return Fast_Kind(entry >> 30); }
QM_INLINE uint32_t fast_taken(uint32_t entry) { return entry & 0xFF; }
QM_INLINE uint32_t fast_payload(uint32_t entry) { return (entry >> 16) & payload_mask; }

// Takes an entry's bits; gives its value (the bits it took added to its
// payload).
QM_INLINE uint32_t take_value(Bit_Cursor& in, uint32_t entry) {
    uint64_t before = in.bits;
    in.skip(fast_taken(entry));
    return ((entry >> 16) + uint32_t(before >> ((entry >> 8) & 63))) & payload_mask;
}

// A length slot's length from the RD table.
QM_INLINE uint32_t read_rd_length(Bit_Cursor& in, const Decode_Table& t, const Fast_Tables& f) {
    uint32_t entry = f.rd[in.bits >> (64 - quick_bits)];
    if (QM_LIKELY(fast_kind(entry) == Fast_Value)) return take_value(in, entry);
    uint32_t e = decode_long(in.peek16(), t);
    in.skip(e & 15);
    return slot_to_length(in, e >> 4);
}

// A distance, its match made longer as its slot says. A distance whose sum
// passes 32 bits wraps (to 0, which is refused).
QM_INLINE uint32_t read_distance(Bit_Cursor& in, const Table_Set& t, const Fast_Tables& f, uint32_t& length) {
    uint32_t entry = f.dd[in.bits >> (64 - quick_bits)];
    Fast_Kind kind = fast_kind(entry);
    if (kind == Fast_Value) return take_value(in, entry);
    uint32_t base, bits;
    if (QM_LIKELY(kind == Fast_Symbol)) {
        in.skip(fast_taken(entry));
        base = distance_bases.of[(entry >> 16) & (dd_count - 1)];
        uint32_t extra = (entry >> 8) & 0xFF;
        bits = (extra >> 2) + 4;
        length += extra & 3;
    } else {
        uint32_t e = decode_long(in.peek16(), t.dd);
        in.skip(e & 15);
        uint32_t slot = e >> 4;
        length += distance_bonus(slot);
        base = distance_base(slot);
        bits = distance_bits(slot);
        if (bits < 4) return base + in.take(bits);
    }
    in.fill();
    uint32_t v = in.take(bits - 4);   // at most 26 bits
    return base + (v << 4) + decode_symbol(in, t.ldd);
}

// Copies a match of `n` bytes (at least 1) from `distance` back, byte by
// byte in effect (an overlapping copy repeats its bytes); may write up to
// 15 bytes past the match, which the window's room allows.
QM_INLINE void copy_match_bytes(uint8_t* dst, size_t distance, size_t n) {
    const uint8_t* src = dst - distance;
    size_t i = 0;
    if (distance >= 16) {
        do {
            std::memcpy(dst + i, src + i, 16);
            i += 16;
        } while (i < n);
    } else if (distance >= 8) {
        do {
            std::memcpy(dst + i, src + i, 8);
            i += 8;
        } while (i < n);
    } else if (distance == 1) {
        std::memset(dst, src[0], n);
    } else {
        // The bytes repeat every `distance`: eight of them, stored at steps
        // of the largest multiple of the distance up to 8.
        uint8_t pattern[8];
        for (size_t k = 0; k < 8; k++) pattern[k] = k < distance ? src[k] : pattern[k - distance];
        size_t step = 8 - 8 % distance;
        do {
            std::memcpy(dst + i, pattern, 8);
            i += step;
        } while (i < n);
    }
}

// One entry's decoding, apart from the state its symbol loop keeps in
// registers (Decoder): the packed data, the window, the current block's
// header and tables, and the filters read so far.
struct Stream {
    Input input;
    Output o;
    Block_Header block;
    Table_Set tables;
    Fast_Tables fast;
    Filter_List filters;

    Stream(const Unpack_Read& read, uint64_t packed_size, const Unpack_Write& write, uint64_t out_size,
           Unpack_Buffers& b)
        : input(read, packed_size, b.input), o(write, b.scratch), filters(out_size) {}
};

// The bit at which a block ends: its last byte's last used bit (at once
// when the block is empty).
uint64_t block_end_of(const Block_Header& h) { return (uint64_t(h.block_start) + h.block_size) * 8 - 8 + h.last_bits; }

bool read_first_block(Stream& s) {
    if (!s.input.refill()) return false;
    if (!read_block_header(s.input.in, s.block)) return fail("bad first block header");
    if (!s.block.table_present || !read_tables(s.input.in, s.tables)) return fail("bad first tables");
    build_fast_tables(s.tables, s.fast);
    return true;
}

// The next block's header, from the byte after the last block's end, and
// its tables when it brings new ones.
bool read_next_block(Stream& s) {
    Bit_Reader& in = s.input.in;
    if (in.bit != 0) {
        in.pos++;
        in.bit = 0;
    }
    if (!s.input.refill()) return false;
    if (!read_block_header(in, s.block)) return fail("bad block header");
    if (s.block.table_present) {
        if (!read_tables(in, s.tables)) return fail("bad tables");
        build_fast_tables(s.tables, s.fast);
    }
    return true;
}

// A filter symbol's filter, for the output from `position` on: kept for
// when its block is handed on (a filter of an unknown type or longer than
// filters may be is read and dropped).
bool read_filter(Stream& s, uint64_t position) {
    Bit_Reader& in = s.input.in;
    Filter f;
    f.block_start = int64_t(position) + read_filter_number(in);
    f.block_length = read_filter_number(in);
    f.type = int(in.take(3));
    if (f.type == 0) f.channels = int(in.take(5)) + 1;
    if (f.type < 4 && f.block_length <= filter_length_max) {
        if (uint64_t(f.block_start) + uint64_t(f.block_length) > s.o.size) return fail("filter out of range");
        if (!s.filters.add(f)) return fail("too many filters");
        s.o.pending.push_back(f);
    }
    return true;
}

// The state the symbol loop keeps in registers: the bit cursor, the
// window's write cursor with its bounds, the four latest distances. A byte
// written to the window could be any of them were they in memory the
// compiler cannot see whole, so a Decoder is a local of the loop, its
// functions are always inlined and it is handed to no other function.
// `s.input.in` and `s.o.pos` are brought up to date around the calls that
// use them.
struct Decoder {
    Bit_Cursor bc;
    uint64_t block_end = 0;
    // The cursor is checked against one bound: the block's end, or earlier
    // where it needs a fill.
    uint64_t bound = 0;
    uint8_t* const win;
    uint8_t* out;
    uint8_t* out_check;
    uint64_t h0 = 0, h1 = 0, h2 = 0, h3 = 0;   // most recent first
    uint32_t last_length = 0;

    QM_INLINE Decoder(const Stream& s) : win(s.o.win), out(s.o.win), out_check(s.o.win + s.o.check_at) {
        bc.data = s.input.in.data;
        block_end = block_end_of(s.block);
        from_reader(s.input.in);
    }

    QM_INLINE void from_reader(const Bit_Reader& in) {
        bc.start(uint64_t(in.pos) * 8 + in.bit);
        bound = std::min(block_end, bc.fill_at());
    }
    QM_INLINE void to_reader(Bit_Reader& in) const {
        in.pos = size_t(bc.at >> 3);
        in.bit = uint32_t(bc.at & 7);
    }
    QM_INLINE void fill() {
        bc.fill();
        bound = std::min(block_end, bc.fill_at());
    }
    // A match may write past the end of the output (the window's room takes
    // it): the position is the output's size at most.
    QM_INLINE uint64_t position(const Output& o) const { return std::min(o.base + uint64_t(out - win), o.size); }

    // Hands on what the window holds and makes room in it (o.pos is up to
    // date).
    QM_INLINE bool service(Output& o) {
        if (!o.service()) return false;
        out = win + (o.pos - o.base);
        out_check = win + (o.check_at - o.base);
        return true;
    }

    QM_INLINE bool next_block(Stream& s) {
        to_reader(s.input.in);
        if (!read_next_block(s)) return false;
        block_end = block_end_of(s.block);
        from_reader(s.input.in);
        return true;
    }

    QM_INLINE bool filter(Stream& s) {
        to_reader(s.input.in);
        bool ok = read_filter(s, position(s.o));
        from_reader(s.input.in);
        return ok;
    }

    // Copies a match whole (the output's end cuts it, above).
    QM_INLINE bool copy_match(uint32_t length, uint64_t distance, const Output& o) {
        size_t held = size_t(out - win);
        if (QM_UNLIKELY(distance - 1 >= held)) {   // also a distance of 0
            bool before_start = distance == 0 || distance > o.base + held;
            return fail(before_start ? "distance before the start" : "distance past the dictionary");
        }
        copy_match_bytes(out, size_t(distance), length);
        out += length;
        return true;
    }

    // A match of a new distance, which goes to the front of the history.
    QM_INLINE bool new_match(uint32_t length, const Stream& s) {
        uint64_t distance = read_distance(bc, s.tables, s.fast, length);
        // A match takes most of the bits: the next symbol's are loaded now,
        // not after a test whose outcome is hard to guess.
        fill();
        h3 = h2;
        h2 = h1;
        h1 = h0;
        h0 = distance;
        last_length = length;
        return copy_match(length, distance, s.o);
    }

    // A match of a repeated distance (symbols 258 to 261), which moves to
    // the front.
    QM_INLINE bool repeat_match(uint32_t symbol, const Stream& s) {
        uint64_t distance = h0;
        switch (symbol) {
        case 259:
            distance = h1;
            h1 = h0;
            break;
        case 260:
            distance = h2;
            h2 = h1;
            h1 = h0;
            break;
        case 261:
            distance = h3;
            h3 = h2;
            h2 = h1;
            h1 = h0;
            break;
        default:
            break;
        }
        h0 = distance;
        uint32_t length = read_rd_length(bc, s.tables.rd, s.fast);
        last_length = length;
        return copy_match(length, distance, s.o);
    }

    // A symbol that is neither a literal of the quick table nor a length
    // with its extra bits: a code longer than the quick table's, a filter,
    // the last match again, a repeated distance or a length slot that
    // takes more bits.
    QM_INLINE bool other_symbol(uint32_t entry, Stream& s) {
        uint32_t symbol;
        if (QM_LIKELY(fast_kind(entry) == Fast_Symbol)) {
            bc.skip(fast_taken(entry));
            symbol = fast_payload(entry);
        } else {
            uint32_t e = decode_long(bc.peek16(), s.tables.ld);
            bc.skip(e & 15);
            symbol = e >> 4;
            if (symbol < 256) {
                *out++ = uint8_t(symbol);
                return true;
            }
        }
        if (symbol >= 262) return new_match(slot_to_length(bc, symbol - 262), s);
        if (symbol == 256) return filter(s);
        if (symbol == 257) return last_length == 0 || copy_match(last_length, h0, s.o);
        return repeat_match(symbol, s);
    }
};

// Decodes symbols until the output is whole or the last block ends; o.pos
// is then the output's size or where the data ended.
QM_INLINE bool decode_symbols(Stream& s) {
    Decoder d(s);
    for (;;) {
        if (QM_UNLIKELY(d.out >= d.out_check)) {
            s.o.pos = d.position(s.o);
            if (s.o.pos >= s.o.size) break;
            if (!d.service(s.o)) return false;
        }
        if (QM_UNLIKELY(d.bc.at >= d.bound)) {
            if (d.bc.at >= d.block_end) {
                if (s.block.last_block) break;
                if (!d.next_block(s)) return false;
                continue;
            }
            d.fill();
        }
        // A symbol starts within its block, which lies within the data, so
        // the cursor never passes the data here, and a table read that
        // would pass it fails as bad tables: the loop needs no check of
        // its own.
        uint32_t entry = s.fast.ld[d.bc.bits >> (64 - quick_bits)];
        if (entry < (uint32_t(Fast_Value) << 30)) {   // a literal
            d.bc.skip(fast_taken(entry));
            *d.out++ = uint8_t(entry >> 16);
            continue;
        }
        if (fast_kind(entry) == Fast_Value) {   // a length with its extra bits
            if (!d.new_match(take_value(d.bc, entry), s)) return false;
            continue;
        }
        if (!d.other_symbol(entry, s)) return false;
    }
    s.o.pos = d.position(s.o);
    return true;
}

// The output handed on whole, once the symbols are decoded.
bool finish(Output& o) {
    if (o.pos < o.size) return fail("data ended early");
    if (!o.flush()) return false;
    if (o.written < o.size || !o.pending.empty()) return fail("filter out of range");
    return true;
}

}  // namespace

bool unpack_stream(const Unpack_Read& read, uint64_t packed_size, uint64_t out_size, uint64_t dictionary,
                   const Unpack_Write& write, Unpack_Buffers* buffers) {
    Unpack_Buffers own;
    Unpack_Buffers& b = buffers ? *buffers : own;
    Stream s(read, packed_size, write, out_size, b);
    if (!s.input.buf || !s.o.open(b.window, out_size, dictionary)) return fail("not enough memory");
    return read_first_block(s) && decode_symbols(s) && finish(s.o);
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
