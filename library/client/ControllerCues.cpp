/*
 * Carries out the controller's cue work: it adds, deletes and lists a track's cues, edits cue
 * colours and comments, switches active loops and stores cues for hot cue bank list entries. In
 * library mode every change goes through the Mst/mst procedures, and a separate ext option record
 * holds each cue's colour and comment under the same cue ID. In device mode the cues are read from
 * and kept in a cache under a ScopedDeviceDatabase scope. Writing into analysis files is refused
 * there, so device adds, deletes and loop switches log the refusal and give back any cue ID they
 * allocated. Status bit 0 of the cached track row is kept in step with whether the track has cues,
 * through setStatusBit0, and each changing call sets the shared changed flag.
 */
#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "library/client/CellarAccess.h"
#include "library/client/DBController.h"
#include "library/client/DeviceDatabase.h"
#include "library/client/ExtOptions.h"
#include "cellar/include/cellar/CellarDevice.h"
#include "library/model/Comparators.h"

namespace db
{
namespace
{
constexpr uint32_t STATUS_HAS_CUES = 0x01;

/** A cue of a library track written with the memory-cue procedure (out -1 when it has no out
    point); the new cue ID or 0. */
int32_t writeMemoryCue (int32_t contentId, const analyzer::CueRecord& c, bool withOut, int8_t kind)
{
    // Without an out point the procedure gets out time -1 and zero for the other three out fields;
    // getCueInfoFromDatabase reads -1 back as "no out point".
    if (! withOut)
        return MstSetMemoryCue_ (contentId, (int32_t) c.inTime, (int32_t) c.inPosition150, (int32_t) c.inFrame75,
                                 (int32_t) c.inBytePosition, -1, 0, 0, 0, kind);
    // With an out point all four out fields are copied as they are, including an out time of 0.
    return MstSetMemoryCue_ (contentId, (int32_t) c.inTime, (int32_t) c.inPosition150, (int32_t) c.inFrame75,
                             (int32_t) c.inBytePosition, (int32_t) c.outTime, (int32_t) c.outPosition150,
                             (int32_t) c.outFrame75, (int32_t) c.outBytePosition, kind);
}

// The out point counts as present only when outTime is non-zero. A cue with outTime 0 is stored
// with out time -1 and zero out fields, while outTime 5000 keeps all four. Track hot cues pass
// listId and entryNo 0, and bank list entries pass their list and entry number. Callers treat a
// result of 0 as a failed write.
int32_t writeHotCue (int32_t listId, int32_t entryNo, int32_t contentId, const analyzer::CueRecord& c, int8_t kind)
{
    const bool out = c.outTime != 0;
    return MstSetHotCue_ (listId, entryNo, contentId, (int32_t) c.inTime, (int32_t) c.inPosition150,
                          (int32_t) c.inFrame75, (int32_t) c.inBytePosition, out ? (int32_t) c.outTime : -1,
                          out ? (int32_t) c.outPosition150 : 0, out ? (int32_t) c.outFrame75 : 0,
                          out ? (int32_t) c.outBytePosition : 0, kind);
}

/** Device track cues live in the tracks' analysis files; the writer of those comes with the
    analysis interface of the program. Until then a device cue change is refused, visibly. */
bool writeDeviceCueIntoAnalysisFile (const char* operation)
{
    // The log line names the calling operation, and returning false sends each caller down its
    // failure path.
    writeDebugLine (juce::String ("db::tunevaultDBController::") + operation
                    + " ERROR: writing cues into a device analysis file is not available");
    return false;
}
}

// Reports whether the bit actually flipped and, for a cached row, the whole status word
// afterwards. When the row is not cached, bitChanged stays false and status is left untouched.
void tunevaultDBController::setStatusBit0 (int32_t contentId, bool on, bool& bitChanged, uint32_t& status)
{
    bitChanged = false;
    auto* row = cachedRow (contentId);
    if (row == nullptr)
        return;
    if (row->getStatusBit0() != on)
    {
        row->setStatusBit0 (on);
        bitChanged = true;
    }
    status = row->status;
}

// Adds one cue to a track and stores its new ID in cue.id. bitChanged and status are filled only
// when the track's has-cues bit had to be raised.
void tunevaultDBController::setCue (int32_t contentId, analyzer::CueRecord& cue, bool& bitChanged, uint32_t& status)
{
    bitChanged = false;
    // Set before any outcome is known, so a duplicate or a refused write still marks the
    // controller as changed.
    changed = true;
    if (mode == MODE_DEVICE)
    {
        ScopedDeviceDatabase scope (mode, databasePath);
        juce::Array<analyzer::CueRecord> existing;
        // The result says whether the track already had cues, which decides later whether bit 0
        // must be raised.
        const bool hadCues = getCachedCues (contentId, existing);
        // Only loops are checked for duplicates. An active loop counts as a memory loop, so an
        // existing memory loop from 1000 to 2000 blocks a new active loop from 1000 to 2000. Cues
        // without an out point are never treated as duplicates.
        if (cue.outTime != 0)
        {
            auto loopKind = [] (int32_t k) { return k == analyzer::CueRecord::KIND_ACTIVE_LOOP ? analyzer::CueRecord::KIND_MEMORY_LOOP : k; };
            for (const auto& c : existing)
                if (c.inTime == cue.inTime && c.outTime == cue.outTime && loopKind (c.kind) == loopKind (cue.kind))
                    return;
        }
        cue.id = allocateCueId (false);
        // The ID is reserved before the write and given back on refusal, and cue.id is reset to 0
        // so callers see that nothing was stored.
        if (! writeDeviceCueIntoAnalysisFile ("setCue"))
        {
            releaseCueId (cue.id);
            cue.id = 0;
            return;
        }
        addCachedCue (contentId, cue);
        if (! hadCues)
            setStatusBit0 (contentId, true, bitChanged, status);
        return;
    }

    int32_t newId = 0;
    // Memory cues are written without an out point and memory loops with one. Kinds 1 to 3 are hot
    // cue slots, and any other kind leaves newId at 0 and returns without storing anything.
    if (cue.kind == analyzer::CueRecord::KIND_MEMORY_CUE)
        newId = writeMemoryCue (contentId, cue, false, 0);
    else if (cue.kind == analyzer::CueRecord::KIND_MEMORY_LOOP)
        newId = writeMemoryCue (contentId, cue, true, 0);
    else if (cue.kind >= 1 && cue.kind <= 3)
        newId = writeHotCue (0, 0, contentId, cue, (int8_t) cue.kind);
    if (newId == 0)
        return;
    cue.id = (uint32_t) newId;
    // The bit is raised only when the cached row does not show it yet. An uncached row leaves
    // bitChanged false.
    if (auto* row = cachedRow (contentId); row != nullptr && ! row->getStatusBit0())
        setStatusBit0 (contentId, true, bitChanged, status);
    // An option record is created only when there is a colour or a comment, and getCues falls back
    // to the plain cue when none exists.
    if (cue.colour != analyzer::CueRecord::NO_COLOUR || cue.comment.isNotEmpty())
        extAddCueOption (newId, (int8_t) cue.colour, cue.comment);
    touchCueUpdated (contentId);
}

// Removes one cue by ID. In device mode it first checks that the cue is among the track's cached
// cues, and an unknown ID changes nothing.
void tunevaultDBController::deleteCue (int32_t contentId, uint32_t cueId, bool& bitChanged, uint32_t& status)
{
    bitChanged = false;
    changed = true;
    if (mode == MODE_DEVICE)
    {
        ScopedDeviceDatabase scope (mode, databasePath);
        juce::Array<analyzer::CueRecord> existing;
        getCachedCues (contentId, existing);
        bool found = false;
        for (const auto& c : existing)
            found = found || c.id == cueId;
        if (! found || ! writeDeviceCueIntoAnalysisFile ("deleteCue"))
            return;
        releaseCueId (cueId);
        removeCachedCue (cueId);
        // One cached cue before deletion means the last cue is gone, so the has-cues bit is
        // cleared.
        if (existing.size() == 1)
            setStatusBit0 (contentId, false, bitChanged, status);
        return;
    }
    // In library mode the cue and its option record are removed without checking either result,
    // and the bit follows whatever the database still reports.
    MstDeleteCue_ ((int32_t) cueId);
    extDeleteCueOption ((int32_t) cueId);
    touchCueUpdated (contentId);
    if (! mstHasCuePoint (contentId))
        setStatusBit0 (contentId, false, bitChanged, status);
}

// Library mode only, and other modes return 0. Each old cue that equals a new one pairs with it
// one to one. Unmatched old cues are deleted and the unmatched new ones are written. The result is
// the number of removals plus additions, or -1 when the final removal failed; earlier removal
// failures do not change the result.
int32_t tunevaultDBController::setCueList (int32_t contentId, const juce::Array<analyzer::CueRecord>& oldCues,
                                          juce::Array<analyzer::CueRecord> newCues)
{
    if (mode != MODE_LIBRARY)
        return 0;
    changed = true;
    int changes = 0;
    bool lastRemovalFailed = false;
    juce::Array<analyzer::CueRecord> removed;
    for (const auto& old : oldCues)
    {
        bool kept = false;
        for (int i = 0; i < newCues.size(); ++i)
            if (CueRecord::equals (old, newCues.getReference (i)))
            {
                // Removing the matched entry stops it from pairing with a second identical old
                // cue, so duplicates are matched one for one.
                newCues.remove (i);
                kept = true;
                break;
            }
        if (kept)
            continue;
        removed.add (old);
        bool failed = false;
        // Kinds 0, 4 and -1 are deleted by cue ID together with their option record, and either
        // failure marks the removal failed. Kinds 1 to 3 are deleted by hot cue slot of the track.
        // Other kinds are counted as changes without any delete call.
        if (old.kind == 0 || old.kind == 4 || old.kind == -1)
        {
            failed = MstDeleteCue_ ((int32_t) old.id) != 0;
            failed = (extDeleteCueOption ((int32_t) old.id) != 0) || failed;
        }
        else if (old.kind >= 1 && old.kind <= 3)
            failed = mstDeleteHotCue (contentId, old.kind) != 0;
        lastRemovalFailed = failed;
        ++changes;
    }
    for (const auto& cue : newCues)
    {
        int32_t id = 0;
        // Kind 0 is written without an out point. Kind 4 is written with one and kind 4. Kind -1
        // is written with one as kind 0. Unknown kinds are skipped and not counted. For these
        // memory kinds the change is counted even when the write returned 0, and only hot cues
        // check the ID.
        if (cue.kind == 0)
            id = writeMemoryCue (contentId, cue, false, 0);
        else if (cue.kind >= 1 && cue.kind <= 3)
        {
            id = writeHotCue (0, 0, contentId, cue, (int8_t) cue.kind);
            // A replaced hot cue passes its colour and comment to the new cue in the same slot. If
            // an old slot-2 cue had a colour, the new slot-2 cue gets that colour. Each removed
            // cue of that kind adds its own option.
            if (id != 0)
                for (const auto& old : removed)
                    if (old.kind == cue.kind && (old.colour != analyzer::CueRecord::NO_COLOUR || old.comment.isNotEmpty()))
                        extAddCueOption (id, (int8_t) old.colour, old.comment);
            if (id == 0)
                continue;
        }
        else if (cue.kind == 4)
            id = writeMemoryCue (contentId, cue, true, 4);
        else if (cue.kind == -1)
            id = writeMemoryCue (contentId, cue, true, 0);
        else
            continue;
        ++changes;
    }
    if (changes > 0)
    {
        touchCueUpdated (contentId);
        // The has-cues bit is taken from the database after all writes, rather than counted from
        // the changes.
        if (auto* row = cachedRow (contentId))
            row->setStatusBit0 (mstHasCuePoint (contentId));
    }
    return lastRemovalFailed ? -1 : changes;
}

// Fills out with the track's cues and returns 0, or the read error with out left empty.
int32_t tunevaultDBController::getCues (int32_t contentId, juce::Array<analyzer::CueRecord>& out)
{
    out.clear();
    CueRecordArray read;
    if (mode == MODE_DEVICE)
    {
        ScopedDeviceDatabase scope (mode, databasePath);
        // Device mode lists the cached cues first and then appends the cues the device read
        // returns; a failed read also discards the cached ones.
        getCachedCues (contentId, out);
        const int32_t r = devGetContentCueInfo (contentId, &read);
        if (r != 0)
        {
            out.clear();
            return r;
        }
        for (const auto* c : read)
            out.add (*c);
        return 0;
    }
    const int32_t r = mstGetContentCueInfo (contentId, &read);
    if (r != 0)
        return r;
    for (const auto* c : read)
    {
        analyzer::CueRecord cue = *c;
        CueOption option;
        // Colour and comment are used only when the lookup succeeds and reports the same cue ID,
        // so a mismatched record is ignored.
        if (extGetCueOption ((int32_t) cue.id, &option) == 0 && option.cueId == (int32_t) cue.id)
        {
            cue.colour = (uint8_t) option.colour;
            cue.comment = option.comment;
        }
        out.add (cue);
    }
    return 0;
}

// Recomputes the has-cues bit from the database. It returns -1, with nothing touched, outside
// library mode or when the track is not cached.
int32_t tunevaultDBController::refreshHasCuesBit (int32_t contentId, bool& bitChanged, uint32_t& status)
{
    bitChanged = false;
    if (mode != MODE_LIBRARY || cachedRow (contentId) == nullptr)
        return -1;
    touchCueUpdated (contentId);
    setStatusBit0 (contentId, mstHasCuePoint (contentId), bitChanged, status);
    return 0;
}

bool tunevaultDBController::modifyCueComment (uint32_t cueId, const juce::String& comment)
{
    if (mode != MODE_LIBRARY)
        return false;
    CueOption option;
    // An existing option record has only its comment changed. Otherwise a new record is made with
    // NO_COLOUR, so the colour stays unset.
    if (extGetCueOption ((int32_t) cueId, &option) == 0 && option.cueId == (int32_t) cueId)
        return extModifyCueComment ((int32_t) cueId, comment) == 0;
    return extAddCueOption ((int32_t) cueId, (int8_t) analyzer::CueRecord::NO_COLOUR, comment) == 0;
}

bool tunevaultDBController::modifyCueColor (uint32_t cueId, uint8_t colour)
{
    if (mode != MODE_LIBRARY)
        return false;
    CueOption option;
    // Same pattern for colour: a new record gets an empty comment.
    if (extGetCueOption ((int32_t) cueId, &option) == 0 && option.cueId == (int32_t) cueId)
        return extModifyCueColor ((int32_t) cueId, (int8_t) colour) == 0;
    return extAddCueOption ((int32_t) cueId, (int8_t) colour, {}) == 0;
}

// Returns 0 outside library mode and when the lookup fails.
int32_t tunevaultDBController::getContentIdByCueId (uint32_t cueId)
{
    if (mode != MODE_LIBRARY)
        return 0;
    int32_t contentId = 0;
    return mstGetContentID_byCueID ((int32_t) cueId, &contentId) == 0 ? contentId : 0;
}
}

namespace db
{
// Library mode sets or resets the active loop and returns 0 or -1. Device mode always returns -1:
// at once for a cue not in the cache, otherwise after logging that the analysis file cannot be
// written.
int32_t tunevaultDBController::switchActiveLoop (int32_t contentId, uint32_t cueId, bool on)
{
    if (mode == MODE_LIBRARY)
    {
        const int32_t r = on ? MstSetActiveLoop_ ((int32_t) cueId) : MstResetActiveLoop_ ((int32_t) cueId);
        if (r != 0)
            return -1;
        changed = true;
        touchCueUpdated (contentId);
        return 0;
    }
    ScopedDeviceDatabase scope (mode, databasePath);
    int position = 0;
    if (! findCachedCueIndex (cueId, position))
        return -1;
    writeDeviceCueIntoAnalysisFile (on ? "setActiveLoop" : "resetActiveLoop");
    return -1;
}

// Always returns 0. Device mode only, and tracks that are not cached or already have status bit 6
// are skipped before the refusal is logged.
uint32_t tunevaultDBController::importCuesFromAnalysisFile (int32_t contentId)
{
    if (mode != MODE_DEVICE)
        return 0;
    ScopedDeviceDatabase scope (mode, databasePath);
    const auto* row = cachedRow (contentId);
    if (row == nullptr || row->getStatusBit6())
        return 0;
    // Reading cues out of a device analysis file needs the analysis interface of the program.
    writeDebugLine ("db::tunevaultDBController::importCuesFromAnalysisFile ERROR: reading cues from a device analysis "
                    "file is not available");
    return 0;
}

// Reads a stored bank-list cue back into cue and returns 0. A failed read gives its error, and a
// marker other than 'e' gives -1, with cue untouched in both cases.
int32_t tunevaultDBController::getCueInfoFromDatabase (uint32_t cueId, analyzer::CueRecord& cue)
{
    if (mode != MODE_LIBRARY)
        return -1;
    int32_t contentId = 0, in[4] = {}, out[4] = {};
    int8_t marker = 0;
    const int32_t r = MstGetCueInfo_ ((int32_t) cueId, &contentId, &in[0], &in[1], &in[2], &in[3], &out[0], &out[1],
                                      &out[2], &out[3], &marker);
    if (r != 0)
        return r;
    if (marker != 'e')
        return -1;
    cue.id = cueId;
    cue.kind = analyzer::CueRecord::KIND_KEPT_APART;
    cue.inTime = (uint32_t) in[0];
    cue.inPosition150 = (uint32_t) in[1];
    cue.inFrame75 = (uint32_t) in[2];
    cue.inBytePosition = (uint32_t) in[3];
    // An out time of -1 means no out point, and all out fields become 0 so that writeHotCue stores
    // it the same way again. For example out[0] = -1 gives outTime 0.
    const bool noOut = out[0] == -1;
    cue.outTime = noOut ? 0 : (uint32_t) out[0];
    cue.outPosition150 = noOut ? 0 : (uint32_t) out[1];
    cue.outFrame75 = noOut ? 0 : (uint32_t) out[2];
    cue.outBytePosition = noOut ? 0 : (uint32_t) out[3];
    return 0;
}

// Returns the new cue ID, or 0 when cue is not KIND_KEPT_APART or the write fails.
int32_t tunevaultDBController::setHotCueBankListCue (int32_t listId, int32_t contentId, int32_t entryNo,
                                                     const analyzer::CueRecord& cue)
{
    if (cue.kind != analyzer::CueRecord::KIND_KEPT_APART)
        return 0;
    if (mode == MODE_LIBRARY)
        return writeHotCue (listId, entryNo, contentId, cue, (int8_t) analyzer::CueRecord::KIND_KEPT_APART);
    ScopedDeviceDatabase scope (mode, databasePath);
    // The device ID is reserved first and given back if the device write fails, so failed entries
    // keep no ID.
    const uint32_t id = allocateCueId (true);
    if (id == 0)
        return 0;
    if (devSetHotCueBanklistCueInfoWitnID (listId, (int32_t) id, contentId, entryNo, cue) != 0)
    {
        releaseCueId (id);
        return 0;
    }
    return (int32_t) id;
}

// Stores the entry's cue first and then the list entry, which refers to the cue by ID. The result
// is -1 when the cue was not stored, otherwise the add call's result.
int32_t tunevaultDBController::addTrackToHotCueBankList (int32_t listId, int32_t contentId, int32_t entryNo,
                                                         const analyzer::CueRecord& cue)
{
    changed = true;
    ScopedDeviceDatabase scope (mode, databasePath);
    const int32_t cueId = setHotCueBankListCue (listId, contentId, entryNo, cue);
    if (cueId == 0)
        return -1;
    return (mode == MODE_LIBRARY ? MstAddTrackToHotCueBanklist_ : DevAddTrackToHotCueBanklist_) (listId, entryNo, contentId, cueId);
}

int32_t tunevaultDBController::addTracksToHotCueBankList (int32_t listId, HotCueBankTrack& entry)
{
    changed = true;
    analyzer::CueRecord cue;
    cue.kind = analyzer::CueRecord::KIND_KEPT_APART;
    cue.inTime = (uint32_t) entry.inMsec;
    cue.inPosition150 = (uint32_t) entry.inFrame;
    cue.inFrame75 = (uint32_t) entry.inMpegFrame;
    cue.inBytePosition = (uint32_t) entry.inMpegPosition;
    cue.outTime = (uint32_t) entry.outMsec;
    cue.outPosition150 = (uint32_t) entry.outFrame;
    cue.outFrame75 = (uint32_t) entry.outMpegFrame;
    cue.outBytePosition = (uint32_t) entry.outMpegPosition;
    ScopedDeviceDatabase scope (mode, databasePath);
    const int32_t cueId = setHotCueBankListCue (listId, entry.id, entry.order, cue);
    entry.cueId = cueId;
    if (cueId == 0)
        return -1;
    return (mode == MODE_LIBRARY ? MstAddTrackToHotCueBanklist_ : DevAddTrackToHotCueBanklist_) (listId, entry.order, entry.id, cueId);
}

// Removes the entry's cue and then the list entry. In library mode the cue deletion result is
// ignored, and in device mode the cue ID is given back only when the deletion succeeded.
int32_t tunevaultDBController::deleteTrackFromHotCueBankList (int32_t listId, const HotCueBankTrack& entry)
{
    changed = true;
    if (mode == MODE_LIBRARY)
    {
        MstDeleteCue_ (entry.cueId);
        return MstDeleteTrackFromHotCueBanklist_ (listId, entry.order);
    }
    ScopedDeviceDatabase scope (mode, databasePath);
    if (DevDeleteCue_ (entry.cueId) == 0)
        releaseCueId ((uint32_t) entry.cueId);
    return DevDeleteTrackFromHotCueBanklist_ (listId, entry.order);
}

// The caller owns the returned array, and nullptr means the list could not be read. Tracks that
// are not cached are skipped.
juce::OwnedArray<HotCueBankTrack>* tunevaultDBController::getHotCueBankListCues (int32_t listId)
{
    ScopedDeviceDatabase scope (mode, databasePath);
    juce::Array<int32_t> cueIds, entryNumbers;
    if (dsqlGetHCBListCue (mode, listId, &cueIds, &entryNumbers) != 0)
        return nullptr;
    auto* out = new juce::OwnedArray<HotCueBankTrack>();
    for (int i = 0; i < cueIds.size(); ++i)
    {
        int32_t contentId = 0, inMs = 0, inFrames = 0, outMs = 0, outFrames = 0;
        // A cue whose info cannot be read, or which has no track, ends the loop, so the entries
        // after it are left out.
        if (dsqlGetHCBLCueInfo_byCueID (mode, cueIds[i], &contentId, &inMs, &inFrames, &outMs, &outFrames) != 0
            || contentId == 0)
            break;
        const auto* row = cachedRow (contentId);
        if (row == nullptr)
            continue;
        auto* entry = out->add (new HotCueBankTrack (*row));
        entry->order = entryNumbers[i];
        entry->cueId = cueIds[i];
        entry->inMsec = inMs;
        entry->inFrame = inFrames;
        // An out time of -1 means no out point, and the out fields then keep the values copied
        // from the track row.
        if (outMs != -1)
        {
            entry->outMsec = outMs;
            entry->outFrame = outFrames;
        }
    }
    return out;
}
}
