#pragma once
#include <juce_core/juce_core.h>

#include "library/model/FilterCondition.h"
#include "library/model/RowDataTrack.h"

#include <cstdint>
#include <vector>

/*  MediatorQueriesFilters.h: the track-list filters of the browser: the category filter behind
    the genre, artist and album columns, the column filter behind the My Tag and BPM controls,
    and the related-tracks filter. A filter narrows rows the browser already holds without
    asking the database: it never copies or changes the rows, it keeps indices into its owner
    list.

    Invariants, true whenever no member is running:
    (1) matches holds ascending row indices, each below the owner list's size at the last
        recompute;
    (2) matchBits has one bit per row of the owner list at the last recompute, set exactly
        for the indices in matches.
    The owner list must not change between a recompute and the use of the matches, and the
    filter must not outlive it.

    Every narrowing or widening evaluates its condition once per row into a bit set and
    combines it with matchBits (and / or), so each step is linear in the rows. A null row
    fails every condition. One thread at a time (the owner's). */
namespace db
{
/** The shared part of the browser's filters: the model's conditions and matches, plus the
    match flags, the distinct values of a column and the My Tag and BPM condition setters. */
class BrowserTrackFilter : public TrackListFilter
{
public:
    /** tracks is the owner list, not owned; may be null (no rows). */
    explicit BrowserTrackFilter (const juce::Array<RowDataTrack*>* tracks);
    ~BrowserTrackFilter() override;

    /** Removes every condition (the matches stay until the next recompute). */
    void clearConditions() override;
    bool isActive() const override;
    /** The distinct texts of a column among the matched rows (every row when inactive), in
        collation order, each as first met; an empty text first when a row has none. Appended
        to out (callers pass an empty list). */
    virtual void getDistinctColumnValues (int columnId, juce::StringArray& out);
    /** Active: a copy of the matches; inactive: every row index. */
    void getMatchingIndices (juce::Array<int>& out) override;
    /** One flag per row of the owner list (all true when inactive); the number of rows. */
    virtual int getMatchFlags (juce::Array<bool>& out);
    /** Computes the matches again from the conditions; nothing here. */
    virtual void recompute() {}

    /** Replaces the My Tag condition by one that needs every tag of tagIds; an empty list
        changes nothing. Recomputes. */
    void setMyTagCondition (const juce::Array<int32_t>& tagIds);
    /** Puts a BPM range low..high (BPM x 100, both included) first, replacing the first
        condition when it is a BPM condition. Recomputes. */
    void setBpmRange (int32_t low, int32_t high);
    /** Removes the first My Tag condition, if any. Recomputes. */
    void removeMyTagCondition();
    /** Removes the first condition when it is a BPM condition. Recomputes. */
    void removeBpmCondition();

    /** The rows of the owner list. */
    int getNumRows() const noexcept { return tracks != nullptr ? tracks->size() : 0; }
    const juce::Array<FilterCondition>& getConditions() const noexcept { return conditions; }

protected:
    /** One bit per row of the owner list. */
    using RowBits = std::vector<uint64_t>;

    /** The rows that pass the condition. */
    RowBits evaluate (const FilterCondition& condition) const;
    /** Keeps the matched rows that pass the condition. */
    void narrow (const FilterCondition& condition);
    /** Adds the rows that pass the condition. */
    void widen (const FilterCondition& condition);
    /** Every row matches. */
    void matchAllRows();
    /** No row matches. */
    void matchNoRows();
    /** Matches every row, then narrows by each condition in order. */
    void narrowByEveryCondition();
    /** Compares two texts with the filter's collator (case-blind when there is none). */
    int compareTexts (const juce::String& a, const juce::String& b) const;

private:
    void setMatchesFromBits (RowBits bits);
    int findCondition (int columnId) const;

    RowBits matchBits;

    JUCE_DECLARE_NON_COPYABLE (BrowserTrackFilter)
};

/** The genre, artist and album columns: choosing values in one column narrows the values the
    next one offers. Albums are selected with selectValue, artists with selectValue2, genres
    with selectValue3. */
class CategoryFilterData : public BrowserTrackFilter
{
public:
    explicit CategoryFilterData (const juce::Array<RowDataTrack*>* tracks);

    /** True when any genre, artist or album is selected. */
    bool isActive() const override;
    void recompute() override;
    /** Reads the distinct genres, artists and albums of every row. */
    void loadValueLists();

    /** Selects an album that the list offers (exact text); recomputes when it was added. */
    void selectValue (const juce::String& album);
    void clearSelection();
    void selectValue2 (const juce::String& artist);
    void clearSelection2();
    void selectValue3 (const juce::String& genre);
    void clearSelection3();

    const juce::StringArray& getAllGenres() const noexcept { return allGenres; }
    const juce::StringArray& getAllArtists() const noexcept { return allArtists; }
    const juce::StringArray& getAllAlbums() const noexcept { return allAlbums; }
    const juce::StringArray& getSelectedGenres() const noexcept { return selectedGenres; }
    const juce::StringArray& getSelectedArtists() const noexcept { return selectedArtists; }
    const juce::StringArray& getSelectedAlbums() const noexcept { return selectedAlbums; }
    /** The artists and albums offered under the current selection. */
    const juce::StringArray& getArtistValues() const noexcept { return artistValues; }
    const juce::StringArray& getAlbumValues() const noexcept { return albumValues; }

private:
    void select (juce::StringArray& selection, const juce::StringArray& offered, const juce::String& text);
    void clear (juce::StringArray& selection);
    static void dropUnoffered (juce::StringArray& selection, const juce::StringArray& offered);

    juce::StringArray allGenres, allArtists, allAlbums;
    juce::StringArray selectedGenres, selectedArtists, selectedAlbums;
    juce::StringArray artistValues, albumValues;
};

/** The browser's My Tag and BPM filter controls: the rows that pass every condition. */
class ColumnFilterData : public BrowserTrackFilter
{
public:
    explicit ColumnFilterData (const juce::Array<RowDataTrack*>* tracks);
    void recompute() override;
};

/** The tracks related to a reference track: each builder appends one condition; the matches
    are computed when read. */
class RelatedTrackFilterData : public BrowserTrackFilter
{
public:
    explicit RelatedTrackFilterData (const juce::Array<RowDataTrack*>* tracks);

    void getMatchingIndices (juce::Array<int>& out) override;
    void recompute() override;

    /** Tracks with every tag (exactSet, or an empty list: the same tag list) or any of them. */
    void addMyTagCondition (const juce::Array<int32_t>& tagIds, bool exactSet);
    /** Tracks rated at least rating. */
    void addRatingCondition (int32_t rating);
    void addColorCondition (int32_t colourId);
    /** Tracks added from..to (milliseconds since 1970, both included). */
    void addDateAddedCondition (int64_t from, int64_t to);
    void addGenreCondition (const juce::String& genre);
    /** Tracks in any of the keys. */
    void addKeyCondition (const juce::StringArray& keyNames);
    /** Tracks with a BPM x 100 in low..high. */
    void addBpmRangeCondition (int32_t low, int32_t high);
};
}
