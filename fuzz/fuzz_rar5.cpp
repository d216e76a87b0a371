// The RAR5 reader on any bytes: the block walk, then each listed entry's
// extraction into memory (entries of at most 1 MiB unpacked). A reason it
// gives, which may name a link's target, is one line of a readable length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/archive/rar5.h"
#include "launcher/core/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rar5::Rar5_Archive archive = rar5::from_memory(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<rar5::Rar5_Entry> entries;
    rar5::list(archive, entries);   // a failed walk still leaves the entries before the fault
    std::string out;
    for (const rar5::Rar5_Entry& e : entries) {
        if (e.unpacked_size > (1 << 20) || rar5::extract_to_memory(archive, e, out)) continue;
        if (rar5_error.size() > 2 * echoed_name_limit) std::abort();
        for (char c : rar5_error)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
    }
    return 0;
}
