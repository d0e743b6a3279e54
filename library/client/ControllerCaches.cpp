/*
 * Keeps tunevaultDBController's in-memory copy of every track and the indexes built on it.
 * loadTracks reads all content rows through dsqlGetAllContent, resolves their names, normalises
 * paths and sets status and analysis bits on each row. Lookups then find a row by id through
 * findTrackIndex, which needs ascending ids, or by path hash through pathHashIndex, whose values
 * are positions in tracks. The status setters, setAnalysisState, the cue-id sets and the cue cache
 * all work on this cached state, which clearCaches and each reload throw away, so row pointers
 * handed out do not outlive a reload.
 */
#include "cellar/include/cellar/Cellar.h"
#include "library/client/CellarAccess.h"
#include "library/client/DBController.h"
#include "library/client/DeviceDatabase.h"
#include "library/client/Histories.h"
#include "library/client/ListRows.h"

#include "cellar/include/cellar/CellarLibrary.h"

#include <atomic>

namespace db
{
namespace
{
// Bits of RowDataTrack::status used here; STATUS_ANALYSIS_COMPLETE is the same bit that fillTrack
// raises.
constexpr uint32_t STATUS_HAS_CUES = 0x01;
constexpr uint32_t STATUS_ANALYSIS_COMPLETE = 0x02;
constexpr uint32_t STATUS_IN_TAG_LIST = 0x04;
constexpr uint32_t STATUS_IN_LINK_HISTORY = 0x08;
constexpr uint32_t STATUS_ANALYSIS_DUE = 0x10;
constexpr uint32_t STATUS_ANALYSED = 0x80;
// Step by which findTrackIndex walks back from the end before its linear scan.
constexpr int FIND_STRIDE = 500;

// Sets bits in word when on is true and clears them otherwise; all other bits stay.
void setBits (uint32_t& word, uint32_t bits, bool on) noexcept { word = on ? (word | bits) : (word & ~bits); }

/** State bit → analysis word bit, in state order (byte 0 bits 0-7, then byte 1 bit 0). */
constexpr uint32_t STATE_TO_WORD[9] = { 0x0001, 0x0002, 0x0008, 0x0040, 0x0010, 0x0020, 0x1000, 0x2000, 0x4000 };

/** The track load on a thread of its own, as the progress window of the user interface runs it. */
class TrackLoadThread : public juce::Thread
{
public:
    // Runs controller.loadTracks on its own thread. failed and hasAnalysedTracks are atomics
    // because the starting thread reads them after the wait.
    TrackLoadThread (tunevaultDBController& c, LoadProgressSink* p) : juce::Thread ("Reading Tracks..."), controller (c), progress (p) {}

    void run() override
    {
        const auto start = juce::Time::getMillisecondCounter();
        bool analysed = false;
        failed = controller.loadTracks (analysed, progress) != 0;
        hasAnalysedTracks = analysed;
        // A run shorter than 500 ms sleeps out the rest, so a 120 ms load still lasts about 500
        // ms. Progress reaches 1.0 only after that, on failure too.
        const auto spent = juce::Time::getMillisecondCounter() - start;
        if (spent < 500)
            juce::Thread::sleep (int (500 - spent));
        if (progress != nullptr)
            progress->setProgress (1.0);
    }

    tunevaultDBController& controller;
    LoadProgressSink* progress;
    std::atomic<bool> failed { false };
    std::atomic<bool> hasAnalysedTracks { false };
};
}

// With direct, the load runs on the caller's thread; otherwise it runs on TrackLoadThread while
// this thread blocks. Any nonzero load result becomes -1.
int32_t tunevaultDBController::loadDatabaseLibrary (bool& hasAnalysedTracks, bool direct, LoadProgressSink* progress)
{
    if (direct)
        return loadTracks (hasAnalysedTracks, progress) == 0 ? 0 : -1;
    TrackLoadThread thread (*this, progress);
    thread.startThread (juce::Thread::Priority::normal);
    // The load has no cancel: wait for it to end, however long it takes.
    while (! thread.waitForThreadToExit (100))
    {
    }
    // The thread has exited by now, so these reads come after its writes.
    hasAnalysedTracks = thread.hasAnalysedTracks;
    return thread.failed ? -1 : 0;
}

// Rebuilds the whole cache from the database chosen by mode and databasePath, kept open for the
// call by ScopedDeviceDatabase. Old rows, indexes and cue ids go first, so pointers from cachedRow
// become invalid.
int32_t tunevaultDBController::loadTracks (bool& hasAnalysedTracks, LoadProgressSink* progress)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    clearCaches();
    tracksToAnalyse.clear();
    hasAnalysedTracks = false;

    tracks = std::make_unique<TrackRowArray>();
    int32_t result = dsqlGetAllContent (mode, tracks.get());
    // On a device, the hot-cue bank cue ids are registered as used, so allocateCueId will not hand
    // them out again.
    if (result == 0 && mode == MODE_DEVICE)
    {
        juce::Array<int32_t> cueIds;
        if (devGetAllHotCueBankCue (&cueIds) == 0)
            registerUsedCueIds (cueIds);
    }
    TagRowArray items;
    // A failed tag read leaves an empty list rather than failing the load.
    if (mode == MODE_LIBRARY && extGetAllMyTagItem (items, false) != 0)
        items.clear();

    const int count = tracks->size();
    for (int i = 0; result == 0 && i < count; ++i)
    {
        RowDataTrack& row = *tracks->getUnchecked (i);
        // Passing the preceding row lets resolveTrackSubRows copy names instead of querying them
        // for runs of tracks that share sub-ids.
        result = resolveTrackSubRows (mode, row, i > 0 ? tracks->getUnchecked (i - 1) : nullptr);
        if (result != 0)
            break;
        if (mode == MODE_DEVICE)
        {
            // Paths are made absolute before hashing, so the hash index holds hashes of absolute
            // paths.
            makeTrackPathsAbsolute (row);
            row.filePathHash = pathHash (row.filePath);
            addHashIndex (row.filePathHash, i);
            row.setOrigin (ITEM_TRACK, SOURCE_DEVICE, deviceHandle, 0);
            if ((row.analysedByte & 0x01) != 0)
            {
                row.status |= STATUS_ANALYSED;
                if (deviceHandle == 1)
                    row.analysisWord |= 0x20;
            }
        }
        else
        {
            // Library paths are stored with forward slashes; getTrackByFilePath and
            // getFilePathOfTrack normalise their input the same way so the hashes match.
            row.filePath = row.filePath.replaceCharacter ('\\', '/');
            row.filePathHash = pathHash (row.filePath);
            row.setOrigin (ITEM_TRACK, SOURCE_LIBRARY, 0, 0);
            setBits (row.status, STATUS_IN_TAG_LIST, mstIsRegistertedTaglist (row.id));
            setBits (row.status, STATUS_HAS_CUES, mstHasCuePoint (row.id));
            loadMyTagsOfTrack (row, items);
            if (row.isSupportedFileType())
            {
                // A supported library track needs analysis when analysisWord bit 0 is clear or any
                // bit of 0x7000 is set. It then gets STATUS_ANALYSIS_DUE if bit 1 is set, and is
                // queued in tracksToAnalyse otherwise. Examples: 0x0001 needs nothing and counts
                // as analysed; 0x1001 is queued and not analysed; 0x0002 gets the due bit.
                const uint32_t w = row.analysisWord;
                if ((w & 0x0001) == 0 || (w & 0x7000) != 0)
                {
                    if ((w & 0x0002) != 0)
                        row.status |= STATUS_ANALYSIS_DUE;
                    else
                        tracksToAnalyse.add (row.id);
                }
                if ((w & 0x0001) != 0 && (w & 0x1000) == 0)
                    row.status |= STATUS_ANALYSED;
            }
            addHashIndex (row.filePathHash, i);
        }
        if (row.isSupportedFileType() && row.isAnalysisFlagSet())
            hasAnalysedTracks = true;
        if (progress != nullptr)
            progress->setProgress (double (i + 1) / double (count));
    }
    // After a failure, the rows read so far stay in tracks, and the rows after the failing one are
    // left unresolved.
    if (result != 0)
        writeDebugLine ("dsql_get_content_data() returns error");
    return result;
}

void tunevaultDBController::clearCaches()
{
    // Rows, column and sort lists, the cue cache, both cue-id sets and the hash index are dropped
    // together, since the index holds positions into tracks.
    tracks.reset();
    categoriesInUse.clear();
    categoriesNotInUse.clear();
    sortsInUse.clear();
    sortsNotInUse.clear();
    rightColumns.clear();
    cueCache.clear();
    usedLowCueIds.clear();
    usedHighCueIds.clear();
    pathHashIndex.clear();
}

// ---- lookups ------------------------------------------------------------------------------------

int32_t tunevaultDBController::getTrackCount()
{
    // Uses the cache when it is loaded; otherwise it counts table rows, where 0 also means the
    // count failed.
    if (tracks != nullptr)
        return tracks->size();
    ScopedDeviceDatabase scope (mode, databasePath);
    return dsqlGetNumOfTableRow (mode, TABLE_CONTENT);
}

// Needs array in ascending id order. Returns true with the index, or false with the insertion
// position: 0 below the first id, count above the last, otherwise the first larger id. For more
// than FIND_STRIDE rows it steps back from count-500 by 500 until it reaches an id not above
// contentId, then scans forward. Example: with 1200 rows and the target at index 300, start goes
// 700, then 200, and the scan covers 200 to 300.
bool tunevaultDBController::findTrackIndex (const TrackRowArray* array, int32_t contentId, int& position)
{
    position = 0;
    if (array == nullptr || array->isEmpty())
        return false;
    const int count = array->size();
    if (contentId < array->getUnchecked (0)->id)
        return false;
    if (contentId > array->getUnchecked (count - 1)->id)
    {
        position = count;
        return false;
    }
    int start = 0;
    if (count > FIND_STRIDE)
    {
        start = count - FIND_STRIDE;
        while (start > 0 && contentId < array->getUnchecked (start)->id)
            start -= FIND_STRIDE;
        // Stepping past the front leaves a negative start, which is clamped to 0.
        if (start < 0)
            start = 0;
    }
    for (int i = start; i < count; ++i)
    {
        const int32_t id = array->getUnchecked (i)->id;
        if (id == contentId)
        {
            position = i;
            return true;
        }
        if (id > contentId)
        {
            position = i;
            return false;
        }
    }
    position = count;
    return false;
}

// Returns a pointer into tracks, valid until the next clearCaches or loadTracks.
RowDataTrack* tunevaultDBController::cachedRow (int32_t contentId) const
{
    int position = 0;
    return findTrackIndex (tracks.get(), contentId, position) ? tracks->getUnchecked (position) : nullptr;
}

// The caller owns the copy; the result is nullptr when the id is not cached.
RowDataTrack* tunevaultDBController::newTrackCopy (int32_t contentId) const
{
    const auto* row = cachedRow (contentId);
    return row != nullptr ? new RowDataTrack (*row) : nullptr;
}

bool tunevaultDBController::getTrackCopy (int32_t contentId, RowDataTrack& out) const
{
    const auto* row = cachedRow (contentId);
    if (row == nullptr)
        return false;
    out = *row;
    return true;
}

// A deep copy owned by the caller; nullptr before the first load.
TrackRowArray* tunevaultDBController::newAllTracksCopy() const
{
    if (tracks == nullptr)
        return nullptr;
    auto* copy = new TrackRowArray();
    copy->ensureStorageAllocated (tracks->size());
    for (const auto* row : *tracks)
        copy->add (new RowDataTrack (*row));
    return copy;
}

bool tunevaultDBController::getTrackByFilePath (const juce::String& path, RowDataTrack& out) const
{
    // Library mode only, with the same slash normalisation as loadTracks.
    if (mode != MODE_LIBRARY)
        return false;
    const auto slashed = path.replaceCharacter ('\\', '/');
    return getTrackByHash (pathHash (slashed), slashed, out);
}

bool tunevaultDBController::getTrackByHash (uint32_t hash, const juce::String& path, RowDataTrack& out) const
{
    if (mode != MODE_LIBRARY)
        return false;
    const int position = findTrackByHash (hash, path);
    if (position < 0)
        return false;
    out = *tracks->getUnchecked (position);
    return true;
}

bool tunevaultDBController::getFilePathOfTrack (const juce::String& path, int32_t& contentId)
{
    // There is no mode check here: the hash index gives the position, and the cached id at that
    // position is returned.
    ScopedDeviceDatabase scope (mode, databasePath);
    const auto slashed = path.replaceCharacter ('\\', '/');
    const int position = findTrackByHash (pathHash (slashed), slashed);
    if (position < 0)
        return false;
    contentId = tracks->getUnchecked (position)->id;
    return true;
}

int32_t tunevaultDBController::getAllAnalysisFilePaths (juce::StringArray& paths) const
{
    // Appends every non-empty analysis path; paths is not cleared first.
    if (tracks != nullptr)
        for (const auto* row : *tracks)
            if (row->analysisFilePath.isNotEmpty())
                paths.add (row->analysisFilePath);
    return -1;
}

void tunevaultDBController::getDeviceTracksFromLibrary (int32_t libraryDbId, const juce::Array<int32_t>& contentIds,
                                                        TrackRowArray& out) const
{
    // Device mode only. An empty contentIds keeps every track whose masterDatabaseId matches; the
    // copies are owned by out.
    if (mode != MODE_DEVICE || tracks == nullptr)
        return;
    for (const auto* row : *tracks)
        if (row->masterDatabaseId == libraryDbId && (contentIds.isEmpty() || contentIds.contains (row->id)))
            out.add (new RowDataTrack (*row));
}

bool tunevaultDBController::updateCachedTrack (const RowDataTrack& row)
{
    int position = 0;
    if (! findTrackIndex (tracks.get(), row.id, position))
        return false;
    RowDataTrack& cached = *tracks->getUnchecked (position);
    // Moves the hash-index entry when the path hash has changed, then copies the fields; returns
    // false when the id is not cached.
    if (row.filePathHash != cached.filePathHash)
        replaceHashIndex (cached.filePathHash, row.filePathHash, position);
    copyTrackFields (cached, row);
    return true;
}

void tunevaultDBController::copyTrackFields (RowDataTrack& d, const RowDataTrack& s)
{
    // Copies the listed fields only between rows with the same id. status and filePathHash are not
    // copied, so updateCachedTrack handles the hash index itself.
    if (d.id != s.id)
        return;
    d.name = s.name;
    d.filePath = s.filePath;
    d.fileName = s.fileName;
    d.artist = s.artist;
    d.album = s.album;
    d.genre = s.genre;
    d.label = s.label;
    d.key = s.key;
    d.colour = s.colour;
    d.originalArtist = s.originalArtist;
    d.composer = s.composer;
    d.remixer = s.remixer;
    d.trackNumber = s.trackNumber;
    d.discNumber = s.discNumber;
    d.comment = s.comment;
    d.rating = s.rating;
    d.year = s.year;
    d.releaseDate = s.releaseDate;
    d.mixName = s.mixName;
    d.bpm = s.bpm;
    d.playCount = s.playCount;
    d.hotCueAutoLoad = s.hotCueAutoLoad;
    d.publicFlag = s.publicFlag;
    d.zeloMessage = s.zeloMessage;
    d.fileType = s.fileType;
    d.fileSize = s.fileSize;
    d.dateCreated = s.dateCreated;
    d.dateAdded = s.dateAdded;
    d.duration = s.duration;
    d.bitrate = s.bitrate;
    d.bitDepth = s.bitDepth;
    d.sampleRate = s.sampleRate;
    d.artworkPath = s.artworkPath;
    d.analysisFilePath = s.analysisFilePath;
    d.analysedByte = s.analysedByte;
    d.imageId = s.imageId;
    d.contentLink = s.contentLink;
    d.masterDatabaseId = s.masterDatabaseId;
    d.masterContentId = s.masterContentId;
    d.editedOutside = s.editedOutside;
    d.analysisWord = s.analysisWord;
    d.lyricist = s.lyricist;
    d.isrc = s.isrc;
}

// ---- hash index ---------------------------------------------------------------------------------

void tunevaultDBController::addHashIndex (uint32_t hash, int position)
{
    // pathHashIndex is a multimap, so colliding hashes keep several positions.
    pathHashIndex.emplace (hash, position);
}

bool tunevaultDBController::removeHashIndex (uint32_t hash, int position)
{
    // Erases only the entry that pairs hash with position; other tracks with the same hash keep
    // theirs.
    auto [from, to] = pathHashIndex.equal_range (hash);
    for (auto it = from; it != to; ++it)
        if (it->second == position)
        {
            pathHashIndex.erase (it);
            return true;
        }
    return false;
}

void tunevaultDBController::replaceHashIndex (uint32_t oldHash, uint32_t newHash, int position)
{
    removeHashIndex (oldHash, position);
    addHashIndex (newHash, position);
}

int tunevaultDBController::findTrackByHash (uint32_t hash, const juce::String& path) const
{
    if (tracks == nullptr)
        return -1;
    // The hash narrows the search to candidates and the stored path decides; positions outside
    // tracks are skipped.
    auto [from, to] = pathHashIndex.equal_range (hash);
    for (auto it = from; it != to; ++it)
    {
        const int position = it->second;
        // Paths compare exactly: two paths that differ in letter case name two files here.
        if (position >= 0 && position < tracks->size() && tracks->getUnchecked (position)->filePath == path)
            return position;
    }
    return -1;
}

void tunevaultDBController::rebuildHashIndex()
{
    // Needed whenever positions in tracks change, because the index stores positions rather than
    // ids.
    pathHashIndex.clear();
    if (tracks != nullptr)
        for (int i = 0; i < tracks->size(); ++i)
            addHashIndex (tracks->getUnchecked (i)->filePathHash, i);
}

// ---- status word --------------------------------------------------------------------------------

void tunevaultDBController::setTrackStatusWord (int32_t contentId, uint32_t value)
{
    // Replaces the whole word, not single bits.
    if (auto* row = cachedRow (contentId))
        row->status = value;
}

int32_t tunevaultDBController::clearStatusBit3OfAll()
{
    // Library mode only; returns -1 before a load.
    if (mode != MODE_LIBRARY || tracks == nullptr)
        return -1;
    for (auto* row : *tracks)
        row->setStatusBit3 (false);
    return 0;
}

int32_t tunevaultDBController::setStatusBit3 (int32_t contentId, bool on)
{
    if (mode != MODE_LIBRARY || tracks == nullptr)
        return -1;
    // Returns 0 even when the id is not cached.
    if (auto* row = cachedRow (contentId))
        row->setStatusBit3 (on);
    return 0;
}

void tunevaultDBController::setTrackStatusBit5 (int32_t contentId, bool on)
{
    if (auto* row = cachedRow (contentId))
        row->setStatusBit5 (on);
}

int32_t tunevaultDBController::refreshTagListBits()
{
    if (mode != MODE_LIBRARY || tracks == nullptr)
        return -1;
    juce::Array<int32_t> tagged;
    const int32_t r = mstGetTaglistTrack (&tagged, 1);
    if (r != 0)
        return r;
    // Walks tracks and tagged side by side, so both must be in ascending id order. Example: tagged
    // [3, 7] with tracks 1, 3, 5, 7 sets the bit on 3 and 7 and clears it on 1 and 5.
    int next = 0;
    for (auto* row : *tracks)
    {
        const bool in = next < tagged.size() && tagged.getUnchecked (next) == row->id;
        if (in)
            ++next;
        setBits (row->status, STATUS_IN_TAG_LIST, in);
    }
    return 0;
}

int32_t tunevaultDBController::refreshLinkHistoryBits()
{
    // Having no link history is not an error, but a missing track list is. Each row costs one
    // linear contains over members.
    if (mode != MODE_LIBRARY || linkHistoryId == 0)
        return 0;
    if (tracks == nullptr)
        return -1;
    juce::Array<int> members;
    const int r = extGetHistoryTrack (linkHistoryId, members);
    if (r != 0)
        return r;
    for (auto* row : *tracks)
        setBits (row->status, STATUS_IN_LINK_HISTORY, members.contains (row->id));
    return 0;
}

// ---- analysis state -----------------------------------------------------------------------------

void tunevaultDBController::packAnalysisState (const RowDataTrack& row, uint16_t& state)
{
    // Packs analysisWord into nine state bits through STATE_TO_WORD. Example: 0x1041 gives bits 0,
    // 3 and 6, which is state 0x49.
    state = 0;
    for (int bit = 0; bit < 9; ++bit)
        if ((row.analysisWord & STATE_TO_WORD[bit]) != 0)
            state = uint16_t (state | (1u << bit));
}

bool tunevaultDBController::getAnalysisState (int32_t contentId, uint16_t& state, const RowDataTrack* hint) const
{
    // hint is used only when it is the same track, which saves the search.
    const RowDataTrack* row = hint != nullptr && hint->id == contentId ? hint : cachedRow (contentId);
    if (row == nullptr)
        return false;
    packAnalysisState (*row, state);
    return true;
}

RowDataTrack* tunevaultDBController::setAnalysisState (int32_t contentId, uint16_t state, RowDataTrack* hint, bool force)
{
    RowDataTrack* row = hint != nullptr && hint->id == contentId ? hint : cachedRow (contentId);
    if (row == nullptr)
        return nullptr;
    auto stateBit = [state] (int bit) { return (state & (1u << bit)) != 0; };

    // State bits 0-1 keep their place in the analysed byte; state bits 2, 4, 5 and 3 map to 0x08,
    // 0x10, 0x20 and 0x40.
    uint8_t analysed = uint8_t (state & 0x03);
    if (stateBit (2)) analysed |= 0x08;
    if (stateBit (4)) analysed |= 0x10;
    if (stateBit (5)) analysed |= 0x20;
    if (stateBit (3)) analysed |= 0x40;

    // Bits 1-3 of the old contentLink survive, and state bits 6, 8 and 7 become 0x10, 0x40 and
    // 0x20, the bits fillTrack shifts into 0x7000. With force and state bit 0, the kept bits are
    // replaced by 14 first. Example: state 0x41 and old link 0x05 give analysed 0x01 and link 0x04
    // | 0x10 = 0x14.
    int32_t link = row->contentLink & 0x0E;
    if (stateBit (0) && force)
        link = 14;
    if (stateBit (6)) link |= 0x10;
    if (stateBit (8)) link |= 0x40;
    if (stateBit (7)) link |= 0x20;

    // Both words are written to the database before the cache changes; if a write fails, the
    // cached row is returned untouched.
    if (MstModifyAnalysed_ (contentId, analysed) != 0 || MstModifyContentLink_ (contentId, link) != 0)
        return row;
    changed = true;
    row->analysedByte = analysed;
    row->contentLink = link;
    // Follows the rule in fillTrack: complete needs bit 0 without bits 1, 6, 7 or 8. State 0x41
    // leaves both complete and analysed clear.
    setBits (row->status, STATUS_ANALYSIS_COMPLETE,
             stateBit (0) && ! stateBit (1) && ! stateBit (6) && ! stateBit (7) && ! stateBit (8));
    setBits (row->status, STATUS_ANALYSED, stateBit (0) && ! stateBit (6));
    for (int bit = 0; bit < 9; ++bit)
        setBits (row->analysisWord, STATE_TO_WORD[bit], stateBit (bit));
    // The row is returned on success and failure alike; only an uncached id gives nullptr.
    return row;
}

// ---- cue IDs and the cue cache ------------------------------------------------------------------

uint32_t tunevaultDBController::allocateCueId (bool low)
{
    // Low ids run from 1 to LAST_LOW_CUE_ID and high ids from FIRST_HIGH_CUE_ID up. The next id
    // follows the highest used one; once the top is reached, the set is scanned in ascending order
    // for the first gap. Example: low ids {1, 2, 4, LAST_LOW_CUE_ID} give 3. The id is marked used
    // before it is returned.
    uint32_t id = 0;
    if (low)
    {
        if (usedLowCueIds.empty())
            id = 1;
        else if (*usedLowCueIds.rbegin() < LAST_LOW_CUE_ID)
            id = *usedLowCueIds.rbegin() + 1;
        else
        {
            id = 1;
            for (uint32_t used : usedLowCueIds)
            {
                if (used > id)
                    break;
                if (used == id)
                    ++id;
            }
            if (id > LAST_LOW_CUE_ID)
                return 0;   // the range is full
        }
        usedLowCueIds.insert (id);
        return id;
    }
    if (usedHighCueIds.empty())
        id = FIRST_HIGH_CUE_ID;
    else if (*usedHighCueIds.rbegin() != 0xFFFFFFFFu)
        id = *usedHighCueIds.rbegin() + 1;
    else
    {
        id = FIRST_HIGH_CUE_ID;
        for (uint32_t used : usedHighCueIds)
        {
            if (used > id)
                break;
            if (used == id)
                ++id;
        }
    }
    usedHighCueIds.insert (id);
    return id;
}

void tunevaultDBController::releaseCueId (uint32_t id)
{
    // LAST_LOW_CUE_ID decides which set to erase from; an id not in the set is ignored.
    if (id > LAST_LOW_CUE_ID)
        usedHighCueIds.erase (id);
    else
        usedLowCueIds.erase (id);
}

void tunevaultDBController::registerUsedCueIds (const juce::Array<int32_t>& ids)
{
    for (int32_t raw : ids)
    {
        // A negative id turns into a large unsigned value: -1 becomes 0xFFFFFFFF, lands in the
        // high set, and sends later high allocations to the gap scan.
        const auto id = (uint32_t) raw;
        if (id < FIRST_HIGH_CUE_ID)
            usedLowCueIds.insert (id);
        else
            usedHighCueIds.insert (id);
    }
}

void tunevaultDBController::addCachedCue (int32_t contentId, const analyzer::CueRecord& cue)
{
    // Entries are appended without any duplicate check.
    cueCache.add ({ contentId, cue });
}

bool tunevaultDBController::getCachedCues (int32_t contentId, juce::Array<analyzer::CueRecord>& out) const
{
    // Appends to out without clearing it, and returns true when at least one cue matched.
    bool any = false;
    for (const auto& entry : cueCache)
        if (entry.contentId == contentId)
        {
            out.add (entry.cue);
            any = true;
        }
    return any;
}

bool tunevaultDBController::findCachedCueIndex (uint32_t cueId, int& position) const
{
    // Linear search in which the first entry with the cue id wins.
    for (int i = 0; i < cueCache.size(); ++i)
        if (cueCache.getReference (i).cue.id == cueId)
        {
            position = i;
            return true;
        }
    return false;
}

void tunevaultDBController::removeCachedCue (uint32_t cueId)
{
    int position = 0;
    // Removes only the first entry with that cue id.
    if (findCachedCueIndex (cueId, position))
        cueCache.remove (position);
}

void tunevaultDBController::removeCachedCuesOfTrack (int32_t contentId)
{
    // Iterates from the end so that removing an entry does not shift the ones still to be visited.
    for (int i = cueCache.size(); --i >= 0;)
        if (cueCache.getReference (i).contentId == contentId)
            cueCache.remove (i);
}
}
