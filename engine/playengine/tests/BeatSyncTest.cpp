#include "engine/playengine/tests/DeckFixtures.h"
#include "engine/playengine/BpmSync.h"
#include "engine/playengine/QuantizedBpm.h"
#include "engine/playengine/SyncComponents.h"
#include "engine/playengine/TBeatSync.h"

using namespace decktest;
using playengine::Player;

namespace
{
class BeatSync : public ::testing::Test
{
protected:
    void SetUp() override
    {
        decks.push_back (makeDeck (0));
        decks.push_back (makeDeck (1));
        players = { decks[0].get(), decks[1].get() };
        quantized = std::make_unique<playengine::QuantizedBpm> (players);
        sync = std::make_unique<playengine::SyncComponents> (players, quantized.get());
    }
    void TearDown() override
    {
        sync.reset();
        quantized.reset();
    }
    // One device block: both decks render, then beat sync updates.
    void blocks (int n)
    {
        EngineFrame out[BLOCK];
        for (int i = 0; i < n; ++i)
        {
            for (auto* p : players)
                p->render (out, BLOCK, BLOCK);
            sync->bpmSync->update();
        }
    }
    // Where the deck stands within its beat, in ms of its own tempo from the last beat.
    static double beatPhaseMs (Player& p, const std::vector<db::BeatGridEntry>& grid)
    {
        const double ms = p.getPosition() * 1000.0 / RATE;
        double last = grid.front().time;
        for (const auto& b : grid)
            if (b.time <= ms)
                last = b.time;
        return ms - last;
    }

    tvtest::TempFolder dir;
    std::vector<std::unique_ptr<Player>> decks;
    std::vector<Player*> players;
    std::unique_ptr<playengine::QuantizedBpm> quantized;
    std::unique_ptr<playengine::SyncComponents> sync;
};
}

TEST_F (BeatSync, TheFirstDeckThatPlaysBecomesMasterAndKeepsTheRole)
{
    std::vector<db::BeatGridEntry> g0, g1;
    loadAndWait (*decks[0], writeClicks (dir, "a.wav", 128.0, 50, 8.0, &g0), g0);
    loadAndWait (*decks[1], writeClicks (dir, "b.wav", 100.0, 80, 8.0, &g1), g1);
    blocks (2);
    EXPECT_EQ (sync->bpmSync->getSyncMaster(), -1);

    decks[1]->play (false);
    blocks (2);
    EXPECT_EQ (sync->bpmSync->getSyncMaster(), 1);
    decks[0]->play (false);
    blocks (2);
    EXPECT_EQ (sync->bpmSync->getSyncMaster(), 1);
    decks[1]->pause();
    blocks (1);
    EXPECT_EQ (sync->bpmSync->getSyncMaster(), 0);

    // A master at 128.00 BPM and a slave whose grid says 100.00: the slave runs at 1.28.
    decks[1]->play (false);
    ASSERT_TRUE (sync->bpmSync->setSync (1, true));
    blocks (3);
    EXPECT_FALSE (sync->bpmSync->isSyncSettled (1));
    EXPECT_NEAR (sync->bpmSync->getSyncRatio (1), 1.28f, 1e-4f);
    EXPECT_NEAR (decks[1]->getSpeedRatio (false), 1.28f, 1e-4f);
    EXPECT_NEAR (quantized->getBpm (1, true, false), 12800.0f, 1.0f);

    // Sync off: the deck goes back to the tempo its fader had while synced.
    ASSERT_TRUE (sync->bpmSync->setSync (1, false));
    blocks (2);
    EXPECT_TRUE (sync->bpmSync->isSyncSettled (1));
    EXPECT_NEAR (decks[1]->getSpeedRatio (false), 1.0f, 1e-5f);
    EXPECT_FALSE (sync->bpmSync->setSync (2, true));

    // The master's track unloaded and no other deck playing: no master.
    decks[1]->pause();
    blocks (1);
    ASSERT_EQ (sync->bpmSync->getSyncMaster(), 0);
    decks[0]->unload();
    ASSERT_TRUE (tvtest::waitUntil ([&] { return ! decks[0]->isLoading(); }));
    blocks (2);
    EXPECT_EQ (sync->bpmSync->getSyncMaster(), -1);
}

TEST_F (BeatSync, ASlaveBeyondTwiceItsTempoIsClampedAtRatioTwo)
{
    std::vector<db::BeatGridEntry> g0, g1;
    loadAndWait (*decks[0], writeClicks (dir, "a.wav", 210.0, 0, 6.0, &g0), g0);
    loadAndWait (*decks[1], writeClicks (dir, "b.wav", 100.0, 0, 6.0, &g1), g1);
    decks[0]->play (false);
    blocks (2);
    sync->bpmSync->setSync (1, true);
    decks[1]->play (false);
    blocks (3);
    EXPECT_TRUE (sync->bpmSync->isSyncClamped (1));
    EXPECT_EQ (sync->bpmSync->getSyncState (1), playengine::SYNC_STATE_SLAVE_LIMIT);
    EXPECT_FLOAT_EQ (sync->bpmSync->getSyncRatio (1), 2.0f);
}

TEST_F (BeatSync, ASyncedStartConvergesToTheMastersTempoAndPhase)
{
    std::vector<db::BeatGridEntry> g0, g1;
    loadAndWait (*decks[0], writeClicks (dir, "master.wav", 124.0, 40, 9.0, &g0), g0);
    loadAndWait (*decks[1], writeClicks (dir, "slave.wav", 118.0, 310, 9.0, &g1), g1);
    decks[0]->play (false);
    blocks (40); // the master has moved into the track
    decks[1]->setPositionLocked (RATE); // anywhere within a beat
    ASSERT_TRUE (waitReady (*decks[1]));

    ASSERT_TRUE (sync->bpmSync->setSync (1, true));
    blocks (2);
    sync->bpmSync->syncStart (1, true);
    blocks (1);
    ASSERT_TRUE (decks[1]->isPlaying());

    // Four beats at 124 BPM.
    const int fourBeats = (int) (4 * 60.0 / 124.0 * RATE / BLOCK) + 1;
    blocks (fourBeats);
    EXPECT_NEAR (decks[1]->getSpeedRatio (true), 124.0f / 118.0f, 1e-3f);

    // Phase in ms of master time: the slave's offset into its beat scaled to the master's beat.
    const double masterPhase = beatPhaseMs (*decks[0], g0);
    const double slavePhase = beatPhaseMs (*decks[1], g1) * (118.0 / 124.0);
    const double beat = 60000.0 / 124.0;
    double error = std::fmod (std::abs (masterPhase - slavePhase), beat);
    error = std::min (error, beat - error);
    EXPECT_LT (error, 5.0) << "master " << masterPhase << " ms, slave " << slavePhase << " ms";
}

TEST (BeatSyncJump, TheFourHalvesOfTheAlignment)
{
    using BP = playengine::TBeatSync::BeatPhase;
    // Master and slave at speed 1 with 1000-sample beats; the distances are to the next beat,
    // so the slave must end as far into its beat as the master is into its own.
    struct Case { int dm, ds; int jump; };
    for (const auto& c : { Case { 800, 700, -100 }, Case { 700, 800, 100 }, Case { 800, 300, 500 }, Case { 300, 800, -500 },
                           Case { 300, 200, -100 }, Case { 200, 300, 100 }, Case { 500, 500, 0 } })
    {
        const BP m { c.dm, 1000, 500 }, s { c.ds, 1000, 500 };
        EXPECT_EQ (playengine::TBeatSync::computeJump (m, s, 1.0f, 1.0f), c.jump) << c.dm << " " << c.ds;
    }
    // A slave at half speed: 1000 samples into its beat is 2000 master samples; it goes back to
    // 100 samples (200 at the master's speed) into the beat.
    EXPECT_EQ (playengine::TBeatSync::computeJump ({ 800, 1000, 500 }, { 1000, 2000, 1000 }, 1.0f, 0.5f), -900);
}
