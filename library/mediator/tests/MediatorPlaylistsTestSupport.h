/*
 * The fixture owns the mediator. SetUp replaces the import group's window and dialog hooks and the
 * export group's services with fixed lambdas, so runs are deterministic and need no user. Imports
 * run synchronously with a NullProgress. The export's per-track step calls writeDeviceTrack, which
 * reuses an existing device row or creates one through writeDeviceCopy. Recorder receives the
 * mediator's notifications, which tests count. Device helpers depend on deviceHandle, so they work
 * only after addDevice. TearDown stops exports before the mediator is destroyed.
 */
#pragma once
/*  MediatorPlaylistsTestSupport.h: a started mediator on a fresh library (the real Cellar) in the
    test's temporary home, one removable device over a temporary folder with a device-mode
    controller, the import group driven without a window, the export's per-track step writing
    device rows as the real one does, and the playlists group's messages recorded.  */
#include <gtest/gtest.h>

#include "app/core/ApplicationSettings.h"
#include "app/core/CommonMessageReceiver.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorExport.h"
#include "library/mediator/MediatorImport.h"
#include "library/mediator/MediatorPlaylists.h"
#include "platform/testing/TestSupport.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace playliststest
{
class Recorder : public common::CommonMessageReceiver
{
public:
    void handleCommonMessage (const common::CommonMessage& message) override
    {
        if (auto* m = dynamic_cast<const db::DBCommonMessage*> (&message))
        {
            // The lock guards notes between handleCommonMessage and count, so a test can poll
            // count while notifications are being recorded. Messages that are not database
            // messages are ignored.
            const std::lock_guard<std::mutex> g (lock);
            notes.push_back (m->getNotification());
        }
    }

    // A negative param1 matches any parameter: count(DATA_CHANGED) counts every data change, while
    // count(DATA_CHANGED, LIST_TREE) counts only those carrying LIST_TREE.
    int count (int32_t command, int32_t param1 = -1)
    {
        const std::lock_guard<std::mutex> g (lock);
        int n = 0;
        for (const auto& note : notes)
            n += note.command == command && (param1 < 0 || note.param1 == param1) ? 1 : 0;
        return n;
    }

private:
    std::mutex lock;
    std::vector<db::Notification> notes;
};

// Never asks to stop and throws progress and status away.
class NullProgress : public db::MediatorImportProgress
{
public:
    bool shouldStop() override { return false; }
    void setProgress (double) override {}
    void setStatus (const juce::String&) override {}
};

/** One second of tone as a WAV file (sox). */
inline bool makeWav (const juce::File& file)
{
    // The parent folder is created first so nested names such as sub/b.wav can be written.
    file.getParentDirectory().createDirectory();
    // The path is single-quoted for the shell, and each embedded quote becomes '\'' (close,
    // escaped quote, reopen), so the name stays one argument. Output is discarded.
    const auto cmd = "sox -n -r 44100 -c 2 -b 16 '" + file.getFullPathName().replace ("'", "'\\''") + "' synth 1 sine 440 >/dev/null 2>&1";
    // Success needs both a zero exit status and the file on disk.
    return std::system (cmd.toRawUTF8()) == 0 && file.existsAsFile();
}

class PlaylistsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ApplicationSettings::getInstance()->setBoolValue ("AutoAnalysis", false);
        db::MediatorServices s;
        s.databaseFolder = juce::String (dir.path()) + "/library";
        mediator = std::make_unique<db::DatabaseMediator> (s);
        mediator->setBrowseListener (&ui);
        ASSERT_EQ (mediator->startup (false, nullptr), 0);
        // startup returns before the mediator's thread is ready, so the message loop is pumped for
        // up to five seconds until it is.
        ASSERT_TRUE (tvtest::pumpUntil ([this] { return mediator->isThreadReady(); }, 5000));

        auto& imp = mediator->importGroup();
        // The work runs at once on the calling thread and the runner reports true, so an import
        // has finished when importFiles returns.
        imp.runWithProgress = [this] (const db::MediatorImportWindowSpec&, const std::function<void (db::MediatorImportProgress&)>& work)
        {
            work (progress);
            return true;
        };
        // Any duplicate prompt fails the test.
        imp.askSkipDuplicates = [] { ADD_FAILURE() << "the duplicates box was not expected"; return false; };
        imp.configureImportLog = [this] (db::ImportLog& log)
        {
            log.documentsFolder = juce::File (dir.path()).getChildFile ("documents");
            log.today = [] { return juce::String ("2026-12-17"); };
            log.showBox = [] (const db::ImportLog::Box&) {};
        };

        auto& sv = mediator->exportGroup().getServices();
        sv.documentsFolder = juce::File (dir.path()).getChildFile ("documents");
        sv.today = [] { return juce::String ("2026-12-17"); };
        sv.translate = [] (const juce::String& t) { return t; };
        sv.trackPauseMs = 0;
        sv.ask = [] (const db::ExportPrompt&) { return true; };
        // Every export prompt is answered yes, and export messages are collected apart from the
        // playlist messages.
        sv.showMessage = [this] (const db::ExportPrompt& p) { exportMessages.add (p.text); };
        sv.exportTrack = [this] (int32_t contentId, int32_t, db::TrackExportResult& result)
        {
            if (holdExport)
                while (holdExport->load() && ! juce::Thread::currentThreadShouldExit())
                    juce::Thread::sleep (2);
            return writeDeviceTrack (contentId, result);
        };

        playlists().showMessage = [this] (const juce::String& title, const juce::String& text) { messages.add (title + "|" + text); };
        // juce::Time counts months from zero, so 6 gives July.
        playlists().now = [] { return juce::Time (2014, 6, 25, 12, 0); };   // 25 July 2014
    }

    void TearDown() override
    {
        if (mediator != nullptr)
            mediator->exportGroup().stopAllProcesses();
        mediator.reset();
        // Runs after the mediator is reset. It searches recursively and keeps every .edb file and
        // each export.tdb.
        for (const auto& f : juce::File (dir.path()).findChildFiles (juce::File::findFiles, true, "*.edb;export.tdb"))
            tvtest::saveArtifact (f.getFullPathName().toStdString());
    }

    db::MediatorPlaylists& playlists() { return mediator->playlistsGroup(); }
    db::tunevaultDBController& library() { return mediator->getLibraryController(); }
    juce::File music() const { return juce::File (dir.path()).getChildFile ("music"); }
    juce::File driveFolder() const { return juce::File (dir.path()).getChildFile ("drive"); }

    /** Registers the removable device at driveFolder and loads it. */
    void addDevice()
    {
        ASSERT_TRUE (driveFolder().createDirectory());
        auto record = std::make_unique<db::DatabaseMediator::DeviceRecord>();
        const auto root = driveFolder().getFullPathName();
        // The device controller keeps its database under VANTORM/tunevault below the drive root.
        // addDeviceRecord assigns the handle actually used, which is stored in deviceHandle.
        record->controller = std::make_unique<db::tunevaultDBController> (db::tunevaultDBController::MODE_DEVICE,
                                                                          root + "/VANTORM/tunevault", root + "/VANTORM", false,
                                                                          db::DatabaseMediator::FIRST_DEVICE_HANDLE);
        ASSERT_FALSE (record->controller->isOpenFailed());
        record->rootPath = root;
        record->volumeName = "STICK";
        record->fileSystem = "FAT32";
        record->exportDatabasePath = root + "/VANTORM/tunevault/export.tdb";
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* added = mediator->addDeviceRecord (std::move (record));
        ASSERT_NE (added, nullptr);
        deviceHandle = added->handle;
        ASSERT_TRUE (mediator->waitUntilReady (2, deviceHandle));
    }

    db::tunevaultDBController& device()
    {
        auto* c = mediator->getDeviceController (deviceHandle);
        EXPECT_NE (c, nullptr);
        return *c;
    }

    /** A collection track that needs no audio file (its path is unique). */
    int32_t addLibraryTrack (int n)
    {
        db::RowDataTrack t;
        // The path depends only on n: addLibraryTrack(3) gives /music/track3.mp3. No file exists
        // there.
        t.filePath = "/music/track" + juce::String (n) + ".mp3";
        t.fileName = "track" + juce::String (n) + ".mp3";
        t.setName ("Title " + juce::String (n));
        t.fileType = db::FILE_TYPE_MP3;
        const int32_t id = library().addTracksToDatabase (t);
        EXPECT_GT (id, 0);
        return id;
    }

    /** A device row for a collection track, carrying the collection's database and content ids
        (as an export leaves it). The device content id, 0 on failure. */
    int32_t writeDeviceCopy (int32_t contentId)
    {
        db::RowDataTrack row;
        if (! library().getTrackCopy (contentId, row))
            return 0;
        // The device path is built from the collection file name: fileName track2.mp3 becomes
        // /Contents/track2.mp3. The master ids tie the row to the collection track.
        row.filePath = "/Contents/" + row.fileName;
        row.masterDatabaseId = mediator->getLibraryDatabaseId();
        row.masterContentId = contentId;
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* dev = mediator->getDeviceController (deviceHandle);
        if (dev == nullptr)
            return 0;
        const int32_t deviceId = dev->addTracksToDatabase (row);
        if (deviceId > 0)
        {
            // The device copy carries the collection's stamps, as a finished export leaves it.
            dev->updateDeviceTrackStamps (deviceId, mediator->getLibraryDatabaseId(), contentId);
            juce::String info, analysis, cue;
            // Analysis, cues and info are copied only when getUpdatedInfo answers 0; otherwise the
            // row keeps just its stamps.
            if (library().getUpdatedInfo (contentId, info, analysis, cue) == 0)
            {
                dev->touchDeviceAnalysisAndCues (deviceId, row.analysedByte, analysis, cue);
                dev->touchDeviceTrackInfo (deviceId, info);
            }
        }
        return deviceId > 0 ? deviceId : 0;
    }

    // Returns 1 with the existing id when the device already holds this content id, 0 after
    // writing a new row, and 4 when writeDeviceCopy gives 0. The lock is released before
    // writeDeviceCopy, which takes it again.
    int32_t writeDeviceTrack (int32_t contentId, db::TrackExportResult& result)
    {
        {
            const juce::ScopedLock sl (mediator->getDeviceLock());
            int32_t existing = 0;
            if (auto* dev = mediator->getDeviceController (deviceHandle);
                dev != nullptr && dev->getDeviceIdByMasterId (mediator->getLibraryDatabaseId(), contentId, existing))
            {
                result.setSuccess ("/Contents/x", contentId, existing, 1);
                return 1;
            }
        }
        const int32_t deviceId = writeDeviceCopy (contentId);
        if (deviceId == 0)
            return 4;
        result.setSuccess ("/Contents/x", contentId, deviceId, 0);
        return 0;
    }

    /** The names of the collection playlists under parent, in order. */
    juce::StringArray libraryListNames (int32_t parent = 0)
    {
        juce::StringArray names;
        std::unique_ptr<db::ListRowArray> rows (library().getPlaylistItems (parent));
        if (rows != nullptr)
            for (auto* r : *rows)
                names.add (r->getName());
        return names;
    }

    int32_t libraryListId (const juce::String& name, int32_t parent = 0)
    {
        std::unique_ptr<db::ListRowArray> rows (library().getPlaylistItems (parent));
        if (rows != nullptr)
            for (auto* r : *rows)
                if (r->getName() == name)
                    return r->id;
        return 0;
    }

    juce::Array<int32_t> libraryListTracks (int32_t listId)
    {
        juce::Array<int32_t> ids;
        library().getPlaylistTracks (listId, ids);
        return ids;
    }

    juce::Array<int32_t> deviceListTracks (int32_t listId)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        juce::Array<int32_t> ids;
        device().getPlaylistTracks (listId, ids);
        return ids;
    }

    /** Waits until no export process serves the device any more. */
    bool waitForExports (int timeoutMs = 20000)
    {
        // True once no background export serves the device; false on timeout.
        return tvtest::pumpUntil ([this] { return ! mediator->exportGroup().isBackgroundProcessRunning (deviceHandle); }, timeoutMs);
    }

    tvtest::TempFolder dir;
    Recorder ui;
    std::unique_ptr<db::DatabaseMediator> mediator;
    NullProgress progress;
    int32_t deviceHandle = 0;
    juce::StringArray messages, exportMessages;
    // Null means no hold. When set, it points to a test's atomic that must outlive the held
    // export.
    std::atomic<bool>* holdExport = nullptr;
};
}
