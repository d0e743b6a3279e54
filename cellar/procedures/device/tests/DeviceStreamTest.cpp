// Reading every device table row by row through its data stream: what each stream selects, its
// order, the names the content and menu streams look up, and the open and fetch protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellar/testing/MaintenanceTestSupport.h"

using namespace maintest;

namespace
{
/** Reads a stream to its end: each row as numbers and texts in out-parameter order. */
template <typename Fetch>
std::vector<std::string> readAll (Fetch fetch)
{
    // Collects each row's text in fetch order; a row is kept only when its fetch reported success.
    std::vector<std::string> rows;
    // At most 100 fetches, so a stream that never reports its end still finishes the test; any
    // rows past the hundredth are dropped.
    for (int guard = 0; guard < 100; ++guard)
    {
        std::string row;
        // The row text was already built by the failing fetch, but it is not pushed, so the result
        // holds only rows that came back with 0.
        if (! fetch (row))
            break;
        rows.push_back (row);
    }
    return rows;
}

// The trailing space separates fields once they are concatenated; going through int64_t prints
// int8_t and uint32_t values as numbers, e.g. n(int8_t(-1)) gives "-1 " and n(0xFFFFFF01u) gives
// "4294967041 ".
std::string n (int64_t v) { return std::to_string (v) + " "; }
// take comes from the support header; the content expectations show that a null text reads there
// as "(null)".
std::string t (char16_t* text) { return take (text) + " "; }
}

// Rows are inserted with ids 3, 1, 2, so an ascending result shows ordering by id rather than by
// insertion.
TEST (DeviceStream, IdOrderedTablesComeByIdWithEveryColumn)
{
    Device db;
    for (const int32_t id : { 3, 1, 2 })
    {
        // Single-digit ids only: id 3 gives u"n3".
        const std::u16string name = u"n" + std::u16string (1, char16_t ('0' + id));
        insertName ("DJDBGENRE", id, name.c_str());
        insertName ("DJDBLABEL", id, name.c_str());
        insertName ("DJDBIMAGE", id, name.c_str());
        insertName ("DJDBHISTORY", id, name.c_str());
        // Each pointer fills the next column of the table in order; the texts go in as UTF-16
        // literals.
        insert ("DJDBARTIST", { &id, name.c_str(), u"search" });
        // Key SEQ becomes 11..13, so it cannot be mistaken for the id in the output.
        const int8_t seq = int8_t (10 + id), compilation = 1;
        insert ("DJDBKEY", { &id, name.c_str(), &seq });
        // Offsets of 40 and 50 keep the image and artist ids apart, so a swapped out-parameter
        // would show: id 1 has image 41 and artist 51.
        const int32_t imageId = 40 + id, artistId = 50 + id;
        // The artist id goes in before the image id here, yet the album fetch hands out the image
        // first, as the expected "1 n1 41 51 s 1 " shows.
        insert ("DJDBALBUM", { &id, name.c_str(), &artistId, &imageId, &compilation, u"s" });
        const int8_t colour = int8_t (id), sortKey = int8_t (-id);
        // For id 1 the code is 0xFFFFFF01, which prints as 4294967041; the sort key is the negated
        // id, so sortKey -1 also checks that signed values survive.
        const uint32_t code = 0xFFFFFF00u + uint32_t (id);
        insert ("DJDBCOLOR", { &colour, &code, &sortKey, name.c_str() });
        // Content id 70+id and position 100*id; the expected cue rows read the tenth value as the
        // position plus 7, e.g. 107 for 100.
        insertCue ("DJDBHOTCUEBANKPOINT", id, 70 + id, 100 * id, int8_t (id));
    }
    // The id-and-name streams hand out the same rows.
    const struct
    {
        const char* what;
        // Opens the stream; 0 means success.
        int16_t (*open)();
        // Fetches one row into the id and name out-parameters; 0 means a row was handed out.
        int16_t (*fetch) (int32_t*, char16_t**);
    } idNameStreams[] = {
        { "genre", DevOpenGenreDataStream_, DevFetchNextGenreRow_ },
        { "label", DevOpenLabelDataStream_, DevFetchNextLabelRow_ },
        { "image", DevOpenImageDataStream_, DevFetchNextImageRow_ },
        { "history", DevOpenHistoryDataStream_, DevFetchNextHistoryRow_ },
    };
    for (const auto& stream : idNameStreams)
    {
        // Labels any failure with the stream's name, because all four share one loop.
        SCOPED_TRACE (stream.what);
        // ASSERT stops the whole test if a stream will not open, since reading it afterwards would
        // be meaningless.
        ASSERT_EQ (stream.open(), 0);
        EXPECT_EQ (readAll ([&] (std::string& r) {
                       // The -1 and nullptr starting values show up in the text if a fetch leaves
                       // an out-parameter unwritten.
                       int32_t id = -1; char16_t* name = nullptr;
                       // The fetch result is taken before the row is formatted, so the text is
                       // built even for the final failing call; readAll then drops it.
                       const bool ok = stream.fetch (&id, &name) == 0;
                       r = n (id) + t (name);
                       return ok; }),
                   (std::vector<std::string> { "1 n1 ", "2 n2 ", "3 n3 " }));
    }

    // Artist rows also hand out the search text as their third field.
    ASSERT_EQ (DevOpenArtistDataStream_(), 0);
    EXPECT_EQ (readAll ([] (std::string& r) {
                   int32_t id = -1; char16_t *name = nullptr, *search = nullptr;
                   const bool ok = DevFetchNextArtistRow_ (&id, &name, &search) == 0;
                   r = n (id) + t (name) + t (search);
                   return ok; }),
               (std::vector<std::string> { "1 n1 search ", "2 n2 search ", "3 n3 search " }));
    // Key SEQ is an int8_t printed as a number, 11 to 13.
    ASSERT_EQ (DevOpenKeyDataStream_(), 0);
    EXPECT_EQ (readAll ([] (std::string& r) {
                   int32_t id = -1; char16_t* name = nullptr; int8_t seq = -1;
                   const bool ok = DevFetchNextKeyRow_ (&id, &name, &seq) == 0;
                   r = n (id) + t (name) + n (seq);
                   return ok; }),
               (std::vector<std::string> { "1 n1 11 ", "2 n2 12 ", "3 n3 13 " }));
    // Six out-parameters; their order differs from the column order used by the insert above.
    ASSERT_EQ (DevOpenAlbumDataStream_(), 0);
    EXPECT_EQ (readAll ([] (std::string& r) {
                   int32_t id = -1, image = -1, artist = -1; char16_t *name = nullptr, *search = nullptr; int8_t comp = -1;
                   const bool ok = DevFetchNextAlbumRow_ (&id, &name, &image, &artist, &search, &comp) == 0;
                   r = n (id) + t (name) + n (image) + n (artist) + t (search) + n (comp);   // IMAGEID before ALBUMARTISTID
                   return ok; }),
               (std::vector<std::string> { "1 n1 41 51 s 1 ", "2 n2 42 52 s 1 ", "3 n3 43 53 s 1 " }));
    // The colour id is an int8_t, and the code and sort key come before the comment text.
    ASSERT_EQ (DevOpenColorDataStream_(), 0);
    EXPECT_EQ (readAll ([] (std::string& r) {
                   int8_t id = -1, sortKey = 0; uint32_t code = 0; char16_t* comment = nullptr;
                   const bool ok = DevFetchNextColorRow_ (&id, &code, &sortKey, &comment) == 0;
                   r = n (id) + n (code) + n (sortKey) + t (comment);
                   return ok; }),
               (std::vector<std::string> { "1 4294967041 -1 n1 ", "2 4294967042 -2 n2 ", "3 4294967043 -3 n3 " }));
    // Hot cue bank points share the ten-value cue layout; only the id, content, position and tenth
    // value are compared, and the rest are written by the fetch but never read.
    ASSERT_EQ (DevOpenHCBPointDataStream_(), 0);
    EXPECT_EQ (readAll ([] (std::string& r) {
                   int32_t v[10]; int8_t kind = -1;
                   const bool ok = DevFetchNextHCBPointRow_ (&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &kind) == 0;
                   r = n (v[0]) + n (v[1]) + n (v[2]) + n (v[9]) + n (kind);
                   return ok; }),
               (std::vector<std::string> { "1 71 100 107 1 ", "2 72 200 207 2 ", "3 73 300 307 3 " }));
}

TEST (DeviceStream, ContentRowsCarryTheNamesTheyReferTo)
{
    Device db;
    // Artist 2 is reached only through album 1's album artist, never directly from a track.
    insertArtist ("DJDBARTIST", 1, u"Artist");
    insertArtist ("DJDBARTIST", 2, u"Album Artist");
    // Album 1 names album artist 2; the last argument is the album artist id.
    insertAlbum ("DJDBALBUM", 1, u"Album", 2);
    insertAlbum ("DJDBALBUM", 2, u"Orphan Album", 9);   // its album artist is gone
    // Album artist 0 matches no artist, so the album artist comes back null.
    insertAlbum ("DJDBALBUM", 3, u"No Artist", 0);
    insertName ("DJDBGENRE", 1, u"House");
    insertName ("DJDBIMAGE", 1, u"/art.jpg");
    // Traced through the expectation, the braces give id 2, artist 1, album 1 and genre 1, so
    // every name lookup finds a row.
    Track full { 2, 1, 1, 1 };
    full.image = 1;
    full.title = u"Full";
    insertTrack ("DJDBCONTENT", full);
    // Artist 8, genre 8 and image 8 do not exist; only album 2 is found, and its album artist 9 is
    // gone, so four of the five looked-up names come back null.
    Track dangling { 3, 8, 2, 8 };
    dangling.image = 8;
    dangling.title = u"Dangling";
    insertTrack ("DJDBCONTENT", dangling);
    // No genre or image is set, artist 0 is looked up and not found, and album 3 is found with
    // album artist 0.
    Track bare { 1, 0, 3 };
    bare.title = u"Bare";
    insertTrack ("DJDBCONTENT", bare);

    // The rows are inserted as 2, 3, 1, yet they come back by id.
    ASSERT_EQ (DevOpenContentDataStream_(), 0);
    EXPECT_EQ (readAll ([] (std::string& r) {
                   int32_t id = -1;
                   // Every text starts as nullptr, so a name that is not found prints as "(null)"
                   // rather than as a stale pointer.
                   char16_t *title = nullptr, *artist = nullptr, *album = nullptr, *albumArtist = nullptr, *genre = nullptr,
                            *image = nullptr;
                   const bool ok = DevFetchNextContentRow_ (&id, &title, &artist, &album, &albumArtist, &genre, &image) == 0;
                   r = n (id) + t (title) + t (artist) + t (album) + t (albumArtist) + t (genre) + t (image);
                   return ok; }),
               (std::vector<std::string> {
                   "1 Bare (null) No Artist (null) (null) (null) ",
                   "2 Full Artist Album Album Artist House /art.jpg ",
                   "3 Dangling (null) Orphan Album (null) (null) (null) " }));
}

TEST (DeviceStream, ListsComeBySeqAcrossFoldersAndEntriesByNumber)
{
    Device db;
    // The arguments are id, SEQ, parent, attribute, image and name, as the expected rows confirm:
    // list 1 has SEQ 2, no parent, attribute 1 and image 0.
    insertList ("DJDBPLAYLIST", 1, 2, 0, 1, 0, u"Folder");
    // List 2 lies inside folder 1 at SEQ 0, yet it still comes first, because the playlist stream
    // orders by SEQ alone and ignores the parent.
    insertList ("DJDBPLAYLIST", 2, 0, 1, 0, 5, u"In folder");
    insertList ("DJDBPLAYLIST", 3, 1, 0, 0, 0, u"Top");
    // List 7 has SEQ 1 and list 6 has SEQ 0, so 6 comes first even though it was inserted later.
    insertList ("DJDBHOTCUEBANKLIST", 7, 1, 0, 0, 0, u"B");
    insertList ("DJDBHOTCUEBANKLIST", 6, 0, 7, 0, 0, u"A");
    // The arguments are playlist, content and TRACKNO; playlists 2 and 3 each have an entry at
    // TRACKNO 1.
    insertEntry ("DJDBSONGPLAYLIST", 2, 21, 2);
    insertEntry ("DJDBSONGPLAYLIST", 3, 31, 1);
    insertEntry ("DJDBSONGPLAYLIST", 2, 22, 1);
    insertEntry ("DJDBSONGPLAYLIST", 3, 33, 3);
    // The arguments are history, SEQ and content; history 2 is outside the filter used below.
    insertHistoryEntry (1, 2, 12);
    insertHistoryEntry (2, 1, 21);
    insertHistoryEntry (1, 1, 11);
    // The arguments are list, content, TRACKNO and cue value.
    insertSlot ("DJDBSONGHOTCUEBANKLIST", 7, 70, 2, 700);
    insertSlot ("DJDBSONGHOTCUEBANKLIST", 6, 60, 1, 600);
    // Cue 5 of content 1, cue 4 of content 1 with kind 4, and cue 9 of another content, which the
    // filter below excludes.
    insertCue ("DJDBTRACKCUE", 5, 1, 500, 0);
    insertCue ("DJDBTRACKCUE", 4, 1, 400, 4);
    insertCue ("DJDBTRACKCUE", 9, 2, 900, 1);

    ASSERT_EQ (DevOpenPlaylistDataStream_(), 0);
    EXPECT_EQ (readAll ([] (std::string& r) {
                   // The attribute starts at 9 so that a fetch which does not write it would be
                   // noticed.
                   int32_t id = -1, seq = -1, image = -1, parent = -1; char16_t* name = nullptr; uint8_t attribute = 9;
                   const bool ok = DevFetchNextPlaylistRow_ (&id, &name, &seq, &image, &attribute, &parent) == 0;
                   r = n (id) + t (name) + n (seq) + n (image) + n (attribute) + n (parent);
                   return ok; }),
               (std::vector<std::string> { "2 In folder 0 5 0 1 ", "3 Top 1 0 0 0 ", "1 Folder 2 0 1 0 " }));
    ASSERT_EQ (DevOpenHCBLDataStream_(), 0);
    EXPECT_EQ (readAll ([] (std::string& r) {
                   int32_t id = -1, seq = -1, image = -1, parent = -1; char16_t* name = nullptr; uint8_t attribute = 9;
                   // This fetch takes SEQ before the name, which is the reverse of the playlist
                   // fetch's order.
                   const bool ok = DevFetchNextHCBL_Row_ (&id, &seq, &name, &image, &attribute, &parent) == 0;
                   r = n (id) + n (seq) + t (name) + n (parent);
                   return ok; }),
               (std::vector<std::string> { "6 0 A 7 ", "7 1 B 0 " }));

    auto songRows = [] (std::string& r) {
        int32_t playlist = -1, content = -1, trackNo = -1;
        const bool ok = DevFetchNextSongPlaylistRow_ (&playlist, &content, &trackNo) == 0;
        r = n (playlist) + n (content) + n (trackNo);
        return ok;
    };
    ASSERT_EQ (DevOpenSongPlaylistDataStream_(), 0);
    // Two entries share TRACKNO 1 and their relative order is not fixed, so only indices 2 and 3
    // are checked.
    const std::vector<std::string> merged = readAll (songRows);   // every playlist, by TRACKNO
    ASSERT_EQ (merged.size(), 4u);
    EXPECT_EQ (merged[2], "2 21 2 ");
    EXPECT_EQ (merged[3], "3 33 3 ");
    ASSERT_EQ (DevOpenSongPlaylistDataStream_(), 0);
    // Opening the filtered stream while the unfiltered one is open restarts it, so only playlist
    // 3's entries come back, by TRACKNO.
    ASSERT_EQ (DevOpenSongPlaylistDataStream_PlaylistIDFilter_ (3), 0);   // the same stream, restarted
    EXPECT_EQ (readAll (songRows), (std::vector<std::string> { "3 31 1 ", "3 33 3 " }));

    // History 1's entries come back by SEQ, 11 before 12, although SEQ 2 was inserted first; ON
    // AIR reads 0 because none was set.
    ASSERT_EQ (DevOpenSongHistoryDataStream_HistoryIDFilter_ (1), 0);
    EXPECT_EQ (readAll ([] (std::string& r) {
                   int32_t history = -1, content = -1; int16_t seq = -1; int8_t onAir = -1;
                   const bool ok = DevFetchNextSongHistoryRow_ (&history, &seq, &content, &onAir) == 0;
                   r = n (history) + n (seq) + n (content) + n (onAir);
                   return ok; }),
               (std::vector<std::string> { "1 1 11 0 ", "1 2 12 0 " }));
    // Only list 7's single slot matches; list 6 is filtered out.
    ASSERT_EQ (DevOpenSongHCBLDataStream_HCBLIDFilter_ (7), 0);
    EXPECT_EQ (readAll ([] (std::string& r) {
                   int32_t list = -1, content = -1, trackNo = -1, cue = -1;
                   const bool ok = DevFetchNextSongHCBL_Row_ (&list, &content, &trackNo, &cue) == 0;
                   r = n (list) + n (content) + n (trackNo) + n (cue);
                   return ok; }),
               (std::vector<std::string> { "7 70 2 700 " }));
    // Only content 1's cues come back, 4 before 5, though 5 was inserted first; cue 9 belongs to
    // content 2.
    ASSERT_EQ (DevOpenCueDataStream_ContentIDFilter_ (1), 0);
    EXPECT_EQ (readAll ([] (std::string& r) {
                   int32_t v[10]; int8_t kind = -1;
                   const bool ok = DevFetchNextCueRow_ (&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &kind) == 0;
                   r = n (v[0]) + n (v[1]) + n (v[2]) + n (v[9]) + n (kind);
                   return ok; }),
               (std::vector<std::string> { "4 1 400 407 4 ", "5 1 500 507 0 " }));
}

TEST (DeviceStream, MenuRowsComeBySeqThenIdWithTheirItemNames)
{
    Device db;
    // The library tables are filled before the device tables, and each init must return 0 before
    // any stream opens.
    ASSERT_EQ (MstInitMenuItemsTable_(), 0);
    ASSERT_EQ (MstInitCategoryTable_(), 0);
    ASSERT_EQ (MstInitSortTable_(), 0);
    ASSERT_EQ (DevInitMenuItemsTable_(), 0);
    ASSERT_EQ (DevInitCategoryTable_(), 0);
    ASSERT_EQ (DevInitSortTable_(), 0);

    ASSERT_EQ (DevOpenSortDataStream_(), 0);
    const std::vector<std::string> sorts = readAll ([] (std::string& r) {
        int16_t id = -1; char16_t* name = nullptr; int8_t seq = -1, disable = -1;
        const bool ok = DevFetchNextSortRow_ (&id, &name, &seq, &disable) == 0;
        r = n (id) + t (name) + n (seq) + n (disable);
        return ok; });
    // The 17 sort rows: ten disabled ones at SEQ 0, then seven enabled ones at SEQ 1 to 7.
    ASSERT_EQ (sorts.size(), 17u);
    // The disabled entries (SEQ 0) first by id, then the enabled ones by SEQ.
    EXPECT_EQ (sorts[0], "6 ?GENRE? 0 1 ");
    EXPECT_EQ (sorts[9], "17 ?DATE ADDED? 0 1 ");
    EXPECT_EQ (sorts[10], "0 ?DEFAULT? 1 0 ");
    EXPECT_EQ (sorts[16], "12 ?KEY? 7 0 ");

    // A category whose menu item is missing ends the stream, handing out its id; no text.
    const int16_t id = 30, menuItem = 99;
    // SEQ 50 puts this category after every built-in one, so the stream fails only after the 20
    // good rows.
    const int8_t seq = 50, zero = 0, infoOrder = 99;
    // Menu item 99 does not exist, so no name can be looked up for this row.
    insert ("DJDBCATEGORY", { &id, &menuItem, &seq, &zero, &infoOrder });
    ASSERT_EQ (DevOpenCategoryDataStream_(), 0);
    // Taken after the open, so the comparison at the end covers only the fetches.
    const std::string before = lastError();
    std::vector<std::string> categories;
    int16_t lastId = -1;
    // A hand loop instead of readAll, because the id handed out by the failing fetch has to be
    // kept.
    for (;;)
    {
        int16_t cid = -1; char16_t* name = nullptr; int8_t s = -1, d = -1, i = -1;
        if (DevFetchNextCategoryRow_ (&cid, &name, &s, &d, &i) != 0)
        {
            // On failure the fetch still hands out the row's id, 30, and leaves the name null.
            lastId = cid;
            EXPECT_EQ (name, nullptr);
            break;
        }
        categories.push_back (n (cid) + t (name) + n (s));
    }
    EXPECT_EQ (categories.size(), 20u);
    EXPECT_EQ (categories.back(), "17 ?FOLDER? 8 ");
    EXPECT_EQ (lastId, 30);
    // The failed lookup ends the stream without recording any error text.
    EXPECT_EQ (lastError(), before);
}

TEST (DeviceStream, OpenAndFetchProtocol)
{
    Device db;
    int32_t id = -1;
    // A non-null sentinel that is never dereferenced; each check on name then shows that the fetch
    // set it to nullptr.
    char16_t* name = reinterpret_cast<char16_t*> (1);
    const std::string before = lastError();
    {
        SCOPED_TRACE ("never opened");
        // Without an open stream the fetch returns -1, zeroes the id, nulls the name and records
        // nothing.
        EXPECT_EQ (DevFetchNextGenreRow_ (&id, &name), -1);
        EXPECT_EQ (id, 0);
        EXPECT_EQ (name, nullptr);
        EXPECT_EQ (lastError(), before);
    }
    {
        SCOPED_TRACE ("an empty table");
        // An empty table ends at once with the same -1, 0 and null as a stream that was never
        // opened.
        ASSERT_EQ (DevOpenGenreDataStream_(), 0);
        id = -1;
        EXPECT_EQ (DevFetchNextGenreRow_ (&id, &name), -1);
        EXPECT_EQ (id, 0);
        EXPECT_EQ (name, nullptr);
        EXPECT_EQ (lastError(), before);
    }
    insertName ("DJDBGENRE", 1, u"a");
    insertName ("DJDBGENRE", 2, u"b");
    {
        SCOPED_TRACE ("opened again before the end: from the first row");
        ASSERT_EQ (DevOpenGenreDataStream_(), 0);
        ASSERT_EQ (DevFetchNextGenreRow_ (&id, &name), 0);
        EXPECT_EQ (take (name), "a");
        // A second open while rows are still pending restarts the stream, so id 1 comes back
        // again.
        ASSERT_EQ (DevOpenGenreDataStream_(), 0);
        ASSERT_EQ (DevFetchNextGenreRow_ (&id, &name), 0);
        EXPECT_EQ (id, 1);
        take (name);
        ASSERT_EQ (DevFetchNextGenreRow_ (&id, &name), 0);
        take (name);
        // After the last row the next fetch returns -1 and closes the stream, and later fetches
        // keep returning -1.
        EXPECT_EQ (DevFetchNextGenreRow_ (&id, &name), -1);   // the end: the stream closes
        EXPECT_EQ (DevFetchNextGenreRow_ (&id, &name), -1);
        EXPECT_EQ (lastError(), before);
    }
    {
        SCOPED_TRACE ("a commit between two fetches ends the stream");
        ASSERT_EQ (DevOpenGenreDataStream_(), 0);
        ASSERT_EQ (DevFetchNextGenreRow_ (&id, &name), 0);
        take (name);
        // A write that commits ends the stream's reading, so the next fetch fails and records an
        // SQL error text.
        ASSERT_EQ (DevModifyDevName_ (u"x"), 0);               // a writing call commits
        EXPECT_EQ (DevFetchNextGenreRow_ (&id, &name), -1);
        EXPECT_EQ (name, nullptr);
        EXPECT_EQ (lastError(), "DevFetchNextGenreRow failed - SQL Error Code 7015");
        // The failed fetch has closed the stream, so this call returns -1 as well.
        EXPECT_EQ (DevFetchNextGenreRow_ (&id, &name), -1);
    }
    {
        SCOPED_TRACE ("a database restart forgets the streams");
        ASSERT_EQ (DevOpenGenreDataStream_(), 0);
        // A restart clears the open streams; the device must be opened again before any call.
        db.restart();
        ASSERT_EQ (db.openDevice(), 0);
        const std::string now = lastError();
        EXPECT_EQ (DevFetchNextGenreRow_ (&id, &name), -1);
        // A stream lost to the restart returns -1 without adding error text.
        EXPECT_EQ (lastError(), now);
    }
    {
        SCOPED_TRACE ("without the device store");
        // With the device store closed, every open fails with -1.
        ASSERT_EQ (db.closeDevice(), 0);
        EXPECT_EQ (DevOpenContentDataStream_(), -1);
        // rfind with position 0 checks only the prefix, since the numeric code may vary; the text
        // names DevOpenExtContentDataStream, not the procedure that was called.
        EXPECT_EQ (lastError().rfind ("DevOpenExtContentDataStream failed - SQL Error Code ", 0), 0u) << lastError();
        EXPECT_EQ (DevOpenCategoryDataStream_(), -1);
        EXPECT_EQ (lastError().rfind ("DevOpenCategoryDataStream failed - SQL Error Code ", 0), 0u) << lastError();
    }
}
