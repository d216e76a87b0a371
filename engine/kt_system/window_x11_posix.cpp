// Mapping a window on X11 with a limit on the wait. SDL's own show waits
// for the window to be mapped without one, and under a window manager that
// never maps it (one that ended or lost the request) the launcher would
// stop there for good. Apart from window_posix.cpp because X11's headers
// name a type `Window` of their own.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>

#include "engine/kt_system/dynlib.h"

namespace kt_x11 {

// Asks X11 to map `s` and waits up to `max_ms` for it to be mapped (by the
// window manager where there is one). True when it is mapped, or when this
// is not X11 or libX11 cannot be reached: SDL's own show is then safe to
// call. False when the wait ran out: the window shows whenever the window
// manager gets to it, and SDL learns of it from the map's event.
bool map_within(SDL_Window* s, int64_t max_ms) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(s, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    using Map = int (*)(Display*, ::Window);
    using Flush = int (*)(Display*);
    using Attributes = Status (*)(Display*, ::Window, XWindowAttributes*);
    static Dyn_Lib x11 = lib_open("libX11.so.6");
    static auto map = reinterpret_cast<Map>(lib_symbol(x11, "XMapRaised"));
    static auto flush = reinterpret_cast<Flush>(lib_symbol(x11, "XFlush"));
    static auto attributes = reinterpret_cast<Attributes>(lib_symbol(x11, "XGetWindowAttributes"));
    if (!map || !flush || !attributes) return true;
    Display* display = info.info.x11.display;
    const ::Window window = info.info.x11.window;
    map(display, window);
    flush(display);
    for (int64_t waited = 0;; waited += 5) {
        XWindowAttributes a{};
        if (!attributes(display, window, &a)) return true;
        if (a.map_state != IsUnmapped) return true;
        if (waited >= max_ms) return false;
        SDL_Delay(5);
    }
}

}  // namespace kt_x11
