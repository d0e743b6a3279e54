#include "devices/RemovableDeviceDetector.h"

#include "platform/testing/FakeVolumes.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace
{
constexpr int POLL_MS = 50;

struct CountingListener : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};

// Runs the message loop a few polls long, so a late second message would be delivered too.
void settle()
{
    tvtest::pumpUntil ([] { return false; }, POLL_MS * 6);
}
}

TEST (RemovableDeviceDetectorTest, DrivesComeGoAndComeBackAsNewVolumes)
{
    platform::FakeVolumes volumes;
    volumes.mount ("/", "root", false, "ext4", "/dev/sda1");
    volumes.mount ("/media/u/OLD", "1111");
    RemovableDeviceDetector detector (volumes, POLL_MS);
    EXPECT_EQ (detector.getDevices(), juce::StringArray ("/media/u/OLD"));

    CountingListener first, second;
    detector.addChangeListener (&first);
    detector.addChangeListener (&second);

    // Arrival: one message to each listener within a poll or two.
    volumes.mount ("/media/u/USB", "AAAA-0001");
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return first.calls == 1 && second.calls == 1; }, 1000));
    settle();
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 1);
    EXPECT_TRUE (detector.getDevices().contains ("/media/u/USB"));

    // Removal.
    volumes.unmount ("/media/u/USB");
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return first.calls == 2; }, 1000));
    EXPECT_FALSE (detector.getDevices().contains ("/media/u/USB"));

    // Another stick at the same mount point is a new device.
    volumes.mount ("/media/u/OLD", "2222");
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return first.calls == 3; }, 1000));
    ASSERT_EQ (detector.getDeviceList().size(), 1u);
    EXPECT_EQ (detector.getDeviceList()[0].volumeId, "2222");

    // Fixed disks are never listed; a network mount alone starts no rescan, but is listed after the next.
    volumes.mount ("/data", "fixed", false, "ext4", "/dev/sdb1");
    volumes.mount ("/mnt/nas", "nas", false, "nfs4", "server:/music");
    settle();
    EXPECT_EQ (first.calls, 3);
    volumes.mount ("/media/u/CARD", "CCCC");
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return first.calls == 4; }, 1000));
    EXPECT_EQ (detector.getDevices(), juce::StringArray ({ "/media/u/OLD", "/mnt/nas", "/media/u/CARD" }));
    EXPECT_EQ (getNetworkDrives (true, volumes), juce::StringArray ("/mnt/nas"));
    EXPECT_EQ (reconnectNetworkDrive ("/mnt/nas/x"), -1);

    detector.removeChangeListener (&first);
    detector.removeChangeListener (&second);
}

TEST (RemovableDeviceDetectorTest, VolumeThatDoesNotAnswerIsNotListed)
{
    platform::FakeVolumes volumes;
    volumes.mount ("/media/u/SLOT", "");   // an empty card slot: no volume answers
    RemovableDeviceDetector detector (volumes, POLL_MS);
    EXPECT_TRUE (detector.getDevices().isEmpty());
    juce::String label, fs;
    EXPECT_FALSE (detector.queryVolumeInformation ("/media/u/SLOT", label, fs));
}

TEST (RemovableDeviceDetectorTest, EjectRunsThePlatformEjectForTheHoldingVolume)
{
    platform::FakeVolumes volumes;
    volumes.mount ("/", "root", false, "ext4", "/dev/sda1");
    volumes.mount ("/media/u/USB", "AAAA");
    volumes.mount ("/media/u/USB2", "BBBB");
    RemovableDeviceDetector detector (volumes, POLL_MS);
    CountingListener listener;
    detector.addChangeListener (&listener);

    juce::String label, fs;
    juce::int64 total = -1, free = -1;
    ASSERT_TRUE (detector.getVolumeSpace ("/media/u/USB2/Music", label, fs, total, free));
    EXPECT_EQ (fs, "vfat");
    EXPECT_EQ (total, 1000000);
    EXPECT_EQ (free, 500000);

    // A path inside the volume and its root with a trailing slash name the same drive; the
    // component match keeps /media/u/USB from claiming /media/u/USB2.
    EXPECT_TRUE (detector.ejectDrive ("/media/u/USB2/"));
    EXPECT_EQ (volumes.ejectedMounts(), std::vector<std::string> ({ "/media/u/USB2" }));
    EXPECT_EQ (detector.getDevices(), juce::StringArray ("/media/u/USB"));

    volumes.ejectSucceeds = false;
    EXPECT_FALSE (detector.ejectDrive ("/media/u/USB/Contents/a.mp3"));
    EXPECT_EQ (volumes.ejectedMounts().back(), "/media/u/USB");
    EXPECT_EQ (detector.getDevices(), juce::StringArray ("/media/u/USB"));

    // An empty path only rescans.
    EXPECT_TRUE (detector.ejectDrive (""));
    EXPECT_EQ (volumes.ejectedMounts().size(), 2u);

    // The eject stored the new list itself: the next poll has nothing to announce.
    settle();
    EXPECT_EQ (listener.calls, 0);
    detector.removeChangeListener (&listener);
}

TEST (RemovableDeviceDetectorTest, MountInfoParsing)
{
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "95 22 8:33 / /media/u/MY\\040STICK rw,nosuid master:3 shared:7 - vfat /dev/sdc1 rw,uid=1000\n"
        "96 22 0:55 / /mnt/nas rw - nfs4 server:/export rw\n"
        "garbage line\n"
        "97 22 x:y / /bad rw - ext4 /dev/sdd rw\n"
        "98 22 8:2 / /nosep rw ext4 /dev/sda2\n";
    const auto mounts = platform::parseMountInfo (text);
    ASSERT_EQ (mounts.size(), 3u);
    EXPECT_EQ (mounts[1].mountPoint, "/media/u/MY STICK");
    EXPECT_EQ (mounts[1].fsType, "vfat");
    EXPECT_EQ (mounts[1].source, "/dev/sdc1");
    EXPECT_EQ (mounts[1].major, 8u);
    EXPECT_EQ (mounts[1].minor, 33u);
    EXPECT_TRUE (platform::isNetworkFileSystem (mounts[2].fsType));
    EXPECT_FALSE (platform::isNetworkFileSystem (mounts[0].fsType));
}

// A tmpfs mounted in a private mount namespace shows in the real mount table with its facts.
TEST (RemovableDeviceDetectorTest, RealMountTableSeesAMountInAPrivateNamespace)
{
    tvtest::TempFolder tmp;
    const std::string point = tmp.path() + "/mnt";
    ASSERT_EQ (::mkdir (point.c_str(), 0700), 0);

    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        if (::unshare (CLONE_NEWNS) != 0 || ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount ("tvtest", point.c_str(), "tmpfs", 0, "size=1m") != 0)
            ::_exit (77);
        auto& real = platform::Volumes::system();
        for (auto& entry : real.mounts())
            if (entry.mountPoint == point)
            {
                platform::VolumeFacts facts;
                const bool ok = entry.fsType == "tmpfs" && ! real.isRemovable (entry) && real.volumeFacts (entry, facts)
                                && facts.totalBytes > 0 && ! facts.volumeId.empty();
                ::_exit (ok ? 0 : 2);
            }
        ::_exit (1);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    if (WEXITSTATUS (status) == 77)
        GTEST_SKIP() << "this machine does not allow a private mount namespace (unshare -m)";
    EXPECT_EQ (WEXITSTATUS (status), 0) << "1: the mount was not in /proc/self/mountinfo, 2: wrong facts";
}
