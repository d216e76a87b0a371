// Hints to the system about memory the program holds.
#pragma once
#include <cstddef>

// Asks the system to back the bytes [p, p + n) with large pages where it
// can: on Linux transparent huge pages for the 2 MiB-aligned part of the
// range, which a buffer of megabytes then fills with a few hundred fewer
// page faults. Only a hint: nothing happens where it cannot be had (on
// Windows large pages need a privilege a player's account lacks).
void memory_prefer_large_pages(void* p, size_t n);
