/*
 * Implements the orders declared beside it: a name compare that ignores leading punctuation and
 * case, tie-broken orders for lists, history tallies and related-track candidates, and sorted
 * insertion for settings and category rows. NumberedList stamps each add or recount with a rising
 * counter, so its sort puts the most counted entries first and, among equal counts, the one
 * touched last.
 */
#include "library/model/Comparators.h"

#include <algorithm>

namespace db
{
namespace
{
/** The text after its leading characters that are neither letters nor digits. */
juce::String withoutLeadingPunctuation (const juce::String& s)
{
    auto p = s.getCharPointer();
    // Stops at the first letter or digit, so "(The End" is compared as "The End"; a text such as
    // "--" becomes empty here, yet compare still treats it as non-empty.
    while (! p.isEmpty() && ! juce::CharacterFunctions::isLetterOrDigit (*p))
        ++p;
    return juce::String (p);
}
}

int comparatorString::compare (const juce::String& first, const juce::String& second, int callDirection) const
{
    // Empty texts are ordered before any direction is applied, so they stay last in both
    // directions.
    if (first.isEmpty() && second.isEmpty())
        return 0;
    if (first.isEmpty())
        return 1;
    if (second.isEmpty())
        return -1;
    const int order = withoutLeadingPunctuation (first).compareIgnoreCase (withoutLeadingPunctuation (second));
    // Call direction 0 uses the direction given at construction, -1 forces descending and any
    // other value ascending. Example: "apple" against "(Zoo" gives a negative order; with sign -1
    // it becomes positive, so "(Zoo" goes first.
    const int factor = callDirection == 0 ? sign : (callDirection == -1 ? -1 : 1);
    return order * factor;
}

int compareListsByCreationTime (const ListDataPlaylist& a, const ListDataPlaylist& b) noexcept
{
    if (a.creationTime != b.creationTime)
        return a.creationTime < b.creationTime ? -1 : 1;
    // Equal times fall back to IDs read as unsigned, so ID -1 (4294967295) goes after ID 5; equal
    // IDs give -1 rather than 0.
    return (uint32_t) a.id > (uint32_t) b.id ? 1 : -1;
}

void NumberedList::addEntry (int32_t trackId)
{
    // The counter is bumped before use, so the first stamp is 1 and each add or recount gets a
    // larger stamp than all before it. Adding a track ID already present makes a second entry, and
    // indexOf finds the first.
    ++counter;
    entries.push_back ({ trackId, 1, counter });
}

void NumberedList::renumberEntry (int index)
{
    // An out-of-range index leaves the counter untouched as well.
    if (index < 0 || index >= (int) entries.size())
        return;
    ++counter;
    entries[(size_t) index].count += 1;
    entries[(size_t) index].stamp = counter;
}

int32_t NumberedList::getIdAt (int index) const noexcept
{
    return index >= 0 && index < (int) entries.size() ? entries[(size_t) index].trackId : 0;
}

int NumberedList::indexOf (int32_t trackId) const noexcept
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].trackId == trackId)
            return (int) i;
    return -1;
}

void NumberedList::sort()
{
    // stable_sort keeps entries that compare equal in their current order.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b) { return compareHistoryEntries (a, b) < 0; });
}

int compareHistoryEntries (const NumberedList::Entry& a, const NumberedList::Entry& b) noexcept
{
    if (a.count != b.count)
        return a.count > b.count ? -1 : 1;
    if (a.stamp != b.stamp)
        return (int64_t) a.stamp > (int64_t) b.stamp ? -1 : 1;
    return 0;
}

int compareRelatedCandidates (const RelatedCandidate& a, const RelatedCandidate& b) noexcept
{
    if (a.bpmDifference != b.bpmDifference)
        return a.bpmDifference < b.bpmDifference ? -1 : 1;
    if (a.keyRelation != b.keyRelation)
        return a.keyRelation < b.keyRelation ? -1 : 1;
    if (a.rating != b.rating)
        return b.rating < a.rating ? -1 : 1;
    if (a.age != b.age)
        return a.age < b.age ? -1 : 1;
    // Equal content IDs return 1, so no two candidates compare as equal.
    return a.contentId < b.contentId ? -1 : 1;
}

void RelatedCandidateList::addCandidate (int32_t index, uint32_t contentId, int32_t bpmDifference, int32_t keyRelation,
                                         int32_t rating, int64_t age)
{
    candidates.add (new RelatedCandidate { index, contentId, bpmDifference, keyRelation, rating, age });
}

void RelatedCandidateList::sort()
{
    struct Order
    {
        static int compareElements (const RelatedCandidate* a, const RelatedCandidate* b) noexcept
        {
            return compareRelatedCandidates (*a, *b);
        }
    };
    Order order;
    // Passing true keeps equivalent candidates in their added order.
    candidates.sort (order, true);
}

int SettingRecordArray::addSorted (const SettingRecord& record)
{
    comparatorCategory order;
    return juce::Array<SettingRecord>::addSorted (order, record);
}

int CategoryRowArray::addSortedByName (const ListDataCategory& row)
{
    comparatorCategoryName order (1);
    return juce::Array<ListDataCategory>::addSorted (order, row);
}
}
