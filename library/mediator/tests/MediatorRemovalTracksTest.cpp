/*  Removing tracks from the collection and from a device: rows, list entries, analysis and
    artwork files, device audio copies and their folders, the notifications, the progress texts,
    a cancelled run, paths from device rows that lead out of the device, and the list-entry
    worker.  */
#include "library/mediator/tests/MediatorRemovalTestSupport.h"

#include "library/mediator/MediatorAnalysis.h"

using namespace removaltest;

namespace
{
// Each row is copied onto the heap, so the caller's temporaries can die before removeTracks runs.
db::TrackRowArray rowsOf (std::initializer_list<RowDataTrack> rows)
{
    db::TrackRowArray out;
    for (const auto& r : rows)
        out.add (new RowDataTrack (r));
    return out;
}
}

TEST_F (RemovalFixture, RemovesCollectionTracksWithListEntriesFilesAndNotifications)
{
    // The assert fixes the full title at 39 characters. The second status text shows the first 37
    // of them followed by "...", while "Short" appears whole.
    const juce::String longTitle ("A title of exactly thirty-nine letters");   // 38 + "!" below
    ASSERT_EQ (longTitle.length() + 1, 39);
    const auto audioA = writeFile (musicFile ("a.mp3"));
    const auto audioB = writeFile (musicFile ("b.mp3"));
    const auto audioC = writeFile (musicFile ("c.mp3"));
    const int32_t a = addTrack (audioA, "Short");
    const int32_t b = addTrack (audioB, longTitle + "!");
    const int32_t c = addTrack (audioC, "Kept");
    const auto datA = makeAnalysis (a, audioA.getFullPathName());
    const auto datB = makeAnalysis (b, audioB.getFullPathName());
    const auto datC = makeAnalysis (c, audioC.getFullPathName());
    addCue (a, 1, 1000);
    const auto artA = addArtwork (a);
    const int32_t list = library().addPlaylist (0, 0, "Set");
    ASSERT_GT (list, 0);
    bool truncated = false;
    ASSERT_EQ (library().addTracksToList (2, { a, b, c }, list, truncated), 0);

    // Only a and b are removed; c stays as a witness that unrelated tracks, their list entry and
    // their .DAT survive.
    auto rows = rowsOf ({ libraryRow (a), libraryRow (b) });
    EXPECT_EQ (group().removeTracks (rows, true), 0);

    // The rows, their list entries and their files are gone; the third track keeps everything.
    RowDataTrack gone;
    EXPECT_FALSE (library().getTrackCopy (a, gone));
    EXPECT_FALSE (library().getTrackCopy (b, gone));
    juce::Array<int32_t> entries;
    ASSERT_EQ (library().getPlaylistTracks (list, entries), 0);
    EXPECT_EQ (entries, juce::Array<int32_t> ({ c }));
    // The .EXT is found next to the .DAT by swapping the extension after the last dot.
    for (const auto& dat : { datA, datB })
    {
        EXPECT_FALSE (juce::File (dat).exists()) << dat;
        EXPECT_FALSE (juce::File (dat.upToLastOccurrenceOf (".", false, false) + ".EXT").exists());
    }
    EXPECT_TRUE (juce::File (datC).existsAsFile());
    const auto stem = artA.upToLastOccurrenceOf (".", false, false);
    for (const auto& p : { artA, stem + "_s.jpg", stem + "_l.jpg" })
        EXPECT_FALSE (juce::File (p).exists()) << p;
    EXPECT_TRUE (audioA.existsAsFile());   // the collection's audio files are the user's

    // Two rows: a window whose texts count the rows and cut the long title.
    ASSERT_EQ (runs.size(), 1u);
    EXPECT_EQ (runs[0].spec.cancelText, "Cancel");
    ASSERT_EQ (runs[0].statuses.size(), 2);
    EXPECT_EQ (runs[0].statuses[0], "Removing Tracks 1/2\nShort");
    EXPECT_EQ (runs[0].statuses[1], "Removing Tracks 2/2\n" + longTitle.substring (0, 37) + "...");
    EXPECT_FALSE (mediator->analysisGroup().isAnalysisPaused());

    // Waits for a notification on each of the three receivers, because they arrive through the
    // message loop.
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (1, 14) > 0 && deck.count (1, 19) > 0 && mesh.refreshCount (28, 55) > 0; }));
    // Every deck notification with command 1 and param1 19 must carry param2 1.
    for (const auto& e : deck.all())
        if (e.note.command == 1 && e.note.param1 == 19)
            EXPECT_EQ (e.note.param2, 1);

    // A single collection row runs without a window.
    auto one = rowsOf ({ libraryRow (c) });
    EXPECT_EQ (group().removeTracks (one, true), 0);
    // The count is still 1, which shows that this call added no run.
    EXPECT_EQ (runs.size(), 1u);
    EXPECT_FALSE (library().getTrackCopy (c, gone));
}

TEST_F (RemovalFixture, CancelledRemovalKeepsTheRowsNotYetReached)
{
    const int32_t a = addTrack (writeFile (musicFile ("a.mp3")), "One");
    const int32_t b = addTrack (writeFile (musicFile ("b.mp3")), "Two");
    // With a limit of 1, the first status text makes shouldStop true. Only the first row is
    // removed, and the call still returns 0.
    stopAfter = 1;   // the user cancels while the first row is shown
    auto rows = rowsOf ({ libraryRow (a), libraryRow (b) });
    EXPECT_EQ (group().removeTracks (rows, true), 0);
    RowDataTrack row;
    EXPECT_FALSE (library().getTrackCopy (a, row));
    EXPECT_TRUE (library().getTrackCopy (b, row));
    EXPECT_FALSE (mediator->analysisGroup().isAnalysisPaused());
}

TEST_F (RemovalFixture, RemovedTrackLeavesTheAnalysisQueue)
{
    const auto audio = writeFile (musicFile ("queued.mp3"));
    const int32_t id = addTrack (audio, "Queued");
    auto& analysis = mediator->analysisGroup();
    // Pausing keeps the track in the queue, so its removal from the queue can be observed.
    analysis.pauseAnalysis();
    analysis.queueAtFront (id, 0);
    ASSERT_TRUE (analysis.isQueued (id));

    auto rows = rowsOf ({ libraryRow (id) });
    group().removeTracks (rows, false);
    // Leaving the queue may happen later than removeTracks returns, so this polls for up to 5000
    // ms.
    EXPECT_TRUE (tvtest::pumpUntil ([&] { return ! analysis.isQueued (id); }, 5000));
}

TEST_F (RemovalFixture, DeviceRemovalDeletesOwnAudioCopiesAndTheirEmptiedFolders)
{
    // A copy the export made, alone in its album folder; a second album of the same artist keeps
    // the artist folder; a copy a collection track also uses; a file outside Contents.
    const auto own = writeFile (juce::File (root + "/Contents/Artist/Album/own.mp3"));
    const auto other = writeFile (juce::File (root + "/Contents/Artist2/Album/x.mp3"));
    const auto neighbour = writeFile (juce::File (root + "/Contents/Artist2/Other/y.mp3"));
    const auto shared = writeFile (juce::File (root + "/Contents/Shared/Album/shared.mp3"));
    const auto outside = writeFile (juce::File (root + "/Music/outside.mp3"));
    // The shared file is also a collection track, which is why it must survive the device removal.
    addTrack (shared, "Library copy");

    const auto anlz = root + "/VANTORM/USBANLZ/P001/00000001/ANLZ0000.DAT";
    writeFile (juce::File (anlz));
    writeFile (juce::File (anlz.replace (".DAT", ".EXT")));
    const auto art = root + "/VANTORM/Artwork/00001/a1.jpg";
    writeFile (juce::File (art));
    writeFile (juce::File (root + "/VANTORM/Artwork/00001/a1_l.jpg"));

    // Only this row names analysis and artwork files; the others have audio paths alone.
    const int32_t dOwn = addDeviceRow (own.getFullPathName(), anlz, art);
    const int32_t dOther = addDeviceRow (other.getFullPathName());
    const int32_t dShared = addDeviceRow (shared.getFullPathName());
    const int32_t dOutside = addDeviceRow (outside.getFullPathName());
    int32_t list = 0;
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        list = device().addPlaylist (0, 0, "Device set");
        bool truncated = false;
        // Two of the rows sit in a device list, whose entries must vanish along with the rows.
        ASSERT_EQ (device().addTracksToList (2, { dOwn, dOutside }, list, truncated), 0);
    }

    auto rows = rowsOf ({ deviceRow (dOwn), deviceRow (dOther), deviceRow (dShared), deviceRow (dOutside) });
    EXPECT_EQ (group().removeTracks (rows, false), 0);

    EXPECT_FALSE (own.exists());
    EXPECT_FALSE (juce::File (root + "/Contents/Artist").exists());          // album and artist emptied
    EXPECT_FALSE (other.exists());
    EXPECT_FALSE (juce::File (root + "/Contents/Artist2/Album").exists());
    EXPECT_TRUE (neighbour.existsAsFile());                                  // artist folder still used
    EXPECT_TRUE (juce::File (root + "/Contents").isDirectory());
    EXPECT_TRUE (shared.existsAsFile());
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_FALSE (juce::File (anlz).exists());
    EXPECT_FALSE (juce::File (anlz.replace (".DAT", ".EXT")).exists());

    EXPECT_FALSE (deviceHasTrack (dOwn));
    EXPECT_FALSE (deviceHasTrack (dOther));
    EXPECT_FALSE (deviceHasTrack (dShared));   // the shared file stays, the device row goes
    EXPECT_FALSE (deviceHasTrack (dOutside));
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        juce::Array<int32_t> entries;
        ASSERT_EQ (device().getPlaylistTracks (list, entries), 0);
        EXPECT_TRUE (entries.isEmpty());
    }
    EXPECT_TRUE (runs.empty());   // no window asked for
    // The device change is reported to the browse receiver with the device's handle as param1.
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (7, handle) > 0 && ui.count (1, 14) > 0; }));
    // A device removal posts no deck notification of this kind.
    EXPECT_EQ (deck.count (1, 19), 0);
}

TEST_F (RemovalFixture, DeviceRowsNamingPathsOffTheDeviceTouchNothingThere)
{
    // Files beside the device folder that a row's paths try to reach.
    const juce::String beside = juce::String (dir.path()) + "/beside";
    const auto victimAudio = writeFile (juce::File (beside + "/Contents/a.mp3"));
    const auto victimDat = writeFile (juce::File (beside + "/USBANLZ/P001/00000001/ANLZ0000.DAT"));
    const auto victimArt = writeFile (juce::File (beside + "/art.jpg"));
    const auto victimLarge = writeFile (juce::File (beside + "/art_l.jpg"));

    struct Case { juce::String audio, analysis, artwork; };
    // Three spellings reach the beside folder: through ".." after the root, as an absolute path,
    // and through a mix of "." and "..". The first and third start with root and are stored from
    // the root on; the second is stored whole.
    const Case cases[] = {
        { root + "/Contents/../../beside/Contents/a.mp3", root + "/../beside/USBANLZ/P001/00000001/ANLZ0000.DAT", root + "/../beside/art.jpg" },
        { beside + "/Contents/a.mp3", beside + "/USBANLZ/P001/00000001/ANLZ0000.DAT", beside + "/art.jpg" },
        { root + "/Contents/./x/../../../beside/Contents/a.mp3", root + "/VANTORM/USBANLZ/../../../beside/USBANLZ/P001/00000001/ANLZ0000.DAT",
          root + "/VANTORM/Artwork/../../../beside/art.jpg" },
    };
    // Each case removes a fresh row and checks every victim again, so a later case cannot hide
    // damage done by an earlier one.
    for (const auto& c : cases)
    {
        const int32_t id = addDeviceRow (c.audio, c.analysis, c.artwork);
        auto rows = rowsOf ({ deviceRow (id) });
        group().removeTracks (rows, false);
        for (const auto& f : { victimAudio, victimDat, victimArt, victimLarge })
            EXPECT_TRUE (f.existsAsFile()) << f.getFullPathName() << " via " << c.audio;
    }
}

TEST_F (RemovalFixture, ListEntryWorkerRemovesEntriesBehindAWindowOfHalfASecond)
{
    const int32_t a = addTrack (writeFile (musicFile ("a.mp3")), "One");
    const int32_t b = addTrack (writeFile (musicFile ("b.mp3")), "Two");
    const int32_t list = library().addPlaylist (0, 0, "Set");
    bool truncated = false;
    ASSERT_EQ (library().addTracksToList (2, { a, b }, list, truncated), 0);

    // The 99 placed in advance checks that removed is replaced, not appended to.
    juce::Array<int32_t> removed { 99 };
    // Position 1 in the list is the first entry, which holds track a.
    EXPECT_EQ (group().removeListEntries (library(), 2, list, { 1 }, removed), 0);
    EXPECT_EQ (removed, juce::Array<int32_t> ({ a }));
    juce::Array<int32_t> left;
    ASSERT_EQ (library().getPlaylistTracks (list, left), 0);
    EXPECT_EQ (left, juce::Array<int32_t> ({ b }));
    ASSERT_EQ (runs.size(), 1u);
    // The window stays up for at least 500 ms, even though removing one entry is quick.
    EXPECT_GE (runs[0].elapsedMs, 500.0);
    EXPECT_TRUE (runs[0].spec.cancelText.isEmpty());
    EXPECT_EQ (runs[0].statuses, juce::StringArray ("Please wait"));
}
