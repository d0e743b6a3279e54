#pragma once
#include <cstddef>
#include <vector>

namespace playengine
{
class Player;
class QuantizedBpm;
class SyncMaster;
class TBeatSync;

constexpr int SYNC_STATE_NONE = 0;
constexpr int SYNC_STATE_MASTER = 0x10;
constexpr int SYNC_STATE_SLAVE_OFF = 0x20;
constexpr int SYNC_STATE_SLAVE_TEMPO = 0x31;
constexpr int SYNC_STATE_SLAVE_PHASE = 0x32;
constexpr int SYNC_STATE_SLAVE_LIMIT = 0x33;
/** Lock flag: the deck's own speed is zero. */
constexpr int SYNC_LOCK_STOPPED = 4;
/** Lock flag of a slave: the master's speed is zero. */
constexpr int SYNC_LOCK_MASTER_STOPPED = 8;

/** A deck's sync state; a state whose low four bits are 0 is settled (own tempo). */
struct SyncStateEntry
{
    int state = SYNC_STATE_NONE;
    bool syncOn = false;
    bool phaseHold = false;
    bool masterBeatReady = false;
    bool phaseLockable = false;
    int lockFlags = 0;
    int previousLockFlags = 0;
    float faderWhileSynced = 0.0f;

    bool isSettled() const noexcept { return (state & 0x0F) == 0; }
};

/*  SyncStateMgr: the per-deck sync state machine, run once per update under the beat sync's
    lock: master, slave following (tempo only or with phase), slave clamped, or off. Entering a
    following state hands the deck's speed to sync; settling again gives it back at the tempo
    its fader had while synced.  */
class SyncStateMgr
{
public:
    SyncStateMgr (const std::vector<Player*>& players, SyncMaster& master, TBeatSync& beatSync, QuantizedBpm* quantizedBpm);

    void updateStates (int master);

    SyncStateEntry& entry (int deck) { return entries[(size_t) deck]; }
    const SyncStateEntry& entry (int deck) const { return entries[(size_t) deck]; }
    int getDeckCount() const noexcept { return deckCount; }

private:
    void updateDeck (int deck, int master);
    void updateStateMaster (SyncStateEntry& e);
    void updateStateSlaveSyncOff (SyncStateEntry& e);
    void updateStateSlaveSyncOn (SyncStateEntry& e, int deck, int master);
    void followState (SyncStateEntry& e);
    void checkPendingStart (int deck);

    int deckCount;
    std::vector<SyncStateEntry> entries;
    std::vector<Player*> players;
    SyncMaster& syncMaster;
    TBeatSync& beatSync;
    QuantizedBpm* quantizedBpm;
};
}
