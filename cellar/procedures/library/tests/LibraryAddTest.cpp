// Adding to the library: track ids and the property counter, lists and their positions, the
// tag list, hot cue bank list slots, hot cues and memory cues.
#include <gtest/gtest.h>

#include <vector>

#include "cellar/procedures/library/tests/LibraryTestSupport.h"

using namespace cellartest;

namespace
{
// No key or filter is given, so column 1 of every djmdProperty row is set. That is the counter
// read back by counter().
void setCounter (int32_t value)
{
    const int32_t column = 1;
    const void* const values[] = { &value };
    ASSERT_EQ (edb_dyn_Update_ ("djmdProperty", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1, &column, values), 0);
}

void insertTrackRow (int32_t id)
{
    // The content row has 50 columns. All are null except column 0, the id.
    std::vector<const void*> values (50, nullptr);
    values[0] = &id;
    ASSERT_EQ (edb_dyn_Insert_ ("djmdContent", 50, values.data()), 0);
}

// Column 1 of the first property row. .at throws if the table has no row.
int32_t counter() { return intColumns ("DJMDPROPERTY", { 1 }).at (0).at (0); }
}

TEST (LibraryAdd, TrackIdsFollowTheCounterAndStayAboveEveryTrack)
{
    struct Case { const char* what; int32_t counter; std::vector<int32_t> tracks; int32_t expected; };
    // A new track id is one more than the larger of the counter and the highest track id. For
    // example, counter 5 with tracks 3 and 9 gives 10, and counter -4 with track 3 gives 4.
    const Case cases[] = {
        { "new library", 0, {}, 1 },
        { "counter ahead of the tracks", 12, { 3, 9 }, 13 },
        { "counter behind the tracks", 5, { 3, 9 }, 10 },
        { "counter reset to 0 with tracks", 0, { 3, 9 }, 10 },
        { "negative counter", -4, { 3 }, 4 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets a fresh database, so no case sees another's tracks.
        CellarTestDb db;
        db.createLibrary();
        setCounter (c.counter);
        for (const int32_t id : c.tracks)
            insertTrackRow (id);
        EXPECT_EQ (addTrack (u"new"), c.expected);
        // The counter is left equal to the id just handed out, so the next add yields one more.
        EXPECT_EQ (counter(), c.expected);
        EXPECT_EQ (addTrack (u"next"), c.expected + 1);
    }
}

TEST (LibraryAdd, TrackNeedsThePropertyRowAndStoresEmptyTags)
{
    CellarTestDb db;
    // Before createLibrary there is no property row. The add fails with -1, records the SQL code,
    // and writes no content row.
    EXPECT_EQ (addTrack (u"t"), -1);
    EXPECT_EQ (lastError(), "MstAddContent failed - SQL Error Code -100");
    EXPECT_EQ (rowCount ("DJMDCONTENT"), 0);
    db.createLibrary();
    EXPECT_EQ (MstCreatePCDB_ (8, u"2000"), -1);   // the property row exists: nothing written
    EXPECT_EQ (intColumns ("DJMDPROPERTY", { 0, 1 }), (Rows { { 7, 0 } }));
    const int32_t id = addTrack (u"t");
    ASSERT_EQ (id, 1);
    // The out values are grouped into arrays by type only so they can be collected and freed in
    // loops.
    char16_t* reserved[9] {};
    char16_t* texts[22] {};
    int8_t bytes[5] {};
    int16_t shorts[5] {};
    int32_t longs[6] {};
    ASSERT_EQ (MstGetContentInfo_ (id, &texts[0], &texts[1], &texts[2], &texts[3], &texts[4], &texts[5], &texts[6],
                                   &bytes[0], &texts[7], &longs[0], &shorts[0], &longs[1], &longs[2], &shorts[1],
                                   &texts[8], &bytes[1], &bytes[2], &shorts[2], &texts[9], &texts[10], &texts[11],
                                   &texts[12], &texts[13], &texts[14], &shorts[3], &texts[15], &texts[16], &texts[17],
                                   &longs[3], &shorts[4], &texts[18], &texts[19], &longs[4], &bytes[3], &bytes[4],
                                   &texts[20], &texts[21], &longs[5], &reserved[0], &reserved[1], &reserved[2],
                                   &reserved[3], &reserved[4], &reserved[5], &reserved[6], &reserved[7], &reserved[8]),
               0);
    for (char16_t* t : texts)
        take (t);
    EXPECT_EQ (take (reserved[8]), "code");   // RESERVED9 as given
    for (int i = 0; i < 8; ++i)
        take (reserved[i]);
    // TAG and RESERVED10 are not arguments: always the empty text.
    int32_t error = 0;
    edb_dyn_RowSet rows = edb_dyn_SelectMaterialized_ (&error, "DJMDCONTENT", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE (rows, nullptr);
    edb_dyn_Row row = edb_dyn_GetNextRow_ (rows, &error);
    ASSERT_NE (row, nullptr);
    // Columns 39 and 49 are read from the raw row. They are checked directly because no
    // MstGetContentInfo_ argument returns them.
    for (const int32_t column : { 39, 49 })
    {
        uint8_t copied = 0;
        const auto* v = static_cast<const char16_t*> (edb_dyn_GetColumnValue_ (row, column, &copied));
        ASSERT_NE (v, nullptr);
        EXPECT_EQ (v[0], u'\0') << column;
        // copied reports whether the value was allocated for the caller, which then frees it with
        // DeleteDllHeap.
        if (copied)
            DeleteDllHeap (const_cast<char16_t*> (v));
    }
    edb_dyn_CloseRowSet_ (rows);
}

TEST (LibraryAdd, ListIdsAndPositions)
{
    // Both list kinds run the same checks. Their add functions take their arguments in different
    // orders.
    for (const bool hotCue : { false, true })
    {
        SCOPED_TRACE (hotCue ? "hot cue bank lists" : "playlists");
        CellarTestDb db;
        auto add = [hotCue] (int32_t seq, int32_t parent) {
            return hotCue ? MstAddHotCueBanklist_ (u"l", parent, 0, seq, 0) : MstAddPlaylist_ (seq, u"l", 0, 0, parent);
        };
        const char* table = hotCue ? "DJMDHOTCUEBANKLIST" : "DJMDPLAYLIST";
        EXPECT_EQ (add (1, 9), 1);
        EXPECT_EQ (add (2, 9), 2);
        EXPECT_EQ (add (3, 9), 3);
        EXPECT_EQ (add (1, 8), 4);      // another parent
        EXPECT_EQ (add (1, 9), 5);      // in front: 1, 2, 3 move to 2, 3, 4
        // The columns are id, position and parent, ordered by id. The positions under parent 9
        // shifted by one when id 5 went in at 1.
        EXPECT_EQ (intColumns (table, { 0, 1, 5 }, { 0 }),
                   (Rows { { 1, 2, 9 }, { 2, 3, 9 }, { 3, 4, 9 }, { 4, 1, 8 }, { 5, 1, 9 } }));
        // The id of a deleted highest row is handed out again.
        const int32_t five = 5;
        const void* const key[] = { &five };
        // The row with id 5 is deleted through its id index. The next add then gets id 5 again,
        // one above the highest remaining id.
        ASSERT_EQ (edb_dyn_Delete_ (table, hotCue ? "idxMasHotCueBankList" : "idxMasPlaylist", nullptr, nullptr, "=",
                                    1, key), 0);
        EXPECT_EQ (add (1, 0), 5);
    }
}

TEST (LibraryAdd, PlaylistMembersTagListAndHotCueSlots)
{
    CellarTestDb db;
    for (int32_t n = 1; n <= 3; ++n)
        ASSERT_EQ (MstAddTrackToPlaylist_ (1, 10 + n, n), 0);
    // Inserting at 2 shifts the entries at 2 and 3 up to 3 and 4.
    EXPECT_EQ (MstAddTrackToPlaylist_ (1, 11, 2), 0);   // the same track may appear twice
    EXPECT_EQ (MstAddTrackToPlaylist_ (2, 99, 1), 0);
    EXPECT_EQ (intColumns ("DJMDSONGPLAYLIST", { 0, 1, 2 }, { 0, 2 }),
               (Rows { { 1, 11, 1 }, { 1, 11, 2 }, { 1, 12, 3 }, { 1, 13, 4 }, { 2, 99, 1 } }));

    EXPECT_EQ (MstAddTrackToSongTagList_ (21, 1), 0);
    EXPECT_EQ (MstAddTrackToSongTagList_ (22, 1), 0);
    EXPECT_EQ (MstAddTrackToSongTagList_ (21, 1), -1);   // once per track, no text
    EXPECT_EQ (lastError(), "");
    // Ordered by column 1, the track number. Track 22, added at 1, pushed track 21 to 2.
    EXPECT_EQ (intColumns ("DJMDSONGTAGLIST", { 0, 1, 2 }, { 1 }), (Rows { { 22, 1, 0 }, { 21, 2, 0 } }));

    EXPECT_EQ (MstAddTrackToHotCueBanklist_ (5, 1, 31, 301), 0);
    EXPECT_EQ (MstAddTrackToHotCueBanklist_ (5, 3, 32, 302), 0);
    // Slot 1 of list 5 keeps its cue 301; only its content changes from 31 to 33.
    EXPECT_EQ (MstAddTrackToHotCueBanklist_ (5, 1, 33, 303), 0);   // a slot: only its track changes
    EXPECT_EQ (intColumns ("DJMDSONGHOTCUEBANKLIST", { 0, 1, 2, 3 }, { 2 }), (Rows { { 5, 33, 1, 301 }, { 5, 32, 3, 302 } }));
}

TEST (LibraryAdd, HotCuesOnePerKindAndSlot)
{
    CellarTestDb db;
    // MstSetHotCue_ returns the new cue id, or 0 when the cue is refused.
    EXPECT_EQ (MstSetHotCue_ (0, 0, 1, 100, 1, 2, 3, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ (MstSetHotCue_ (0, 0, 1, 200, 1, 2, 3, 0, 0, 0, 0, 1), 0);   // kind 1 of track 1 exists
    EXPECT_EQ (MstSetHotCue_ (0, 0, 1, 300, 1, 2, 3, 0, 0, 0, 0, 2), 2);
    EXPECT_EQ (MstSetHotCue_ (0, 0, 2, 300, 1, 2, 3, 0, 0, 0, 0, 1), 3);
    // A bank list slot's cue: refused while the slot holds an entry.
    EXPECT_EQ (MstSetHotCue_ (6, 1, 1, 400, 0, 0, 0, 0, 0, 0, 0, 101), 4);
    ASSERT_EQ (MstAddTrackToHotCueBanklist_ (6, 1, 1, 4), 0);
    EXPECT_EQ (MstSetHotCue_ (6, 1, 1, 500, 0, 0, 0, 0, 0, 0, 0, 101), 0);
    EXPECT_EQ (intColumns ("DJMDCUE", { 0, 1, 2, 10 }, { 0 }),
               (Rows { { 1, 1, 100, 1 }, { 2, 1, 300, 2 }, { 3, 2, 300, 1 }, { 4, 1, 400, 101 } }));
}

TEST (LibraryAdd, MemoryCuesAndTheActiveLoop)
{
    CellarTestDb db;
    EXPECT_EQ (MstSetMemoryCue_ (1, 1000, 0, 0, 0, 2000, 0, 0, 0, 4), 1);
    EXPECT_EQ (MstSetMemoryCue_ (1, 1000, 0, 0, 0, 2000, 0, 0, 0, 4), 0);   // the same cue
    EXPECT_EQ (MstSetMemoryCue_ (1, 3000, 0, 0, 0, 4000, 0, 0, 0, 4), 2);   // the old loop becomes kind 0
    EXPECT_EQ (intColumns ("DJMDCUE", { 0, 10 }, { 0 }), (Rows { { 1, 0 }, { 2, 4 } }));
    // Track 1 then holds ten memory cues: ids 1 and 2 plus these eight, the demoted loop among
    // them. The next memory cue for that track is refused.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_GT (MstSetMemoryCue_ (1, 5000 + i, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ (MstSetHotCue_ (0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 3), 11);       // hot cues do not count
    EXPECT_EQ (MstSetMemoryCue_ (1, 9000, 0, 0, 0, 0, 0, 0, 0, 0), 0);        // the eleventh is refused
    EXPECT_EQ (MstSetMemoryCue_ (2, 9000, 0, 0, 0, 0, 0, 0, 0, 0), 12);       // other tracks are not
    EXPECT_EQ (rowCount ("DJMDCUE"), 12);
}
