/*
 * The fixture builds a started DatabaseMediator with three recording receivers as its browse, sync
 * and deck listeners, then hands it a fake drive detector. Tests edit the detector's drive list
 * and call sendSynchronousChangeMessage to make the mediator scan. They then poll the receivers
 * with tvtest::pumpUntil, because notifications arrive through the message loop. Receivers and
 * fakes guard their state with a mutex, as tests read it while mediator calls write it. The mobile
 * peer answers transfers by calling the mediator's notifyFileTransferResult methods from threads
 * of its own.
 */
#pragma once
/*  MediatorDevicesTestSupport.h: a mediator started on a private library folder, a fake drive
    detector whose drives are temporary folders, receivers that record what the mediator posts,
    and a fake mobile peer. */
#include <gtest/gtest.h>

#include "app/core/CommonMessageReceiver.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorDevices.h"
#include "platform/testing/TestSupport.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace devicestest
{
/** What a fake drive's volume answers. */
struct FakeVolume
{
    // Any drive attached without a volume answers as FAT32 with 8000000000 bytes total and
    // 4000000000 free; the settings tests expect these sizes.
    juce::String volumeName = "USB STICK";
    juce::String fileSystem = "FAT32";
    bool answers = true;
    int64_t totalBytes = 8000000000LL, freeBytes = 4000000000LL;
};

/** Drives as the tests attach them: a folder, a volume id, a file-system name. */
class FakeDriveDetector : public db::DriveDetector
{
public:
    using Volume = FakeVolume;

    // Any drive already at this root is removed before appending, so reattaching with another
    // volume id models a swapped stick; the volume entry is overwritten too.
    void attach (const juce::String& root, const juce::String& volumeId, FakeVolume volume = FakeVolume(), bool network = false)
    {
        const std::lock_guard<std::mutex> g (lock);
        drives.erase (std::remove_if (drives.begin(), drives.end(), [&] (const Drive& d) { return d.root == root; }), drives.end());
        Drive d;
        d.root = root;
        d.volumeId = volumeId;
        d.network = network;
        drives.push_back (d);
        volumes[root] = volume;
    }

    // The volume entry is kept; the next attach overwrites it.
    void detach (const juce::String& root)
    {
        const std::lock_guard<std::mutex> g (lock);
        drives.erase (std::remove_if (drives.begin(), drives.end(), [&] (const Drive& d) { return d.root == root; }), drives.end());
    }

    // Returns a copy, so the caller walks the list without holding the lock.
    std::vector<Drive> getDrives() override
    {
        const std::lock_guard<std::mutex> g (lock);
        return drives;
    }

    // Returns false, leaving the outputs untouched, when the root was never attached or its volume
    // is set not to answer.
    bool getVolumeSpace (const juce::String& root, juce::String& volumeName, juce::String& fileSystem, int64_t& totalBytes,
                         int64_t& freeBytes) override
    {
        const std::lock_guard<std::mutex> g (lock);
        auto it = volumes.find (root);
        if (it == volumes.end() || ! it->second.answers)
            return false;
        volumeName = it->second.volumeName;
        fileSystem = it->second.fileSystem;
        totalBytes = it->second.totalBytes;
        freeBytes = it->second.freeBytes;
        return true;
    }

    // Every attempt is recorded, including refused ones; the drive leaves the list only on
    // success, so the following scan sees it gone.
    bool eject (const juce::String& root) override
    {
        const std::lock_guard<std::mutex> g (lock);
        ejected.add (root);
        if (! ejectSucceeds)
            return false;
        drives.erase (std::remove_if (drives.begin(), drives.end(), [&] (const Drive& d) { return d.root == root; }), drives.end());
        return true;
    }

    juce::StringArray ejectedRoots()
    {
        const std::lock_guard<std::mutex> g (lock);
        return ejected;
    }

    // Atomic, so tests can flip it without taking the lock.
    std::atomic<bool> ejectSucceeds { true };

private:
    std::mutex lock;
    std::vector<Drive> drives;
    std::map<juce::String, Volume> volumes;
    juce::StringArray ejected;
};

/** One notification as received. */
struct Received
{
    db::Notification note;
    juce::String payloadText;
};

/** Records the mediator's notifications (message thread). */
class RecordingReceiver : public common::CommonMessageReceiver
{
public:
    // Messages that are not DBCommonMessage are ignored; payloadText stays empty unless the
    // payload is a juce::String.
    void handleCommonMessage (const common::CommonMessage& message) override
    {
        auto* n = dynamic_cast<const db::DBCommonMessage*> (&message);
        if (n == nullptr)
            return;
        Received r;
        r.note = n->getNotification();
        if (auto* s = n->payloadAs<juce::String>())
            r.payloadText = *s;
        const std::lock_guard<std::mutex> g (lock);
        received.push_back (r);
    }

    std::vector<Received> all()
    {
        const std::lock_guard<std::mutex> g (lock);
        return received;
    }

    // Filters a snapshot taken by all(), keeping arrival order, so index 0 is the earliest match.
    std::vector<Received> withCommand (int32_t command)
    {
        std::vector<Received> out;
        for (auto& r : all())
            if (r.note.command == command)
                out.push_back (r);
        return out;
    }

    // Rebuilds the filtered copy on every call, which pumpUntil predicates do repeatedly.
    size_t count (int32_t command) { return withCommand (command).size(); }

    void clear()
    {
        const std::lock_guard<std::mutex> g (lock);
        received.clear();
    }

private:
    std::mutex lock;
    std::vector<Received> received;
};

/** A mobile peer: records each request; answers at once from its files, or holds the request
    until the test completes it, or never answers. */
class FakeMobilePeer : public db::MobileTransferLink
{
public:
    enum Mode { ANSWER, HOLD, SILENT };

    explicit FakeMobilePeer (db::DatabaseMediator& m) : mediator (m) {}
    // The answering threads call the mediator, so the peer must be destroyed while the mediator is
    // still alive.
    ~FakeMobilePeer() override
    {
        for (auto& t : answering)
            t.join();
    }

    struct Request
    {
        int32_t action;
        juce::String localPath, devicePath;
    };

    bool isAvailable() override { return available; }
    bool isSelectedDeviceFree() override { return deviceFree; }
    // Every transfer goes through take, which returns true in every mode, so even a SILENT peer
    // accepts each request.
    bool sendFile (const juce::String& localPath, const juce::String& devicePath) override
    {
        return take ({ db::MOBILE_SEND, localPath, devicePath });
    }
    bool fetchFile (const juce::String& devicePath) override { return take ({ db::MOBILE_FETCH, {}, devicePath }); }
    bool deleteFile (const juce::String& devicePath) override { return take ({ db::MOBILE_DELETE, {}, devicePath }); }
    // Fixed name and space, which the mobile settings test expects.
    juce::String getSelectedDeviceName() override { return "PHONE"; }
    bool getDeviceSpace (int64_t& total, int64_t& free) override
    {
        total = 64000;
        free = 32000;
        return true;
    }

    std::vector<Request> requests()
    {
        const std::lock_guard<std::mutex> g (lock);
        return taken;
    }

    /** Completes the held request as the link thread would. */
    void completeHeld (bool ok, const juce::MemoryBlock& data)
    {
        // Takes the oldest held request, so at least one must be held. It completes the request
        // outside the lock, so the mediator call does not run under the peer's mutex.
        Request r;
        {
            const std::lock_guard<std::mutex> g (lock);
            r = held.front();
            held.pop_front();
        }
        complete (r, ok, data);
    }

    // Held requests are discarded without ever being completed.
    void dropHeld()
    {
        const std::lock_guard<std::mutex> g (lock);
        held.clear();
    }

    size_t heldCount()
    {
        const std::lock_guard<std::mutex> g (lock);
        return held.size();
    }

    std::atomic<bool> available { true }, deviceFree { false };
    std::atomic<int> mode { ANSWER };
    /** The device's files, for fetches answered at once. */
    std::map<juce::String, juce::MemoryBlock> files;

private:
    // Each request is recorded whatever the mode. In ANSWER mode only a fetch of a path missing
    // from files fails; found data is copied into the answering thread.
    bool take (Request r)
    {
        const std::lock_guard<std::mutex> g (lock);
        taken.push_back (r);
        if (mode == HOLD)
            held.push_back (r);
        else if (mode == ANSWER)
        {
            juce::MemoryBlock data;
            auto it = files.find (r.devicePath);
            const bool ok = r.action != db::MOBILE_FETCH || it != files.end();
            if (it != files.end())
                data = it->second;
            // The link thread answers later, never inside the request.
            answering.emplace_back ([this, r, ok, data] {
                // The short sleep lets the request call return before its result reaches the
                // mediator.
                juce::Thread::sleep (5);
                complete (r, ok, data);
            });
        }
        return true;
    }

    // A fetch reports its data through notifyFileTransferResultWithInfo; send and delete report
    // only the path and result.
    void complete (const Request& r, bool ok, const juce::MemoryBlock& data)
    {
        if (r.action == db::MOBILE_FETCH)
            mediator.notifyFileTransferResultWithInfo (r.devicePath, ok, data);
        else if (r.action == db::MOBILE_SEND)
            mediator.notifyFileTransferResult (r.devicePath, ok);
        else
            mediator.notifyFileTransferResult (r.devicePath, ok);
    }

    db::DatabaseMediator& mediator;
    std::mutex lock;
    std::vector<Request> taken;
    std::deque<Request> held;
    std::vector<std::thread> answering;
};

/** A started mediator on a private library folder, with the three receivers registered and a
    fake detector handed in (its first scan is queued). */
class MediatorDevicesFixture : public ::testing::Test
{
protected:
    // Listeners are registered before startup. The detector is handed over after it, and eject
    // timings are shortened so the eject tests finish quickly. The wait, up to 5 s, is for the
    // mediator's thread to report ready.
    void SetUp() override
    {
        db::MediatorServices services;
        services.databaseFolder = juce::String (libraryDir.path());
        mediator = std::make_unique<db::DatabaseMediator> (services);
        mediator->setBrowseListener (&ui);
        mediator->setSyncListener (&sync);
        mediator->setDeckListener (0, &deck);
        ASSERT_EQ (mediator->startup (false, nullptr), 0);
        auto fake = std::make_unique<FakeDriveDetector>();
        detector = fake.get();
        mediator->setDeviceDetector (std::move (fake));
        db::MediatorDevices::EjectTimings quick;
        quick.quietMs = 100;
        quick.pollMs = 10;
        quick.settleTries = 3;
        quick.settleStepMs = 10;
        devices().setEjectTimings (quick);
        ASSERT_TRUE (tvtest::pumpUntil ([&] { return mediator->isThreadReady(); }, 5000));
    }

    void TearDown() override
    {
        // The mediator is destroyed here, while the receivers and temporary folders declared
        // before it are still alive.
        mediator.reset();
    }

    db::MediatorDevices& devices() { return mediator->devicesGroup(); }

    /** A new folder standing for a drive's mount point. */
    juce::String newDriveFolder()
    {
        // The fixture owns each folder until it is destroyed.
        drives.push_back (std::make_unique<tvtest::TempFolder>());
        return juce::String (drives.back()->path());
    }

    /** Attaches and waits for the scan's device-added notification; the notification. */
    Received attachAndScan (const juce::String& root, const juce::String& volumeId, FakeVolume volume = FakeVolume(),
                            bool network = false)
    {
        // Counting first means earlier notifications cannot satisfy the wait. On timeout the
        // failure is recorded and a default Received is returned.
        const auto before = ui.count (db::notify::DEVICE_ADDED);
        detector->attach (root, volumeId, volume, network);
        detector->sendSynchronousChangeMessage();
        EXPECT_TRUE (tvtest::pumpUntil ([&] { return ui.count (db::notify::DEVICE_ADDED) > before; }, 10000));
        auto added = ui.withCommand (db::notify::DEVICE_ADDED);
        return added.empty() ? Received() : added.back();
    }

    /** Detaches and waits for the scan's device-removed notification. */
    Received detachAndScan (const juce::String& root)
    {
        const auto before = ui.count (db::notify::DEVICE_REMOVED);
        detector->detach (root);
        detector->sendSynchronousChangeMessage();
        EXPECT_TRUE (tvtest::pumpUntil ([&] { return ui.count (db::notify::DEVICE_REMOVED) > before; }, 10000));
        auto removed = ui.withCommand (db::notify::DEVICE_REMOVED);
        return removed.empty() ? Received() : removed.back();
    }

    juce::Array<int32_t> handles()
    {
        juce::Array<int32_t> h;
        mediator->getConnectedDeviceHandles (h);
        return h;
    }

    /** Waits until the posted commands before this call have run. */
    void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

    tvtest::TempFolder libraryDir;
    std::vector<std::unique_ptr<tvtest::TempFolder>> drives;
    RecordingReceiver ui, sync, deck;
    // Non-owning; the mediator owns the detector once SetUp hands it over.
    FakeDriveDetector* detector = nullptr;
    std::unique_ptr<db::DatabaseMediator> mediator;
};
}
