/*
 * Evaluates track filters. A FilterValue tests one column of a track as text, number, date or My
 * Tag IDs. A FilterCondition groups the values for one column and requires all or any of them.
 * TrackListFilter requires every condition and records the positions of the tracks that pass.
 * RelatedFilterData builds its conditions through the same constructors, and CollatedTextSet keeps
 * ICU-collated texts in sorted order.
 */
#include "library/model/FilterCondition.h"

#include "library/model/CollationRule.h"
#include "library/model/ListDataCommon.h"
#include "library/model/RowDataTrack.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace db
{
bool FilterValue::equals (const FilterValue& o) const
{
    return op == o.op && text == o.text && numberFrom == o.numberFrom && numberTo == o.numberTo && timeFrom == o.timeFrom
           && timeTo == o.timeTo;
}

bool FilterValue::matches (int column, const RowDataTrack& track, bool textCondition, bool exact) const
{
    if (textCondition)
        return matchesText (column, track, exact);
    // A non-zero time bound selects the date comparison; a value with both times 0 is compared as
    // a number.
    if (timeFrom != 0 || timeTo != 0)
        return matchesDate (column, track);
    return matchesNumber (column, track);
}

bool FilterValue::matchesText (int column, const RowDataTrack& track, bool exact) const
{
    const juce::String& value = track.getStringField (column);
    // An empty filter text matches only an empty field, and a non-empty text never matches an
    // empty field.
    if (text.isEmpty())
        return value.isEmpty();
    if (exact)
        return value == text;
    return value.isNotEmpty() && collatedEquals (icuStringFromJuce (value), icuStringFromJuce (text));
}

namespace
{
template <typename T>
bool compareByOperator (int32_t op, T value, T from, T to)
{
    switch (op)
    {
        case FilterValue::EQUAL: return value == from;
        case FilterValue::NOT_EQUAL: return value != from;
        case FilterValue::LESS: return value < from;
        case FilterValue::GREATER: return value > from;
        case FilterValue::LESS_OR_EQUAL: return value <= from;
        case FilterValue::GREATER_OR_EQUAL: return value >= from;
        // WITHIN includes both ends: from 12000 to 13000 accepts 12000, 12800 and 13000.
        case FilterValue::WITHIN: return from <= value && value <= to;
        default: return false;
    }
}
}

bool FilterValue::matchesNumber (int column, const RowDataTrack& track) const
{
    switch (column)
    {
        case column::COLOR:
            if (op == EQUAL) return track.colour.id == numberFrom;
            if (op == NOT_EQUAL) return track.colour.id != numberFrom;
            return false;
        case column::BPM: return compareByOperator<int32_t> (op, track.bpm, numberFrom, numberTo);
        case column::RATING: return compareByOperator<int32_t> (op, track.rating, numberFrom, numberTo);
        case column::MY_TAG_IDS:
            if (op == EQUAL)
                return track.myTagIds == ids;
            if (op == CONTAINS_IDS)
            {
                // A value built from an ID list has numberFrom 0, so the single-ID test runs only
                // for values built from a number or with an empty list; otherwise one shared ID is
                // enough.
                if (numberFrom != 0 || ids.isEmpty())
                    return track.myTagIds.contains (numberFrom);
                if (track.myTagIds.isEmpty())
                    return false;
                for (auto id : ids)
                    if (track.myTagIds.contains (id))
                        return true;
            }
            return false;
        default:
            return false;
    }
}

bool FilterValue::matchesDate (int column, const RowDataTrack& track) const
{
    if (column != column::DATE_ADDED && column != column::DATE_CREATED)
        return false;
    const int64_t t = parseDateYmd (track.getStringField (column)).toMilliseconds();
    return compareByOperator<int64_t> (op, t, timeFrom, timeTo);
}

FilterCondition::FilterCondition (int column, const juce::String& text, bool ex)
    : columnId (column), kind (KIND_TEXT), exact (ex ? 1 : 0)
{
    addValue (FilterValue (text));
}

FilterCondition::FilterCondition (int column, const juce::StringArray& texts, bool ex)
    : columnId (column), kind (KIND_TEXT), exact (ex ? 1 : 0)
{
    for (const auto& t : texts)
        addValue (FilterValue (t));
}

FilterCondition::FilterCondition (int column, int32_t from, int32_t op, int32_t to, bool allOf)
    : columnId (column), kind (KIND_NUMBER), all (allOf ? 1 : 0)
{
    addValue (FilterValue (op, from, to));
}

FilterCondition::FilterCondition (int column, uint32_t fromLow, int32_t fromHigh, int32_t op, uint32_t toLow,
                                  int32_t toHigh, bool allOf)
    : columnId (column), kind (KIND_NUMBER), all (allOf ? 1 : 0)
{
    // Rejoins the halves: high 1 and low 5 give 4294967301. The high half's bits pass through
    // unsigned, so a negative high half gives a negative time.
    const int64_t from = (int64_t) (((uint64_t) (uint32_t) fromHigh << 32) | fromLow);
    const int64_t to = (int64_t) (((uint64_t) (uint32_t) toHigh << 32) | toLow);
    addValue (FilterValue (op, from, to));
}

FilterCondition::FilterCondition (int column, const juce::Array<int32_t>& ids, int32_t op)
    : columnId (column), kind (KIND_NUMBER)
{
    addValue (FilterValue (op, ids));
}

void FilterCondition::addValue (const FilterValue& value)
{
    // equals ignores the ID list, so a second ID-list value with the same operator is dropped.
    for (const auto& v : values)
        if (v.equals (value))
            return;
    values.add (value);
}

bool FilterCondition::matches (const RowDataTrack& track) const
{
    const bool textCondition = kind == KIND_TEXT;
    for (const auto& v : values)
    {
        const bool hit = v.matches (columnId, track, textCondition, exact != 0);
        if (all != 0 && ! hit)
            return false;
        if (all == 0 && hit)
            return true;
    }
    // Reached when no value decided the result: all-of passes after every value matched, any-of
    // fails, and an empty value list fails either way.
    return all != 0 && ! values.isEmpty();
}

TrackListFilter::TrackListFilter (const juce::Array<RowDataTrack*>* t) : tracks (t)
{
    UErrorCode status = U_ZERO_ERROR;
    // If ICU reports a failure, the collator is dropped and stays null.
    collator.reset (icu::Collator::createInstance (icu::Locale ("en", "US"), status));
    if (U_FAILURE (status))
        collator.reset();
}

TrackListFilter::~TrackListFilter() = default;

void TrackListFilter::getMatchingIndices (juce::Array<int>& out)
{
    out.clearQuick();
    if (tracks == nullptr)
        return;
    for (int i = 0; i < tracks->size(); ++i)
    {
        const auto* track = tracks->getUnchecked (i);
        // Null entries are skipped but keep their positions in the index numbering; without
        // conditions every non-null track passes.
        if (track == nullptr)
            continue;
        bool ok = true;
        for (const auto& c : conditions)
            if (! (ok = c.matches (*track)))
                break;
        if (ok)
            out.add (i);
    }
    // The result is also kept in matches for the class and its subclasses.
    matches = out;
}

RelatedFilterData::RelatedFilterData (const juce::Array<RowDataTrack*>* t) : TrackListFilter (t)
{
    clearConditions();
}

void RelatedFilterData::addBpmRangeCondition (int32_t low, int32_t high)
{
    addCondition (FilterCondition (column::BPM, low, FilterValue::WITHIN, high, true));
}

void RelatedFilterData::addKeyCondition (const juce::StringArray& keyNames)
{
    addCondition (FilterCondition (column::KEY, keyNames, false));
}

void RelatedFilterData::addGenreCondition (const juce::String& genre)
{
    addCondition (FilterCondition (column::GENRE, genre, false));
}

void RelatedFilterData::addDateAddedCondition (int64_t from, int64_t to)
{
    // Splits each 64-bit time into low and high halves for the constructor, which rejoins them
    // unchanged.
    addCondition (FilterCondition (column::DATE_ADDED, (uint32_t) from, (int32_t) (from >> 32), FilterValue::WITHIN,
                                   (uint32_t) to, (int32_t) (to >> 32), true));
}

void RelatedFilterData::addColorCondition (int32_t colourId)
{
    addCondition (FilterCondition (column::COLOR, colourId, FilterValue::EQUAL, 0, true));
}

void RelatedFilterData::addRatingCondition (int32_t rating)
{
    addCondition (FilterCondition (column::RATING, rating, FilterValue::EQUAL, 0, true));
}

void RelatedFilterData::addMyTagCondition (const juce::Array<int32_t>& ids, bool allOf)
{
    // allOf asks for exactly the same ID list; otherwise one shared ID suffices.
    addCondition (FilterCondition (column::MY_TAG_IDS, ids, allOf ? FilterValue::EQUAL : FilterValue::CONTAINS_IDS));
}

int CollatedTextSet::indexOf (const icu::Collator& collator, const icu::UnicodeString& text) const
{
    for (size_t i = 0; i < texts.size(); ++i)
    {
        UErrorCode status = U_ZERO_ERROR;
        // The first collation-equal text wins; a failed comparison counts as no match.
        if (collator.compare (texts[i], text, status) == UCOL_EQUAL && U_SUCCESS (status))
            return (int) i;
    }
    return -1;
}

int CollatedTextSet::addSorted (const icu::Collator& collator, const icu::UnicodeString& text)
{
    // Binary search for the first text that sorts after the new one, so the new text goes after
    // its equals: inserting "b" into ["a","c"] ends with lo 1 and returns 1.
    size_t lo = 0, hi = texts.size();
    while (lo < hi)
    {
        const size_t mid = (lo + hi) / 2;
        UErrorCode status = U_ZERO_ERROR;
        if (collator.compare (text, texts[mid], status) == UCOL_LESS)
            hi = mid;
        else
            lo = mid + 1;
    }
    texts.insert (texts.begin() + (std::ptrdiff_t) lo, text);
    return (int) lo;
}
}
