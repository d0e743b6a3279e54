#include "engine/playengine/tests/DeckFixtures.h"
#include "engine/playengine/BpmSync.h"
#include "engine/playengine/QuantizedBpm.h"
#include "engine/playengine/SyncComponents.h"
#include <atomic>
#include <cstdlib>
#include <new>

// Counts the allocations of the thread that asks for it; every other thread (decode threads,
// the deck threads) allocates as it likes.
namespace
{
thread_local bool countingHere = false;
std::atomic<long> counted { 0 };

void* allocate (std::size_t n)
{
    if (countingHere)
        counted.fetch_add (1);
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* allocateAligned (std::size_t n, std::size_t a)
{
    if (countingHere)
        counted.fetch_add (1);
    void* p = nullptr;
    if (posix_memalign (&p, std::max<std::size_t> (a, sizeof (void*)), n == 0 ? 1 : n) != 0)
        throw std::bad_alloc();
    return p;
}
}

void* operator new (std::size_t n) { return allocate (n); }
void* operator new[] (std::size_t n) { return allocate (n); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateAligned (n, (std::size_t) a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateAligned (n, (std::size_t) a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

using namespace decktest;

TEST (RenderAllocation, AThousandBlocksOfTwoSyncedLoopingDecksAllocateNothing)
{
    tvtest::TempFolder dir;
    auto a = makeDeck (0), b = makeDeck (1);
    std::vector<playengine::Player*> players { a.get(), b.get() };
    playengine::QuantizedBpm quantized (players);
    playengine::SyncComponents sync (players, &quantized);

    std::vector<db::BeatGridEntry> ga, gb;
    loadAndWait (*a, writeClicks (dir, "a.wav", 124.0, 0, 6.0, &ga), ga);
    loadAndWait (*b, writeClicks (dir, "b.wav", 120.0, 0, 6.0, &gb), gb);
    a->setMetronomeLevel (2);
    a->setTempo (6.0f, true);
    a->play (false);
    a->setAutoBeatLoop ({ 1, 1 });
    b->setMasterTempo (false);
    b->setTempo (-3.0f, true);
    sync.bpmSync->setSync (1, true);
    sync.bpmSync->syncStart (1, true);

    EngineFrame out[BLOCK];
    auto block = [&] {
        a->render (out, BLOCK, BLOCK);
        b->render (out, BLOCK, BLOCK);
        sync.bpmSync->update();
    };
    for (int i = 0; i < 20; ++i) // loading settles, sync takes hold
        block();
    ASSERT_TRUE (a->isLooping (false));
    ASSERT_TRUE (b->isPlaying());

    counted = 0;
    countingHere = true;
    for (int i = 0; i < 1000; ++i)
        block();
    countingHere = false;
    EXPECT_EQ (counted.load(), 0);

    // The counter does see allocations on this thread.
    countingHere = true;
    auto* probe = new std::vector<int> (10);
    countingHere = false;
    delete probe;
    EXPECT_GT (counted.load(), 0);
}
