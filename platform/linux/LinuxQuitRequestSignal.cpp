/*
 * Turns SIGTERM into a flag: the handler only sets it, and the application polls it with
 * takeQuitRequest.
 */
#include "platform/QuitRequestSignal.h"

#include <atomic>
#include <csignal>

namespace platform
{
namespace
{
// Lock-free, so the handler may touch it.
std::atomic<bool> requested { false };
static_assert (std::atomic<bool>::is_always_lock_free);

struct sigaction previousAction {};
bool installed = false;

// Storing to a lock-free atomic is all the handler does.
void onQuitSignal (int)
{
    requested.store (true);
}
}

bool installQuitRequestSignal()
{
    if (installed)
        return true;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupts.
    action.sa_flags = SA_RESTART;
    installed = ::sigaction (SIGTERM, &action, &previousAction) == 0;
    return installed;
}

void uninstallQuitRequestSignal()
{
    if (! installed)
        return;
    ::sigaction (SIGTERM, &previousAction, nullptr);
    installed = false;
}

bool takeQuitRequest() noexcept
{
    // exchange clears the flag, so one signal is reported only once.
    return requested.exchange (false);
}
}
