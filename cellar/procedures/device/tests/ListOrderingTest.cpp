// Moves of lists, playlist entries and browse menu items, enabling and disabling, the sub
// column, and closing playlist gaps. Every table of cases runs against the device procedures
// and their library twins, each on its own database's tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellar/testing/MaintenanceTestSupport.h"

using namespace maintest;

namespace
{
/** One database's ordering procedures and tables. */
struct Twin
{
    // Also used to build the expected error texts, e.g. "Dev" + "MovePlaylist".
    const char* name;   // the procedure prefix, "Dev" or "Mst"
    // The table names read and cleared for this twin; the entries table holds playlist entries.
    const char *playlists, *hotCueBanklists, *entries, *sorts, *categories;
    // The arguments are list id, new parent and new position, the same for both list kinds.
    int16_t (*movePlaylist) (int32_t, int32_t, int32_t);
    int16_t (*moveHotCueBanklist) (int32_t, int32_t, int32_t);
    // The arguments are playlist, old TRACKNO and new TRACKNO.
    int16_t (*moveTrack) (int32_t, int32_t, int32_t);
    // The arguments are item id and target SEQ; categories use the same signature.
    int16_t (*moveSort) (int32_t, int8_t);
    int16_t (*moveCategory) (int32_t, int8_t);
    int16_t (*enableSort) (int32_t);
    int16_t (*disableSort) (int32_t);
    int16_t (*enableCategory) (int32_t);
    int16_t (*disableCategory) (int32_t);
    // Toggles the sub-column mark on one sort item.
    int16_t (*setSubColumn) (int32_t);
    int16_t (*resetSubColumn)();
    // Closes TRACKNO gaps in every playlist's entries.
    int16_t (*closeGaps)();
    // The arguments are playlist, new content and TRACKNO.
    int16_t (*setEntryContent) (int32_t, int32_t, int32_t);
};

// Device first and library second; the initialiser must follow the field order of Twin exactly,
// since a swapped pointer of the same signature would still compile.
const Twin TWINS[] = {
    { "Dev", "DJDBPLAYLIST", "DJDBHOTCUEBANKLIST", "DJDBSONGPLAYLIST", "DJDBSORT", "DJDBCATEGORY", DevMovePlaylist_,
      DevMoveHotCueBanklist_, DevMoveTrackWithinPlaylist_, DevMoveSort_, DevMoveCategory_, DevEnableSort_,
      DevDisableSort_, DevEnableCategory_, DevDisableCategory_, DevSetSubColumn_, DevResetSubColumn_,
      DevUpdateSongPlaylistsAfterTrackDelete_, DevUpdatePlaylistContentIdByTrackNo_ },
    { "Mst", "DJMDPLAYLIST", "DJMDHOTCUEBANKLIST", "DJMDSONGPLAYLIST", "DJMDSORT", "DJMDCATEGORY", MstMovePlaylist_,
      MstMoveHotCueBanklist_, MstMoveTrackWithinPlaylist_, MstMoveSort_, MstMoveCategory_, MstEnableSort_,
      MstDisableSort_, MstEnableCategory_, MstDisableCategory_, MstSetSubColumn_, MstResetSubColumn_,
      MstUpdateSongPlaylistsAfterTrackDelete_, MstUpdatePlaylistContentIdByTrackNo_ } };

// ---- lists in the tree -----------------------------------------------------------------------

struct ListRow { int32_t id, parent, seq; };

struct ListMoveCase
{
    const char* what;
    std::vector<ListRow> before;
    ListRow move;                    // list id, new parent, new position
    int16_t result;
    std::vector<ListRow> after;      // by id
};

// Lays each row out as id, parent and SEQ, the order in which the tests read columns 0, 5 and 1.
Rows listRows (const std::vector<ListRow>& rows)
{
    Rows out;
    for (const ListRow& r : rows)
        out.push_back ({ r.id, r.parent, r.seq });
    return out;
}

// Folder 50 holds A..E (ids 1..5) at 0..4; folder 60 holds 6 and 7 at 0 and 1.
const std::vector<ListRow> TREE = { { 1, 50, 0 }, { 2, 50, 1 }, { 3, 50, 2 }, { 4, 50, 3 }, { 5, 50, 4 },
                                    { 6, 60, 0 }, { 7, 60, 1 } };

// Worked cases: moving D from 3 to 1 shifts B and C up to 2 and 3; moving B from 1 to 3 shifts C
// and D down to 1 and 2; moving B into folder 60 closes folder 50's gap (C, D, E become 1, 2, 3)
// and pushes 6 and 7 to 1 and 2.
const ListMoveCase LIST_MOVES[] = {
    { "forward within a folder: D to 1", TREE, { 4, 50, 1 }, 0,
      { { 1, 50, 0 }, { 2, 50, 2 }, { 3, 50, 3 }, { 4, 50, 1 }, { 5, 50, 4 }, { 6, 60, 0 }, { 7, 60, 1 } } },
    { "backward within a folder: B to 3", TREE, { 2, 50, 3 }, 0,
      { { 1, 50, 0 }, { 2, 50, 3 }, { 3, 50, 1 }, { 4, 50, 2 }, { 5, 50, 4 }, { 6, 60, 0 }, { 7, 60, 1 } } },
    { "to its own position", TREE, { 3, 50, 2 }, 0, TREE },
    { "to another folder: B to 60 at 0", TREE, { 2, 60, 0 }, 0,
      { { 1, 50, 0 }, { 2, 60, 0 }, { 3, 50, 1 }, { 4, 50, 2 }, { 5, 50, 3 }, { 6, 60, 1 }, { 7, 60, 2 } } },
    { "beyond the last child: stored as given", TREE, { 7, 60, 9 }, 0,
      { { 1, 50, 0 }, { 2, 50, 1 }, { 3, 50, 2 }, { 4, 50, 3 }, { 5, 50, 4 }, { 6, 60, 0 }, { 7, 60, 9 } } },
    { "an unknown list", TREE, { 99, 50, 0 }, -1, TREE },
};

TEST (ListOrdering, ListMovesKeepTheSiblingsInOrder)
{
    for (const Twin& twin : TWINS)
    {
        // One database per twin; each case clears its own table first, so the cases do not depend
        // on each other.
        Device db;
        for (const bool hotCue : { false, true })
            for (const ListMoveCase& c : LIST_MOVES)
            {
                SCOPED_TRACE (std::string (twin.name) + (hotCue ? " hot cue bank list: " : " playlist: ") + c.what);
                const char* table = hotCue ? twin.hotCueBanklists : twin.playlists;
                // Both list kinds share this database, so only the table under test is emptied.
                clear ({ table });
                for (const ListRow& r : c.before)
                    insertList (table, r.id, r.seq, r.parent, 0);
                const auto move = hotCue ? twin.moveHotCueBanklist : twin.movePlaylist;
                EXPECT_EQ (move (c.move.id, c.move.parent, c.move.seq), c.result);
                EXPECT_EQ (intColumns (table, { 0, 5, 1 }, { 0 }), listRows (c.after));
                // An unknown list is reported with the generic no-data text under the procedure's
                // own name.
                if (c.result != 0)
                    EXPECT_EQ (lastError(), noDataText (std::string (twin.name) + (hotCue ? "MoveHotCueBanklist" : "MovePlaylist")));
            }
    }
}

// ---- playlist entries ------------------------------------------------------------------------

struct EntryMoveCase
{
    const char* what;
    // TRACKNO positions in playlist 1, which holds TRACKNO 1..5.
    int32_t from, to;
    int16_t result;
    std::vector<int32_t> contents;   // playlist 1 by TRACKNO 1..5 afterwards
};

// "2 to 4": removing 102 leaves 101 103 104 105, and inserting it at 4 gives 101 103 104 102 105;
// "4 to 2" removes 104 and gives 101 104 102 103 105.
const EntryMoveCase ENTRY_MOVES[] = {
    { "2 to 4", 2, 4, 0, { 101, 103, 104, 102, 105 } },
    { "4 to 2", 4, 2, 0, { 101, 104, 102, 103, 105 } },
    { "to the front", 5, 1, 0, { 105, 101, 102, 103, 104 } },
    { "no entry at the number", 9, 1, -1, { 101, 102, 103, 104, 105 } },
};

TEST (ListOrdering, EntryMovesCountTheNewNumberAfterTheRemoval)
{
    for (const Twin& twin : TWINS)
    {
        Device db;
        for (const EntryMoveCase& c : ENTRY_MOVES)
        {
            SCOPED_TRACE (std::string (twin.name) + ": " + c.what);
            clear ({ twin.entries });
            for (int32_t n = 1; n <= 5; ++n)
            {
                insertEntry (twin.entries, 1, 100 + n, n);
                // Playlist 2 uses the same TRACKNOs, so any move that is not limited to playlist 1
                // would show up here.
                insertEntry (twin.entries, 2, 200 + n, n);   // another playlist, untouched
            }
            EXPECT_EQ (twin.moveTrack (1, c.from, c.to), c.result);
            Rows expected;
            for (int32_t n = 0; n < 5; ++n)
                expected.push_back ({ 1, n + 1, c.contents[size_t (n)] });
            for (int32_t n = 1; n <= 5; ++n)
                expected.push_back ({ 2, n, 200 + n });
            // Columns 0, 2 and 1 are read as playlist, TRACKNO and content, sorted by playlist
            // then TRACKNO.
            EXPECT_EQ (intColumns (twin.entries, { 0, 2, 1 }, { 0, 2 }), expected);
            if (c.result != 0)
                EXPECT_EQ (lastError(), noDataText (std::string (twin.name) + "MoveTrackWithinPlaylist"));
        }
    }
}

TEST (ListOrdering, ClosingGapsNumbersEveryPlaylistFromOne)
{
    for (const Twin& twin : TWINS)
    {
        SCOPED_TRACE (twin.name);
        Device db;
        for (const int32_t id : { 1, 2, 3, 4 })
            insertList (twin.playlists, id, id, 0);
        // Playlist 1 has TRACKNO 1, 3, 4 and 7; they become 1 to 4 in TRACKNO order, not insertion
        // order, so content 11 to 14 ends up in sequence.
        for (const auto& [trackNo, content] : std::vector<std::pair<int32_t, int32_t>> { { 7, 14 }, { 1, 11 }, { 4, 13 }, { 3, 12 } })
            insertEntry (twin.entries, 1, content, trackNo);   // gaps, stored out of order
        for (int32_t n = 1; n <= 4; ++n)
            insertEntry (twin.entries, 2, 20 + n, n);          // no gap
        insertEntry (twin.entries, 3, 31, 5);                  // one entry, late
        // playlist 4 has no entries; entries of a playlist that is gone are left alone
        insertEntry (twin.entries, 9, 91, 4);
        // Playlist 3's lone entry at 5 becomes 1, while playlist 9's entry keeps 4 because it has
        // no playlist row.
        EXPECT_EQ (twin.closeGaps(), 0);
        EXPECT_EQ (intColumns (twin.entries, { 0, 2, 1 }, { 0, 2 }),
                   (Rows { { 1, 1, 11 }, { 1, 2, 12 }, { 1, 3, 13 }, { 1, 4, 14 }, { 2, 1, 21 }, { 2, 2, 22 },
                           { 2, 3, 23 }, { 2, 4, 24 }, { 3, 1, 31 }, { 9, 4, 91 } }));
    }
}

TEST (ListOrdering, EntryContentChangesOnlyAtTheNumber)
{
    for (const Twin& twin : TWINS)
    {
        SCOPED_TRACE (twin.name);
        Device db;
        insertEntry (twin.entries, 1, 11, 1);
        insertEntry (twin.entries, 1, 12, 2);
        insertEntry (twin.entries, 2, 21, 2);
        // Only playlist 1's entry at TRACKNO 2 changes; playlist 2's entry at the same number
        // keeps content 21.
        EXPECT_EQ (twin.setEntryContent (1, 99, 2), 0);
        // A TRACKNO with no entry still returns 0 rather than -1.
        EXPECT_EQ (twin.setEntryContent (1, 98, 7), 0);   // no entry there: nothing changes
        EXPECT_EQ (intColumns (twin.entries, { 0, 2, 1 }, { 0, 2 }), (Rows { { 1, 1, 11 }, { 1, 2, 99 }, { 2, 2, 21 } }));
    }
}

// ---- browse menu items -----------------------------------------------------------------------

/** An item as the tests see it; the stored DISABLE follows from the table. */
struct Item { int16_t id; int8_t seq; bool enabled; bool marked; };

enum class Change { move, enable, disable };
// A refusal for an id outside the table's id range, a refusal because the item is already in the
// wanted state or disabled, or an id within the range that has no row.
enum class Outcome { done, outOfBounds, wrongState, noData };

struct ItemCase
{
    const char* what;
    Change change;
    // A 32-bit id so that -1 and ids above the int16_t column can be passed.
    int32_t id;
    // The target SEQ for a move; enable and disable ignore it and the cases pass 0.
    int8_t seq;
    Outcome outcome;
    std::vector<Item> after;   // by id; null: as before
};

// Enabled A(1) B(2) C(3) X(4) at SEQ 1..4 (B marked as the sub column on the sort table),
// disabled D(5) and E(7); id 6 is not used.
const std::vector<Item> MENU = { { 1, 1, true, false }, { 2, 2, true, true }, { 3, 3, true, false },
                                 { 4, 4, true, false }, { 5, 0, false, false }, { 7, 0, false, false } };

// Worked cases: moving X to 2 shifts B and C to 3 and 4; moving C to 0 shifts A and B up, leaves
// the disabled items at 0 and keeps C enabled; disabling B shifts C and X down; enabling D gives
// it the largest SEQ plus one, 5.
const ItemCase ITEM_CASES[] = {
    { "move X to 2", Change::move, 4, 2, Outcome::done,
      { { 1, 1, true, false }, { 2, 3, true, true }, { 3, 4, true, false }, { 4, 2, true, false }, { 5, 0, false, false }, { 7, 0, false, false } } },
    { "move A to 3", Change::move, 1, 3, Outcome::done,
      { { 1, 3, true, false }, { 2, 1, true, true }, { 3, 2, true, false }, { 4, 4, true, false }, { 5, 0, false, false }, { 7, 0, false, false } } },
    { "move C to 0: the disabled items stay at 0", Change::move, 3, 0, Outcome::done,
      { { 1, 2, true, false }, { 2, 3, true, true }, { 3, 0, true, false }, { 4, 4, true, false }, { 5, 0, false, false }, { 7, 0, false, false } } },
    { "move a disabled item", Change::move, 5, 1, Outcome::wrongState, {} },
    { "move an id above the largest", Change::move, 8, 1, Outcome::outOfBounds, {} },
    { "move id -1", Change::move, -1, 1, Outcome::outOfBounds, {} },
    { "move an unused id within the bounds", Change::move, 6, 1, Outcome::noData, {} },
    { "disable B", Change::disable, 2, 0, Outcome::done,
      { { 1, 1, true, false }, { 2, 0, false, true }, { 3, 2, true, false }, { 4, 3, true, false }, { 5, 0, false, false }, { 7, 0, false, false } } },
    { "disable a disabled item", Change::disable, 7, 0, Outcome::wrongState, {} },
    { "enable D: appended as the last", Change::enable, 5, 0, Outcome::done,
      { { 1, 1, true, false }, { 2, 2, true, true }, { 3, 3, true, false }, { 4, 4, true, false }, { 5, 5, true, false }, { 7, 0, false, false } } },
    { "enable an enabled item", Change::enable, 2, 0, Outcome::wrongState, {} },
    { "enable id 8", Change::enable, 8, 0, Outcome::outOfBounds, {} },
};

// Sort tables keep the disabled flag in bit 1 and the sub-column mark in bit 2, so a disabled,
// marked item stores 3; category tables store only 0 or 1.
int8_t storedDisable (const Item& item, bool sort)
{
    if (! sort)
        return item.enabled ? 0 : 1;
    return int8_t ((item.enabled ? 0 : 1) | (item.marked ? 2 : 0));
}

/** The refusal texts, written out per procedure. */
std::string refusalText (const std::string& prefix, bool sort, Change change, Outcome outcome)
{
    // Builds, for example, "DevMoveSort" or "MstDisableCategory".
    const std::string procedure = prefix + (change == Change::move ? "Move" : change == Change::enable ? "Enable" : "Disable")
                                + (sort ? "Sort" : "Category");
    if (outcome == Outcome::outOfBounds)
        return procedure + " failed.  parameter out-of-bounds.";
    if (outcome == Outcome::noData)
        return noDataText (procedure);
    switch (change)
    {
        case Change::move:
            return procedure + (sort ? " failed.  Moving requires the Sort to be enabled."
                                     : " failed.  Moving requires the category to be enabled.");
        case Change::enable: return procedure + (sort ? " failed.  Sort already enabled." : " failed.  category already enabled.");
        // The disable texts have no final full stop, unlike the others.
        case Change::disable: return procedure + (sort ? " failed.  Sort already disabled" : " failed.  category already disabled");
    }
    // Reached only for a value outside the three Change cases.
    return {};
}

void insertItems (const char* table, bool sort, const std::vector<Item>& items)
{
    for (const Item& item : items)
    {
        // Each item's menu item id is its id plus 20, e.g. 25 for id 5, so it is never equal to
        // the id.
        const int16_t menuItem = int16_t (item.id + 20);
        const int8_t disable = storedDisable (item, sort);
        // Only category rows get this fifth column.
        const int8_t infoOrder = 99;
        if (sort)
            insert (table, { &item.id, &menuItem, &item.seq, &disable });
        else
            insert (table, { &item.id, &menuItem, &item.seq, &disable, &infoOrder });
    }
}

Rows itemRows (const std::vector<Item>& items, bool sort)
{
    Rows out;
    for (const Item& item : items)
        out.push_back ({ item.id, item.id + 20, item.seq, storedDisable (item, sort) });
    return out;
}

TEST (ListOrdering, MenuItemsMoveEnableAndDisable)
{
    for (const Twin& twin : TWINS)
    {
        Device db;
        for (const bool sort : { true, false })
            for (const ItemCase& c : ITEM_CASES)
            {
                SCOPED_TRACE (std::string (twin.name) + (sort ? " sort: " : " category: ") + c.what);
                const char* table = sort ? twin.sorts : twin.categories;
                clear ({ table });
                // Categories know no sub column.
                std::vector<Item> menu = MENU;
                if (! sort)
                    for (Item& item : menu)
                        item.marked = false;
                insertItems (table, sort, menu);
                int16_t result = 0;
                switch (c.change)
                {
                    case Change::move:    result = (sort ? twin.moveSort : twin.moveCategory) (c.id, c.seq); break;
                    case Change::enable:  result = (sort ? twin.enableSort : twin.enableCategory) (c.id); break;
                    case Change::disable: result = (sort ? twin.disableSort : twin.disableCategory) (c.id); break;
                }
                EXPECT_EQ (result, c.outcome == Outcome::done ? 0 : -1);
                // An empty after list means the refused call left the table as it was set up.
                std::vector<Item> after = c.after.empty() ? menu : c.after;
                if (! sort)
                    for (Item& item : after)
                        item.marked = false;
                EXPECT_EQ (intColumns (table, { 0, 1, 2, 3 }, { 0 }), itemRows (after, sort));
                // Every refusal also records the procedure's own error text.
                if (c.outcome != Outcome::done)
                    EXPECT_EQ (lastError(), refusalText (twin.name, sort, c.change, c.outcome));
            }
    }
}

TEST (ListOrdering, EnablingWhenEveryItemIsDisabledGivesSeqOne)
{
    for (const Twin& twin : TWINS)
        for (const bool sort : { true, false })
        {
            SCOPED_TRACE (std::string (twin.name) + (sort ? " sort" : " category"));
            Device db;
            const char* table = sort ? twin.sorts : twin.categories;
            // Ids 0 and 1, both disabled at SEQ 0.
            insertItems (table, sort, { { 0, 0, false, false }, { 1, 0, false, false } });
            EXPECT_EQ ((sort ? twin.enableSort : twin.enableCategory) (1), 0);
            // With no item enabled, the enabled item gets SEQ 1 and item 0 stays disabled.
            EXPECT_EQ (intColumns (table, { 0, 2, 3 }, { 0 }), (Rows { { 0, 0, 1 }, { 1, 1, 0 } }));
        }
}

TEST (ListOrdering, MenuItemsOfAnEmptyTableFailWithNoData)
{
    for (const Twin& twin : TWINS)
    {
        SCOPED_TRACE (twin.name);
        Device db;
        // On an empty table both calls report no data under their own procedure names.
        EXPECT_EQ (twin.moveCategory (0, 1), -1);
        EXPECT_EQ (lastError(), noDataText (std::string (twin.name) + "MoveCategory"));
        EXPECT_EQ (twin.setSubColumn (0), -1);
        EXPECT_EQ (lastError(), noDataText (std::string (twin.name) + "SetSubColumn"));
    }
}

TEST (ListOrdering, OneSortItemAtMostCarriesTheSubColumn)
{
    for (const Twin& twin : TWINS)
    {
        SCOPED_TRACE (twin.name);
        Device db;
        insertItems (twin.sorts, true, MENU);   // B (2) is marked
        // Lists the ids whose stored DISABLE has bit 2 set.
        auto marks = [&] {
            Rows rows = intColumns (twin.sorts, { 0, 3 }, { 0 });
            std::vector<int32_t> marked;
            for (const auto& r : rows)
                if ((r[1] & 2) != 0)
                    marked.push_back (r[0]);
            return marked;
        };
        // Marking 4 clears B's mark, so there is only ever one mark.
        EXPECT_EQ (twin.setSubColumn (4), 0);
        EXPECT_EQ (marks(), std::vector<int32_t> { 4 });
        EXPECT_EQ (twin.setSubColumn (5), 0);                        // a disabled item can be marked
        EXPECT_EQ (marks(), std::vector<int32_t> { 5 });
        // Row 4 is id 5: disabled (1) plus marked (2) gives 3.
        EXPECT_EQ (intColumns (twin.sorts, { 3 }, { 0 })[4], std::vector<int32_t> { 3 });   // still disabled
        // Marking an already marked item removes its mark.
        EXPECT_EQ (twin.setSubColumn (5), 0);                        // again: unmarked
        EXPECT_EQ (marks(), std::vector<int32_t> {});
        // 8 lies above the largest id, 7, and is refused as out of bounds.
        EXPECT_EQ (twin.setSubColumn (8), -1);
        EXPECT_EQ (lastError(), std::string (twin.name) + "SetSubColumn failed.  parameter out-of-bounds.");
        EXPECT_EQ (twin.setSubColumn (1), 0);
        // Reset clears whatever is marked and also returns 0 when nothing is.
        EXPECT_EQ (twin.resetSubColumn(), 0);
        EXPECT_EQ (marks(), std::vector<int32_t> {});
        EXPECT_EQ (twin.resetSubColumn(), 0);                        // nothing marked: still 0
        // The enable and disable bits were never touched by the marks.
        EXPECT_EQ (intColumns (twin.sorts, { 0, 2, 3 }, { 0 }),
                   (Rows { { 1, 1, 0 }, { 2, 2, 0 }, { 3, 3, 0 }, { 4, 4, 0 }, { 5, 0, 1 }, { 7, 0, 1 } }));
    }
}

TEST (ListOrdering, RefusalInsideTheCallersTransactionLeavesNothingPending)
{
    for (const Twin& twin : TWINS)
    {
        SCOPED_TRACE (twin.name);
        Device db;
        insertItems (twin.sorts, true, MENU);
        insertList (twin.playlists, 1, 0, 0);
        // 1 means auto-commit was on and has been switched off, so the later rollback undoes
        // everything done here.
        ASSERT_EQ (DB_SetAutoCommitOff_IfOn_(), 1);
        // Item 1 is already enabled; the refusal returns -1 without ending the caller's
        // transaction.
        EXPECT_EQ (twin.enableSort (1), -1);                 // refused: already enabled
        // Moves playlist 1 to SEQ 3 inside the open transaction.
        EXPECT_EQ (twin.movePlaylist (1, 0, 3), 0);          // the transaction goes on
        EXPECT_EQ (twin.movePlaylist (42, 0, 3), -1);        // a failure answers -1 here too
        EXPECT_EQ (lastError(), noDataText (std::string (twin.name) + "MovePlaylist"));
        ASSERT_EQ (DB_RollbackAndSetAutoCommitOn_(), 1);
        // After the rollback playlist 1 is back at SEQ 0.
        EXPECT_EQ (intColumns (twin.playlists, { 0, 1 }), (Rows { { 1, 0 } }));   // rolled back by the caller
    }
}

// ---- the changed-on-player mark (device only) --------------------------------------------------

TEST (ListOrdering, PlayerMarkMovesAPlaylistAboveTheAddRangeAndBack)
{
    Device db;
    // SEQ equals id; ids 4 and 6 to 11 are left free.
    for (const int32_t id : { 1, 2, 3, 5, 12, 40 })
        insertList ("DJDBPLAYLIST", id, id, 0);
    insertEntry ("DJDBSONGPLAYLIST", 12, 501, 1);
    insertEntry ("DJDBSONGPLAYLIST", 12, 502, 2);
    insertEntry ("DJDBSONGPLAYLIST", 3, 301, 1);

    // Playlist 12 becomes 16385 and its two entries follow it.
    EXPECT_EQ (DevSetModifyOnHMR350Flag_ (12), 0);
    // 40 gets 16386, one above the largest marked id, rather than 16385 again.
    EXPECT_EQ (DevSetModifyOnHMR350Flag_ (40), 0);           // above a marked list: the next id
    EXPECT_EQ (intColumns ("DJDBPLAYLIST", { 0, 1 }, { 0 }),
               (Rows { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 5, 5 }, { 16385, 12 }, { 16386, 40 } }));
    EXPECT_EQ (intColumns ("DJDBSONGPLAYLIST", { 0, 1 }, { 0, 2 }), (Rows { { 3, 301 }, { 16385, 501 }, { 16385, 502 } }));

    // 16385 returns to 4, the lowest unused id, and its entries follow; SEQ 12 is kept.
    EXPECT_EQ (DevUpdatePlaylistIDAfterImport_ (16385), 0);  // back to the lowest free id
    EXPECT_EQ (DevUpdatePlaylistIDAfterImport_ (300), 0);    // not marked: nothing happens
    // 16384 has no playlist, so this also returns 0 and changes nothing.
    EXPECT_EQ (DevUpdatePlaylistIDAfterImport_ (16384), 0);
    EXPECT_EQ (intColumns ("DJDBPLAYLIST", { 0, 1 }, { 0 }),
               (Rows { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 12 }, { 5, 5 }, { 16386, 40 } }));
    EXPECT_EQ (intColumns ("DJDBSONGPLAYLIST", { 0, 1 }, { 0, 2 }), (Rows { { 3, 301 }, { 4, 501 }, { 4, 502 } }));
}

TEST (ListOrdering, PlayerMarkEdges)
{
    {
        SCOPED_TRACE ("no playlist at all");
        Device db;
        EXPECT_EQ (DevSetModifyOnHMR350Flag_ (1), -1);
        EXPECT_EQ (lastError(), noDataText ("DevSetModifyOnHMR350Flag"));
    }
    {
        SCOPED_TRACE ("the largest id leaves no id above it");
        Device db;
        insertList ("DJDBPLAYLIST", 1, 0, 0);
        // No id exists above 2147483647, so the mark fails and both rows stay.
        insertList ("DJDBPLAYLIST", 2147483647, 1, 0);
        EXPECT_EQ (DevSetModifyOnHMR350Flag_ (1), -1);
        EXPECT_EQ (intColumns ("DJDBPLAYLIST", { 0 }, { 0 }), (Rows { { 1 }, { 2147483647 } }));
    }
    {
        SCOPED_TRACE ("every id of the add range taken");
        Device db;
        // The 16383 inserts are grouped into one transaction whose commit is asserted.
        ASSERT_EQ (edb_dyn_StartTransaction_ (1), 0);
        for (int32_t id = 1; id <= 16383; ++id)
            insertList ("DJDBPLAYLIST", id, 0, 0);
        insertList ("DJDBPLAYLIST", 16390, 0, 0);
        ASSERT_EQ (edb_dyn_CommitTransaction_(), 0);
        // With every id from 1 to 16383 taken there is nowhere to move, yet the call still returns
        // 0 and 16390 stays.
        EXPECT_EQ (DevUpdatePlaylistIDAfterImport_ (16390), 0);
        EXPECT_EQ (intColumns ("DJDBPLAYLIST", { 0 }, { 0 }).back(), std::vector<int32_t> { 16390 });
    }
}

TEST (ListOrdering, AlbumImageIdDoesNothing)
{
    Device db;
    insertAlbum ("DJDBALBUM", 1, u"Album", 0);
    // Both procedures return 0, yet column 3, the image id, stays 0.
    EXPECT_EQ (DevSetAlbumImageID_ (1, 5, 1), 0);
    EXPECT_EQ (MstSetAlbumImageID_ (1, 5, 1), 0);
    EXPECT_EQ (intColumns ("DJDBALBUM", { 0, 3 }), (Rows { { 1, 0 } }));
}
}
