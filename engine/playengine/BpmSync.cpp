/*
 * Keeps synced decks at the master's tempo. Each update runs under syncLock. It refreshes deck
 * statuses, picks the master and lets the state manager move each deck's sync state. It then
 * computes every slave's ratio of master BPM to its own and asks the beat sync to align the decks
 * whose state allows it. Each deck's entry holds a ratio that includes the master's bend and a
 * target ratio without it. The control calls change the state manager's entries and read these
 * values under the same lock.
 */
#include "engine/playengine/BpmSync.h"
#include "engine/playengine/Player.h"
#include "engine/playengine/QuantizedBpm.h"
#include "engine/playengine/SyncMaster.h"
#include "engine/playengine/TBeatSync.h"
#include <cmath>

namespace playengine
{
namespace
{
// Equal to the float epsilon, used as the tolerance for ratio and speed comparisons.
constexpr float EPS = 1.1920929e-7f;
}

BpmSync::BpmSync (const std::vector<Player*>& p, SyncMaster& m, TBeatSync& b, QuantizedBpm* q)
    : Sync (p, m), beatSync (b), quantizedBpm (q), stateMgr (std::make_unique<SyncStateMgr> (p, m, b, q))
{
}

BpmSync::~BpmSync() = default;

void BpmSync::update()
{
    // The master is chosen before the states are updated, and the ratios are computed after them,
    // because computeSyncRatio switches on each deck's new state.
    const juce::ScopedLock sl (syncLock);
    master.refreshDeckStatuses();
    masterDeck = master.selectMaster();
    stateMgr->updateStates (masterDeck);
    applySyncRatios();
    alignPendingDecks();
}

void BpmSync::snapSyncRatio (int d)
{
    auto& e = entries[(size_t) d];
    // A deck already within EPS of its target is skipped, so its bend is left alone.
    if (std::abs (e.ratio - e.targetRatio) <= EPS)
        return;
    e.ratio = e.targetRatio;
    if (Player* p = players[(size_t) d])
    {
        p->setSyncRatio (e.targetRatio);
        p->clearBend();
    }
}

void BpmSync::applySyncRatios()
{
    if (stateMgr == nullptr || ! validDeck (masterDeck))
        return;
    // When the master changes, every deck first snaps to its target ratio without bend, and only
    // then are the new ratios computed.
    if (master.hasMasterChanged())
        for (int d = 0; d < deckCount; ++d)
            snapSyncRatio (d);
    auto& m = entries[(size_t) masterDeck];
    m.synced = readMasterBpm();
    for (int d = 0; d < deckCount; ++d)
    {
        Player* p = players[(size_t) d];
        if (d == masterDeck || p == nullptr)
            continue;
        auto& e = entries[(size_t) d];
        e.synced = computeSyncRatio (d);
        if (m.synced && e.synced)
        {
            const int s = master.getStatus (d);
            // Only with status 4 or 7 is the ratio set on the player; with any other status it is
            // stored on the deck.
            if (s == 4 || s == 7)
                p->setSyncRatio (e.ratio);
            else
                p->storeSyncRatio (e.ratio);
        }
    }
}

void BpmSync::alignPendingDecks()
{
    for (int d = 0; d < deckCount; ++d)
    {
        // A phase-lockable slave is aligned to the master. Any other deck waiting on a pending
        // start has that wait dropped and play(false) called at once.
        if (validDeck (masterDeck) && d != masterDeck && stateMgr->entry (d).phaseLockable)
        {
            beatSync.align (d, masterDeck);
        }
        else if (beatSync.isPendingStart (d))
        {
            beatSync.setPendingStart (d, false);
            if (Player* p = players[(size_t) d])
                p->play (false);
        }
    }
}

bool BpmSync::readMasterBpm()
{
    if (quantizedBpm == nullptr)
        return false;
    // A negative BPM means none is available. Both reads must succeed, otherwise the master counts
    // as unsynced and no slave ratio is applied.
    const float withBend = quantizedBpm->getBpm (masterDeck, true, true);
    if (withBend < 0.0f)
        return false;
    masterBpm = withBend;
    const float noBend = quantizedBpm->getBpm (masterDeck, true, false);
    if (noBend < 0.0f)
        return false;
    masterBpmNoBend = noBend;
    return true;
}

bool BpmSync::computeSyncRatio (int d)
{
    if (d == masterDeck || ! isSyncOn (d) || quantizedBpm == nullptr)
        return false;
    const float own = quantizedBpm->getBpm (d, false, false);
    if (own <= EPS)
        return false;
    auto& e = entries[(size_t) d];
    switch (stateMgr->entry (d).state)
    {
        case SYNC_STATE_SLAVE_TEMPO:
        case SYNC_STATE_SLAVE_PHASE:
            // For example, a master at 128 BPM and a deck at 120 give a ratio of 1.0667.
            e.ratio = masterBpm / own;
            e.targetRatio = masterBpmNoBend / own;
            return true;
        case SYNC_STATE_SLAVE_LIMIT:
            // The clamped state fixes both the ratio and the target ratio at 2.0.
            e.ratio = e.targetRatio = 2.0f;
            return true;
        default:
            return false;
    }
}

bool BpmSync::setSync (int d, bool on)
{
    const juce::ScopedLock sl (syncLock);
    if (stateMgr == nullptr || ! validDeck (d))
        return false;
    stateMgr->entry (d).syncOn = on;
    if (on)
    {
        // requestPhaseAlign takes syncLock again; juce::CriticalSection is re-entrant, so this
        // does not block.
        requestPhaseAlign (d, false);
    }
    else
    {
        // Turning sync off clears the phase hold and drops any bend.
        stateMgr->entry (d).phaseHold = false;
        snapSyncRatio (d);
    }
    return true;
}

bool BpmSync::isSyncOn (int d) const
{
    const juce::ScopedLock sl (syncLock);
    return stateMgr != nullptr && validDeck (d) && stateMgr->entry (d).syncOn;
}

bool BpmSync::requestPhaseAlign (int d, bool start)
{
    const juce::ScopedLock sl (syncLock);
    // A deck in phase hold is never aligned until the hold is cleared.
    if (! validDeck (d) || ! stateMgr->entry (d).syncOn || stateMgr->entry (d).phaseHold)
        return false;
    return beatSync.requestAlign (d, master.getMaster(), start);
}

void BpmSync::syncStart (int d, bool start)
{
    const juce::ScopedLock sl (syncLock);
    if (! validDeck (d))
        return;
    Player* p = players[(size_t) d];
    if (p == nullptr)
        return;
    {
        // The deck lock is taken inside syncLock, which keeps the declared lock order.
        const juce::ScopedLock dl (p->getLock());
        p->setToBackCue (false);
    }
    // When alignment is refused for a play request, the deck simply starts playing.
    if (! requestPhaseAlign (d, start) && start)
        p->play (false);
}

bool BpmSync::setFaderWhileSynced (int d, float percent, bool)
{
    const juce::ScopedLock sl (syncLock);
    if (stateMgr == nullptr || ! validDeck (d))
        return false;
    stateMgr->entry (d).faderWhileSynced = percent;
    return true;
}

bool BpmSync::isSyncSettled (int d) const
{
    const juce::ScopedLock sl (syncLock);
    if (stateMgr == nullptr)
        return true;
    return validDeck (d) && stateMgr->entry (d).isSettled();
}

bool BpmSync::isSyncClamped (int d) const
{
    const juce::ScopedLock sl (syncLock);
    if (stateMgr == nullptr || ! validDeck (d))
        return true;
    return stateMgr->entry (d).state == SYNC_STATE_SLAVE_LIMIT;
}

int BpmSync::getSyncState (int d) const
{
    const juce::ScopedLock sl (syncLock);
    return stateMgr != nullptr && validDeck (d) ? stateMgr->entry (d).state : SYNC_STATE_NONE;
}

int BpmSync::getSyncMaster() const
{
    const juce::ScopedLock sl (syncLock);
    return master.getMaster();
}

int BpmSync::getFaderBpm (int d) const
{
    const juce::ScopedLock sl (syncLock);
    if (! validDeck (d) || quantizedBpm == nullptr)
        return 0;
    const float own = quantizedBpm->getBpm (d, false, false);
    if (own < 0.0f)
        return 0;
    // For example, 120 BPM with the fader at 8 percent gives 120 x 1.08 = 129.6, truncated to 129.
    return (int) (own * (stateMgr->entry (d).faderWhileSynced * 0.01f + 1.0f));
}

bool BpmSync::setPhaseHold (int d, bool hold)
{
    const juce::ScopedLock sl (syncLock);
    if (stateMgr == nullptr || ! validDeck (d))
        return false;
    stateMgr->entry (d).phaseHold = hold;
    return true;
}

void BpmSync::jogRingInSync (int d, float speed)
{
    const juce::ScopedLock sl (syncLock);
    if (! validDeck (d))
        return;
    Player* p = players[(size_t) d];
    if (p == nullptr)
        return;
    if (stateMgr->entry (d).isSettled())
        p->setJogRingSpeed (speed);
    else
        p->jogRingInSync (speed, entries[(size_t) d].targetRatio);
    // A hard jog on a synced slave with a track sets the phase hold. Later requestPhaseAlign calls
    // are then refused until setPhaseHold or turning sync off clears it.
    if (std::abs (speed) > 0.5f && SyncMaster::hasTrack (p) && d != master.getMaster() && stateMgr->entry (d).syncOn)
        stateMgr->entry (d).phaseHold = true;
}

float BpmSync::getSyncRatio (int d) const
{
    const juce::ScopedLock sl (syncLock);
    // Returns the target ratio without bend; getEntryRatio returns the ratio with bend.
    return validDeck (d) ? entries[(size_t) d].targetRatio : 0.0f;
}

float BpmSync::getEntryRatio (int d) const
{
    const juce::ScopedLock sl (syncLock);
    return validDeck (d) ? entries[(size_t) d].ratio : 0.0f;
}

float BpmSync::getMasterBpm() const
{
    const juce::ScopedLock sl (syncLock);
    return masterBpmNoBend;
}
}
