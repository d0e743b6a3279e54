#pragma once
#include <cstddef>
#include <vector>

namespace playengine
{
class Player;
class SyncMaster;

/** A deck's sync ratios: with the master's momentary bend, and without it (the target). */
struct SyncDeckEntry
{
    bool synced = false;
    float ratio = 0.0f;
    float targetRatio = 0.0f;
};

/** The base of beat sync: per-deck ratios towards one master deck. */
class Sync
{
public:
    Sync (const std::vector<Player*>& players, SyncMaster& syncMaster)
        : deckCount ((int) players.size()), entries (players.size()), players (players), master (syncMaster) {}
    virtual ~Sync() = default;

    virtual void update() = 0;
    virtual bool setSync (int deck, bool on) = 0;
    virtual bool isSyncOn (int deck) const = 0;
    virtual void reserved() {}
    virtual bool readMasterBpm() = 0;
    virtual bool computeSyncRatio (int deck) = 0;

protected:
    int deckCount;
    std::vector<SyncDeckEntry> entries;
    std::vector<Player*> players;
    SyncMaster& master;
    int masterDeck = -1;
};
}
