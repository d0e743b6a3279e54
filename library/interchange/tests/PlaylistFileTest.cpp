// Playlist files (M3U, M3U8, PLS) read into track rows: encodings, line breaks, titles,
// relative and URL entries, and files that must leave the parser empty.
#include "library/interchange/PlayListFileParser.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using namespace db;

namespace
{
// One expected track row; an empty title or artist means that field of the row is empty.
struct Entry
{
    std::string path; // relative to the playlist's folder when it does not start with '/'
    std::string title;
    std::string artist;
};

// One playlist file and the rows it must give, in order; what is the label for the trace.
struct PlaylistCase
{
    const char* what;
    const char* name; // the playlist's file name
    std::string bytes;
    std::vector<Entry> entries;
};

// Each é is the single byte E9 here. The literal is split before the final e because \xE9e would
// be read as one hex escape.
const std::string LATIN1_CAFE = "Caf\xE9 Mus\xE9" "e";   // ISO-8859-1 bytes
// The same text in UTF-8, with two bytes per é. Rows are compared against this form whatever the
// file's encoding, so the Latin-1 case expects conversion.
const std::string UTF8_CAFE = "Caf\xC3\xA9 Mus\xC3\xA9" "e";

// The PLS cases expect the following. File2 before File1 drops File2. File0, negative, oversized,
// non-numeric and lowercase keys are dropped, as is File3 after a missing 2. A repeated File1
// replaces the path. A title may come before or after its file, and a title alone leaves a row
// with an empty path.
std::vector<PlaylistCase> cases()
{
    // A 200 KiB path line; the case using it expects that line dropped while the lines around it
    // stay.
    const std::string huge (200 * 1024, 'x');
    // In the M3U cases, an EXTINF title applies only to the line right after it, needs a comma,
    // and is split at " - " into artist and title. A line holding # is no entry. File URLs lose
    // the scheme and an empty or localhost host but keep %20. Another host is left as the start of
    // a relative path. A leading ./ is removed and ../ is kept.
    return {
        { "extinf with artist and title", "a.m3u", "#EXTM3U\n#EXTINF:215,Artist A - Song B\nmusic/b.mp3\n",
          { { "music/b.mp3", "Song B", "Artist A" } } },
        { "extinf title only, CRLF", "a.m3u", "#EXTM3U\r\n#EXTINF:215,Song Only\r\n/m/x.mp3\r\n",
          { { "/m/x.mp3", "Song Only", "" } } },
        { "extinf only directly before its path", "a.m3u", "#EXTINF:1,A - B\n#comment\n/m/1.mp3\n/m/2.mp3\n",
          { { "/m/1.mp3", "", "" }, { "/m/2.mp3", "", "" } } },
        { "extinf without comma gives no title", "a.m3u", "#EXTINF:215 A - B\n/m/1.mp3\n", { { "/m/1.mp3", "", "" } } },
        { "a path with # is no entry", "a.m3u", "/Music/Rock #1.mp3\n/Music/ok.mp3", { { "/Music/ok.mp3", "", "" } } },
        { "empty lines and bare CR", "a.m3u", "\n\n/m/a.mp3\r\r\n\n/m/b.mp3\r", { { "/m/a.mp3", "", "" }, { "/m/b.mp3", "", "" } } },
        { "last line without break", "a.m3u8", "/m/a.mp3\n/m/last.mp3", { { "/m/a.mp3", "", "" }, { "/m/last.mp3", "", "" } } },
        { "utf-8 bom before a path", "a.m3u8", "\xEF\xBB\xBF/m/a.mp3\n", { { "/m/a.mp3", "", "" } } },
        { "utf-8 bom before the header", "a.m3u8", "\xEF\xBB\xBF#EXTM3U\n#EXTINF:5,X - " + UTF8_CAFE + "\n/m/" + UTF8_CAFE + ".mp3\n",
          { { "/m/Caf\xC3\xA9 Mus\xC3\xA9" "e.mp3", "Caf\xC3\xA9 Mus\xC3\xA9" "e", "X" } } },
        { "latin-1 file", "a.m3u", "#EXTINF:5,X - " + LATIN1_CAFE + "\n/m/" + LATIN1_CAFE + ".mp3\n",
          { { "/m/Caf\xC3\xA9 Mus\xC3\xA9" "e.mp3", "Caf\xC3\xA9 Mus\xC3\xA9" "e", "X" } } },
        { "file urls", "a.m3u",
          "file:///music/a.mp3\nfile://localhost/music/b.mp3\nFILE:///music/c%20d.mp3\nfile://server/e.mp3\n",
          { { "/music/a.mp3", "", "" }, { "/music/b.mp3", "", "" }, { "/music/c%20d.mp3", "", "" }, { "server/e.mp3", "", "" } } },
        { "relative paths with dots", "a.m3u", "./x/a.mp3\n../b.mp3\n", { { "x/a.mp3", "", "" }, { "../b.mp3", "", "" } } },
        { "a huge line is dropped", "a.m3u", "/m/a.mp3\n/m/" + huge + ".mp3\n/m/b.mp3\n",
          { { "/m/a.mp3", "", "" }, { "/m/b.mp3", "", "" } } },

        { "pls with titles before and after", "p.pls",
          "[playlist]\r\nNumberOfEntries=2\r\nTitle1=X - Y\r\nFile1=a.mp3\r\nLength1=100\r\nFile2=/m/b.mp3\r\nTitle2=Solo\r\nVersion=2\r\n",
          { { "a.mp3", "Y", "X" }, { "/m/b.mp3", "Solo", "" } } },
        { "pls entry two before one is dropped", "p.pls", "[playlist]\nFile2=/m/two.mp3\nFile1=/m/one.mp3\n",
          { { "/m/one.mp3", "", "" } } },
        { "pls bad numbers", "p.pls",
          "[playlist]\nNumberOfEntries=99999\nFile0=/m/zero.mp3\nFile-1=/m/neg.mp3\nFile99999999999999999999=/m/big.mp3\n"
          "Filex=/m/x.mp3\nFile1=/m/one.mp3\nFile1=/m/again.mp3\nfile2=/m/lower.mp3\nFile3=/m/skip.mp3\n",
          { { "/m/again.mp3", "", "" } } },
        { "pls title without file keeps an empty path", "p.pls", "[playlist]\nTitle1=Only a title\n", { { "", "Only a title", "" } } },
        { "pls file url", "p.pls", "File1=file:///m/u.mp3\n", { { "/m/u.mp3", "", "" } } },
    };
}

// JUCE's FileOutputStream appends to an existing file, so the position is reset and the file
// truncated before writing. A failed ASSERT here leaves only this helper, not the calling test.
void write (const juce::File& f, const std::string& bytes)
{
    juce::FileOutputStream out (f);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (out.setPosition (0) && out.truncate().wasOk());
    ASSERT_TRUE (out.write (bytes.data(), bytes.size()));
}
}

TEST (PlaylistFile, TableOfFiles)
{
    tvtest::TempFolder dir;
    const juce::File folder (dir.path());
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.what);
        // Every case writes into lists/, so a case sharing a name with an earlier one overwrites
        // its file.
        const auto file = folder.getChildFile ("lists").getChildFile (c.name);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        write (file, c.bytes);

        PlayListFileParser parser;
        parser.parse (file.getFullPathName());
        // The parser keeps the full path it was given and names the playlist after the file name
        // without its extension.
        EXPECT_EQ (file.getFullPathName(), parser.getFilePath());
        EXPECT_EQ (file.getFileNameWithoutExtension(), parser.getPlaylistName());
        ASSERT_EQ ((int) c.entries.size(), parser.getTrackCount());
        for (int i = 0; i < parser.getTrackCount(); ++i)
        {
            const auto& e = c.entries[(size_t) i];
            auto expected = juce::String::fromUTF8 (e.path.c_str());
            // Expected relative paths are resolved against the playlist's folder. An empty path,
            // as in the title-only PLS case, stays empty.
            if (expected.isNotEmpty() && ! expected.startsWithChar ('/'))
                expected = file.getParentDirectory().getChildFile (expected).getFullPathName();
            const auto* row = parser.getTrack (i);
            ASSERT_NE (nullptr, row);
            EXPECT_EQ (expected, row->getStringField (column::FILE_PATH)) << i;
            EXPECT_EQ (juce::String::fromUTF8 (e.title.c_str()), row->getStringField (column::NAME)) << i;
            EXPECT_EQ (juce::String::fromUTF8 (e.artist.c_str()), row->getStringField (column::ARTIST)) << i;
        }
        // Indexes outside 0 to count-1 give null rather than a row.
        EXPECT_EQ (nullptr, parser.getTrack (-1));
        EXPECT_EQ (nullptr, parser.getTrack (parser.getTrackCount()));
    }
}

TEST (PlaylistFile, FilesThatLeaveTheParserEmpty)
{
    tvtest::TempFolder dir;
    const juce::File folder (dir.path());
    write (folder.getChildFile ("list.txt"), "/m/a.mp3\n");
    write (folder.getChildFile ("empty.m3u"), "");
    write (folder.getChildFile ("comments.m3u"), "#EXTM3U\n#EXTINF:1,a\n");
    write (folder.getChildFile ("UPPER.M3U"), "/m/a.mp3\n");
    // A directory with a playlist extension, so the name alone is not enough to be read.
    ASSERT_TRUE (folder.getChildFile ("folder.pls").createDirectory());

    PlayListFileParser parser;
    // This leaves one row in the parser, so the first pass of the loop below also shows that a
    // failed parse clears earlier results.
    parser.parse (folder.getChildFile ("UPPER.M3U").getFullPathName());
    ASSERT_EQ (1, parser.getTrackCount()); // the extension test ignores case
    EXPECT_EQ (juce::String ("UPPER"), parser.getPlaylistName());

    // A wrong extension, a missing file, a directory, relative names and the empty string: none of
    // these is read, and none keeps a path or name.
    for (const juce::String path : { folder.getChildFile ("list.txt").getFullPathName(),
                                     folder.getChildFile ("missing.m3u").getFullPathName(),
                                     folder.getChildFile ("folder.pls").getFullPathName(), juce::String ("empty.m3u"),
                                     juce::String ("relative/UPPER.M3U"), juce::String() })
    {
        parser.parse (path); // each parse starts from a clear parser
        EXPECT_EQ (0, parser.getTrackCount()) << path;
        EXPECT_TRUE (parser.getFilePath().isEmpty()) << path;
        EXPECT_TRUE (parser.getPlaylistName().isEmpty()) << path;
    }

    // Recognised but without entries: the path is kept, no rows.
    for (const char* name : { "empty.m3u", "comments.m3u" })
    {
        // An empty file and a file of only comments still count as playlists; the playlist name is
        // not checked here.
        parser.parse (folder.getChildFile (name).getFullPathName());
        EXPECT_EQ (0, parser.getTrackCount()) << name;
        EXPECT_FALSE (parser.getFilePath().isEmpty()) << name;
    }
}

TEST (PlaylistFile, UrlStripping)
{
    // The scheme and localhost match without regard to case, and only an empty or localhost host
    // is removed, leaving the leading slash. Another host stays as the start of the path, and %20
    // is not decoded. http URLs and file:/ with one slash come back unchanged.
    const char* const pairs[][2] = {
        { "file:///music/a.mp3", "/music/a.mp3" },     { "file://localhost/music/a.mp3", "/music/a.mp3" },
        { "File://LocalHost/a.mp3", "/a.mp3" },         { "file://server/a.mp3", "server/a.mp3" },
        { "file://C:/a.mp3", "C:/a.mp3" },              { "/plain/a%20b.mp3", "/plain/a%20b.mp3" },
        { "http://host/stream", "http://host/stream" }, { "file:/a.mp3", "file:/a.mp3" },
    };
    for (const auto& p : pairs)
        EXPECT_EQ (juce::String (p[1]), PlayListFileParser::stripFileUrl (p[0])) << p[0];
}
