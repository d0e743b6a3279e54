/*
 * Checks the per-source settings held by MediatorDevices: category and sort switches, colour
 * names, device name and colour, and the device settings query. Tests use either a
 * fixture-attached drive (source kind 2 with its handle) or the library source (kind 1 with handle
 * 0). They compare returned rows and result codes, then the notifications the receivers recorded.
 * The last test connects a fake mobile peer and shows that changes to the mobile device's settings
 * send its database back over the link.
 */
#include "library/mediator/tests/MediatorDevicesTestSupport.h"

using devicestest::FakeMobilePeer;
using devicestest::MediatorDevicesFixture;
namespace notify = db::notify;

namespace
{
// The category every toggle test switches; it must appear in the rows of both sources.
constexpr int32_t HOT_CUE_BANK_CATEGORY = 18;

// Returns 1 or 0 for the category's enabled state, -1 when the rows lack it and -2 when there are
// no rows, so one number separates those cases.
int stateOf (const db::MediatorDevices::SettingRowArray* rows, int32_t id)
{
    if (rows == nullptr)
        return -2;
    for (const auto& r : *rows)
        if (r.getId() == id)
            return r.isEnabled() ? 1 : 0;
    return -1;
}
}

class MediatorDevicesSettings : public MediatorDevicesFixture
{
protected:
    // The peer's answering threads call into the mediator, so the link is cleared and the peer
    // released before the base TearDown destroys the mediator.
    void TearDown() override
    {
        devices().setMobileTransferLink (nullptr);
        peer.reset();
        MediatorDevicesFixture::TearDown();
    }

    std::shared_ptr<FakeMobilePeer> peer;
};

TEST_F (MediatorDevicesSettings, SwitchingACategoryTwiceRestoresItOnEverySource)
{
    const int32_t device = attachAndScan (newDriveFolder(), "vol-s").note.param1;
    // The same sequence runs for kind 1 with handle 0 and for kind 2 with the drive's handle.
    for (const auto& [kind, handle] : { std::pair<int32_t, int32_t> { 1, 0 }, { 2, device } })
    {
        SCOPED_TRACE (kind);
        const int first = stateOf (devices().getCategorySettings (kind, handle).get(), HOT_CUE_BANK_CATEGORY);
        ASSERT_GE (first, 0);
        // enableCategory flips the state and returns the rows, so two calls restore it; for
        // example first 0 gives 1, then 0.
        EXPECT_EQ (stateOf (devices().enableCategory (HOT_CUE_BANK_CATEGORY, kind, handle).get(), HOT_CUE_BANK_CATEGORY), 1 - first);
        EXPECT_EQ (stateOf (devices().enableCategory (HOT_CUE_BANK_CATEGORY, kind, handle).get(), HOT_CUE_BANK_CATEGORY), first);

        // Asking for the state it has changes nothing; asking for the other one switches it.
        EXPECT_FALSE (devices().setCategoryEnabled (HOT_CUE_BANK_CATEGORY, first == 1, kind, handle));
        EXPECT_EQ (stateOf (devices().getCategorySettings (kind, handle).get(), HOT_CUE_BANK_CATEGORY), first);
        EXPECT_TRUE (devices().setCategoryEnabled (HOT_CUE_BANK_CATEGORY, first != 1, kind, handle));
        EXPECT_EQ (stateOf (devices().getCategorySettings (kind, handle).get(), HOT_CUE_BANK_CATEGORY), 1 - first);
    }
    // Kind 3 has no settings, and kind 2 with unknown handle 99 returns no rows.
    EXPECT_EQ (devices().getCategorySettings (3, 0), nullptr);
    EXPECT_EQ (devices().enableSort (1, 2, 99), nullptr);
}

TEST_F (MediatorDevicesSettings, ColourNamesNotifyTheWholeCollectionOfTheirSource)
{
    // Counts the LIST_CONTENTS notes among the UI's DATA_CHANGED notifications.
    auto listChanges = [&] {
        int n = 0;
        for (const auto& r : ui.withCommand (notify::DATA_CHANGED))
            n += r.note.param1 == notify::LIST_CONTENTS ? 1 : 0;
        return n;
    };
    // Kind 3 is refused with -1 and posts no list change.
    EXPECT_EQ (devices().modifyColorName (1, "Rose", 3, 0), -1);
    settle();
    EXPECT_EQ (listChanges(), 0);

    EXPECT_EQ (devices().modifyColorName (1, "Rose", 1, 0), 0);
    // A rename on kind 1 notifies both the UI and the deck listener; the UI receives LIST_CONTENTS
    // for source 1 with value LIST_COLLECTION.
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (notify::DATA_CHANGED) >= 1 && deck.count (notify::DATA_CHANGED) >= 1; }));
    bool sawCollection = false;
    for (const auto& r : ui.withCommand (notify::DATA_CHANGED))
        sawCollection = sawCollection
                        || (r.note.param1 == notify::LIST_CONTENTS && r.note.param2 == 1 && r.note.value == db::LIST_COLLECTION);
    EXPECT_TRUE (sawCollection);
    auto colours = devices().getColorSettings (1, 0);
    ASSERT_NE (colours, nullptr);
    bool renamed = false;
    for (auto* c : *colours)
        renamed = renamed || c->getName() == "Rose";
    EXPECT_TRUE (renamed);
}

TEST_F (MediatorDevicesSettings, HandleZeroChangesOnlyTheOnlyDevice)
{
    const auto rootA = newDriveFolder();
    const int32_t a = attachAndScan (rootA, "vol-a").note.param1;
    // With one device, handle 0 resolves to it and the rename succeeds.
    EXPECT_EQ (devices().setDeviceName (0, "ONLY"), 0);
    attachAndScan (newDriveFolder(), "vol-b");
    // Once a second drive exists, handle 0 is ambiguous: every write returns -1 or no rows.
    EXPECT_EQ (devices().setDeviceName (0, "AMBIGUOUS"), -1);
    EXPECT_EQ (devices().setDeviceBackgroundColor (0, 3), -1);
    EXPECT_EQ (devices().moveSort (1, 1, 2, 0), nullptr);
    // Reads still use the first device.
    EXPECT_NE (devices().getSortSettings (2, 0), nullptr);

    juce::String root, name;
    int32_t colour = -1;
    db::MediatorDevices::ColourRowArray colours;
    int64_t freeBytes = -1, totalBytes = -1;
    // Reading by explicit handle returns the name set through handle 0, and the sizes come from
    // the FakeVolume defaults.
    ASSERT_TRUE (devices().getDeviceSettings (a, root, name, colour, colours, freeBytes, totalBytes));
    EXPECT_EQ (root, rootA);
    EXPECT_EQ (name, "ONLY");
    EXPECT_EQ (totalBytes, 8000000000LL);
    EXPECT_EQ (freeBytes, 4000000000LL);
    // A removable device sends nothing and announces no tree change.
    settle();
    for (const auto& r : ui.withCommand (notify::DATA_CHANGED))
        EXPECT_FALSE (r.note.param1 == notify::LIST_TREE && r.note.param2 == 2) << "device tree notified";
}

TEST_F (MediatorDevicesSettings, UnknownHandleGivesFalseWithEveryOutputCleared)
{
    // Every output starts non-empty, so the test shows that each one is reset.
    juce::String root = "x", name = "y";
    int32_t colour = 7;
    db::MediatorDevices::ColourRowArray colours;
    colours.add (new db::ListDataKeyColor());
    int64_t freeBytes = 5, totalBytes = 6;
    EXPECT_FALSE (devices().getDeviceSettings (42, root, name, colour, colours, freeBytes, totalBytes));
    EXPECT_TRUE (root.isEmpty());
    EXPECT_TRUE (name.isEmpty());
    EXPECT_EQ (colour, 0);
    EXPECT_TRUE (colours.isEmpty());
    EXPECT_EQ (freeBytes, 0);
    EXPECT_EQ (totalBytes, 0);
}

TEST_F (MediatorDevicesSettings, ChangesOnTheMobileDeviceSendItsDatabase)
{
    peer = std::make_shared<FakeMobilePeer> (*mediator);
    devices().setMobileTransferLink (peer);
    devices().setTransferTimeoutMs (5000);
    tvtest::TempFolder folder;
    const juce::String path (folder.path());
    {
        // The controller is scoped so the device database it creates is finished before export.tdb
        // is read back.
        db::tunevaultDBController maker (db::tunevaultDBController::MODE_DEVICE, path, path + "/VANTORM", false, 9);
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (path + "/export.tdb").loadFileAsData (bytes));
    devices().connectMobileDevice (bytes.getData(), (int32_t) bytes.getSize());

    // An empty stored name takes the link's name and keeps it in the mirror's database.
    juce::String root, name;
    int32_t colour = 0;
    db::MediatorDevices::ColourRowArray colours;
    int64_t freeBytes = 0, totalBytes = 0;
    // Handle 1 is the connected mobile device in this test.
    ASSERT_TRUE (devices().getDeviceSettings (1, root, name, colour, colours, freeBytes, totalBytes));
    EXPECT_EQ (name, "PHONE");
    EXPECT_EQ (root, devices().getMobileMirrorPath());
    EXPECT_EQ (totalBytes, 64000);
    EXPECT_EQ (freeBytes, 32000);
    // Reading settings sends nothing over the link, and a second read still gives the stored name.
    EXPECT_TRUE (peer->requests().empty());
    ASSERT_TRUE (devices().getDeviceSettings (1, root, name, colour, colours, freeBytes, totalBytes));
    EXPECT_EQ (name, "PHONE");

    // A rename sends exactly one MOBILE_SEND of the mirror's database to the device's database
    // path.
    EXPECT_EQ (devices().setDeviceName (1, "MY PHONE"), 0);
    const auto requests = peer->requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].action, db::MOBILE_SEND);
    EXPECT_EQ (requests[0].localPath, devices().getMobileMirrorPath() + "/export.tdb");
    EXPECT_EQ (requests[0].devicePath, "/VANTORM/tunevault/export.tdb");
    // Unlike a removable drive, the mobile device announces a tree change: LIST_TREE for source 2
    // with data 1.
    ASSERT_TRUE (tvtest::pumpUntil ([&] {
        for (const auto& r : ui.withCommand (notify::DATA_CHANGED))
            if (r.note.param1 == notify::LIST_TREE && r.note.param2 == 2 && r.note.data == 1)
                return true;
        return false;
    }));

    // Every switch that gives rows back sends the database again.
    auto sorts = devices().getSortSettings (2, 1);
    ASSERT_NE (sorts, nullptr);
    ASSERT_FALSE (sorts->isEmpty());
    // The sort switch returns rows, so a second send is queued.
    EXPECT_NE (devices().enableSort (sorts->getReference (0).getId(), 2, 1), nullptr);
    EXPECT_EQ (peer->requests().size(), 2u);
}
