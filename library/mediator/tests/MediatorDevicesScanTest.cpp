/*
 * Exercises how the mediator scans, registers, refuses, ejects and reports removable drives, plus
 * its quit prompt and track status requests. Each test works the same way. It changes the fake
 * detector's drive list, sends one change message to trigger a scan, and pumps the message loop
 * until the recording receivers hold the expected notifications. It then checks the connected
 * handles and the device records, reading records and controllers only while holding the
 * mediator's device lock. The fixture makes every drive a fresh temporary folder and shortens the
 * eject timings.
 */
#include "library/mediator/tests/MediatorDevicesTestSupport.h"

#include <atomic>
#include <filesystem>
#include <thread>

using devicestest::FakeDriveDetector;
using devicestest::MediatorDevicesFixture;
using devicestest::Received;
namespace notify = db::notify;

namespace
{
// Builds the export database path the scan is expected to create under a drive root; hidden
// selects the ".VANTORM" folder, which the HFS+ test expects.
juce::File databaseOf (const juce::String& root, bool hidden = false)
{
    return juce::File (root + (hidden ? "/.VANTORM" : "/VANTORM") + "/tunevault/export.tdb");
}

// Only the file system and the answers flag are set; name and sizes keep the FakeVolume defaults.
FakeDriveDetector::Volume volumeOf (const char* fileSystem, bool answers = true)
{
    FakeDriveDetector::Volume v;
    v.fileSystem = fileSystem;
    v.answers = answers;
    return v;
}
}

class MediatorDevicesScan : public MediatorDevicesFixture {};

TEST_F (MediatorDevicesScan, DrivesAttachedTogetherGetConsecutiveHandlesAndOneNotificationEach)
{
    const auto a = newDriveFolder(), b = newDriveFolder();
    detector->attach (a, "vol-a");
    detector->attach (b, "vol-b");
    // One change message after both attaches, so a single scan sees both drives. The wait is for
    // two DEVICE_ADDED notes and two sync notes with command 2, one per registration.
    detector->sendSynchronousChangeMessage();
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (notify::DEVICE_ADDED) == 2 && sync.count (2) == 2; }, 10000));

    const auto added = ui.withCommand (notify::DEVICE_ADDED);
    // Handles follow attach order and start at 2 in this fixture.
    EXPECT_EQ (added[0].note.param1, 2);
    EXPECT_EQ (added[1].note.param1, 3);
    for (const auto& r : added)
        EXPECT_EQ (r.note.param2, db::MediatorDevices::SCAN_REGISTERED);
    EXPECT_EQ (handles(), juce::Array<int32_t> ({ 2, 3 }));
    EXPECT_EQ (mediator->getDeviceRootPath (2), a);
    EXPECT_EQ (mediator->getDeviceRootPath (3), b);
    // The scan made the device folder and the controller its database.
    EXPECT_TRUE (databaseOf (a).existsAsFile());
    EXPECT_TRUE (databaseOf (b).existsAsFile());
    EXPECT_EQ (devices().getDrivePaths(), juce::StringArray (a, b));

    // Loaded on first use: notification 4 with the root.
    ASSERT_TRUE (mediator->ensureDeviceLoaded (2));
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (notify::DEVICE_LOADED) == 1; }));
    EXPECT_EQ (ui.withCommand (notify::DEVICE_LOADED)[0].payloadText, a);

    // Removing one of the two drives removes only its record, then tells the sync listener once.
    const auto removed = detachAndScan (a);
    EXPECT_EQ (removed.note.param1, 2);
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return sync.count (3) == 1; }));
    EXPECT_EQ (handles(), juce::Array<int32_t> ({ 3 }));
    EXPECT_EQ (devices().getDrivePaths(), juce::StringArray (b));

    {
        // The remaining drive's store is closed under the device lock before its database file is
        // saved as an artifact.
        const juce::ScopedLock sl (mediator->getDeviceLock());
        ASSERT_NE (mediator->getDeviceController (3), nullptr);
        mediator->getDeviceController (3)->closeDeviceStore();
    }
    tvtest::saveArtifact (databaseOf (b).getFullPathName().toStdString());
}

TEST_F (MediatorDevicesScan, RefusedDrivesReportTheirCodeAndStayOutOfTheDeviceList)
{
    // A case gives the volume's answer, the network flag, an optional step run on the fresh root
    // before attaching, and the refusal code expected in param2.
    struct Case
    {
        const char* what;
        FakeDriveDetector::Volume volume;
        bool network;
        std::function<void (const juce::String& root)> prepare;
        int32_t code;
    };
    // Codes as these cases expect them: 1 for a network drive; 2 for a file system not accepted
    // (the lower-case "fat32" is refused too) or a volume that does not answer; 3 when the folder
    // or database cannot be used; 5 for a damaged database.
    const Case cases[] = {
        { "network drive", volumeOf ("FAT32"), true, {}, 1 },
        { "NTFS", volumeOf ("NTFS"), false, {}, 2 },
        { "exFAT", volumeOf ("exFAT"), false, {}, 2 },
        { "lower-case fat32", volumeOf ("fat32"), false, {}, 2 },
        { "volume does not answer", volumeOf ("FAT32", false), false, {}, 2 },
        { "VANTORM is a file", volumeOf ("FAT32"), false,
          [] (const juce::String& root) { juce::File (root + "/VANTORM").replaceWithText ("x"); }, 3 },
        { "read-only database", volumeOf ("FAT32"), false,
          [] (const juce::String& root) {
              const auto db = databaseOf (root);
              db.getParentDirectory().createDirectory();
              db.replaceWithText ("x");
              // Only read bits are left, so the database file exists but cannot be written.
              std::filesystem::permissions (db.getFullPathName().toStdString(), std::filesystem::perms::owner_read
                                                                                     | std::filesystem::perms::group_read);
          },
          3 },
        { "damaged database", volumeOf ("FAT32"), false,
          [] (const juce::String& root) {
              const auto db = databaseOf (root);
              db.getParentDirectory().createDirectory();
              // 15 characters repeated 400 times give a 6000-byte writable file that is not a
              // database; this gives code 5 rather than 3.
              db.replaceWithText (juce::String::repeatedString ("not a database ", 400));
          },
          5 },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto root = newDriveFolder();
        if (c.prepare)
            c.prepare (root);
        // Every case gets its own folder and its own volume id, "vol-0", "vol-1" and so on, so no
        // case sees an earlier drive.
        const auto r = attachAndScan (root, "vol-" + juce::String (n++), c.volume, c.network);
        EXPECT_EQ (r.note.param1, 0);
        EXPECT_EQ (r.note.param2, c.code);
        // Only code 5 carries the root as payload text; every other refusal carries empty text.
        EXPECT_EQ (r.payloadText, c.code == 5 ? root : juce::String());
        EXPECT_TRUE (handles().isEmpty());
    }
    // Every refused drive stays in the drive list, so it is not probed again.
    EXPECT_EQ (devices().getDrivePaths().size(), n);
    // Each refused drive still produces one sync note with command 2, so n of them in all.
    EXPECT_TRUE (tvtest::pumpUntil ([&] { return sync.count (2) == (size_t) n; }));
}

TEST_F (MediatorDevicesScan, TheTwentyFifthDeviceIsRefused)
{
    // All MAX_DEVICES drives are attached before one change message, so one scan registers them
    // all; hence the 60-second wait.
    for (int i = 0; i < db::DatabaseMediator::MAX_DEVICES; ++i)
        detector->attach (newDriveFolder(), "vol-" + juce::String (i));
    detector->sendSynchronousChangeMessage();
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (notify::DEVICE_ADDED) == db::DatabaseMediator::MAX_DEVICES; }, 60000));
    EXPECT_EQ (handles().size(), db::DatabaseMediator::MAX_DEVICES);

    const auto root = newDriveFolder();
    // One drive past the limit is refused with code 4, and no VANTORM folder is created on it.
    const auto r = attachAndScan (root, "vol-last");
    EXPECT_EQ (r.note.param1, 0);
    EXPECT_EQ (r.note.param2, 4);
    EXPECT_FALSE (juce::File (root + "/VANTORM").exists());
    EXPECT_EQ (handles().size(), db::DatabaseMediator::MAX_DEVICES);
}

TEST_F (MediatorDevicesScan, HfsVolumeUsesTheHiddenFolder)
{
    const auto root = newDriveFolder();
    const auto r = attachAndScan (root, "vol-hfs", volumeOf ("HFS+"));
    ASSERT_EQ (r.note.param2, 0);
    EXPECT_TRUE (databaseOf (root, true).existsAsFile());
    EXPECT_FALSE (juce::File (root + "/VANTORM").exists());
    const juce::ScopedLock sl (mediator->getDeviceLock());
    // The record pointer is read while the lock taken above is held, and the lock lasts to the end
    // of the test.
    auto* record = mediator->findDeviceRecord (r.note.param1);
    ASSERT_NE (record, nullptr);
    EXPECT_TRUE (record->hidden);
    EXPECT_EQ (record->fileSystem, "HFS+");
    EXPECT_EQ (record->exportDatabasePath, root + "/.VANTORM/tunevault/export.tdb");
    // A path under the hidden folder is reported as FS_HFS.
    EXPECT_EQ (devices().getFileSystemType (root + "/.VANTORM"), db::MediatorDevices::FS_HFS);
}

TEST_F (MediatorDevicesScan, SameRootWithAnotherVolumeIsANewDevice)
{
    const auto root = newDriveFolder();
    const auto first = attachAndScan (root, "vol-1");
    ASSERT_EQ (first.note.param1, 2);

    // Swapped sticks at the same mount point between two looks of the detector.
    detector->attach (root, "vol-2");
    detector->sendSynchronousChangeMessage();
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (notify::DEVICE_ADDED) == 2 && ui.count (notify::DEVICE_REMOVED) == 1; }, 10000));
    EXPECT_EQ (ui.withCommand (notify::DEVICE_REMOVED)[0].note.param1, 2);
    EXPECT_EQ (ui.withCommand (notify::DEVICE_ADDED)[1].note.param1, 3);
    EXPECT_EQ (handles(), juce::Array<int32_t> ({ 3 }));
    // Sync sees one command-3 note for the removal and two command-2 notes, one per registration.
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return sync.count (3) == 1 && sync.count (2) == 2; }));
}

TEST_F (MediatorDevicesScan, ARefusedDriveThatGoesAwayIsReportedWithHandleZero)
{
    const auto root = newDriveFolder();
    ASSERT_EQ (attachAndScan (root, "vol-ntfs", volumeOf ("NTFS")).note.param2, 2);
    // The refused drive was kept in the drive list, so its removal is still reported, but with
    // handle 0. No record is removed, so no sync command 3 follows.
    const auto r = detachAndScan (root);
    EXPECT_EQ (r.note.param1, 0);
    settle();
    EXPECT_EQ (sync.count (3), 0u);
}

TEST_F (MediatorDevicesScan, DeletingADamagedDatabaseLetsTheNextScanRegisterTheDrive)
{
    EXPECT_FALSE (devices().deleteDeviceLibrary ({}));
    const auto empty = newDriveFolder();
    EXPECT_TRUE (devices().deleteDeviceLibrary (empty));   // nothing there: counts as deleted

    const auto root = newDriveFolder();
    databaseOf (root).getParentDirectory().createDirectory();
    // "garbage " repeated 600 times gives 4800 bytes, which the scan rejects with code 5.
    databaseOf (root).replaceWithText (juce::String::repeatedString ("garbage ", 600));
    ASSERT_EQ (attachAndScan (root, "vol-bad").note.param2, 5);

    // Refused drives are not probed again, so the second DEVICE_ADDED shows that deleting the
    // library lets the next scan probe this root anew. It registers with code 0 and gets handle 2,
    // the first handle, because nothing else was registered.
    ASSERT_TRUE (devices().deleteDeviceLibrary (root));
    EXPECT_FALSE (databaseOf (root).exists());
    detector->sendSynchronousChangeMessage();
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (notify::DEVICE_ADDED) == 2; }, 10000));
    const auto r = ui.withCommand (notify::DEVICE_ADDED)[1];
    EXPECT_EQ (r.note.param2, 0);
    EXPECT_EQ (r.note.param1, 2);
}

class MediatorDevicesEject : public MediatorDevicesFixture {};

TEST_F (MediatorDevicesEject, PreparedDeviceIsNoLongerServedAndItsEjectRescans)
{
    const auto root = newDriveFolder();
    const int32_t handle = attachAndScan (root, "vol-e").note.param1;
    ASSERT_EQ (handle, 2);
    ASSERT_TRUE (mediator->ensureDeviceLoaded (handle));

    int builtFor = 0;
    // The builder runs inside prepareDeviceEject with the record, so builtFor is set by the next
    // line.
    devices().setOlderPlayerLibraryBuilder ([&] (db::DatabaseMediator::DeviceRecord& r) { builtFor = r.handle; });
    devices().prepareDeviceEject (handle);
    EXPECT_EQ (builtFor, handle);
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        EXPECT_EQ (mediator->getDeviceController (handle), nullptr);
        EXPECT_EQ (mediator->findDeviceRecord (handle)->state, (int32_t) db::DatabaseMediator::DeviceRecord::EJECTING);
    }
    EXPECT_FALSE (mediator->ensureDeviceLoaded (handle));
    // Deck listener 0 receives one DATA_CHANGED: param1 DEVICE_REMOVING, param2 2, data the
    // handle.
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return deck.count (notify::DATA_CHANGED) == 1; }));
    const auto toDecks = deck.withCommand (notify::DATA_CHANGED)[0].note;
    EXPECT_EQ (toDecks.param1, notify::DEVICE_REMOVING);
    EXPECT_EQ (toDecks.param2, 2);
    EXPECT_EQ (toDecks.data, handle);

    // A successful eject returns 0 and asks the detector to eject the root. The fake removes the
    // drive, so the following scan reports it removed. A second eject of the vanished handle
    // returns -1.
    EXPECT_EQ (devices().ejectDevice (handle), 0);
    EXPECT_EQ (detector->ejectedRoots(), juce::StringArray (root));
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (notify::DEVICE_REMOVED) == 1; }, 10000));
    EXPECT_EQ (ui.withCommand (notify::DEVICE_REMOVED)[0].note.param1, handle);
    EXPECT_TRUE (handles().isEmpty());
    EXPECT_EQ (devices().ejectDevice (handle), -1);
}

TEST_F (MediatorDevicesEject, RefusedEjectLeavesTheDeviceLoaded)
{
    const int32_t handle = attachAndScan (newDriveFolder(), "vol-r").note.param1;
    devices().prepareDeviceEject (handle);
    // Set after preparation, so the fake's eject fails. ejectDevice then returns -1 and the record
    // goes back to LOADED with a controller.
    detector->ejectSucceeds = false;
    EXPECT_EQ (devices().ejectDevice (handle), -1);
    const juce::ScopedLock sl (mediator->getDeviceLock());
    EXPECT_EQ (mediator->findDeviceRecord (handle)->state, (int32_t) db::DatabaseMediator::DeviceRecord::LOADED);
    EXPECT_NE (mediator->getDeviceController (handle), nullptr);
}

TEST_F (MediatorDevicesEject, HandleZeroWithSeveralDevicesChangesNothing)
{
    attachAndScan (newDriveFolder(), "vol-1");
    attachAndScan (newDriveFolder(), "vol-2");
    ASSERT_EQ (handles().size(), 2);
    // With two devices, handle 0 names neither: eject returns -1, preparation ejects nothing, and
    // both records stay FOUND.
    EXPECT_EQ (devices().ejectDevice (0), -1);
    devices().prepareDeviceEject (0);
    EXPECT_TRUE (detector->ejectedRoots().isEmpty());
    const juce::ScopedLock sl (mediator->getDeviceLock());
    for (auto* r : mediator->getDeviceRecordList())
        EXPECT_EQ (r->state, (int32_t) db::DatabaseMediator::DeviceRecord::FOUND);
}

TEST_F (MediatorDevicesEject, PreparationWaitsUntilTheDriveIsQuiet)
{
    const auto root = newDriveFolder();
    const int32_t handle = attachAndScan (root, "vol-w").note.param1;
    // The writer appends 15 times, 30 ms apart, about 450 ms in all. With quietMs 400, preparation
    // may only return after the writes stop, so at least 450 ms pass from start.
    db::MediatorDevices::EjectTimings t;
    t.quietMs = 400;
    t.pollMs = 10;
    devices().setEjectTimings (t);

    std::atomic<bool> writing { true };
    std::thread writer ([&] {
        const juce::File f (root + "/Contents/late.mp3");
        f.getParentDirectory().createDirectory();
        for (int i = 0; i < 15; ++i)
        {
            f.appendText ("more bytes ");
            juce::Thread::sleep (30);
        }
        writing = false;
    });
    const auto start = juce::Time::getMillisecondCounter();
    // The 20 ms head start lets the writer begin before preparation polls the drive.
    juce::Thread::sleep (20);
    devices().prepareDeviceEject (handle);
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    EXPECT_FALSE (writing.load());
    EXPECT_GE (elapsed, 450u);
    writer.join();
}

class MediatorDevicesQuit : public MediatorDevicesFixture {};

TEST_F (MediatorDevicesQuit, AsksOnlyWhileAnExportRuns)
{
    int asked = 0;
    bool answer = false;
    juce::String title, text;
    // The prompt records its title and text and returns whatever answer holds at that moment.
    devices().setQuitPrompt ([&] (const juce::String& t, const juce::String& x) {
        ++asked;
        title = t;
        text = x;
        return answer;
    });
    // With no background-process query installed, quitting is allowed without asking.
    EXPECT_TRUE (devices().confirmQuitWhileWriting());
    EXPECT_EQ (asked, 0);

    int32_t askedFor = -1;
    // The query reports a running process for any handle it is asked about.
    devices().setBackgroundProcessQuery ([&] (int32_t h) {
        askedFor = h;
        return true;
    });
    EXPECT_FALSE (devices().confirmQuitWhileWriting());
    // The query is asked about handle 0.
    EXPECT_EQ (askedFor, 0);
    EXPECT_EQ (title, "Write to the device");
    EXPECT_EQ (text, "Writing to the device. Do you want to stop writing and quit the application?");
    answer = true;
    EXPECT_TRUE (devices().confirmQuitWhileWriting());
    // The prompt was shown once for the false answer and once for the true one.
    EXPECT_EQ (asked, 2);
}

class MediatorDevicesStatus : public MediatorDevicesFixture {};

TEST_F (MediatorDevicesStatus, RequestsForOtherSourcesOrUnknownDevicesAreDropped)
{
    const int32_t handle = attachAndScan (newDriveFolder(), "vol-s").note.param1;
    ASSERT_TRUE (mediator->ensureDeviceLoaded (handle));
    // Source kind 1 is refused with -1, and so is unknown handle 77 on kind 2.
    EXPECT_EQ (devices().processStatusRequest (1, handle, 1, "/x/ANLZ0000.DAT"), -1);
    EXPECT_EQ (devices().processStatusRequest (2, 77, 1, "/x/ANLZ0000.DAT"), -1);
    // A track without cues in its analysis file: served, nothing to tell.
    EXPECT_EQ (devices().processStatusRequest (2, handle, 12345, "/x/ANLZ0000.DAT"), 0);

    ui.clear();
    // Twenty updates for tracks 1000 to 1019 use the analysis path that gave nothing to tell
    // above, so no DATA_CHANGED is posted.
    for (int i = 0; i < 20; ++i)
        devices().requestTrackStatusUpdate (2, handle, 1000 + i, "/a.mp3", "/x/ANLZ0000.DAT");
    settle();
    EXPECT_EQ (ui.count (notify::DATA_CHANGED), 0u);
}
