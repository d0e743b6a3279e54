#pragma once
#include "library/model/ListDataCategory.h"
#include "library/model/ListDataPlaylist.h"
#include "library/model/SettingRecord.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/*  The fixed orders of the library client: settings by sequence, category rows by name,
    histories by creation time, history neighbours by count and recency, related-track
    candidates by tempo, key, rating and age. Each compare returns negative when the first goes
    first. Sorted insertion places a new element after the elements equal to it.  */
namespace db
{
/** Settings by their order byte, ascending. */
struct comparatorCategory
{
    static int compareElements (const SettingRecord& a, const SettingRecord& b) noexcept
    {
        return (int) (uint8_t) a.order - (int) (uint8_t) b.order;
    }
};

/** Names, empty texts always last; leading characters that are neither letters nor digits are
    skipped and case is ignored. Built with -1 it sorts descending. */
class comparatorString
{
public:
    explicit comparatorString (int direction) noexcept : sign (direction == -1 ? -1 : 1) {}
    int compare (const juce::String& first, const juce::String& second, int callDirection) const;
    int compareElements (const juce::String& first, const juce::String& second) const { return compare (first, second, 0); }

private:
    int sign;
};

/** Category rows by name (comparatorString with call direction 0). */
class comparatorCategoryName
{
public:
    explicit comparatorCategoryName (int direction) noexcept : names (direction) {}
    int compareElements (const ListDataCategory& a, const ListDataCategory& b) const
    {
        return names.compare (a.getName(), b.getName(), 0);
    }

private:
    comparatorString names;
};

/** Lists by creation time ascending; equal times by ID (unsigned); never 0. */
int compareListsByCreationTime (const ListDataPlaylist& a, const ListDataPlaylist& b) noexcept;

/** A tally of track IDs: how often each was counted and when last. */
class NumberedList
{
public:
    struct Entry
    {
        int32_t trackId = 0;
        uint32_t count = 0;
        uint64_t stamp = 0;
    };

    void addEntry (int32_t trackId);
    /** Counts the entry once more; an index past the end changes nothing. */
    void renumberEntry (int index);
    int32_t getIdAt (int index) const noexcept;
    /** Index of the entry of trackId, -1 when absent. */
    int indexOf (int32_t trackId) const noexcept;
    int size() const noexcept { return (int) entries.size(); }
    const Entry& operator[] (int index) const { return entries[(size_t) index]; }
    /** Sorts by compareHistoryEntries. */
    void sort();

private:
    std::vector<Entry> entries;
    uint64_t counter = 0;
};

/** Count descending, then stamp descending; 0 only when both are equal. */
int compareHistoryEntries (const NumberedList::Entry& a, const NumberedList::Entry& b) noexcept;

/** One candidate of the related-tracks ranking. */
struct RelatedCandidate
{
    int32_t index = 0;
    uint32_t contentId = 0;
    int32_t bpmDifference = 0;
    int32_t keyRelation = 3;
    int32_t rating = 0;
    int64_t age = 0;
};

/** Tempo difference, key relation ascending, rating descending, age ascending, then content
    ID; never 0 (equal content IDs give +1). */
int compareRelatedCandidates (const RelatedCandidate& a, const RelatedCandidate& b) noexcept;

class RelatedCandidateList
{
public:
    void addCandidate (int32_t index, uint32_t contentId, int32_t bpmDifference, int32_t keyRelation, int32_t rating, int64_t age);
    /** Sorts by compareRelatedCandidates. */
    void sort();
    int size() const noexcept { return candidates.size(); }
    const RelatedCandidate& operator[] (int i) const { return *candidates.getUnchecked (i); }

private:
    juce::OwnedArray<RelatedCandidate> candidates;
};

/** Settings kept in sequence order. */
class SettingRecordArray : public juce::Array<SettingRecord>
{
public:
    /** @returns the index the record was placed at. */
    int addSorted (const SettingRecord& record);
};

/** Category rows kept in ascending name order. */
class CategoryRowArray : public juce::Array<ListDataCategory>
{
public:
    /** @returns the index the row was placed at. */
    int addSortedByName (const ListDataCategory& row);
};

/** Cue identity: the same in and out times and kind, and not a hot cue bank cue (kind 101),
    which equals no cue. Works on any cue record with kind, inTime and outTime. */
struct CueRecord
{
    template <typename Cue>
    static bool equals (const Cue& a, const Cue& b) noexcept
    {
        return a.inTime == b.inTime && a.outTime == b.outTime && a.kind == b.kind && a.kind != 101;
    }
};
}
