/*
 * Reads track (content) rows, and the names they point at, out of a Cellar database: the library,
 * or a device chosen by db. Each query enters a CellarSection, opens a RowSet by cursor or
 * collection, reads columns through the read helpers, and logs " Select ERROR" when its result is
 * nonzero. fillTrack turns one content row into a RowDataTrack. readContentRows gathers such rows
 * and, for any db other than KIND_LIBRARY, refuses tracks whose paths leave the device root;
 * resolveTrackSubRows then fills their names through the per-table readers. The mst functions read
 * or rewrite single words of a library content row.
 */
#include "library/client/ContentQueries.h"

#include "library/client/Artwork.h"
#include "library/client/CellarAccess.h"

namespace db
{
namespace
{
// Content-row columns holding the cue, analysis and track-info update stamps; compareStamp and
// dsqlGetUpdatedInfo both read these same three columns.
constexpr int32_t COLUMN_CUE_UPDATED = 44;
constexpr int32_t COLUMN_ANALYSIS_UPDATED = 45;
constexpr int32_t COLUMN_TRACK_UPDATED = 46;

// Row filter for collect: it keeps a row when bit 0 of column 38 is set, the column fillTrack
// stores as contentLink. The void* context is ignored.
uint8_t rowFilterContentLinkBit0 (void*, edb_dyn_Row row)
{
    return (internalInt32 (row, 38) & 1) != 0;
}

// Copies one content row into t by fixed column positions; columns 3, 28, 34 and 39 are not read,
// and 44-46 are read elsewhere as stamps. Text columns 40-42 become 1 when non-empty and 0
// otherwise.
void fillTrack (edb_dyn_Row row, RowDataTrack& t)
{
    t.id = readInt32 (row, 0);
    t.filePath = readText (row, 1);
    t.fileName = readText (row, 2);
    t.setName (readText (row, 4));
    t.artist.id = readInt32 (row, 5);
    t.album.id = readInt32 (row, 6);
    t.genre.id = readInt32 (row, 7);
    t.bpm = readInt32 (row, 8);
    t.duration = uint16_t (readInt16 (row, 9));
    t.trackNumber = readInt32 (row, 10);
    t.bitrate = readInt32 (row, 11);
    t.bitDepth = uint16_t (readInt16 (row, 12));
    t.comment.setString (readText (row, 13));
    t.fileType = readByte (row, 14);
    t.rating = readByte (row, 15);
    t.year = uint16_t (readInt16 (row, 16));
    t.remixer.id = readInt32 (row, 17);
    t.label.id = readInt32 (row, 18);
    t.originalArtist.id = readInt32 (row, 19);
    t.key.id = readInt32 (row, 20);
    t.dateAdded = readText (row, 21);
    t.colour.id = readByte (row, 22);
    t.playCount = uint16_t (readInt16 (row, 23));
    t.imageId = readInt32 (row, 24);
    t.masterDatabaseId = readInt32 (row, 25);
    t.masterContentId = readInt32 (row, 26);
    t.analysisFilePath = readText (row, 27);
    t.fileSize = readInt32 (row, 29);
    t.discNumber = uint16_t (readInt16 (row, 30));
    t.composer.id = readInt32 (row, 31);
    t.mixName.setString (readText (row, 32));
    t.sampleRate = readInt32 (row, 33);
    t.analysedByte = readByte (row, 35);
    t.releaseDate = readText (row, 36);
    t.dateCreated = readText (row, 37);
    t.contentLink = readInt32 (row, 38);
    t.editedOutside = textNotEmpty (row, 40) ? 1 : 0;
    t.hotCueAutoLoad = textNotEmpty (row, 41) ? 1 : 0;
    t.publicFlag = textNotEmpty (row, 42) ? 1 : 0;
    t.zeloMessage = readText (row, 43);
    t.lyricist = readText (row, 47);
    {
        // The column value may come back as a copy; copied says so, and only then is the buffer
        // handed to DeleteDllHeap, after unpackIsrc has finished reading it.
        uint8_t copied = 0;
        const auto* v = static_cast<const char16_t*> (edb_dyn_GetColumnValue_ (row, 48, &copied));
        t.isrc = unpackIsrc (v);
        if (copied != 0)
            DeleteDllHeap (const_cast<char16_t*> (v));
    }
    // analysisWord keeps bits 0, 1 and 3-6 of the analysed byte and moves bits 4-6 of contentLink
    // up to bits 12-14. Example: a = 0x49 and l = 0x30 give 0x49 | 0x3000 = 0x3049.
    const uint32_t a = t.analysedByte, l = uint32_t (t.contentLink);
    t.analysisWord = (a & 0x7Bu) | ((l & 0x70u) << 8);
    // Status bit 0x02 is raised only when analysed bit 0 is set, bit 1 is clear and no contentLink
    // bit in 0x70 is set; with a = 0x01 and l = 0x10 it stays clear. The bit is only ever ORed in
    // here, never cleared.
    if ((a & 0x01) != 0 && (a & 0x02) == 0 && (l & 0x70u) == 0)
        t.status |= 0x02;
}

// All three paths must pass isInsideDeviceRoot; one failing path refuses the whole track.
bool devicePathsInside (const RowDataTrack& t)
{
    return isInsideDeviceRoot (t.filePath) && isInsideDeviceRoot (t.fileName) && isInsideDeviceRoot (t.analysisFilePath);
}

/** One name row by id through its id index (or filtered by column 0 without one). */
int32_t readNameRow (const char* fn, int db, int32_t tableId, int32_t id, bool lineWhenMissing,
                     const std::function<void (edb_dyn_Row)>& fill)
{
    // Returns section.error() when the section cannot be entered, before any table is touched.
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    const char* table = dsql_get_table_name (db, tableId);
    const char* index = dsql_get_index_name (db, tableId, INDEX_ID);
    RowSet rs;
    // With an id index the cursor seeks the key directly; without one, every row goes through
    // rowFilterIdEquals with &id as its context.
    int32_t r = index != nullptr ? rs.cursor (table, index, nullptr, nullptr, { id })
                                 : rs.cursor (table, nullptr, rowFilterIdEquals, &id);
    if (r == 0)
    {
        int32_t error = 0;
        // A missing row is not an error: r stays 0 and fill never runs, so the caller's output
        // keeps what it held. lineWhenMissing only adds the log line.
        if (const edb_dyn_Row row = rs.next (error))
            fill (row);
        else if ((r = error) == 0 && lineWhenMissing)
            writeFailureLine (fn, " Select ERROR");
    }
    // The RowSet is closed before the section is left, and the failure line is written after both.
    rs.close();
    section.leave();
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}

// Returns stamp.compare against the text stored in column, so the result is negative, zero or
// positive. A missing row compares against an empty string. A section or cursor failure returns 0,
// the same value as equal stamps.
int32_t compareStamp (const char* fn, const juce::String& stamp, int db, int32_t contentId, int32_t column)
{
    CellarSection section (fn);
    if (! section.entered())
        return 0;
    RowSet rs;
    if (rs.cursor (dsql_get_table_name (db, TABLE_CONTENT), dsql_get_index_name (db, TABLE_CONTENT, INDEX_ID), nullptr,
                   nullptr, { contentId })
        != 0)
    {
        writeFailureLine (fn, " Select ERROR");
        return 0;
    }
    int32_t error = 0;
    const edb_dyn_Row row = rs.next (error);
    const juce::String stored = row != nullptr ? readText (row, column) : juce::String();
    return stamp.compare (stored);
}

// Always reads the library's djmdContent through idxMasContent, whatever db is current, and hands
// the single row to take. It returns -1 both for a cursor failure and for a missing row.
int32_t readContentWord (const char* fn, int32_t contentId, const std::function<void (edb_dyn_Row)>& take)
{
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    RowSet rs;
    if (rs.cursor ("djmdContent", "idxMasContent", nullptr, nullptr, { contentId }) != 0)
        return -1;
    int32_t error = 0;
    const edb_dyn_Row row = rs.next (error);
    if (row == nullptr)
        return -1;
    take (row);
    return 0;
}
}

// Pulls at most maxRows rows and appends them to tracks, which takes ownership; tracks must be
// non-null. A refused device row still uses up one turn, is freed by its unique_ptr, and makes the
// result -1, while later rows are still read. Example: with maxRows 3 and the second row outside
// the root, tracks gains rows 1 and 3 and -1 is returned. A read error at the end takes precedence
// over the refusal.
int32_t readContentRows (edb_dyn_RowSet rowSet, TrackRowArray* tracks, int32_t maxRows, int db)
{
    if (rowSet == nullptr)
        return 0;
    int32_t refused = 0;
    for (int32_t i = 0; i < maxRows; ++i)
    {
        int32_t error = 0;
        const edb_dyn_Row row = edb_dyn_GetNextRow_ (rowSet, &error);
        if (row == nullptr)
            return error != 0 ? error : refused;
        auto track = std::make_unique<RowDataTrack>();
        fillTrack (row, *track);
        if (db != KIND_LIBRARY && ! devicePathsInside (*track))
        {
            writeFailureLine ("db::readContentRows", " Path outside device root ERROR");
            refused = -1;
            continue;
        }
        tracks->add (track.release());
    }
    return refused;
}

int32_t dsqlGetAllContent (int db, TrackRowArray* tracks)
{
    static constexpr auto fn = "db::dsqlGetAllContent";
    // A non-empty input is logged and emptied, so the list only ever holds this call's rows.
    if (! tracks->isEmpty())
    {
        writeFailureLine (fn, " Warning:Track list is not empty", db);
        tracks->clear();
    }
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    RowSet rs;
    int32_t n = 0;
    // The table is collected, counted, then sorted on column 0 (the id in fillTrack) before
    // reading, so tracks come out ordered by id; findTrackIndex depends on that order. An empty
    // table returns 0 with an empty list.
    int32_t r = rs.collect (dsql_get_table_name (db, TABLE_CONTENT), nullptr, nullptr, nullptr);
    if (r == 0)
        r = rs.count (n);
    if (r == 0 && n > 0)
    {
        tracks->ensureStorageAllocated (n);
        r = rs.sort ({ 0 });
        if (r == 0)
            r = readContentRows (rs.get(), tracks, n, db);
    }
    rs.close();
    section.leave();
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}

int32_t dsqlGetContentData (int db, int32_t contentId, RowDataTrack* row)
{
    static constexpr auto fn = "db::dsqlGetContentData";
    TrackRowArray read;
    int32_t r = 0;
    {
        CellarSection section (fn);
        if (! section.entered())
            return 0;
        RowSet rs;
        r = rs.cursor (dsql_get_table_name (db, TABLE_CONTENT), dsql_get_index_name (db, TABLE_CONTENT, INDEX_ID), nullptr,
                       nullptr, { contentId });
        if (r == 0)
            r = readContentRows (rs.get(), &read, 1, db);
    }
    // An id with no row, or with a refused row, leaves read empty; r is then forced nonzero so row
    // is never assigned.
    if (read.isEmpty())
    {
        if (r == 0)
            r = -1;
    }
    else
    {
        // The lookup status is ORed in, and row is overwritten only while r stays 0.
        r |= resolveTrackSubRows (db, *read[0], nullptr);
        if (r == 0)
            row->assign (*read[0]);
    }
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}

// Fills the name of every non-zero sub-id of t. When previous holds the same id, its name is
// copied instead of queried, which saves one query for each repeated artist, remixer, composer,
// album, genre or label. A failed lookup zeroes that sub-id. originalArtist, key and colour are
// always queried.
int32_t resolveTrackSubRows (int db, RowDataTrack& t, const RowDataTrack* previous)
{
    int32_t result = 0;
    auto lookUp = [&] (ListDataCommon& sub, const ListDataCommon* before, bool reuse,
                       const std::function<int32_t()>& read) {
        // An id of 0 means no link: nothing is read and result is left as it is.
        if (sub.id == 0)
            return;
        if (reuse && before != nullptr && before->id == sub.id)
        {
            sub.name = before->name;
            return;
        }
        result = read();
        if (result != 0)
            sub.id = 0;
    };
    const auto* p = previous;
    // Album reuse copies name, albumArtist and compilationFlag together, because
    // dsql_get_album_data fills all three.
    if (t.album.id != 0)
    {
        if (p != nullptr && p->album.id == t.album.id)
        {
            t.album.name = p->album.name;
            t.album.albumArtist = p->album.albumArtist;
            t.album.compilationFlag = p->album.compilationFlag;
        }
        else if ((result = dsql_get_album_data (db, &t.album)) != 0)
            t.album.id = 0;
    }
    // Builds a reader bound to one sub-row. It passes the current name in and writes the answer
    // back through setName, because dsql_get_artist_data works on a juce::String rather than on
    // the sub-row.
    auto artistRead = [db] (ListDataCommon& sub) {
        return [db, &sub] {
            juce::String name = sub.getName();
            const int32_t r = dsql_get_artist_data (db, sub.id, &name);
            sub.setName (name);
            return r;
        };
    };
    lookUp (t.artist, p != nullptr ? &p->artist : nullptr, true, artistRead (t.artist));
    lookUp (t.remixer, p != nullptr ? &p->remixer : nullptr, true, artistRead (t.remixer));
    lookUp (t.originalArtist, nullptr, false, artistRead (t.originalArtist));
    lookUp (t.composer, p != nullptr ? &p->composer : nullptr, true, artistRead (t.composer));
    lookUp (t.genre, p != nullptr ? &p->genre : nullptr, true, [&] { return dsql_get_genre_data (db, &t.genre); });
    lookUp (t.label, p != nullptr ? &p->label : nullptr, true, [&] { return dsql_get_label_data (db, &t.label); });
    lookUp (t.key, nullptr, false, [&] { return dsql_get_key_data (db, &t.key); });
    lookUp (t.colour, nullptr, false, [&] { return dsqlGetColorData (db, &t.colour); });
    // The artwork path goes straight into t.artworkPath; a failed read clears imageId.
    if (t.imageId != 0 && (result = dsql_get_image_path (db, t.imageId, t.artworkPath)) != 0)
        t.imageId = 0;
    return result;
}

// Reads column 1, which fillTrack stores as filePath, and writes *folderPath only on success. A
// missing row gives the read error, or -1; a device path outside the root gives -1 with its own
// log line.
int32_t dsqlGetFilePath (int db, int32_t contentId, juce::String* folderPath)
{
    static constexpr auto fn = "db::dsqlGetFilePath";
    CellarSection section (fn);
    if (! section.entered())
        return -1;
    RowSet rs;
    int32_t r = rs.cursor (dsql_get_table_name (db, TABLE_CONTENT), dsql_get_index_name (db, TABLE_CONTENT, INDEX_ID),
                           nullptr, nullptr, { contentId });
    if (r != 0)
    {
        writeFailureLine (fn, " Select ERROR");
        return r;
    }
    int32_t error = 0;
    const edb_dyn_Row row = rs.next (error);
    if (row == nullptr)
        return error != 0 ? error : -1;
    const juce::String path = readText (row, 1);
    if (db != KIND_LIBRARY && ! isInsideDeviceRoot (path))
    {
        writeFailureLine (fn, " Path outside device root ERROR");
        return -1;
    }
    *folderPath = path;
    return 0;
}

int32_t dsql_get_genre_data (int db, ListDataCommon* row)
{
    // The name is column 1. A missing row logs a line but returns 0, leaving the name unchanged.
    return readNameRow ("db::dsql_get_genre_data", db, TABLE_GENRE, row->id, true,
                        [row] (edb_dyn_Row r) { row->setName (readText (r, 1)); });
}

int32_t dsql_get_label_data (int db, ListDataCommon* row)
{
    return readNameRow ("db::dsql_get_label_data", db, TABLE_LABEL, row->id, true,
                        [row] (edb_dyn_Row r) { row->setName (readText (r, 1)); });
}

int32_t dsql_get_artist_data (int db, int32_t id, juce::String* name)
{
    // *name is written only when the row exists; otherwise it keeps what the caller passed in.
    return readNameRow ("db::dsql_get_artist_data", db, TABLE_ARTIST, id, true,
                        [name] (edb_dyn_Row r) { *name = readText (r, 1); });
}

int32_t dsql_get_key_data (int db, ListDataKeyColor* row)
{
    // Besides the name in column 1, the key keeps column 2 as its order.
    return readNameRow ("db::dsql_get_key_data", db, TABLE_KEY, row->id, true, [row] (edb_dyn_Row r) {
        row->setName (readText (r, 1));
        row->order = readByte (r, 2);
    });
}

int32_t dsql_get_album_data (int db, ListDataAlbum* row)
{
    // Reads the name, the album-artist id and the compilation flag, then resolves the album-artist
    // name with a second query. That second query is skipped when the first fails or the album has
    // no artist; the two results are ORed.
    int32_t r = readNameRow ("db::dsql_get_album_data", db, TABLE_ALBUM, row->id, true, [row] (edb_dyn_Row x) {
        row->setName (readText (x, 1));
        row->albumArtist.id = readInt32 (x, 2);
        row->compilationFlag = readByte (x, 4);
    });
    if (r != 0 || row->albumArtist.id == 0)
        return r;
    juce::String albumArtist = row->albumArtist.getName();
    r |= dsql_get_artist_data (db, row->albumArtist.id, &albumArtist);
    row->albumArtist.setName (albumArtist);
    return r;
}

int32_t dsqlGetColorData (int db, ListDataKeyColor* row)
{
    // Colour 0 means none: name and order are cleared locally and no query runs.
    if (row->id == 0)
    {
        row->setName (juce::String());
        row->order = 0;
        return 0;
    }
    // The id is narrowed to int8_t for the query, and a missing colour row writes no line, unlike
    // the other readers. Here column 2 is the order and column 3 the name.
    return readNameRow ("db::dsqlGetColorData", db, TABLE_COLOR, int8_t (row->id), false, [row] (edb_dyn_Row r) {
        row->order = readByte (r, 2);
        row->setName (readText (r, 3));
    });
}

// Collects every distinct text value of one column, compared case-sensitively since ignoreCase is
// false. A non-empty list is logged and cleared first.
int32_t dsql_get_all_column_data (int db, int tableId, int column, juce::StringArray* names)
{
    static constexpr auto fn = "db::dsql_get_all_column_data";
    if (! names->isEmpty())
    {
        writeFailureLine (fn, " Warning: Name list is not empty");
        names->clear();
    }
    return selectRows (fn, dsql_get_table_name (db, tableId), nullptr, nullptr, {}, [names, column] (edb_dyn_Row row) {
        names->addIfNotAlreadyThere (readText (row, column), false);
    });
}

// These three readers always use db 0 and column 1.
int32_t mstGetAllGenreNames (juce::StringArray* names) { return dsql_get_all_column_data (0, TABLE_GENRE, 1, names); }
int32_t mstGetAllAlbumNames (juce::StringArray* names) { return dsql_get_all_column_data (0, TABLE_ALBUM, 1, names); }
int32_t mstGetAllArtistNames (juce::StringArray* names) { return dsql_get_all_column_data (0, TABLE_ARTIST, 1, names); }

// Returns the row count, or 0 when the section, the collect or the count fails, so 0 also stands
// for a failure.
int32_t dsqlGetNumOfTableRow (int db, int tableId)
{
    static constexpr auto fn = "db::dsqlGetNumOfTableRow";
    CellarSection section (fn);
    if (! section.entered())
        return 0;
    RowSet rs;
    int32_t n = 0;
    if (rs.collect (dsql_get_table_name (db, tableId), nullptr, nullptr, nullptr) != 0 || rs.count (n) != 0)
    {
        writeFailureLine (fn, " Select ERROR");
        return 0;
    }
    return n;
}

int32_t dsqlCompareCueUpdated (const juce::String& stamp, int db, int32_t contentId)
{
    return compareStamp ("db::dsqlCompareCueUpdated", stamp, db, contentId, COLUMN_CUE_UPDATED);
}

int32_t dsqlCompareAnalysisUpdated (const juce::String& stamp, int db, int32_t contentId)
{
    return compareStamp ("db::dsqlCompareAnalysisUpdated", stamp, db, contentId, COLUMN_ANALYSIS_UPDATED);
}

int32_t dsqlCompareTrackUpdated (const juce::String& stamp, int db, int32_t contentId)
{
    return compareStamp ("db::dsqlCompareTrackUpdated", stamp, db, contentId, COLUMN_TRACK_UPDATED);
}

// All three stamps come from one row. A missing row leaves the outputs untouched and still returns
// 0.
int32_t dsqlGetUpdatedInfo (int db, int32_t contentId, juce::String* trackInfoStamp, juce::String* analysisStamp,
                            juce::String* cueStamp)
{
    static constexpr auto fn = "db::dsqlGetUpdatedInfo";
    CellarSection section (fn);
    if (! section.entered())
        return section.error();
    RowSet rs;
    int32_t r = rs.cursor (dsql_get_table_name (db, TABLE_CONTENT), dsql_get_index_name (db, TABLE_CONTENT, INDEX_ID),
                           nullptr, nullptr, { contentId });
    if (r == 0)
    {
        int32_t error = 0;
        if (const edb_dyn_Row row = rs.next (error))
        {
            *cueStamp = readText (row, COLUMN_CUE_UPDATED);
            *analysisStamp = readText (row, COLUMN_ANALYSIS_UPDATED);
            *trackInfoStamp = readText (row, COLUMN_TRACK_UPDATED);
        }
        r = error;
    }
    rs.close();
    section.leave();
    if (r != 0)
        writeFailureLine (fn, " Select ERROR");
    return r;
}

int32_t mst_get_content_link (int32_t contentId, int32_t* contentLink)
{
    // Column 38 is the contentLink column, the same one fillTrack reads.
    return readContentWord ("db::mst_get_content_link", contentId,
                            [contentLink] (edb_dyn_Row row) { *contentLink = readInt32 (row, 38); });
}

int32_t mst_get_analyzed (int32_t contentId, uint8_t* analysed)
{
    return readContentWord ("db::mst_get_analyzed", contentId,
                            [analysed] (edb_dyn_Row row) { *analysed = readByte (row, 35); });
}

// Any failure, including a cursor error, reads as absent.
bool mstContentExists (int32_t contentId)
{
    int32_t link = 0;
    return mst_get_content_link (contentId, &link) == 0;
}

// Read-modify-write of contentLink: 0x20 is ORed in and the whole word written back, so 0x01
// becomes 0x21. *contentLink holds the new word even when the write fails.
int32_t mstSetContentLinkBit5 (int32_t contentId, int32_t* contentLink)
{
    if (mst_get_content_link (contentId, contentLink) != 0)
        return -1;
    *contentLink |= 0x20;
    return MstModifyContentLink_ (contentId, *contentLink);
}

// ORs 0x48 into the analysed byte, so 0x01 becomes 0x49.
int32_t mstSetAnalysedBits (int32_t contentId)
{
    uint8_t analysed = 0;
    if (mst_get_analyzed (contentId, &analysed) != 0)
        return -1;
    return MstModifyAnalysed_ (contentId, int8_t (analysed | 0x48));
}

// Appends, without clearing first, the id of every content row whose column 38 has bit 0 set. A
// row set that ends before the counted n rows makes the result -1, and the ids read so far are
// kept.
int32_t mstGetModifiedBeatGridTracks (juce::Array<int32_t>* contentIds)
{
    static constexpr auto fn = "db::mstGetModifiedBeatGridTracks";
    CellarSection section (fn, SECTION_FAILED_SPACED);
    if (! section.entered())
        return section.error();
    RowSet rs;
    int32_t r = rs.collect ("djmdContent", nullptr, rowFilterContentLinkBit0, nullptr);
    if (r != 0)
        writeFailureLine (fn, " edb_dyn_SelectMaterialized ERROR");
    int32_t n = 0;
    if (r == 0)
        r = rs.count (n);
    for (int32_t i = 0, error = 0; r == 0 && i < n; ++i)
    {
        const edb_dyn_Row row = rs.next (error);
        if (row == nullptr)
        {
            r = -1;
            break;
        }
        contentIds->add (readInt32 (row, 0));
    }
    if (r != 0)
        writeFailureLine (fn, " ERROR");
    return r;
}
}
