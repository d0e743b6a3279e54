// Smart playlists: every property, operator and logical operator over a small collection, read
// from a "smartlist.xml" written here.
#include "library/model/RowDataTrack.h"
#include "library/model/SmartPlaylist.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// One CONDITION element: op is written as the Operator number, right defaults to empty, and unit
// is written only when it is not empty.
struct Condition
{
    const char* property;
    int op;
    juce::String left;
    juce::String right = {};
    juce::String unit = {};
};

// One playlist node and the ids it should give, in collection order; logicalOperator defaults to
// "1", and nullptr leaves the attribute out.
struct Case
{
    const char* what;
    std::vector<Condition> conditions;
    std::vector<int32_t> expected;
    const char* logicalOperator = "1";
};

// Today's date in the library's own text form, so track 1 counts as added today in the relative
// date cases.
juce::String today() { return db::formatDate (juce::Time::getCurrentTime()); }

// Three tracks with ids 1 to 3: track 1 fills every property, track 2 a few and track 3 almost
// none, so empty fields are tested too; owned holds them and collection is what the evaluators
// read.
class SmartPlaylists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* a = new db::RowDataTrack();
        a->id = 1;
        a->setName ("Night Drive");
        a->artist.setName ("Luna");
        a->album.setName ("Blue");
        a->album.albumArtist.setName ("Various");
        a->genre.setName ("House");
        a->fileName = "night.mp3";
        a->bpm = 12850;
        a->duration = 300;
        a->comment.setString ("peak time");
        a->rating = 3;
        a->year = 2019;
        a->remixer.setName ("Rex");
        a->label.setName ("Deep");
        a->originalArtist.setName ("Orig");
        a->key.setName ("Am");
        // Set to today so the "in the last" day and month conditions keep track 1 alone; track 3
        // has no date and never matches a date condition.
        a->dateAdded = today();
        a->colour.id = 2;
        a->playCount = 5;
        a->composer.setName ("Comp");
        a->mixName.setString ("Extended");
        a->releaseDate = "2019-05-01";
        a->dateCreated = "2019-04-01";
        a->myTagIds.addArray ({ 7, 9 });

        auto* b = new db::RowDataTrack();
        b->id = 2;
        b->setName (juce::String::fromUTF8 (u8"Caf\u00E9 Noir"));
        b->artist.setName ("Orbit");
        b->genre.setName ("Techno");
        b->bpm = 9000;
        b->duration = 200;
        b->rating = 5;
        b->year = 1998;
        b->dateAdded = "2000-01-01";
        // The "counter is unsigned" case relies on this reading back as 40000, above 32767.
        b->playCount = (int16_t) 40000;   // past the signed range of the 16 bits

        auto* c = new db::RowDataTrack();
        c->id = 3;
        c->setName ("Sunrise");
        c->bpm = 12000;
        // Track 3 holds tag 9 only, so it is kept when the condition excludes tag 7.
        c->myTagIds.add (9);

        // owned frees the tracks at the end of the test; collection only points at them.
        for (auto* t : { a, b, c })
        {
            owned.add (t);
            collection.add (t);
        }
    }

    juce::OwnedArray<db::RowDataTrack> owned;
    juce::Array<db::RowDataTrack*> collection;
    tvtest::TempFolder folder;
};

// Writes one NODE with its conditions; values are inserted as they stand, so they must hold no
// quote, "<" or "&".
juce::String nodeXml (int id, const Case& c)
{
    juce::String xml;
    xml << "<NODE Id=\"" << id << "\"";
    // A null operator leaves the attribute out, which the "absent operator is all" case reads as
    // all-of.
    if (c.logicalOperator != nullptr)
        xml << " LogicalOperator=\"" << c.logicalOperator << "\"";
    xml << ">";
    for (const auto& k : c.conditions)
    {
        xml << "<CONDITION PropertyName=\"" << k.property << "\" Operator=\"" << k.op << "\" ValueLeft=\""
            << k.left << "\" ValueRight=\"" << k.right << "\"";
        if (k.unit.isNotEmpty())
            xml << " ValueUnit=\"" << k.unit << "\"";
        xml << "/>";
    }
    return xml + "</NODE>";
}
}

TEST_F (SmartPlaylists, EveryPropertyAndOperator)
{
    // Text is compared at primary strength, ignoring case and accents. A condition with an empty
    // contains value, an unknown property or operator 12 is dropped, and a node left with no
    // conditions yields nothing. Rating 153 matches track 1's rating of 3 (3 × 51) on the 0 to 255
    // scale. Negated operators still never match a track without the field, as the date and My Tag
    // cases show.
    const std::vector<Case> cases = {
        // texts, collated at primary strength
        { "name equal", { { "name", 1, "night drive" } }, { 1 } },
        { "name not equal", { { "name", 2, "night drive" } }, { 2, 3 } },
        { "name contains", { { "name", 8, "cafe" } }, { 2 } },
        { "name does not contain", { { "name", 9, "o" } }, { 1, 3 } },
        { "name starts with", { { "name", 10, "sun" } }, { 3 } },
        { "name ends with", { { "name", 11, "DRIVE" } }, { 1 } },
        { "name greater fails", { { "name", 3, "a" } }, {} },
        { "empty artist equal empty", { { "artist", 1, "" } }, { 3 } },
        { "artist not equal empty", { { "artist", 2, "" } }, { 1, 2 } },
        { "contains nothing is dropped", { { "artist", 8, "" } }, {} },
        { "albumArtist", { { "albumArtist", 1, "various" } }, { 1 } },
        { "fileName", { { "fileName", 8, "NIGHT" } }, { 1 } },
        { "album", { { "album", 1, "blue" } }, { 1 } },
        { "genre", { { "genre", 1, "techno" } }, { 2 } },
        { "comments", { { "comments", 10, "peak" } }, { 1 } },
        { "remixedBy", { { "remixedBy", 1, "rex" } }, { 1 } },
        { "label", { { "label", 1, "deep" } }, { 1 } },
        { "originalArtist", { { "originalArtist", 1, "orig" } }, { 1 } },
        { "key", { { "key", 1, "AM" } }, { 1 } },
        { "producer", { { "producer", 1, "comp" } }, { 1 } },
        { "mixName", { { "mixName", 11, "ended" } }, { 1 } },
        { "unknown property dropped", { { "colour", 1, "x" } }, {} },
        // numbers; BPM in hundredths
        { "bpm equal", { { "bpm", 1, "12850" } }, { 1 } },
        { "bpm not equal", { { "bpm", 2, "12850" } }, { 2, 3 } },
        { "bpm greater", { { "bpm", 3, "10000" } }, { 1, 3 } },
        { "bpm less", { { "bpm", 4, "10000" } }, { 2 } },
        { "bpm range inclusive", { { "bpm", 5, "9000", "12000" } }, { 2, 3 } },
        { "bpm in the last fails", { { "bpm", 6, "1" } }, {} },
        { "rating on the 0-255 scale", { { "rating", 1, "153" } }, { 1 } },
        { "rating range", { { "rating", 5, "0", "255" } }, { 1, 2, 3 } },
        { "year less", { { "year", 4, "2000" } }, { 2, 3 } },
        { "duration greater", { { "duration", 3, "250" } }, { 1 } },
        { "grouping is the colour", { { "grouping", 1, "2" } }, { 1 } },
        { "counter greater", { { "counter", 3, "0" } }, { 1, 2 } },
        { "counter is unsigned", { { "counter", 3, "32767" } }, { 2 } },
        // dates; an empty date never matches
        { "added today", { { "stockDate", 6, "1", "", "day" } }, { 1 } },
        { "added in the last 7 days", { { "stockDate", 6, "7", "", "days" } }, { 1 } },
        { "added in the last month", { { "stockDate", 6, "1", "", "month" } }, { 1 } },
        { "not added in the last 7 days", { { "stockDate", 7, "7", "", "day" } }, { 2 } },
        { "added on, slashes", { { "stockDate", 1, "2000/01/01" } }, { 2 } },
        { "added within", { { "stockDate", 5, "1999-01-01", "2001-01-01" } }, { 2 } },
        { "added after", { { "stockDate", 3, "2010-01-01" } }, { 1 } },
        { "added before", { { "stockDate", 4, "2010-01-01" } }, { 2 } },
        { "added not on", { { "stockDate", 2, "2000-01-01" } }, { 1 } },
        { "released on", { { "dateReleased", 1, "2019-05-01" } }, { 1 } },
        { "created before", { { "dateCreated", 4, "2019-04-02" } }, { 1 } },
        // My Tags; a track without any fails every operator
        { "my tag contains", { { "myTag", 8, "9" } }, { 1, 3 } },
        { "my tag does not contain 9", { { "myTag", 9, "9" } }, {} },
        { "my tag does not contain 7", { { "myTag", 9, "7" } }, { 3 } },
        { "my tag equal fails", { { "myTag", 1, "9" } }, {} },
        // logical operators
        { "all of", { { "artist", 1, "luna" }, { "bpm", 3, "10000" } }, { 1 } },
        { "any of", { { "artist", 1, "orbit" }, { "bpm", 1, "12000" } }, { 2, 3 }, "2" },
        { "absent operator is all", { { "artist", 1, "luna" }, { "bpm", 1, "12000" } }, {}, nullptr },
        { "operator 0 is all", { { "artist", 1, "luna" }, { "bpm", 1, "12850" } }, { 1 }, "0" },
        { "invalid conditions dropped", { { "artist", 12, "luna" }, { "name", 8, "" }, { "genre", 1, "house" } }, { 1 } },
    };

    // Case i becomes node Id i + 1, which the evaluation loop and the rows call below rely on.
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SMARTLIST Version=\"1\"><PLAYLISTS>";
    for (size_t i = 0; i < cases.size(); ++i)
        xml << nodeXml ((int) i + 1, cases[i]);
    // A second node with Id 1 follows; the first case still expects only track 1 rather than
    // Sunrise, so the first node with a matching Id is the one used.
    xml << "<NODE Id=\"1\" LogicalOperator=\"1\"><CONDITION PropertyName=\"name\" Operator=\"1\" ValueLeft=\"Sunrise\"/></NODE>";
    xml << "</PLAYLISTS></SMARTLIST>";
    const juce::File file (folder.file ("smartlist.xml"));
    ASSERT_TRUE (file.replaceWithText (xml));
    tvtest::saveArtifact (file.getFullPathName().toStdString());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        juce::Array<int32_t> ids;
        // The count returned equals the number of ids appended.
        const int n = db::evaluateSmartPlaylistIds ((int32_t) i + 1, &collection, ids, file);
        EXPECT_EQ (std::vector<int32_t> (ids.begin(), ids.end()), cases[i].expected);
        EXPECT_EQ (n, ids.size());
    }

    // Rows come back as copies numbered from 1.
    juce::OwnedArray<db::RowDataTrack> rows;
    // Node 25 is "bpm greater", which keeps tracks 1 and 3.
    EXPECT_EQ (db::evaluateSmartPlaylistRows (25, &collection, rows, file), 2);   // bpm greater
    ASSERT_EQ (rows.size(), 2);
    EXPECT_EQ (rows[0]->id, 1);
    // The copies are numbered by order from 1, so the second row has order 2, and rows[0] is not
    // the collection's own track.
    EXPECT_EQ (rows[1]->order, 2);
    EXPECT_NE (rows[0], collection[0]);
}

TEST_F (SmartPlaylists, FaultyFilesGiveEmptyPlaylists)
{
    const juce::String valid = "<CONDITION PropertyName=\"name\" Operator=\"8\" ValueLeft=\"i\"/>";
    struct Fault { const char* what; juce::String text; };
    // Each fault leaves node 5 unreadable: wrong root, no PLAYLISTS element, no node with Id 5, an
    // unclosed NODE, and an entity declaration that the XML reader refuses.
    const Fault faults[] = {
        { "wrong root", "<LISTS><PLAYLISTS><NODE Id=\"5\">" + valid + "</NODE></PLAYLISTS></LISTS>" },
        { "no PLAYLISTS", "<SMARTLIST><NODE Id=\"5\">" + valid + "</NODE></SMARTLIST>" },
        { "no such node", "<SMARTLIST><PLAYLISTS><NODE Id=\"6\">" + valid + "</NODE></PLAYLISTS></SMARTLIST>" },
        { "malformed", "<SMARTLIST><PLAYLISTS><NODE Id=\"5\">" + valid + "</PLAYLISTS></SMARTLIST>" },
        { "entity declaration", "<?xml version=\"1.0\"?><!DOCTYPE SMARTLIST [<!ENTITY x \"i\">]><SMARTLIST><PLAYLISTS>"
                                "<NODE Id=\"5\"><CONDITION PropertyName=\"name\" Operator=\"8\" ValueLeft=\"&x;\"/></NODE>"
                                "</PLAYLISTS></SMARTLIST>" },
    };
    for (const auto& f : faults)
    {
        SCOPED_TRACE (f.what);
        const juce::File file (folder.file ("smartlist.xml"));
        ASSERT_TRUE (file.replaceWithText (f.text));
        juce::Array<int32_t> ids;
        // Every fault gives a count of 0 and no ids rather than an error.
        EXPECT_EQ (db::evaluateSmartPlaylistIds (5, &collection, ids, file), 0);
        EXPECT_TRUE (ids.isEmpty());
    }
    juce::Array<int32_t> ids;
    // A missing file is treated the same way.
    EXPECT_EQ (db::evaluateSmartPlaylistIds (5, &collection, ids, juce::File (folder.file ("missing.xml"))), 0);

    // A valid file, but no collection: nothing is added.
    const juce::File file (folder.file ("smartlist.xml"));
    // The lower-case playlists element is still found, so that name is matched without regard to
    // case.
    ASSERT_TRUE (file.replaceWithText ("<SMARTLIST><playlists><NODE Id=\"5\">" + valid + "</NODE></playlists></SMARTLIST>"));
    // A null collection gives 0; with the collection, "contains i" keeps all three names.
    EXPECT_EQ (db::evaluateSmartPlaylistIds (5, nullptr, ids, file), 0);
    EXPECT_EQ (db::evaluateSmartPlaylistIds (5, &collection, ids, file), 3);
}

TEST (SmartPlaylistDays, DayNumbers)
{
    // Day numbers count days from 1970-01-01, so 1970-01-02 is 1 and 2013-04-05 is 15800; slashes
    // are accepted in place of dashes, while an unpadded month or day and empty text give 0.
    EXPECT_EQ (db::dayNumberOfDateText ("1970-01-02"), 1);
    EXPECT_EQ (db::dayNumberOfDateText ("2013-04-05"), 15800);
    EXPECT_EQ (db::dayNumberOfDateText ("2013/04/05"), 15800);
    EXPECT_EQ (db::dayNumberOfDateText ("2013-4-5"), 0);
    EXPECT_EQ (db::dayNumberOfDateText (""), 0);
    // One day ago equals today, so "in the last 1 day" means today; 7 days ago is six days before
    // that, giving a seven-day window that includes today.
    EXPECT_EQ (db::dayNumberDaysAgo (1), db::dayNumberDaysAgo (0));
    EXPECT_EQ (db::dayNumberDaysAgo (7), db::dayNumberDaysAgo (1) - 6);
    // The first of the current month is one day after dayNumberMonthsAgo (1), which is therefore
    // the last day of the previous month; formatDate's first eight characters are the year, the
    // month and their dashes.
    EXPECT_EQ (db::dayNumberMonthsAgo (1) + 1, db::dayNumberOfDateText (db::formatDate (juce::Time::getCurrentTime()).substring (0, 8) + "01"));
}
