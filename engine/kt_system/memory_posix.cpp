/*
 * Asks Linux, where MADV_HUGEPAGE exists, for large pages over the whole 2 MiB-aligned pages
 * inside a range.
 */
#include "engine/kt_system/memory.h"

#include <sys/mman.h>

#include <cstdint>

void memory_prefer_large_pages(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t large = uintptr_t(2) << 20;
    // Start rounds up and end rounds down, so partial large pages at either end are left out.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + large - 1) & ~(large - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(large - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}
