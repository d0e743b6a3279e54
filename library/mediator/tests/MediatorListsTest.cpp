// List management of the mediator's lists group on the real library and a real device
// database: the lists reach the databases, the receivers get the tree and refresh messages,
// the device limits hold at 999, 1000 and 1001.
#include "library/mediator/tests/MediatorListsTestSupport.h"

namespace
{
using liststest::ListsFixture;
using db::MediatorLists;

// Kind codes passed as the first argument of the lists calls; the tests below show createList and
// deleteList refusing KIND_TAG_LIST while addTracksToList accepts it with list id 0.
constexpr int KIND_PLAYLIST = 2;
constexpr int KIND_TAG_LIST = 3;
constexpr int KIND_HOT_CUE_BANK = 4;

// Reads a list's track ids in stored order from the library or a device controller; a nonzero
// return is only flagged by the EXPECT, so the caller still gets whatever was collected, possibly
// nothing.
juce::Array<int32_t> tracksOf (db::tunevaultDBController& c, int32_t list)
{
    juce::Array<int32_t> ids;
    EXPECT_EQ (c.getPlaylistTracks (list, ids), 0);
    return ids;
}

// Names of the direct children of parent, in the order getListItems gives them, which is what the
// reorder checks compare; parent 0 is the top level, and a failed getListItems reads as no
// children.
juce::StringArray childNames (db::tunevaultDBController& c, int kind, int32_t parent)
{
    db::ListRowArray rows;
    c.getListItems (kind, parent, rows);
    juce::StringArray names;
    for (auto* r : rows)
        names.add (r->getName());
    return names;
}

using MediatorLists_Library = ListsFixture;

// Every call here passes 1, 0 as the last two arguments, the library source with handle 0; the
// device tests pass 2 and a device handle instead.
TEST_F (MediatorLists_Library, CreateRenameMoveReorderDeleteReachTheDatabaseAndNotify)
{
    // Cleared first so the tree note and refresh checked below can only come from this createList.
    clearReceivers();
    const int32_t folder = lists().createList (KIND_PLAYLIST, db::ATTRIBUTE_FOLDER, "Sets", 0, -1, 1, 0);
    ASSERT_GT (folder, 0);
    ASSERT_TRUE (waitForUi (1, 15));
    // The tree note carries param2 = source (1), data = device handle (0) and value = the list
    // kind; the device test sees param2 2 and data equal to the handle.
    const auto tree = ui.notes (1, 15).front();
    EXPECT_EQ (tree.param2, 1);
    EXPECT_EQ (tree.data, 0);
    EXPECT_EQ (tree.value, KIND_PLAYLIST);
    // A folder creation also sends refresh code 28 with flags 34 to the mesh receiver, while the
    // rename below sends flags 2 and hot cue banks use flags 4.
    EXPECT_TRUE (waitForRefresh (28, 34));

    const int32_t a = lists().createList (KIND_PLAYLIST, db::ATTRIBUTE_PLAYLIST, "Warm up", folder, -1, 1, 0);
    const int32_t b = lists().createList (KIND_PLAYLIST, db::ATTRIBUTE_PLAYLIST, "Peak", folder, -1, 1, 0);
    ASSERT_GT (a, 0);
    ASSERT_GT (b, 0);
    // New children go after existing ones, so creation order Warm up then Peak is the stored
    // order.
    EXPECT_EQ (childNames (library(), KIND_PLAYLIST, folder), juce::StringArray ({ "Warm up", "Peak" }));

    clearReceivers();
    // rename, reorder, move and delete return 0 on success and -1 on refusal, unlike createList,
    // which returns the new id or 0.
    ASSERT_EQ (lists().renameList (KIND_PLAYLIST, a, "Opening", 1, 0), 0);
    EXPECT_TRUE (waitForUi (1, 15));
    EXPECT_TRUE (waitForRefresh (28, 2));
    EXPECT_EQ (childNames (library(), KIND_PLAYLIST, folder), juce::StringArray ({ "Opening", "Peak" }));

    // The full wanted order of the folder's children is given, and the stored order becomes
    // exactly that.
    ASSERT_EQ (lists().reorderListEntries (KIND_PLAYLIST, { b, a }, folder, 1, 0), 0);
    EXPECT_EQ (childNames (library(), KIND_PLAYLIST, folder), juce::StringArray ({ "Peak", "Opening" }));

    clearReceivers();
    // Parent 0 takes b out of the folder to the top level, so the folder keeps only Opening.
    ASSERT_EQ (lists().moveList (KIND_PLAYLIST, b, 0, -1, 1, 0), 0);
    EXPECT_TRUE (waitForUi (1, 15));
    EXPECT_EQ (childNames (library(), KIND_PLAYLIST, folder), juce::StringArray ({ "Opening" }));
    EXPECT_TRUE (childNames (library(), KIND_PLAYLIST, 0).contains ("Peak"));

    // Deleting the folder takes the playlist below it.
    clearReceivers();
    ASSERT_EQ (lists().deleteList (KIND_PLAYLIST, folder, 1, 0), 0);
    EXPECT_TRUE (waitForUi (1, 15));
    EXPECT_TRUE (waitForRefresh (28, 34));
    db::ListDataPlaylist row;
    // Passes when getPlaylistData fails or hands back a different row, so the check holds
    // whichever way the controller answers for a missing id.
    EXPECT_FALSE (library().getPlaylistData (a, row) == 0 && row.getId() == a);
    // Peak was moved out before the delete, so it survives as the only top-level list.
    EXPECT_EQ (childNames (library(), KIND_PLAYLIST, 0), juce::StringArray ({ "Peak" }));
}

// Hot cue banks get refresh flags 4 on both create and rename, where playlists get 34 and 2.
TEST_F (MediatorLists_Library, HotCueBankListsAskForTheirOwnRefresh)
{
    clearReceivers();
    const int32_t bank = lists().createList (KIND_HOT_CUE_BANK, db::ATTRIBUTE_PLAYLIST, "Bank", 0, -1, 1, 0);
    ASSERT_GT (bank, 0);
    EXPECT_TRUE (waitForRefresh (28, 4));
    // The tree note's value carries the bank kind rather than KIND_PLAYLIST.
    EXPECT_EQ (ui.notes (1, 15).front().value, KIND_HOT_CUE_BANK);
    EXPECT_EQ (childNames (library(), KIND_HOT_CUE_BANK, 0), juce::StringArray ({ "Bank" }));
    clearReceivers();
    ASSERT_EQ (lists().renameList (KIND_HOT_CUE_BANK, bank, "Bank 2", 1, 0), 0);
    EXPECT_TRUE (waitForRefresh (28, 4));
    // No wait follows the delete; only the database state is checked.
    ASSERT_EQ (lists().deleteList (KIND_HOT_CUE_BANK, bank, 1, 0), 0);
    EXPECT_TRUE (childNames (library(), KIND_HOT_CUE_BANK, 0).isEmpty());
}

TEST_F (MediatorLists_Library, UnsupportedSourcesAndKindsFailWithoutNotifying)
{
    // Made before clearReceivers so the later emptiness checks see only the refused calls.
    const int32_t list = lists().createList (KIND_PLAYLIST, 0, "Keep", 0, -1, 1, 0);
    ASSERT_GT (list, 0);
    clearReceivers();

    // Each refusal answers with that call's failure value: createList and addNewMyTag give 0, the
    // others -1. KIND_TAG_LIST, source 4, device 9 and kind 5 are each refused.
    EXPECT_EQ (lists().createList (KIND_TAG_LIST, 0, "x", 0, -1, 1, 0), 0);
    EXPECT_EQ (lists().createList (KIND_PLAYLIST, 0, "x", 0, -1, 4, 0), 0);
    EXPECT_EQ (lists().createList (KIND_PLAYLIST, 0, "x", 0, -1, 2, 9), 0);   // no such device
    EXPECT_EQ (lists().renameList (5, list, "x", 1, 0), -1);
    EXPECT_EQ (lists().moveList (KIND_PLAYLIST, list, 0, -1, 2, 9), -1);
    EXPECT_EQ (lists().deleteList (KIND_TAG_LIST, list, 1, 0), -1);
    // An empty track or entry array is refused with -1, not treated as nothing to do.
    EXPECT_EQ (lists().addTracksToList (KIND_PLAYLIST, {}, list, 1, 0), -1);
    EXPECT_EQ (lists().deleteListEntries (KIND_PLAYLIST, {}, list, 1, 0), -1);
    EXPECT_EQ (lists().removeListImage (KIND_TAG_LIST, list, 1, 0), -1);
    EXPECT_EQ (lists().addNewMyTag (0, "no parent"), 0);
    // Gives 50 ms of message loop so any queued notification would arrive before the receivers are
    // checked.
    pump (50);
    EXPECT_TRUE (ui.all().empty());
    EXPECT_TRUE (mesh.all().empty());
    // The refused calls left the library's top level exactly as it was.
    EXPECT_EQ (childNames (library(), KIND_PLAYLIST, 0), juce::StringArray ({ "Keep" }));
}

TEST_F (MediatorLists_Library, TracksAddedToAPlaylistAndTheTagListAreAnnounced)
{
    // addLibraryTrack returns the library content id, which is what addTracksToList and the track
    // checks use.
    const int32_t t1 = addLibraryTrack ("/music/a.wav"), t2 = addLibraryTrack ("/music/b.wav");
    ASSERT_GT (t1, 0);
    ASSERT_GT (t2, 0);
    const int32_t list = lists().createList (KIND_PLAYLIST, 0, "Set", 0, -1, 1, 0);
    clearReceivers();

    ASSERT_EQ (lists().addTracksToList (KIND_PLAYLIST, { t1, t2 }, list, 1, 0), 0);
    // Adding tracks sends the (1, 14) note, not (1, 15); its value names the list group and extra
    // holds the list id.
    ASSERT_TRUE (waitForUi (1, 14));
    const auto changed = ui.notes (1, 14).front();
    EXPECT_EQ (changed.param2, 1);
    EXPECT_EQ (changed.value, db::LIST_PLAYLISTS);
    EXPECT_EQ (changed.extra, list);
    EXPECT_TRUE (waitForRefresh (28, 2));
    EXPECT_EQ (tracksOf (library(), list), juce::Array<int32_t> ({ t1, t2 }));

    // reorderListTracks takes track ids, whereas deleteListEntries below takes entry positions.
    ASSERT_EQ (lists().reorderListTracks (KIND_PLAYLIST, { t2, t1 }, list, 1, 0), 0);
    EXPECT_EQ (tracksOf (library(), list), juce::Array<int32_t> ({ t2, t1 }));

    // Entry 1 (now t2) goes.
    ASSERT_EQ (lists().deleteListEntries (KIND_PLAYLIST, { 1 }, list, 1, 0), 0);
    // Only t1 remains, so position 1 named the first entry of {t2, t1}.
    EXPECT_EQ (tracksOf (library(), list), juce::Array<int32_t> ({ t1 }));

    clearReceivers();
    // The tag list has no list id, so 0 is passed; it answers with refresh flags 8 and a (1, 14)
    // note whose value is db::LIST_COLLECTION.
    ASSERT_EQ (lists().addTracksToList (KIND_TAG_LIST, { t1 }, 0, 1, 0), 0);
    EXPECT_TRUE (waitForRefresh (28, 8));
    ASSERT_TRUE (waitForUi (1, 14));
    EXPECT_EQ (ui.notes (1, 14).front().value, db::LIST_COLLECTION);

    // Only rows marked as in the tag list are removed; none marked: -1.
    db::TrackRowArray rows;
    // newTrackCopy gives a track row; t2 was never added to the tag list, so a set holding only it
    // is refused.
    rows.add (library().newTrackCopy (t2));
    EXPECT_EQ (lists().removeTracksFromTagList (rows), -1);
    rows.add (library().newTrackCopy (t1));
    // Confirms t1's row carries the status bit before expecting the removal to succeed.
    ASSERT_TRUE (rows[1]->getStatusBit2());
    EXPECT_EQ (lists().removeTracksFromTagList (rows), 0);
    std::unique_ptr<db::TrackRowArray> tagged (library().getTagListTracks());
    // getTagListTracks hands over an owned array or null, and both null and empty count as an
    // empty tag list.
    EXPECT_TRUE (tagged == nullptr || tagged->isEmpty());
}

TEST_F (MediatorLists_Library, MyTagItemsAreMadeRenamedAndPutOnTracks)
{
    db::TagRowArray roots;
    // The first top-level item serves as parent, since addNewMyTag with parent 0 returns 0.
    ASSERT_GE (library().getMyTagItem (0, roots), 0);
    ASSERT_FALSE (roots.isEmpty());
    const int32_t parent = roots.getFirst()->getId();
    const int32_t tag = lists().addNewMyTag (parent, "Dark");
    ASSERT_GT (tag, 0);
    const int32_t t1 = addLibraryTrack ("/music/c.wav");
    clearReceivers();
    // The MyTag calls return bool, unlike the list calls' 0 or -1.
    EXPECT_TRUE (lists().putMyTagOnTracks (tag, { t1 }));
    EXPECT_TRUE (waitForUi (1, 14));
    juce::Array<int> tagIds;
    library().getMyTagsOfTrack ({ t1 }, tagIds);
    EXPECT_TRUE (tagIds.contains (tag));
    db::TrackRowArray changed;
    // changed receives the affected track rows; only the bool result is checked.
    EXPECT_TRUE (lists().renameMyTag (tag, "Darker", changed));
    EXPECT_TRUE (lists().removeMyTagFromTracks (tag, { t1 }));
    library().getMyTagsOfTrack ({ t1 }, tagIds);
    EXPECT_FALSE (tagIds.contains (tag));
    EXPECT_TRUE (lists().deleteMyTag (tag, changed));
}

TEST_F (MediatorLists_Library, ListArtworkIsWrittenAndRemovedWithItsVariants)
{
    const int32_t list = lists().createList (KIND_PLAYLIST, 0, "Covered", 0, -1, 1, 0);
    ASSERT_GT (list, 0);
    // A 300 by 300 orange JPEG is written inside a block so the stream is closed and the file
    // complete before changeListArtwork reads it.
    juce::Image picture (juce::Image::RGB, 300, 300, true);
    picture.clear (picture.getBounds(), juce::Colours::orange);
    const juce::File source (juce::String (audio.file ("cover.jpg")));
    {
        juce::FileOutputStream out (source);
        ASSERT_TRUE (out.openedOk());
        juce::JPEGImageFormat jpeg;
        ASSERT_TRUE (jpeg.writeImageToStream (picture, out));
    }
    clearReceivers();
    juce::String artwork;
    // artwork comes back as the stored picture's path.
    ASSERT_EQ (lists().changeListArtwork (KIND_PLAYLIST, list, source.getFullPathName(), artwork, 1, 0), 0);
    ASSERT_TRUE (artwork.isNotEmpty());
    // The small variant replaces the extension with _s.jpg: ".../x.jpg" gives ".../x_s.jpg",
    // because upToLastOccurrenceOf drops the dot and everything after it.
    const juce::String small = artwork.upToLastOccurrenceOf (".", false, false) + "_s.jpg";
    EXPECT_TRUE (juce::File (artwork).existsAsFile());
    EXPECT_TRUE (juce::File (small).existsAsFile());
    EXPECT_TRUE (waitForUi (1, 15));
    tvtest::saveArtifact (artwork.toStdString());

    // An empty image file removes the picture: record, both files, and the cached pictures.
    clearReceivers();
    // Preset to a non-empty value so the check below proves the call cleared it.
    juce::String none = "unchanged";
    ASSERT_EQ (lists().changeListArtwork (KIND_PLAYLIST, list, {}, none, 1, 0), 0);
    EXPECT_TRUE (none.isEmpty());
    EXPECT_FALSE (juce::File (artwork).exists());
    EXPECT_FALSE (juce::File (small).exists());
    // Waits for any database note with command 13, whatever its param1.
    ASSERT_TRUE (tvtest::pumpUntil ([&] {
        for (const auto& seen : ui.all())
            if (seen.isDb && seen.note.command == 13)
                return true;
        return false;
    }));
    juce::String again;
    // Passes when getImageInfo fails or returns an empty path.
    EXPECT_NE (library().getImageInfo (3, list, again) == 0 && again.isNotEmpty(), true);
}

// ---- devices -----------------------------------------------------------------------------------

using MediatorLists_Device = ListsFixture;

TEST_F (MediatorLists_Device, ListTableTakesAThousandListsAndRefusesTheNext)
{
    const int32_t handle = addDevice();
    ASSERT_GT (handle, 0);
    auto* dev = device (handle);
    ASSERT_NE (dev, nullptr);
    // Added through the device controller directly, which skips the mediator's limit, to put the
    // table at 999 rows.
    for (int i = 0; i < 999; ++i)
        ASSERT_GT (dev->addList (KIND_PLAYLIST, 0, "L" + juce::String (i), 0, -1), 0);
    ASSERT_EQ (dev->getTableRowCount (KIND_PLAYLIST), 999);
    clearReceivers();

    // 999 rows: the 1000th list is made, a smart playlist becomes a plain one.
    const int32_t last = lists().createList (KIND_PLAYLIST, db::ATTRIBUTE_SMART_PLAYLIST, "Last", 0, -1, 2, handle);
    // Source 2 with the device handle sends the call to the device database.
    ASSERT_GT (last, 0);
    db::ListDataPlaylist row;
    ASSERT_EQ (dev->getPlaylistData (last, row), 0);
    EXPECT_EQ (row.attribute, db::ATTRIBUTE_PLAYLIST);
    EXPECT_EQ (dev->getTableRowCount (KIND_PLAYLIST), 1000);
    // The device creation reports param2 2 and the handle as data, and also sends a (7, handle)
    // note.
    ASSERT_TRUE (waitForUi (1, 15));
    EXPECT_EQ (ui.notes (1, 15).front().param2, 2);
    EXPECT_EQ (ui.notes (1, 15).front().data, handle);
    EXPECT_TRUE (waitForUi (7, handle));
    // No message at the 1000th list; only the next one is refused.
    EXPECT_TRUE (shownMessages().isEmpty());

    // 1000 rows: refused with the USB text, nothing added.
    EXPECT_EQ (lists().createList (KIND_PLAYLIST, 0, "One too many", 0, -1, 2, handle), 0);
    // The refused call returned 0 and added no row.
    EXPECT_EQ (dev->getTableRowCount (KIND_PLAYLIST), 1000);
    EXPECT_EQ (shownMessages(),
               juce::StringArray ({ "Device|The number of lists and folders cannot exceed 1000 on one USB device." }));

    // A folder for a library folder is refused as well (3), and no folder id comes back.
    const int32_t libraryFolder = lists().createList (KIND_PLAYLIST, db::ATTRIBUTE_FOLDER, "Crate", 0, -1, 1, 0);
    int32_t deviceFolder = -5;
    // Returns 3 when the device table is full; deviceFolder starts at -5 to prove the call writes
    // 0 into it.
    EXPECT_EQ (lists().createOrReplacePlaylist (1, libraryFolder, handle, 0, -1, deviceFolder), 3);
    EXPECT_EQ (deviceFolder, 0);
    EXPECT_EQ (dev->getTableRowCount (KIND_PLAYLIST), 1000);
}

TEST_F (MediatorLists_Device, PlaylistTakesAThousandEntries)
{
    const int32_t handle = addDevice();
    auto* dev = device (handle);
    ASSERT_NE (dev, nullptr);
    juce::Array<int32_t> ids;
    // 1002 tracks, two more than a playlist can hold, so ids[1000] and ids[1001] are the overflow.
    for (int i = 0; i < 1002; ++i)
    {
        db::RowDataTrack t;
        t.filePath = "/Contents/t" + juce::String (i) + ".mp3";
        t.fileName = "t" + juce::String (i) + ".mp3";
        t.setName (t.fileName);
        const int32_t id = dev->addTracksToDatabase (t);
        ASSERT_GT (id, 0);
        ids.add (id);
    }
    const int32_t list = lists().createList (KIND_PLAYLIST, 0, "Big", 0, -1, 2, handle);
    ASSERT_GT (list, 0);

    juce::Array<int32_t> first;
    // addArray(ids, 0, 998) copies the first 998 ids.
    first.addArray (ids, 0, 998);
    ASSERT_EQ (lists().addTracksToList (KIND_PLAYLIST, first, list, 2, handle), 0);
    ASSERT_EQ (lists().addTracksToList (KIND_PLAYLIST, { ids[998] }, list, 2, handle), 0);   // 999
    EXPECT_TRUE (shownMessages().isEmpty());
    ASSERT_EQ (lists().addTracksToList (KIND_PLAYLIST, { ids[999] }, list, 2, handle), 0);   // 1000
    EXPECT_TRUE (shownMessages().isEmpty());
    EXPECT_EQ (tracksOf (*dev, list).size(), 1000);

    // The 1001st is dropped and the user told so.
    lists().addTracksToList (KIND_PLAYLIST, { ids[1000], ids[1001] }, list, 2, handle);
    // The return of the overflowing call is not checked; the list stays at 1000 and exactly one
    // message is shown.
    EXPECT_EQ (tracksOf (*dev, list).size(), 1000);
    EXPECT_EQ (shownMessages(), juce::StringArray ({ "Add To Playlist|Up to 1000 tracks can be added in one playlist" }));
}

TEST_F (MediatorLists_Device, PartialOverflowAddsTheFirstAndSucceeds)
{
    const int32_t handle = addDevice();
    auto* dev = device (handle);
    juce::Array<int32_t> ids;
    for (int i = 0; i < 1000; ++i)
    {
        db::RowDataTrack t;
        t.filePath = "/Contents/p" + juce::String (i) + ".mp3";
        t.fileName = "p" + juce::String (i) + ".mp3";
        // Neither setName nor a check on the id is done here; only the list contents matter.
        ids.add (dev->addTracksToDatabase (t));
    }
    const int32_t list = lists().createList (KIND_PLAYLIST, 0, "Full", 0, -1, 2, handle);
    juce::Array<int32_t> first;
    first.addArray (ids, 0, 980);
    ASSERT_EQ (lists().addTracksToList (KIND_PLAYLIST, first, list, 2, handle), 0);
    juce::Array<int32_t> more;
    more.addArray (ids, 980, 20);
    more.addArray (ids, 0, 10);   // 30 more, room for 20
    // 980 + 30 offered with 20 free: the call still returns 0, ids 980 to 999 fill the list in
    // order, so inList[999] is ids[999], and the last ten are dropped with one message.
    EXPECT_EQ (lists().addTracksToList (KIND_PLAYLIST, more, list, 2, handle), 0);
    const auto inList = tracksOf (*dev, list);
    ASSERT_EQ (inList.size(), 1000);
    EXPECT_EQ (inList[999], ids[999]);
    EXPECT_EQ (shownMessages().size(), 1);
}

TEST_F (MediatorLists_Device, FolderMirrorIsMadeOnceAndFoundAgain)
{
    const int32_t handle = addDevice();
    auto* dev = device (handle);
    const int32_t libFolder = lists().createList (KIND_PLAYLIST, db::ATTRIBUTE_FOLDER, "Crate", 0, -1, 1, 0);
    const int32_t libList = lists().createList (KIND_PLAYLIST, 0, "Just a list", 0, -1, 1, 0);
    int32_t id = 0;
    // Result 1 both for a library id that is a plain list and for id 0, and no device row is made.
    EXPECT_EQ (lists().createOrReplacePlaylist (1, libList, handle, 0, -1, id), 1);   // not a folder
    EXPECT_EQ (lists().createOrReplacePlaylist (1, 0, handle, 0, -1, id), 1);

    // A plain device list of the folder's name is replaced by a folder.
    ASSERT_GT (dev->addList (KIND_PLAYLIST, 0, "Crate", 0, -1), 0);
    // With a plain Crate already on the device, the result is a folder id and the top level still
    // has one Crate, so the list was replaced, not joined.
    ASSERT_EQ (lists().createOrReplacePlaylist (1, libFolder, handle, 0, -1, id), 0);
    ASSERT_GT (id, 0);
    db::ListDataPlaylist row;
    ASSERT_EQ (dev->getPlaylistData (id, row), 0);
    EXPECT_TRUE (row.isFolder());
    EXPECT_EQ (childNames (*dev, KIND_PLAYLIST, 0), juce::StringArray ({ "Crate" }));

    int32_t again = 0;
    // A second call finds the same folder: same id and still one row.
    ASSERT_EQ (lists().createOrReplacePlaylist (1, libFolder, handle, 0, -1, again), 0);
    EXPECT_EQ (again, id);
    EXPECT_EQ (dev->getTableRowCount (KIND_PLAYLIST), 1);
}

TEST_F (MediatorLists_Device, ChildrenReorderedByAShorterListKeepTheRestInOrder)
{
    const int32_t handle = addDevice();
    auto* dev = device (handle);
    // Lists made straight on the device so only reorderLists goes through the mediator.
    const int32_t folder = dev->addList (KIND_PLAYLIST, db::ATTRIBUTE_FOLDER, "F", 0, -1);
    const int32_t a = dev->addList (KIND_PLAYLIST, 0, "A", folder, -1);
    const int32_t b = dev->addList (KIND_PLAYLIST, 0, "B", folder, -1);
    const int32_t c = dev->addList (KIND_PLAYLIST, 0, "C", folder, -1);
    juce::ignoreUnused (a, b);
    clearReceivers();
    // Even with mismatched lengths the return is 0.
    EXPECT_EQ (lists().reorderLists (handle, { c, 0 }, { folder }), 0);   // lengths differ: nothing
    EXPECT_EQ (childNames (*dev, KIND_PLAYLIST, folder), juce::StringArray ({ "A", "B", "C" }));
    // Only c is named; it goes first and A, B keep their order after it.
    ASSERT_EQ (lists().reorderLists (handle, { c }, { folder }), 0);
    EXPECT_EQ (childNames (*dev, KIND_PLAYLIST, folder), juce::StringArray ({ "C", "A", "B" }));
    EXPECT_TRUE (waitForUi (1, 15));
    EXPECT_TRUE (waitForUi (7, handle));
    // An unknown handle returns -1.
    EXPECT_EQ (lists().reorderLists (handle + 5, { c }, { folder }), -1);
}

TEST_F (MediatorLists_Device, DeletedPlaylistTakesItsOrphanedTracksWithItWhenAsked)
{
    const int32_t handle = addDevice();
    auto* dev = device (handle);
    juce::Array<int32_t> ids;
    for (int i = 0; i < 3; ++i)
    {
        db::RowDataTrack t;
        t.filePath = "/Contents/o" + juce::String (i) + ".mp3";
        t.fileName = "o" + juce::String (i) + ".mp3";
        ids.add (dev->addTracksToDatabase (t));
    }
    const int32_t gone = lists().createList (KIND_PLAYLIST, 0, "Gone", 0, -1, 2, handle);
    const int32_t kept = lists().createList (KIND_PLAYLIST, 0, "Kept", 0, -1, 2, handle);
    ASSERT_EQ (lists().addTracksToList (KIND_PLAYLIST, ids, gone, 2, handle), 0);
    // ids[0] stays in Kept, so only ids[1] and ids[2] become orphaned by the delete.
    ASSERT_EQ (lists().addTracksToList (KIND_PLAYLIST, { ids[0] }, kept, 2, handle), 0);

    std::vector<int32_t> removed;
    // The remover is replaced by a recorder of the rows' ids and the handle it was given.
    lists().setDeviceTrackRemover ([&] (int32_t h, const db::TrackRowArray& rows) {
        EXPECT_EQ (h, handle);
        for (auto* r : rows)
            removed.push_back (r->getId());
    });
    ApplicationSettings::getInstance()->setBoolValue ("deletePlaylistTracks", true);
    ASSERT_EQ (lists().deleteList (KIND_PLAYLIST, gone, 2, handle), 0);
    // Sorted so the comparison does not depend on the order the rows arrive in.
    std::sort (removed.begin(), removed.end());
    EXPECT_EQ (removed, (std::vector<int32_t> { ids[1], ids[2] }));

    // Asked, "Cancel" keeps them; the setting off never removes.
    removed.clear();
    lists().setConfirmHandler ([] (const juce::String& title, const juce::String& text) {
        EXPECT_EQ (title, "Export");
        EXPECT_EQ (text, "Tracks which no longer exist in playlists will be deleted.");
        return false;
    });
    // The handler answers false and checks the title and text; the call still returns 0 and
    // removes nothing.
    EXPECT_EQ (lists().confirmDeletePlaylistTracks (handle, { ids[1] }, true), 0);
    EXPECT_TRUE (removed.empty());
    ApplicationSettings::getInstance()->setBoolValue ("deletePlaylistTracks", false);
    // With the setting off and the flag false, nothing is removed and the result is 0.
    EXPECT_EQ (lists().confirmDeletePlaylistTracks (handle, { ids[1] }, false), 0);
    EXPECT_TRUE (removed.empty());
}
}
