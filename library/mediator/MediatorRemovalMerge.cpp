/*
 * Takes the edits players made on a device back into the collection. updateTracksInfo waits for
 * the device, holds the device lock for the whole merge, and runs mergeDeviceEditsIntoLibrary
 * either directly or through a CollectionUpdater in the runner. For each device row whose
 * collection track is found, the merge first updates the changed comment, colour and rating. It
 * then reads the device cues and analysis with loadDeviceTrackAnalysis, replaces the collection's
 * cues while mergeCueOptions restores their colours and comments, and writes the beat grid when it
 * differs. stripMyTagTail and appendMyTagTail are the only code that reads or builds the My Tag
 * tail at the end of a comment.
 */
#include "library/mediator/MediatorRemoval.h"

#include "analysis/engine/MusicAnalyzeFileScopedLock.h"
#include "analysis/tags/EditableMetadataManager.h"
#include "app/core/ApplicationSettings.h"
#include "library/mediator/MediatorAnalysis.h"
#include "library/mediator/MediatorDevices.h"
#include "library/mediator/MediatorLists.h"
#include "library/mediator/MediatorTrackExport.h"

/*  The edits players made on a device, taken back into the collection: the comment, colour
    and rating of a device row whose modified marker is set, the cues of every selected row and
    its beat grid when it differs from the collection's. Device rows and their paths are outside
    input: a row whose paths leave the device root is merged without its files.  */
namespace db
{
namespace
{
const juce::String TAIL_OPEN (" /* ");
const juce::String TAIL_NEXT (" / ");
const juce::String TAIL_CLOSE (" */");
constexpr int COMMENT_LIMIT = 256;
/** 256 minus the length of the shortest tail (one one-letter name). */
constexpr int TAIL_MIN_ROOM = 248;
/** 256 minus the length of the closing marker. */
constexpr int TAIL_NAMES_LIMIT = 253;

// Bit numbers in EditFlags.bytes for the columns modifyTrackInfo should write: 6 falls in byte 0,
// while 20 and 22 fall in byte 2.
constexpr int MASK_COMMENT = 6;
constexpr int MASK_RATING = 20;
constexpr int MASK_COLOUR = 22;

void setMaskBit (tunevaultDBController::EditFlags& flags, int bit)
{
    // The bit divided by 8 picks the byte and the remainder picks the bit. For example, 22 sets
    // 0x40 in bytes[2].
    flags.bytes[bit / 8] = (uint8_t) (flags.bytes[bit / 8] | (1u << (bit % 8)));
}

bool sameGrid (const std::vector<analyzer::BeatEntry>& a, int countA, const std::vector<analyzer::BeatEntry>& b, int countB)
{
    // A count larger than its vector counts as a different grid, so nothing is read past the end.
    if (countA != countB || (int) a.size() < countA || (int) b.size() < countB)
        return false;
    for (int i = 0; i < countA; ++i)
        if (a[(size_t) i].beatNumber != b[(size_t) i].beatNumber || a[(size_t) i].tempo != b[(size_t) i].tempo
            || a[(size_t) i].time != b[(size_t) i].time)
            return false;
    return true;
}

bool hasOptions (const analyzer::CueRecord& c)
{
    return c.colour != analyzer::CueRecord::NO_COLOUR || c.comment.isNotEmpty();
}

/** Times read back from a device file may be off by one of its units (1/150 s). */
constexpr uint32_t TIME_TOLERANCE_MS = 7;

// The absolute difference is taken without unsigned wrap. For example, 1000 and 1007 are near,
// while 1000 and 1008 are not.
bool near (uint32_t a, uint32_t b) { return (a > b ? a - b : b - a) <= TIME_TOLERANCE_MS; }

/** The same cue for the purpose of its comment and colour: the same hot cue button, or the
    same kind at the same times. */
bool sameCue (const analyzer::CueRecord& a, const analyzer::CueRecord& b)
{
    // A kept-apart cue never matches, so it neither gives nor takes options.
    if (a.kind == analyzer::CueRecord::KIND_KEPT_APART || b.kind == analyzer::CueRecord::KIND_KEPT_APART)
        return false;
    // Kinds 1 to 3 match on the kind alone, whatever their times. Every other kind also needs both
    // times within 7 ms.
    if (a.kind >= 1 && a.kind <= 3)
        return a.kind == b.kind;
    return a.kind == b.kind && near (a.inTime, b.inTime) && near (a.outTime, b.outTime);
}
}

juce::String MediatorRemoval::stripMyTagTail (const juce::String& comment)
{
    if (comment.contains (TAIL_OPEN) && comment.endsWith (TAIL_CLOSE))
        return comment.upToFirstOccurrenceOf (TAIL_OPEN, false, false);
    return comment;
}

juce::String MediatorRemoval::appendMyTagTail (const juce::String& comment, const juce::StringArray& names)
{
    if (comment.length() >= TAIL_MIN_ROOM || names.isEmpty())
        return comment;
    juce::String tail;
    for (int i = 0; i < names.size(); ++i)
    {
        const auto piece = (i == 0 ? TAIL_OPEN : TAIL_NEXT) + names[i];
        if (comment.length() + tail.length() + piece.length() > TAIL_NAMES_LIMIT)
            break;
        tail += piece;
    }
    return tail.isEmpty() ? comment : comment + tail + TAIL_CLOSE;
}

int MediatorRemoval::loadDeviceTrackAnalysis (tunevaultDBController& device, RowDataTrack& row,
                                              analyzer::AnalysisSummary& summary,
                                              juce::Array<analyzer::CueRecord>& cues, int32_t& cueStatus)
{
    // The outputs are reset first; every early exit leaves cueStatus at -1.
    summary = {};
    cues.clear();
    cueStatus = -1;
    if (row.deviceHandle < 1)
        return -1;
    const auto root = device.getDriveRoot().replaceCharacter ('\\', '/');
    const auto analysisPath = row.analysisFilePath.replaceCharacter ('\\', '/');
    // The file the row names must lie on the device, below its analysis folder.
    const bool analysisOnDevice = analysisPath.isNotEmpty() && MediatorTrackExport::isPathBelowRoot (analysisPath, root)
                                  && MediatorTrackExport::isPathBelowRoot (analysisPath, device.getVantormFolder().replaceCharacter ('\\', '/'));
    auto audioPath = row.filePath.replaceCharacter ('\\', '/');
    device.toDeviceRelativePath (audioPath);
    auto* front = analyzer::CAnalyzerIF::getInstance();

    // Once bit 0x40 is set (see below), the cues come from the controller's cache and the file is
    // read for the summary alone.
    if (row.getStatusBit6())
    {
        cueStatus = device.getCues (row.id, cues);
        return analysisOnDevice && front != nullptr ? front->readAnalysisForExport (audioPath, analysisPath, summary) : -1;
    }

    juce::Array<analyzer::CueRecord> kept;
    cueStatus = device.getCues (row.id, kept);
    // Cached cues other than the kept-apart ones are dropped, so the file's cues do not duplicate
    // them. Walking backwards keeps the indices valid across remove.
    if (cueStatus == 0)
        for (int i = kept.size(); --i >= 0;)
            if (kept.getReference (i).kind != analyzer::CueRecord::KIND_KEPT_APART)
            {
                device.removeCachedCue (kept.getReference (i).id);
                kept.remove (i);
            }

    analyzer::CueRecordList hot, memory;
    const int32_t result = analysisOnDevice && front != nullptr ? front->readAnalysisWithCues (audioPath, analysisPath, summary, hot, memory) : -1;
    if (result != 0)
    {
        // On a failed read, cueStatus -1 tells the caller not to replace the collection's cues.
        cueStatus = -1;
        return result;
    }
    // Every file cue gets a fresh id and is cached under the row, hot cues before memory cues; the
    // kept cues are appended last.
    for (auto* list : { &hot, &memory })
        for (const auto& c : list->records)
        {
            analyzer::CueRecord cue (c);
            cue.id = device.allocateCueId (false);
            cues.add (cue);
            device.addCachedCue (row.id, cue);
        }
    // 0x40 sends the next call down the cache branch, and 0x01 records that the file had cues. The
    // word is written back only when it changed.
    const uint32_t before = row.status;
    row.status |= 0x40u;
    if (! hot.records.empty() || ! memory.records.empty())
        row.status |= 0x01u;
    if (row.status != before)
        device.setTrackStatusWord (row.id, row.status);
    cues.addArray (kept);
    return 0;
}

void MediatorRemoval::mergeCueOptions (int32_t libraryId, const juce::Array<analyzer::CueRecord>& before,
                                       const juce::Array<analyzer::CueRecord>& deviceCues)
{
    auto& library = mediator.getLibraryController();
    juce::Array<analyzer::CueRecord> now;
    // These are the collection's cues after setCueList. before holds the list from before that
    // call.
    if (library.getCues (libraryId, now) != 0)
        return;
    for (const auto& cue : now)
    {
        // A colour or comment the device gives wins; otherwise the one the collection had.
        const analyzer::CueRecord* source = nullptr;
        for (const auto& d : deviceCues)
            if (hasOptions (d) && sameCue (d, cue))
            {
                source = &d;
                break;
            }
        if (source == nullptr)
            for (const auto& b : before)
                if (hasOptions (b) && sameCue (b, cue))
                {
                    source = &b;
                    break;
                }
        if (source == nullptr)
            continue;
        // Only a non-empty value that differs is written, so a cue never loses a colour or comment
        // it already has.
        if (source->colour != analyzer::CueRecord::NO_COLOUR && source->colour != cue.colour)
            library.modifyCueColor (cue.id, source->colour);
        if (source->comment.isNotEmpty() && source->comment != cue.comment)
            library.modifyCueComment (cue.id, source->comment);
    }
}

int MediatorRemoval::mergeDeviceEditsIntoLibrary (tunevaultDBController& device, const juce::Array<int32_t>& deviceContentIds,
                                                  Progress* progress)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto& library = mediator.getLibraryController();
    TrackRowArray rows;
    // Rows without a master content id, or whose collection track cannot be read, are skipped and
    // not counted.
    device.getDeviceTracksFromLibrary (mediator.getLibraryDatabaseId(), deviceContentIds, rows);
    const int n = rows.size();
    int count = 0;
    bool stopped = false;
    auto* front = analyzer::CAnalyzerIF::getInstance();
    // The setting is read once for the whole merge.
    const bool writeMyTags = ApplicationSettings::getInstance()->getBoolValue ("writeMytag", false);

    for (int i = 0; i < n; ++i)
    {
        auto& deviceRow = *rows.getUnchecked (i);
        RowDataTrack libraryRow;
        if (deviceRow.masterContentId <= 0 || ! library.getTrackCopy (deviceRow.masterContentId, libraryRow))
            continue;
        const int32_t libraryId = libraryRow.id;

        // Columns, once a player changed them.
        bool columnsMerged = false;
        if (deviceRow.editedOutside != 0)
        {
            tunevaultDBController::EditFlags flags;
            bool any = false;
            // The texts are compared as stored, tails included. The device's tail is stripped and
            // rebuilt from the collection's own tags. It is added only when the setting is on,
            // there is room and every tag name can be read, so one unreadable tag means no tail at
            // all.
            if (deviceRow.comment.getText() != libraryRow.comment.getText())
            {
                auto comment = stripMyTagTail (deviceRow.comment.getText());
                if (writeMyTags && comment.length() < TAIL_MIN_ROOM && ! libraryRow.myTagIds.isEmpty())
                {
                    juce::StringArray names;
                    bool readable = true;
                    for (auto tagId : libraryRow.myTagIds)
                    {
                        ListDataPlaylist tag;
                        if (! library.getMyTagData (tagId, tag))
                        {
                            readable = false;
                            break;
                        }
                        names.add (tag.getName());
                    }
                    if (readable)
                        comment = appendMyTagTail (comment, names);
                }
                // The cut to 256 characters bounds any comment, including one that got no tail.
                libraryRow.comment.setString (comment.substring (0, COMMENT_LIMIT));
                setMaskBit (flags, MASK_COMMENT);
                any = true;
            }
            if (deviceRow.colour.id != libraryRow.colour.id)
            {
                libraryRow.colour = deviceRow.colour;
                setMaskBit (flags, MASK_COLOUR);
                any = true;
            }
            if (deviceRow.rating != libraryRow.rating)
            {
                libraryRow.rating = deviceRow.rating;
                setMaskBit (flags, MASK_RATING);
                any = true;
            }
            if (any)
            {
                const bool written = library.modifyTrackInfo (flags, libraryRow) == 0;
                // The comment bit is tested in byte 0. A comment that was written is also applied
                // to the audio file's metadata when the path is absolute.
                if (written && (flags.bytes[0] & (1u << MASK_COMMENT)) != 0 && juce::File::isAbsolutePath (libraryRow.filePath))
                {
                    analyzer::EditableMetadataRecord record (libraryRow.filePath);
                    record.setText (analyzer::EditableMetadataRecord::COMMENT, libraryRow.comment.getText());
                    analyzer::EditableMetadataManager::getInstance()->apply (record);
                }
                columnsMerged = true;
                device.setModifiedFlag (deviceRow.id);
            }
        }

        // For the mobile device, the analysis file is requested before the analysis is loaded, but
        // only when its relative path passes isPlainDevicePath.
        if (device.getDeviceHandle() == DatabaseMediator::MOBILE_DEVICE_HANDLE)
        {
            auto path = deviceRow.analysisFilePath.replaceCharacter ('\\', '/');
            device.toDeviceRelativePath (path);
            if (isPlainDevicePath (path))
                mediator.devicesGroup().fetchMobileFile (path);
        }

        analyzer::AnalysisSummary deviceSummary, librarySummary;
        juce::Array<analyzer::CueRecord> deviceCues;
        int32_t cueStatus = -1;
        const int32_t deviceRead = loadDeviceTrackAnalysis (device, deviceRow, deviceSummary, deviceCues, cueStatus);

        // Cues: the device's list replaces the collection's; comments and colours stay.
        int cueChanges = 0;
        juce::Array<analyzer::CueRecord> libraryCues;
        // Cues are replaced only when both the device's and the collection's cues were read.
        // Kept-apart cues never enter the collection. A negative setCueList result counts as no
        // change.
        if (cueStatus == 0 && library.getCues (libraryId, libraryCues) == 0)
        {
            juce::Array<analyzer::CueRecord> incoming;
            for (const auto& c : deviceCues)
                if (c.kind != analyzer::CueRecord::KIND_KEPT_APART)
                    incoming.add (c);
            cueChanges = juce::jmax (0, (int) library.setCueList (libraryId, libraryCues, incoming));
            mergeCueOptions (libraryId, libraryCues, incoming);
        }

        // The beat grid.
        bool gridChanged = false, gridWritten = false;
        juce::String libraryDat = libraryRow.analysisFilePath;
        const int32_t libraryRead = front != nullptr && libraryDat.isNotEmpty()
                                        ? front->readAnalysisSummary (libraryRow.filePath, libraryDat, librarySummary)
                                        : -1;
        // The grids are compared only when both summaries were read and both have beats.
        if (deviceRead == 0 && libraryRead == 0 && ! deviceSummary.beats.empty() && ! librarySummary.beats.empty())
        {
            // The grid changed when the counts differ, the device reports a shift, or any of the
            // first count entries differs.
            gridChanged = deviceSummary.beatCount != librarySummary.beatCount || deviceSummary.gridShift != 0
                          || ! sameGrid (deviceSummary.beats, deviceSummary.beatCount, librarySummary.beats, librarySummary.beatCount);
            if (gridChanged)
            {
                juce::Array<analyzer::BeatEntry> beats;
                const int usable = juce::jmin (deviceSummary.beatCount, (int) deviceSummary.beats.size());
                for (int b = 0; b < usable; ++b)
                    beats.add (deviceSummary.beats[(size_t) b]);
                // A failed shift empties beats, so nothing is written.
                if (deviceSummary.gridShift != 0
                    && mediator.listsGroup().shiftBeatGridOfFile (libraryRow.filePath, beats, deviceSummary.gridShift, true) != 0)
                    beats.clear();
                // front is non-null here, since libraryRead is 0 only when the analyzer exists.
                if (! beats.isEmpty()
                    && front->setBeatGridInFile (libraryRow.filePath, libraryDat, beats.getRawDataPointer(), beats.size(), 0, false) == 0)
                {
                    library.touchAnalysisUpdated (libraryId);
                    gridWritten = true;
                }
            }
        }

        // The track's lists are synchronised once per track when anything was merged.
        if (cueChanges > 0 || gridWritten || columnsMerged)
            mediator.analysisGroup().propagateListsOfTracksToSync ({ libraryId });
        if (cueChanges > 0)
        {
            mediator.notifyListeners ({ notify::DATA_CHANGED, notify::TRACK_CUES, 0, libraryId });
            mediator.requestUiRefresh (notify::REFRESH_CUES, libraryId);
        }
        if (gridChanged)
        {
            RowDataTrack now;
            // The status is re-read when possible; otherwise the copy from before the merge is
            // used.
            const uint32_t status = library.getTrackCopy (libraryId, now) ? now.status : libraryRow.status;
            mediator.notifyListeners ({ notify::DATA_CHANGED, notify::TRACK_STATUS, libraryId, (int64_t) status, 0 });
        }
        // Every found collection track is counted, including one where nothing changed.
        ++count;

        if (progress != nullptr)
        {
            // Cancel is checked after a row finishes, so the count includes that row.
            if (progress->shouldStop())
            {
                stopped = true;
                break;
            }
            progress->setProgress ((double) (i + 1) / (double) n);
        }
    }

    if (progress != nullptr && ! stopped)
    {
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        // The wait for MIN_WINDOW_MS happens only when the run was not cancelled, and the bar is
        // shown full first.
        if (elapsed < MIN_WINDOW_MS)
        {
            progress->setProgress (1.0);
            juce::Thread::sleep ((int) (MIN_WINDOW_MS - elapsed) + 1);
        }
    }
    return count;
}

int MediatorRemoval::updateTracksInfo (int32_t deviceHandle, const juce::Array<int32_t>& deviceContentIds, bool withProgress)
{
    if (! mediator.waitUntilReady (SOURCE_DEVICE, deviceHandle))
        return -1;
    // The lock is held across the whole merge, including the window's run.
    const juce::ScopedLock sl (mediator.getDeviceLock());
    auto* device = mediator.getDeviceController (deviceHandle);
    if (device == nullptr)
        return -1;
    int result = 0;
    // A single id runs inline even with progress requested. An empty list still takes the window,
    // since its size is not 1.
    if (withProgress && deviceContentIds.size() != 1)
    {
        CollectionUpdater updater (*this, 0, deviceContentIds, *device);
        runWork (CollectionUpdater::windowSpec(), [&updater] (Progress& p) { updater.run (p); });
        result = updater.getResult();
    }
    else
    {
        result = mergeDeviceEditsIntoLibrary (*device, deviceContentIds, nullptr);
    }
    // Collection listeners hear of the merge only when some track was found.
    if (result > 0)
        mediator.notifyListChanged ({ SOURCE_LIBRARY, 0, LIST_COLLECTION, 0, 0 }, true);
    return result;
}

MediatorRemoval::CollectionUpdater::CollectionUpdater (MediatorRemoval& o, int k, const juce::Array<int32_t>& i,
                                                       tunevaultDBController& d)
    : owner (o), kind (k), ids (i), device (d)
{
}

MediatorRemoval::WindowSpec MediatorRemoval::CollectionUpdater::windowSpec()
{
    return { TRANS ("Please wait"), "Cancel", 10000 };
}

void MediatorRemoval::CollectionUpdater::run (Progress& progress)
{
    // Only kind 0 does work; any other kind leaves result at 0.
    if (kind == 0)
        result = owner.mergeDeviceEditsIntoLibrary (device, ids, &progress);
}
}
