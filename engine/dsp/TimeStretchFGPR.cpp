/*
 * Time-stretches the track through a split chain: source frames are scaled into interleaved
 * doubles and decimated, the decimated band is run through the vocoder with an analysis hop of 64
 * × speed against a synthesis hop of 64, and the result is interpolated and recombined with the
 * full-rate path. Chain output is queued, and each render takes count frames from the queue. After
 * a jump, reset or loop wrap, restartAt clears the chain, and a pre-roll of whole blocks queues
 * the source frames unprocessed while the chain is primed ahead of them. playPosition follows the
 * heard position; prepare, reset and process take the mutex.
 */
#include "engine/dsp/TimeStretchFGPR.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include "engine/dsp/FrameSource.h"
#include "engine/dsp/LoopCallback.h"

namespace dsp
{
namespace
{
constexpr double CHAIN_SPEED_EPSILON = 1.1920928955078125e-07;
// FROM_CHAIN is 1/32767, so scaling into the chain and back returns a frame's value up to
// rounding.
constexpr double TO_CHAIN = 32767.0;
constexpr double FROM_CHAIN = 3.051850947599719e-05;
constexpr int MAX_FILL_STEPS = 32;
constexpr int SEGMENT = 512;
constexpr int MAX_GLIDE_STEPS = 1 << 16;
}

TimeStretchFGPR::TimeStretchFGPR()
    : sourceFrames (allocateFrames (BUFFER_FRAMES)), preRollFrames (allocateFrames (BUFFER_FRAMES)),
      outputFrames (allocateFrames (BUFFER_FRAMES)), fullRate (new double[2 * FULL_RATE_FRAMES]()),
      decimated (new double[2 * BUFFER_FRAMES]()), lowBand (new double[2 * LOW_BAND_FRAMES]()),
      lowBandFull (new double[2 * LOW_BAND_FRAMES]()), chainOutput (new double[2 * LOW_BAND_FRAMES]())
{
    setHop (1.0);
    vocoder.create (64, 64);
    vocoder.setSpeed (1.0);
    resetState();
}

TimeStretchFGPR::~TimeStretchFGPR() = default;

void TimeStretchFGPR::setMaxBlock (int count)
{
    prepare (count);
}

void TimeStretchFGPR::prepare (int)
{
    std::lock_guard<std::mutex> g (lock);
    queue.clear();
}

void TimeStretchFGPR::applySpeed (double speed, bool)
{
    // No glide here: the target and current speeds change at once, and immediate has no effect.
    requestedSpeed = speed;
    callSpeed = speed;
    targetSpeed = currentSpeed = speed;
}

void TimeStretchFGPR::setHop (double x)
{
    // Speeds below double epsilon, zero and negatives included, count as 1. For example, x = 0.7
    // gives t = 44.8, an analysis hop of 44 and a fractional hop of 0.8, while x = 1.5 gives 96
    // and 0.
    if (x < 2.220446049250313e-16)
        x = 1.0;
    const double t = 64.0 * x;
    analysisHop = (int) t;
    fractionalHop = t - analysisHop;
    synthesisHop = 64;
    accumulatedFraction = 0.0;
    rampSteps = 4;
}

void TimeStretchFGPR::resetState()
{
    vocoder.reset (analysisHop);
    decimator.reset();
    interpolator.reset();
    splitter.reset();
    fullRatePath.setup (44100, 2200.0, 0.0);
    fractionCarry = 0.0;
    latency = latencyInUse = 0;
    latencyEstablished = false;
    decimatedCarry = highCarry = 0;
    firstDrop = FIRST_OUTPUT_DROP;
    firstDropPending = true;
    madeWith = lastCallRequested = appliedSpeed;
}

void TimeStretchFGPR::reset()
{
    std::lock_guard<std::mutex> g (lock);
    queue.clear();
    setHop (appliedSpeed);
    vocoder.create (64, analysisHop);
    vocoder.setSpeed (appliedSpeed);
    resetState();
    playPosition = preRollRead = preRollCalls = 1;
    loopPlayed = 0.0;
    wrapFlag = false;
    restartPending = true;
}

void TimeStretchFGPR::applyChainSpeed (double speed)
{
    // An unchanged speed returns early; setHop zeroes accumulatedFraction, so this lets the
    // fraction survive calls at a steady speed.
    if (std::fabs (appliedSpeed - speed) <= CHAIN_SPEED_EPSILON)
        return;
    absoluteSpeed = std::fabs (speed);
    // Below MIN_CHAIN_SPEED the vocoder keeps its last speed and hop, but appliedSpeed still
    // follows, and the render checks it when deciding on silence.
    if (absoluteSpeed >= MIN_CHAIN_SPEED)
    {
        vocoder.setSpeed (absoluteSpeed);
        setHop (absoluteSpeed);
    }
    appliedSpeed = speed;
}

int TimeStretchFGPR::fillStepLimit() const
{
    // One step turns n source frames into about n / speed output frames (at most 64 per
    // decimated sample at the slowest): keep that inside the output buffers.
    const double s = std::max (std::fabs (appliedSpeed), 1.0 / 64.0);
    // For example, speed 1 allows 3072 frames per run, 0.5 allows 1536, and any speed below 1/64
    // allows 48.
    return std::max (8, (int) (s * 3072.0));
}

int TimeStretchFGPR::restartAt (int x)
{
    queue.clear();
    resetState();
    const int b = blockFrames;
    // Without a positive blockFrames the restart fails after clearing the chain, and the render
    // returns with an empty queue.
    if (b <= 0)
        return -1;
    const int c = PRE_ROLL / b;
    preRollRead = x + 1;
    preRollLength = b * c;
    chainRead = preRollRead + preRollLength + CHAIN_LEAD;
    restartOrigin = (forwardLoop && wrapFlag) ? loopIn : preRollRead;
    // process() serves blocks over 512 frames in 512-frame pieces, so preRollCalls counts pieces:
    // b = 1024 gives 2 per block.
    preRollCalls = b <= 512 ? c : c * ((b + 511) / 512);
    outputSinceRestart = 0;
    const double p = std::fabs (appliedSpeed) * b;
    // The smallest whole number of blocks' worth of source beyond 7000 frames: speed 1 with b =
    // 512 gives p = 512 and 14 × 512 = 7168.
    catchUpSpan = p == 0.0 ? 7000.0 : (std::trunc (7000.0 / p) + 1.0) * p;

    if (forwardLoop && loopIn <= preRollRead && preRollRead <= loopOut)
    {
        // Turns the distance into the loop into output frames: the part past catchUpSpan counts at
        // 1/requestedSpeed, and the part between preRollLength and catchUpSpan at 1/loopSpeed.
        // This is skipped after a wrap or when either speed is zero.
        double v = (double) x - loopIn;
        const double r = requestedSpeed, k = loopSpeed, lp = preRollLength, span = catchUpSpan;
        if (! wrapFlag && r * k != 0.0)
        {
            if (v > span)
                v = (v - span) / r + (span - lp) / k + lp;
            else if (v > lp)
                v = (1.0 / k - 1.0 / r) * (span - v) + (v - lp) / k + lp;
            else
                v = (1.0 - 1.0 / r) * (lp - v) + v;
        }
        loopPlayed = v;
    }
    return 0;
}

void TimeStretchFGPR::recountLoopForGlide (double y0, double requested)
{
    // The deck glides to a new speed; count the frames played into the loop as that glide
    // would have played them, so the wrap still lands on the loop's length.
    double y = y0, g = y0;
    int n = 0;
    // Replays the glide, recomputing the step from the remaining gap on each frame; g sums y0 and
    // every step's speed, and n counts the steps until the target, an overshoot or
    // MAX_GLIDE_STEPS.
    for (; n < MAX_GLIDE_STEPS; ++n)
    {
        double h = (requested - y) / GLIDE_FRAMES;
        if (std::fabs (h) < MIN_SPEED_STEP)
            h = std::copysign (MIN_SPEED_STEP, h);
        const double next = y + h;
        const double left = requested - next;
        if (std::fabs (left) > CHAIN_SPEED_EPSILON && (left > 0.0) != (h > 0.0))
            break; // overshoot
        y = next;
        g += y;
        if (std::fabs (left) <= CHAIN_SPEED_EPSILON)
        {
            ++n;
            break;
        }
    }
    if (! (loopPlayed > 0.0) || loopSpeed * requested == 0.0)
        return;
    const double lp = preRollLength, j = lastSpill, span = catchUpSpan, ratio = previousLoopSpeed / loopSpeed;
    if (loopPlayed > span)
        loopPlayed = lp + j + ratio * (span - lp - j) + (loopPlayed - span) * (y0 / requested) + g / requested - n;
    else if (loopPlayed > lp + j)
        loopPlayed = lp + j + (loopPlayed - lp - j) * ratio + g / requested - n;
    else
        loopPlayed = g / requested + loopPlayed - n;
}

int TimeStretchFGPR::runChain (int n, bool deferChain)
{
    fetchSource (chainRead, sourceFrames.get(), n);
    chainRead += n;
    // New frames go after the highCarry frames that a deferred run kept, so the full-rate path
    // gets both in one call; decimatedCarry works the same way for the decimated band.
    double* full = fullRate.get() + 2 * highCarry;
    for (int i = 0; i < n; ++i)
    {
        full[2 * i] = sourceFrames[i].v[0] * TO_CHAIN;
        full[2 * i + 1] = sourceFrames[i].v[1] * TO_CHAIN;
    }
    double* dec = decimated.get() + 2 * decimatedCarry;
    const int d = decimator.process (full, n, dec);
    const int h = splitter.process (full, n, dec, d);
    // A deferred run returns -1 and only grows the carries; the vocoder and the later stages run
    // on the next call that is not deferred.
    if (deferChain)
    {
        // Enough is queued: keep the split frames for the next call's chain run.
        decimatedCarry += d;
        highCarry += h;
        return -1;
    }
    int advance = 0, o = 0;
    vocoder.process (analysisHop, fractionalHop, accumulatedFraction, decimated.get(), decimatedCarry + d,
                     lowBand.get(), advance, o);
    decimatedCarry = 0;
    interpolator.process (lowBand.get(), 8 * o, lowBandFull.get());
    const int k = fullRatePath.process (fullRate.get(), highCarry + h, 8 * advance, lowBandFull.get(), 8 * o, SEGMENT,
                                        rampSteps, chainOutput.get());
    highCarry = 0;
    // latency starts at 0 with the first output, then grows on each run by what the low band made
    // (8 × o) less what came out (k).
    if (k > 0 && ! latencyEstablished)
    {
        latency = 0;
        latencyEstablished = true;
    }
    else if (latencyEstablished)
    {
        latency += 8 * o - k;
    }
    int start = 0;
    if (k > 0 && firstDropPending)
    {
        start = std::min (firstDrop, k);
        firstDropPending = false;
    }
    const int made = std::min (k - start, BUFFER_FRAMES);
    for (int i = 0; i < made; ++i)
    {
        const double* s = chainOutput.get() + 2 * (start + i);
        outputFrames[i] = EngineFrame { { (float) (s[0] * FROM_CHAIN), (float) (s[1] * FROM_CHAIN), 0.0f, 0.0f } };
    }
    return made;
}

int TimeStretchFGPR::process (int pos, EngineFrame* output, int count)
{
    // One lock covers the whole call; each piece starts at the position the previous piece
    // returned.
    std::lock_guard<std::mutex> g (lock);
    // The deck renders in calls of at most 512 frames; a longer one is served in such pieces.
    for (int done = 0; done < count; done += SEGMENT)
        pos = processPiece (pos, output + done, std::min (SEGMENT, count - done));
    return pos;
}

int TimeStretchFGPR::processPiece (int pos, EngineFrame* output, int count)
{
    const bool reverse = currentSpeed < 0.0;
    const double requested = requestedSpeed;

    // Speed for this call: inside a forward loop the loop speed keeps the loop's length.
    double speed = requested;
    if (forwardLoop && loopIn <= pos && pos <= loopOut)
    {
        // loopLength is in output frames: loopIn 1000, loopOut 45101 and speed 2 give 44100 / 2 =
        // 22050.
        loopLength = loopOut - loopIn - 1;
        if (requested != 0.0)
            loopLength /= requested;
        previousLoopSpeed = loopSpeed;
        // Until catchUpSpan source frames past restartOrigin have played, the loop runs at
        // loopSpeed, clamped to 0.1..2, or at 1 when there is no pre-roll.
        if (pos < restartOrigin + catchUpSpan && requested != 0.0)
        {
            double o = catchUpSpan / requested - lastSpill - preRollLength;
            if (requested < 1.0)
                o += 3741.1 - 3683.1 * requested;
            if (o != 0.0)
                loopSpeed = (catchUpSpan - lastSpill - preRollLength) / o;
            loopSpeed = std::clamp (loopSpeed, 0.1, 2.0);
            if (preRollLength == 0)
                loopSpeed = 1.0;
            speed = loopSpeed;
        }
    }
    applyChainSpeed (speed);

    const int64_t total = reader != nullptr ? reader->getTotalFrames() : 0;
    // Silence, with the queue dropped, when the call would move less than one frame (512 frames at
    // speed 0.001, for example), or when the position is outside the track and no forward loop is
    // on.
    if ((int) (count * appliedSpeed) == 0 || (! forwardLoop && (pos < 0 || (int64_t) pos >= total - 1)))
    {
        clearFrames (output, (size_t) count);
        queue.clear();
        return pos;
    }

    // Restart after a jump.
    auto failed = [&] {
        queue.clear();
        return pos;
    };
    // Each of these restarts the chain at pos: a pending restart, a pre-roll call at a position
    // other than the one the pre-roll expects, or, after the pre-roll, a jump of more than
    // RESTART_DISTANCE from playPosition.
    if (restartPending)
    {
        if (restartAt (pos) != 0)
            return failed();
        restartPending = false;
        playPosition = chainRead - CHAIN_LEAD;
    }
    else if (preRollCalls > 0)
    {
        if (preRollRead != pos)
        {
            if (restartAt (pos) != 0)
                return failed();
            playPosition = chainRead - CHAIN_LEAD;
        }
        else if (forwardLoop && loopIn <= preRollRead)
        {
            if (preRollRead == loopIn && requested != 0.0)
                loopPlayed = outputSinceRestart - outputSinceRestart / requested;
            else if (! (loopPositionFlag && recordedPosition >= loopIn))
                loopPlayed = preRollLength * (1.0 - requested) + (preRollRead - loopIn);
            loopPositionFlag = true;
        }
    }
    else
    {
        if (std::abs ((int64_t) playPosition - pos) > RESTART_DISTANCE)
        {
            if (restartAt (pos) != 0)
                return failed();
            playPosition = chainRead - CHAIN_LEAD;
        }
        else if (forwardLoop && loopIn <= playPosition)
        {
            if (playPosition == loopIn)
                loopPlayed = queue.getHeld();
            else if (! (loopPositionFlag && recordedPosition >= loopIn))
            {
                loopPlayed = playPosition - loopIn;
                if (requested != 0.0)
                    loopPlayed = queue.getHeld() + (playPosition - loopIn) / requested + preRollLength * (1.0 - requested);
            }
            loopPositionFlag = true;
        }
    }

    // Catch-up after a restart (without a forward loop).
    if (! forwardLoop)
    {
        previousLoopSpeed = loopSpeed;
        speed = requested;
        if (pos < restartOrigin + catchUpSpan && requested != 0.0)
        {
            // Without a loop the catch-up speed moves further from 1: requested 1.5 plays at 1.5 ×
            // 1.23 = 1.845, 0.5 plays at 0.5 × 0.79 = 0.395, and 1 stays at 1.
            catchUpSpeed = requested < 1.0 ? requested * (1.0 + (requested - 1.0) * 0.42)
                                           : requested * (1.0 + (requested - 1.0) * 0.46);
            catchUpSpeed = std::clamp (catchUpSpeed, 0.1, 2.0);
            speed = catchUpSpeed;
        }
        applyChainSpeed (speed);
        loopPositionFlag = false;
    }

    // Loop wrap, forward.
    if (! reverse && forwardLoop && loopIn <= playPosition)
    {
        loopPositionFlag = true;
        // If the requested speed has changed since the last call, loopPlayed is rescaled as a
        // glide between the two speeds.
        if (lastCallRequested != requested)
            recountLoopForGlide (lastCallRequested, requested);
        const bool wrapNow = preRollCalls > 0 ? (preRollRead >= loopOut + 3000 || wrapFlag || pos >= loopOut)
                                              : (playPosition >= loopOut + 3000 || wrapFlag);
        if (wrapNow)
        {
            const double spilled = spill;
            loopPlayed = spilled;
            wrapFlag = true;
            // The previous call copied the spilled frames from loopIn into its tail; restartAt(x)
            // reads from x + 1, so the chain resumes at loopIn + spilled, just after those frames.
            if (restartAt (loopIn + (int) spilled - 1) != 0)
                return failed();
            lastSpill = spilled;
            playPosition = chainRead - CHAIN_LEAD;
            wrapFlag = false;
            spill = 0.0;
            reverseLoop = true;
            if (looper != nullptr)
                looper->onLoopWrap();
        }
    }
    // Loop wrap, reverse.
    if (reverse && reverseLoop && (preRollCalls > 0 ? preRollRead : playPosition) < loopIn)
    {
        if (restartAt (loopIn) != 0)
            return failed();
        forwardLoop = true;
        playPosition = chainRead - CHAIN_LEAD;
        if (looper != nullptr)
            looper->onLoopWrap();
    }

    // Fill the queue.
    const double madeWithAtStart = madeWith;
    // The queued frames and the chain latency were made at madeWithAtStart, and the position
    // advance below weighs them at that speed.
    const int heldAtStart = queue.getHeld();
    latencyInUse = count >= heldAtStart ? latency : 0;
    recordedPosition = preRollCalls >= 0 ? preRollRead : playPosition;
    int produced = 0;
    // Keeps going while produced plus held falls short of count or nothing has been produced, for
    // at most MAX_FILL_STEPS steps.
    for (int step = 0; step < MAX_FILL_STEPS && (produced + queue.getHeld() < count || produced == 0); ++step)
    {
        // After the pre-roll, short calls read source in proportion to the hop: count 128 at hop
        // 96 reads 192 frames.
        int n = (preRollCalls < 1 && analysisHop > 0 && count < 256) ? count * analysisHop / 64 : count;
        n = std::clamp (n, 0, BUFFER_FRAMES);
        if (queue.getHeld() >= count && (highCarry + n > 512 || count >= 256))
            break;
        madeWith = appliedSpeed;
        // A pre-roll step queues the source frames themselves and ends the fill; the chain takes
        // the same number of frames from chainRead, in runs of at most fillStepLimit.
        if (preRollCalls > 0)
        {
            // The chain primes on the same length, in pieces its buffers hold; its output is
            // not heard yet.
            fetchSource (preRollRead, preRollFrames.get(), n);
            preRollRead += n;
            for (int fed = 0; fed < n;)
            {
                const int piece = std::min (n - fed, fillStepLimit());
                runChain (piece, false);
                fed += piece;
            }
            queue.put (preRollFrames.get(), n);
            break;
        }
        n = std::min (n, fillStepLimit());
        // Once the queue covers count, the run is deferred and the fill stops; any chain output
        // ends the pre-roll count.
        const int made = runChain (n, queue.getHeld() >= count);
        if (made < 0)
            break;
        preRollCalls = -1;
        produced += queue.put (outputFrames.get(), made);
        if (n <= 0)
            break;
    }

    // Frames played into a forward loop; at its length the loop start is spliced in.
    if (forwardLoop && loopIn <= playPosition)
    {
        loopPlayed += count;
        // Reaching loopLength sets the wrap for the next call, and the excess becomes spill,
        // dropped if it exceeds count. For example, loopLength 22050, loopPlayed 22100 and count
        // 512 give a spill of 50, and the output's last 50 frames become the loop's first 50.
        if (loopPlayed >= loopLength)
        {
            wrapFlag = true;
            spill = loopPlayed - loopLength;
            if ((int) spill > count)
                spill = 0.0;
            if ((int) spill > 0)
                fetchSource (loopIn, preRollFrames.get(), (int) spill);
        }
        else
        {
            wrapFlag = false;
        }
    }
    else
    {
        loopPlayed = 0.0;
        wrapFlag = false;
    }

    if (! queue.take (output, count))
        clearFrames (output, (size_t) count);
    if (forwardLoop && wrapFlag && (int) spill > 0)
    {
        const int ns = (int) spill;
        std::copy (preRollFrames.get(), preRollFrames.get() + ns, output + count - ns);
    }

    if (appliedSpeed > 0.0 && preRollCalls < 1)
    {
        // Frames that were held or in latency were made at madeWithAtStart, the rest at
        // appliedSpeed. With count 512, k 100 and speeds 1 then 2, the advance is 100 + 412 × 2 =
        // 924; fractions carry over between calls.
        const int k = latencyInUse + heldAtStart;
        const double advance = k > count ? count * madeWithAtStart : (count - k) * appliedSpeed + k * madeWithAtStart;
        const double whole = std::trunc (advance);
        playPosition += (int) whole;
        fractionCarry += advance - whole;
        if (fractionCarry >= 1.0)
        {
            ++playPosition;
            fractionCarry -= 1.0;
        }
    }

    if (forwardLoop)
    {
        // Running 3000 frames past loopOut, or a wrap, puts the position back to loopIn.
        if (preRollCalls > 0)
        {
            if (preRollRead >= loopOut + 3000 || wrapFlag)
            {
                preRollRead = loopIn;
                wrapFlag = true;
            }
        }
        else if (playPosition >= loopOut + 3000 || wrapFlag)
        {
            playPosition = loopIn;
            wrapFlag = true;
        }
    }

    lastCallRequested = requested;
    outputSinceRestart += count;
    --preRollCalls;
    return preRollCalls >= 0 ? preRollRead : playPosition;
}
}
