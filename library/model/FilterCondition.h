#pragma once
#include <juce_core/juce_core.h>

#include <unicode/unistr.h>

#include <cstdint>
#include <memory>

#include <unicode/coll.h>

namespace db
{
class RowDataTrack;

/** One comparison of a filter condition: a text, a number or range, a date range, or My Tag IDs. */
class FilterValue
{
public:
    enum Operator : int32_t
    {
        EQUAL = 0, NOT_EQUAL = 1, LESS = 2, GREATER = 3, LESS_OR_EQUAL = 4, GREATER_OR_EQUAL = 5, WITHIN = 6,
        CONTAINS_IDS = 7
    };

    FilterValue() = default;
    explicit FilterValue (const juce::String& t) : text (t) {}
    FilterValue (int32_t op, int32_t from, int32_t to) : op (op), numberFrom (from), numberTo (to) {}
    FilterValue (int32_t op, int64_t from, int64_t to) : op (op), timeFrom (from), timeTo (to) {}
    FilterValue (int32_t op, const juce::Array<int32_t>& idList) : op (op), ids (idList) {}

    /** Operator, text and the four numbers; the IDs are not compared. */
    bool equals (const FilterValue& other) const;

    bool matches (int column, const RowDataTrack& track, bool textCondition, bool exact) const;
    bool matchesText (int column, const RowDataTrack& track, bool exact) const;
    bool matchesNumber (int column, const RowDataTrack& track) const;
    bool matchesDate (int column, const RowDataTrack& track) const;

    int32_t op = EQUAL;
    juce::String text;
    int32_t numberFrom = 0;
    int32_t numberTo = 0;
    int64_t timeFrom = 0;
    int64_t timeTo = 0;
    juce::Array<int32_t> ids;
};

/** One condition of a track filter: a column and its values, matched all-of or any-of. */
class FilterCondition
{
public:
    enum Kind : int32_t { KIND_TEXT = 0, KIND_NUMBER = 1 };

    FilterCondition() = default;
    FilterCondition (int column, const juce::String& text, bool exact);
    FilterCondition (int column, const juce::StringArray& texts, bool exact);
    FilterCondition (int column, int32_t numberFrom, int32_t op, int32_t numberTo, bool all);
    /** Times arrive as two 32-bit halves each, low half first. */
    FilterCondition (int column, uint32_t timeFromLow, int32_t timeFromHigh, int32_t op, uint32_t timeToLow,
                     int32_t timeToHigh, bool all);
    FilterCondition (int column, const juce::Array<int32_t>& ids, int32_t op);

    /** Appends the value unless an equal value is present. */
    void addValue (const FilterValue& value);

    /** All set: every value must match; else one suffices. No values: no match. */
    bool matches (const RowDataTrack& track) const;

    int32_t columnId = 0;
    int32_t kind = KIND_TEXT;
    uint8_t exact = 0;
    uint8_t all = 0;
    juce::Array<FilterValue> values;
};

/*  The track-list filter: conditions over a shared track array (not owned) and the indices of
    the tracks that meet every condition. Message thread, or the thread that owns the array.  */
class TrackListFilter
{
public:
    explicit TrackListFilter (const juce::Array<RowDataTrack*>* tracks);
    virtual ~TrackListFilter();

    virtual void clearConditions() { conditions.clear(); }
    virtual bool isActive() const { return ! conditions.isEmpty(); }

    void addCondition (const FilterCondition& condition) { conditions.add (condition); }
    /** The condition at index, or an empty condition past the end. */
    FilterCondition getCondition (int index) const { return conditions[index]; }
    int getNumConditions() const noexcept { return conditions.size(); }

    /** Positions of the tracks that meet every condition. */
    virtual void getMatchingIndices (juce::Array<int>& out);

protected:
    const juce::Array<RowDataTrack*>* tracks;
    std::unique_ptr<icu::Collator> collator;
    juce::Array<FilterCondition> conditions;
    juce::Array<int> matches;
};

/** The related-tracks filter: starts without conditions. */
class RelatedFilterData : public TrackListFilter
{
public:
    explicit RelatedFilterData (const juce::Array<RowDataTrack*>* tracks);

    void addBpmRangeCondition (int32_t low, int32_t high);
    void addKeyCondition (const juce::StringArray& keyNames);
    void addGenreCondition (const juce::String& genre);
    void addDateAddedCondition (int64_t from, int64_t to);
    void addColorCondition (int32_t colourId);
    void addRatingCondition (int32_t rating);
    void addMyTagCondition (const juce::Array<int32_t>& ids, bool allOf);
};

/** Distinct texts in collation order (after equal elements on insertion). */
class CollatedTextSet
{
public:
    int indexOf (const icu::Collator& collator, const icu::UnicodeString& text) const;
    int addSorted (const icu::Collator& collator, const icu::UnicodeString& text);
    int size() const noexcept { return (int) texts.size(); }
    const icu::UnicodeString& operator[] (int i) const { return texts[(size_t) i]; }

private:
    std::vector<icu::UnicodeString> texts;
};

/** The empty extension record of one cue. */
struct CueOption
{
    int32_t cueId = 0;
    int32_t colour = 0;
    juce::String comment;
};
}
