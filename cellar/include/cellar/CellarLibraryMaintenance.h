#pragma once
/*  CellarLibraryMaintenance.h: the library database's procedures that write the default rows
    of a new library, change list, colour and property rows, and keep the order of lists,
    entries, browse menu items and the active loop. Include Cellar.h rather than this file;
    CellarProcedures.h tells the result and text rules every procedure follows.  */
#include <stdint.h>

/* ---- a new library ------------------------------------------------------------------------- */

/** The default colours, browse menu items, categories and sort entries. Each writes only
    into an empty table (0 also when it had rows). */
CELLAR_API int16_t MstInitColorTable_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstInitMenuItemsTable_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstInitCategoryTable_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstInitSortTable_ (void) CELLAR_NOEXCEPT;

/* ---- lists, colours and the property row --------------------------------------------------- */

/** Names, colour comments and the version: an id no row has changes nothing (0). */
CELLAR_API int16_t MstModifyPlaylistName_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyHotCueBanklistName_ (int32_t id, const char16_t* name) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyColorComment_ (int8_t id, const char16_t* comment) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyDBVersion_ (const char16_t* version) CELLAR_NOEXCEPT;
/** A list's artwork by path (empty: none); -1 (-100) for a list id no row has. The previous
    image goes when nothing uses it any more. */
CELLAR_API int16_t MstModifyPlaylistImage_ (int32_t id, const char16_t* path) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstModifyHotCueBanklistImage_ (int32_t id, const char16_t* path) CELLAR_NOEXCEPT;

/* ---- ordering ------------------------------------------------------------------------------ */

/** As their device twins (CellarDeviceMaintenance.h) on the library's tables. */
CELLAR_API int16_t MstMovePlaylist_ (int32_t id, int32_t parentId, int32_t seq) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstMoveHotCueBanklist_ (int32_t id, int32_t parentId, int32_t seq) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstMoveTrackWithinPlaylist_ (int32_t playlistId, int32_t trackNo, int32_t newTrackNo) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstMoveSort_ (int32_t id, int8_t seq) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstMoveCategory_ (int32_t id, int8_t seq) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstEnableSort_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDisableSort_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstEnableCategory_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstDisableCategory_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstSetSubColumn_ (int32_t id) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstResetSubColumn_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstUpdateSongPlaylistsAfterTrackDelete_ (void) CELLAR_NOEXCEPT;
CELLAR_API int16_t MstUpdatePlaylistContentIdByTrackNo_ (int32_t playlistId, int32_t contentId,
                                                         int32_t trackNo) CELLAR_NOEXCEPT;
/** Moves the tag-list entry at trackNo to newTrackNo (its final position); -1 (no text) when
    no entry is at trackNo. */
CELLAR_API int16_t MstMoveTrackWithinTagList_ (int16_t trackNo, int16_t newTrackNo) CELLAR_NOEXCEPT;
/** Makes the cue its track's one active loop (the track's other loops become memory cues);
    -1 (-100) for an unknown cue. */
CELLAR_API int32_t MstSetActiveLoop_ (int32_t cueId) CELLAR_NOEXCEPT;
/** Makes the cue a plain memory cue; an unknown cue is no failure. */
CELLAR_API int32_t MstResetActiveLoop_ (int32_t cueId) CELLAR_NOEXCEPT;
/** Does nothing and answers 0. */
CELLAR_API int16_t MstSetAlbumImageID_ (int32_t albumId, int32_t imageId, int8_t flag) CELLAR_NOEXCEPT;
