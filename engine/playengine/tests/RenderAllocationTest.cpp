/*
 * Checks that once two decks are loaded, rendering them for a thousand blocks allocates no heap
 * memory while deck a loops with its metronome on and deck b is tempo-synced to it. The counter
 * counts only while countOnThisThread is set on the rendering thread, so the loads' decode threads
 * stay out of the count. The final probe allocation shows the counter is live, so a zero is a real
 * result.
 */
#include "engine/playengine/tests/DeckFixtures.h"
#include "engine/playengine/BpmSync.h"
#include "engine/playengine/QuantizedBpm.h"
#include "engine/playengine/SyncComponents.h"
#include "platform/testing/AllocationCounter.h"
#include <atomic>

// Only the thread that renders counts its allocations; the decode and deck threads allocate as
// they like (platform/testing/AllocationCounter.h).
using alloccount::allocations;
using alloccount::countOnThisThread;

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
    // These warm-up blocks run uncounted so that work done while loading settles and sync takes
    // hold falls outside the measured window; the asserts below confirm the looping and playing
    // states the measured blocks depend on.
    for (int i = 0; i < 20; ++i) // loading settles, sync takes hold
        block();
    ASSERT_TRUE (a->isLooping (false));
    ASSERT_TRUE (b->isPlaying());

    // The counter is reset and switched on only around the measured loop, so any allocation in
    // render or update during those 1000 blocks makes the count non-zero.
    allocations = 0;
    countOnThisThread = true;
    for (int i = 0; i < 1000; ++i)
        block();
    countOnThisThread = false;
    EXPECT_EQ (allocations.load(), 0);

    // The counter does see allocations on this thread.
    countOnThisThread = true;
    auto* probe = new std::vector<int> (10);
    countOnThisThread = false;
    delete probe;
    EXPECT_GT (allocations.load(), 0);
}
