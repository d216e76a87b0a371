// CRC-32 as ZIP and RAR archives keep it (zlib's crc32), folded with the
// processor's carry-less multiply where it has one: an unpacked byte costs
// a small fraction of what a table look-up per byte costs.
#pragma once
#include <cstddef>
#include <cstdint>

// The CRC-32 of `size` bytes at `data`, continuing `crc` (0 to start), as
// zlib's crc32 gives it.
uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size);
