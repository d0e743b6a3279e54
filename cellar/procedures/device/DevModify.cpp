/*  DevModify.cpp: the procedures that change one column of one device track (two for the album
    and artist), run on the device tables by the bodies of TrackWrites.h. Date created, bit rate,
    bit depth, file type, quantize and analysed find the track by testing every row.  */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarDeviceMaintenance.h"
#include "cellar/procedures/TrackWrites.h"
#include "cellar/procedures/device/DevDelete.h"
#include "cellar/procedures/device/DevGet.h"
#include "cellar/schema/ColumnNumbers.h"

using namespace cellar::proc;
namespace content = cellar::col::content;

namespace
{
// Everything the track procedures below need to know about the device database: the track table
// DJDBCONTENT with its index IDXCONTENT, the procedure names that the album-and-artist change and
// the image change run under, and the artist, album and image tables, each paired with its delete
// function. devDeleteArtist and devDeleteAlbum are passed as they are, while devDeleteImage is
// wrapped in a lambda of the (edb_ProcFrame*, int32_t) -> int32_t shape that the image slot takes.
const TrackTables DEV_TRACKS { "DJDBCONTENT", "IDXCONTENT", "DevModifyAlbumAndArtist", "DevModifyTrackImage",
                               DEV_ARTISTS, devDeleteArtist, DEV_ALBUMS, devDeleteAlbum, DEV_IMAGES,
                               [] (edb_ProcFrame* f, int32_t id) -> int32_t { return devDeleteImage (f, id); } };
}

// Each text setter names its procedure after the exported function without the trailing
// underscore, and writes the text into one column of the track with that id. To add a setter, copy
// a line and change only the name, the column and, where the track must be found by testing every
// row, the access argument.
CELLAR_API int16_t DevModifyTitle_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyTitle", id, content::TITLE, t); }
CELLAR_API int16_t DevModifyFolderPath_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyFolderPath", id, content::FOLDERPATH, t); }
CELLAR_API int16_t DevModifyFileNameL_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyFileNameL", id, content::FILENAMEL, t); }
CELLAR_API int16_t DevModifyFileNameS_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyFileNameS", id, content::FILENAMES, t); }
CELLAR_API int16_t DevModifyComment_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyComment", id, content::COMMNT, t); }
CELLAR_API int16_t DevModifyStockDate_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyStockDate", id, content::STOCKDATE, t); }
// The procedure name speaks of analysis data, but the column written is ANALYSISDATAPATH.
CELLAR_API int16_t DevSetAnalysisData_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevSetAnalysisData", id, content::ANALYSISDATAPATH, t); }
CELLAR_API int16_t DevModifySearchStr_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifySearchStr", id, content::SEARCHSTR, t); }
CELLAR_API int16_t DevModifySubtitle_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifySubtitle", id, content::SUBTITLE, t); }
CELLAR_API int16_t DevModifyReleaseDate_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyReleaseDate", id, content::RELEASEDATE, t); }
// Of the text setters, only this one passes TrackAccess::scan; all the others leave
// modifyTrackText to its default access.
CELLAR_API int16_t DevModifyDateCreated_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyDateCreated", id, content::DATECREATED, t, TrackAccess::scan); }
// From here to the lyricist setter, the eight procedures write RESERVED1 to RESERVED8 in order.
// The column number, not the procedure name, decides which reserved field a call changes, so
// swapping two lines here would swap the two fields they write.
CELLAR_API int16_t DevModifyModifiedByTVM_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyModifiedByTVM", id, content::RESERVED1, t); }
CELLAR_API int16_t DevModifyHotCueAutoLoad_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyHotCueAutoLoad", id, content::RESERVED2, t); }
CELLAR_API int16_t DevModifyDeliveryControl_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyDeliveryControl", id, content::RESERVED3, t); }
CELLAR_API int16_t DevModifyDeliveryComment_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyDeliveryComment", id, content::RESERVED4, t); }
CELLAR_API int16_t DevModifyCueUpdated_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyCueUpdated", id, content::RESERVED5, t); }
CELLAR_API int16_t DevModifyAnalysisUpdated_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyAnalysisUpdated", id, content::RESERVED6, t); }
CELLAR_API int16_t DevModifyTrackInfoUpdated_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyTrackInfoUpdated", id, content::RESERVED7, t); }
CELLAR_API int16_t DevModifyLyricist_ (int32_t id, const char16_t* t) noexcept { return modifyTrackText (DEV_TRACKS, "DevModifyLyricist", id, content::RESERVED8, t); }

// The number setters follow the same pattern as the text setters. 32-bit arguments go in as they
// are, while 16-bit and 8-bit ones are wrapped in Value::i16 or Value::i8 so that the value
// carries the width of its parameter. A DJ play count of 300, for example, arrives as an int16_t
// and is written as an i16.
CELLAR_API int16_t DevModifyBPM_ (int32_t id, int32_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyBPM", id, content::BPM, v); }
CELLAR_API int16_t DevModifyLength_ (int32_t id, int16_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyLength", id, content::LENGTH, Value::i16 (v)); }
CELLAR_API int16_t DevModifyTrackNo_ (int32_t id, int32_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyTrackNo", id, content::TRACKNO, v); }
// BitRate, BitDepth, FileType, DisableQuantize and Analysed are the five number setters that pass
// TrackAccess::scan; the other eleven use the default access.
CELLAR_API int16_t DevModifyBitRate_ (int32_t id, int32_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyBitRate", id, content::BITRATE, v, TrackAccess::scan); }
CELLAR_API int16_t DevModifyBitDepth_ (int32_t id, int16_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyBitDepth", id, content::BITDEPTH, Value::i16 (v), TrackAccess::scan); }
CELLAR_API int16_t DevModifyFileType_ (int32_t id, int8_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyFileType", id, content::FILETYPE, Value::i8 (v), TrackAccess::scan); }
CELLAR_API int16_t DevModifyRating_ (int32_t id, int8_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyRating", id, content::RATING, Value::i8 (v)); }
CELLAR_API int16_t DevModifyReleaseYear_ (int32_t id, int16_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyReleaseYear", id, content::RELEASEYEAR, Value::i16 (v)); }
CELLAR_API int16_t DevModifyColorID_ (int32_t id, int8_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyColorID", id, content::COLORID, Value::i8 (v)); }
CELLAR_API int16_t DevModifyDJPlayCount_ (int32_t id, int16_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyDJPlayCount", id, content::DJPLAYCOUNT, Value::i16 (v)); }
CELLAR_API int16_t DevModifyFileSize_ (int32_t id, int32_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyFileSize", id, content::FILESIZE, v); }
CELLAR_API int16_t DevModifyDiscNo_ (int32_t id, int16_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyDiscNo", id, content::DISCNO, Value::i16 (v)); }
CELLAR_API int16_t DevModifySampleRate_ (int32_t id, int32_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifySampleRate", id, content::SAMPLERATE, v); }
CELLAR_API int16_t DevModifyDisableQuantize_ (int32_t id, int8_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyDisableQuantize", id, content::DISABLEQUANTIZE, Value::i8 (v), TrackAccess::scan); }
CELLAR_API int16_t DevModifyAnalysed_ (int32_t id, int8_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyAnalysed", id, content::ANALYSED, Value::i8 (v), TrackAccess::scan); }
// ContentLink takes an int32_t and goes in unwrapped, like BPM, track number, bit rate, file size
// and sample rate.
CELLAR_API int16_t DevModifyContentLink_ (int32_t id, int32_t v) noexcept { return modifyTrackNumber (DEV_TRACKS, "DevModifyContentLink", id, content::CONTENTLINK, v); }

// Name setters take a name rather than an id. modifyTrackName is given the track column that holds
// the name's id (GENREID here), the table the names live in, and that table's delete function, so
// each field must be paired with the table its ids point into.
CELLAR_API int16_t DevModifyGenre_ (int32_t id, const char16_t* name) noexcept
{
    return modifyTrackName (DEV_TRACKS, "DevModifyGenre", id, content::GENREID, DEV_GENRES, devDeleteGenre, name);
}
CELLAR_API int16_t DevModifyRemixer_ (int32_t id, const char16_t* name) noexcept
{
    // Remixer, original artist and composer all point into DEV_ARTISTS, the same artist table that
    // DEV_TRACKS names, and they share devDeleteArtist.
    return modifyTrackName (DEV_TRACKS, "DevModifyRemixer", id, content::REMIXERID, DEV_ARTISTS, devDeleteArtist, name);
}
CELLAR_API int16_t DevModifyOrgArtist_ (int32_t id, const char16_t* name) noexcept
{
    return modifyTrackName (DEV_TRACKS, "DevModifyOrgArtist", id, content::ORGARTISTID, DEV_ARTISTS, devDeleteArtist, name);
}
CELLAR_API int16_t DevModifyComposer_ (int32_t id, const char16_t* name) noexcept
{
    return modifyTrackName (DEV_TRACKS, "DevModifyComposer", id, content::COMPOSERID, DEV_ARTISTS, devDeleteArtist, name);
}
CELLAR_API int16_t DevModifyLabel_ (int32_t id, const char16_t* name) noexcept
{
    // Labels and keys have their own tables and delete functions: DEV_LABELS with devDeleteLabel,
    // and DEV_KEYS with devDeleteKey.
    return modifyTrackName (DEV_TRACKS, "DevModifyLabel", id, content::LABELID, DEV_LABELS, devDeleteLabel, name);
}
CELLAR_API int16_t DevModifyKeyScaleName_ (int32_t id, const char16_t* name) noexcept
{
    return modifyTrackName (DEV_TRACKS, "DevModifyKeyScaleName", id, content::KEYID, DEV_KEYS, devDeleteKey, name);
}

// No procedure name is passed here. modifyTrackAlbumAndArtist takes it, "DevModifyAlbumAndArtist",
// from DEV_TRACKS, together with the artist and album tables. The compilation flag travels as an
// int8_t beside the three names.
CELLAR_API int16_t DevModifyAlbumAndArtist_ (int32_t id, const char16_t* artistName, const char16_t* albumName,
                                             int8_t compilation, const char16_t* albumArtistName) noexcept
{
    return modifyTrackAlbumAndArtist (DEV_TRACKS, id, artistName, albumName, compilation, albumArtistName);
}

// Like the album change, the image change takes its procedure name, the image table and the image
// delete lambda from DEV_TRACKS.
CELLAR_API int16_t DevModifyTrackImage_ (int32_t id, const char16_t* path) noexcept
{
    return modifyTrackImage (DEV_TRACKS, id, path);
}
