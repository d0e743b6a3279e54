/*
 * Tests for the CMusicAnalyzeFile singleton store, which hands out integer handles for analysis
 * files by path and refuses changes with negative codes. Every test works in a temporary folder
 * through store() and closes each handle it got, because the singleton's MAX_FILES slots are
 * shared by all tests in the process; a leaked handle would leave later tests with fewer free
 * slots. The codes the tests expect are -128 for a path already open, -1 for no free slot, -8 for
 * a missing file or failed write, -4 for an unknown handle, -2 for a bad argument and -131 for
 * closing with unwritten changes.
 */
#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/tests/AnlzTestBytes.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using analyzer::CMusicAnalyzeFile;

namespace
{
// Dereferences the singleton so each call reads as store().open(...).
CMusicAnalyzeFile& store() { return *CMusicAnalyzeFile::getInstance(); }
}

TEST (CMusicAnalyzeFile, SamePathCannotBeOpenTwice)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("a.DAT");
    anlztest::writeFile (path, anlztest::DatParts().build());
    int32_t h1 = 0, h2 = 0;
    ASSERT_EQ (store().open (path, h1, false), 0);
    // The handle is tied to the path: it matches the static handleForPath, and reopening the path
    // after closing it yields the same value again.
    EXPECT_EQ (h1, CMusicAnalyzeFile::handleForPath (path));
    // While the path is open, both open and create of it are refused.
    EXPECT_EQ (store().open (path, h2, false), -128);
    EXPECT_EQ (store().create (path, h2), -128);
    EXPECT_EQ (store().close (h1), 0);
    ASSERT_EQ (store().open (path, h2, false), 0);
    EXPECT_EQ (h2, h1);
    EXPECT_EQ (store().close (h2), 0);
    // A second close of the same handle no longer finds it.
    EXPECT_EQ (store().close (h2), -4);
}

TEST (CMusicAnalyzeFile, TwentyFilesAtMost)
{
    const tvtest::TempFolder dir;
    std::vector<int32_t> handles;
    // Create fills slots without touching the disk, so MAX_FILES of them fill every slot.
    for (int i = 0; i < CMusicAnalyzeFile::MAX_FILES; ++i)
    {
        int32_t h = 0;
        ASSERT_EQ (store().create (dir.file ("f" + std::to_string (i)), h), 0);
        handles.push_back (h);
    }
    int32_t h = 0;
    EXPECT_EQ (store().create (dir.file ("extra"), h), -1);
    // The extra file is put on disk so that open fails for lack of a slot rather than for a
    // missing file.
    anlztest::writeFile (dir.file ("extra"), anlztest::DatParts().build());
    EXPECT_EQ (store().open (dir.file ("extra"), h, false), -1);
    for (auto x : handles)                                  // every slot is still the one it was
    {
        int32_t n = -1;
        // A zero result shows each handle still names a live slot after the refused calls.
        EXPECT_EQ (store().getBeatCount (x, n), 0);
        EXPECT_EQ (store().close (x), 0);
    }
    ASSERT_EQ (store().open (dir.file ("extra"), h, false), 0);
    store().close (h);
}

TEST (CMusicAnalyzeFile, FailedOpenLeavesNoSlotReserved)
{
    const tvtest::TempFolder dir;
    int32_t h = 0;
    // If a failed open kept a slot, the create loop below would run out of slots with -1 before
    // reaching MAX_FILES.
    for (int i = 0; i < CMusicAnalyzeFile::MAX_FILES + 5; ++i)
        ASSERT_EQ (store().open (dir.file ("missing"), h, false), -8);
    std::vector<int32_t> handles;
    for (int i = 0; i < CMusicAnalyzeFile::MAX_FILES; ++i)
    {
        ASSERT_EQ (store().create (dir.file ("f" + std::to_string (i)), h), 0);
        handles.push_back (h);
    }
    for (auto x : handles) store().close (x);
}

TEST (CMusicAnalyzeFile, CloseReportsDroppedChanges)
{
    const tvtest::TempFolder dir;
    const auto path = dir.file ("a.DAT");
    int32_t h = 0;
    ASSERT_EQ (store().create (path, h), 0);
    EXPECT_EQ (store().close (h), 0);
    EXPECT_FALSE (juce::File (path).exists());              // create writes nothing

    ASSERT_EQ (store().create (path, h), 0);
    analyzer::BeatEntry beat { 1, 12000, 10 };
    // Setting a beat grid marks the slot as changed, so closing without a write reports -131 and
    // still leaves no file on disk.
    ASSERT_EQ (store().setBeatGrid (h, &beat, 1, 0), 0);
    EXPECT_EQ (store().close (h), -131);
    EXPECT_FALSE (juce::File (path).exists());

    ASSERT_EQ (store().create (path, h), 0);
    store().setBeatGrid (h, &beat, 1, 0);
    // A successful write clears the changed mark, so this close returns 0.
    ASSERT_EQ (store().write (h, false), 0);
    EXPECT_EQ (store().close (h), 0);

    // Removing a cue that is not there, or a refused change, leaves nothing to write.
    ASSERT_EQ (store().create (path, h), 0);
    analyzer::CueValue absent;
    absent.inTime = 1234;
    EXPECT_EQ (store().removeMemoryCue (h, absent), 0);
    absent.hotCueNumber = 2;
    // Hot cue 2 was never added, so removing it is refused.
    EXPECT_EQ (store().removeHotCue (h, absent), -2);
    absent.hotCueNumber = 7;
    // Number 7 is outside the hot cue numbers the list accepts.
    EXPECT_EQ (store().addHotCue (h, absent), -2);
    EXPECT_EQ (store().close (h), 0);

    // A failed write keeps the flag.
    ASSERT_EQ (store().create (dir.file ("no/such/folder/a.DAT"), h), 0);
    store().setBeatGrid (h, &beat, 1, 0);
    EXPECT_EQ (store().write (h, false), -8);
    EXPECT_EQ (store().close (h), -131);
}

TEST (CMusicAnalyzeFile, AccessorsRefuseBadArguments)
{
    const tvtest::TempFolder dir;
    int32_t h = 0;
    ASSERT_EQ (store().create (dir.file ("a.DAT"), h), 0);
    analyzer::BeatEntry beat;
    EXPECT_EQ (store().getBeat (h, 0, beat), -2);           // empty grid
    analyzer::BeatEntry two[2] = { { 1, 100, 0 }, { 2, 100, 600 } };
    store().setBeatGrid (h, two, 2, 5);
    // With two beats, index 2 is one past the end and -1 is below it; index 1 returns the second
    // beat, whose time is 600.
    EXPECT_EQ (store().getBeat (h, 2, beat), -2);
    EXPECT_EQ (store().getBeat (h, -1, beat), -2);
    EXPECT_EQ (store().getBeat (h, 1, beat), 0);
    EXPECT_EQ (beat.time, 600u);
    // A null beat array with a nonzero count is refused.
    EXPECT_EQ (store().setBeatGrid (h, nullptr, 3, 0), -2);
    EXPECT_EQ (store().setAudioPath (h, juce::String::repeatedString ("x", 40000)), -2);
    // The test relies on h+1 being no open handle; the make_unique value is only a throwaway
    // output.
    EXPECT_EQ (store().getBeatCount (h + 1, *std::make_unique<int32_t>()), -4);
    uint32_t index[400]; int32_t count = 0;
    // A fresh file reports a 400-entry index, so the buffer must hold 400.
    EXPECT_EQ (store().getVbrIndex (h, index, count), 0);
    EXPECT_EQ (count, 400);
    store().close (h);
}

TEST (CMusicAnalyzeFile, ParallelSequencesOnDifferentFiles)
{
    const tvtest::TempFolder dir;
    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 };
    // Each of four threads uses its own file, t0 to t3, for 25 rounds, so the threads share only
    // the store; failures go into an atomic counter and are checked after every join.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t]
        {
            for (int i = 0; i < 25; ++i)
            {
                const auto path = dir.file ("t" + std::to_string (t) + ".DAT");
                int32_t h = 0;
                if (store().create (path, h) != 0) { ++failures; continue; }
                analyzer::CueValue cue; cue.inTime = uint32_t (i * 10);
                store().setMemoryCue (h, cue);
                if (store().write (h, false) != 0) ++failures;
                store().close (h);
                if (store().open (path, h, false) != 0) { ++failures; continue; }
                int32_t n = 0;
                store().getMemoryCueCount (h, n);
                // Each round starts from a fresh create and writes one memory cue, so reopening
                // must find exactly one.
                if (n != 1) ++failures;
                store().close (h);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ (failures.load(), 0);
}
