// Stands in for the embedded bundle: a few bytes whose magic is wrong.
#include "launcher/core/bundle_data.h"

std::string_view embedded_bundle() {
    static const char bytes[] = {'E', 'F', 'B', 'U', 'N', 'D', 'L', '1', 1, 0, 0, 0, 1, 0, 0, 0};
    return std::string_view(bytes, sizeof bytes);
}
