/*
 * Sorts each deck's play state into a numeric status and chooses a master deck from those
 * statuses. refreshDeckStatuses must run before selectMaster in each update, because selection
 * reads only the stored statuses. previousMaster records the master as it stood before the last
 * selection.
 */
#include "engine/playengine/SyncMaster.h"
#include "engine/playengine/Player.h"
#include <cmath>

namespace playengine
{
namespace
{
// A jog speed counts as moving only when its magnitude is above a tiny threshold.
bool moving (float jogSpeed) noexcept { return std::abs (jogSpeed) > 1.1920929e-7f; }
}

SyncMaster::SyncMaster (const std::vector<Player*>& players)
    : deckCount ((int) players.size()), statuses (players.size()), eligible (players.size(), true)
{
    for (size_t i = 0; i < players.size(); ++i)
        statuses[i].player = players[i];
}

bool SyncMaster::hasTrack (const Player* p)
{
    return p != nullptr && p->isLoaded() && p->getTotalFrames() > 0;
}

int SyncMaster::statusOf (Player& p)
{
    const juce::ScopedLock sl (p.getLock()); // one consistent view of the deck's flags
    if (p.hasStateChanged())
    {
        // Reading consumes the flag, so the next call reports 1 only after a new change.
        p.clearStateChanged();
        return 1;
    }
    if (! p.isLoaded())
        return p.isLoading() ? 1 : 0;
    // The sum is taken in 64 bits so the +1 cannot overflow. A deck sitting on its last frame
    // already counts as at the end.
    if ((int64_t) p.getPosition() + 1 >= (int64_t) p.getTotalFrames())
        return 2;
    // The checks run in order and earlier ones win: a searching deck that is at its end reports 2,
    // not 5.
    if (p.isSearching())
        return 5;
    const bool touched = p.isJogTouched();
    const bool vinyl = p.getJogMode() == 1;
    const bool jogMoving = moving (p.getJogSpeed());
    if (p.isPlaying())
    {
        if (touched && ! vinyl)
            return 9;
        if (! vinyl && ! touched && jogMoving)
            return 10;
        if (vinyl && jogMoving)
            return 8;
        if (p.isAtBackCue())
            return 7;
        return 4;
    }
    if (! p.isAtBackCue())
        return 3;
    if (touched && ! vinyl)
        return 11;
    if (! vinyl && ! touched && jogMoving)
        return 12;
    return 6;
}

void SyncMaster::refreshDeckStatuses()
{
    for (auto& s : statuses)
        if (s.player != nullptr)
            s.status = statusOf (*s.player);
}

bool SyncMaster::isCandidate (int d) const
{
    const auto& s = statuses[(size_t) d];
    return eligible[(size_t) d] && hasTrack (s.player) && s.status == 4;
}

bool SyncMaster::isVacant (int d) const
{
    const auto& s = statuses[(size_t) d];
    return ! eligible[(size_t) d] || s.status == -1 || s.status == 0 || s.player == nullptr
           || (s.player->isLoaded() && s.player->getTotalFrames() == 0);
}

int SyncMaster::selectMaster()
{
    previousMaster = master;
    if (master >= 0 && master < deckCount && ! isVacant (master))
    {
        const int s = statuses[(size_t) master].status;
        // A master that plays (4 or 8), or whose status lies outside 1..12, keeps the role.
        // Otherwise the lowest-numbered candidate takes over, and when there is none the old
        // master stays.
        if (s == 4 || s == 8 || s < 1 || s > 12)
            return master;
        for (int d = 0; d < deckCount; ++d)
            if (d != master && isCandidate (d))
                return master = d;
        return master;
    }
    // With no usable master, the lowest-numbered candidate wins, or -1 when there is none.
    for (int d = 0; d < deckCount; ++d)
        if (d != master && isCandidate (d))
            return master = d;
    return master = -1;
}
}
