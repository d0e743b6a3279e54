#include "engine/playengine/tests/DeckFixtures.h"
#include "engine/playengine/ILooper.h"
#include "engine/playengine/LoopCutter.h"

using namespace decktest;
using playengine::AutoBeatLength;
using playengine::Player;

namespace
{
struct RecordingLooper : playengine::ILooper
{
    bool setCutAppliedLoop (int in, int out, int slot) override
    {
        calls.push_back ({ in, out, slot });
        return accept;
    }
    struct Call { int in, out, slot; };
    std::vector<Call> calls;
    bool accept = true;
};

// The largest step between neighbouring frames of the left lane.
float largestStep (const std::vector<EngineFrame>& out, size_t from = 1)
{
    float m = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < out.size(); ++i)
        m = std::max (m, std::abs (out[i].v[0] - out[i - 1].v[0]));
    return m;
}

class DeckLoops : public ::testing::Test
{
protected:
    void SetUp() override { deck = makeDeck(); }
    tvtest::TempFolder dir;
    std::unique_ptr<Player> deck;
};
}

TEST (LoopCutterRatio, HalvingAndDoublingScaleTheFirstLength)
{
    RecordingLooper looper;
    playengine::LoopCutter cutter (looper);
    cutter.setLoop (1000, 1000 + 22050, 0, true);
    EXPECT_TRUE (cutter.doDouble());
    EXPECT_TRUE (cutter.doDouble());
    EXPECT_TRUE (cutter.doCutter());
    EXPECT_EQ (cutter.getNumerator(), 2);
    EXPECT_EQ (cutter.getDenominator(), 1);
    ASSERT_EQ (looper.calls.size(), 3u);
    EXPECT_EQ (looper.calls.back().in, 1000);
    EXPECT_EQ (looper.calls.back().out, 1000 + 44100);

    // 441 frames halved asks for 220 (220.5 to even); a refused cut keeps the ratio.
    cutter.setLoop (0, 441, 0, true);
    looper.accept = false;
    EXPECT_FALSE (cutter.doCutter());
    EXPECT_EQ (looper.calls.back().out, 220);
    EXPECT_EQ (cutter.getDenominator(), 1);

    // No loop: refused before the deck is asked.
    const auto calls = looper.calls.size();
    cutter.setLoop (-1, -1, 0, true);
    EXPECT_FALSE (cutter.doDouble());
    EXPECT_EQ (looper.calls.size(), calls);

    uint32_t num = 0, den = 0;
    playengine::LoopCutter::multiplyRatio (1, 2, 2, 1, num, den);
    EXPECT_EQ (num, 1u);
    EXPECT_EQ (den, 1u);
    playengine::LoopCutter::multiplyRatio (3, 4, 2, 1, num, den);
    EXPECT_EQ (num, 3u);
    EXPECT_EQ (den, 2u);
}

TEST_F (DeckLoops, AutoBeatLoopWrapsWithoutAClick)
{
    // 882 Hz: 50 frames a period, so a 22050-frame loop holds whole periods.
    loadAndWait (*deck, writeSine (dir, "sine.wav", 882.0, 10.0));
    deck->setPositionLocked (10000);
    ASSERT_TRUE (waitReady (*deck));
    deck->play (false);
    renderBlocks (*deck, 2);
    const uint32_t start = deck->getPosition();
    ASSERT_TRUE (deck->setAutoBeatLoop ({ 1, 1 })); // no grid: 120 BPM, 22050 frames
    EXPECT_TRUE (deck->isLooping (false));
    EXPECT_EQ (deck->getCue (0).in, (int) start);
    EXPECT_EQ (deck->getCue (0).out, (int) start + 22050);

    std::vector<EngineFrame> out;
    renderBlocks (*deck, 120, &out); // about 2.8 loop lengths
    EXPECT_GE (deck->getPosition(), start);
    EXPECT_LT (deck->getPosition(), start + 22050);
    // A sine of 0.5 at 882 Hz moves at most 0.5 x 2 pi x 882 / 44100 = 0.063 per frame.
    EXPECT_LT (largestStep (out), 0.08f);

    deck->exitLoop();
    EXPECT_FALSE (deck->isLooping (true));
    renderBlocks (*deck, 60);
    EXPECT_GT (deck->getPosition(), start + 22050);
}

TEST_F (DeckLoops, HalveAndDoubleKeepTheLoopStart)
{
    loadAndWait (*deck, writeSine (dir, "sine.wav", 882.0, 10.0));
    deck->setPositionLocked (30000);
    ASSERT_TRUE (deck->setAutoBeatLoop ({ 1, 1 }));
    ASSERT_EQ (deck->getCue (0).in, 30000);
    EXPECT_TRUE (deck->doLoopCutter());
    EXPECT_EQ (deck->getCue (0).in, 30000);
    EXPECT_EQ (deck->getCue (0).out, 30000 + 11025);
    EXPECT_TRUE (deck->doLoopDouble());
    EXPECT_TRUE (deck->doLoopDouble());
    EXPECT_EQ (deck->getCue (0).in, 30000);
    EXPECT_EQ (deck->getCue (0).out, 30000 + 44100);
    EXPECT_TRUE (deck->isLooping (false));

    // The loop plays inside its new bounds.
    ASSERT_TRUE (waitReady (*deck));
    deck->play (false);
    renderBlocks (*deck, 200);
    EXPECT_GE (deck->getPosition(), 30000u);
    EXPECT_LT (deck->getPosition(), 30000u + 44100u);

    deck->exitLoop();
    EXPECT_FALSE (deck->doLoopDouble()); // only while looping
}

TEST_F (DeckLoops, PlainAutoBeatLoopLengthsAndWidthChanges)
{
    loadAndWait (*deck, writeSine (dir, "sine.wav", 882.0, 10.0));
    deck->setPositionLocked (50000);
    // 1/64 beat at 120 BPM is 344 frames by the tempo, raised to the 440-frame minimum.
    ASSERT_TRUE (deck->setAutoBeatLoop ({ 1, 64 }));
    EXPECT_EQ (deck->getCue (0).out - deck->getCue (0).in, 440);
    deck->exitLoop();

    // 4/255 only stores the length.
    EXPECT_FALSE (deck->setAutoBeatLoop ({ 4, 255 }));
    EXPECT_EQ (deck->getAutoBeatLength().numerator, 4);
    EXPECT_FALSE (deck->isLooping (true));

    // Shrinking 4 beats to 1 with the position in the third beat wraps it into the new beat.
    deck->setPositionLocked (50000);
    ASSERT_TRUE (deck->setAutoBeatLoop ({ 4, 1 }));
    EXPECT_EQ (deck->getCue (0).out, 50000 + 4 * 22050);
    deck->setPositionLocked (50000 + 2 * 22050 + 1234);
    ASSERT_TRUE (deck->setAutoBeatLoop ({ 1, 1 }));
    EXPECT_EQ (deck->getCue (0).out, 50000 + 22050);
    EXPECT_EQ (deck->getPosition(), 50000u + 1234u);
}

TEST_F (DeckLoops, QuantizedAutoBeatLoopStartsOnTheGrid)
{
    std::vector<db::BeatGridEntry> grid;
    const auto clicks = writeClicks (dir, "clicks.wav", 120.0, 100, 10.0, &grid);
    loadAndWait (*deck, clicks, grid);
    deck->setQuantize (true);

    // Paused 230 ms past the beat at 2100 ms: the loop starts on that beat.
    deck->setPositionLocked ((uint32_t) (2.33 * RATE));
    ASSERT_TRUE (deck->setAutoBeatLoop ({ 2, 1 }));
    EXPECT_EQ (deck->getCue (0).in, (int) (2100 * 44.1f));
    EXPECT_EQ (deck->getCue (0).out, (int) (3100 * 44.1f));
    EXPECT_EQ (deck->getPosition(), (uint32_t) (2100 * 44.1f));
    deck->exitLoop();

    // Playing just before a beat: the start is held until the position reaches it.
    deck->setPositionLocked ((uint32_t) (4.05 * RATE));
    ASSERT_TRUE (waitReady (*deck));
    deck->play (false);
    ASSERT_TRUE (deck->setAutoBeatLoop ({ 1, 1 }));
    EXPECT_EQ (deck->getCue (0).in, (int) (4100 * 44.1f));
    EXPECT_TRUE (deck->isLooping (true));   // counting the pending start
    EXPECT_FALSE (deck->isLooping (false)); // not yet wrapping
    renderBlocks (*deck, 10);
    EXPECT_TRUE (deck->isLooping (false));
    renderBlocks (*deck, 100);
    EXPECT_GE (deck->getPosition(), (uint32_t) (4100 * 44.1f));
    EXPECT_LT (deck->getPosition(), (uint32_t) (4600 * 44.1f));

    // Each wrap lands on the beat: the clicks come exactly one loop length apart.
    std::vector<EngineFrame> out;
    renderBlocks (*deck, 100, &out);
    std::vector<size_t> onsets;
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i].v[0] > 0.5f && out[i - 1].v[0] < 0.5f)
            onsets.push_back (i);
    ASSERT_GE (onsets.size(), 2u);
    const auto loopLength = (size_t) (deck->getCue (0).out - deck->getCue (0).in);
    for (size_t k = 1; k < onsets.size(); ++k)
        EXPECT_NEAR ((double) (onsets[k] - onsets[k - 1]), (double) loopLength, 1.0);
}

TEST_F (DeckLoops, ClearingAHotCueLoopKeepsTheLoopInTheMainCue)
{
    loadAndWait (*deck, writeSine (dir, "sine.wav", 882.0, 10.0));
    ASSERT_TRUE (deck->setCuePosition (4, { {}, 20000, 42050 }, playengine::AUTO_BEAT_NONE));
    deck->callCue (4, true, true);
    EXPECT_EQ (deck->getCurrentSlot(), 4);
    EXPECT_TRUE (deck->isLooping (false));
    EXPECT_EQ (deck->getCue (0).in, 20000); // copied into the main cue
    EXPECT_EQ (deck->getCue (0).out, 42050);

    deck->setCueIn (4, playengine::CueSlot::NO_POINT);
    EXPECT_EQ (deck->getCurrentSlot(), 0);
    EXPECT_EQ (deck->getCue (4).in, -1);
    EXPECT_TRUE (deck->isLooping (false));
}

TEST_F (DeckLoops, MovingTheLoopOutChecksItAndResetsTheCutter)
{
    loadAndWait (*deck, writeSine (dir, "sine.wav", 882.0, 10.0));
    deck->setPositionLocked (10000);
    ASSERT_TRUE (deck->setAutoBeatLoop ({ 1, 1 }));
    ASSERT_TRUE (deck->doLoopDouble());
    EXPECT_EQ (deck->getLoopCutter().getNumerator(), 2);

    deck->moveLoopOut (10000 + 300); // too short: raised to 441 frames
    EXPECT_EQ (deck->getCue (0).out, 10000 + 441);
    EXPECT_EQ (deck->getLoopCutter().getNumerator(), 1);
    EXPECT_EQ (deck->getLoopCutter().getOut(), 10000 + 441);
    EXPECT_FALSE (deck->isLooping (true) && deck->getActiveLooper()->isRunning (false));

    deck->moveLoopOut (5000); // not after the in point
    EXPECT_EQ (deck->getCue (0).out, 10000 + 441);

    // Halving 441 asks for 220, which the minimum raises back to 441: refused, ratio kept.
    EXPECT_FALSE (deck->doLoopCutter());
    EXPECT_EQ (deck->getLoopCutter().getDenominator(), 1);
    deck->setQuantize (true);
    deck->moveLoopOut (10000 + 200);
    EXPECT_EQ (deck->getCue (0).out, 10000 + 441);
}

TEST_F (DeckLoops, AQuantizedLoopShrinksAtTheBeatAndTakesItsNewOutAtTheWrap)
{
    std::vector<db::BeatGridEntry> grid;
    loadAndWait (*deck, writeClicks (dir, "clicks.wav", 120.0, 0, 10.0, &grid), grid);
    deck->setQuantize (true);
    const int beat = 22050;
    deck->setPositionLocked (2 * beat);
    ASSERT_TRUE (waitReady (*deck));
    deck->play (false);
    ASSERT_TRUE (deck->setAutoBeatLoop ({ 4, 1 }));
    EXPECT_EQ (deck->getCue (0).in, 2 * beat);
    EXPECT_EQ (deck->getCue (0).out, 6 * beat);

    // Into the loop's third beat, a little before its fourth: the nearest beat lies ahead, so the
    // loop ends there for now and takes its one-beat out point when it wraps.
    while ((int) deck->getPosition() < 4 * beat + 15000)
        renderBlocks (*deck, 1);
    ASSERT_TRUE (deck->setAutoBeatLoop ({ 1, 1 }));
    EXPECT_EQ (deck->getCue (0).out, 5 * beat);
    auto* looper = static_cast<playengine::AutoBeatLoopQuantize*> (deck->getActiveLooper());
    EXPECT_TRUE (looper->hasPendingOut());

    renderBlocks (*deck, (beat - 15000) / BLOCK + 2); // past the wrap
    EXPECT_FALSE (looper->hasPendingOut());
    EXPECT_EQ (deck->getCue (0).out, 3 * beat);
    EXPECT_GE (deck->getPosition(), (uint32_t) (2 * beat));
    EXPECT_LT (deck->getPosition(), (uint32_t) (3 * beat));
    renderBlocks (*deck, 100);
    EXPECT_LT (deck->getPosition(), (uint32_t) (3 * beat));
}

TEST_F (DeckLoops, ABeatGridWithTimesPastTheTrackKeepsLoopsInsideIt)
{
    // A grid as a damaged analysis file may hand it over: a beat far past the end, then one
    // out of order.
    std::vector<db::BeatGridEntry> grid = makeGrid (120.0, 0, 3);
    grid.push_back ({ 4, 12000, 0xFFFFFF00u });
    grid.push_back ({ 1, 12000, 5 });
    const auto sine = writeSine (dir, "sine.wav", 882.0, 3.0);
    loadAndWait (*deck, sine, grid);
    const int total = (int) deck->getTotalFrames();
    deck->setQuantize (true);
    for (const uint32_t at : { 0u, (uint32_t) 44100, (uint32_t) (total - 100) })
    {
        deck->exitLoop();
        deck->setPositionLocked (at);
        for (const AutoBeatLength length : { AutoBeatLength { 1, 1 }, AutoBeatLength { 2, 1 }, AutoBeatLength { 8, 1 }, AutoBeatLength { 1, 2 } })
        {
            deck->setAutoBeatLoop (length);
            const auto& slot = deck->getSlot (0);
            if (slot.hasInPoint())
                EXPECT_LT (slot.inPoint, (uint32_t) total);
            if (slot.hasOutPoint())
                EXPECT_LT (slot.outPoint, (uint32_t) total) << (int) length.numerator << "/" << (int) length.denominator;
        }
        ASSERT_TRUE (waitReady (*deck));
        deck->play (false);
        renderBlocks (*deck, 20);
        EXPECT_LT (deck->getPosition(), (uint32_t) total);
        deck->pause();
    }
}
