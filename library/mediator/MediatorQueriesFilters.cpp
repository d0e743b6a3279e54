/*
 * Filters a borrowed array of track rows and keeps the result in two forms: a bitset with one bit
 * per row, and an ascending list of matching row indices. setMatchesFromBits rebuilds both
 * together. BrowserTrackFilter evaluates one condition into a fresh bitset, then narrows the
 * current match with it (AND) or widens it (OR); each subclass's recompute decides the order of
 * these steps. CategoryFilterData cascades genre, artist and album selections, and each level
 * offers only the values left by the levels above it. ColumnFilterData and RelatedTrackFilterData
 * AND every stored condition, and the related filter recomputes only when its indices are read.
 */
#include "library/mediator/MediatorQueriesFilters.h"

#include "library/model/CollationRule.h"
#include "library/model/ListDataCommon.h"

#include <unicode/coll.h>

namespace db
{
namespace
{
constexpr size_t BITS = 64;

size_t wordsFor (int rows) noexcept
{
    // Words needed for rows bits, rounded up: 130 rows need (130 + 63) / 64 = 3 words. A negative
    // count gives 0.
    return ((size_t) juce::jmax (0, rows) + BITS - 1) / BITS;
}

bool testBit (const std::vector<uint64_t>& bits, int index) noexcept
{
    // Index 70 is bit 6 of word 1. The caller must keep the index inside the bitset.
    return (bits[(size_t) index / BITS] >> ((size_t) index % BITS) & 1u) != 0;
}

void setBit (std::vector<uint64_t>& bits, int index) noexcept
{
    bits[(size_t) index / BITS] |= (uint64_t) 1 << ((size_t) index % BITS);
}

/** The columns a text condition compares; a text condition on any other column fails. */
bool isTextConditionColumn (int columnId) noexcept
{
    return columnId == column::ARTIST || columnId == column::ALBUM || columnId == column::GENRE || columnId == column::KEY;
}

/** The text columns a track row answers (asking a row for any other text is fatal). */
bool isTrackTextColumn (int columnId) noexcept
{
    switch (columnId)
    {
        case column::NAME: case column::ARTWORK_PATH: case column::FILE_PATH: case column::FILE_NAME:
        case column::ARTIST: case column::ALBUM: case column::GENRE: case column::REMIXER: case column::LABEL:
        case column::GROUPING: case column::ORIGINAL_ARTIST: case column::KEY: case column::COMPOSER:
        case column::ALBUM_ARTIST: case column::COMMENT: case column::DATE_ADDED: case column::MIX_NAME:
        case column::RELEASE_DATE: case column::DATE_CREATED: case column::ANALYSIS_FILE_PATH:
        case column::ZELO_MESSAGE: case column::MY_TAG_TEXT: case column::LYRICIST:
            return true;
        default:
            return false;
    }
}

// A number condition on columnId with no values yet; each caller adds its values before storing
// it.
FilterCondition numberCondition (int columnId, bool all)
{
    FilterCondition c;
    c.columnId = columnId;
    c.kind = FilterCondition::KIND_NUMBER;
    c.all = all ? 1 : 0;
    return c;
}
}

// ---- BrowserTrackFilter ------------------------------------------------------------------------

BrowserTrackFilter::BrowserTrackFilter (const juce::Array<RowDataTrack*>* t) : TrackListFilter (t)
{
    // Names that differ only in case or accents are one value.
    if (collator != nullptr)
        collator->setStrength (icu::Collator::PRIMARY);
}

BrowserTrackFilter::~BrowserTrackFilter() = default;

void BrowserTrackFilter::clearConditions()
{
    conditions.clear();
}

bool BrowserTrackFilter::isActive() const
{
    return ! conditions.isEmpty();
}

int BrowserTrackFilter::compareTexts (const juce::String& a, const juce::String& b) const
{
    // Without a collator, or when the ICU compare fails, this falls back to a case-insensitive
    // comparison. Otherwise the collator's result is mapped to -1, 0 or 1, which the binary search
    // in getDistinctColumnValues depends on.
    if (collator == nullptr)
        return a.compareIgnoreCase (b);
    UErrorCode status = U_ZERO_ERROR;
    const auto r = collator->compare (icuStringFromJuce (a), icuStringFromJuce (b), status);
    if (U_FAILURE (status))
        return a.compareIgnoreCase (b);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

BrowserTrackFilter::RowBits BrowserTrackFilter::evaluate (const FilterCondition& condition) const
{
    // Returns one bit per row, set where the row passes. A condition without values passes no row,
    // and so does a text condition on a column that isTextConditionColumn rejects.
    const int n = getNumRows();
    RowBits bits (wordsFor (n), 0);
    const bool textCondition = condition.kind == FilterCondition::KIND_TEXT;
    if (condition.values.isEmpty() || (textCondition && ! isTextConditionColumn (condition.columnId)))
        return bits;

    // A text condition's outcome depends only on the row's text: many rows share an artist,
    // album or genre, so each distinct text is compared once.
    juce::HashMap<juce::String, bool> seen;
    for (int i = 0; i < n; ++i)
    {
        const auto* row = tracks->getUnchecked (i);
        // Null rows leave their bit clear.
        if (row == nullptr)
            continue;
        bool pass = false;
        if (textCondition)
        {
            const auto& text = row->getStringField (condition.columnId);
            // The cache is keyed by the exact text, so texts the collator would call equal are
            // still matched separately.
            if (seen.contains (text))
                pass = seen[text];
            else
            {
                pass = condition.matches (*row);
                seen.set (text, pass);
            }
        }
        else
            pass = condition.matches (*row);
        if (pass)
            setBit (bits, i);
    }
    return bits;
}

void BrowserTrackFilter::setMatchesFromBits (RowBits bits)
{
    // matchBits and matches are replaced together here, so the two describe the same rows.
    matchBits = std::move (bits);
    matches.clearQuick();
    const int n = getNumRows();
    for (size_t w = 0; w < matchBits.size(); ++w)
    {
        uint64_t word = matchBits[w];
        while (word != 0)
        {
            // Walks the set bits lowest first: ctz gives the lowest bit and word & (word - 1)
            // clears it, so indices come out ascending. For example, word 0 = 0b1010 adds rows 1
            // and 3. Bits at or past the row count are ignored.
            const int bit = __builtin_ctzll (word);
            const int index = (int) (w * BITS) + bit;
            if (index < n)
                matches.add (index);
            word &= word - 1;
        }
    }
}

void BrowserTrackFilter::narrow (const FilterCondition& condition)
{
    auto pass = evaluate (condition);
    // When the row count has changed, or nothing was matched yet, the old match is taken as empty,
    // so narrowing then yields no rows.
    if (matchBits.size() != pass.size())
        matchBits.assign (pass.size(), 0);
    for (size_t w = 0; w < pass.size(); ++w)
        pass[w] &= matchBits[w];
    setMatchesFromBits (std::move (pass));
}

void BrowserTrackFilter::widen (const FilterCondition& condition)
{
    auto pass = evaluate (condition);
    // As in narrow, a size mismatch resets the old match to empty, so the result is just this
    // condition's rows.
    if (matchBits.size() != pass.size())
        matchBits.assign (pass.size(), 0);
    for (size_t w = 0; w < pass.size(); ++w)
        pass[w] |= matchBits[w];
    setMatchesFromBits (std::move (pass));
}

void BrowserTrackFilter::matchAllRows()
{
    const int n = getNumRows();
    // For 70 rows: two words of all ones, then the last is trimmed to (1 << 6) - 1, so rows 64..69
    // are set and nothing past them. With 0 rows the vector is empty and nothing is trimmed.
    RowBits bits (wordsFor (n), ~(uint64_t) 0);
    if (n % (int) BITS != 0)
        bits.back() = ((uint64_t) 1 << (n % (int) BITS)) - 1;
    setMatchesFromBits (std::move (bits));
}

void BrowserTrackFilter::matchNoRows()
{
    setMatchesFromBits (RowBits (wordsFor (getNumRows()), 0));
}

void BrowserTrackFilter::narrowByEveryCondition()
{
    // Starts from every row and intersects each stored condition in list order; with no
    // conditions, every row matches.
    matchAllRows();
    for (const auto& c : conditions)
        narrow (c);
}

void BrowserTrackFilter::getMatchingIndices (juce::Array<int>& out)
{
    out.clearQuick();
    // An inactive filter matches every row, whatever matchBits holds.
    if (isActive())
    {
        out.addArray (matches);
        return;
    }
    const int n = getNumRows();
    out.ensureStorageAllocated (n);
    for (int i = 0; i < n; ++i)
        out.add (i);
}

int BrowserTrackFilter::getMatchFlags (juce::Array<bool>& out)
{
    out.clearQuick();
    const int n = getNumRows();
    out.ensureStorageAllocated (n);
    const bool active = isActive();
    for (int i = 0; i < n; ++i)
        out.add (! active || ((size_t) i / BITS < matchBits.size() && testBit (matchBits, i)));
    return n;
}

void BrowserTrackFilter::getDistinctColumnValues (int columnId, juce::StringArray& out)
{
    // out is appended to, not cleared. Nothing is added for a null track array or for a column a
    // row cannot answer as text.
    if (tracks == nullptr || ! isTrackTextColumn (columnId))
        return;
    juce::Array<int> rows;
    getMatchingIndices (rows);

    // Sorted distinct values, each with the row it was first met in; an equal value is found
    // by binary search, which the collation order allows.
    juce::StringArray values;
    juce::Array<int> firstRows;
    bool emptySeen = false;
    for (int index : rows)
    {
        if (index < 0 || index >= tracks->size())
            continue;
        const auto* row = tracks->getUnchecked (index);
        if (row == nullptr)
            continue;
        const auto& text = row->getStringField (columnId);
        // All empty texts collapse into one empty entry, placed before the sorted values.
        if (text.isEmpty())
        {
            emptySeen = true;
            continue;
        }
        int lo = 0, hi = values.size();
        bool found = false;
        while (lo < hi)
        {
            const int mid = (lo + hi) / 2;
            const int r = compareTexts (text, values[mid]);
            if (r == 0)
            {
                found = true;
                break;
            }
            if (r < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        if (found)
            continue;
        // values stays sorted by compareTexts, so equal values keep only the first one met. With
        // the primary-strength collator, rows "beta", "Alpha", "alpha", "" give "", "Alpha",
        // "beta".
        values.insert (lo, text);
        firstRows.insert (lo, index);
    }
    if (emptySeen)
        out.add ({});
    for (int i = 0; i < values.size(); ++i)
        out.add (tracks->getUnchecked (firstRows[i])->getStringField (columnId));
}

int BrowserTrackFilter::findCondition (int columnId) const
{
    // The first condition on the column, or -1 when there is none.
    for (int i = 0; i < conditions.size(); ++i)
        if (conditions.getReference (i).columnId == columnId)
            return i;
    return -1;
}

void BrowserTrackFilter::setMyTagCondition (const juce::Array<int32_t>& tagIds)
{
    // An empty tag list leaves the existing tag condition and the match untouched.
    if (tagIds.isEmpty())
        return;
    // At most one tag condition is kept: a previous one is removed, and the new one goes last with
    // one CONTAINS_IDS value per tag.
    if (const int i = findCondition (column::MY_TAG_IDS); i >= 0)
        conditions.remove (i);
    auto c = numberCondition (column::MY_TAG_IDS, true);
    for (auto id : tagIds)
        c.addValue (FilterValue (FilterValue::CONTAINS_IDS, (int32_t) id, (int32_t) 0));
    conditions.add (c);
    recompute();
}

void BrowserTrackFilter::setBpmRange (int32_t low, int32_t high)
{
    // The BPM range is kept at position 0, so only a BPM condition at the front is recognised and
    // replaced.
    if (! conditions.isEmpty() && conditions.getReference (0).columnId == column::BPM)
        conditions.remove (0);
    auto c = numberCondition (column::BPM, false);
    c.addValue (FilterValue (FilterValue::WITHIN, low, high));
    conditions.insert (0, c);
    recompute();
}

void BrowserTrackFilter::removeMyTagCondition()
{
    if (const int i = findCondition (column::MY_TAG_IDS); i >= 0)
        conditions.remove (i);
    recompute();
}

void BrowserTrackFilter::removeBpmCondition()
{
    // Same front-only rule as setBpmRange. The match is recomputed even when nothing was removed.
    if (! conditions.isEmpty() && conditions.getReference (0).columnId == column::BPM)
        conditions.remove (0);
    recompute();
}

// ---- CategoryFilterData ------------------------------------------------------------------------

CategoryFilterData::CategoryFilterData (const juce::Array<RowDataTrack*>* t) : BrowserTrackFilter (t)
{
    // Runs before any selection exists, so the three full value lists are read from every row; the
    // artist and album offers start as those full lists.
    loadValueLists();
    artistValues = allArtists;
    albumValues = allAlbums;
}

bool CategoryFilterData::isActive() const
{
    // Active as soon as any level has a selection; the stored conditions play no part here.
    return ! selectedGenres.isEmpty() || ! selectedArtists.isEmpty() || ! selectedAlbums.isEmpty();
}

void CategoryFilterData::loadValueLists()
{
    allGenres.clearQuick();
    allArtists.clearQuick();
    allAlbums.clearQuick();
    getDistinctColumnValues (column::GENRE, allGenres);
    getDistinctColumnValues (column::ARTIST, allArtists);
    getDistinctColumnValues (column::ALBUM, allAlbums);
}

void CategoryFilterData::dropUnoffered (juce::StringArray& selection, const juce::StringArray& offered)
{
    // Runs backwards so that removing an entry does not skip the next one.
    for (int i = selection.size(); --i >= 0;)
        if (! offered.contains (selection[i]))
            selection.remove (i);
}

void CategoryFilterData::recompute()
{
    // Starting from no rows lets the first selected level widen into exactly its own matches.
    // count starts at the row count so that a level with nothing selected above it still runs.
    matchNoRows();
    int count = getNumRows();

    if (! selectedGenres.isEmpty())
    {
        widen (FilterCondition (column::GENRE, selectedGenres, false));
        count = matches.size();
    }

    // Without genres, every artist is offered; with genres, only the artists that
    // getDistinctColumnValues lists after the genre step.
    if (selectedGenres.isEmpty())
        artistValues = allArtists;
    else
    {
        artistValues.clearQuick();
        getDistinctColumnValues (column::ARTIST, artistValues);
    }
    // Selected artists no longer offered are dropped before use, so narrowing the genres can
    // unselect artists.
    dropUnoffered (selectedArtists, artistValues);

    // Skipped when the genre step left no rows, which keeps the match empty. Artists narrow the
    // genre result, or widen the empty start when no genre is selected.
    if (! selectedArtists.isEmpty() && count != 0)
    {
        const FilterCondition artists (column::ARTIST, selectedArtists, false);
        if (! selectedGenres.isEmpty())
            narrow (artists);
        else
            widen (artists);
        count = matches.size();
    }

    // Albums follow the same rule one level down: all albums are offered only when neither genres
    // nor artists are selected.
    if (selectedGenres.isEmpty() && selectedArtists.isEmpty())
        albumValues = allAlbums;
    else
    {
        albumValues.clearQuick();
        getDistinctColumnValues (column::ALBUM, albumValues);
    }
    dropUnoffered (selectedAlbums, albumValues);

    // Albums narrow whatever the levels above matched, or widen the empty start when nothing above
    // is selected.
    if (! selectedAlbums.isEmpty() && count != 0)
    {
        const FilterCondition albums (column::ALBUM, selectedAlbums, false);
        if (! selectedGenres.isEmpty() || ! selectedArtists.isEmpty())
            narrow (albums);
        else
            widen (albums);
    }
}

void CategoryFilterData::select (juce::StringArray& selection, const juce::StringArray& offered, const juce::String& text)
{
    // Accepts only a value from the level's full list that is not yet selected. An unknown or
    // duplicate value changes nothing and skips recompute.
    if (! offered.contains (text) || selection.contains (text))
        return;
    selection.add (text);
    recompute();
}

void CategoryFilterData::clear (juce::StringArray& selection)
{
    // Clearing an already empty selection skips recompute.
    if (selection.isEmpty())
        return;
    selection.clearQuick();
    recompute();
}

void CategoryFilterData::selectValue (const juce::String& album) { select (selectedAlbums, allAlbums, album); }
void CategoryFilterData::clearSelection() { clear (selectedAlbums); }
void CategoryFilterData::selectValue2 (const juce::String& artist) { select (selectedArtists, allArtists, artist); }
void CategoryFilterData::clearSelection2() { clear (selectedArtists); }
void CategoryFilterData::selectValue3 (const juce::String& genre) { select (selectedGenres, allGenres, genre); }
void CategoryFilterData::clearSelection3() { clear (selectedGenres); }

// ---- ColumnFilterData --------------------------------------------------------------------------

ColumnFilterData::ColumnFilterData (const juce::Array<RowDataTrack*>* t) : BrowserTrackFilter (t)
{
    // Starts with no conditions, so the filter is inactive and every row matches until a condition
    // is added.
    clearConditions();
}

void ColumnFilterData::recompute()
{
    narrowByEveryCondition();
}

// ---- RelatedTrackFilterData --------------------------------------------------------------------

RelatedTrackFilterData::RelatedTrackFilterData (const juce::Array<RowDataTrack*>* t) : BrowserTrackFilter (t)
{
    clearConditions();
}

void RelatedTrackFilterData::recompute()
{
    narrowByEveryCondition();
}

void RelatedTrackFilterData::getMatchingIndices (juce::Array<int>& out)
{
    // The add methods below only append and never recompute, so the match is rebuilt on each read.
    recompute();
    BrowserTrackFilter::getMatchingIndices (out);
}

void RelatedTrackFilterData::addMyTagCondition (const juce::Array<int32_t>& tagIds, bool exactSet)
{
    auto c = numberCondition (column::MY_TAG_IDS, false);
    // With an exact set, or an empty tag list, the EQUAL value is used; otherwise the CONTAINS_IDS
    // value is given the whole tag list.
    c.addValue (FilterValue (exactSet || tagIds.isEmpty() ? FilterValue::EQUAL : FilterValue::CONTAINS_IDS, tagIds));
    conditions.add (c);
}

void RelatedTrackFilterData::addRatingCondition (int32_t rating)
{
    auto c = numberCondition (column::RATING, false);
    // Tracks rated at least rating pass; the second bound is unused.
    c.addValue (FilterValue (FilterValue::GREATER_OR_EQUAL, rating, (int32_t) 0));
    conditions.add (c);
}

void RelatedTrackFilterData::addColorCondition (int32_t colourId)
{
    auto c = numberCondition (column::COLOR, false);
    // One colour value compared with EQUAL; the second bound is unused.
    c.addValue (FilterValue (FilterValue::EQUAL, colourId, (int32_t) 0));
    conditions.add (c);
}

void RelatedTrackFilterData::addDateAddedCondition (int64_t from, int64_t to)
{
    auto c = numberCondition (column::DATE_ADDED, true);
    // The date range spans from and to, unlike the 32-bit ranges elsewhere.
    c.addValue (FilterValue (FilterValue::WITHIN, from, to));
    conditions.add (c);
}

void RelatedTrackFilterData::addGenreCondition (const juce::String& genre)
{
    // A text condition on the genre column with the single given value.
    conditions.add (FilterCondition (column::GENRE, genre, false));
}

void RelatedTrackFilterData::addKeyCondition (const juce::StringArray& keyNames)
{
    // A text condition on the key column with every given key name as a value.
    conditions.add (FilterCondition (column::KEY, keyNames, false));
}

void RelatedTrackFilterData::addBpmRangeCondition (int32_t low, int32_t high)
{
    auto c = numberCondition (column::BPM, true);
    // BPM as a WITHIN range, appended like the other conditions, unlike setBpmRange, which keeps
    // its BPM condition at the front.
    c.addValue (FilterValue (FilterValue::WITHIN, low, high));
    conditions.add (c);
}
}
