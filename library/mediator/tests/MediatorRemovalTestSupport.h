/*
 * Starts a mediator on a temporary folder and registers a folder-backed device, so every test has
 * one library and one device. Removal runs are routed through a runner that performs the work at
 * once on the calling thread and appends a Run for each window. The fixture's stopAfter is read
 * when each run starts, so a test sets it before calling the group. Three Recorders are filled
 * from whatever thread posts, under a lock, so tests can poll their counts with pumpUntil.
 * TearDown destroys the mediator before saving the artifacts.
 */
#pragma once
/*  The removal group on the real library of the test's home, its "Database" thread running,
    and a removable device that is a private folder with a device-mode controller (its export
    database at root + "/VANTORM/tunevault"). The group's long runs go through a runner that
    records the window and every status text and can stop the work after a number of status
    texts. Receivers record what the mediator posts to the user interface, the decks and the
    deck mesh. At the end the databases and analysis files the test wrote are kept, closed, as
    artifacts.  */
#include <gtest/gtest.h>

#include "analysis/engine/CAnalyzerIF.h"
#include "analysis/files/CMusicAnalyzeFile.h"
#include "analysis/files/DeviceAnalysisFiles.h"
#include "app/core/ApplicationSettings.h"
#include "app/core/CommonMessageReceiver.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorAnalysis.h"
#include "library/mediator/MediatorRemoval.h"
#include "platform/testing/TestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace removaltest
{
using db::DatabaseMediator;
using db::RowDataTrack;
using db::tunevaultDBController;

/** Records every message one receiver gets: notifications with their fields, plain messages
    by their kind and arguments. */
class Recorder : public common::CommonMessageReceiver
{
public:
    // For a notification only note is filled; for a plain message only kind, a, b and c are.
    // Queries therefore test isNotification before reading either part.
    struct Entry
    {
        bool isNotification = false;
        db::Notification note;
        int32_t kind = 0, a = 0, b = 0, c = 0;
    };

    void handleCommonMessage (const common::CommonMessage& message) override
    {
        Entry e;
        // The cast decides the kind of entry: a DBCommonMessage is kept only as its notification,
        // and its plain kind, id, action and value are dropped.
        if (auto* m = dynamic_cast<const db::DBCommonMessage*> (&message))
        {
            e.isNotification = true;
            e.note = m->getNotification();
        }
        else
        {
            e.kind = message.getKind();
            e.a = message.getId();
            e.b = message.getAction();
            e.c = message.getValue();
        }
        // The entry is built before the lock is taken, so the lock is held only for the push.
        const std::lock_guard<std::mutex> g (lock);
        entries.push_back (e);
    }

    // A negative param1 or data matches anything. For example, count (1, 14) counts every
    // notification with command 1 and param1 14, whatever its data. As a result, a negative value
    // can never be matched exactly.
    int count (int32_t command, int32_t param1 = -1, int64_t data = -1)
    {
        const std::lock_guard<std::mutex> g (lock);
        int n = 0;
        for (const auto& e : entries)
            n += e.isNotification && e.note.command == command && (param1 < 0 || e.note.param1 == param1)
                         && (data < 0 || e.note.data == data)
                     ? 1
                     : 0;
        return n;
    }

    /** Plain refresh requests (5, 1, code, flags) received. */
    int refreshCount (int32_t code, int32_t flags)
    {
        const std::lock_guard<std::mutex> g (lock);
        int n = 0;
        for (const auto& e : entries)
            n += ! e.isNotification && e.kind == 5 && e.a == 1 && e.b == code && e.c == flags ? 1 : 0;
        return n;
    }

    // Returns a copy under the lock, so the caller can iterate while other threads keep appending.
    std::vector<Entry> all()
    {
        const std::lock_guard<std::mutex> g (lock);
        return entries;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> g (lock);
        entries.clear();
    }

private:
    std::mutex lock;
    std::vector<Entry> entries;
};

/** The runner's progress: records, and stops once stopAfter status texts were shown. */
class RecordingProgress : public db::MediatorRemoval::Progress
{
public:
    explicit RecordingProgress (int stopAfterTexts) : stopAfter (stopAfterTexts) {}
    // A negative limit never stops. Otherwise this turns true once that many texts were shown.
    // With stopAfter 2 it is false after the first text and true after the second; with 0 it is
    // true before any text.
    bool shouldStop() override { return stopAfter >= 0 && (int) statuses.size() >= stopAfter; }
    void setProgress (double f) override { fractions.push_back (f); }
    void setStatus (const juce::String& text) override { statuses.add (text); }

    int stopAfter;
    juce::StringArray statuses;
    std::vector<double> fractions;
};

class RemovalFixture : public ::testing::Test
{
protected:
    // One window the group asked for, with its spec, the texts and fractions its work reported,
    // and the wall time the work took.
    struct Run
    {
        db::MediatorRemoval::WindowSpec spec;
        juce::StringArray statuses;
        std::vector<double> fractions;
        double elapsedMs = 0;
    };

    void SetUp() override
    {
        db::MediatorServices s;
        s.databaseFolder = juce::String (dir.path()) + "/library";
        mediator = std::make_unique<DatabaseMediator> (s);
        // Listeners are set before startup, so nothing the mediator posts while starting is lost.
        mediator->setBrowseListener (&ui);
        mediator->setDeckListener (0, &deck);
        mediator->setDeckMeshListener (&mesh);
        ASSERT_EQ (mediator->startup (false, nullptr), 0);
        // Waits up to 5000 ms for the mediator's thread, pumping messages meanwhile; tests would
        // race it otherwise.
        ASSERT_TRUE (tvtest::pumpUntil ([this] { return mediator->isThreadReady(); }, 5000));
        juce::File (DatabaseMediator::getAnalysisRootPath()).createDirectory();

        root = juce::String (dir.path()) + "/USB";
        ASSERT_TRUE (juce::File (root).createDirectory());
        handle = addDevice (root);
        ASSERT_GT (handle, 0);

        // The runner blocks until work returns. A run that was stopped is still recorded, so tests
        // can inspect a cancelled window's texts.
        group().setRunner ([this] (const db::MediatorRemoval::WindowSpec& spec,
                                   const std::function<void (db::MediatorRemoval::Progress&)>& work) {
            RecordingProgress progress (stopAfter);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            work (progress);
            runs.push_back ({ spec, progress.statuses, progress.fractions, juce::Time::getMillisecondCounterHiRes() - start });
            // Reports false exactly when the progress asked to stop, for example when stopAfter is
            // 2 and two texts were shown.
            return ! progress.shouldStop();
        });
    }

    void TearDown() override
    {
        // The mediator goes first, so its databases are closed before their files are copied as
        // artifacts.
        mediator.reset();
        for (const auto& f : juce::File (dir.path()).findChildFiles (juce::File::findFiles, true, "*"))
        {
            const auto name = f.getFileName();
            if (name == "export.tdb" || name.endsWith (".edb") || name.endsWith (".DAT") || name.endsWith (".EXT"))
                tvtest::saveArtifact (f.getFullPathName().toStdString());
        }
    }

    db::MediatorRemoval& group() { return mediator->removalGroup(); }
    tunevaultDBController& library() { return mediator->getLibraryController(); }
    /** The device's controller; callers hold the device lock. */
    tunevaultDBController& device() { return *mediator->getDeviceController (handle); }

    // Returns the new handle, or -1 when the controller cannot open or load its database. The
    // record is built outside the device lock; only the insertion takes it.
    int32_t addDevice (const juce::String& driveRoot)
    {
        auto record = std::make_unique<DatabaseMediator::DeviceRecord>();
        record->rootPath = driveRoot;
        record->fileSystem = "FAT32";
        record->state = DatabaseMediator::DeviceRecord::LOADED;
        record->exportDatabasePath = record->getDeviceFolder() + "/export.tdb";
        record->controller = std::make_unique<tunevaultDBController> (
            tunevaultDBController::MODE_DEVICE, record->getDeviceFolder(), record->getVantormFolder(), false,
            DatabaseMediator::FIRST_DEVICE_HANDLE);
        if (record->controller->isOpenFailed())
            return -1;
        bool analysed = false;
        if (record->controller->loadDatabaseLibrary (analysed, true) != 0)
            return -1;
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* added = mediator->addDeviceRecord (std::move (record));
        return added != nullptr ? added->handle : -1;
    }

    // Creates the parent folders and overwrites any existing file. The content depends only on
    // size and seed, so two files of equal size differ when their seeds differ.
    static juce::File writeFile (const juce::File& file, int64_t size = 1000, int seed = 1)
    {
        file.getParentDirectory().createDirectory();
        juce::MemoryBlock data ((size_t) size);
        auto* b = static_cast<uint8_t*> (data.getData());
        for (int64_t i = 0; i < size; ++i)
            b[i] = uint8_t ((i * 31 + seed * 7) & 0xFF);
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    }

    juce::File musicFile (const juce::String& name) const { return juce::File (juce::String (dir.path()) + "/music/" + name); }

    // An id of zero or less fails the test but is still returned to the caller.
    int32_t addTrack (const juce::File& audio, const juce::String& title)
    {
        RowDataTrack t;
        t.filePath = audio.getFullPathName();
        t.fileName = audio.getFileName();
        t.setName (title);
        t.artist.setName ("Artist");
        t.album.setName ("Album");
        t.fileType = db::FILE_TYPE_MP3;
        t.fileSize = (int32_t) audio.getSize();
        t.duration = 240;
        const int32_t id = library().addTracksToDatabase (t);
        EXPECT_GT (id, 0);
        return id;
    }

    /** The track's .DAT and .EXT made by the analysis front end, with beats every 500 ms. */
    juce::String makeAnalysis (int32_t id, const juce::String& audioPath)
    {
        // The last argument of ensureAnalysisFiles selects which file's path is returned: false
        // for the .DAT, true for the .EXT. Only the .DAT receives the beat grid, and only its path
        // is stored on the track.
        auto* analyzer = analyzer::CAnalyzerIF::getInstance();
        juce::String dat, ext;
        EXPECT_TRUE (analyzer->ensureAnalysisFiles (audioPath, dat, false));
        EXPECT_TRUE (analyzer->ensureAnalysisFiles (audioPath, ext, true));
        const auto beats = grid (8, 120);
        EXPECT_EQ (analyzer->setBeatGridInFile (audioPath, dat, beats.data(), (int32_t) beats.size(), 0, true), 0);
        EXPECT_EQ (library().updateAnalysisOfTrack (id, dat), 0);
        EXPECT_NE (library().setAnalysisState (id, uint16_t (0x21), nullptr, false), nullptr);
        return dat;
    }

    // Bar positions cycle from 1 to 4, and every entry has the same 12000. For example, grid (8,
    // 120) places beats at 120, 620, and so on up to 3620 ms.
    static std::vector<analyzer::BeatEntry> grid (int count, uint32_t first, uint32_t step = 500)
    {
        std::vector<analyzer::BeatEntry> beats;
        for (int i = 0; i < count; ++i)
            beats.push_back ({ uint16_t (i % 4 + 1), 12000, first + step * (uint32_t) i });
        return beats;
    }

    /** A library cue; its new id. */
    uint32_t addCue (int32_t id, int32_t kind, uint32_t in, uint32_t out = 0, uint8_t colour = analyzer::CueRecord::NO_COLOUR,
                     const juce::String& comment = {})
    {
        analyzer::CueRecord cue;
        cue.kind = kind;
        cue.inTime = in;
        // Both positions are derived from the millisecond times; an out time of 0 gives the
        // position of 0.
        cue.inPosition150 = analyzer::CueRecord::toPosition150 (in);
        cue.outTime = out;
        cue.outPosition150 = analyzer::CueRecord::toPosition150 (out);
        cue.colour = colour;
        cue.comment = comment;
        // These outputs of setCue are not checked; only the id it writes back into cue matters.
        bool bitChanged = false;
        uint32_t status = 0;
        library().setCue (id, cue, bitChanged, status);
        EXPECT_NE (cue.id, 0u);
        return cue.id;
    }

    /** Registers the track's artwork and writes its image and the "_s" and "_l" variants. */
    juce::String addArtwork (int32_t id)
    {
        int32_t imageId = 0;
        juce::String path;
        EXPECT_EQ (library().addImage (1, id, imageId, path), 0);
        // The variants are named from the path up to its last dot, so ".../a1.jpg" gives
        // ".../a1_s.jpg" and ".../a1_l.jpg"; each of the three files is 200 bytes.
        const auto stem = path.upToLastOccurrenceOf (".", false, false);
        for (const auto& p : { path, stem + "_s.jpg", stem + "_l.jpg" })
            writeFile (juce::File (p), 200);
        return path;
    }

    // When the track is missing, the expectation fails and a default row is returned.
    RowDataTrack libraryRow (int32_t id)
    {
        RowDataTrack row;
        EXPECT_TRUE (library().getTrackCopy (id, row));
        return row;
    }

    /** A device row (absolute paths on the device), optionally tied to a library track. */
    int32_t addDeviceRow (const juce::String& filePath, const juce::String& analysisPath = {},
                          const juce::String& artworkPath = {}, int32_t masterId = 0)
    {
        // The lock covers device() and the insert, since device() requires its callers to hold it.
        const juce::ScopedLock sl (mediator->getDeviceLock());
        // The device database holds its paths from the root on, as the export writes them.
        auto fromRoot = [this] (const juce::String& p) { return p.startsWith (root) ? p.substring (root.length()) : p; };
        RowDataTrack row;
        row.filePath = fromRoot (filePath);
        row.fileName = filePath.fromLastOccurrenceOf ("/", false, false);
        row.setName ("Device track");
        row.fileType = db::FILE_TYPE_MP3;
        row.analysisFilePath = fromRoot (analysisPath);
        row.artworkPath = fromRoot (artworkPath);
        // A zero masterId leaves the row untied to any library track.
        if (masterId != 0)
        {
            row.masterDatabaseId = mediator->getLibraryDatabaseId();
            row.masterContentId = masterId;
        }
        const int32_t id = device().addTracksToDatabase (row);
        EXPECT_GT (id, 0);
        return id;
    }

    RowDataTrack deviceRow (int32_t deviceId)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        RowDataTrack row;
        EXPECT_TRUE (device().getTrackCopy (deviceId, row));
        return row;
    }

    // Unlike deviceRow, a missing row here only returns false and fails nothing.
    bool deviceHasTrack (int32_t deviceId)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        RowDataTrack row;
        return device().getTrackCopy (deviceId, row);
    }

    // Runs the message loop on the calling thread for the given time, so messages posted to it are
    // delivered.
    void pump (int ms = 100) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    tvtest::TempFolder dir;
    Recorder ui, deck, mesh;
    std::unique_ptr<DatabaseMediator> mediator;
    juce::String root;
    int32_t handle = 0;
    // -1 means no run is ever stopped; tests set a count before calling the group.
    int stopAfter = -1;
    std::vector<Run> runs;
};
}
