// The iTunes library reader on property lists made here with Python's plistlib, and the bridge,
// which finds no iTunes application.
#include "app/core/ApplicationSettings.h"
#include "library/interchange/ItunesLibraryReader.h"
#include "library/interchange/iTunesBridge.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace db;

namespace
{
// Track and playlist dictionaries keep iTunes' key order; the header is the one iTunes writes.
const char* const makeLibrary = R"PY(
import datetime, plistlib, sys
tracks = {
    "101": {"Track ID": 101, "Name": "Rock & Roll", "Artist": "Caf%41", "Album Artist": "Various",
            "Composer": "Comp", "Album": "Blue", "Genre": "House", "Kind": "AAC audio file", "Size": 8000000,
            "Total Time": 245999, "Disc Number": 1, "Track Number": 3, "Year": 2014, "BPM": 128,
            "Date Added": datetime.datetime(2014, 7, 25, 15, 15, 59), "Bit Rate": 256, "Sample Rate": 44100,
            "Comments": "caf\u00e9 \u65e5\u672c", "Rating": 80, "Grouping": "Peak",
            "Location": "file://localhost/C:/Music/My%20Song.m4a"},
    "102": {"Track ID": 102, "Name": "Lossless", "Bit Rate": 1024, "Rating": 90,
            "Location": "file://localhost//home/dj/Music/lossless.m4a"},
    "103": {"Track ID": 103, "Name": "Stream", "Track Type": "Remote"},
    "104": {"Track ID": 104, "Name": "Elsewhere", "Location": "http://example.invalid/x.mp3"},
}
playlists = [
    {"Name": "Library", "Master": True, "Playlist ID": 1, "Playlist Persistent ID": "0000000000000001",
     "Visible": False, "All Items": True, "Playlist Items": [{"Track ID": 101}, {"Track ID": 102}]},
    {"Name": "Music", "Playlist ID": 2, "Playlist Persistent ID": "0000000000000002", "Distinguished Kind": 4,
     "Music": True, "All Items": True, "Playlist Items": [{"Track ID": 101}]},
    {"Name": "Sets", "Playlist ID": 10, "Playlist Persistent ID": "ABCDEF0123456789", "All Items": True,
     "Folder": True, "Playlist Items": [{"Track ID": 101}]},
    {"Name": "Warm Up", "Playlist ID": 11, "Playlist Persistent ID": "1111111111111111",
     "Parent Persistent ID": "ABCDEF0123456789", "All Items": True,
     "Playlist Items": [{"Track ID": 102}, {"Track ID": 101}, {"Track ID": 104}]},
    {"Name": "Genius", "Playlist ID": 12, "Playlist Persistent ID": "2222222222222222", "Distinguished Kind": 26,
     "All Items": True, "Playlist Items": [{"Track ID": 101}]},
    {"Name": "Smart", "Playlist ID": 13, "Playlist Persistent ID": "3333333333333333", "All Items": True,
     "Smart Info": b"\x01\x00", "Smart Criteria": b"\x02"},
    {"Name": "Orphan", "Playlist ID": 14, "Playlist Persistent ID": "4444444444444444",
     "Parent Persistent ID": "9999999999999999", "All Items": True},
]
library = {"Major Version": 1, "Minor Version": 1, "Application Version": "12.9", "Features": 5,
           "Library Persistent ID": "0123456789ABCDEF", "Tracks": tracks, "Playlists": playlists,
           "Music Folder": "file://localhost/C:/Music/"}
data = plistlib.dumps(library, sort_keys=False).replace(b"-//Apple//DTD PLIST", b"-//Apple Computer//DTD PLIST")
if len(sys.argv) > 2:
    data = data[: int(sys.argv[2])]
open(sys.argv[1], "wb").write(data)
)PY";

// Runs the script with /usr/bin/python3 -c, so the given arguments become sys.argv[1] onward: the
// output path, then an optional byte count at which the file is cut. Anything printed on stderr
// fails the calling test. False comes back when the process cannot start or exits with a non-zero
// code.
bool runPython (const juce::StringArray& arguments)
{
    juce::ChildProcess python;
    juce::StringArray command;
    command.add ("/usr/bin/python3");
    command.add ("-c");
    command.add (makeLibrary);
    command.addArray (arguments);
    if (! python.start (command, juce::ChildProcess::wantStdErr))
        return false;
    // Output is read to its end before waiting, so the wait, capped at 60000 ms, follows a process
    // that has stopped writing.
    const juce::String errors = python.readAllProcessOutput();
    python.waitForProcessToFinish (60000);
    EXPECT_TRUE (errors.isEmpty()) << errors;
    return python.getExitCode() == 0;
}

// Scans the bytes through ItunesLibraryScanner directly, without the setting. The scan is expected
// to succeed even for cut or header-less files, which only yield fewer items.
ItunesLibraryContent readFile (const juce::File& file)
{
    ItunesLibraryContent content;
    juce::MemoryBlock block;
    EXPECT_TRUE (file.loadFileAsData (block));
    ItunesLibraryScanner scanner (static_cast<const char*> (block.getData()), block.getSize());
    EXPECT_TRUE (scanner.scan (content));
    return content;
}
}

TEST (ItunesLibrary, TracksPlaylistsAndFolders)
{
    tvtest::TempFolder folder;
    const juce::File file (folder.file ("iTunes Music Library.xml"));
    ASSERT_TRUE (runPython ({ file.getFullPathName() }));

    // Through the setting, as the browser's load does.
    ApplicationSettings::getInstance()->setStringValue ("itunesLibraryFile", file.getFullPathName());
    ItunesLibraryContent content;
    // readItunesLibrary takes its path from the itunesLibraryFile setting made just above.
    // takeItunesLibrary then moves the content into the parser's tracks, lists and entries.
    ASSERT_TRUE (readItunesLibrary (content));
    PlayListFileParser parser;
    takeItunesLibrary (content, parser);
    // All four tracks arrive, including the remote one and the one with an http location.
    ASSERT_EQ (parser.tracks.size(), 4);

    const auto& a = *parser.tracks[0];
    EXPECT_EQ (a.id, 101);
    EXPECT_EQ (a.sourceKey, 101);
    EXPECT_EQ (a.getName(), "Rock & Roll");
    EXPECT_EQ (a.artist.getName(), "CafA");                 // every string is percent-decoded
    EXPECT_EQ (a.album.albumArtist.getName(), "Various");
    EXPECT_EQ (a.composer.getName(), "Comp");
    EXPECT_EQ (a.album.getName(), "Blue");
    EXPECT_EQ (a.genre.getName(), "House");
    EXPECT_EQ (a.fileSize, 8000000);
    // Total Time is in milliseconds: 245999 ms gives 245 s, cut rather than rounded.
    EXPECT_EQ (a.duration, 245);
    EXPECT_EQ (a.discNumber, 1);
    EXPECT_EQ (a.trackNumber, 3);
    EXPECT_EQ (a.year, 2014);
    // BPM is kept times 100, so 128 becomes 12800.
    EXPECT_EQ (a.bpm, 12800);
    // Only the date of the Date Added timestamp is kept, as text.
    EXPECT_EQ (a.dateAdded, "2014-07-25");
    EXPECT_EQ (a.bitrate, 256);
    EXPECT_EQ (a.sampleRate, 44100);
    EXPECT_EQ (a.comment.getText(), juce::String::fromUTF8 (u8"caf\u00E9 \u65E5\u672C"));
    // An iTunes Rating of 80 gives 4.
    EXPECT_EQ (a.rating, 4);
    EXPECT_EQ (a.grouping.getText(), "Peak");
    EXPECT_EQ (a.filePath, "C:/Music/My Song.m4a");
    EXPECT_EQ (a.fileName, "My Song.m4a");
    // The hash is juce::String::hashCode of the decoded path, cast to uint32_t; pathIndex is keyed
    // by the same value.
    EXPECT_EQ (a.filePathHash, (uint32_t) a.filePath.hashCode());
    EXPECT_EQ (a.fileType, FILE_TYPE_M4A);
    EXPECT_TRUE (a.getStatusBit5());                       // not a path of this system
    EXPECT_EQ (a.sourceKind, SOURCE_ITUNES);

    const auto& b = *parser.tracks[1];
    // A Rating of 90 also gives 4, so ratings between steps of 20 go down.
    EXPECT_EQ (b.rating, 4);
    EXPECT_EQ (b.fileType, FILE_TYPE_NONE);                // M4A above 511 kbit/s
    EXPECT_EQ (b.filePath, "/home/dj/Music/lossless.m4a");
    EXPECT_FALSE (b.getStatusBit5());
    EXPECT_TRUE (parser.tracks[2]->filePath.isEmpty());   // no Location
    EXPECT_TRUE (parser.tracks[2]->getStatusBit5());
    EXPECT_TRUE (parser.tracks[3]->filePath.isEmpty());   // not a file://localhost/ location
    // pathIndex maps a path hash to the track's index in parser.tracks; track 102 is at index 1.
    EXPECT_EQ (parser.pathIndex.at (b.filePathHash), 1);

    // Library, Music and Genius give no rows; the folder has no entries; parents by persistent ID.
    ASSERT_EQ (parser.lists.size(), 4);
    // Attribute 1 marks the folder, 4 the list with Smart Info, and 0 a plain playlist. Warm Up's
    // parent 10 is the Playlist ID of the list its Parent Persistent ID names. Orphan's parent
    // persistent ID matches no list, so its parent is 0.
    struct ListRow { int32_t id; const char* name; uint8_t attribute; int32_t parent; };
    const ListRow expected[] = { { 10, "Sets", 1, 0 }, { 11, "Warm Up", 0, 10 }, { 13, "Smart", 4, 0 }, { 14, "Orphan", 0, 0 } };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (parser.lists[i]->id, expected[i].id);
        EXPECT_EQ (parser.lists[i]->getName(), expected[i].name);
        EXPECT_EQ (parser.lists[i]->attribute, expected[i].attribute);
        EXPECT_EQ (parser.lists[i]->parentId, expected[i].parent);
        EXPECT_EQ (parser.lists[i]->sourceKind, SOURCE_ITUNES);
    }
    // Persistent IDs are read as 64-bit hex. ABCDEF0123456789 lies above the int64_t maximum, so
    // it is compared as the wrapped negative value.
    EXPECT_EQ (parser.lists[0]->persistentId, (int64_t) 0xABCDEF0123456789ull);
    EXPECT_EQ (parser.lists[1]->parentPersistentId, (int64_t) 0xABCDEF0123456789ull);
    std::vector<std::tuple<int, int, int>> entries;
    for (const auto& e : parser.entries)
        entries.emplace_back (e.listId, e.trackId, e.position);
    // Only Warm Up gives entries. Positions count from 1 in file order, and track 104 is kept even
    // though its location is not a file. The folder's own Playlist Items give none.
    const std::vector<std::tuple<int, int, int>> expectedEntries = { { 11, 102, 1 }, { 11, 101, 2 }, { 11, 104, 3 } };
    EXPECT_EQ (entries, expectedEntries);
}

TEST (ItunesLibrary, CutFilesAndOtherFilesYieldWhatWasRead)
{
    tvtest::TempFolder folder;
    const juce::File whole (folder.file ("whole.xml"));
    ASSERT_TRUE (runPython ({ whole.getFullPathName() }));
    // The whole file's size sets the later cut points, from a third of the file up to one byte
    // short of its end.
    const int64_t size = whole.getSize();
    // A file cut anywhere never crashes and never yields more than the whole file.
    for (int64_t cut : { (int64_t) 0, (int64_t) 100, (int64_t) 300, size / 3, size / 2, size - 200, size - 1 })
    {
        SCOPED_TRACE (cut);
        const juce::File file (folder.file ("cut.xml"));
        // Each pass rewrites cut.xml with the first cut bytes of the same library; a cut of 0
        // gives an empty file.
        ASSERT_TRUE (runPython ({ file.getFullPathName(), juce::String (cut) }));
        const auto content = readFile (file);
        // The bounds are the counts the whole file yields: four tracks, four lists and three
        // entries.
        EXPECT_LE (content.tracks.size(), 4);
        EXPECT_LE (content.lists.size(), 4);
        EXPECT_LE (content.entries.size(), 3u);
    }
    // Without the property-list header nothing is read.
    const juce::File other (folder.file ("other.xml"));
    // Only the XML declaration and the DOCTYPE line are missing; the dictionary itself has the
    // keys a library has.
    ASSERT_TRUE (other.replaceWithText ("<plist><dict><key>Library Persistent ID</key><string>1</string>"
                                        "<key>Tracks</key><dict></dict><key>Playlists</key><array></array></dict></plist>"));
    const auto content = readFile (other);
    EXPECT_EQ (content.tracks.size(), 0);
    // A missing file is an empty library, not an error.
    ApplicationSettings::getInstance()->setStringValue ("itunesLibraryFile", folder.file ("none.xml"));
    ItunesLibraryContent none;
    EXPECT_TRUE (readItunesLibrary (none));
    EXPECT_EQ (none.tracks.size(), 0);
    // Cancelled: the holder does not take the lists.
    ApplicationSettings::getInstance()->setStringValue ("itunesLibraryFile", whole.getFullPathName());
    ItunesLibraryContent cancelled;
    // The cancel callback answers true whenever it is asked, so reading stops and reports false.
    EXPECT_FALSE (readItunesLibrary (cancelled, [] { return true; }));
}

TEST (ItunesBridge, NoApplicationAnswersEmptyResults)
{
    // Runs where no iTunes application is installed. Creating gives id 0, renaming and moving give
    // back the list id passed in, removing gives 0, and adding and deleting only have to return.
    EXPECT_FALSE (iTunesBridge::isItunesInstalled());
    EXPECT_TRUE (getInstallLocation ("iTunes").isEmpty());
    iTunesBridge bridge;
    EXPECT_EQ (bridge.createPlaylist ("New", 0), 0);
    EXPECT_EQ (bridge.createFolder ("New", 5), 0);
    EXPECT_EQ (bridge.renameListInItunes (42, "Renamed"), 42);
    EXPECT_EQ (bridge.moveListInItunes (42, 7), 42);
    EXPECT_EQ (bridge.removeTracksFromPlaylist (42, {}), 0);
    bridge.addTracksToPlaylist (0, { 1, 2 });
    bridge.deletePlaylist (42);
    juce::OwnedArray<RowDataTrack> tracks;
    tracks.add (new RowDataTrack());
    // getTracks clears the array it is given, so the one placeholder row is gone afterwards.
    bridge.getTracks (42, tracks);
    EXPECT_TRUE (tracks.isEmpty());
}
