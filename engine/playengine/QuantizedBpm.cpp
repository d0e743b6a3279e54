/*
 * Answers tempo queries for the decks from each player's beat grid at its play position, combined
 * with the fader tempo, the bend or the beat sync's ratio. It also keeps a per-deck cache of that
 * ratio, which a repeating timer refreshes. Queries and refreshes take the beat sync's lock first,
 * when one is set, and then the player's lock.
 */
#include "engine/playengine/QuantizedBpm.h"
#include "engine/playengine/BpmSync.h"
#include "engine/playengine/Player.h"
#include "engine/playengine/SyncMaster.h"

namespace playengine
{
namespace
{
// The beat sync's lock when there is one: a query never reads half an update.
struct SyncGuard
{
    explicit SyncGuard (BpmSync* s) : sync (s) { if (sync != nullptr) sync->getLock().enter(); }
    ~SyncGuard() { if (sync != nullptr) sync->getLock().exit(); }
    BpmSync* sync;
};
}

// Starts one cache entry per player, each at ratio 1, and starts the timer at once, so refreshes
// run from construction on.
QuantizedBpm::QuantizedBpm (const std::vector<Player*>& p) : deckCount ((int) p.size()), players (p), entries (p.size())
{
    startTimer (period);
}

QuantizedBpm::~QuantizedBpm()
{
    // Stops the refreshes before the players and entries are torn down.
    stopTimer();
}

float QuantizedBpm::getBpm (int d, bool withTempo, bool withBend) const
{
    const SyncGuard guard (bpmSync);
    if (d < 0 || d >= deckCount || ! SyncMaster::hasTrack (players[(size_t) d]))
        return -1.0f;
    Player& p = *players[(size_t) d];
    const juce::ScopedLock sl (p.getLock());
    const auto t = (float) p.beatBpmNearest (p.positionMs());
    if (! withTempo)
        return t;
    const bool settled = bpmSync == nullptr || bpmSync->isSyncSettled (d);
    const float target = bpmSync != nullptr ? bpmSync->getSyncRatio (d) : 1.0f;
    // While the deck has not settled, its sync ratio is turned into a percent: ratio 1.05 gives 5.
    const float percent = settled ? p.getTempo() : (target - 1.0f) * 100.0f;
    if (withBend)
    {
        // In reverse the bend counts against the tempo. Example: grid 120, percent 5 and bend 1
        // give 120 x 1.06 = 127.2.
        const float bend = p.getBend() * (p.isReverse() ? -1.0f : 1.0f);
        return t * ((percent + bend) * 0.01f + 1.0f);
    }
    return settled ? t * (percent * 0.01f + 1.0f) : t * target;
}

float QuantizedBpm::getDisplayBpm (int d, bool scaled) const
{
    const SyncGuard guard (bpmSync);
    if (bpmSync == nullptr || d < 0 || d >= deckCount || ! SyncMaster::hasTrack (players[(size_t) d]))
        return 0.0f;
    Player& p = *players[(size_t) d];
    const juce::ScopedLock sl (p.getLock());
    const auto t = (float) p.beatBpmBefore (p.positionMs());
    if (! scaled)
        return t;
    const int master = bpmSync->getSyncMaster();
    // This is the cached ratio, up to one timer period old, not the live one.
    const float ratio = entries[(size_t) d].ratio;
    if (master < 0 || master == d || ! bpmSync->isSyncOn (d))
        return bpmSync->isSyncSettled (d) ? t * (p.getTempo() * 0.01f + 1.0f) : t * ratio;
    if (bpmSync->isSyncClamped (d))
        return t * ratio;
    // A synced, unclamped slave shows the master's tempo instead of its own.
    return bpmSync->getMasterBpm();
}

void QuantizedBpm::refreshDeck (int d)
{
    const SyncGuard guard (bpmSync);
    if (d < 0 || d >= deckCount || ! SyncMaster::hasTrack (players[(size_t) d]))
        return;
    entries[(size_t) d].ratio = bpmSync == nullptr || bpmSync->isSyncSettled (d) ? 1.0f : bpmSync->getSyncRatio (d);
}

void QuantizedBpm::timerCallback()
{
    for (int d = 0; d < deckCount; ++d)
        refreshDeck (d);
}
}
