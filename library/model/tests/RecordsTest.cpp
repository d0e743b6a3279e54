// Comparators and tallies, filter conditions and editable-metadata records.
#include "library/model/Comparators.h"
#include "library/model/EditableMetadataRecord.h"
#include "library/model/FilterCondition.h"
#include "library/model/RowDataTrack.h"

#include <gtest/gtest.h>

#include <unicode/coll.h>

using namespace db;

// Names that begin with a quote or a parenthesis sort by the letters after it, and case is
// ignored, so \"Alpha and ALPHA compare equal; an empty name sorts after all others.
TEST (Comparators, NamesSkipLeadingPunctuationAndEmptyGoesLast)
{
    CategoryRowArray rows;
    for (const char* name : { "beta", "", "\"Alpha", "ALPHA", "(gamma" })
        rows.addSortedByName (ListDataCategory (30, name, 0, 0, 0));
    juce::StringArray order;
    for (const auto& r : rows)
        order.add (r.getName());
    EXPECT_EQ (order, juce::StringArray ({ "\"Alpha", "ALPHA", "beta", "(gamma", "" }));   // equals keep insertion order

    // Direction -1 flips only the order between non-empty texts; an empty string still compares as
    // larger.
    const comparatorString descending (-1);
    EXPECT_GT (descending.compareElements ("a", "b"), 0);
    EXPECT_GT (descending.compareElements ("", "b"), 0);        // empty still last
    EXPECT_LT (descending.compareElements ("b", ""), 0);
    EXPECT_EQ (descending.compareElements ("", ""), 0);
}

TEST (Comparators, SettingsHistoriesAndCandidates)
{
    SettingRecordArray settings;
    // addSorted orders by the third value, the order field, and returns the insertion index: 200
    // and 3 sort as 3, 200, and the second 3 goes to index 1, giving the IDs 2, 3, 1.
    settings.addSorted ({ 1, 4, 200, 0, "a" });
    settings.addSorted ({ 2, 5, 3, 0, "b" });
    EXPECT_EQ (settings.addSorted ({ 3, 6, 3, 0, "c" }), 1);   // after the equal one
    EXPECT_EQ (settings[0].id, 2);
    EXPECT_EQ (settings[2].order, 200);

    // Lists sort by creationTime and, for equal times, by ID; the comparator never returns 0, even
    // for the same object.
    ListDataPlaylist older (9, "a"), newer (3, "b"), sameTime (4, "c");
    older.creationTime = 100;
    newer.creationTime = 200;
    sameTime.creationTime = 100;
    EXPECT_LT (compareListsByCreationTime (older, newer), 0);
    EXPECT_GT (compareListsByCreationTime (older, sameTime), 0);   // equal times: larger ID after
    EXPECT_NE (compareListsByCreationTime (older, older), 0);

    // Equal candidates compare as 1, not 0, and a different contentId is enough to order two
    // otherwise equal candidates.
    RelatedCandidate a { 0, 10, 50, 0, 3, 1000 }, b = a, c = a;
    b.contentId = 11;
    EXPECT_LT (compareRelatedCandidates (a, b), 0);
    EXPECT_EQ (compareRelatedCandidates (a, a), 1);
    c.rating = 5;
    EXPECT_GT (compareRelatedCandidates (a, c), 0);               // higher rating first
    c = a;
    // A keyRelation of 2 in c puts a before c.
    c.keyRelation = 2;
    EXPECT_LT (compareRelatedCandidates (a, c), 0);
    c = a;
    // c has the lower rating but a different tempo difference, and it still comes before a.
    c.bpmDifference = 10;
    c.rating = 0;
    EXPECT_GT (compareRelatedCandidates (a, c), 0);               // tempo decides first

    // Each addEntry, and each renumberEntry within range, takes the next stamp. Index 7 is out of
    // range and takes none, so 8 gets the stamp of the fourth counted step. renumberEntry counts
    // an entry again, which gives 5 and 8 a count of 2.
    NumberedList tally;
    tally.addEntry (5);
    tally.addEntry (6);
    tally.renumberEntry (7);   // past the end: the counter does not move
    tally.renumberEntry (0);
    tally.addEntry (8);
    EXPECT_EQ (tally[2].stamp, 4u);
    tally.renumberEntry (2);
    // sort puts higher counts first and, among equal counts, the later stamp first; getIdAt past
    // the three entries gives 0.
    tally.sort();
    EXPECT_EQ (tally.getIdAt (0), 8);   // count 2, stamp 5
    EXPECT_EQ (tally.getIdAt (1), 5);   // count 2, stamp 3
    EXPECT_EQ (tally.getIdAt (2), 6);
    EXPECT_EQ (tally.getIdAt (3), 0);
    EXPECT_EQ (tally.indexOf (6), 2);
    EXPECT_EQ (tally.indexOf (99), -1);
}

// equals accepts any type with kind, inTime and outTime. Kind 101 never compares equal, different
// kinds never do, and for kind 4 the out time counts too.
TEST (Comparators, CueIdentity)
{
    struct Cue { int32_t kind; uint32_t inTime; uint32_t outTime; };
    EXPECT_TRUE (db::CueRecord::equals (Cue { 0, 100, 0 }, Cue { 0, 100, 0 }));
    EXPECT_FALSE (db::CueRecord::equals (Cue { 101, 100, 0 }, Cue { 101, 100, 0 }));
    EXPECT_FALSE (db::CueRecord::equals (Cue { 1, 100, 0 }, Cue { 2, 100, 0 }));
    EXPECT_FALSE (db::CueRecord::equals (Cue { 4, 100, 200 }, Cue { 4, 100, 300 }));
}

// Checks one track against text, number, colour, tag and date conditions built with the different
// FilterCondition constructors.
TEST (Filters, ConditionsAndValues)
{
    RowDataTrack t;
    t.bpm = 12800;
    t.genre.setName ("House");
    t.rating = 3;
    t.colour.id = 2;
    t.dateAdded = "2020-06-01";
    t.myTagIds.addArray ({ 4, 6 });

    // Exact duplicate values are dropped, and the non-exact test ignores case, so the genre House
    // matches house.
    FilterCondition texts (column::GENRE, juce::StringArray ({ "house", "house", "Techno" }), false);
    EXPECT_EQ (texts.values.size(), 2);
    EXPECT_TRUE (texts.matches (t));
    EXPECT_FALSE (FilterCondition (column::GENRE, juce::String ("house"), true).matches (t));   // exact

    // WITHIN includes both ends: 12800 matches as the upper bound and as the lower bound.
    EXPECT_TRUE (FilterCondition (column::BPM, 12000, FilterValue::WITHIN, 12800, true).matches (t));
    EXPECT_TRUE (FilterCondition (column::BPM, 12800, FilterValue::WITHIN, 13000, true).matches (t));
    EXPECT_FALSE (FilterCondition (column::BPM, 12801, FilterValue::GREATER_OR_EQUAL, 0, true).matches (t));
    EXPECT_TRUE (FilterCondition (column::RATING, 3, FilterValue::EQUAL, 0, true).matches (t));
    EXPECT_TRUE (FilterCondition (column::COLOR, 1, FilterValue::NOT_EQUAL, 0, true).matches (t));
    EXPECT_FALSE (FilterCondition (column::COLOR, 2, FilterValue::LESS, 0, true).matches (t));

    // CONTAINS_IDS matches when the lists share any ID, here 6; EQUAL needs the same list.
    const juce::Array<int32_t> any ({ 9, 6 });
    EXPECT_TRUE (FilterCondition (column::MY_TAG_IDS, any, FilterValue::CONTAINS_IDS).matches (t));
    EXPECT_FALSE (FilterCondition (column::MY_TAG_IDS, any, FilterValue::EQUAL).matches (t));
    EXPECT_TRUE (FilterCondition (column::MY_TAG_IDS, juce::Array<int32_t> ({ 4, 6 }), FilterValue::EQUAL).matches (t));
    FilterCondition ids (column::MY_TAG_IDS, any, FilterValue::CONTAINS_IDS);
    ids.addValue (FilterValue (FilterValue::CONTAINS_IDS, juce::Array<int32_t> ({ 1 })));
    EXPECT_EQ (ids.values.size(), 1);   // ID lists are not compared

    // juce::Time months count from 0, so these are the first and last days of one year. Each
    // millisecond value is passed as its low 32 bits and its high 32 bits.
    const int64_t from = juce::Time (2020, 0, 1, 0, 0).toMilliseconds();
    const int64_t to = juce::Time (2020, 11, 31, 0, 0).toMilliseconds();
    EXPECT_TRUE (FilterCondition (column::DATE_ADDED, (uint32_t) from, (int32_t) (from >> 32), FilterValue::WITHIN,
                                  (uint32_t) to, (int32_t) (to >> 32), true).matches (t));
    // a date value with both times 0 is a number value: column 35 has no number test
    EXPECT_FALSE (FilterCondition (column::DATE_ADDED, 0u, 0, FilterValue::GREATER, 0u, 0, true).matches (t));

    // A default-constructed condition matches no track.
    FilterCondition none;
    EXPECT_FALSE (none.matches (t));

    juce::Array<RowDataTrack*> tracks;
    RowDataTrack other;
    other.bpm = 9000;
    tracks.add (&other);
    tracks.add (&t);
    // The related filter is inactive until a condition is added. other fails the BPM range, so
    // only index 1, t, is returned, and its genre matches HOUSE ignoring case.
    RelatedFilterData related (&tracks);
    EXPECT_FALSE (related.isActive());
    related.addBpmRangeCondition (12000, 13000);
    related.addGenreCondition ("HOUSE");
    EXPECT_TRUE (related.isActive());
    juce::Array<int> hits;
    related.getMatchingIndices (hits);
    EXPECT_EQ (hits, juce::Array<int> ({ 1 }));
    EXPECT_EQ (related.getCondition (5).columnId, 0);   // past the end: an empty condition
    related.clearConditions();
    EXPECT_FALSE (related.isActive());
}

TEST (Filters, CollatedTextSet)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator (icu::Collator::createInstance (icu::Locale ("en", "US"), status));
    // Primary strength ignores case, so alpha compares equal to Alpha and is inserted after it at
    // index 1, and ALPHA is found at 0.
    collator->setStrength (icu::Collator::PRIMARY);
    CollatedTextSet set;
    set.addSorted (*collator, "beta");
    set.addSorted (*collator, "Alpha");
    EXPECT_EQ (set.addSorted (*collator, "alpha"), 1);
    EXPECT_EQ (set.indexOf (*collator, "ALPHA"), 0);
    EXPECT_EQ (set.indexOf (*collator, "gamma"), -1);
}

TEST (EditableMetadata, RecordsCopyCompareAndList)
{
    using analyzer::EditableMetadataRecord;
    // Backslashes in the path become forward slashes.
    EditableMetadataRecord a ("C:\\Music\\a.mp3");
    EXPECT_EQ (a.getFilePath(), "C:/Music/a.mp3");
    EXPECT_FALSE (a.hasChanges());
    // setText and setNumber mark their fields as changed; fields left alone stay unchanged.
    a.setText (EditableMetadataRecord::TITLE, "Song");
    a.setNumber (EditableMetadataRecord::YEAR, 2001);
    EXPECT_TRUE (a.isChanged (EditableMetadataRecord::TITLE));
    EXPECT_FALSE (a.isChanged (EditableMetadataRecord::ARTIST));

    EditableMetadataRecord b ("C:/Music/a.mp3");
    b.texts[EditableMetadataRecord::TITLE] = "Song";
    b.year = 2001;
    EXPECT_TRUE (a.equals (b));   // the changed bits are not compared

    // A picture with size 0 is copied as no data even when bytes are allocated; with a size, the
    // bytes go into a new buffer.
    a.picture.data.malloc (4);
    a.picture.size = 0;
    EditableMetadataRecord noBytes (a);
    EXPECT_EQ (noBytes.picture.data, nullptr);
    a.picture.size = 4;
    std::memcpy (a.picture.data.get(), "abcd", 4);
    EditableMetadataRecord withBytes (a);
    ASSERT_NE (withBytes.picture.data, nullptr);
    EXPECT_NE (withBytes.picture.data.get(), a.picture.data.get());
    EXPECT_EQ (std::memcmp (withBytes.picture.data.get(), "abcd", 4), 0);

    analyzer::EditableMetadataRecordList list;
    list.add (a);
    list.add (b);
    EditableMetadataRecord c ("/x.mp3");
    list.add (c);
    // removeFirstMatching goes by equals, so it removes a, the first record equal to b. That
    // leaves b, whose changed bits are clear, at index 0; a record that matches nothing leaves the
    // list as it was.
    list.removeFirstMatching (b);
    ASSERT_EQ (list.size(), 2);
    EXPECT_TRUE (list[0].isChanged (EditableMetadataRecord::TITLE) == false);   // the first equal one (a) went
    list.removeFirstMatching (EditableMetadataRecord ("/none.mp3"));
    EXPECT_EQ (list.size(), 2);
    list.removeAt (0);
    EXPECT_EQ (list[0].getFilePath(), "/x.mp3");
}
