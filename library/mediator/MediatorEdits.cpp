/*
 * Edits library and device tracks. It writes changed fields through the library or device
 * controller, rereads tags and artwork from audio files, sets public flags, copies extended
 * analysis files to devices, and builds the record a deck loads. Multi-row work is wrapped in a
 * TrackModifyJob and handed to runJob. On the message thread with progress windows enabled, runJob
 * runs it on a TrackModifyManager thread behind a cancellable progress window; otherwise it runs
 * inline. Workers take an optional job pointer to poll for cancellation and report progress.
 * Device controllers are only touched under the mediator's device lock, mostly through
 * withController, and finished edits call announceSource so list views and the UI refresh.
 */
#include "library/mediator/MediatorEdits.h"

#include "analysis/files/DeviceAnalysisFiles.h"
#include "analysis/tags/EditableMetadataManager.h"
#include "app/core/ApplicationSettings.h"
#include "platform/ThreadPriority.h"
#include "library/mediator/MediatorAnalysis.h"
#include "library/mediator/MediatorDevices.h"
#include "library/mediator/MediatorExport.h"
#include "library/mediator/MediatorExportProgressWindow.h"
#include "library/mediator/MediatorImport.h"
#include "library/mediator/MediatorImportedLibrary.h"
#include "library/mediator/MediatorLists.h"
#include "library/mediator/MediatorQueries.h"
#include "library/mediator/MediatorTrackExport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>

namespace db
{
namespace
{
// Passed to ThreadWithProgressWindow as the time it waits for the worker thread to stop after
// Cancel is pressed.
constexpr int CANCEL_TIMEOUT_MS = 10000;
// TrackModifyJob::run keeps a shown window up at least this long for jobs with fewer than
// SHORT_JOB_ROWS rows.
constexpr int MINIMUM_WINDOW_MS = 500;
constexpr int SHORT_JOB_ROWS = 100;
// Image kind passed to addImage and deleteImage for a track's own artwork.
constexpr int32_t IMAGE_KIND_TRACK = 1;
// Cached device cues of this kind survive loadDeviceTrackAnalysis; every other cached cue is
// replaced by the file's cues.
constexpr int32_t CUE_KIND_KEPT_APART = 101;
// Bits of a device row's status word. loadDeviceTrackAnalysis sets STATUS_CUES_CACHED once the
// file's cues are in the controller, so later loads take the cached branch.
constexpr uint32_t STATUS_HAS_CUES = 0x01;
constexpr uint32_t STATUS_CUES_CACHED = 0x40;
// Bits of analysedByte: the first two are set together after library artwork is exported, and
// ANALYSED_EXTENDED is set on a device row after its extended file is copied.
constexpr uint8_t ANALYSED_ARTWORK_LOOKED_UP = 0x08;
constexpr uint8_t ANALYSED_SMALL_ARTWORK = 0x40;
constexpr uint8_t ANALYSED_EXTENDED = 0x20;

// True only for a nonempty absolute path with no embedded NUL. It guards the tag writes and file
// reads below.
bool isAbsolutePath (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && ! path.containsChar (0);
}

/** The analysis file path up to its last "." + ".EXT"; empty without an extension. */
juce::String extPathOf (const juce::String& datPath)
{
    // Example: "/m/t/a.DAT" gives "/m/t/a.EXT", and a path with no dot gives an empty string,
    // which callers reject.
    if (! datPath.containsChar ('.'))
        return {};
    return datPath.upToLastOccurrenceOf (".", false, false) + ".EXT";
}

// True when bit 0x01 is set and bit 0x20 clear. analyzeTracks keeps device rows for which this
// holds, and updateDeviceExtendedAnalysis skips library rows for which it holds.
bool isAnalysedWithoutExtended (uint32_t word) noexcept
{
    return (word & 0x01) != 0 && (word & 0x20) == 0;
}
}

// ---- the modification thread --------------------------------------------------------------------

class MediatorEdits::TrackModifyManager : public juce::ThreadWithProgressWindow
{
public:
    // A modal window with a progress bar and a Cancel button, whose thread runs one
    // TrackModifyJob.
    TrackModifyManager (MediatorEdits& e, TrackModifyJob& j, const juce::String& title)
        : juce::ThreadWithProgressWindow (title, true, true, CANCEL_TIMEOUT_MS, juce::translate ("Cancel")),
          edits (e), job (j)
    {
    }

    // The lambdas capture this window, so they are cleared after job.run returns; the job outlives
    // the window in runJob and must not call into it afterwards.
    void run() override
    {
        job.stopQuery = [this] { return threadShouldExit(); };
        job.onProgress = [this] (double fraction) { setProgress (fraction); };
        // Tells TrackModifyJob::run that a window is visible, so a short job may sleep to keep it
        // on screen.
        job.windowShown = true;
        job.result = job.run (edits);
        job.stopQuery = nullptr;
        job.onProgress = nullptr;
    }

private:
    MediatorEdits& edits;
    TrackModifyJob& job;
};

// Dispatches on kind to the matching worker, passing itself so the worker can poll shouldStop and
// report progress. Other kinds leave the result at -1.
int MediatorEdits::TrackModifyJob::run (MediatorEdits& edits)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    int r = -1;
    switch (kind)
    {
        case RELOAD:        r = edits.reloadTracksFromFiles (rows, this); break;
        case COPY_EXTENDED: r = edits.updateDeviceExtendedAnalysis (rows, this); break;
        case SET_VALUES:    r = edits.setTrackValuesWorker (rows, mask, values, this); break;
        default:            break; // track removal is run by the removal group's own window
    }
    // A short job keeps its window up long enough not to flash.
    if (windowShown && rows.size() < SHORT_JOB_ROWS)
    {
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        // Example: a 40-row job finishing in 120 ms sleeps 380 ms, while a job of 100 rows or more
        // never sleeps.
        if (elapsed < MINIMUM_WINDOW_MS)
            juce::Thread::sleep ((int) (MINIMUM_WINDOW_MS - elapsed));
    }
    return r;
}

MediatorEdits::MediatorEdits (DatabaseMediator& m) : mediator (m) {}
MediatorEdits::~MediatorEdits() = default;

// The observer is told each job's title, kind and row count before it starts; setTracksPublic
// reports kind 0 and count 0.
void MediatorEdits::setJobObserver (std::function<void (const juce::String&, int32_t, int)> observer)
{
    jobObserver = std::move (observer);
}

// ThreadWithProgressWindow::runThread blocks in a modal loop until the thread ends, so the window
// is used only on the message thread. getInstanceWithoutCreating avoids creating a MessageManager
// just to ask. Both paths leave the worker's result in job.result.
int MediatorEdits::runJob (TrackModifyJob& job, const juce::String& title)
{
    if (jobObserver)
        jobObserver (title, job.kind, job.rows.size());
    if (progressWindows.load() && juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        TrackModifyManager window (*this, job, title);
        window.runThread (platform::threadPriority (5));
    }
    else
        job.result = job.run (*this);
    return job.result;
}

// ---- helpers ------------------------------------------------------------------------------------

tunevaultDBController::EditFlags MediatorEdits::toEditFlags (TrackChangeMask mask) noexcept
{
    // Splits the low 24 bits of the mask into three bytes, lowest first; higher bits are dropped.
    // Example: mask 0x010203 gives bytes 0x03, 0x02, 0x01.
    tunevaultDBController::EditFlags flags;
    flags.bytes[0] = (uint8_t) (mask & 0xFF);
    flags.bytes[1] = (uint8_t) ((mask >> 8) & 0xFF);
    flags.bytes[2] = (uint8_t) ((mask >> 16) & 0xFF);
    return flags;
}

juce::String MediatorEdits::smallArtworkPath (const juce::String& path)
{
    // Example: "/art/a1.jpg" gives "/art/a1_s.jpg". A path with no dot gets the suffix appended
    // whole.
    return (path.containsChar ('.') ? path.upToLastOccurrenceOf (".", false, false) : path) + "_s.jpg";
}

juce::String MediatorEdits::largeArtworkPath (const juce::String& path)
{
    return (path.containsChar ('.') ? path.upToLastOccurrenceOf (".", false, false) : path) + "_l.jpg";
}

bool MediatorEdits::wants320Artwork()
{
    // True only when dbConversionDevice is 2 and create320x320Artwork is on. reloadTracksFromFiles
    // passes it on as with320 for device artwork.
    auto* settings = ApplicationSettings::getInstance();
    return settings->getIntValue ("dbConversionDevice", 0) == 2 && settings->getBoolValue ("create320x320Artwork", false);
}

bool MediatorEdits::compareTagFields (const RowDataTrack& a, const RowDataTrack& b, TrackChangeMask& mask)
{
    using namespace changebit;
    // Bits already set in the incoming mask stay set. The result tells whether this call added
    // any, so a field already flagged does not count as a new difference.
    const TrackChangeMask before = mask;
    auto mark = [&mask] (bool differs, TrackChangeMask bit) {
        if (differs)
            mask |= bit;
    };
    mark (a.getName() != b.getName(), TITLE);
    mark (a.artist.getName() != b.artist.getName(), ARTIST);
    mark (a.album.getName() != b.album.getName(), ALBUM);
    mark (a.album.albumArtist.getName() != b.album.albumArtist.getName(), ALBUM_ARTIST);
    mark (a.originalArtist.getName() != b.originalArtist.getName(), ORIGINAL_ARTIST);
    mark (a.composer.getName() != b.composer.getName(), COMPOSER);
    mark (a.comment.getText() != b.comment.getText(), COMMENT);
    mark (a.remixer.getName() != b.remixer.getName(), REMIXER);
    mark (a.mixName.getText() != b.mixName.getText(), MIX_NAME);
    mark (a.label.getName() != b.label.getName(), LABEL);
    mark (a.genre.getName() != b.genre.getName(), GENRE);
    mark (a.year != b.year, YEAR);
    mark (a.releaseDate != b.releaseDate, RELEASE_DATE);
    mark (a.trackNumber != b.trackNumber, TRACK_NUMBER);
    mark (a.discNumber != b.discNumber, DISC_NUMBER);
    mark (a.key.getName() != b.key.getName(), KEY);
    mark (a.rating != b.rating, RATING);
    mark (a.lyricist != b.lyricist, LYRICIST);
    return mask != before;
}

int MediatorEdits::withController (int32_t sourceKind, int32_t deviceHandle,
                                   const std::function<int (tunevaultDBController&)>& fn)
{
    // The library controller is used without the device lock. For devices the lock is held across
    // both the lookup and the whole call of fn. Unknown source kinds and handles with no
    // controller return -1 without calling fn.
    if (sourceKind == SOURCE_LIBRARY)
        return fn (mediator.getLibraryController());
    if (sourceKind != SOURCE_DEVICE)
        return -1;
    const juce::ScopedLock sl (mediator.getDeviceLock());
    auto* controller = mediator.getDeviceController (deviceHandle);
    return controller != nullptr ? fn (*controller) : -1;
}

int MediatorEdits::writeRow (const TrackChangeMask mask, RowDataTrack& row)
{
    // The modifyTrackInfo result becomes the return value, and callers treat nonzero as failure.
    const auto flags = toEditFlags (mask);
    return withController (row.sourceKind, row.deviceHandle,
                           [&] (tunevaultDBController& c) { return (int) c.modifyTrackInfo (flags, row); });
}

void MediatorEdits::announceSource (int32_t sourceKind, int32_t deviceHandle, bool alsoDecks)
{
    // Refreshes the source's collection list and passes alsoDecks on; device sources also get a
    // DEVICE_TRACKS_WRITTEN notice.
    mediator.notifyListChanged (ListKey (sourceKind, deviceHandle, LIST_COLLECTION, 0, 0), alsoDecks);
    if (sourceKind == SOURCE_DEVICE)
        mediator.notifyUi (Notification (notify::DEVICE_TRACKS_WRITTEN, deviceHandle));
}

// ---- value edits --------------------------------------------------------------------------------

int MediatorEdits::setTracksIntValue (TrackRowArray& rows, TrackChangeMask mask, const RowDataTrack& values,
                                      bool withProgress)
{
    // Bits outside changebit::ALL are dropped first, so an empty mask or empty rows return 0
    // before waiting on the library.
    mask &= changebit::ALL;
    if (mask == 0)
        return 0;
    if (rows.isEmpty())
        return 0;
    if (! mediator.waitUntilReady (SOURCE_LIBRARY, 0))
        return 0;
    // A single row never gets a window and is written inline.
    if (withProgress && rows.size() > 1)
    {
        TrackModifyJob job (TrackModifyJob::SET_VALUES, rows);
        job.mask = mask;
        job.values = values;
        runJob (job, (mask & changebit::HOT_CUE_AUTO_LOAD) != 0 ? juce::translate ("Setting Auto Load Hot Cue Value.")
                                                                  : juce::translate ("Please wait"));
    }
    else
        setTrackValuesWorker (rows, mask, values, nullptr);
    // Only the first row's source is announced, even when the job was cancelled partway. The
    // method returns 1 whatever the writes returned.
    announceSource (rows[0]->sourceKind, rows[0]->deviceHandle, true);
    return 1;
}

int MediatorEdits::setTrackValuesWorker (TrackRowArray& rows, TrackChangeMask mask, const RowDataTrack& values,
                                         TrackModifyJob* job)
{
    // Holds the result of the last write attempted, or 0 when no row needed one.
    int result = 0;
    juce::Array<int32_t> changedLibraryTracks;
    const int n = rows.size();
    for (int i = 0; i < n; ++i)
    {
        if (job != nullptr && job->shouldStop())
            break;
        auto& row = *rows.getUnchecked (i);
        RowDataTrack copy (row);
        copy.copyOriginFrom (row);
        MediatorTrackExport::ChangeMask reduced = mask;
        // copyChangedTrackFields applies values to the copy and narrows reduced to the fields that
        // really change. A row is written only when something is left.
        if (MediatorTrackExport::copyChangedTrackFields (false, reduced, values, row, copy) && reduced != 0)
        {
            result = writeRow (reduced, copy);
            if (result == 0)
            {
                // The caller's row is replaced only after the controller accepted the write. The
                // tag file is then updated, and its result does not affect the return value.
                row = copy;
                row.copyOriginFrom (copy);
                writeTrackTags (reduced, row);
                if (row.isLibraryItem())
                    changedLibraryTracks.add (row.id);
            }
        }
        if (job != nullptr)
            job->setProgressFraction ((double) (i + 1) / n);
    }
    // Changed library ids are handed on once, after the loop, including when the job stopped
    // early.
    if (! changedLibraryTracks.isEmpty())
        mediator.analysisGroup().propagateListsOfTracksToSync (changedLibraryTracks);
    return result;
}

int MediatorEdits::writeTrackTags (TrackChangeMask mask, const RowDataTrack& row)
{
    using namespace changebit;
    // KEY goes into the file only when writeKeyInTag is on. Release date, disc number and rating
    // have no tag write here.
    const bool withKey = ApplicationSettings::getInstance()->getBoolValue ("writeKeyInTag", false);
    if (! withKey)
        mask &= ~KEY;
    // Returns 0 when no tag bit remains, -1 when the path fails isAbsolutePath, and 1 once the
    // record has been handed to the manager.
    if ((mask & TAG_BITS) == 0)
        return 0;
    if (! isAbsolutePath (row.filePath))
        return -1;
    using Item = analyzer::EditableMetadataRecord;
    analyzer::EditableMetadataRecord record (row.filePath);
    // Sets an item only when its bit is in the mask, so untouched tags keep their values in the
    // file.
    auto text = [&] (TrackChangeMask bit, Item::Item item, const juce::String& value) {
        if ((mask & bit) != 0)
            record.setText (item, value);
    };
    text (TITLE, Item::TITLE, row.getName());
    text (ARTIST, Item::ARTIST, row.artist.getName());
    text (ALBUM, Item::ALBUM, row.album.getName());
    text (ALBUM_ARTIST, Item::ALBUM_ARTIST, row.album.albumArtist.getName());
    text (ORIGINAL_ARTIST, Item::ORIGINAL_ARTIST, row.originalArtist.getName());
    text (COMPOSER, Item::COMPOSER, row.composer.getName());
    text (COMMENT, Item::COMMENT, row.comment.getText());
    text (REMIXER, Item::REMIXER, row.remixer.getName());
    text (MIX_NAME, Item::MIX_NAME, row.mixName.getText());
    text (LABEL, Item::LABEL, row.label.getName());
    text (GENRE, Item::GENRE, row.genre.getName());
    text (KEY, Item::KEY, row.key.getName());
    text (LYRICIST, Item::LYRICIST, row.lyricist);
    if ((mask & YEAR) != 0)
        record.setNumber (Item::YEAR, row.year);
    if ((mask & TRACK_NUMBER) != 0)
        record.setNumber (Item::TRACK_NUMBER, row.trackNumber);
    analyzer::EditableMetadataManager::getInstance()->apply (record);
    return 1;
}

// ---- information read again from the files ------------------------------------------------------

int MediatorEdits::applyTrackEdits (TrackRowArray& rows, bool withProgress)
{
    if (rows.isEmpty())
        return 0;
    if (! mediator.waitUntilReady (SOURCE_LIBRARY, 0))
        return 0;
    auto& analysis = mediator.analysisGroup();
    // Analysis is paused across the reload and restarted after the announcement. The method
    // returns 0 in every case.
    analysis.pauseAnalysis();
    if (withProgress && rows.size() > 1)
    {
        TrackModifyJob job (TrackModifyJob::RELOAD, rows);
        runJob (job, juce::translate ("Please wait"));
    }
    else
        reloadTracksFromFiles (rows, nullptr);
    announceSource (rows[0]->sourceKind, rows[0]->deviceHandle, true);
    analysis.restartAnalysis();
    return 0;
}

int MediatorEdits::exportArtworkFiles (const RowDataTrack& row, const juce::String& audioPath, bool with320)
{
    const auto& path = row.artworkPath;
    // Library artwork is exported both at its own path and at the "_s" path beside it.
    if (row.isLibraryItem())
        return analyzer::CAnalyzerIF::exportArtwork (audioPath, true, path, true, smallArtworkPath (path), false, {});
    // A device keeps the 80-pixel picture at the path itself; the path comes from the device's
    // database and may only name a file on the device.
    juce::String root;
    // The drive root is read under the device lock. It stays empty if the controller is gone, and
    // isPathBelowRoot then decides.
    withController (SOURCE_DEVICE, row.deviceHandle, [&] (tunevaultDBController& c) {
        root = c.getDriveRoot();
        return 0;
    });
    // Returns -1 without writing when the device path is not below the drive root.
    if (! MediatorTrackExport::isPathBelowRoot (path, root))
        return -1;
    return analyzer::CAnalyzerIF::exportArtwork (audioPath, false, {}, true, path, with320, largeArtworkPath (path));
}

int MediatorEdits::reloadTracksFromFiles (TrackRowArray& rows, TrackModifyJob* job)
{
    // Read once per batch, not per row.
    const bool with320 = wants320Artwork();
    // Ends as the result of the last row that got past the tag read, or -1 if none did.
    int result = -1;
    juce::Array<int32_t> changedLibraryTracks;
    const int n = rows.size();
    for (int i = 0; i < n; ++i)
    {
        if (job != nullptr && job->shouldStop())
            break;
        auto& row = *rows.getUnchecked (i);
        const auto progress = [&] {
            if (job != nullptr)
                job->setProgressFraction ((double) (i + 1) / n);
        };
        if (! isAbsolutePath (row.filePath) || ! juce::File (row.filePath).existsAsFile())
        {
            // The mark is set only when it is not already on, which spares a controller write and
            // a list-view drop on each reload.
            if (! row.getStatusBit5())
                setTrackMark (row, true);
            progress();
            continue;
        }
        RowDataTrack copy (row);
        copy.copyOriginFrom (row);
        analyzer::TrackTagInfo tags;
        // A row is skipped when the tag read fails or reports neither a sample rate nor a duration
        // above zero.
        if (analyzer::CAnalyzerIF::getInstance()->readTrackTags (row.filePath, &tags, true) != 0
            || (tags.sampleRate <= 0 && tags.duration <= 0))
        {
            progress();
            continue;
        }
        MediatorImport::copyTagInfoToRow (tags, copy);
        const bool hadArtwork = row.imageId != 0;
        const bool hasPicture = tags.pictureLength > 0;

        result = 0;
        bool artworkChanged = true;
        // Four cases: no artwork before or now changes nothing; artwork before but none in the
        // file removes it; none before but a picture now adds it; both re-exports over the
        // existing path.
        if (! hadArtwork && ! hasPicture)
            artworkChanged = false;
        else if (hadArtwork && ! hasPicture)
            result = removeTrackArtwork (copy) == 0 ? 0 : -1;
        else if (! hadArtwork && hasPicture)
            result = addTrackArtworkFromFile (copy, with320) == 0 ? 0 : -1;
        else
        {
            copy.imageId = row.imageId;
            copy.artworkPath = row.artworkPath;
            if (copy.artworkPath.isEmpty() || exportArtworkFiles (copy, copy.filePath, with320) != 0)
                result = -1;
            else if (row.isLibraryItem()
                     && (row.analysedByte & (ANALYSED_ARTWORK_LOOKED_UP | ANALYSED_SMALL_ARTWORK))
                            != (ANALYSED_ARTWORK_LOOKED_UP | ANALYSED_SMALL_ARTWORK))
            {
                // The controller writes the bits to the database only; its cached row follows here.
                auto& library = mediator.getLibraryController();
                library.setAnalysedBits (row.id);
                // The copy gets the bits too, so row = copy below keeps them in the caller's row.
                copy.analysedByte |= ANALYSED_ARTWORK_LOOKED_UP | ANALYSED_SMALL_ARTWORK;
                RowDataTrack cached;
                if (library.getTrackCopy (row.id, cached))
                {
                    cached.analysedByte |= ANALYSED_ARTWORK_LOOKED_UP | ANALYSED_SMALL_ARTWORK;
                    library.updateCachedTrack (cached);
                }
            }
        }

        TrackChangeMask mask = 0;
        // The mask starts empty, so only fields that differ from the file are written.
        const bool differs = compareTagFields (row, copy, mask);
        if (differs && writeRow (mask, copy) != 0)
            result = -1;
        // An artwork-only change still replaces the caller's row, without a controller row write.
        if (result == 0 && (differs || artworkChanged))
        {
            row = copy;
            row.copyOriginFrom (copy);
            // Only tag differences are passed on for list sync; artwork changes alone are not.
            if (differs && row.isLibraryItem())
                changedLibraryTracks.add (row.id);
        }
        progress();
    }
    if (! changedLibraryTracks.isEmpty())
        mediator.analysisGroup().propagateListsOfTracksToSync (changedLibraryTracks);
    return result;
}

// ---- artwork ------------------------------------------------------------------------------------

int MediatorEdits::addTrackArtworkFromFile (RowDataTrack& row, bool with320)
{
    int32_t imageId = 0;
    juce::String path;
    const int r = withController (row.sourceKind, row.deviceHandle, [&] (tunevaultDBController& c) {
        // addImage hands back the new image id and the path to write it at.
        return (int) c.addImage (IMAGE_KIND_TRACK, row.id, imageId, path);
    });
    // An empty path returns r, which is 0 here, and leaves the row without artwork.
    if (r != 0 || path.isEmpty())
        return r;
    row.imageId = imageId;
    row.artworkPath = path;
    // The parent directory is created first so the export has somewhere to write.
    juce::File (path).getParentDirectory().createDirectory();
    return exportArtworkFiles (row, row.filePath, with320) == 0 ? 0 : -1;
}

int MediatorEdits::removeTrackArtwork (RowDataTrack& row)
{
    juce::String path, root;
    const int r = withController (row.sourceKind, row.deviceHandle, [&] (tunevaultDBController& c) {
        root = c.getDriveRoot();
        // deleteImage hands back the old path so its files can be removed.
        return (int) c.deleteImage (IMAGE_KIND_TRACK, row.id, path);
    });
    if (r == 0)
    {
        // A device's database is outside input: its path may only name files on the device.
        const bool deletable = row.sourceKind != SOURCE_DEVICE || MediatorTrackExport::isPathBelowRoot (path, root);
        if (path.isNotEmpty() && deletable)
            mediator.listsGroup().deleteListImageFiles (row.sourceKind, path);
        row.artworkPath = {};
        row.imageId = 0;
    }
    return r;
}

// An empty imagePath removes the current artwork. Otherwise the existing artwork path is reused or
// a new one allocated, device paths are checked against the drive root, and the image's variants
// are saved there. Only success is announced.
int MediatorEdits::changeTrackArtwork (RowDataTrack& row, const juce::String& imagePath)
{
    int result = -1;
    if (imagePath.isEmpty())
    {
        // With no image given and no artwork present, result stays -1 and nothing is announced.
        if (row.artworkPath.isNotEmpty())
            result = removeTrackArtwork (row);
    }
    else
    {
        if (row.artworkPath.isEmpty())
        {
            int32_t imageId = 0;
            juce::String path;
            result = withController (row.sourceKind, row.deviceHandle, [&] (tunevaultDBController& c) {
                return (int) c.addImage (IMAGE_KIND_TRACK, row.id, imageId, path);
            });
            // On failure the row keeps its empty artwork path, and the save step below is skipped.
            if (result == 0)
            {
                row.imageId = imageId;
                row.artworkPath = path;
            }
        }
        else
            result = 0;
        if (result == 0 && row.isDeviceItem())
        {
            juce::String root;
            withController (SOURCE_DEVICE, row.deviceHandle, [&] (tunevaultDBController& c) {
                root = c.getDriveRoot();
                return 0;
            });
            // A device path outside the drive root fails the whole change before anything is
            // written.
            if (! MediatorTrackExport::isPathBelowRoot (row.artworkPath, root))
                result = -1;
        }
        if (result == 0 && row.artworkPath.isNotEmpty())
        {
            juce::File (row.artworkPath).getParentDirectory().createDirectory();
            result = MediatorExport::saveArtworkVariants (row.sourceKind, imagePath, row.artworkPath, true);
        }
    }
    if (result == 0)
        announceSource (row.sourceKind, row.deviceHandle, true);
    return result;
}

// Removes the artwork of every row that has a nonzero id and either an image id or an artwork
// path. Returns the last removal's result, or -1 when there are no rows, the library is not ready,
// or no row was tried.
int MediatorEdits::refreshTracks (TrackRowArray& rows)
{
    if (rows.isEmpty() || ! mediator.waitUntilReady (SOURCE_LIBRARY, 0))
        return -1;
    int result = -1;
    bool anyRemoved = false;
    for (auto* row : rows)
    {
        if (row->id == 0 || (row->imageId == 0 && row->artworkPath.isEmpty()))
            continue;
        result = removeTrackArtwork (*row);
        anyRemoved = anyRemoved || result == 0;
    }
    // Only the first row's source is announced, and only when some removal succeeded.
    if (anyRemoved)
        announceSource (rows[0]->sourceKind, rows[0]->deviceHandle, true);
    return result;
}

// ---- marks and publishing -----------------------------------------------------------------------

void MediatorEdits::setTrackMark (RowDataTrack& row, bool on)
{
    // Sets status bit 5 in the store that owns the row; iTunes and imported XML rows are keyed by
    // sourceKey. The local row and list-view drop are updated for every kind, including unknown
    // kinds that have no store.
    switch (row.sourceKind)
    {
        case SOURCE_LIBRARY:
            mediator.getLibraryController().setTrackStatusBit5 (row.id, on);
            break;
        case SOURCE_DEVICE:
            withController (SOURCE_DEVICE, row.deviceHandle, [&] (tunevaultDBController& c) {
                c.setTrackStatusBit5 (row.id, on);
                return 0;
            });
            break;
        case SOURCE_ITUNES:
        case SOURCE_IMPORTED_XML:
            if (auto* imported = mediator.importGroup().getImportedLibrary (row.sourceKind))
                imported->setTrackMark (row.sourceKey, on);
            break;
        default:
            break;
    }
    row.setStatusBit5 (on);
    mediator.dropListViewsOfSource (row.sourceKind, row.deviceHandle);
}

int MediatorEdits::setAllTracksPublic (bool isPublic, int32_t sourceKind, int32_t deviceHandle,
                                       const std::function<bool (double)>& progress)
{
    std::unique_ptr<TrackRowArray> tracks;
    // The device lock is held only while the copy is taken; each writeRow below takes it again.
    withController (sourceKind, deviceHandle, [&] (tunevaultDBController& c) {
        tracks.reset (c.newAllTracksCopy());
        return 0;
    });
    // A failed copy or missing controller returns -1 with nothing written.
    if (tracks == nullptr)
        return -1;
    int result = 0;
    const int n = tracks->size();
    for (int i = 0; i < n; ++i)
    {
        auto& row = *tracks->getUnchecked (i);
        if (row.publicFlag != isPublic)
        {
            row.publicFlag = isPublic;
            // Source and handle are stamped onto each copied row so writeRow routes back to the
            // same controller.
            row.sourceKind = sourceKind;
            row.deviceHandle = deviceHandle;
            // One failed write sets -1 but the loop goes on with the remaining rows.
            if (writeRow (changebit::PUBLIC, row) != 0)
                result = -1;
        }
        // A false return from progress stops the loop. Example: with 4 tracks it is called with
        // 0.25, 0.5, 0.75 and 1.
        if (progress && ! progress ((double) (i + 1) / n))
            break;
    }
    return result;
}

int MediatorEdits::setTracksPublic (bool isPublic, int32_t sourceKind, int32_t deviceHandle)
{
    const auto title = isPublic ? juce::translate ("Make Information Public") : juce::translate ("Make information private");
    if (jobObserver)
        jobObserver (title, 0, 0);
    myThreadWProgressWindow window (title, true, [&] (myThreadWProgressWindow& w) {
        return setAllTracksPublic (isPublic, sourceKind, deviceHandle, [&w] (double fraction) {
            w.setProgress (fraction);
            // Returns false once Cancel is pressed, which breaks the loop in setAllTracksPublic.
            return ! w.threadShouldExit();
        });
    });
    // The same gating as runJob. Off the message thread, or with progress windows off, the work
    // goes through runWithoutWindow instead.
    if (progressWindows.load() && juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
        window.runThread (platform::threadPriority (5));
    else
        window.runWithoutWindow();
    // Announced without decks, and the method returns 0 whatever the writes did.
    announceSource (sourceKind, deviceHandle, false);
    return 0;
}

// ---- extended analysis to devices ---------------------------------------------------------------

int MediatorEdits::analyzeTracks (const TrackRowArray& rows)
{
    // Keeps copies of device rows whose master database id matches this library and whose analysis
    // word passes isAnalysedWithoutExtended.
    TrackRowArray kept;
    const int32_t libraryId = mediator.getLibraryDatabaseId();
    for (auto* row : rows)
        if (row->isDeviceItem() && isAnalysedWithoutExtended (row->analysisWord) && row->masterDatabaseId == libraryId)
        {
            auto* copy = new RowDataTrack (*row);
            copy->copyOriginFrom (*row);
            kept.add (copy);
        }
    if (! kept.isEmpty())
    {
        TrackModifyJob job (TrackModifyJob::COPY_EXTENDED, kept);
        // Goes through runJob even for a single row, unlike the value edits.
        runJob (job, juce::translate ("Please wait"));
        // Only the last kept row's device is notified.
        mediator.notifyListChanged (ListKey (SOURCE_DEVICE, kept.getLast()->deviceHandle, LIST_COLLECTION, 0, 0), false);
    }
    return 0;
}

int MediatorEdits::updateDeviceExtendedAnalysis (TrackRowArray& deviceRows, TrackModifyJob* job)
{
    const int n = deviceRows.size();
    for (int i = 0; i < n; ++i)
    {
        if (job != nullptr && job->shouldStop())
            break;
        const auto& deviceRow = *deviceRows.getUnchecked (i);
        RowDataTrack libraryRow;
        // A row is skipped when its library track cannot be found or the library's own word passes
        // isAnalysedWithoutExtended.
        if (mediator.getLibraryController().getTrackCopy (deviceRow.masterContentId, libraryRow)
            && ! isAnalysedWithoutExtended (libraryRow.analysisWord))
        {
            const int r = copyExtendedAnalysisToDevice (libraryRow, deviceRow);
            // The first failure returns at once, and the rows after it are not processed.
            if (r != 0)
                return r;
        }
        if (job != nullptr)
            job->setProgressFraction ((double) (i + 1) / n);
    }
    return 0;
}

// Takes the drive root and the device-relative audio path under the lock, then writes the
// library's .EXT file to the device's .EXT path without it. A mobile device also gets the file
// sent, and finally the extended bit is set on the device row. The controller is looked up again
// at the end, and -1 is returned if it is gone by then.
int MediatorEdits::copyExtendedAnalysisToDevice (const RowDataTrack& libraryRow, const RowDataTrack& deviceRow)
{
    const int32_t handle = deviceRow.deviceHandle;
    juce::String root, deviceAudioPath = deviceRow.filePath;
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* controller = mediator.getDeviceController (handle);
        if (controller == nullptr)
            return -1;
        root = controller->getDriveRoot();
        controller->toDeviceRelativePath (deviceAudioPath);
    }
    const auto libraryExt = extPathOf (libraryRow.analysisFilePath);
    const auto deviceExt = extPathOf (deviceRow.analysisFilePath);
    // The device's analysis path comes from its database: it must name a file on the device.
    if (libraryExt.isEmpty() || deviceExt.isEmpty() || ! MediatorTrackExport::isPathBelowRoot (deviceExt, root))
        return -1;
    int r = (int) analyzer::writeExtAnalysisFile (libraryExt, juce::File (deviceExt), deviceAudioPath);
    if (r == 0 && handle == DatabaseMediator::MOBILE_DEVICE_HANDLE)
    {
        auto devicePath = deviceExt;
        // Example: root "/mnt/m/" and "/mnt/m/A/t.EXT" give "A/t.EXT".
        if (root.isNotEmpty() && devicePath.startsWith (root))
            devicePath = devicePath.substring (root.length());
        if (! mediator.devicesGroup().sendFileToMobileDevice (deviceExt, devicePath))
            r = -1;
    }
    if (r == 0)
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        if (auto* controller = mediator.getDeviceController (handle))
            controller->modifyDeviceAnalysed (deviceRow.id, (uint8_t) (deviceRow.analysedByte | ANALYSED_EXTENDED));
        else
            r = -1;
    }
    return r;
}

void MediatorEdits::clearDeviceHistoryIfEmpty (int32_t deviceHandle)
{
    // Empties the history only when the device has no tracks left. An unknown handle does nothing.
    const juce::ScopedLock sl (mediator.getDeviceLock());
    if (auto* controller = mediator.getDeviceController (deviceHandle))
        if (controller->getTrackCount() == 0)
            controller->emptyDeviceHistory();
}

// ---- loading a track for a deck -----------------------------------------------------------------

namespace
{
/** Moves the summary's arrays into the record; an array that does not fit its count is dropped. */
void takeSummary (analyzer::AnalysisSummary& summary, TrackLoadRecord& record)
{
    // Each array is taken only when its count is positive and fits its vector; an oversized count
    // drops that array.
    if (summary.beatCount > 0 && (size_t) summary.beatCount <= summary.beats.size())
    {
        record.beatGrid.assign (summary.beats.begin(), summary.beats.begin() + summary.beatCount);
        record.gridShift = summary.gridShift;
    }
    if (summary.previewCount > 0 && (size_t) summary.previewCount <= summary.preview.size())
    {
        const auto count = (size_t) summary.previewCount;
        record.waveData.allocate (count, false);
        for (size_t i = 0; i < count; ++i)
        {
            const auto& p = summary.preview[i];
            // Packs the low 3 bits of colour into the top 3 bits and the low 5 bits of height into
            // the rest. Example: colour 5, height 20 gives 160 + 20 = 180.
            record.waveData[i] = (uint8_t) (((p.colour & 0x07) << 5) | (p.height & 0x1F));
        }
        record.waveDataSize = count;
    }
    if (summary.seekTotal != 0 && summary.seekIndexCount > 0
        && (size_t) summary.seekIndexCount <= summary.seekIndex.size())
    {
        // The seek index is copied as raw 32-bit words, for example 10 entries give 40 bytes.
        const auto bytes = (size_t) summary.seekIndexCount * sizeof (uint32_t);
        record.extraData.allocate (bytes, false);
        std::memcpy (record.extraData.get(), summary.seekIndex.data(), bytes);
        record.extraDataSize = bytes;
        record.seekTotal = summary.seekTotal;
    }
    // Resets the summary after its arrays are copied into the record.
    summary = {};
}
}

// Returns an empty pointer for an unknown track, a missing device controller or any other source
// kind. Device work runs under the device lock, while takeSummary and the change notice run after
// it is released.
std::unique_ptr<TrackLoadRecord> MediatorEdits::loadTrackForDeck (int32_t contentId, int32_t sourceKind, int32_t deviceHandle)
{
    std::unique_ptr<TrackLoadRecord> record;
    analyzer::AnalysisSummary summary;
    bool statusChanged = false;
    uint32_t newStatus = 0;
    if (sourceKind == SOURCE_LIBRARY)
    {
        auto& library = mediator.getLibraryController();
        RowDataTrack row;
        if (! library.getTrackCopy (contentId, row))
            return {};
        record = std::make_unique<TrackLoadRecord> (row);
        // Library cues are read only when status bit 0 is set.
        if (row.getStatusBit0())
        {
            juce::Array<analyzer::CueRecord> cues;
            if (library.getCues (contentId, cues) == 0)
                for (const auto& cue : cues)
                    record->cues.add (new analyzer::CueRecord (cue));
        }
        juce::String datPath = row.analysisFilePath;
        analyzer::CAnalyzerIF::getInstance()->readAnalysisSummary (row.filePath, datPath, summary);
    }
    else if (sourceKind == SOURCE_DEVICE)
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* controller = mediator.getDeviceController (deviceHandle);
        if (controller == nullptr)
            return {};
        RowDataTrack row;
        if (! controller->getTrackCopy (contentId, row))
            return {};
        record = std::make_unique<TrackLoadRecord> (row);
        if (deviceHandle == DatabaseMediator::MOBILE_DEVICE_HANDLE)
        {
            auto devicePath = row.analysisFilePath;
            const auto& root = controller->getDriveRoot();
            if (root.isNotEmpty() && devicePath.startsWith (root))
                devicePath = devicePath.substring (root.length());
            // A mobile device's analysis file is fetched by its root-relative path before it is
            // read.
            mediator.devicesGroup().fetchMobileFile (devicePath);
        }
        const uint32_t before = row.status;
        int32_t cueStatus = 0;
        loadDeviceTrackAnalysis (*controller, row, summary, record->cues, cueStatus);
        // The status word can change only through loadDeviceTrackAnalysis, and a change is
        // announced after the lock is released.
        statusChanged = row.status != before;
        newStatus = row.status;
    }
    else
        return {};

    takeSummary (summary, *record);
    if (statusChanged)
        mediator.notifyTracksChanged (contentId, newStatus, SOURCE_DEVICE,
                                      std::make_shared<juce::String> (juce::String (deviceHandle)));
    return record;
}

int MediatorEdits::loadDeviceTrackAnalysis (tunevaultDBController& controller, RowDataTrack& row,
                                            analyzer::AnalysisSummary& summary,
                                            juce::OwnedArray<analyzer::CueRecord>& cues, int32_t& cueStatus)
{
    // Handles below 1 return -1 with cues and summary untouched.
    if (row.deviceHandle < 1)
        return -1;
    juce::String audioPath = row.filePath;
    controller.toDeviceRelativePath (audioPath);
    auto* front = analyzer::CAnalyzerIF::getInstance();

    // Once a row's cues are cached, only the summary is read from the file and the cues come from
    // the controller.
    if ((row.status & STATUS_CUES_CACHED) != 0)
    {
        juce::Array<analyzer::CueRecord> cached;
        cueStatus = controller.getCues (row.id, cached);
        for (const auto& cue : cached)
            cues.add (new analyzer::CueRecord (cue));
        return front->readAnalysisForExport (audioPath, row.analysisFilePath, summary);
    }

    // The cues of the file replace every cached cue but those kept apart (kind 101).
    juce::Array<analyzer::CueRecord> working;
    cueStatus = controller.getCues (row.id, working);
    // Walks backwards so remove(i) does not shift entries not yet visited.
    if (cueStatus == 0)
        for (int i = working.size(); --i >= 0;)
            if (working.getReference (i).kind != CUE_KIND_KEPT_APART)
            {
                controller.removeCachedCue (working.getReference (i).id);
                working.remove (i);
            }

    analyzer::CueRecordList hot, memory;
    const int result = front->readAnalysisWithCues (audioPath, row.analysisFilePath, summary, hot, memory);
    // On failure cueStatus becomes -1 and the status word is left as it was.
    if (result != 0)
    {
        cueStatus = -1;
        return result;
    }
    bool anyCue = false;
    for (auto* list : { &hot, &memory })
        for (size_t i = 0; i < list->records.size() && i < (size_t) list->count; ++i)
        {
            auto* fresh = new analyzer::CueRecord (list->records[i]);
            // Each file cue gets a new controller id before it is cached.
            fresh->id = controller.allocateCueId (false);
            cues.add (fresh);
            controller.addCachedCue (row.id, *fresh);
            anyCue = true;
        }
    const uint32_t before = row.status;
    // The cached bit is set even when the file had no cues, so the next load takes the cached
    // branch. STATUS_HAS_CUES is set only when a cue was added.
    row.status |= STATUS_CUES_CACHED | (anyCue ? STATUS_HAS_CUES : 0u);
    if (row.status != before)
        controller.setTrackStatusWord (row.id, row.status);
    // Kept-apart cues follow the file's cues in the output.
    for (const auto& cue : working)
        cues.add (new analyzer::CueRecord (cue));
    return result;
}

std::unique_ptr<TrackLoadRecord> MediatorEdits::loadTrackRecord (const juce::String& filePath)
{
    RowDataTrack row;
    // A row id of 0 counts as not found.
    if (filePath.isEmpty() || ! mediator.queriesGroup().getTrackByFilePath (filePath, row) || row.id == 0)
        return {};
    return loadTrackForDeck (row.id, SOURCE_LIBRARY, 0);
}
}
