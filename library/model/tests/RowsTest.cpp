// Library rows: column table, equality, clearing, category rows, origins, list keys, track copies.
#include "library/model/ListDataAlbum.h"
#include "library/model/ListDataCategory.h"
#include "library/model/ListDataKeyColor.h"
#include "library/model/ListDataPlaylist.h"
#include "library/model/ListKey.h"
#include "library/model/RowDataPlaylist.h"
#include "library/model/RowDataTrack.h"

#include <gtest/gtest.h>

using namespace db;

// Each listed column number, -1 and 1000 included, gives an empty name from all three row kinds,
// while the named columns below give fixed texts.
TEST (Rows, ColumnNamesAreSharedAndEmptyWhereUnnamed)
{
    RowDataTrack track;
    ListDataKeyColor colour;
    ListDataCategory category;
    for (int c : { 7, 8, 44, 45, 46, 50, 51, 52, 53, -1, 59, 1000 })
    {
        SCOPED_TRACE (c);
        EXPECT_TRUE (track.getColumnName (c).isEmpty());
        EXPECT_TRUE (colour.getColumnName (c).isEmpty());   // the kind holds none of these
        EXPECT_TRUE (category.getColumnName (c).isEmpty());
    }
    EXPECT_EQ (colour.getColumnName (3), "Title(Name)");
    EXPECT_EQ (track.getColumnName (36), "DJ Play Count");
    EXPECT_EQ (track.getColumnName (58), "out frame");
    EXPECT_EQ (category.getColumnName (0), "UNKNOWN");
}

// equals compares only id and name, with case: a and b differ in parentId and order yet are equal,
// while the case change in c's name makes it differ.
TEST (Rows, EqualityIsIdAndExactName)
{
    ListDataPlaylist a (5, "Warm Up"), b (5, "Warm Up"), c (5, "warm up");
    a.parentId = 1;
    b.parentId = 9;
    b.order = 3;
    EXPECT_TRUE (a.equals (b));
    EXPECT_FALSE (a.equals (c));
    EXPECT_TRUE (a.notEquals (c));
}

// Clearing an album resets its id, name, album artist and compilation flag; clearing a category
// row keeps its id, name and number.
TEST (Rows, ClearingRowsAndCategoryRows)
{
    ListDataAlbum album (4, "Blue", 1);
    album.albumArtist.setName ("Someone");
    album.clear();
    EXPECT_EQ (album.id, 0);
    EXPECT_TRUE (album.getName().isEmpty());
    EXPECT_TRUE (album.albumArtist.getName().isEmpty());
    EXPECT_EQ (album.compilationFlag, 0);

    ListDataCategory category (30, "GENRE", 2, 1, 7);
    category.clear();
    EXPECT_EQ (category.id, 30);
    EXPECT_EQ (category.getName(), "GENRE");
    EXPECT_EQ (category.number, 2u);
}

// Category 17 is fixed: disable returns -1 and it stays enabled. For genre, enable and disable
// both return 0 and it ends disabled; getSettingId gives the last constructor value.
TEST (Rows, FixedCategoriesCannotBeDisabled)
{
    ListDataCategory playlist (17, "PLAYLIST", 1, 1, 3);
    EXPECT_TRUE (playlist.isEnabled());
    EXPECT_TRUE (playlist.isFixed());
    EXPECT_EQ (playlist.disable(), -1);
    EXPECT_TRUE (playlist.isEnabled());

    ListDataCategory genre (30, "GENRE", 2, 1, 4);
    EXPECT_FALSE (genre.isEnabled());
    EXPECT_EQ (genre.enable(), 0);
    EXPECT_EQ (genre.disable(), 0);
    EXPECT_FALSE (genre.isEnabled());
    EXPECT_EQ (genre.getSettingId(), 4);
}

// Database values 6 and 7 map to 0 and 1; other values pass through.
TEST (Rows, ListAttributesFromTheDatabase)
{
    EXPECT_EQ (normalizeListAttribute (6), 0);
    EXPECT_EQ (normalizeListAttribute (7), 1);
    EXPECT_EQ (normalizeListAttribute (4), 4);
}

// A collection key drops the list ID it is given (77 becomes 0), and a view with list 12 still
// matches it.
TEST (Rows, ListKeysMatchViewStates)
{
    const ListKey collection (SOURCE_LIBRARY, 0, LIST_COLLECTION, 77, 0);
    EXPECT_EQ (collection.listId, 0);
    ListViewState view { SOURCE_LIBRARY, 0, LIST_COLLECTION, 12 };
    EXPECT_TRUE (view.matchesKey (collection));

    // A list type of 0 also counts as a collection, and the device handle 5 is dropped for it.
    const ListKey zeroType (SOURCE_LIBRARY, 5, 0, 3, 0);
    EXPECT_TRUE (zeroType.isCollection());
    EXPECT_EQ (zeroType.deviceHandle, 0);

    // matchesKey needs the same device and list; matchesSource needs only the same source and
    // device.
    const ListKey device (SOURCE_DEVICE, 3, LIST_PLAYLISTS, 8, 4);
    EXPECT_TRUE (device.isSmartPlaylistKey());
    ListViewState otherDevice { SOURCE_DEVICE, 4, LIST_PLAYLISTS, 8 };
    ListViewState sameDevice { SOURCE_DEVICE, 3, LIST_PLAYLISTS, 8 };
    ListViewState otherList { SOURCE_DEVICE, 3, LIST_PLAYLISTS, 9 };
    EXPECT_FALSE (otherDevice.matchesKey (device));
    EXPECT_FALSE (otherDevice.matchesSource (device));
    EXPECT_TRUE (sameDevice.matchesKey (device));
    EXPECT_FALSE (otherList.matchesKey (device));
    EXPECT_TRUE (otherList.matchesSource (device));
}

// juce::Array's operator[] gives a default-constructed row past the end, and its owner points at
// the copy itself.
TEST (Rows, ByValueArrayPastTheEndGivesClearedRow)
{
    juce::Array<ListDataPlaylist> lists;
    lists.add (ListDataPlaylist (3, "One"));
    const ListDataPlaylist past = lists[5];
    EXPECT_EQ (past.id, 0);
    EXPECT_TRUE (past.getName().isEmpty());
    EXPECT_EQ (past.owner, &past);
}

// Each typed accessor returns a reference to the field for its column, so writing through it
// changes the row.
TEST (Rows, AccessorsReachTheFields)
{
    RowDataTrack t;
    t.getIntField (column::BPM) = 12850;
    // (int16_t) 40000 wraps to a negative value, yet it reads back as 40000, so the bits end up in
    // an unsigned field.
    t.getShortField (column::DURATION) = (int16_t) 40000;   // stored unsigned
    t.setStringField (column::ARTIST, juce::String::fromUTF8 (u8"\u00C4rtist"));
    t.setStringField (column::ALBUM_ARTIST, "Various");
    t.getByteField (column::RATING) = 4;
    t.getSubRowIdField (column::GENRE) = 7;
    t.getKeyColorRow (column::COLOR).id = 3;
    t.getMyTagIds (column::MY_TAG_IDS).add (11);
    EXPECT_EQ (t.bpm, 12850);
    EXPECT_EQ (t.duration, 40000);
    EXPECT_EQ (t.getStringField (column::ARTIST), juce::String::fromUTF8 (u8"\u00C4rtist"));
    // Setting the name through the accessor also fills its search form.
    EXPECT_FALSE (t.artist.name.getSearchForm().isEmpty());
    EXPECT_EQ (t.getSubRow (column::ALBUM_ARTIST).getName(), "Various");
    EXPECT_EQ (t.rating, 4);
    EXPECT_EQ (t.genre.id, 7);
    EXPECT_EQ (t.getSubRowIdField (column::COLOR), 3);
    EXPECT_EQ (&t.getTrackRow (column::MYSELF), &t);
    EXPECT_EQ (t.myTagIds.size(), 1);

    // the shared zero of other columns is reset before it is handed out again
    RowDataTrack other;
    EXPECT_EQ (other.getSubRowIdField (column::ARTIST), 0);
    EXPECT_EQ (&other.getSubRowIdField (column::ARTIST), &t.getSubRowIdField (column::LABEL));

    // A HotCueBankTrack built from t keeps t's fields and adds its own, such as inMsec; MYSELF
    // returns the entry through both row accessors.
    HotCueBankTrack entry (t);
    entry.getIntField (column::IN_MSEC) = 1500;
    EXPECT_EQ (entry.inMsec, 1500);
    EXPECT_EQ (entry.getIntField (column::BPM), 12850);
    EXPECT_EQ (&entry.getHotCueBankTrackRow (column::MYSELF), &entry);
    EXPECT_EQ (&entry.getTrackRow (column::MYSELF), &entry);
}

// Asking a row for a column its kind does not hold ends the program with "column not held"; the
// threadsafe style runs each death check in a fresh run of the test binary.
TEST (RowsDeathTest, ColumnNotHeldEndsTheProgram)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    ListDataKeyColor colour;
    EXPECT_DEATH (colour.getIntField (column::BPM), "column not held");
    RowDataTrack track;
    EXPECT_DEATH (track.getMyTagIds (column::ARTIST), "column not held");
    EXPECT_DEATH (track.getStringField (column::COLOR), "column not held");
}

TEST (Rows, TrackCopiesAndStamps)
{
    RowDataTrack source;
    source.id = 9;
    source.setName ("Title");
    source.myTagIds.add (1);
    source.cueUpdatedStamp = "a";
    source.trackInfoUpdatedStamp = "12";
    source.setOrigin (ITEM_LIST_ENTRY, SOURCE_DEVICE, 2, 0);
    source.setParentListId (40);

    // Copying keeps the id, origin, parent list and tag IDs but drops the cue and track-info
    // stamps, and owner points at the new row.
    const RowDataTrack copy (source);
    EXPECT_EQ (copy.id, 9);
    EXPECT_TRUE (copy.cueUpdatedStamp.isEmpty());
    EXPECT_TRUE (copy.trackInfoUpdatedStamp.isEmpty());
    EXPECT_EQ (copy.parentListId, 40);
    EXPECT_EQ (copy.deviceHandle, 2);
    EXPECT_EQ (copy.owner, &copy);
    EXPECT_EQ (copy.myTagIds, source.myTagIds);

    RowDataTrack target;
    target.cueUpdatedStamp = "z";
    // assign takes the source's data but keeps the target's own stamps and owner.
    target.assign (source);
    EXPECT_EQ (target.cueUpdatedStamp, "z");
    EXPECT_EQ (target.getName(), "Title");
    EXPECT_EQ (target.owner, &target);

    // constructFrom with nullptr gives an empty row.
    const RowDataTrack none = RowDataTrack::constructFrom (nullptr);
    EXPECT_EQ (none.id, 0);

    target.clear();
    EXPECT_EQ (target.id, 0);
    EXPECT_TRUE (target.myTagIds.isEmpty());
    EXPECT_EQ (target.sourceKind, SOURCE_DEVICE);   // the origin stays
    EXPECT_EQ (target.parentListId, 40);
}

TEST (Rows, FileTypesAndRates)
{
    struct Case { const char* name; uint8_t type; };
    // Extensions match ignoring case, and aif and aiff share a type. A bare "mp3" still gives 1,
    // while flac and a name without an extension give 0.
    const Case cases[] = { { "a.MP3", 1 }, { "noextension", 0 }, { "b.aiff", 12 }, { "c.aif", 12 }, { "d.M4a", 4 },
                           { "e.mp4", 3 }, { "f.wav", 11 }, { "g.flac", 0 }, { "mp3", 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (fileTypeFromExtension (c.name), c.type);
    }

    // isMp3AtStandardRate needs an MP3 at 44100 Hz from the library source with contentLink 0;
    // setting contentLink, or moving the origin to a device, makes it false.
    RowDataTrack mp3;
    mp3.setOrigin (ITEM_TRACK, SOURCE_LIBRARY, 0, 0);
    mp3.fileType = FILE_TYPE_MP3;
    mp3.sampleRate = 44100;
    EXPECT_TRUE (mp3.isMp3AtStandardRate());
    mp3.contentLink = 4;
    EXPECT_FALSE (mp3.isMp3AtStandardRate());
    mp3.contentLink = 0;
    mp3.setOrigin (ITEM_TRACK, SOURCE_DEVICE, 2, 0);
    EXPECT_FALSE (mp3.isMp3AtStandardRate());
}

// Grids are equal only with the same count and equal entries; a null second grid is unequal, and
// two grids of 0 entries are equal.
TEST (Rows, BeatGridEquality)
{
    const BeatGridEntry a[] = { { 1, 12000, 500 }, { 2, 12000, 1000 } };
    const BeatGridEntry b[] = { { 1, 12000, 500 }, { 2, 12000, 1000 } };
    const BeatGridEntry c[] = { { 1, 12000, 500 }, { 3, 12000, 1000 } };
    EXPECT_TRUE (equalBeatGrids (a, 2, b, 2));
    EXPECT_FALSE (equalBeatGrids (a, 2, c, 2));
    EXPECT_FALSE (equalBeatGrids (a, 2, b, 1));
    EXPECT_FALSE (equalBeatGrids (a, 2, nullptr, 2));
    EXPECT_TRUE (equalBeatGrids (a, 0, b, 0));
}

// juce::Time months count from 0, so month 3 is April. parseDateYmd gives local midnight for
// dash-separated text and 0 for other separators or empty text. An out-of-range day is passed to
// juce::Time as it stands.
TEST (Rows, DateTexts)
{
    const juce::Time t (2013, 3, 5, 17, 30, 0, 0, true);
    EXPECT_EQ (formatDate (t), "2013-04-05");
    const juce::Time midnight = parseDateYmd ("2013-04-05");
    EXPECT_EQ (midnight.getHours(), 0);
    EXPECT_EQ (midnight.getDayOfMonth(), 5);
    EXPECT_EQ (parseDateYmd ("2013/04/05").toMilliseconds(), 0);
    EXPECT_EQ (parseDateYmd ("").toMilliseconds(), 0);
    EXPECT_EQ (parseDateYmd ("2013-02-30").toMilliseconds(), juce::Time (2013, 1, 30, 0, 0, 0, 0, true).toMilliseconds());
}
