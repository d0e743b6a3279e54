/*
 * Tests the ext tag, history and track-relation tables of the client store against the fixture's
 * database. Results are read back both through the same functions and through raw rows. The
 * siblings helper reads the (id, SEQ) pairs under one parent, so each test can check that inserts,
 * moves and deletes keep a parent's children numbered 0..n-1 with no gaps. Several tests plant
 * damaged rows with insert to drive failure paths, then check that nothing else changed. The
 * history test calls restart between writes and reads, so those expectations also cover what
 * survives reopening the store.
 */
#include "library/client/tests/ClientTestDb.h"

#include "library/client/ExtOptions.h"
#include "library/client/Histories.h"
#include "library/client/MyTags.h"
#include "library/client/TrackRelations.h"

using clienttest::ClientTestDb;

namespace
{
/** SEQ of every child of a parent in an ordered extension table, by id. */
std::vector<std::pair<int32_t, int32_t>> siblings (const char* table, int32_t parent)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    db::RowSet rs;
    // The parent id goes into the filter context. A failed collect returns the empty list, so a
    // caller cannot tell a failure from a parent with no children.
    int32_t context[] = { 6, parent };
    if (rs.collect (table, nullptr, db::rowFilterColumnEquals, context) != 0)
        return out;
    // Sorting on column 1, the SEQ read into each pair's second, puts the pairs in sibling order
    // rather than id order.
    rs.sort ({ 1 });
    int32_t error = 0;
    while (edb_dyn_Row row = rs.next (error))
        out.emplace_back (db::readInt32 (row, 0), db::readInt32 (row, 1));
    return out;
}

int64_t at (int year, int month, int day)
{
    // juce::Time counts months from 0, hence month - 1. The fixed local time of day and zero
    // milliseconds make every call with the same day give the same value, so a stored time can be
    // compared with a second call.
    return juce::Time (year, month - 1, day, 12, 30, 15, 0, true).toMilliseconds();
}
}

using ExtensionLists = ClientTestDb;

TEST_F (ExtensionLists, FreeIdsAndSequenceNumbers)
{
    struct Case { std::vector<int32_t> ids; int32_t free; };
    // Each case lists the ids present and the id the store must hand out next. That is the lowest
    // gap: {1, 2, 4} gives 3 and {2, 3} gives 1. With no gap it is one past the highest, so {1, 2,
    // 3} gives 4, and an empty table gives 1.
    const Case cases[] = { { { 1, 2, 4 }, 3 }, { { 2, 3 }, 1 }, { { 1, 2, 3 }, 4 }, { {}, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.free);
        // The table is emptied before each case so the ids of the previous case cannot fill its
        // gaps.
        ASSERT_EQ (edb_dyn_Delete_ ("djedMyTag", nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
        for (const int32_t id : c.ids)
        {
            const int32_t zero = 0;
            const uint8_t attr = 1;
            insert ("djedMyTag", { &id, &id, u"t", &attr, &zero, &zero, &zero, &zero, u"" });
        }
        // A CellarSection is held around each direct ext_dsql call in this test.
        db::CellarSection section;
        EXPECT_EQ (db::ext_dsql_get_free_id ("djedMyTag"), c.free);
    }
    db::CellarSection section;
    // Both outputs start at 9, so the expectations below prove that the calls overwrite them: 0
    // for the new SEQ and 1 for the max order.
    uint32_t seq = 9;
    int32_t order = 9;
    EXPECT_EQ (db::ext_dsql_get_new_seqno ("djedMyTag", 55, 6, 1, &seq), 0);
    EXPECT_EQ (seq, 0u);
    EXPECT_EQ (db::ext_dsql_get_max_order ("djedMyTag", 55, 6, 1, &order), 0);
    EXPECT_EQ (order, 1);
    // An update with these arguments fails with -1 and writes two log lines, one naming the
    // failing select.
    EXPECT_EQ (db::ext_dsql_update_listSeq ("djedMyTag", 0, 0, 0, 4), -1);
    EXPECT_TRUE (sawLine ("db::ext_dsql_update_listSeq operation ERROR"));
    EXPECT_TRUE (sawLine ("db::ext_dsql_update_listSeq edb_dyn_SelectMaterialized ERROR"));
}

TEST_F (ExtensionLists, MyTagsTreeAndLinks)
{
    // With no tags at all, the full read (categories included) fails with -1 rather than returning
    // an empty array.
    EXPECT_EQ ([] { db::TagRowArray none; return db::extGetAllMyTagItem (none, true); }(), -1);
    // Attribute 1 makes a top-level category; the four tags below use attribute 0 and have genre
    // as their parent.
    const int32_t genre = db::extAddNewMyTag ("Genre", 1, 0);
    const int32_t mood = db::extAddNewMyTag ("Mood", 1, 0);
    std::vector<int32_t> tags;
    for (const char* name : { "t0", "t1", "t2", "t3" })
        tags.push_back (db::extAddNewMyTag (name, 0, genre));
    EXPECT_EQ (siblings ("djedMyTag", genre).back().second, 3);   // appended last

    // Refused moves change nothing.
    EXPECT_EQ (db::extMoveMyTag (genre, tags[0], 0), -1);
    // A category cannot be moved, and a tag cannot be moved to parent 0; each refusal returns -1,
    // and deleting a category is refused with a log line.
    EXPECT_EQ (db::extMoveMyTag (tags[0], 0, 0), -1);
    EXPECT_EQ (db::extDeleteMyTag (genre), -1);
    EXPECT_TRUE (sawLine ("db::extDeleteMyTag [Delete MyTag Category] is not supported"));

    // Within the category from 3 to 0; then beyond the end is clamped to the last place.
    ASSERT_EQ (db::extMoveMyTag (tags[3], genre, 0), 0);
    EXPECT_EQ (siblings ("djedMyTag", genre),
               (std::vector<std::pair<int32_t, int32_t>> { { tags[3], 0 }, { tags[0], 1 }, { tags[1], 2 }, { tags[2], 3 } }));
    // Target 99 is past the end of four siblings, so the tag lands at SEQ 3, the last place, and
    // the others shift down to close the gap it left.
    ASSERT_EQ (db::extMoveMyTag (tags[3], genre, 99), 0);
    EXPECT_EQ (siblings ("djedMyTag", genre).back(), std::make_pair (tags[3], 3));
    // To another category beyond its end: last there, gap closed here.
    ASSERT_EQ (db::extMoveMyTag (tags[0], mood, 7), 0);
    // Mood had no children, so the requested place 7 becomes 0; Genre's remaining three close up
    // to 0..2.
    EXPECT_EQ (siblings ("djedMyTag", mood), (std::vector<std::pair<int32_t, int32_t>> { { tags[0], 0 } }));
    EXPECT_EQ (siblings ("djedMyTag", genre),
               (std::vector<std::pair<int32_t, int32_t>> { { tags[1], 0 }, { tags[2], 1 }, { tags[3], 2 } }));

    // A move that fails half-way (a damaged SEQ in the target) leaves both categories as they were.
    const int32_t damaged = 900, zero = 0;
    // The planted row sits under mood with the largest unsigned SEQ. The move into mood fails on
    // it, and both categories must read back exactly as before, including Genre, whose gap would
    // otherwise have been closed.
    const uint32_t badSeq = 0xFFFFFFFFu;
    const uint8_t attr = 0;
    insert ("djedMyTag", { &damaged, &badSeq, u"bad", &attr, &zero, &zero, &mood, &zero, u"" });
    const auto genreBefore = siblings ("djedMyTag", genre);
    const auto moodBefore = siblings ("djedMyTag", mood);
    EXPECT_NE (db::extMoveMyTag (tags[1], mood, 0), 0);
    EXPECT_EQ (siblings ("djedMyTag", genre), genreBefore);
    EXPECT_EQ (siblings ("djedMyTag", mood), moodBefore);
    // The damaged row is removed so that the counts below see only the test's own tags.
    ASSERT_EQ (edb_dyn_Delete_ ("djedMyTag", nullptr, db::rowFilterIdEquals, const_cast<int32_t*> (&damaged), nullptr,
                                0, nullptr),
               0);

    // Links: the tags common to all tracks; removing a tag from tracks; tag 0 removes all.
    ASSERT_EQ (db::extPutMyTagOnTrack (tags[1], { 1, 2, 3 }), 0);
    ASSERT_EQ (db::extPutMyTagOnTrack (tags[2], { 1, 3 }), 0);
    ASSERT_EQ (db::extPutMyTagOnTrack (tags[2], { 1 }), 0);   // already there: no second link
    ASSERT_EQ (db::extPutMyTagOnTrack (tags[3], { 1, 2, 3 }), 0);
    juce::Array<int> common;
    // Tracks 1, 2 and 3 share only tags[1] and tags[3]; tags[2] is missing on track 2.
    ASSERT_EQ (db::extGetMyTagOnTrack ({ 1, 2, 3 }, common), 0);
    common.sort();
    EXPECT_EQ (common, juce::Array<int> ({ tags[1], tags[3] }));
    // An empty track list gives an empty result and clears what common held.
    ASSERT_EQ (db::extGetMyTagOnTrack ({}, common), 0);
    EXPECT_TRUE (common.isEmpty());
    // Eight links: three each for tags[1] and tags[3] and two for tags[2], the repeated put adding
    // none.
    EXPECT_EQ (rowCount ("djedSongMyTag"), 8);
    ASSERT_EQ (db::extRemoveMyTagFromTrack (tags[3], { 2 }), 0);
    // Tag 0 drops every link of tracks 1 and 3, six rows, which leaves only tags[1] on track 2.
    ASSERT_EQ (db::extRemoveMyTagFromTrack (0, { 1, 3 }), 0);
    EXPECT_EQ (rowCount ("djedSongMyTag"), 1);   // tags[1] on track 2

    // Deleting the tag at position 1 of 0, 1, 2 closes the gap and drops its links.
    ASSERT_EQ (db::extDeleteMyTag (tags[2]), 0);
    EXPECT_EQ (siblings ("djedMyTag", genre),
               (std::vector<std::pair<int32_t, int32_t>> { { tags[1], 0 }, { tags[3], 1 } }));
    // The rename is read back through extGetMyTagData, which also reports the parent.
    ASSERT_EQ (db::extModifyMyTagName (tags[1], "renamed"), 0);
    db::ListDataPlaylist row;
    ASSERT_EQ (db::extGetMyTagData (tags[1], &row), 0);
    EXPECT_EQ (row.getName(), "renamed");
    EXPECT_EQ (row.parentId, genre);

    db::TagRowArray all;
    ASSERT_EQ (db::extGetAllMyTagItem (all, false), 0);
    EXPECT_EQ (all.size(), 3);   // two under Genre, one under Mood
    all.clear();
    // With categories included the count is five, and Genre, added first, comes first.
    ASSERT_EQ (db::extGetAllMyTagItem (all, true), 0);
    EXPECT_EQ (all.size(), 5);
    EXPECT_EQ (all[0]->id, genre);
}

TEST_F (ExtensionLists, HistoriesTreeTracksAndRestart)
{
    // A creation time of -1 is refused: the call returns 0 instead of an id and logs the store
    // error.
    EXPECT_EQ (db::extAddNewHistory ("early", 0, 0, -1), 0);
    EXPECT_TRUE (sawLine ("db::extAddNewHistory Store time ERROR"));
    // Attribute 1 makes a folder. The five days and then the inner folder take SEQ 0..5 under it.
    const int32_t folder = db::extAddNewHistory ("2026", 1, 0, at (2026, 1, 1));
    std::vector<int32_t> days;
    for (int d = 1; d <= 5; ++d)
        days.push_back (db::extAddNewHistory ("day " + juce::String (d), 0, folder, at (2026, 3, d)));
    const int32_t inner = db::extAddNewHistory ("inner", 1, folder, at (2026, 4, 1));
    const int32_t deep = db::extAddNewHistory ("deep", 0, inner, at (2026, 4, 2));
    ASSERT_GT (deep, 0);

    ASSERT_EQ (db::extAddTrackToHistory (days[0], { 1, 2, 3, 4, 5 }), 0);
    // Dropping track 2 keeps the others in order; the raw rows checked below read 1 to 4 with no
    // gap where track 2 was.
    ASSERT_EQ (db::extDeleteTracksFromHistory (days[0], { 2 }, false), 0);
    juce::Array<int> played;
    ASSERT_EQ (db::extGetHistoryTrack (days[0], played), 0);
    EXPECT_EQ (played, juce::Array<int> ({ 1, 3, 4, 5 }));
    EXPECT_EQ (intRows ("djedSongHistory", { 2 }, { 2 }),
               (std::vector<std::vector<int32_t>> { { 1 }, { 2 }, { 3 }, { 4 } }));

    // Track 7 is added twice; the cascade delete of track 7 removes both links, which leaves track
    // 8.
    ASSERT_EQ (db::extAddTrackToHistory (days[1], { 7, 8, 7 }), 0);
    ASSERT_EQ (db::extTrackCascadeDeleteFromHistory (7, 0), 0);
    ASSERT_EQ (db::extGetHistoryTrack (days[1], played), 0);
    EXPECT_EQ (played, juce::Array<int> ({ 8 }));

    // An update replaces the whole track list; an empty list leaves the history with no tracks.
    ASSERT_EQ (db::extUpdateHistoryTrack (days[0], { 1, 9 }), 0);
    ASSERT_EQ (db::extGetHistoryTrack (days[0], played), 0);
    EXPECT_EQ (played, juce::Array<int> ({ 1, 9 }));
    ASSERT_EQ (db::extUpdateHistoryTrack (days[0], {}), 0);
    ASSERT_EQ (db::extGetHistoryTrack (days[0], played), 0);
    EXPECT_TRUE (played.isEmpty());
    ASSERT_EQ (db::extAddTrackToHistory (days[2], { 4, 5 }), 0);
    // The store is reopened, so the reads below come from what was kept.
    restart();

    db::ListDataPlaylist info;
    ASSERT_EQ (db::extGetHistoryItemInfo (days[2], &info), 0);
    EXPECT_EQ (info.getName(), "day 3");
    // Day 3 is the third child, SEQ 2. Its creation time is compared at whole-second precision.
    EXPECT_EQ (info.order, 2);
    EXPECT_EQ (info.creationTime, at (2026, 3, 3) / 1000 * 1000);
    ASSERT_EQ (db::extGetHistoryTrack (days[2], played), 0);
    EXPECT_EQ (played, juce::Array<int> ({ 4, 5 }));
    db::HistoryRowArray with;
    // Only days[2] still holds track 5, because days[0] was emptied above.
    ASSERT_EQ (db::extGetHistoryItemIncludeTrack (5, with), 0);
    ASSERT_EQ (with.size(), 1);
    EXPECT_EQ (with[0]->id, days[2]);

    db::HistoryRowArray all;
    ASSERT_EQ (db::extGetAllHistoryItem (all, true), 0);
    EXPECT_EQ (all.size(), 6);   // five days and "deep", folders left out
    // Deleting the history at SEQ 2 of 0..5 closes the gap.
    db::HistoryRowArray removed;
    ASSERT_EQ (db::extDeleteHistory (days[2], removed, false), 0);
    std::vector<int32_t> seqs;
    for (const auto& s : siblings ("djedHistory", folder))
        seqs.push_back (s.second);
    EXPECT_EQ (seqs, (std::vector<int32_t> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ (rowCount ("djedSongHistory"), 1);   // day 2's track 8

    // Deleting a folder: the folder first, then everything below it depth-first in SEQ order.
    removed.clear();
    ASSERT_EQ (db::extDeleteHistory (folder, removed, false), 0);
    std::vector<int32_t> order;
    for (auto* r : removed)
        order.push_back (r->id);
    EXPECT_EQ (order, (std::vector<int32_t> { folder, days[0], days[1], days[3], days[4], inner, deep }));
    EXPECT_EQ (rowCount ("djedHistory"), 0);
    EXPECT_EQ (rowCount ("djedSongHistory"), 0);

    db::HistoryRowArray flat;
    // These arguments are refused with -1 and a parameter error line.
    EXPECT_EQ (db::dsqlGetHistoryItem (0, 5, flat), -1);
    EXPECT_TRUE (sawLine ("db::dsqlGetHistoryItemParameter Error"));

    // A damaged creation date fails the readers built on it.
    const int32_t id = 40, seq = 0, zero = 0;
    const uint8_t attr = 0;
    // The stored creation date has month 13, so a reader that parses it must fail.
    insert ("djedHistory", { &id, &seq, u"x", &attr, &zero, &zero, &zero, "2026-13-01 00:00:00", &zero, u"" });
    db::HistoryRowArray broken;
    EXPECT_NE (db::extGetHistoryItem (0, broken), 0);
}

TEST_F (ExtensionLists, TrackRelations)
{
    ASSERT_EQ (db::extAddTracksRelation (3, 1), 0);   // C with A
    // The pause gives the second relation a later time, which the oldest-first expectation below
    // relies on.
    juce::Thread::sleep (2);
    ASSERT_EQ (db::extAddTracksRelation (1, 2), 0);   // A with B
    // A relation reads the same from either track: (2, 1) finds the link added as (1, 2), and
    // unrelated pairs give 0.
    EXPECT_EQ (db::extGetTrackRelation (2, 1), 1);
    EXPECT_EQ (db::extGetTrackRelation (2, 3), 0);
    juce::Array<int> related;
    ASSERT_EQ (db::extGetLikeTrack (1, related), 0);
    EXPECT_EQ (related, juce::Array<int> ({ 3, 2 }));   // oldest first
    // Deleting with the two tracks in the other order still removes the relation.
    ASSERT_EQ (db::extDeleteTrackRelation (2, 1), 0);
    EXPECT_EQ (db::extGetTrackRelation (1, 2), 0);
    ASSERT_EQ (db::extAddTracksRelation (1, 2), 0);
    // Track 0 as the second argument removes every relation of track 1, the one with 3 included,
    // which leaves the table empty.
    ASSERT_EQ (db::extDeleteTrackRelation (1, 0), 0);
    EXPECT_EQ (rowCount ("djedRecommendLike"), 0);
}
