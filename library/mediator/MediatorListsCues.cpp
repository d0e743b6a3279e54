/*
 * Beat-grid and cue edits go to the library controller or, under the device lock, to a device
 * controller, and each path then sends its own notifications. Library cue changes are also written
 * into the track's analysis file under the analyzer's file lock. Grid rewrites read the analysis
 * summary, pass its beats through shiftBeatGrid with a length read from the audio file, write them
 * back, and then set or clear bits in the track's content-link word. When library tracks change,
 * propagateListsOfTracksToSync passes every playlist that holds them to the listAdded hook. Events
 * from linked players are dispatched by code to cue, tag list, history and tree refreshes.
 */
#include "library/mediator/MediatorLists.h"

#include "analysis/engine/CAnalyzerIF.h"
#include "analysis/engine/MusicAnalyzeFileScopedLock.h"
#include "analysis/files/VbrIndex.h"
#include "app/core/ApplicationSettings.h"
#include "engine/reader/FileReadMp3.h"
#include "engine/reader/ReaderOwner.h"
#include "platform/ThreadPriority.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

/*  The cue, loop and beat-grid edits of the lists group: cue changes on the library (written
    into the track's analysis file too) or on a device, relations, the events of linked players,
    the rewrite of edited beat grids and the one-time MP3 correction of grids and cues. */
namespace db
{
namespace
{
// The most beats added at each end when a grid is extended.
constexpr int MAX_EXTENSION_BEATS = 64;
// Bits of a track's content-link word. GRID_EDITED marks a grid for the rewrite and is cleared
// once that grid is written. The MP3 pair records the correction, and if any of their bits was
// already set, the cue step is skipped.
constexpr int32_t LINK_GRID_EDITED = 0x01;
constexpr int32_t LINK_MP3_GRID = 0x06;
constexpr int32_t LINK_MP3_CUES = 0x08;

// Beat numbers cycle through 1 to 4. Stepping back from 1 (or 0) gives 4, and stepping forward
// from 4 gives 1.
uint16_t previousBeatNumber (uint16_t n) { return n <= 1 ? 4 : (uint16_t) (n - 1); }
uint16_t nextBeatNumber (uint16_t n) { return n >= 4 ? 1 : (uint16_t) (n + 1); }

// The time is cut to 32 bits; callers pass only times they have checked are not negative.
analyzer::BeatEntry makeBeat (uint16_t number, uint16_t tempo, int64_t time)
{
    analyzer::BeatEntry b;
    b.beatNumber = number;
    b.tempo = tempo;
    b.time = (uint32_t) time;
    return b;
}

/** The encoder delay an MP3 file's header frame announces, in ms (0: no such frame). */
int mp3FrameShiftMs (common::ReaderOwner& reader)
{
    // Only the MP3 decoder reports these header frames; any other decoder, or an MP3 without such
    // a frame, gives no shift.
    auto* mp3 = dynamic_cast<common::FileReadMp3*> (reader.getDecoder());
    if (mp3 == nullptr || ! (mp3->isInfoFound() || mp3->isFrameCountFound()))
        return 0;
    switch (reader.getSampleRate())
    {
        case 48000: return 24;
        case 44100: return 26;
        default: return 30;
    }
}

uint32_t lengthOf (common::ReaderOwner& reader)
{
    const int rate = reader.getSampleRate();
    if (! reader.isOpen() || rate <= 0)
        return 0;
    // Frames over rate, rounded to whole ms: 441000 frames at 44100 Hz give 10000 ms. A closed
    // reader or a rate of 0 gives 0, which callers treat as an unknown length.
    return (uint32_t) std::llround ((double) reader.getTotalFrames() / rate * 1000.0);
}
}

// ---- beat grids --------------------------------------------------------------------------------

int MediatorLists::shiftBeatGrid (uint32_t lengthMs, juce::Array<analyzer::BeatEntry>& beats, int16_t shiftMs, bool extend)
{
    // Nothing to shift, or no length to clip against.
    if (beats.isEmpty() || lengthMs == 0)
        return -1;

    juce::Array<analyzer::BeatEntry> kept;
    kept.ensureStorageAllocated (beats.size());
    for (const auto& b : beats)
    {
        // Widened to 64 bits so a negative shift cannot wrap around. Example: beats at 100, 600
        // and 1100 with shift -200 and length 1500 become 400 and 900; the beat at -100 is
        // dropped.
        const int64_t t = (int64_t) b.time + shiftMs;
        if (t >= 0 && t < (int64_t) lengthMs)
            kept.add (makeBeat (b.beatNumber, b.tempo, t));
    }

    // Extending needs two kept beats, because the spacing of the first two sets the step at the
    // front and the last two set it at the back.
    if (extend && kept.size() >= 2)
    {
        // A grid whose times do not rise gives no interval to extend by.
        const int64_t frontInterval = (int64_t) kept[1].time - kept[0].time;
        if (frontInterval > 0)
        {
            juce::Array<analyzer::BeatEntry> front;
            int64_t first = kept[0].time;
            uint16_t number = kept[0].beatNumber;
            // Steps back by one interval while a whole interval still fits before the first beat,
            // so no extended beat goes below 0. With the example's first beat at 400 and interval
            // 500, nothing is added at the front.
            for (int i = 0; i < MAX_EXTENSION_BEATS && first >= frontInterval; ++i)
            {
                first -= frontInterval;
                number = previousBeatNumber (number);
                // Each new beat goes in front of the last one added, so front stays in time order
                // before it is spliced in.
                front.insert (0, makeBeat (number, kept[0].tempo, first));
            }
            kept.insertArray (0, front.begin(), front.size());
        }

        const int n = kept.size();
        const int64_t last = kept[n - 1].time;
        const int64_t backInterval = last - (int64_t) kept[n - 2].time;
        // The back interval is read after the front extension, which leaves the last two beats
        // unchanged.
        if (backInterval > 0 && (int64_t) lengthMs >= last)
        {
            const auto tempo = kept[n - 1].tempo;
            int64_t t = last;
            uint16_t number = kept[n - 1].beatNumber;
            // Adds beats while a whole interval still fits before lengthMs. In the example, 900
            // plus 500 gives 1400, and then only 100 ms remain, so the grid ends as 400, 900,
            // 1400.
            for (int i = 0; i < MAX_EXTENSION_BEATS && (int64_t) lengthMs - t >= backInterval; ++i)
            {
                t += backInterval;
                number = nextBeatNumber (number);
                kept.add (makeBeat (number, tempo, t));
            }
        }
    }

    // The caller's array receives the result even when it is empty; -1 tells the caller the grid
    // is gone.
    beats.swapWith (kept);
    return beats.isEmpty() ? -1 : 0;
}

uint32_t MediatorLists::readTrackLengthMs (const juce::String& audioPath)
{
    // The reader is closed when it goes out of scope, so each call opens the file anew.
    common::ReaderOwner reader;
    if (audioPath.isEmpty() || ! reader.openFile (audioPath))
        return 0;
    return lengthOf (reader);
}

int MediatorLists::shiftBeatGridOfFile (const juce::String& audioPath, juce::Array<analyzer::BeatEntry>& beats, int16_t shiftMs,
                                        bool extend)
{
    if (beats.isEmpty())
        return -1;
    // The length check also covers a path that is empty or that does not open.
    const uint32_t length = readTrackLengthMs (audioPath);
    if (length == 0)
        return -1;
    return shiftBeatGrid (length, beats, shiftMs, extend);
}

int MediatorLists::updateModifiedBeatGrids()
{
    // Returns -1 without touching anything when the library does not become ready.
    if (! mediator.waitUntilReady (SOURCE_LIBRARY, 0))
        return -1;
    // Every library track whose edited-grid bit is set is collected.
    juce::Array<int32_t> ids;
    if (auto* tracks = mediator.getLibraryController().getAllTracks())
        for (auto* row : *tracks)
            if ((row->contentLink & LINK_GRID_EDITED) != 0)
                ids.add (row->getId());
    // With no track or one track, the rewrite runs on the calling thread with no window.
    if (ids.size() < 2)
    {
        rewriteModifiedBeatGrids (ids, nullptr);
        return 0;
    }

    // Runs the rewrite on its own thread while the window shows progress and offers Cancel.
    struct Updater : public juce::ThreadWithProgressWindow
    {
        Updater (MediatorLists& g, juce::Array<int32_t> i)
            : juce::ThreadWithProgressWindow (TRANS ("Please wait"), true, true, 10000, TRANS ("Cancel")), group (g),
              contentIds (std::move (i)) {}
        void run() override { group.rewriteModifiedBeatGrids (contentIds, this); }
        MediatorLists& group;
        juce::Array<int32_t> contentIds;
    };
#if JUCE_MODAL_LOOPS_PERMITTED
    // The modal progress window is used only when it is enabled, a message manager exists and this
    // is its thread. In any other case the rewrite runs inline.
    if (progressWindows && juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        Updater updater (*this, ids);
        updater.runThread (platform::threadPriority (5));
        return 0;
    }
#endif
    // Reached when modal loops are not permitted or the window cannot be used.
    rewriteModifiedBeatGrids (ids, nullptr);
    return 0;
}

int MediatorLists::rewriteModifiedBeatGrids (const juce::Array<int32_t>& contentIds, juce::ThreadWithProgressWindow* thread)
{
    // Taken at the start so a short run can keep the window up for its minimum time.
    const auto started = juce::Time::getMillisecondCounter();
    auto& library = mediator.getLibraryController();
    auto* analyzerIf = analyzer::CAnalyzerIF::getInstance();
    juce::Array<int32_t> rewritten;
    for (int i = 0; i < contentIds.size(); ++i)
    {
        // After Cancel, the remaining tracks keep their edited bit and are collected again on the
        // next call.
        if (thread != nullptr && thread->threadShouldExit())
            break;
        const int32_t id = contentIds[i];
        RowDataTrack row;
        // Ids that are no longer in the library are skipped, but they still count towards
        // progress.
        if (library.getTrackCopy (id, row))
        {
            bool written = false;
            {
                // The file lock covers the read and the write of the grid, not the database.
                const analyzer::MusicAnalyzeFileScopedLock fileLock;
                analyzer::AnalysisSummary summary;
                juce::String dat = row.analysisFilePath;
                juce::Array<analyzer::BeatEntry> beats;
                // A grid is rewritten only when the summary reads, has beats and carries a nonzero
                // grid shift. In all other cases beats stays empty and nothing is written.
                if (analyzerIf->readAnalysisSummary (row.filePath, dat, summary) == 0 && ! summary.beats.empty()
                    && summary.gridShift != 0)
                {
                    beats.addArray (summary.beats.data(), (int) summary.beats.size());
                    if (shiftBeatGridOfFile (row.filePath, beats, summary.gridShift, true) != 0)
                        beats.clear();
                }
                // A failed shift or a failed write leaves written false, so the track keeps its
                // edited bit.
                written = ! beats.isEmpty()
                          && analyzerIf->setBeatGridInFile (row.filePath, dat, beats.getRawDataPointer(), beats.size(), 0, false) == 0;
            }
            if (written)
            {
                library.touchAnalysisUpdated (id);
                // Clears only the edited bit from the copied row's word and keeps the other bits.
                library.modifyContentLink (id, row.contentLink & ~LINK_GRID_EDITED);
                rewritten.add (id);
                mediator.notifyListeners ({ notify::DATA_CHANGED, notify::TRACK_STATUS, id, (int64_t) row.status });
            }
        }
        // Progress is the share of ids handled so far; 3 of 4 gives 0.75.
        if (thread != nullptr)
            thread->setProgress ((i + 1) / (double) contentIds.size());
    }
    // Passed on once for all rewritten tracks. An empty list passes nothing.
    propagateListsOfTracksToSync (rewritten);
    // Keeps the window up for at least 500 ms unless the user cancelled.
    if (thread != nullptr && ! thread->threadShouldExit())
    {
        const auto elapsed = juce::Time::getMillisecondCounter() - started;
        if (elapsed < 500)
            juce::Thread::sleep ((int) (500 - elapsed));
    }
    return 0;
}

int MediatorLists::adjustBeatGridAndCues (RowDataTrack& row)
{
    auto* settings = ApplicationSettings::getInstance();
    // Applies only to MP3 tracks at a standard rate, and only while the adjustBeatGrid setting is
    // on. Every path answers 0.
    if (! row.isMp3AtStandardRate() || ! settings->getBoolValue ("adjustBeatGrid", false))
        return 0;

    int shift = 0;
    uint32_t length = 0;
    {
        common::ReaderOwner reader;
        if (! reader.openFile (row.filePath))
            return 0;
        // The shift and the length both come from this one open of the file.
        shift = mp3FrameShiftMs (reader);
        length = lengthOf (reader);
    }
    // With no header frame or no known length, neither the grid nor the cues change.
    if (shift == 0 || length == 0)
        return 0;

    const int32_t id = row.getId();
    // Read before the grid step changes the row, so the cue check below sees the bits the track
    // had on entry.
    const int32_t oldLink = row.contentLink;
    auto& library = mediator.getLibraryController();
    auto* analyzerIf = analyzer::CAnalyzerIF::getInstance();
    bool changed = false;

    analyzer::AnalysisSummary summary;
    bool haveSummary = false, gridWritten = false;
    {
        // The file lock covers the read and the write of the grid, not the database.
        const analyzer::MusicAnalyzeFileScopedLock fileLock;
        juce::String dat = row.analysisFilePath;
        haveSummary = analyzerIf->readAnalysisSummary (row.filePath, dat, summary) == 0;
        if (haveSummary && ! summary.beats.empty())
        {
            juce::Array<analyzer::BeatEntry> beats (summary.beats.data(), (int) summary.beats.size());
            // Shifted without extension, so the grid only moves and loses beats that fall past the
            // end.
            gridWritten = shiftBeatGrid (length, beats, (int16_t) shift, false) == 0
                          && analyzerIf->setBeatGridInFile (row.filePath, dat, beats.getRawDataPointer(), beats.size(), 0, false) == 0;
        }
    }
    if (gridWritten)
    {
        row.contentLink |= LINK_MP3_GRID;
        library.touchAnalysisUpdated (id);
        changed = true;
    }

    // Cues move only when neither MP3 bit was set on entry and the adjustCuePoints setting is on.
    // A grid written earlier in this same call does not block them.
    if ((oldLink & (LINK_MP3_GRID | LINK_MP3_CUES)) == 0 && settings->getBoolValue ("adjustCuePoints", false))
    {
        juce::Array<analyzer::CueRecord> oldCues, newCues;
        library.getCues (id, oldCues);
        // Byte positions are looked up only when the summary holds a full seek index of 400
        // entries and a nonzero total.
        const bool seekIndex = haveSummary && summary.seekIndexCount == 400 && summary.seekIndex.size() >= 400
                               && summary.seekTotal != 0;
        for (const auto& old : oldCues)
        {
            // Kept-apart cues and cues that the shift would move past the track's end are left out
            // of the new list.
            if (old.kind == analyzer::CueRecord::KIND_KEPT_APART || (int64_t) old.inTime + shift > (int64_t) length)
                continue;
            // A new record is built, so only the kind, colour, comment and times carry over.
            analyzer::CueRecord c;
            c.kind = old.kind;
            c.colour = old.colour;
            c.comment = old.comment;
            c.inTime = old.inTime + (uint32_t) shift;
            // For example, inTime 1000 gives inPosition150 150 and, with the seek index, inFrame75
            // 75.
            c.inPosition150 = (uint32_t) (c.inTime / 6.666666666666667);
            if (seekIndex)
            {
                c.inFrame75 = c.inPosition150 / 2;
                c.inBytePosition = analyzer::vbrIndexLookup (c.inTime, row.filePath, summary.seekIndex.data(), summary.seekTotal);
            }
            if (old.outTime != 0)
            {
                // The out time is clamped to the track length, not dropped.
                c.outTime = (uint32_t) juce::jmin ((int64_t) old.outTime + shift, (int64_t) length);
                c.outPosition150 = (uint32_t) (c.outTime / 6.666666666666667);
                if (seekIndex)
                {
                    c.outFrame75 = c.outPosition150 / 2;
                    c.outBytePosition = analyzer::vbrIndexLookup (c.outTime, row.filePath, summary.seekIndex.data(), summary.seekTotal);
                }
            }
            newCues.add (c);
        }
        // When no cue is left, the stored cues stay as they are, but both bits are still set.
        if (! newCues.isEmpty())
            library.setCueList (id, oldCues, newCues);
        row.contentLink |= LINK_MP3_GRID | LINK_MP3_CUES;
        changed = true;
    }

    // The database word and sync are updated only when the grid or the cues changed.
    if (changed)
    {
        library.modifyContentLink (id, row.contentLink);
        propagateListsOfTracksToSync ({ id });
    }
    return 0;
}

// ---- cues --------------------------------------------------------------------------------------

void MediatorLists::writeCueToAnalysisFile (int32_t contentId, const analyzer::CueRecord& cue, bool add)
{
    // Kept-apart cues are never written to the analysis file.
    if (cue.kind == analyzer::CueRecord::KIND_KEPT_APART)
        return;
    RowDataTrack row;
    // The cue is written only for a library track that has an analysis file.
    if (! mediator.getLibraryController().getTrackCopy (contentId, row) || row.analysisFilePath.isEmpty())
        return;
    // Locks only the file write; the database change was already made by the caller.
    const analyzer::MusicAnalyzeFileScopedLock fileLock;
    analyzer::CueRecordList one;
    one.count = 1;
    one.records.push_back (cue);
    auto* analyzerIf = analyzer::CAnalyzerIF::getInstance();
    const int32_t r = add ? analyzerIf->addCueToFile (row.filePath, row.analysisFilePath, one)
                          : analyzerIf->removeCueFromFile (row.filePath, row.analysisFilePath, one);
    // A failed write is logged and the database change is kept.
    if (r != 0)
        mediator.logAnalysis ("cue " + juce::String (add ? "add" : "remove") + " not written to " + row.analysisFilePath
                              + " (" + juce::String (r) + ")");
}

// A changed status bit is announced for either source, and a device track is named by its handle
// as a string. Only library changes refresh the cue view and, when asked, are passed on to sync.
void MediatorLists::afterCueChange (int32_t contentId, bool bitChanged, uint32_t status, int32_t sourceKind,
                                    int32_t deviceHandle, bool propagate)
{
    if (bitChanged)
    {
        if (sourceKind == SOURCE_LIBRARY)
            mediator.notifyTracksChanged (contentId, status, SOURCE_LIBRARY);
        else
            mediator.notifyTracksChanged (contentId, status, SOURCE_DEVICE, std::make_shared<juce::String> (juce::String (deviceHandle)));
    }
    if (sourceKind == SOURCE_LIBRARY)
    {
        if (propagate)
            propagateListsOfTracksToSync ({ contentId });
        mediator.requestUiRefresh (notify::REFRESH_CUES, contentId);
    }
}

int MediatorLists::setCue (int32_t contentId, analyzer::CueRecord& cue, int32_t sourceKind, int32_t deviceHandle)
{
    bool bitChanged = false;
    uint32_t status = 0;
    if (sourceKind == SOURCE_LIBRARY)
    {
        // The controller fills in the cue's id and reports whether the track's status bit changed.
        mediator.getLibraryController().setCue (contentId, cue, bitChanged, status);
        // Id 0 after the call means no cue was stored, so the file and sync are left alone.
        if (cue.id != 0)
            writeCueToAnalysisFile (contentId, cue, true);
        afterCueChange (contentId, bitChanged, status, sourceKind, deviceHandle, cue.id != 0);
        return 0;
    }
    {
        // The lock covers only the controller call; notifying happens after it is released.
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (deviceHandle);
        // An unknown device answers 0 with nothing changed or notified.
        if (device == nullptr)
            return 0;
        device->setCue (contentId, cue, bitChanged, status);
    }
    afterCueChange (contentId, bitChanged, status, sourceKind, deviceHandle, false);
    return 0;
}

void MediatorLists::deleteCue (int32_t contentId, uint32_t cueId, int32_t sourceKind, int32_t deviceHandle)
{
    bool bitChanged = false;
    uint32_t status = 0;
    if (sourceKind == SOURCE_LIBRARY)
    {
        auto& library = mediator.getLibraryController();
        // Read before the delete so the removed record is still at hand to take out of the
        // analysis file.
        juce::Array<analyzer::CueRecord> cues;
        library.getCues (contentId, cues);
        library.deleteCue (contentId, cueId, bitChanged, status);
        for (const auto& c : cues)
            if (c.id == cueId)
                writeCueToAnalysisFile (contentId, c, false);
        afterCueChange (contentId, bitChanged, status, sourceKind, deviceHandle, true);
        return;
    }
    {
        const juce::ScopedLock sl (mediator.getDeviceLock());
        auto* device = mediator.getDeviceController (deviceHandle);
        if (device == nullptr)
            return;
        device->deleteCue (contentId, cueId, bitChanged, status);
    }
    afterCueChange (contentId, bitChanged, status, sourceKind, deviceHandle, false);
}

// On a library track, the cue view is refreshed and sync is told only when the controller answers
// 0.
int MediatorLists::setActiveLoop (int32_t contentId, uint32_t cueId, int32_t sourceKind, int32_t deviceHandle)
{
    if (sourceKind == SOURCE_LIBRARY)
    {
        const int r = mediator.getLibraryController().setActiveLoop (contentId, cueId);
        if (r == 0)
            afterCueChange (contentId, false, 0, sourceKind, deviceHandle, true);
        return r;
    }
    // On a device, the answer comes from the controller under the lock, with no notification; an
    // unknown device answers -1.
    const juce::ScopedLock sl (mediator.getDeviceLock());
    auto* device = mediator.getDeviceController (deviceHandle);
    return device != nullptr ? device->setActiveLoop (contentId, cueId) : -1;
}

int MediatorLists::resetActiveLoop (int32_t contentId, uint32_t cueId, int32_t sourceKind, int32_t deviceHandle)
{
    if (sourceKind == SOURCE_LIBRARY)
    {
        const int r = mediator.getLibraryController().resetActiveLoop (contentId, cueId);
        if (r == 0)
            afterCueChange (contentId, false, 0, sourceKind, deviceHandle, true);
        return r;
    }
    const juce::ScopedLock sl (mediator.getDeviceLock());
    auto* device = mediator.getDeviceController (deviceHandle);
    return device != nullptr ? device->resetActiveLoop (contentId, cueId) : -1;
}

bool MediatorLists::modifyCueComment (uint32_t cueId, const juce::String& comment)
{
    auto& library = mediator.getLibraryController();
    if (! library.modifyCueComment (cueId, comment))
        return false;
    // The notice carries the content id looked up from the cue after the change.
    mediator.notifyListeners ({ notify::DATA_CHANGED, notify::TRACK_CUES, 0, library.getContentIdByCueId (cueId) });
    return true;
}

bool MediatorLists::modifyCueColor (uint32_t cueId, uint8_t colour)
{
    auto& library = mediator.getLibraryController();
    if (! library.modifyCueColor (cueId, colour))
        return false;
    mediator.notifyListeners ({ notify::DATA_CHANGED, notify::TRACK_CUES, 0, library.getContentIdByCueId (cueId) });
    return true;
}

bool MediatorLists::setTrackRelation (int32_t contentId, int32_t relatedContentId, bool add)
{
    // Id 0 on either side is rejected before the database is touched.
    if (contentId == 0 || relatedContentId == 0)
        return false;
    if (! mediator.getLibraryController().setTrackRelations (contentId, { relatedContentId }, add))
        return false;
    // The same notice goes both to listeners and to the UI.
    const Notification n { notify::DATA_CHANGED, notify::TRACK_RELATION, contentId, relatedContentId };
    mediator.notifyListeners (n);
    mediator.notifyUi (n);
    return true;
}

bool MediatorLists::getTrackRelation (int32_t contentId, int32_t otherContentId)
{
    if (contentId == 0 || otherContentId == 0)
        return false;
    return mediator.getLibraryController().getTrackRelations (contentId, otherContentId);
}

// Same as the controller call, but the track's playlists are also passed on to sync.
void MediatorLists::touchAnalysisUpdated (int32_t contentId)
{
    mediator.getLibraryController().touchAnalysisUpdated (contentId);
    propagateListsOfTracksToSync ({ contentId });
}

void MediatorLists::propagateListsOfTracksToSync (const juce::Array<int32_t>& contentIds)
{
    // Nothing is collected when there are no ids or no listAdded hook to receive the result.
    if (contentIds.isEmpty() || ! syncHooks.listAdded)
        return;
    auto& library = mediator.getLibraryController();
    juce::Array<int32_t> playlists;
    for (int32_t id : contentIds)
    {
        juce::Array<int32_t> of;
        // If any track's lookup fails, the whole run stops and nothing is passed on, not even for
        // tracks already gathered.
        if (library.getBelongPlaylists (id, of) != 0)
            return;
        for (int32_t p : of)
            playlists.addIfNotAlreadyThere (p);
    }
    for (int32_t p : playlists)
    {
        ListDataPlaylist list;
        // Each playlist goes to the hook as a new library list (handle 0). It is skipped when its
        // data does not load or comes back under another id.
        if (library.getPlaylistData (p, list) == 0 && list.getId() == p)
            propagateNewListToSync (mediator, p, list.attribute, list.parentId, list.getName(), SOURCE_LIBRARY, 0);
    }
}

// ---- events of linked players ------------------------------------------------------------------

void MediatorLists::onLinkTrackPlayed (int32_t code, int32_t id, int32_t value)
{
    auto& library = mediator.getLibraryController();
    switch (code)
    {
        case 27:
        {
            bool bitChanged = false;
            uint32_t status = 0;
            // If the cue bit cannot be refreshed, nothing is notified.
            if (library.refreshHasCuesBit (id, bitChanged, status) != 0)
                return;
            propagateListsOfTracksToSync ({ id });
            mediator.notifyListeners ({ notify::DATA_CHANGED, notify::TRACK_CUES, 0, id });
            if (bitChanged)
                mediator.notifyTracksChanged (id, status, SOURCE_LIBRARY);
            return;
        }
        case 23:
            // Tag-list bits are rebuilt for the whole library, and then the collection view is
            // told it changed.
            library.refreshTagListBits();
            mediator.notifyListChanged (ListKey (SOURCE_LIBRARY, 0, LIST_COLLECTION, 0, 0), false);
            return;
        case 25:
            recordLinkHistory (id, value);
            return;
        case 22:
            mediator.notifyUi ({ notify::DATA_CHANGED, notify::LIST_TREE, SOURCE_LIBRARY, 0, LIST_PLAYLISTS });
            mediator.notifyListChanged (ListKey (SOURCE_LIBRARY, 0, LIST_PLAYLISTS, id, 0), false);
            return;
        // Any other code is ignored.
        default:
            return;
    }
}

void MediatorLists::recordLinkHistory (int32_t contentId, int32_t playKind)
{
    auto& library = mediator.getLibraryController();
    // Kept so that afterwards it is known whether the track went into the history list that was
    // already current.
    const int32_t historyBefore = library.getLinkHistoryId();
    bool listsChanged = false;
    library.addLinkHistoryTrack (contentId, playKind, listsChanged);
    if (listsChanged)
        propagateListsOfTracksToSync ({ contentId });
    // Every list view of the library is dropped, since the play may have changed counts or lists.
    mediator.dropListViewsOfSource (SOURCE_LIBRARY, 0);
    // Play kind 1 announces the track as added, with a copy of its row. Kind 2 announces it as
    // changed. Other kinds send neither.
    if (playKind == 1 || playKind == 2)
    {
        RowDataTrack row;
        if (library.getTrackCopy (contentId, row))
        {
            if (playKind == 1)
            {
                Notification n { notify::DATA_CHANGED, notify::TRACK_ADDED, 0, 0, 1 };
                n.payload = makePayload<RowDataTrack> (row);
                mediator.notifyUi (std::move (n));
            }
            else
                mediator.notifyTracksChanged (contentId, row.status, SOURCE_LIBRARY);
        }
    }
    // If the current history stayed the same and is not 0, only that history is refreshed.
    // Otherwise play kind 3 refreshes the collection.
    const int32_t historyNow = library.getLinkHistoryId();
    if (historyNow != 0 && historyNow == historyBefore)
        mediator.notifyListChanged (ListKey (SOURCE_LIBRARY, 0, LIST_HISTORIES, historyNow, 0), false);
    else if (playKind == 3)
        mediator.notifyListChanged (ListKey (SOURCE_LIBRARY, 0, LIST_COLLECTION, 0, 0), false);
    // Sent on every call, whatever the play kind.
    mediator.notifyUi ({ notify::DATA_CHANGED, notify::HISTORIES, 0, 1 });
}
}
