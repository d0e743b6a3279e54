/*  A device export killed with SIGKILL: a forked child exports analysed tracks to a device
    folder through the export process and reports each track's result; the parent kills it
    right after a chosen track and then opens the device as a user who plugs the drive in again
    would. The export database must open and take writes, hold every track whose result the
    child had reported (its row, audio copy and analysis files were written by then), and hold
    no row that is not whole: each row names a track of the export once, with its texts and a
    complete audio copy (the copy is renamed into place before the row is added).  */
#include "library/mediator/tests/MainRoadKillTestSupport.h"

#include "platform/testing/KilledChild.h"

#include <cstdio>
#include <map>

namespace
{
using namespace mainroadkilltest;

constexpr int TRACKS = 5;
/** Reports: RESULT * n + n for the n-th result (track n, code 0); FAILED + n for a track that
    did not go; ENDED when the export process has ended. */
constexpr uint32_t RESULT = 100;
constexpr uint32_t FAILED = 90000;
constexpr uint32_t ENDED = 80000;

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

class MainRoadKillTest : public ::testing::TestWithParam<int>
{
protected:
    juce::String root() const { return juce::String (driveDir.path()) + "/USB"; }
    juce::File music() const { return juce::File (juce::String (home.path())).getChildFile ("music"); }
    juce::File audioOf (int n) const { return music().getChildFile (fileNameOf (n)); }

    /** The child: the whole export, from an empty library to the end of the export process.
        It leaves with code 4, saying why, when its set-up fails or the process hangs. */
    static void fail (const char* why)
    {
        std::fprintf (stderr, "child: %s\n", why);
        ::_exit (4);
    }

    void exportInChild (const std::function<void (uint32_t)>& report)
    {
        // Never deleted: the child is killed, or leaves with _exit.
        auto* mediator = startMediator (juce::String (home.path()) + "/library", *new NoListener()).release();
        if (mediator == nullptr || ! juce::File (root()).createDirectory())
            fail ("the library did not start");
        const int32_t handle = addDevice (*mediator, root());
        if (handle <= 0)
            fail ("the device did not open");
        juce::Array<int32_t> ids;
        std::map<int32_t, int> numberOf;
        for (int n = 1; n <= TRACKS; ++n)
        {
            const int32_t id = addAnalysedTrack (*mediator, writeAudio (audioOf (n), n), n);
            if (id <= 0)
                fail ("a track could not be added and analysed");
            ids.add (id);
            numberOf[id] = n;
        }
        mediator->trackExportGroup().setServices (trackServicesWithoutAnalysis());

        auto& sv = mediator->exportGroup().getServices();
        setQuietExportServices (sv, juce::File (juce::String (home.path())).getChildFile ("Documents"));
        auto results = std::make_shared<uint32_t> (0);
        sv.exportTrack = [mediator, numberOf, results, report] (int32_t contentId, int32_t deviceHandle,
                                                                db::TrackExportResult& result) {
            const int32_t code = mediator->trackExportGroup().exportTrack (contentId, deviceHandle, result);
            const auto it = numberOf.find (contentId);
            const uint32_t n = it != numberOf.end() ? uint32_t (it->second) : 0;
            report (code == 0 ? RESULT * ++*results + n : FAILED + n);
            return code;
        };
        mediator->exportGroup().exportTracks (ids, handle, 0);
        if (! tvtest::pumpUntil ([&] { return ! mediator->exportGroup().isBackgroundProcessRunning (handle); }, 60000, 5))
            fail ("the export process did not end");
        report (ENDED);
    }

    tvtest::TempFolder home, driveDir;
};

/** Kill after the first track's result, one in the middle and the last (the process is then
    closing the export: lists, log, the database's last writes). */
TEST_P (MainRoadKillTest, TheDeviceDatabaseOpensWithEveryReportedTrackWhole)
{
    const uint32_t killAfter = uint32_t (GetParam());
    const auto killed = platform::testing::runAndKill ([this] (const std::function<void (uint32_t)>& report) { exportInChild (report); },
                                                       [killAfter] (uint32_t v) { return v >= FAILED || (v < ENDED && v / RESULT >= killAfter); });
    ASSERT_TRUE (killed.reported) << "the child's set-up failed";
    ASSERT_LT (killed.last, FAILED) << "track " << killed.last - FAILED << " did not export";
    ASSERT_TRUE (killed.killed || killed.last == ENDED);

    // Results come in the order the tracks were given, so the reported ones are 1..reported.
    const int reported = killed.last == ENDED ? TRACKS : int (killed.last / RESULT);
    if (killed.last != ENDED)
        EXPECT_EQ (killed.last % RESULT, uint32_t (reported)) << "results out of order";
    EXPECT_GE (reported, int (killAfter));

    // The parent's own database context: a library of its own, then the device as found.
    NoListener listener;
    auto mediator = startMediator (juce::String (home.path()) + "/reader", listener);
    ASSERT_NE (mediator, nullptr);
    const int32_t handle = addDevice (*mediator, root());
    ASSERT_GT (handle, 0) << "the device's export database did not open after the kill";

    std::map<int, int> seen;
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* device = mediator->getDeviceController (handle);
        ASSERT_NE (device, nullptr);
        auto* rows = device->getAllTracks();
        const int count = rows != nullptr ? rows->size() : 0;
        EXPECT_EQ (device->getTrackCount(), count);
        for (int i = 0; i < count; ++i)
        {
            const auto& row = *(*rows)[i];
            const auto title = row.getName();
            const int n = title.startsWith ("Kill Track ") ? title.fromLastOccurrenceOf (" ", false, false).getIntValue() : 0;
            ASSERT_TRUE (n >= 1 && n <= TRACKS) << "a row of no exported track: '" << title << "'";
            SCOPED_TRACE (title);
            ++seen[n];
            EXPECT_GT (row.masterContentId, 0);
            EXPECT_EQ (row.artist.getName(), "Artist");
            EXPECT_EQ (row.album.getName(), "Album");
            const juce::File copy (row.filePath);
            ASSERT_TRUE (copy.existsAsFile()) << row.filePath;
            EXPECT_TRUE (copy.isAChildOf (juce::File (root())));
            EXPECT_EQ (copy.getSize(), audioSizeOf (n));
            EXPECT_EQ (bytesOf (copy), bytesOf (audioOf (n))) << "the audio copy is byte-identical";
            // A track whose result came back has its analysis files too; one the kill caught
            // after its row may still lack them (the next export writes them).
            if (n <= reported)
                EXPECT_TRUE (juce::File (row.analysisFilePath).existsAsFile()) << row.analysisFilePath;
        }
    }
    for (const auto& [n, times] : seen)
        EXPECT_EQ (times, 1) << "track " << n << " has " << times << " rows";
    for (int n = 1; n <= reported; ++n)
        EXPECT_EQ (seen.count (n), 1u) << "reported track " << n << " is not on the device";

    // Not only readable: the database takes a new row.
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        RowDataTrack extra;
        extra.filePath = "/Contents/after.mp3";
        extra.fileName = "after.mp3";
        extra.setName ("After the kill");
        extra.fileType = db::FILE_TYPE_MP3;
        EXPECT_GT (mediator->getDeviceController (handle)->addTracksToDatabase (extra), 0);
    }
    mediator.reset();
    for (const auto& f : juce::File (root()).findChildFiles (juce::File::findFiles, true, "export.tdb"))
        tvtest::saveArtifact (f.getFullPathName().toStdString());
}

INSTANTIATE_TEST_SUITE_P (AfterTrack, MainRoadKillTest, ::testing::Values (1, 3, TRACKS));
}
