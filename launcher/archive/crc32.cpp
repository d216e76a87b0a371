// CRC-32 folded with carry-less multiplies. See crc32.h.
//
// The data are taken 64 bytes at a time in four 128-bit lanes. A lane X is
// folded into the lane the same distance D bits further on: the bytes hold
// the polynomial's coefficients lowest bit first, so the register's low
// half holds the higher-order half H of X and its high half the lower L,
// and X * x^D is congruent (modulo the CRC's polynomial) to
// H * (x^(D+64) mod P) + L * (x^D mod P), a product of at most 95 bits that
// lines up with the lane D bits on. In the bit-reversed form each constant
// is x^(D+32) or x^(D-32) mod P reversed and shifted left by one. What
// is left at the end (16 bytes of folded state and fewer than 16 of data)
// goes through zlib's table.
#include "launcher/archive/crc32.h"

#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QM_CRC_FOLD 1
#endif

namespace {

uint32_t crc32_table(uint32_t crc, const uint8_t* p, size_t n) {
    uLong c = crc;
    while (n > 0) {
        uInt piece = uInt(std::min<size_t>(n, size_t(1) << 30));
        c = ::crc32(c, p, piece);
        p += piece;
        n -= piece;
    }
    return uint32_t(c);
}

#ifdef QM_CRC_FOLD

// x^k modulo the CRC-32 polynomial, bit-reversed in 32 bits and shifted
// left by one: the form a fold constant takes.
constexpr uint64_t fold_constant(unsigned k) {
    uint64_t r = 1;
    for (unsigned i = 0; i < k; i++) {
        r <<= 1;
        if (r >> 32) r ^= 0x104C11DB7u;
    }
    uint64_t reversed = 0;
    for (int i = 0; i < 32; i++) reversed |= ((r >> i) & 1) << (31 - i);
    return reversed << 1;
}

// Four lanes on (512 bits) and one lane on (128 bits).
constexpr uint64_t fold4_high = fold_constant(512 + 32), fold4_low = fold_constant(512 - 32);
constexpr uint64_t fold1_high = fold_constant(128 + 32), fold1_low = fold_constant(128 - 32);

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i into) {
    __m128i high = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i low = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), into);
}

// At least 64 bytes.
__attribute__((target("pclmul,sse2"))) uint32_t crc32_fold(uint32_t crc, const uint8_t* p, size_t n) {
    auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const __m128i k4 = _mm_set_epi64x(int64_t(fold4_low), int64_t(fold4_high));
    const __m128i k1 = _mm_set_epi64x(int64_t(fold1_low), int64_t(fold1_high));
    // The running CRC, inverted as zlib keeps it, joins the first 32 bits.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(~crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x0 = fold(x0, k4, load(p));
        x1 = fold(x1, k4, load(p + 16));
        x2 = fold(x2, k4, load(p + 32));
        x3 = fold(x3, k4, load(p + 48));
    }
    x1 = fold(x0, k1, x1);
    x2 = fold(x1, k1, x2);
    x3 = fold(x2, k1, x3);
    for (; n >= 16; p += 16, n -= 16) x3 = fold(x3, k1, load(p));
    // The folded 16 bytes stand for everything before them: their CRC from
    // a register of zeros (zlib's start inverted) continues with the rest.
    alignas(16) uint8_t state[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(state), x3);
    return crc32_table(crc32_table(0xFFFFFFFFu, state, 16), p, n);
}

bool fold_supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

#endif

}  // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size) {
#ifdef QM_CRC_FOLD
    static const bool can_fold = fold_supported();
    if (size >= 64 && can_fold) return crc32_fold(crc, data, size);
#endif
    return crc32_table(crc, data, size);
}
