// The folded CRC-32 against zlib's, over every length around the sizes
// where the folding changes its steps, at every alignment, and carried on
// across pieces.
#include "launcher/archive/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

uint32_t zlib_crc(uint32_t crc, const uint8_t* p, size_t n) { return uint32_t(::crc32(crc, p, uInt(n))); }

std::vector<uint8_t> bytes(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t seed = 0x12345678;
    for (uint8_t& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return v;
}

TEST(Crc32, AgreesWithZlib) {
    const std::vector<uint8_t> data = bytes((1 << 20) + 300);
    // Lengths below one 64-byte step, across the steps and their 16-byte
    // tails, and large; each at every offset in a 16-byte line.
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; n++) lengths.push_back(n);
    for (size_t n : {255, 256, 257, 4095, 4096, 65536 + 15, 1 << 20}) lengths.push_back(n);
    for (size_t n : lengths) {
        for (size_t offset = 0; offset < 16; offset++) {
            const uint8_t* p = data.data() + offset;
            ASSERT_EQ(crc32_update(0, p, n), zlib_crc(0, p, n)) << "length " << n << ", offset " << offset;
        }
    }
    // Carried on from a running value, in pieces of every kind of size.
    uint32_t ours = 0, theirs = 0;
    size_t at = 0;
    for (size_t piece : {1, 63, 64, 65, 17, 200, 4096, 100000, 3}) {
        ours = crc32_update(ours, data.data() + at, piece);
        theirs = zlib_crc(theirs, data.data() + at, piece);
        at += piece;
        ASSERT_EQ(ours, theirs) << "after " << at << " bytes";
    }
    // Runs of one byte value, which the folding sees as long zero or one runs.
    for (uint8_t value : {0x00, 0xFF}) {
        std::vector<uint8_t> run(5000, value);
        EXPECT_EQ(crc32_update(0xDEADBEEF, run.data(), run.size()), zlib_crc(0xDEADBEEF, run.data(), run.size()));
    }
}

}  // namespace
