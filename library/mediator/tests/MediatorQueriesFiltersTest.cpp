// The browser's track-list filters: category, column and related-track filters over rows held
// in memory. The fast path (one bit set per condition) is checked against a plain reference
// that narrows and widens index lists one row at a time.
#include <gtest/gtest.h>

#include "library/mediator/MediatorQueriesFilters.h"
#include "library/model/CollationRule.h"
#include "library/model/ListDataCommon.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using db::CategoryFilterData;
using db::ColumnFilterData;
using db::FilterCondition;
using db::FilterValue;
using db::RelatedTrackFilterData;
using db::RowDataTrack;

namespace
{
// Plain inputs for one row. Rows turns each one into a RowDataTrack. An empty text stands for an
// empty genre, album or date, and a dateAdded that is not a date shows how unreadable dates
// behave.
struct Fields
{
    const char* genre;
    const char* artist;
    const char* album;
    const char* key;
    int32_t bpm;
    uint8_t rating;
    int32_t colour;
    std::vector<int32_t> tags;
    const char* dateAdded;
};

// Owns the RowDataTrack objects in owned and gives filters the non-owning view array in the same
// order, so filter index i is entry i of the Fields vector. A Rows must outlive every filter built
// on get(), because the filters keep that pointer.
class Rows
{
public:
    explicit Rows (const std::vector<Fields>& fieldRows)
    {
        for (const auto& s : fieldRows)
        {
            auto* row = owned.add (new RowDataTrack());
            // The id is the array size after the add, so ids start at 1 while indices start at 0:
            // the first row gets id 1 and index 0. Every check in this file compares indices, not
            // ids.
            row->id = owned.size();
            row->genre.setName (juce::String::fromUTF8 (s.genre));
            row->artist.setName (juce::String::fromUTF8 (s.artist));
            row->album.setName (juce::String::fromUTF8 (s.album));
            row->key.setName (juce::String::fromUTF8 (s.key));
            row->bpm = s.bpm;
            row->rating = s.rating;
            row->colour.id = s.colour;
            for (auto t : s.tags)
                row->myTagIds.add (t);
            row->dateAdded = juce::String::fromUTF8 (s.dateAdded);
            // Only view is handed out; owned frees the rows when Rows is destroyed.
            view.add (row);
        }
    }

    const juce::Array<RowDataTrack*>* get() const { return &view; }
    const RowDataTrack& operator[] (int i) const { return *view[i]; }
    int size() const { return view.size(); }

private:
    juce::OwnedArray<RowDataTrack> owned;
    juce::Array<RowDataTrack*> view;
};

// Eight rows, each covering an edge case. "House"/"house" and "Bob"/"bob" differ only in case, and
// row 6 has an accented genre. Row 4 has an empty genre, row 5 an empty album, row 3 no tags and
// an empty date. Rows 0 and 4 hold tags {3, 5} and {5, 3}, the same ids in another order. Row 7
// falls on a leap day.
std::vector<Fields> library()
{
    return {
        { "House", "Ann", "One", "Am", 12000, 3, 1, { 3, 5 }, "2024-01-10" },
        { "house", "Bob", "Two", "C", 12400, 5, 2, { 3 }, "2024-02-01" },
        { "Techno", "Ann", "Three", "Am", 13000, 1, 1, { 5 }, "2024-03-15" },
        { "Techno", "Cid", "One", "Fm", 13500, 0, 0, {}, "" },
        { "", "bob", "Two", "C", 9000, 4, 2, { 5, 3 }, "2023-12-31" },
        { "Disco", "Dee", "", "Am", 11800, 2, 3, { 7 }, "2024-01-10" },
        { "Électro", "Ann", "Four", "Gm", 12800, 5, 1, { 3, 5, 7 }, "bad date" },
        { "Disco", "Cid", "Three", "C", 12000, 3, 0, { 3 }, "2024-02-29" },
    };
}

// ---- the reference: one row at a time, as a reader would write it -----------------------------

std::vector<int> referenceAll (const Rows& rows, const juce::Array<FilterCondition>& conditions)
{
    // A row is kept only if every condition matches; with an empty condition list every row is
    // kept. Once ok turns false, && skips the remaining matches calls.
    std::vector<int> out;
    for (int i = 0; i < rows.size(); ++i)
    {
        bool ok = true;
        for (const auto& c : conditions)
            ok = ok && c.matches (rows[i]);
        if (ok)
            out.push_back (i);
    }
    return out;
}

void referenceNarrow (const Rows& rows, std::vector<int>& matches, const FilterCondition& c)
{
    // Walks backward so that erasing entry k does not shift the entries still to be visited.
    for (int k = (int) matches.size(); --k >= 0;)
        if (! c.matches (rows[matches[(size_t) k]]))
            matches.erase (matches.begin() + k);
}

// Adds each row that is not yet listed and matches c. Each insert goes at upper_bound, so matches
// stays in ascending order and compares directly with the filter's sorted indices.
void referenceWiden (const Rows& rows, std::vector<int>& matches, const FilterCondition& c)
{
    for (int i = 0; i < rows.size(); ++i)
        if (std::find (matches.begin(), matches.end(), i) == matches.end() && c.matches (rows[i]))
            matches.insert (std::upper_bound (matches.begin(), matches.end(), i), i);
}

/** The distinct texts (primary collation, first form met) of the rows at indices. */
juce::StringArray referenceDistinct (const Rows& rows, const std::vector<int>& indices, int columnId)
{
    // Primary strength makes case and accents compare equal, so "House" and "house" become one
    // value, kept in the form met first in index order.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> coll (icu::Collator::createInstance (icu::Locale ("en_US"), status));
    coll->setStrength (icu::Collator::PRIMARY);
    juce::StringArray out;
    for (int i : indices)
    {
        const auto& text = rows[i].getStringField (columnId);
        bool found = false;
        for (const auto& v : out)
        {
            UErrorCode s = U_ZERO_ERROR;
            found = found || coll->compare (db::icuStringFromJuce (v), db::icuStringFromJuce (text), s) == UCOL_EQUAL;
        }
        // An empty text is never offered, so selecting an empty album or artist is always pruned
        // below. The genre selection is not checked against offered values.
        if (! found && text.isNotEmpty())
            out.add (text);
    }
    return out;
}

// The three selections in the order they are applied: genres, then artists, then albums. It is
// passed to referenceCategory by value so that function can prune its copy.
struct CategoryChoice
{
    juce::StringArray genres, artists, albums;
};

// Genres widen from an empty list. Artists are pruned to those offered by the genre matches, then
// widen (no genre) or narrow. Albums are treated the same way. For { {}, {"Ann"}, {"One"} }: Ann
// widens to rows 0, 2, 6, which offer albums One, Three and Four, and One narrows to row 0.
std::vector<int> referenceCategory (const Rows& rows, CategoryChoice choice)
{
    std::vector<int> matches, everyRow;
    for (int i = 0; i < rows.size(); ++i)
        everyRow.push_back (i);
    // count starts at the row count so the artist step runs when no genre is chosen. It becomes 0
    // only when a step leaves no match, and then the later steps are skipped and matches stays
    // empty.
    size_t count = (size_t) rows.size();
    if (! choice.genres.isEmpty())
    {
        referenceWiden (rows, matches, FilterCondition (db::column::GENRE, choice.genres, false));
        count = matches.size();
    }
    // Artists are offered from the genre's matches, or from every row when no genre is chosen. For
    // {Techno} with {Bob}: rows 2 and 3 offer Ann and Cid, so Bob is pruned and the result stays
    // {2, 3}.
    const auto artistsOffered = referenceDistinct (rows, choice.genres.isEmpty() ? everyRow : matches, db::column::ARTIST);
    for (int i = choice.artists.size(); --i >= 0;)
        if (! artistsOffered.contains (choice.artists[i]))
            choice.artists.remove (i);
    if (! choice.artists.isEmpty() && count != 0)
    {
        const FilterCondition c (db::column::ARTIST, choice.artists, false);
        if (choice.genres.isEmpty())
            referenceWiden (rows, matches, c);
        else
            referenceNarrow (rows, matches, c);
        count = matches.size();
    }
    // Uses the pruned artist list, so an artist that was never offered does not count as
    // narrowing.
    const bool narrowed = ! choice.genres.isEmpty() || ! choice.artists.isEmpty();
    const auto albumsOffered = referenceDistinct (rows, narrowed ? matches : everyRow, db::column::ALBUM);
    for (int i = choice.albums.size(); --i >= 0;)
        if (! albumsOffered.contains (choice.albums[i]))
            choice.albums.remove (i);
    if (! choice.albums.isEmpty() && count != 0)
    {
        const FilterCondition c (db::column::ALBUM, choice.albums, false);
        if (narrowed)
            referenceNarrow (rows, matches, c);
        else
            referenceWiden (rows, matches, c);
    }
    // With nothing chosen, or every choice pruned away, every row passes rather than none.
    if (choice.genres.isEmpty() && choice.artists.isEmpty() && choice.albums.isEmpty())
        return everyRow;
    return matches;
}

// Converting to std::vector lets gtest compare and print the indices next to the reference
// results.
std::vector<int> toVector (const juce::Array<int>& a)
{
    return std::vector<int> (a.begin(), a.end());
}

// juce::Time takes a 0-based month, hence month - 1; the final true builds the time in local time.
// For example, (2024, 1, 10) becomes month 0, day 10 at 00:00 local.
int64_t localMidnight (int year, int month, int day)
{
    return juce::Time (year, month - 1, day, 0, 0, 0, 0, true).toMilliseconds();
}
}

// ---- fast path against the reference ----------------------------------------------------------

TEST (MediatorQueriesFilters, CategoryFilterAgreesWithTheReferenceOnEverySelection)
{
    const Rows rows (library());
    const std::vector<CategoryChoice> table = {
        {},
        { { "House" }, {}, {} },
        { {}, { "Ann" }, {} },
        { {}, {}, { "Two" } },
        { { "Techno" }, { "Ann", "Cid" }, {} },
        { { "Techno" }, { "Bob" }, {} },                      // Bob is not offered under Techno
        { { "House", "Disco" }, {}, { "Three", "One" } },
        { {}, { "Ann" }, { "One" } },
        { { juce::String::fromUTF8 ("Électro") }, { "Ann" }, { "Four" } },
        { { "" }, {}, {} },                                   // the empty genre
        { { "Disco" }, { "Dee" }, { "" } },
        { {}, { "Cid", "Dee" }, { "Three", "Two" } },
    };
    // Each case gets a fresh filter so selections never carry over. Selections go genre first,
    // then artist, then album, the order referenceCategory assumes; selecting a genre later would
    // prune artists already chosen.
    for (size_t t = 0; t < table.size(); ++t)
    {
        CategoryFilterData filter (rows.get());
        for (const auto& g : table[t].genres)
            filter.selectValue3 (g);
        for (const auto& a : table[t].artists)
            filter.selectValue2 (a);
        for (const auto& b : table[t].albums)
            filter.selectValue (b);
        juce::Array<int> got;
        filter.getMatchingIndices (got);
        EXPECT_EQ (toVector (got), referenceCategory (rows, table[t])) << "case " << t;

        // The returned count must equal the row count, and each flag must agree with whether its
        // index appears in got.
        juce::Array<bool> flags;
        ASSERT_EQ (filter.getMatchFlags (flags), rows.size());
        for (int i = 0; i < rows.size(); ++i)
            EXPECT_EQ (flags[i], got.contains (i)) << "case " << t << " row " << i;
    }
}

TEST (MediatorQueriesFilters, ColumnAndRelatedFiltersAgreeWithTheReference)
{
    const Rows rows (library());
    using Build = std::function<void (ColumnFilterData&, RelatedTrackFilterData&)>;
    // Each entry configures the column and related filters independently; their conditions need
    // not be the same.
    const std::vector<std::pair<const char*, Build>> table = {
        { "bpm range", [] (auto& c, auto& r) { c.setBpmRange (12000, 12800); r.addBpmRangeCondition (12000, 12800); } },
        { "my tags", [] (auto& c, auto& r) { c.setMyTagCondition ({ 3, 5 }); r.addMyTagCondition ({ 3, 5 }, false); } },
        { "bpm and tag", [] (auto& c, auto& r) { c.setBpmRange (11000, 13000); c.setMyTagCondition ({ 5 }); r.addRatingCondition (3); r.addColorCondition (1); } },
        { "genre and key", [] (auto& c, auto& r) { c.setMyTagCondition ({ 7 }); r.addGenreCondition ("HOUSE"); r.addKeyCondition ({ "Am", "C" }); } },
        { "dates", [] (auto& c, auto& r) { c.setBpmRange (0, 20000); r.addDateAddedCondition (localMidnight (2024, 1, 10), localMidnight (2024, 2, 29)); } },
        { "exact tags", [] (auto& c, auto& r) { c.removeBpmCondition(); r.addMyTagCondition ({ 3, 5 }, true); } },
        { "nothing passes", [] (auto& c, auto& r) { c.setBpmRange (1, 2); r.addRatingCondition (6); } },
    };
    for (const auto& [name, build] : table)
    {
        ColumnFilterData column (rows.get());
        RelatedTrackFilterData related (rows.get());
        build (column, related);
        juce::Array<int> got;
        column.getMatchingIndices (got);
        // An inactive column filter must pass every row, which is referenceAll with no conditions.
        // The "exact tags" case removes the only BPM condition and relies on this.
        EXPECT_EQ (toVector (got), column.isActive() ? referenceAll (rows, column.getConditions()) : referenceAll (rows, {}))
            << name;
        // got is reused, so this check only passes if getMatchingIndices replaces its contents
        // instead of appending.
        related.getMatchingIndices (got);
        EXPECT_EQ (toVector (got), referenceAll (rows, related.getConditions())) << name;
    }
}

TEST (MediatorQueriesFilters, FastPathAgreesOnALargeGeneratedList)
{
    std::vector<Fields> fieldRows;
    const char* genres[] = { "House", "house", "Techno", "", "Disco" };
    const char* artists[] = { "Ann", "ann", "Bob", "Cid", "" };
    const char* albums[] = { "One", "Two", "", "Three" };
    // Genre follows i % 5, artist (i / 5) % 5 and album (i / 7) % 4, so the combinations vary over
    // the 700 rows. For example, i = 7 gives "Techno", "ann", "Two". BPM spans 9000 to 13999, and
    // tags alternate between {3} (i % 3 == 0) and {3, 5}.
    for (int i = 0; i < 700; ++i)
        fieldRows.push_back ({ genres[i % 5], artists[(i / 5) % 5], albums[(i / 7) % 4], "Am", 9000 + (i * 37) % 5000,
                           (uint8_t) (i % 6), i % 4, i % 3 == 0 ? std::vector<int32_t> { 3 } : std::vector<int32_t> { 3, 5 },
                           "2024-01-01" });
    const Rows rows (fieldRows);
    CategoryFilterData category (rows.get());
    category.selectValue3 ("Techno");
    category.selectValue3 ("Disco");
    category.selectValue2 ("Ann");
    category.selectValue2 ("Cid");
    category.selectValue ("Two");
    juce::Array<int> got;
    category.getMatchingIndices (got);
    EXPECT_EQ (toVector (got), referenceCategory (rows, { { "Techno", "Disco" }, { "Ann", "Cid" }, { "Two" } }));
    // Guards against the filter and the reference agreeing only because both are empty.
    EXPECT_FALSE (got.isEmpty());

    ColumnFilterData column (rows.get());
    column.setMyTagCondition ({ 3, 5 });
    column.setBpmRange (10000, 12000);
    column.getMatchingIndices (got);
    EXPECT_EQ (toVector (got), referenceAll (rows, column.getConditions()));
    EXPECT_FALSE (got.isEmpty());
}

// ---- category values ----------------------------------------------------------------------

TEST (MediatorQueriesFilters, CategoryValuesAreCollatedWithTheFirstFormAndTheEmptyValueFirst)
{
    const Rows rows (library());
    CategoryFilterData filter (rows.get());
    // "House" and "house" are one genre, written as first met; "Électro" sorts with the Es.
    EXPECT_EQ (filter.getAllGenres(), juce::StringArray ("", "Disco", juce::String::fromUTF8 ("Électro"), "House", "Techno"));
    EXPECT_EQ (filter.getAllArtists(), juce::StringArray ({ "Ann", "Bob", "Cid", "Dee" }));

    // A selection must equal an offered form exactly; a collation-equal spelling is not accepted.
    filter.selectValue3 ("house");   // not the form offered: ignored
    EXPECT_FALSE (filter.isActive());
    filter.selectValue3 ("House");
    ASSERT_TRUE (filter.isActive());
    juce::Array<int> got;
    filter.getMatchingIndices (got);
    EXPECT_EQ (toVector (got), (std::vector<int> { 0, 1 }));   // both spellings of the genre
    // Artists are now offered only from the House rows 0 and 1.
    EXPECT_EQ (filter.getArtistValues(), juce::StringArray ({ "Ann", "Bob" }));
}

TEST (MediatorQueriesFilters, ArtistsNoLongerOfferedLeaveTheSelection)
{
    const Rows rows (library());
    CategoryFilterData filter (rows.get());
    filter.selectValue2 ("Bob");
    filter.selectValue2 ("Dee");
    EXPECT_EQ (filter.getSelectedArtists().size(), 2);
    // Selecting a genre after artists prunes the artist selection to the artists offered under
    // that genre.
    filter.selectValue3 ("Disco");
    // Only Dee and Cid play Disco: Bob is dropped.
    EXPECT_EQ (filter.getSelectedArtists(), juce::StringArray ({ "Dee" }));
    juce::Array<int> got;
    filter.getMatchingIndices (got);
    // Row 5 is the only Disco row by Dee; row 7 is Disco by Cid.
    EXPECT_EQ (toVector (got), (std::vector<int> { 5 }));
    filter.clearSelection2();
    filter.getMatchingIndices (got);
    EXPECT_EQ (toVector (got), (std::vector<int> { 5, 7 }));
    filter.clearSelection3();
    EXPECT_FALSE (filter.isActive());
    filter.getMatchingIndices (got);
    // With nothing selected, getMatchingIndices returns every row.
    EXPECT_EQ (got.size(), rows.size());
}

// ---- column conditions ----------------------------------------------------------------------

TEST (MediatorQueriesFilters, BpmRangeReplacesOnlyAFirstBpmCondition)
{
    const Rows rows (library());
    ColumnFilterData filter (rows.get());
    filter.setBpmRange (12000, 13000);
    filter.setBpmRange (11000, 12500);   // replaces the first
    ASSERT_EQ (filter.getConditions().size(), 1);
    EXPECT_EQ (filter.getConditions()[0].values[0].numberFrom, 11000);

    filter.setMyTagCondition ({ 3 });
    filter.addCondition (FilterCondition (db::column::BPM, 12000, FilterValue::GREATER_OR_EQUAL, 0, true));
    filter.removeMyTagCondition();
    // setBpmRange changes only the first BPM condition, from 11000–12500 to 0–12000. The added >=
    // 12000 condition stays, so only BPM exactly 12000 passes: rows 0 and 7. This shows the
    // range's upper bound is inclusive.
    filter.setBpmRange (0, 12000);       // the later BPM condition stays and both apply
    ASSERT_EQ (filter.getConditions().size(), 2);
    juce::Array<int> got;
    filter.getMatchingIndices (got);
    EXPECT_EQ (toVector (got), (std::vector<int> { 0, 7 }));

    filter.removeBpmCondition();
    // Each call removes the first BPM condition, so two calls remove both.
    filter.removeBpmCondition();         // the remaining one is first now
    EXPECT_FALSE (filter.isActive());
    filter.setMyTagCondition ({});       // an empty list changes nothing
    EXPECT_FALSE (filter.isActive());
}

TEST (MediatorQueriesFilters, MyTagsNeedAllForTheColumnFilterAndAnyForTheRelatedOne)
{
    const Rows rows (library());
    ColumnFilterData column (rows.get());
    column.setMyTagCondition ({ 3, 5 });
    juce::Array<int> got;
    column.getMatchingIndices (got);
    // The column filter needs every listed tag, in any order: rows 0 {3,5}, 4 {5,3} and 6 {3,5,7}.
    EXPECT_EQ (toVector (got), (std::vector<int> { 0, 4, 6 }));

    RelatedTrackFilterData any (rows.get());
    any.addMyTagCondition ({ 3, 5 }, false);
    any.getMatchingIndices (got);
    // Any one of the tags is enough. Row 3 has no tags and row 5 has only 7.
    EXPECT_EQ (toVector (got), (std::vector<int> { 0, 1, 2, 4, 6, 7 }));

    RelatedTrackFilterData exact (rows.get());
    exact.addMyTagCondition ({ 3, 5 }, true);   // the same ids in the same order
    exact.getMatchingIndices (got);
    // Row 4 has the ids in another order and row 6 has an extra id, so both fail.
    EXPECT_EQ (toVector (got), (std::vector<int> { 0 }));

    RelatedTrackFilterData none (rows.get());
    none.addMyTagCondition ({}, false);         // an empty list asks for tracks without tags
    none.getMatchingIndices (got);
    EXPECT_EQ (toVector (got), (std::vector<int> { 3 }));
}

TEST (MediatorQueriesFilters, RelatedConditionsTestTheirColumns)
{
    const Rows rows (library());
    struct Case
    {
        const char* name;
        std::function<void (RelatedTrackFilterData&)> add;
        std::vector<int> expected;
    };
    // Worked cases: ratings 5, 4 and 5 give rows 1, 4, 6. "fm" matches row 3's "Fm". BPM
    // 12000–12400 inclusive gives rows 0, 1, 7. In January only rows 0 and 5 fall inside; row 4 is
    // in December and row 6's date reads as 0. Colour 1 with rating ≥ 3 gives rows 0 and 6.
    const std::vector<Case> table = {
        { "rating at least 4", [] (auto& f) { f.addRatingCondition (4); }, { 1, 4, 6 } },
        { "colour", [] (auto& f) { f.addColorCondition (2); }, { 1, 4 } },
        { "genre, case and accents ignored", [] (auto& f) { f.addGenreCondition ("electro"); }, { 6 } },
        { "keys, any", [] (auto& f) { f.addKeyCondition ({ "fm", "Gm" }); }, { 3, 6 } },
        { "bpm", [] (auto& f) { f.addBpmRangeCondition (12000, 12400); }, { 0, 1, 7 } },
        { "date added, unreadable dates are 0", [] (auto& f) { f.addDateAddedCondition (localMidnight (2024, 1, 1), localMidnight (2024, 1, 31)); }, { 0, 5 } },
        { "two conditions", [] (auto& f) { f.addColorCondition (1); f.addRatingCondition (3); }, { 0, 6 } },
    };
    for (const auto& c : table)
    {
        RelatedTrackFilterData filter (rows.get());
        c.add (filter);
        juce::Array<int> got;
        filter.getMatchingIndices (got);
        EXPECT_EQ (toVector (got), c.expected) << c.name;
    }
}

TEST (MediatorQueriesFilters, ConditionsOutsideTheTablesFailEveryRow)
{
    const Rows rows (library());
    ColumnFilterData filter (rows.get());
    // The test calls recompute after each addCondition and before reading any results.
    filter.addCondition (FilterCondition (db::column::COLOR, 2, FilterValue::LESS, 0, true));
    filter.recompute();
    juce::Array<int> got;
    filter.getMatchingIndices (got);
    EXPECT_TRUE (got.isEmpty());

    // A text condition on a numeric column fails instead of reading a text the row lacks.
    filter.clearConditions();
    filter.addCondition (FilterCondition (db::column::BPM, juce::String ("12000"), false));
    filter.recompute();
    filter.getMatchingIndices (got);
    EXPECT_TRUE (got.isEmpty());

    filter.clearConditions();
    // A default FilterCondition carries no values and must fail each row rather than pass it.
    filter.addCondition (FilterCondition());   // no values
    filter.recompute();
    filter.getMatchingIndices (got);
    EXPECT_TRUE (got.isEmpty());
}

TEST (MediatorQueriesFilters, InactiveFiltersPassEveryRow)
{
    const Rows rows (library());
    for (int kind = 0; kind < 3; ++kind)
    {
        // All three filter kinds are exercised through the BrowserTrackFilter base.
        std::unique_ptr<db::BrowserTrackFilter> filter;
        if (kind == 0)
            filter = std::make_unique<CategoryFilterData> (rows.get());
        else if (kind == 1)
            filter = std::make_unique<ColumnFilterData> (rows.get());
        else
            filter = std::make_unique<RelatedTrackFilterData> (rows.get());
        juce::Array<bool> flags;
        EXPECT_EQ (filter->getMatchFlags (flags), rows.size());
        EXPECT_EQ (flags.size(), rows.size());
        EXPECT_FALSE (flags.contains (false));
        juce::Array<int> got;
        filter->getMatchingIndices (got);
        EXPECT_EQ (got.size(), rows.size());
    }

    // With a null row pointer the filter has zero rows, so even an active condition yields no
    // indices.
    ColumnFilterData empty (nullptr);
    juce::Array<bool> flags;
    EXPECT_EQ (empty.getMatchFlags (flags), 0);
    empty.setBpmRange (0, 100);
    juce::Array<int> got;
    empty.getMatchingIndices (got);
    EXPECT_TRUE (got.isEmpty());
}
