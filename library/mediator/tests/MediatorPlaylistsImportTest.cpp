#include "library/mediator/tests/MediatorPlaylistsTestSupport.h"

#include "cellar/include/cellar/CellarDevice.h"
#include "library/client/DeviceDatabase.h"

namespace
{
using playliststest::PlaylistsFixture;

juce::Array<int32_t> idsOf (PlaylistsFixture& f, db::tunevaultDBController& lib, const std::vector<juce::File>& files)
{
    juce::ignoreUnused (f);
    juce::Array<int32_t> ids;
    for (const auto& file : files)
    {
        db::RowDataTrack row;
        ids.add (lib.getTrackByFilePath (file.getFullPathName(), row) ? row.id : 0);
    }
    return ids;
}

class MediatorPlaylistsImport : public PlaylistsFixture
{
};

// An M3U and a PLS file become root playlists holding their tracks in file order; the audio
// files are imported on the way. The same M3U again gives "Party (1)".
TEST_F (MediatorPlaylistsImport, M3uAndPlsBecomePlaylistsInFileOrder)
{
    const auto a = music().getChildFile ("a.wav"), b = music().getChildFile ("sub/b.wav"), c = music().getChildFile ("c.wav");
    ASSERT_TRUE (playliststest::makeWav (a) && playliststest::makeWav (b) && playliststest::makeWav (c));

    const auto m3u = music().getChildFile ("Party.m3u");
    ASSERT_TRUE (m3u.replaceWithText ("#EXTM3U\r\n#EXTINF:1,Artist - Song C\r\nc.wav\r\n" + a.getFullPathName()
                                      + "\r\nsub/b.wav\r\n"));
    const auto pls = music().getChildFile ("Set.pls");
    ASSERT_TRUE (pls.replaceWithText ("[playlist]\nFile1=sub/b.wav\nFile2=file://" + c.getFullPathName()
                                      + "\nFile3=sub/b.wav\nNumberOfEntries=3\n"));

    ASSERT_EQ (playlists().importFiles ({ m3u.getFullPathName(), pls.getFullPathName() }), 0);
    const auto ids = idsOf (*this, library(), { a, b, c });
    ASSERT_TRUE (ids[0] > 0 && ids[1] > 0 && ids[2] > 0);

    EXPECT_EQ (libraryListNames(), juce::StringArray ({ "Party", "Set" }));
    EXPECT_EQ (libraryListTracks (libraryListId ("Party")), juce::Array<int32_t> ({ ids[2], ids[0], ids[1] }));
    // A repeated entry stays repeated.
    EXPECT_EQ (libraryListTracks (libraryListId ("Set")), juce::Array<int32_t> ({ ids[1], ids[2], ids[1] }));
    // The notification arrives through the message loop.
    EXPECT_TRUE (tvtest::pumpUntil ([this] { return ui.count (db::notify::DATA_CHANGED, db::notify::LIST_TREE) >= 1; }, 5000));

    ASSERT_EQ (playlists().importFiles ({ m3u.getFullPathName() }), 0);
    EXPECT_EQ (libraryListNames(), juce::StringArray ({ "Party", "Set", "Party (1)" }));
    EXPECT_EQ (libraryListTracks (libraryListId ("Party (1)")), libraryListTracks (libraryListId ("Party")));
}

// A playlist whose entries are all missing or unsupported adds no list, and the import says
// so instead of answering success.
TEST_F (MediatorPlaylistsImport, PlaylistWithoutCollectionTracksFailsAndAddsNothing)
{
    const auto other = juce::File (dir.path()).getChildFile ("other.wav");
    ASSERT_TRUE (playliststest::makeWav (other));
    ASSERT_TRUE (music().createDirectory());
    const auto m3u = music().getChildFile ("Empty.m3u");
    ASSERT_TRUE (m3u.replaceWithText ("missing.mp3\nnotes.txt\n#EXTINF:1,x\n/nowhere/gone.wav\n"));

    EXPECT_EQ (playlists().importFiles ({ m3u.getFullPathName() }), -1);
    EXPECT_TRUE (libraryListNames().isEmpty());
    EXPECT_EQ (library().getTrackCount(), 0);

    // Nothing that is not a playlist file is read at all.
    EXPECT_EQ (playlists().importFiles ({ other.getFullPathName(), "relative.m3u" }), 0);
    EXPECT_TRUE (libraryListNames().isEmpty());
    EXPECT_EQ (library().getTrackCount(), 0);
}

TEST (MediatorPlaylistsPaths, DevicePathsMustStayBelowTheRoot)
{
    struct Case
    {
        const char* path;
        bool below;
    };
    const Case cases[] = {
        { "/media/stick/Contents/a.mp3", true },
        { "/media/stick/../etc/a.mp3", false },
        { "/media/stick/Contents/../../x.mp3", false },
        { "/media/stickother/a.mp3", false },
        { "/media/stick", false },
        { "/media/stick/", false },
        { "/etc/passwd", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (db::MediatorPlaylists::isPathBelowRoot (c.path, "/media/stick"), c.below) << c.path;
    EXPECT_FALSE (db::MediatorPlaylists::isPathBelowRoot (juce::String ("/media/stick/a") + juce::String::charToString (1) + ".mp3",
                                                         "/media/stick"));
    EXPECT_FALSE (db::MediatorPlaylists::isAcceptablePath ("C:\\music\\..\\x.mp3"));
}

class MediatorPlaylistsDevice : public PlaylistsFixture
{
protected:
    void SetUp() override
    {
        PlaylistsFixture::SetUp();
        if (HasFatalFailure())
            return;
        addDevice();
    }

    /** A device playlist of these device tracks: its id. */
    int32_t addDevicePlaylist (const juce::String& name, const juce::Array<int32_t>& deviceIds)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        const int32_t id = device().addList (db::LIST_PLAYLISTS, db::ATTRIBUTE_PLAYLIST, name, 0, -1);
        EXPECT_GT (id, 0);
        bool truncated = false;
        if (! deviceIds.isEmpty())
            EXPECT_EQ (device().addTracksToList (db::LIST_PLAYLISTS, deviceIds, id, truncated), 0);
        return id;
    }

    /** A device track that did not come from this collection. */
    int32_t addForeignDeviceTrack()
    {
        db::RowDataTrack row;
        row.filePath = "/Contents/foreign.mp3";
        row.fileName = "foreign.mp3";
        row.fileType = db::FILE_TYPE_MP3;
        const juce::ScopedLock sl (mediator->getDeviceLock());
        return device().addTracksToDatabase (row);
    }

    /** A history on the device holding these device tracks, written as a player does. */
    int32_t addDeviceHistory (const char16_t* name, const juce::Array<int32_t>& deviceIds)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        const db::ScopedDeviceDatabase scope (1, device().getDatabasePath());
        const int32_t id = DevAddHistory_ (name);
        EXPECT_GT (id, 0);
        for (int32_t t : deviceIds)
            EXPECT_GT (DevAddTrackToHistory_ (id, t), 0);
        return id;
    }
};

// A device playlist becomes a collection playlist of the collection tracks it holds, in its
// order; tracks from elsewhere are left out; the name gets the first free number.
TEST_F (MediatorPlaylistsDevice, DevicePlaylistBecomesCollectionPlaylist)
{
    const int32_t t1 = addLibraryTrack (1), t2 = addLibraryTrack (2), t3 = addLibraryTrack (3);
    const int32_t d1 = writeDeviceCopy (t1), d2 = writeDeviceCopy (t2), d3 = writeDeviceCopy (t3);
    const int32_t foreign = addForeignDeviceTrack();
    ASSERT_TRUE (d1 > 0 && d2 > 0 && d3 > 0 && foreign > 0);
    ASSERT_GT (playlists().createLibraryList (0, db::ATTRIBUTE_PLAYLIST, "Set"), 0);
    ASSERT_GT (playlists().createLibraryList (0, db::ATTRIBUTE_FOLDER, "Set (1)"), 0);

    int32_t listId = addDevicePlaylist ("Set", { d3, foreign, d1, d2 });
    const int32_t before = listId;
    ASSERT_EQ (playlists().importPlaylistFile (deviceHandle, listId, 0, -1), 0);
    EXPECT_EQ (listId, before);   // a list not edited on a player keeps its id
    const int32_t made = libraryListId ("Set (2)");
    ASSERT_GT (made, 0);
    EXPECT_EQ (libraryListTracks (made), juce::Array<int32_t> ({ t3, t1, t2 }));
    EXPECT_TRUE (messages.isEmpty());

    // Nothing of the collection in it: the box, and no list.
    int32_t foreignList = addDevicePlaylist ("Other", { foreign });
    EXPECT_EQ (playlists().importPlaylistFile (deviceHandle, foreignList, 0, -1), -1);
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "Playlist|Cannot import the playlist: Other\nAll songs in the list do not exist in Collection or the list is empty.");
    EXPECT_EQ (libraryListId ("Other"), 0);

    // Refused before anything: list id 0, a folder, an unknown list, an unknown device.
    int32_t zero = 0, unknown = 4711, folder = 0;
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        folder = device().addList (db::LIST_PLAYLISTS, db::ATTRIBUTE_FOLDER, "F", 0, -1);
    }
    EXPECT_EQ (playlists().importPlaylistFile (deviceHandle, zero, 0, -1), -1);
    EXPECT_NE (playlists().importPlaylistFile (deviceHandle, folder, 0, -1), 0);
    EXPECT_NE (playlists().importPlaylistFile (deviceHandle, unknown, 0, -1), 0);
    int32_t again = before;
    EXPECT_EQ (playlists().importPlaylistFile (deviceHandle + 7, again, 0, -1), -1);
}

// Device histories move into today's month folder of the collection's history tree with the
// next free "HISTORY y-m-d (n)" names, raise the play counts and leave the device.
TEST_F (MediatorPlaylistsDevice, DeviceHistoriesMoveIntoTheCollection)
{
    const int32_t t1 = addLibraryTrack (1), t2 = addLibraryTrack (2);
    const int32_t d1 = writeDeviceCopy (t1), d2 = writeDeviceCopy (t2);
    const int32_t foreign = addForeignDeviceTrack();
    ASSERT_TRUE (d1 > 0 && d2 > 0 && foreign > 0);

    // The collection already holds two histories of the day.
    int32_t year = 0, month = 0;
    ASSERT_EQ (library().addHistoryList (playlists().now(), year, month), 0);
    ASSERT_GT (library().addNewHistory ("HISTORY 2014-07-25", 0, month, playlists().now().toMilliseconds()), 0);
    ASSERT_GT (library().addNewHistory ("HISTORY 2014-07-25 (3)", 0, month, playlists().now().toMilliseconds()), 0);

    const int32_t h1 = addDeviceHistory (u"2014-07-24", { d2, d1 });
    const int32_t h2 = addDeviceHistory (u"2014-07-25", { d1, foreign });
    const int32_t h3 = addDeviceHistory (u"2014-07-26", { foreign });
    ASSERT_TRUE (h1 > 0 && h2 > 0 && h3 > 0);

    db::RowDataTrack before;
    ASSERT_TRUE (library().getTrackCopy (t1, before));

    ASSERT_EQ (playlists().importDeviceHistory (0, deviceHandle), 0);

    std::unique_ptr<db::ListRowArray> histories (library().getHistoryItems (month));
    ASSERT_NE (histories, nullptr);
    juce::StringArray names;
    std::map<juce::String, int32_t> idOf;
    for (auto* h : *histories)
    {
        names.add (h->getName());
        idOf[h->getName()] = h->id;
    }
    EXPECT_TRUE (names.contains ("HISTORY 2014-07-25 (4)")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("HISTORY 2014-07-25 (5)")) << names.joinIntoString (", ");
    EXPECT_EQ (names.size(), 4);

    auto tracksOf = [this] (int32_t id) {
        juce::Array<int32_t> ids;
        std::unique_ptr<db::TrackRowArray> rows (library().getHistoryTracks (id));
        if (rows != nullptr)
            for (auto* r : *rows)
                ids.add (r->id);
        return ids;
    };
    EXPECT_EQ (tracksOf (idOf["HISTORY 2014-07-25 (4)"]), juce::Array<int32_t> ({ t2, t1 }));
    EXPECT_EQ (tracksOf (idOf["HISTORY 2014-07-25 (5)"]), juce::Array<int32_t> ({ t1 }));

    db::RowDataTrack after;
    ASSERT_TRUE (library().getTrackCopy (t1, after));
    EXPECT_EQ (after.playCount, before.playCount + 2);

    // The moved histories left the device; the one without collection tracks stayed.
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        std::unique_ptr<db::ListRowArray> left (device().getHistoryItems (0));
        ASSERT_NE (left, nullptr);
        ASSERT_EQ (left->size(), 1);
        EXPECT_EQ (left->getFirst()->id, h3);
    }
    EXPECT_TRUE (tvtest::pumpUntil ([this] { return ui.count (db::notify::DATA_CHANGED, db::notify::HISTORIES) == 1; }, 2000));

    // Nothing left to move: 0 and no change.
    EXPECT_EQ (playlists().importDeviceHistory (0, deviceHandle), 0);
    EXPECT_EQ (playlists().importDeviceHistory (0, 0), -1);
}

// A device folder with its playlist becomes the same tree in the collection; the device's
// audio files are imported first, and a track path that leaves the device root is refused.
TEST_F (MediatorPlaylistsDevice, DeviceListTreeIsCopiedIntoTheCollection)
{
    const auto a = driveFolder().getChildFile ("Contents/a.wav"), b = driveFolder().getChildFile ("Contents/b.wav");
    const auto outside = juce::File (dir.path()).getChildFile ("outside.wav");
    ASSERT_TRUE (playliststest::makeWav (a) && playliststest::makeWav (b) && playliststest::makeWav (outside));

    auto addDeviceFile = [this] (const juce::String& relative) {
        db::RowDataTrack row;
        row.filePath = relative;
        row.fileName = relative.fromLastOccurrenceOf ("/", false, false);
        row.fileType = db::FILE_TYPE_WAV;
        const juce::ScopedLock sl (mediator->getDeviceLock());
        return device().addTracksToDatabase (row);
    };
    const int32_t da = addDeviceFile ("/Contents/a.wav"), db_ = addDeviceFile ("/Contents/b.wav");
    const int32_t escape = addDeviceFile ("/Contents/../../outside.wav");
    ASSERT_TRUE (da > 0 && db_ > 0 && escape > 0);

    int32_t folder = 0, set = 0;
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        folder = device().addList (db::LIST_PLAYLISTS, db::ATTRIBUTE_FOLDER, "Gigs", 0, -1);
        set = device().addList (db::LIST_PLAYLISTS, db::ATTRIBUTE_PLAYLIST, "Friday", folder, -1);
        bool truncated = false;
        ASSERT_EQ (device().addTracksToList (db::LIST_PLAYLISTS, { db_, escape, da }, set, truncated), 0);
    }

    ASSERT_EQ (playlists().importList (db::SOURCE_DEVICE, folder, 0, -1), 0);
    const int32_t gigs = libraryListId ("Gigs");
    ASSERT_GT (gigs, 0);
    const int32_t friday = libraryListId ("Friday", gigs);
    ASSERT_GT (friday, 0);

    db::RowDataTrack ra, rb, ro;
    ASSERT_TRUE (library().getTrackByFilePath (a.getFullPathName(), ra));
    ASSERT_TRUE (library().getTrackByFilePath (b.getFullPathName(), rb));
    EXPECT_FALSE (library().getTrackByFilePath (outside.getFullPathName(), ro));
    EXPECT_EQ (library().getTrackCount(), 2);
    EXPECT_EQ (libraryListTracks (friday), juce::Array<int32_t> ({ rb.id, ra.id }));

    // The library itself and unknown lists are refused.
    EXPECT_EQ (playlists().importList (db::SOURCE_LIBRARY, 0, 0, -1), -1);
    EXPECT_NE (playlists().importList (db::SOURCE_DEVICE, 4711, 0, -1), 0);
}
}
