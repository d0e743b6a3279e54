#include "pulsekit/Wide.h"

#include <atomic>

namespace
{
bool processorHasAvx2() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    // The check includes the system's support for the wide registers (XSAVE state).
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}

std::atomic<bool>& switchedOn()
{
    static std::atomic<bool> on { true };
    return on;
}
} // namespace

bool wide::enabled() noexcept
{
    static const bool available = processorHasAvx2();
    return available && switchedOn().load (std::memory_order_relaxed);
}

bool wide::setEnabled (bool on) noexcept
{
    return switchedOn().exchange (on, std::memory_order_relaxed);
}
