/*
 * Edits a cue list's entries in place and keeps its count, total length and links in step with
 * them. Memory cues are matched by in and out times converted to milliseconds, so one point stored
 * in different time units counts as one cue; new ones go to the front of the room. Hot cues are
 * matched by number and appended at the end. Each successful change ends with recomputeLengths,
 * and memory inserts and removals also relink the whole chain first.
 */
#include "analysis/files/CueList.h"

#include "analysis/files/AnalyzeResult.h"

#include <algorithm>

namespace analyzer
{
namespace
{
// An in time in milliseconds: ticks of unit per second, rounded up; 0 for a unit of 0.
uint64_t inMilliseconds (uint16_t unit, uint32_t t) noexcept
{
    if (unit == 1000) return t;
    if (unit == 0) return 0;
    // Rounds up, widened to 64 bits so t times 1000 cannot wrap: unit 75, t 1 gives (1000 + 74) /
    // 75 = 14.
    return (uint64_t (t) * 1000u + unit - 1) / unit;
}

// An out time (the last tick inside a loop) in milliseconds: the end of that tick, rounded
// up, less one.
uint64_t outMilliseconds (uint16_t unit, uint32_t t) noexcept
{
    if (unit == 1000) return t;
    if (unit == 0) return 0;
    // The end of tick t is tick t + 1; unit 75, t 0 gives (1000 + 74) / 75 - 1 = 13, the last
    // millisecond tick 0 reaches.
    return ((uint64_t (t) + 1) * 1000u + unit - 1) / unit - 1;
}
}

CueList CueList::makeEmpty (uint16_t kind)
{
    CueList list;
    list.kind = kind;
    // kind must be set before roomSize is asked, since it picks 3 or 14; the room is filled to
    // full size so every index below the room stays valid while size is 0.
    list.room.assign (static_cast<size_t> (list.roomSize()), CueEntry());
    return list;
}

bool CueList::isSameCueByTime (const CueEntry& entry, const CueValue& value) noexcept
{
    const auto valueUnit = static_cast<uint16_t> (value.timeUnit);
    if (inMilliseconds (entry.timeUnit, entry.inTime) != inMilliseconds (valueUnit, value.inTime))
        return false;
    // Two single-point cues match on in time alone, whatever their out times; a cue never matches
    // a loop.
    if (entry.type == 1 && value.type == 1)
        return true;
    if (entry.type == 2 && value.type == 2)
        return outMilliseconds (entry.timeUnit, entry.outTime) == outMilliseconds (valueUnit, value.outTime);
    return false;
}

void CueList::relinkMemoryEntries() noexcept
{
    const auto count = size_t (size) + extras.size();
    auto link = [count] (CueEntry& e, size_t place)
    {
        // Places count room first and then extras as one sequence: with 2 own entries and 1 extra,
        // the links are FFFF/1, 0/2 and 1/FFFF.
        e.previousIndex = place == 0 ? CueEntry::NO_INDEX : static_cast<uint16_t> (place - 1);
        e.nextIndex = place + 1 >= count ? CueEntry::NO_INDEX : static_cast<uint16_t> (place + 1);
    };
    for (size_t i = 0; i < size_t (size); ++i)
        link (room[i], i);
    for (size_t k = 0; k < extras.size(); ++k)
        link (extras[k], size_t (size) + k);
    firstIndex = count == 0 ? CueEntry::NO_INDEX : uint16_t (0);
    // The last index is capped at 0xFFFE so it can never read as NO_INDEX, even with 65536 or more
    // entries.
    lastIndex = count == 0 ? CueEntry::NO_INDEX : static_cast<uint16_t> (std::min<size_t> (count - 1, 0xFFFE));
}

int32_t CueList::setMemoryCue (const CueValue& value)
{
    for (int i = 0; i < size; ++i)
    {
        auto& e = room[size_t (i)];
        if (isSameCueByTime (e, value))
        {
            // A matched cue keeps its slot and its links, only its value changes, so no relink is
            // needed here.
            const auto prev = e.previousIndex, next = e.nextIndex;
            e = CueEntry::fromValue (value);
            // Memory entries never carry a hot cue number, whatever the value held.
            e.hotCueNumber = 0;
            e.previousIndex = prev;
            e.nextIndex = next;
            recomputeLengths();
            return 0;
        }
    }
    // Both limits are checked so a room shorter than 14 still cannot be written past its end.
    if (size >= MEMORY_ROOM || size >= int (room.size()))
        return result::CUE_LIST_FULL;

    // Shifting from the end downwards keeps newest first: each older entry moves up one slot and
    // the new cue takes slot 0.
    for (int i = size; i > 0; --i)
        room[size_t (i)] = room[size_t (i - 1)];
    room[0] = CueEntry::fromValue (value);
    room[0].hotCueNumber = 0;
    ++size;
    relinkMemoryEntries();
    recomputeLengths();
    return 0;
}

int32_t CueList::removeMemoryCue (const CueValue& value)
{
    int found = -1;
    for (int i = 0; i < size && found < 0; ++i)
        if (isSameCueByTime (room[size_t (i)], value))
            found = i;
    if (found < 0)
        return 0;

    for (int j = found; j < size - 1; ++j)
        room[size_t (j)] = room[size_t (j + 1)];
    --size;
    // The vacated last slot is blanked so slots from size onwards hold only blank entries.
    room[size_t (size)] = CueEntry();
    // Entries beyond the room (a file's 15th and later cues) are renumbered to follow the
    // shortened list, so the chain written to the file stays unbroken.
    relinkMemoryEntries();
    recomputeLengths();
    return 0;
}

int32_t CueList::addHotCue (const CueValue& value)
{
    if (value.hotCueNumber < 1 || value.hotCueNumber > 3)
        return result::BAD_ARGUMENT;
    auto entry = CueEntry::fromValue (value);
    // Hot entries are written with no previous or next link.
    entry.previousIndex = CueEntry::NO_INDEX;
    entry.nextIndex = CueEntry::NO_INDEX;

    for (int i = 0; i < size; ++i)
    {
        if (room[size_t (i)].hotCueNumber == value.hotCueNumber)
        {
            room[size_t (i)] = entry;
            recomputeLengths();
            return 0;
        }
    }
    // A new number beyond the third own entry is refused; extras are never used to hold it.
    if (size >= HOT_ROOM || size >= int (room.size()))
        return result::CUE_LIST_FULL;
    room[size_t (size)] = entry;
    ++size;
    recomputeLengths();
    return 0;
}

int32_t CueList::removeHotCue (const CueValue& value)
{
    if (value.hotCueNumber < 1 || value.hotCueNumber > 3)
        return result::BAD_ARGUMENT;
    for (int i = 0; i < size; ++i)
    {
        if (room[size_t (i)].hotCueNumber != value.hotCueNumber)
            continue;
        for (int j = i; j < size - 1; ++j)
            room[size_t (j)] = room[size_t (j + 1)];
        --size;
        if (size == 0 && ! extras.empty())
            marker = 0;
        recomputeLengths();
        return 0;
    }
    // Unlike removeMemoryCue, finding no entry with the number is an error here.
    return result::BAD_ARGUMENT;
}

std::vector<CueValue> CueList::getMemoryCues() const
{
    std::vector<CueValue> cues;
    auto index = firstIndex;
    // The walk stops at NO_INDEX, at a link pointing past the list's own entries, or after 14
    // cues, so a cyclic or damaged chain cannot run forever.
    while (index != CueEntry::NO_INDEX && index < size && cues.size() < size_t (MEMORY_ROOM))
    {
        const auto& e = room[index];
        auto v = e.toValue();
        v.hotCueNumber = 0;
        cues.push_back (v);
        index = e.nextIndex;
    }
    return cues;
}

std::vector<CueValue> CueList::getHotCues() const
{
    std::vector<CueValue> cues;
    for (int i = 0; i < size; ++i)
        if (room[size_t (i)].hotCueNumber != 0)
            cues.push_back (room[size_t (i)].toValue());
    return cues;
}

void CueList::recomputeLengths() noexcept
{
    const auto count = size_t (size) + extras.size();
    // Each entry adds its own stored total length rather than a fixed 56; the count clamps at
    // 0xFFFF and the sum, taken in 64 bits, at 0xFFFFFFFF.
    entryCount = static_cast<uint16_t> (std::min<size_t> (count, 0xFFFF));
    uint64_t total = headerLength;
    for (int i = 0; i < size; ++i)
        total += room[size_t (i)].totalLength;
    for (const auto& e : extras)
        total += e.totalLength;
    totalLength = static_cast<uint32_t> (std::min<uint64_t> (total, 0xFFFFFFFFu));
}
}
