/*
 * Replaces the global operator new and delete with malloc-backed versions that first call count(),
 * so tests can total allocations while the flags declared in the header are set.
 */
#include "platform/testing/AllocationCounter.h"
#include <cstdlib>
#include <new>

namespace alloccount
{
std::atomic<bool> counting { false };
thread_local bool countOnThisThread = false;
std::atomic<long> allocations { 0 };
} // namespace alloccount

namespace
{
void count() noexcept
{
    // A thread's own flag counts even while the global flag is off.
    if (alloccount::countOnThisThread || alloccount::counting.load (std::memory_order_relaxed))
        alloccount::allocations.fetch_add (1, std::memory_order_relaxed);
}

void* allocate (std::size_t size)
{
    count();
    // A zero-byte request still gets a distinct block by asking malloc for one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    count();
    const auto a = (std::size_t) align;
    // aligned_alloc takes a size that is a multiple of the alignment, so 10 bytes at alignment 16
    // become 16.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    count();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    count();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t align) { return allocateAligned (size, align); }
void* operator new[] (std::size_t size, std::align_val_t align) { return allocateAligned (size, align); }
// Every delete variant frees with free, matching the malloc and aligned_alloc calls above.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
