/*
 * Tests of the mediator's mobile device link against a FakeMobilePeer. Connecting with the bytes
 * of a fresh device database opens a mirror folder and announces handle 1. Fetches copy device
 * files into that mirror only for accepted paths, and sends and deletes are limited to device
 * folders. Each transfer's outcome is the completion for the path being awaited, and a silent peer
 * or a disconnect ends a waiting request. SetUp attaches the peer as the transfer link with a 5 s
 * time-out; TearDown detaches it before the fixture destroys the mediator.
 */
#include "library/mediator/tests/MediatorDevicesTestSupport.h"

#include <atomic>
#include <thread>

using devicestest::FakeMobilePeer;
using devicestest::MediatorDevicesFixture;
namespace notify = db::notify;

namespace
{
/** The bytes of a fresh device database, made by a device-mode controller and closed. */
juce::MemoryBlock freshDeviceDatabase()
{
    // The inner scope closes the device-mode controller before export.tdb is read, so the bytes
    // are those of a finished database. The temporary folder goes away when this function returns.
    tvtest::TempFolder folder;
    const juce::String path (folder.path());
    {
        db::tunevaultDBController maker (db::tunevaultDBController::MODE_DEVICE, path, path + "/VANTORM", false, 9);
        EXPECT_FALSE (maker.isOpenFailed());
    }
    juce::MemoryBlock bytes;
    juce::File (path + "/export.tdb").loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock bytesOf (const char* text)
{
    // The terminating zero is left out, so the block compares equal to the bytes the peer hands
    // back.
    return juce::MemoryBlock (text, strlen (text));
}
}

class MediatorDevicesMobile : public MediatorDevicesFixture
{
protected:
    void SetUp() override
    {
        MediatorDevicesFixture::SetUp();
        peer = std::make_shared<FakeMobilePeer> (*mediator);
        devices().setMobileTransferLink (peer);
        devices().setTransferTimeoutMs (5000);
    }

    void TearDown() override
    {
        // The peer's answering threads call into the mediator: they end before it does.
        devices().setMobileTransferLink (nullptr);
        peer.reset();
        MediatorDevicesFixture::TearDown();
    }

    // Connects with a fresh device database, then pumps until a DEVICE_ADDED arrives with handle 1
    // in param1.
    void connect()
    {
        const auto bytes = freshDeviceDatabase();
        ASSERT_GT (bytes.getSize(), 0u);
        devices().connectMobileDevice (bytes.getData(), (int32_t) bytes.getSize());
        ASSERT_TRUE (tvtest::pumpUntil ([&] {
            for (auto& r : ui.withCommand (notify::DEVICE_ADDED))
                if (r.note.param1 == 1)
                    return true;
            return false;
        }));
    }

    juce::String mirror() { return devices().getMobileMirrorPath(); }

    std::shared_ptr<FakeMobilePeer> peer;
};

TEST_F (MediatorDevicesMobile, ConnectOpensTheMirrorAndAnnouncesHandleOne)
{
    connect();
    const auto added = ui.withCommand (notify::DEVICE_ADDED).back().note;
    EXPECT_EQ (added.param1, 1);
    EXPECT_EQ (added.param2, 3);
    EXPECT_TRUE (juce::File (mirror() + "/export.tdb").existsAsFile());
    EXPECT_EQ (handles(), juce::Array<int32_t> ({ 1 }));
    // With only the mobile device connected, ensureDeviceLoaded accepts handle 0.
    EXPECT_TRUE (mediator->ensureDeviceLoaded (0));

    devices().disconnectMobileDevice();
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (notify::DEVICE_REMOVED) == 1; }));
    EXPECT_EQ (ui.withCommand (notify::DEVICE_REMOVED)[0].note.param1, 1);
    // Disconnecting removes the mirror folder as well as the handle.
    EXPECT_FALSE (juce::File (mirror()).exists());
    EXPECT_TRUE (handles().isEmpty());

    // A second disconnect has nothing to close and says nothing; the forced one says it anyway.
    devices().disconnectMobileDevice();
    devices().forceDisconnectMobileDevice();
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (notify::DEVICE_REMOVED) == 2; }));
    // Settling after the second removal shows that no third DEVICE_REMOVED follows.
    settle();
    EXPECT_EQ (ui.count (notify::DEVICE_REMOVED), 2u);
}

TEST_F (MediatorDevicesMobile, ConnectWithoutBytesConnectsNothing)
{
    // A null pointer with a size and a pointer with size zero are both refused, and no device is
    // announced.
    devices().connectMobileDevice (nullptr, 100);
    devices().connectMobileDevice ("x", 0);
    settle();
    EXPECT_EQ (ui.count (notify::DEVICE_ADDED), 0u);
    EXPECT_FALSE (devices().isMobileConnected());
}

TEST_F (MediatorDevicesMobile, FetchWritesTheMirrorCopyOnceAndOnlyForEligiblePaths)
{
    connect();
    peer->files["/VANTORM/MYSETTING.DAT"] = bytesOf ("settings");
    peer->files["/Music/a.wav"] = bytesOf ("wave");
    peer->files["/Music/b.MP3"] = bytesOf ("mpeg");

    // The settings file lands at the same relative path under the mirror. The second call finds it
    // there and sends no request.
    ASSERT_TRUE (devices().fetchMobileMySettingFile());
    juce::MemoryBlock copy;
    ASSERT_TRUE (juce::File (mirror() + "/VANTORM/MYSETTING.DAT").loadFileAsData (copy));
    EXPECT_EQ (copy, bytesOf ("settings"));
    // Already in the mirror: no second request.
    EXPECT_TRUE (devices().fetchMobileMySettingFile());
    EXPECT_EQ (peer->requests().size(), 1u);

    // Each case sets whether the peer reports the device free, then checks the result and whether
    // exactly one request reached the peer.
    struct Case { const char* path; bool deviceFree; bool result; bool requested; };
    const Case cases[] = {
        { "/Music/a.wav", false, true, true },          // every audio kind while the device is busy
        { "/Music/a.wav", true, false, false },          // fewer kinds while it is free
        { "/Music/b.MP3", true, true, true },            // extension without case
        { "/Music/notes.txt", false, false, false },
        { "\\VANTORM\\x.DAT", false, false, false },     // the prefix test sees the backslash
        { "/vantorm/missing.DAT", false, false, true },  // prefix without case; the device has no such file
        { "/VANTORM/../../escape.mp3", false, false, false },
        { "/VANTORMX/../x.mp3", false, false, false },
        { "/Contents/./a.mp3", false, false, false },
        { "", false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        peer->deviceFree = c.deviceFree;
        const auto before = peer->requests().size();
        EXPECT_EQ (devices().fetchMobileFile (c.path), c.result);
        EXPECT_EQ (peer->requests().size() - before, c.requested ? 1u : 0u);
    }
    // The traversal case wrote nothing beside the mirror folder.
    EXPECT_FALSE (juce::File (juce::File (mirror()).getParentDirectory().getFullPathName() + "/escape.mp3").exists());
    // The case table fetched b.MP3 into the mirror with its name's case kept.
    EXPECT_TRUE (juce::File (mirror() + "/Music/b.MP3").existsAsFile());
}

TEST_F (MediatorDevicesMobile, SendAndDeleteNeedDeviceFoldersAndAnExistingLocalFile)
{
    connect();
    const auto local = juce::File (mirror() + "/VANTORM/MYSETTING.DAT");
    local.getParentDirectory().createDirectory();
    local.replaceWithText ("mine");

    // The settings file is sent from its mirror copy. The sends that follow never reach the peer:
    // one targets a non-device folder, one has a missing local file, one has a path with "..".
    EXPECT_TRUE (devices().sendMobileMySettingFile());
    EXPECT_FALSE (devices().sendFileToMobileDevice (local.getFullPathName(), "/Music/a.mp3"));
    EXPECT_FALSE (devices().sendFileToMobileDevice (mirror() + "/nothing.DAT", "/VANTORM/nothing.DAT"));
    EXPECT_FALSE (devices().sendFileToMobileDevice (local.getFullPathName(), "/VANTORM/../x"));
    EXPECT_TRUE (devices().deleteMobileMySettingFile());
    EXPECT_TRUE (local.existsAsFile());   // the mirror copy stays
    EXPECT_FALSE (devices().deleteMobileFile ("/Music/a.mp3"));

    // Only the settings send and the settings delete reached the peer, in the order they were
    // called.
    const auto requests = peer->requests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].action, db::MOBILE_SEND);
    EXPECT_EQ (requests[0].localPath, local.getFullPathName());
    EXPECT_EQ (requests[0].devicePath, "/VANTORM/MYSETTING.DAT");
    EXPECT_EQ (requests[1].action, db::MOBILE_DELETE);

    // Without a link that is up, nothing is asked.
    peer->available = false;
    EXPECT_FALSE (devices().deleteMobileMySettingFile());
    EXPECT_EQ (peer->requests().size(), 2u);
}

TEST_F (MediatorDevicesMobile, TheOutcomeIsTheCompletionForTheAwaitedPath)
{
    connect();
    // In HOLD mode the peer keeps each request until the test completes or drops it. That is why
    // the delete runs on its own thread while the test decides the outcome.
    peer->mode = FakeMobilePeer::HOLD;
    struct Case { const char* what; bool ok; bool otherPath; bool expected; };
    const Case cases[] = { { "success", true, false, true },
                           { "failure", false, false, false },
                           { "success for another path", true, true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::atomic<int> result { -1 };
        // deleteMobileFile blocks until an outcome or the 5 s time-out; result stays -1 until it
        // returns.
        std::thread requester ([&] { result = devices().deleteMobileFile ("/VANTORM/a.DAT") ? 1 : 0; });
        ASSERT_TRUE (tvtest::waitUntil ([&] { return peer->heldCount() == 1; }));
        // The held request is dropped and a result is reported for another path, so the waiter
        // gets no answer and returns false at its time-out.
        if (c.otherPath)
        {
            peer->dropHeld();
            mediator->notifyFileTransferResult ("/VANTORM/other.DAT", c.ok);
        }
        else
            peer->completeHeld (c.ok, {});
        requester.join();
        EXPECT_EQ (result.load(), c.expected ? 1 : 0);
    }
}

TEST_F (MediatorDevicesMobile, APeerThatNeverAnswersTimesOut)
{
    connect();
    // A SILENT peer never completes a request, so the fetch can only return false once the 200 ms
    // time-out has passed.
    peer->mode = FakeMobilePeer::SILENT;
    devices().setTransferTimeoutMs (200);
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (devices().fetchMobileFile ("/VANTORM/ANLZ/a.DAT"));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 190u);
    EXPECT_FALSE (juce::File (mirror() + "/VANTORM/ANLZ/a.DAT").exists());
    // The link stays usable: the next request is answered.
    peer->mode = FakeMobilePeer::ANSWER;
    peer->files["/VANTORM/ANLZ/b.DAT"] = bytesOf ("b");
    EXPECT_TRUE (devices().fetchMobileFile ("/VANTORM/ANLZ/b.DAT"));
}

TEST_F (MediatorDevicesMobile, DisconnectEndsAWaitingFetchAndALateCompletionWritesNothing)
{
    connect();
    peer->mode = FakeMobilePeer::HOLD;
    // With a 30 s time-out, a quick return shows that the disconnect, not the time-out, ended the
    // wait.
    devices().setTransferTimeoutMs (30000);

    std::atomic<int> result { -1 };
    std::thread requester ([&] { result = devices().fetchMobileFile ("/Contents/late.mp3") ? 1 : 0; });
    ASSERT_TRUE (tvtest::waitUntil ([&] { return peer->heldCount() == 1; }));

    const auto start = juce::Time::getMillisecondCounter();
    devices().disconnectMobileDevice();
    requester.join();
    EXPECT_EQ (result.load(), 0);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 10000u);   // not the 30 s time-out
    EXPECT_FALSE (juce::File (mirror()).exists());

    // The link thread reports the old request after the device went away.
    peer->completeHeld (true, bytesOf ("audio"));
    EXPECT_FALSE (juce::File (mirror()).exists());
    // With the device gone, the same path can no longer be fetched.
    EXPECT_FALSE (devices().fetchMobileFile ("/Contents/late.mp3"));
    // The disconnect still announces exactly one DEVICE_REMOVED.
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (notify::DEVICE_REMOVED) == 1; }));
}

TEST_F (MediatorDevicesMobile, StatusRequestOfTheMobileDeviceFetchesTheAnalysisFileFirst)
{
    connect();
    peer->files["/VANTORM/ANLZ/x/ANLZ0000.DAT"] = bytesOf ("not really an analysis file");
    // A status request for a path inside the mirror makes the mediator first fetch the matching
    // device path. The bytes are not a real analysis file, yet the request still returns 0.
    EXPECT_EQ (devices().processStatusRequest (2, 1, 4321, mirror() + "/VANTORM/ANLZ/x/ANLZ0000.DAT"), 0);
    const auto requests = peer->requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].action, db::MOBILE_FETCH);
    EXPECT_EQ (requests[0].devicePath, "/VANTORM/ANLZ/x/ANLZ0000.DAT");
    EXPECT_TRUE (juce::File (mirror() + "/VANTORM/ANLZ/x/ANLZ0000.DAT").existsAsFile());
}
