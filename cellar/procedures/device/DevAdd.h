#pragma once
/*  DevAdd.h: the bodies of the procedures that add rows to the device database, for other
    bodies that run them as steps (in the caller's frame and transaction). Text arguments are
    engine strings, never null.

    Ids and positions. A playlist takes the lowest unused id from 1 to 16383 (ids of deleted
    lists are reused; players keep list ids in that range); every other table takes its largest
    id + 1. Lists are ordered under their parent by SEQ and playlist members by TRACKNO: an
    insert at a position first moves the rows at that position or later one place on. Hot cue
    bank list entries are slots and never move.  */
#include <cstdint>

#include "cellar/engine/edb_proc.h"

namespace cellar::proc
{
/** The highest playlist id the device keeps. */
constexpr int32_t DEVICE_PLAYLIST_ID_LIMIT = 16383;

/** The lowest playlist id from 1 to the limit that no row has; 0 when all are taken (a step
    of a body: a failure stays pending). */
int32_t devLowestFreePlaylistId (edb_ProcFrame* frame);

int32_t devAddPlaylist (edb_ProcFrame* frame, int32_t seq, const uint8_t* name, int32_t imageId,
                        uint8_t attribute, int32_t parentId);
int16_t devAddTrackToPlaylist (edb_ProcFrame* frame, int32_t playlistId, int32_t contentId, int32_t trackNo);
}
