#pragma once
/*  CellarDeviceMaintenance.h: the device export database's procedures that remove, change and
    order rows, write a new device's default rows, read tables row by row and single rows, and
    bring play counts, histories and cues back into the library. Include Cellar.h rather than
    this file; CellarProcedures.h tells the result and text rules every procedure follows.  */
#include <stdint.h>

/* ---- deleting rows ------------------------------------------------------------------------ */

/** Side rows (genre, artist, album, image, label, key) go only when nothing refers to them any
    more. Artist, album, image, label and key answer -1 (no text) for id 0 or a row still in
    use; the genre delete answers 0 either way. A side row that is gone already is nothing to
    remove (0). A delete that runs others as steps is one transaction: a failure undoes it all. */
CELLAR_API int16_t DevDeleteGenre_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevDeleteArtist_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevDeleteAlbum_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevDeleteImage_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevDeleteLabel_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevDeleteKey_ (int32_t id) CELLAR_NOEXCEPT;
/** Removes a track row with its hot cue points and counts it off the property row; -1 (no
    text) for an unknown id. List entries, history entries and side rows stay for the
    cascades and side-row deletes. */
CELLAR_API int16_t DevDeleteContent_ (int32_t id) CELLAR_NOEXCEPT;
/** Removes a track from every playlist; with renumbering every playlist is numbered 1..n again. */
CELLAR_API int16_t DevTrackCascadeDeleteFromPlaylist_ (int32_t contentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevTrackCascadeDeleteFromPlaylistNoUpdateTrackNumber_ (int32_t contentId) CELLAR_NOEXCEPT;
/** Removes a track's hot cue bank list entries and their hot cue points (slots do not move). */
CELLAR_API int16_t DevTrackCascadeDeleteFromHotCueBankList_ (int32_t contentId) CELLAR_NOEXCEPT;
/** Removes a track's history entries, closing up each history; -1 (no text) when it had none. */
CELLAR_API int16_t DevTrackCascadeDeleteFromHistory_ (int32_t contentId) CELLAR_NOEXCEPT;
/** Removes one list with its entries (and its artwork when unused), closing up its siblings.
    A folder removed this way leaves its children where they are. */
CELLAR_API int16_t DevDeletePlaylist_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevDeleteHotCueBanklist_ (int32_t id) CELLAR_NOEXCEPT;
/** Removes a folder and everything under it, closing up the folder's siblings. */
CELLAR_API int16_t DevDeletePlaylistFolder_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevDeleteHotCueBanklistFolder_ (int32_t id) CELLAR_NOEXCEPT;
/** Removes a history list and its entries. */
CELLAR_API int16_t DevDeleteHistory_ (int32_t id) CELLAR_NOEXCEPT;
/** Removes the entries at trackNo of a playlist; the later entries move one place back. */
CELLAR_API int16_t DevDeleteTrackFromPlaylist_ (int32_t playlistId, int32_t trackNo) CELLAR_NOEXCEPT;
/** Empties a hot cue bank list slot and removes its hot cue point; -1 (-100) for an empty slot. */
CELLAR_API int16_t DevDeleteTrackFromHotCueBanklist_ (int32_t hotCueBanklistId, int32_t trackNo) CELLAR_NOEXCEPT;
/** Removes a hot cue point. */
CELLAR_API int16_t DevDeleteCue_ (int32_t id) CELLAR_NOEXCEPT;

/* ---- changing one track column ------------------------------------------------------------ */

/** 0 on success. A track id no row has: the plain members change nothing and answer 0; the
    name members (genre, artists, label, key, album, artwork) fail with -100 before adding any
    name row. A name member stores the id of the named row (found or added; 0 for the empty
    text) and offers the row it replaces to its delete. */
CELLAR_API int16_t DevModifyTitle_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyFolderPath_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyFileNameL_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyFileNameS_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyBPM_ (int32_t id, int32_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyLength_ (int32_t id, int16_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyTrackNo_ (int32_t id, int32_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyBitRate_ (int32_t id, int32_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyBitDepth_ (int32_t id, int16_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyComment_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyFileType_ (int32_t id, int8_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyRating_ (int32_t id, int8_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyReleaseYear_ (int32_t id, int16_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyStockDate_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyColorID_ (int32_t id, int8_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyDJPlayCount_ (int32_t id, int16_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevSetAnalysisData_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifySearchStr_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyFileSize_ (int32_t id, int32_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyDiscNo_ (int32_t id, int16_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifySubtitle_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifySampleRate_ (int32_t id, int32_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyDisableQuantize_ (int32_t id, int8_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyAnalysed_ (int32_t id, int8_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyReleaseDate_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyDateCreated_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyContentLink_ (int32_t id, int32_t v) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyModifiedByTVM_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyHotCueAutoLoad_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyDeliveryControl_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyDeliveryComment_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyCueUpdated_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyAnalysisUpdated_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyTrackInfoUpdated_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyLyricist_ (int32_t id, const char16_t* t) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyGenre_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyRemixer_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyLabel_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyOrgArtist_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyKeyScaleName_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyComposer_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
/** Artist and album together (one update); a name that did not change is not offered for removal. */
CELLAR_API int16_t DevModifyAlbumAndArtist_ (int32_t id, const char16_t* artistName, const char16_t* albumName,
                                             int8_t compilation, const char16_t* albumArtistName) CELLAR_NOEXCEPT;
/** The track's artwork by path (empty: none); the previous image goes when nothing uses it. */
CELLAR_API int16_t DevModifyTrackImage_ (int32_t id, const char16_t* path) CELLAR_NOEXCEPT;

/* ---- lists, colours and the property row --------------------------------------------------- */

/** Names and colour comments: an id no row has changes nothing (0). */
CELLAR_API int16_t DevModifyPlaylistName_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyHotCueBanklistName_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyColorComment_ (int8_t id, const char16_t* comment) CELLAR_NOEXCEPT;
/** A list's artwork by path (empty: none); -1 (-100) for a list id no row has. */
CELLAR_API int16_t DevModifyPlaylistImage_ (int32_t id, const char16_t* path) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyHotCueBanklistImage_ (int32_t id, const char16_t* path) CELLAR_NOEXCEPT;
/** The property row's columns (every row of the table; none when it is empty). */
CELLAR_API int16_t DevModifyDevName_ (const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyDBVersion_ (const char16_t* version) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifySongNum_ (int32_t songNumber) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyDBCreatedDate_ (const char16_t* date) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyBGColor_ (int8_t colorId) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyProtected_ (int8_t protectedFlag) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevModifyPropertyInfo_ (const char16_t* devName, const char16_t* dbVersion, int32_t songNumber,
                                           const char16_t* dateCreated, int8_t colorId,
                                           int8_t protectedFlag) CELLAR_NOEXCEPT;

/* ---- ordering ------------------------------------------------------------------------------ */

/** Moves a list or folder to position seq under parentId; the siblings shift to keep their
    order. Positions are stored as given. -1 (-100) for an unknown list. */
CELLAR_API int16_t DevMovePlaylist_ (int32_t id, int32_t parentId, int32_t seq) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevMoveHotCueBanklist_ (int32_t id, int32_t parentId, int32_t seq) CELLAR_NOEXCEPT;
/** Moves the entry at trackNo to newTrackNo (its final position). */
CELLAR_API int16_t DevMoveTrackWithinPlaylist_ (int32_t playlistId, int32_t trackNo, int32_t newTrackNo) CELLAR_NOEXCEPT;
/** Sort and category items: enabled items stand at SEQ 1..n, disabled ones at 0. A refusal
    (id outside 0..largest id, or an item in the wrong state) writes nothing, answers -1 and
    leaves its own message as the last-error text. */
CELLAR_API int16_t DevMoveSort_ (int32_t id, int8_t seq) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevMoveCategory_ (int32_t id, int8_t seq) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevEnableSort_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevDisableSort_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevEnableCategory_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevDisableCategory_ (int32_t id) CELLAR_NOEXCEPT;
/** Marks the sort item whose column is the sub column (a second call for it unmarks it). */
CELLAR_API int16_t DevSetSubColumn_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevResetSubColumn_ (void) CELLAR_NOEXCEPT;
/** Numbers the entries of every playlist with gaps 1..n again. */
CELLAR_API int16_t DevUpdateSongPlaylistsAfterTrackDelete_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevUpdatePlaylistContentIdByTrackNo_ (int32_t playlistId, int32_t contentId,
                                                         int32_t trackNo) CELLAR_NOEXCEPT;
/** Moves a playlist (and its entries) to an id of 16385 or above, the mark of a list changed
    on a player, and back to the lowest free id of 1..16383. */
CELLAR_API int16_t DevSetModifyOnHMR350Flag_ (int32_t playlistId) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevUpdatePlaylistIDAfterImport_ (int32_t playlistId) CELLAR_NOEXCEPT;
/** Does nothing and answers 0. */
CELLAR_API int16_t DevSetAlbumImageID_ (int32_t albumId, int32_t imageId, int8_t flag) CELLAR_NOEXCEPT;

/* ---- a new device database ----------------------------------------------------------------- */

/** Each writes only into an empty table (0 also when it had rows). The copies read the
    library's tables, so the library and the device store must both be open. */
CELLAR_API int16_t DevInitPropertyTable_ (const char16_t* devName, const char16_t* dbVersion,
                                          const char16_t* dateCreated, int8_t colorId,
                                          int8_t protectedFlag) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevInitColorTable_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevInitMenuItemsTable_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevInitCategoryTable_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevInitSortTable_ (void) CELLAR_NOEXCEPT;

/* ---- data streams -------------------------------------------------------------------------- */

/** Open: 0, or -1 on failure. Fetch: 0 with a row, -1 at the end (the stream then closes),
    before any open, or after a commit or rollback closed the stream's cursor. Every fetch
    writes all its out-parameters (0 and null with -1). One stream per table for the whole
    process; both song-playlist opens share one. */
CELLAR_API int16_t DevOpenContentDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenGenreDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenArtistDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenAlbumDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenLabelDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenKeyDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenColorDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenImageDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenPlaylistDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenSongPlaylistDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenSongPlaylistDataStream_PlaylistIDFilter_ (int16_t playlistId) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenCategoryDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenSortDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenHistoryDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenSongHistoryDataStream_HistoryIDFilter_ (int32_t historyId) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenCueDataStream_ContentIDFilter_ (int32_t contentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenHCBLDataStream_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenSongHCBLDataStream_HCBLIDFilter_ (int32_t hotCueBanklistId) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevOpenHCBPointDataStream_ (void) CELLAR_NOEXCEPT;

CELLAR_API int16_t DevFetchNextContentRow_ (int32_t* id, char16_t** title, char16_t** artistName,
                                            char16_t** albumName, char16_t** albumArtistName,
                                            char16_t** genreName, char16_t** imagePath) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextGenreRow_ (int32_t* id, char16_t** name) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextArtistRow_ (int32_t* id, char16_t** name, char16_t** searchStr) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextAlbumRow_ (int32_t* id, char16_t** name, int32_t* imageId, int32_t* albumArtistId,
                                          char16_t** searchStr, int8_t* compilation) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextLabelRow_ (int32_t* id, char16_t** name) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextKeyRow_ (int32_t* id, char16_t** scaleName, int8_t* seq) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextColorRow_ (int8_t* id, uint32_t* colorCode, int8_t* sortKey,
                                          char16_t** comment) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextImageRow_ (int32_t* id, char16_t** path) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextPlaylistRow_ (int32_t* id, char16_t** name, int32_t* seq, int32_t* imageId,
                                             uint8_t* attribute, int32_t* parentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextSongPlaylistRow_ (int32_t* playlistId, int32_t* contentId,
                                                 int32_t* trackNo) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextCategoryRow_ (int16_t* id, char16_t** name, int8_t* seq, int8_t* disable,
                                             int8_t* infoOrder) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextSortRow_ (int16_t* id, char16_t** name, int8_t* seq, int8_t* disable) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextHistoryRow_ (int32_t* id, char16_t** name) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextSongHistoryRow_ (int32_t* historyId, int16_t* seq, int32_t* contentId,
                                                int8_t* onAir) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextCueRow_ (int32_t* cueId, int32_t* contentId, int32_t* inMsec, int32_t* inFrame,
                                        int32_t* inMpegFrame, int32_t* inMpegAbs, int32_t* outMsec,
                                        int32_t* outFrame, int32_t* outMpegFrame, int32_t* outMpegAbs,
                                        int8_t* kind) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextHCBL_Row_ (int32_t* id, int32_t* seq, char16_t** name, int32_t* imageId,
                                          uint8_t* attribute, int32_t* parentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextSongHCBL_Row_ (int32_t* hotCueBanklistId, int32_t* contentId, int32_t* trackNo,
                                              int32_t* cueId) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevFetchNextHCBPointRow_ (int32_t* id, int32_t* contentId, int32_t* inMsec, int32_t* inFrame,
                                             int32_t* inMpegFrame, int32_t* inMpegAbs, int32_t* outMsec,
                                             int32_t* outFrame, int32_t* outMpegFrame, int32_t* outMpegAbs,
                                             int8_t* kind) CELLAR_NOEXCEPT;

/* ---- single rows ----------------------------------------------------------------------------- */

/** 0 with the row's values, -1 (text ending in -100) when there is no such row. Every
    out-parameter is written: what was read, else 0 and null. A reference that names no row
    leaves its name null. */
CELLAR_API int16_t DevGetContentInfo_ (int32_t id, char16_t** folderPath, char16_t** fileNameL,
                                       char16_t** fileNameS, char16_t** title, char16_t** artistName,
                                       char16_t** albumName, char16_t** albumArtistName, int8_t* compilation,
                                       char16_t** genreName, int32_t* bpm, int16_t* length, int32_t* trackNo,
                                       int32_t* bitRate, int16_t* bitDepth, char16_t** comment, int8_t* fileType,
                                       int8_t* rating, int16_t* releaseYear, char16_t** remixerName,
                                       char16_t** labelName, char16_t** orgArtistName, char16_t** keyName,
                                       char16_t** stockDate, char16_t** colorComment, int16_t* djPlayCount,
                                       char16_t** imagePath, int32_t* masterDbId, int32_t* masterContentId,
                                       char16_t** analysisDataPath, char16_t** searchStr, int32_t* fileSize,
                                       int16_t* discNo, char16_t** composerName, char16_t** subtitle,
                                       int32_t* sampleRate, int8_t* disableQuantize, int8_t* analysed,
                                       char16_t** releaseDate, char16_t** dateCreated, int32_t* contentLink,
                                       char16_t** reserved1, char16_t** reserved2, char16_t** reserved3,
                                       char16_t** reserved4, char16_t** reserved5, char16_t** reserved6,
                                       char16_t** reserved7, char16_t** reserved8,
                                       char16_t** reserved9) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevGetIDsFromContent_ (int32_t id, int32_t* artistId, int32_t* genreId, int32_t* albumId,
                                          int32_t* remixerId, int32_t* labelId, int32_t* orgArtistId,
                                          int32_t* imageId, int32_t* composerId, int32_t* keyId,
                                          int8_t* colorId) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevGetPlaylistInfo_ (int32_t id, char16_t** name, int32_t* seq, int32_t* imageId,
                                        uint8_t* attribute, int32_t* parentId) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevGetHotCueBanklistInfo_ (int32_t id, char16_t** name, int32_t* seq, int32_t* imageId,
                                              uint8_t* attribute, int32_t* parentId) CELLAR_NOEXCEPT;
/** The positions of the hot cue point in slot trackNo of a hot cue bank list. */
CELLAR_API int16_t DevGetHotCueBankPointInfo_ (int32_t hotCueBanklistId, int32_t trackNo, int32_t* inMsec,
                                               int32_t* inFrame, int32_t* inMpegFrame, int32_t* inMpegAbs,
                                               int32_t* outMsec, int32_t* outFrame, int32_t* outMpegFrame,
                                               int32_t* outMpegAbs) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevGetHistoryInfo_ (int32_t id, char16_t** name) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevLookupImagePath_ (int32_t id, char16_t** path) CELLAR_NOEXCEPT;
/** The property row (the first, if there were several). */
CELLAR_API int16_t DevGetPropertyInfo_ (char16_t** devName, char16_t** dbVersion, int32_t* songNumber,
                                        char16_t** dateCreated, int8_t* colorId, int8_t* protectedFlag) CELLAR_NOEXCEPT;
CELLAR_API int16_t DevGetDeviceName_ (char16_t** devName) CELLAR_NOEXCEPT;
/** The property row's colour and protection flag; -1 without a property row. */
CELLAR_API int8_t DevGetBGColor_ (void) CELLAR_NOEXCEPT;
CELLAR_API int8_t DevGetDeviceProtectedStatus_ (void) CELLAR_NOEXCEPT;

/* ---- back into the library ------------------------------------------------------------------- */

/* These read the device and write the library in one transaction; a device track belongs to
   this library when its MASTERDBID is the library's DBID and its MASTERCONTENTID names a
   library track. Tracks of another library, or whose library track is gone, are passed over. */

/** Raises each library play count to its device track's count where that is higher: 0 when
    one was raised, -1 (no text) when none was. Fails (-100) on a device without tracks. */
CELLAR_API int16_t DevSyncTotalDJPlayCount_ (void) CELLAR_NOEXCEPT;
/** Turns a device history into a new top-level library playlist named `name` (the library
    tracks in play order), counts each play in both databases and removes the history from
    the device, all in one transaction. Answers the playlist id, or 0 when no play belonged to
    this library (the history then stays unless it was empty). */
CELLAR_API int32_t DevTransferHistoryInfoToPC_ (const char16_t* name, int32_t historyId) CELLAR_NOEXCEPT;
/** Hands the device track's cues (DJDBTRACKCUE) to the library's hot cue and memory cue
    procedures: 0 when at least one was handed over, -1 (no text) when none was. */
CELLAR_API int16_t DevTransferCueInfoToPC_ (int32_t contentId) CELLAR_NOEXCEPT;
