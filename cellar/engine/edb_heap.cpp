/*
 * Routes all engine allocations through calloc and free, reporting out of memory to the current
 * context whenever a block is null. A test hook arms two counters that each allocation consults
 * before calling calloc.
 */
#include "cellar/engine/edb_heap.h"

#include <atomic>
#include <cstdlib>
#include "cellar/engine/edb_rt.h"

namespace
{
std::atomic<int> failSkip { 0 };
std::atomic<int> failCount { 0 };

bool injectedFailure() noexcept
{
    if (failCount.load (std::memory_order_relaxed) <= 0)
        return false;
    // Skips are used up before failures. For example, (2, 1) lets two allocations succeed, fails
    // the third, and then lets every later one succeed.
    if (failSkip.load (std::memory_order_relaxed) > 0)
    {
        failSkip.fetch_sub (1, std::memory_order_relaxed);
        return false;
    }
    failCount.fetch_sub (1, std::memory_order_relaxed);
    return true;
}
}

void* edb_heap_Alloc (size_t size) noexcept
{
    // A size of 0 becomes 1, so a null return always means failure.
    void* block = injectedFailure() ? nullptr : std::calloc (1, size == 0 ? 1 : size);
    if (block == nullptr)
        edb_rt_OutOfMemory (edb_rt_CurrentContext());
    return block;
}

void edb_heap_Free (void* block) noexcept
{
    std::free (block);
}

void edb_heap_FailAllocations (int skip, int count) noexcept
{
    failSkip.store (skip);
    failCount.store (count);
}
