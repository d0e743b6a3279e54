#pragma once

/*  Stacking of top-level windows. The toolkit asks the window manager to raise a window; on a
    display without one (a bare X server, as in CI) that request goes nowhere and the newest
    window covers the others, so a window that must stay in view is raised here directly. */
namespace platform
{
/** Puts the native window (a component peer's native handle) on top of its siblings.
    False when there is no display or no window. Message thread. */
bool raiseNativeWindow (void* nativeHandle);
}
