/*
 * Reads and writes a track's cue rows, either the library's djmdCue table or a device's
 * djdbHotCueBankPoint table, and the track slots of hot cue bank lists. Each query runs inside a
 * CellarSection and walks a RowSet. Rows are picked through an index key or through one of the row
 * filters below, which take their key through a void pointer. readCue turns a row into a heap
 * CueRecord that the caller's OwnedArray then owns. Functions return the engine's code, 0 on
 * success, and write a failure line naming the function when a select or insert fails.
 */
#include "library/client/Cues.h"

#include "library/client/CellarAccess.h"
#include "library/client/ExtOptions.h"

namespace db
{
namespace
{
/** The cue row with the key, handed to fill; 0 when it was found. A missing row writes the
    " Select ERROR" line as a failed read does, and gives the engine's code (0 at the end). */
int32_t readCueRow (const char* fn, const char* table, const char* index, int32_t cueId,
                    const std::function<void (edb_dyn_Row)>& fill)
{
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    RowSet rs;
    // The cursor walks the index with cueId as its only key; only the first matching row is handed
    // to fill.
    int32_t r = rs.cursor (table, index, nullptr, nullptr, { cueId });
    if (r == 0)
    {
        int32_t error = 0;
        if (const edb_dyn_Row row = rs.next (error))
        {
            fill (row);
            return 0;
        }
        r = error;
    }
    writeFailureLine (fn, " Select ERROR");
    return r;
}

// Key for rowFilterCol1AndKind: the content id is matched against column 1 and the already mapped
// kind byte against column 10.
struct ContentKind
{
    int32_t contentId;
    uint8_t kind;
};

uint8_t rowFilterCol1AndKind (void* c, edb_dyn_Row row)
{
    const auto* s = static_cast<const ContentKind*> (c);
    return internalInt32 (row, 1) == s->contentId && internalByte (row, 10) == s->kind;
}

// The context is a bare int32_t content id; a row counts only when its column 10 byte is below 5,
// so a byte of 5 or more is not a cue point here.
uint8_t rowFilterCol1AndKindBelow5 (void* c, edb_dyn_Row row)
{
    return internalInt32 (row, 1) == *static_cast<const int32_t*> (c) && internalByte (row, 10) < 5;
}

// Key for rowFilterListSlot: a list id is matched against column 0 and a track number against
// column 2 of a bank list row.
struct ListSlot
{
    int32_t listId, trackNo;
};

uint8_t rowFilterListSlot (void* c, edb_dyn_Row row)
{
    const auto* s = static_cast<const ListSlot*> (c);
    return internalInt32 (row, 0) == s->listId && internalInt32 (row, 2) == s->trackNo;
}

// Column layout, shared with the insert below: 0 is the id, 1 the content id, 2 to 5 the in point
// (time, position150, frame75, byte position), 6 to 9 the out point in the same order, and 10 the
// kind byte.
analyzer::CueRecord* readCue (edb_dyn_Row row)
{
    auto* cue = new analyzer::CueRecord();
    cue->id = readInt32 (row, 0);
    const int32_t outMs = readInt32 (row, 6);
    // An out time of -1 marks a cue without an out point. The kind mapping is told which case it
    // is, and in that case the out fields keep the record's defaults.
    const bool hasOut = outMs != -1;
    cue->kind = dsql_map_cue_kind (readByte (row, 10), hasOut);
    cue->inTime = readInt32 (row, 2);
    cue->inPosition150 = readInt32 (row, 3);
    cue->inFrame75 = readInt32 (row, 4);
    cue->inBytePosition = readInt32 (row, 5);
    if (hasOut)
    {
        cue->outTime = outMs;
        cue->outPosition150 = readInt32 (row, 7);
        cue->outFrame75 = readInt32 (row, 8);
        cue->outBytePosition = readInt32 (row, 9);
    }
    return cue;
}

uint8_t rowFilterCol1Equals (void* c, edb_dyn_Row row)
{
    return internalInt32 (row, 1) == *static_cast<const int32_t*> (c);
}
}

int32_t mstGetContentCueInfo (int32_t contentId, CueRecordArray* cues)
{
    static constexpr auto fn = "db::mstGetContentCueInfo";
    // A filled array is cleared with a warning rather than appended to, so the result holds only
    // this content's cues.
    if (! cues->isEmpty())
    {
        writeFailureLine (fn, " Warning:CueInfo is not empty");
        cues->clear();
    }
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    RowSet rs;
    int32_t r = rs.collect ("djmdCue", nullptr, rowFilterCol1Equals, &contentId);
    if (r != 0)
    {
        section.leave();
        writeFailureLine (fn, " Select ERROR");
        return r;
    }
    // Rows are ordered by column 2, the in time, so cues come back earliest first. A failed sort
    // skips the loop and its code is returned.
    r = rs.sort ({ 2 });
    for (int32_t error = 0; r == 0;)
    {
        const edb_dyn_Row row = rs.next (error);
        // A null row ends the walk; error is 0 at a normal end, so the function returns 0 with
        // every row added.
        if (row == nullptr)
            return error;
        cues->add (readCue (row));
    }
    return r;
}

int32_t devGetContentCueInfo (int32_t contentId, CueRecordArray* cues)
{
    static constexpr auto fn = "db::devGetContentCueInfo";
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    RowSet rs;
    // Unlike the library read, cues is not cleared first, so rows are appended in the set's own
    // order.
    int32_t r = rs.collect ("djdbHotCueBankPoint", nullptr, rowFilterCol1Equals, &contentId);
    if (r != 0)
    {
        writeFailureLine (fn, " Select ERROR");
        return r;
    }
    int32_t n = 0;
    if ((r = rs.count (n)) != 0)
        return r;
    for (int32_t i = 0, error = 0; i < n; ++i)
    {
        const edb_dyn_Row row = rs.next (error);
        // The count bounds the loop; if a row is missing before n rows have been read, the
        // function returns -1 rather than the engine's error.
        if (row == nullptr)
            return -1;
        cues->add (readCue (row));
    }
    return 0;
}

int32_t devGetAllHotCueBankCue (juce::Array<int32_t>* cueIds)
{
    static constexpr auto fn = "db::devGetAllHotCueBankCue";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    // A section that cannot be entered returns 0, the same as a read that found nothing.
    if (! section.entered())
        return 0;
    RowSet rs;
    int32_t n = 0;
    int32_t r = rs.collect ("djdbHotCueBankPoint", nullptr, nullptr, nullptr);
    if (r == 0)
        r = rs.count (n);
    // The sort by column 0, the cue id, runs only when there are rows, so ids come out ascending.
    // A failure at any step stops the loop and its code is returned.
    if (r == 0 && n > 0)
        r = rs.sort ({ 0 });
    for (int32_t i = 0, error = 0; r == 0 && i < n; ++i)
    {
        const edb_dyn_Row row = rs.next (error);
        if (row == nullptr)
            return -1;
        // Rows with cue id 0 are skipped; cueIds is not cleared, so ids are appended.
        if (const int32_t id = readInt32 (row, 0); id != 0)
            cueIds->add (id);
    }
    return r;
}

int32_t devSetHotCueBanklistCueInfoWitnID (int32_t listId, int32_t cueId, int32_t contentId, int32_t trackNo,
                                           const analyzer::CueRecord& cue)
{
    static constexpr auto fn = "db::devSetHotCueBanklistCueInfoWitnID";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return 0;
    {
        // The inner block destroys the row set used for both checks before the insert runs.
        ListSlot slot { listId, trackNo };
        RowSet rs;
        int32_t n = -1;
        int32_t r = rs.collect ("djdbSongHotCueBanklist", nullptr, rowFilterListSlot, &slot);
        if (r == 0)
            r = rs.count (n);
        // The list slot (listId, trackNo) must hold no bank list row yet. Because n starts at -1,
        // a failed count also lands here. A query error returns its code and an occupied slot
        // returns -1.
        if (r != 0 || n != 0)
        {
            writeFailureLine (fn, " Check HCBL TABLE ERROR");
            return r != 0 ? r : -1;
        }
        // The cue id must not exist yet in the bank point table; an error or an existing row gives
        // -1 without a failure line.
        if (rs.collect ("djdbHotCueBankPoint", "idxCue", nullptr, nullptr, { cueId }) != 0 || rs.count (n) != 0 || n != 0)
            return -1;
    }
    // A record out time of 0 is stored as -1 with the other three out fields 0, the form readCue
    // reads back as no out point.
    const bool noOut = cue.outTime == 0;
    const int32_t outMs = noOut ? -1 : cue.outTime, outFrames = noOut ? 0 : cue.outPosition150,
                  outMpegFrame = noOut ? 0 : cue.outFrame75, outMpegOffset = noOut ? 0 : cue.outBytePosition;
    const int8_t kind = 101;
    // Values follow column order 0 to 10 as readCue reads them, and the fixed kind byte goes to
    // column 10.
    const void* values[] = { &cueId,   &contentId, &cue.inTime,    &cue.inPosition150,  &cue.inFrame75, &cue.inBytePosition,
                             &outMs,   &outFrames, &outMpegFrame, &outMpegOffset, &kind };
    const int32_t r = edb_dyn_Insert_ ("djdbHotCueBankPoint", 11, values);
    if (r != 0)
        writeFailureLine (fn, " Insert ERROR");
    return r;
}

int32_t dsqlGetHCBLCueInfo_byCueID (int db, int32_t cueId, int32_t* contentId, int32_t* inMs, int32_t* inFrames,
                                    int32_t* outMs, int32_t* outFrames)
{
    // The table and its id index come from db, so the same read serves the library and a device.
    // The lambda writes the output pointers only when a row is found.
    return readCueRow ("db::dsqlGetHCBLCueInfo_byCueID", dsql_get_table_name (db, TABLE_CUE),
                       dsql_get_index_name (db, TABLE_CUE, INDEX_ID), cueId, [=] (edb_dyn_Row row) {
                           *contentId = readInt32 (row, 1);
                           *inMs = readInt32 (row, 2);
                           *inFrames = readInt32 (row, 3);
                           *outMs = readInt32 (row, 6);
                           *outFrames = readInt32 (row, 7);
                       });
}

int32_t dsqlGetHCBListCue (int db, int32_t listId, juce::Array<int32_t>* cueIds, juce::Array<int32_t>* trackNumbers)
{
    static constexpr auto fn = "db::dsqlGetHCBListCue";
    // Both arrays are cleared and then filled in step, sorted by column 2. Index i of each comes
    // from the same bank list row: the track number from column 2 and the cue id from column 3.
    cueIds->clear();
    trackNumbers->clear();
    return selectRows (fn, dsql_get_table_name (db, TABLE_SONG_HOT_CUE_BANKLIST), rowFilterIdEquals, &listId, { 2 },
                       [cueIds, trackNumbers] (edb_dyn_Row row) {
                           trackNumbers->add (readInt32 (row, 2));
                           cueIds->add (readInt32 (row, 3));
                       });
}

int32_t mstDeleteHotCue (int32_t contentId, int kind)
{
    static constexpr auto fn = "db::mstDeleteHotCue";
    // The caller's kind is mapped to the stored byte before matching, and only the first matching
    // row is used.
    ContentKind filter { contentId, dsql_map_hot_cue_kind (uint8_t (kind)) };
    int32_t cueId = 0;
    {
        CellarSection section (fn);
        if (! section.entered())
            return section.error();
        RowSet rs;
        int32_t r = rs.cursor ("djmdCue", nullptr, rowFilterCol1AndKind, &filter);
        if (r == 0)
        {
            int32_t error = 0;
            if (const edb_dyn_Row row = rs.next (error))
                cueId = readInt32 (row, 0);
            else
            {
                // When no row matches, error is 0 at a normal end, so r is 0 and cueId stays 0;
                // the function then returns 0 below with nothing deleted.
                r = error;
                writeFailureLine (fn, " Select ERROR");
            }
        }
        else
            writeFailureLine (fn, " Select ERROR");
        if (r != 0)
            return r;
    }
    if (cueId == 0)
        return 0;
    // A failed delete returns 0 without calling extDeleteCueOption; otherwise that call's code is
    // returned.
    if (MstDeleteCue_ (cueId) != 0)
        return 0;
    return extDeleteCueOption (cueId);
}

int32_t mstGetContentID_byCueID (int32_t cueId, int32_t* contentId)
{
    return readCueRow ("db::mstGetContentID_byCueID", "djmdCue", "idxMasCue", cueId,
                       [contentId] (edb_dyn_Row row) { *contentId = readInt32 (row, 1); });
}

bool dsql_has_cue_point (int db, int32_t contentId)
{
    // Any failure, whether entering the section or opening the cursor, reads as no cue point; one
    // matching row is enough for true.
    CellarSection section;
    if (! section.entered())
        return false;
    RowSet rs;
    if (rs.cursor (dsql_get_table_name (db, TABLE_CUE), nullptr, rowFilterCol1AndKindBelow5, &contentId) != 0)
        return false;
    int32_t error = 0;
    return rs.next (error) != nullptr;
}

bool mstHasCuePoint (int32_t contentId)
{
    return dsql_has_cue_point (KIND_LIBRARY, contentId);
}
}
