#pragma once
/*  CellarDevice.h: the stored procedures of the device export database (export.tdb). The
    device tables live in the paged store "EXTERNAL", whose page manager "PGM1" is opened on a
    device's file through edb_dyn_PageManagerOpen_. Include Cellar.h rather than this file.  */
#include <stdint.h>

/* ---- store ---------------------------------------------------------------------------- */

/** Opens the device store on the file the page manager has open. -1 with the text
    "DevOpenSM failed - SQL Error Code 6502" when the page manager is closed, 6501 when the
    store is open already. 0 on success. */
CELLAR_API int16_t DevOpenSM_ (const char* path) CELLAR_NOEXCEPT;
/** Closes the device store: 0, or -1 (6502 when it is not open, 6504 while a table is in use). */
CELLAR_API int16_t DevCloseSM_ (void) CELLAR_NOEXCEPT;

/* ---- adding rows ------------------------------------------------------------------------- */

/** Adds a playlist (attribute 0) or folder (1) under parentId at position seq, moving the
    siblings at seq or later one place on. Answers the new id, the lowest unused one from 1 to
    16383, or 0 (nothing written) when all are used. */
CELLAR_API int32_t DevAddPlaylist_ (int32_t seq, const char16_t* name, int32_t imageId,
                                    uint8_t attribute, int32_t parentId) CELLAR_NOEXCEPT;
/** Adds a hot cue bank list or folder; the new id is the largest id + 1. */
CELLAR_API int32_t DevAddHotCueBanklist_ (const char16_t* name, int32_t parentId, uint8_t attribute,
                                          int32_t seq, int32_t imageId) CELLAR_NOEXCEPT;
/** Adds a history list; answers its new id. */
CELLAR_API int32_t DevAddHistory_ (const char16_t* name) CELLAR_NOEXCEPT;
/** Appends a track to a history list (next SEQ, on-air 0); answers historyId. */
CELLAR_API int32_t DevAddTrackToHistory_ (int32_t historyId, int32_t contentId) CELLAR_NOEXCEPT;
/** Puts a track at trackNo of a playlist, moving the members at trackNo or later one place on. */
CELLAR_API int16_t DevAddTrackToPlaylist_ (int32_t playlistId, int32_t contentId, int32_t trackNo) CELLAR_NOEXCEPT;
/** Fills the slot trackNo of a hot cue bank list; an occupied slot only gets the new content. */
CELLAR_API int16_t DevAddTrackToHotCueBanklist_ (int32_t hotCueBanklistId, int32_t trackNo,
                                                 int32_t contentId, int32_t cueId) CELLAR_NOEXCEPT;
/** Adds the hot cue point of a free slot and answers its id; 0 (nothing written) when the slot
    is taken. */
CELLAR_API int32_t DevSetHotCueBanklistCueInfo_ (int32_t hotCueBanklistId, int32_t trackNo, int32_t contentId,
                                                 int32_t inMsec, int32_t inFrame, int32_t inMpegFrame,
                                                 int32_t inMpegAbs, int32_t outMsec, int32_t outFrame,
                                                 int32_t outMpegFrame, int32_t outMpegAbs, int8_t kind) CELLAR_NOEXCEPT;
/** Adds a track (columns 1 to 38, then RESERVED1 to RESERVED9; TAG and RESERVED10 are stored
    empty) and counts it in the property row. Answers the new id. */
CELLAR_API int32_t DevAddContent_ (const char16_t* folderPath, const char16_t* fileNameL,
                                   const char16_t* fileNameS, const char16_t* title, int32_t artistId,
                                   int32_t albumId, int32_t genreId, int32_t bpm, int16_t length,
                                   int32_t trackNo, int32_t bitRate, int16_t bitDepth,
                                   const char16_t* comment, int8_t fileType, int8_t rating,
                                   int16_t releaseYear, int32_t remixerId, int32_t labelId,
                                   int32_t orgArtistId, int32_t keyId, const char16_t* stockDate,
                                   int8_t colorId, int16_t djPlayCount, int32_t imageId,
                                   int32_t masterDbId, int32_t masterContentId,
                                   const char16_t* analysisDataPath, const char16_t* searchStr,
                                   int32_t fileSize, int16_t discNo, int32_t composerId,
                                   const char16_t* subtitle, int32_t sampleRate, int8_t disableQuantize,
                                   int8_t analysed, const char16_t* releaseDate, const char16_t* dateCreated,
                                   int32_t contentLink, const char16_t* reserved1, const char16_t* reserved2,
                                   const char16_t* reserved3, const char16_t* reserved4,
                                   const char16_t* reserved5, const char16_t* reserved6,
                                   const char16_t* reserved7, const char16_t* reserved8,
                                   const char16_t* reserved9) CELLAR_NOEXCEPT;

/* ---- lookups ------------------------------------------------------------------------------ */

/** Find-or-add by exact name (case and blanks count): the row's id, added when missing; 0 for
    the empty text (nothing added). */
CELLAR_API int32_t DevGetKeyID_ (const char16_t* scaleName) CELLAR_NOEXCEPT;
CELLAR_API int32_t DevGetGenreID_ (const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int32_t DevGetLabelID_ (const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int32_t DevGetArtistID_ (const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int32_t DevGetImageID_ (const char16_t* path) CELLAR_NOEXCEPT;
/** Find-or-add of an album by name, compilation flag and album artist (added when missing);
    0 for an empty album name. The last argument is not used. */
CELLAR_API int32_t DevGetAlbumID_ (const char16_t* albumName, int8_t compilation,
                                   const char16_t* albumArtistName, int32_t unused) CELLAR_NOEXCEPT;
/** The colour whose comment is the text; -1 (text ending in -100) when none. */
CELLAR_API int8_t DevLookupColorID_ (const char16_t* comment) CELLAR_NOEXCEPT;
/** Device content ids by file (0 when none) and by library origin (0 when none). */
CELLAR_API int32_t DevGetContentID_ByFullPath_ (const char16_t* folderPath, const char16_t* fileNameL) CELLAR_NOEXCEPT;
CELLAR_API int32_t DevGetContentID_ByMasterID_ (int32_t masterDbId, int32_t masterContentId) CELLAR_NOEXCEPT;
/** The library content id of a device track of that library; 0 when none. */
CELLAR_API int32_t DevGetMasterID_ByContentID_ (int32_t masterDbId, int32_t contentId) CELLAR_NOEXCEPT;
/** Largest SEQ of all playlists, of a folder's playlists, of a folder's hot cue bank lists; 0 when none. */
CELLAR_API int32_t DevGetPlaylistSeqMax_ (void) CELLAR_NOEXCEPT;
CELLAR_API int32_t DevGetPlaylistFolderSeqMax_ (int32_t parentId) CELLAR_NOEXCEPT;
CELLAR_API int32_t DevGetHotCueBanklistFolderSeqMax_ (int32_t parentId) CELLAR_NOEXCEPT;
/** The parent of a list; -1 (no text) when the list does not exist. */
CELLAR_API int32_t DevGetPlaylistParentID_ (int32_t playlistId) CELLAR_NOEXCEPT;
CELLAR_API int32_t DevGetHotCueBanklistParentID_ (int32_t hotCueBanklistId) CELLAR_NOEXCEPT;
/** Tracks of a playlist. */
CELLAR_API int32_t DevGetSongPlaylistCount_ (int32_t playlistId) CELLAR_NOEXCEPT;
