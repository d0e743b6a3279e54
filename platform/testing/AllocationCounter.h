#pragma once
#include <atomic>

/*  A test program that links tv_alloccount has its global operator new replaced by one that
    counts: while `counting` is set, every allocation of any thread adds one to `allocations`;
    while a thread has set `countOnThisThread`, its own allocations do (so reader threads that
    decode meanwhile are left out). Tests of real-time paths set one of them around the work
    that must not allocate.  */
namespace alloccount
{
extern std::atomic<bool> counting;
extern thread_local bool countOnThisThread;
extern std::atomic<long> allocations;
} // namespace alloccount
