/*
 * Owns the library database controller, the device and mobile controllers, a cache of list views
 * and the "Database" thread, and hands most real work to eleven part objects built on itself. The
 * constructor fixes the database folder, the name collator, the library controller and the
 * analysis log channel before it creates the parts. startup loads the library once and starts the
 * thread, which waits for a browse listener and then runs posted commands one by one. Changes
 * reach the UI and the decks as DBCommonMessage objects, and cached list views are marked stale
 * and refilled lazily through the queries part. The destructor stops the timer, thread, detector
 * and analyses first, then frees the parts, then the controllers.
 */
#include "library/mediator/DatabaseMediator.h"

#include "analysis/engine/CAnalyzerIF.h"
#include "app/core/ApplicationSettings.h"
#include "app/core/LocalLogger.h"
#include "app/core/LogManager.h"
#include "app/core/Logging.h"
#include "library/mediator/MediatorAnalysis.h"
#include "library/mediator/MediatorDevices.h"
#include "library/mediator/MediatorExport.h"
#include "library/mediator/MediatorImport.h"
#include "library/mediator/MediatorLists.h"
#include "library/mediator/MediatorQueries.h"
#include "library/mediator/MediatorTrackExport.h"
#include "library/mediator/MediatorEdits.h"
#include "library/mediator/MediatorRemoval.h"
#include "library/mediator/MediatorPlaylists.h"
#include "library/mediator/MediatorOlderPlayers.h"
#include "platform/ThreadPriority.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace db
{
namespace
{
// Passed through platform::threadPriority when startup starts the Database thread.
constexpr int DATABASE_THREAD_PRIORITY = 3;
// How long run sleeps between checks for a browse listener, so an exit request is noticed within
// about this time.
constexpr int LISTENER_POLL_MS = 200;

// Backslashes become "/" so folder paths can be joined with "/" everywhere: "C:\Users\a" becomes
// "C:/Users/a".
juce::String toSlashPath (juce::String path)
{
    return path.replace ("\\", "/");
}

// ICU works on UTF-16, so the text is converted and its zero-terminated buffer is copied into an
// icu::UnicodeString.
icu::UnicodeString toIcu (const juce::String& text)
{
    const auto* utf16 = text.toUTF16().getAddress();
    return icu::UnicodeString (reinterpret_cast<const UChar*> (utf16));
}
}

// ---- DBCommonMessage ---------------------------------------------------------------------------

DBCommonMessage::DBCommonMessage (Notification n)
    : common::CommonMessage (KIND, n.command, n.param1, n.param2), note (std::move (n))
{
}

// ---- MediatorListView --------------------------------------------------------------------------

MediatorListView::MediatorListView (const ListKey& k, const Filter& f, DatabaseMediator& m)
    : key (k), filter (f), mediator (m)
{
}

// Rows load lazily, on the first call and again after setFilter or markStale. The fill runs under
// the write lock, so other callers block until it ends, and it goes through the mediator to the
// queries part.
TrackRowArray& MediatorListView::getRows()
{
    const juce::ScopedWriteLock sl (lock);
    if (! loaded)
    {
        loaded = true;
        mediator.fillListViewRows (key, filter, rows);
    }
    return rows;
}

// Returns true only when the filter really changed, and then clears loaded so the next getRows
// refills with the new filter.
bool MediatorListView::setFilter (const Filter& f)
{
    const juce::ScopedWriteLock sl (lock);
    if (f == filter)
        return false;
    filter = f;
    loaded = false;
    return true;
}

bool MediatorListView::matchesFilter (const Filter& f) const
{
    const juce::ScopedReadLock sl (lock);
    return f == filter;
}

// Keys match on source kind and list type. For source kind 2 the device handle must also agree,
// and a collection list ignores listId: a key {kind 1, collection, id 7} matches a view {kind 1,
// collection, id 0}.
bool MediatorListView::matchesKey (const ListKey& k) const noexcept
{
    if (k.sourceKind != key.sourceKind || k.listType != key.listType)
        return false;
    if (key.sourceKind == 2 && k.deviceHandle != key.deviceHandle)
        return false;
    return key.listType == LIST_COLLECTION || k.listId == key.listId;
}

// Only the source counts here, so every list of one library or one device matches.
bool MediatorListView::matchesSource (const ListKey& k) const noexcept
{
    return k.sourceKind == key.sourceKind && (key.sourceKind != 2 || k.deviceHandle == key.deviceHandle);
}

bool MediatorListView::matches (const ListKey& k, const Filter& f) const
{
    return matchesKey (k) && matchesFilter (f);
}

// Only the flag is cleared; the old rows stay until the next getRows refills them.
void MediatorListView::markStale()
{
    const juce::ScopedWriteLock sl (lock);
    loaded = false;
}

bool MediatorListView::isLoaded() const
{
    const juce::ScopedReadLock sl (lock);
    return loaded;
}

// ---- DeviceRecord ------------------------------------------------------------------------------

juce::String DatabaseMediator::DeviceRecord::getVantormFolder() const
{
    // A root "/media/x" gives "/media/x/.VANTORM" when hidden and "/media/x/VANTORM" otherwise.
    return rootPath + (hidden ? "/.VANTORM" : "/VANTORM");
}

juce::String DatabaseMediator::DeviceRecord::getDeviceFolder() const
{
    return getVantormFolder() + "/tunevault";
}

// ---- collator ----------------------------------------------------------------------------------

struct DatabaseMediator::Collator
{
    // Stays null when ICU could not create the collator, and compareNames then falls back to plain
    // comparison.
    std::unique_ptr<icu::Collator> collator;
};

// ---- construction ------------------------------------------------------------------------------

DatabaseMediator::DatabaseMediator (MediatorServices s)
    : juce::Thread ("Database"), services (std::move (s)), collator (std::make_unique<Collator>())
{
    // Uses the services' folder when one is given, else the settings folder, and creates it before
    // the library controller opens it.
    databaseFolder = services.databaseFolder.isNotEmpty()
                         ? toSlashPath (services.databaseFolder)
                         : toSlashPath (ApplicationSettings::getInstance()->getSettingsFolder().getFullPathName());
    juce::File (databaseFolder).createDirectory();

    // An en_US collator at PRIMARY strength compares base letters only, so case and accents do not
    // change name order: "e" and "É" compare equal.
    UErrorCode status = U_ZERO_ERROR;
    collator->collator.reset (icu::Collator::createInstance (icu::Locale ("en_US"), status));
    if (U_FAILURE (status))
        collator->collator.reset();
    else
        collator->collator->setStrength (icu::Collator::PRIMARY);

    // Built once databaseFolder is set, because it opens the database there in library mode
    // together with the analysis root.
    library = std::make_unique<tunevaultDBController> (tunevaultDBController::MODE_LIBRARY, databaseFolder,
                                                       getAnalysisRootPath(), false, 0, services.controllerServices);
    juce::File (getAnalysisRootPath()).createDirectory();

    // Reuses an existing "analysis" logger if one is registered, else adds one; logAnalysis writes
    // to the index kept here.
    analysisChannel = LogManager::getInstance()->findLoggerIndex ("analysis");
    if (analysisChannel < 0)
        analysisChannel = LogManager::getInstance()->addLogger (new LocalLogger ("analysis", 4, 2, 1));

    // Every part takes the mediator itself and is made after the library controller, so each can
    // reach the controller through it.
    devicesPart = std::make_unique<MediatorDevices> (*this);
    analysisPart = std::make_unique<MediatorAnalysis> (*this);
    importPart = std::make_unique<MediatorImport> (*this);
    queriesPart = std::make_unique<MediatorQueries> (*this);
    listsPart = std::make_unique<MediatorLists> (*this);
    exportPart = std::make_unique<MediatorExport> (*this);
    trackExportPart = std::make_unique<MediatorTrackExport> (*this);
    editsPart = std::make_unique<MediatorEdits> (*this);
    removalPart = std::make_unique<MediatorRemoval> (*this);
    playlistsPart = std::make_unique<MediatorPlaylists> (*this);
    olderPlayersPart = std::make_unique<MediatorOlderPlayers> (*this);

    // What the groups ask of each other beyond their declared calls.
    devicesPart->setBackgroundProcessQuery ([this] (int32_t handle) { return exportPart->isBackgroundProcessRunning (handle); });
}

// The timer and thread stop first so no timer tick or command reaches a part while it is torn
// down. The detector is unhooked so no more device-change commands are posted, and the analyzer is
// shut down only if one already exists.
DatabaseMediator::~DatabaseMediator()
{
    stopTimer();
    stopDatabaseThread();
    if (detector != nullptr)
        detector->removeChangeListener (this);
    detector.reset();
    if (auto* analyzer = analyzer::CAnalyzerIF::getInstanceWithoutCreating())
        analyzer->shutdownAnalyses();
    analysisPart->shutdown();
    exportPart->stopAllProcesses();
    devicesPart->shutdown();

    // The groups go before the controllers they work on.
    olderPlayersPart.reset();
    playlistsPart.reset();
    removalPart.reset();
    editsPart.reset();
    trackExportPart.reset();
    exportPart.reset();
    listsPart.reset();
    queriesPart.reset();
    importPart.reset();
    analysisPart.reset();
    devicesPart.reset();
    {
        // Device and mobile controllers are freed under deviceLock, after the parts that use them;
        // the library controller goes last.
        const juce::ScopedLock sl (deviceLock);
        devices.clear();
        mobile.reset();
    }
    library.reset();
    // List views are cleared under the write lock so no reader sees them half gone.
    const juce::ScopedWriteLock sl (listViewLock);
    listViews.clear();
}

// The analysis root is the "vantormDirectory" setting, defaulting to the application data folder,
// plus "/VANTORM".
juce::String DatabaseMediator::getAnalysisRootPath()
{
    const auto base = ApplicationSettings::getInstance()->getStringValue (
        "vantormDirectory", getApplicationDataFolder().getFullPathName());
    return toSlashPath (base) + "/VANTORM";
}

// ---- start-up and readiness --------------------------------------------------------------------

int DatabaseMediator::startup (bool reloadOnly, juce::Component*)
{
    // Runs at most once: a finished load or an earlier call returns 0 at once, and exchange lets
    // only one of two concurrent callers go on. startupBegun is not cleared here, so after a
    // failed load later calls also return 0.
    if (libraryLoaded.load() || startupBegun.exchange (true))
        return 0;

    // Stays -1 when the controller failed to open its database.
    int result = -1;
    if (! library->isOpenFailed())
    {
        bool hasAnalysed = false;
        result = library->loadDatabaseLibrary (hasAnalysed, false, nullptr);
    }
    if (result == 0)
    {
        int32_t dbId = 0, highest = 0;
        juce::String version;
        // The DB ID is kept only when the property info can be read; the version text is not used.
        if (library->getPropertyInfo (dbId, highest, version))
            libraryDatabaseId = dbId;
        libraryLoaded = true;
        // The thread starts only once. The detector is made after it, because setDeviceDetector
        // posts a device-change command for the thread to run.
        if (! isThreadRunning())
        {
            startThread (platform::threadPriority (DATABASE_THREAD_PRIORITY));
            if (services.makeDriveDetector)
                if (auto made = services.makeDriveDetector())
                    setDeviceDetector (std::move (made));
        }
    }
    // A reload, or a failed load, skips queuing the start-up analysis.
    if (reloadOnly || result != 0)
        return result;

    analysisPart->queueAtStartup();
    return result;
}

// False until run has seen a browse listener. Kinds 1 to 4 first trigger startup when the library
// is not loaded; kind 1 is the library, 2 a device, 3 and 4 imported libraries, and any other kind
// gives false.
bool DatabaseMediator::waitUntilReady (int32_t sourceKind, int32_t deviceHandle)
{
    if (! threadReady.load())
        return false;
    if (sourceKind >= 1 && sourceKind <= 4 && ! libraryLoaded.load())
        startup (false, nullptr);

    switch (sourceKind)
    {
        case 1: return true;
        case 2: return ensureDeviceLoaded (deviceHandle);
        case 3:
        case 4: importPart->ensureImportedLibraryLoaded (sourceKind); return true;
        default: return false;
    }
}

// A nonzero handle passes through. For 0: one device and no mobile gives that device; no devices
// gives the mobile handle, or 0 without a mobile; any other case logs and gives the first device,
// so devices [5, 6] give 5.
int32_t DatabaseMediator::resolveDeviceHandle (int32_t handle)
{
    const juce::ScopedLock sl (deviceLock);
    if (handle != 0)
        return handle;
    if (devices.size() == 1 && mobile == nullptr)
        return devices[0]->handle;
    if (devices.isEmpty())
        return mobile != nullptr ? MOBILE_DEVICE_HANDLE : 0;
    debugPrintf ("ERROR device handle(0) not exists instead, use %s's handle %d\n",
                 devices[0]->rootPath.toRawUTF8(), (int) devices[0]->handle);
    return devices[0]->handle;
}

// The mobile's tracks load once, until setMobileController resets the flag. A device gives true
// unless it is ejecting, and only a FOUND device loads, moving to LOADED so later calls skip the
// load; an empty device has its history emptied.
bool DatabaseMediator::ensureDeviceLoaded (int32_t deviceHandle)
{
    const juce::ScopedLock sl (deviceLock);
    const int32_t handle = resolveDeviceHandle (deviceHandle);
    bool result = false;

    if (handle == MOBILE_DEVICE_HANDLE)
    {
        if (mobile != nullptr)
        {
            result = true;
            if (! mobileTracksLoaded)
            {
                bool hasAnalysed = false;
                mobile->loadDatabaseLibrary (hasAnalysed, true, nullptr);
                mobileTracksLoaded = true;
            }
        }
        return result;
    }

    auto* record = findDeviceRecord (handle);
    if (record == nullptr)
        return false;
    result = record->state != DeviceRecord::EJECTING;
    if (record->state == DeviceRecord::FOUND && record->controller != nullptr)
    {
        bool hasAnalysed = false;
        record->controller->loadDatabaseLibrary (hasAnalysed, true, nullptr);
        record->state = DeviceRecord::LOADED;
        if (record->controller->getTrackCount() == 0)
            record->controller->emptyDeviceHistory();
        // The UI learns the loaded device and its drive root, and also hears of a re-initialised
        // database when the load analysed it.
        Notification loadedNote { notify::DEVICE_LOADED, handle };
        loadedNote.payload = makePayload<juce::String> (record->controller->getDriveRoot());
        notifyUi (std::move (loadedNote));
        if (hasAnalysed)
            notifyUi ({ notify::DATABASE_REINITIALISED, handle });
    }
    return result;
}

// ---- devices -----------------------------------------------------------------------------------

DatabaseMediator::DeviceRecord* DatabaseMediator::findDeviceRecord (int32_t handle)
{
    // Linear search; the record returned is still held by the devices array.
    const juce::ScopedLock sl (deviceLock);
    for (auto* r : devices)
        if (r->handle == handle)
            return r;
    return nullptr;
}

// index gets -1 for the mobile or the record's position in devices. An ejecting device yields
// nullptr, so callers cannot use its controller.
tunevaultDBController* DatabaseMediator::getDeviceController (int32_t deviceHandle, int* index)
{
    const juce::ScopedLock sl (deviceLock);
    const int32_t handle = resolveDeviceHandle (deviceHandle);
    if (handle == MOBILE_DEVICE_HANDLE)
    {
        if (index != nullptr)
            *index = -1;
        return mobile.get();
    }
    for (int i = 0; i < devices.size(); ++i)
    {
        auto* r = devices[i];
        if (r->handle != handle)
            continue;
        if (r->state == DeviceRecord::EJECTING)
            return nullptr;
        if (index != nullptr)
            *index = i;
        return r->controller.get();
    }
    return nullptr;
}

// Refuses null records and any beyond MAX_DEVICES. Each added record gets the next handle from a
// counter that only grows, and the array takes ownership.
DatabaseMediator::DeviceRecord* DatabaseMediator::addDeviceRecord (std::unique_ptr<DeviceRecord> record)
{
    const juce::ScopedLock sl (deviceLock);
    if (record == nullptr || devices.size() >= MAX_DEVICES)
        return nullptr;
    record->handle = nextDeviceHandle++;
    return devices.add (record.release());
}

void DatabaseMediator::removeDeviceRecord (int index)
{
    const juce::ScopedLock sl (deviceLock);
    devices.remove (index);
}

// The list is cleared first; the mobile handle, if any, comes last after all device handles.
void DatabaseMediator::getConnectedDeviceHandles (juce::Array<int32_t>& handles)
{
    handles.clearQuick();
    const juce::ScopedLock sl (deviceLock);
    for (auto* r : devices)
        handles.add (r->handle);
    if (mobile != nullptr)
        handles.add (MOBILE_DEVICE_HANDLE);
}

juce::String DatabaseMediator::getDeviceRootPath (int32_t handle)
{
    const juce::ScopedLock sl (deviceLock);
    if (auto* r = findDeviceRecord (handle))
        return r->rootPath;
    return {};
}

void DatabaseMediator::getDeviceRecords (juce::StringArray& roots)
{
    const juce::ScopedLock sl (deviceLock);
    // Copies the drive roots last stored by setScannedDrives.
    roots = scannedDrives;
}

void DatabaseMediator::setScannedDrives (const juce::StringArray& roots)
{
    const juce::ScopedLock sl (deviceLock);
    scannedDrives = roots;
}

// A new mobile controller clears mobileTracksLoaded so ensureDeviceLoaded loads its tracks.
void DatabaseMediator::setMobileController (std::unique_ptr<tunevaultDBController> controller)
{
    const juce::ScopedLock sl (deviceLock);
    mobile = std::move (controller);
    mobileTracksLoaded = false;
}

// Moves the change listener from the old detector to the new one, then posts a device change so
// the thread scans at once.
void DatabaseMediator::setDeviceDetector (std::unique_ptr<DriveDetector> newDetector)
{
    if (detector != nullptr)
        detector->removeChangeListener (this);
    detector = std::move (newDetector);
    if (detector == nullptr)
        return;
    detector->addChangeListener (this);
    postCommand (std::make_unique<DBCommandDeviceChange> (commandCounter));
}

void DatabaseMediator::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only broadcasts of the current detector post a command; the device work itself then runs on
    // the Database thread.
    if (source != nullptr && source == detector.get())
        postCommand (std::make_unique<DBCommandDeviceChange> (commandCounter));
}

// ---- notifications -----------------------------------------------------------------------------

void DatabaseMediator::setDeckListener (int index, common::CommonMessageReceiver* receiver)
{
    // Four deck slots; an index outside 0 to 3 is ignored.
    if (index >= 0 && index < 4)
        deckListeners[index] = receiver;
}

bool DatabaseMediator::notifyUi (Notification n)
{
    // Only the browse listener gets this; false when there is none or posting fails.
    auto* receiver = browseListener;
    if (receiver == nullptr)
        return false;
    return receiver->postCommonMessage (new DBCommonMessage (std::move (n)));
}

void DatabaseMediator::notifyListeners (const Notification& n)
{
    // Each deck listener gets its own copy of the notification.
    for (auto* receiver : deckListeners)
        if (receiver != nullptr)
            receiver->postCommonMessage (new DBCommonMessage (n));
}

int DatabaseMediator::notifyDeckListener (int index, Notification n)
{
    // -1 for an index outside 0 to 3 or an empty slot, else 0 once the message is posted.
    if (index < 0 || index >= 4 || deckListeners[index] == nullptr)
        return -1;
    deckListeners[index]->postCommonMessage (new DBCommonMessage (std::move (n)));
    return 0;
}

void DatabaseMediator::notifySyncListener (int32_t command)
{
    if (auto* receiver = syncListener)
        receiver->postCommonMessage (new DBCommonMessage (Notification (command)));
}

void DatabaseMediator::requestUiRefresh (int32_t code, int32_t flags)
{
    // A message of kind 5, command 1, carrying the code and flags, goes to the deck mesh listener.
    if (auto* receiver = deckMeshListener)
        receiver->postCommonMessage (new common::CommonMessage (5, 1, code, flags));
}

int DatabaseMediator::notifyListChanged (const ListKey& key, bool alsoDecks)
{
    {
        const juce::ScopedWriteLock sl (listViewLock);
        // A collection change stales every view of that source; a library change (kind 1) also
        // stales views of kinds 3 and 4. Any other key stales only the first matching view.
        if (key.isCollection())
        {
            for (auto* view : listViews)
            {
                const auto& vk = view->getKey();
                if (view->matchesSource (key) || (key.sourceKind == 1 && (vk.sourceKind == 3 || vk.sourceKind == 4)))
                    view->markStale();
            }
        }
        else
        {
            for (auto* view : listViews)
                if (view->matchesKey (key))
                {
                    view->markStale();
                    break;
                }
        }
    }
    // The UI gets the full key, the decks only the source; the result is always 0.
    notifyUi ({ notify::DATA_CHANGED, notify::LIST_CONTENTS, key.sourceKind, key.deviceHandle, key.listType, key.listId });
    if (alsoDecks)
        notifyListeners ({ notify::DATA_CHANGED, notify::LIST_CONTENTS, key.sourceKind, key.deviceHandle });
    return 0;
}

bool DatabaseMediator::notifyTracksChanged (int32_t contentId, uint32_t status, int32_t scope, std::shared_ptr<juce::String> text)
{
    {
        const juce::ScopedWriteLock sl (listViewLock);
        // Scope 1 stales the non-device views, and any other scope stales the device views. The
        // status is widened to 64 bits for the notification.
        for (auto* view : listViews)
            if (view->isDeviceView() != (scope == 1))
                view->markStale();
    }
    Notification n { notify::DATA_CHANGED, notify::TRACK_STATUS, contentId, (int64_t) status, scope };
    n.text = std::move (text);
    return notifyUi (std::move (n));
}

// ---- list views --------------------------------------------------------------------------------

MediatorListView& DatabaseMediator::getListView (const ListKey& key, const MediatorListView::Filter& filter)
{
    // Returns the view with this key and filter, creating it if none exists; the reference lasts
    // until a drop removes it from listViews.
    const juce::ScopedWriteLock sl (listViewLock);
    for (auto* view : listViews)
        if (view->matches (key, filter))
            return *view;
    return *listViews.add (new MediatorListView (key, filter, *this));
}

void DatabaseMediator::dropListViews (const ListKey& key)
{
    const juce::ScopedWriteLock sl (listViewLock);
    // Walks backwards so removing an entry does not skip the next one.
    for (int i = listViews.size(); --i >= 0;)
        if (listViews[i]->matchesKey (key))
            listViews.remove (i);
}

void DatabaseMediator::dropListViewsOfSource (int32_t sourceKind, int32_t deviceHandle)
{
    const juce::ScopedWriteLock sl (listViewLock);
    // A collection key lets matchesSource test the source; dropping the library (kind 1) also
    // drops views of kinds 3 and 4.
    const ListKey key (sourceKind, deviceHandle, LIST_COLLECTION, 0, 0);
    for (int i = listViews.size(); --i >= 0;)
    {
        const int32_t kind = listViews[i]->getKey().sourceKind;
        if (listViews[i]->matchesSource (key) || (sourceKind == 1 && (kind == 3 || kind == 4)))
            listViews.remove (i);
    }
}

int DatabaseMediator::getNumListViews() const
{
    const juce::ScopedReadLock sl (listViewLock);
    return listViews.size();
}

void DatabaseMediator::fillListViewRows (const ListKey& key, const MediatorListView::Filter& filter, TrackRowArray& rows)
{
    queriesPart->fillListViewRows (key, filter, rows);
}

void DatabaseMediator::timerCallback()
{
    queriesPart->onTimer();
}

// ---- commands and the "Database" thread --------------------------------------------------------

int DatabaseMediator::postCommand (std::unique_ptr<DBCommandCommon> command)
{
    // A null command gives -1; any other is wrapped and queued for run.
    if (command == nullptr)
        return -1;
    postMessage (new DBCommandMessage (std::move (command)));
    return 0;
}

// False when the thread is not running. The stop message wakes a waitForMessage blocked with no
// timeout, and the wait for exit has none either.
bool DatabaseMediator::stopDatabaseThread()
{
    if (! isThreadRunning())
        return false;
    signalThreadShouldExit();
    postMessage (new common::CommonMessage (STOP_MESSAGE_KIND, 0, 0, 0));
    waitForThreadToExit (-1);
    return true;
}

void DatabaseMediator::run()
{
    // Polls every LISTENER_POLL_MS until a browse listener is set, because notifyUi has nowhere to
    // post before then; an exit request ends the wait.
    while (browseListener == nullptr)
    {
        if (threadShouldExit())
            return;
        wait (LISTENER_POLL_MS);
    }
    threadReady = true;
    notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, 1 });
    if (libraryReinitialised.load())
        notifyUi ({ notify::DATABASE_REINITIALISED, 0 });

    while (! threadShouldExit())
    {
        // Waits without timeout. A null message is logged and skipped, the stop message ends the
        // thread, and messages that are not commands are skipped.
        auto message = waitForMessage (-1);
        if (message == nullptr)
        {
            debugPrintf ("common message parameter error\n");
            continue;
        }
        if (message->getKind() == STOP_MESSAGE_KIND)
            return;
        auto* carrier = dynamic_cast<DBCommandMessage*> (message.get());
        if (message->getKind() != COMMAND_MESSAGE_KIND || carrier == nullptr || carrier->getCommandObject() == nullptr)
        {
            debugPrintf ("message parameter error\n");
            continue;
        }
        // The command's number is recorded before it runs.
        runningCommand = carrier->getCommandObject()->getNumber();
        runCommand (*carrier->getCommandObject());
    }
}

void DatabaseMediator::runCommand (DBCommandCommon& command)
{
    // Only three kinds are handled; others are ignored. The yield after each analysis lets other
    // threads run between queued analyses.
    switch (command.getKind())
    {
        case DBCommandCommon::DEVICE_CHANGE:
            devicesPart->onDeviceChange();
            break;
        case DBCommandCommon::ANALYZE:
            analysisPart->execAnalyze (static_cast<DBCommandAnalyze&> (command));
            juce::Thread::yield();
            break;
        case DBCommandCommon::EXPORT:
            exportPart->writeExportLog (static_cast<DBCommandExport&> (command));
            break;
        default:
            break;
    }
}

// ---- analysis callbacks ------------------------------------------------------------------------

int DatabaseMediator::onAnalyzeProgress (int32_t trackId, int percent)
{
    // The analyzer callbacks all go straight to the analysis part.
    return analysisPart->onAnalyzeProgress (trackId, percent);
}

int DatabaseMediator::onAnalyzeWaveform (int32_t trackId, const analyzer::LoudHeightEntry* heights, int count)
{
    return analysisPart->onAnalyzeWaveform (trackId, heights, count);
}

int DatabaseMediator::onAnalyzeComplete (int32_t trackId, const juce::String& analysisPath, int code,
                                         const analyzer::AnalyzeResultInfo& result, const juce::String& keyName)
{
    return analysisPart->onAnalyzeComplete (trackId, analysisPath, code, result, keyName);
}

// ---- mobile transfers --------------------------------------------------------------------------

void DatabaseMediator::setAwaitedTransfer (const juce::String& devicePath)
{
    // Must be called before the transfer starts: it resets the result and the event so an earlier
    // signal cannot satisfy the coming waitForTransfer.
    const juce::ScopedLock sl (transferStateLock);
    awaitedTransferPath = devicePath;
    transferSucceeded = false;
    transferEvent.reset();
}

bool DatabaseMediator::waitForTransfer (int timeoutMs)
{
    // False on timeout, else the result stored by the matching notify call.
    if (! transferEvent.wait (timeoutMs))
        return false;
    const juce::ScopedLock sl (transferStateLock);
    return transferSucceeded;
}

void DatabaseMediator::notifyFileTransferResult (const juce::String& devicePath, bool ok)
{
    {
        const juce::ScopedLock sl (transferStateLock);
        // Success needs ok and the awaited path; a result for another path still wakes the waiter,
        // but as a failure.
        transferSucceeded = ok && devicePath == awaitedTransferPath;
    }
    transferEvent.signal();
}

void DatabaseMediator::notifyFileTransferResultWithInfo (const juce::String& devicePath, bool ok, const juce::MemoryBlock& info)
{
    {
        const juce::ScopedLock sl (transferStateLock);
        transferSucceeded = ok && devicePath == awaitedTransferPath;
        // The info is stored whether or not the path matched.
        transferInfo = info;
    }
    transferEvent.signal();
}

void DatabaseMediator::notifyFileTransferResultForFile (const juce::File& file, bool ok)
{
    notifyFileTransferResult (file.getFullPathName(), ok);
}

juce::MemoryBlock DatabaseMediator::getReceivedTransferInfo() const
{
    // Returns a copy taken under the lock, so the caller's block is not changed by a later
    // transfer.
    const juce::ScopedLock sl (transferStateLock);
    return transferInfo;
}

// ---- helpers -----------------------------------------------------------------------------------

void DatabaseMediator::logAnalysis (const juce::String& line)
{
    // Writes to the channel found or added in the constructor.
    LogManager::getInstance()->writeToChannel (analysisChannel, line);
}

int DatabaseMediator::compareNames (const juce::String& a, const juce::String& b) const
{
    // Without a collator, or after an ICU error, falls back to plain string comparison; the ICU
    // result maps to -1, 0 or 1.
    if (collator->collator == nullptr)
        return a.compare (b);
    UErrorCode status = U_ZERO_ERROR;
    const auto r = collator->collator->compare (toIcu (a), toIcu (b), status);
    if (U_FAILURE (status))
        return a.compare (b);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

void DatabaseMediator::showMessageFromAnyThread (const juce::String& title, const juce::String& text)
{
    // Without a message manager the text only goes to the debug output; on the message thread a
    // modal box shows it directly.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
    {
        debugPrintf ("%s: %s", title.toRawUTF8(), text.toRawUTF8());
        return;
    }
    if (mm->isThisTheMessageThread())
    {
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::NoIcon, title, text, TRANS ("OK"));
        return;
    }
    // Never wait for the message thread here: it may be waiting for this thread to end.
    juce::MessageManager::callAsync ([title, text] {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, text, TRANS ("OK"));
    });
}

}
