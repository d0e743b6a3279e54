#pragma once
#include <atomic>

/*  The facade test program replaces the global operator new (CallbackAllocations.cpp): while a
    thread has set `countOnThisThread`, every allocation it makes adds one to `allocations`.
    Only that thread counts, so the decks' reader threads decoding meanwhile do not.  */
namespace callbackalloc
{
extern thread_local bool countOnThisThread;
extern std::atomic<long> allocations;
}
