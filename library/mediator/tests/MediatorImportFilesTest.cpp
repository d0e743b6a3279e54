// Import of audio files and folders into a real library: what lands in the collection, with
// which tags and dates, and what the import log names with which reason.
#include "library/mediator/tests/MediatorImportTestSupport.h"

using namespace db;
using namespace importtest;

namespace
{
/** A file whose full path is exactly length characters, in nested folders under root. */
juce::File fileWithPathLength (const juce::File& root, int length, const juce::String& ext)
{
    // Appends 50-character folders (51 characters with the slash) while more than 60 characters
    // remain, then one file name that fills the rest. With a 40-character root, length 256 and
    // ".mp3", remaining starts at 212. Three folders leave 59, and the name is 58 'f' plus ".mp3",
    // which brings the path to exactly 256.
    juce::String path = root.getFullPathName();
    int remaining = length - path.length() - ext.length();
    while (remaining > 60)
    {
        path << "/" << juce::String::repeatedString ("d", 50);
        remaining -= 51;
    }
    path << "/" << juce::String::repeatedString ("f", remaining - 1) << ext;
    return juce::File (path);
}
}

using MediatorImportFiles = MediatorImportFixture;

TEST_F (MediatorImportFiles, FolderTreeImportsExactlyTheReadableFilesAndLogsTheRest)
{
    const auto root = music().getChildFile ("crate");
    const auto mp3 = root.getChildFile ("a/one.mp3");
    const auto upper = root.getChildFile ("a/Two.MP3");
    const auto m4a = root.getChildFile ("b/deep/three.m4a");
    const auto wav = root.getChildFile ("b/four.wav");
    const auto aiff = root.getChildFile ("five.aiff");
    const auto hidden = root.getChildFile ("a/.hidden.wav");
    const auto flac = root.getChildFile ("b/six.flac");
    const auto broken = root.getChildFile ("broken.mp3");
    // The two lengths straddle the limit: the 256-character path is expected to be refused as
    // pathTooLong, while the 255-character one imports.
    const auto longPath = fileWithPathLength (root, 256, ".mp3");
    const auto edgePath = fileWithPathLength (root.getChildFile ("edge"), 255, ".mp3");
    ASSERT_EQ (longPath.getFullPathName().length(), 256);
    ASSERT_EQ (edgePath.getFullPathName().length(), 255);

    ASSERT_TRUE (makeAudio (mp3, "Song One", "Artist One"));
    ASSERT_TRUE (makeAudio (upper, "Song Two", "Artist Two"));
    ASSERT_TRUE (makeAudio (m4a, "Song Three", "Artist Three"));
    ASSERT_TRUE (makeAudio (wav));
    ASSERT_TRUE (makeAudio (aiff));
    ASSERT_TRUE (makeAudio (hidden));
    // Both long-path files are byte copies of one.mp3, so they carry its title and artist.
    ASSERT_TRUE (longPath.getParentDirectory().createDirectory() && mp3.copyFileTo (longPath));
    ASSERT_TRUE (edgePath.getParentDirectory().createDirectory() && mp3.copyFileTo (edgePath));
    // The .flac file holds plain text, and broken.mp3 is 4096 zero bytes: it has a supported
    // extension but no readable tags.
    ASSERT_TRUE (flac.replaceWithText ("not audio"));
    juce::MemoryBlock zeros (4096, true);
    ASSERT_TRUE (broken.replaceWithData (zeros.getData(), zeros.getSize()));

    // These two settings are expected to be copied into every new row's hotCueAutoLoad and
    // publicFlag.
    ApplicationSettings::getInstance()->setBoolValue ("hotCueAutoLoad", false);
    ApplicationSettings::getInstance()->setBoolValue ("importPublic", true);
    ASSERT_EQ (import().importFile ({ root.getFullPathName() }, 0), 0);

    // The folder scan and the import each ran behind their window.
    EXPECT_TRUE (titles.contains ("Preparing..."));
    // Eight files are queued: the six readable ones plus broken.mp3 and the 256-character path.
    // The hidden file and the .flac never reach the count.
    EXPECT_TRUE (progress.statuses.contains ("Importing 1/8"));
    EXPECT_TRUE (progress.statuses.contains ("Importing 8/8"));
    EXPECT_DOUBLE_EQ (progress.fractions.back(), 1.0);

    struct Expect
    {
        juce::File file;
        const char* title;
        const char* artist;
        uint8_t type;
    };
    // The WAV and AIFF files are made without title or artist, so their title is expected to be
    // the file name without extension and their artist empty. Two.MP3 shows that an upper-case
    // extension is still recognised.
    const Expect imported[] = {
        { mp3, "Song One", "Artist One", FILE_TYPE_MP3 },   { upper, "Song Two", "Artist Two", FILE_TYPE_MP3 },
        { m4a, "Song Three", "Artist Three", FILE_TYPE_M4A }, { wav, "four", "", FILE_TYPE_WAV },
        { aiff, "five", "", FILE_TYPE_AIFF },                { edgePath, "Song One", "Artist One", FILE_TYPE_MP3 },
    };
    // dateAdded must equal the current day in formatDate's form; dateCreated only has to be ten
    // characters long.
    const auto today = formatDate (juce::Time::getCurrentTime());
    for (const auto& e : imported)
    {
        SCOPED_TRACE (e.file.getFullPathName());
        const auto row = trackAt (e.file);
        ASSERT_NE (row.id, 0);
        EXPECT_EQ (row.getName(), e.title);
        EXPECT_EQ (row.artist.getName(), e.artist);
        EXPECT_EQ (row.fileType, e.type);
        EXPECT_EQ (row.fileName, e.file.getFileName());
        EXPECT_EQ (row.fileSize, (int32_t) e.file.getSize());
        EXPECT_GE (row.duration, 1);
        EXPECT_EQ (row.dateAdded, today);
        EXPECT_EQ (row.dateCreated.length(), 10);
        EXPECT_FALSE (row.hotCueAutoLoad);
        EXPECT_TRUE (row.publicFlag);
        EXPECT_EQ (statusOf (e.file.getFullPathName()), MediatorImport::imported);
    }
    // Album, year, track number and genre come from the file's other tags and must also reach the
    // row.
    EXPECT_EQ (trackAt (mp3).album.getName(), "Album");
    EXPECT_EQ (trackAt (mp3).year, 2021);
    EXPECT_EQ (trackAt (mp3).trackNumber, 3);
    EXPECT_EQ (trackAt (mp3).genre.getName(), "House");
    // Six rows: the broken and over-long files added nothing.
    EXPECT_EQ (library().getTrackCount(), 6);

    // Not queued at all: the hidden file and the unknown extension.
    EXPECT_EQ (statusOf (hidden.getFullPathName()), -1);
    EXPECT_EQ (statusOf (flac.getFullPathName()), -1);
    EXPECT_EQ (statusOf (broken.getFullPathName()), MediatorImport::tagReadFailed);
    EXPECT_EQ (statusOf (longPath.getFullPathName()), MediatorImport::pathTooLong);

    // The log names exactly the two refused files after its header, and one box points to it.
    const auto lines = juce::StringArray::fromLines (logText());
    ASSERT_GE (lines.size(), 10);
    EXPECT_EQ (lines[0], "One or more files were not imported. ");
    EXPECT_EQ (lines[7], "Tracks that were not imported");
    juce::StringArray listed;
    for (int i = 8; i < lines.size(); ++i)
        if (lines[i].isNotEmpty())
            listed.add (lines[i]);
    listed.sort (false);
    juce::StringArray expected { broken.getFullPathName(), longPath.getFullPathName() };
    expected.sort (false);
    EXPECT_EQ (listed, expected);
    // One message box for the whole run, naming the log file at its end.
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_TRUE (boxes[0].message.endsWith (logFile().getFileName()));
    tvtest::saveArtifact (logFile().getFullPathName().toStdString());

    // A second import of the same folder adds nothing and every readable file is known.
    boxes.clear();
    // Re-importing the same folder marks known files alreadyInCollection, while the broken file is
    // read again and refused again.
    ASSERT_EQ (import().importFile ({ root.getFullPathName() }, 0), 0);
    EXPECT_EQ (library().getTrackCount(), 6);
    EXPECT_EQ (statusOf (mp3.getFullPathName()), MediatorImport::alreadyInCollection);
    EXPECT_EQ (statusOf (broken.getFullPathName()), MediatorImport::tagReadFailed);
}

TEST_F (MediatorImportFiles, RowsFromOutsideAreCheckedBeforeAnyFileIsOpened)
{
    const auto good = music().getChildFile ("good.mp3");
    ASSERT_TRUE (makeAudio (good));
    const auto ogg = music().getChildFile ("other.ogg");
    ASSERT_TRUE (good.copyFileTo (ogg));
    const auto longMissing = fileWithPathLength (music(), 300, ".mp3");

    // Relative, "..", tab and empty paths are all refused as pathNotAbsolute. The 300-character
    // path names no file, so it is reported missing rather than too long.
    const struct
    {
        juce::String path;
        int status;
    } cases[] = {
        { good.getFullPathName(), MediatorImport::imported },
        { good.getFullPathName(), MediatorImport::alreadyInCollection },   // named twice: added once
        { "music/good.mp3", MediatorImport::pathNotAbsolute },
        { music().getFullPathName() + "/../music/good.mp3", MediatorImport::pathNotAbsolute },
        { music().getFullPathName() + "/a\tb.mp3", MediatorImport::pathNotAbsolute },
        { music().getFullPathName() + "/missing.mp3", MediatorImport::fileMissing },
        { longMissing.getFullPathName(), MediatorImport::fileMissing },   // missing comes before too long
        { ogg.getFullPathName(), MediatorImport::unsupportedFormat },
        { "", MediatorImport::pathNotAbsolute },
    };
    juce::OwnedArray<RowDataTrack> rows;
    for (const auto& c : cases)
    {
        auto* row = rows.add (new RowDataTrack());
        row->filePath = c.path;
        // Each row is marked as a plain file track before anything is read, as rows from outside
        // would be.
        row->setOrigin (ITEM_TRACK, SOURCE_FILE, 0, 0);
    }
    MediatorImport::ResultPairs pairs;
    ASSERT_EQ (import().addFilesToCollection (rows, 0, &pairs, true), 0);
    // One pair per input row, refused rows included.
    ASSERT_EQ (pairs.size(), std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].path);
        const auto& r = import().getImportResults()[i];
        EXPECT_EQ (r.status, cases[i].status);
        // Statuses up to alreadyInCollection count as success here: exactly those rows must carry
        // a content id.
        EXPECT_EQ (r.contentId != 0, cases[i].status <= MediatorImport::alreadyInCollection);
    }
    // The second row names the same file, so it must point at the same id rather than a new row.
    EXPECT_EQ (import().getImportResults()[0].contentId, import().getImportResults()[1].contentId);
    EXPECT_EQ (library().getTrackCount(), 1);
    // Every refused row is in the log, in queue order.
    const auto text = logText();
    int at = 0;
    // Starts at index 2 because the first two rows are accepted, and skips the empty path. Each
    // search starts at the last match, so the refused paths must appear in queue order. The
    // trailing CR LF makes each one match a whole line.
    for (size_t i = 2; i < std::size (cases); ++i)
        if (cases[i].path.isNotEmpty())
        {
            const int found = text.indexOf (at, cases[i].path + "\r\n");
            EXPECT_GT (found, 0) << cases[i].path;
            at = juce::jmax (at, found);
        }
}

TEST_F (MediatorImportFiles, TargetListGetsNewAndKnownTracksAndSkipsDuplicatesWhenAsked)
{
    juce::StringArray paths;
    for (int i = 0; i < 5; ++i)
    {
        const auto f = music().getChildFile ("t" + juce::String (i) + ".mp3");
        ASSERT_TRUE (makeAudio (f, "T" + juce::String (i)));
        paths.add (f.getFullPathName());
    }
    // A playlist named "Drop" under parent 0; its id must be positive.
    const int32_t list = library().addPlaylist (0, ATTRIBUTE_PLAYLIST, "Drop");
    ASSERT_GT (list, 0);

    // Two of the five are in the collection and in the list already.
    ASSERT_EQ (import().importFile ({ paths[1], paths[3] }, list), 0);
    juce::Array<int32_t> inList;
    ASSERT_EQ (library().getPlaylistTracks (list, inList), 0);
    ASSERT_EQ (inList.size(), 2);

    int asked = 0;
    import().askSkipDuplicates = [&asked] { ++asked; return true; };
    ASSERT_EQ (import().importFile (paths, list), 0);
    // Asked once for the whole import, although two of the five paths are already in the list.
    EXPECT_EQ (asked, 1);
    inList.clearQuick();
    ASSERT_EQ (library().getPlaylistTracks (list, inList), 0);
    juce::Array<int32_t> expected;
    // Entries already there stay first (1, 3), and the three new tracks follow in path order (0,
    // 2, 4); the duplicates are skipped.
    for (int i : { 1, 3, 0, 2, 4 })
        expected.add (trackAt (juce::File (paths[i])).id);
    EXPECT_EQ (inList, expected);

    // "Add" keeps the duplicates.
    import().askSkipDuplicates = [] { return false; };
    ASSERT_EQ (import().importFile ({ paths[0] }, list), 0);
    inList.clearQuick();
    ASSERT_EQ (library().getPlaylistTracks (list, inList), 0);
    // Answering false adds t0 a second time, giving 6 entries, while the collection stays at 5
    // tracks because the file is already known.
    EXPECT_EQ (inList.size(), 6);
    EXPECT_EQ (library().getTrackCount(), 5);
    EXPECT_TRUE (boxes.empty());
}

TEST_F (MediatorImportFiles, CancelledImportKeepsAddedRowsAndRecordsNoMore)
{
    juce::StringArray paths;
    for (int i = 0; i < 4; ++i)
    {
        const auto f = music().getChildFile ("c" + juce::String (i) + ".wav");
        ASSERT_TRUE (makeAudio (f));
        paths.add (f.getFullPathName());
    }
    // Only the first two files get a result and a row; the rows added before the stop are kept.
    progress.stopAfter = 2;   // the third question to go on answers no
    ASSERT_EQ (import().importFile (paths, 0), 0);
    EXPECT_EQ (import().getImportResults().size(), 2u);
    EXPECT_EQ (library().getTrackCount(), 2);
    EXPECT_TRUE (boxes.empty());

    // A cancelled folder scan imports nothing.
    progress.stopAfter = 0;
    progress.asked = 0;
    // A cancelled scan returns -1 and adds no rows.
    EXPECT_EQ (import().importFile ({ music().getFullPathName() }, 0), -1);
    EXPECT_EQ (library().getTrackCount(), 2);
}

TEST_F (MediatorImportFiles, TagsReadAgainIntoARow)
{
    const auto f = music().getChildFile ("again.m4a");
    ASSERT_TRUE (makeAudio (f, "Again", "Someone"));
    RowDataTrack row;
    // readTagsIntoRow returns 0 and fills title, artist and album from the file.
    ASSERT_EQ (import().readTagsIntoRow (f.getFullPathName(), row), 0);
    EXPECT_EQ (row.getName(), "Again");
    EXPECT_EQ (row.artist.getName(), "Someone");
    EXPECT_EQ (row.album.getName(), "Album");
    const auto broken = music().getChildFile ("broken.m4a");
    ASSERT_TRUE (broken.replaceWithText ("garbage"));
    // Unreadable content and a path with no file both give -1.
    EXPECT_EQ (import().readTagsIntoRow (broken.getFullPathName(), row), -1);
    EXPECT_EQ (import().readTagsIntoRow (music().getChildFile ("none.mp3").getFullPathName(), row), -1);
}

