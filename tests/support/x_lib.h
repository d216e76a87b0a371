// libX11, opened at run time as the launcher opens it: the few calls the
// tests and benchmarks make on an X server. Linux.
#pragma once
#include "engine/kt_system/dynlib.h"

// Each pointer is looked up in libX11 as the struct is built, one per call the tests make. ok() is
// true only when all twelve were found, so every caller checks it before calling any of them.
struct X_Lib {
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    using Root = unsigned long (*)(void*);
    using Atom_Of = unsigned long (*)(void*, const char*, int);
    using Change = int (*)(void*, unsigned long, unsigned long, unsigned long, int, int, const unsigned char*, int);
    using Send = int (*)(void*, unsigned long, int, long, void*);
    using Sync = int (*)(void*, int);
    using Get = int (*)(void*, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long*, int*,
                        unsigned long*, unsigned long*, unsigned char**);
    using Free = int (*)(void*);
    using Translate = int (*)(void*, unsigned long, unsigned long, int, int, int*, int*, unsigned long*);
    using Select = int (*)(void*, unsigned long, long);
    using Map = int (*)(void*, unsigned long);
    // Declared before the pointers because members are initialised in declaration order: every
    // lookup below reads this handle, which would otherwise not yet be set.
    Dyn_Lib lib = lib_open("libX11.so.6");
    Open open = reinterpret_cast<Open>(lib_symbol(lib, "XOpenDisplay"));
    Close close = reinterpret_cast<Close>(lib_symbol(lib, "XCloseDisplay"));
    Root root = reinterpret_cast<Root>(lib_symbol(lib, "XDefaultRootWindow"));
    Atom_Of atom = reinterpret_cast<Atom_Of>(lib_symbol(lib, "XInternAtom"));
    Change change = reinterpret_cast<Change>(lib_symbol(lib, "XChangeProperty"));
    Send send = reinterpret_cast<Send>(lib_symbol(lib, "XSendEvent"));
    Sync sync = reinterpret_cast<Sync>(lib_symbol(lib, "XSync"));
    Get get = reinterpret_cast<Get>(lib_symbol(lib, "XGetWindowProperty"));
    Free free = reinterpret_cast<Free>(lib_symbol(lib, "XFree"));
    Translate translate = reinterpret_cast<Translate>(lib_symbol(lib, "XTranslateCoordinates"));
    Select select = reinterpret_cast<Select>(lib_symbol(lib, "XSelectInput"));
    Map map = reinterpret_cast<Map>(lib_symbol(lib, "XMapWindow"));
    bool ok() const {
        return open && close && root && atom && change && send && sync && get && free && translate && select && map;
    }
};

inline X_Lib& x_lib() {
    // A function-local static is built once, on the first call, and C++ makes that first build
    // thread-safe, so the library is opened and its symbols looked up once for the whole test
    // program.
    static X_Lib x;
    return x;
}
