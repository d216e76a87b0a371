// Files mapped for reading. See mapped_file.h.
#include "bench/common/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

// Unmaps only when something was mapped: an empty file is never mapped, so it leaves data null and
// size zero.
Mapped_File::~Mapped_File() {
    if (data && size > 0) munmap(const_cast<char*>(data), size);
}

bool map_file(const std::string& path, Mapped_File& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    // An empty file skips mmap, which takes no zero length, and still returns true with no bytes.
    if (ok && st.st_size > 0) {
        void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ok = p != MAP_FAILED;
        if (ok) {
            out.data = static_cast<const char*>(p);
            out.size = size_t(st.st_size);
        }
    }
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    return ok;
}

}  // namespace bench
