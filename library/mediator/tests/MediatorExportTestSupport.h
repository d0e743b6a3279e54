/*
 * Starts a DatabaseMediator on a fresh library inside a temporary folder and points its browse
 * listener at a Recorder, which keeps every DBCommonMessage it receives. SetUp then fills the
 * export group's services so that the fixture answers the export. Prompts take queued answers,
 * messages are stored, and each exportTrack call is logged in calls before it goes to the scripted
 * step or, when none is set, to writeDeviceTrack. Tests call addDevice before exporting, because
 * both the handle check and writeDeviceTrack use deviceHandle. TearDown stops export processes
 * before destroying the mediator, then saves every export.tdb found as an artifact.
 */
#pragma once
/*  MediatorExportTestSupport.h: a started mediator on a fresh library in a private folder, one
    removable device over a temporary folder, a receiver that records the notifications, and a
    per-track step that the test scripts (it writes a device track row, as the real export
    does, unless the script answers otherwise).  */
#include <gtest/gtest.h>

#include "app/core/CommonMessageReceiver.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorExport.h"
#include "platform/testing/TestSupport.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace exporttest
{
/** Records every notification the mediator posts to the browse listener. */
class Recorder : public common::CommonMessageReceiver
{
public:
    void handleCommonMessage (const common::CommonMessage& message) override
    {
        // Only DBCommonMessage instances are kept; any other common message passed to this
        // receiver is dropped without a trace.
        if (auto* m = dynamic_cast<const db::DBCommonMessage*> (&message))
        {
            // The mediator posts from its own thread while the test thread reads through count,
            // lastText and all, so every access to notes takes this lock.
            const std::lock_guard<std::mutex> g (lock);
            notes.push_back (m->getNotification());
        }
    }

    // A negative param1 matches any param1. For example, count (EXPORT_ENDED) counts every end,
    // while count (cmd, 2) counts only notes of cmd whose param1 is 2.
    int count (int32_t command, int32_t param1 = -1)
    {
        const std::lock_guard<std::mutex> g (lock);
        int n = 0;
        for (const auto& note : notes)
            n += note.command == command && (param1 < 0 || note.param1 == param1) ? 1 : 0;
        return n;
    }

    /** The payload text of the last notification of that command, or "(none)". */
    juce::String lastText (int32_t command)
    {
        const std::lock_guard<std::mutex> g (lock);
        // Walks from the newest note backwards, so the most recent match wins. A match with a null
        // payload gives "(none)", and no match at all gives "(missing)". The payload is read as a
        // juce::String, so only call this for commands that carry one.
        for (auto it = notes.rbegin(); it != notes.rend(); ++it)
            if (it->command == command)
                return it->payload != nullptr ? *static_cast<const juce::String*> (it->payload.get()) : juce::String ("(none)");
        return "(missing)";
    }

    // Returns a copy taken under the lock, so the caller can iterate while the mediator keeps
    // posting.
    std::vector<db::Notification> all()
    {
        const std::lock_guard<std::mutex> g (lock);
        return notes;
    }

private:
    std::mutex lock;
    std::vector<db::Notification> notes;
};

class ExportFixture : public ::testing::Test
{
protected:
    using Step = std::function<int32_t (int32_t contentId, int call, db::TrackExportResult& result)>;

    void SetUp() override
    {
        db::MediatorServices s;
        // The library database lives under the temporary folder, so each test starts empty and
        // leaves nothing behind.
        s.databaseFolder = juce::String (dir.path()) + "/library";
        mediator = std::make_unique<db::DatabaseMediator> (s);
        mediator->setBrowseListener (&ui);
        ASSERT_EQ (mediator->startup (false, nullptr), 0);
        // pumpUntil keeps the message loop running for up to 5000 ms until the mediator's thread
        // reports ready; the services below are only set after that.
        ASSERT_TRUE (tvtest::pumpUntil ([this] { return mediator->isThreadReady(); }, 5000));

        auto& sv = group().getServices();
        sv.documentsFolder = documents();
        // today returns a fixed string that logFile() repeats in the expected log file name, so
        // change the two together.
        sv.today = [] { return juce::String ("2026-12-17"); };
        sv.translate = [] (const juce::String& t) { return t; };
        // No pause between tracks and a 1 ms analysis retry, capped at five tries, keep export
        // runs short in tests.
        sv.trackPauseMs = 0;
        sv.analysisRetryMs = 1;
        sv.maxAnalysisTries = 5;
        // Each prompt is recorded and then answered with the front of answers, which is removed.
        // Once answers is empty, every prompt gets true. With answers {false}, the first prompt is
        // refused and all later ones accepted.
        sv.ask = [this] (const db::ExportPrompt& p) {
            const std::lock_guard<std::mutex> g (promptLock);
            prompts.push_back (p);
            const bool first = answers.empty() ? true : answers.front();
            if (! answers.empty())
                answers.erase (answers.begin());
            return first;
        };
        sv.showMessage = [this] (const db::ExportPrompt& p) {
            const std::lock_guard<std::mutex> g (promptLock);
            messages.push_back (p);
        };
        sv.exportTrack = [this] (int32_t contentId, int32_t handle, db::TrackExportResult& result) {
            // call is 1-based: the first export call sees 1, the second 2, and so on, counted
            // across the whole test.
            int call = 0;
            {
                // The lock is released before step runs, so a step may call callsSoFar without
                // locking the non-recursive mutex twice.
                const std::lock_guard<std::mutex> g (callLock);
                calls.push_back (contentId);
                call = (int) calls.size();
            }
            // Every export must target the device registered by addDevice; any other handle fails
            // the test but the call still proceeds.
            EXPECT_EQ (handle, deviceHandle);
            if (step)
                return step (contentId, call, result);
            return writeDeviceTrack (contentId, result);
        };
    }

    void TearDown() override
    {
        // The scripted step works on the mediator: no process may outlive it.
        if (mediator != nullptr)
            group().stopAllProcesses();
        // The mediator is destroyed before the artifacts are gathered, and before dir, which is
        // declared first and so destroyed last.
        mediator.reset();
        // Searches the whole temporary tree recursively, so the device's export.tdb under
        // drive/VANTORM/tunevault is found as well.
        for (const auto& f : juce::File (dir.path()).findChildFiles (juce::File::findFiles, true, "export.tdb"))
            tvtest::saveArtifact (f.getFullPathName().toStdString());
    }

    db::MediatorExport& group() { return mediator->exportGroup(); }
    juce::File documents() const { return juce::File (dir.path()).getChildFile ("Documents"); }
    juce::File logFile() const { return documents().getChildFile ("Export Log - 2026-12-17.txt"); }
    juce::File driveFolder() const { return juce::File (dir.path()).getChildFile ("drive"); }

    /** Registers the removable device at driveFolder (state found: loaded on first use). */
    void addDevice()
    {
        // An ASSERT here returns only from addDevice, not from the calling test.
        ASSERT_TRUE (driveFolder().createDirectory());
        auto record = std::make_unique<db::DatabaseMediator::DeviceRecord>();
        const auto root = driveFolder().getFullPathName();
        // The device controller gets its database folder below the drive root and is given
        // FIRST_DEVICE_HANDLE; a controller that failed to open stops the helper.
        record->controller = std::make_unique<db::tunevaultDBController> (db::tunevaultDBController::MODE_DEVICE,
                                                                          root + "/VANTORM/tunevault", root + "/VANTORM", false,
                                                                          db::DatabaseMediator::FIRST_DEVICE_HANDLE);
        ASSERT_FALSE (record->controller->isOpenFailed());
        record->rootPath = root;
        record->volumeName = "STICK";
        record->fileSystem = "FAT32";
        record->exportDatabasePath = root + "/VANTORM/tunevault/export.tdb";
        // addDeviceRecord is called under the mediator's device lock, the same lock
        // writeDeviceTrack takes before touching a device controller.
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* added = mediator->addDeviceRecord (std::move (record));
        ASSERT_NE (added, nullptr);
        // Saved for the handle check in exportTrack and for the controller lookup in
        // writeDeviceTrack.
        deviceHandle = added->handle;
        ASSERT_TRUE (mediator->waitUntilReady (2, deviceHandle));
    }

    int32_t addLibraryTrack (int n)
    {
        // Track n gets its own path, file name, title, artist and album, so several tracks never
        // share a row value. For n = 3 the path is /music/track3.mp3.
        db::RowDataTrack t;
        t.filePath = "/music/track" + juce::String (n) + ".mp3";
        t.fileName = "track" + juce::String (n) + ".mp3";
        t.setName ("Title " + juce::String (n));
        t.artist.setName ("Artist " + juce::String (n));
        t.album.setName ("Album " + juce::String (n));
        t.fileType = db::FILE_TYPE_MP3;
        const int32_t id = mediator->getLibraryController().addTracksToDatabase (t);
        EXPECT_GT (id, 0);
        return id;
    }

    /** What the real step does for a new track: a device row for it; code 0. */
    int32_t writeDeviceTrack (int32_t contentId, db::TrackExportResult& result)
    {
        db::RowDataTrack row;
        if (! mediator->getLibraryController().getTrackCopy (contentId, row))
            return 4;
        row.filePath = "/Contents/" + row.fileName;
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* device = mediator->getDeviceController (deviceHandle);
        if (device == nullptr)
            return 7;
        const int32_t deviceId = device->addTracksToDatabase (row);
        if (deviceId <= 0)
            return 7;
        result.setSuccess (row.filePath, contentId, deviceId, 0);
        result.title = row.getName();
        return 0;
    }

    /** A failure as the real step reports it: the row's texts and the code. */
    int32_t fail (int32_t contentId, db::TrackExportResult& result, int32_t code)
    {
        db::RowDataTrack row;
        mediator->getLibraryController().getTrackCopy (contentId, row);
        result.filePath = row.filePath;
        result.title = row.getName();
        result.artistName = row.artist.getName();
        result.albumName = row.album.getName();
        result.contentId = contentId;
        return code;
    }

    bool waitForEnd (int ends = 1, int timeoutMs = 10000)
    {
        // Counts every EXPORT_ENDED seen since SetUp, so a test's second export must wait with
        // ends = 2.
        return tvtest::pumpUntil ([&] { return ui.count (db::notify::EXPORT_ENDED) >= ends; }, timeoutMs);
    }

    std::vector<int32_t> callsSoFar()
    {
        const std::lock_guard<std::mutex> g (callLock);
        return calls;
    }

    /** Bytes of ASCII text as the log holds it: UTF-16 LE, LF as CR LF, a mark first when asked. */
    static juce::MemoryBlock utf16 (const std::string& text, bool mark)
    {
        juce::MemoryBlock b;
        auto put = [&b] (uint8_t lo, uint8_t hi) { b.append (&lo, 1); b.append (&hi, 1); };
        if (mark)
            put (0xFF, 0xFE);
        for (char c : text)
        {
            if (c == '\n')
                put ('\r', 0);
            put ((uint8_t) c, 0);
        }
        return b;
    }

    // Declared first so it is destroyed last, after mediator has released the files inside it.
    tvtest::TempFolder dir;
    Recorder ui;
    std::unique_ptr<db::DatabaseMediator> mediator;
    int32_t deviceHandle = 0;
    // When set, it replaces writeDeviceTrack for every export call and receives the content id,
    // the 1-based call number and the result to fill.
    Step step;

    std::mutex promptLock;
    std::vector<db::ExportPrompt> prompts, messages;
    // Consumed front first by the ask service; an empty list means every later prompt is accepted.
    std::vector<bool> answers;

    std::mutex callLock;
    std::vector<int32_t> calls;
};
}
