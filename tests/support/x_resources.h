// Sets an X server's resources (the root window's RESOURCE_MANAGER), which
// programs started from then on read: Xft.dpi, the desktop's scale. Linux.
#pragma once
#include <string>

#include "engine/kt_system/dynlib.h"

// On `display` (":N"; DISPLAY's when empty). The servers of the tests and
// benchmarks do not start over when their last client leaves (-noreset),
// so the resources stay after the connection closes.
inline bool set_x_resources(const std::string& text, const std::string& display = "") {
    using Open = void* (*)(const char*);
    using Root = unsigned long (*)(void*);
    using Atom_Of = unsigned long (*)(void*, const char*, int);
    using Change = int (*)(void*, unsigned long, unsigned long, unsigned long, int, int, const unsigned char*, int);
    using Sync = int (*)(void*, int);
    static Dyn_Lib x11 = lib_open("libX11.so.6");
    auto open = reinterpret_cast<Open>(lib_symbol(x11, "XOpenDisplay"));
    auto root = reinterpret_cast<Root>(lib_symbol(x11, "XDefaultRootWindow"));
    auto atom = reinterpret_cast<Atom_Of>(lib_symbol(x11, "XInternAtom"));
    auto change = reinterpret_cast<Change>(lib_symbol(x11, "XChangeProperty"));
    auto sync = reinterpret_cast<Sync>(lib_symbol(x11, "XSync"));
    if (!open || !root || !atom || !change || !sync) return false;
    using Close = int (*)(void*);
    auto close = reinterpret_cast<Close>(lib_symbol(x11, "XCloseDisplay"));
    if (!close) return false;
    void* connection = open(display.empty() ? nullptr : display.c_str());
    if (!connection) return false;
    const unsigned long string_type = 31;   // XA_STRING
    change(connection, root(connection), atom(connection, "RESOURCE_MANAGER", 0), string_type, 8, 0 /* replace */,
           reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    sync(connection, 0);
    close(connection);
    return true;
}
