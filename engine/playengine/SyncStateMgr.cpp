/*
 * Runs the per-deck sync state machine once per update. Each deck's beat readiness and lock flags
 * are refreshed through phase alignment, and then its state is set to master, following, clamped
 * or off. Slaves read the master's entry, so the master deck is processed first. Leaving or
 * reaching a settled state moves control of the player's tempo between its fader and sync.
 */
#include "engine/playengine/SyncStateMgr.h"
#include "engine/playengine/Player.h"
#include "engine/playengine/SyncMaster.h"
#include "engine/playengine/TBeatSync.h"

namespace playengine
{
SyncStateMgr::SyncStateMgr (const std::vector<Player*>& p, SyncMaster& master, TBeatSync& beat, QuantizedBpm* q)
    : deckCount ((int) p.size()), entries (p.size()), players (p), syncMaster (master), beatSync (beat), quantizedBpm (q)
{
}

void SyncStateMgr::updateStates (int master)
{
    // Without the tempo figures nothing is updated, so every entry keeps its previous state.
    if (quantizedBpm == nullptr)
        return;
    const bool valid = master >= 0 && master < deckCount;
    if (valid)
        updateDeck (master, master);
    for (int d = 0; d < deckCount; ++d)
        if (! valid || d != master)
            updateDeck (d, valid ? master : -1);
}

void SyncStateMgr::updateDeck (int deck, int master)
{
    auto& e = entries[(size_t) deck];
    Player* p = players[(size_t) deck];
    const bool wasSettled = e.isSettled();
    if (! SyncMaster::hasTrack (p))
    {
        e.state = SYNC_STATE_NONE;
    }
    else
    {
        const bool validMaster = master >= 0 && master < deckCount;
        // Saved before the checks below change lockFlags, so that a clearing of all flags can be
        // detected.
        e.previousLockFlags = e.lockFlags;
        if (deck == master)
        {
            e.masterBeatReady = beatSync.checkMasterBeat (deck, &e.lockFlags);
            e.phaseLockable = false;
            e.lockFlags &= ~SYNC_LOCK_MASTER_STOPPED;
        }
        else
        {
            e.phaseLockable = validMaster && entries[(size_t) master].masterBeatReady && e.syncOn && ! e.phaseHold
                              && beatSync.checkSlaveBeat (deck, &e.lockFlags);
            e.masterBeatReady = false;
            // Copies the master's stopped flag into the slave's flags, reading the master entry
            // already updated in this pass.
            if (validMaster && (entries[(size_t) master].lockFlags & SYNC_LOCK_STOPPED) != 0)
                e.lockFlags |= SYNC_LOCK_MASTER_STOPPED;
            else
                e.lockFlags &= ~SYNC_LOCK_MASTER_STOPPED;
        }
        if (deck == master)
        {
            updateStateMaster (e);
        }
        else if (validMaster && e.syncOn)
        {
            updateStateSlaveSyncOn (e, deck, master);
            checkPendingStart (deck);
        }
        else
        {
            updateStateSlaveSyncOff (e);
        }
    }
    if (p == nullptr)
        return;
    // Example: going from SLAVE_OFF (0x20, settled) to SLAVE_TEMPO (0x31) saves the fader value
    // and takes control away from the fader. The reverse gives control back and, for a slave,
    // restores the saved tempo.
    if (wasSettled && ! e.isSettled())
    {
        e.faderWhileSynced = p->getTempo();
        p->setTempoFromFader (false);
    }
    else if (! wasSettled && e.isSettled())
    {
        p->setTempoFromFader (true);
        if (deck != master)
            p->setTempo (e.faderWhileSynced, true);
    }
}

void SyncStateMgr::updateStateMaster (SyncStateEntry& e)
{
    e.phaseHold = false;
    e.state = SYNC_STATE_MASTER;
}

void SyncStateMgr::updateStateSlaveSyncOff (SyncStateEntry& e)
{
    e.phaseHold = false;
    e.state = SYNC_STATE_SLAVE_OFF;
}

void SyncStateMgr::followState (SyncStateEntry& e)
{
    e.state = e.phaseLockable ? SYNC_STATE_SLAVE_PHASE : SYNC_STATE_SLAVE_TEMPO;
}

void SyncStateMgr::updateStateSlaveSyncOn (SyncStateEntry& e, int deck, int master)
{
    const int range = beatSync.checkTempoRange (deck, master);
    if (e.state == SYNC_STATE_SLAVE_LIMIT)
    {
        // In the clamped state, an out-of-range master keeps the state and holds phase. Range 0
        // releases the hold, while range 2 leaves the hold as it is; both then return to
        // following.
        if (range == 1)
        {
            e.phaseHold = true;
            return;
        }
        if (range == 0)
            e.phaseHold = false;
        followState (e);
        return;
    }
    if (range == 1)
        e.state = SYNC_STATE_SLAVE_LIMIT;
    else
        followState (e);
}

void SyncStateMgr::checkPendingStart (int deck)
{
    const auto& e = entries[(size_t) deck];
    // Requests alignment once every lock flag that was set has cleared while the deck plays
    // normally (status 4).
    if (e.previousLockFlags != 0 && e.lockFlags == 0 && syncMaster.getStatus (deck) == 4)
        beatSync.setPendingStart (deck, true);
}
}
