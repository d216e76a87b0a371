// Buffers of megabytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// A buffer filled page by page (a decoder's window, its input). One of
// 2 MiB or more starts on a 2 MiB boundary and is rounded up to whole
// 2 MiB, so that where the system backs memory with large pages of its own
// accord (Linux's transparent huge pages set to "always") all of it can
// be. Nothing asks for them: where the system gives them only on request
// ("madvise", the usual setting), a request makes the first touch of each
// large page wait while the system compacts memory to free one -- up to
// 0.12 s of system time in a 0.07 s extraction, on a machine whose memory
// earlier work had cut up.
struct Large_Free {
    size_t align = alignof(std::max_align_t);
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(align)); }
};
using Large_Buffer = std::unique_ptr<uint8_t[], Large_Free>;

constexpr size_t large_page_bytes = size_t(2) << 20;

// At least `n` bytes, not cleared; `bytes` gets how many it holds. Null
// (and `bytes` 0) when the memory cannot be had.
inline Large_Buffer large_buffer_alloc(size_t n, size_t& bytes) {
    bytes = 0;
    const size_t align = n >= large_page_bytes ? large_page_bytes : alignof(std::max_align_t);
    if (n > SIZE_MAX - align) return Large_Buffer(nullptr, Large_Free{align});
    const size_t rounded = (n + align - 1) & ~(align - 1);
    Large_Buffer b(static_cast<uint8_t*>(::operator new[](rounded, std::align_val_t(align), std::nothrow)),
                   Large_Free{align});
    if (b) bytes = rounded;
    return b;
}
