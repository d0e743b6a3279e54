#pragma once
/*  MstDelete.h: bodies of the library's delete procedures that other bodies run as steps.

    Side rows (genre, artist, album, label, key, image) are shared by every row that refers to
    them and removed only when nothing refers to them any more: a delete of one that is still
    in use, or of id 0, declines (-1, nothing written, no failure). A side row that is already
    gone is nothing to remove: the delete succeeds, so a dangling id never blocks deleting or
    re-tagging the rows that point at it.  */
#include <cstdint>

#include "cellar/engine/edb_proc.h"

namespace cellar::proc
{
int16_t mstDeleteGenre (edb_ProcFrame* frame, int32_t id);
int16_t mstDeleteArtist (edb_ProcFrame* frame, int32_t id);
int16_t mstDeleteLabel (edb_ProcFrame* frame, int32_t id);
int16_t mstDeleteKey (edb_ProcFrame* frame, int32_t id);
int16_t mstDeleteAlbum (edb_ProcFrame* frame, int32_t id);
int32_t mstDeleteImage (edb_ProcFrame* frame, int32_t id);
int16_t mstDeleteCue (edb_ProcFrame* frame, int32_t id);
int16_t mstDeleteTrackFromPlaylist (edb_ProcFrame* frame, int32_t playlistId, int32_t trackNo);
int16_t mstDeleteEntryFromSongTagList (edb_ProcFrame* frame, int16_t trackNo);
}
