/*  MstModify.cpp: the procedures that change one column of one library track (two for the
    album and artist). Plain members store their argument as given; the name members store the
    id of a name row, found or added by name, and then offer the row the track referred to before
    to its delete, which removes it once nothing refers to it any more.

    A track id that no row has changes nothing: the plain members succeed, the name members
    fail with the no-data code (they must read the old id) before any name row is added.  */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "cellar/procedures/FindOrAdd.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/library/MstDelete.h"
#include "cellar/procedures/library/MstGet.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
namespace content = col::content;

/** How a member finds the track row: through IDXMASCONTENT, or by testing every row. */
enum class Access { index, scan };

int16_t modifyColumn (edb_ProcFrame* frame, const char* procedure, int32_t contentId, int32_t column, Value value,
                      Access access)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    const ColumnUpdate update { column, [value] (const Row&) { return value; } };
    const bool ok = access == Access::index
        ? updateByIndex (frame, "DJMDCONTENT", "IDXMASCONTENT", contentId, { update })
        : updateWhere (frame, "DJMDCONTENT", [contentId] (const Row& r) { return r.i32 (content::ID) == contentId; },
                       { update });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

/** The track's current values of two columns; false (no-data pending) when there is no track. */
bool readTrack (edb_ProcFrame* frame, int32_t contentId, int32_t columnA, int32_t& a, int32_t columnB = -1, int32_t* b = nullptr)
{
    Cursor tracks = Cursor::equal (frame, "DJMDCONTENT", "IDXMASCONTENT", contentId);
    Row row;
    if (! tracks.first (row))
    {
        if (! failed (frame))
            raiseNoData (frame);
        return false;
    }
    a = row.i32 (columnA);
    if (b != nullptr)
        *b = row.i32 (columnB);
    return true;
}

bool setReference (edb_ProcFrame* frame, int32_t contentId, int32_t column, int32_t id)
{
    return updateByIndex (frame, "DJMDCONTENT", "IDXMASCONTENT", contentId,
                          { { column, [id] (const Row&) { return Value (id); } } });
}

/** A name member: the id of `name` in `names` replaces the track's reference; the old row is
    then offered to `drop` (also when it did not change: it is still used then and stays). */
int16_t modifyName (edb_ProcFrame* frame, const char* procedure, int32_t contentId, int32_t column,
                    const NameTable& names, int16_t (*drop) (edb_ProcFrame*, int32_t), const uint8_t* name)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    int32_t oldId = 0;
    if (! readTrack (frame, contentId, column, oldId))
        return body.fail<int16_t>();
    const int32_t newId = findOrAddName (frame, names, name);
    if (failed (frame) || ! setReference (frame, contentId, column, newId) || (drop (frame, oldId), failed (frame)))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t modifyAlbumAndArtist (edb_ProcFrame* frame, int32_t contentId, const uint8_t* artistName,
                              const uint8_t* albumName, int8_t compilation, const uint8_t* albumArtistName)
{
    WriteBody body (frame, "MstModifyAlbumAndArtist");
    if (body.failed())
        return body.fail<int16_t>();
    int32_t oldArtist = 0, oldAlbum = 0;
    if (! readTrack (frame, contentId, content::ARTISTID, oldArtist, content::ALBUMID, &oldAlbum))
        return body.fail<int16_t>();
    const int32_t newArtist = findOrAddName (frame, MST_ARTISTS, artistName);
    if (failed (frame))
        return body.fail<int16_t>();
    const int32_t newAlbum = findOrAddAlbum (frame, MST_ALBUMS, albumName, compilation, albumArtistName);
    if (failed (frame)
        || ! updateByIndex (frame, "DJMDCONTENT", "IDXMASCONTENT", contentId,
                            { { content::ARTISTID, [newArtist] (const Row&) { return Value (newArtist); } },
                              { content::ALBUMID, [newAlbum] (const Row&) { return Value (newAlbum); } } }))
        return body.fail<int16_t>();
    // Unchanged names need no clean-up.
    if (oldArtist != newArtist && (mstDeleteArtist (frame, oldArtist), failed (frame)))
        return body.fail<int16_t>();
    if (oldAlbum != newAlbum && (mstDeleteAlbum (frame, oldAlbum), failed (frame)))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t modifyTrackImage (edb_ProcFrame* frame, int32_t contentId, const uint8_t* path)
{
    WriteBody body (frame, "MstModifyTrackImage");
    if (body.failed())
        return body.fail<int16_t>();
    int32_t oldImage = 0;
    if (! readTrack (frame, contentId, content::IMAGEID, oldImage))
        return body.fail<int16_t>();
    // An empty path is no artwork; a known path is shared, a new one gets the next image id.
    const int32_t newImage = findOrAddName (frame, MST_IMAGES, path);
    if (failed (frame) || ! setReference (frame, contentId, content::IMAGEID, newImage))
        return body.fail<int16_t>();
    if (oldImage != 0 && (mstDeleteImage (frame, oldImage), failed (frame)))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t dropArtist (edb_ProcFrame* frame, int32_t id) { return mstDeleteArtist (frame, id); }

// ---- exported forms ------------------------------------------------------------------------

int16_t modifyText (const char* procedure, int32_t contentId, int32_t column, const char16_t* text) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return modifyColumn (f, procedure, contentId, column, Value::text (textArg (f, text)), Access::index); });
}

int16_t modifyNumber (const char* procedure, int32_t contentId, int32_t column, Value value, Access access = Access::index) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return modifyColumn (f, procedure, contentId, column, value, access); });
}

int16_t modifyByName (const char* procedure, int32_t contentId, int32_t column, const NameTable& names,
                      int16_t (*drop) (edb_ProcFrame*, int32_t), const char16_t* name) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return modifyName (f, procedure, contentId, column, names, drop, textArg (f, name)); });
}
}
}

using namespace cellar::proc;
namespace content = cellar::col::content;

CELLAR_API int16_t MstModifyFolderPath_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyFolderPath", id, content::FOLDERPATH, t); }
CELLAR_API int16_t MstModifyFileNameL_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyFileNameL", id, content::FILENAMEL, t); }
CELLAR_API int16_t MstModifyFileNameS_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyFileNameS", id, content::FILENAMES, t); }
CELLAR_API int16_t MstModifyTitle_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyTitle", id, content::TITLE, t); }
CELLAR_API int16_t MstModifyComment_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyComment", id, content::COMMNT, t); }
CELLAR_API int16_t MstModifyStockDate_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyStockDate", id, content::STOCKDATE, t); }
CELLAR_API int16_t MstSetAnalysisData_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstSetAnalysisData", id, content::ANALYSISDATAPATH, t); }
CELLAR_API int16_t MstModifySearchStr_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifySearchStr", id, content::SEARCHSTR, t); }
CELLAR_API int16_t MstModifySubtitle_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifySubtitle", id, content::SUBTITLE, t); }
CELLAR_API int16_t MstModifyReleaseDate_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyReleaseDate", id, content::RELEASEDATE, t); }
CELLAR_API int16_t MstModifyDateCreated_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyDateCreated", id, content::DATECREATED, t); }
CELLAR_API int16_t MstModifyModifiedByTVM_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyModifiedByTVM", id, content::RESERVED1, t); }
CELLAR_API int16_t MstModifyHotCueAutoLoad_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyHotCueAutoLoad", id, content::RESERVED2, t); }
CELLAR_API int16_t MstModifyDeliveryControl_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyDeliveryControl", id, content::RESERVED3, t); }
CELLAR_API int16_t MstModifyDeliveryComment_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyDeliveryComment", id, content::RESERVED4, t); }
CELLAR_API int16_t MstModifyCueUpdated_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyCueUpdated", id, content::RESERVED5, t); }
CELLAR_API int16_t MstModifyAnalysisUpdated_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyAnalysisUpdated", id, content::RESERVED6, t); }
CELLAR_API int16_t MstModifyTrackInfoUpdated_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyTrackInfoUpdated", id, content::RESERVED7, t); }
CELLAR_API int16_t MstModifyLyricist_ (int32_t id, const char16_t* t) noexcept { return modifyText ("MstModifyLyricist", id, content::RESERVED8, t); }

CELLAR_API int16_t MstModifyBPM_ (int32_t id, int32_t v) noexcept { return modifyNumber ("MstModifyBPM", id, content::BPM, v); }
CELLAR_API int16_t MstModifyLength_ (int32_t id, int16_t v) noexcept { return modifyNumber ("MstModifyLength", id, content::LENGTH, Value::i16 (v)); }
CELLAR_API int16_t MstModifyTrackNo_ (int32_t id, int32_t v) noexcept { return modifyNumber ("MstModifyTrackNo", id, content::TRACKNO, v); }
CELLAR_API int16_t MstModifyBitRate_ (int32_t id, int32_t v) noexcept { return modifyNumber ("MstModifyBitRate", id, content::BITRATE, v, Access::scan); }
CELLAR_API int16_t MstModifyBitDepth_ (int32_t id, int16_t v) noexcept { return modifyNumber ("MstModifyBitDepth", id, content::BITDEPTH, Value::i16 (v)); }
CELLAR_API int16_t MstModifyFileType_ (int32_t id, int8_t v) noexcept { return modifyNumber ("MstModifyFileType", id, content::FILETYPE, Value::i8 (v), Access::scan); }
CELLAR_API int16_t MstModifyRating_ (int32_t id, int8_t v) noexcept { return modifyNumber ("MstModifyRating", id, content::RATING, Value::i8 (v)); }
CELLAR_API int16_t MstModifyReleaseYear_ (int32_t id, int16_t v) noexcept { return modifyNumber ("MstModifyReleaseYear", id, content::RELEASEYEAR, Value::i16 (v)); }
CELLAR_API int16_t MstModifyColorID_ (int32_t id, int8_t v) noexcept { return modifyNumber ("MstModifyColorID", id, content::COLORID, Value::i8 (v)); }
CELLAR_API int16_t MstModifyDJPlayCount_ (int32_t id, int16_t v) noexcept { return modifyNumber ("MstModifyDJPlayCount", id, content::DJPLAYCOUNT, Value::i16 (v)); }
CELLAR_API int16_t MstModifyFileSize_ (int32_t id, int32_t v) noexcept { return modifyNumber ("MstModifyFileSize", id, content::FILESIZE, v); }
CELLAR_API int16_t MstModifyDiscNo_ (int32_t id, int16_t v) noexcept { return modifyNumber ("MstModifyDiscNo", id, content::DISCNO, Value::i16 (v)); }
CELLAR_API int16_t MstModifySampleRate_ (int32_t id, int32_t v) noexcept { return modifyNumber ("MstModifySampleRate", id, content::SAMPLERATE, v); }
CELLAR_API int16_t MstModifyDisableQuantize_ (int32_t id, int8_t v) noexcept { return modifyNumber ("MstModifyDisableQuantize", id, content::DISABLEQUANTIZE, Value::i8 (v), Access::scan); }
CELLAR_API int16_t MstModifyAnalysed_ (int32_t id, int8_t v) noexcept { return modifyNumber ("MstModifyAnalysed", id, content::ANALYSED, Value::i8 (v), Access::scan); }
CELLAR_API int16_t MstModifyContentLink_ (int32_t id, int32_t v) noexcept { return modifyNumber ("MstModifyContentLink", id, content::CONTENTLINK, v); }

CELLAR_API int16_t MstModifyGenre_ (int32_t id, const char16_t* name) noexcept
{
    return modifyByName ("MstModifyGenre", id, content::GENREID, MST_GENRES, mstDeleteGenre, name);
}
CELLAR_API int16_t MstModifyRemixer_ (int32_t id, const char16_t* name) noexcept
{
    return modifyByName ("MstModifyRemixer", id, content::REMIXERID, MST_ARTISTS, dropArtist, name);
}
CELLAR_API int16_t MstModifyOrgArtist_ (int32_t id, const char16_t* name) noexcept
{
    return modifyByName ("MstModifyOrgArtist", id, content::ORGARTISTID, MST_ARTISTS, dropArtist, name);
}
CELLAR_API int16_t MstModifyComposer_ (int32_t id, const char16_t* name) noexcept
{
    return modifyByName ("MstModifyComposer", id, content::COMPOSERID, MST_ARTISTS, dropArtist, name);
}
CELLAR_API int16_t MstModifyLabel_ (int32_t id, const char16_t* name) noexcept
{
    return modifyByName ("MstModifyLabel", id, content::LABELID, MST_LABELS, mstDeleteLabel, name);
}
CELLAR_API int16_t MstModifyKeyScaleName_ (int32_t id, const char16_t* name) noexcept
{
    return modifyByName ("MstModifyKeyScaleName", id, content::KEYID, MST_KEYS, mstDeleteKey, name);
}

CELLAR_API int16_t MstModifyAlbumAndArtist_ (int32_t id, const char16_t* artistName, const char16_t* albumName,
                                             int8_t compilation, const char16_t* albumArtistName) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return modifyAlbumAndArtist (f, id, textArg (f, artistName), textArg (f, albumName), compilation,
                                     textArg (f, albumArtistName)); });
}

CELLAR_API int16_t MstModifyTrackImage_ (int32_t id, const char16_t* path) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return modifyTrackImage (f, id, textArg (f, path)); });
}
