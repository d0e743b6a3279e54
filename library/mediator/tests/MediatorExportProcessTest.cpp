// The background export of tracks to a device, driven through a scripted per-track step: job
// bookkeeping and result codes, the bounded wait for analysis, the stops on a full or vanished
// device, the export log's bytes, and cancel and shutdown.
#include "app/core/ApplicationSettings.h"
#include "library/mediator/tests/MediatorExportTestSupport.h"

#include <thread>

using namespace exporttest;
using db::TrackExportResult;
namespace notify = db::notify;

namespace
{
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& p : parts)
        all.append (p.getData(), p.getSize());
    return all;
}

const std::string HEADER_REST = "Artist\tAlbum\tLocation\n";
}

// Codes 0 and 1 are successes, 3 and 5 failures that are recorded and logged; one process
// serves both exports; 5, 7 (once), 6 and 9 with the log's name reach the UI.
TEST_F (ExportFixture, JobsRecordResultsAndTheLogListsTheFailures)
{
    addDevice();
    const int32_t a = addLibraryTrack (1), b = addLibraryTrack (2), c = addLibraryTrack (3), d = addLibraryTrack (4);
    std::mutex reportLock;
    std::vector<db::ExportProgress> reports;
    group().getServices().progress = [&] (const db::ExportProgress& p) {
        const std::lock_guard<std::mutex> g (reportLock);
        reports.push_back (p);
    };
    std::atomic<bool> release { false };
    step = [&] (int32_t id, int call, TrackExportResult& r) -> int32_t {
        if (call == 1)
            while (! release.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        if (id == b)
            return writeDeviceTrack (id, r) == 0 ? 1 : 4;
        if (id == c)
            return fail (id, r, 3);
        if (id == d)
            return fail (id, r, 5);
        return writeDeviceTrack (id, r);
    };

    group().exportTracks ({ a, b }, deviceHandle, 0);
    EXPECT_TRUE (group().isBackgroundProcessRunning (deviceHandle));
    EXPECT_TRUE (group().isBackgroundProcessRunning (0));
    EXPECT_FALSE (group().isBackgroundProcessRunning (deviceHandle + 1));
    group().exportTracks ({ c, d }, deviceHandle, 0); // joins the running process
    group().exportTracks ({}, deviceHandle, 0);        // nothing
    release = true;

    ASSERT_TRUE (waitForEnd());
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (notify::EXPORT_FAILED) == 1; }));
    EXPECT_FALSE (group().isBackgroundProcessRunning (0));
    EXPECT_EQ (callsSoFar(), (std::vector<int32_t> { a, b, c, d }));
    EXPECT_EQ (ui.count (notify::EXPORT_CREATED), 1);
    EXPECT_EQ (ui.count (notify::DEVICE_TRACKS_WRITTEN), 1);
    EXPECT_EQ (ui.count (notify::DEVICE_NO_SPACE), 0);
    EXPECT_EQ (ui.lastText (notify::EXPORT_FAILED), "Export Log - 2026-12-17.txt");

    const auto expected = join ({ utf16 ("Title\t", true), utf16 (HEADER_REST, false),
                                  utf16 ("Title 3\tArtist 3\tAlbum 3\t/music/track3.mp3\n"
                                         "Title 4\tArtist 4\tAlbum 4\t/music/track4.mp3\n",
                                         false) });
    EXPECT_EQ (bytesOf (logFile()), expected);

    // The status bar's panel: started, the progress of the four tracks against the total of
    // both jobs, ended.
    const std::lock_guard<std::mutex> g (reportLock);
    ASSERT_GE (reports.size(), 3u);
    EXPECT_EQ (reports.front().phase, db::ExportProgress::STARTED);
    EXPECT_EQ (reports.front().statusText, "Exporting : " + driveFolder().getFullPathName());
    EXPECT_EQ (reports.back().phase, db::ExportProgress::ENDED);
    std::vector<double> steps;
    for (const auto& p : reports)
        if (p.phase == db::ExportProgress::RUNNING)
            steps.push_back (p.progress);
    EXPECT_EQ (steps, (std::vector<double> { 0.25, 0.5, 0.75, 1.0 }));
}

// A track whose analysis never comes (8 again and again) fails with 4 after the bounded number
// of tries, and the export goes on with the next track.
TEST_F (ExportFixture, AnalysisWaitIsBounded)
{
    addDevice();
    const int32_t stuck = addLibraryTrack (1), next = addLibraryTrack (2);
    group().getServices().maxAnalysisTries = 4;
    step = [&] (int32_t id, int, TrackExportResult& r) -> int32_t { return id == stuck ? 8 : writeDeviceTrack (id, r); };

    group().exportTracks ({ stuck, next }, deviceHandle, 0);
    ASSERT_TRUE (waitForEnd());
    EXPECT_EQ (callsSoFar(), (std::vector<int32_t> { stuck, stuck, stuck, stuck, next }));
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (notify::EXPORT_FAILED) == 1; }));
    EXPECT_EQ (bytesOf (logFile()),
               join ({ utf16 ("Title\t", true), utf16 (HEADER_REST, false),
                       utf16 ("Title 1\tArtist 1\tAlbum 1\t/music/track1.mp3\n", false) }));
}

// Codes 9 and 7 stop the process without recording the track: 8 or 9 goes out, the tracks
// after it are not tried, the tracks before it stay on the device.
TEST_F (ExportFixture, NoSpaceAndDeviceErrorStopTheProcess)
{
    struct Case { int32_t code; int32_t notification; };
    for (const Case k : { Case { 9, notify::DEVICE_NO_SPACE }, Case { 7, notify::EXPORT_FAILED } })
    {
        SCOPED_TRACE (k.code);
        if (deviceHandle == 0)
            addDevice();
        const int32_t first = addLibraryTrack (10 + k.code), second = addLibraryTrack (20 + k.code),
                      third = addLibraryTrack (30 + k.code);
        const int endsBefore = ui.count (notify::EXPORT_ENDED);
        {
            const std::lock_guard<std::mutex> g (callLock);
            calls.clear();
        }
        step = [&] (int32_t id, int, TrackExportResult& r) -> int32_t { return id == second ? k.code : writeDeviceTrack (id, r); };
        group().exportTracks ({ first, second, third }, deviceHandle, 0);
        ASSERT_TRUE (waitForEnd (endsBefore + 1));
        EXPECT_EQ (callsSoFar(), (std::vector<int32_t> { first, second }));
        EXPECT_EQ (ui.count (k.notification), 1);
        EXPECT_EQ (ui.lastText (k.notification), "(none)");
        EXPECT_FALSE (logFile().exists()); // the stopping track is not a logged failure
        const juce::ScopedLock sl (mediator->getDeviceLock());
        if (k.code == 9)
        {
            EXPECT_EQ (mediator->getDeviceController (deviceHandle)->getTrackCount(), 1);
        }
    }
}

// The drive goes away in the middle of an export: notification 9, nothing more is tried, and
// the export database left behind opens with the track written before.
TEST_F (ExportFixture, VanishedDeviceEndsWithAnErrorAndAnIntactDatabase)
{
    addDevice();
    const int32_t a = addLibraryTrack (1), b = addLibraryTrack (2), c = addLibraryTrack (3);
    const juce::File away (juce::String (dir.path()) + "/pulled");
    step = [&] (int32_t id, int call, TrackExportResult& r) -> int32_t {
        const int32_t code = writeDeviceTrack (id, r);
        if (call == 1)
        {
            EXPECT_TRUE (driveFolder().moveFileTo (away)); // pulled out right after the first track
        }
        return code;
    };

    group().exportTracks ({ a, b, c }, deviceHandle, 0);
    ASSERT_TRUE (waitForEnd());
    EXPECT_EQ (callsSoFar(), (std::vector<int32_t> { a }));
    EXPECT_EQ (ui.count (notify::EXPORT_FAILED), 1);
    EXPECT_EQ (ui.count (notify::DEVICE_TRACKS_WRITTEN), 1);

    ASSERT_TRUE (away.moveFileTo (driveFolder()));
    const auto root = driveFolder().getFullPathName();
    db::tunevaultDBController again (db::tunevaultDBController::MODE_DEVICE, root + "/VANTORM/tunevault", root + "/VANTORM",
                                     false, 9);
    ASSERT_FALSE (again.isOpenFailed());
    bool analysed = false;
    ASSERT_EQ (again.loadDatabaseLibrary (analysed, true), 0);
    EXPECT_EQ (again.getTrackCount(), 1);
    EXPECT_EQ (again.closeDeviceStore(), 0);
}

// The log of a day: one header, a line break before each later export's lines, a line break
// only for an export without failures, no file at all for a day without failures, and a name
// that cannot be written passed over for "-1".
TEST_F (ExportFixture, ExportLogFileConventions)
{
    addDevice();
    const int32_t good = addLibraryTrack (1), bad = addLibraryTrack (2), missing = 987654;
    step = [&] (int32_t id, int, TrackExportResult& r) -> int32_t {
        if (id == good)
            return writeDeviceTrack (id, r);
        if (id == missing)
        {
            r.setFromPath ("/gone/missing.mp3", id, 4);
            return 4;
        }
        return fail (id, r, 3);
    };
    auto run = [&] (juce::Array<int32_t> ids) {
        const int ends = ui.count (notify::EXPORT_ENDED);
        group().exportTracks (ids, deviceHandle, 0);
        ASSERT_TRUE (waitForEnd (ends + 1));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    };

    run ({ good });
    EXPECT_FALSE (documents().exists());
    EXPECT_EQ (ui.count (notify::EXPORT_FAILED), 0);

    run ({ bad });
    const auto line = utf16 ("Title 2\tArtist 2\tAlbum 2\t/music/track2.mp3\n", false);
    const auto header = join ({ utf16 ("Title\t", true), utf16 (HEADER_REST, false) });
    EXPECT_EQ (bytesOf (logFile()), join ({ header, line }));

    run ({ good });
    run ({ missing, bad });
    EXPECT_EQ (bytesOf (logFile()), join ({ header, line, utf16 ("\n", true), utf16 ("\n", true),
                                            utf16 ("\t\t\t/gone/missing.mp3\n", false), line }));
    EXPECT_EQ (ui.count (notify::EXPORT_FAILED), 2);

    // A day's name taken by something that is not a writable file.
    const auto day = documents().getChildFile ("Export Log - 2026-12-18.txt");
    ASSERT_TRUE (day.createDirectory());
    group().getServices().today = [] { return juce::String ("2026-12-18"); };
    run ({ bad });
    EXPECT_EQ (bytesOf (documents().getChildFile ("Export Log - 2026-12-18-1.txt")), join ({ header, line }));
    EXPECT_EQ (ui.lastText (notify::EXPORT_FAILED), "Export Log - 2026-12-18-1.txt");
}

// With "deletePlaylistTracks" on, the tracks handed over for deletion that were not exported
// again reach the UI in notification 10.
TEST_F (ExportFixture, TracksStillToDeleteAreHandedToTheUi)
{
    addDevice();
    ApplicationSettings::getInstance()->setBoolValue ("deletePlaylistTracks", true);
    const int32_t a = addLibraryTrack (1);
    std::atomic<int32_t> written { 0 };
    std::atomic<bool> release { false };
    step = [&] (int32_t id, int, TrackExportResult& r) -> int32_t {
        const int32_t code = writeDeviceTrack (id, r);
        written = r.deviceContentId;
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return code;
    };
    group().exportTracks ({ a }, deviceHandle, 0);
    ASSERT_TRUE (tvtest::waitUntil ([&] { return written.load() != 0; }));
    // Handed over while the process runs (as list export and synchronisation do): the track
    // being written again is not to be deleted, 4711 is.
    juce::OwnedArray<db::DeviceExportJob> none;
    group().startOrExtendProcess (deviceHandle, none, { written.load(), 4711, 4711 });
    release = true;
    ASSERT_TRUE (waitForEnd());
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ui.count (notify::DEVICE_TRACKS_TO_DELETE) == 1; }));
    juce::Array<int32_t> handed;
    for (const auto& n : ui.all())
        if (n.command == notify::DEVICE_TRACKS_TO_DELETE)
            handed = *static_cast<const juce::Array<int32_t>*> (n.payload.get());
    EXPECT_EQ (handed, (juce::Array<int32_t> { 4711 }));
    EXPECT_EQ (ui.count (notify::EXPORT_CREATED), 1);
}

// The user's cancel ends the process at once: notification 6, no export log, no process left.
// Shutdown stops a working process and waits for its thread.
TEST_F (ExportFixture, CancelAndShutdown)
{
    addDevice();
    juce::Array<int32_t> ids;
    for (int i = 0; i < 6; ++i)
        ids.add (addLibraryTrack (i + 1));
    std::atomic<bool> inside { false };
    step = [&] (int32_t id, int, TrackExportResult& r) -> int32_t {
        inside = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        const int32_t code = fail (id, r, 3);
        inside = false;
        return code;
    };

    group().exportTracks (ids, deviceHandle, 0);
    ASSERT_TRUE (tvtest::waitUntil ([&] { return ! callsSoFar().empty(); }));
    group().cancelExport (deviceHandle);
    ASSERT_TRUE (waitForEnd());
    EXPECT_FALSE (group().isBackgroundProcessRunning (deviceHandle));
    EXPECT_LT (callsSoFar().size(), (size_t) ids.size());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (ui.count (notify::EXPORT_FAILED), 0);
    EXPECT_FALSE (logFile().exists());

    group().exportTracks (ids, deviceHandle, 0);
    ASSERT_TRUE (tvtest::waitUntil ([&] { return inside.load(); }));
    group().stopAllProcesses();
    EXPECT_FALSE (inside.load());
    EXPECT_FALSE (group().isBackgroundProcessRunning (0));
    const auto triedAtStop = callsSoFar().size();
    std::this_thread::sleep_for (std::chrono::milliseconds (80));
    EXPECT_EQ (callsSoFar().size(), triedAtStop);
}
