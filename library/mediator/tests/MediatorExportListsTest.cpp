// Lists of the collection onto a device controller over a temporary folder: the 1000-track
// and 1000-list limits at their edges, replaced lists and merged folders, the tracks added to
// their device lists as they are written, playlist prompts, and a list tree that cannot be made.
#include "library/mediator/tests/MediatorExportTestSupport.h"

using namespace exporttest;
using db::TrackExportResult;
namespace notify = db::notify;

namespace
{
class ListExportFixture : public ExportFixture
{
protected:
    db::tunevaultDBController& library() { return mediator->getLibraryController(); }

    /** A collection playlist holding track n times (a list may hold a track more than once). */
    int32_t libraryPlaylist (const juce::String& name, int32_t track, int n, int32_t parent = 0)
    {
        const int32_t id = library().addPlaylist (parent, db::ATTRIBUTE_PLAYLIST, name);
        EXPECT_GT (id, 0);
        juce::Array<int32_t> ids;
        for (int i = 0; i < n; ++i)
            ids.add (track);
        bool truncated = false;
        if (n > 0)
        {
            EXPECT_EQ (library().addTracksToList (2, ids, id, truncated), 0);
        }
        return id;
    }

    /** count device playlists named "Old 1".. at the top. */
    void fillDevice (int count)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* device = mediator->getDeviceController (deviceHandle);
        for (int i = 0; i < count; ++i)
            ASSERT_GT (device->addPlaylist (0, db::ATTRIBUTE_PLAYLIST, "Old " + juce::String (i + 1)), 0);
    }

    int32_t deviceRows()
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        return mediator->getDeviceController (deviceHandle)->getTableRowCount (2);
    }

    juce::Array<int32_t> deviceListTracks (int32_t listId)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        juce::Array<int32_t> ids;
        EXPECT_EQ (mediator->getDeviceController (deviceHandle)->getPlaylistTracks (listId, ids), 0);
        return ids;
    }

    int32_t deviceListNamed (const juce::String& name, int32_t parent = 0)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        uint8_t attribute = 0;
        int32_t seq = 0;
        return mediator->getDeviceController (deviceHandle)->existsListName (2, parent, name, attribute, seq);
    }

    int copyList (int32_t listId, int32_t& deviceListId)
    {
        return group().copyListToDevice (1, 2, listId, deviceListId, deviceHandle, 0, -1, true);
    }

    int messageCount (const juce::String& text)
    {
        const std::lock_guard<std::mutex> g (promptLock);
        int n = 0;
        for (const auto& m : messages)
            n += m.text == text ? 1 : 0;
        return n;
    }
};
}

// At most 1000 tracks in one playlist: 1000 go, 1001 are refused before anything is made, in a
// playlist of its own or inside a folder.
TEST_F (ListExportFixture, TracksPerPlaylistLimit)
{
    addDevice();
    const int32_t track = addLibraryTrack (1);
    struct Case { int tracks; bool inFolder; bool accepted; const char* message; };
    const Case cases[] = { { 999, false, true, nullptr },
                           { 1000, false, true, nullptr },
                           { 1001, false, false, "Up to 1000 tracks can be added in one playlist" },
                           { 1000, true, true, nullptr },
                           { 1001, true, false, "Up to 1000 tracks can be saved in one playlist" } };
    int n = 0;
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.tracks) + (k.inFolder ? " in a folder" : ""));
        const auto name = "List " + juce::String (++n);
        int32_t exported = 0;
        if (k.inFolder)
        {
            exported = library().addPlaylist (0, db::ATTRIBUTE_FOLDER, "Folder " + name);
            libraryPlaylist (name, track, k.tracks, exported);
        }
        else
            exported = libraryPlaylist (name, track, k.tracks);
        const int rowsBefore = deviceRows();
        int32_t deviceListId = -5;
        const int r = copyList (exported, deviceListId);
        group().cancelExport (deviceHandle); // the tracks themselves are not the point here
        ASSERT_TRUE (tvtest::waitUntil ([&] { return ! group().isBackgroundProcessRunning (0); }));
        EXPECT_EQ (r == 0, k.accepted);
        if (k.accepted)
        {
            EXPECT_GT (deviceListId, 0);
            EXPECT_EQ (deviceRows(), rowsBefore + (k.inFolder ? 2 : 1));
        }
        else
        {
            EXPECT_EQ (deviceListId, 0);
            EXPECT_EQ (deviceRows(), rowsBefore);
            EXPECT_EQ (messageCount (k.message), 1);
        }
    }
}

// At most 1000 lists and folders on the device: 999 + 1 goes, 1000 + 1 is refused with the USB
// message, and a same-named list replaced counts one less.
TEST_F (ListExportFixture, ListsPerDeviceLimit)
{
    addDevice();
    const int32_t track = addLibraryTrack (1);
    fillDevice (999);
    const int32_t fresh = libraryPlaylist ("Fresh", track, 1), other = libraryPlaylist ("Other", track, 1);
    const char* const full = "The number of lists and folders cannot exceed 1000 on one USB device.";

    int32_t deviceListId = 0;
    EXPECT_EQ (copyList (fresh, deviceListId), 0); // 999 + 1
    EXPECT_EQ (deviceRows(), 1000);
    ASSERT_TRUE (waitForEnd());

    EXPECT_EQ (copyList (other, deviceListId), -1); // 1000 + 1
    EXPECT_EQ (messageCount (full), 1);
    EXPECT_EQ (deviceRows(), 1000);
    EXPECT_EQ (deviceListNamed ("Other"), 0);

    EXPECT_EQ (copyList (fresh, deviceListId), 0); // 1000 + 1 - 1 replaced
    EXPECT_EQ (deviceRows(), 1000);
    EXPECT_EQ (deviceListNamed ("Fresh"), deviceListId);
    EXPECT_EQ (messageCount (full), 1);
}

// A folder exported onto a same-named device folder merges into it: its playlist replaces the
// same-named device playlist inside, the other device lists stay; every written track is added
// to its device list.
TEST_F (ListExportFixture, FoldersMergeAndTracksGoIntoTheirLists)
{
    addDevice();
    const int32_t a = addLibraryTrack (1), b = addLibraryTrack (2);
    const int32_t folder = library().addPlaylist (0, db::ATTRIBUTE_FOLDER, "Sets");
    libraryPlaylist ("Friday", a, 1, folder);
    const int32_t saturday = library().addPlaylist (folder, db::ATTRIBUTE_PLAYLIST, "Saturday");
    bool truncated = false;
    ASSERT_EQ (library().addTracksToList (2, { a, b }, saturday, truncated), 0);

    int32_t deviceFolder = 0, keep = 0, oldTrack = 0;
    {
        db::TrackExportResult r;
        ASSERT_EQ (writeDeviceTrack (b, r), 0);
        oldTrack = r.deviceContentId;
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* device = mediator->getDeviceController (deviceHandle);
        deviceFolder = device->addPlaylist (0, db::ATTRIBUTE_FOLDER, "Sets");
        keep = device->addPlaylist (deviceFolder, db::ATTRIBUTE_PLAYLIST, "Keep");
        const int32_t oldFriday = device->addPlaylist (deviceFolder, db::ATTRIBUTE_PLAYLIST, "Friday");
        bool truncated = false;
        ASSERT_EQ (device->addTracksToList (2, { oldTrack }, oldFriday, truncated), 0);
    }

    int32_t deviceListId = 0;
    ASSERT_EQ (copyList (folder, deviceListId), 0);
    EXPECT_EQ (deviceListId, deviceFolder);
    ASSERT_TRUE (waitForEnd());
    const int32_t friday = deviceListNamed ("Friday", deviceFolder);
    const int32_t sat = deviceListNamed ("Saturday", deviceFolder);
    EXPECT_GT (sat, 0);
    EXPECT_EQ (deviceListNamed ("Keep", deviceFolder), keep);
    // The old Friday went with its track; the new one holds only the track written for it.
    ASSERT_EQ (deviceListTracks (friday).size(), 1);
    EXPECT_NE (deviceListTracks (friday)[0], oldTrack);
    EXPECT_EQ (deviceListTracks (sat).size(), 2);
    EXPECT_EQ (callsSoFar().size(), 3u);
    int deviceTreeChanges = 0;
    for (const auto& n : ui.all())
        deviceTreeChanges += n.command == notify::DATA_CHANGED && n.param1 == notify::LIST_TREE && n.param2 == 2
                             && n.data == deviceHandle && n.value == 2;
    EXPECT_EQ (deviceTreeChanges, 1);
}

// Tracks exported into a device playlist: "Skip" at the duplicates question skips this and later
// duplicates without asking again; a full playlist asks once, and "Yes" exports the rest
// without adding them.
TEST_F (ListExportFixture, PlaylistPromptsOfTrackExport)
{
    addDevice();
    const int32_t a = addLibraryTrack (1), b = addLibraryTrack (2);
    // The scripted step answers with the same device track for every library track, so each
    // second add is a duplicate.
    int32_t deviceTrack = 0;
    {
        db::TrackExportResult r;
        ASSERT_EQ (writeDeviceTrack (a, r), 0);
        deviceTrack = r.deviceContentId;
    }
    step = [&] (int32_t id, int, TrackExportResult& r) -> int32_t {
        r.setSuccess ("/Contents/x.mp3", id, deviceTrack, 1);
        return 1;
    };
    int32_t list = 0;
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        list = mediator->getDeviceController (deviceHandle)->addPlaylist (0, db::ATTRIBUTE_PLAYLIST, "Gig");
    }

    answers = { true }; // "Skip"
    group().exportTracks ({ a, b, a }, deviceHandle, list);
    ASSERT_TRUE (waitForEnd (1));
    EXPECT_EQ (deviceListTracks (list).size(), 1);
    EXPECT_EQ (prompts.size(), 1u);
    EXPECT_EQ (prompts[0].title, "There are duplicates being added to the playlist.");
    EXPECT_EQ (prompts[0].firstButton, "Skip");

    answers = { false }; // "Add"
    group().exportTracks ({ a, b }, deviceHandle, list);
    ASSERT_TRUE (waitForEnd (2));
    EXPECT_EQ (deviceListTracks (list).size(), 3);
    EXPECT_EQ (prompts.size(), 2u);

    // Fill the playlist to 1000, then export two more: one question, "Yes", both exported.
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        juce::Array<int32_t> ids;
        for (int i = 0; i < 997; ++i)
            ids.add (deviceTrack);
        bool truncated = false;
        ASSERT_EQ (mediator->getDeviceController (deviceHandle)->addTracksToList (2, ids, list, truncated), 0);
    }
    {
        const std::lock_guard<std::mutex> g (callLock);
        calls.clear();
    }
    prompts.clear();
    answers = { false, true }; // "Add" for the duplicates, then "Yes" at the limit
    group().exportTracks ({ a, b }, deviceHandle, list);
    ASSERT_TRUE (waitForEnd (3));
    EXPECT_EQ (callsSoFar().size(), 2u);
    EXPECT_EQ (deviceListTracks (list).size(), 1000);
    ASSERT_EQ (prompts.size(), 2u);
    EXPECT_EQ (prompts[1].text, "Up to 1000 tracks can be added in one playlist\nDo you want to continue exporting?");
}

// When the device cannot make the list, the tree is not built and the failure is returned (no
// entry with device list id 0 that would export into no list).
TEST_F (ListExportFixture, ListTreeThatCannotBeMadeFails)
{
    addDevice();
    db::ListDataPlaylist source (5, "Set");
    source.setOrigin (db::ITEM_PLAYLIST, db::SOURCE_LIBRARY, 0, 0);
    const auto away = juce::File (juce::String (dir.path()) + "/pulled");
    const juce::ScopedLock sl (mediator->getDeviceLock());
    auto* device = mediator->getDeviceController (deviceHandle);
    ASSERT_EQ (device->closeDeviceStore(), 0);
    ASSERT_TRUE (driveFolder().moveFileTo (away));
    juce::OwnedArray<db::ListItemPair> entries;
    juce::Array<int32_t> created, parents;
    EXPECT_NE (group().createDeviceListTree (source, {}, *device, 0, -1, entries, created, parents), 0);
    EXPECT_TRUE (entries.isEmpty());
    EXPECT_TRUE (created.isEmpty());
    ASSERT_TRUE (away.moveFileTo (driveFolder()));
}
