/*  DevInfo.cpp: the device database's single-row getters. Each reads one row (for a track also
    the rows its ids name) and hands its columns out through out-parameters, or, for two values
    of the property row, as its result. Read-only: they never touch the transaction.

    Every out-parameter is written on every call: the value read, or 0 and null (also when the
    database is not started). A row the getter needs and does not find is a failure with the
    no-data code (text ending in -100); a reference that names no row leaves its name null.
    Texts are new copies the caller frees with DeleteDllHeap, whatever the result.  */
#include <initializer_list>
#include <utility>

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
namespace content = col::content;
namespace list = col::list;
namespace property = col::devproperty;

/** The first row of the cursor, or false (no data raised when nothing failed). */
bool firstRow (edb_ProcFrame* frame, Cursor& rows, Row& row)
{
    if (rows.first (row))
        return true;
    if (! failed (frame))
        raiseNoData (frame);
    return false;
}

RowTest withId (int32_t id)
{
    return [id] (const Row& r) { return r.i32 (0) == id; };
}

/** The text of the row with that id through an id index; a missing row leaves `out` null. With
    `read` the row found is handed over too. */
template <typename Read>
void putNameOf (edb_ProcFrame* frame, char16_t** out, const char* table, const char* index, Value id, int32_t column,
                Read read)
{
    Cursor rows = Cursor::equal (frame, table, index, id);
    Row row;
    if (! rows.first (row))
        return;
    putText (out, row.text (column));
    read (row);
}

void putNameOf (edb_ProcFrame* frame, char16_t** out, const char* table, const char* index, Value id, int32_t column)
{
    putNameOf (frame, out, table, index, id, column, [] (const Row&) {});
}

/** The out-parameters of DevGetContentInfo_, in signature order. */
struct ContentInfo
{
    char16_t **folderPath, **fileNameL, **fileNameS, **title, **artist, **album, **albumArtist;
    int8_t* compilation;
    char16_t** genre;
    int32_t* bpm;
    int16_t* length;
    int32_t *trackNo, *bitRate;
    int16_t* bitDepth;
    char16_t** comment;
    int8_t *fileType, *rating;
    int16_t* releaseYear;
    char16_t **remixer, **label, **orgArtist, **key, **stockDate, **colorComment;
    int16_t* djPlayCount;
    char16_t** imagePath;
    int32_t *masterDbId, *masterContentId;
    char16_t **analysisDataPath, **searchStr;
    int32_t* fileSize;
    int16_t* discNo;
    char16_t **composer, **subtitle;
    int32_t* sampleRate;
    int8_t *disableQuantize, *analysed;
    char16_t **releaseDate, **dateCreated;
    int32_t* contentLink;
    char16_t** reserved[9];

    void clear() const noexcept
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
};

int16_t devGetContentInfo (edb_ProcFrame* frame, int32_t id, const ContentInfo& out)
{
    constexpr const char* name = "DevGetContentInfo";
    if (failed (frame))
        return readFailure<int16_t> (frame, name);

    int32_t artistId = 0, albumId = 0, genreId = 0, remixerId = 0, labelId = 0, orgArtistId = 0;
    int32_t keyId = 0, imageId = 0, composerId = 0;
    int8_t colorId = 0;
    {
        Cursor tracks = Cursor::equal (frame, "DJDBCONTENT", "IDXCONTENT", id);
        Row row;
        if (! firstRow (frame, tracks, row))
            return readFailure<int16_t> (frame, name);
        putText (out.folderPath, row.text (content::FOLDERPATH));
        putText (out.fileNameL, row.text (content::FILENAMEL));
        putText (out.fileNameS, row.text (content::FILENAMES));
        putText (out.title, row.text (content::TITLE));
        putOut (out.bpm, row.i32 (content::BPM));
        putOut (out.length, row.i16 (content::LENGTH));
        putOut (out.trackNo, row.i32 (content::TRACKNO));
        putOut (out.bitRate, row.i32 (content::BITRATE));
        putOut (out.bitDepth, row.i16 (content::BITDEPTH));
        putText (out.comment, row.text (content::COMMNT));
        putOut (out.fileType, row.i8 (content::FILETYPE));
        putOut (out.rating, row.i8 (content::RATING));
        putOut (out.releaseYear, row.i16 (content::RELEASEYEAR));
        putText (out.stockDate, row.text (content::STOCKDATE));
        putOut (out.djPlayCount, row.i16 (content::DJPLAYCOUNT));
        putOut (out.masterDbId, row.i32 (content::MASTERDBID));
        putOut (out.masterContentId, row.i32 (content::MASTERCONTENTID));
        putText (out.analysisDataPath, row.text (content::ANALYSISDATAPATH));
        putText (out.searchStr, row.text (content::SEARCHSTR));
        putOut (out.fileSize, row.i32 (content::FILESIZE));
        putOut (out.discNo, row.i16 (content::DISCNO));
        putText (out.subtitle, row.text (content::SUBTITLE));
        putOut (out.sampleRate, row.i32 (content::SAMPLERATE));
        putOut (out.disableQuantize, row.i8 (content::DISABLEQUANTIZE));
        putOut (out.analysed, row.i8 (content::ANALYSED));
        putText (out.releaseDate, row.text (content::RELEASEDATE));
        putText (out.dateCreated, row.text (content::DATECREATED));
        putOut (out.contentLink, row.i32 (content::CONTENTLINK));
        for (int32_t i = 0; i < 9; ++i)
            putText (out.reserved[i], row.text (content::RESERVED1 + i));
        artistId = row.i32 (content::ARTISTID);
        albumId = row.i32 (content::ALBUMID);
        genreId = row.i32 (content::GENREID);
        remixerId = row.i32 (content::REMIXERID);
        labelId = row.i32 (content::LABELID);
        orgArtistId = row.i32 (content::ORGARTISTID);
        keyId = row.i32 (content::KEYID);
        imageId = row.i32 (content::IMAGEID);
        composerId = row.i32 (content::COMPOSERID);
        colorId = row.i8 (content::COLORID);
    }

    int32_t albumArtistId = 0;
    putNameOf (frame, out.artist, "DJDBARTIST", "IDXARTIST", artistId, col::artist::NAME);
    putNameOf (frame, out.album, "DJDBALBUM", "IDXALBUM", albumId, col::album::NAME, [&] (const Row& r) {
        albumArtistId = r.i32 (col::album::ALBUMARTISTID);
        putOut (out.compilation, r.i8 (col::album::COMPILATION)); });
    if (albumArtistId != 0)
        putNameOf (frame, out.albumArtist, "DJDBARTIST", "IDXARTIST", albumArtistId, col::artist::NAME);
    putNameOf (frame, out.genre, "DJDBGENRE", "IDXGENRE", genreId, col::idname::NAME);
    putNameOf (frame, out.remixer, "DJDBARTIST", "IDXARTIST", remixerId, col::artist::NAME);
    putNameOf (frame, out.label, "DJDBLABEL", "IDXLABEL", labelId, col::idname::NAME);
    putNameOf (frame, out.orgArtist, "DJDBARTIST", "IDXARTIST", orgArtistId, col::artist::NAME);
    putNameOf (frame, out.key, "DJDBKEY", "IDXKEY", keyId, col::key::SCALENAME);
    putNameOf (frame, out.colorComment, "DJDBCOLOR", "IDXCOLOR", Value::i8 (colorId), col::color::COMMNT);
    putNameOf (frame, out.imagePath, "DJDBIMAGE", "IDXIMAGE", imageId, col::idname::NAME);
    putNameOf (frame, out.composer, "DJDBARTIST", "IDXARTIST", composerId, col::artist::NAME);
    if (failed (frame))
        return readFailure<int16_t> (frame, name);
    return 0;
}

void clearListInfo (char16_t** listName, int32_t* seq, int32_t* imageId, uint8_t* attribute, int32_t* parentId)
{
    putOut<char16_t*> (listName, nullptr);
    putOut (seq, 0);
    putOut (imageId, 0);
    putOut<uint8_t> (attribute, 0);
    putOut (parentId, 0);
}

int16_t listInfo (edb_ProcFrame* frame, const char* name, const char* table, int32_t id, char16_t** listName,
                  int32_t* seq, int32_t* imageId, uint8_t* attribute, int32_t* parentId)
{
    if (failed (frame))
        return readFailure<int16_t> (frame, name);
    Cursor rows = Cursor::scan (frame, table, withId (id));
    Row row;
    if (! firstRow (frame, rows, row))
        return readFailure<int16_t> (frame, name);
    putText (listName, row.text (list::NAME));
    putOut (seq, row.i32 (list::SEQ));
    putOut (imageId, row.i32 (list::IMAGEID));
    putOut (attribute, row.u8 (list::ATTRIBUTE));
    putOut (parentId, row.i32 (list::PARENTID));
    return 0;
}

/** Runs `read` on the property row (the first in stored order); false after a failure, which
    `name` reports. */
template <typename Read>
bool readProperty (edb_ProcFrame* frame, const char* name, Read read)
{
    if (! failed (frame))
    {
        Cursor rows = Cursor::scan (frame, "DJDBPROPERTY");
        Row row;
        if (firstRow (frame, rows, row))
        {
            read (row);
            return true;
        }
    }
    readFailure (frame, name);
    return false;
}

int8_t propertyByte (const char* name, int32_t column) noexcept
{
    return edb_proc_Call<int8_t> (-1, [&] (edb_ProcFrame* f) -> int8_t {
        int8_t value = -1;
        readProperty (f, name, [&] (const Row& r) { value = r.i8 (column); });
        return value;
    });
}
}
}

using namespace cellar::proc;
namespace col = cellar::col;

CELLAR_API int16_t DevGetContentInfo_ (
    int32_t id, char16_t** folderPath, char16_t** fileNameL, char16_t** fileNameS, char16_t** title,
    char16_t** artistName, char16_t** albumName, char16_t** albumArtistName, int8_t* compilation,
    char16_t** genreName, int32_t* bpm, int16_t* length, int32_t* trackNo, int32_t* bitRate, int16_t* bitDepth,
    char16_t** comment, int8_t* fileType, int8_t* rating, int16_t* releaseYear, char16_t** remixerName,
    char16_t** labelName, char16_t** orgArtistName, char16_t** keyName, char16_t** stockDate,
    char16_t** colorComment, int16_t* djPlayCount, char16_t** imagePath, int32_t* masterDbId,
    int32_t* masterContentId, char16_t** analysisDataPath, char16_t** searchStr, int32_t* fileSize,
    int16_t* discNo, char16_t** composerName, char16_t** subtitle, int32_t* sampleRate, int8_t* disableQuantize,
    int8_t* analysed, char16_t** releaseDate, char16_t** dateCreated, int32_t* contentLink, char16_t** reserved1,
    char16_t** reserved2, char16_t** reserved3, char16_t** reserved4, char16_t** reserved5, char16_t** reserved6,
    char16_t** reserved7, char16_t** reserved8, char16_t** reserved9) noexcept
{
    const ContentInfo out { folderPath, fileNameL, fileNameS, title, artistName, albumName, albumArtistName,
                            compilation, genreName, bpm, length, trackNo, bitRate, bitDepth, comment, fileType,
                            rating, releaseYear, remixerName, labelName, orgArtistName, keyName, stockDate,
                            colorComment, djPlayCount, imagePath, masterDbId, masterContentId, analysisDataPath,
                            searchStr, fileSize, discNo, composerName, subtitle, sampleRate, disableQuantize,
                            analysed, releaseDate, dateCreated, contentLink,
                            { reserved1, reserved2, reserved3, reserved4, reserved5, reserved6, reserved7,
                              reserved8, reserved9 } };
    out.clear();
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return devGetContentInfo (f, id, out); });
}

CELLAR_API int16_t DevGetIDsFromContent_ (int32_t id, int32_t* artistId, int32_t* genreId, int32_t* albumId,
                                          int32_t* remixerId, int32_t* labelId, int32_t* orgArtistId, int32_t* imageId,
                                          int32_t* composerId, int32_t* keyId, int8_t* colorId) noexcept
{
    namespace content = col::content;
    // Not in column order: GENREID before ALBUMID, KEYID after COMPOSERID.
    const std::pair<int32_t*, int32_t> ids[] = {
        { artistId, content::ARTISTID }, { genreId, content::GENREID }, { albumId, content::ALBUMID },
        { remixerId, content::REMIXERID }, { labelId, content::LABELID }, { orgArtistId, content::ORGARTISTID },
        { imageId, content::IMAGEID }, { composerId, content::COMPOSERID }, { keyId, content::KEYID } };
    for (const auto& [out, column] : ids)
        putOut (out, 0);
    putOut<int8_t> (colorId, 0);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        constexpr const char* name = "DevGetIDsFromContent";
        if (failed (f))
            return readFailure<int16_t> (f, name);
        Cursor tracks = Cursor::equal (f, "DJDBCONTENT", "IDXCONTENT", id);
        Row row;
        if (! firstRow (f, tracks, row))
            return readFailure<int16_t> (f, name);
        for (const auto& [out, column] : ids)
            putOut (out, row.i32 (column));
        putOut (colorId, row.i8 (content::COLORID));
        return 0;
    });
}

CELLAR_API int16_t DevGetPlaylistInfo_ (int32_t id, char16_t** name, int32_t* seq, int32_t* imageId,
                                        uint8_t* attribute, int32_t* parentId) noexcept
{
    clearListInfo (name, seq, imageId, attribute, parentId);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return listInfo (f, "DevGetPlaylistInfo", "DJDBPLAYLIST", id, name, seq, imageId, attribute, parentId); });
}

CELLAR_API int16_t DevGetHotCueBanklistInfo_ (int32_t id, char16_t** name, int32_t* seq, int32_t* imageId,
                                              uint8_t* attribute, int32_t* parentId) noexcept
{
    clearListInfo (name, seq, imageId, attribute, parentId);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return listInfo (f, "DevGetHotCueBanklistInfo", "DJDBHOTCUEBANKLIST", id, name, seq, imageId, attribute,
                         parentId); });
}

CELLAR_API int16_t DevGetHotCueBankPointInfo_ (int32_t hotCueBanklistId, int32_t trackNo, int32_t* inMsec,
                                               int32_t* inFrame, int32_t* inMpegFrame, int32_t* inMpegAbs,
                                               int32_t* outMsec, int32_t* outFrame, int32_t* outMpegFrame,
                                               int32_t* outMpegAbs) noexcept
{
    int32_t* const points[8] = { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame, outMpegFrame, outMpegAbs };
    for (int32_t* p : points)
        putOut (p, 0);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        constexpr const char* name = "DevGetHotCueBankPointInfo";
        if (failed (f))
            return readFailure<int16_t> (f, name);
        int32_t cueId = 0;
        {
            Cursor slots = Cursor::scan (f, "DJDBSONGHOTCUEBANKLIST", [=] (const Row& r) {
                return r.i32 (col::songhotcue::HOTCUEBANKLISTID) == hotCueBanklistId
                    && r.i32 (col::songhotcue::TRACKNO) == trackNo; });
            Row row;
            if (! firstRow (f, slots, row))
                return readFailure<int16_t> (f, name);
            cueId = row.i32 (col::songhotcue::CUEID);
        }
        Cursor cues = Cursor::equal (f, "DJDBHOTCUEBANKPOINT", "IDXCUE", cueId);
        Row row;
        if (! firstRow (f, cues, row))
            return readFailure<int16_t> (f, name);
        for (int32_t i = 0; i < 8; ++i)
            putOut (points[i], row.i32 (col::cue::INMSEC + i));
        return 0;
    });
}

CELLAR_API int16_t DevGetHistoryInfo_ (int32_t id, char16_t** name) noexcept
{
    putOut<char16_t*> (name, nullptr);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        if (failed (f))
            return readFailure<int16_t> (f, "DevGetHistoryInfo");
        Cursor rows = Cursor::scan (f, "DJDBHISTORY", withId (id));
        Row row;
        if (! firstRow (f, rows, row))
            return readFailure<int16_t> (f, "DevGetHistoryInfo");
        putText (name, row.text (col::idname::NAME));
        return 0;
    });
}

CELLAR_API int16_t DevLookupImagePath_ (int32_t id, char16_t** path) noexcept
{
    putOut<char16_t*> (path, nullptr);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        if (failed (f))
            return readFailure<int16_t> (f, "DevLookupImagePath");
        Cursor rows = Cursor::equal (f, "DJDBIMAGE", "IDXIMAGE", id);
        Row row;
        if (! firstRow (f, rows, row))
            return readFailure<int16_t> (f, "DevLookupImagePath");
        putText (path, row.text (col::idname::NAME));
        return 0;
    });
}

CELLAR_API int16_t DevGetPropertyInfo_ (char16_t** devName, char16_t** dbVersion, int32_t* songNumber,
                                        char16_t** dateCreated, int8_t* colorId, int8_t* protectedFlag) noexcept
{
    namespace property = col::devproperty;
    for (char16_t** t : { devName, dbVersion, dateCreated })
        putOut<char16_t*> (t, nullptr);
    putOut (songNumber, 0);
    putOut<int8_t> (colorId, 0);
    putOut<int8_t> (protectedFlag, 0);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        return readProperty (f, "DevGetPropertyInfo", [&] (const Row& r) {
                   putText (devName, r.text (property::DEVNAME));
                   putText (dbVersion, r.text (property::DBVERSION));
                   putOut (songNumber, r.i32 (property::SONGNUMBER));
                   putText (dateCreated, r.text (property::DATECREATED));
                   putOut (colorId, r.i8 (property::COLORID));
                   putOut (protectedFlag, r.i8 (property::PROTECTED)); })
            ? 0 : -1;
    });
}

CELLAR_API int16_t DevGetDeviceName_ (char16_t** devName) noexcept
{
    putOut<char16_t*> (devName, nullptr);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        // The failure text names the procedure by its short name.
        return readProperty (f, "DevGetDevName", [&] (const Row& r) {
                   putText (devName, r.text (col::devproperty::DEVNAME)); })
            ? 0 : -1;
    });
}

CELLAR_API int8_t DevGetBGColor_() noexcept
{
    return propertyByte ("DevGetBGColor", col::devproperty::COLORID);
}

CELLAR_API int8_t DevGetDeviceProtectedStatus_() noexcept
{
    return propertyByte ("DevGetDeviceProtectedStatus", col::devproperty::PROTECTED);
}
