#include "platform/NativeWindow.h"

#include <X11/Xlib.h>
#include <cstdint>

namespace platform
{
bool raiseNativeWindow (void* nativeHandle)
{
    if (nativeHandle == nullptr)
        return false;
    // A connection of our own: window ids are the same for every client of the server.
    Display* display = ::XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    ::XRaiseWindow (display, (::Window) reinterpret_cast<std::uintptr_t> (nativeHandle));
    ::XSync (display, False);
    ::XCloseDisplay (display);
    return true;
}
}
