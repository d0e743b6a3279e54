/*
 * Snaps the auto beat loop to the deck's beat grid. start moves the loop start to the grid beat
 * nearest the position. A whole-beat loop ends on a later grid beat, and other lengths come from
 * that beat's tempo. When a change made at once would leave the position outside the loop, a flag
 * is set instead. checkBlock starts a pending loop once the position reaches its start, and the
 * wrap callbacks then apply a held out point and after it a deferred width.
 */
#include "engine/playengine/AutoBeatLoopQuantize.h"
#include "engine/playengine/BeatGridLookup.h"
#include "engine/playengine/Player.h"
#include <algorithm>
#include <cmath>

namespace playengine
{
int AutoBeatLoopQuantize::beatEnd (int n) const
{
    auto grid = player.getBeatGrid();
    // begin is converted back to ms to find the grid beat it was snapped to. The out point lies n
    // beats later, so i 10 with n 4 needs a count of at least 15.
    const int i = grid == nullptr ? -1 : BeatGridLookup::nearest (*grid, (int64_t) ((float) begin * msPerFrame));
    if (i >= 0 && grid->getCount() - i >= n + 1)
        return beatFrame (grid->getEntries()[i + n].time);
    return (int) totalFrames - 1;
}

bool AutoBeatLoopQuantize::start (int num, int den)
{
    if (num * den == 0 || ! player.isQuantizeActive())
        return false;
    takeDeckFacts();
    // Both conversion factors are kept so that beatFrame and beatEnd can turn grid milliseconds
    // into frames after start.
    framesPerMs = (float) sampleRate * 0.001f;
    msPerFrame = player.getSecondsPerFrame() * 1000.0f;
    auto grid = player.getBeatGrid();
    const int i = grid == nullptr ? -1 : BeatGridLookup::nearest (*grid, player.positionMs());
    if (i < 0)
        return false;
    const auto* beats = grid->getEntries();
    startTempo = beats[i].tempo;
    if (startTempo == 0)
        return false;
    const int64_t pos = player.getPosition();
    // The snapped start may lie before or after the current position.
    begin = beginCopy = beatFrame (beats[i].time);
    player.setLoopIn ((uint32_t) begin);
    if (den == 1)
    {
        currentOut = beatEnd (num);
        player.setLoopOut ((uint32_t) currentOut);
    }
    else
    {
        const int out = begin + lengthFromTempo (startTempo, num, den);
        if (out <= begin)
            return false;
        currentOut = out;
        // A fractional loop whose end lies behind the playing position gets a temporary out point
        // at the next grid beat, so playback reaches it and wraps. The real end stays in
        // currentOut until applyDelayedOut sets it on that wrap.
        if (player.isPlaying() && out < pos)
        {
            if (i + 1 >= grid->getCount())
                return false;
            player.setLoopOut ((uint32_t) beatFrame (beats[i + 1].time));
            pendingOut = true;
        }
        else
        {
            player.setLoopOut ((uint32_t) out);
        }
    }
    end = currentOut;
    initialNum = currentNum = num;
    initialDen = currentDen = den;
    if (! player.isPlaying())
    {
        player.setPositionLocked ((uint32_t) begin);
        player.startLoop();
    }
    else if (begin > pos)
    {
        // A start beat still ahead of the position is not looped yet. checkBlock starts the loop
        // when the position reaches it.
        pendingStart = true;
    }
    else
    {
        player.startLoop();
    }
    running = true;
    return true;
}

void AutoBeatLoopQuantize::checkBlock()
{
    if (pendingStart && (int64_t) player.getPosition() >= begin)
    {
        pendingStart = false;
        player.startLoop();
    }
}

void AutoBeatLoopQuantize::applyDelayedOut()
{
    if (! pendingOut)
        return;
    pendingOut = false;
    player.setLoopOut ((uint32_t) currentOut);
}

void AutoBeatLoopQuantize::applyDelayedWidth()
{
    if (! pendingWidth)
        return;
    pendingWidth = false;
    changeWidth (pendingNum, pendingDen);
}

bool AutoBeatLoopQuantize::changeWidth (int num, int den)
{
    if (num * den == 0 || ! running)
        return false;
    if (num == currentNum && den == currentDen)
        return true;
    // While a start or an out point is pending, the request is only stored. applyDelayedWidth
    // reissues it at the next wrap.
    if (pendingStart || pendingOut)
    {
        pendingWidth = true;
        pendingNum = num;
        pendingDen = den;
        return true;
    }
    const int64_t pos = player.getPosition();
    positionAtChange = (int) pos;
    const bool newWhole = den == 1 && num >= 1;
    const bool currentWhole = currentDen == 1 && currentNum >= 1;
    int out = 0;
    if (newWhole)
    {
        out = beatEnd (num);
    }
    else
    {
        out = begin + lengthFromTempo (startTempo, num, den);
        if (out <= begin)
            return false;
    }
    auto setOut = [&] {
        currentOut = out;
        player.setLoopOut ((uint32_t) out);
    };
    auto holdOutAt = [&] (int temporary) {
        currentOut = out;
        player.setLoopOut ((uint32_t) temporary);
        pendingOut = true;
    };
    // The deck counts as stopped when it is not playing, its speed ratio is within float epsilon
    // of zero, or the jog is touched. In that case the out point is set and the position moved to
    // begin.
    const bool stopped = ! player.isPlaying() || std::abs (player.getSpeedRatio (true)) <= 1.1920929e-7f || player.isJogTouched();
    if (stopped)
    {
        setOut();
        player.setPositionLocked ((uint32_t) begin);
    }
    else if (pos < begin)
    {
        // The position is still before the loop, so the new out point cannot cut it off.
        setOut();
    }
    else if (currentWhole)
    {
        auto grid = player.getBeatGrid();
        if (grid == nullptr || grid->getCount() == 0)
            return false;
        const auto ms = (int64_t) ((float) pos * msPerFrame);
        if (newWhole)
        {
            if (num > currentNum)
            {
                // Growing a whole-beat loop keeps the position inside it.
                setOut();
            }
            else
            {
                // When shrinking, the beat nearest the position decides the move. If that beat is
                // still ahead, the old loop plays on to it as a temporary out point. Otherwise the
                // position jumps into the new loop, keeping its distance past that beat.
                const int i = BeatGridLookup::nearest (*grid, ms);
                const int beat = beatFrame (grid->getEntries()[i].time);
                if (beat > pos)
                {
                    holdOutAt (beat);
                }
                else
                {
                    setOut();
                    player.setPositionLocked ((uint32_t) (begin + (pos - beat)));
                }
            }
        }
        else
        {
            // Going from whole beats to a fraction, the old loop plays to the first beat at or
            // after the position before the new length takes over.
            const int i = BeatGridLookup::atOrAfter (*grid, ms);
            holdOutAt (beatFrame (grid->getEntries()[i].time));
        }
    }
    else if (newWhole || out >= pos)
    {
        setOut();
    }
    else
    {
        // The new fractional end lies behind the position. The player's out point is left alone,
        // and currentOut waits for the wrap.
        currentOut = out;
        pendingOut = true;
    }
    // The width is recorded even while its out point is held, so a repeat of the same request
    // returns at the early check.
    currentNum = num;
    currentDen = den;
    return true;
}

void AutoBeatLoopQuantize::reset()
{
    AutoBeatLoop::reset();
    pendingStart = false;
}
}
