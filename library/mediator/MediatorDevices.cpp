/*
 * Keeps the mediator's list of removable drives and their device records in step with the drive
 * detector. Each scan compares the detector's drives with the previous scan's list, matching on
 * both root and volume id. It drops the records of drives that went, then probes, prepares and
 * opens a controller for each new drive, telling the UI and the sync listener either way. Eject
 * preparation closes the device database, runs the older-player builder hook and polls a digest of
 * the drive's tree until it stops changing. A status updater thread, started on first request,
 * drains a queue of cue refreshes into processStatusRequest. The mediator's device lock guards
 * scannedDrives, nextDeviceHandle and the records; stateLock guards the hooks, the session and the
 * updater, and each hook is copied out under stateLock before it is called.
 */
#include "library/mediator/MediatorDevices.h"

#include "app/core/Logging.h"
#include "library/mediator/MediatorDevicesStatusUpdater.h"
#include "platform/ThreadPriority.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <set>

namespace db
{
namespace
{
constexpr int STATUS_UPDATER_PRIORITY = 1;
/** Probe files tried before the folder counts as not writable. */
constexpr int MAX_PROBE_FILES = 1000;
/** Entries of a drive looked at per watch pass; a bigger tree is watched in its first part. */
constexpr int MAX_WATCHED_ENTRIES = 200000;

// Both fields must match, so a different volume mounted at the same root counts as one drive
// removed and another added.
bool sameDrive (const DriveDetector::Drive& a, const DriveDetector::Drive& b)
{
    return a.root == b.root && a.volumeId == b.volumeId;
}

// A linear search, used both to drop duplicates from the detector's list and to compare two scans.
bool containsDrive (const std::vector<DriveDetector::Drive>& list, const DriveDetector::Drive& d)
{
    for (const auto& x : list)
        if (sameDrive (x, d))
            return true;
    return false;
}

/** root is a whole-component prefix of path (or the path itself). */
bool isUnderRoot (const juce::String& path, const juce::String& root)
{
    // The character after the prefix must be '/': root "/Volumes/A" accepts "/Volumes/A" and
    // "/Volumes/A/x" but not "/Volumes/AB". A root that already ends in '/', such as "/", accepts
    // any path that starts with it.
    if (root.isEmpty() || ! path.startsWith (root))
        return false;
    if (path.length() == root.length() || root.endsWithChar ('/'))
        return true;
    return path[root.length()] == '/';
}

/** Read-only by its permission bits (the owner cannot write), also for a process that could
    write anyway. */
bool isReadOnlyFile (const juce::File& file)
{
    std::error_code ec;
    const auto status = std::filesystem::status (file.getFullPathName().toStdString(), ec);
    // A file whose status cannot be read, for example a missing one, counts as writable, so the
    // caller goes on to its probe-file test.
    if (ec)
        return false;
    // Only the owner's write bit is looked at; group and other bits are ignored.
    return (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

/** A digest of names, sizes, modification times and attributes of everything below root: any
    rename, resize, write or attribute change changes it. */
uint64_t treeDigest (const juce::File& root)
{
    uint64_t sum = 0, count = 0;
    // Symlinks are not followed, so a link into another tree does not pull that tree's changes
    // into the digest.
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories,
                                                                    juce::File::FollowSymlinks::no))
    {
        const auto& f = entry.getFile();
        uint64_t h = (uint64_t) f.getFullPathName().hashCode64();
        h ^= (uint64_t) entry.getFileSize() * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t) entry.getModificationTime().toMilliseconds() * 0xC2B2AE3D27D4EB4Full;
        // Bit 1 is read-only, bit 2 hidden and bit 4 directory, so a flag change alone still
        // changes the entry's hash.
        h ^= (entry.isReadOnly() ? 1u : 0u) | (entry.isHidden() ? 2u : 0u) | (entry.isDirectory() ? 4u : 0u);
        h *= 0xFF51AFD7ED558CCDull;
        // Entry hashes are summed, so the result does not depend on the order in which the
        // iterator returns entries.
        sum += h ^ (h >> 29);
        // Entries past the limit are never visited, so changes in that part of a very large tree
        // go unseen.
        if (++count >= (uint64_t) MAX_WATCHED_ENTRIES)
            break;
    }
    // The entry count is folded in as well, so the digest also reflects how many entries were
    // seen.
    return sum ^ (count * 0x165667B19E3779F9ull);
}

bool defaultQuitPrompt (const juce::String& title, const juce::String& text)
{
    auto ask = [&] (juce::MessageBoxIconType icon) {
        juce::AlertWindow window (title, text, icon);
        window.addButton (juce::translate ("OK"), 1, juce::KeyPress (juce::KeyPress::returnKey));
        window.addButton (juce::translate ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
        window.setAlwaysOnTop (true);
        // runModalLoop returns the id of the pressed button: OK is 1, Cancel or Escape is 0, so
        // only OK gives true.
        return window.runModalLoop() == 1;
    };
    // On the message thread the window can run its modal loop directly.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return ask (juce::MessageBoxIconType::NoIcon);
    // Any other thread: the standard question box, run on the message thread while this one
    // waits for the answer.
    std::function<bool()> standardBox = [&] { return ask (juce::MessageBoxIconType::QuestionIcon); };
    bool answer = false;
    // Only a void* reaches the message-thread function, so the prompt and the answer slot travel
    // as a pair of pointers. callFunctionOnMessageThread blocks until the function returns, which
    // keeps these stack variables alive for the whole call.
    std::pair<std::function<bool()>*, bool*> context (&standardBox, &answer);
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* c) -> void* {
            auto* a = static_cast<std::pair<std::function<bool()>*, bool*>*> (c);
            *a->second = (*a->first)();
            return nullptr;
        },
        &context);
    return answer;
}
}

// Needs a leading '/', rejects any backslash, and splits the rest on '/' to reject empty, "." and
// ".." components. For example "/a//b" and "/a/" each give an empty component and fail, and
// "/a/../b" fails on "..".
bool isPlainDevicePath (const juce::String& path)
{
    if (! path.startsWithChar ('/'))
        return false;
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == '\\')
            return false;
    juce::StringArray parts;
    parts.addTokens (path.substring (1), "/", {});
    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    // For "/" alone the remainder is empty and produces no components, so this length test is what
    // refuses it.
    return path.length() > 1;
}

// ---- construction ------------------------------------------------------------------------------

MediatorDevices::MediatorDevices (DatabaseMediator& m) : mediator (m), link (makeDeckMeshTransferLink (m)) {}

MediatorDevices::~MediatorDevices()
{
    shutdown();
}

void MediatorDevices::shutdown()
{
    // The updater is moved out under stateLock but destroyed after the lock is released, so its
    // thread is joined without stateLock held.
    std::unique_ptr<DBStatusUpdater> updater;
    {
        const juce::ScopedLock sl (stateLock);
        updater = std::move (statusUpdater);
        // A session marked disconnected is no longer treated as a live device.
        if (session != nullptr)
            session->connected = false;
    }
    // A transfer still waiting for the link ends now rather than at its time-out.
    mediator.notifyFileTransferResult ({}, false);
    updater.reset();
}

// The three hook setters store under stateLock; the readers take a copy under the lock and call
// that copy outside it.
void MediatorDevices::setQuitPrompt (std::function<bool (const juce::String&, const juce::String&)> prompt)
{
    const juce::ScopedLock sl (stateLock);
    quitPrompt = std::move (prompt);
}

void MediatorDevices::setBackgroundProcessQuery (std::function<bool (int32_t)> query)
{
    const juce::ScopedLock sl (stateLock);
    backgroundProcessQuery = std::move (query);
}

void MediatorDevices::setOlderPlayerLibraryBuilder (std::function<void (DeviceRecord&)> builder)
{
    const juce::ScopedLock sl (stateLock);
    olderPlayerLibraryBuilder = std::move (builder);
}

int32_t MediatorDevices::resolveHandleForChange (int32_t handle)
{
    const juce::ScopedLock sl (mediator.getDeviceLock());
    // A non-zero handle is returned as given, without checking that any device has it.
    if (handle != 0)
        return handle;
    // The mobile controller counts as a device. For example, two drive records plus a connected
    // mobile device give 3, and handle 0 is then refused.
    const int connected = mediator.getDeviceRecordList().size() + (mediator.getMobileController() != nullptr ? 1 : 0);
    if (connected > 1)
    {
        debugPrintf ("ERROR device handle(0) names no single device among %d; nothing is changed\n", connected);
        return 0;
    }
    return mediator.resolveDeviceHandle (0);
}

// ---- drives ------------------------------------------------------------------------------------

int MediatorDevices::getFileSystemType (const juce::String& path)
{
    auto* detector = mediator.getDriveDetector();
    if (detector == nullptr || path.isEmpty())
        return FS_OTHER;
    // The volume that holds the path: the drive with the longest root above it.
    juce::String root;
    // The longest matching root wins: with drives "/" and "/Volumes/USB", the path
    // "/Volumes/USB/x" resolves to "/Volumes/USB".
    for (const auto& d : detector->getDrives())
        if (isUnderRoot (path, d.root) && d.root.length() > root.length())
            root = d.root;
    // With no drive above the path, the path itself is asked for its volume.
    if (root.isEmpty())
        root = path;
    juce::String name, fileSystem;
    int64_t total = 0, free = 0;
    if (! detector->getVolumeSpace (root, name, fileSystem, total, free))
        return FS_OTHER;
    if (fileSystem == "FAT32")
        return FS_FAT32;
    if (fileSystem == "FAT")
        return FS_FAT;
    // Any name beginning with "HFS" counts as HFS; the FAT names must match exactly.
    if (fileSystem.startsWith ("HFS"))
        return FS_HFS;
    if (fileSystem == "FAT12")
        return FS_FAT12;
    return FS_OTHER;
}

int MediatorDevices::probeDrive (const DriveDetector::Drive& drive, DeviceRecord& record)
{
    // hidden is cleared first so that a refused record never keeps an old true value; every other
    // field is filled only on success.
    record.hidden = false;
    // Network drives are refused before the volume is queried at all.
    if (drive.network)
        return SCAN_NETWORK_DRIVE;
    auto* detector = mediator.getDriveDetector();
    juce::String volumeName, fileSystem;
    int64_t total = 0, free = 0;
    if (detector == nullptr || ! detector->getVolumeSpace (drive.root, volumeName, fileSystem, total, free))
        return SCAN_FILE_SYSTEM;
    const bool hfs = fileSystem.startsWith ("HFS");
    if (! (fileSystem == "FAT32" || fileSystem == "FAT" || fileSystem == "FAT12" || hfs))
        return SCAN_FILE_SYSTEM;
    // HFS drives get the dot-prefixed folder, the same choice prepareDeviceFolder and
    // deleteDeviceLibrary make from this flag.
    record.hidden = hfs;
    record.fileSystem = fileSystem;
    record.rootPath = drive.root;
    record.volumeName = volumeName;
    record.volumeId = drive.volumeId;
    return SCAN_REGISTERED;
}

int MediatorDevices::probeDeviceDrive (const juce::String& root, DeviceRecord& record)
{
    // A root the detector does not list is probed with only its root set, the other Drive fields
    // keeping their defaults.
    DriveDetector::Drive drive;
    drive.root = root;
    if (auto* detector = mediator.getDriveDetector())
        for (const auto& d : detector->getDrives())
            if (d.root == root)
            {
                drive = d;
                break;
            }
    return probeDrive (drive, record);
}

int MediatorDevices::prepareDeviceFolder (const juce::String& root, bool hidden)
{
    const juce::File folder (root + (hidden ? "/.VANTORM" : "/VANTORM") + "/tunevault");
    // createDirectory also succeeds when the folder already exists; isDirectory then rejects a
    // plain file that holds the folder's name.
    if (! folder.createDirectory() || ! folder.isDirectory())
        return SCAN_NOT_WRITABLE;
    const auto database = folder.getChildFile ("export.tdb");
    if (database.existsAsFile() && isReadOnlyFile (database))
        return SCAN_NOT_WRITABLE;
    // Existing probe names are skipped, so leftover files are never reused or deleted. The first
    // free name is created and removed again; if all 1000 names are taken, the folder counts as
    // not writable.
    for (int n = 0; n < MAX_PROBE_FILES; ++n)
    {
        const auto probe = folder.getChildFile ("write_access.tmp" + juce::String (n));
        if (probe.exists())
            continue;
        if (! probe.create() || ! probe.existsAsFile())
            return SCAN_NOT_WRITABLE;
        probe.deleteFile();
        return SCAN_REGISTERED;
    }
    return SCAN_NOT_WRITABLE;
}

bool MediatorDevices::deleteDeviceLibrary (const juce::String& root)
{
    if (root.isEmpty())
        return false;
    // The folder name follows the same HFS rule as registration, so this deletes the file that
    // prepareDeviceFolder's caller would open.
    const bool hfs = getFileSystemType (root) == FS_HFS;
    const juce::File database (root + (hfs ? "/.VANTORM" : "/VANTORM") + "/tunevault/export.tdb");
    const bool deleted = database.deleteFile();
    if (deleted)
    {
        // The drive was refused for this database; forget it so that the next scan probes it
        // again (the records of registered drives keep theirs).
        const juce::ScopedLock sl (mediator.getDeviceLock());
        bool registered = false;
        for (auto* r : mediator.getDeviceRecordList())
            registered = registered || r->rootPath == root;
        if (! registered)
        {
            // Dropping the drive from scannedDrives makes the next onDeviceChange see it as newly
            // added and probe it again.
            scannedDrives.erase (std::remove_if (scannedDrives.begin(), scannedDrives.end(),
                                                 [&] (const DriveDetector::Drive& d) { return d.root == root; }),
                                 scannedDrives.end());
            juce::StringArray roots;
            for (const auto& d : scannedDrives)
                roots.add (d.root);
            // The mediator's copy of the root list is rebuilt so that it matches scannedDrives.
            mediator.setScannedDrives (roots);
        }
    }
    return deleted;
}

juce::StringArray MediatorDevices::getDrivePaths()
{
    juce::StringArray roots;
    // The roots come from the mediator's getDeviceRecords, not from scannedDrives.
    mediator.getDeviceRecords (roots);
    return roots;
}

// ---- the scan ----------------------------------------------------------------------------------

void MediatorDevices::onDeviceChange()
{
    std::vector<DriveDetector::Drive> current;
    // Empty roots and repeated drives from the detector are skipped.
    if (auto* detector = mediator.getDriveDetector())
        for (auto& d : detector->getDrives())
            if (d.root.isNotEmpty() && ! containsDrive (current, d))
                current.push_back (std::move (d));

    std::vector<DriveDetector::Drive> previous;
    {
        // The lists are swapped under the device lock; the comparison afterwards works on local
        // copies, outside the lock.
        const juce::ScopedLock sl (mediator.getDeviceLock());
        previous = scannedDrives;
        scannedDrives = current;
        juce::StringArray roots;
        for (const auto& d : current)
            roots.add (d.root);
        mediator.setScannedDrives (roots);
    }

    // Example: previous {A, B} and current {B, C} give removed {A} and added {C}. A volume swapped
    // at the same root lands in both lists.
    std::vector<DriveDetector::Drive> removed, added;
    for (const auto& d : previous)
        if (! containsDrive (current, d))
            removed.push_back (d);
    for (const auto& d : current)
        if (! containsDrive (previous, d))
            added.push_back (d);

    // Removals run first so that freed record slots count before registerDrive checks MAX_DEVICES.
    if (! removed.empty())
        removeVanishedDrives (removed);
    for (const auto& d : added)
        registerDrive (d);
}

void MediatorDevices::removeVanishedDrives (const std::vector<DriveDetector::Drive>& removed)
{
    juce::Array<int32_t> handles;
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto& records = mediator.getDeviceRecordList();
        // Walking backwards lets removeDeviceRecord (i) shift only entries that were already
        // visited.
        for (int i = records.size(); --i >= 0;)
        {
            auto* r = records[i];
            bool gone = false;
            for (const auto& d : removed)
                gone = gone || (r->rootPath == d.root && r->volumeId == d.volumeId);
            if (! gone)
                continue;
            // Inserting at the front restores ascending record order, since the walk runs from the
            // end.
            handles.insert (0, r->handle);
            // The controller is released while the record still exists and the device lock is
            // held.
            r->controller.reset();
            mediator.removeDeviceRecord (i);
        }
    }
    // Listeners are told outside the device lock; source kind 2 marks a device list.
    for (const auto handle : handles)
    {
        mediator.dropListViewsOfSource (2, handle);
        mediator.notifyUi ({ notify::DEVICE_REMOVED, handle });
    }
    // When no record went, for example a refused drive was unplugged, the UI still gets a removal,
    // with handle 0.
    if (! handles.isEmpty())
        mediator.notifySyncListener (notify::DEVICE_REMOVED);
    else
        mediator.notifyUi ({ notify::DEVICE_REMOVED, 0 });
}

void MediatorDevices::registerDrive (const DriveDetector::Drive& drive)
{
    auto record = std::make_unique<DeviceRecord>();
    int code = probeDrive (drive, *record);
    int32_t handle = 0;
    bool cacheLoaded = false;
    std::shared_ptr<void> text;

    if (code == SCAN_REGISTERED)
    {
        // The device lock is held from the MAX_DEVICES check until the record is added, so the
        // count cannot change in between.
        const juce::ScopedLock sl (mediator.getDeviceLock());
        if (mediator.getDeviceRecordList().size() >= DatabaseMediator::MAX_DEVICES)
            code = SCAN_TOO_MANY;
        else
            code = prepareDeviceFolder (record->rootPath, record->hidden);

        if (code == SCAN_REGISTERED)
        {
            record->exportDatabasePath = record->getDeviceFolder() + "/export.tdb";
            record->state = DeviceRecord::FOUND;
            record->lastConvertedModel = -1;
            record->promptShown = false;
            // The controller is made with the handle the record is about to get, so that a
            // database that does not open uses up no handle.
            const int32_t expected = nextDeviceHandle;
            auto controller = std::make_unique<tunevaultDBController> (
                tunevaultDBController::MODE_DEVICE, record->getDeviceFolder(), record->getVantormFolder(), record->hidden,
                expected, mediator.getServices().controllerServices);
            // On failure the record's unique_ptr is dropped with it, and the drive root is sent as
            // the notification's payload.
            if (controller->isOpenFailed())
            {
                code = SCAN_OPEN_FAILED;
                text = makePayload<juce::String> (drive.root);
            }
            else if (auto* added = mediator.addDeviceRecord (std::move (record)))
            {
                if (added->handle != expected)
                {
                    // Someone else registered a device meanwhile: open it again with its handle.
                    controller.reset();
                    controller = std::make_unique<tunevaultDBController> (
                        tunevaultDBController::MODE_DEVICE, added->getDeviceFolder(), added->getVantormFolder(), added->hidden,
                        added->handle, mediator.getServices().controllerServices);
                }
                // The next registration expects the handle after the one just given out.
                nextDeviceHandle = added->handle + 1;
                added->controller = std::move (controller);
                handle = added->handle;
                // cacheLoaded tells the UI whether the controller already holds a track list.
                cacheLoaded = added->controller->getAllTracks() != nullptr;
            }
            else
                code = SCAN_TOO_MANY;
        }
    }

    // Every probed drive produces one notification: handle 0 together with the refusal code, or
    // the new handle with SCAN_REGISTERED.
    Notification n { notify::DEVICE_ADDED, handle, code, 0, cacheLoaded ? 1 : 0 };
    n.payload = std::move (text);
    mediator.notifyUi (std::move (n));
    mediator.notifySyncListener (notify::DEVICE_ADDED);
}

// ---- eject -------------------------------------------------------------------------------------

void MediatorDevices::prepareDeviceEject (int32_t deviceHandle)
{
    const int32_t handle = resolveHandleForChange (deviceHandle);
    if (handle == 0)
        return;
    // Listeners hear of the removal before the device lock is taken.
    mediator.notifyListeners ({ notify::DATA_CHANGED, notify::DEVICE_REMOVING, 2, handle });

    const juce::ScopedLock sl (mediator.getDeviceLock());
    auto* record = mediator.findDeviceRecord (handle);
    if (record == nullptr)
        return;

    // A copy of the timings keeps one set of values for the whole wait, even if setEjectTimings
    // runs meanwhile.
    const EjectTimings timings = ejectTimings;
    juce::File watched;
    uint64_t digest = 0;
    // The baseline digest is taken before the database closes, so the writes of closing and of the
    // builder count as changes to wait out.
    if (record->controller != nullptr && record->controller->getDriveRoot().isNotEmpty())
    {
        watched = juce::File (record->controller->getDriveRoot());
        if (watched.isDirectory())
            digest = treeDigest (watched);
        else
            watched = juce::File();
    }

    juce::String databasePath;
    // Only a FOUND or LOADED record is closed and marked ejecting; any other state goes straight
    // to the watch.
    if (record->state == DeviceRecord::FOUND || record->state == DeviceRecord::LOADED)
    {
        if (record->controller != nullptr)
            record->controller->closeDeviceStore();
        record->state = DeviceRecord::EJECTING;
        std::function<void (DeviceRecord&)> builder;
        {
            // stateLock is taken inside the device lock, following the lock order device lock
            // first.
            const juce::ScopedLock st (stateLock);
            builder = olderPlayerLibraryBuilder;
        }
        if (builder)
            builder (*record);
        databasePath = record->exportDatabasePath;
    }

    if (watched != juce::File())
    {
        const auto start = juce::Time::getMillisecondCounter();
        auto quietSince = start;
        // With the default 3000 ms quiet and 100 ms poll, each changed digest restarts the quiet
        // period; the loop ends after 3 s without a change, or after 60 s in total.
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            // The unsigned subtraction gives the right elapsed time even when the millisecond
            // counter wraps.
            if ((int) (now - quietSince) >= timings.quietMs)
                break;
            if ((int) (now - start) >= timings.maxWatchMs)
            {
                debugPrintf ("prepareDeviceEject: %s did not settle, going on\n", watched.getFullPathName().toRawUTF8());
                break;
            }
            juce::Thread::sleep (timings.pollMs);
            const auto fresh = treeDigest (watched);
            if (fresh != digest)
            {
                digest = fresh;
                quietSince = juce::Time::getMillisecondCounter();
            }
        }
    }

    // Waits until the database's modification time lies strictly in the past, by default at most
    // 30 × 100 ms = 3 s.
    if (databasePath.isNotEmpty())
        for (int i = 0; i < timings.settleTries; ++i)
        {
            if (juce::File (databasePath).getLastModificationTime() < juce::Time::getCurrentTime())
                break;
            juce::Thread::sleep (timings.settleStepMs);
        }
}

int MediatorDevices::ejectDevice (int32_t deviceHandle)
{
    const int32_t handle = resolveHandleForChange (deviceHandle);
    const juce::ScopedLock sl (mediator.getDeviceLock());
    // Handle 0, that is refused or ambiguous, skips the lookup and ends with -1.
    auto* record = handle != 0 ? mediator.findDeviceRecord (handle) : nullptr;
    auto* detector = mediator.getDriveDetector();
    if (record == nullptr)
        return -1;
    if (detector == nullptr || ! detector->eject (record->rootPath))
    {
        // Any failed eject puts the record back to LOADED, whatever state it was in before.
        record->state = DeviceRecord::LOADED;
        return -1;
    }
    // The posted device-change command rescans, and the scan removes the ejected drive's record.
    mediator.postCommand (std::make_unique<DBCommandDeviceChange> (mediator.getCommandCounter()));
    return 0;
}

// ---- quit, background processes, small queries -------------------------------------------------

bool MediatorDevices::isBackgroundProcessRunning (int32_t deviceHandle)
{
    std::function<bool (int32_t)> query;
    {
        const juce::ScopedLock sl (stateLock);
        query = backgroundProcessQuery;
    }
    // Without a query installed, no background process counts as running.
    return query && query (deviceHandle);
}

bool MediatorDevices::confirmQuitWhileWriting()
{
    if (! isBackgroundProcessRunning (0))
        return true;
    std::function<bool (const juce::String&, const juce::String&)> prompt;
    {
        const juce::ScopedLock sl (stateLock);
        prompt = quitPrompt;
    }
    const auto title = juce::translate ("Write to the device");
    const auto text = juce::translate ("Writing to the device. Do you want to stop writing and quit the application?");
    // An installed prompt replaces the built-in window.
    return prompt ? prompt (title, text) : defaultQuitPrompt (title, text);
}

void MediatorDevices::rebuildDevicePathIndex (int32_t deviceHandle)
{
    const juce::ScopedLock sl (mediator.getDeviceLock());
    // A handle with no controller does nothing.
    if (auto* controller = mediator.getDeviceController (deviceHandle))
        controller->rebuildHashIndex();
}

bool MediatorDevices::isRecordingHistory (int32_t listId)
{
    // 0 never matches, even when the library has no history list.
    return listId != 0 && listId == mediator.getLibraryController().getLinkHistoryId();
}

// ---- status updater ----------------------------------------------------------------------------

MediatorDevices::DBStatusUpdater::DBStatusUpdater (MediatorDevices& o) : juce::Thread ("DB Status Updater"), owner (o) {}

MediatorDevices::DBStatusUpdater::~DBStatusUpdater()
{
    // notify wakes the thread from wait (-1) so that it sees the exit flag; the object must
    // outlive its thread, hence the unbounded second wait.
    signalThreadShouldExit();
    notify();
    if (! waitForThreadToExit (STOP_WAIT_MS))
    {
        debugPrintf ("DB Status Updater did not stop within %d ms, still waiting\n", STOP_WAIT_MS);
        waitForThreadToExit (-1);
    }
}

void MediatorDevices::DBStatusUpdater::postRequest (Request request)
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.push_back (std::move (request));
    }
    // notify runs after queueLock is released; a notify sent while the thread is busy stays
    // pending, so the next wait returns at once and no request is left behind.
    notify();
}

void MediatorDevices::DBStatusUpdater::run()
{
    while (! threadShouldExit())
    {
        // Sleeps until postRequest or the destructor calls notify.
        wait (-1);
        if (threadShouldExit())
            break;
        std::vector<Request> batch;
        {
            const juce::ScopedLock sl (queueLock);
            // The swap takes the whole queue and leaves it empty, so new requests can queue while
            // this batch runs.
            batch.swap (queue);
        }
        for (const auto& r : batch)
        {
            // On exit the rest of the batch is dropped unprocessed.
            if (threadShouldExit())
                break;
            owner.processStatusRequest (r.sourceKind, r.deviceHandle, r.contentId, r.analysisPath);
        }
    }
}

int MediatorDevices::requestTrackStatusUpdate (int32_t sourceKind, int32_t deviceHandle, int32_t contentId,
                                               const juce::String& filePath, const juce::String& analysisPath)
{
    const juce::ScopedLock sl (stateLock);
    // The thread is created and started under stateLock, so concurrent first calls start only one
    // updater.
    if (statusUpdater == nullptr)
    {
        statusUpdater = std::make_unique<DBStatusUpdater> (*this);
        statusUpdater->startThread (platform::threadPriority (STATUS_UPDATER_PRIORITY));
    }
    // filePath is stored in the request, but run passes only the analysis path on to
    // processStatusRequest.
    statusUpdater->postRequest ({ sourceKind, deviceHandle, contentId, filePath, analysisPath });
    return 0;
}

int MediatorDevices::processStatusRequest (int32_t sourceKind, int32_t deviceHandle, int32_t contentId,
                                           const juce::String& analysisPath)
{
    // Only source kind 2, a device, is handled.
    if (sourceKind != 2)
        return -1;
    // Reading the cues writes them into the device database.
    const int32_t handle = resolveHandleForChange (deviceHandle);
    if (handle == 0)
        return -1;
    const juce::ScopedLock sl (mediator.getDeviceLock());
    auto* controller = mediator.getDeviceController (handle);
    if (controller == nullptr)
        return -1;
    // For the mobile device the root prefix is stripped so the path becomes device-relative, and
    // the file is fetched into the mirror before its cues are read.
    if (handle == DatabaseMediator::MOBILE_DEVICE_HANDLE)
    {
        auto devicePath = analysisPath;
        const auto& root = controller->getDriveRoot();
        if (isUnderRoot (devicePath, root))
            devicePath = devicePath.substring (root.length());
        fetchMobileFile (devicePath);
    }
    const uint32_t status = controller->importCuesFromAnalysisFile (contentId);
    // Bit 0 of the returned status marks changed cues; only then are listeners told, with the
    // handle as a string payload.
    if ((status & 1u) != 0)
        mediator.notifyTracksChanged (contentId, status, sourceKind, std::make_shared<juce::String> (juce::String (handle)));
    return 0;
}
}
