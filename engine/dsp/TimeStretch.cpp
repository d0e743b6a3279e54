/*
 * Holds what both engines share: the loop setters keep loopIn < loopOut while a direction is on,
 * armLoopFade places the fade zone from the loop and the speed, fetchSource reads the track in
 * zero-padded pieces, and computeSpeedRamp writes one speed per frame into the buffer that
 * setMaxBlock sized.
 */
#include "engine/dsp/TimeStretch.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include "engine/dsp/FrameSource.h"
#include "engine/dsp/JumpFader.h"

namespace dsp
{
TimeStretch::TimeStretch() = default;
TimeStretch::~TimeStretch() = default;

void TimeStretch::setMaxBlock (int count)
{
    speedCapacity = std::max (0, count);
    // Zero-filled; with a count of 0 or less there is no buffer, and computeSpeedRamp then writes
    // nothing because it clamps to speedCapacity.
    speeds.reset (speedCapacity > 0 ? new double[(size_t) speedCapacity]() : nullptr);
    prepare (count);
}

void TimeStretch::setSpeed (double speed, bool immediate)
{
    if (reader != nullptr)
        reader->setReverse (speed < 0.0);
    speed = std::clamp (speed, -MAX_SPEED, MAX_SPEED);
    // Recorded as already requested, so computeSpeedRamp's test against lastRequestedSpeed does
    // not start a new step for this speed.
    if (immediate)
        lastRequestedSpeed = speed;
    applySpeed (speed, immediate);
}

bool TimeStretch::setLoopIn (int frames)
{
    // loopIn cannot move while a direction is on, which keeps loopIn < loopOut.
    if (forwardLoop || reverseLoop)
        return false;
    loopIn = frames;
    return true;
}

bool TimeStretch::setLoopOut (int frames)
{
    if (! (loopIn < frames))
        return false;
    loopOut = frames;
    return true;
}

bool TimeStretch::setForwardLoop (bool on)
{
    if (on && ! (loopIn < loopOut))
        return false;
    forwardLoop = on;
    return true;
}

bool TimeStretch::setReverseLoop (bool on)
{
    if (on && ! (loopIn < loopOut))
        return false;
    reverseLoop = on;
    return true;
}

bool TimeStretch::setBothLoops (bool on)
{
    if (on && ! (loopIn < loopOut))
        return false;
    forwardLoop = reverseLoop = on;
    return true;
}

void TimeStretch::armLoopFade (double speed)
{
    const double s = std::fabs (speed);
    // !(s >= SPEED_EPSILON) also turns away a NaN speed and a zero speed, whose zone FADE_FRAMES /
    // s would be unbounded.
    if (! (forwardLoop || reverseLoop) || ! loopFadeEnabled || ! (s >= SPEED_EPSILON))
        return;
    // At the slowest speeds the zone is wider than any loop; keep the sums inside int.
    const int64_t b = (int64_t) std::min ((double) INT_MAX, (double) JumpFader::FADE_FRAMES / s);
    loopFadeStart = (int) std::clamp ((int64_t) loopIn + b, (int64_t) INT_MIN, (int64_t) INT_MAX);
    loopFadeEnd = (int) std::clamp ((int64_t) loopOut - b, (int64_t) INT_MIN, (int64_t) INT_MAX);
    loopFadeArmed = true;
}

void TimeStretch::fetchSource (int position, EngineFrame* destination, int count)
{
    const int64_t total = reader != nullptr ? std::max (0, reader->getTotalFrames()) : 0;
    int64_t p = position;
    while (count > 0)
    {
        const int piece = std::min (count, FETCH_PIECE);
        // Worked case: position -100, count 300, 1000 frames in the track gives 100 leading zeros,
        // begin 0, 200 frames read and no trailing zeros; past the end, inside shrinks and the
        // rest is zeroed.
        const int lead = (int) std::clamp (-p, (int64_t) 0, (int64_t) piece);
        const int64_t begin = std::max (p, (int64_t) 0);
        const int inside = (int) std::clamp (std::min (p + piece, total) - begin, (int64_t) 0, (int64_t) piece);
        clearFrames (destination, (size_t) lead);
        if (inside > 0)
            reader->readFrames ((int) begin, destination + lead, inside);
        clearFrames (destination + lead + inside, (size_t) (piece - lead - inside));
        destination += piece;
        p += piece;
        count -= piece;
    }
}

void TimeStretch::computeSpeedRamp (int count)
{
    count = std::min (count, speedCapacity);
    if (std::fabs (targetSpeed - currentSpeed) <= SPEED_EPSILON)
    {
        currentSpeed = targetSpeed;
        std::fill (speeds.get(), speeds.get() + count, targetSpeed);
        return;
    }
    int i = 0;
    for (; i < count; ++i)
    {
        // A new step is worked out when the target has changed since the last step or no glide is
        // running. Going from 1 to 2 gives 1/512 per frame; a gap of 0.001 would give about 2e-6,
        // is raised to MIN_SPEED_STEP, and finishes in about 33 frames.
        if (std::fabs (targetSpeed - lastRequestedSpeed) > SPEED_EPSILON || speedStep == 0.0)
        {
            speedStep = (targetSpeed - currentSpeed) / GLIDE_FRAMES;
            if (std::fabs (speedStep) < MIN_SPEED_STEP)
                speedStep = std::copysign (MIN_SPEED_STEP, speedStep);
            lastRequestedSpeed = targetSpeed;
        }
        currentSpeed += speedStep;
        const double left = targetSpeed - currentSpeed;
        // A step that carries past the target by more than SPEED_EPSILON ends the glide: the rest
        // of the block holds the target and speedStep returns to 0, so the next change starts
        // afresh.
        if (std::fabs (left) > SPEED_EPSILON && (left > 0.0) != (speedStep > 0.0))
            break;
        speeds[i] = currentSpeed;
    }
    if (i < count)
    {
        speedStep = 0.0;
        currentSpeed = targetSpeed;
        std::fill (speeds.get() + i, speeds.get() + count, targetSpeed);
    }
}
}
