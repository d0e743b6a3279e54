#pragma once
/*  CellarLibrary.h: the stored procedures of the library database (datafile.edb and
    ExtData.edb). Include Cellar.h rather than this file.  */
#include <stdint.h>

/* ---- adding rows ---------------------------------------------------------------------- */

/** Adds a track: the 47 arguments fill columns 1 to 38 and RESERVED1 to RESERVED9 (TAG and
    RESERVED10 are stored empty). Answers the new id, above every track id and the property
    row's counter, which moves to it. Fails (-100) without a property row. */
CELLAR_API int32_t MstAddContent_ (const char16_t* folderPath, const char16_t* fileNameL,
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
/** Adds a playlist or folder (attribute 1) under parentId at seq, moving the siblings at seq
    or later one place on; answers the new id (largest + 1). */
CELLAR_API int32_t MstAddPlaylist_ (int32_t seq, const char16_t* name, int32_t imageId, uint8_t attribute,
                                    int32_t parentId) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstAddHotCueBanklist_ (const char16_t* name, int32_t parentId, uint8_t attribute, int32_t seq,
                                          int32_t imageId) CELLAR_NOEXCEPT;
/** Puts a track at trackNo of a playlist (the members from trackNo on move one place on). */
CELLAR_API int16_t MstAddTrackToPlaylist_ (int32_t playlistId, int32_t contentId, int32_t trackNo) CELLAR_NOEXCEPT;
/** Fills a hot cue bank list slot; an occupied slot only takes the new track. */
CELLAR_API int16_t MstAddTrackToHotCueBanklist_ (int32_t hotCueBanklistId, int32_t trackNo, int32_t contentId,
                                                 int32_t cueId) CELLAR_NOEXCEPT;
/** Puts a track into the tag list at trackNo; -1 (no text) when it is there already. */
CELLAR_API int16_t MstAddTrackToSongTagList_ (int32_t contentId, int16_t trackNo) CELLAR_NOEXCEPT;
/** Writes the property row of a new library; -1 (no text) when it exists. */
CELLAR_API int16_t MstCreatePCDB_ (int32_t dbId, const char16_t* dbVersion) CELLAR_NOEXCEPT;
/** Adds a hot cue (trackNo 0 or less: one per kind and track) or the cue of a bank list slot
    (trackNo above 0: the slot must be free); answers its id, or 0 when nothing was written. */
CELLAR_API int32_t MstSetHotCue_ (int32_t hotCueBanklistId, int32_t trackNo, int32_t contentId, int32_t inMsec,
                                  int32_t inFrame, int32_t inMpegFrame, int32_t inMpegAbs, int32_t outMsec,
                                  int32_t outFrame, int32_t outMpegFrame, int32_t outMpegAbs, int8_t kind) CELLAR_NOEXCEPT;
/** Adds a memory cue (kind 0) or the active loop (kind 4, the previous one becomes kind 0);
    0 when the track has ten such cues already or the same cue exists. */
CELLAR_API int32_t MstSetMemoryCue_ (int32_t contentId, int32_t inMsec, int32_t inFrame, int32_t inMpegFrame,
                                     int32_t inMpegAbs, int32_t outMsec, int32_t outFrame, int32_t outMpegFrame,
                                     int32_t outMpegAbs, int8_t kind) CELLAR_NOEXCEPT;

/* ---- deleting rows ------------------------------------------------------------------------- */

/** Deletes follow the side-row rule: a genre, artist, album, label, key or image goes only
    when nothing refers to it any more (else -1 with no text); one that is gone already is
    nothing to remove (0). Cascades are one transaction. -1 (no text) is also the answer of
    MstDeleteContent_ for an unknown track, MstPlaylistCascadeDeleteFromFolder_ for a folder
    without children and MstTrackCascadeDeleteFromHotCueBankList_ for a track in no list. */
CELLAR_API int16_t MstDeleteContent_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteAllCues_ (int32_t contentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteCue_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteGenre_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteLabel_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteKey_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteArtist_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteAlbum_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstDeleteImage_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteTrackFromPlaylist_ (int32_t playlistId, int32_t trackNo) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstTrackCascadeDeleteFromPlaylist_ (int32_t contentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstTrackCascadeDeleteFromPlaylistNoUpdateTrackNumber_ (int32_t contentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeletePlaylist_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeletePlaylistFolder_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstPlaylistCascadeDeleteFromFolder_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteHotCueBanklist_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteHotCueBanklistFolder_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteTrackFromHotCueBanklist_ (int32_t hotCueBanklistId,
                                                      int32_t trackNo) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstTrackCascadeDeleteFromHotCueBankList_ (int32_t contentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteEntryFromSongTagList_ (int16_t trackNo) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteTrackReferencesFromSongTagList_ (int32_t contentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteHistory_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDeleteTrackFromHistory_ (int16_t seq) CELLAR_NOEXCEPT;

/* ---- track, cue, list and property lookups ------------------------------------------------- */

/** Read-only: they never commit or roll back. A row they need and do not find is a failure
    (-1, text ending in -100); counts that find nothing answer 0, parent lookups -1 without
    text. MstGetDBID_, MstGetPropertyInfo_ and MstGetTagListCount_ report "<name> failed<digits>". */
CELLAR_API int16_t MstGetContentInfo_ (int32_t id, char16_t** folderPath, char16_t** fileNameL,
                                       char16_t** fileNameS, char16_t** title, char16_t** artistName,
                                       char16_t** albumName, char16_t** albumArtistName, int8_t* compilation,
                                       char16_t** genreName, int32_t* bpm, int16_t* length, int32_t* trackNo,
                                       int32_t* bitRate, int16_t* bitDepth, char16_t** comment, int8_t* fileType,
                                       int8_t* rating, int16_t* releaseYear, char16_t** remixerName,
                                       char16_t** labelName, char16_t** orgArtistName, char16_t** keyName,
                                       char16_t** stockDate, char16_t** colorComment, int16_t* djPlayCount,
                                       char16_t** imagePath, char16_t** analysisDataPath, char16_t** searchStr,
                                       int32_t* fileSize, int16_t* discNo, char16_t** composerName,
                                       char16_t** subtitle, int32_t* sampleRate, int8_t* disableQuantize,
                                       int8_t* analysed, char16_t** releaseDate, char16_t** dateCreated,
                                       int32_t* contentLink, char16_t** reserved1, char16_t** reserved2,
                                       char16_t** reserved3, char16_t** reserved4, char16_t** reserved5,
                                       char16_t** reserved6, char16_t** reserved7, char16_t** reserved8,
                                       char16_t** reserved9) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstGetIDsFromContent_ (int32_t id, int32_t* artistId, int32_t* genreId, int32_t* albumId,
                                          int32_t* remixerId, int32_t* labelId, int32_t* orgArtistId,
                                          int32_t* imageId, int32_t* composerId, int32_t* keyId,
                                          int8_t* colorId) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetContentID_ByFullPath_ (const char16_t* folderPath,
                                                const char16_t* fileNameL) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstGetCueInfo_ (int32_t cueId, int32_t* contentId, int32_t* inMsec, int32_t* inFrame,
                                   int32_t* inMpegFrame, int32_t* inMpegAbs, int32_t* outMsec, int32_t* outFrame,
                                   int32_t* outMpegFrame, int32_t* outMpegAbs, int8_t* kind) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstGetHotCueBankPointInfo_ (int32_t hotCueBanklistId, int32_t trackNo, int32_t* inMsec,
                                               int32_t* inFrame, int32_t* inMpegFrame, int32_t* inMpegAbs,
                                               int32_t* outMsec, int32_t* outFrame, int32_t* outMpegFrame,
                                               int32_t* outMpegAbs) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstGetPlaylistInfo_ (int32_t id, char16_t** name, int32_t* seq, int32_t* imageId,
                                        uint8_t* attribute, int32_t* parentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstGetHotCueBanklistInfo_ (int32_t id, char16_t** name, int32_t* seq, int32_t* imageId,
                                              uint8_t* attribute, int32_t* parentId) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetPlaylistParentID_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetHotCueBanklistParentID_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetPlaylistFolderSeqMax_ (int32_t folderId) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetHotCueBanklistFolderSeqMax_ (int32_t folderId) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetSongPlaylistCount_ (int32_t playlistId) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetSongHotCueBanklistCount_ (int16_t hotCueBanklistId) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetSongPlaylistTrackNoMax_ (int32_t playlistId) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetTagListCount_() CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetDBID_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstGetPropertyInfo_ (int32_t* dbId, int32_t* contentIdMax,
                                        char16_t** dbVersion) CELLAR_NOEXCEPT;

/* ---- names to ids -------------------------------------------------------------------------- */

/** Find-or-add by exact name (case and blanks count): the row's id, added when missing;
    0 for the empty text. MstGetAlbumID_'s last argument is not used. */
CELLAR_API int32_t MstGetArtistID_ (const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetGenreID_ (const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetLabelID_ (const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetKeyID_ (const char16_t* scaleName) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetImageID_ (const char16_t* path) CELLAR_NOEXCEPT;
CELLAR_API int32_t MstGetAlbumID_ (const char16_t* albumName, int8_t compilation,
                                   const char16_t* albumArtistName, int32_t) CELLAR_NOEXCEPT;
CELLAR_API int8_t MstLookupColorID_ (const char16_t* comment) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstLookupImagePath_ (int32_t imageId, char16_t** path) CELLAR_NOEXCEPT;

/* ---- data streams -------------------------------------------------------------------------- */

/** Open: 0, or -1 on failure. Fetch: 0 with a row, -1 at the end (the stream then closes),
    before any open, or after a commit or rollback closed the stream's cursor. */
CELLAR_API int16_t MstOpenArtistDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenGenreDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenAlbumDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenContentDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenImageDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenColorDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenKeyDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenLabelDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenPlaylistDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenPlaylistDataStream_ParentIDFilter_ (int32_t parentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenSongPlaylistDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenSongPlaylistDataStream_PlaylistIDFilter_ (int32_t playlistId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenCueDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenCueDataStream_ContentIDFilter_ (int32_t contentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenCategoryDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenSortDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenHCBLDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenHCBLDataStream_ParentIDFilter_ (int32_t parentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenSong_HCBLDataStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenSong_HCBLDataStream_HCBL_IDFilter_ (int32_t hotCueBanklistId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstOpenTagListStream_() CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextArtistRow_ (int32_t* id, char16_t** name, char16_t** searchStr) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextGenreRow_ (int32_t* id, char16_t** name) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextAlbumRow_ (int32_t* id, char16_t** name, int32_t* albumArtistId, int32_t* imageId,
                                          char16_t** searchStr, int8_t* compilation) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextContentRow_ (int32_t* id, char16_t** title, char16_t** artistName,
                                            char16_t** albumName, char16_t** albumArtistName,
                                            char16_t** genreName, char16_t** imagePath) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextPlaylistRow_ (int32_t* id, char16_t** name, int32_t* seq, int32_t* imageId,
                                             uint8_t* attribute, int32_t* parentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextSongPlaylistRow_ (int32_t* playlistId, int32_t* contentId,
                                                 int32_t* trackNo) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextCueRow_ (int32_t* id, int32_t* contentId, int32_t* inMsec, int32_t* inFrame,
                                        int32_t* inMpegFrame, int32_t* inMpegAbs, int32_t* outMsec,
                                        int32_t* outFrame, int32_t* outMpegFrame, int32_t* outMpegAbs,
                                        int8_t* kind) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextCategoryRow_ (int16_t* id, char16_t** name, int8_t* seq, int8_t* disable,
                                             int8_t* infoOrder) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextSortRow_ (int16_t* id, char16_t** name, int8_t* seq,
                                         int8_t* disable) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextImageRow_ (int32_t* id, char16_t** path) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextColorRow_ (int8_t* id, uint32_t* colorCode, int8_t* sortKey,
                                          char16_t** comment) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextKeyRow_ (int32_t* id, char16_t** scaleName, int8_t* seq) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextLabelRow_ (int32_t* id, char16_t** name) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextHCBL_Row_ (int32_t* id, int32_t* seq, char16_t** name, int32_t* imageId,
                                          uint8_t* attribute, int32_t* parentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextSongHCBL_Row_ (int32_t* hotCueBanklistId, int32_t* contentId, int32_t* trackNo,
                                              int32_t* cueId) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstFetchNextTagListRow_ (int32_t* contentId, int32_t* trackNo) CELLAR_NOEXCEPT;

/* ---- changing one track column ------------------------------------------------------------- */

/** 0 on success. A track id no row has: the plain members change nothing and answer 0; the
    name members (genre, artist, label, key, album, artwork) fail with -100 before adding
    any name row. */
CELLAR_API int16_t MstModifyFolderPath_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyFileNameL_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyFileNameS_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyTitle_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyComment_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyStockDate_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstSetAnalysisData_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifySearchStr_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifySubtitle_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyReleaseDate_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyDateCreated_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyModifiedByTVM_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyHotCueAutoLoad_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyDeliveryControl_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyDeliveryComment_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyCueUpdated_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyAnalysisUpdated_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyTrackInfoUpdated_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyLyricist_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyBPM_ (int32_t id, int32_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyLength_ (int32_t id, int16_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyTrackNo_ (int32_t id, int32_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyBitRate_ (int32_t id, int32_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyBitDepth_ (int32_t id, int16_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyFileType_ (int32_t id, int8_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyRating_ (int32_t id, int8_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyReleaseYear_ (int32_t id, int16_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyColorID_ (int32_t id, int8_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyDJPlayCount_ (int32_t id, int16_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyFileSize_ (int32_t id, int32_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyDiscNo_ (int32_t id, int16_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifySampleRate_ (int32_t id, int32_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyDisableQuantize_ (int32_t id, int8_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyAnalysed_ (int32_t id, int8_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyContentLink_ (int32_t id, int32_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyGenre_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyRemixer_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyOrgArtist_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyComposer_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyLabel_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyKeyScaleName_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyAlbumAndArtist_ (int32_t id, const char16_t* artistName, const char16_t* albumName,
                                             int8_t compilation,
                                             const char16_t* albumArtistName) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyTrackImage_ (int32_t id, const char16_t* path) CELLAR_NOEXCEPT;
