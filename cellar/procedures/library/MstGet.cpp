/*  MstGet.cpp: the library's read-only lookups of tracks, cues, lists, counts and the property
    row. None of them touches the transaction: inside a caller's open transaction they see its
    uncommitted writes. A row that a lookup needs and does not find is a failure with the
    no-data code (text ending in -100); a count that finds nothing is an answer.

    Procedures with out-parameters write every one of them on every call: the values read, or 0
    and null. Texts are new copies the caller frees with DeleteDllHeap, whatever the status.  */
#include "cellar/procedures/library/MstGet.h"

#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "cellar/procedures/ListLookups.h"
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
namespace cue = col::cue;
namespace songhotcue = col::songhotcue;
namespace songplaylist = col::songplaylist;
namespace property = col::mstproperty;

/** The out-parameters of MstGetContentInfo_, in signature order. */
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
    char16_t **imagePath, **analysisDataPath, **searchStr;
    int32_t* fileSize;
    int16_t* discNo;
    char16_t** composer;
    char16_t** subtitle;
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
        for (int32_t* n : { bpm, trackNo, bitRate, fileSize, sampleRate, contentLink })
            putOut (n, 0);
        for (int16_t* n : { length, bitDepth, releaseYear, djPlayCount, discNo })
            putOut<int16_t> (n, 0);
        for (int8_t* n : { compilation, fileType, rating, disableQuantize, analysed })
            putOut<int8_t> (n, 0);
    }
};

/** Copies the text `nameColumn` of the row with that id (found through the id index when one
    is given, else by a scan) into `out`; out stays null when there is no such row. With `read`
    the found row is also handed over. False on failure. */
template <typename Read>
bool putNameOf (edb_ProcFrame* frame, char16_t** out, const char* table, const char* index, int32_t id,
                int32_t nameColumn, Read read)
{
    Cursor rows = index != nullptr ? Cursor::equal (frame, table, index, id)
                                   : Cursor::scan (frame, table, [id] (const Row& r) { return r.i32 (0) == id; });
    Row row;
    if (rows.first (row))
    {
        putText (out, row.text (nameColumn));
        read (row);
    }
    return ! failed (frame);
}

bool putNameOf (edb_ProcFrame* frame, char16_t** out, const char* table, const char* index, int32_t id, int32_t nameColumn)
{
    return putNameOf (frame, out, table, index, id, nameColumn, [] (const Row&) {});
}

int16_t mstGetContentInfo (edb_ProcFrame* frame, int32_t id, const ContentInfo& out)
{
    constexpr const char* name = "MstGetContentInfo";
    if (failed (frame))
        return readFailure<int16_t> (frame, name);

    int32_t artistId = 0, albumId = 0, genreId = 0, remixerId = 0, labelId = 0, orgArtistId = 0;
    int32_t keyId = 0, imageId = 0, composerId = 0;
    int8_t colorId = 0;
    {
        Cursor tracks = Cursor::scan (frame, "DJMDCONTENT", [id] (const Row& r) { return r.i32 (content::ID) == id; });
        Row row;
        if (! tracks.first (row))
        {
            if (! failed (frame))
                raiseNoData (frame);
            return readFailure<int16_t> (frame, name);
        }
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

    // A reference that names no row leaves its text null; that is no failure.
    int32_t albumArtistId = 0;
    const bool ok =
           putNameOf (frame, out.artist, "DJMDARTIST", "IDXMASARTIST", artistId, col::artist::NAME)
        && putNameOf (frame, out.album, "DJMDALBUM", "IDXMASALBUM", albumId, col::album::NAME, [&] (const Row& r) {
               albumArtistId = r.i32 (col::album::ALBUMARTISTID);
               putOut (out.compilation, r.i8 (col::album::COMPILATION)); })
        && putNameOf (frame, out.albumArtist, "DJMDARTIST", "IDXMASARTIST", albumArtistId, col::artist::NAME)
        && putNameOf (frame, out.genre, "DJMDGENRE", "IDXMASGENRE", genreId, col::idname::NAME)
        && putNameOf (frame, out.remixer, "DJMDARTIST", "IDXMASARTIST", remixerId, col::artist::NAME)
        && putNameOf (frame, out.label, "DJMDLABEL", nullptr, labelId, col::idname::NAME)
        && putNameOf (frame, out.orgArtist, "DJMDARTIST", "IDXMASARTIST", orgArtistId, col::artist::NAME)
        && putNameOf (frame, out.key, "DJMDKEY", nullptr, keyId, col::key::SCALENAME)
        && [&] {
               // Colour ids are 8 bits wide.
               Cursor colours = Cursor::scan (frame, "DJMDCOLOR", [colorId] (const Row& r) {
                   return r.i8 (col::color::ID) == colorId; });
               Row row;
               if (colours.first (row))
                   putText (out.colorComment, row.text (col::color::COMMNT));
               return ! failed (frame);
           }()
        && putNameOf (frame, out.imagePath, "DJMDIMAGE", nullptr, imageId, col::idname::NAME)
        && putNameOf (frame, out.composer, "DJMDARTIST", "IDXMASARTIST", composerId, col::artist::NAME);
    if (! ok)
        return readFailure<int16_t> (frame, name);
    return 0;
}

/** Clears the out-parameters of the list *Info lookups. */
void clearListInfo (char16_t** listName, int32_t* seq, int32_t* imageId, uint8_t* attribute, int32_t* parentId)
{
    putOut<char16_t*> (listName, nullptr);
    putOut (seq, 0);
    putOut (imageId, 0);
    putOut<uint8_t> (attribute, 0);
    putOut (parentId, 0);
}

/** The list row's columns for the *Info lookups. */
int16_t listInfo (edb_ProcFrame* frame, const char* name, const char* table, int32_t id, char16_t** listName,
                  int32_t* seq, int32_t* imageId, uint8_t* attribute, int32_t* parentId)
{
    if (failed (frame))
        return readFailure<int16_t> (frame, name);
    Cursor rows = Cursor::scan (frame, table, [id] (const Row& r) { return r.i32 (list::ID) == id; });
    Row row;
    if (! rows.first (row))
    {
        if (! failed (frame))
            raiseNoData (frame);
        return readFailure<int16_t> (frame, name);
    }
    putText (listName, row.text (list::NAME));
    putOut (seq, row.i32 (list::SEQ));
    putOut (imageId, row.i32 (list::IMAGEID));
    putOut (attribute, row.u8 (list::ATTRIBUTE));
    putOut (parentId, row.i32 (list::PARENTID));
    return 0;
}

/** The property row, or a failure reported as "<name> failed<digits>". */
bool readProperty (edb_ProcFrame* frame, const char* name, int32_t* dbId, int32_t* contentIdMax, char16_t** version)
{
    if (! failed (frame))
    {
        Cursor rows = Cursor::scan (frame, "DJMDPROPERTY");
        Row row;
        if (rows.first (row))
        {
            putOut (dbId, row.i32 (property::DBID));
            putOut (contentIdMax, row.i32 (property::CONTENTID_MAX));
            putText (version, row.text (property::DBVERSION));
            return true;
        }
        if (! failed (frame))
            raiseNoData (frame);
    }
    setLastErrorText (std::string (name) + " failed" + std::to_string (-int64_t (frame->code)));
    return false;
}

int32_t cuePositions (const Row& row, int32_t* const (&out)[8])
{
    for (int32_t i = 0; i < 8; ++i)
        putOut (out[i], row.i32 (cue::INMSEC + i));
    return 0;
}
}

int32_t mstGetPlaylistParentID (edb_ProcFrame* frame, int32_t playlistId)
{
    return listParent (frame, "MstGetPlaylistParentID", "DJMDPLAYLIST", nullptr, playlistId);
}

int32_t mstGetHotCueBanklistParentID (edb_ProcFrame* frame, int32_t listId)
{
    return listParent (frame, "MstGetHotCueBanklistParentID", "DJMDHOTCUEBANKLIST", nullptr, listId);
}
}

using namespace cellar::proc;
namespace col = cellar::col;

CELLAR_API int16_t MstGetContentInfo_ (
    int32_t id, char16_t** folderPath, char16_t** fileNameL, char16_t** fileNameS, char16_t** title,
    char16_t** artistName, char16_t** albumName, char16_t** albumArtistName, int8_t* compilation,
    char16_t** genreName, int32_t* bpm, int16_t* length, int32_t* trackNo, int32_t* bitRate, int16_t* bitDepth,
    char16_t** comment, int8_t* fileType, int8_t* rating, int16_t* releaseYear, char16_t** remixerName,
    char16_t** labelName, char16_t** orgArtistName, char16_t** keyName, char16_t** stockDate,
    char16_t** colorComment, int16_t* djPlayCount, char16_t** imagePath, char16_t** analysisDataPath,
    char16_t** searchStr, int32_t* fileSize, int16_t* discNo, char16_t** composerName, char16_t** subtitle,
    int32_t* sampleRate, int8_t* disableQuantize, int8_t* analysed, char16_t** releaseDate,
    char16_t** dateCreated, int32_t* contentLink, char16_t** reserved1, char16_t** reserved2,
    char16_t** reserved3, char16_t** reserved4, char16_t** reserved5, char16_t** reserved6,
    char16_t** reserved7, char16_t** reserved8, char16_t** reserved9) noexcept
{
    const ContentInfo out { folderPath, fileNameL, fileNameS, title, artistName, albumName, albumArtistName,
                            compilation, genreName, bpm, length, trackNo, bitRate, bitDepth, comment, fileType,
                            rating, releaseYear, remixerName, labelName, orgArtistName, keyName, stockDate,
                            colorComment, djPlayCount, imagePath, analysisDataPath, searchStr, fileSize, discNo,
                            composerName, subtitle, sampleRate, disableQuantize, analysed, releaseDate,
                            dateCreated, contentLink,
                            { reserved1, reserved2, reserved3, reserved4, reserved5, reserved6, reserved7,
                              reserved8, reserved9 } };
    out.clear();
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return mstGetContentInfo (f, id, out); });
}

CELLAR_API int16_t MstGetIDsFromContent_ (int32_t id, int32_t* artistId, int32_t* genreId, int32_t* albumId,
                                          int32_t* remixerId, int32_t* labelId, int32_t* orgArtistId,
                                          int32_t* imageId, int32_t* composerId, int32_t* keyId,
                                          int8_t* colorId) noexcept
{
    int32_t* const ids[] = { artistId, genreId, albumId, remixerId, labelId, orgArtistId, imageId, composerId, keyId };
    const int32_t columns[] = { content::ARTISTID, content::GENREID, content::ALBUMID, content::REMIXERID,
                                content::LABELID, content::ORGARTISTID, content::IMAGEID, content::COMPOSERID,
                                content::KEYID };
    for (int32_t* out : ids)
        putOut (out, 0);
    putOut<int8_t> (colorId, 0);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        Cursor tracks = Cursor::equal (f, "DJMDCONTENT", "IDXMASCONTENT", id);
        Row row;
        if (! tracks.first (row))
        {
            if (! failed (f))
                raiseNoData (f);
            return readFailure<int16_t> (f, "MstGetIDsFromContent");
        }
        for (size_t i = 0; i < 9; ++i)
            putOut (ids[i], row.i32 (columns[i]));
        putOut (colorId, row.i8 (content::COLORID));
        return 0;
    });
}

CELLAR_API int32_t MstGetContentID_ByFullPath_ (const char16_t* folderPath, const char16_t* fileNameL) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        const uint8_t* const path = textArg (f, folderPath);
        const uint8_t* const file = textArg (f, fileNameL);
        return firstValueWhere (f, "MstGetContentID_ByFullPath", "DJMDCONTENT",
                                [=] (const Row& r) {
                                    return sameText (r.text (content::FOLDERPATH), path)
                                        && sameText (r.text (content::FILENAMEL), file); },
                                content::ID, 0);
    });
}

CELLAR_API int16_t MstGetCueInfo_ (int32_t cueId, int32_t* contentId, int32_t* inMsec, int32_t* inFrame,
                                   int32_t* inMpegFrame, int32_t* inMpegAbs, int32_t* outMsec, int32_t* outFrame,
                                   int32_t* outMpegFrame, int32_t* outMpegAbs, int8_t* kind) noexcept
{
    int32_t* const positions[8] = { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame, outMpegFrame, outMpegAbs };
    putOut (contentId, 0);
    for (int32_t* out : positions)
        putOut (out, 0);
    putOut<int8_t> (kind, 0);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        Cursor cues = Cursor::scan (f, "DJMDCUE", [cueId] (const Row& r) { return r.i32 (cue::ID) == cueId; });
        Row row;
        if (! cues.first (row))
        {
            if (! failed (f))
                raiseNoData (f);
            return readFailure<int16_t> (f, "MstGetCueInfo");
        }
        putOut (contentId, row.i32 (cue::CONTENTID));
        cuePositions (row, positions);
        putOut (kind, row.i8 (cue::KIND));
        return 0;
    });
}

CELLAR_API int16_t MstGetHotCueBankPointInfo_ (int32_t hotCueBanklistId, int32_t trackNo, int32_t* inMsec,
                                               int32_t* inFrame, int32_t* inMpegFrame, int32_t* inMpegAbs,
                                               int32_t* outMsec, int32_t* outFrame, int32_t* outMpegFrame,
                                               int32_t* outMpegAbs) noexcept
{
    int32_t* const positions[8] = { inMsec, inFrame, inMpegFrame, inMpegAbs, outMsec, outFrame, outMpegFrame, outMpegAbs };
    for (int32_t* out : positions)
        putOut (out, 0);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        constexpr const char* name = "MstGetHotCueBankPointInfo";
        int32_t cueId = 0;
        {
            Cursor slots = Cursor::scan (f, "DJMDSONGHOTCUEBANKLIST", [=] (const Row& r) {
                return r.i32 (songhotcue::HOTCUEBANKLISTID) == hotCueBanklistId && r.i32 (songhotcue::TRACKNO) == trackNo; });
            Row row;
            if (! slots.first (row))
            {
                if (! failed (f))
                    raiseNoData (f);
                return readFailure<int16_t> (f, name);
            }
            cueId = row.i32 (songhotcue::CUEID);
        }
        Cursor cues = Cursor::scan (f, "DJMDCUE", [cueId] (const Row& r) { return r.i32 (cue::ID) == cueId; });
        Row row;
        if (! cues.first (row))
        {
            if (! failed (f))
                raiseNoData (f);
            return readFailure<int16_t> (f, name);
        }
        cuePositions (row, positions);
        return 0;
    });
}

CELLAR_API int16_t MstGetPlaylistInfo_ (int32_t id, char16_t** name, int32_t* seq, int32_t* imageId,
                                        uint8_t* attribute, int32_t* parentId) noexcept
{
    clearListInfo (name, seq, imageId, attribute, parentId);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return listInfo (f, "MstGetPlaylistInfo", "DJMDPLAYLIST", id, name, seq, imageId, attribute, parentId); });
}

CELLAR_API int16_t MstGetHotCueBanklistInfo_ (int32_t id, char16_t** name, int32_t* seq, int32_t* imageId,
                                              uint8_t* attribute, int32_t* parentId) noexcept
{
    clearListInfo (name, seq, imageId, attribute, parentId);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return listInfo (f, "MstGetHotCueBanklistInfo", "DJMDHOTCUEBANKLIST", id, name, seq, imageId, attribute,
                         parentId); });
}

CELLAR_API int32_t MstGetPlaylistParentID_ (int32_t id) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) { return mstGetPlaylistParentID (f, id); });
}

CELLAR_API int32_t MstGetHotCueBanklistParentID_ (int32_t id) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) { return mstGetHotCueBanklistParentID (f, id); });
}

CELLAR_API int32_t MstGetPlaylistFolderSeqMax_ (int32_t folderId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return listSeqMax (f, "MstGetPlaylistFolderSeqMax", "DJMDPLAYLIST", &folderId); });
}

CELLAR_API int32_t MstGetHotCueBanklistFolderSeqMax_ (int32_t folderId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return listSeqMax (f, "MstGetHotCueBanklistFolderSeqMax", "DJMDHOTCUEBANKLIST", &folderId); });
}

CELLAR_API int32_t MstGetSongPlaylistCount_ (int32_t playlistId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return rowsWith (f, "MstGetSongPlaylistCount", "DJMDSONGPLAYLIST", songplaylist::PLAYLISTID, playlistId); });
}

CELLAR_API int32_t MstGetSongHotCueBanklistCount_ (int16_t hotCueBanklistId) noexcept
{
    // The id argument is 16 bits wide: lists above 32767 cannot be asked for.
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) {
        return rowsWith (f, "MstGetSongHotCueBanklistCount", "DJMDSONGHOTCUEBANKLIST", songhotcue::HOTCUEBANKLISTID,
                         int32_t (hotCueBanklistId)); });
}

CELLAR_API int32_t MstGetSongPlaylistTrackNoMax_ (int32_t playlistId) noexcept
{
    return edb_proc_Call<int32_t> (-1, [&] (edb_ProcFrame* f) -> int32_t {
        constexpr const char* name = "MstGetSongPlaylistTrackNoMax";
        if (failed (f))
            return readFailure (f, name);
        Cursor members = Cursor::walk (f, "DJMDSONGPLAYLIST", "IDXMASSONGPLAYLISTTRACKNO", false,
                                       [playlistId] (const Row& r) { return r.i32 (songplaylist::PLAYLISTID) == playlistId; });
        Row row;
        if (members.first (row))
            return row.i32 (songplaylist::TRACKNO);
        return failed (f) ? readFailure (f, name) : 0;
    });
}

CELLAR_API int32_t MstGetTagListCount_() noexcept
{
    return edb_proc_Call<int32_t> (-1, [] (edb_ProcFrame* f) -> int32_t {
        const int32_t rows = tableRowCount (f, "DJMDSONGTAGLIST");
        if (! failed (f))
            return rows;
        setLastErrorText ("MstGetTagListCount failed" + std::to_string (-int64_t (f->code)));
        return -1;
    });
}

CELLAR_API int32_t MstGetDBID_() noexcept
{
    return edb_proc_Call<int32_t> (-1, [] (edb_ProcFrame* f) -> int32_t {
        int32_t dbId = 0;
        return readProperty (f, "MstGetDBID", &dbId, nullptr, nullptr) ? dbId : -1;
    });
}

CELLAR_API int16_t MstGetPropertyInfo_ (int32_t* dbId, int32_t* contentIdMax, char16_t** dbVersion) noexcept
{
    putOut (dbId, 0);
    putOut (contentIdMax, 0);
    putOut<char16_t*> (dbVersion, nullptr);
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) -> int16_t {
        return readProperty (f, "MstGetPropertyInfo", dbId, contentIdMax, dbVersion) ? 0 : -1; });
}
