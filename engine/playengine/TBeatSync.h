#pragma once
#include <cstddef>
#include <vector>
#include "engine/reader/BeatPositionControl.h"

namespace playengine
{
class BpmSync;
class Player;
class QuantizedBpm;
class SyncMaster;

/** A deck's beat-phase facts at the last check or alignment. */
struct BeatSyncEntry
{
    bool pendingStart = false;
    Player* player = nullptr;
    common::BeatPositionControl::Ptr grid;
    float samplesPerMs = 0.0f;
    float msPerSample = 0.0f;
    int position = 0;
    int positionMs = 0;
    int nextBeatPosition = 0;
    int nextBeatTime = 0;
    float speed = 0.0f;
};

/*  TBeatSync: starts a synced deck in phase with the master. A deck asked to start waits
    (pending start) until an update finds both decks moving; it then jumps so that its distance
    to its next beat, scaled by the speeds, equals the master's, and plays. Used only under the
    beat sync's lock (audio thread, or control calls serialised with it).  */
class TBeatSync
{
public:
    TBeatSync (const std::vector<Player*>& players, SyncMaster& master, QuantizedBpm* quantizedBpm);

    void setBpmSync (BpmSync* sync) noexcept { bpmSync = sync; }

    /** 0 when the master's tempo lies within -100..+100 % of the slave's grid tempo, 1 when
        not, 2 when it cannot be told. */
    int checkTempoRange (int slave, int master);
    /** Refreshes the deck's facts; false without a grid or when the deck stands (bit 4 of
        lockFlags set then). The master's check also wants it playing (status 4, 7 or 8). */
    bool checkMasterBeat (int deck, int* lockFlags);
    bool checkSlaveBeat (int deck, int* lockFlags);
    bool requestAlign (int slave, int master, bool start);
    /** Aligns and starts a pending slave; false when nothing was done. */
    bool align (int slave, int master);

    bool isPendingStart (int deck) const { return deck >= 0 && deck < deckCount && entries[(size_t) deck].pendingStart; }
    void setPendingStart (int deck, bool on) { if (deck >= 0 && deck < deckCount) entries[(size_t) deck].pendingStart = on; }

    /** The beat facts used by one alignment: distance to the next beat, beat length, half. */
    struct BeatPhase
    {
        int distance = 0;
        int length = 0;
        int half = 0;
    };
    /** The signed jump that puts the slave's next-beat distance, scaled by the speeds, equal
        to the master's; positive forwards. */
    static int computeJump (const BeatPhase& master, const BeatPhase& slave, float masterSpeed, float slaveSpeed);

private:
    bool checkBeat (int deck, int* lockFlags);
    /** Fills the phase of the deck from its position; false when its grid has ended. */
    bool phaseOf (BeatSyncEntry& e, BeatPhase& phase);
    void startDeck (int deck);
    bool jumpBackward (int deck, int n);
    bool jumpForward (int deck, int n);

    int deckCount;
    std::vector<BeatSyncEntry> entries;
    SyncMaster& syncMaster;
    QuantizedBpm* quantizedBpm;
    BpmSync* bpmSync = nullptr;
};
}
