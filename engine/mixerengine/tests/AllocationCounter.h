#pragma once
#include <atomic>

/*  The mixer test program replaces the global operator new (AllocationCounter.cpp): while
    `counting` is set, every allocation of any thread adds one to `allocations`. Tests of
    real-time paths set it around the work that must not allocate.  */
namespace alloccount
{
extern std::atomic<bool> counting;
extern std::atomic<long> allocations;
} // namespace alloccount
