// The mediator's queries on a real library in a temporary home: tracks, lists, histories and
// names of the collection, a device reached through its controller, and the list-view cache
// with its immediate and delayed change notifications.
#include <gtest/gtest.h>

#include "app/core/CommonMessageReceiver.h"
#include "library/client/DBController.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorImport.h"
#include "library/mediator/MediatorImportProgress.h"
#include "library/mediator/MediatorQueries.h"
#include "platform/testing/TestSupport.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

using db::ListKey;
using db::RowDataTrack;
using db::TrackRowArray;

namespace
{
/** Records the notifications the mediator posts to the browser. Message thread. */
class Receiver : public common::CommonMessageReceiver
{
public:
    // Only DBCommonMessage notifications are kept; for any other message the dynamic_cast yields
    // null and the message is ignored.
    void handleCommonMessage (const common::CommonMessage& message) override
    {
        if (auto* note = dynamic_cast<const db::DBCommonMessage*> (&message))
            notes.push_back (note->getNotification());
    }

    /** Notifications (1, 14, ...) received. */
    std::vector<db::Notification> listChanges() const
    {
        // Keeps only list-content data changes, the one kind these tests count.
        std::vector<db::Notification> out;
        for (const auto& n : notes)
            if (n.command == db::notify::DATA_CHANGED && n.param1 == db::notify::LIST_CONTENTS)
                out.push_back (n);
        return out;
    }

    // Public so a test can clear it between phases and count only what follows.
    std::vector<db::Notification> notes;
};

// Each test gets a fresh temporary folder, mediator and library. tvtest helpers wait on the
// mediator's thread and pump the message loop.
class MediatorQueriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db::MediatorServices services;
        // The library lives under the per-test temporary folder, so every test starts empty.
        services.databaseFolder = juce::String (dir.path()) + "/library";
        mediator = std::make_unique<db::DatabaseMediator> (services);
        // Imported-library reloads run on this thread: no progress window needs a display.
        mediator->importGroup().runWithProgress = db::runWithoutWindow;
        // The listener is set before startup. Notifications posted during startup are pumped below
        // and then discarded, so each test sees only its own.
        mediator->setBrowseListener (&receiver);
        ASSERT_EQ (mediator->startup (false, nullptr), 0);
        // startup returns 0 on success. The queries need the mediator's thread to be ready, so the
        // fixture waits for it.
        ASSERT_TRUE (tvtest::waitUntil ([this] { return mediator->isThreadReady(); }));
        pump (50);
        receiver.notes.clear();
    }

    void TearDown() override
    {
        // The mediator is destroyed before the files are collected, so they are saved in their
        // closed state.
        mediator.reset();
        // Closed as the program leaves them: keep the library and any export database.
        for (const auto& f : juce::File (dir.path()).findChildFiles (juce::File::findFiles, true, "*.edb;export.tdb"))
            tvtest::saveArtifact (f.getFullPathName().toStdString());
    }

    // Runs the message loop on this thread for ms milliseconds, delivering posted notifications
    // and due timers.
    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    db::tunevaultDBController& library() { return mediator->getLibraryController(); }
    db::MediatorQueries& queries() { return mediator->queriesGroup(); }

    // Each n gets its own file path and name, which keeps tracks distinct in the library.
    static RowDataTrack makeTrack (int n, const juce::String& artist = "Artist", const juce::String& genre = "House")
    {
        RowDataTrack t;
        t.filePath = "/music/dj/track" + juce::String (n) + ".mp3";
        t.fileName = "track" + juce::String (n) + ".mp3";
        t.setName ("Title " + juce::String (n));
        t.artist.setName (artist);
        t.genre.setName (genre);
        t.bpm = 12800;
        t.duration = 300;
        t.fileType = db::FILE_TYPE_MP3;
        return t;
    }

    int32_t addTrack (RowDataTrack t)
    {
        const int32_t id = library().addTracksToDatabase (t);
        // EXPECT rather than ASSERT: a failed add is reported and the test continues with the
        // returned id.
        EXPECT_GT (id, 0);
        return id;
    }

    static std::vector<int32_t> idsOf (const TrackRowArray* rows)
    {
        // A null array gives an empty vector, so a nullptr result compares as no ids.
        std::vector<int32_t> ids;
        if (rows != nullptr)
            for (const auto* r : *rows)
                ids.push_back (r->id);
        return ids;
    }

    tvtest::TempFolder dir;
    Receiver receiver;
    std::unique_ptr<db::DatabaseMediator> mediator;
};
}

// ---- the collection ---------------------------------------------------------------------------

TEST_F (MediatorQueriesTest, TracksAndPlaylistsOfTheCollectionComeBackAsAdded)
{
    // Three tracks added in order; later checks expect a, b, c back in that order.
    const int32_t a = addTrack (makeTrack (1)), b = addTrack (makeTrack (2)), c = addTrack (makeTrack (3));

    // The controller's own array, and copies the caller owns.
    EXPECT_EQ (queries().getAllTracks(), library().getAllTracks());
    // The copy belongs to the caller: it is a different array from the controller's own, with the
    // same ids.
    std::unique_ptr<TrackRowArray> copy (queries().getAllTracksCopy());
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy.get(), library().getAllTracks());
    EXPECT_EQ (idsOf (copy.get()), (std::vector<int32_t> { a, b, c }));

    const int32_t folder = library().addPlaylist (0, db::ATTRIBUTE_FOLDER, "Sets");
    const int32_t list = library().addPlaylist (folder, db::ATTRIBUTE_PLAYLIST, "Warm up");
    ASSERT_GT (list, 0);
    bool truncated = true;
    // List type 2 with c listed twice: duplicates are kept in list order.
    ASSERT_EQ (library().addTracksToList (2, { c, a, c }, list, truncated), 0);

    std::unique_ptr<TrackRowArray> rows (queries().getTracksOfList (1, 0, 2, list, 0));
    ASSERT_NE (rows, nullptr);
    EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { c, a, c }));
    // Entry order is 1-based: the third entry has order 3.
    EXPECT_EQ ((*rows)[2]->order, 3);
    EXPECT_EQ (queries().getTracksOfList (1, 0, 2, 0, 0), nullptr);      // no list id
    EXPECT_EQ (queries().getTracksOfList (1, 0, 2, list, 1), nullptr);   // no such sub-kind
    EXPECT_EQ (queries().getTracksOfList (3, 0, 2, list, 0), nullptr);   // no imported library here

    // The list tree.
    std::unique_ptr<db::ListRowArray> top (queries().getListItems (1, 0, 2, 0));
    ASSERT_NE (top, nullptr);
    // Only the folder sits at the root; the playlist is its child.
    ASSERT_EQ (top->size(), 1);
    EXPECT_EQ (top->getFirst()->id, folder);
    db::ListRowArray children, below;
    ASSERT_EQ (queries().getListChildren (1, 0, 2, folder, children), 0);
    ASSERT_EQ (children.size(), 1);
    EXPECT_EQ (children[0]->getName(), "Warm up");
    ASSERT_EQ (queries().getListDescendants (1, 0, 2, 0, below), 0);
    // Descendants of the root include both the folder and the playlist.
    EXPECT_EQ (below.size(), 2);
    EXPECT_EQ (queries().getListChildren (1, 0, 3, 0, children), -1);   // the tag list has no tree

    db::ListDataPlaylist row;
    ASSERT_EQ (queries().getListRow (1, 0, 2, list, row), 0);
    EXPECT_EQ (row.getName(), "Warm up");
    db::ListDataPlaylist playlist;
    ASSERT_EQ (queries().getPlaylistRow (playlist, list, 1, 0), 0);
    EXPECT_EQ (playlist.parentId, folder);
    EXPECT_EQ (queries().getListTrackCount (playlist), 3);

    bool exists = false;
    int32_t found = 0;
    // On a hit the list id is returned and also written to found. A different list type (5) or an
    // empty name returns 0.
    EXPECT_EQ (queries().existsListName (exists, found, "Warm up", 2, folder, 1, 0), list);
    EXPECT_TRUE (exists);
    EXPECT_EQ (found, list);
    EXPECT_EQ (queries().existsListName (exists, found, "Warm up", 5, folder, 1, 0), 0);
    EXPECT_FALSE (exists);
    EXPECT_EQ (queries().existsListName (exists, found, "", 2, folder, 1, 0), 0);

    // Single tracks.
    RowDataTrack track;
    ASSERT_TRUE (queries().getTrack (b, track, 1, 0));
    EXPECT_EQ (track.getName(), "Title 2");
    // The same id read with source 4 finds nothing.
    EXPECT_FALSE (queries().getTrack (b, track, 4, 0));
    EXPECT_TRUE (queries().containsFilePath ("/music/dj/track3.mp3"));
    EXPECT_FALSE (queries().containsFilePath ("/music/dj/track9.mp3"));
    ASSERT_TRUE (queries().getTrackByFilePath ("/music/dj/track1.mp3", track));
    EXPECT_EQ (track.id, a);
    // With an empty path, the check passes for an existing id and fails for an unknown one.
    EXPECT_TRUE (queries().checkTrackFilePath (1, 0, a, {}));
    EXPECT_FALSE (queries().checkTrackFilePath (1, 0, 999, {}));

    // The playlists that hold a track, after the collection itself.
    juce::OwnedArray<db::ListRowArray> paths;
    ASSERT_TRUE (queries().getTrack (a, track, 1, 0));
    // The first path is always the Collection row. Then each playlist holding the track adds one
    // path, running from the folder down to the list.
    ASSERT_EQ (queries().getPlaylistsContainingTrack (track, paths), 0);
    ASSERT_EQ (paths.size(), 2);
    EXPECT_EQ (paths[0]->getFirst()->getName(), "Collection");
    EXPECT_EQ (paths[0]->getFirst()->sourceKind, db::SOURCE_LIBRARY);
    ASSERT_EQ (paths[1]->size(), 2);
    EXPECT_EQ ((*paths[1])[0]->id, folder);
    EXPECT_EQ ((*paths[1])[1]->id, list);
    paths.clear();
    ASSERT_TRUE (queries().getTrack (b, track, 1, 0));
    ASSERT_EQ (queries().getPlaylistsContainingTrack (track, paths), 0);
    ASSERT_EQ (paths.size(), 1);
    paths.clear();
    // With a device origin the lookup gives no paths, not even the Collection.
    track.setOrigin (db::ITEM_TRACK, db::SOURCE_DEVICE, 2, 0);
    EXPECT_EQ (queries().getPlaylistsContainingTrack (track, paths), 0);
    EXPECT_TRUE (paths.isEmpty());
}

TEST_F (MediatorQueriesTest, HistoriesAndTheTagListOfTheCollection)
{
    const int32_t a = addTrack (makeTrack (1)), b = addTrack (makeTrack (2));
    const auto now = juce::Time::getCurrentTime();
    int32_t year = 0, month = 0;
    // Fills year and month with the entries for now; the history is created under month.
    ASSERT_EQ (library().addHistoryList (now, year, month), 0);
    ASSERT_GT (month, 0);
    const int32_t history = library().addNewHistory ("Friday", 0, month, now.toMilliseconds());
    ASSERT_GT (history, 0);
    // The history keeps the order given, b before a.
    ASSERT_EQ (library().addTrackToHistory (history, { b, a }), 0);

    std::unique_ptr<TrackRowArray> rows (queries().getTracksOfList (1, 0, 5, history, 0));
    EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { b, a }));
    EXPECT_GT (queries().getHistoryListCount(), 0);
    std::unique_ptr<db::ListRowArray> years (queries().getListItems (1, 0, 5, 0));
    ASSERT_NE (years, nullptr);
    ASSERT_EQ (years->size(), 1);
    // The root of list type 5 is the year entry, with the month and then the history below it.
    EXPECT_EQ (years->getFirst()->id, year);
    db::ListRowArray inMonth;
    ASSERT_EQ (queries().getListChildren (1, 0, 5, month, inMonth), 0);
    ASSERT_EQ (inMonth.size(), 1);
    EXPECT_EQ (inMonth[0]->id, history);
    EXPECT_EQ (inMonth[0]->getName(), "Friday");

    RowDataTrack track;
    ASSERT_TRUE (queries().getTrack (a, track, 1, 0));
    juce::OwnedArray<db::ListRowArray> paths;
    ASSERT_EQ (queries().getHistoryItemInfo (track, paths), 0);
    ASSERT_EQ (paths.size(), 1);
    // The history item's path ends at the history itself.
    EXPECT_EQ (paths[0]->getLast()->id, history);

    // The tag list answers for list type 3 whatever the source.
    bool truncated = false;
    // Track b is added to list type 3 with list id 0.
    ASSERT_EQ (library().addTracksToList (3, { b }, 0, truncated), 0);
    for (int32_t source : { 1, 2 })
    {
        // Handle 7 is not used as a device here: sources 1 and 2 both answer from the tag list.
        rows.reset (queries().getTracksOfList (source, 7, 3, 0, 0));
        EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { b })) << source;
    }
}

TEST_F (MediatorQueriesTest, NamesComeBackInCollationOrderKeepingTheOrderOfEqualNames)
{
    addTrack (makeTrack (1, "zed", "techno"));
    addTrack (makeTrack (2, juce::String::fromUTF8 ("Émile"), "House"));
    addTrack (makeTrack (3, "adam", "acid"));
    addTrack (makeTrack (4, "emile", "house"));
    addTrack (makeTrack (5, "Bea", "Ambient"));

    juce::StringArray raw, sorted;
    library().getAllGenreNames (raw);
    // The sorted names are written into the caller's array, and a reference to that same array is
    // returned.
    EXPECT_EQ (&queries().getAllGenreNames (sorted), &sorted);
    ASSERT_EQ (sorted.size(), raw.size());
    ASSERT_GE (sorted.size(), 4);
    EXPECT_EQ (sorted[0], "acid");
    EXPECT_EQ (sorted[1], "Ambient");
    EXPECT_EQ (sorted[sorted.size() - 1], "techno");
    // Each neighbouring pair must be in non-decreasing collation order. Where two names collate
    // equal, their order must be the one getAllGenreNames gave.
    for (int i = 1; i < sorted.size(); ++i)
    {
        const int r = mediator->compareNames (sorted[i - 1], sorted[i]);
        EXPECT_LE (r, 0) << sorted[i - 1] << " / " << sorted[i];
        if (r == 0)   // names differing only in case: the controller's order
            EXPECT_LT (raw.indexOf (sorted[i - 1]), raw.indexOf (sorted[i]));
    }

    queries().getAllArtistNames (sorted);
    ASSERT_GE (sorted.size(), 4);
    EXPECT_EQ (sorted[0], "adam");
    EXPECT_EQ (sorted[1], "Bea");
    EXPECT_EQ (sorted[sorted.size() - 1], "zed");
    // The third artist, one of the two spellings of Émile, compares equal to "EMILE", so
    // compareNames ignores case and accents.
    EXPECT_EQ (mediator->compareNames (sorted[2], "EMILE"), 0);
}

TEST_F (MediatorQueriesTest, MissingFilesAreMarkedOnceAndNotifiedOnlyWhenAMarkChanges)
{
    // present.mp3 exists, later.mp3 not yet, and b's path /music/dj/track2.mp3 does not exist.
    const juce::File present (juce::String (dir.path()) + "/present.mp3");
    ASSERT_TRUE (present.replaceWithText ("x"));
    const juce::File later (juce::String (dir.path()) + "/later.mp3");
    auto t1 = makeTrack (1);
    t1.filePath = present.getFullPathName();
    auto t3 = makeTrack (3);
    t3.filePath = later.getFullPathName();
    const int32_t a = addTrack (t1), b = addTrack (makeTrack (2)), c = addTrack (t3);

    TrackRowArray missing;
    ASSERT_EQ (queries().findMissingTracks (missing, nullptr), 0);
    EXPECT_EQ (idsOf (&missing), (std::vector<int32_t> { c, b }));   // last of the collection first
    for (const auto* row : missing)
        EXPECT_TRUE (row->getStatusBit5());
    RowDataTrack row;
    ASSERT_TRUE (library().getTrackCopy (b, row));
    EXPECT_TRUE (row.getStatusBit5());
    ASSERT_TRUE (library().getTrackCopy (a, row));
    EXPECT_FALSE (row.getStatusBit5());
    pump (50);
    // Marks changed, so exactly one list-content notification is posted.
    ASSERT_EQ (receiver.listChanges().size(), 1u);
    EXPECT_EQ (receiver.listChanges()[0].param2, 1);   // the collection

    // Nothing changed: the same answer, no notification.
    receiver.notes.clear();
    missing.clear();
    struct Progress : db::LoadProgressSink
    {
        void setProgress (double f) override { last = f; ++calls; }
        double last = -1;
        int calls = 0;
    } progress;
    ASSERT_EQ (queries().findMissingTracks (missing, &progress), 0);
    EXPECT_EQ (idsOf (&missing), (std::vector<int32_t> { c, b }));
    // Three calls with the last at 2/3 fits a fraction i/3 reported for i = 0, 1, 2, once per
    // track.
    EXPECT_EQ (progress.calls, 3);
    EXPECT_NEAR (progress.last, 2.0 / 3.0, 1e-9);
    pump (50);
    EXPECT_TRUE (receiver.listChanges().empty());

    // A file that came back loses its mark.
    ASSERT_TRUE (later.replaceWithText ("x"));
    missing.clear();
    ASSERT_EQ (queries().findMissingTracks (missing, nullptr), 0);
    EXPECT_EQ (idsOf (&missing), (std::vector<int32_t> { b }));
    ASSERT_TRUE (library().getTrackCopy (c, row));
    EXPECT_FALSE (row.getStatusBit5());
    pump (50);
    // Clearing c's mark is a change, so one notification is posted again.
    EXPECT_EQ (receiver.listChanges().size(), 1u);
}

// ---- the list-view cache ----------------------------------------------------------------------

TEST_F (MediatorQueriesTest, ListViewsAreCachedUntilTheListChangesAndThenReadAgain)
{
    const int32_t a = addTrack (makeTrack (1)), b = addTrack (makeTrack (2));
    const int32_t list = library().addPlaylist (0, db::ATTRIBUTE_PLAYLIST, "Gig");
    bool truncated = false;
    ASSERT_EQ (library().addTracksToList (2, { a }, list, truncated), 0);
    const ListKey key (1, 0, 2, list, 0);
    // A default Filter means no search.
    const db::MediatorListView::Filter none;

    std::unique_ptr<TrackRowArray> rows (queries().getListViewTracks (key, none));
    EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { a }));
    // The first read caches a view for this key.
    EXPECT_EQ (mediator->getNumListViews(), 1);

    // Changed behind the cache's back: the cached rows still answer.
    ASSERT_EQ (library().addTracksToList (2, { b }, list, truncated), 0);
    rows.reset (queries().getListViewTracks (key, none));
    EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { a }));

    // Marks the cached view stale, so the next read goes back to the library and sees b.
    mediator->notifyListChanged (key, false);
    rows.reset (queries().getListViewTracks (key, none));
    EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { a, b }));

    // A search replaces the list's view; it keeps the rows that hold every keyword.
    const db::MediatorListView::Filter search { 1, { "Title 2" } };
    rows.reset (queries().getListViewTracks (key, search));
    EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { b }));
    // Still one view: the search replaced the list's earlier view instead of adding one.
    EXPECT_EQ (mediator->getNumListViews(), 1);

    // The whole collection turns stale with a collection key.
    const ListKey collection (1, 0, 1, 0, 0);
    rows.reset (queries().getListViewTracks (collection, none));
    EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { a, b }));
    const int32_t c = addTrack (makeTrack (3));
    mediator->notifyListChanged (collection, false);
    rows.reset (queries().getListViewTracks (collection, none));
    EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { a, b, c }));

    // Copies: the caller may keep them after the cache rereads.
    EXPECT_NE (rows->getFirst(), library().getAllTracks()->getFirst());

    // Smart playlists are computed each time and never cached.
    const int before = mediator->getNumListViews();
    // Sub-kind 4 on any list id returns rows without adding a cached view.
    rows.reset (queries().getListViewTracks (ListKey (1, 0, 2, 77, 4), none));
    ASSERT_NE (rows, nullptr);
    EXPECT_EQ (mediator->getNumListViews(), before);

    // A source that cannot be read gives nothing.
    EXPECT_EQ (queries().getListViewTracks (ListKey (2, 9, 1, 0, 0), none), nullptr);
    // This call reads only the cache; a key that was never read gives null.
    EXPECT_EQ (queries().getCachedListViewRows (ListKey (1, 0, 2, 4242, 0), none), nullptr);
}

TEST_F (MediatorQueriesTest, RefreshesNotifyAtOnceOrOnceAfterTheirDelay)
{
    const int32_t list = library().addPlaylist (0, db::ATTRIBUTE_PLAYLIST, "Gig");
    const ListKey key (1, 0, 2, list, 0);
    const db::MediatorListView::Filter none, typed { 1, { "a" } }, typedMore { 1, { "ab" } };

    // Silent registration.
    queries().refreshListView (key, none, -1);
    pump (30);
    EXPECT_TRUE (receiver.listChanges().empty());

    // Delay 0 notifies even when nothing changed.
    queries().refreshListView (key, none, 0);
    pump (30);
    ASSERT_EQ (receiver.listChanges().size(), 1u);
    EXPECT_EQ (receiver.listChanges()[0].param2, 1);
    EXPECT_EQ (receiver.listChanges()[0].data, 0);
    EXPECT_EQ (receiver.listChanges()[0].value, 0);

    // A changed search with a delay notifies once after it; a burst merges into one.
    receiver.notes.clear();
    // Both refreshes fall within 200 ms. The pending key holds the list until the timer fires, and
    // then a single notification is sent for the pair.
    queries().refreshListView (key, typed, 200);
    queries().refreshListView (key, typedMore, 200);
    EXPECT_EQ (queries().getPendingKey().listId, list);
    pump (60);
    EXPECT_TRUE (receiver.listChanges().empty());
    ASSERT_TRUE (tvtest::pumpUntil ([this] { return ! receiver.listChanges().empty(); }, 2000));
    // The extra wait confirms no second notification follows the merged one.
    pump (300);
    EXPECT_EQ (receiver.listChanges().size(), 1u);

    // An unchanged refresh with a delay cancels the pending notification and sends none.
    receiver.notes.clear();
    // The first call changes the search back from typedMore and schedules a notification after 100
    // ms. The second, unchanged, call cancels it before it fires, so nothing arrives and the timer
    // stops.
    queries().refreshListView (key, typed, 100);
    queries().refreshListView (key, typed, 500);
    pump (800);
    EXPECT_TRUE (receiver.listChanges().empty());
    EXPECT_FALSE (mediator->isTimerRunning());
}

// ---- a device ---------------------------------------------------------------------------------

TEST_F (MediatorQueriesTest, DeviceSourcesAnswerThroughTheDeviceController)
{
    // A folder inside the temporary folder serves as the device's root.
    const juce::File drive (juce::String (dir.path()) + "/drive");
    ASSERT_TRUE (drive.createDirectory());
    auto controller = std::make_unique<db::tunevaultDBController> (
        1, drive.getFullPathName() + "/VANTORM/tunevault", drive.getFullPathName() + "/VANTORM", false, 2);
    ASSERT_FALSE (controller->isOpenFailed());
    bool analysed = false;
    // Loads or creates the device library; it must succeed before tracks and lists can be added.
    ASSERT_EQ (controller->loadDatabaseLibrary (analysed, true), 0);
    auto t = makeTrack (1);
    const int32_t id = controller->addTracksToDatabase (t);
    ASSERT_GT (id, 0);
    const int32_t list = controller->addPlaylist (0, db::ATTRIBUTE_PLAYLIST, "Gig");
    ASSERT_GT (list, 0);
    bool truncated = false;
    ASSERT_EQ (controller->addTracksToList (2, { id, id }, list, truncated), 0);

    // The mediator takes ownership of the record and assigns the handle; this test expects 2.
    auto record = std::make_unique<db::DatabaseMediator::DeviceRecord>();
    record->controller = std::move (controller);
    record->state = db::DatabaseMediator::DeviceRecord::LOADED;
    record->rootPath = drive.getFullPathName();
    auto* added = mediator->addDeviceRecord (std::move (record));
    ASSERT_NE (added, nullptr);
    ASSERT_EQ (added->handle, 2);

    std::unique_ptr<TrackRowArray> rows (queries().getAllTracksOfDevice (2));
    EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { id }));
    rows.reset (queries().getTracksOfList (2, 2, 2, list, 0));
    EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { id, id }));
    rows.reset (queries().getTracksOfList (2, 0, 2, list, 0));   // handle 0: the only device
    EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { id, id }));

    RowDataTrack track;
    ASSERT_TRUE (queries().getTrack (id, track, 2, 2));
    EXPECT_EQ (track.sourceKind, db::SOURCE_DEVICE);
    // A path that differs from the stored one fails the check.
    EXPECT_FALSE (queries().checkTrackFilePath (2, 2, id, "/elsewhere/track1.mp3"));
    juce::OwnedArray<db::ListRowArray> paths;
    // For a device track no playlist paths are returned, even though its own list holds it.
    EXPECT_EQ (queries().getPlaylistsContainingTrack (track, paths), 0);
    EXPECT_TRUE (paths.isEmpty());

    db::ListRowArray lists;
    EXPECT_EQ (queries().getListChildren (2, 2, 5, 3, lists), -1);   // device histories: the root only
    EXPECT_EQ (queries().getListChildren (2, 2, 5, 0, lists), 0);
    ASSERT_EQ (queries().getListChildren (2, 2, 2, 0, lists), 0);
    ASSERT_EQ (lists.size(), 1);
    EXPECT_EQ (lists[0]->getName(), "Gig");
    EXPECT_EQ (lists[0]->sourceKind, db::SOURCE_DEVICE);
    db::ListDataPlaylist listRow;
    ASSERT_EQ (queries().getListRow (2, 2, 2, list, listRow), 0);
    EXPECT_EQ (queries().getListTrackCount (listRow), 2);

    int32_t tracks = -1, publicTracks = -1;
    // An unknown handle sets both counts to 0.
    queries().getDevicePublicCounts (2, tracks, publicTracks);
    EXPECT_EQ (tracks, 1);
    queries().getDevicePublicCounts (9, tracks, publicTracks);
    EXPECT_EQ (tracks, 0);
    EXPECT_EQ (publicTracks, 0);
    // Handle 0 gives 0 and an unknown handle gives -1.
    EXPECT_EQ (queries().countImportableDeviceHistories (0, 0), 0);
    EXPECT_EQ (queries().countImportableDeviceHistories (9, 0), -1);
    EXPECT_EQ (queries().countImportableDeviceHistories (2, 0), 0);   // no history was exported

    // The device's views come from its controller and turn stale with the device's tracks.
    const ListKey all (2, 2, 1, 0, 0);
    rows.reset (queries().getListViewTracks (all, {}));
    EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { id }));
    int32_t second = 0;
    {
        // The device lock is held while writing through the device controller directly, outside
        // the mediator's queries.
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto t2 = makeTrack (2);
        second = mediator->getDeviceController (2)->addTracksToDatabase (t2);
    }
    ASSERT_GT (second, 0);
    // Marks the device's views stale through the new track id and handle 2, so the next read
    // includes the second track.
    mediator->notifyTracksChanged (second, 0, 2);
    rows.reset (queries().getListViewTracks (all, {}));
    EXPECT_EQ (idsOf (rows.get()), (std::vector<int32_t> { id, second }));

    // A device being ejected answers nothing.
    added->state = db::DatabaseMediator::DeviceRecord::EJECTING;
    EXPECT_EQ (queries().getAllTracksOfDevice (2), nullptr);
    EXPECT_FALSE (queries().getTrack (id, track, 2, 2));
    EXPECT_EQ (queries().getTracksOfList (2, 2, 2, list, 0), nullptr);
}

TEST_F (MediatorQueriesTest, ImportedRowsTheCollectionHoldsBecomeCollectionRows)
{
    const int32_t a = addTrack (makeTrack (1));
    TrackRowArray rows;
    for (const char* path : { "/itunes/unknown.mp3", "/music/dj/track1.mp3" })
    {
        auto* row = rows.add (new RowDataTrack());
        row->filePath = path;
        // The hash is set together with the path, so the collection lookup can use either.
        row->filePathHash = db::tunevaultDBController::pathHash (path);
        row->setName ("iTunes title");
        row->setOrigin (db::ITEM_TRACK, db::SOURCE_ITUNES, 0, 0);
        row->order = 40;
    }
    // Rows whose path the collection holds are replaced by the collection's track. Others stay as
    // they came.
    queries().adoptCollectionRows (rows, true);
    ASSERT_EQ (rows.size(), 2);
    EXPECT_EQ (rows[0]->getName(), "iTunes title");   // not in the collection: as it came
    EXPECT_EQ (rows[0]->order, 40);
    EXPECT_EQ (rows[1]->id, a);
    EXPECT_EQ (rows[1]->getName(), "Title 1");
    EXPECT_TRUE (rows[1]->isLibraryItem());
    // The adopted row's order is its 1-based index in rows: index 1 gives order 2.
    EXPECT_EQ (rows[1]->order, 2);                     // its place in the list
}

TEST_F (MediatorQueriesTest, CuesAreFoundByTheirId)
{
    const int32_t a = addTrack (makeTrack (1));
    analyzer::CueRecord first, second;
    first.kind = analyzer::CueRecord::KIND_MEMORY_CUE;
    first.inTime = 1000;
    second.kind = 1;   // hot cue A
    second.inTime = 5000;
    bool bitChanged = false;
    uint32_t status = 0;
    // setCue writes the assigned id back into each record; both must be non-zero to be looked up.
    library().setCue (a, first, bitChanged, status);
    library().setCue (a, second, bitChanged, status);
    ASSERT_NE (first.id, 0u);
    ASSERT_NE (second.id, 0u);

    analyzer::CueRecord found;
    ASSERT_EQ (queries().getCue (a, second.id, found, 1, 0), 0);
    EXPECT_EQ (found.inTime, 5000u);
    EXPECT_EQ (found.kind, 1);
    // An unknown id, source 3, or a device handle with no device each give -1.
    EXPECT_EQ (queries().getCue (a, second.id + first.id + 100, found, 1, 0), -1);
    EXPECT_EQ (queries().getCue (a, second.id, found, 3, 0), -1);   // no cues outside collection and devices
    EXPECT_EQ (queries().getCue (a, second.id, found, 2, 5), -1);   // no such device
}
