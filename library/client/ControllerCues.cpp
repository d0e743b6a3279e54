#include "cellar/include/cellar/Cellar.h"
#include "cellar/include/cellar/CellarLibrary.h"
#include "library/client/CellarAccess.h"
#include "library/client/DBController.h"
#include "library/client/DeviceDatabase.h"
#include "library/client/ExtOptions.h"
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
    if (! withOut)
        return MstSetMemoryCue_ (contentId, (int32_t) c.inTime, (int32_t) c.inPosition150, (int32_t) c.inFrame75,
                                 (int32_t) c.inBytePosition, -1, 0, 0, 0, kind);
    return MstSetMemoryCue_ (contentId, (int32_t) c.inTime, (int32_t) c.inPosition150, (int32_t) c.inFrame75,
                             (int32_t) c.inBytePosition, (int32_t) c.outTime, (int32_t) c.outPosition150,
                             (int32_t) c.outFrame75, (int32_t) c.outBytePosition, kind);
}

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
    writeDebugLine (juce::String ("db::tunevaultDBController::") + operation
                    + " ERROR: writing cues into a device analysis file is not available");
    return false;
}
}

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

void tunevaultDBController::setCue (int32_t contentId, analyzer::CueRecord& cue, bool& bitChanged, uint32_t& status)
{
    bitChanged = false;
    changed = true;
    if (mode == MODE_DEVICE)
    {
        ScopedDeviceDatabase scope (mode, databasePath);
        juce::Array<analyzer::CueRecord> existing;
        const bool hadCues = getCachedCues (contentId, existing);
        if (cue.outTime != 0)
        {
            auto loopKind = [] (int32_t k) { return k == analyzer::CueRecord::KIND_ACTIVE_LOOP ? analyzer::CueRecord::KIND_MEMORY_LOOP : k; };
            for (const auto& c : existing)
                if (c.inTime == cue.inTime && c.outTime == cue.outTime && loopKind (c.kind) == loopKind (cue.kind))
                    return;
        }
        cue.id = allocateCueId (false);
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
    if (cue.kind == analyzer::CueRecord::KIND_MEMORY_CUE)
        newId = writeMemoryCue (contentId, cue, false, 0);
    else if (cue.kind == analyzer::CueRecord::KIND_MEMORY_LOOP)
        newId = writeMemoryCue (contentId, cue, true, 0);
    else if (cue.kind >= 1 && cue.kind <= 3)
        newId = writeHotCue (0, 0, contentId, cue, (int8_t) cue.kind);
    if (newId == 0)
        return;
    cue.id = (uint32_t) newId;
    if (auto* row = cachedRow (contentId); row != nullptr && ! row->getStatusBit0())
        setStatusBit0 (contentId, true, bitChanged, status);
    if (cue.colour != analyzer::CueRecord::NO_COLOUR || cue.comment.isNotEmpty())
        extAddCueOption (newId, (int8_t) cue.colour, cue.comment);
    touchCueUpdated (contentId);
}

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
        if (existing.size() == 1)
            setStatusBit0 (contentId, false, bitChanged, status);
        return;
    }
    MstDeleteCue_ ((int32_t) cueId);
    extDeleteCueOption ((int32_t) cueId);
    touchCueUpdated (contentId);
    if (! mstHasCuePoint (contentId))
        setStatusBit0 (contentId, false, bitChanged, status);
}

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
                newCues.remove (i);
                kept = true;
                break;
            }
        if (kept)
            continue;
        removed.add (old);
        bool failed = false;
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
        if (cue.kind == 0)
            id = writeMemoryCue (contentId, cue, false, 0);
        else if (cue.kind >= 1 && cue.kind <= 3)
        {
            id = writeHotCue (0, 0, contentId, cue, (int8_t) cue.kind);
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
        if (auto* row = cachedRow (contentId))
            row->setStatusBit0 (mstHasCuePoint (contentId));
    }
    return lastRemovalFailed ? -1 : changes;
}

int32_t tunevaultDBController::getCues (int32_t contentId, juce::Array<analyzer::CueRecord>& out)
{
    out.clear();
    CueRecordArray read;
    if (mode == MODE_DEVICE)
    {
        ScopedDeviceDatabase scope (mode, databasePath);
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
        if (extGetCueOption ((int32_t) cue.id, &option) == 0 && option.cueId == (int32_t) cue.id)
        {
            cue.colour = (uint8_t) option.colour;
            cue.comment = option.comment;
        }
        out.add (cue);
    }
    return 0;
}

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
    if (extGetCueOption ((int32_t) cueId, &option) == 0 && option.cueId == (int32_t) cueId)
        return extModifyCueComment ((int32_t) cueId, comment) == 0;
    return extAddCueOption ((int32_t) cueId, (int8_t) analyzer::CueRecord::NO_COLOUR, comment) == 0;
}

bool tunevaultDBController::modifyCueColor (uint32_t cueId, uint8_t colour)
{
    if (mode != MODE_LIBRARY)
        return false;
    CueOption option;
    if (extGetCueOption ((int32_t) cueId, &option) == 0 && option.cueId == (int32_t) cueId)
        return extModifyCueColor ((int32_t) cueId, (int8_t) colour) == 0;
    return extAddCueOption ((int32_t) cueId, (int8_t) colour, {}) == 0;
}

int32_t tunevaultDBController::getContentIdByCueId (uint32_t cueId)
{
    if (mode != MODE_LIBRARY)
        return 0;
    int32_t contentId = 0;
    return mstGetContentID_byCueID ((int32_t) cueId, &contentId) == 0 ? contentId : 0;
}
}
