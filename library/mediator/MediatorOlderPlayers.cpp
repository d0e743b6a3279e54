/*
 * Builds the library that older players read on a FAT device, and reads an edited one back into
 * the mediator. The devices group calls createDeviceLibrary through a hook when a drive is
 * removed. It checks each track, asks the user, then runs a DbConvWorkerThread modally; runDbhConv
 * writes any large artwork and polls the converter's conversion until it is done, failed or
 * cancelled. syncDeviceLibrary and readOlderPlayerLibrary run a DbSyncWorkerThread the same way,
 * with runDbhSync polling the converter's sync object. The converter and prompts are guarded by
 * stateLock, and device records by the mediator's device lock, which is re-entered freely because
 * a juce::CriticalSection is recursive.
 */
#include "library/mediator/MediatorOlderPlayers.h"

#include "app/core/ApplicationSettings.h"
#include "app/core/Logging.h"
#include "library/client/DeviceDatabase.h"
#include "library/mediator/MediatorDevices.h"
#include "library/mediator/MediatorOlderPlayersWorkers.h"

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>

namespace db
{
namespace
{
// Sleep between two polls of a running conversion or sync, in milliseconds.
constexpr int POLL_MS = 100;
// Value of the "language" setting for which a failed read-back is reported in a fixed Japanese
// text instead of the translated one.
constexpr int JAPANESE = 17;
// How often a thread waiting for an answer from the message thread checks whether it has been
// asked to end.
constexpr int ANSWER_POLL_MS = 50;

// False when no MessageManager exists yet, so callers never create one just by asking.
bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

/** Runs a question on the message thread. From another thread the caller waits for the answer
    and gives up with false when its own thread is asked to end, so a stop never waits on a box
    nobody answers; the message thread may itself be waiting for the device lock this caller
    holds, which is why nothing here blocks it. */
bool askOnMessageThread (std::function<bool()> ask)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return false;
    if (mm->isThisTheMessageThread())
        return ask();
    // Shared between the caller and the posted call: the caller may give up and return before the
    // call runs, and the lambda's own copy keeps the event and the answer alive until it has
    // written them.
    struct Answer
    {
        juce::WaitableEvent done;
        std::atomic<bool> ok { false };
    };
    auto answer = std::make_shared<Answer>();
    juce::MessageManager::callAsync ([answer, ask] {
        answer->ok = ask();
        answer->done.signal();
    });
    // Waits in short slices rather than forever, so a thread being stopped returns false instead
    // of hanging on a box that is never answered.
    while (! answer->done.wait (ANSWER_POLL_MS))
        if (juce::Thread::currentThreadShouldExit())
            return false;
    return answer->ok.load();
}


// OK/Cancel box shown on the message thread; with no callback the box is modal and true means OK.
bool defaultAskOkCancel (const juce::String& title, const juce::String& text)
{
    return askOnMessageThread ([title, text] {
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, title, text, TRANS ("OK"),
                                                   TRANS ("Cancel"), nullptr, nullptr);
    });
}

bool defaultAskQuit (const juce::String& text)
{
    // Without a message loop nobody can answer; the quit is not held up by a library that
    // will simply be built at the next removal.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return true;
    // Off the message thread this delegates to the OK/Cancel box with an empty title; that box has
    // no always-on-top flag.
    if (! onMessageThread())
        return defaultAskOkCancel ({}, text);
    // On the message thread a window is built and kept on top, so it is not hidden behind the
    // closing main window. The first button (OK) returns 1, so true means go on with the quit.
    std::unique_ptr<juce::AlertWindow> window (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
        {}, text, TRANS ("OK"), TRANS ("Cancel"), {}, juce::MessageBoxIconType::NoIcon, 2, nullptr));
    window->setAlwaysOnTop (true);
    return window->runModalLoop() == 1;
}

// True only for an absolute path naming an existing file; a directory or a relative path gives
// false.
bool isAbsoluteFile (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

/** The extension of the path's file name with its dot, lower case; empty when it has none. */
juce::String extensionOf (const juce::String& path)
{
    // Only the part after the last '/' is looked at, so "/Music/a.b/Track.MP3" gives ".mp3" and
    // "/Music/a.b/README" gives an empty string; backslashes are not split on.
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    return name.containsChar ('.') ? name.fromLastOccurrenceOf (".", true, false).toLowerCase() : juce::String();
}

bool isOneOf (int32_t value, std::initializer_list<int32_t> values)
{
    for (auto v : values)
        if (v == value)
            return true;
    return false;
}

/** A bit rate of 0 is unknown and passes. */
bool bitRateWithin (int32_t kbps, int32_t low, int32_t high)
{
    return kbps == 0 || (kbps >= low && kbps <= high);
}

/** Whether the path lies below root, compared by whole components. */
bool isBelow (const juce::String& path, const juce::String& root)
{
    // The root gets a trailing '/' first, so with root "/Volumes/USB" the path "/Volumes/USB2/x"
    // is not below it, nor is the root itself. An empty root never matches.
    return root.isNotEmpty() && path.startsWith (root.endsWithChar ('/') ? root : root + "/");
}
}

// ---- construction and plug-ins -----------------------------------------------------------------

MediatorOlderPlayers::MediatorOlderPlayers (DatabaseMediator& m)
    : mediator (m), converter (makeUnavailableOlderPlayersConverter (m))
{
    // The removal of a drive builds its library; the devices group asks us through this hook.
    mediator.devicesGroup().setOlderPlayerLibraryBuilder ([this] (DeviceRecord& record) { createDeviceLibrary (record); });
}

// Clears the hook so the devices group cannot call into this object once it is gone.
MediatorOlderPlayers::~MediatorOlderPlayers()
{
    mediator.devicesGroup().setOlderPlayerLibraryBuilder ({});
}

void MediatorOlderPlayers::setConverter (std::unique_ptr<MediatorOlderPlayersConverter> c)
{
    // A null converter falls back to the unavailable one, so converter is never null and the
    // callers of getConverter use it without a check.
    std::shared_ptr<MediatorOlderPlayersConverter> fresh (c.release());
    if (fresh == nullptr)
        fresh = makeUnavailableOlderPlayersConverter (mediator);
    // The old converter lives on while any caller still holds the shared pointer getConverter
    // returned, so a swap during a conversion does not free the object in use.
    const juce::ScopedLock sl (stateLock);
    converter = std::move (fresh);
}

std::shared_ptr<MediatorOlderPlayersConverter> MediatorOlderPlayers::getConverter() const
{
    const juce::ScopedLock sl (stateLock);
    return converter;
}

void MediatorOlderPlayers::setPrompts (Prompts p)
{
    const juce::ScopedLock sl (stateLock);
    prompts = std::move (p);
}

MediatorOlderPlayers::Prompts MediatorOlderPlayers::getPrompts() const
{
    // The stored prompts are copied under the lock, and any missing one is filled with its default
    // outside it, so the result always has all four callables.
    Prompts p;
    {
        const juce::ScopedLock sl (stateLock);
        p = prompts;
    }
    if (! p.showMessage)
        p.showMessage = DatabaseMediator::showMessageFromAnyThread;
    if (! p.askOkCancel)
        p.askOkCancel = defaultAskOkCancel;
    if (! p.askQuit)
        p.askQuit = defaultAskQuit;
    if (! p.runWorkerWindow)
        p.runWorkerWindow = runOlderPlayersWorkerWindow;
    return p;
}

// ---- rules -------------------------------------------------------------------------------------

int32_t MediatorOlderPlayers::conversionModel()
{
    // A setting of 1 gives model 0, 2 gives model 1, and anything else gives -1, which means no
    // library is built.
    const int setting = ApplicationSettings::getInstance()->getIntValue ("dbConversionDevice", 0);
    return setting == 1 || setting == 2 ? setting - 1 : -1;
}

bool MediatorOlderPlayers::deviceQualifies (const DeviceRecord& record)
{
    // Only FAT or FAT32 drives whose export database exists as a file at an absolute path take
    // part.
    return (record.fileSystem == "FAT" || record.fileSystem == "FAT32") && isAbsoluteFile (record.exportDatabasePath);
}

bool MediatorOlderPlayers::isSupportedTrack (const RowDataTrack& row, int32_t model)
{
    const auto ext = extensionOf (row.filePath);
    // MP3 rules hold for both models. A bit depth of 0 passes; e.g. 22050 Hz at 192 kbps fails,
    // because the low-rate group stops at 160 kbps and 22050 is not in the high-rate group, while
    // 44100 Hz at 320 kbps passes.
    if (ext == ".mp3")
        return (row.bitDepth == 0 || row.bitDepth == 16)
               && ((bitRateWithin (row.bitrate, 32, 160) && isOneOf (row.sampleRate, { 16000, 22050, 24000 }))
                   || (bitRateWithin (row.bitrate, 32, 320) && isOneOf (row.sampleRate, { 32000, 44100, 48000 })));
    // For model 0 every other file must be a 16-bit WAV; for any other model MP4/M4A must meet the
    // limits below, and other extensions pass.
    if (model == 0)
        return ext == ".wav" && row.bitDepth == 16;
    if (ext == ".mp4" || ext == ".m4a")
        return row.bitDepth == 16 && bitRateWithin (row.bitrate, 16, 320) && isOneOf (row.sampleRate, { 32000, 44100, 48000 });
    return true;
}

juce::String MediatorOlderPlayers::failureText (int32_t errorKind, int32_t model)
{
    // Model 0 has the higher count limits. The error kind comes from the worker's failure code,
    // and an unknown code gives an empty text so only the general failure message is shown.
    const bool first = model == 0;
    switch (errorKind)
    {
        case 5: return TRANS ("Failed to write to USB device");
        case 4: return first ? TRANS ("Artists are limited up to 16000") : TRANS ("Artists are limited up to 10000");
        case 3: return first ? TRANS ("Albums are limited up to 16000") : TRANS ("Albums are limited up to 10000");
        case 1: return first ? TRANS ("Tracks are limited up to 20000") : TRANS ("Tracks are limited up to 10000");
        case 2: return TRANS ("Unsupported track(s) are found in playlist(s)");
        default: return {};
    }
}

juce::String MediatorOlderPlayers::largeArtworkPath (const juce::String& artworkPath)
{
    // The large picture sits beside the original with "_l.jpg" in place of the extension, e.g.
    // "/Volumes/USB/ART/a1.png" becomes "/Volumes/USB/ART/a1_l.jpg"; a name with no dot just gets
    // "_l.jpg" appended.
    const auto folder = artworkPath.upToLastOccurrenceOf ("/", true, false);
    const auto name = artworkPath.fromLastOccurrenceOf ("/", false, false);
    const auto stem = name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
    return folder + stem + "_l.jpg";
}

juce::String MediatorOlderPlayers::deviceArtworkFile (const DeviceRecord& record, const RowDataTrack& row)
{
    if (row.artworkPath.isEmpty())
        return {};
    // The cache holds device paths with the drive root in front, or relative to it when the row
    // was written since the load.
    auto path = row.artworkPath.replaceCharacter ('\\', '/');
    // With root "/Volumes/USB", a cached "\ART\a.jpg" becomes "/ART/a.jpg" and then
    // "/Volumes/USB/ART/a.jpg".
    if (! isBelow (path, record.rootPath))
        path = record.rootPath + (path.startsWithChar ('/') ? "" : "/") + path;
    // Anything that fails isPlainDevicePath or still lies outside the root after joining gives an
    // empty path.
    if (! isPlainDevicePath (path) || ! isBelow (path, record.rootPath))
        return {};
    return path;
}

bool MediatorOlderPlayers::findCollectionTrack (const RowDataTrack& deviceRow, RowDataTrack& libraryRow)
{
    // A device track exported by another collection carries that collection's ids, which may
    // well name an unrelated track here.
    const int32_t libraryId = mediator.getLibraryDatabaseId();
    // The device row must carry a positive content id, the library id must be nonzero, and both
    // database ids must match before the collection is asked for a copy.
    if (deviceRow.masterContentId <= 0 || libraryId == 0 || deviceRow.masterDatabaseId != libraryId)
        return false;
    return mediator.getLibraryController().getTrackCopy (deviceRow.masterContentId, libraryRow);
}

juce::String MediatorOlderPlayers::largeArtworkSource (const DeviceRecord& record, const RowDataTrack& deviceRow,
                                                       juce::String& largeTarget, bool& notInCollection)
{
    // Outputs are set before any early return: notInCollection is always set, and largeTarget is
    // set whenever the device picture exists and its large form does not, even if no source is
    // found. createDeviceLibrary reads a set target with an empty source as a missing image.
    largeTarget = {};
    RowDataTrack libraryRow;
    notInCollection = ! findCollectionTrack (deviceRow, libraryRow);
    const auto artwork = deviceArtworkFile (record, deviceRow);
    if (artwork.isEmpty() || ! juce::File (artwork).existsAsFile())
        return {};
    const auto large = largeArtworkPath (artwork);
    if (juce::File (large).exists())
        return {};
    largeTarget = large;
    if (notInCollection)
        return {};
    // The source is the collection's picture of the same track, used only when it is an existing
    // file at an absolute path.
    const auto source = libraryRow.artworkPath.replaceCharacter ('\\', '/');
    return isAbsoluteFile (source) ? source : juce::String();
}

// ---- checks ------------------------------------------------------------------------------------

bool MediatorOlderPlayers::checkOlderPlayerLibrary (DeviceRecord& record, bool prompt)
{
    const juce::ScopedLock sl (mediator.getDeviceLock());
    const int32_t model = conversionModel();
    bool needed = false;
    if (model >= 0 && deviceQualifies (record))
    {
        // An edited collection copy always needs a new library; the last converted model is reset
        // to -1 so a later successful check of the files cannot mask it.
        if (record.controller != nullptr && record.controller->isChanged())
        {
            record.lastConvertedModel = -1;
            needed = true;
        }
        else
            needed = getConverter()->CheckDbhFiles (record.exportDatabasePath, model) && record.lastConvertedModel != model;
    }
    if (needed && prompt)
    {
        // The hint is shown once per record, but the list-tree refresh below is sent on every
        // prompted check that finds work.
        if (! record.promptShown)
        {
            record.promptShown = true;
            getPrompts().showMessage (TRANS ("Content(s) in USB device was updated"),
                                      TRANS ("To create a library,\nclick on the icon for \"Remove USB device\"\n"
                                             "shown on \"Devices\" pane of browser panel"));
        }
        // Command 1 with change 15, value 2 and the device handle as data, in the order of the
        // Notification constructor.
        mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, 2, record.handle, 0 });
    }
    return needed;
}

bool MediatorOlderPlayers::checkDeviceLibraryUpdate (int32_t deviceHandle, bool prompt)
{
    const juce::ScopedLock sl (mediator.getDeviceLock());
    auto* record = mediator.findDeviceRecord (deviceHandle);
    return record != nullptr && checkOlderPlayerLibrary (*record, prompt);
}

bool MediatorOlderPlayers::confirmLibraryCreationOnQuit()
{
    const juce::ScopedLock sl (mediator.getDeviceLock());
    // Only the first device that needs a library is asked about; true tells the caller to hold the
    // quit because the user chose Cancel, and false means no device needs one or the user agreed.
    for (auto* record : mediator.getDeviceRecordList())
        if (checkOlderPlayerLibrary (*record, false))
            return ! getPrompts().askQuit (TRANS ("tunevault will be closed before creating a library.\n"
                                                  "Are you sure to close tunevault?"));
    return false;
}

bool MediatorOlderPlayers::hasEditedOlderPlayerLibrary (DeviceRecord& record)
{
    const juce::ScopedLock sl (mediator.getDeviceLock());
    return deviceQualifies (record) && getConverter()->CheckEditedDbh (record.exportDatabasePath);
}

// ---- conversion --------------------------------------------------------------------------------

void MediatorOlderPlayers::createDeviceLibrary (DeviceRecord& record)
{
    const juce::ScopedLock sl (mediator.getDeviceLock());
    // Runs only while the device is being ejected and only when a library is actually needed.
    if (record.state != DeviceRecord::EJECTING || ! checkOlderPlayerLibrary (record, false))
        return;
    auto* controller = record.controller.get();
    // Tracks are loaded here if the controller has none yet; a failed load is only logged and the
    // scan below then sees no tracks.
    if (controller != nullptr && controller->getAllTracks() == nullptr)
    {
        bool analysed = false;
        if (controller->loadDatabaseLibrary (analysed, false, nullptr) != 0)
            mediator.logAnalysis ("createDeviceLibrary: the tracks of " + record.rootPath + " could not be read");
    }

    const int32_t model = conversionModel();
    // 320x320 artwork is made only for model 1 and only when the setting asks for it.
    const bool with320 = model == 1 && ApplicationSettings::getInstance()->getBoolValue ("create320x320Artwork", false);

    bool unsupported = false, missingImage = false;
    if (auto* tracks = controller != nullptr ? controller->getAllTracks() : nullptr)
        for (auto* row : *tracks)
        {
            if (! unsupported && ! isSupportedTrack (*row, model))
                unsupported = true;
            if (with320 && ! missingImage)
            {
                juce::String target;
                bool notInCollection = false;
                const auto source = largeArtworkSource (record, *row, target, notInCollection);
                missingImage = notInCollection || (target.isNotEmpty() && source.isEmpty());
            }
            // The scan stops once both flags are settled: once a track is unsupported and large
            // artwork is off or an image is already missing.
            if (unsupported && (! with320 || missingImage))
                break;
        }

    const auto title = TRANS ("Create library");
    const auto prompt = getPrompts();
    // Cancelling here drops the whole creation; a missing image only informs and the creation goes
    // on.
    if (unsupported
        && ! prompt.askOkCancel (title, TRANS ("Unsupported track(s) were found in the USB device.\n"
                                               "tunevault will create library that excludes them.\n"
                                               "Are you sure you want to continue?")))
        return;
    if (missingImage)
        prompt.showMessage (title, TRANS ("There are tracks which are not included in Collection Pane.\n"
                                          "tunevault can not create an image in 320x320 pixels size for such tracks."));

    // The worker runs modally while the device lock is still held, which is why askOnMessageThread
    // never blocks the message thread.
    DbConvWorkerThread worker (*this, record, model, with320);
    worker.runModal();
    if (worker.succeeded())
    {
        // Clearing the changed flag and recording the model makes the next check return false
        // until the collection or the model changes again.
        if (controller != nullptr)
            controller->clearChangedFlag();
        record.lastConvertedModel = model;
        mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, 2, record.handle, 0 });
        return;
    }
    // A cancelled run ends silently; a failure shows a specific text when there is one, then the
    // general message.
    if (worker.isCancelled())
        return;
    const auto specific = failureText (worker.failureCode(), model);
    mediator.logAnalysis ("createDeviceLibrary: the library of " + record.rootPath + " failed, kind "
                          + juce::String (worker.failureCode()));
    if (specific.isNotEmpty())
        prompt.showMessage (title, specific);
    prompt.showMessage (title, TRANS ("Failed to create the library\nPlease disconnect the USB device"));
}

void MediatorOlderPlayers::releaseDeviceDatabase (const juce::String& exportDatabasePath)
{
    // Nothing happens when the global critical section cannot be entered; otherwise the device
    // database at the path is opened and closed inside it.
    if (dsqlGlobalCriticalSctionOn() != 0)
        return;
    dsqlOpenDeviceDB (exportDatabasePath);
    dsqlCloseDeviceDB (exportDatabasePath);
    dsqlGlobalCriticalSctionOff();
}

bool MediatorOlderPlayers::writeLargeArtwork (const juce::File& source, const juce::File& target)
{
    // True means nothing to do or skipped, not written: the large file already exists, the source
    // is missing or not a .jpg, free space is low, or the picture cannot be read. Only write
    // failures give false.
    if (target.exists() || ! source.existsAsFile() || ! source.getFileName().endsWithIgnoreCase (".jpg"))
        return true;
    const auto& freeSpace = mediator.getServices().controllerServices.freeSpace;
    const int64_t free = freeSpace ? freeSpace (target) : target.getBytesFreeOnVolume();
    // A negative free-space figure does not block the write.
    if (free >= 0 && free < MIN_FREE_BYTES_FOR_ARTWORK)
        return true;

    auto image = juce::ImageFileFormat::loadFrom (source);
    if (! image.isValid())
    {
        mediator.logAnalysis ("runDbhConv: " + source.getFullPathName() + " is no readable picture");
        return true;
    }
    // A picture of any other size is centred on a black square of its longer side and then scaled;
    // e.g. 600x400 is drawn at (0, 100) on a 600x600 square. A picture already of the right size
    // is only re-encoded.
    if (image.getWidth() != LARGE_ARTWORK_SIDE || image.getHeight() != LARGE_ARTWORK_SIDE)
    {
        const int side = juce::jmax (image.getWidth(), image.getHeight());
        juce::Image square (juce::Image::RGB, side, side, true);
        {
            juce::Graphics g (square);
            g.fillAll (juce::Colours::black);
            g.drawImageAt (image, (side - image.getWidth()) / 2, (side - image.getHeight()) / 2);
        }
        image = square.rescaled (LARGE_ARTWORK_SIDE, LARGE_ARTWORK_SIDE, juce::Graphics::highResamplingQuality);
    }

    if (! target.getParentDirectory().createDirectory())
        return false;
    // Written beside the target and moved over it, so a failed write never leaves a broken file
    // that the next conversion would take for a finished one.
    juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return false;
        juce::JPEGImageFormat jpeg;
        if (! jpeg.writeImageToStream (image, out))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

bool MediatorOlderPlayers::runDbhConv (DbConvWorkerThread& worker, DeviceRecord& record, int32_t model, bool with320)
{
    bool result = true;
    if (with320 && ! worker.isCancelled())
    {
        // Keyed by the collection's picture: tracks that share one get a single large image,
        // written where the last of them wants it.
        std::map<juce::String, juce::String> pairs;
        // Each collection picture ends up with one target; a later track with the same source
        // replaces the earlier one's target.
        if (auto* tracks = record.controller != nullptr ? record.controller->getAllTracks() : nullptr)
            for (auto* row : *tracks)
            {
                if (worker.isCancelled())
                    break;
                juce::String target;
                bool notInCollection = false;
                const auto source = largeArtworkSource (record, *row, target, notInCollection);
                if (source.isNotEmpty() && target.isNotEmpty())
                    pairs[source] = target;
            }
        // Progress of this phase counts distinct pictures, not tracks.
        worker.setOwnTotal ((int32_t) pairs.size());
        int32_t done = 0;
        for (const auto& [source, target] : pairs)
        {
            if (worker.isCancelled())
                break;
            if (! writeLargeArtwork (juce::File (source), juce::File (target)))
            {
                mediator.logAnalysis ("runDbhConv: " + target + " could not be written");
                result = false;
            }
            worker.setOwnDone (++done);
        }
    }

    // Any artwork write failure skips the conversion and reports false.
    if (worker.isCancelled() || ! result)
        return result;

    const auto path = record.exportDatabasePath;
    // Holding the shared pointer keeps this converter alive through the run even if setConverter
    // replaces it meanwhile.
    auto library = getConverter();
    releaseDeviceDatabase (path);
    if (auto* conversion = library->GetDbhConv (worker, model))
    {
        if (conversion->start (path))
        {
            // Polls until the conversion stops, the worker reports a failure, is cancelled or
            // asked to exit, or reports the converter done. The conversion is always stopped and
            // deleted afterwards.
            while (conversion->isRunning())
            {
                juce::Thread::sleep (POLL_MS);
                if (worker.hasFailures())
                    break;
                if (worker.isCancelled() || worker.threadShouldExit() || worker.isConverterDone())
                    break;
            }
            conversion->stop();
            // A failure reported just before the thread ended counts as well.
            if (worker.hasFailures())
                result = false;
        }
        else
            result = false;
        library->DeleteDbhConv (conversion);
    }
    else
        result = false;
    // The device database is released again after the converter, whether the conversion succeeded
    // or not.
    releaseDeviceDatabase (path);
    return result;
}

// ---- read-back ---------------------------------------------------------------------------------

bool MediatorOlderPlayers::syncDeviceLibrary (int32_t deviceHandle)
{
    const juce::ScopedLock sl (mediator.getDeviceLock());
    auto* record = mediator.findDeviceRecord (deviceHandle);
    // True means a read-back was run, not that it succeeded; failures are reported by
    // readOlderPlayerLibrary itself.
    if (record == nullptr || ! hasEditedOlderPlayerLibrary (*record))
        return false;
    readOlderPlayerLibrary (*record);
    return true;
}

void MediatorOlderPlayers::readOlderPlayerLibrary (DeviceRecord& record)
{
    const juce::ScopedLock sl (mediator.getDeviceLock());
    // Read-back runs only for a found or loaded device whose library was edited on the player.
    if ((record.state != DeviceRecord::FOUND && record.state != DeviceRecord::LOADED) || ! hasEditedOlderPlayerLibrary (record))
        return;
    DbSyncWorkerThread worker (*this, record);
    worker.runModal();
    // A cancelled read-back is treated like a success and shows nothing.
    if (worker.succeeded() || worker.isCancelled())
        return;
    mediator.logAnalysis ("readOlderPlayerLibrary: the read-back of " + record.rootPath + " failed");
    const bool japanese = ApplicationSettings::getInstance()->getIntValue ("language", 0) == JAPANESE;
    getPrompts().showMessage ({}, japanese ? juce::String (juce::CharPointer_UTF8 ("ライブラリの読み込みに失敗しました。"))
                                           : TRANS ("Failed to read the library."));
}

bool MediatorOlderPlayers::runDbhSync (DbSyncWorkerThread& worker, DeviceRecord& record)
{
    // Cancelled before starting counts as success.
    if (worker.isCancelled())
        return true;
    const auto path = record.exportDatabasePath;
    auto library = getConverter();
    releaseDeviceDatabase (path);
    auto* sync = library->GetDbhSync (worker);
    // With no sync object the run fails after only the first release of the device database.
    if (sync == nullptr)
        return false;
    bool result = true;
    if (sync->start (path))
    {
        // Same polling as the conversion: it stops on failure, cancel, thread exit or the worker's
        // done flag, and a failure seen after stopping still makes the result false.
        while (sync->isRunning())
        {
            juce::Thread::sleep (POLL_MS);
            if (worker.hasFailed())
                break;
            if (worker.isCancelled() || worker.threadShouldExit() || worker.isDone())
                break;
        }
        sync->stop();
        if (worker.hasFailed())
            result = false;
    }
    else
        result = false;
    library->DeleteDbhSync (sync);
    releaseDeviceDatabase (path);
    return result;
}
}
