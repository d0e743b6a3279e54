#pragma once
#include <juce_core/juce_core.h>
#include <memory>
#include "engine/playengine/Sync.h"
#include "engine/playengine/SyncStateMgr.h"

namespace playengine
{
class QuantizedBpm;
class TBeatSync;

/*  BpmSync: beat sync's public face. update() runs once per audio block after the decks have
    rendered; every other operation comes from the control side or the tempo timer. All of them
    take syncLock, so a control call never sees (or makes) half of an update.
    Lock order: engine lock, syncLock, deck lock.  */
class BpmSync : public Sync
{
public:
    BpmSync (const std::vector<Player*>& players, SyncMaster& master, TBeatSync& beatSync, QuantizedBpm* quantizedBpm);
    ~BpmSync() override;

    void update() override;
    bool setSync (int deck, bool on) override;
    bool isSyncOn (int deck) const override;
    bool readMasterBpm() override;
    bool computeSyncRatio (int deck) override;

    /** Play through sync (start true) or the end of a search (start false). */
    void syncStart (int deck, bool start);
    bool setFaderWhileSynced (int deck, float percent, bool flag);
    bool isSyncSettled (int deck) const;
    bool isSyncClamped (int deck) const;
    int getSyncMaster() const;
    int getFaderBpm (int deck) const;
    bool setPhaseHold (int deck, bool hold);
    void jogRingInSync (int deck, float speed);
    float getSyncRatio (int deck) const;
    float getMasterBpm() const;
    bool requestPhaseAlign (int deck, bool start);
    int getSyncState (int deck) const;

    /** The ratio (with the master's bend) of a deck; under the lock. */
    float getEntryRatio (int deck) const;
    juce::CriticalSection& getLock() noexcept { return syncLock; }

private:
    void applySyncRatios();
    void alignPendingDecks();
    void snapSyncRatio (int deck);
    bool validDeck (int deck) const noexcept { return deck >= 0 && deck < deckCount; }

    juce::CriticalSection syncLock;
    float masterBpm = 0.0f;
    float masterBpmNoBend = 0.0f;
    TBeatSync& beatSync;
    QuantizedBpm* quantizedBpm;
    std::unique_ptr<SyncStateMgr> stateMgr;
};
}
