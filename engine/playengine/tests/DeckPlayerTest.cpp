#include "engine/playengine/tests/DeckFixtures.h"
#include "engine/playengine/BeatGridLookup.h"
#include <atomic>
#include <chrono>
#include <thread>

using namespace decktest;
using playengine::Player;

namespace
{
class DeckPlayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        deck = makeDeck();
        ramp = writeRamp (dir, "ramp.wav", 10.0);
    }
    tvtest::TempFolder dir;
    std::string ramp;
    std::unique_ptr<Player> deck;
};
}

TEST (DeckBeatGrid, LookupsByTime)
{
    const auto beats = makeGrid (120.0, 1000, 3); // 1000, 1500, 2000 ms
    common::BeatPositionControl grid ((int) beats.size(), beats.data());
    struct Case { int64_t ms; int nearest, atOrAfter, before; };
    for (const auto& c : { Case { 0, 0, 0, 0 }, Case { 1240, 0, 1, 0 }, Case { 1250, 1, 1, 0 }, Case { 1500, 1, 1, 0 },
                           Case { 1501, 1, 2, 1 }, Case { 1760, 2, 2, 1 }, Case { 2500, 2, 2, 2 } })
    {
        EXPECT_EQ (playengine::BeatGridLookup::nearest (grid, c.ms), c.nearest) << c.ms;
        EXPECT_EQ (playengine::BeatGridLookup::atOrAfter (grid, c.ms), c.atOrAfter) << c.ms;
        EXPECT_EQ (playengine::BeatGridLookup::before (grid, c.ms), c.before) << c.ms;
    }
    common::BeatPositionControl empty (0, nullptr);
    EXPECT_EQ (playengine::BeatGridLookup::nearest (empty, 10), -1);
}

TEST_F (DeckPlayer, PlayPauseAndTempoMoveThePositionByTheRenderedFrames)
{
    loadAndWait (*deck, ramp);
    EXPECT_EQ (deck->getPosition(), 0u);
    EXPECT_EQ (deck->getTotalFrames(), (uint32_t) (10 * RATE));

    renderBlocks (*deck, 4); // paused: speed 0
    EXPECT_EQ (deck->getPosition(), 0u);

    deck->play (false);
    std::vector<EngineFrame> out;
    renderBlocks (*deck, 10, &out);
    EXPECT_EQ (deck->getPosition(), 10u * BLOCK);
    for (int i = 0; i < 10 * BLOCK; i += 97)
        ASSERT_EQ (rampIndex (out[(size_t) i].v[0]), (i + LEAD) % 16384) << "output frame " << i;

    deck->pause();
    renderBlocks (*deck, 5);
    EXPECT_EQ (deck->getPosition(), 10u * BLOCK);

    // Tempo +6 %: 1.06 frames per output frame once the speed glide has settled.
    deck->setTempo (6.0f, true);
    deck->play (false);
    renderBlocks (*deck, 4);
    const uint32_t before = deck->getPosition();
    renderBlocks (*deck, 20);
    EXPECT_NEAR ((double) (deck->getPosition() - before), 20 * BLOCK * 1.06, 2.0);

    // Tempo is clamped to -100..100.
    deck->setTempo (150.0f, false);
    EXPECT_EQ (deck->getTempo(), 100.0f);
    deck->setTempo (-120.0f, false);
    EXPECT_EQ (deck->getTempo(), -100.0f);
}

TEST_F (DeckPlayer, ReverseJogAndBendFollowTheSpeedModel)
{
    loadAndWait (*deck, ramp);
    deck->setPositionLocked (100000);
    ASSERT_TRUE (waitReady (*deck));
    deck->setReverse (true);
    deck->play (false);
    renderBlocks (*deck, 10);
    EXPECT_EQ (deck->getPosition(), 100000u - 10u * BLOCK);

    // A jog ring speed of 10 is clamped to 4: a bend of 24 % backwards.
    deck->setJogRingSpeed (10.0f);
    EXPECT_EQ (deck->getJogRingSpeed(), 4.0f);
    EXPECT_EQ (deck->getBend(), -24.0f);
    deck->setReverse (false);
    deck->setJogRingSpeed (10.0f);
    EXPECT_EQ (deck->getBend(), 24.0f);
    renderBlocks (*deck, 4);
    const uint32_t at = deck->getPosition();
    renderBlocks (*deck, 10);
    EXPECT_NEAR ((double) (deck->getPosition() - at), 10 * BLOCK * 1.24, 2.0);

    // The ring unclamped in sync: 10 x 6 reaches the bend limit.
    deck->jogRingInSync (10.0f, 1.0f);
    EXPECT_EQ (deck->getBend(), 42.0f);

    // A touched platter in jog mode 0 drives the speed: the jog speed replaces the transport.
    deck->setJogRingSpeed (0.0f);
    deck->pause();
    deck->touchJog (true);
    deck->setJogSpeed (2.0f);
    renderBlocks (*deck, 4);
    const uint32_t scratchStart = deck->getPosition();
    renderBlocks (*deck, 10);
    EXPECT_NEAR ((double) (deck->getPosition() - scratchStart), 10 * BLOCK * 2.0, 2.0);
    deck->touchJog (false);
    renderBlocks (*deck, 4);
    const uint32_t released = deck->getPosition();
    renderBlocks (*deck, 4);
    EXPECT_EQ (deck->getPosition(), released); // paused again once released
}

TEST_F (DeckPlayer, ASyncRatioMovesOnlyAPlayingDeck)
{
    loadAndWait (*deck, ramp);
    deck->setTempoFromFader (false);
    deck->setSyncRatio (1.25f);
    renderBlocks (*deck, 4);
    EXPECT_EQ (deck->getPosition(), 0u);
    EXPECT_NEAR (deck->getSpeedRatio (false), 1.25f, 1e-6f);
    deck->play (false);
    deck->setSyncRatio (1.25f);
    renderBlocks (*deck, 4);
    const uint32_t at = deck->getPosition();
    renderBlocks (*deck, 10);
    EXPECT_NEAR ((double) (deck->getPosition() - at), 10 * BLOCK * 1.25, 2.0);
}

TEST_F (DeckPlayer, SkipPlayJumpsByTheTableSteps)
{
    loadAndWait (*deck, ramp);
    deck->setPositionLocked (20000);
    ASSERT_TRUE (waitReady (*deck));

    // Backwards from 20000 with row 1: the first jump lands before 0, so the deck stops at 0.
    deck->startSearch (1, 1);
    EXPECT_EQ (deck->getPosition(), 0u);
    deck->stopSearch();

    // Row 3 forwards at 44100 Hz: play 5865 frames, then jump 111705 frames.
    deck->setPositionLocked (1000);
    ASSERT_TRUE (waitReady (*deck));
    deck->startSearch (0, 3);
    EXPECT_EQ (deck->getPosition(), 1000u + 111705u);
    // The next jump comes on the first block that starts at or past 112705 + 5865, from that
    // block's start.
    ASSERT_TRUE (waitReady (*deck));
    const uint32_t due = 1000u + 111705u + 5865u;
    bool jumped = false;
    for (int b = 0; b < 20 && ! jumped; ++b)
    {
        const uint32_t before = deck->getPosition();
        renderBlocks (*deck, 1);
        if (deck->getPosition() > before + 100000u)
        {
            jumped = true;
            EXPECT_GE (before, due);
            EXPECT_LT (before, due + BLOCK);
            EXPECT_EQ (deck->getPosition(), before + 111705u + BLOCK);
        }
    }
    EXPECT_TRUE (jumped);

    // A row outside 0..6 is refused; after the stop a paused deck stands still.
    deck->stopSearch();
    EXPECT_FALSE (deck->isSearching());
    deck->startSearch (0, 9);
    EXPECT_FALSE (deck->isSearching());
    ASSERT_TRUE (waitReady (*deck));
    renderBlocks (*deck, 2); // the speed glides down to 0
    const uint32_t at = deck->getPosition();
    renderBlocks (*deck, 4);
    EXPECT_EQ (deck->getPosition(), at);
}

TEST_F (DeckPlayer, CueAndHotCueJumpsAreSampleExact)
{
    // 25 s: the ring around frame 0 reaches about 17.6 s, so a cue at 22 s is served by its
    // preload until the decoder has caught up there.
    loadAndWait (*deck, writeRamp (dir, "long.wav", 25.0));
    const int far = 22 * RATE + 123;
    deck->setCueIn (0, 5 * RATE);
    EXPECT_TRUE (deck->isAtBackCue());
    deck->callCue (3, false, true); // an empty slot plays from 0
    EXPECT_EQ (deck->getPosition(), 0u);
    ASSERT_TRUE (waitReady (*deck));

    deck->setCuePosition (2, { {}, far, -1 }, playengine::AUTO_BEAT_NONE);
    EXPECT_EQ (deck->getCue (2).in, far);
    ASSERT_TRUE (tvtest::waitUntil ([&] { return deck->getSlot (2).preloadReady.load(); }));

    deck->play (false);
    std::vector<EngineFrame> out;
    deck->callCue (2, false, true);
    EXPECT_EQ (deck->getCurrentSlot(), 2);
    EXPECT_EQ (deck->getPosition(), (uint32_t) far);
    renderBlocks (*deck, 2, &out);
    EXPECT_EQ (deck->getPosition(), (uint32_t) far + 2 * BLOCK);
    for (int i = 0; i < 2 * BLOCK; ++i)
        ASSERT_EQ (rampIndex (out[(size_t) i].v[0]), (far + LEAD + i) % 16384) << i;

    // The main cue again, then a hot cue registered from it.
    deck->pause();
    deck->callCue (0, false, true);
    EXPECT_EQ (deck->getPosition(), (uint32_t) (5 * RATE));
    EXPECT_TRUE (deck->isAtBackCue());
    deck->registerHotCue (6);
    EXPECT_EQ (deck->getCue (6).in, 5 * RATE);
    deck->registerHotCue (0); // onto the current slot: nothing
    EXPECT_EQ (deck->getCue (0).in, 5 * RATE);
}

TEST_F (DeckPlayer, CueLoopPointsAreCheckedAgainstTheMinimumLoop)
{
    loadAndWait (*deck, ramp);
    // Out 0 counts as unset.
    EXPECT_TRUE (deck->setCuePosition (0, { {}, 1000, 0 }, playengine::AUTO_BEAT_NONE));
    EXPECT_EQ (deck->getCue (0).out, -1);

    // In 0, out 200: the loop becomes 441 frames; with quantize on the slot does not loop.
    EXPECT_TRUE (deck->setCuePosition (5, { {}, 0, 200 }, playengine::AUTO_BEAT_NONE));
    deck->callCue (5, true, false);
    EXPECT_TRUE (deck->isLooping (false));
    EXPECT_EQ (deck->checkAndAdjustLoopOut (0, 200, false), 441);
    deck->exitLoop();
    deck->setQuantize (true);
    deck->callCue (5, true, false);
    EXPECT_FALSE (deck->isLooping (false));
    EXPECT_EQ (deck->checkAndAdjustLoopOut (0, 200, false), -1);

    // setCueOutPosition without an in point is refused.
    deck->setCueOutPosition (7, 5000);
    EXPECT_EQ (deck->getCue (7).out, -1);
}

TEST_F (DeckPlayer, LoadCopiesTheGridAndPlaysTheNewTrackFromItsStart)
{
    const auto sine = writeSine (dir, "sine.wav", 441.0, 3.0);
    {
        auto grid = std::make_unique<std::vector<db::BeatGridEntry>> (makeGrid (120.0, 0, 6));
        deck->load (playengine::LoadRequest (sine, (int) grid->size(), grid->data()));
        grid.reset(); // the caller's array is gone before the deck thread opens the file
    }
    ASSERT_TRUE (waitReady (*deck));
    ASSERT_TRUE (deck->hasBeatGrid());
    EXPECT_EQ (deck->getBeatGrid()->getCount(), 6);
    EXPECT_EQ (deck->findBeatTime (1240, false), 1000u);

    // A playing deck: silent while loading, then the new track from frame 0.
    deck->play (false);
    renderBlocks (*deck, 3);
    deck->unload();
    deck->load (playengine::LoadRequest (ramp, 0, nullptr));
    EXPECT_FALSE (deck->isLoaded());
    std::vector<EngineFrame> silent;
    renderBlocks (*deck, 1, &silent);
    for (const auto& f : silent)
        ASSERT_EQ (f.v[0], 0.0f);
    ASSERT_TRUE (waitReady (*deck));
    EXPECT_EQ (deck->getFilePath(), juce::String (ramp));
    EXPECT_FALSE (deck->hasBeatGrid());
    std::vector<EngineFrame> out;
    renderBlocks (*deck, 1, &out);
    EXPECT_EQ (rampIndex (out[0].v[0]), LEAD);
    EXPECT_EQ (rampIndex (out[BLOCK - 1].v[0]), BLOCK - 1 + LEAD);
    for (int i = 0; i < playengine::CUE_SLOT_COUNT; ++i)
        EXPECT_EQ (deck->getCue (i).in, -1);
}

TEST_F (DeckPlayer, AMissingFileEndsLoadedButSilentAtTheAllOnesPosition)
{
    deck->load (playengine::LoadRequest (dir.file ("missing.wav"), 0, nullptr));
    ASSERT_TRUE (tvtest::waitUntil ([&] { return deck->isLoaded(); }));
    deck->play (false);
    std::vector<EngineFrame> out;
    renderBlocks (*deck, 2, &out);
    for (const auto& f : out)
        ASSERT_EQ (f.v[0], 0.0f);
    EXPECT_EQ (deck->getTotalFrames(), 0u);
    deck->setPosition (0);
    EXPECT_EQ (deck->getPosition(), 0xFFFFFFFFu);
    renderBlocks (*deck, 2); // never ready: the position does not move
    EXPECT_EQ (deck->getPosition(), 0xFFFFFFFFu);
}

TEST_F (DeckPlayer, DestroyingADeckRightAfterALoadWaitsForItsThread)
{
    for (int i = 0; i < 3; ++i)
    {
        auto other = makeDeck (1);
        other->load (playengine::LoadRequest (ramp, 0, nullptr));
        other->load (playengine::LoadRequest (ramp, 0, nullptr));
        EXPECT_TRUE (other->isThreadRunning());
        const auto start = juce::Time::getMillisecondCounter();
        other.reset(); // must neither hang nor leave the thread touching freed members
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u);
    }
}

TEST_F (DeckPlayer, ARateChangeReopensTheLoadedTrack)
{
    auto fresh = std::make_unique<Player> (0); // 48000 Hz until the engine sets its rate
    fresh->changeBufferSize (BLOCK);
    deck->setSampleRate (48000); // nothing loaded: nothing to reopen
    EXPECT_FALSE (deck->isLoading());
    EXPECT_FALSE (deck->isLoaded());
    fresh->load (playengine::LoadRequest (ramp, 0, nullptr));
    ASSERT_TRUE (waitReady (*fresh));
    EXPECT_EQ (fresh->getTotalFrames(), 480000u); // 10 s converted to 48000 Hz
    fresh->setSampleRate (RATE);
    EXPECT_FALSE (fresh->isLoaded());
    ASSERT_TRUE (waitReady (*fresh));
    EXPECT_EQ (fresh->getTotalFrames(), (uint32_t) (10 * RATE));
    fresh->setSampleRate (RATE); // the same rate again reopens nothing
    EXPECT_TRUE (fresh->isLoaded());
}

TEST_F (DeckPlayer, TheMetronomeClicksOnTheBeatWithinTheBlock)
{
    // Silence with beats every 500 ms; a block that ends 100 frames after a beat.
    const auto silence = dir.file ("silence.wav");
    writeWav (silence, 5 * RATE, [] (int) { return 0.0f; });
    const auto grid = makeGrid (120.0, 1000, 8);
    loadAndWait (*deck, silence, grid);
    const uint32_t beatFrame = (uint32_t) (RATE * 1500 * 0.001); // 66150
    const uint32_t start = beatFrame - 412;
    deck->setPositionLocked (start);
    ASSERT_TRUE (waitReady (*deck));
    deck->setMetronomeLevel (2);
    EXPECT_TRUE (deck->isMetronomeOn());
    deck->play (false);
    std::vector<EngineFrame> out;
    renderBlocks (*deck, 1, &out);
    ASSERT_EQ (deck->getPosition(), start + BLOCK);
    for (int i = 0; i < 412; ++i)
        ASSERT_EQ (out[(size_t) i].v[0], 0.0f) << i;
    float loudest = 0.0f;
    for (int i = 412; i < BLOCK; ++i)
        loudest = std::max (loudest, std::abs (out[(size_t) i].v[0]));
    EXPECT_GT (loudest, 0.01f);

    // Level code 3 switches it off: the next beat is silent.
    deck->setMetronomeLevel (3);
    EXPECT_FALSE (deck->isMetronomeOn());
    deck->setPositionLocked (beatFrame + RATE / 2 - 412);
    ASSERT_TRUE (waitReady (*deck));
    out.clear();
    renderBlocks (*deck, 1, &out);
    for (const auto& f : out)
        ASSERT_EQ (f.v[0], 0.0f);
}

TEST_F (DeckPlayer, ANewBeatGridTakesEffectAtTheNextBlock)
{
    loadAndWait (*deck, ramp);
    EXPECT_FALSE (deck->hasBeatGrid());
    EXPECT_EQ (deck->beatBpmNearest (0), 0);
    const auto grid = makeGrid (126.0, 200, 10);
    deck->setTrackBeatInfo ((int) grid.size(), grid.data());
    EXPECT_FALSE (deck->hasBeatGrid()); // pending until a block commits it
    renderBlocks (*deck, 1);
    ASSERT_TRUE (deck->hasBeatGrid());
    EXPECT_EQ (deck->beatBpmNearest (deck->positionMs()), 12600);
    EXPECT_EQ (deck->findBeatTime (0, true), 200u);
}

TEST_F (DeckPlayer, LoadsAndUnloadsWhileTheAudioThreadRendersEndOnTheLastTrack)
{
    const auto sine = writeSine (dir, "sine.wav", 441.0, 2.0);
    deck->play (false);
    std::atomic<bool> stop { false };
    std::atomic<int> rendered { 0 };
    std::thread audio ([&] {
        EngineFrame block[BLOCK];
        while (! stop)
        {
            deck->render (block, BLOCK, BLOCK);
            ++rendered;
            std::this_thread::sleep_for (std::chrono::milliseconds (1)); // a device block every ms
        }
    });
    for (int i = 0; i < 12; ++i)
    {
        deck->load (playengine::LoadRequest (i % 2 == 0 ? sine : ramp, 0, nullptr));
        if (i % 3 == 2)
            deck->unload();
        juce::Thread::sleep (i % 4);
    }
    deck->load (playengine::LoadRequest (ramp, 0, nullptr));
    ASSERT_TRUE (tvtest::waitUntil ([&] { return deck->isLoaded(); }));
    const int before = rendered.load();
    ASSERT_TRUE (tvtest::waitUntil ([&] { return rendered.load() > before + 20; })); // the render never stalled
    stop = true;
    audio.join();
    EXPECT_EQ (deck->getFilePath(), juce::String (ramp));
    EXPECT_EQ (deck->getTotalFrames(), (uint32_t) (10 * RATE));
}
