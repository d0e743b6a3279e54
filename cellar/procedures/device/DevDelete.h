#pragma once
/*  DevDelete.h: the device database's delete bodies that other bodies run as steps (in the
    caller's frame and transaction).

    Side rows (genre, artist, album, image, label, key) are shared by every row that refers to
    them and go only when nothing refers to them any more; a side row that is already gone is
    nothing to remove (0), so a dangling id never blocks removing or changing the rows that
    point at it. Answers without a failure: 0 removed (or gone already); -1 kept, or id 0. The
    genre delete answers 0 in every case.  */
#include <cstdint>

#include "cellar/engine/edb_proc.h"

namespace cellar::proc
{
int16_t devDeleteGenre (edb_ProcFrame* frame, int32_t id);
int16_t devDeleteArtist (edb_ProcFrame* frame, int32_t id);
int16_t devDeleteAlbum (edb_ProcFrame* frame, int32_t id);
int16_t devDeleteImage (edb_ProcFrame* frame, int32_t id);
int16_t devDeleteLabel (edb_ProcFrame* frame, int32_t id);
int16_t devDeleteKey (edb_ProcFrame* frame, int32_t id);
/** Removes a history list and its entries. */
int16_t devDeleteHistory (edb_ProcFrame* frame, int32_t id);
/** Removes the entries at trackNo of a playlist and closes the gap. */
int16_t devDeleteTrackFromPlaylist (edb_ProcFrame* frame, int32_t playlistId, int32_t trackNo);
}
