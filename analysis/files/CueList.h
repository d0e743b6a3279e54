#pragma once
#include "analysis/files/CueEntry.h"
#include "analysis/files/CueValue.h"

#include <cstdint>
#include <vector>

namespace analyzer
{
/*  CueList: one TCOB cue list of an analysis-file image, the hot cue list (kind 1, room for 3
    entries) or the memory cue list (kind 0, room for 14). Invariants, true between operations:
    (1) room.size() is the list's room (3 or 14) and size <= room.size(); room[0 .. size) are
        the list's own entries, in the order they are written to the file.
    (2) extras are the entries beyond the room, written after the list's own entries: for the
        memory list the 15th and later memory cues of a file, for the hot list the entries whose
        hot cue number is not 1 to 3 (and any numbered ones beyond the three a list can hold).
    (3) After every change entryCount == size + extras.size() and totalLength == headerLength
        plus the total lengths of all entries.
    (4) A memory list keeps its entries newest first and linked in the order they are written:
        entry i (room first, then extras) has previous index i - 1 and next index i + 1, the
        last one 0xFFFF; first and last index are 0 and entryCount - 1 (both 0xFFFF when
        empty). A reader that follows the links therefore never leaves the list.
    The hot list keeps the order in which cues were added or read, and its links as read.
    Not locked: the store holds the file's lock around every call.  */
struct CueList
{
    static constexpr uint32_t HEADER_LENGTH = 24;
    static constexpr uint16_t KIND_HOT = 1;
    static constexpr uint16_t KIND_MEMORY = 0;
    static constexpr int HOT_ROOM = 3;
    static constexpr int MEMORY_ROOM = 14;

    uint32_t headerLength = HEADER_LENGTH;
    uint32_t totalLength = HEADER_LENGTH;
    uint16_t fixed12 = 0;
    uint16_t kind = KIND_MEMORY;
    uint16_t marker = 0;
    uint16_t entryCount = 0;
    uint16_t firstIndex = CueEntry::NO_INDEX;
    uint16_t lastIndex = CueEntry::NO_INDEX;

    std::vector<CueEntry> room;
    int size = 0;
    std::vector<CueEntry> extras;

    /** An empty list of the kind with its room of blank entries. */
    static CueList makeEmpty (uint16_t kind);

    /** The list's room for its own entries: 3 for the hot list, 14 for the memory list. */
    int roomSize() const noexcept { return kind == KIND_HOT ? HOT_ROOM : MEMORY_ROOM; }

    /** True when entry and value are the same memory cue: equal in times in milliseconds and
        both single-point cues, or both loops with equal out times. */
    static bool isSameCueByTime (const CueEntry& entry, const CueValue& value) noexcept;

    /** Replaces the memory cue that is the same by time, or inserts value as the newest cue.
        0; -11 when the value is new and the list already holds 14 entries (nothing changes). */
    int32_t setMemoryCue (const CueValue& value);

    /** Removes the memory cue that is the same by time; 0 also when there is none. */
    int32_t removeMemoryCue (const CueValue& value);

    /** Replaces the hot cue of the same number or appends value. -2 for a number outside 1 to
        3; -11 when the cue is new and the list holds 3 entries. */
    int32_t addHotCue (const CueValue& value);

    /** Removes the hot cue with value's number. -2 for a number outside 1 to 3 or none found. */
    int32_t removeHotCue (const CueValue& value);

    /** The memory cues in link order from the first index, at most 14, never past the list's
        own entries. */
    std::vector<CueValue> getMemoryCues() const;

    /** The list's own entries that carry a hot cue number, in list order. */
    std::vector<CueValue> getHotCues() const;

    /** Sets entryCount and totalLength from the entries held (invariant 3). */
    void recomputeLengths() noexcept;

    /** Renumbers the links of a memory list in written order and sets the first and last
        index (invariant 4). */
    void relinkMemoryEntries() noexcept;
};
}
