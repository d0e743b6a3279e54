/*
 * Manages history lists. djedHistory holds the ordered entries and folders (ID, SEQ, name,
 * attribute, PARENTID, date text), and djedSongHistory holds their tracks as history id, content
 * id and a track number from 1. The public ext* functions enter a CellarSection and wrap writes in
 * a Transaction that is finished with their result. The ext_dsql_* helpers read and write inside
 * their caller's section. Every deletion of tracks is followed by renumbering, so numbers run
 * 1..n. mst_load_song_history copies one history's tracks into djmdSongHistory under the
 * djmdHistory id, while the dev* and dsql* readers use device or kind-specific tables.
 */
#include "library/client/Histories.h"

#include "library/client/CellarAccess.h"
#include "library/client/ExtOptions.h"
#include "library/client/ListChanges.h"
#include "library/client/ListRows.h"

namespace db
{
namespace
{
/** The history row's stored fields (SEQ, name, attribute, parent, creation time) into row. */
int readHistoryInfo (int32_t historyId, uint32_t* order, ListDataPlaylist& row);

constexpr const char* HISTORY = "djedHistory";
constexpr const char* SONG_HISTORY = "djedSongHistory";

int32_t insertSongRow (int32_t historyId, int32_t contentId, int32_t trackNo)
{
    const char16_t empty[] = { 0 };
    // Column order: history id, content id, track number, then an empty UTF-16 text.
    const void* values[] = { &historyId, &contentId, &trackNo, empty };
    return edb_dyn_Insert_ (SONG_HISTORY, 4, values);
}

/** Fills a list row from a djedHistory row; -1 for a damaged date. */
int readHistoryRow (edb_dyn_Row r, ListDataPlaylist& row)
{
    row.id = readInt32 (r, 0);
    row.order = readInt32 (r, 1);
    row.setName (readText (r, 2));
    row.attribute = readByte (r, 3);
    row.parentId = readInt32 (r, 6);
    row.itemKind = ITEM_HISTORY;
    int64_t time = 0;
    // Column 7 is the date text. An unparsable date or a negative time counts as damaged, matching
    // extAddNewHistory's refusal of negative times.
    if (dsql_parse_date_text (readText8 (r, 7).c_str(), &time) != 0 || time < 0)
        return -1;
    row.creationTime = time;
    return 0;
}
}

int ext_dsql_get_historyInfo (int32_t historyId, uint32_t* order, juce::String* name, uint8_t* attribute,
                              int32_t* parentId, int64_t* creationTime)
{
    // Filters on column 0 (ID); only the first matching row is read.
    int32_t context[] = { 0, historyId };
    RowSet rs;
    const int32_t r = rs.cursor (HISTORY, nullptr, rowFilterColumnEquals, context);
    if (r != 0)
    {
        writeFailureLine ("db::ext_dsql_get_historyInfo", " edb_dyn_Select ERROR");
        return r;
    }
    int32_t error = 0;
    const edb_dyn_Row row = rs.next (error);
    if (row == nullptr)
        return error != 0 ? error : -1;
    ListDataPlaylist tmp;
    if (readHistoryRow (row, tmp) != 0)
        return -1;
    *order = uint32_t (tmp.order);
    *name = tmp.name;
    *attribute = tmp.attribute;
    *parentId = tmp.parentId;
    *creationTime = tmp.creationTime;
    return 0;
}

int dsql_get_history_child (int32_t parentId, bool sorted, HistoryRowArray& out)
{
    // Children are matched on column 6. Without sorted, rows come in the order the selection
    // yields.
    int32_t context[] = { 6, parentId };
    RowSet rs;
    int32_t r = rs.collect (HISTORY, nullptr, rowFilterColumnEquals, context);
    if (r != 0)
    {
        writeFailureLine ("db::dsql_get_history_child", " edb_dyn_SelectMaterialized ERROR");
        return r;
    }
    if (sorted && (r = rs.sort ({ 1 })) != 0)
        return r;
    for (int32_t error = 0;;)
    {
        const edb_dyn_Row row = rs.next (error);
        if (row == nullptr)
            return error;
        auto item = std::make_unique<ListDataPlaylist>();
        // A damaged row ends the scan with -1, and rows added before it stay in out.
        if (readHistoryRow (row, *item) != 0)
            return -1;
        out.add (item.release());
    }
}

int extGetHistoryItemInfo (int32_t historyId, ListDataPlaylist* row)
{
    static constexpr auto fn = "db::extGetHistoryItemInfo";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    uint32_t order = 0;
    // order comes back separately as uint32_t and is copied into the row only on success.
    const int r = readHistoryInfo (historyId, &order, *row);
    if (r == 0)
        row->order = int32_t (order);
    else
        writeFailureLine (fn, " ERROR");
    return r;
}

int extGetHistoryItem (int32_t parentId, HistoryRowArray& out)
{
    static constexpr auto fn = "db::extGetHistoryItem";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    out.clear();
    const int r = collectHistoryLists (parentId, false, true, &out, false);
    if (r != 0)
        writeFailureLine (fn, " ERROR");
    return r;
}

int extGetAllHistoryItem (HistoryRowArray& out, bool historiesOnly)
{
    static constexpr auto fn = "db::extGetAllHistoryItem";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    out.clear();
    const int r = collectHistoryLists (0, true, false, &out, historiesOnly);
    if (r != 0)
        writeFailureLine (fn, " ERROR");
    return r;
}

int extGetHistoryItemIncludeTrack (int32_t contentId, HistoryRowArray& out)
{
    static constexpr auto fn = "db::extGetHistoryItemIncludeTrack";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    juce::Array<int32_t> ids;
    int r = 0;
    {
        // Column 1 is the content id. A history appears once per matching track row, so a track
        // listed twice yields that history twice.
        int32_t context[] = { 1, contentId };
        RowSet rs;
        r = rs.collect (SONG_HISTORY, nullptr, rowFilterColumnEquals, context);
        for (int32_t error = 0; r == 0;)
        {
            const edb_dyn_Row row = rs.next (error);
            if (row == nullptr)
            {
                r = error;
                break;
            }
            ids.add (readInt32 (row, 0));
        }
    }
    for (int i = 0; r == 0 && i < ids.size(); ++i)
    {
        auto row = std::make_unique<ListDataPlaylist>();
        row->id = ids[i];
        row->itemKind = ITEM_HISTORY;
        uint32_t order = 0;
        // The row is added only when the read succeeded. A failure ends the loop and leaves
        // earlier rows in out.
        r = readHistoryInfo (ids[i], &order, *row);
        row->order = int32_t (order);
        if (r == 0)
            out.add (row.release());
    }
    if (r != 0)
        writeFailureLine (fn, " ERROR");
    return r;
}

int ext_dsql_get_history_songList (int32_t historyId, juce::Array<int>& contentIds)
{
    int32_t context[] = { 0, historyId };
    RowSet rs;
    int32_t r = rs.collect (SONG_HISTORY, nullptr, rowFilterColumnEquals, context);
    if (r == 0)
        r = rs.sort ({ 2 });
    for (int32_t error = 0; r == 0;)
    {
        const edb_dyn_Row row = rs.next (error);
        if (row == nullptr)
            return error;
        contentIds.add (readInt32 (row, 1));
    }
    return r;
}

int extGetHistoryTrack (int32_t historyId, juce::Array<int>& contentIds)
{
    static constexpr auto fn = "db::extGetHistoryTrack";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    contentIds.clear();
    const int r = ext_dsql_get_history_songList (historyId, contentIds);
    if (r != 0)
        writeFailureLine (fn, " extGetHistoryTrack ERROR");
    return r;
}

int extAddTrackToHistory (int32_t historyId, const juce::Array<int>& contentIds)
{
    static constexpr auto fn = "db::extAddTrackToHistory";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    int32_t next = 0;
    // next is the highest track number plus one, or 1 for an empty history; a result of 0 is
    // treated as failure too.
    if (ext_dsql_get_max_order (SONG_HISTORY, historyId, 0, 2, &next) != 0 || next == 0)
    {
        writeFailureLine (fn, " ext_dsql_get_max_order ERROR");
        return -1;
    }
    // The first number is read before the transaction. Each insert runs inside it, and finish
    // receives the first failing code or 0.
    Transaction transaction;
    int32_t r = 0;
    for (const int contentId : contentIds)
        if ((r = insertSongRow (historyId, contentId, next++)) != 0)
        {
            writeFailureLine (fn, " Insert ERROR");
            break;
        }
    return transaction.finish (r, fn);
}

int extUpdateHistoryTrack (int32_t historyId, const juce::Array<int>& contentIds)
{
    static constexpr auto fn = "db::extUpdateHistoryTrack";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    juce::Array<int> current;
    if (const int r = ext_dsql_get_history_songList (historyId, current); r != 0)
        return r;
    Transaction transaction;
    int32_t r = 0;
    // Position i maps to track number i+1, which relies on the stored numbers running 1..n. Equal
    // entries are skipped, differing ones get a new content id, and extra entries are inserted.
    // Rows numbered past the new length are deleted below. For example, current 5, 6, 7 and new 5,
    // 8 update track 2 to 8 and delete track 3.
    for (int i = 0; r == 0 && i < contentIds.size(); ++i)
    {
        if (i < current.size())
        {
            if (current[i] == contentIds[i])
                continue;
            int32_t context[] = { historyId, i + 1 };
            const int32_t column = 1;
            const void* value = &contentIds.getReference (i);
            if ((r = edb_dyn_Update_ (SONG_HISTORY, nullptr, rowFilterKeyAndCol2, context, nullptr, 0, nullptr, 1,
                                      &column, &value))
                != 0)
                writeFailureLine (fn, " Update ERROR");
        }
        else if ((r = insertSongRow (historyId, contentIds[i], i + 1)) != 0)
            writeFailureLine (fn, " Insert ERROR");
    }
    for (int n = contentIds.size() + 1; r == 0 && n <= current.size(); ++n)
    {
        int32_t context[] = { historyId, n };
        if ((r = edb_dyn_Delete_ (SONG_HISTORY, nullptr, rowFilterKeyAndCol2, context, nullptr, 0, nullptr)) != 0)
            writeFailureLine (fn, " Delete ERROR");
    }
    return transaction.finish (r, fn);
}

int ext_dsql_delete_songHistoryByOrder (int32_t historyId, const juce::Array<int>& trackNumbers)
{
    static constexpr auto fn = "db::ext_dsql_delete_songHistoryByOrder";
    // An empty list removes every track of the history; extDeleteHistory relies on this.
    if (trackNumbers.isEmpty())
    {
        int32_t context[] = { 0, historyId };
        const int32_t r = edb_dyn_Delete_ (SONG_HISTORY, nullptr, rowFilterColumnEquals, context, nullptr, 0, nullptr);
        if (r != 0)
            writeFailureLine (fn, " Delete-1 ERROR");
        return r;
    }
    for (const int number : trackNumbers)
    {
        // Each number is deleted by key and number without renumbering, so callers follow with
        // ext_dsql_reorder_songHistory.
        int32_t context[] = { historyId, number };
        if (const int32_t r = edb_dyn_Delete_ (SONG_HISTORY, nullptr, rowFilterKeyAndCol2, context, nullptr, 0, nullptr);
            r != 0)
        {
            writeFailureLine (fn, " Delete-2 ERROR");
            return r;
        }
    }
    return 0;
}

int ext_dsql_reorder_songHistory (int32_t historyId)
{
    juce::Array<int32_t> numbers;
    {
        int32_t context[] = { 0, historyId };
        RowSet rs;
        int32_t r = rs.collect (SONG_HISTORY, nullptr, rowFilterColumnEquals, context);
        if (r != 0)
        {
            writeFailureLine ("db::ext_dsql_reorder_songHistory", " edb_dyn_SelectMaterialized ERROR");
            return r;
        }
        if ((r = rs.sort ({ 2 })) != 0)
            return r;
        for (int32_t error = 0;;)
        {
            const edb_dyn_Row row = rs.next (error);
            if (row == nullptr)
            {
                if (error != 0)
                    return error;
                break;
            }
            numbers.add (readInt32 (row, 2));
        }
    }
    // Renumbers in ascending order, so remaining 1, 3, 4 become 1, 2, 3. With distinct numbers,
    // each target i+1 is at most the old number and is already vacated, so the update matches only
    // the intended row.
    for (int i = 0; i < numbers.size(); ++i)
    {
        const int32_t wanted = i + 1;
        if (numbers[i] == wanted)
            continue;
        int32_t context[] = { historyId, numbers[i] };
        const int32_t column = 2;
        const void* value = &wanted;
        if (const int32_t r = edb_dyn_Update_ (SONG_HISTORY, nullptr, rowFilterKeyAndCol2, context, nullptr, 0, nullptr,
                                               1, &column, &value);
            r != 0)
            return r;
    }
    return 0;
}

int extDeleteTracksFromHistory (int32_t historyId, const juce::Array<int>& trackNumbers, bool refreshInMemory)
{
    static constexpr auto fn = "db::extDeleteTracksFromHistory";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    Transaction transaction;
    // The deletion and the renumbering share one transaction, so a failure in either is finished
    // as one result.
    int r = ext_dsql_delete_songHistoryByOrder (historyId, trackNumbers);
    if (r != 0)
        writeFailureLine (fn, " ext_dsql_delete_songHistoryByOrder ERROR");
    else if ((r = ext_dsql_reorder_songHistory (historyId)) != 0)
        writeFailureLine (fn, " ext_dsql_reorder_songHistory ERROR");
    else if (refreshInMemory)
        r = mst_load_song_history (historyId);
    return transaction.finish (r, fn);
}

int extTrackCascadeDeleteFromHistory (int32_t contentId, int32_t mirroredHistoryId)
{
    static constexpr auto fn = "db::extTrackCascadeDeleteFromHistory";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    juce::Array<int32_t> histories;
    // The same context drives the delete below, so the rows removed are the ones whose histories
    // were just collected.
    int32_t context[] = { 1, contentId };
    {
        RowSet rs;
        int32_t r = rs.collect (SONG_HISTORY, nullptr, rowFilterColumnEquals, context);
        for (int32_t error = 0; r == 0;)
        {
            const edb_dyn_Row row = rs.next (error);
            if (row == nullptr)
            {
                r = error;
                break;
            }
            histories.add (readInt32 (row, 0));
        }
        if (r != 0)
            return r;
    }
    Transaction transaction;
    int r = edb_dyn_Delete_ (SONG_HISTORY, nullptr, rowFilterColumnEquals, context, nullptr, 0, nullptr);
    if (r != 0)
        writeFailureLine (fn, " Delete ERROR");
    for (int i = 0; r == 0 && i < histories.size(); ++i)
        if ((r = ext_dsql_reorder_songHistory (histories[i])) != 0)
            writeFailureLine (fn, " ext_dsql_reorder_songHistory ERROR");
    // The mirrored copy is rebuilt only when that history held the track.
    if (r == 0 && mirroredHistoryId != 0 && histories.contains (mirroredHistoryId))
        r = mst_load_song_history (mirroredHistoryId);
    return transaction.finish (r, fn);
}

int32_t extAddNewHistory (const juce::String& name, int8_t attribute, int32_t parentId, int64_t creationTime)
{
    static constexpr auto fn = "db::extAddNewHistory";
    // Negative times are refused before the section is taken. 0 is the failure result, since
    // ext_dsql_get_free_id starts at 1.
    if (creationTime < 0)
    {
        writeFailureLine (fn, " Store time ERROR");
        return 0;
    }
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return 0;
    // The free id and the next SEQ under parentId (0 for an empty parent) are read in the same
    // section as the insert.
    const int32_t id = ext_dsql_get_free_id (HISTORY);
    if (id == 0)
    {
        writeFailureLine (fn, " dsql_get_free_id ERROR");
        return 0;
    }
    uint32_t seq = 0;
    if (ext_dsql_get_new_seqno (HISTORY, parentId, 6, 1, &seq) != 0)
    {
        writeFailureLine (fn, " ext_dsql_get_new_seqno ERROR");
        return 0;
    }
    const juce::Time t (creationTime);
    // Local-time fields from juce::Time. Its month counts from 0, hence the + 1.
    const juce::String date = juce::String::formatted ("%04d-%02d-%02d %02d:%02d:%02d", t.getYear(), t.getMonth() + 1,
                                                       t.getDayOfMonth(), t.getHours(), t.getMinutes(), t.getSeconds());
    const auto text = toDatabaseText (name);
    const int32_t zero = 0;
    const uint8_t attr = uint8_t (attribute);
    const char16_t empty[] = { 0 };
    // Ten columns in table order: id, SEQ, name, attribute byte, two zeroes, parent, date text, a
    // zero and an empty text.
    const void* values[] = { &id, &seq, text.c_str(), &attr, &zero, &zero, &parentId, date.toRawUTF8(), &zero, empty };
    if (edb_dyn_Insert_ (HISTORY, 10, values) != 0)
    {
        writeFailureLine (fn, " Insert ERROR");
        writeFailureLine (fn, " ERROR");
        return 0;
    }
    return id;
}

int extDeleteHistory (int32_t historyId, HistoryRowArray& removed, bool isMirrored)
{
    static constexpr auto fn = "db::extDeleteHistory";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    auto top = std::make_unique<ListDataPlaylist>();
    top->id = historyId;
    top->itemKind = ITEM_HISTORY;
    uint32_t order = 0;
    // The history is read first, and a failure returns before anything changes.
    if (const int r = readHistoryInfo (historyId, &order, *top);
        r != 0)
        return r;
    top->order = int32_t (order);
    // first marks where this call's rows start in removed, so a failure removes only those.
    const int first = removed.size();
    const auto* deleted = removed.add (top.release());
    // For a folder, the rows collectHistoryLists returns under it are deleted as well, each with
    // its tracks.
    if (deleted->isFolder())
        if (const int r = collectHistoryLists (historyId, true, true, &removed, false); r != 0)
            return r;
    Transaction transaction;
    int r = 0;
    for (int i = first; r == 0 && i < removed.size(); ++i)
    {
        int32_t context[] = { 0, removed[i]->id };
        r = edb_dyn_Delete_ (HISTORY, nullptr, rowFilterColumnEquals, context, nullptr, 0, nullptr);
        if (r == 0)
            r = ext_dsql_delete_songHistoryByOrder (removed[i]->id, {});
    }
    if (r == 0)
        r = ext_dsql_update_listSeq (HISTORY, deleted->parentId, 0, deleted->order, 1);
    if (r == 0 && isMirrored)
    {
        HistoryRowArray memoryLists;
        // Mirrored mode also deletes the lists that collectDescendantLists returns for
        // KIND_LIBRARY with 5, along with their songs.
        r = collectDescendantLists (KIND_LIBRARY, 5, 0, &memoryLists, false, false);
        if (r == 0)
            r = dsql_delete_lists (KIND_LIBRARY, 5, memoryLists);
        if (r == 0)
            r = dsql_delete_listsongs (KIND_LIBRARY, 5, memoryLists, nullptr);
    }
    // removed is trimmed on finish's result rather than on the deletes alone.
    r = transaction.finish (r, fn);
    if (r != 0)
        removed.removeRange (first, removed.size() - first);
    return r;
}

int32_t mst_get_history_id()
{
    RowSet rs;
    if (rs.cursor ("djmdHistory", nullptr, nullptr, nullptr) != 0)
        return 0;
    int32_t error = 0;
    const edb_dyn_Row row = rs.next (error);
    // 0 covers both a failed cursor and an empty table; mst_load_song_history treats it as
    // failure.
    return row != nullptr ? readInt32 (row, 0) : 0;
}

int mst_load_song_history (int32_t historyId)
{
    const int32_t id = mst_get_history_id();
    if (id == 0)
        return -1;
    juce::Array<int> contentIds;
    int r = ext_dsql_get_history_songList (historyId, contentIds);
    if (r == 0)
        r = edb_dyn_Delete_ ("djmdSongHistory", nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    int16_t seq = 0;
    const int8_t onAir = 0;
    for (int i = 0; r == 0 && i < contentIds.size(); ++i)
    {
        ++seq;
        const void* values[] = { &id, &seq, &contentIds.getReference (i), &onAir };
        r = edb_dyn_Insert_ ("djmdSongHistory", 4, values);
    }
    return r;
}

int dsqlGetHistoryItem (int kind, int32_t parentId, HistoryRowArray& out)
{
    static constexpr auto fn = "db::dsqlGetHistoryItem";
    if (! out.isEmpty())
    {
        writeFailureLine (fn, " Warning:History is not empty", kind);
        out.clear();
    }
    // Only the root, parent 0, is accepted.
    if (parentId != 0)
    {
        writeFailureLine (fn, "Parameter Error");
        return -1;
    }
    return selectAllRows (fn, dsql_get_table_name (kind, TABLE_HISTORY), nullptr, nullptr, { 0 }, [&out] (edb_dyn_Row row) {
        auto* item = out.add (new ListDataPlaylist());
        item->id = readInt32 (row, 0);
        item->setName (readText (row, 1));
        item->itemKind = ITEM_HISTORY;
    });
}

int dsqlGetHistoryTrack (int kind, int32_t historyId, juce::Array<int>& contentIds)
{
    static constexpr auto fn = "db::dsqlGetHistoryTrack";
    if (! contentIds.isEmpty())
    {
        writeFailureLine (fn, " Warning:Playlist Track is not empty", kind);
        contentIds.clear();
    }
    // In the kind's song-history table, column 2 holds the content id, where djedSongHistory uses
    // column 1.
    return selectAllRows (fn, dsql_get_table_name (kind, TABLE_SONG_HISTORY), rowFilterIdEquals, &historyId, { 1 },
                          [&contentIds] (edb_dyn_Row row) { contentIds.add (readInt32 (row, 2)); });
}

void devEmptySongHistory()
{
    static constexpr auto fn = "db::devEmptySongHistory";
    CellarSection section (fn);
    if (! section.entered())
        return;
    // Null filter and key arguments delete every row of djdbSongHistory.
    if (edb_dyn_Delete_ ("djdbSongHistory", nullptr, nullptr, nullptr, nullptr, 0, nullptr) != 0)
        writeFailureLine (fn, " Select ERROR");
}

int devGetNumOfHistory()
{
    static constexpr auto fn = "db::devGetNumOfHistory";
    CellarSection section (fn);
    if (! section.entered())
        return 0;
    RowSet rs;
    int32_t n = 0;
    // Counts by materialising the whole table; 0 stands for both failure and an empty table.
    if (rs.collect ("djdbHistory", nullptr, nullptr, nullptr) != 0 || rs.count (n) != 0)
    {
        writeFailureLine (fn, " Select ERROR");
        return 0;
    }
    return n;
}

namespace
{
int readHistoryInfo (int32_t historyId, uint32_t* order, ListDataPlaylist& row)
{
    // The current name is passed in and written back. On failure ext_dsql_get_historyInfo leaves
    // it unchanged, so the row keeps its name.
    juce::String name = row.getName();
    const int r = ext_dsql_get_historyInfo (historyId, order, &name, &row.attribute, &row.parentId, &row.creationTime);
    row.setName (name);
    return r;
}
}
}
