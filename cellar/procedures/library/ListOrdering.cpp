/*
 * Implements the writing bodies that reorder lists, playlist entries and browse menu items. Each
 * public body opens a WriteBody, reads the positions it needs through cursors, then shifts the
 * other rows with updateWhere and writes the changed row last. On success it ends with
 * body.finish, and whenever the frame has failed it ends with body.fail. The menu item bodies
 * share readItemToChange, which checks the id against the table's largest id before reading
 * DISABLE and SEQ. The small helpers build the per-row filters and value updates that those shifts
 * apply.
 */
#include "cellar/procedures/library/ListOrdering.h"

#include <string>
#include <utility>
#include <vector>

#include "cellar/procedures/ListMembers.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
namespace list = col::list;
namespace songplaylist = col::songplaylist;
namespace item = col::sort;   // the category columns agree with the sort columns up to DISABLE

// The item columns are also used on category tables, so the build stops if ID, SEQ or DISABLE ever
// get different column numbers in the two schemas.
static_assert (int (col::category::ID) == int (item::ID) && int (col::category::SEQ) == int (item::SEQ)
               && int (col::category::DISABLE) == int (item::DISABLE));

// Bit 0 of a sort item's DISABLE means disabled and bit 1 means sub column, while a category's
// DISABLE is simply 0 or 1.
constexpr int8_t SORT_DISABLED_BIT = 1;
constexpr int8_t SUB_COLUMN_BIT = 2;

// Builds an update that adds step to the row's 32-bit SEQ, so step -1 turns SEQ 5 into 4.
ColumnUpdate addToSeq (int32_t step)
{
    return { list::SEQ, [step] (const Row& r) { return Value (r.i32 (list::SEQ) + step); } };
}

/** 8-bit arithmetic on a menu item column. */
ColumnUpdate addToItem (int32_t column, int32_t step)
{
    // The sum is cut back to int8_t, so it wraps instead of widening: 127 + 1 is stored as -128.
    return { column, [column, step] (const Row& r) { return Value::i8 (int8_t (r.i8 (column) + step)); } };
}

/** Item ids are 16-bit columns; the argument is compared with the id widened with its sign. */
RowTest itemWithId (int32_t id)
{
    // A 16-bit id widens to -32768..32767, so an argument such as 70000 matches no row.
    return [id] (const Row& r) { return int32_t (r.i16 (item::ID)) == id; };
}

// Only bit 0 decides, so a sort item whose DISABLE is 2 (only the sub column mark) counts as
// enabled.
bool sortEnabled (int8_t disable) { return (disable & SORT_DISABLED_BIT) == 0; }

/** The texts a menu item procedure refuses with. */
std::string outOfBoundsText (const char* procedure)
{
    return std::string (procedure) + " failed.  parameter out-of-bounds.";
}

// The sort flag picks "Sort" or "category" for the message, and a change outside the three cases
// gets only the "failed." prefix.
std::string wrongStateText (const char* procedure, bool sort, MenuItemChange change)
{
    const char* what = sort ? "Sort" : "category";
    std::string text = std::string (procedure) + " failed.  ";
    switch (change)
    {
        case MenuItemChange::move:    return text + "Moving requires the " + what + " to be enabled.";
        case MenuItemChange::enable:  return text + what + " already enabled.";
        case MenuItemChange::disable: return text + what + " already disabled";
    }
    return text;
}

/** The largest id of a menu item table: false with no data raised for an empty table. */
bool largestItemId (edb_ProcFrame* frame, const char* table, int32_t& largest)
{
    Cursor items = Cursor::scan (frame, table);
    // The sort puts the largest ID first, so the first row holds the answer.
    items.sort ({ { item::ID, false } });
    Row row;
    if (! items.requireFirst (row))
        return false;
    largest = row.i16 (item::ID);
    return true;
}

/** The DISABLE and SEQ of the item: false with no data raised when there is none. */
bool readItem (edb_ProcFrame* frame, const char* table, int32_t id, int8_t& disable, int8_t& seq)
{
    Cursor items = Cursor::scan (frame, table, itemWithId (id));
    Row row;
    if (! items.requireFirst (row))
        return false;
    disable = row.i8 (item::DISABLE);
    seq = row.i8 (item::SEQ);
    return true;
}

/** The item a menu item procedure changes (its DISABLE and SEQ), read once its id is within
    the largest id of the table. Not read: the body has ended, and `answer` is what it answers
    (a failure, or the refusal of an id out of range). */
bool readItemToChange (WriteBody& body, const char* procedure, const char* table, int32_t id, int8_t& disable,
                       int8_t& seq, int16_t& answer)
{
    edb_ProcFrame* const frame = body.frame();
    int32_t largestId = 0;
    // The range check uses the largest id, not a count of rows, so an id in a gap below it passes
    // and then fails in readItem with no data.
    if (! largestItemId (frame, table, largestId))
        answer = body.fail<int16_t>();
    else if (id < 0 || id > largestId)
        answer = body.refuse<int16_t> (outOfBoundsText (procedure).c_str());
    else if (! readItem (frame, table, id, disable, seq))
        answer = body.fail<int16_t>();
    else
        return true;
    return false;
}

/** The largest SEQ of a menu item table (the number of enabled items); 0 for none. */
bool largestItemSeq (edb_ProcFrame* frame, const char* table, int8_t& largest)
{
    // The value is set before the scan, so an empty table gives 0. Unlike requireFirst, first()
    // raises nothing when there are no rows, so success depends only on the frame's state.
    largest = 0;
    Cursor items = Cursor::scan (frame, table);
    items.sort ({ { item::SEQ, false } });
    Row row;
    if (items.first (row))
        largest = row.i8 (item::SEQ);
    return ! failed (frame);
}

bool updateItem (edb_ProcFrame* frame, const char* table, int32_t id, std::initializer_list<ColumnUpdate> updates)
{
    return updateWhere (frame, table, itemWithId (id), updates);
}
}

int16_t moveList (edb_ProcFrame* frame, const char* procedure, const ListTable& lists, bool closeAndOpen,
                  int32_t id, int32_t parentId, int32_t seq)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    int32_t oldSeq = 0, oldParent = 0;
    {
        // The old position is read before any shift, because the shifts below can change the SEQ
        // of the moved row itself.
        Cursor rows = Cursor::byId (frame, lists.table, lists.idIndex, id);
        Row row;
        if (! rows.requireFirst (row))
            return body.fail<int16_t>();
        oldSeq = row.i32 (list::SEQ);
        oldParent = row.i32 (list::PARENTID);
    }

    // Builds a filter for rows under a given parent whose SEQ passes inRange. The auto parameter
    // lets each call pass its own range lambda.
    auto under = [] (int32_t parent, auto inRange) {
        return [parent, inRange] (const Row& r) { return r.i32 (list::PARENTID) == parent && inRange (r.i32 (list::SEQ)); };
    };
    bool ok = true;
    if (! closeAndOpen && parentId == oldParent)
    {
        // Within one parent only the rows between the two positions move; the moved row is the
        // excluded end of the range.
        if (seq == oldSeq)
            return body.finish<int16_t> (0);
        // Moving from 5 to 2 turns SEQ 2,3,4 into 3,4,5, and moving from 2 to 5 turns 3,4,5 into
        // 2,3,4. Both ranges leave out oldSeq, so the moved row keeps its value until it is
        // written.
        ok = seq < oldSeq
            ? updateWhere (frame, lists.table, under (parentId, [=] (int32_t s) { return s >= seq && s < oldSeq; }), { addToSeq (1) })
            : updateWhere (frame, lists.table, under (parentId, [=] (int32_t s) { return s > oldSeq && s <= seq; }), { addToSeq (-1) });
    }
    else
    {
        // The moved row still carries its old parent, so the room made under the new parent
        // never shifts it (within one parent it may, and is placed right after).
        ok = updateWhere (frame, lists.table, under (oldParent, [=] (int32_t s) { return s > oldSeq; }), { addToSeq (-1) })
          && updateWhere (frame, lists.table, under (parentId, [=] (int32_t s) { return s >= seq; }), { addToSeq (1) });
    }
    // The row is written last, so its final SEQ and PARENTID replace any shift it received.
    // Because of the && chain, a failed shift stops any later write.
    ok = ok && updateById (frame, lists.table, lists.idIndex, id, { setTo (list::SEQ, seq), setTo (list::PARENTID, parentId) });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t moveTrackWithinPlaylist (edb_ProcFrame* frame, const char* procedure, const PlaylistEntries& entries,
                                 int32_t playlistId, int32_t trackNo, int32_t newTrackNo)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    int32_t contentId = 0;
    {
        // CONTENTID has to be read before removeEntry deletes the row, because insertEntry
        // rebuilds the entry from it.
        Cursor rows = Cursor::scan (frame, entries.table, playlistEntryAt (playlistId, trackNo));
        Row row;
        if (! rows.requireFirst (row))
            return body.fail<int16_t>();
        contentId = row.i32 (songplaylist::CONTENTID);
    }
    // The return values of the two steps are not used: failure is judged by the frame alone, and
    // the insert runs only when the removal left the frame unfailed.
    entries.removeEntry (frame, playlistId, trackNo);
    if (! failed (frame))
        entries.insertEntry (frame, playlistId, contentId, newTrackNo);
    if (failed (frame))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t closePlaylistGaps (edb_ProcFrame* frame, const char* procedure, const PlaylistEntries& entries)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    std::vector<int32_t> playlists;
    {
        // All playlist ids are collected, and the cursor is closed, before any entry is updated.
        Cursor rows = Cursor::scan (frame, entries.playlistTable);
        Row row;
        while (rows.next (row))
            playlists.push_back (row.i32 (list::ID));
    }
    for (const int32_t playlistId : playlists)
    {
        if (failed (frame))
            break;
        auto ofPlaylist = [playlistId] (const Row& r) { return r.i32 (songplaylist::PLAYLISTID) == playlistId; };
        std::vector<int32_t> numbers;   // ascending
        {
            // The ascending walk on the TRACKNO index, filtered to this playlist, gives the
            // numbers in order.
            Cursor members = Cursor::walk (frame, entries.table, entries.trackNoIndex, true, ofPlaylist);
            Row row;
            while (members.next (row))
                numbers.push_back (row.i32 (songplaylist::TRACKNO));
        }
        // Without a gap the highest number is the count.
        if (failed (frame) || numbers.empty() || int64_t (numbers.size()) >= int64_t (numbers.back()))
            continue;
        // For numbers 1,3,7, the size 3 is below 7, so 3 becomes 2 and 7 becomes 3. Each row is
        // found in the index by its old number, and a failed update breaks out of this playlist,
        // while the check at the top of the loop skips the rest.
        for (size_t i = 0; i < numbers.size(); ++i)
        {
            const int32_t wanted = int32_t (i + 1);
            if (numbers[i] != wanted
                && ! updateByIndex (frame, entries.table, entries.trackNoIndex, numbers[i],
                                    { setTo (songplaylist::TRACKNO, wanted) }, ofPlaylist))
                break;
        }
    }
    if (failed (frame))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t setPlaylistEntryContent (edb_ProcFrame* frame, const char* procedure, const PlaylistEntries& entries,
                                 int32_t playlistId, int32_t contentId, int32_t trackNo)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    if (! updateWhere (frame, entries.table, playlistEntryAt (playlistId, trackNo),
                       { setTo (songplaylist::CONTENTID, contentId) }))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t changeMenuItem (edb_ProcFrame* frame, const char* procedure, const MenuItemTable& items,
                        MenuItemChange change, int32_t id, int8_t seq)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    int8_t disable = 0, oldSeq = 0;
    int16_t answer = 0;
    // readItemToChange has already ended the body when it returns false, so its answer goes back
    // as is.
    if (! readItemToChange (body, procedure, items.table, id, disable, oldSeq, answer))
        return answer;

    const bool sort = items.sort;
    const bool enabled = sort ? sortEnabled (disable) : disable == 0;
    // An enable is refused when the item is already enabled, and a move or a disable when it is
    // not. For example, moving a category whose DISABLE is 1 answers "Moving requires the category
    // to be enabled."
    const bool wrongState = change == MenuItemChange::enable ? enabled : ! enabled;
    if (wrongState)
        return body.refuse<int16_t> (wrongStateText (procedure, sort, change).c_str());

    // Restricting shifts to enabled rows keeps disabled items out of a range that reaches SEQ 0.
    // The target seq is not checked against the number of enabled items.
    auto enabledRow = [sort] (const Row& r) {
        const int8_t d = r.i8 (item::DISABLE);
        return sort ? sortEnabled (d) : d == 0;
    };
    bool ok = true;
    switch (change)
    {
        case MenuItemChange::move:
        {
            // Disabled items keep SEQ 0, wherever the enabled ones move.
            if (seq < oldSeq)
                ok = updateWhere (frame, items.table, [=] (const Row& r) {
                         const int8_t s = r.i8 (item::SEQ);
                         return s >= seq && s < oldSeq && enabledRow (r); }, { addToItem (item::SEQ, 1) });
            else if (seq > oldSeq)
                ok = updateWhere (frame, items.table, [=] (const Row& r) {
                         const int8_t s = r.i8 (item::SEQ);
                         return s > oldSeq && s <= seq && enabledRow (r); }, { addToItem (item::SEQ, -1) });
            // This also runs when seq equals oldSeq, writing the same value again.
            ok = ok && updateItem (frame, items.table, id, { setTo (item::SEQ, Value::i8 (seq)) });
            break;
        }
        case MenuItemChange::enable:
        {
            // Disabled items have SEQ 0, so the largest SEQ counts the enabled ones: the item
            // becomes the last of them.
            int8_t last = 0;
            // With enabled items at SEQ 1..3, last is 3 and the item gets SEQ 4. The + 1 wraps
            // like any other 8-bit value.
            ok = largestItemSeq (frame, items.table, last);
            const Value newSeq = Value::i8 (int8_t (last + 1));
            if (sort)
                ok = ok && updateItem (frame, items.table, id, { setTo (item::SEQ, newSeq) })
                        && updateItem (frame, items.table, id, { addToItem (item::DISABLE, -SORT_DISABLED_BIT) });
            else
                ok = ok && updateItem (frame, items.table, id, { setTo (item::SEQ, newSeq), setTo (item::DISABLE, Value::i8 (0)) });
            break;
        }
        case MenuItemChange::disable:
        {
            if (sort)
                ok = updateItem (frame, items.table, id, { setTo (item::SEQ, Value::i8 (0)) })
                  && updateItem (frame, items.table, id, { addToItem (item::DISABLE, SORT_DISABLED_BIT) });
            else
                ok = updateItem (frame, items.table, id, { setTo (item::SEQ, Value::i8 (0)), setTo (item::DISABLE, Value::i8 (1)) });
            // The item now has SEQ 0 and no longer matches, so disabling the item at 2 of 1..4
            // turns 3 and 4 into 2 and 3.
            ok = ok && updateWhere (frame, items.table, [oldSeq] (const Row& r) { return r.i8 (item::SEQ) > oldSeq; },
                                    { addToItem (item::SEQ, -1) });
            break;
        }
    }
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t setSubColumn (edb_ProcFrame* frame, const char* procedure, const char* sortTable, int32_t id)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    int8_t disable = 0, seq = 0;
    int16_t answer = 0;
    if (! readItemToChange (body, procedure, sortTable, id, disable, seq, answer))
        return answer;

    bool ok = true;
    // This toggles the mark: when bit 1 is set, subtracting it clears it on this item only.
    if ((disable & SUB_COLUMN_BIT) != 0)
        ok = updateItem (frame, sortTable, id, { addToItem (item::DISABLE, -SUB_COLUMN_BIT) });
    else
        // One item at most carries the mark.
        ok = updateItem (frame, sortTable, id, { addToItem (item::DISABLE, SUB_COLUMN_BIT) })
          && updateWhere (frame, sortTable, [id] (const Row& r) {
                 return int32_t (r.i16 (item::ID)) != id && (r.i8 (item::DISABLE) & SUB_COLUMN_BIT) != 0; },
                 { addToItem (item::DISABLE, -SUB_COLUMN_BIT) });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t resetSubColumn (edb_ProcFrame* frame, const char* procedure, const char* sortTable)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    // Only rows carrying bit 1 match, so on a table with no mark this updates nothing.
    if (! updateWhere (frame, sortTable, [] (const Row& r) { return (r.i8 (item::DISABLE) & SUB_COLUMN_BIT) != 0; },
                       { addToItem (item::DISABLE, -SUB_COLUMN_BIT) }))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}
}
