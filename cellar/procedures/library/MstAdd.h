#pragma once
/*  MstAdd.h: bodies of the library's add and set procedures that other bodies run as steps.

    Ids. A track takes the counter CONTENTID_MAX of the property row + 1, or the largest track
    id + 1 when the counter lags behind (so the id of a deleted track is not handed out again
    while the counter is ahead); every other table takes its largest id + 1.

    Cue kinds: 0 a memory cue, 4 the one active loop of a track, 101 the cue of a hot cue bank
    list slot, anything else a hot cue of the track. A track holds at most ten cues of kinds 0
    and 4.  */
#include <cstdint>

#include "cellar/engine/edb_proc.h"

namespace cellar::proc
{
constexpr int8_t CUE_KIND_MEMORY = 0;
constexpr int8_t CUE_KIND_ACTIVE_LOOP = 4;
constexpr int8_t CUE_KIND_HOTCUE_BANK = 101;
constexpr int32_t MEMORY_CUE_LIMIT = 10;

/** The eight position columns of a cue, INMSEC to OUTMPEGABS. */
struct CuePoints
{
    int32_t values[8];
};

int32_t mstAddPlaylist (edb_ProcFrame* frame, int32_t seq, const uint8_t* name, int32_t imageId,
                        uint8_t attribute, int32_t parentId);
int16_t mstAddTrackToPlaylist (edb_ProcFrame* frame, int32_t playlistId, int32_t contentId, int32_t trackNo);
int16_t mstAddTrackToSongTagList (edb_ProcFrame* frame, int32_t contentId, int16_t trackNo);
int32_t mstSetHotCue (edb_ProcFrame* frame, int32_t listId, int32_t trackNo, int32_t contentId,
                      const CuePoints& points, int8_t kind);
int32_t mstSetMemoryCue (edb_ProcFrame* frame, int32_t contentId, const CuePoints& points, int8_t kind);
/** Turns the cue with that id into a plain memory cue. */
int32_t mstResetActiveLoop (edb_ProcFrame* frame, int32_t cueId);
}
