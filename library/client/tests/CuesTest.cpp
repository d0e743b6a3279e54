/*
 * Tests cue storage in the main library database and in a device database. A helper writes raw cue
 * rows straight into a named table. Each test then reads them back through the db calls and checks
 * ordering, kind mapping, out points, lookups by cue id and deletion. The second test opens device
 * 1's database through a scope object, which the later dsql calls name by that number, and saves
 * the device at the end.
 */
#include "library/client/tests/ClientTestDb.h"

#include "library/client/Cues.h"
#include "library/client/ExtOptions.h"

using clienttest::ClientTestDb;

using Cues = ClientTestDb;

namespace
{
// Writes an 11-column row and derives frame positions at 150 per second, so 9000 ms gives 1350. A
// negative out time is stored as given, but its frame column becomes 0.
void insertCue (const char* table, int32_t id, int32_t content, int32_t inMs, int32_t outMs, int8_t kind)
{
    const int32_t inFrames = inMs * 150 / 1000, outFrames = outMs > 0 ? outMs * 150 / 1000 : 0, zero = 0;
    const void* values[] = { &id, &content, &inMs, &inFrames, &zero, &zero, &outMs, &outFrames, &zero, &zero, &kind };
    ASSERT_EQ (edb_dyn_Insert_ (table, 11, values), 0);
}
}

TEST_F (Cues, KindsOutPointsAndDeletion)
{
    insertCue ("djmdCue", 1, 5, 9000, -1, 0);      // memory cue
    insertCue ("djmdCue", 2, 5, 1000, 12000, 0);   // memory loop
    insertCue ("djmdCue", 3, 5, 4000, -1, 7);      // unknown kind
    insertCue ("djmdCue", 4, 5, 2000, -1, 2);      // hot cue B
    insertCue ("djmdCue", 5, 6, 100, -1, 101);     // a bank list cue of another track

    db::CueRecordArray cues;
    cues.add (new analyzer::CueRecord());
    // The seeded record triggers the warning. A result size of 4 shows it is not kept, unlike with
    // the device call below.
    ASSERT_EQ (db::mstGetContentCueInfo (5, &cues), 0);
    EXPECT_TRUE (sawLine ("db::mstGetContentCueInfo Warning:CueInfo is not empty"));
    ASSERT_EQ (cues.size(), 4);
    std::vector<int32_t> ids, kinds;
    for (auto* c : cues)
    {
        ids.push_back (c->id);
        kinds.push_back (c->kind);
    }
    EXPECT_EQ (ids, (std::vector<int32_t> { 2, 4, 3, 1 }));   // by in point
    // The memory loop, a kind-0 row with an out point, reads back as -1, and the unknown kind 7
    // reads back as 0.
    EXPECT_EQ (kinds, (std::vector<int32_t> { -1, 2, 0, 0 }));
    EXPECT_EQ (cues[0]->outTime, 12000);
    // 12000 ms * 150 / 1000 = 1800.
    EXPECT_EQ (cues[0]->outPosition150, 1800);
    // Cue 1 was stored with an out time of -1 but reads back as 0.
    EXPECT_EQ (cues[3]->outTime, 0);
    EXPECT_EQ (cues[3]->outPosition150, 0);
    EXPECT_EQ (cues[3]->colour, 255);

    EXPECT_TRUE (db::mstHasCuePoint (5));
    EXPECT_FALSE (db::mstHasCuePoint (6));   // kind 101 only
    int32_t owner = -1;
    ASSERT_EQ (db::mstGetContentID_byCueID (4, &owner), 0);
    EXPECT_EQ (owner, 5);
    owner = -1;
    // An unknown cue id still returns 0; owner stays untouched and only an error line is logged.
    EXPECT_EQ (db::mstGetContentID_byCueID (44, &owner), 0);
    EXPECT_EQ (owner, -1);
    EXPECT_TRUE (sawLine ("db::mstGetContentID_byCueID Select ERROR"));

    // Kind 5 looks for a cue of kind 0: the first one goes, with its option row.
    ASSERT_EQ (db::extAddCueOption (1, 3, "intro"), 0);
    ASSERT_EQ (db::extAddCueOption (2, 3, "loop"), 0);
    ASSERT_EQ (db::mstDeleteHotCue (5, 5), 0);
    ASSERT_EQ (db::mstGetContentCueInfo (5, &cues), 0);
    EXPECT_EQ (cues.size(), 3);
    EXPECT_EQ (rowCount ("djedCueOption"), 1);
    EXPECT_EQ (db::mstDeleteHotCue (5, 3), 0);   // no hot cue C: nothing to do
    // Five rows minus the one deleted above; the other track's row is included.
    EXPECT_EQ (rowCount ("djmdCue"), 4);
}

TEST_F (Cues, DeviceBankCues)
{
    createDevice();
    db::ScopedDeviceDatabase scope (1, devicePath());
    analyzer::CueRecord loop;
    loop.inTime = 1000;
    loop.outTime = 5000;
    loop.outPosition150 = 750;
    ASSERT_EQ (db::devSetHotCueBanklistCueInfoWitnID (3, 21, 8, 1, loop), 0);
    EXPECT_EQ (db::devSetHotCueBanklistCueInfoWitnID (3, 21, 8, 2, loop), -1);   // cue id in use
    analyzer::CueRecord point;
    point.inTime = 300;
    ASSERT_EQ (db::devSetHotCueBanklistCueInfoWitnID (3, 20, 8, 2, point), 0);
    insertCue ("djdbHotCueBankPoint", 22, 8, 50, -1, 1);

    db::CueRecordArray cues;
    cues.add (new analyzer::CueRecord());
    ASSERT_EQ (db::devGetContentCueInfo (8, &cues), 0);
    EXPECT_EQ (cues.size(), 4);   // appended to what was there
    juce::Array<int32_t> all;
    ASSERT_EQ (db::devGetAllHotCueBankCue (&all), 0);
    // Ids come back in ascending order even though 21 was written before 20.
    EXPECT_EQ (all, juce::Array<int32_t> ({ 20, 21, 22 }));
    int32_t content = 0, inMs = 0, inFrames = 0, outMs = 0, outFrames = 0;
    // The first argument, 1, matches the device number given to the scope.
    ASSERT_EQ (db::dsqlGetHCBLCueInfo_byCueID (1, 21, &content, &inMs, &inFrames, &outMs, &outFrames), 0);
    EXPECT_EQ (outMs, 5000);
    ASSERT_EQ (db::dsqlGetHCBLCueInfo_byCueID (1, 20, &content, &inMs, &inFrames, &outMs, &outFrames), 0);
    EXPECT_EQ (outMs, -1);
    EXPECT_TRUE (db::dsql_has_cue_point (1, 8));   // the kind-1 cue counts
    saveDevice();
}
