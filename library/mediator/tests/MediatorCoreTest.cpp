/*
 * Tests of the database mediator's core, each on a fresh mediator over the library folder in the
 * test home. They cover start-up and the browse-listener gate on the "Database" thread, the
 * numbering and order of posted commands and the stop message, which cached list views a change
 * marks stale, and how long notification payloads live. They also cover device handle bookkeeping,
 * awaited file transfers and name comparison. RecordingReceiver turns every delivered message into
 * a flat Seen record, and waitFor pumps the message loop until one matches. startReady registers
 * the browse receiver before start-up, then waits until the thread reports ready.
 */
#include <gtest/gtest.h>

#include "app/core/CommonMessageReceiver.h"
#include "library/mediator/DatabaseMediator.h"
#include "platform/testing/TestSupport.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace
{
using db::DatabaseMediator;
using db::DBCommonMessage;
using db::ListKey;
using db::Notification;

/** Records every notification it is handed on the message thread. */
class RecordingReceiver : public common::CommonMessageReceiver
{
public:
    // One flat record per delivered message. For a DBCommonMessage the fields come from its
    // notification; for any other message the id, action and value go into command, param1 and
    // param2, and the rest are zero.
    struct Seen
    {
        int32_t kind, command, param1, param2;
        int64_t data;
        int32_t value, extra;
    };

    void handleCommonMessage (const common::CommonMessage& m) override
    {
        // Only database notifications carry command and param fields, so the dynamic_cast splits
        // them from plain common messages.
        if (const auto* n = dynamic_cast<const DBCommonMessage*> (&m))
        {
            const auto& a = n->getNotification();
            seen.push_back ({ m.getKind(), a.command, a.param1, a.param2, a.data, a.value, a.extra });
        }
        else
        {
            seen.push_back ({ m.getKind(), m.getId(), m.getAction(), m.getValue(), 0, 0, 0 });
        }
    }

    // Scans everything seen so far before each 10 ms pump, so a match delivered earlier returns at
    // once. The deadline is checked only after a full scan, so a wait can overrun by one pump. It
    // returns false on time-out rather than failing, so callers wrap it in EXPECT_TRUE.
    bool waitFor (const std::function<bool (const Seen&)>& match, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (uint32_t) timeoutMs;
        for (;;)
        {
            for (const auto& s : seen)
                if (match (s))
                    return true;
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
    }

    std::vector<Seen> seen;
};

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// SetUp builds a new mediator for every test and TearDown destroys it, so no state reaches the
// next test except what the mediator leaves on disk.
class MediatorCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db::MediatorServices services;
        services.databaseFolder = juce::String (tvtest::testHome()) + "/library";
        mediator = std::make_unique<DatabaseMediator> (services);
    }

    void TearDown() override { mediator.reset(); }

    // The browse listener is set before start-up because the thread serves nothing without one.
    // Readiness is then polled for up to 5 s while the message loop is pumped.
    void startReady()
    {
        mediator->setBrowseListener (&browse);
        ASSERT_EQ (mediator->startup (false, nullptr), 0);
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (! mediator->isThreadReady() && juce::Time::getMillisecondCounter() < end)
            pump (10);
        ASSERT_TRUE (mediator->isThreadReady());
    }

    RecordingReceiver browse;
    std::unique_ptr<DatabaseMediator> mediator;
};

TEST_F (MediatorCoreTest, StartsOnceAndAnnouncesTheCollectionWhenTheBrowserIsThere)
{
    // A zero time-out makes waitUntilReady a poll, so this checks the state right now without
    // blocking.
    EXPECT_FALSE (mediator->waitUntilReady (1, 0)) << "not ready before start-up";
    ASSERT_EQ (mediator->startup (false, nullptr), 0);
    EXPECT_TRUE (mediator->isLibraryLoaded());
    EXPECT_EQ (mediator->startup (false, nullptr), 0) << "a second start-up does nothing";

    // The thread waits for the browse listener before it serves anything.
    pump (300);
    EXPECT_FALSE (mediator->isThreadReady());
    // With no browse listener yet, every kind from 0 to 5 stays not ready, even after 300 ms of
    // pumping.
    for (int kind : { 0, 1, 2, 3, 4, 5 })
        EXPECT_FALSE (mediator->waitUntilReady (kind, 0)) << kind;

    mediator->setBrowseListener (&browse);
    // The collection announcement (command 1, param1 15, param2 1) only arrives once the browse
    // listener is registered.
    EXPECT_TRUE (browse.waitFor ([] (const auto& s) { return s.command == 1 && s.param1 == 15 && s.param2 == 1; }));
    EXPECT_TRUE (mediator->isThreadReady());
    EXPECT_TRUE (mediator->waitUntilReady (1, 0));
    // After the announcement only kind 1 is ready; kinds 0 and 5 stay unready, and kind 2 also
    // needs an attached device.
    EXPECT_FALSE (mediator->waitUntilReady (0, 0));
    EXPECT_FALSE (mediator->waitUntilReady (5, 0));
    EXPECT_FALSE (mediator->waitUntilReady (2, 0)) << "no device attached";
    EXPECT_TRUE (juce::File (DatabaseMediator::getAnalysisRootPath()).isDirectory());
}

TEST_F (MediatorCoreTest, CommandsCarryConsecutiveNumbersAndRunInPostingOrder)
{
    // Both commands draw from the mediator's shared counter, so constructing one uses a number
    // even if it is never posted. Here a gets n and b gets n + 1.
    auto& counter = mediator->getCommandCounter();
    db::DBCommandAnalyze a (counter);
    db::DBCommandDeviceChange b (counter);
    EXPECT_EQ (b.getNumber(), a.getNumber() + 1);
    EXPECT_EQ (a.getKind(), db::DBCommandCommon::ANALYZE);
    EXPECT_EQ (b.getKind(), db::DBCommandCommon::DEVICE_CHANGE);

    startReady();
    auto first = std::make_unique<db::DBCommandDeviceChange> (counter);
    auto second = std::make_unique<db::DBCommandDeviceChange> (counter);
    // last is the number of the final command expected to run. The command posted after the stop
    // message gets a higher number but must never become the running one.
    const auto last = second->getNumber();
    mediator->postCommand (std::move (first));
    mediator->postCommand (std::move (second));
    // A stop message ends the thread; what was queued before it runs first, what comes after
    // it does not.
    mediator->postMessage (new common::CommonMessage (db::STOP_MESSAGE_KIND, 0, 0, 0));
    mediator->postCommand (std::make_unique<db::DBCommandDeviceChange> (counter));
    // Once the stop message has ended the thread, getRunningCommandNumber still holds the last
    // command it ran.
    ASSERT_TRUE (mediator->waitForThreadToExit (5000));
    EXPECT_EQ (mediator->getRunningCommandNumber(), last);
    EXPECT_FALSE (mediator->stopDatabaseThread()) << "not running any more";
}

TEST_F (MediatorCoreTest, ListChangesMarkTheRightViewsStale)
{
    startReady();
    const db::MediatorListView::Filter none;
    auto& collection = mediator->getListView (ListKey (1, 0, db::LIST_COLLECTION, 0, 0), none);
    auto& itunes = mediator->getListView (ListKey (3, 0, db::LIST_COLLECTION, 0, 0), none);
    auto& imported = mediator->getListView (ListKey (4, 0, db::LIST_COLLECTION, 0, 0), none);
    auto& playlist = mediator->getListView (ListKey (1, 0, db::LIST_PLAYLISTS, 9, 0), none);
    auto& otherPlaylist = mediator->getListView (ListKey (1, 0, db::LIST_PLAYLISTS, 10, 0), none);
    auto& device = mediator->getListView (ListKey (2, 5, db::LIST_COLLECTION, 0, 0), none);
    EXPECT_EQ (&collection, &mediator->getListView (ListKey (1, 0, db::LIST_COLLECTION, 0, 0), none)) << "cached";
    // Six distinct keys give six cached views. The repeated collection key returned the same
    // object rather than adding a seventh.
    EXPECT_EQ (mediator->getNumListViews(), 6);

    // Fetching the rows loads every view. After each change, any view that is not loaded is one
    // that the change marked stale.
    auto loadAll = [&] {
        for (auto* v : { &collection, &itunes, &imported, &playlist, &otherPlaylist, &device })
            v->getRows();
    };
    auto stale = [] (db::MediatorListView& v) { return ! v.isLoaded(); };

    loadAll();
    // A change to the source 1 collection stales every source 1 view and the views of sources 3
    // and 4, but not the device view of source 2.
    mediator->notifyListChanged (ListKey (1, 0, db::LIST_COLLECTION, 0, 0), false);
    EXPECT_TRUE (stale (collection));
    EXPECT_TRUE (stale (itunes)) << "imported libraries hold library rows";
    EXPECT_TRUE (stale (imported));
    EXPECT_TRUE (stale (playlist)) << "every view of the library's source";
    EXPECT_FALSE (stale (device));

    loadAll();
    // A playlist change stales only that playlist's view. The true argument also posts command 1,
    // param1 14 to the browser, with the list type in value and playlist id 9 in extra.
    mediator->notifyListChanged (ListKey (1, 0, db::LIST_PLAYLISTS, 9, 0), true);
    EXPECT_TRUE (stale (playlist));
    EXPECT_FALSE (stale (otherPlaylist));
    EXPECT_FALSE (stale (collection));
    EXPECT_TRUE (browse.waitFor ([] (const auto& s) {
        return s.command == 1 && s.param1 == 14 && s.param2 == 1 && s.value == db::LIST_PLAYLISTS && s.extra == 9;
    }));

    loadAll();
    // A track change with these arguments stales the device view but leaves the library collection
    // loaded.
    mediator->notifyTracksChanged (12, 3, 2);
    EXPECT_TRUE (stale (device));
    EXPECT_FALSE (stale (collection)) << "a device row change leaves the library views";

    // Dropping source 1 removes its four views and those of sources 3 and 4, so of the six only
    // the device view remains.
    mediator->dropListViewsOfSource (1, 0);
    EXPECT_EQ (mediator->getNumListViews(), 1) << "the library's views and the imported ones go";
}

TEST_F (MediatorCoreTest, PayloadsAreFreedWithTheirMessageDeliveredOrNot)
{
    std::weak_ptr<void> watched;
    {
        Notification n (1, 13);
        auto track = std::make_shared<db::RowDataTrack>();
        watched = track;
        n.payload = track;
        DBCommonMessage message (n);
        track.reset();
        n.payload.reset();
        EXPECT_FALSE (watched.expired());
        EXPECT_NE (message.getTrack(), nullptr);
    }
    EXPECT_TRUE (watched.expired()) << "an undelivered track copy is freed with its message";

    // No deck listener: nothing is posted and the prepared block is freed by the caller's drop.
    Notification preview (1, 10, 5);
    auto block = std::make_shared<juce::MemoryBlock> (3200);
    watched = block;
    preview.payload = block;
    block.reset();
    // Deck 0 has no listener and deck 4 is not a registered deck, so both calls return -1 and keep
    // no reference. Resetting the notification's copy therefore frees the block.
    EXPECT_EQ (mediator->notifyDeckListener (0, preview), -1);
    EXPECT_EQ (mediator->notifyDeckListener (4, preview), -1);
    preview.payload.reset();
    EXPECT_TRUE (watched.expired());

    RecordingReceiver deck;
    mediator->setDeckListener (1, &deck);
    mediator->setDeckListener (7, &deck); // ignored
    // The registered deck returns 0 and gets one posted copy carrying data 44. notifyListeners
    // reaches the same receiver once more through deck 1, which is why exactly two records arrive.
    EXPECT_EQ (mediator->notifyDeckListener (1, Notification (1, 17, 0, 44)), 0);
    mediator->notifyListeners (Notification (1, 19, 1));
    EXPECT_TRUE (deck.waitFor ([] (const auto& s) { return s.param1 == 19; }));
    ASSERT_EQ (deck.seen.size(), 2u) << "one copy per registered deck";
    EXPECT_EQ (deck.seen[0].data, 44);
}

TEST_F (MediatorCoreTest, DeviceHandleZeroResolvesOnlyWithoutAmbiguity)
{
    // The device lock is held for the whole test around every device record call.
    const juce::ScopedLock sl (mediator->getDeviceLock());
    EXPECT_EQ (mediator->resolveDeviceHandle (0), 0) << "no device";

    auto rec = std::make_unique<DatabaseMediator::DeviceRecord>();
    rec->rootPath = "/media/u/A";
    auto* a = mediator->addDeviceRecord (std::move (rec));
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->handle, DatabaseMediator::FIRST_DEVICE_HANDLE);
    // With exactly one device, handle 0 resolves to that device.
    EXPECT_EQ (mediator->resolveDeviceHandle (0), a->handle);
    EXPECT_EQ (a->getDeviceFolder(), "/media/u/A/VANTORM/tunevault");

    auto second = std::make_unique<DatabaseMediator::DeviceRecord>();
    second->rootPath = "/media/u/B";
    second->hidden = true;
    auto* b = mediator->addDeviceRecord (std::move (second));
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->handle, a->handle + 1);
    // A hidden device's folder lies under a dot-prefixed VANTORM folder; a visible device uses
    // VANTORM itself.
    EXPECT_EQ (b->getDeviceFolder(), "/media/u/B/.VANTORM/tunevault");
    EXPECT_EQ (mediator->resolveDeviceHandle (0), a->handle) << "several: the first, with a debugger line";

    juce::Array<int32_t> handles;
    mediator->getConnectedDeviceHandles (handles);
    EXPECT_EQ (handles, juce::Array<int32_t> ({ a->handle, b->handle }));
    EXPECT_EQ (mediator->getDeviceRootPath (b->handle), "/media/u/B");

    b->state = DatabaseMediator::DeviceRecord::EJECTING;
    // A device in the EJECTING state yields no controller.
    EXPECT_EQ (mediator->getDeviceController (b->handle), nullptr);
    mediator->removeDeviceRecord (0);
    auto third = std::make_unique<DatabaseMediator::DeviceRecord>();
    // Even after a removal, the next record gets b's handle plus one, not a freed handle.
    EXPECT_EQ (mediator->addDeviceRecord (std::move (third))->handle, b->handle + 1) << "handles are never reused";

    // Fills the list up to MAX_DEVICES; one record more is refused with nullptr.
    while (mediator->getDeviceRecordList().size() < DatabaseMediator::MAX_DEVICES)
        ASSERT_NE (mediator->addDeviceRecord (std::make_unique<DatabaseMediator::DeviceRecord>()), nullptr);
    EXPECT_EQ (mediator->addDeviceRecord (std::make_unique<DatabaseMediator::DeviceRecord>()), nullptr);
}

TEST_F (MediatorCoreTest, TransferResultsMatchTheAwaitedPathAndTimeOut)
{
    // Each wait sets the awaited path anew. With no result at all, the wait ends false after its
    // time-out.
    mediator->setAwaitedTransfer ("/Contents/a.mp3");
    EXPECT_FALSE (mediator->waitForTransfer (50)) << "no answer: a time-out, not a hang";

    mediator->setAwaitedTransfer ("/Contents/a.mp3");
    mediator->notifyFileTransferResult ("/Contents/b.mp3", true);
    EXPECT_FALSE (mediator->waitForTransfer (1000)) << "another file's result";

    mediator->setAwaitedTransfer ("/Contents/a.mp3");
    juce::MemoryBlock info ("xyz", 3);
    // The info block sent with a matching result is kept, so the waiter can read it back
    // afterwards.
    mediator->notifyFileTransferResultWithInfo ("/Contents/a.mp3", true, info);
    EXPECT_TRUE (mediator->waitForTransfer (1000));
    EXPECT_EQ (mediator->getReceivedTransferInfo(), info);
}

TEST_F (MediatorCoreTest, NamesCompareWithoutCaseOrAccents)
{
    // The accented name is given as UTF-8 bytes and compares equal to the plain lower-case
    // spelling.
    EXPECT_EQ (mediator->compareNames ("cafe", juce::CharPointer_UTF8 ("Caf\xc3\xa9")), 0);
    EXPECT_LT (mediator->compareNames ("apple", "Banana"), 0);
    EXPECT_GT (mediator->compareNames ("zulu", "Alpha"), 0);
}
}
