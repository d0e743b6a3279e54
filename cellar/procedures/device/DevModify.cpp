/*  DevModify.cpp: the procedures that change one column of one device track (two for the album
    and artist). Plain members store their argument as given; the name members store the id of
    a name row, found or added by name, and then offer the row the track referred to before to
    its delete, which removes it once nothing refers to it any more.

    A track id that no row has changes nothing: the plain members succeed, the name members
    fail with the no-data code (they must read the old id) before any name row is added.  */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/procedures/FindOrAdd.h"
#include "cellar/procedures/ProcArgs.h"
#include "cellar/procedures/ProcBody.h"
#include "cellar/procedures/ProcStatements.h"
#include "cellar/procedures/device/DevDelete.h"
#include "cellar/procedures/device/DevGet.h"
#include "cellar/schema/ColumnNumbers.h"

namespace cellar::proc
{
namespace
{
namespace content = col::content;

/** How a member finds the track row: through IDXCONTENT, or by testing every row. */
enum class Access { index, scan };

int16_t modifyColumn (edb_ProcFrame* frame, const char* procedure, int32_t contentId, int32_t column, Value value,
                      Access access)
{
    WriteBody body (frame, procedure);
    if (body.failed())
        return body.fail<int16_t>();
    const ColumnUpdate update { column, [value] (const Row&) { return value; } };
    const bool ok = access == Access::index
        ? updateByIndex (frame, "DJDBCONTENT", "IDXCONTENT", contentId, { update })
        : updateWhere (frame, "DJDBCONTENT", [contentId] (const Row& r) { return r.i32 (content::ID) == contentId; },
                       { update });
    if (! ok)
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

/** The track's current values of one or two columns; false (no data raised) without a track. */
bool readTrack (edb_ProcFrame* frame, int32_t contentId, int32_t columnA, int32_t& a, int32_t columnB = -1, int32_t* b = nullptr)
{
    Cursor tracks = Cursor::equal (frame, "DJDBCONTENT", "IDXCONTENT", contentId);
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
    return updateByIndex (frame, "DJDBCONTENT", "IDXCONTENT", contentId,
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
    WriteBody body (frame, "DevModifyAlbumAndArtist");
    if (body.failed())
        return body.fail<int16_t>();
    int32_t oldArtist = 0, oldAlbum = 0;
    if (! readTrack (frame, contentId, content::ARTISTID, oldArtist, content::ALBUMID, &oldAlbum))
        return body.fail<int16_t>();
    const int32_t newArtist = findOrAddName (frame, DEV_ARTISTS, artistName);
    if (failed (frame))
        return body.fail<int16_t>();
    const int32_t newAlbum = findOrAddAlbum (frame, DEV_ALBUMS, albumName, compilation, albumArtistName);
    if (failed (frame)
        || ! updateByIndex (frame, "DJDBCONTENT", "IDXCONTENT", contentId,
                            { { content::ARTISTID, [newArtist] (const Row&) { return Value (newArtist); } },
                              { content::ALBUMID, [newAlbum] (const Row&) { return Value (newAlbum); } } }))
        return body.fail<int16_t>();
    // Unchanged names need no clean-up.
    if (oldArtist != newArtist && (devDeleteArtist (frame, oldArtist), failed (frame)))
        return body.fail<int16_t>();
    if (oldAlbum != newAlbum && (devDeleteAlbum (frame, oldAlbum), failed (frame)))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

int16_t modifyTrackImage (edb_ProcFrame* frame, int32_t contentId, const uint8_t* path)
{
    WriteBody body (frame, "DevModifyTrackImage");
    if (body.failed())
        return body.fail<int16_t>();
    int32_t oldImage = 0;
    if (! readTrack (frame, contentId, content::IMAGEID, oldImage))
        return body.fail<int16_t>();
    // An empty path is no artwork; a known path is shared, a new one gets the next image id.
    const int32_t newImage = findOrAddName (frame, DEV_IMAGES, path);
    if (failed (frame) || ! setReference (frame, contentId, content::IMAGEID, newImage))
        return body.fail<int16_t>();
    if (oldImage != 0 && (devDeleteImage (frame, oldImage), failed (frame)))
        return body.fail<int16_t>();
    return body.finish<int16_t> (0);
}

// ---- exported forms ------------------------------------------------------------------------

int16_t modifyText (const char* procedure, int32_t contentId, int32_t column, const char16_t* text,
                    Access access = Access::index) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return modifyColumn (f, procedure, contentId, column, Value::text (textArg (f, text)), access); });
}

int16_t modifyNumber (const char* procedure, int32_t contentId, int32_t column, Value value,
                      Access access = Access::index) noexcept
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

CELLAR_API int16_t DevModifyTitle_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyTitle", id, content::TITLE, t); }
CELLAR_API int16_t DevModifyFolderPath_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyFolderPath", id, content::FOLDERPATH, t); }
CELLAR_API int16_t DevModifyFileNameL_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyFileNameL", id, content::FILENAMEL, t); }
CELLAR_API int16_t DevModifyFileNameS_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyFileNameS", id, content::FILENAMES, t); }
CELLAR_API int16_t DevModifyComment_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyComment", id, content::COMMNT, t); }
CELLAR_API int16_t DevModifyStockDate_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyStockDate", id, content::STOCKDATE, t); }
CELLAR_API int16_t DevSetAnalysisData_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevSetAnalysisData", id, content::ANALYSISDATAPATH, t); }
CELLAR_API int16_t DevModifySearchStr_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifySearchStr", id, content::SEARCHSTR, t); }
CELLAR_API int16_t DevModifySubtitle_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifySubtitle", id, content::SUBTITLE, t); }
CELLAR_API int16_t DevModifyReleaseDate_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyReleaseDate", id, content::RELEASEDATE, t); }
CELLAR_API int16_t DevModifyDateCreated_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyDateCreated", id, content::DATECREATED, t, Access::scan); }
CELLAR_API int16_t DevModifyModifiedByTVM_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyModifiedByTVM", id, content::RESERVED1, t); }
CELLAR_API int16_t DevModifyHotCueAutoLoad_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyHotCueAutoLoad", id, content::RESERVED2, t); }
CELLAR_API int16_t DevModifyDeliveryControl_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyDeliveryControl", id, content::RESERVED3, t); }
CELLAR_API int16_t DevModifyDeliveryComment_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyDeliveryComment", id, content::RESERVED4, t); }
CELLAR_API int16_t DevModifyCueUpdated_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyCueUpdated", id, content::RESERVED5, t); }
CELLAR_API int16_t DevModifyAnalysisUpdated_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyAnalysisUpdated", id, content::RESERVED6, t); }
CELLAR_API int16_t DevModifyTrackInfoUpdated_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyTrackInfoUpdated", id, content::RESERVED7, t); }
CELLAR_API int16_t DevModifyLyricist_ (int32_t id, const char16_t* t) noexcept { return modifyText ("DevModifyLyricist", id, content::RESERVED8, t); }

CELLAR_API int16_t DevModifyBPM_ (int32_t id, int32_t v) noexcept { return modifyNumber ("DevModifyBPM", id, content::BPM, v); }
CELLAR_API int16_t DevModifyLength_ (int32_t id, int16_t v) noexcept { return modifyNumber ("DevModifyLength", id, content::LENGTH, Value::i16 (v)); }
CELLAR_API int16_t DevModifyTrackNo_ (int32_t id, int32_t v) noexcept { return modifyNumber ("DevModifyTrackNo", id, content::TRACKNO, v); }
CELLAR_API int16_t DevModifyBitRate_ (int32_t id, int32_t v) noexcept { return modifyNumber ("DevModifyBitRate", id, content::BITRATE, v, Access::scan); }
CELLAR_API int16_t DevModifyBitDepth_ (int32_t id, int16_t v) noexcept { return modifyNumber ("DevModifyBitDepth", id, content::BITDEPTH, Value::i16 (v), Access::scan); }
CELLAR_API int16_t DevModifyFileType_ (int32_t id, int8_t v) noexcept { return modifyNumber ("DevModifyFileType", id, content::FILETYPE, Value::i8 (v), Access::scan); }
CELLAR_API int16_t DevModifyRating_ (int32_t id, int8_t v) noexcept { return modifyNumber ("DevModifyRating", id, content::RATING, Value::i8 (v)); }
CELLAR_API int16_t DevModifyReleaseYear_ (int32_t id, int16_t v) noexcept { return modifyNumber ("DevModifyReleaseYear", id, content::RELEASEYEAR, Value::i16 (v)); }
CELLAR_API int16_t DevModifyColorID_ (int32_t id, int8_t v) noexcept { return modifyNumber ("DevModifyColorID", id, content::COLORID, Value::i8 (v)); }
CELLAR_API int16_t DevModifyDJPlayCount_ (int32_t id, int16_t v) noexcept { return modifyNumber ("DevModifyDJPlayCount", id, content::DJPLAYCOUNT, Value::i16 (v)); }
CELLAR_API int16_t DevModifyFileSize_ (int32_t id, int32_t v) noexcept { return modifyNumber ("DevModifyFileSize", id, content::FILESIZE, v); }
CELLAR_API int16_t DevModifyDiscNo_ (int32_t id, int16_t v) noexcept { return modifyNumber ("DevModifyDiscNo", id, content::DISCNO, Value::i16 (v)); }
CELLAR_API int16_t DevModifySampleRate_ (int32_t id, int32_t v) noexcept { return modifyNumber ("DevModifySampleRate", id, content::SAMPLERATE, v); }
CELLAR_API int16_t DevModifyDisableQuantize_ (int32_t id, int8_t v) noexcept { return modifyNumber ("DevModifyDisableQuantize", id, content::DISABLEQUANTIZE, Value::i8 (v), Access::scan); }
CELLAR_API int16_t DevModifyAnalysed_ (int32_t id, int8_t v) noexcept { return modifyNumber ("DevModifyAnalysed", id, content::ANALYSED, Value::i8 (v), Access::scan); }
CELLAR_API int16_t DevModifyContentLink_ (int32_t id, int32_t v) noexcept { return modifyNumber ("DevModifyContentLink", id, content::CONTENTLINK, v); }

CELLAR_API int16_t DevModifyGenre_ (int32_t id, const char16_t* name) noexcept
{
    return modifyByName ("DevModifyGenre", id, content::GENREID, DEV_GENRES, devDeleteGenre, name);
}
CELLAR_API int16_t DevModifyRemixer_ (int32_t id, const char16_t* name) noexcept
{
    return modifyByName ("DevModifyRemixer", id, content::REMIXERID, DEV_ARTISTS, devDeleteArtist, name);
}
CELLAR_API int16_t DevModifyOrgArtist_ (int32_t id, const char16_t* name) noexcept
{
    return modifyByName ("DevModifyOrgArtist", id, content::ORGARTISTID, DEV_ARTISTS, devDeleteArtist, name);
}
CELLAR_API int16_t DevModifyComposer_ (int32_t id, const char16_t* name) noexcept
{
    return modifyByName ("DevModifyComposer", id, content::COMPOSERID, DEV_ARTISTS, devDeleteArtist, name);
}
CELLAR_API int16_t DevModifyLabel_ (int32_t id, const char16_t* name) noexcept
{
    return modifyByName ("DevModifyLabel", id, content::LABELID, DEV_LABELS, devDeleteLabel, name);
}
CELLAR_API int16_t DevModifyKeyScaleName_ (int32_t id, const char16_t* name) noexcept
{
    return modifyByName ("DevModifyKeyScaleName", id, content::KEYID, DEV_KEYS, devDeleteKey, name);
}

CELLAR_API int16_t DevModifyAlbumAndArtist_ (int32_t id, const char16_t* artistName, const char16_t* albumName,
                                             int8_t compilation, const char16_t* albumArtistName) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) {
        return modifyAlbumAndArtist (f, id, textArg (f, artistName), textArg (f, albumName), compilation,
                                     textArg (f, albumArtistName)); });
}

CELLAR_API int16_t DevModifyTrackImage_ (int32_t id, const char16_t* path) noexcept
{
    return edb_proc_Call<int16_t> (-1, [&] (edb_ProcFrame* f) { return modifyTrackImage (f, id, textArg (f, path)); });
}
