// Sets an X server's resources (the root window's RESOURCE_MANAGER), which
// programs started from then on read: Xft.dpi, the desktop's scale. Linux.
#pragma once
#include <string>

#include "tests/support/x_lib.h"

// On `display` (":N"; DISPLAY's when empty). The servers of the tests and
// benchmarks do not start over when their last client leaves (-noreset),
// so the resources stay after the connection closes.
inline bool set_x_resources(const std::string& text, const std::string& display = "") {
    X_Lib& x = x_lib();
    if (!x.ok()) return false;
    void* connection = x.open(display.empty() ? nullptr : display.c_str());
    if (!connection) return false;
    const unsigned long string_type = 31;   // XA_STRING
    x.change(connection, x.root(connection), x.atom(connection, "RESOURCE_MANAGER", 0), string_type, 8, 0 /* replace */,
             reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    x.sync(connection, 0);
    x.close(connection);
    return true;
}
