#pragma once
/*  ListMembers.h: writing bodies over list tables that the library and the device database
    share. Positions are explicit columns: SEQ orders the lists under one parent, TRACKNO the
    members of one playlist. An insert at a position first moves every row at that position or
    later one place on, a removal moves the later ones one place back (signed 32-bit
    comparison); rows of other parents or lists keep theirs.
    Hot cue bank list entries are slots: filling one never moves another.  */
#include <cstdint>

#include "cellar/engine/edb_proc.h"
#include "cellar/procedures/ProcCursor.h"

namespace cellar::proc
{
/** Moves the lists under parentId at position seq or later one place on (a step of a body). */
bool makeRoomAmongSiblings (edb_ProcFrame* frame, const char* table, int32_t parentId, int32_t seq);

/** Moves the lists under parentId after position seq one place back (a step of a body). */
bool closeUpSiblings (edb_ProcFrame* frame, const char* table, int32_t parentId, int32_t seq);

/** The body that adds a playlist or hot cue bank list row with the largest id + 1 (1 in an
    empty table, inserted without making room) at seq under parentId. */
int32_t addListRow (edb_ProcFrame* frame, const char* procedure, const char* table, int32_t seq,
                    const uint8_t* name, int32_t imageId, uint8_t attribute, int32_t parentId);

/** The body that puts a content row at trackNo of a playlist (DJMDSONGPLAYLIST layout). */
int16_t addPlaylistMember (edb_ProcFrame* frame, const char* procedure, const char* table,
                           int32_t playlistId, int32_t contentId, int32_t trackNo);

/** The body that removes the entries at trackNo of a playlist and moves the later ones one
    place back (also when no entry was at trackNo). */
int16_t removePlaylistMember (edb_ProcFrame* frame, const char* procedure, const char* table,
                              int32_t playlistId, int32_t trackNo);

/** The body that fills the slot trackNo of a hot cue bank list: an occupied slot only takes
    the new content (its cue stays); a free one gets the whole entry. */
int16_t fillHotCueSlot (edb_ProcFrame* frame, const char* procedure, const char* table,
                        int32_t listId, int32_t trackNo, int32_t contentId, int32_t cueId);

/** The playlist entries at trackNo of a playlist (DJMDSONGPLAYLIST layout). */
RowTest playlistEntryAt (int32_t playlistId, int32_t trackNo);

/** The hot cue bank list entries in the slot (list, trackNo). */
RowTest hotCueSlot (int32_t listId, int32_t trackNo);

/** Rows of a hot cue bank list table in the slot (list, trackNo). */
int32_t hotCueSlotRows (edb_ProcFrame* frame, const char* table, int32_t listId, int32_t trackNo);
}
