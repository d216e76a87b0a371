// LZMA decoder: range coder with 11-bit probabilities, the 12-state
// literal / match / rep machine, and matches copied straight out of the
// output buffer, which is the window: the whole output, or when decoding
// piece by piece the dictionary's reach behind the newest byte.
//
// Checks beyond plain LZMA: the first range-coder byte must be 0 and the
// initial code below 0xFFFFFFFF; running out of input fails at the next
// symbol; a rep match before anything was written, a distance that points
// before the start, a match longer than the room left, and an end marker
// before the output is full all fail; a stream whose header gives no size
// must carry its end marker right after the last byte.
#include "launcher/lzma/lzma.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__GNUC__)
#define QM_INLINE inline __attribute__((always_inline))
#define QM_LIKELY(x) __builtin_expect(!!(x), 1)
#define QM_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define QM_INLINE inline
#define QM_LIKELY(x) (x)
#define QM_UNLIKELY(x) (x)
#endif

namespace {

constexpr uint32_t top_value = 1u << 24;
constexpr uint32_t prob_bits = 11;
constexpr uint32_t prob_init = 1u << (prob_bits - 1);
constexpr uint32_t move_bits = 5;
constexpr uint32_t num_states = 12;
constexpr uint32_t end_pos_model_index = 14;
constexpr uint32_t match_min_len = 2;
constexpr uint32_t literal_coder_size = 0x300;

// The fixed part of the probability model.
struct Lzma_Model {
    uint16_t is_match[num_states][16];
    uint16_t is_rep[num_states];
    uint16_t is_rep_g0[num_states];
    uint16_t is_rep_g1[num_states];
    uint16_t is_rep_g2[num_states];
    uint16_t is_rep0_long[num_states][16];
    uint16_t pos_slot[4][64];
    uint16_t spec_pos[1 + 128 - end_pos_model_index];   // indexed from 1 inside each slot's tree
    uint16_t align[16];
    Lzma_Len_Probs len;
    Lzma_Len_Probs rep_len;
};

template <size_t N>
void fill(uint16_t (&cells)[N]) {
    for (auto& c : cells) c = prob_init;
}
template <size_t N, size_t M>
void fill(uint16_t (&cells)[N][M]) {
    for (auto& row : cells) fill(row);
}
void fill(Lzma_Len_Probs& p) {
    p.choice = prob_init;
    p.choice2 = prob_init;
    fill(p.low);
    fill(p.mid);
    fill(p.high);
}
void fill(Lzma_Model& m) {
    fill(m.is_match);
    fill(m.is_rep);
    fill(m.is_rep_g0);
    fill(m.is_rep_g1);
    fill(m.is_rep_g2);
    fill(m.is_rep0_long);
    fill(m.pos_slot);
    fill(m.spec_pos);
    fill(m.align);
    fill(m.len);
    fill(m.rep_len);
}

// The range decoder as the decoding loop keeps it: the input as a pointer
// and its end, so that a byte taken is one load and one increment.
struct Coder {
    uint32_t range = 0;
    uint32_t code = 0;
    const uint8_t* in = nullptr;    // the next input byte
    const uint8_t* end = nullptr;   // the end of the input
    bool exhausted = false;         // the input ran out and a zero byte was taken instead
};

Coder coder_of(const Lzma_Range& r) {
    Coder c;
    c.range = r.range;
    c.code = r.code;
    c.in = r.in + r.in_pos;
    c.end = r.in + r.in_size;
    c.exhausted = r.exhausted;
    return c;
}

void range_of(const Coder& c, Lzma_Range& r) {
    r.range = c.range;
    r.code = c.code;
    r.in_pos = size_t(c.in - r.in);
    r.exhausted = c.exhausted;
}

// Takes one input byte into the code when the range got too small. Past the
// end of the input a zero byte enters and the exhausted flag is set. The
// unguarded form is for the stretches where the caller has made sure that
// enough input is left for the next symbol.
template <bool Guarded = true>
QM_INLINE void normalize(Coder& rc) {
    if (rc.range < top_value) {
        rc.range <<= 8;
        uint32_t b = 0;
        if (!Guarded || QM_LIKELY(rc.in < rc.end)) {
            b = *rc.in++;
        } else {
            rc.exhausted = true;
        }
        rc.code = (rc.code << 8) | b;
    }
}

// Moves a cell toward the bit just decoded; `mask` is step()'s (all ones
// for a 0: prob += (2048 - prob) >> 5; zero for a 1: prob -= prob >> 5).
// The new values come from a table of both outcomes for every cell value.
struct Adapt_Table {
    uint16_t next[2 << prob_bits];   // [2 * prob + bit]
    constexpr Adapt_Table() : next() {
        for (uint32_t p = 0; p < (1u << prob_bits); p++) {
            next[2 * p] = uint16_t(p + (((1u << prob_bits) - p) >> move_bits));
            next[2 * p + 1] = uint16_t(p - (p >> move_bits));
        }
    }
};
constexpr Adapt_Table adapt_table;

QM_INLINE void adapt(uint16_t* p, uint32_t prob, uint32_t mask) {
    *p = adapt_table.next[2 * prob + 1 + mask];
}

template <bool Guarded = true>
QM_INLINE uint32_t bit(Coder& rc, uint16_t* p) {
    uint32_t prob = *p;
    uint32_t bound = (rc.range >> prob_bits) * prob;
    uint32_t result;
    if (rc.code < bound) {
        rc.range = bound;
        *p = adapt_table.next[2 * prob];
        result = 0;
    } else {
        rc.range -= bound;
        rc.code -= bound;
        *p = adapt_table.next[2 * prob + 1];
        result = 1;
    }
    normalize<Guarded>(rc);
    return result;
}

// A bit decided without a branch. step() takes the range and the code to
// the outcome and returns a mask, all ones for a 0 and zero for a 1 (with
// picks, at the picks' width, so that a tree's node takes it without a sign
// extension); each pick[i] takes on_1[i] for a 1 and keeps its value for a
// 0 (the next cell, the next node: values that depend on the bit). On
// x86-64 one block computes the bound and subtracts it from the code, whose
// borrow is the bit: every value that depends on it is taken with a
// conditional move behind that one subtraction, so the next step's multiply
// waits one instruction; the compiler would branch on such selections or
// first turn the bit into a mask, more steps on the chain from one bit to
// the next. Elsewhere (or with QM_LZMA_PORTABLE) the selections are made
// through the mask.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(QM_LZMA_PORTABLE)
#define QM_LZMA_CMOV 1
#else
#define QM_LZMA_CMOV 0
#endif

#if QM_LZMA_CMOV
// The block's head: bound = (range >> 11) * prob; a 1 leaves range - bound
// and code - bound, a 0 (the borrow) bound and the code as it was.
#define QM_LZMA_STEP_HEAD             \
    "movl %[range], %[bound]\n\t"    \
    "shrl $11, %[bound]\n\t"         \
    "imull %[prob], %[bound]\n\t"    \
    "movl %[code], %[kept]\n\t"      \
    "subl %[bound], %[range]\n\t"    \
    "subl %[bound], %[code]\n\t"     \
    "cmovbl %[bound], %[range]\n\t"  \
    "cmovbl %[kept], %[code]\n\t"
#define QM_LZMA_STEP_OUT \
    [range] "+r"(range), [code] "+r"(code), [bound] "=&r"(bound), [kept] "=&r"(kept), [mask] "=r"(mask)
#endif

QM_INLINE uint32_t step(Coder& rc, uint32_t prob) {
    uint32_t range = rc.range, code = rc.code, bound, mask;
#if QM_LZMA_CMOV
    uint32_t kept;
    asm(QM_LZMA_STEP_HEAD "sbbl %[mask], %[mask]"
        : QM_LZMA_STEP_OUT
        : [prob] "r"(prob)
        : "cc");
#else
    bound = (range >> prob_bits) * prob;
    uint32_t b = code >= bound;
    mask = b - 1u;
    range = b ? range - bound : bound;
    code -= bound & ~mask;
#endif
    rc.range = range;
    rc.code = code;
    return mask;
}

template <typename T, int N>
QM_INLINE T step(Coder& rc, uint32_t prob, T (&pick)[N], const std::type_identity_t<T> (&on_1)[N]) {
    static_assert(N >= 1 && N <= 3);
#if QM_LZMA_CMOV
    uint32_t range = rc.range, code = rc.code, bound, kept;
    T mask;
    if constexpr (N == 1) {
        asm(QM_LZMA_STEP_HEAD "cmovae %[a1], %[a]\n\t"
                              "sbb %[mask], %[mask]"
            : QM_LZMA_STEP_OUT, [a] "+r"(pick[0])
            : [prob] "r"(prob), [a1] "r"(on_1[0])
            : "cc");
    } else if constexpr (N == 2) {
        asm(QM_LZMA_STEP_HEAD "cmovae %[a1], %[a]\n\t"
                              "cmovae %[b1], %[b]\n\t"
                              "sbb %[mask], %[mask]"
            : QM_LZMA_STEP_OUT, [a] "+r"(pick[0]), [b] "+r"(pick[1])
            : [prob] "r"(prob), [a1] "r"(on_1[0]), [b1] "r"(on_1[1])
            : "cc");
    } else {
        asm(QM_LZMA_STEP_HEAD "cmovae %[a1], %[a]\n\t"
                              "cmovae %[b1], %[b]\n\t"
                              "cmovae %[c1], %[c]\n\t"
                              "sbb %[mask], %[mask]"
            : QM_LZMA_STEP_OUT, [a] "+r"(pick[0]), [b] "+r"(pick[1]), [c] "+r"(pick[2])
            : [prob] "r"(prob), [a1] "r"(on_1[0]), [b1] "r"(on_1[1]), [c1] "r"(on_1[2])
            : "cc");
    }
    rc.range = range;
    rc.code = code;
    return mask;
#else
    const T keep = T(int32_t(step(rc, prob)));   // all ones for a 0, at T's width
    for (int i = 0; i < N; i++) pick[i] = on_1[i] ^ ((on_1[i] ^ pick[i]) & keep);
    return keep;
#endif
}

#if QM_LZMA_CMOV
#undef QM_LZMA_STEP_HEAD
#undef QM_LZMA_STEP_OUT
#endif


// The same as bit() without a branch on the decoded bit: literal and tree
// bits are hard to predict, so selecting the results is cheaper than jumping.
// `prob` is *p, loaded by the caller.
template <bool Guarded = true>
QM_INLINE uint32_t bit_flat(Coder& rc, uint16_t* p, uint32_t prob) {
    uint32_t mask = step(rc, prob);
    adapt(p, prob, mask);
    normalize<Guarded>(rc);
    return mask + 1;
}

template <bool Guarded = true>
QM_INLINE uint32_t bit_flat(Coder& rc, uint16_t* p) {
    return bit_flat<Guarded>(rc, p, *p);
}

// A step of a tree, whose next cell is one of two neighbours (children[0]
// after a 0, children[1] after a 1): both are loaded before the bit is
// known and the right one is picked without a branch, so that no load
// waits on the bit. `prob` is *p, loaded the same way a step earlier.
template <bool Guarded = true>
QM_INLINE uint32_t bit_ahead(Coder& rc, uint16_t* p, uint32_t& prob, const uint16_t* children) {
    uint32_t next[1] = {children[0]};
    uint32_t mask = step(rc, prob, next, {uint32_t(children[1])});
    adapt(p, prob, mask);
    prob = next[0];
    normalize<Guarded>(rc);
    return mask + 1;
}

// Walks a flat tree of Bits levels from its root and returns the last node
// (2^Bits .. 2^(Bits+1)-1). Each step loads both of its children's cells
// while its own bit is decided, and the bit picks the next cell with a
// conditional move: the next step's multiply waits one instruction after
// the comparison. The next node is 2m + 1 + mask, one instruction more:
// the loads of its children then start a cycle later, which the next bit's
// multiply hides, and the step has two instructions fewer than with the
// node picked too.
// With Mark, `marked` gets the node after Mark steps (its bits the value's
// top Mark bits), known that many steps before the end.
template <uint32_t Bits, bool Guarded = true, uint32_t Mark = 0>
QM_INLINE uint32_t walk(Coder& rc, uint16_t* probs, size_t* marked = nullptr) {
    static_assert(Bits >= 2 && Mark < Bits);
    size_t m = 1, prob = probs[1];
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
    for (uint32_t i = 0; i < Bits; i++) {
        if (i + 1 < Bits) {
            size_t pick[1] = {probs[2 * m]};
            size_t mask = step(rc, uint32_t(prob), pick, {size_t(probs[2 * m + 1])});
            adapt(probs + m, uint32_t(prob), uint32_t(mask));
            prob = pick[0];
            m = 2 * m + 1 + mask;
            if (Mark && i + 1 == Mark) *marked = m;
        } else {
            uint32_t mask = step(rc, uint32_t(prob));
            adapt(probs + m, uint32_t(prob), mask);
            m = 2 * m + 1 + size_t(int32_t(mask));
        }
        normalize<Guarded>(rc);
    }
    return uint32_t(m);
}

// A tree of Bits levels, most significant bit first; returns 0..2^Bits-1.
template <uint32_t Bits, bool Guarded = true>
QM_INLINE uint32_t tree(Coder& rc, uint16_t* probs) {
    return walk<Bits, Guarded>(rc, probs) - (1u << Bits);
}

// The same with a branch per bit: faster where the predictor all but
// always guesses the bits, slower wherever it does not.
template <uint32_t Bits, bool Guarded = true>
QM_INLINE uint32_t tree_branching(Coder& rc, uint16_t* probs) {
    uint32_t m = 1;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
    for (uint32_t i = 0; i < Bits; i++) m = (m << 1) | bit<Guarded>(rc, probs + m);
    return m - (1u << Bits);
}

// A tree read least significant bit first, of a length known only at run
// time (the distance's middle bits); the four align bits go through walk().
template <bool Guarded = true>
QM_INLINE uint32_t reverse_tree(Coder& rc, uint16_t* probs, uint32_t bits) {
    uint32_t m = 1, symbol = 0;
    uint32_t prob = probs[1];
    for (uint32_t i = 0; i + 1 < bits; i++) {
        uint32_t b = bit_ahead<Guarded>(rc, probs + m, prob, probs + 2 * m);
        m = (m << 1) | b;
        symbol |= b << i;
    }
    return symbol | (bit_flat<Guarded>(rc, probs + m) << (bits - 1));
}

// Bits of even odds, the first as the highest. Each halves the range and
// takes it off the code when the code is not below it.
template <bool Guarded = true>
QM_INLINE uint32_t direct_bits(Coder& rc, uint32_t value, uint32_t count) {
#if QM_LZMA_CMOV
    // The subtraction's borrow is the bit inverted: a conditional move keeps
    // its difference and an add-with-carry collects the inverted bits, three
    // instructions a bit with the code's chain two steps long.
    uint32_t inverted = 0;
    for (uint32_t n = count; n; n--) {
        rc.range >>= 1;
        uint32_t code = rc.code, less = code;
        asm("subl %[range], %[less]\n\t"
            "cmovael %[less], %[code]\n\t"
            "adcl %[inv], %[inv]"
            : [code] "+r"(code), [less] "+r"(less), [inv] "+r"(inverted)
            : [range] "r"(rc.range)
            : "cc");
        rc.code = code;
        normalize<Guarded>(rc);
    }
    return (value << count) | (~inverted & ((1u << count) - 1));
#else
    for (uint32_t n = count; n; n--) {
        rc.range >>= 1;
        uint32_t b = rc.code >= rc.range;
        rc.code = b ? rc.code - rc.range : rc.code;
        value = (value << 1) | b;
        normalize<Guarded>(rc);
    }
    return value;
#endif
}

template <bool Guarded = true>
QM_INLINE uint32_t len_index(Coder& rc, Lzma_Len_Probs& p, uint32_t pos_state) {
    if (bit<Guarded>(rc, &p.choice) == 0) {
        // Where lengths repeat (pictures) the low tree's root leans three to
        // one or more, and its bits are what the branch predictor guesses:
        // the tree then branches, as a guessed bit costs less than a bit
        // decided without a branch; elsewhere it decodes without a branch.
        uint16_t* low = p.low[pos_state];
        if (uint32_t(low[1]) - 512u > 1536u - 512u) return tree_branching<3, Guarded>(rc, low);
        return tree<3, Guarded>(rc, low);
    }
    if (bit<Guarded>(rc, &p.choice2) == 0) return 8 + tree<3, Guarded>(rc, p.mid[pos_state]);
    return 16 + tree<8, Guarded>(rc, p.high);
}

// A literal after a match: while its bits agree with the byte at rep0 the
// upper half of the coder's cells is used, the half of the match byte's
// bit. It runs all eight steps without a branch (where the bits first
// differ is unpredictable). `agree` is 0x100 while they agree and 0 from the
// first bit that differs, and `match` holds the match byte with the step's
// bit at 0x100, so a node's cell is m + agree + (agree & match). Each step
// loads the cells that either outcome leads to, and the bit picks the next
// cell, node and agreement with conditional moves. With Mark, `marked` gets
// the node after Mark steps, as walk() gives it.
template <bool Guarded = true, uint32_t Mark = 0>
QM_INLINE uint32_t literal_matched(Coder& rc, uint16_t* probs, uint32_t match_byte, size_t* marked = nullptr) {
    // A cell's index is its node (below 0x100 until the last step) plus 0,
    // 0x100 or 0x200, so the node is the index's low byte and needs no
    // register of its own.
    size_t match = size_t(match_byte) << 1;
    size_t agree = 0x100;
    size_t at = 1 + agree + (agree & match);
    size_t prob = probs[at];
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
    for (int i = 0; i < 7; i++) {
        size_t twice = 2 * (at & 0xFF);
        size_t agree_1 = agree & match;     // a 1 agrees on where the match bit is 1
        size_t agree_0 = agree ^ agree_1;   // a 0 where it is 0
        match <<= 1;
        size_t at_0 = twice + agree_0 + (agree_0 & match);
        size_t at_1 = twice + 1 + agree_1 + (agree_1 & match);
        size_t pick[3] = {probs[at_0], at_0, agree_0};
        uint32_t mask = uint32_t(step(rc, uint32_t(prob), pick, {size_t(probs[at_1]), at_1, agree_1}));
        adapt(probs + at, uint32_t(prob), mask);
        prob = pick[0];
        at = pick[1];
        agree = pick[2];
        if (Mark && i + 1 == int(Mark)) *marked = at & 0xFF;
        normalize<Guarded>(rc);
    }
    uint32_t mask = step(rc, uint32_t(prob));
    adapt(probs + at, uint32_t(prob), mask);
    normalize<Guarded>(rc);
    return (2 * uint32_t(at) + 1 + mask) & 0xFF;
}

// Copies N bytes at a time from `src` to `dst` until `end` is reached or
// passed; N at most the distance between them.
template <size_t N>
QM_INLINE void copy_chunks(uint8_t* dst, const uint8_t* src, const uint8_t* end) {
    do {
        std::memcpy(dst, src, N);
        dst += N;
        src += N;
    } while (dst < end);
}

// Copies a match of `len` bytes from `src` to `dst`, `room` bytes of the
// buffer from `dst` on (at least len). The source lies `dist` bytes before
// the destination, or (a ring's lap before) farther after it than the
// match is long, which a large `dist` says. Bytes past the match's end may
// be overwritten when there is room (which Room promises: 32 bytes at
// least); later symbols write them again.
template <bool Room = false>
QM_INLINE void copy_match(uint8_t* dst, const uint8_t* src, size_t dist, size_t len, size_t room) {
    if (Room || room - len >= 32) {
        // Room behind the match: whole chunks, the last one running over.
        uint8_t* end = dst + len;
        if (dist >= 16) {
            // Most matches are at most 32 bytes: two chunks without a loop.
            std::memcpy(dst, src, 16);
            std::memcpy(dst + 16, src + 16, 16);
            if (QM_UNLIKELY(len > 32)) copy_chunks<16>(dst + 32, src + 32, end);
            return;
        }
        // Pictures repeat at 4 bytes a pixel, and nearby rows at multiples.
        if (dist >= 8) {
            copy_chunks<8>(dst, src, end);
            return;
        }
        if (dist >= 4) {
            copy_chunks<4>(dst, src, end);
            return;
        }
        if (dist == 1) {
            std::memset(dst, *src, len);
            return;
        }
        copy_chunks<1>(dst, src, end);
        return;
    }
    if (dist >= len) {
        if (len >= 8 && len <= 16) {
            uint64_t a, b;
            std::memcpy(&a, src, 8);
            std::memcpy(&b, src + len - 8, 8);
            std::memcpy(dst, &a, 8);
            std::memcpy(dst + len - 8, &b, 8);
        } else {
            std::memcpy(dst, src, len);
        }
        return;
    }
    if (dist >= 32) {
        while (len >= 32) {
            std::memcpy(dst, src, 32);
            dst += 32;
            src += 32;
            len -= 32;
        }
    }
    while (len--) *dst++ = *src++;
}

// The distance of a new match whose length index is len: a position slot,
// then direct bits (from the slot tree's neighbours or plain, then 4 align
// bits). 0xFFFFFFFF is the end marker.
template <bool Guarded = true>
QM_INLINE uint32_t distance(Coder& rc, Lzma_Model& m, uint32_t len, const uint8_t* out = nullptr, size_t pos = 0,
                            size_t ring = 0) {
    uint32_t len_state = len < 3 ? len : 3;
    uint32_t slot = tree<6, Guarded>(rc, m.pos_slot[len_state]);
    if (slot < 4) return slot;
    uint32_t direct = (slot >> 1) - 1;
    uint32_t dist = 2 | (slot & 1);
    if (slot < end_pos_model_index) {
        dist <<= direct;
        return dist + reverse_tree<Guarded>(rc, m.spec_pos + dist - slot, direct);
    }
    dist = direct_bits<Guarded>(rc, dist, direct - 4) << 4;
#if defined(__GNUC__)
    // All but the last four bits are known: the source of a far match starts
    // loading while they are decoded, its end too (the next literal's context
    // and match byte), in a ring's lap before when it lies there. A
    // prefetch never faults, wherever it points.
    if (out) {
        uintptr_t at = reinterpret_cast<uintptr_t>(out) + pos - dist - 8 + (pos < dist + 8 ? ring : 0);
        __builtin_prefetch(reinterpret_cast<const void*>(at));
        __builtin_prefetch(reinterpret_cast<const void*>(at + len + match_min_len));
    }
#endif
    // The align bits come lowest first: the node's last four bits reversed.
    static const uint8_t reversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    return dist + reversed[walk<4, Guarded>(rc, m.align) - 16];
}

const uint8_t literal_next_state[num_states] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};

// The most input one symbol can take: a match with every length and
// distance bit (2 + 1 + 1 + 8 + 6 + 26 + 4 bits, each at most one byte).
constexpr size_t symbol_input_max = 48;
constexpr size_t match_len_max = match_min_len + 271;

struct Decoder {
    Coder rc;
    Lzma_Model* m = nullptr;
    uint16_t* lit = nullptr;
    uint8_t* out = nullptr;
    size_t out_size = 0;
    // A window that is a ring: positions run from 0 to `ring` and start
    // again, `base` bytes of output came before out[0], and a distance
    // below `reach` may point into the lap before. A plain output has ring
    // and reach 0.
    size_t ring = 0, reach = 0;
    uint64_t base = 0;
    uint32_t before = 0;   // the byte before out[0] (0 at the start of the output)
    size_t pb_mask = 0;
    uint32_t literal_mask = 0;   // (pos << 8) + prev: the bits that choose the literal coder
    uint32_t lc = 0;
    uint32_t state = 0;
    uint32_t rep0 = 0;
    uint32_t* older = nullptr;   // the three older distances, newest first
    size_t pos = 0;
};

enum class Run { Full, Marker, Failed };

// The place `dist` bytes behind `pos` in the window (the lap before in a ring).
QM_INLINE size_t behind(size_t pos, size_t dist, size_t ring) { return pos - dist + (pos < dist ? ring : 0); }

// A match whose source lies in the ring's lap before: up to the ring's end
// in one copy (that source lies beyond the match's end, as the reach keeps
// it more than a match ahead), the rest, if the source goes round, byte by
// byte from the ring's start. Out of the loop: a far match just after the
// ring starts again.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void copy_around(uint8_t* out, size_t pos, size_t ring, size_t dist, size_t len) {
    size_t from = pos + ring - dist;
    size_t first = std::min(len, ring - from);
    std::memcpy(out + pos, out + from, first);
    for (size_t i = first; i < len; i++) out[pos + i] = out[i - first];
}

// Decodes symbols while the output position is below `pos_limit`. The
// guarded form checks every input byte and every match against the output's
// end; the unguarded one runs only while at least symbol_input_max bytes of
// input and match_len_max + 32 bytes of output are left, and stops when the
// next symbol might need more (Run::Full then only means "stopped"). One
// loop serves both doors: a whole output in one buffer is a window whose
// ring and reach are 0, where every distance has been checked to lie
// behind the position and so never goes round.
//
// With Top3 (lc at most 3, so a literal's coder takes at most the top three
// bits of the byte before) the next literal's coder is found from the
// third step of the one before: its cells start loading while the last
// five bits are decoded, not after them.
//
// With Usual, the properties are the usual ones (lc 3, lp 0, pb 2: the
// bundle's, and xz's and 7-Zip's default): the literal coder and the
// position state come from constants, which leaves registers for the
// state and the position that the general loop keeps on the stack.
template <bool Guarded, bool Top3 = false, bool Usual = false>
QM_INLINE Run decode_symbols(Decoder& d, size_t pos_limit, const uint8_t* in_limit) {
    Coder rc = d.rc;
    Lzma_Model& m = *d.m;
    uint16_t* const lit = d.lit;
    uint8_t* const out = d.out;
    static_assert(!Usual || Top3);
    const size_t pb_mask = Usual ? 3 : d.pb_mask;
    const uint32_t literal_mask = d.literal_mask;
    const uint32_t lc = d.lc;
    uint32_t state = d.state;
    // The newest distance in a register; the three older ones, seldom used,
    // in the stream's memory, so that the registers are the literals'.
    uint32_t rep0 = d.rep0;
    uint32_t* const older = d.older;
    size_t pos = d.pos;
    // The byte before pos, the next literal's context: a literal keeps the
    // byte it decoded here, so that the next one's cells do not wait for
    // that byte's way through memory.
    uint32_t prev = pos > 0 ? out[pos - 1] : d.before;
    // The coder of a literal at p after the byte `byte`: p's low lp bits and
    // the byte's high lc bits, through one mask.
    auto coder_at = [&](size_t p, uint32_t byte) {
        if (Usual) return lit + literal_coder_size * (byte >> 5);
        return lit + 3 * ((((uint32_t(p) << 8) + byte) & literal_mask) << lc);
    };
    // The coder of a literal at pos, kept from the symbol before.
    uint16_t* coder = coder_at(pos, prev);
    Run result = Run::Full;

    while (pos < pos_limit) {
        if (Guarded) {
            if (QM_UNLIKELY(rc.exhausted)) {
                result = Run::Failed;
                break;
            }
        } else if (rc.in >= in_limit) {
            break;
        }
        uint32_t pos_state = uint32_t(pos & pb_mask);

        if (bit<Guarded>(rc, &m.is_match[state][pos_state]) == 0) {
            if (state < 7) {
                size_t top = 0;
                prev = walk<8, Guarded, Top3 ? 3 : 0>(rc, coder, &top) - 256;
                coder = Top3 ? coder_at(pos + 1, uint32_t(top - 8) << 5) : coder_at(pos + 1, prev);
            } else {
                size_t top = 0;
                prev = literal_matched<Guarded, Top3 ? 3 : 0>(rc, coder, out[behind(pos, size_t(rep0) + 1, d.ring)],
                                                                &top);
                coder = Top3 ? coder_at(pos + 1, uint32_t(top - 8) << 5) : coder_at(pos + 1, prev);
            }
            out[pos] = uint8_t(prev);
            pos++;
            state = literal_next_state[state];
            continue;
        }

        uint32_t len;
        if (bit<Guarded>(rc, &m.is_rep[state]) == 0) {
            // A new match: length, then distance.
            older[2] = older[1];
            older[1] = older[0];
            older[0] = rep0;
            len = len_index<Guarded>(rc, m.len, pos_state);
            state = state < 7 ? 7 : 10;
            uint32_t dist = distance<Guarded>(rc, m, len, out, pos, d.ring);
            if (dist == 0xFFFFFFFFu) {   // end marker
                result = Run::Marker;
                break;
            }
            // Before the window's start: only into a ring's lap before, within
            // what it holds, and never before the output's start.
            if (QM_UNLIKELY(dist >= pos) && (dist >= d.reach || dist >= d.base + pos)) {
                result = Run::Failed;
                break;
            }
            rep0 = dist;
        } else {
            if (QM_UNLIKELY(pos == 0) && d.base == 0) {
                result = Run::Failed;
                break;
            }
            if (bit<Guarded>(rc, &m.is_rep_g0[state]) == 0) {
                if (bit<Guarded>(rc, &m.is_rep0_long[state][pos_state]) == 0) {
                    // Short rep: one byte from rep0.
                    state = state < 7 ? 9 : 11;
                    prev = out[behind(pos, size_t(rep0) + 1, d.ring)];
                    out[pos] = uint8_t(prev);
                    pos++;
                    coder = coder_at(pos, prev);
                    continue;
                }
            } else {
                uint32_t dist;
                if (bit<Guarded>(rc, &m.is_rep_g1[state]) == 0) {
                    dist = older[0];
                } else {
                    if (bit<Guarded>(rc, &m.is_rep_g2[state]) == 0) {
                        dist = older[1];
                    } else {
                        dist = older[2];
                        older[2] = older[1];
                    }
                    older[1] = older[0];
                }
                older[0] = rep0;
                rep0 = dist;
            }
            len = len_index<Guarded>(rc, m.rep_len, pos_state);
            state = state < 7 ? 8 : 11;
        }

        size_t length = size_t(len) + match_min_len;
        if (Guarded && QM_UNLIKELY(length > d.out_size - pos)) {
            result = Run::Failed;
            break;
        }
        size_t dist = size_t(rep0) + 1;
        const uint8_t* src = out + pos - dist;
        // From a ring's lap before: a source as far ahead as the ring is
        // long, farther from the match than it is long, unless it goes round
        // the ring's end.
        bool around = pos < dist;
        src += around ? d.ring : 0;
        if (QM_UNLIKELY(around && dist - pos < length)) {
            copy_around(out, pos, d.ring, dist, length);
            pos += length;
            prev = out[pos - 1];
            coder = coder_at(pos, prev);
            continue;
        }
        dist = around ? d.ring : dist;
        copy_match<!Guarded>(out + pos, src, dist, length, d.out_size - pos);
        pos += length;
        // The match's last byte from its source, where it was read, not from
        // the copy just stored.
        prev = src[length - 1];
        coder = coder_at(pos, prev);
    }

    d.rc = rc;
    d.state = state;
    d.rep0 = rep0;
    d.pos = pos;
    return result;
}

}  // namespace

uint32_t decode_len(Lzma_Range& range, Lzma_Len_Probs& probs, uint32_t pos_state) {
    Coder rc = coder_of(range);
    uint32_t len = len_index(rc, probs, pos_state & 15);
    range_of(rc, range);
    return len;
}

bool lzma_header_check(std::string_view packed, uint64_t expected_size, Lzma_Header& out) {
    if (packed.size() < lzma_header_size) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(packed.data());
    if (p[0] > lzma_props_max) return false;
    out.props = p[0];
    out.lc = p[0] % 9;
    out.lp = (p[0] / 9) % 5;
    out.pb = p[0] / 45;
    out.dict_size = uint32_t(p[1]) | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16 | uint32_t(p[4]) << 24;
    uint64_t size = 0;
    for (int i = 0; i < 8; i++) size |= uint64_t(p[5 + i]) << (8 * i);
    out.size_field = size;
    return size == lzma_size_unknown || size == expected_size;
}

// One stream's decoder state between calls.
struct Lzma_Core {
    Lzma_Model model;
    std::unique_ptr<uint16_t[]> literals;
    Lzma_Range rc;
    int lc = 0, lp = 0, pb = 0;
    uint32_t state = 0;
    uint32_t rep0 = 0;
    uint32_t older[3] = {0, 0, 0};   // the distances before rep0, newest first
    bool marker_seen = false;   // an end marker came before the output was full
};

namespace {

// Sets up the model and the range coder over `input` (the bytes after the
// header). False on properties out of range, a missing or nonzero first
// byte, an initial code of all ones, or no memory.
bool core_start(Lzma_Core& c, std::string_view input, int lc, int lp, int pb) {
    if (lc < 0 || lc > 8 || lp < 0 || lp > 4 || pb < 0 || pb > 4) return false;
    size_t literal_cells = size_t(literal_coder_size) << (lc + lp);
    c.literals.reset(new (std::nothrow) uint16_t[literal_cells]);
    if (!c.literals) return false;
    fill(c.model);
    for (size_t i = 0; i < literal_cells; i++) c.literals[i] = prob_init;
    c.lc = lc;
    c.lp = lp;
    c.pb = pb;

    // Range-coder start: a zero byte, then the first code in big-endian order.
    const auto* in = reinterpret_cast<const uint8_t*>(input.data());
    if (input.size() < 5 || in[0] != 0) return false;
    Lzma_Range& rc = c.rc;
    rc.range = 0xFFFFFFFFu;
    rc.code = uint32_t(in[1]) << 24 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 8 | uint32_t(in[4]);
    rc.in = in;
    rc.in_size = input.size();
    rc.in_pos = 5;
    return rc.code != 0xFFFFFFFFu;
}

// Decodes symbols into `out` from `pos` until it reaches `stop`. Bytes
// before `pos` are the window; `limit` is the end of the output or of the
// buffer, whichever comes first (matches never run past it). In a window
// that is a ring (`ring` above 0), `base` bytes came before out[0] and a
// distance below `reach` may reach back into the lap before; its length
// is a multiple of 16, so the position states stay right. Most of it runs
// without a bound check per byte, the rest checked. False on a damaged
// stream.
bool core_run(Lzma_Core& c, uint8_t* out, size_t& pos_io, size_t stop, size_t limit, size_t ring = 0,
              size_t reach = 0, uint64_t base = 0) {
    Decoder d;
    d.rc = coder_of(c.rc);
    d.m = &c.model;
    d.lit = c.literals.get();
    d.out = out;
    d.out_size = limit;
    d.ring = ring;
    d.reach = reach;
    d.base = base;
    d.before = base > 0 ? out[ring - 1] : 0;
    d.pb_mask = (size_t(1) << c.pb) - 1;
    d.literal_mask = (0x100u << c.lp) - (0x100u >> c.lc);
    d.lc = uint32_t(c.lc);
    d.state = c.state;
    d.rep0 = c.rep0;
    d.older = c.older;
    d.pos = pos_io;

    Run run = Run::Full;
    const size_t in_size = c.rc.in_size;
    if (in_size > symbol_input_max && limit > match_len_max + 32) {
        size_t fast_stop = std::min(stop, limit - match_len_max - 32);
        const uint8_t* in_limit = d.rc.end - symbol_input_max;
        if (d.pos < fast_stop)
            run = c.lc == 3 && c.lp == 0 && c.pb == 2 ? decode_symbols<false, true, true>(d, fast_stop, in_limit)
                  : c.lc <= 3                           ? decode_symbols<false, true>(d, fast_stop, in_limit)
                                                        : decode_symbols<false, false>(d, fast_stop, in_limit);
    }
    if (run == Run::Full) run = decode_symbols<true>(d, stop, nullptr);
    if (run == Run::Failed) return false;

    range_of(d.rc, c.rc);
    c.state = d.state;
    c.rep0 = d.rep0;
    c.marker_seen = run == Run::Marker;
    pos_io = d.pos;
    return true;
}

// After the output is full: a stream that must end with its marker has it
// as the next symbol; no input may have been missing.
bool core_finish(Lzma_Core& c, size_t pos, bool end_marker) {
    Coder rc = coder_of(c.rc);
    Lzma_Model& m = c.model;
    if (c.marker_seen) return false;
    if (end_marker) {
        if (rc.exhausted) return false;
        uint32_t pos_state = uint32_t(pos & ((size_t(1) << c.pb) - 1));
        if (bit(rc, &m.is_match[c.state][pos_state]) == 0) return false;
        if (bit(rc, &m.is_rep[c.state]) != 0) return false;
        uint32_t len = len_index(rc, m.len, pos_state);
        if (distance(rc, m, len) != 0xFFFFFFFFu) return false;
    }
    return !rc.exhausted;
}

}  // namespace

bool decode_raw(std::string_view input, int lc, int lp, int pb, uint8_t* out, size_t out_size, bool end_marker) {
    std::unique_ptr<Lzma_Core> core(new (std::nothrow) Lzma_Core);
    if (!core || !core_start(*core, input, lc, lp, pb)) return false;
    if (out_size == 0) return true;
    size_t pos = 0;
    if (!core_run(*core, out, pos, out_size, out_size)) return false;
    return pos == out_size && core_finish(*core, pos, end_marker);
}

bool lzma_alone_decode(std::string_view packed, uint8_t* out, size_t out_size) {
    Lzma_Header h;
    if (!lzma_header_check(packed, out_size, h)) return false;
    return decode_raw(packed.substr(lzma_header_size), h.lc, h.lp, h.pb, out, out_size,
                      h.size_field == lzma_size_unknown);
}

Lzma_Pieces::Lzma_Pieces() = default;
Lzma_Pieces::~Lzma_Pieces() = default;

namespace {

// Room past the ring's end for a match that crosses it and copy_match's
// overrun; a ring this much longer than the reach never has a byte within
// reach overwritten.
constexpr size_t piece_margin = 512;

}  // namespace

bool lzma_pieces_start(Lzma_Pieces& d, std::string_view packed, uint64_t out_size, size_t piece) {
    d.core.reset();
    Lzma_Header h;
    if (!lzma_header_check(packed, out_size, h)) return false;
    std::unique_ptr<Lzma_Core> core(new (std::nothrow) Lzma_Core);
    if (!core || !core_start(*core, packed.substr(lzma_header_size), h.lc, h.lp, h.pb)) return false;
    // The window keeps the dictionary's reach (at least 4 KiB, as encoders
    // count it) behind the newest byte, and a piece, never more than the
    // whole output. It is a ring: when the newest byte reaches its end, the
    // bytes decoded past it go to its start and decoding goes on there, so no
    // byte of the window is ever moved again.
    uint64_t history = std::max<uint64_t>(h.dict_size, 4096) + 16;
    piece = std::max<size_t>(piece, 4096);
    if (history > SIZE_MAX / 4 || piece > SIZE_MAX / 4) return false;
    uint64_t ring = std::max<uint64_t>(history, piece) + piece_margin;
    ring = (ring + 15) & ~uint64_t(15);
    if (ring >= out_size) ring = 0;   // the whole output fits: a plain window
    d.capacity = ring > 0 ? size_t(ring) + piece_margin : size_t(out_size) + 1;
    if (!d.window || d.allocated < d.capacity) {
        d.window.reset();
        d.allocated = 0;
        d.window = large_buffer_alloc(d.capacity, d.allocated);
        if (!d.window) return false;
    }
    d.core = std::move(core);
    d.ring = size_t(ring);
    d.piece = piece;
    d.base = 0;
    d.pos = 0;
    d.size = out_size;
    d.end_marker = h.size_field == lzma_size_unknown;
    return true;
}

Lzma_Step lzma_pieces_next(Lzma_Pieces& d, const uint8_t*& data, size_t& size) {
    data = nullptr;
    size = 0;
    if (!d.core) return Lzma_Step::Failed;
    uint8_t* window = d.window.get();
    // Past the ring's end: what was decoded there goes to its start.
    if (d.ring > 0 && d.pos >= d.ring) {
        std::memmove(window, window + d.ring, d.pos - d.ring);
        d.pos -= d.ring;
        d.base += d.ring;
    }
    size_t start = d.pos;
    uint64_t left = d.size - (d.base + d.pos);
    size_t stop = start + d.piece, limit = d.capacity;
    if (d.ring > 0) stop = std::min(stop, d.ring);
    if (left <= limit - start) {
        stop = std::min<uint64_t>(stop, start + left);
        limit = start + size_t(left);
    }
    bool ok = d.ring > 0 ? core_run(*d.core, window, d.pos, stop, limit, d.ring, d.ring - piece_margin, d.base)
                         : core_run(*d.core, window, d.pos, stop, limit);
    if (!ok || d.core->marker_seen) {
        d.core.reset();
        return Lzma_Step::Failed;
    }
    data = window + start;
    size = d.pos - start;
    if (d.base + d.pos < d.size) return Lzma_Step::More;
    // As lzma_alone_decode: an empty output succeeds at once.
    ok = d.size == 0 || core_finish(*d.core, d.pos, d.end_marker);
    d.core.reset();
    return ok ? Lzma_Step::Done : Lzma_Step::Failed;
}
