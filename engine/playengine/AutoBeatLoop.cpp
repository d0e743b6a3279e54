/*
 * Builds and resizes a loop of a given number of beats on a deck. start reads the sample rate,
 * track length and minimum length from the player into fields that the later calls rely on, then
 * sets the out point from the tempo. changeWidth rescales the span measured at start by the ratio
 * of beat counts, and setLoop adopts a loop set elsewhere.
 */
#include "engine/playengine/AutoBeatLoop.h"
#include "engine/playengine/Player.h"
#include <algorithm>

namespace playengine
{
int AutoBeatLoop::minimumLengthFor (uint32_t rate) noexcept
{
    // The product in double: 44100 x 0.0099999998 is just under 441.
    return (int) ((double) rate * (double) 0.01f);
}

void AutoBeatLoop::takeDeckFacts()
{
    sampleRate = player.getSampleRate();
    totalFrames = player.getTotalFrames();
    minimumLength = minimumLengthFor (sampleRate);
}

int AutoBeatLoop::lengthFromTempo (int tempo, int num, int den) const noexcept
{
    // Tempo is in hundredths of a BPM (12000 is 120). At 44100 Hz, a tempo of 12000 and 1/1 beat
    // give 44100 x 6000 / 12000 = 22050 frames.
    const double length = (double) sampleRate * 6000.0 * num / ((double) tempo * den);
    return std::max ((int) length, minimumLength);
}

void AutoBeatLoop::onLoopWrap()
{
    // The out point is applied before the width, so a deferred width change no longer finds an out
    // point pending and is not deferred a second time.
    applyDelayedOut();
    applyDelayedWidth();
}

bool AutoBeatLoop::start (int num, int den)
{
    if (num * den == 0)
        return false;
    const int tempo = player.hasBeatGrid() ? player.beatBpmNearest (player.positionMs()) : 12000;
    if (tempo == 0)
        return false;
    takeDeckFacts();
    begin = (int) player.getPosition();
    player.setLoopIn ((uint32_t) begin);
    // The out point is clamped to the last frame. A loop started at the very end can then have out
    // <= begin, and it is refused.
    const int64_t out = std::min<int64_t> ((int64_t) begin + lengthFromTempo (tempo, num, den), (int64_t) totalFrames - 1);
    if (out <= begin)
        return false;
    end = currentOut = (int) out;
    player.setLoopOut ((uint32_t) currentOut);
    player.startLoop();
    initialNum = currentNum = num;
    initialDen = currentDen = den;
    running = true;
    return true;
}

bool AutoBeatLoop::setLoop (int in, int out, int num, int den)
{
    if (num * den == 0 || in >= out)
        return false;
    initialNum = currentNum = num;
    initialDen = currentDen = den;
    begin = in;
    player.setLoopIn ((uint32_t) in);
    end = currentOut = out;
    player.setLoopOut ((uint32_t) out);
    return true;
}

bool AutoBeatLoop::changeWidth (int num, int den)
{
    if (num * den == 0 || ! running)
        return false;
    if (num == currentNum && den == currentDen)
        return true;
    const int64_t pos = player.getPosition();
    positionAtChange = (int) pos;
    // The span first measured at start is scaled, not the current one, so rounding never builds
    // up. For example, 22050 frames at 1/1 changed to 1/2 gives 22050 x 1 x 1 / (1 x 2) = 11025.
    const int64_t scaled = (int64_t) (end - begin) * initialDen * num / ((int64_t) initialNum * den);
    const int64_t out = std::min<int64_t> ((int64_t) begin + std::max<int64_t> (scaled, minimumLength), (int64_t) totalFrames - 1);
    if (out <= begin)
        return false;
    currentOut = (int) out;
    player.setLoopOut ((uint32_t) out);
    // A position past the shortened end is folded back, keeping its offset modulo the new length.
    // For example, begin 1000, out 12025 and pos 15000 give 1000 + 14000 % 11025 = 3975.
    if (out < pos)
        player.setPosition ((uint32_t) (begin + (pos - begin) % (out - begin)));
    currentNum = num;
    currentDen = den;
    return true;
}

void AutoBeatLoop::reset()
{
    initialNum = currentNum = 0;
    initialDen = currentDen = 1;
    begin = end = currentOut = 0;
    running = false;
}
}
