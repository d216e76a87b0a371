#include "engine/kt_system/memory.h"

// Large pages on Windows need the "Lock pages in memory" privilege: the
// system's normal pages serve.
void memory_prefer_large_pages(void*, size_t) {}
