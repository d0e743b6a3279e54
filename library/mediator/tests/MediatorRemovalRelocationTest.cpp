/*  Relocating a missing track and moving the analysis folder: the copy, the rewritten paths,
    the deletion of the old tree, a cancelled copy, an empty library, and folders that hold one
    another (refused, whatever the spelling).  */
#include "library/mediator/tests/MediatorRemovalTestSupport.h"

using namespace removaltest;

namespace
{
juce::String audioPathOf (const juce::String& dat)
{
    auto* store = analyzer::CMusicAnalyzeFile::getInstance();
    int32_t h = 0;
    if (store->open (dat, h, false) != 0 || h == 0)
        return "(unreadable)";
    juce::String path;
    store->getAudioPath (h, path);
    store->close (h);
    return path;
}
}

TEST_F (RemovalFixture, RelocatingAMissingTrackMovesItsPathAndItsAnalysisFiles)
{
    const auto oldAudio = writeFile (musicFile ("old/song.mp3"));
    const int32_t id = addTrack (oldAudio, "Song");
    const auto dat = makeAnalysis (id, oldAudio.getFullPathName());
    ASSERT_EQ (audioPathOf (dat), oldAudio.getFullPathName());
    ASSERT_TRUE (oldAudio.deleteFile());   // the file went missing; the user found it elsewhere
    const auto found = writeFile (musicFile ("found/song.mp3"));

    EXPECT_EQ (group().relocateTrackFile (libraryRow (id), found.getFullPathName(), true), 0);
    const auto row = libraryRow (id);
    EXPECT_EQ (row.filePath, found.getFullPathName());
    EXPECT_EQ (row.fileName, "song.mp3");
    EXPECT_EQ (audioPathOf (dat), found.getFullPathName());
    RowDataTrack byPath;
    EXPECT_TRUE (library().getTrackByFilePath (found.getFullPathName(), byPath));
    EXPECT_TRUE (tvtest::pumpUntil ([&] { return ui.count (1, 14) > 0; }));
    tvtest::saveArtifact (dat.toStdString());

    // Only collection rows, and only to a path.
    auto deviceCopy = row;
    deviceCopy.sourceKind = db::SOURCE_DEVICE;
    EXPECT_EQ (group().relocateTrackFile (deviceCopy, musicFile ("x.mp3").getFullPathName(), false), -1);
    EXPECT_EQ (group().relocateTrackFile (row, {}, false), -1);
    EXPECT_EQ (libraryRow (id).filePath, found.getFullPathName());
}

class AnalysisFolderMoveTest : public RemovalFixture
{
protected:
    void SetUp() override
    {
        RemovalFixture::SetUp();
        oldFolder = juce::String (dir.path()) + "/prefs-old";
        newFolder = juce::String (dir.path()) + "/prefs-new";
    }

    /** Two tracks whose analysis pairs lie below the old root (one with an extra file in its
        folder), one whose path names another root, and an artwork image with its variants. */
    void populate()
    {
        const auto o = oldFolder + "/VANTORM";
        for (int i = 0; i < 2; ++i)
        {
            const auto folder = o + "/USBANLZ/P00" + juce::String (i + 1) + "/0000000" + juce::String (i + 1);
            writeFile (juce::File (folder + "/ANLZ0000.DAT"), 300, i);
            writeFile (juce::File (folder + "/ANLZ0000.EXT"), 400, i);
            const int32_t id = addTrack (writeFile (musicFile ("t" + juce::String (i) + ".mp3")), "T" + juce::String (i));
            ASSERT_EQ (library().setAnalysisFilePath (id, folder + "/ANLZ0000.DAT"), 0);
            ids.add (id);
        }
        writeFile (juce::File (o + "/USBANLZ/P001/00000001/sub/extra.bin"), 50);
        // Stored under another root: keeps its part from "/USBANLZ/" on.
        const auto elsewhere = juce::String (dir.path()) + "/elsewhere/VANTORM/USBANLZ/P009/00000009/ANLZ0000.DAT";
        writeFile (juce::File (elsewhere), 300);
        const int32_t third = addTrack (writeFile (musicFile ("t2.mp3")), "T2");
        ASSERT_EQ (library().setAnalysisFilePath (third, elsewhere), 0);
        ids.add (third);

        juce::String stored;
        ASSERT_EQ (library().addImage (1, ids[0], imageId, stored), 0);
        imagePath = o + "/Artwork/00001/a1.jpg";
        ASSERT_EQ (library().modifyImagePath (imageId, imagePath), 0);
        for (const auto& name : { "a1.jpg", "a1_s.jpg", "a1_l.jpg", "b1.jpg" })
            writeFile (juce::File (o + "/Artwork/00001/" + name), 100);
    }

    juce::String storedImagePath()
    {
        juce::String path;
        library().getImageInfo (1, ids[0], path);
        return path;
    }

    juce::String oldFolder, newFolder, imagePath;
    juce::Array<int32_t> ids;
    int32_t imageId = 0;
};

TEST_F (AnalysisFolderMoveTest, CopiesRewritesAndDeletesTheOldTree)
{
    populate();
    const auto n = newFolder + "/VANTORM";
    EXPECT_EQ (group().moveAnalysisFolder (oldFolder, newFolder), 0);

    EXPECT_EQ (libraryRow (ids[0]).analysisFilePath, n + "/USBANLZ/P001/00000001/ANLZ0000.DAT");
    EXPECT_EQ (libraryRow (ids[1]).analysisFilePath, n + "/USBANLZ/P002/00000002/ANLZ0000.DAT");
    EXPECT_EQ (libraryRow (ids[2]).analysisFilePath, n + "/USBANLZ/P009/00000009/ANLZ0000.DAT");
    for (const auto& rel : { "/USBANLZ/P001/00000001/ANLZ0000.DAT", "/USBANLZ/P001/00000001/ANLZ0000.EXT",
                             "/USBANLZ/P001/00000001/sub/extra.bin", "/USBANLZ/P002/00000002/ANLZ0000.EXT",
                             "/USBANLZ/P009/00000009/ANLZ0000.DAT", "/Artwork/00001/a1.jpg", "/Artwork/00001/a1_s.jpg",
                             "/Artwork/00001/a1_l.jpg" })
        EXPECT_TRUE (juce::File (n + rel).existsAsFile()) << rel;
    EXPECT_FALSE (juce::File (n + "/Artwork/00001/b1.jpg").exists());   // not a variant of the image
    EXPECT_EQ (juce::File (n + "/USBANLZ/P001/00000001/ANLZ0000.EXT").getSize(), 400);
    EXPECT_EQ (storedImagePath(), n + "/Artwork/00001/a1.jpg");
    EXPECT_EQ (library().getVantormFolder(), n);
    EXPECT_FALSE (juce::File (oldFolder + "/VANTORM").exists());
    // The file under the other root was copied, not moved.
    EXPECT_TRUE (juce::File (juce::String (dir.path()) + "/elsewhere/VANTORM/USBANLZ/P009/00000009/ANLZ0000.DAT").existsAsFile());

    ASSERT_EQ (runs.size(), 3u);
    EXPECT_EQ (runs[0].spec.title, "Move \"VANTORM\" folder");
    EXPECT_EQ (runs[0].spec.cancelText, "Cancel");
    EXPECT_EQ (runs[0].statuses[0], "Copying files\n0/4");
    EXPECT_EQ (runs[1].statuses[0], "Setting new data\n0/4");
    EXPECT_TRUE (runs[1].spec.cancelText.isEmpty());
    EXPECT_EQ (runs[2].statuses, juce::StringArray ("Please wait"));
    EXPECT_FALSE (mediator->analysisGroup().isAnalysisPaused());
    EXPECT_TRUE (tvtest::pumpUntil ([&] { return ui.count (1, 14) > 0; }));
}

TEST_F (AnalysisFolderMoveTest, CancelledCopyRemovesOnlyWhatItMade)
{
    populate();
    const auto n = newFolder + "/VANTORM";
    // The new folder held a VANTORM folder already, with something of its own beside.
    const auto ownFile = writeFile (juce::File (n + "/notes.txt"), 10);
    stopAfter = 2;   // cancelled after the first track was copied
    EXPECT_EQ (group().moveAnalysisFolder (oldFolder, newFolder), -1);

    EXPECT_FALSE (juce::File (n + "/USBANLZ").exists());
    EXPECT_FALSE (juce::File (n + "/Artwork").exists());
    EXPECT_TRUE (ownFile.existsAsFile());
    EXPECT_EQ (libraryRow (ids[0]).analysisFilePath, oldFolder + "/VANTORM/USBANLZ/P001/00000001/ANLZ0000.DAT");
    EXPECT_EQ (storedImagePath(), imagePath);
    EXPECT_TRUE (juce::File (oldFolder + "/VANTORM/USBANLZ/P001/00000001/ANLZ0000.DAT").existsAsFile());
    EXPECT_NE (library().getVantormFolder(), n);

    // Without a VANTORM folder there before, the whole new root goes.
    ASSERT_TRUE (juce::File (n).deleteRecursively());
    runs.clear();
    EXPECT_EQ (group().moveAnalysisFolder (oldFolder, newFolder), -1);
    EXPECT_FALSE (juce::File (n).exists());
    EXPECT_TRUE (juce::File (imagePath).existsAsFile());
}

TEST_F (AnalysisFolderMoveTest, EmptyLibraryOnlyCreatesTheNewFolders)
{
    const auto n = newFolder + "/VANTORM";
    EXPECT_EQ (group().moveAnalysisFolder (oldFolder, newFolder), 0);
    EXPECT_TRUE (juce::File (n + "/USBANLZ").isDirectory());
    EXPECT_TRUE (juce::File (n + "/Artwork").isDirectory());
    EXPECT_EQ (library().getVantormFolder(), n);
    EXPECT_TRUE (runs.empty());
}

TEST_F (AnalysisFolderMoveTest, FoldersThatHoldOneAnotherAreRefused)
{
    populate();
    const juce::String d (dir.path());
    ASSERT_TRUE (juce::File (oldFolder).createSymbolicLink (juce::File (d + "/link"), true));
    // An old root nested in the tree of a would-be new root, with a file of its own.
    const auto nestedOld = d + "/nest/VANTORM/USBANLZ/deep";
    const auto nestedFile = writeFile (juce::File (nestedOld + "/VANTORM/USBANLZ/P001/00000001/ANLZ0000.DAT"));

    struct Case { juce::String from, to; };
    const Case cases[] = {
        { oldFolder, oldFolder + "/" },                 // the same folder spelled otherwise
        { oldFolder, oldFolder + "/./sub/.." },
        { oldFolder, d + "/link" },                     // the same folder through a link
        { oldFolder, oldFolder + "/VANTORM/inside" },   // the new tree inside the old one
        { oldFolder, oldFolder + "/VANTORM/USBANLZ" },
        { nestedOld, d + "/nest" },                     // the old tree inside the new one
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (group().moveAnalysisFolder (c.from, c.to), -1) << c.from << " -> " << c.to;
        EXPECT_TRUE (juce::File (oldFolder + "/VANTORM/USBANLZ/P001/00000001/ANLZ0000.DAT").existsAsFile());
        EXPECT_TRUE (nestedFile.existsAsFile());
        EXPECT_EQ (libraryRow (ids[0]).analysisFilePath, oldFolder + "/VANTORM/USBANLZ/P001/00000001/ANLZ0000.DAT");
        EXPECT_EQ (storedImagePath(), imagePath);
    }
    EXPECT_FALSE (juce::File (oldFolder + "/VANTORM/inside").exists());
    EXPECT_TRUE (runs.empty());

    // Beside the old tree (not in it) is a move like any other.
    EXPECT_EQ (group().moveAnalysisFolder (oldFolder, oldFolder + "/sub"), 0);
    EXPECT_EQ (libraryRow (ids[0]).analysisFilePath, oldFolder + "/sub/VANTORM/USBANLZ/P001/00000001/ANLZ0000.DAT");
    EXPECT_TRUE (juce::File (oldFolder + "/sub/VANTORM/USBANLZ/P001/00000001/ANLZ0000.DAT").existsAsFile());
    EXPECT_FALSE (juce::File (oldFolder + "/VANTORM").exists());
}
