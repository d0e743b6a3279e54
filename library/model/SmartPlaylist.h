#pragma once
#include <juce_core/juce_core.h>

#include <unicode/unistr.h>

#include <cstdint>

namespace db
{
class RowDataTrack;

/** One condition of a smart playlist. Operators: 1 equal, 2 not equal, 3 greater, 4 less,
    5 within left..right, 6 in the last, 7 not in the last, 8 contains, 9 does not contain,
    10 starts with, 11 ends with. */
struct SmartCondition
{
    int32_t op = 0;
    icu::UnicodeString text;
    int32_t left = 0;
    int32_t right = 0;
    int32_t property = -1;
};

/*  A smart playlist's conditions, read from "smartlist.xml" (written by the smart-playlist
    editor) for one evaluation and dropped after it. Nothing is cached between evaluations. The
    file is outside input: it is parsed with SafeXmlReader, and any fault makes the playlist
    empty. Any thread; the collation matches take their own lock.  */
class SmartPlaylist
{
public:
    /** The conditions file: "smartlist.xml" in the application data folder. */
    static juce::File getConditionsFile();

    /** Fills this playlist with the conditions of the NODE whose "Id" is listId in the
        conditions file. False for a missing file, a malformed document, no such NODE or no valid
        condition. */
    bool load (int32_t listId);
    bool loadFrom (const juce::File& file, int32_t listId);

    /** Tests the conditions in order (all of them for logical operator 1, one for 2). */
    bool matches (const RowDataTrack& track) const;

    void clear() { conditions.clear(); logicalOperator = 1; }
    int getNumConditions() const noexcept { return conditions.size(); }

    int32_t logicalOperator = 1;
    juce::OwnedArray<SmartCondition> conditions;
};

/** Appends copies of the collection's tracks that match the smart playlist listId, their order
    fields numbered from 1 on. @returns the size of rows afterwards (0 when nothing was loaded). */
int evaluateSmartPlaylistRows (int32_t listId, const juce::Array<RowDataTrack*>* collection,
                               juce::OwnedArray<RowDataTrack>& rows, const juce::File& conditionsFile = SmartPlaylist::getConditionsFile());

/** Appends the content IDs of the matching tracks. @returns the size of ids afterwards. */
int evaluateSmartPlaylistIds (int32_t listId, const juce::Array<RowDataTrack*>* collection, juce::Array<int32_t>& ids,
                              const juce::File& conditionsFile = SmartPlaylist::getConditionsFile());

/** Local days since 1970-01-01 of a "yyyy-mm-dd" text (any separators); 0 for another length. */
int64_t dayNumberOfDateText (const juce::String& text);
/** Today's day number minus (n - 1); today for n of 0 or less. */
int64_t dayNumberDaysAgo (int n);
/** The day number of the last day of the month before the month n - 1 months back. */
int64_t dayNumberMonthsAgo (int n);
}
