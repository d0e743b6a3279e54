/*
 * Keeps positional columns dense while rows are written: list rows ordered by SEQ under a parent,
 * playlist entries by TRACKNO, and hot cue bank entries treated as fixed slots. Each public body
 * opens a WriteBody, chains statements from ProcStatements with &&, and routes any false result or
 * pending failure through body.fail, so a transaction the body owns rolls back; success goes
 * through body.finish. Inserts shift the later rows before writing the new one, and removals
 * delete before closing up, so the free position exists when the insert runs.
 */
#include "cellar/procedures/ListMembers.h"

#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace list = col::list;
namespace songplaylist = col::songplaylist;
namespace songhotcue = col::songhotcue;

// Captures by value so the test outlives this call; both ids must match, so entries at the same
// trackNo in other playlists are left alone.
RowTest playlistEntryAt (int32_t playlistId, int32_t trackNo)
{
    return [=] (const Row& r) {
        return r.i32 (songplaylist::PLAYLISTID) == playlistId && r.i32 (songplaylist::TRACKNO) == trackNo; };
}

// Matches slot and list together; the same trackNo in another hot cue bank list is a different
// slot.
RowTest hotCueSlot (int32_t listId, int32_t trackNo)
{
    return [=] (const Row& r) {
        return r.i32 (songhotcue::TRACKNO) == trackNo && r.i32 (songhotcue::HOTCUEBANKLISTID) == listId; };
}

// With siblings under parent 5 at SEQ 1, 2, 3 and seq 2, the >= moves 2 and 3 to 3 and 4, leaving
// 2 free for the new row.
bool makeRoomAmongSiblings (edb_ProcFrame* frame, const char* table, int32_t parentId, int32_t seq)
{
    return updateWhere (frame, table,
                        [=] (const Row& r) { return r.i32 (list::PARENTID) == parentId && r.i32 (list::SEQ) >= seq; },
                        { { list::SEQ, [] (const Row& r) { return Value (r.i32 (list::SEQ) + 1); } } });
}

// The strict > leaves any row at seq itself in place: with rows at 1, 3, 4 once the row at 2 is
// gone, seq 2 gives 1, 2, 3.
bool closeUpSiblings (edb_ProcFrame* frame, const char* table, int32_t parentId, int32_t seq)
{
    return updateWhere (frame, table,
                        [=] (const Row& r) { return r.i32 (list::PARENTID) == parentId && r.i32 (list::SEQ) > seq; },
                        { { list::SEQ, [] (const Row& r) { return Value (r.i32 (list::SEQ) - 1); } } });
}

// Answers the new row's id, or -1 with the failure pending.
int32_t addListRow (edb_ProcFrame* frame, const char* procedure, const char* table, int32_t seq,
                    const uint8_t* name, int32_t imageId, uint8_t attribute, int32_t parentId)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail();
    // The count decides whether the table is empty; a failed count must stop the body before it is
    // read as 0.
    const int32_t rows = tableRowCount (frame, table);
    if (failed (frame))
        return body.fail();
    // An empty table has no siblings to shift and no largest id, so the row gets id 1 directly.
    int32_t id = 1;
    if (rows != 0)
    {
        if (! makeRoomAmongSiblings (frame, table, parentId, seq))
            return body.fail();
        id = nextLargestId (frame, table);
        if (failed (frame))
            return body.fail();
    }
    // Values go in positional order: ID, SEQ, NAME, IMAGEID, ATTRIBUTE, PARENTID.
    if (! insertRow (frame, table, { id, seq, Value::text (name), imageId, Value::u8 (attribute), parentId }))
        return body.fail();
    return body.finish (id);
}

// Answers 0 on success, -1 on failure.
int16_t addPlaylistMember (edb_ProcFrame* frame, const char* procedure, const char* table,
                           int32_t playlistId, int32_t contentId, int32_t trackNo)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    // Inserting at trackNo 3 of a playlist holding 1 to 4 moves 3 and 4 to 4 and 5; a failed shift
    // skips the insert through the &&.
    const bool ok = updateWhere (frame, table,
                                 [=] (const Row& r) {
                                     return r.i32 (songplaylist::PLAYLISTID) == playlistId
                                         && r.i32 (songplaylist::TRACKNO) >= trackNo; },
                                 { { songplaylist::TRACKNO,
                                     [] (const Row& r) { return Value (r.i32 (songplaylist::TRACKNO) + 1); } } })
                 && insertRow (frame, table, { playlistId, contentId, trackNo });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t removePlaylistMember (edb_ProcFrame* frame, const char* procedure, const char* table,
                              int32_t playlistId, int32_t trackNo)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    // Removing position 2 of 1 to 5 deletes the entry there, then moves 3, 4, 5 to 2, 3, 4.
    const bool ok = deleteWhere (frame, table, playlistEntryAt (playlistId, trackNo))
                 && updateWhere (frame, table,
                                 [=] (const Row& r) {
                                     return r.i32 (songplaylist::PLAYLISTID) == playlistId
                                         && r.i32 (songplaylist::TRACKNO) > trackNo; },
                                 { { songplaylist::TRACKNO,
                                     [] (const Row& r) { return Value (r.i32 (songplaylist::TRACKNO) - 1); } } });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

// A pending failure is not reported by the count itself; callers check the frame afterwards.
int32_t hotCueSlotRows (edb_ProcFrame* frame, const char* table, int32_t listId, int32_t trackNo)
{
    return countWhere (frame, table, hotCueSlot (listId, trackNo));
}

int16_t fillHotCueSlot (edb_ProcFrame* frame, const char* procedure, const char* table,
                        int32_t listId, int32_t trackNo, int32_t contentId, int32_t cueId)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    const int32_t taken = hotCueSlotRows (frame, table, listId, trackNo);
    // A failed count must not fall through to the insert branch as if the slot were free.
    if (failed (frame))
        return body.fail<int16_t>();
    // An occupied slot keeps its CUEID, so cueId is used only by the insert; inserted columns are
    // list, content, slot, cue.
    const bool ok = taken > 0
        ? updateWhere (frame, table, hotCueSlot (listId, trackNo),
                       { setTo (songhotcue::CONTENTID, contentId) })
        : insertRow (frame, table, { listId, contentId, trackNo, cueId });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}
}
