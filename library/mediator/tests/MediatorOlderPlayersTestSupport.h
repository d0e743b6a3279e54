/*
 * Supplies the test doubles behind the older-player tests. A Script describes one run,
 * ScriptRunner plays it on its own std::thread, and FakeConverter hands out Conv and Sync objects
 * that feed those events into the mediator's callbacks while counting every call in a shared
 * Calls. Before triggering a build or a read, a test sets converter->convScript or syncScript,
 * answerOk, cancelOnceStarted or freeBytes. Counters are atomics because the runner thread and the
 * test thread both touch them, and lastPath is guarded by Calls::lock.
 */
#pragma once
/*  MediatorOlderPlayersTestSupport.h: a mediator started on the test's private library, one
    removable device that is a private folder with a device-mode controller (its export
    database at root + "/VANTORM/tunevault/export.tdb"), a scripted conversion library and
    prompts that record what the user was shown and answer from the test. At the end the
    device's export database is kept, closed, as an artifact.  */
#include <gtest/gtest.h>

#include "app/core/ApplicationSettings.h"
#include "app/core/CommonMessageReceiver.h"
#include "library/mediator/DatabaseMediator.h"
#include "library/mediator/MediatorOlderPlayers.h"
#include "library/mediator/MediatorOlderPlayersWorkers.h"
#include "platform/testing/TestSupport.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace olderplayerstest
{
using db::DatabaseMediator;
using db::RowDataTrack;
using db::tunevaultDBController;
using DeviceRecord = DatabaseMediator::DeviceRecord;

/** What one scripted run of the conversion library does on its own thread: report these
    events in order, then end, or wait to be stopped when holdUntilStopped is set. */
struct Script
{
    struct Event
    {
        bool failure = false;
        int32_t value = 0; ///< percent, or the error kind of a failure
    };
    std::vector<Event> events;
    bool holdUntilStopped = false;
    bool startSucceeds = true;
    bool created = true; ///< false: Get answers null

    // Reports 50 and then 100 percent and ends; this is the default for both scripts.
    static Script completes()
    {
        Script s;
        s.events = { { false, 50 }, { false, 100 } };
        return s;
    }
    // Reports 30 percent, then one failure event per kind in the given order, so a test can check
    // which kind the mediator keeps.
    static Script fails (std::vector<int32_t> kinds)
    {
        Script s;
        s.events.push_back ({ false, 30 });
        for (auto k : kinds)
            s.events.push_back ({ true, k });
        return s;
    }
};

/** Runs a script against a callback on a thread of its own. */
class ScriptRunner
{
public:
    // script and report are copied into the lambda, so the caller may change its Script after
    // begin returns. running is set before the thread starts, so isRunning is true at once.
    template <typename Report>
    void begin (const Script& script, Report report)
    {
        running = true;
        worker = std::thread ([this, script, report] {
            for (const auto& e : script.events)
            {
                report (e);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            // Only a holding script waits here, polling stopRequested every 5 ms.
            while (script.holdUntilStopped && ! stopRequested)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            // The mediator learns through isRunning that the run has ended.
            running = false;
        });
    }

    // join is only attempted on a joinable thread, so a second call, or a call with no thread
    // started, does nothing further.
    void end()
    {
        stopRequested = true;
        if (worker.joinable())
            worker.join();
    }

    // Joining here keeps the thread from outliving the callback it calls into.
    ~ScriptRunner() { end(); }

    std::atomic<bool> running { false };
    std::atomic<bool> stopRequested { false };

private:
    std::thread worker;
};

// Shared by the fake and the fixture. lastModel starts at -1 so a test can tell whether any model
// was ever passed.
struct Calls
{
    std::atomic<int> checkDbh { 0 }, checkEdited { 0 }, convStarted { 0 }, convStopped { 0 }, convDeleted { 0 };
    std::atomic<int> syncStarted { 0 }, syncStopped { 0 }, syncDeleted { 0 };
    std::atomic<int32_t> lastModel { -1 };
    std::mutex lock;
    juce::String lastPath;
};

/** The conversion library as the tests script it. */
class FakeConverter : public db::MediatorOlderPlayersConverter
{
public:
    explicit FakeConverter (Calls& c) : calls (c) {}

    // Records the model and path it was asked about and answers with dbhOutdated, which stays true
    // unless a test changes it.
    bool CheckDbhFiles (const juce::String& path, int32_t model) override
    {
        ++calls.checkDbh;
        calls.lastModel = model;
        const std::lock_guard<std::mutex> g (calls.lock);
        calls.lastPath = path;
        return dbhOutdated;
    }

    bool CheckEditedDbh (const juce::String&) override
    {
        ++calls.checkEdited;
        return edited;
    }

    class Conv : public db::DbhConv
    {
    public:
        Conv (FakeConverter& o, db::DbhConvCallback& cb) : owner (o), callback (cb) {}
        // A failed start returns before counting, so convStarted counts only runs that actually
        // began.
        bool start (const juce::String&) override
        {
            if (! owner.convScript.startSucceeds)
                return false;
            ++owner.calls.convStarted;
            // Runs on the runner thread: a failure passes its kind to onFailed, and progress
            // passes the percent to onProgress.
            runner.begin (owner.convScript, [this] (const Script::Event& e) {
                if (e.failure)
                    callback.onFailed (e.value);
                else
                    callback.onProgress (e.value);
            });
            return true;
        }
        bool isRunning() override { return runner.running; }
        // Counts the stop, then joins the runner thread, so no callback fires after stop returns.
        void stop() override
        {
            ++owner.calls.convStopped;
            runner.end();
        }

    private:
        FakeConverter& owner;
        db::DbhConvCallback& callback;
        ScriptRunner runner;
    };

    class Sync : public db::DbhSync
    {
    public:
        Sync (FakeConverter& o, db::DbhSyncCallback& cb) : owner (o), callback (cb) {}
        bool start (const juce::String&) override
        {
            if (! owner.syncScript.startSucceeds)
                return false;
            ++owner.calls.syncStarted;
            runner.begin (owner.syncScript, [this] (const Script::Event& e) {
                // The read-back callback's onFailed takes no kind, so the value of a failure event
                // is dropped.
                if (e.failure)
                    callback.onFailed();
                else
                    callback.onProgress (e.value);
            });
            return true;
        }
        bool isRunning() override { return runner.running; }
        void stop() override
        {
            ++owner.calls.syncStopped;
            runner.end();
        }

    private:
        FakeConverter& owner;
        db::DbhSyncCallback& callback;
        ScriptRunner runner;
    };

    // Records the requested model. When convScript.created is false it returns null, and the tests
    // then expect no delete and only the general failure text.
    db::DbhConv* GetDbhConv (db::DbhConvCallback& cb, int32_t model) override
    {
        calls.lastModel = model;
        return convScript.created ? new Conv (*this, cb) : nullptr;
    }
    // Counts and deletes without calling stop(); the Conv's runner joins its thread in its
    // destructor.
    void DeleteDbhConv (db::DbhConv* c) override
    {
        ++calls.convDeleted;
        delete c;
    }
    db::DbhSync* GetDbhSync (db::DbhSyncCallback& cb) override { return syncScript.created ? new Sync (*this, cb) : nullptr; }
    // Unlike DeleteDbhConv, this stops the sync first, which also adds to syncStopped.
    void DeleteDbhSync (db::DbhSync* s) override
    {
        ++calls.syncDeleted;
        if (s != nullptr)
            s->stop();
        delete s;
    }

    bool dbhOutdated = true;
    bool edited = false;
    Script convScript = Script::completes();
    Script syncScript = Script::completes();

private:
    Calls& calls;
};

/** Records the browse listener's notifications (message thread). */
class RecordingReceiver : public common::CommonMessageReceiver
{
public:
    // Keeps only DBCommonMessage notifications and ignores every other message.
    void handleCommonMessage (const common::CommonMessage& message) override
    {
        if (auto* n = dynamic_cast<const db::DBCommonMessage*> (&message))
            notes.push_back (n->getNotification());
    }

    // A note counts only when all five fields match exactly.
    int count (int32_t command, int32_t p1, int32_t p2, int64_t data, int32_t value) const
    {
        int n = 0;
        for (const auto& x : notes)
            n += x.command == command && x.param1 == p1 && x.param2 == p2 && x.data == data && x.value == value ? 1 : 0;
        return n;
    }

    std::vector<db::Notification> notes;
};

class OlderPlayersFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db::MediatorServices s;
        // Answers with freeBytes once a test has set it to 0 or more; otherwise it reports the
        // volume's real free space.
        s.controllerServices.freeSpace = [this] (const juce::File& f) -> int64_t {
            return freeBytes >= 0 ? freeBytes.load() : f.getBytesFreeOnVolume();
        };
        mediator = std::make_unique<DatabaseMediator> (std::move (s));
        // A fatal failure in SetUp makes gtest skip the test body.
        ASSERT_EQ (mediator->startup (false, nullptr), 0);
        mediator->setBrowseListener (&receiver);
        root = juce::String (deviceDir.path()) + "/USB";
        ASSERT_TRUE (juce::File (root).createDirectory());
        // addDevice clears the changed flag, so every test starts with an unchanged device.
        record = addDevice (root, "FAT32");
        ASSERT_NE (record, nullptr);
        ASSERT_TRUE (juce::File (record->exportDatabasePath).existsAsFile());

        // The raw pointer is taken before ownership moves into group(), so tests can change the
        // scripts later; it stays valid while mediator lives.
        auto fake = std::make_unique<FakeConverter> (calls);
        converter = fake.get();
        group().setConverter (std::move (fake));

        db::MediatorOlderPlayers::Prompts p;
        p.showMessage = [this] (const juce::String& title, const juce::String& text) { messages.push_back ({ title, text }); };
        p.askOkCancel = [this] (const juce::String& title, const juce::String& text) {
            questions.push_back ({ title, text });
            return answerOk;
        };
        p.askQuit = [this] (const juce::String& text) {
            questions.push_back ({ {}, text });
            return answerOk;
        };
        // Stands in for the modal worker window. It records the title and, when asked, waits until
        // a converter or sync has started and presses cancel. It then blocks until the window
        // closes.
        p.runWorkerWindow = [this] (db::OlderPlayersWorkerWindow& w) {
            windowTitles.add (w.getTitle());
            if (cancelOnceStarted)
            {
                tvtest::waitUntil ([this] { return calls.convStarted > 0 || calls.syncStarted > 0; });
                w.pressCancel();
            }
            w.waitUntilClosed();
        };
        group().setPrompts (p);
        // Default model setting for every test; the tests expect it to mean model 0.
        setSetting ("dbConversionDevice", 1);
    }

    void TearDown() override
    {
        // record points into the mediator, so the path is copied before reset destroys it.
        const auto exportDb = record != nullptr ? record->exportDatabasePath : juce::String();
        mediator.reset();
        if (exportDb.isNotEmpty() && juce::File (exportDb).existsAsFile())
            tvtest::saveArtifact (exportDb.toStdString());
    }

    static void setSetting (const juce::String& key, int value) { ApplicationSettings::getInstance()->setIntValue (key, value); }

    db::MediatorOlderPlayers& group() { return mediator->olderPlayersGroup(); }

    // Builds a LOADED record whose device-mode controller uses FIRST_DEVICE_HANDLE, loads its
    // database and clears the changed flag. It then hands the record to the mediator under the
    // device lock and returns null if opening or loading fails.
    DeviceRecord* addDevice (const juce::String& driveRoot, const juce::String& fileSystem)
    {
        auto r = std::make_unique<DeviceRecord>();
        r->rootPath = driveRoot;
        r->fileSystem = fileSystem;
        r->state = DeviceRecord::LOADED;
        r->exportDatabasePath = r->getDeviceFolder() + "/export.tdb";
        r->controller = std::make_unique<tunevaultDBController> (tunevaultDBController::MODE_DEVICE, r->getDeviceFolder(),
                                                                 r->getVantormFolder(), false, DatabaseMediator::FIRST_DEVICE_HANDLE);
        if (r->controller->isOpenFailed())
            return nullptr;
        bool analysed = false;
        if (r->controller->loadDatabaseLibrary (analysed, true) != 0)
            return nullptr;
        r->controller->clearChangedFlag();
        const juce::ScopedLock sl (mediator->getDeviceLock());
        return mediator->addDeviceRecord (std::move (r));
    }

    tunevaultDBController& device() { return *record->controller; }

    /** A device track (a database write: the device counts as changed afterwards). */
    int32_t addDeviceTrack (const juce::String& name, int32_t kbps, int32_t sampleRate, int16_t bitDepth)
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        RowDataTrack t;
        t.filePath = "/Contents/Artist/Album/" + name;
        t.fileName = name;
        t.setName (name);
        // The type comes from the extension, which is how an .m4a track becomes unsupported for
        // model 0.
        t.fileType = db::fileTypeFromExtension (name);
        t.bitrate = kbps;
        t.sampleRate = sampleRate;
        t.bitDepth = bitDepth;
        const int32_t id = device().addTracksToDatabase (t);
        EXPECT_GT (id, 0);
        return id;
    }

    void markUnchanged()
    {
        const juce::ScopedLock sl (mediator->getDeviceLock());
        device().clearChangedFlag();
    }

    // Runs the JUCE message loop for ms milliseconds, so asynchronous notifications reach the
    // receiver.
    void pump (int ms = 50) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Matches DATA_CHANGED and LIST_TREE with param1/param2, param2 2, this record's handle as
    // data and value 0.
    int treeNotes() const { return receiver.count (db::notify::DATA_CHANGED, db::notify::LIST_TREE, 2, record->handle, 0); }

    juce::StringArray messageTexts() const
    {
        juce::StringArray texts;
        for (const auto& m : messages)
            texts.add (m.second);
        return texts;
    }

    tvtest::TempFolder deviceDir;
    juce::String root;
    std::unique_ptr<DatabaseMediator> mediator;
    RecordingReceiver receiver;
    DeviceRecord* record = nullptr;
    Calls calls;
    FakeConverter* converter = nullptr;
    std::vector<std::pair<juce::String, juce::String>> messages, questions;
    juce::StringArray windowTitles;
    bool answerOk = true;
    bool cancelOnceStarted = false;
    // -1 means the freeSpace hook reports the real volume space.
    std::atomic<int64_t> freeBytes { -1 };
};
}
