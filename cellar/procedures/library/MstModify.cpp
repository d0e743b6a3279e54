/*  MstModify.cpp: the procedures that change one column of one library track (two for the
    album and artist), run on the library tables by the bodies of TrackWrites.h. Bit rate, file
    type, quantize and analysed find the track by testing every row.  */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "cellar/procedures/TrackWrites.h"
#include "cellar/procedures/library/MstDelete.h"
#include "cellar/procedures/library/MstGet.h"
#include "cellar/schema/ColumnNumbers.h"

using namespace cellar::proc;
namespace content = cellar::col::content;

namespace
{
// MST_TRACKS pairs each find-or-add table with the delete for the same table: artists with
// mstDeleteArtist, albums with mstDeleteAlbum, images with mstDeleteImage. Those deletes decline
// while a side row is still referenced. A mismatched pair would aim the cleanup at a table the old
// id does not belong to.
const TrackTables MST_TRACKS { "DJMDCONTENT", "IDXMASCONTENT", "MstModifyAlbumAndArtist", "MstModifyTrackImage",
                               MST_ARTISTS, mstDeleteArtist, MST_ALBUMS, mstDeleteAlbum, MST_IMAGES, mstDeleteImage };
}

// Each text setter goes through modifyTrackText with its own procedure name, used for reporting,
// and one CONTENT column.
CELLAR_API int16_t MstModifyFolderPath_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyFolderPath", id, content::FOLDERPATH, t); }
CELLAR_API int16_t MstModifyFileNameL_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyFileNameL", id, content::FILENAMEL, t); }
CELLAR_API int16_t MstModifyFileNameS_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyFileNameS", id, content::FILENAMES, t); }
CELLAR_API int16_t MstModifyTitle_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyTitle", id, content::TITLE, t); }
CELLAR_API int16_t MstModifyComment_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyComment", id, content::COMMNT, t); }
CELLAR_API int16_t MstModifyStockDate_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyStockDate", id, content::STOCKDATE, t); }
// The name breaks the Modify pattern, but the write is the same text update, to ANALYSISDATAPATH.
CELLAR_API int16_t MstSetAnalysisData_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstSetAnalysisData", id, content::ANALYSISDATAPATH, t); }
CELLAR_API int16_t MstModifySearchStr_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifySearchStr", id, content::SEARCHSTR, t); }
CELLAR_API int16_t MstModifySubtitle_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifySubtitle", id, content::SUBTITLE, t); }
CELLAR_API int16_t MstModifyReleaseDate_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyReleaseDate", id, content::RELEASEDATE, t); }
CELLAR_API int16_t MstModifyDateCreated_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyDateCreated", id, content::DATECREATED, t); }
// RESERVED1 through RESERVED8 carry ModifiedByTVM, HotCueAutoLoad, DeliveryControl,
// DeliveryComment, CueUpdated, AnalysisUpdated, TrackInfoUpdated and Lyricist, in that order.
// Reassigning one would move the stored value to another reserved column.
CELLAR_API int16_t MstModifyModifiedByTVM_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyModifiedByTVM", id, content::RESERVED1, t); }
CELLAR_API int16_t MstModifyHotCueAutoLoad_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyHotCueAutoLoad", id, content::RESERVED2, t); }
CELLAR_API int16_t MstModifyDeliveryControl_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyDeliveryControl", id, content::RESERVED3, t); }
CELLAR_API int16_t MstModifyDeliveryComment_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyDeliveryComment", id, content::RESERVED4, t); }
CELLAR_API int16_t MstModifyCueUpdated_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyCueUpdated", id, content::RESERVED5, t); }
CELLAR_API int16_t MstModifyAnalysisUpdated_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyAnalysisUpdated", id, content::RESERVED6, t); }
CELLAR_API int16_t MstModifyTrackInfoUpdated_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyTrackInfoUpdated", id, content::RESERVED7, t); }
CELLAR_API int16_t MstModifyLyricist_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (MST_TRACKS, "MstModifyLyricist", id, content::RESERVED8, t); }

// 32-bit arguments are passed as they are; 16-bit and 8-bit ones are wrapped in Value::i16 or
// Value::i8, so each write states its width explicitly.
CELLAR_API int16_t MstModifyBPM_ (int32_t id, int32_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyBPM", id, content::BPM, v); }
CELLAR_API int16_t MstModifyLength_ (int32_t id, int16_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyLength", id, content::LENGTH, Value::i16 (v)); }
CELLAR_API int16_t MstModifyTrackNo_ (int32_t id, int32_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyTrackNo", id, content::TRACKNO, v); }
// Only bit rate, file type, quantize and analysed pass TrackAccess::scan; every other numeric and
// text setter uses the default access.
CELLAR_API int16_t MstModifyBitRate_ (int32_t id, int32_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyBitRate", id, content::BITRATE, v, TrackAccess::scan); }
CELLAR_API int16_t MstModifyBitDepth_ (int32_t id, int16_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyBitDepth", id, content::BITDEPTH, Value::i16 (v)); }
CELLAR_API int16_t MstModifyFileType_ (int32_t id, int8_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyFileType", id, content::FILETYPE, Value::i8 (v), TrackAccess::scan); }
CELLAR_API int16_t MstModifyRating_ (int32_t id, int8_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyRating", id, content::RATING, Value::i8 (v)); }
CELLAR_API int16_t MstModifyReleaseYear_ (int32_t id, int16_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyReleaseYear", id, content::RELEASEYEAR, Value::i16 (v)); }
// The colour is stored as a raw id; unlike genre or label, no name is resolved and no side row is
// added or removed.
CELLAR_API int16_t MstModifyColorID_ (int32_t id, int8_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyColorID", id, content::COLORID, Value::i8 (v)); }
CELLAR_API int16_t MstModifyDJPlayCount_ (int32_t id, int16_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyDJPlayCount", id, content::DJPLAYCOUNT, Value::i16 (v)); }
CELLAR_API int16_t MstModifyFileSize_ (int32_t id, int32_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyFileSize", id, content::FILESIZE, v); }
CELLAR_API int16_t MstModifyDiscNo_ (int32_t id, int16_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyDiscNo", id, content::DISCNO, Value::i16 (v)); }
CELLAR_API int16_t MstModifySampleRate_ (int32_t id, int32_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifySampleRate", id, content::SAMPLERATE, v); }
CELLAR_API int16_t MstModifyDisableQuantize_ (int32_t id, int8_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyDisableQuantize", id, content::DISABLEQUANTIZE, Value::i8 (v), TrackAccess::scan); }
CELLAR_API int16_t MstModifyAnalysed_ (int32_t id, int8_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyAnalysed", id, content::ANALYSED, Value::i8 (v), TrackAccess::scan); }
CELLAR_API int16_t MstModifyContentLink_ (int32_t id, int32_t v) noexcept { return modifyTrackNumber (MST_TRACKS, "MstModifyContentLink", id, content::CONTENTLINK, v); }

// Name setters turn the name into an id through the given table and hand over the matching delete
// for the id being replaced. That side row goes only when nothing else refers to it; an
// already-missing one does not block the change.
CELLAR_API int16_t MstModifyGenre_ (int32_t id, const char16_t* name) noexcept
{
    return modifyTrackName (MST_TRACKS, "MstModifyGenre", id, content::GENREID, MST_GENRES, mstDeleteGenre, name);
}
CELLAR_API int16_t MstModifyRemixer_ (int32_t id, const char16_t* name) noexcept
{
    // Remixer, original artist and composer all resolve through the artist table and share
    // mstDeleteArtist, so one artist row can serve several columns and several tracks.
    return modifyTrackName (MST_TRACKS, "MstModifyRemixer", id, content::REMIXERID, MST_ARTISTS, mstDeleteArtist, name);
}
CELLAR_API int16_t MstModifyOrgArtist_ (int32_t id, const char16_t* name) noexcept
{
    return modifyTrackName (MST_TRACKS, "MstModifyOrgArtist", id, content::ORGARTISTID, MST_ARTISTS, mstDeleteArtist, name);
}
CELLAR_API int16_t MstModifyComposer_ (int32_t id, const char16_t* name) noexcept
{
    return modifyTrackName (MST_TRACKS, "MstModifyComposer", id, content::COMPOSERID, MST_ARTISTS, mstDeleteArtist, name);
}
CELLAR_API int16_t MstModifyLabel_ (int32_t id, const char16_t* name) noexcept
{
    return modifyTrackName (MST_TRACKS, "MstModifyLabel", id, content::LABELID, MST_LABELS, mstDeleteLabel, name);
}
CELLAR_API int16_t MstModifyKeyScaleName_ (int32_t id, const char16_t* name) noexcept
{
    // Keys are found and added by scale name, in the SCALENAME column.
    return modifyTrackName (MST_TRACKS, "MstModifyKeyScaleName", id, content::KEYID, MST_KEYS, mstDeleteKey, name);
}

CELLAR_API int16_t MstModifyAlbumAndArtist_ (int32_t id, const char16_t* artistName, const char16_t* albumName,
                                             int8_t compilation, const char16_t* albumArtistName) noexcept
{
    // Album and artist change in one call because the album lookup also resolves an album artist
    // through MST_ARTISTS. Both old side rows are released through the deletes bound in
    // MST_TRACKS.
    return modifyTrackAlbumAndArtist (MST_TRACKS, id, artistName, albumName, compilation, albumArtistName);
}

CELLAR_API int16_t MstModifyTrackImage_ (int32_t id, const char16_t* path) noexcept
{
    // The image path is resolved through MST_IMAGES, and the replaced image row is released by
    // mstDeleteImage when it is no longer used.
    return modifyTrackImage (MST_TRACKS, id, path);
}
