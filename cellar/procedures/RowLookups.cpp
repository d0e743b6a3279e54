/*
 * Reads single rows for the getters the library and the device database share, and hands their
 * columns out through caller-owned out-parameters. The exported getters with out-parameters clear
 * them first and then run their body in edb_proc_Call with a frame. A body opens a Cursor by id,
 * by index key or by scan, and requireFirst turns a missing row into a failure reported through
 * readFailure under the getter's name. getContentInfo reads the track row first and copies the ids
 * it refers to into TrackRefs. It then resolves each id to a name with putNameById, where a
 * missing name row leaves that output as it was. Cursors sit in blocks so that each Row is read
 * while its cursor is still open.
 */
#include "cellar/procedures/RowLookups.h"

#include <initializer_list>
#include <utility>

#include "cellar/procedures/FindOrAdd.h"
#include "cellar/procedures/ListLookups.h"
#include "cellar/procedures/ListMembers.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace content = col::content;

// Only the first row counts, and later rows of the cursor are never read. The returned Row lets
// the caller read more columns of that same row, such as the album's artist id, but only while the
// cursor is in scope.
Row putFirstText (Cursor& rows, char16_t** out, int32_t column)
{
    Row row;
    if (! rows.first (row))
        return Row();
    putText (out, row.text (column));
    return row;
}

// A missing row leaves *out untouched, so a reference that names no row keeps the caller's value.
// A failure of the cursor itself stays pending in the frame for the caller to check.
void putNameById (edb_ProcFrame* frame, char16_t** out, const char* table, const char* index, int32_t id, int32_t column)
{
    Cursor rows = Cursor::byId (frame, table, index, id);
    putFirstText (rows, out, column);
}

// Covers every out-parameter of the struct, the nine reserved texts included, so a getter that
// stops early still hands out null or 0 for each. The explicit template arguments give nullptr and
// 0 the pointer's own element type.
void ContentInfo::clear() const noexcept
{
    for (char16_t** t : { folderPath, fileNameL, fileNameS, title, artist, album, albumArtist, genre, comment,
                          remixer, label, orgArtist, key, stockDate, colorComment, imagePath,
                          analysisDataPath, searchStr, composer, subtitle, releaseDate, dateCreated })
        putOut<char16_t*> (t, nullptr);
    for (char16_t** t : reserved)
        putOut<char16_t*> (t, nullptr);
    for (int32_t* n : { bpm, trackNo, bitRate, masterDbId, masterContentId, fileSize, sampleRate, contentLink })
        putOut (n, 0);
    for (int16_t* n : { length, bitDepth, releaseYear, djPlayCount, discNo })
        putOut<int16_t> (n, 0);
    for (int8_t* n : { compilation, fileType, rating, disableQuantize, analysed })
        putOut<int8_t> (n, 0);
}

// The artist, album, album artist, genre, remixer, label, original artist, key, colour comment,
// image path, composer and compilation outputs are not written here; getContentInfo fills them
// from other tables.
void ContentInfo::putTrack (const Row& row) const noexcept
{
    putText (folderPath, row.text (content::FOLDERPATH));
    putText (fileNameL, row.text (content::FILENAMEL));
    putText (fileNameS, row.text (content::FILENAMES));
    putText (title, row.text (content::TITLE));
    putOut (bpm, row.i32 (content::BPM));
    putOut (length, row.i16 (content::LENGTH));
    putOut (trackNo, row.i32 (content::TRACKNO));
    putOut (bitRate, row.i32 (content::BITRATE));
    putOut (bitDepth, row.i16 (content::BITDEPTH));
    putText (comment, row.text (content::COMMNT));
    putOut (fileType, row.i8 (content::FILETYPE));
    putOut (rating, row.i8 (content::RATING));
    putOut (releaseYear, row.i16 (content::RELEASEYEAR));
    putText (stockDate, row.text (content::STOCKDATE));
    putOut (djPlayCount, row.i16 (content::DJPLAYCOUNT));
    putOut (masterDbId, row.i32 (content::MASTERDBID));
    putOut (masterContentId, row.i32 (content::MASTERCONTENTID));
    putText (analysisDataPath, row.text (content::ANALYSISDATAPATH));
    putText (searchStr, row.text (content::SEARCHSTR));
    putOut (fileSize, row.i32 (content::FILESIZE));
    putOut (discNo, row.i16 (content::DISCNO));
    putText (subtitle, row.text (content::SUBTITLE));
    putOut (sampleRate, row.i32 (content::SAMPLERATE));
    putOut (disableQuantize, row.i8 (content::DISABLEQUANTIZE));
    putOut (analysed, row.i8 (content::ANALYSED));
    putText (releaseDate, row.text (content::RELEASEDATE));
    putText (dateCreated, row.text (content::DATECREATED));
    putOut (contentLink, row.i32 (content::CONTENTLINK));
    // RESERVED1 to RESERVED9 are taken as consecutive column numbers: i = 0 reads RESERVED1 into
    // reserved[0], and i = 8 reads RESERVED9 into reserved[8].
    for (int32_t i = 0; i < 9; ++i)
        putText (reserved[i], row.text (content::RESERVED1 + i));
}

TrackRefs TrackRefs::of (const Row& row) noexcept
{
    TrackRefs refs;
    refs.artist = row.i32 (content::ARTISTID);
    refs.album = row.i32 (content::ALBUMID);
    refs.genre = row.i32 (content::GENREID);
    refs.remixer = row.i32 (content::REMIXERID);
    refs.label = row.i32 (content::LABELID);
    refs.orgArtist = row.i32 (content::ORGARTISTID);
    refs.key = row.i32 (content::KEYID);
    refs.image = row.i32 (content::IMAGEID);
    refs.composer = row.i32 (content::COMPOSERID);
    // The colour id is read as 8 bits, which matches the i8 key getContentInfo uses on the colour
    // table.
    refs.color = row.i8 (content::COLORID);
    return refs;
}

int16_t getContentInfo (edb_ProcFrame* frame, const ContentInfoTables& tables, int32_t id, const ContentInfo& out)
{
    TrackRefs refs;
    {
        // The track cursor lives only in this block. The ids are copied into refs before it
        // closes, so the later lookups work from plain numbers and not from a Row of a closed
        // cursor.
        Cursor tracks = Cursor::byId (frame, tables.tracks, tables.trackIndex, id);
        Row row;
        // A missing track is this getter's one hard failure: it ends here with the no-data failure
        // under the procedure's name, before any name is looked up.
        if (! tracks.requireFirst (row))
            return readFailure<int16_t> (frame, tables.procedure);
        out.putTrack (row);
        refs = TrackRefs::of (row);
    }

    // Stays 0 when the album row is missing.
    int32_t albumArtistId = 0;
    putNameById (frame, out.artist, tables.artists, tables.artistIndex, refs.artist, col::artist::NAME);
    {
        Cursor albums = Cursor::byId (frame, tables.albums, tables.albumIndex, refs.album);
        // The album row is valid only while albums is open, so its artist id and compilation flag
        // are read inside this block.
        const Row album = putFirstText (albums, out.album, col::album::NAME);
        if (album.valid())
        {
            albumArtistId = album.i32 (col::album::ALBUMARTISTID);
            putOut (out.compilation, album.i8 (col::album::COMPILATION));
        }
    }
    // With albumArtistZeroIsNone true and an id of 0, the album artist is skipped and keeps the
    // caller's value. With it false, id 0 is looked up like any other id.
    if (albumArtistId != 0 || ! tables.albumArtistZeroIsNone)
        putNameById (frame, out.albumArtist, tables.artists, tables.artistIndex, albumArtistId, col::artist::NAME);
    putNameById (frame, out.genre, tables.genres, tables.genreIndex, refs.genre, col::idname::NAME);
    putNameById (frame, out.remixer, tables.artists, tables.artistIndex, refs.remixer, col::artist::NAME);
    putNameById (frame, out.label, tables.labels, tables.labelIndex, refs.label, col::idname::NAME);
    putNameById (frame, out.orgArtist, tables.artists, tables.artistIndex, refs.orgArtist, col::artist::NAME);
    putNameById (frame, out.key, tables.keys, tables.keyIndex, refs.key, col::key::SCALENAME);
    {
        // The colour index keys are 8 bits wide, so the key is built with Value::i8. Without an
        // index, the scan compares the same 8-bit id.
        Cursor colours = tables.colorIndex != nullptr
            ? Cursor::equal (frame, tables.colors, tables.colorIndex, Value::i8 (refs.color))
            : Cursor::scan (frame, tables.colors, [color = refs.color] (const Row& r) { return r.i8 (col::color::ID) == color; });
        putFirstText (colours, out.colorComment, col::color::COMMNT);
    }
    putNameById (frame, out.imagePath, tables.images, tables.imageIndex, refs.image, col::idname::NAME);
    putNameById (frame, out.composer, tables.artists, tables.artistIndex, refs.composer, col::artist::NAME);
    // The name lookups above do not stop one by one on failure; a failure from any of them is
    // caught here, once, and reported under the procedure's name.
    if (failed (frame))
        return readFailure<int16_t> (frame, tables.procedure);
    return 0;
}

// Every out-parameter is zeroed before edb_proc_Call, so each one is written even when the body
// fails before the row is read. The track is found with Cursor::equal on contentIndex, unlike the
// byId lookups that fall back to a scan.
int16_t getTrackIds (const char* name, const char* contentTable, const char* contentIndex, int32_t id,
                     const TrackIdsOut& out) noexcept
{
    // Not in column order: GENREID before ALBUMID, KEYID after COMPOSERID.
    const std::pair<int32_t*, int32_t> ids[] = {
        { out.artist, content::ARTISTID }, { out.genre, content::GENREID }, { out.album, content::ALBUMID },
        { out.remixer, content::REMIXERID }, { out.label, content::LABELID }, { out.orgArtist, content::ORGARTISTID },
        { out.image, content::IMAGEID }, { out.composer, content::COMPOSERID }, { out.key, content::KEYID } };
    for (const auto& [value, column] : ids)
        putOut (value, 0);
    putOut<int8_t> (out.color, 0);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        Cursor tracks = Cursor::equal (f, contentTable, contentIndex, id);
        Row row;
        if (! tracks.requireFirst (row))
            return readFailure<int16_t> (f, name);
        // The same pairs that were zeroed are filled here, so each output stays tied to its column
        // in one table.
        for (const auto& [value, column] : ids)
            putOut (value, row.i32 (column));
        putOut (out.color, row.i8 (content::COLORID));
        return 0;
    });
}

int16_t getListInfo (const char* name, const char* table, int32_t id, const ListOut& out) noexcept
{
    out.clear();
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        // The list is found by scanning for a matching ID column, not through an index, and only
        // the first match is handed out.
        Cursor rows = Cursor::scan (f, table, columnIs (col::list::ID, id));
        Row row;
        if (! rows.requireFirst (row))
            return readFailure<int16_t> (f, name);
        out.put (row);
        return 0;
    });
}

int16_t getHotCueBankPoint (const char* name, const char* slotTable, const char* cueTable, const char* cueIndex,
                            int32_t listId, int32_t trackNo, const CueOut& out) noexcept
{
    out.clear();
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        // The slot cursor closes before the cue cursor opens, and only the cue id is carried out
        // of it. A missing slot or a cue id that names no cue both end as the no-data failure
        // under name.
        int32_t cueId = 0;
        {
            Cursor slots = Cursor::scan (f, slotTable, hotCueSlot (listId, trackNo));
            Row row;
            if (! slots.requireFirst (row))
                return readFailure<int16_t> (f, name);
            cueId = row.i32 (col::songhotcue::CUEID);
        }
        Cursor cues = Cursor::byId (f, cueTable, cueIndex, cueId);
        Row row;
        if (! cues.requireFirst (row))
            return readFailure<int16_t> (f, name);
        out.put (row);
        return 0;
    });
}

int16_t getImagePath (const char* name, const char* table, const char* index, int32_t id, char16_t** path) noexcept
{
    // Nulled first, so the path is written even when the body fails.
    putOut<char16_t*> (path, nullptr);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        Cursor images = Cursor::byId (f, table, index, id);
        Row row;
        if (! images.requireFirst (row))
            return readFailure<int16_t> (f, name);
        putText (path, row.text (col::idname::NAME));
        return 0;
    });
}

int8_t lookupColorId (const char* name, const char* table, const char16_t* comment) noexcept
{
    return edb_proc_Call<int8_t> (-1, [&] (edb_ProcFrame* f) -> int8_t {
        // The UTF-16 comment is converted to the runtime's text form before the scan, and a failed
        // conversion is reported before any cursor opens.
        const uint8_t* const text = textArg (f, comment);
        if (failed (f))
            return readFailure<int8_t> (f, name);
        // No count first: a comment no colour has is a failure with the no-data code.
        Cursor colours = Cursor::scan (f, table, [text] (const Row& r) { return sameText (r.text (col::color::COMMNT), text); });
        Row row;
        // The first colour whose comment matches wins; later colours with the same comment are
        // never read.
        if (! colours.requireFirst (row))
            return readFailure<int8_t> (f, name);
        return row.i8 (col::color::ID);
    });
}

int32_t contentIdByFullPath (const char* name, const char* table, const char16_t* folderPath,
                             const char16_t* fileNameL) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        const uint8_t* const path = textArg (f, folderPath);
        const uint8_t* const file = textArg (f, fileNameL);
        // Hands out the ID column of the first row whose folder path and file name both match, or
        // 0 when no row matches. The two converted texts are captured by value into the filter.
        return firstValueWhere (f, name, table,
                                [=] (const Row& r) {
                                    return sameText (r.text (content::FOLDERPATH), path)
                                        && sameText (r.text (content::FILENAMEL), file); },
                                content::ID, 0);
    });
}
}
