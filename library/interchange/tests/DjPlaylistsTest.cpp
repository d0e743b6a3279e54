// DJ_PLAYLISTS: export then import of a small library, the written layout, xmllint, the safe
// replacement of the target, and hostile files.
#include "app/core/ApplicationSettings.h"
#include "app/core/VersionInfo.h"
#include "library/interchange/DjPlaylistsAnalyzer.h"
#include "library/interchange/DjPlaylistsWriter.h"
#include "library/interchange/tests/FakeCollection.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace db;

namespace
{
// Decodes the bytes as UTF-8, so multi-byte literals become the intended characters and compare
// equal with what the importer produces.
const juce::String u8s (const char* s) { return juce::String::fromUTF8 (s); }

/** Beats every beatMs from fromMs up to toMs (inclusive), numbered on from firstBeat. */
void addBeats (std::vector<BeatGridEntry>& beats, uint32_t fromMs, double beatMs, uint32_t toMs, uint16_t tempo, int firstBeat)
{
    int beat = firstBeat;
    // The 1e-9 slack keeps toMs itself when repeated double additions land a hair above it; 0 to
    // 10000 by 500 gives 21 beats.
    for (double t = fromMs; t <= toMs + 1e-9; t += beatMs)
    {
        // Tempo is in hundredths of a BPM: 12000 is written as Bpm="120.00".
        beats.push_back ({ (uint16_t) beat, tempo, (uint32_t) t });
        // Numbers cycle 1, 2, 3, 4, 1: beat 4 gives 4 % 4 + 1 = 1.
        beat = beat % 4 + 1;
    }
}

analyzer::CueRecord cue (int32_t kind, uint32_t in, uint32_t out, const juce::String& comment)
{
    analyzer::CueRecord c;
    c.kind = kind;
    c.inTime = in;
    // Positions are 150 per second and truncated by integer division: 1500 ms gives 225, 1001 ms
    // gives 150, and an out time of 0 gives an out position of 0.
    c.inPosition150 = in * 150 / 1000;
    c.outTime = out;
    c.outPosition150 = out * 150 / 1000;
    c.comment = comment;
    return c;
}

/** Runs xmllint --noout on a file. @returns its exit code and output. */
std::pair<int, juce::String> xmllint (const juce::File& file)
{
    juce::ChildProcess lint;
    juce::StringArray command;
    command.add ("/usr/bin/xmllint");
    command.add ("--noout");
    command.add (file.getFullPathName());
    // Both streams are captured, so lint's error messages reach the output shown when a check
    // fails.
    if (! lint.start (command,
                      juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "xmllint did not start" };
    const juce::String output = lint.readAllProcessOutput();
    // The output is read first and the wait comes after it; the 60 s limit bounds the wait before
    // the exit code is read.
    lint.waitForProcessToFinish (60000);
    return { (int) lint.getExitCode(), output };
}

// Builds four tracks and six lists in SetUp; each test gets its own temporary folder for the files
// it writes.
class DjPlaylists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test before any export, naming the package to install.
        ASSERT_TRUE (juce::File ("/usr/bin/xmllint").existsAsFile()) << "install libxml2-utils";
        // The setting lives in a shared singleton and ReducedBeatGridExpandsBackToEveryBeat leaves
        // it at 0, so each test resets it. Value 2 writes every beat, which is why WrittenLayout
        // finds a TEMPO at 0.500 s with Battito 2.
        settings()->setIntValue ("bridgeExportBeatGrid", 2);

        // The name and path carry quotes, an apostrophe, angle brackets, an ampersand, non-ASCII
        // text and '#', to exercise attribute escaping and Location encoding.
        auto& a = library.addTrack (11, u8s (u8"夜の\"ドライブ\" it's <live> & \u00E9t\u00E9"), u8s (u8"/music/日本語/Café & Friends #1.mp3"));
        a.artist.setName (u8s (u8"Björk"));
        a.album.setName ("Blue");
        a.composer.setName ("Comp");
        a.genre.setName ("House");
        a.colour.setName ("pink");
        a.fileType = FILE_TYPE_MP3;
        a.fileSize = 7340032;
        a.duration = 10;
        a.discNumber = 2;
        a.trackNumber = 7;
        a.year = 2019;
        // 12000 hundredths is 120 BPM, matching the 500 ms beat spacing below.
        a.bpm = 12000;
        a.dateAdded = "2020-01-02";
        a.bitrate = 320;
        a.sampleRate = 44100;
        // LF, tab and CR must survive as the character references &#10;, &#9; and &#13;.
        a.comment.setString ("line one\nline two\ttabbed\rreturn");
        a.playCount = 3;
        // Rating 3 is expected in the file as Rating="153".
        a.rating = 3;
        a.remixer.setName ("Rex");
        a.key.setName ("Am");
        a.label.setName ("Deep");
        a.mixName.setString ("Extended");
        // Analysis records are keyed by file path; operator[] creates the record.
        auto& recordA = library.records[a.filePath];
        addBeats (recordA.beats, 0, 500.0, 10000, 12000, 1);
        // Only kinds -1 to 3 are expected back. Kind 1 is written as Type 0 with Num 0, and kind
        // 2, which has an out time, as Type 4 with Num 1. Kinds 4 and 101 stay out of the file.
        recordA.cues = { cue (0, 1000, 0, u8s (u8"Memory ①")), cue (-1, 2000, 4000, "Memory loop"),
                         cue (1, 500, 0, "Hot A"), cue (2, 1500, 3500, "Hot B loop"), cue (3, 9000, 0, {}),
                         cue (4, 3000, 5000, "active loop: not written"), cue (101, 100, 0, "bank cue: not written") };

        // The '%' in the path must be escaped as %25 in Location.
        auto& b = library.addTrack (12, "Tempo Change", "/music/100% pure.aiff");
        b.fileType = FILE_TYPE_AIFF;
        b.duration = 10;
        // Written as AverageBpm="123.45".
        b.bpm = 12345;
        b.colour.setName ("Teal");   // not one of the eight colours
        // Character 7 is dropped on import, so the comment reads back as "belled".
        b.comment.setString (juce::String ("bell") + juce::String::charToString ((juce::juce_wchar) 7) + "ed");
        auto& recordB = library.records[b.filePath];
        // The first segment has 8 beats at 120 BPM, from 0 to 3500 ms. Because 8 beats end on beat
        // 4, restarting at 1 below keeps the cycle unbroken.
        addBeats (recordB.beats, 0, 500.0, 3500, 12000, 1);
        // The second segment has 10 beats at 96 BPM (625 ms): 4000, 4625, up to 9625. In reduced
        // mode this tempo change adds the second TEMPO for track 12.
        addBeats (recordB.beats, 4000, 625.0, 10000, 9600, 1);

        // Tracks 13 and 14 have no analysis record, so readTempoMarks must return false for them.
        library.addTrack (13, "", "/music/empty.wav").fileType = FILE_TYPE_WAV;
        library.addTrack (14, u8s (u8"\U0001F3B5 Emoji"), "/music/e.m4a").fileType = FILE_TYPE_M4A;

        // The arguments are id, name, attribute, parent and track ids. Folder 1 holds 2 and 3, and
        // folder 3 holds 4.
        library.addList (1, "Sets", ATTRIBUTE_FOLDER, 0);
        library.addList (2, "Warm Up", ATTRIBUTE_PLAYLIST, 1, { 11, 12 });
        library.addList (3, "Deep", ATTRIBUTE_FOLDER, 1);
        library.addList (4, u8s (u8"Späte Stunde"), ATTRIBUTE_PLAYLIST, 3, { 13 });
        library.addList (5, "All", ATTRIBUTE_PLAYLIST, 0, { 11, 12, 13, 14 });
        // The smart playlist comes back from import as an ordinary playlist, attribute 0.
        library.addList (6, "Smart", ATTRIBUTE_SMART_PLAYLIST, 0, { 14 });
    }

    static ApplicationSettings* settings() { return ApplicationSettings::getInstance(); }

    // Uses EXPECT rather than ASSERT, so the file is still returned and the caller's checks run
    // even when export or lint fails. Each export is saved as an artifact for inspection.
    juce::File exportLibrary (const juce::String& name)
    {
        const juce::File target (folder.file (name.toStdString()));
        DjPlaylistsExport exporter (library);
        juce::String error;
        EXPECT_EQ (exporter.run (target, error), DjPlaylistsExport::EXPORTED) << error;
        tvtest::saveArtifact (target.getFullPathName().toStdString());
        const auto lint = xmllint (target);
        EXPECT_EQ (lint.first, 0) << lint.second;
        return target;
    }

    tvtest::FakeCollection library;
    tvtest::TempFolder folder;
};
}

TEST_F (DjPlaylists, ExportThenImportGivesTheSameLibrary)
{
    const juce::File file = exportLibrary ("collection.xml");

    PlayListFileParser imported;
    juce::String error;
    ASSERT_TRUE (readDjPlaylistsFile (file, imported, error)) << error;
    ASSERT_EQ (imported.tracks.size(), library.tracks.size());
    for (int i = 0; i < library.tracks.size(); ++i)
    {
        const auto& out = *library.tracks[i];
        const auto& in = *imported.tracks[i];
        SCOPED_TRACE (out.getName());
        EXPECT_EQ (in.id, out.id);                    // every playlist keyed by TrackID: the file's IDs kept
        EXPECT_EQ (in.sourceKey, out.id);
        EXPECT_EQ (in.getName(), out.getName());
        EXPECT_EQ (in.artist.getName(), out.artist.getName());
        EXPECT_EQ (in.album.getName(), out.album.getName());
        EXPECT_EQ (in.composer.getName(), out.composer.getName());
        EXPECT_EQ (in.genre.getName(), out.genre.getName());
        EXPECT_EQ (in.colour.getName(), out.colour.getName());
        EXPECT_EQ (in.fileType, out.fileType);
        EXPECT_EQ (in.fileSize, out.fileSize);
        EXPECT_EQ (in.duration, out.duration);
        EXPECT_EQ (in.discNumber, out.discNumber);
        EXPECT_EQ (in.trackNumber, out.trackNumber);
        EXPECT_EQ (in.year, out.year);
        EXPECT_EQ (in.bpm, out.bpm);
        EXPECT_EQ (in.dateAdded, out.dateAdded);
        EXPECT_EQ (in.bitrate, out.bitrate);
        EXPECT_EQ (in.sampleRate, out.sampleRate);
        EXPECT_EQ (in.playCount, out.playCount);
        EXPECT_EQ (in.rating, out.rating);
        EXPECT_EQ (in.filePath, out.filePath);
        // The hash is taken from the decoded path and cast to uint32_t.
        EXPECT_EQ (in.filePathHash, (uint32_t) out.filePath.hashCode());
        EXPECT_EQ (in.remixer.getName(), out.remixer.getName());
        EXPECT_EQ (in.key.getName(), out.key.getName());
        EXPECT_EQ (in.label.getName(), out.label.getName());
        EXPECT_EQ (in.mixName.getText(), out.mixName.getText());
        EXPECT_EQ (in.sourceKind, SOURCE_IMPORTED_XML);
        const auto record = library.records.find (out.filePath);
        const bool hasRecord = record != library.records.end();
        // The importer must set the 0x10 bit of analysisWord exactly for tracks whose record has
        // beats, and status bit 0 exactly for those with cues. Tracks 13 and 14 have neither.
        EXPECT_EQ ((in.analysisWord & 0x10) != 0, hasRecord && ! record->second.beats.empty());
        EXPECT_EQ (in.getStatusBit0(), hasRecord && ! record->second.cues.empty());
    }
    // Tab, LF and CR travel as character references; other control characters are dropped.
    EXPECT_EQ (imported.tracks[0]->comment.getText(), library.tracks[0]->comment.getText());
    EXPECT_EQ (imported.tracks[1]->comment.getText(), "belled");
    // Only track 11 names an artist; name-table ids start at 1.
    EXPECT_EQ (imported.artists.size(), 1u);
    EXPECT_EQ (imported.tracks[0]->artist.id, 1);

    // Lists: one pre-order numbering, folders before their children.
    struct ListRow { int32_t id; const char* name; int32_t parent; uint8_t attribute; };
    // Attribute 1 is a folder and 0 a playlist.
    const ListRow expectedLists[] = { { 1, "Sets", 0, 1 }, { 2, "Warm Up", 1, 0 }, { 3, "Deep", 1, 1 },
                                      { 4, u8"Späte Stunde", 3, 0 }, { 5, "All", 0, 0 }, { 6, "Smart", 0, 0 } };
    ASSERT_EQ (imported.lists.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (imported.lists[i]->id, expectedLists[i].id);
        EXPECT_EQ (imported.lists[i]->getName(), u8s (expectedLists[i].name));
        EXPECT_EQ (imported.lists[i]->parentId, expectedLists[i].parent);
        EXPECT_EQ (imported.lists[i]->attribute, expectedLists[i].attribute);
    }
    std::vector<std::tuple<int, int, int>> entries;
    for (const auto& e : imported.entries)
        entries.emplace_back (e.listId, e.trackId, e.position);
    // Positions are 1-based within each list, and the entries are ordered by list, then position.
    const std::vector<std::tuple<int, int, int>> expectedEntries = { { 2, 11, 1 }, { 2, 12, 2 }, { 4, 13, 1 }, { 5, 11, 1 },
                                                                     { 5, 12, 2 }, { 5, 13, 3 }, { 5, 14, 4 }, { 6, 14, 1 } };
    EXPECT_EQ (entries, expectedEntries);

    // Cues of every kind the format carries, and the beat grids, beat by beat.
    for (auto* track : library.tracks)
    {
        SCOPED_TRACE (track->getName());
        const auto it = library.records.find (track->filePath);
        juce::OwnedArray<analyzer::CueRecord> cues;
        std::vector<BeatGridEntry> beats;
        const bool hasRecord = it != library.records.end();
        // Only tracks 11 and 12 have records, and both have beats, so the result tracks hasRecord.
        EXPECT_EQ (readTempoMarks (file, track->id, beats), hasRecord);
        if (! hasRecord)
            continue;
        ASSERT_EQ (beats.size(), it->second.beats.size());
        // After the size ASSERT both counts are equal, so beats.size() serves for both arrays.
        EXPECT_TRUE (equalBeatGrids (beats.data(), (int) beats.size(), it->second.beats.data(), (int) beats.size()));
        readPositionMarks (file, track->id, cues);
        std::vector<const analyzer::CueRecord*> expected;
        for (const auto& c : it->second.cues)
            if (c.kind >= -1 && c.kind <= 3)
                expected.push_back (&c);
        ASSERT_EQ ((size_t) cues.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (cues[(int) i]->kind, expected[i]->kind);
            EXPECT_EQ (cues[(int) i]->inTime, expected[i]->inTime);
            EXPECT_EQ (cues[(int) i]->outTime, expected[i]->outTime);
            EXPECT_EQ (cues[(int) i]->inPosition150, expected[i]->inPosition150);
            EXPECT_EQ (cues[(int) i]->comment, expected[i]->comment);
            // No colour is written for a cue, so each reads back as NO_COLOUR.
            EXPECT_EQ (cues[(int) i]->colour, analyzer::CueRecord::NO_COLOUR);
        }
    }
}

TEST_F (DjPlaylists, ReducedBeatGridExpandsBackToEveryBeat)
{
    settings()->setIntValue ("bridgeExportBeatGrid", 1);
    const juce::File file = exportLibrary ("reduced.xml");
    const juce::String text = file.loadFileAsString();
    // Track A's constant grid is one TEMPO; track B's tempo change adds one more.
    EXPECT_EQ (text.upToFirstOccurrenceOf ("TrackID=\"12\"", false, false).indexOf ("<TEMPO") >= 0, true);
    int tempos = 0;
    for (int at = text.indexOf ("<TEMPO"); at >= 0; at = text.indexOf (at + 1, "<TEMPO"))
        ++tempos;
    // 3 = 1 for track 11 + 2 for track 12's two tempo segments.
    EXPECT_EQ (tempos, 3);
    for (auto* track : library.tracks)
    {
        const auto it = library.records.find (track->filePath);
        if (it == library.records.end())
            continue;
        std::vector<BeatGridEntry> beats;
        ASSERT_TRUE (readTempoMarks (file, track->id, beats));
        // Reading expands the reduced marks back into the full per-beat grid.
        EXPECT_TRUE (equalBeatGrids (beats.data(), (int) beats.size(), it->second.beats.data(), (int) it->second.beats.size()));
    }
    // 0 writes no grid at all; SetUp restores 2 for the next test.
    settings()->setIntValue ("bridgeExportBeatGrid", 0);
    const juce::File none = exportLibrary ("nogrid.xml");
    EXPECT_FALSE (none.loadFileAsString().contains ("<TEMPO"));
}

TEST_F (DjPlaylists, WrittenLayout)
{
    const juce::File file = exportLibrary ("layout.xml");
    const juce::String text = file.loadFileAsString();
    // Lines end in CRLF, with a blank line after the XML declaration.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<DJ_PLAYLISTS Version=\"1.0.0\">\r\n"));
    EXPECT_TRUE (text.contains ("<PRODUCT Name=\"tunevault\" Version=\"" + getFileVersionText (true) + "\" Company=\"Vantorm\"/>"));
    EXPECT_TRUE (text.contains ("&quot;") && text.contains ("&apos;") && text.contains ("&lt;live&gt; &amp;"));
    EXPECT_TRUE (text.contains ("Comments=\"line one&#10;line two&#9;tabbed&#13;return\""));
    // "pink" is kept as Grouping and also written as Colour 0xFF007F.
    EXPECT_TRUE (text.contains ("Grouping=\"pink\"") && text.contains ("Colour=\"0xFF007F\""));
    // "Teal", not one of the eight, still keeps its name in Grouping.
    EXPECT_TRUE (text.contains ("Grouping=\"Teal\""));
    EXPECT_TRUE (text.contains ("Rating=\"153\"") && text.contains ("AverageBpm=\"123.45\"") && text.contains ("TotalTime=\"10\""));
    EXPECT_TRUE (text.contains ("Location=\"file://localhost//music/%e6%97%a5%e6%9c%ac%e8%aa%9e/Caf%c3%a9%20%26%20Friends%20#1.mp3\""));
    EXPECT_TRUE (text.contains ("Location=\"file://localhost//music/100%25%20pure.aiff\""));
    // Times are seconds with three decimals; a cue with an out time gets an End.
    EXPECT_TRUE (text.contains ("<POSITION_MARK Name=\"Hot B loop\" Type=\"4\" Start=\"1.500\" End=\"3.500\" Num=\"1\"/>"));
    // A hot cue without an out time has no End attribute.
    EXPECT_TRUE (text.contains ("<POSITION_MARK Name=\"Hot A\" Type=\"0\" Start=\"0.500\" Num=\"0\"/>"));
    EXPECT_TRUE (text.contains ("<TEMPO Inizio=\"0.500\" Bpm=\"120.00\" Metro=\"4/4\" Battito=\"2\"/>"));
    // ROOT counts its three direct children: Sets, All and Smart.
    EXPECT_TRUE (text.contains ("<NODE Type=\"0\" Name=\"ROOT\" Count=\"3\">"));
    EXPECT_TRUE (text.contains ("<NODE Name=\"Warm Up\" Type=\"1\" KeyType=\"0\" Entries=\"2\">"));
    // A long TRACK start tag goes on over continuation lines indented by the tag's indentation plus 6.
    EXPECT_TRUE (text.contains ("\r\n    <TRACK TrackID=\"11\""));
    EXPECT_TRUE (text.contains ("\r\n           Artist=\"Bj"));   // 4 + 6 spaces, then the separating one
    // Searching starts at the first "\n", which is never index 0 here, so text[at - 1] is in
    // range. Every LF must follow a CR.
    for (auto at = text.indexOf ("\n"); at >= 0; at = text.indexOf (at + 1, "\n"))
        ASSERT_EQ (text[at - 1], '\r');
}

TEST_F (DjPlaylists, EmptyLibrary)
{
    tvtest::FakeCollection empty;
    const juce::File target (folder.file ("empty.xml"));
    DjPlaylistsExport exporter (empty);
    juce::String error;
    ASSERT_EQ (exporter.run (target, error), DjPlaylistsExport::EXPORTED) << error;
    tvtest::saveArtifact (target.getFullPathName().toStdString());
    EXPECT_EQ (xmllint (target).first, 0);
    const juce::String text = target.loadFileAsString();
    // Empty containers are written as self-closing tags.
    EXPECT_TRUE (text.contains ("<COLLECTION Entries=\"0\"/>"));
    EXPECT_TRUE (text.contains ("<NODE Type=\"0\" Name=\"ROOT\" Count=\"0\"/>"));
    PlayListFileParser imported;
    ASSERT_TRUE (readDjPlaylistsFile (target, imported, error)) << error;
    EXPECT_EQ (imported.tracks.size(), 0);
    EXPECT_EQ (imported.lists.size(), 0);
}

TEST_F (DjPlaylists, CancelledOrFailedExportLeavesTheTarget)
{
    const juce::File target (folder.file ("keep.xml"));
    ASSERT_TRUE (target.replaceWithText ("previous export"));
    {
        DjPlaylistsExport exporter (library);
        juce::String error;
        // The cancel callback returns true at once, so the run stops and the old content survives.
        EXPECT_EQ (exporter.run (target, error, [] { return true; }), DjPlaylistsExport::CANCELLED);
    }
    EXPECT_EQ (target.loadFileAsString(), "previous export");
    {
        DjPlaylistsExport exporter (library);
        juce::String error;
        // A missing parent folder fails the write, and the error must say why.
        EXPECT_EQ (exporter.run (juce::File (folder.file ("missing/dir/x.xml")), error), DjPlaylistsExport::WRITE_FAILED);
        EXPECT_TRUE (error.isNotEmpty());
    }
    // Nothing half-written is left beside the target.
    EXPECT_EQ (juce::File (folder.path()).getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*")
                   + juce::File (folder.path()).getNumberOfChildFiles (juce::File::findFiles, ".*"),
               1);
}

TEST_F (DjPlaylists, ImportedListsNumberedInPreOrderAndKeyedByPosition)
{
    // ROOT { F { P, P }, P2 }, with one playlist keyed by location: every track takes its position.
    const juce::File file (folder.file ("preorder.xml"));
    // TrackIDs 50, 60 and 70 are ignored and tracks are numbered 1 to 3 by position. Key 2 finds
    // track 2 and key -1 finds nothing. The location key "b.mp3" matches "B.mp3" regardless of
    // case, and a key with no matching track adds no entry. The unnamed root is not a list, and
    // the two lists named "P" both survive.
    ASSERT_TRUE (file.replaceWithText (
        "<DJ_PLAYLISTS><COLLECTION>"
        "<TRACK TrackID=\"50\" Name=\"a\" Location=\"file://localhost//m/a.mp3\" Kind=\"mp3\"/>"
        "<TRACK TrackID=\"60\" Name=\"b\" Location=\"file://localhost//m/B.mp3\" Kind=\"AIFF File\" Grouping=\"Red\" Colour=\"0x0000FF\"/>"
        "<TRACK TrackID=\"70\" Name=\"c\" Location=\"nowhere/c.mp3\" Colour=\"0x0000ff\"/>"
        "</COLLECTION><PLAYLISTS><NODE Type=\"0\" Name=\"root\">"
        "<NODE Type=\"0\" Name=\"F\"><NODE Type=\"1\" Name=\"P\" KeyType=\"0\"><TRACK Key=\"2\"/><TRACK Key=\"-1\"/></NODE>"
        "<NODE Type=\"1\" Name=\"P\" KeyType=\"1\"><TRACK Key=\"file://localhost//m/b.mp3\"/><TRACK Key=\"file://localhost//none\"/></NODE></NODE>"
        "<NODE Type=\"1\" Name=\"P2\" KeyType=\"0\"><TRACK Key=\"3\"/></NODE>"
        "</NODE></PLAYLISTS></DJ_PLAYLISTS>"));
    PlayListFileParser imported;
    juce::String error;
    ASSERT_TRUE (readDjPlaylistsFile (file, imported, error)) << error;
    ASSERT_EQ (imported.tracks.size(), 3);
    EXPECT_EQ (imported.tracks[0]->id, 1);
    EXPECT_EQ (imported.tracks[2]->id, 3);
    // The Kind text is matched exactly; "mp3" is not one of the Kind texts that set a type.
    EXPECT_EQ (imported.tracks[0]->fileType, 0);            // "mp3" in lower case leaves it unchanged
    EXPECT_EQ (imported.tracks[1]->fileType, FILE_TYPE_AIFF);
    EXPECT_EQ (imported.tracks[1]->colour.getName(), "Red");  // Grouping wins over Colour
    // Lower-case hex "0x0000ff" still maps to Blue.
    EXPECT_EQ (imported.tracks[2]->colour.getName(), "Blue");
    EXPECT_TRUE (imported.tracks[2]->filePath.isEmpty());    // no file://localhost/ prefix
    ASSERT_EQ (imported.lists.size(), 4);
    const int32_t ids[] = { 1, 2, 3, 4 }, parents[] = { 0, 1, 1, 0 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (imported.lists[i]->id, ids[i]);
        EXPECT_EQ (imported.lists[i]->parentId, parents[i]);
    }
    EXPECT_EQ (imported.lists[3]->getName(), "P2");
    std::vector<std::tuple<int, int, int>> entries;
    for (const auto& e : imported.entries)
        entries.emplace_back (e.listId, e.trackId, e.position);
    const std::vector<std::tuple<int, int, int>> expected = { { 2, 2, 1 }, { 3, 2, 1 }, { 4, 3, 1 } };
    EXPECT_EQ (entries, expected);
    // Strips the prefix and percent-decodes; text without the prefix gives an empty path.
    EXPECT_EQ (decodeLocationUrl ("file://localhost/C:/Music/a%20b.mp3"), "C:/Music/a b.mp3");
    EXPECT_EQ (decodeLocationUrl ("C:/Music/a.mp3"), "");
    // A comma is accepted as the decimal separator.
    EXPECT_EQ (parseXmlNumber ("128,5"), 128.5);
}

TEST_F (DjPlaylists, ImportedLocationsAndRepeatedTexts)
{
    // Locations: escapes, a prefix in other case, backslashes, bytes that are not UTF-8 (read as
    // Latin-1), text before the prefix, and none.
    const struct
    {
        const char* location;
        const char* path;
    } locations[] = {
        { "file://localhost//m/a%20b.mp3", "/m/a b.mp3" },
        { "FILE://LocalHost//m/x.mp3", "/m/x.mp3" },
        { "file://localhost/C:\\Music\\a.mp3", "C:/Music/a.mp3" },
        { "file://localhost//m/caf%C3%A9%20%26.mp3", u8"/m/caf\u00E9 &.mp3" },
        { "file://localhost//m/%E9t%E9.mp3", u8"/m/\u00E9t\u00E9.mp3" },
        { "%C3%A9/file://localhost//m/y.mp3", "/m/y.mp3" },
        { u8"\u00E9/file://localhost//m/z.mp3", "/m/z.mp3" },
        { u8"nowhere/\u00E9.mp3", "" },
        { "file://localhost", "" },
        { "", "" },
    };
    // Values that repeat, in differing case: each row keeps its own text, the name tables one ID.
    const char* const artists[] = { u8"\u00C9cho", u8"\u00C9CHO", u8"\u00C9cho", "Deep", "deep", u8"\u00C9cho" };
    juce::String xml = "<DJ_PLAYLISTS><COLLECTION>";
    int i = 0;
    for (const auto& l : locations)
    {
        // Ten tracks cycle through six artist spellings. Genre alternates between two cases, Mix
        // and Colour follow i % 3, and DateAdded and Kind alternate.
        const char* artist = artists[i % 6];
        xml << "<TRACK TrackID=\"" << (i + 1) << "\" Name=\"t\" Location=\"" << juce::String::fromUTF8 (l.location)
            << "\" Artist=\"" << juce::String::fromUTF8 (artist) << "\" Genre=\"" << (i % 2 == 0 ? "House" : "HOUSE")
            << "\" Album=\"" << juce::String::fromUTF8 (artist) << "\" Tonality=\"Am\" Mix=\"" << (i % 3 == 0 ? "Dub" : "dub")
            << "\" DateAdded=\"2020-01-0" << (i % 2 + 1) << "\" Kind=\"" << (i % 2 == 0 ? "MP3 File" : "WAV File") << "\""
            << (i % 3 == 0 ? " Colour=\"0xff0000\"" : " Colour=\"0x0000FF\"") << "/>";
        ++i;
    }
    xml << "</COLLECTION></DJ_PLAYLISTS>";
    const juce::File file (folder.file ("locations.xml"));
    ASSERT_TRUE (file.replaceWithText (xml));
    PlayListFileParser imported;
    juce::String error;
    ASSERT_TRUE (readDjPlaylistsFile (file, imported, error)) << error;
    ASSERT_EQ (imported.tracks.size(), (int) std::size (locations));
    for (i = 0; i < imported.tracks.size(); ++i)
    {
        SCOPED_TRACE (locations[i].location);
        const auto* t = imported.tracks[i];
        EXPECT_EQ (t->filePath, u8s (locations[i].path));
        EXPECT_EQ (t->filePathHash, (uint32_t) t->filePath.hashCode());
        const juce::String artist = u8s (artists[i % 6]);
        EXPECT_EQ (t->artist.getName(), artist);
        // The search form is upper-case and decomposed, with É becoming E plus a combining acute.
        // All spellings of one name therefore share a form.
        EXPECT_EQ (t->artist.name.getSearchForm(), artist.startsWithIgnoreCase ("d") ? u8s ("DEEP") : u8s (u8"E\u0301CHO"));
        // Ids follow the case-blind sort order: the Deep spellings get 2 and the Écho spellings 1.
        EXPECT_EQ (t->artist.id, artist.startsWithIgnoreCase ("d") ? 2 : 1);
        EXPECT_EQ (t->album.getName(), artist);
        // The album table is numbered separately, but holds the same names in the same order, so
        // the ids match.
        EXPECT_EQ (t->album.id, t->artist.id);
        EXPECT_EQ (t->genre.getName(), i % 2 == 0 ? "House" : "HOUSE");
        EXPECT_EQ (t->genre.id, 1);
        EXPECT_EQ (t->key.getName(), "Am");
        EXPECT_EQ (t->mixName.getText(), i % 3 == 0 ? "Dub" : "dub");
        EXPECT_EQ (t->mixName.getSearchForm(), "DUB");
        EXPECT_EQ (t->dateAdded, i % 2 == 0 ? "2020-01-01" : "2020-01-02");
        EXPECT_EQ (t->fileType, i % 2 == 0 ? FILE_TYPE_MP3 : FILE_TYPE_WAV);
        // With no Grouping, 0xff0000 maps to Red and 0x0000FF to Blue.
        EXPECT_EQ (t->colour.getName(), i % 3 == 0 ? "Red" : "Blue");
    }
    ASSERT_EQ (imported.artists.size(), 2u);
    EXPECT_EQ (imported.artists[0].name, "Deep");   // sorted case-blind; the first spelling kept
    EXPECT_EQ (imported.artists[1].name, u8s (u8"\u00C9cho"));
    EXPECT_EQ (imported.genres.size(), 1u);
}

TEST_F (DjPlaylists, TempoAndCueMarksReadBack)
{
    const juce::File file (folder.file ("marks.xml"));
    // Two 120 BPM points at 0.5 s and 2.5 s, with TotalTime 4, give beats every 500 ms from 500 to
    // 4000. Beat numbers keep cycling 1 to 4 across the second point. Of the six marks only three
    // survive: the reversed loop, the Num 3 mark and the Type 1 mark are dropped.
    ASSERT_TRUE (file.replaceWithText (
        "<DJ_PLAYLISTS><COLLECTION><TRACK TrackID=\"1\" TotalTime=\"4\">"
        "<TEMPO Inizio=\"0.5\" Bpm=\"120\" Metro=\"4/4\" Battito=\"1\"/><TEMPO Inizio=\"2.5\" Bpm=\"120\" Metro=\"4/4\" Battito=\"1\"/>"
        "<POSITION_MARK Type=\"4\" Start=\"10.0\" End=\"8.0\" Num=\"-1\"/>"
        "<POSITION_MARK Type=\"0\" Start=\"1.0\" Num=\"3\"/>"
        "<POSITION_MARK Type=\"0\" Start=\"1.0\" Num=\"-1\" Name=\"mem\"/>"
        "<POSITION_MARK Type=\"4\" Start=\"1.0\" End=\"2.0\" Num=\"-1\"/>"
        "<POSITION_MARK Type=\"0\" Start=\"3.9996\" Num=\"2\"/>"
        "<POSITION_MARK Type=\"1\" Start=\"1.0\" Num=\"0\"/>"
        "</TRACK></COLLECTION></DJ_PLAYLISTS>"));
    std::vector<BeatGridEntry> beats;
    ASSERT_TRUE (readTempoMarks (file, 1, beats));
    const uint32_t times[] = { 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000 };
    ASSERT_EQ (beats.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (beats[i].time, times[i]);
        EXPECT_EQ (beats[i].beatNumber, (uint16_t) (i % 4 + 1));
        EXPECT_EQ (beats[i].tempo, 12000);
    }
    juce::OwnedArray<analyzer::CueRecord> cues;
    ASSERT_TRUE (readPositionMarks (file, 1, cues));
    ASSERT_EQ (cues.size(), 3);
    EXPECT_EQ (cues[0]->kind, 0);
    EXPECT_EQ (cues[0]->comment, "mem");
    EXPECT_EQ (cues[1]->kind, -1);
    EXPECT_EQ (cues[1]->outTime, 2000u);
    // The 2000 ms out time gives 2000 * 150 / 1000 = 300.
    EXPECT_EQ (cues[1]->outPosition150, 300u);
    EXPECT_EQ (cues[2]->kind, 3);
    // A Num 2 mark reads back as kind 3, and 3.9996 s rounds to 4000 ms.
    EXPECT_EQ (cues[2]->inTime, 4000u);
    // Track 2 does not exist, so the call fails and clears the three cues left from the call
    // before.
    EXPECT_FALSE (readPositionMarks (file, 2, cues));
    EXPECT_TRUE (cues.isEmpty());
}

TEST_F (DjPlaylists, HostileFilesFailCleanlyOrClamp)
{
    struct Refused { const char* what; std::string text; };
    // Each file must be refused: DTD entities, a raw 0x02 character, a truncated document and a
    // wrong root element. The error must be non-empty and no tracks imported, and readTempoMarks
    // must fail on the same file.
    const Refused refused[] = {
        { "entity bomb", "<?xml version=\"1.0\"?><!DOCTYPE DJ_PLAYLISTS [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><DJ_PLAYLISTS><COLLECTION><TRACK Name=\"&c;\"/></COLLECTION></DJ_PLAYLISTS>" },
        { "system entity", "<!DOCTYPE DJ_PLAYLISTS [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><DJ_PLAYLISTS><COLLECTION>"
                           "<TRACK Name=\"&x;\"/></COLLECTION></DJ_PLAYLISTS>" },
        { "control character", std::string ("<DJ_PLAYLISTS><COLLECTION><TRACK Name=\"a\x02\"/></COLLECTION></DJ_PLAYLISTS>") },
        { "truncated", "<DJ_PLAYLISTS><COLLECTION><TRACK Name=\"a\"/>" },
        { "other root", "<PLAYLISTS><COLLECTION/></PLAYLISTS>" },
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE (r.what);
        const juce::File file (folder.file ("hostile.xml"));
        // Writes the raw bytes, so the 0x02 control character reaches the file unchanged.
        ASSERT_TRUE (file.replaceWithData (r.text.data(), r.text.size()));
        PlayListFileParser imported;
        juce::String error;
        EXPECT_FALSE (readDjPlaylistsFile (file, imported, error));
        EXPECT_TRUE (error.isNotEmpty());
        EXPECT_EQ (imported.tracks.size(), 0);
        std::vector<BeatGridEntry> beats;
        EXPECT_FALSE (readTempoMarks (file, 1, beats));
    }

    // Numbers past every range are clamped to their columns.
    const juce::File file (folder.file ("ranges.xml"));
    // Every value lies beyond its column's range. Huge and infinite values clamp to the column
    // maximum, and negative ones clamp to 0.
    ASSERT_TRUE (file.replaceWithText (
        "<DJ_PLAYLISTS><COLLECTION><TRACK TrackID=\"99999999999\" Size=\"1e30\" TotalTime=\"99999999\" DiscNumber=\"-5\" "
        "TrackNumber=\"100000000000000000000\" Year=\"99999\" AverageBpm=\"1e9\" BitRate=\"-1\" SampleRate=\"inf\" "
        "PlayCount=\"70000\" Rating=\"99999\">"
        "<TEMPO Inizio=\"0\" Bpm=\"1e10\" Metro=\"99999999999/4\" Battito=\"1000000000\"/>"
        "<POSITION_MARK Type=\"0\" Start=\"1e300\" Num=\"0\"/>"
        "<POSITION_MARK Type=\"4\" Start=\"1\" End=\"65535\" Num=\"1\"/>"
        "</TRACK></COLLECTION></DJ_PLAYLISTS>"));
    PlayListFileParser imported;
    juce::String error;
    ASSERT_TRUE (readDjPlaylistsFile (file, imported, error)) << error;
    const auto& t = *imported.tracks[0];
    EXPECT_EQ (t.fileSize, std::numeric_limits<int32_t>::max());
    EXPECT_EQ (t.duration, 65535);
    EXPECT_EQ (t.discNumber, 0);
    EXPECT_EQ (t.trackNumber, std::numeric_limits<int32_t>::max());
    // Year 99999 clamps to 32767, and Rating 99999 clamps to 5.
    EXPECT_EQ (t.year, 32767);
    EXPECT_EQ (t.bpm, 65535);
    EXPECT_EQ (t.bitrate, 0);
    EXPECT_EQ (t.sampleRate, 0);
    EXPECT_EQ ((uint16_t) t.playCount, 65535);
    EXPECT_EQ (t.rating, 5);
    std::vector<BeatGridEntry> beats;
    ASSERT_TRUE (readTempoMarks (file, 1, beats));
    EXPECT_EQ ((int) beats.size(), MAX_BEAT_GRID_LENGTH);   // 655.35 BPM over 65535 s: capped
    EXPECT_EQ (beats[0].tempo, 65535);
    // Battito 1000000000 clamps to 65535, as does the tempo of 1e10.
    EXPECT_EQ (beats[0].beatNumber, 65535);
    juce::OwnedArray<analyzer::CueRecord> cues;
    ASSERT_TRUE (readPositionMarks (file, 1, cues));
    ASSERT_EQ (cues.size(), 1);
    // The mark at 1e300 s is dropped. The loop's End of 65535 s gives 65535000 ms.
    EXPECT_EQ (cues[0]->outTime, 65535000u);
}

TEST_F (DjPlaylists, AMillionTempoPointsAreCapped)
{
    const juce::File file (folder.file ("million.xml"));
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out << "<DJ_PLAYLISTS><COLLECTION><TRACK TrackID=\"1\" TotalTime=\"65535\">";
        // A million points 50 ms apart at 600 BPM, which is 100 ms per beat. Points closer
        // together than one beat must still be handled.
        for (int i = 0; i < 1000000; ++i)
            out << "<TEMPO Inizio=\"" << juce::String (i * 0.05, 2) << "\" Bpm=\"600\" Metro=\"4/4\" Battito=\"1\"/>";
        out << "</TRACK></COLLECTION></DJ_PLAYLISTS>";
    }
    PlayListFileParser imported;
    juce::String error;
    ASSERT_TRUE (readDjPlaylistsFile (file, imported, error)) << error;
    // Import succeeds and still marks the track as having a beat grid.
    EXPECT_NE (imported.tracks[0]->analysisWord & 0x10, 0u);
    std::vector<BeatGridEntry> beats;
    ASSERT_TRUE (readTempoMarks (file, 1, beats));
    EXPECT_EQ ((int) beats.size(), MAX_BEAT_GRID_LENGTH);
    // The second point, at 50 ms, becomes the second beat, even though it is closer than one beat
    // at 600 BPM.
    EXPECT_EQ (beats[1].time, 50u);   // every point is a beat of its own
}
