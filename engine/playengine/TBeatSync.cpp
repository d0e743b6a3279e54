/*
 * Aligns a synced deck's beat phase with the master's when it starts. requestAlign checks the
 * tempo range, the beat grids, the speeds and the slave's status, then marks the slave pending. A
 * later align reads both positions against their grids, computes the signed frame jump that
 * matches their time to the next beat, then seeks and plays the slave. checkBeat also keeps each
 * deck's stopped lock flag current.
 */
#include "engine/playengine/TBeatSync.h"
#include "engine/playengine/BeatGridLookup.h"
#include "engine/playengine/BpmSync.h"
#include "engine/playengine/Player.h"
#include "engine/playengine/QuantizedBpm.h"
#include "engine/playengine/SyncMaster.h"
#include "engine/playengine/SyncStateMgr.h"
#include <algorithm>
#include <cmath>

namespace playengine
{
namespace
{
constexpr float EPS = 1.1920929e-7f;

// Truncates toward zero within the int range.
int toFrames (double v) noexcept
{
    // Clamping before the cast keeps it defined for huge values: 2.9e9 becomes 2147483647, and
    // -3.7 becomes -3.
    return (int) std::clamp (v, -2147483647.0, 2147483647.0);
}
}

TBeatSync::TBeatSync (const std::vector<Player*>& players, SyncMaster& master, QuantizedBpm* q)
    : deckCount ((int) players.size()), entries (players.size()), syncMaster (master), quantizedBpm (q)
{
    for (size_t i = 0; i < players.size(); ++i)
        entries[i].player = players[i];
}

int TBeatSync::checkTempoRange (int slave, int master)
{
    // 2 means the range cannot be told: there are no tempo figures, or the master has no track.
    if (quantizedBpm == nullptr)
        return 2;
    const float masterTempo = quantizedBpm->getBpm (master, true, false);
    if (masterTempo < 0.0f)
        return 2;
    const float own = quantizedBpm->getBpm (slave, false, false);
    // The accepted range is 0 up to twice the slave's grid tempo. Example: slave grid 120 with
    // master 200 gives 0, while master 250 gives 1.
    return masterTempo >= own * 0.0f && masterTempo <= own * 2.0f ? 0 : 1;
}

bool TBeatSync::checkBeat (int deck, int* lockFlags)
{
    if (deck < 0 || deck >= deckCount)
        return false;
    auto& e = entries[(size_t) deck];
    if (e.player == nullptr)
        return false;
    e.samplesPerMs = (float) e.player->getSampleRate() * 0.001f;
    e.msPerSample = 1000.0f * e.player->getSecondsPerFrame();
    if (std::abs (e.samplesPerMs) < EPS || std::abs (e.msPerSample) < EPS)
        return false;
    e.grid = e.player->getBeatGrid();
    if (e.grid == nullptr || e.grid->getCount() == 0)
        return false;
    // A standing deck sets the stopped flag and fails; a moving one clears it, so the flag follows
    // each check.
    if (std::abs (e.player->getSpeedRatio (true)) <= EPS)
    {
        if (lockFlags != nullptr)
            *lockFlags |= SYNC_LOCK_STOPPED;
        return false;
    }
    if (lockFlags != nullptr)
        *lockFlags &= ~SYNC_LOCK_STOPPED;
    return true;
}

bool TBeatSync::checkMasterBeat (int deck, int* lockFlags)
{
    if (! checkBeat (deck, lockFlags))
        return false;
    const int s = syncMaster.getStatus (deck);
    return s == 4 || s == 7 || s == 8;
}

bool TBeatSync::checkSlaveBeat (int deck, int* lockFlags)
{
    return checkBeat (deck, lockFlags);
}

bool TBeatSync::requestAlign (int slave, int master, bool start)
{
    if (slave == master || slave < 0 || slave >= deckCount || master < 0 || master >= deckCount)
        return false;
    auto& e = entries[(size_t) slave];
    // A slave that is already pending is accepted again without repeating the checks.
    if (e.pendingStart)
        return true;
    if (checkTempoRange (slave, master) != 0)
        return false;
    if (! checkMasterBeat (master, nullptr) || ! checkSlaveBeat (slave, nullptr))
        return false;
    Player* m = entries[(size_t) master].player;
    if (m == nullptr || std::abs (m->getSpeedRatio (true)) <= EPS)
        return false;
    const int s = syncMaster.getStatus (slave);
    // A normally playing slave (status 4) can always be aligned; the other listed statuses only
    // when the request starts the deck.
    const bool allowed = s == 4 || (start && (s == 1 || s == 3 || s == 5 || s == 6 || s == 7 || (s >= 9 && s <= 12)));
    if (! allowed)
        return false;
    e.pendingStart = true;
    return true;
}

void TBeatSync::startDeck (int deck)
{
    auto& e = entries[(size_t) deck];
    e.pendingStart = false;
    if (e.player != nullptr)
        e.player->play (false);
}

bool TBeatSync::phaseOf (BeatSyncEntry& e, BeatPhase& phase)
{
    const auto* beats = e.grid->getEntries();
    const juce::ScopedLock sl (e.player->getLock());
    e.position = (int) e.player->getPosition();
    e.positionMs = (int) std::ceil ((double) e.position * e.msPerSample);
    const int i = BeatGridLookup::atOrAfter (*e.grid, e.positionMs);
    // A returned beat earlier than the position leaves no beat ahead to measure against.
    if ((int64_t) beats[i].time < (int64_t) e.positionMs)
        return false;
    e.nextBeatTime = (int) beats[i].time;
    // A grid from a file may hold any time: positions stay within the int range.
    e.nextBeatPosition = (int) std::min (std::floor ((double) ((float) beats[i].time * e.samplesPerMs)), 2147483647.0);
    int lengthMs = 0;
    if (i == 0)
    {
        if (beats[0].tempo == 0)
            return false;
        // The first beat has no predecessor, so its length comes from the grid tempo: tempo 12000
        // gives 6000000 / 12000 = 500 ms.
        lengthMs = 6000000 / (int) beats[0].tempo;
    }
    else
    {
        // The beat length is the gap to the previous beat, taken in 64 bits and capped to the int
        // range.
        lengthMs = (int) std::min<int64_t> ((int64_t) beats[i].time - (int64_t) beats[i - 1].time, 2147483647);
    }
    phase.distance = e.nextBeatPosition - e.position;
    if (lengthMs <= 0)
        return false;
    phase.length = (int) std::min (std::floor ((double) ((float) lengthMs * e.samplesPerMs)), 2147483647.0);
    phase.half = phase.length / 2;
    return true;
}

int TBeatSync::computeJump (const BeatPhase& m, const BeatPhase& s, float vm, float vs)
{
    // A deck counts as early when its distance to the next beat is at least half a beat. Example,
    // with both decks at speed 1 and 1000-frame beats: master distance 800 and slave distance 900
    // give elapsed times of 200 and 100, so the slave jumps 100 frames forward.
    const bool masterFirst = m.half <= m.distance;
    const bool slaveFirst = s.half <= s.distance;
    float x = 0.0f, y = 0.0f;
    if (masterFirst && slaveFirst)
    {
        x = (float) (m.length - m.distance) / vm;
        y = (float) (s.length - s.distance) / vs;
        return y <= x ? toFrames ((double) (x - y) * vs) : -toFrames ((double) (y - x) * vs);
    }
    // Master early, slave late: the slave jumps forward past its next beat by the master's elapsed
    // time.
    if (masterFirst)
    {
        x = (float) (m.length - m.distance) / vm;
        y = (float) s.distance / vs;
        return toFrames ((double) (x + y) * vs);
    }
    // Master late, slave early: the slave jumps back past its last beat by the master's distance.
    if (slaveFirst)
    {
        x = (float) m.distance / vm;
        y = (float) (s.length - s.distance) / vs;
        return -toFrames ((double) (x + y) * vs);
    }
    // Both late: the distances are compared. Master 100 and slave 300 give a jump of +200.
    x = (float) m.distance / vm;
    y = (float) s.distance / vs;
    return y <= x ? -toFrames ((double) (x - y) * vs) : toFrames ((double) (y - x) * vs);
}

bool TBeatSync::align (int slave, int master)
{
    if (bpmSync == nullptr || slave < 0 || slave >= deckCount || master < 0 || master >= deckCount)
        return false;
    auto& s = entries[(size_t) slave];
    auto& m = entries[(size_t) master];
    if (! s.pendingStart || s.player == nullptr || m.player == nullptr)
        return false;
    const float vm = m.player->getSpeedRatio (true);
    // Slave time is measured at its entry ratio from the ratios object, and master time at the
    // master's actual speed ratio.
    const float vs = bpmSync->getEntryRatio (slave);
    m.speed = vm;
    s.speed = vs;
    // When a speed is near zero, a grid is missing or no beat lies ahead, the slave starts without
    // a jump and the call still reports success.
    if (std::abs (vm) < EPS || std::abs (vs) < EPS)
    {
        startDeck (slave);
        return true;
    }
    if (! checkBeat (master, nullptr) || ! checkBeat (slave, nullptr))
    {
        startDeck (slave);
        return true;
    }
    BeatPhase pm, ps;
    if (! phaseOf (m, pm) || ! phaseOf (s, ps))
    {
        startDeck (slave);
        return true;
    }
    const int jump = computeJump (pm, ps, vm, vs);
    return jump >= 0 ? jumpForward (slave, jump) : jumpBackward (slave, -jump);
}

bool TBeatSync::jumpBackward (int deck, int n)
{
    auto& e = entries[(size_t) deck];
    Player& p = *e.player;
    const int64_t pos = p.getPosition();
    // Refuses a jump that would land before the track start; the slave then stays pending.
    if (n < 0 || pos - n < 0)
        return false;
    int64_t target = pos - n;
    if (p.isLooping (false))
    {
        const auto& slot = p.getSlot (p.getCurrentSlot());
        const int64_t length = (int64_t) slot.outPoint - (int64_t) slot.inPoint;
        // Wraps the target into the current loop: with in 1000 and out 3000, a target of 500
        // becomes 2500.
        while (length > 0 && target < (int64_t) slot.inPoint)
            target += length;
    }
    if (target == pos)
    {
        p.play (false);
    }
    else
    {
        // A refused seek leaves the deck pending and returns false.
        if (! p.canSeek ((uint32_t) target))
            return false;
        p.setPosition ((uint32_t) target);
        p.setPlaying (true);
        p.notifyJump (n);
    }
    e.pendingStart = false;
    return true;
}

bool TBeatSync::jumpForward (int deck, int n)
{
    auto& e = entries[(size_t) deck];
    Player& p = *e.player;
    if (n < 0)
        return false;
    const int64_t pos = p.getPosition();
    int64_t target = pos + n;
    if (p.isLooping (false))
    {
        const auto& slot = p.getSlot (p.getCurrentSlot());
        const int64_t length = (int64_t) slot.outPoint - (int64_t) slot.inPoint;
        while (length > 0 && target >= (int64_t) slot.outPoint)
            target -= length;
    }
    // A target beyond the last frame, or no movement at all, plays without seeking.
    if (target > (int64_t) p.getTotalFrames() - 1 || target == pos)
    {
        p.play (false);
    }
    else
    {
        if (! p.canSeek ((uint32_t) target))
            return false;
        p.setPosition ((uint32_t) target);
        p.play (false);
    }
    e.pendingStart = false;
    return true;
}
}
