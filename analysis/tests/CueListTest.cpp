/*
 * Tests CueList, which keeps cue entries in a fixed array chained by previousIndex and nextIndex
 * with 0xFFFF as the end marker, and CueRecord's conversion to CueValue. Memory-cue lists put each
 * new cue at index 0 and relink the chain; hot-cue lists key entries by number 1 to 3, keep them
 * in adding order and leave them unlinked. Each change keeps size, entryCount and totalLength in
 * step, and totalLength here is 24 plus 56 per entry.
 */
#include "analysis/files/CueList.h"
#include "analysis/files/CueRecord.h"

#include <gtest/gtest.h>

using analyzer::CueList;
using analyzer::CueValue;

namespace
{
CueValue memoryCue (uint32_t in) { CueValue v; v.inTime = in; return v; }
// Type 2 marks a loop; the unit defaults to 1000, so times are in milliseconds.
CueValue loop (uint32_t in, uint32_t out, int16_t unit = 1000) { CueValue v; v.type = 2; v.inTime = in; v.outTime = out; v.timeUnit = unit; return v; }
CueValue hotCue (uint16_t n, uint32_t in) { CueValue v; v.hotCueNumber = n; v.inTime = in; return v; }
}

TEST (CueList, NewMemoryCuesGoToTheFrontAndAreLinked)
{
    auto list = CueList::makeEmpty (CueList::KIND_MEMORY);
    for (uint32_t t : { 1000u, 2000u, 3000u })
        ASSERT_EQ (list.setMemoryCue (memoryCue (t)), 0);

    // Newest first: adding 1000, 2000, 3000 leaves 3000 at index 0 and 1000 at index 2.
    ASSERT_EQ (list.size, 3);
    EXPECT_EQ (list.room[0].inTime, 3000u);
    EXPECT_EQ (list.room[1].inTime, 2000u);
    EXPECT_EQ (list.room[2].inTime, 1000u);
    EXPECT_EQ (list.firstIndex, 0);
    EXPECT_EQ (list.lastIndex, 2);
    // Index 0 has no previous entry and index 2 no next one, each shown as 0xFFFF.
    const uint16_t links[3][2] = { { 0xFFFF, 1 }, { 0, 2 }, { 1, 0xFFFF } };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (list.room[size_t (i)].previousIndex, links[i][0]);
        EXPECT_EQ (list.room[size_t (i)].nextIndex, links[i][1]);
        EXPECT_EQ (list.room[size_t (i)].fixed20, 1);
        EXPECT_EQ (list.room[size_t (i)].timeUnit, 1000);
    }
    EXPECT_EQ (list.entryCount, 3);
    // 24 + 3 × 56 = 192.
    EXPECT_EQ (list.totalLength, 24u + 3u * 56u);
    const auto cues = list.getMemoryCues();
    ASSERT_EQ (cues.size(), 3u);
    EXPECT_EQ (cues[0].inTime, 3000u);
    EXPECT_EQ (cues[2].inTime, 1000u);
}

TEST (CueList, SameCueByTimeReplacesOnlyTheSameKind)
{
    auto list = CueList::makeEmpty (CueList::KIND_MEMORY);
    ASSERT_EQ (list.setMemoryCue (memoryCue (1000)), 0);
    auto moved = memoryCue (1000);
    moved.inBytePosition = 77;
    ASSERT_EQ (list.setMemoryCue (moved), 0);           // same point: replaced in place
    EXPECT_EQ (list.size, 1);
    EXPECT_EQ (list.room[0].inBytePosition, 77u);
    // A lone entry still has no next entry after being replaced.
    EXPECT_EQ (list.room[0].nextIndex, 0xFFFF);

    ASSERT_EQ (list.setMemoryCue (loop (1000, 4999)), 0); // a loop at the same time is another cue
    EXPECT_EQ (list.size, 2);
}

TEST (CueList, SameCueTestConvertsTimeUnits)
{
    auto list = CueList::makeEmpty (CueList::KIND_MEMORY);
    ASSERT_EQ (list.setMemoryCue (loop (3000, 4999)), 0);
    struct Case { CueValue value; bool same; };
    // With unit 75, an out time of 373 gives ceil(1000/75 × 374) - 1 = 4987 - 1 = 4986, not 4999,
    // so that case is another cue.
    const Case cases[] = { { loop (3000, 4999), true },
                           { loop (225, 374, 75), true },       // 225/75 s = 3000 ms; ceil(1000/75 x 375) - 1 = 4999
                           { loop (225, 373, 75), false },
                           { loop (3000, 5000), false },
                           { memoryCue (3000), false },
                           { loop (3001, 4999), false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.value.inTime << " " << c.value.outTime << " unit " << c.value.timeUnit);
        EXPECT_EQ (CueList::isSameCueByTime (list.room[0], c.value), c.same);
    }
    // Unit 0 counts as time 0 on both sides rather than dividing by zero.
    auto zero = list.room[0];
    zero.timeUnit = 0;
    EXPECT_TRUE (CueList::isSameCueByTime (zero, loop (0, 0, 0)));
}

TEST (CueList, FifteenthMemoryCueIsRefusedAndNothingChanges)
{
    auto list = CueList::makeEmpty (CueList::KIND_MEMORY);
    for (uint32_t i = 0; i < 14; ++i)
        ASSERT_EQ (list.setMemoryCue (memoryCue (1000 * (i + 1))), 0);
    const auto before = list.totalLength;
    // After 14 cues a fifteenth new one is refused with -11, and size, length and the front entry
    // (the newest, 14000) stay as they were.
    EXPECT_EQ (list.setMemoryCue (memoryCue (99999)), -11);
    EXPECT_EQ (list.size, 14);
    EXPECT_EQ (list.totalLength, before);
    EXPECT_EQ (list.room[0].inTime, 14000u);
    EXPECT_EQ (list.setMemoryCue (memoryCue (5000)), 0);  // an existing cue can still be replaced
}

TEST (CueList, RemovingMemoryCuesRelinksTheRest)
{
    auto list = CueList::makeEmpty (CueList::KIND_MEMORY);
    for (uint32_t t : { 1000u, 2000u, 3000u })
        list.setMemoryCue (memoryCue (t));
    // Removing the middle cue moves 1000 down to index 1 and links it straight to index 0.
    EXPECT_EQ (list.removeMemoryCue (memoryCue (2000)), 0);
    ASSERT_EQ (list.size, 2);
    EXPECT_EQ (list.room[0].inTime, 3000u);
    EXPECT_EQ (list.room[1].inTime, 1000u);
    EXPECT_EQ (list.room[1].previousIndex, 0);
    EXPECT_EQ (list.room[1].nextIndex, 0xFFFF);
    EXPECT_EQ (list.lastIndex, 1);
    EXPECT_EQ (list.removeMemoryCue (memoryCue (12345)), 0);   // none: still 0
    EXPECT_EQ (list.size, 2);

    list.removeMemoryCue (memoryCue (3000));
    list.removeMemoryCue (memoryCue (1000));
    EXPECT_EQ (list.size, 0);
    // An empty list has 0xFFFF at both ends and only the 24-byte header in totalLength.
    EXPECT_EQ (list.firstIndex, 0xFFFF);
    EXPECT_EQ (list.lastIndex, 0xFFFF);
    EXPECT_EQ (list.totalLength, 24u);
    EXPECT_EQ (list.entryCount, 0);
    EXPECT_TRUE (list.getMemoryCues().empty());
}

TEST (CueList, HotCuesAreReplacedByNumberAndKeepTheirOrder)
{
    auto list = CueList::makeEmpty (CueList::KIND_HOT);
    ASSERT_EQ (list.addHotCue (hotCue (2, 100)), 0);
    // The same number replaces the entry in place instead of adding one.
    ASSERT_EQ (list.addHotCue (hotCue (2, 200)), 0);
    EXPECT_EQ (list.size, 1);
    EXPECT_EQ (list.room[0].inTime, 200u);

    ASSERT_EQ (list.addHotCue (hotCue (3, 300)), 0);
    ASSERT_EQ (list.addHotCue (hotCue (1, 400)), 0);
    EXPECT_EQ (list.addHotCue (hotCue (1, 500)), 0);          // full, but replacing A is allowed
    EXPECT_EQ (list.size, 3);
    const auto cues = list.getHotCues();
    ASSERT_EQ (cues.size(), 3u);
    EXPECT_EQ (cues[0].hotCueNumber, 2);                       // order of adding, not of number
    EXPECT_EQ (cues[1].hotCueNumber, 3);
    EXPECT_EQ (cues[2].inTime, 500u);
    // Hot cue entries are not chained, so both links stay 0xFFFF.
    EXPECT_EQ (list.room[2].previousIndex, 0xFFFF);
    EXPECT_EQ (list.room[2].nextIndex, 0xFFFF);

    // Numbers 0 and 4 lie outside 1 to 3 and are refused.
    EXPECT_EQ (list.addHotCue (hotCue (0, 1)), -2);
    EXPECT_EQ (list.addHotCue (hotCue (4, 1)), -2);
    // Removing number 3 moves number 1 from index 2 down to index 1.
    EXPECT_EQ (list.removeHotCue (hotCue (3, 0)), 0);
    EXPECT_EQ (list.size, 2);
    EXPECT_EQ (list.room[1].hotCueNumber, 1);
    EXPECT_EQ (list.removeHotCue (hotCue (3, 0)), -2);
    // 24 + 2 × 56 = 136.
    EXPECT_EQ (list.totalLength, 24u + 2u * 56u);
}

TEST (CueList, RemovingTheLastNumberedHotCueResetsTheMarker)
{
    auto list = CueList::makeEmpty (CueList::KIND_HOT);
    list.extras.push_back (analyzer::CueEntry());          // an unnumbered entry read from a file
    list.marker = 5;
    ASSERT_EQ (list.addHotCue (hotCue (1, 10)), 0);
    // recomputeLengths counts the extras too, so entryCount is 2: one extra and one hot cue.
    list.recomputeLengths();
    EXPECT_EQ (list.entryCount, 2);
    ASSERT_EQ (list.removeHotCue (hotCue (1, 0)), 0);
    EXPECT_EQ (list.marker, 0);                             // no numbered cue left beside the others
    EXPECT_EQ (list.entryCount, 1);
}

TEST (CueRecord, BecomesACueValue)
{
    analyzer::CueRecord single;
    single.kind = 2;
    single.inTime = 1234;
    single.inFrame75 = 92;
    single.inBytePosition = 5555;
    single.outFrame75 = 9;
    const auto a = single.toCueValue();
    // A kind of 2 gives a single cue of type 1 with hot cue number 2; its outTime becomes
    // 0xFFFFFFFF and outFrame75 is zeroed though 9 was set, while the byte position is kept and
    // the unit is 1000.
    EXPECT_EQ (a.type, 1);
    EXPECT_EQ (a.outTime, 0xFFFFFFFFu);
    EXPECT_EQ (a.hotCueNumber, 2);
    EXPECT_EQ (a.outFrame75, 0u);
    EXPECT_EQ (a.inBytePosition, 5555u);
    EXPECT_EQ (a.timeUnit, 1000);

    analyzer::CueRecord active;
    active.kind = analyzer::CueRecord::KIND_ACTIVE_LOOP;
    active.outTime = 5000;
    active.outFrame75 = 375;
    const auto b = active.toCueValue();
    // An active loop becomes type 2 with status 4 and hot cue number 0; its out time drops by one,
    // 5000 to 4999, while outFrame75 stays 375.
    EXPECT_EQ (b.type, 2);
    EXPECT_EQ (b.outTime, 4999u);
    EXPECT_EQ (b.status, 4);
    EXPECT_EQ (b.hotCueNumber, 0);
    EXPECT_EQ (b.outFrame75, 375u);

    // toPosition150 scales milliseconds to 150ths and rounds down: 1001 × 150 / 1000 = 150.15
    // gives 150; the largest input's expected value is worked out in 64 bits so the product cannot
    // overflow.
    EXPECT_EQ (analyzer::CueRecord::toPosition150 (1001), 150u);
    EXPECT_EQ (analyzer::CueRecord::toPosition150 (0xFFFFFFFFu), uint32_t (uint64_t (0xFFFFFFFFu) * 150 / 1000));
    const analyzer::CueRecord blank;
    // A default-built record has colour 255.
    EXPECT_EQ (blank.colour, 255);
}
