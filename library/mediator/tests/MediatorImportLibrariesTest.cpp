// Playlist files and imported libraries as roads into the collection: the paths they resolve
// to (code pages included), the imported DJ_PLAYLISTS and iTunes libraries with their lookups,
// and "Get Info from iTunes".
#include "library/interchange/PlayListFileParser.h"
#include "library/mediator/tests/MediatorImportTestSupport.h"

using namespace db;
using namespace importtest;

namespace
{
// Writes the bytes exactly as given, with no text conversion, after creating the parent folder. An
// ASSERT here returns only from this helper.
void writeBytes (const juce::File& f, const std::string& bytes)
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size()));
}

std::string utf8 (const juce::File& f)
{
    // juce::String::toStdString gives UTF-8, so this lets raw-byte playlist text be spliced with
    // real paths.
    return f.getFullPathName().toStdString();
}

juce::StringArray parsedPaths (const juce::File& playlist)
{
    // Returns each parsed entry's filePath in playlist order, so comparisons against the expected
    // list are order-sensitive.
    PlayListFileParser parser;
    parser.parse (playlist.getFullPathName());
    juce::StringArray paths;
    for (int i = 0; i < parser.getTrackCount(); ++i)
        paths.add (parser.getTrack (i)->filePath);
    return paths;
}

/** A location URL of a path as the DJ_PLAYLISTS and iTunes files write it. */
juce::String location (const juce::File& f)
{
    return "file://localhost/" + juce::URL::addEscapeChars (f.getFullPathName(), false).replace ("%2f", "/").replace ("%2F", "/");
}
}

using MediatorImportLibraries = MediatorImportFixture;

TEST_F (MediatorImportLibraries, PlaylistFilesResolveToTheRightPathsInEveryEncoding)
{
    const auto lists = music().getChildFile ("lists");
    const juce::File cafe = music().getChildFile (juce::String::fromUTF8 ("Caf\xC3\xA9 \xE2\x80\x93 mix.mp3"));
    const juce::File bjork = lists.getChildFile (juce::String::fromUTF8 ("sub/Bj\xC3\xB6rk - J\xC3\xB3ga.wav"));
    const juce::File plain = music().getChildFile ("plain.m4a");
    ASSERT_TRUE (makeAudio (cafe));
    ASSERT_TRUE (makeAudio (bjork));
    ASSERT_TRUE (makeAudio (plain));

    // The same two names written as single-byte windows-1252 text: cafe1252 as an absolute path,
    // bjork1252 relative to the lists folder.
    const std::string cafe1252 = utf8 (music()) + "/Caf\xE9 \x96 mix.mp3";
    const std::string bjork1252 = "sub/Bj\xF6rk - J\xF3ga.wav";
    const struct
    {
        const char* what;
        const char* name;
        std::string bytes;
        juce::StringArray expected;
    } cases[] = {
        { "m3u, relative and absolute", "a.m3u",
          "#EXTM3U\r\n#EXTINF:1,A - B\r\n../plain.m4a\r\n" + utf8 (plain) + "\r\n",
          { plain.getFullPathName(), plain.getFullPathName() } },
        { "m3u8 in utf-8 with a byte-order mark", "b.m3u8",
          "\xEF\xBB\xBF#EXTM3U\n" + utf8 (cafe) + "\nsub/Bj\xC3\xB6rk - J\xC3\xB3ga.wav\n",
          { cafe.getFullPathName(), bjork.getFullPathName() } },
        { "pls", "c.pls",
          "[playlist]\nNumberOfEntries=2\nFile1=file://" + utf8 (plain) + "\nTitle1=X - Y\nFile2=" + bjork1252 + "\n",
          { plain.getFullPathName(), bjork.getFullPathName() } },
        { "m3u in windows-1252", "d.m3u",
          "#EXTM3U\r\n#EXTINF:215,Bj\xF6rk - J\xF3ga\r\n" + bjork1252 + "\r\n#EXTINF:100,Caf\xE9\r\n" + cafe1252 + "\r\n",
          { bjork.getFullPathName(), cafe.getFullPathName() } },
        { "windows-1252 with curly quotes", "e.m3u", "/m/Se\xF1or \x93Quoted\x94.mp3\n",
          { juce::String::fromUTF8 ("/m/Se\xC3\xB1or \xE2\x80\x9CQuoted\xE2\x80\x9D.mp3") } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = lists.getChildFile (c.name);
        // Each case gets its own playlist file in lists before it is parsed.
        writeBytes (file, c.bytes);
        EXPECT_EQ (parsedPaths (file), c.expected);
    }

    // The windows-1252 list's tracks land in the collection under their real names.
    PlayListFileParser parser;
    parser.parse (lists.getChildFile ("d.m3u").getFullPathName());
    ASSERT_EQ (parser.getTrackCount(), 2);
    EXPECT_EQ (parser.getTrack (0)->getName(), juce::String::fromUTF8 ("J\xC3\xB3ga"));
    EXPECT_EQ (parser.getTrack (0)->artist.getName(), juce::String::fromUTF8 ("Bj\xC3\xB6rk"));
    // Adding the parsed rows must find both files by their converted paths, with no message box
    // because nothing was refused.
    ASSERT_EQ (import().addFilesToCollection (parser.tracks, 0, nullptr, true), 0);
    EXPECT_NE (trackAt (bjork).id, 0);
    EXPECT_NE (trackAt (cafe).id, 0);
    EXPECT_TRUE (boxes.empty());
}

TEST_F (MediatorImportLibraries, PlaylistEntriesThatEscapeOrAreMissingAreLoggedNotOpened)
{
    const auto lists = music().getChildFile ("lists");
    const auto good = music().getChildFile ("good.mp3");
    ASSERT_TRUE (makeAudio (good));
    const auto playlist = lists.getChildFile ("bad.m3u");
    // This path starts absolute but climbs out of the music folder through "..", and is refused as
    // pathNotAbsolute.
    const std::string escaping = utf8 (music()) + "/lists/../../../etc/passwd.mp3";
    // Entries: one good relative path, the climbing path, a missing file, and a path containing a
    // control byte.
    writeBytes (playlist, "../good.mp3\n" + escaping + "\n../gone.mp3\n/m/\x01" "ctl.mp3\n");

    PlayListFileParser parser;
    parser.parse (playlist.getFullPathName());
    // The parser keeps all four entries; the refusals happen only in addFilesToCollection.
    ASSERT_EQ (parser.getTrackCount(), 4);
    ASSERT_EQ (import().addFilesToCollection (parser.tracks, 0, nullptr, true), 0);
    EXPECT_EQ (statusOf (good.getFullPathName()), MediatorImport::imported);
    EXPECT_EQ (statusOf (juce::String (escaping)), MediatorImport::pathNotAbsolute);
    EXPECT_EQ (statusOf (music().getChildFile ("gone.mp3").getFullPathName()), MediatorImport::fileMissing);
    EXPECT_EQ (statusOf (juce::String::fromUTF8 ("/m/\x01" "ctl.mp3")), MediatorImport::pathNotAbsolute);
    EXPECT_EQ (library().getTrackCount(), 1);
    const auto log = logText();
    EXPECT_TRUE (log.contains (juce::String (escaping)));
    EXPECT_TRUE (log.contains (music().getChildFile ("gone.mp3").getFullPathName()));
    // All three refusals share one message box.
    EXPECT_EQ (boxes.size(), 1u);
}

TEST_F (MediatorImportLibraries, ImportedDjPlaylistsFileIsSourceKindFourAndImportsIntoTheCollection)
{
    const auto a = music().getChildFile ("xml/a.mp3");
    const auto b = music().getChildFile ("xml/b.m4a");
    const auto gone = music().getChildFile ("xml/gone.mp3");
    ASSERT_TRUE (makeAudio (a, "Tag A", "Tag Artist"));
    ASSERT_TRUE (makeAudio (b, "Tag B", "Tag Artist"));
    const auto xml = music().getChildFile ("library.xml");
    juce::String text;
    // Three collection tracks, the third naming a file that does not exist. Folder Summer holds
    // list Party (keys 7 and 3) and list Late (key 3 and key 42, which no track has).
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DJ_PLAYLISTS Version=\"1.0.0\"><COLLECTION Entries=\"3\">"
         << "<TRACK TrackID=\"7\" Name=\"Xml A\" Artist=\"ABBA\" Location=\"" << location (a) << "\"/>"
         << "<TRACK TrackID=\"3\" Name=\"Xml B\" Artist=\"abba\" Location=\"" << location (b) << "\"/>"
         << "<TRACK TrackID=\"9\" Name=\"Gone\" Artist=\"Beatles\" Location=\"" << location (gone) << "\"/>"
         << "</COLLECTION><PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\" Count=\"1\">"
         << "<NODE Type=\"0\" Name=\"Summer\" Count=\"2\">"
         << "<NODE Type=\"1\" Name=\"Party\" KeyType=\"0\" Entries=\"2\"><TRACK Key=\"7\"/><TRACK Key=\"3\"/></NODE>"
         << "<NODE Type=\"1\" Name=\"Late\" KeyType=\"0\" Entries=\"2\"><TRACK Key=\"3\"/><TRACK Key=\"42\"/></NODE>"
         << "</NODE></NODE></PLAYLISTS></DJ_PLAYLISTS>";
    ASSERT_TRUE (xml.replaceWithText (text));
    ApplicationSettings::getInstance()->setStringValue ("bridgeImportedLibraryFile", xml.getFullPathName());

    juce::StringArray messages;
    // showMessage is set before waitUntilReady loads the file, so any load error would land in
    // messages.
    auto* imported = import().getImportedLibrary (4);
    ASSERT_NE (imported, nullptr);
    imported->showMessage = [&messages] (const juce::String& m) { messages.add (m); };
    ASSERT_TRUE (mediator->waitUntilReady (4, 0));
    EXPECT_TRUE (messages.isEmpty());

    auto tracks = imported->getAllTracks();
    // getAllTracks returns the rows with strictly rising ids.
    ASSERT_EQ (tracks->size(), 3);
    for (int i = 0; i < tracks->size(); ++i)
    {
        EXPECT_EQ (tracks->getUnchecked (i)->sourceKind, SOURCE_IMPORTED_XML);
        EXPECT_EQ (tracks->getUnchecked (i)->itemKind, ITEM_TRACK);
        if (i > 0)
            EXPECT_LT (tracks->getUnchecked (i - 1)->id, tracks->getUnchecked (i)->id);
    }
    RowDataTrack found;
    // Path lookup ignores case: the upper-cased path still finds the row.
    ASSERT_TRUE (imported->findTrackByPath (a.getFullPathName().toUpperCase(), found));
    EXPECT_EQ (found.getName(), "Xml A");
    EXPECT_EQ (found.sourceKind, SOURCE_IMPORTED_XML);

    // Artists in case-blind order: ABBA and abba share one id.
    EXPECT_EQ (imported->findOrAddArtist (0, (int) imported->getHolder().artists.size() - 1, "Abba"),
               imported->findOrAddArtist (0, (int) imported->getHolder().artists.size() - 1, "ABBA"));

    // Lists: the chain down to each list holding the track, after "All Tracks".
    juce::OwnedArray<ListDataPlaylist> chain;
    // The chain for a.mp3 is All Tracks, then Summer, then Party.
    ASSERT_EQ (imported->findListsOfTrack (a.getFullPathName(), chain), 0);
    ASSERT_EQ (chain.size(), 3);
    EXPECT_EQ (chain[0]->getName(), "All Tracks");
    EXPECT_EQ (chain[1]->getName(), "Summer");
    EXPECT_EQ (chain[2]->getName(), "Party");
    EXPECT_EQ (chain[2]->sourceKind, SOURCE_IMPORTED_XML);
    // The folder's tracks once each; the entry whose key is missing adds nothing.
    juce::OwnedArray<RowDataTrack> ofFolder;
    // Summer's tracks are Party's 7 and 3 plus Late's 3 and 42. Track 3 is counted once and key 42
    // adds nothing, so the result is 2.
    ASSERT_EQ (imported->getTracksOfList (*chain[1], ofFolder), 0);
    EXPECT_EQ (ofFolder.size(), 2);
    ListDataPlaylist late;
    // The test takes Late's id to be one past Party's, following their order in the file.
    ASSERT_TRUE (imported->getListRow (chain[2]->id + 1, late));
    EXPECT_EQ (late.getName(), "Late");
    // countEntriesOfList counts both written entries, but getEntriesOfList returns only the one
    // whose key resolves to a track.
    EXPECT_EQ (imported->countEntriesOfList (late), 2);
    auto entries = imported->getEntriesOfList (late.id);
    ASSERT_EQ (entries->size(), 1);
    EXPECT_EQ (entries->getUnchecked (0)->itemKind, ITEM_LIST_ENTRY);
    EXPECT_EQ (entries->getUnchecked (0)->parentListId, late.id);

    // Into the collection: the row keeps its own title, the file's tags fill what the XML row
    // does not carry; the missing file is reported.
    ASSERT_EQ (import().addFilesToCollection (*tracks, 0, nullptr, true), 0);
    const auto row = trackAt (a);
    ASSERT_NE (row.id, 0);
    EXPECT_EQ (row.getName(), "Xml A");
    EXPECT_EQ (statusOf (gone.getFullPathName()), MediatorImport::fileMissing);
    // Two rows, a and b; the missing file added none.
    EXPECT_EQ (library().getTrackCount(), 2);
    ASSERT_EQ (boxes.size(), 1u);
}

TEST_F (MediatorImportLibraries, UnreadableDjPlaylistsFileShowsTheBoxAndLeavesTheLibraryEmpty)
{
    const auto xml = music().getChildFile ("broken.xml");
    xml.getParentDirectory().createDirectory();
    ASSERT_TRUE (xml.replaceWithText ("<DJ_PLAYLISTS><COLLECTION><TRACK Name=\"a\"/>"));
    const struct
    {
        const char* what;
        juce::String setting;
    } cases[] = { { "truncated", xml.getFullPathName() }, { "missing", xml.getFullPathName() + ".none" },
                  { "relative", "broken.xml" }, { "unset", "" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ApplicationSettings::getInstance()->setStringValue ("bridgeImportedLibraryFile", c.setting);
        juce::StringArray messages;
        auto* imported = import().getImportedLibrary (4);
        imported->showMessage = [&messages] (const juce::String& m) { messages.add (m); };
        import().reloadImportedLibrary (4, false);
        EXPECT_EQ (messages, juce::StringArray ("The tunevault xml file specified is unable to be read properly."));
        EXPECT_EQ (imported->getNumTracks(), 0);
    }
    // Loaded (though empty): asking again reads nothing more.
    int reads = 0;
    import().getImportedLibrary (4)->showMessage = [&reads] (const juce::String&) { ++reads; };
    EXPECT_TRUE (mediator->waitUntilReady (4, 0));
    // Even when empty, the library counts as loaded and is not read again; kind 5 reports false.
    EXPECT_TRUE (import().ensureImportedLibraryLoaded (4));
    EXPECT_EQ (reads, 0);
    EXPECT_FALSE (import().ensureImportedLibraryLoaded (5));
}

TEST_F (MediatorImportLibraries, GetInfoFromItunesCopiesDifferingValuesAndGroupingOnlyWhenAsked)
{
    const auto a = music().getChildFile ("it/a.mp3");
    const auto b = music().getChildFile ("it/b.mp3");
    ASSERT_TRUE (makeAudio (a, "Tag A", "Same"));
    ASSERT_TRUE (makeAudio (b, "Tag B", "Same"));
    ASSERT_EQ (import().importFile ({ a.getFullPathName(), b.getFullPathName() }, 0), 0);
    const int32_t idA = trackAt (a).id, idB = trackAt (b).id;
    ASSERT_NE (idA, 0);
    ASSERT_NE (idB, 0);

    const auto plist = music().getChildFile ("iTunes Music Library.xml");
    // The script writes a plist with two tracks at the paths given in argv. Track 1 differs from
    // a.mp3's tags in name, year and rating, and both tracks carry Grouping "Peak". Track 2
    // otherwise repeats b.mp3's tags.
    const auto script = juce::String (R"PY(
import plistlib, sys
t = lambda i, name, loc, **kw: dict({"Track ID": i, "Name": name, "Artist": "Same", "Location": loc}, **kw)
tracks = {"1": t(1, "iTunes A", sys.argv[2], Grouping="Peak", Year=1999, Rating=60),
          "2": t(2, "Tag B", sys.argv[3], Grouping="Peak", Album="Album", Genre="House", Year=2021,
                 **{"Track Number": 3})}
lib = {"Major Version": 1, "Minor Version": 1, "Library Persistent ID": "0123456789ABCDEF",
       "Tracks": tracks, "Playlists": []}
data = plistlib.dumps(lib, sort_keys=False).replace(b"-//Apple//DTD PLIST", b"-//Apple Computer//DTD PLIST")
open(sys.argv[1], "wb").write(data)
)PY");
    juce::ChildProcess python;
    // Needs python3 at /usr/bin; waits up to 60 s and requires exit code 0.
    ASSERT_TRUE (python.start (juce::StringArray { "/usr/bin/python3", "-c", script, plist.getFullPathName(), location (a), location (b) }));
    python.waitForProcessToFinish (60000);
    ASSERT_EQ (python.getExitCode(), 0u);
    ApplicationSettings::getInstance()->setStringValue ("itunesLibraryFile", plist.getFullPathName());

    // Without the grouping setting only track a differs (title, year, rating).
    ApplicationSettings::getInstance()->setBoolValue ("bridgeConvertiTunesGrouping", false);
    // An empty id list changes nothing and returns 0. The second call returns 1, the number of
    // tracks whose values differed, here only a.
    EXPECT_EQ (import().getInfoFromItunes ({}, false), 0);
    EXPECT_EQ (import().getInfoFromItunes ({ idA, idB }, true), 1);
    // The window titled "Get Info from iTunes" was shown during these calls.
    EXPECT_TRUE (titles.contains ("Get Info from iTunes"));
    RowDataTrack row;
    ASSERT_TRUE (library().getTrackCopy (idA, row));
    EXPECT_EQ (row.getName(), "iTunes A");
    EXPECT_EQ (row.year, 1999);
    EXPECT_EQ (row.rating, 3);   // 60 of 100 is three stars
    EXPECT_EQ (row.artist.getName(), "Same");
    // Grouping is not copied while the setting is off, so the label stays empty.
    EXPECT_TRUE (row.label.getName().isEmpty());
    // Nothing differs any more.
    EXPECT_EQ (import().getInfoFromItunes ({ idA, idB }, false), 0);

    // With it, Grouping becomes Label on both.
    ApplicationSettings::getInstance()->setBoolValue ("bridgeConvertiTunesGrouping", true);
    // With the setting on, both tracks now differ in label, so the count is 2; b's title stays as
    // it was.
    EXPECT_EQ (import().getInfoFromItunes ({ idA, idB }, false), 2);
    ASSERT_TRUE (library().getTrackCopy (idB, row));
    EXPECT_EQ (row.label.getName(), "Peak");
    EXPECT_EQ (row.getName(), "Tag B");

    // The iTunes rows are source kind 3 and import as such (a known file stays known).
    RowDataTrack itunesRow;
    // The library of kind 3 finds a.mp3's row by its path.
    ASSERT_TRUE (import().getImportedLibrary (3)->findTrackByPath (a.getFullPathName(), itunesRow));
    EXPECT_EQ (itunesRow.sourceKind, SOURCE_ITUNES);
}
