/*
 * Builds a started DatabaseMediator on temporary folders and lets tests watch what it sends.
 * Before each step a test calls clearReceivers(), acts through lists() or library(), then pumps
 * the JUCE message loop with waitForUi or waitForRefresh until the matching message reaches a
 * Recorder. SetUp writes the analysis-folder setting, routes showMessage into a locked string
 * list, attaches the three Recorders, starts the mediator and waits for its thread. Only then are
 * progress windows turned off. TearDown drains the message loop before destroying the mediator and
 * the analyzer singleton, then keeps whichever database files exist as artifacts.
 */
#pragma once
/*  MediatorListsTestSupport.h: a mediator started on the real library in the test's private
    home, with receivers in the browse, deck and deck-mesh places that record what reaches
    them, and helpers that make tracks, audio files, analysis files and a device. */
#include <gtest/gtest.h>

#include "analysis/engine/CAnalyzerIF.h"
#include "app/core/ApplicationSettings.h"
#include "app/core/CommonMessageReceiver.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorLists.h"
#include "platform/testing/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <mutex>
#include <vector>

namespace liststest
{
/** One message as a receiver saw it. */
struct Seen
{
    // Copied from every message; note and isDb are set only when the message is a DBCommonMessage.
    int32_t kind = 0, id = 0, action = 0, value = 0;
    db::Notification note;
    bool isDb = false;
};

// Every access to seen holds lock, so the test's reads and handleCommonMessage's writes never
// overlap.
class Recorder : public common::CommonMessageReceiver
{
public:
    void handleCommonMessage (const common::CommonMessage& m) override
    {
        Seen s { m.getKind(), m.getId(), m.getAction(), m.getValue(), {}, false };
        // Plain messages keep isDb false, which refreshes() requires and notes() excludes.
        if (const auto* d = dynamic_cast<const db::DBCommonMessage*> (&m))
        {
            s.note = d->getNotification();
            s.isDb = true;
        }
        const std::lock_guard<std::mutex> l (lock);
        seen.push_back (s);
    }

    // Returns a copy, so callers iterate without holding the lock.
    std::vector<Seen> all()
    {
        const std::lock_guard<std::mutex> l (lock);
        return seen;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> l (lock);
        seen.clear();
    }
    /** Notifications (command, param1) seen so far. */
    std::vector<db::Notification> notes (int32_t command, int32_t param1)
    {
        std::vector<db::Notification> out;
        // Arrival order is kept, so front() on the result is the first matching note.
        for (const auto& s : all())
            if (s.isDb && s.note.command == command && s.note.param1 == param1)
                out.push_back (s.note);
        return out;
    }
    /** Plain refresh messages (5, 1, code, flags). */
    std::vector<int32_t> refreshes (int32_t code)
    {
        std::vector<int32_t> out;
        for (const auto& s : all())
            if (! s.isDb && s.kind == 5 && s.id == 1 && s.action == code)
                out.push_back (s.value);
        return out;
    }

private:
    std::mutex lock;
    std::vector<Seen> seen;
};

class ListsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Written before the mediator is built and started; a failed ASSERT below returns from
        // SetUp early.
        ApplicationSettings::getInstance()->setStringValue ("vantormDirectory", juce::String (analysisParent.path()));
        db::MediatorServices services;
        services.databaseFolder = juce::String (libraryFolder.path());
        services.showMessage = [this] (const juce::String& title, const juce::String& text) {
            const std::lock_guard<std::mutex> l (messageLock);
            // Stored as "title|text", the form the device tests compare against.
            messages.add (title + "|" + text);
        };
        mediator = std::make_unique<db::DatabaseMediator> (std::move (services));
        mediator->setBrowseListener (&ui);
        mediator->setDeckListener (0, &deck);
        mediator->setDeckMeshListener (&mesh);
        ASSERT_EQ (mediator->startup (false, nullptr), 0);
        // Waits up to 5000 ms for the mediator's thread.
        ASSERT_TRUE (tvtest::pumpUntil ([this] { return mediator->isThreadReady(); }, 5000));
        // Runs after startup and after the thread is ready.
        mediator->listsGroup().setProgressWindowsEnabled (false);
    }

    void TearDown() override
    {
        // Delivers pending messages before the mediator they refer to is destroyed; the analyzer
        // singleton goes next so the following test gets a new one.
        pump (20);
        mediator.reset();
        analyzer::CAnalyzerIF::deleteInstance();
        // The databases as the program leaves them at quit.
        for (const auto& path : { libraryFolder.file ("datafile.edb"), libraryFolder.file ("ExtData.edb"),
                                  deviceRoot.file ("VANTORM/tunevault/export.tdb") })
            if (juce::File (juce::String (path)).existsAsFile())
                tvtest::saveArtifact (path);
    }

    db::MediatorLists& lists() { return mediator->listsGroup(); }
    db::tunevaultDBController& library() { return mediator->getLibraryController(); }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** Pumps until the browse receiver saw (command, param1) at least count times. */
    bool waitForUi (int32_t command, int32_t param1, size_t count = 1)
    {
        // Gives up after 2000 ms; count defaults to 1.
        return tvtest::pumpUntil ([&] { return ui.notes (command, param1).size() >= count; }, 2000);
    }
    bool waitForRefresh (int32_t code, int32_t flags)
    {
        // True as soon as any refresh of that code carries exactly flags; other flags for the same
        // code are ignored.
        return tvtest::pumpUntil ([&] {
            for (int32_t v : mesh.refreshes (code))
                if (v == flags)
                    return true;
            return false;
        }, 2000);
    }
    void clearReceivers()
    {
        // Pumps first so late messages from earlier steps land before the clear, not after it.
        pump (20);
        ui.clear();
        deck.clear();
        mesh.clear();
        const std::lock_guard<std::mutex> l (messageLock);
        messages.clear();
    }
    juce::StringArray shownMessages()
    {
        const std::lock_guard<std::mutex> l (messageLock);
        return messages;
    }

    /** A library track of that file; its content id. */
    int32_t addLibraryTrack (const juce::String& path, uint8_t fileType = db::FILE_TYPE_WAV, int32_t rate = 44100,
                             const juce::String& analysisPath = {})
    {
        // fileName and name both come from the path's last component; returns
        // addTracksToDatabase's result.
        db::RowDataTrack row;
        row.filePath = path;
        row.fileName = juce::File (path).getFileName();
        row.setName (row.fileName);
        row.fileType = fileType;
        row.sampleRate = rate;
        row.analysisFilePath = analysisPath;
        return library().addTracksToDatabase (row);
    }

    /** A 16-bit stereo WAV of silence. */
    static juce::String writeWav (const juce::String& path, double seconds, int rate = 44100)
    {
        // Creates the parent folder and removes any old file; the writer owns the stream. For
        // example, 2 s at 44100 Hz writes 88200 frames.
        juce::File file (path);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), (double) rate, 2, 16, {}, 0));
        if (writer == nullptr)
            return {};
        juce::AudioBuffer<float> buffer (2, (int) (seconds * rate));
        buffer.clear();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        // The writer is destroyed on return, which finishes the file before the caller uses the
        // path.
        return path;
    }

    /** The track's analysis file, made through the front end, with a beat grid. */
    static juce::String makeAnalysisFile (const juce::String& audioPath, const std::vector<analyzer::BeatEntry>& beats,
                                          int16_t gridShift)
    {
        juce::String dat;
        auto* front = analyzer::CAnalyzerIF::getInstance();
        // Returns empty when either step fails; an empty beats vector skips the grid.
        if (! front->ensureAnalysisFiles (audioPath, dat, false))
            return {};
        if (! beats.empty() && front->setBeatGridInFile (audioPath, dat, beats.data(), (int32_t) beats.size(), gridShift, true) != 0)
            return {};
        return dat;
    }

    /** A device whose export database lives under a private folder; its handle. */
    int32_t addDevice()
    {
        auto record = std::make_unique<db::DatabaseMediator::DeviceRecord>();
        record->rootPath = juce::String (deviceRoot.path());
        record->volumeName = "USB";
        record->state = db::DatabaseMediator::DeviceRecord::LOADED;
        // The record is added and its controller attached under the device lock; a null from
        // addDeviceRecord gives handle 0.
        const juce::ScopedLock sl (mediator->getDeviceLock());
        auto* added = mediator->addDeviceRecord (std::move (record));
        if (added == nullptr)
            return 0;
        added->controller = std::make_unique<db::tunevaultDBController> (
            db::tunevaultDBController::MODE_DEVICE, added->getDeviceFolder(), added->getVantormFolder(), false, added->handle);
        bool analysed = false;
        added->controller->loadDatabaseLibrary (analysed, true, nullptr);
        return added->handle;
    }
    db::tunevaultDBController* device (int32_t handle)
    {
        // The lock covers only the lookup; the returned pointer is used afterwards without it.
        const juce::ScopedLock sl (mediator->getDeviceLock());
        return mediator->getDeviceController (handle);
    }

    // One deviceRoot per test, so every device added in a test shares that folder.
    tvtest::TempFolder libraryFolder, analysisParent, deviceRoot, audio;
    Recorder ui, deck, mesh;
    std::unique_ptr<db::DatabaseMediator> mediator;

private:
    std::mutex messageLock;
    // Guarded by messageLock, since showMessage and the test both use it.
    juce::StringArray messages;
};
}
