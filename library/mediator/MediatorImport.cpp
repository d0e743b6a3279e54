/*
 * Imports audio files into the library collection and, on request, passes the new tracks on to a
 * device export. Entry calls gather rows from paths, scanning folders with FindChildFiles under
 * the progress runner. addFilesToCollection then copies the rows into importQueue and records the
 * ones the library already knows. runImport runs ImportManager, which checks each queued row and
 * reads its tags, stores batches in one transaction and appends every outcome to importResults.
 * runImport afterwards writes the log, may re-export to connected devices, notifies the UI and
 * queues new tracks for analysis. Analysis is paused while this runs and restarted at the end; the
 * imported iTunes and XML libraries load lazily and can copy their tag values onto collection
 * tracks.
 */
#include "library/mediator/MediatorImport.h"

#include "analysis/engine/CAnalyzerIF.h"
#include "analysis/engine/MusicAnalyzeFileScopedLock.h"
#include "app/core/ApplicationSettings.h"
#include "library/client/CellarAccess.h"
#include "library/interchange/DjPlaylistsAnalyzer.h"
#include "library/mediator/MediatorAnalysis.h"
#include "library/mediator/MediatorExport.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

namespace db
{
namespace
{
// prepareTrack refuses any path longer than this as pathTooLong.
constexpr int MAX_PATH_LENGTH = 255;
constexpr int64_t MAX_FILE_SIZE = 2147483647;   // 2 GiB and up is refused
// Progress windows stay up at least this long, so a fast step does not just flash on screen.
constexpr int MIN_WINDOW_MS = 500;
// An import with 20 or more results skips the minimum-show wait.
constexpr int MIN_ROWS_WITHOUT_WAIT = 20;
// ImportManager stores up to this many rows in each database transaction.
constexpr int ROWS_PER_TRANSACTION = 64;
// Compared against the lowercased extension, so the list holds lowercase entries only.
const char* const AUDIO_EXTENSIONS = "mp3;mp4;m4a;wav;aif;aiff";

juce::String tr (const char* text)
{
    return juce::translate (text);
}

// Only the part after the last '/' is searched for a dot, so "/music.dir/track" has no extension
// and fails; a name ending in "." gives an empty extension and fails too.
bool hasAudioExtension (const juce::String& path)
{
    const auto name = path.fromLastOccurrenceOf ("/", false, false);
    if (! name.containsChar ('.'))
        return false;
    const auto ext = name.fromLastOccurrenceOf (".", false, false).toLowerCase();
    return ext.isNotEmpty() && juce::StringArray::fromTokens (AUDIO_EXTENSIONS, ";", {}).contains (ext);
}

bool isFileRow (const RowDataTrack& row)
{
    return row.sourceKind == SOURCE_FILE || row.sourceKind == SOURCE_EXPLORER;
}

// Sleeps out the rest of MIN_WINDOW_MS since startMs: started 200 ms ago, it sleeps 300 ms; at 495
// ms only 5 ms remain, which is not worth a sleep, so it returns at once.
void waitUntilShownFor (juce::uint32 startMs)
{
    const auto elapsed = juce::Time::getMillisecondCounter() - startMs;
    if (elapsed < (juce::uint32) MIN_WINDOW_MS && MIN_WINDOW_MS - elapsed > 10)
        juce::Thread::sleep ((int) (MIN_WINDOW_MS - elapsed));
}

// Byte numbers are 1-based: byte 2 with bit 0x08 sets bytes[1].
void setFlag (tunevaultDBController::EditFlags& flags, int byte, uint8_t bit)
{
    flags.bytes[byte - 1] = (uint8_t) (flags.bytes[byte - 1] | bit);
}
}

// ---- construction ------------------------------------------------------------------------------

MediatorImport::MediatorImport (DatabaseMediator& m) : mediator (m)
{
    // Every step that needs a progress bar goes through runWithProgress, which starts out as
    // runInProgressWindow.
    runWithProgress = runInProgressWindow;
    // Returns what the box returns: 1 means skip the duplicates, 0 means add them.
    askSkipDuplicates = []
    {
        // "Skip" is the first button: 1; "Add" or a dismissed box: 0.
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon,
                                                   tr ("There are duplicates being added to the playlist."),
                                                   tr ("Would you like to add the duplicates or skip them?"),
                                                   tr ("Skip"), tr ("Add"), nullptr, nullptr);
    };
    // The imported libraries read through the same runner as the import.
    itunesLibrary.run = xmlLibrary.run = [this] (const MediatorImportWindowSpec& spec,
                                                  const std::function<void (MediatorImportProgress&)>& work)
    {
        return runWithProgress (spec, work);
    };
}

MediatorImport::~MediatorImport() = default;

// ---- paths and rows ----------------------------------------------------------------------------

int32_t MediatorImport::checkImportPath (const juce::String& path)
{
    // A path from a playlist file or an imported library is outside input: it must be a plain
    // absolute path that cannot step out of the folders it names.
    if (! path.startsWithChar ('/'))
        return pathNotAbsolute;
    // Control characters, those below 0x20 and DEL, are refused, so a path with an embedded
    // newline fails.
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return pathNotAbsolute;
    // Components are compared whole: "/a/../b" is refused while "/a/..b" passes.
    for (const auto& part : juce::StringArray::fromTokens (path, "/", {}))
        if (part == "..")
            return pathNotAbsolute;
    // imported means the path is accepted; prepareTrack carries on only when it gets this value.
    return imported;
}

// Every row takes its creation date from the file; only file and explorer rows get the current
// time as date added, while rows from other sources keep their own.
void MediatorImport::setFileDates (RowDataTrack& row)
{
    const juce::File file (row.filePath);
    row.dateCreated = formatDate (file.getCreationTime());
    if (isFileRow (row))
        row.dateAdded = formatDate (juce::Time::getCurrentTime());
}

void MediatorImport::copyTagInfoToRow (const analyzer::TrackTagInfo& tags, RowDataTrack& row)
{
    using T = analyzer::TrackTagInfo;
    row.fileSize = tags.fileSize;
    // A negative duration is clamped to 0 before the cast to unsigned, so it cannot wrap to a huge
    // value.
    row.duration = (uint16_t) juce::jmax<int16_t> (0, tags.duration);
    row.year = tags.year;
    row.discNumber = tags.discNumber;
    row.trackNumber = tags.trackNumber;
    row.rating = tags.rating;
    row.setStringField (column::NAME, tags.texts[T::title]);
    row.setStringField (column::ARTIST, tags.texts[T::artist]);
    row.setStringField (column::ALBUM, tags.texts[T::album]);
    row.setStringField (column::ALBUM_ARTIST, tags.texts[T::albumArtist]);
    row.setStringField (column::GENRE, tags.texts[T::genre]);
    row.setStringField (column::COMMENT, tags.texts[T::comment]);
    row.setStringField (column::REMIXER, tags.texts[T::remixer]);
    row.setStringField (column::LABEL, tags.texts[T::label]);
    row.setStringField (column::ORIGINAL_ARTIST, tags.texts[T::originalArtist]);
    row.setStringField (column::KEY, tags.texts[T::key]);
    row.setStringField (column::COMPOSER, tags.texts[T::composer]);
    row.setStringField (column::MIX_NAME, tags.texts[T::mixName]);
    row.setStringField (column::RELEASE_DATE, tags.texts[T::releaseDate]);
    row.lyricist = tags.texts[T::lyricist];
    row.isrc = tags.texts[T::isrc];
}

// Returns -1 when the reader fails or returns an empty record, and 0 after the tags were copied
// into the row.
int MediatorImport::readTagsIntoRow (const juce::String& path, RowDataTrack& row)
{
    analyzer::TrackTagInfo tags;
    if (analyzer::CAnalyzerIF::getInstance()->readTrackTags (path, &tags, true) != 0)
        return -1;
    // The tag reader answers an empty record for a file it cannot parse: no audio stream was
    // found, so there is nothing to import.
    if (tags.sampleRate <= 0 && tags.duration <= 0)
        return -1;
    copyTagInfoToRow (tags, row);
    return 0;
}

// ImportManager appends from the progress runner's work, so the lock serialises appends with
// clears made on the calling thread.
void MediatorImport::addImportResult (const juce::String& path, const juce::String& sourceKey, int32_t contentId, int32_t status)
{
    const juce::ScopedLock sl (resultLock);
    importResults.push_back ({ path, sourceKey, contentId, status });
}

// ---- analysis and export around an import ------------------------------------------------------

void MediatorImport::pauseAnalysis()
{
    mediator.analysisGroup().pauseAnalysis();
}

void MediatorImport::restartAnalysis()
{
    mediator.analysisGroup().restartAnalysis();
}

// Only hands the ids to the export group; the export itself runs elsewhere.
void MediatorImport::exportToDevice (const juce::Array<int32_t>& contentIds, int32_t deviceHandle, int32_t deviceListId)
{
    mediator.exportGroup().exportTracks (contentIds, deviceHandle, deviceListId);
}

// ---- entry operations --------------------------------------------------------------------------

bool MediatorImport::collectPaths (const juce::StringArray& paths, juce::OwnedArray<RowDataTrack>& rows)
{
    // Folders are scanned only when given as absolute paths. A cancelled or failed scan returns
    // false, and the caller then drops every row gathered so far. Other paths are kept only when
    // they have an audio extension; the rest are skipped without notice.
    for (const auto& path : paths)
    {
        const juce::File file (path);
        if (path.startsWithChar ('/') && file.isDirectory())
        {
            FindChildFiles finder (rows, file.getFullPathName());
            bool completed = false;
            const bool ran = runWithProgress ({ tr ("Preparing..."), tr ("Cancel") },
                                              [&] (MediatorImportProgress& p) { completed = finder.run (p); });
            if (! ran || ! completed)
                return false;
        }
        else if (hasAudioExtension (path))
        {
            auto* row = rows.add (new RowDataTrack());
            row->filePath = path;
        }
    }
    return true;
}

// Returns -1 when gathering was cancelled, 0 when no file qualified, and otherwise the result of
// addFilesToCollection. The early exits restart analysis themselves because addFilesToCollection,
// which restarts it at its end, is not reached.
int MediatorImport::importFile (const juce::StringArray& paths, int32_t targetListId)
{
    pauseAnalysis();
    juce::OwnedArray<RowDataTrack> rows;
    if (! collectPaths (paths, rows))
    {
        restartAnalysis();
        return -1;
    }
    if (rows.isEmpty())
    {
        restartAnalysis();
        return 0;
    }
    return addFilesToCollection (rows, targetListId, nullptr, true);
}

// Works like importFile, but the gathered rows go to importFolder so the new tracks are also
// exported to the device.
int MediatorImport::importTracks (const juce::StringArray& paths, int32_t deviceHandle, int32_t deviceListId)
{
    pauseAnalysis();
    juce::Thread::sleep (50);
    juce::OwnedArray<RowDataTrack> rows;
    if (! collectPaths (paths, rows))
    {
        restartAnalysis();
        return -1;
    }
    if (rows.isEmpty())
    {
        restartAnalysis();
        return 0;
    }
    return importFolder (rows, deviceHandle, deviceListId);
}

// pairs hold (source key, content id) for each result; ids of 0, from refused or failed rows, are
// left out. The export runs only when the import returned 0 and something was found.
int MediatorImport::importFolder (const juce::OwnedArray<RowDataTrack>& rows, int32_t deviceHandle, int32_t deviceListId)
{
    ResultPairs pairs;
    const int result = addFilesToCollection (rows, 0, &pairs, true);
    if (result == 0)
    {
        juce::Array<int32_t> ids;
        for (const auto& p : pairs)
            if (p.second != 0)
                ids.add (p.second);
        if (! ids.isEmpty())
            exportToDevice (ids, deviceHandle, deviceListId);
    }
    return result;
}

// Returns -1 without pausing analysis when the library is not ready in time.
int MediatorImport::addFilesToCollection (const juce::OwnedArray<RowDataTrack>& rows, int32_t targetListId,
                                          ResultPairs* pairs, bool showLog)
{
    if (! mediator.waitUntilReady (SOURCE_LIBRARY, 0))
        return -1;
    pauseAnalysis();
    // Both the queue and the results of the previous import are dropped before this batch is
    // built.
    importQueue.clear();
    {
        const juce::ScopedLock sl (resultLock);
        importResults.clear();
    }

    auto& library = mediator.getLibraryController();
    bool allKnown = true;
    // The caller's rows are copied, never changed; backslashes become '/' so that path lookups
    // match.
    for (const auto* input : rows)
    {
        if (input == nullptr)
            continue;
        auto* copy = new RowDataTrack (*input);
        copy->filePath = copy->filePath.replaceCharacter ('\\', '/');
        // Results are recorded only while every row so far is known to the library; the first
        // unknown row ends that.
        if (copy->sourceKind == SOURCE_LIBRARY)
        {
            if (allKnown)
                addImportResult (copy->filePath, juce::String (copy->id), copy->id, alreadyInCollection);
        }
        else if (copy->sourceKind == SOURCE_ITUNES)
            allKnown = false;
        else
        {
            // iTunes rows are never matched by path here; any other row whose file the library
            // holds is replaced by the library's row.
            RowDataTrack found;
            if (library.getTrackByFilePath (copy->filePath, found))
            {
                // The library's row stands for the file from now on.
                *copy = found;
                // Marked as a library row so that prepareTrack answers alreadyInCollection with
                // the library id.
                copy->setOrigin (ITEM_TRACK, SOURCE_LIBRARY, 0, 0);
                if (allKnown)
                    addImportResult (copy->filePath, juce::String (found.id), found.id, alreadyInCollection);
            }
            else
                allKnown = false;
        }
        importQueue.add (copy);
    }

    // When every row is already known, the queue is emptied and the recorded results stand.
    // Otherwise they are cleared, because ImportManager records every queued row again, the known
    // ones included. With 3 rows, 2 known and 1 new, all 3 go through ImportManager and the 2
    // known ones come back as alreadyInCollection.
    if (allKnown)
        importQueue.clear();
    else
    {
        const juce::ScopedLock sl (resultLock);
        importResults.clear();
    }

    ResultPairs local;
    // runImport collects into a local list, which is then appended to the caller's pairs.
    const int result = runImport (&local, showLog, targetListId);
    if (pairs != nullptr)
        pairs->insert (pairs->end(), local.begin(), local.end());

    // The tracks already went into the list inside ImportManager; here a readable target list only
    // leads to a log line.
    if (result == 0 && targetListId != 0)
    {
        ListDataPlaylist list;
        if (library.getPlaylistData (targetListId, list) == 0 && list.id == targetListId)
            mediator.logAnalysis ("Import: playlist synchronisation of list " + juce::String (targetListId)
                                  + " not available");
    }
    restartAnalysis();
    return result;
}

int MediatorImport::runImport (ResultPairs* pairs, bool showLog, int32_t targetListId)
{
    auto* settings = ApplicationSettings::getInstance();
    // ImportManager also runs with an empty queue when a target list is given, so that the
    // already-known tracks left in importResults are still added to that list.
    if (! importQueue.isEmpty() || targetListId != 0)
    {
        // The settings are read once per import and kept in members that prepareTrack reads for
        // each row.
        convertItunesGrouping = settings->getBoolValue ("bridgeConvertiTunesGrouping", false);
        hotCueAutoLoad = settings->getBoolValue ("hotCueAutoLoad", true);
        importPublic = settings->getBoolValue ("importPublic", false);
        ImportManager manager (*this, targetListId);
        // The runner's return value is not checked; a cancel shows only as fewer results.
        runWithProgress ({ {}, tr ("Cancel") }, [&manager] (MediatorImportProgress& p) { manager.run (p); });
    }

    // pairs receive every result, failures with content id 0 included, while newIds take only the
    // rows actually imported.
    juce::Array<int32_t> newIds;
    for (const auto& r : importResults)
    {
        if (pairs != nullptr)
            pairs->emplace_back (r.sourceKey.getIntValue(), r.contentId);
        if (r.status == imported)
            newIds.add (r.contentId);
    }

    if (showLog)
        writeImportLog();

    // The device list is copied under the device lock, so the export calls run without holding it.
    // Each device gets the imported tracks whose path starts with its root: a root of "/Volumes/X"
    // takes "/Volumes/X/a.mp3". A device with an empty root gets nothing.
    if (settings->getBoolValue ("autoReExport", false))
    {
        juce::Array<std::pair<juce::String, int32_t>> roots;
        {
            const juce::ScopedLock sl (mediator.getDeviceLock());
            for (auto* d : mediator.getDeviceRecordList())
                roots.add ({ d->rootPath, d->handle });
        }
        for (const auto& [root, handle] : roots)
        {
            juce::Array<int32_t> ids;
            for (const auto& r : importResults)
                if (r.status == imported && root.isNotEmpty() && r.path.startsWith (root))
                    ids.add (r.contentId);
            if (! ids.isEmpty())
                exportToDevice (ids, handle, 0);
        }
        if (roots.isEmpty())
            mediator.logAnalysis ("Import: autoReExport is on, no device connected");
    }

    const ListKey collection (SOURCE_LIBRARY, 0, LIST_COLLECTION, 0, 0);
    // Only new tracks change the collection, refresh the lists and go into the analysis queue.
    if (! newIds.isEmpty())
    {
        mediator.notifyListChanged (collection, false);
        mediator.requestUiRefresh (notify::REFRESH_LISTS, 55);
        mediator.analysisGroup().addToAnalysisQueue (newIds);
    }
    importQueue.clear();

    // With a target list, the lists are refreshed even when nothing new was imported, since known
    // tracks may have been added to that list.
    if (targetListId != 0)
    {
        if (newIds.isEmpty())
            mediator.notifyListChanged (collection, false);
        mediator.requestUiRefresh (notify::REFRESH_LISTS, 2);
    }
    // Always 0; refused and failed rows show only in the results and the log.
    return 0;
}

void MediatorImport::writeImportLog()
{
    std::vector<ImportLog::Result> rows;
    rows.reserve (importResults.size());
    for (const auto& r : importResults)
        rows.push_back ({ r.path, r.status });
    ImportLog log;
    // configureImportLog is an optional hook that can set up the log before it is written.
    if (configureImportLog)
        configureImportLog (log);
    log.write (rows);
}

// ---- one row -----------------------------------------------------------------------------------

void MediatorImport::addTrackToLibrary (RowDataTrack& row, int32_t& contentId, int32_t& status)
{
    // Runs the same prepare, store and XML-analysis steps that ImportManager runs in batches, but
    // for one row.
    status = prepareTrack (row, contentId);
    if (status == READY_TO_ADD)
        status = storeTrack (row, contentId);
    if (status == imported && row.sourceKind == SOURCE_IMPORTED_XML)
        applyImportedXmlAnalysis (row, contentId);
}

int32_t MediatorImport::storeTrack (RowDataTrack& row, int32_t& contentId)
{
    // A file named twice in one batch was prepared twice before either was stored.
    if (isFileRow (row) && mediator.getLibraryController().getFilePathOfTrack (row.filePath, contentId))
        return alreadyInCollection;
    // addTracksToDatabase answers 0 when it could not add the row.
    const int32_t id = mediator.getLibraryController().addTracksToDatabase (row);
    contentId = id;
    return id == 0 ? databaseRefused : imported;
}

// Checks run in this order: library source, a file path the library already holds, path shape,
// existence, length, format and size, then tags. READY_TO_ADD means the row may be stored.
// contentId is set only for tracks the library already has.
int32_t MediatorImport::prepareTrack (RowDataTrack& row, int32_t& contentId)
{
    int32_t status = imported;
    contentId = 0;
    auto& library = mediator.getLibraryController();
    if (row.sourceKind == SOURCE_LIBRARY)
    {
        contentId = row.id;
        return alreadyInCollection;
    }
    if (isFileRow (row))
    {
        int32_t known = 0;
        if (library.getFilePathOfTrack (row.filePath, known))
        {
            contentId = known;
            return alreadyInCollection;
        }
    }
    const juce::String& path = row.filePath;
    // The path's shape is checked before the file system is touched with it.
    if ((status = checkImportPath (path)) != imported)
        return status;
    const juce::File file (path);
    if (! file.existsAsFile())
    {
        return fileMissing;
    }
    if (path.length() > MAX_PATH_LENGTH)
    {
        return pathTooLong;
    }
    row.fileType = fileTypeFromExtension (file.getFileName());
    // An iTunes M4A row with a bitrate of 512 or more is refused; one at 320 passes.
    if (row.fileType == FILE_TYPE_NONE || ! hasAudioExtension (path)
        || (row.sourceKind == SOURCE_ITUNES && row.fileType == FILE_TYPE_M4A && row.bitrate >= 512)
        || file.getSize() > MAX_FILE_SIZE)
    {
        return unsupportedFormat;
    }

    setFileDates (row);
    analyzer::TrackTagInfo tags;
    // The same empty-record test as in readTagsIntoRow: no sample rate and no duration means the
    // tags give nothing to import.
    if (analyzer::CAnalyzerIF::getInstance()->readTrackTags (path, &tags, true) != 0
        || (tags.sampleRate <= 0 && tags.duration <= 0))
    {
        return tagReadFailed;
    }

    using T = analyzer::TrackTagInfo;
    // File rows take every tag. Rows from other sources keep their own metadata and take only the
    // fields listed below; a missing name falls back to the file name, cut to 256 characters.
    if (isFileRow (row))
        copyTagInfoToRow (tags, row);
    else
    {
        if (row.getName().isEmpty())
            row.setName (file.getFileNameWithoutExtension().substring (0, 256));
        if (row.sourceKind == SOURCE_ITUNES || row.sourceKind == SOURCE_IMPORTED_XML)
        {
            row.setStringField (column::ORIGINAL_ARTIST, tags.texts[T::originalArtist]);
            row.lyricist = tags.texts[T::lyricist];
        }
        if (row.sourceKind == SOURCE_ITUNES)
        {
            row.setStringField (column::MIX_NAME, tags.texts[T::mixName]);
            row.setStringField (column::REMIXER, tags.texts[T::remixer]);
            row.setStringField (column::KEY, tags.texts[T::key]);
            // With grouping conversion on, the iTunes grouping becomes the label instead of the
            // tag's label.
            row.setStringField (column::LABEL, convertItunesGrouping ? row.grouping.getText() : tags.texts[T::label]);
        }
        else if (row.sourceKind == SOURCE_IMPORTED_XML)
        {
            row.setStringField (column::ALBUM_ARTIST, tags.texts[T::albumArtist]);
            row.setStringField (column::RELEASE_DATE, tags.texts[T::releaseDate]);
        }
        row.isrc = tags.texts[T::isrc];
    }
    // These settings can only switch the row's flags on; they never clear a flag the row already
    // has.
    if (hotCueAutoLoad)
        row.hotCueAutoLoad = true;
    if (importPublic)
        row.publicFlag = true;
    row.fileName = file.getFileName();

    return READY_TO_ADD;
}

// The GRID_IMPORTED bit in analysisWord marks an XML row that carries tempo marks. Its beat grid
// is written into the analysis file under the analysis file lock, and the library's state bit is
// then set on success or cleared on failure.
void MediatorImport::applyImportedXmlAnalysis (RowDataTrack& row, int32_t contentId)
{
    auto& library = mediator.getLibraryController();
    auto* analyzer = analyzer::CAnalyzerIF::getInstance();
    constexpr uint32_t GRID_IMPORTED = 0x10;

    if ((row.analysisWord & GRID_IMPORTED) != 0)
    {
        int outcome = -1;
        std::vector<BeatGridEntry> beats;
        if (readTempoMarks (row.sourceKey, beats) && ! beats.empty())
        {
            const analyzer::MusicAnalyzeFileScopedLock fileLock;
            juce::String datPath = row.analysisFilePath;
            if (analyzer->ensureAnalysisFiles (row.filePath, datPath, false)
                && analyzer->setBeatGridInFile (row.filePath, datPath, beats.data(), (int32_t) beats.size(), 0, true) == 0
                && library.updateAnalysisOfTrack (contentId, datPath) == 0)
            {
                row.analysisFilePath = datPath;
                outcome = 0;
            }
        }
        uint16_t state = 0;
        if (library.getAnalysisState (contentId, state))
        {
            state = (uint16_t) (outcome == 0 ? (state | GRID_IMPORTED) : (state & ~GRID_IMPORTED));
            // The row is replaced by the stored row, which overrides the analysis path set above.
            if (auto* stored = library.setAnalysisState (contentId, state, nullptr, true))
                row = *stored;
        }
    }
    else
        row.analysisWord &= ~GRID_IMPORTED;

    // For a row with status bit 0 set, each cue read from the XML is written to the track, and the
    // bit then records whether the marks could be read.
    if (row.getStatusBit0())
    {
        juce::OwnedArray<analyzer::CueRecord> cues;
        const bool read = readPositionMarks (row.sourceKey, cues);
        for (auto* cue : cues)
        {
            bool changed = false;
            uint32_t status = 0;
            library.setCue (contentId, *cue, changed, status);
        }
        row.setStatusBit0 (read);
    }
    row.contentLink |= 14;
    library.modifyContentLink (contentId, row.contentLink);
}

// When ask is set and the list can be read, any id already in the list brings up the question.
// With ids {5,7,7} and a list holding {5}, "Skip" leaves {7}, dropping duplicates within the batch
// too, while "Add" keeps {5,7,7}. An empty id list returns 0 without calling the library.
int MediatorImport::addTracksToPlaylistAskingDuplicates (int32_t listId, const juce::Array<int32_t>& contentIds, bool ask)
{
    auto& library = mediator.getLibraryController();
    juce::Array<int32_t> ids (contentIds);
    if (ask)
    {
        juce::Array<int32_t> inList;
        if (library.getPlaylistTracks (listId, inList) == 0)
        {
            bool duplicates = false;
            for (const auto id : ids)
                duplicates = duplicates || inList.contains (id);
            if (duplicates)
            {
                bool skip = false;
                auto askUser = [this, &skip] { skip = askSkipDuplicates && askSkipDuplicates(); };
                auto* mm = juce::MessageManager::getInstanceWithoutCreating();
                // If callAsync fails, skip stays false and every id is added. On the message
                // thread, or with no message manager, the box is shown directly.
                if (mm != nullptr && ! mm->isThisTheMessageThread())
                {
                    // The import thread asks the message thread and waits for the answer.
                    juce::WaitableEvent answered;
                    if (juce::MessageManager::callAsync ([&] { askUser(); answered.signal(); }))
                        answered.wait (-1);
                }
                else
                    askUser();
                if (skip)
                {
                    juce::Array<int32_t> kept;
                    for (const auto id : ids)
                        if (! inList.contains (id) && ! kept.contains (id))
                            kept.add (id);
                    ids = kept;
                }
            }
        }
    }
    if (ids.isEmpty())
        return 0;
    bool truncated = false;
    // Whether the list was cut short is not passed on; only addTracksToList's result is.
    return library.addTracksToList (LIST_PLAYLISTS, ids, listId, truncated);
}

// ---- the import thread -------------------------------------------------------------------------

MediatorImport::ImportManager::ImportManager (MediatorImport& o, int32_t target) : owner (o), targetListId (target) {}

// Each batch of up to 64 rows goes through three phases: prepare every row, store the ready ones
// inside one CellarSection and Transaction, then record the results in queue order.
void MediatorImport::ImportManager::run (MediatorImportProgress& progress)
{
    const auto start = juce::Time::getMillisecondCounter();
    const int n = owner.importQueue.size();
    const auto importing = tr ("Importing");
    progress.setStatus (importing);
    bool stopped = false;
    juce::Array<int32_t> statuses, ids;
    for (int first = 0; first < n && ! stopped;)
    {
        // Tags are read outside the database's section; the rows of a batch are then added in
        // one transaction, so the library is written once per batch instead of once per row.
        const int end = juce::jmin (n, first + ROWS_PER_TRANSACTION);
        // statuses and ids are indexed from the start of the batch, so row i sits at position i -
        // first.
        statuses.clearQuick();
        ids.clearQuick();
        int last = first;
        for (; last < end; ++last)
        {
            // A cancel stops before the next row, but the rows of this batch already prepared are
            // still stored and recorded.
            if (progress.shouldStop())
            {
                stopped = true;
                break;
            }
            progress.setStatus (importing + " " + juce::String (last + 1) + "/" + juce::String (n));
            int32_t contentId = 0;
            statuses.add (owner.prepareTrack (*owner.importQueue.getUnchecked (last), contentId));
            ids.add (contentId);
        }

        bool refused = false;
        {
            const CellarSection section ("ImportManager");
            Transaction transaction;
            // The first refused row stops storing; the rows after it keep READY_TO_ADD.
            for (int i = first; i < last && ! refused; ++i)
                if (statuses[i - first] == READY_TO_ADD)
                {
                    int32_t contentId = 0;
                    statuses.set (i - first, owner.storeTrack (*owner.importQueue.getUnchecked (i), contentId));
                    ids.set (i - first, contentId);
                    refused = statuses[i - first] == databaseRefused;
                }
            // A refused row ends the transaction with -1. A finish that fails with no refused row
            // turns every imported row of the batch into databaseRefused.
            if (transaction.finish (refused ? -1 : 0, "ImportManager") != 0 && ! refused)
            {
                // The batch did not reach the file: none of its new rows counts as imported.
                for (int i = first; i < last; ++i)
                    if (statuses[i - first] == imported)
                        statuses.set (i - first, databaseRefused);
                refused = true;
            }
        }

        // Results are recorded up to the first row still at READY_TO_ADD or refused. If row 10 of
        // a batch is refused, rows 0 to 10 are recorded, the rest of the batch gets no result, and
        // no further batch runs.
        for (int i = first; i < last; ++i)
        {
            auto& row = *owner.importQueue.getUnchecked (i);
            const int32_t status = statuses[i - first];
            if (status == READY_TO_ADD)
                break;   // after a refused row nothing more was tried
            if (status == imported && row.sourceKind == SOURCE_IMPORTED_XML)
                owner.applyImportedXmlAnalysis (row, ids[i - first]);
            // The source key is used as the result key, or the library id when there is no source
            // key; a refused row is recorded with content id 0.
            owner.addImportResult (row.filePath, juce::String (row.sourceKey != 0 ? row.sourceKey : row.id),
                                   status == databaseRefused ? 0 : ids[i - first], status);
            progress.setProgress ((double) (i + 1) / n);
            if (status == databaseRefused)
                break;
        }
        // A refusal stops the whole import, just like a cancel.
        stopped = stopped || refused;
        first = last;
    }

    // After a complete run, every result with a content id, already-known tracks included, goes
    // into the target list after the duplicate question.
    if (! stopped && targetListId != 0)
    {
        juce::Array<int32_t> ids;
        for (const auto& r : owner.importResults)
            if (r.contentId != 0)
                ids.add (r.contentId);
        if (! ids.isEmpty())
            owner.addTracksToPlaylistAskingDuplicates (targetListId, ids, true);
    }

    progress.setProgress (1.0);
    // A small import keeps the window up for MIN_WINDOW_MS so that it can be read.
    if (owner.importResults.size() < (size_t) MIN_ROWS_WITHOUT_WAIT)
        waitUntilShownFor (start);
}

// ---- the folder scan ---------------------------------------------------------------------------

MediatorImport::FindChildFiles::FindChildFiles (juce::OwnedArray<RowDataTrack>& r, const juce::String& f) : rows (r), folder (f) {}

bool MediatorImport::FindChildFiles::run (MediatorImportProgress& progress)
{
    const auto start = juce::Time::getMillisecondCounter();
    // -1 shows a progress bar with no known end, since the number of files is not known up front.
    progress.setProgress (-1.0);
    bool completed = true;
    // Symbolic links to folders are not followed: a link back up the tree would never end.
    // The extensions match in any letter case ("A.MP3"), which the file system's wildcards do not.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (folder), true, "*",
                                                            juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        if (progress.shouldStop())
        {
            completed = false;
            break;
        }
        // Only files with an audio extension become rows; the search is recursive and skips hidden
        // files.
        if (! hasAudioExtension (entry.getFile().getFileName()))
            continue;
        auto* row = rows.add (new RowDataTrack());
        row->filePath = entry.getFile().getFullPathName();
    }
    waitUntilShownFor (start);
    // The cancel is tested again after the wait, so a cancel pressed during the minimum-show time
    // also counts.
    return completed && ! progress.shouldStop();
}

// ---- imported libraries ------------------------------------------------------------------------

ImportedLibrary* MediatorImport::getImportedLibrary (int32_t kind) noexcept
{
    // Only the iTunes and XML kinds have a library here; any other kind gets nullptr.
    return kind == SOURCE_ITUNES ? &itunesLibrary : (kind == SOURCE_IMPORTED_XML ? &xmlLibrary : nullptr);
}

// Each library is read on first use only; an unknown kind returns false and loads nothing.
bool MediatorImport::ensureImportedLibraryLoaded (int32_t kind)
{
    if (kind == SOURCE_ITUNES)
    {
        if (! itunesLoaded)
        {
            itunesLibrary.reloadItunes();
            itunesLoaded = true;
        }
        return true;
    }
    if (kind == SOURCE_IMPORTED_XML)
    {
        if (! xmlLoaded)
        {
            xmlLibrary.reloadXml();
            xmlLoaded = true;
        }
        return true;
    }
    return false;
}

// Always reads the library again, drops cached list views of that source and, when asked, tells
// the UI that both the list tree and the list contents changed.
void MediatorImport::reloadImportedLibrary (int32_t kind, bool notify)
{
    if (kind == SOURCE_ITUNES)
    {
        itunesLibrary.reloadItunes();
        itunesLoaded = true;
    }
    else if (kind == SOURCE_IMPORTED_XML)
    {
        xmlLibrary.reloadXml();
        xmlLoaded = true;
    }
    else
        return;
    mediator.dropListViewsOfSource (kind, 0);
    if (notify)
    {
        mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, kind, 0, LIST_PLAYLISTS });
        mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_CONTENTS, kind, 0, 0 });
    }
}

// Always looks in the iTunes library, whatever the row's source is.
int MediatorImport::getImportedLibraryTracks (const RowDataTrack& row, juce::OwnedArray<ListDataPlaylist>& lists)
{
    return itunesLibrary.findListsOfTrack (row.filePath, lists);
}

int MediatorImport::getImportedLibraryPlaylist (uint32_t low, uint32_t high, ListDataPlaylist& row)
{
    // Returns 0 when a list with that persistent id was found and -1 when none was.
    return itunesLibrary.getListByPersistentId (low, high, row) ? 0 : -1;
}

int MediatorImport::getImportedLibraryNodeTracks (uint32_t low, uint32_t high, juce::OwnedArray<ListDataPlaylist>& lists)
{
    return itunesLibrary.getListsByParentPersistentId (low, high, lists);
}

// Both the collection and the iTunes library must be ready. A progress window is shown only for
// more than one track. Returns how many tracks were changed, and the collection is refreshed when
// any was.
int MediatorImport::getInfoFromItunes (const juce::Array<int32_t>& contentIds, bool showProgress)
{
    if (contentIds.isEmpty())
        return 0;
    if (! mediator.waitUntilReady (SOURCE_LIBRARY, 0) || ! mediator.waitUntilReady (SOURCE_ITUNES, 0))
        return -1;
    int changed = 0;
    if (showProgress && contentIds.size() > 1)
        runWithProgress ({ tr ("Get Info from iTunes"), tr ("Cancel") },
                         [&] (MediatorImportProgress& p) { changed = copyItunesInfoToTracks (contentIds, &p); });
    else
        changed = copyItunesInfoToTracks (contentIds, nullptr);
    if (changed > 0)
        mediator.notifyListChanged (ListKey (SOURCE_LIBRARY, 0, LIST_COLLECTION, 0, 0), true);
    return changed;
}

// Each track found by path in the iTunes library is compared field by field; every differing field
// is copied and its edit bit is set. If only the year differs, byte 2 bit 0x20 is set and one
// modifyTrackInfo call updates the track. count counts successful updates only.
int MediatorImport::copyItunesInfoToTracks (const juce::Array<int32_t>& contentIds, MediatorImportProgress* progress)
{
    const auto start = juce::Time::getMillisecondCounter();
    convertItunesGrouping = ApplicationSettings::getInstance()->getBoolValue ("bridgeConvertiTunesGrouping", false);
    auto& library = mediator.getLibraryController();
    int count = 0;
    bool stopped = false;
    const int n = contentIds.size();
    for (int i = 0; i < n; ++i)
    {
        if (progress != nullptr && progress->shouldStop())
        {
            stopped = true;
            break;
        }
        RowDataTrack track, itunes;
        if (library.getTrackCopy (contentIds.getUnchecked (i), track) && itunesLibrary.findTrackByPath (track.filePath, itunes))
        {
            tunevaultDBController::EditFlags flags;
            auto text = [&] (int c, int byte, uint8_t bit)
            {
                const auto& value = itunes.getStringField (c);
                if (value != track.getStringField (c))
                {
                    track.setStringField (c, value);
                    setFlag (flags, byte, bit);
                }
            };
            auto number = [&] (auto& mine, const auto& theirs, int byte, uint8_t bit)
            {
                if (mine != theirs)
                {
                    mine = theirs;
                    setFlag (flags, byte, bit);
                }
            };
            text (column::NAME, 1, 0x01);
            text (column::ARTIST, 1, 0x02);
            text (column::ALBUM, 1, 0x04);
            text (column::GENRE, 2, 0x10);
            text (column::COMMENT, 1, 0x40);
            number (track.discNumber, itunes.discNumber, 3, 0x01);
            text (column::ALBUM_ARTIST, 1, 0x08);
            number (track.trackNumber, itunes.trackNumber, 2, 0x80);
            number (track.rating, itunes.rating, 3, 0x10);
            text (column::COMPOSER, 1, 0x20);
            number (track.year, itunes.year, 2, 0x20);
            // The grouping is compared with the label's name and sets byte 2 bit 0x08 only while
            // conversion is on.
            if (convertItunesGrouping && itunes.grouping.getText() != track.label.getName())
            {
                track.label.setName (itunes.grouping.getText());
                setFlag (flags, 2, 0x08);
            }
            // A track with no differing field is not written at all.
            if ((flags.bytes[0] | flags.bytes[1] | flags.bytes[2]) != 0 && library.modifyTrackInfo (flags, track) == 0)
                ++count;
        }
        if (progress != nullptr)
            progress->setProgress ((double) (i + 1) / n);
    }
    // The minimum-show wait applies only with a progress window and when not cancelled.
    if (progress != nullptr && ! stopped)
        waitUntilShownFor (start);
    return count;
}
}
