// A whole file mapped into memory for reading, as the launcher's own bundle
// is (part of its mapped executable): no copy and no zero-filled buffer
// (build machine only, POSIX back end).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace bench {

struct Mapped_File {
    const char* data = nullptr;
    size_t size = 0;
    Mapped_File() = default;
    ~Mapped_File();
    Mapped_File(const Mapped_File&) = delete;
    Mapped_File& operator=(const Mapped_File&) = delete;
    std::string_view bytes() const { return {data, size}; }
};

// Maps `path`; false when it cannot be opened or mapped (an empty file maps
// to no bytes).
bool map_file(const std::string& path, Mapped_File& out);

}  // namespace bench
