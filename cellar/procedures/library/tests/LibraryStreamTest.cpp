// The library's data streams: rows one per call in their fixed order, the end of a stream, and
// what replaces or ends one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellar/procedures/library/tests/LibraryTestSupport.h"

using namespace cellartest;

namespace
{
// Collects the names of all remaining rows of the open playlist stream, in the order the stream
// hands them out.
std::vector<std::string> playlistNames()
{
    std::vector<std::string> names;
    for (;;)
    {
        int32_t id = 0, seq = 0, image = 0, parent = 0;
        uint8_t attribute = 0;
        char16_t* name = nullptr;
        if (MstFetchNextPlaylistRow_ (&id, &name, &seq, &image, &attribute, &parent) != 0)
        {
            // At the end the fetch clears name and id rather than leaving the last row's values.
            EXPECT_EQ (name, nullptr);
            EXPECT_EQ (id, 0);
            return names;
        }
        names.push_back (take (name));
    }
}

// Collects the first three numbers and the kind of each remaining cue row, e.g. {1, 1, 500, 2} for
// the hot cue set first in the tests below.
std::vector<std::vector<int32_t>> cueRows()
{
    std::vector<std::vector<int32_t>> rows;
    int32_t v[10];
    int8_t kind = 0;
    while (MstFetchNextCueRow_ (&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &kind) == 0)
        rows.push_back ({ v[0], v[1], v[2], kind });
    return rows;
}
}

TEST (LibraryStream, FetchBeforeOpenAndAtTheEnd)
{
    CellarTestDb db;
    int32_t id = 5;
    // Non-null marker values show whether the fetch overwrites the outputs.
    char16_t* name = reinterpret_cast<char16_t*> (1);
    char16_t* search = reinterpret_cast<char16_t*> (1);
    // Fetching with no stream open fails with -1, resets every output and sets no error text.
    EXPECT_EQ (MstFetchNextArtistRow_ (&id, &name, &search), -1);
    EXPECT_EQ (id, 0);
    EXPECT_EQ (name, nullptr);
    EXPECT_EQ (search, nullptr);
    EXPECT_EQ (lastError(), "");

    EXPECT_EQ (MstOpenArtistDataStream_(), 0);
    EXPECT_EQ (MstFetchNextArtistRow_ (&id, &name, &search), -1);   // an empty table
    // B is added first and gets id 1, so the stream, which yields B before A, goes by id and not
    // by name.
    MstGetArtistID_ (u"B");
    MstGetArtistID_ (u"A");
    EXPECT_EQ (MstOpenArtistDataStream_(), 0);
    ASSERT_EQ (MstFetchNextArtistRow_ (&id, &name, &search), 0);
    EXPECT_EQ (id, 1);
    EXPECT_EQ (take (name), "B");
    // No search text was given, so it comes back empty.
    EXPECT_EQ (take (search), "");
    ASSERT_EQ (MstFetchNextArtistRow_ (&id, &name, &search), 0);
    EXPECT_EQ (take (name), "A");
    take (search);
    EXPECT_EQ (MstFetchNextArtistRow_ (&id, &name, &search), -1);
    EXPECT_EQ (MstFetchNextArtistRow_ (&id, &name, &search), -1);   // stays ended
    EXPECT_EQ (lastError(), "");
}

TEST (LibraryStream, PlaylistsByPositionOrByIdUnderAParent)
{
    CellarTestDb db;
    // Second is created before First, so it has the lower id but the higher SEQ.
    const int32_t folder = MstAddPlaylist_ (3, u"Folder", 0, 1, 0);
    MstAddPlaylist_ (2, u"Second", 0, 0, folder);
    MstAddPlaylist_ (1, u"First", 0, 0, folder);
    MstAddPlaylist_ (1, u"Root", 0, 0, 0);
    ASSERT_EQ (MstOpenPlaylistDataStream_ParentIDFilter_ (folder), 0);
    EXPECT_EQ (playlistNames(), (std::vector<std::string> { "Second", "First" }));   // by id
    ASSERT_EQ (MstOpenPlaylistDataStream_(), 0);
    // First and Root both have SEQ 1, so the first two names may come in either order and only the
    // last two are checked.
    const auto all = playlistNames();   // by SEQ across parents: First/Root share 1
    ASSERT_EQ (all.size(), 4u);
    EXPECT_EQ (all[2], "Second");
    EXPECT_EQ (all[3], "Folder");
}

TEST (LibraryStream, CuesOfATrackLeaveOutBankListCues)
{
    CellarTestDb db;
    MstSetHotCue_ (0, 0, 1, 500, 0, 0, 0, 0, 0, 0, 0, 2);        // 1: hot cue
    MstSetMemoryCue_ (1, 900, 0, 0, 0, 0, 0, 0, 0, 0);          // 2: memory cue
    MstSetHotCue_ (7, 1, 1, 100, 0, 0, 0, 0, 0, 0, 0, 101);      // 3: a bank list slot's cue
    MstSetMemoryCue_ (2, 50, 0, 0, 0, 0, 0, 0, 0, 0);           // 4: another track
    ASSERT_EQ (MstOpenCueDataStream_(), 0);
    // Kind 0 cues come first, ordered 50 then 900, then kind 2, then kind 101, whatever the track.
    EXPECT_EQ (cueRows(), (std::vector<std::vector<int32_t>> {   // by KIND, then INMSEC
                              { 4, 2, 50, 0 }, { 2, 1, 900, 0 }, { 1, 1, 500, 2 }, { 3, 1, 100, 101 } }));
    ASSERT_EQ (MstOpenCueDataStream_ContentIDFilter_ (1), 0);
    // The track filter leaves out cue 3, which belongs to a bank list slot, and cue 4 of track 2.
    EXPECT_EQ (cueRows(), (std::vector<std::vector<int32_t>> { { 1, 1, 500, 2 }, { 2, 1, 900, 0 } }));
}

TEST (LibraryStream, ContentRowsWithTheirNames)
{
    CellarTestDb db;
    db.createLibrary();
    TrackRefs refs;
    refs.artist = MstGetArtistID_ (u"Artist");
    // The album is looked up with an empty album artist, so it has none.
    refs.album = MstGetAlbumID_ (u"Album", 0, u"", 0);
    refs.image = MstGetImageID_ (u"/a.jpg");
    addTrack (u"/m/", u"a.mp3", u"With names", refs);
    addTrack (u"Bare");
    ASSERT_EQ (MstOpenContentDataStream_(), 0);
    int32_t id = 0;
    char16_t *title, *artist, *album, *albumArtist, *genre, *image;
    // take turns a null text into (null), so the row with names still has null album artist and
    // genre outputs.
    ASSERT_EQ (MstFetchNextContentRow_ (&id, &title, &artist, &album, &albumArtist, &genre, &image), 0);
    EXPECT_EQ (id, 1);
    EXPECT_EQ (take (title), "With names");
    EXPECT_EQ (take (artist), "Artist");
    EXPECT_EQ (take (album), "Album");
    EXPECT_EQ (take (albumArtist), "(null)");   // an album without album artist
    EXPECT_EQ (take (genre), "(null)");
    EXPECT_EQ (take (image), "/a.jpg");
    ASSERT_EQ (MstFetchNextContentRow_ (&id, &title, &artist, &album, &albumArtist, &genre, &image), 0);
    EXPECT_EQ (take (title), "Bare");
    EXPECT_EQ (take (artist), "(null)");
    // These were not passed through take, so the raw outputs of the bare row are checked to be
    // null.
    for (char16_t* t : { album, albumArtist, genre, image })
        EXPECT_EQ (t, nullptr);
    EXPECT_EQ (MstFetchNextContentRow_ (&id, &title, &artist, &album, &albumArtist, &genre, &image), -1);
}

TEST (LibraryStream, ReopeningReplacesAndACommitEnds)
{
    CellarTestDb db;
    MstSetMemoryCue_ (1, 10, 0, 0, 0, 0, 0, 0, 0, 0);
    MstSetMemoryCue_ (1, 20, 0, 0, 0, 0, 0, 0, 0, 0);
    MstSetMemoryCue_ (2, 30, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ (MstOpenCueDataStream_(), 0);
    int32_t v[10];
    int8_t kind = 0;
    ASSERT_EQ (MstFetchNextCueRow_ (&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &kind), 0);
    // A filtered open of the same table takes over its stream.
    ASSERT_EQ (MstOpenCueDataStream_ContentIDFilter_ (2), 0);
    // Only track 2's cue is left; the row fetched earlier from the unfiltered stream has no
    // effect.
    EXPECT_EQ (cueRows(), (std::vector<std::vector<int32_t>> { { 3, 2, 30, 0 } }));

    // A writing call with autocommit on commits, which closes the stream's cursor.
    ASSERT_EQ (MstOpenCueDataStream_(), 0);
    ASSERT_EQ (MstFetchNextCueRow_ (&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &kind), 0);
    // Adding a genre is the writing call here.
    ASSERT_GT (MstGetGenreID_ (u"House"), 0);
    EXPECT_EQ (MstFetchNextCueRow_ (&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &kind), -1);
    // The failing fetch zeroes the outputs.
    EXPECT_EQ (v[0], 0);
    // The stream stays ended.
    EXPECT_EQ (MstFetchNextCueRow_ (&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &kind), -1);

    // The streams that report write the cursor's loss into the text.
    ASSERT_EQ (MstOpenGenreDataStream_(), 0);
    ASSERT_GT (MstGetGenreID_ (u"Techno"), 0);
    int32_t id = 0;
    char16_t* name = nullptr;
    EXPECT_EQ (MstFetchNextGenreRow_ (&id, &name), -1);
    EXPECT_EQ (lastError(), "MstFetchNextGenreRow failed - SQL Error Code 7015");
}

TEST (LibraryStream, OtherTablesInTheirOrder)
{
    CellarTestDb db;
    const int16_t menu = 5, menuClass = 0;
    // Menu item 5 with menu class 0, the one menu item the categories can name.
    const void* const item[] = { &menu, &menuClass, u"\xFFFA" u"GENRE" u"\xFFFB" };
    ASSERT_EQ (edb_dyn_Insert_ ("djmdMenuItems", 3, item), 0);
    // Categories as (id, SEQ): (2, 1), (1, 2), (3, 1); by SEQ then id the stream order is 2, 3, 1,
    // so 1 is never reached.
    for (const auto& [id, seq] : { std::pair<int16_t, int8_t> { 2, 1 }, { 1, 2 }, { 3, 1 } })
    {
        const int8_t disable = 0, info = 7;
        const int16_t menuItem = id == 3 ? 6 : menu;   // 3 names no menu item
        const void* const category[] = { &id, &menuItem, &seq, &disable, &info };
        ASSERT_EQ (edb_dyn_Insert_ ("djmdCategory", 5, category), 0);
    }
    ASSERT_EQ (MstOpenCategoryDataStream_(), 0);
    int16_t id = 0;
    char16_t* name = nullptr;
    int8_t seq = 0, disable = 0, info = 0;
    ASSERT_EQ (MstFetchNextCategoryRow_ (&id, &name, &seq, &disable, &info), 0);   // SEQ, then ID
    EXPECT_EQ (id, 2);
    EXPECT_EQ (info, 7);
    take (name);
    // Category 3 (SEQ 1) names no menu item: the stream ends there, without handing out its id.
    EXPECT_EQ (MstFetchNextCategoryRow_ (&id, &name, &seq, &disable, &info), -1);
    EXPECT_EQ (id, 0);
    EXPECT_EQ (name, nullptr);
    EXPECT_EQ (MstFetchNextCategoryRow_ (&id, &name, &seq, &disable, &info), -1);

    MstAddTrackToSongTagList_ (30, 1);
    MstAddTrackToSongTagList_ (31, 1);
    ASSERT_EQ (MstOpenTagListStream_(), 0);
    int32_t content = 0, trackNo = 0;
    // 31 was added after 30, both at position 1, yet it is read first with track number 1.
    ASSERT_EQ (MstFetchNextTagListRow_ (&content, &trackNo), 0);
    EXPECT_EQ (content, 31);
    EXPECT_EQ (trackNo, 1);
    ASSERT_EQ (MstFetchNextTagListRow_ (&content, &trackNo), 0);
    EXPECT_EQ (content, 30);

    // Tracks 43, 42 and 41 each go to position 1 of list 4, pushing the earlier ones down, so the
    // list reads 41, 42, 43.
    for (int32_t n = 3; n >= 1; --n)
        MstAddTrackToPlaylist_ (4, 40 + n, 1);
    // List 5 is added to show the filter leaving it out.
    MstAddTrackToPlaylist_ (5, 50, 2);
    ASSERT_EQ (MstOpenSongPlaylistDataStream_PlaylistIDFilter_ (4), 0);
    std::vector<int32_t> order;
    int32_t playlist = 0, track = 0, position = 0;
    while (MstFetchNextSongPlaylistRow_ (&playlist, &track, &position) == 0)
        order.push_back (track);
    EXPECT_EQ (order, (std::vector<int32_t> { 41, 42, 43 }));
}
