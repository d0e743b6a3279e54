/*
 * Rebuilds full-rate output by adding the low band, frame for frame, to a high band read back with
 * jumps that change its speed. High-band frames enter ring h with a transient mark each, and
 * low-band frames enter ring v after an initial drop. A per-segment rate drifts into shift; a full
 * segment of shift jumps the h read position by a segment plus the best-correlating offset, with a
 * crossfade. Jumps over marked frames are postponed, and correctDeferral settles them later.
 */
#include "engine/dsp/FullRatePath.h"
#include <algorithm>
#include <cmath>

namespace dsp
{
namespace
{
// C++ % keeps the sign of i, so -3 with size 10 stays -3 and then becomes 7.
inline int wrapIndex (int i, int size)
{
    i %= size;
    return i < 0 ? i + size : i;
}
}

FullRatePath::FullRatePath()
    : ramp (new double[MAX_SEGMENT]()), h (new double[2 * H_FRAMES]()), v (new double[2 * V_FRAMES]()), tmpl (new double[2 * 10 * MAX_SEGMENT / 8]()),
      marks (new unsigned char[H_FRAMES]())
{
    setup (44100, 2200.0, 0.0);
}

int FullRatePath::setup (int sampleRate, double splitFrequency, double pitch)
{
    // The negated comparisons also reject NaN; a rejected call leaves all settings and ready
    // unchanged.
    if (! (splitFrequency > 20.0) || ! (splitFrequency < sampleRate / 2.0) || ! (pitch >= -100.0 && pitch <= 100.0))
        return -1;
    // period is the split frequency's cycle length in frames, rounded; the other lengths are fixed
    // multiples of it.
    const int p = (int) (sampleRate / splitFrequency + 0.5);
    if (8 * p > MAX_SEGMENT)
        return -1;
    period = p;
    segment = 8 * p;
    searchRange = 10 * p;
    correlation = 10 * p;
    for (int k = 0; k < segment; ++k)
        ramp[k] = (1.0 - std::cos (M_PI * k / (segment - 1))) / 2.0;
    alphaFast = 1.0 / (sampleRate * 0.001);
    alphaSlow = 1.0 / (sampleRate * 0.05);
    pitchOffset = pitch;
    clear();
    ready = true;
    return 0;
}

void FullRatePath::clear()
{
    std::fill (h.get(), h.get() + 2 * H_FRAMES, 0.0);
    std::fill (v.get(), v.get() + 2 * V_FRAMES, 0.0);
    std::fill (marks.get(), marks.get() + H_FRAMES, 0);
    hWrite = hRead = hOld = hCount = 0;
    vWrite = vRead = vCount = 0;
    crossfade = segment;
    dir = 0;
    rate = deviation = previousDeviation = 0.0;
    // The pitch offset starts as a pending shift in percent of a segment: pitch 50 with segment
    // 160 gives 80.
    shift = segment * pitchOffset * 0.01;
    fastEnv = slowEnv = 0.0;
    holdCounter = 0;
    above = false;
    deferredCount = 0;
    deferredTotal = 0.0;
    corrections = 0;
    std::fill (deferredAmount, deferredAmount + MAX_DEFERRED, 0.0);
    std::fill (deferredSum, deferredSum + MAX_DEFERRED, 0.0);
    inputPosition = previousRate = rampStep = rateAccumulator = 0.0;
    rampCounter = 0;
    bestOffset = 0;
    // After LOW_BAND_DROP frames, three segments that take low frames must pass (warmUp 2 down to
    // -1) before analysisAdvance sets the rate.
    lowToDrop = LOW_BAND_DROP;
    warmUp = 2;
}

int FullRatePath::marksIn (int from, int count) const
{
    int n = 0;
    for (int k = 0; k < count; ++k)
        n += marks[(size_t) wrapIndex (from + k, H_FRAMES)];
    return n;
}

// Picks how many frames to postpone a jump from j, the marked counts a and b and the best offset;
// process scales the result by rate. When all j + L frames are marked, marks further along count
// too, up to TRANSIENT_HOLD.
double FullRatePath::deferral (int d, int j, int a, int b, int old, int best) const
{
    const int L = segment, R = searchRange, Hd = TRANSIENT_HOLD, T = a + b;
    if (d < 0)
    {
        if (T == j + L)
        {
            if (L < Hd - j)
                b += marksIn (old + L, Hd - j - L);
            return R + L + b;
        }
        if (b == 0)
            return R - best + a;
        if (T == Hd || a == j)
            return R + L + b;
        if (b == L)
            return R - a + L + Hd;
        if (a != 0 && (b >= L || a >= j))
            return j + L + Hd;
        return 2 * L - b + R + Hd;
    }
    if (T == j + L)
    {
        if (j + L < Hd)
            b += marksIn (old + j + L, Hd - j - L);
        return a + b;
    }
    if (a == j || b == 0)
        return T;
    if ((a >= j || b != L) && T != Hd)
        return (a == 0 ? j - b : j) + L + Hd;
    return Hd - a + j;
}

void FullRatePath::correctDeferral()
{
    const double cur = bestOffset * rate;
    const double a = deferredTotal + shift;
    // If the deferral plus shift and cur fit in one segment along dir, the whole deferral is
    // folded into shift.
    if ((a + cur) * dir <= segment)
    {
        shift = a;
        deferredTotal = 0.0;
        deferredCount = 0;
        corrections = 0;
        return;
    }
    // After MAX_CORRECTIONS partial steps nothing more moves until the rest fits.
    if (corrections >= MAX_CORRECTIONS)
        return;
    ++corrections;
    // Otherwise shift plus cur becomes exactly one segment: segment 160, dir 1, deferredTotal 100,
    // shift 80, bestOffset 20 and rate 0.5 give new shift 150 and 30 still deferred.
    const double newShift = segment * dir - cur;
    deferredTotal -= newShift - shift;
    shift = newShift;
    if (deferredCount == 1)
    {
        if (dir * deferredTotal <= 0.0)
        {
            deferredTotal = 0.0;
            deferredCount = 0;
            corrections = 0;
        }
        else
        {
            deferredSum[0] = deferredTotal;
        }
        return;
    }
    // Merges trailing entries whose running sum already reaches the remaining total along dir.
    for (int n = deferredCount - 1; n > 0 && deferredCount > 1; --n)
        if (dir * deferredSum[deferredCount - 2] >= dir * deferredTotal)
        {
            deferredSum[deferredCount - 2] = deferredTotal;
            --deferredCount;
        }
}

int FullRatePath::process (const double* high, int highCount, int analysisAdvance, const double* low, int lowCount,
                           int segmentLength, int rampSteps, double* output)
{
    // Before a successful setup, or without a positive segment length, even the high input is not
    // stored.
    if (! ready || segmentLength <= 0)
        return 0;
    // High-band intake with transient marks.
    for (int i = 0; i < highCount; ++i)
    {
        const double l = high[2 * i], r = high[2 * i + 1];
        h[2 * hWrite] = l;
        h[2 * hWrite + 1] = r;
        // fastEnv rises with the fast coefficient and falls with the slow one; slowEnv uses the
        // slow one both ways.
        const double e = std::fabs (l + r);
        fastEnv = e > fastEnv ? (1.0 - alphaFast) * fastEnv + alphaFast * e : (1.0 - alphaSlow) * fastEnv + alphaSlow * e;
        slowEnv = (1.0 - alphaSlow) * slowEnv + alphaSlow * e;
        // Below a fixed floor the fast envelope is scaled by a constant instead of divided, so
        // near-silence cannot inflate the ratio.
        const double ratio = slowEnv >= 229.376 ? fastEnv / slowEnv : fastEnv * 0.004359654017857143;
        if (ratio > 3.0)
        {
            // A hold starts only on a rise above 3 with no hold running; staying above does not
            // extend it.
            if (holdCounter == 0 && ! above)
                holdCounter = TRANSIENT_HOLD;
            above = true;
        }
        else
        {
            above = false;
        }
        unsigned char mark = 0;
        if (holdCounter > 0)
        {
            mark = 1;
            --holdCounter;
        }
        marks[(size_t) hWrite] = mark;
        hWrite = hWrite + 1 == H_FRAMES ? 0 : hWrite + 1;
        ++hCount;
    }

    const int L = segment;
    const int segments = lowCount / segmentLength;
    int produced = 0;
    for (int s = 0; s < segments; ++s)
    {
        // Rate of this segment (input frames per segment), ramped over rampSteps segments.
        const bool warm = lowToDrop == 0 && warmUp < 0;
        double segRate = segmentLength;
        if (warm)
        {
            // analysisAdvance is spread over this call's segments: 800 over 4 segments gives 200
            // frames each.
            segRate = (double) analysisAdvance / segments;
            if (segRate != previousRate)
            {
                rampCounter = rampSteps;
                // Ramps from segmentLength to the new rate: 160, 200 and 4 steps aim 720 frames
                // past the accumulator, so each step is 180 when inputPosition matches it.
                const double target = (segmentLength + segRate) * rampSteps * 0.5 + rateAccumulator;
                rampStep = (target - inputPosition) / rampSteps;
                previousRate = segRate;
            }
        }
        rateAccumulator += segRate;
        double increment = segRate;
        if (rampCounter > 0)
        {
            increment = rampStep;
            --rampCounter;
        }
        const double oldPosition = inputPosition;
        inputPosition += increment;
        // Whole frames gained beyond segmentLength, in percent: a step from 0 to 180 with
        // segmentLength 160 gives 12.5, so rate becomes 0.125.
        const double segDeviation =
            warm ? (std::trunc (inputPosition) - segmentLength - std::trunc (oldPosition)) * 100.0 / segmentLength : 0.0;

        // Low band of this segment into V.
        const int before = vCount;
        const int take = segmentLength - lowToDrop;
        if (take < 0)
        {
            lowToDrop -= segmentLength;
            warmUp = 2;
        }
        else
        {
            const double* src = low + 2 * (segmentLength * s + lowToDrop);
            for (int k = 0; k < take; ++k)
            {
                v[2 * vWrite] = src[2 * k];
                v[2 * vWrite + 1] = src[2 * k + 1];
                vWrite = vWrite + 1 == V_FRAMES ? 0 : vWrite + 1;
            }
            vCount += take;
            --warmUp;
            lowToDrop = 0;
        }
        const int n = vCount;

        for (int t = 0; t < n; ++t)
        {
            // The new deviation starts with this segment's first low frame and applies only within
            // plus or minus 100.
            if (t == before && segDeviation >= -100.0 && segDeviation <= 100.0)
            {
                if (segDeviation != previousDeviation)
                    dir = segDeviation > 0.0 ? 1 : segDeviation < 0.0 ? -1
                                                                      : 0;
                previousDeviation = segDeviation;
                deviation = segDeviation;
                rate = segDeviation * 0.01;
            }
            // shift holds the high-band frames still to skip, negative for going back; a jump
            // needs a full segment of it along dir.
            const int whole = (int) shift;
            if (rate == 0.0)
            {
                if (whole != 0 && crossfade >= L)
                {
                    crossfade = 0;
                    hOld = hRead;
                    hRead = wrapIndex (hRead + whole, H_FRAMES);
                    hCount -= whole;
                    shift -= whole;
                }
            }
            else if (crossfade >= L && ((whole >= L && dir == 1) || (whole <= -L && dir == -1)))
            {
                if (dir == 1 && t >= n - searchRange - L)
                    break; // the rest of V waits for the next segment
                const int old = hRead;
                const int candidate = hRead + dir * L;
                for (int k = 0; k < correlation; ++k)
                {
                    // The template is the full-band signal after the old read position; each
                    // offset is scored by its dot product with h there.
                    const int hi = wrapIndex (old + k, H_FRAMES), vi = wrapIndex (vRead + k, V_FRAMES);
                    tmpl[2 * k] = h[2 * hi] + v[2 * vi];
                    tmpl[2 * k + 1] = h[2 * hi + 1] + v[2 * vi + 1];
                }
                double bestScore = -1e300;
                int best = 0;
                for (int offset = 0; offset < searchRange; offset += searchStep)
                {
                    const int position = candidate + dir * offset;
                    double score = 0.0;
                    for (int k = 0; k < correlation; ++k)
                    {
                        const int hi = wrapIndex (position + k, H_FRAMES);
                        score += tmpl[2 * k] * h[2 * hi] + tmpl[2 * k + 1] * h[2 * hi + 1];
                    }
                    if (score > bestScore)
                    {
                        bestScore = score;
                        best = offset;
                    }
                }
                bestOffset = best;
                // The jump spans a segment plus the best offset; a and b count marks in the
                // skipped span and the adjoining segment.
                const int j = best + L;
                int a, b;
                if (dir < 0)
                {
                    b = marksIn (old, L);
                    a = marksIn (old - j, j);
                }
                else
                {
                    a = marksIn (old, j);
                    b = marksIn (old + j, L);
                }
                // Within 40 percent, a jump over marked frames is postponed instead: shift drops
                // by the deferral, hRead stays, and the amounts are kept for correctDeferral.
                if (deviation >= -40.0 && deviation <= 40.0 && a + b > 0 && deferredCount < MAX_DEFERRED)
                {
                    const double d = deferral (dir, j, a, b, old, best) * rate;
                    deferredTotal += d;
                    deferredAmount[deferredCount] = d;
                    deferredSum[deferredCount] = deferredTotal;
                    shift -= d;
                    ++deferredCount;
                    hRead = old;
                }
                else
                {
                    // A real jump moves the read position by j along dir, crossfades from the old
                    // one and takes j from shift.
                    hCount -= j * dir;
                    crossfade = 0;
                    hOld = old;
                    hRead = wrapIndex (candidate + dir * best, H_FRAMES);
                    shift -= j * dir;
                }
            }

            double l, r;
            if (crossfade < L)
            {
                const double fo = ramp[L - 1 - crossfade], fi = ramp[crossfade];
                l = fo * h[2 * hOld] + fi * h[2 * hRead];
                r = fo * h[2 * hOld + 1] + fi * h[2 * hRead + 1];
                hOld = hOld + 1 == H_FRAMES ? 0 : hOld + 1;
            }
            else
            {
                l = h[2 * hRead];
                r = h[2 * hRead + 1];
            }
            bool crossfadeEnded = false;
            if (crossfade < L)
                crossfadeEnded = ++crossfade == L;
            hRead = hRead + 1 == H_FRAMES ? 0 : hRead + 1;
            shift += rate;
            --hCount;
            l += v[2 * vRead];
            r += v[2 * vRead + 1];
            vRead = vRead + 1 == V_FRAMES ? 0 : vRead + 1;
            --vCount;
            output[2 * produced] = l;
            output[2 * produced + 1] = r;
            ++produced;

            // Deferrals are settled only just after a crossfade ends and while the total still
            // points along dir.
            if (crossfadeEnded && dir * deferredTotal > 0.0)
                correctDeferral();
        }
    }
    return produced;
}
}
