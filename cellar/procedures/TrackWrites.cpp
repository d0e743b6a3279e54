/*
 * Changes one track row and the name rows it refers to, and builds a whole track row for
 * insertion. The exported entry points convert any UTF-16 text with textArg and run a private body
 * in edb_proc_Call. Each body opens a WriteBody, ends on the first failure with body.fail and
 * otherwise with body.finish(0). Reference changes follow one order: read the old id, find or add
 * the new name row, point the track at it, then drop or delete the old row. That way an old row
 * goes only once the track no longer names it.
 */
#include "cellar/procedures/TrackWrites.h"

#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
namespace content = col::content;

// Sets one column to a constant in a single update statement. With TrackAccess::index the row is
// found through contentIndex; otherwise a scan matches the ID column. No matching track is no
// failure, because the update statements treat no row as success.
int16_t modifyColumn (edb_ProcFrame* frame, const TrackTables& tracks, const char* procedure, int32_t contentId,
                      int32_t column, Value value, TrackAccess access)
{
    WriteBody body (frame, procedure);
    // No statement runs when the body reports a failure as it opens.
    if (body.failed())
        return body.fail<int16_t>();
    const ColumnUpdate update = setTo (column, value);
    const bool ok = access == TrackAccess::index
        ? updateByIndex (frame, tracks.contentTable, tracks.contentIndex, contentId, { update })
        : updateWhere (frame, tracks.contentTable, columnIs (content::ID, contentId), { update });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

/** The track's current values of one or two columns; false (no data raised) without a track. */
bool readTrack (edb_ProcFrame* frame, const TrackTables& tracks, int32_t contentId, int32_t columnA, int32_t& a,
                int32_t columnB = -1, int32_t* b = nullptr)
{
    // Cursor::equal needs contentIndex, so every caller of readTrack goes through the index
    // whatever TrackAccess the table uses elsewhere.
    Cursor rows = Cursor::equal (frame, tracks.contentTable, tracks.contentIndex, contentId);
    Row row;
    if (! rows.requireFirst (row))
        return false;
    // The values are copied out while the cursor is open. b is read only when it is given, so the
    // default columnB of -1 is never used as a column.
    a = row.i32 (columnA);
    if (b != nullptr)
        *b = row.i32 (columnB);
    return true;
}

bool setReference (edb_ProcFrame* frame, const TrackTables& tracks, int32_t contentId, int32_t column, int32_t id)
{
    return updateByIndex (frame, tracks.contentTable, tracks.contentIndex, contentId, { setTo (column, id) });
}

int16_t modifyName (edb_ProcFrame* frame, const TrackTables& tracks, const char* procedure, int32_t contentId,
                    int32_t column, const NameTable& names, NameRowDelete drop, const uint8_t* name)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    // The old id is read before the update overwrites it, so the row it names can be dropped
    // afterwards.
    int32_t oldId = 0;
    if (! readTrack (frame, tracks, contentId, column, oldId))
        return body.fail<int16_t>();
    const int32_t newId = findOrAddName (frame, names, name);
    // The comma runs drop and then tests the frame, since drop's own result is not used. drop
    // comes last, so the old name row is removed only once the track no longer refers to it.
    if (failed (frame) || ! setReference (frame, tracks, contentId, column, newId)
        || (drop (frame, oldId), failed (frame)))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t modifyAlbumAndArtist (edb_ProcFrame* frame, const TrackTables& tracks, int32_t contentId,
                              const uint8_t* artistName, const uint8_t* albumName, int8_t compilation,
                              const uint8_t* albumArtistName)
{
    WriteBody body (frame, tracks.albumAndArtistProcedure);
    if (body.failed())
        return body.fail<int16_t>();
    int32_t oldArtist = 0, oldAlbum = 0;
    // Both old ids come from one read of the track row.
    if (! readTrack (frame, tracks, contentId, content::ARTISTID, oldArtist, content::ALBUMID, &oldAlbum))
        return body.fail<int16_t>();
    const int32_t newArtist = findOrAddName (frame, tracks.artists, artistName);
    if (failed (frame))
        return body.fail<int16_t>();
    const int32_t newAlbum = findOrAddAlbum (frame, tracks.albums, albumName, compilation, albumArtistName);
    // Both references change in one update statement, so a failure cannot leave the track with
    // only one of them changed.
    if (failed (frame)
        || ! updateByIndex (frame, tracks.contentTable, tracks.contentIndex, contentId,
                            { setTo (content::ARTISTID, newArtist), setTo (content::ALBUMID, newAlbum) }))
        return body.fail<int16_t>();
    // Old rows are deleted only when the id changed, and only after the update. For example, old
    // artist 7 and new artist 7 delete nothing, while old 7 and new 9 delete artist 7.
    if (oldArtist != newArtist && (tracks.deleteArtist (frame, oldArtist), failed (frame)))
        return body.fail<int16_t>();
    if (oldAlbum != newAlbum && (tracks.deleteAlbum (frame, oldAlbum), failed (frame)))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t modifyImage (edb_ProcFrame* frame, const TrackTables& tracks, int32_t contentId, const uint8_t* path)
{
    WriteBody body (frame, tracks.trackImageProcedure);
    if (body.failed())
        return body.fail<int16_t>();
    int32_t oldImage = 0;
    if (! readTrack (frame, tracks, contentId, content::IMAGEID, oldImage))
        return body.fail<int16_t>();
    const int32_t newImage = findOrAddName (frame, tracks.images, path);
    if (failed (frame) || ! setReference (frame, tracks, contentId, content::IMAGEID, newImage))
        return body.fail<int16_t>();
    // An old image id of 0 names no image, so there is nothing to delete.
    if (oldImage != 0 && (tracks.deleteImage (frame, oldImage), failed (frame)))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}
}

bool insertTrackRow (edb_ProcFrame* frame, const char* table, int32_t id, const TrackArguments& arguments)
{
    // Columns 1 to 38 are the first 38 arguments; TAG (39) and RESERVED10 (49) stay empty.
    Value row[content::COUNT];
    row[content::ID] = id;
    for (int32_t i = 0; i < 38; ++i)
        row[1 + i] = arguments[size_t (i)];
    row[content::TAG] = Value::text (emptyText());
    // Arguments 38 to 46 fill RESERVED1 to RESERVED9, so 47 arguments are read in all, and
    // TrackArguments must hold at least that many.
    for (int32_t i = 0; i < 9; ++i)
        row[content::RESERVED1 + i] = arguments[size_t (38 + i)];
    row[content::RESERVED10] = Value::text (emptyText());
    return insertRow (frame, table, row, content::COUNT);
}

int16_t modifyTrackText (const TrackTables& tracks, const char* procedure, int32_t contentId, int32_t column,
                         const char16_t* text, TrackAccess access) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        // The text is converted with textArg inside the call, on the same frame that the update
        // then uses.
        return modifyColumn (f, tracks, procedure, contentId, column, Value::text (textArg (f, text)), access); });
}

int16_t modifyTrackNumber (const TrackTables& tracks, const char* procedure, int32_t contentId, int32_t column,
                           Value value, TrackAccess access) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return modifyColumn (f, tracks, procedure, contentId, column, value, access); });
}

int16_t modifyTrackName (const TrackTables& tracks, const char* procedure, int32_t contentId, int32_t column,
                         const NameTable& names, NameRowDelete drop, const char16_t* name) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        // textArg runs as an argument, so the name is converted before modifyName opens its write
        // body.
        return modifyName (f, tracks, procedure, contentId, column, names, drop, textArg (f, name)); });
}

int16_t modifyTrackAlbumAndArtist (const TrackTables& tracks, int32_t contentId, const char16_t* artistName,
                                   const char16_t* albumName, int8_t compilation,
                                   const char16_t* albumArtistName) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        // All three texts are converted before the body starts; as with any function arguments,
        // the order among them is unspecified.
        return modifyAlbumAndArtist (f, tracks, contentId, textArg (f, artistName), textArg (f, albumName), compilation,
                                     textArg (f, albumArtistName)); });
}

int16_t modifyTrackImage (const TrackTables& tracks, int32_t contentId, const char16_t* path) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return modifyImage (f, tracks, contentId, textArg (f, path)); });
}
}
