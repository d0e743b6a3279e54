/*
 * Time-stretches the low band with a phase vocoder. process() buffers input in a ring and,
 * whenever a 256-sample frame is complete, makeFrame() analyses frame A at the current hop and
 * frame B one synthesis hop after the previous A, then resynthesises 64 output frames by
 * overlap-add. Phases are propagated from the measured advance, restarted from the analysis at
 * onsets and locked to nearby stable peaks, and the right channel follows the left's choices.
 * setSpeed() sets onset and coherence tolerances; reset() clears all ring and per-bin state except
 * the running synthesis phases.
 */
#include "engine/dsp/PhaseVocoder.h"
#include <algorithm>
#include <cmath>

namespace dsp
{
namespace
{
constexpr double TWO_PI = 2.0 * M_PI;
constexpr double TINY = 2.220446049250313e-16;

inline int roundedHalfUp (double v)
{
    return (int) (v + 0.5);
}

inline double wrapTurns (double phase)
{
    // Removes whole turns and keeps the sign: 7.0 becomes about 0.717 and -7.0 about -0.717, so
    // results lie strictly between -2π and 2π.
    return phase - TWO_PI * std::trunc (phase / TWO_PI);
}

inline double wrapPi (double phase)
{
    phase = wrapTurns (phase);
    if (phase > M_PI)
        phase -= TWO_PI;
    else if (phase < -M_PI)
        phase += TWO_PI;
    return phase;
}
}

double PhaseVocoder::analysisWindow (int i)
{
    // Hann window with period 255, so both end samples are exactly 0.
    return 0.5 - 0.5 * std::cos (TWO_PI * i / 255.0);
}

PhaseVocoder::PhaseVocoder()
{
    create (SYNTHESIS_HOP, SYNTHESIS_HOP);
}

void PhaseVocoder::create (int hs, int analysisHop)
{
    synthesisHop = hs;
    for (int i = 0; i < N; ++i)
        window[i] = analysisWindow (i);
    // Sum of squared window values one synthesis hop apart, the overlap gain of four frames at
    // that position; dividing by it makes analysis times synthesis window sum to about 1 over the
    // overlap.
    double a = window[0] * window[0] + window[64] * window[64] + window[128] * window[128] + window[192] * window[192];
    if (a > 0.0 && a < TINY)
        a = 1.0;
    for (int i = 0; i < N; ++i)
        synthesisWindow[i] = window[i] / a;
    // Synthesis phases are cleared only here; reset() lets them run on.
    std::fill (synth, synth + 2 * K, 0.0);
    setSpeed (1.0);
    reset (analysisHop);
}

void PhaseVocoder::reset (int analysisHop)
{
    std::fill (magnitude, magnitude + 2 * K, 0.0);
    std::fill (phaseA, phaseA + 2 * K, 0.0);
    std::fill (advanceB, advanceB + 2 * K, 0.0);
    std::fill (change, change + 2 * K, 0.0);
    std::fill (previousChange, previousChange + 2 * K, 0.0);
    std::fill (rise, rise + 2 * K, 0.0);
    std::fill (prominence, prominence + 2 * K, 0.0);
    std::fill (age, age + 2 * K, 0);
    std::fill (previousAge, previousAge + 2 * K, 0);
    std::fill (resetFlag, resetFlag + 2 * K, 0);
    std::fill (lockCount, lockCount + K, 0);
    std::fill (coherent, coherent + K, 1);
    for (auto& r : ring)
        std::fill (r, r + RING, 0.0);
    for (auto& acc : accumulator)
        std::fill (acc, acc + N + SYNTHESIS_HOP, 0.0);
    ringWrite = 0;
    // The first frame then needs only 64 new samples; the other 192 are the ring's zeros.
    fill = N - SYNTHESIS_HOP;
    // Makes the first frame B start at 3904, inside the zeroed ring.
    previousAStart = (RING - N) % RING;
    totalRise[0] = totalRise[1] = storedTotal[0] = storedTotal[1] = 0.0;
    lowLevel[0] = lowLevel[1] = lowLevelAtOnset = 0.0;
    onsetCounter = 0;
    params.onsetHoldFrames[0] = params.onsetHoldFrames[1] = (int) params.onsetHold;
    params.peakProtectionFrames[0] = params.peakProtectionFrames[1] = (int) params.peakProtection;
    strong[0] = strong[1] = previousStrong[0] = previousStrong[1] = 1;
    h0 = h1 = h2 = analysisHop;
    firstFrames = 5;
    firstState = 5;
    firstFrameAfterReset = true;
    dc[0] = dc[1] = 0.0;
}

void PhaseVocoder::setSpeed (double s)
{
    // Zero, negative or tiny speeds fall back to 1.
    if (s < TINY)
        s = 1.0;
    // c is the speed's excess over 1 in percent; e and f measure it from 20 and 100, blending the
    // settings linearly between those points.
    const double c = (s - 1.0) * 100.0, e = c - 20.0, f = 100.0 - c;
    if (c <= 0.0)
    {
        params.onsetThreshold = 32.0, params.onsetHold = 6.0, params.peakProtection = 4.0, params.bassRecheck = 5.0;
        params.highTempo = 0;
    }
    else if (c <= 20.0)
    {
        params.onsetThreshold = 32.0, params.onsetHold = 0.0, params.peakProtection = 4.0, params.bassRecheck = 4.0;
        params.highTempo = 1;
    }
    else
    {
        // Example, speed 1.5: c = 50, e = 30, f = 50, so the threshold is (2250 + 1600) / 80 =
        // 48.125, peak protection 3.25 (3 frames) and bass recheck 3.875 (4 frames).
        params.onsetThreshold = (75.0 * e + 32.0 * f) / 80.0;
        params.onsetHold = 0.0;
        params.peakProtection = (4.0 * f + 2.0 * e) / 80.0;
        params.bassRecheck = (5.0 * f + 2.0 * e) / 80.0;
        params.highTempo = 1;
    }
    params.onsetHoldFrames[0] = params.onsetHoldFrames[1] = roundedHalfUp (params.onsetHold);
    params.peakProtectionFrames[0] = params.peakProtectionFrames[1] = roundedHalfUp (params.peakProtection);
    params.bassRecheckFrames = roundedHalfUp (params.bassRecheck);

    // Tolerances depend on the size of the change either way: up to 3 percent all are 1; from 3 to
    // 16, w1 falls to 0 and w3 to 0.15. Example ac = 9.5: w1 = 0.5, w3 = 0.575.
    const double ac = std::fabs (c);
    if (ac <= 3.0)
        w1 = w2 = w3 = 1.0;
    else if (ac <= 16.0)
    {
        w1 = (16.0 - ac) / 13.0;
        w2 = 1.0;
        w3 = (0.15 * (ac - 3.0) + 16.0 - ac) / 13.0;
    }
    else
    {
        w1 = 0.0, w2 = 1.0, w3 = 0.15;
    }
}

void PhaseVocoder::process (int analysisHop, double fractionalHop, double& accumulatedFraction, const double* input,
                            int inputCount, double* output, int& advance, int& outputCount)
{
    advance = 0;
    outputCount = 0;
    int consumed = 0;
    int frames = 0;
    while (frames < MAX_FRAMES_PER_CALL)
    {
        int hop = analysisHop;
        double fraction = fractionalHop;
        // After reset the first five frames use hop 64; the caller's hop and the hop history saved
        // here return at the sixth, when firstFrames reaches 0.
        if (firstState == 5)
        {
            savedHop = analysisHop;
            savedFraction = fractionalHop;
            savedH[0] = h0, savedH[1] = h1, savedH[2] = h2;
            h0 = h1 = h2 = 64;
            hop = 64, fraction = 0.0;
            firstState = 4;
        }
        else if (firstFrames > 0)
        {
            hop = 64, fraction = 0.0;
        }
        else if (firstFrames == 0)
        {
            hop = savedHop, fraction = savedFraction;
            h0 = savedH[0], h1 = savedH[1], h2 = savedH[2];
        }

        const int need = std::max (0, N - fill);
        const int remaining = inputCount - consumed;
        // With too little input, what there is stays in the ring and the partial frame completes
        // on the next call.
        if (remaining < need)
        {
            for (int i = 0; i < remaining; ++i, ++consumed)
            {
                ring[0][ringWrite] = input[2 * consumed];
                ring[1][ringWrite] = input[2 * consumed + 1];
                ringWrite = (ringWrite + 1) % RING;
            }
            fill += remaining;
            break;
        }
        // The fraction is spread over frames: hop 90 with fraction 0.25 makes every fourth frame
        // advance 91, averaging 90.25.
        accumulatedFraction += fraction;
        int frameHop = hop;
        if (accumulatedFraction >= 1.0)
        {
            accumulatedFraction -= 1.0;
            frameHop = hop + 1;
        }
        // A hop of 0 would make frames without input; at the slowest speeds frames still
        // advance by one sample, which keeps the output bounded by 64 frames per input sample.
        frameHop = std::clamp (frameHop, 1, RING / 4);
        for (int i = 0; i < need; ++i, ++consumed)
        {
            ring[0][ringWrite] = input[2 * consumed];
            ring[1][ringWrite] = input[2 * consumed + 1];
            ringWrite = (ringWrite + 1) % RING;
        }
        // Only frameHop new samples are needed for the next frame; the rest overlaps.
        fill = N - frameHop;
        if (firstFrames >= 0)
            --firstFrames;

        // Frame A is placed with h1, and advance reports h0, the hop from two frames back.
        h0 = h1, h1 = h2, h2 = frameHop;
        advance += h0;
        makeFrame (output + 2 * SYNTHESIS_HOP * frames);
        ++frames;
    }
    // At most 128 frames of 64, so output must hold 8192 frames.
    outputCount = SYNTHESIS_HOP * frames;
}

void PhaseVocoder::analyse (int ch, const double* re, const double* im, const double* reB, const double* imB)
{
    double* m = magnitude + ch * K;
    double* pa = phaseA + ch * K;
    double total = 0.0, low = 0.0;
    for (int i = 0; i < K; ++i)
    {
        // Bin 0 keeps the signed real part and phase 0.
        const double mi = i == 0 ? re[0] : std::hypot (re[i], im[i]);
        const double phA = i == 0 ? 0.0 : std::atan2 (im[i], re[i]);
        const double phB = i == 0 ? 0.0 : std::atan2 (imB[i], reB[i]);
        // Frame B starts one synthesis hop after the previous frame A, so this is each bin's phase
        // advance over exactly 64 samples.
        advanceB[ch * K + i] = phB - pa[i];
        pa[i] = phA;
        const double previousM = m[i];
        previousChange[ch * K + i] = change[ch * K + i];
        const double d = mi - previousM;
        change[ch * K + i] = d;
        const double g = (previousM + mi) / 2.0;
        const double pc = previousChange[ch * K + i];
        double r = 0.0;
        // A rise counts only above bin 5, at enough mean level, while growing, and after a fall
        // only if it exceeds twice that fall; 10 to 14 gives d = 4, g = 12, r ≈ 0.333.
        if (i > 5 && g > 0.2 && d > 0.0 && (pc >= 0.0 || d > -2.0 * pc))
            r = d / g;
        rise[ch * K + i] = r;
        total += r;
        if (i <= 5)
            low += mi;
        m[i] = mi;
    }
    totalRise[ch] = total;
    lowLevel[ch] = low;
}

// Ages count frames as a local maximum (positive) or minimum (negative), 0 otherwise; equal
// neighbours leave a bin's age unchanged, and bins 0 and K - 1 are not classified here.
void PhaseVocoder::trackPeaks (int ch)
{
    const double* m = magnitude + ch * K;
    int* a = age + ch * K;
    std::copy (a, a + K, previousAge + ch * K);
    std::fill (prominence + ch * K + 1, prominence + ch * K + K, 0.0);
    int slope = 0, lastPeak = -1, lastValley = -1;
    for (int k = 2; k < K; ++k)
    {
        if (m[k] > m[k - 1])
        {
            if (slope != 1)
            {
                a[k - 1] = a[k - 1] < 0 ? a[k - 1] - 1 : -1;
                if (lastValley >= 0 && lastPeak >= 0)
                    prominence[ch * K + lastPeak] = m[lastPeak] - (m[lastValley] + m[k - 1]) / 2.0;
                lastValley = k - 1;
            }
            else
            {
                a[k - 1] = 0;
            }
            slope = 1;
        }
        else if (m[k] < m[k - 1])
        {
            if (slope != -1)
            {
                a[k - 1] = a[k - 1] > 0 ? a[k - 1] + 1 : 1;
                lastPeak = k - 1;
            }
            else
            {
                a[k - 1] = 0;
            }
            slope = -1;
        }
    }
}

// Searches both channels, at the bin and its neighbours within 1..K - 1, for a peak older than two
// frames, prominent by over 20 and rising by less than 0.1.
bool PhaseVocoder::stablePeakNear (int bin) const
{
    for (int ch = 0; ch < 2; ++ch)
        for (int b = std::max (1, bin - 1); b <= std::min (K - 1, bin + 1); ++b)
        {
            const int i = ch * K + b;
            if (age[i] > 2 && prominence[i] > 20.0 && rise[i] < 0.1)
                return true;
        }
    return false;
}

void PhaseVocoder::makeFrame (double* output)
{
    // Frame A ends h1 samples before the write index; frame B starts 64 after the last frame A.
    const int aStart = ((ringWrite - h1 - N) % RING + 2 * RING) % RING;
    const int bStart = (previousAStart + SYNTHESIS_HOP) % RING;
    previousAStart = aStart;
    for (int n = 0; n < N; ++n)
    {
        const int ia = (aStart + n) % RING, ib = (bStart + n) % RING;
        frameL[n] = ring[0][ia] * window[n];
        frameR[n] = ring[1][ia] * window[n];
        frameBL[n] = ring[0][ib] * window[n];
        frameBR[n] = ring[1][ib] * window[n];
    }
    pairFft.process (frameL, frameR, aRe[0], aIm[0], aRe[1], aIm[1]);
    pairFft.process (frameBL, frameBR, bRe[0], bIm[0], bRe[1], bIm[1]);
    dc[0] = aRe[0][0];
    dc[1] = aRe[1][0];

    // Analysis and onset flags.
    for (int ch = 0; ch < 2; ++ch)
    {
        analyse (ch, aRe[ch], aIm[ch], bRe[ch], bIm[ch]);
        // At higher tempo a falling total counts as no onset, and clearing previousStrong lets the
        // next strong frame register as an edge.
        if (params.highTempo && totalRise[ch] < storedTotal[ch])
        {
            totalRise[ch] = 0.0;
            previousStrong[ch] = 0;
        }
        else
        {
            previousStrong[ch] = strong[ch];
        }
        storedTotal[ch] = totalRise[ch];
        strong[ch] = totalRise[ch] >= params.onsetThreshold ? 1 : 0;
        trackPeaks (ch);
    }
    // An onset in either channel marks both, and a joint total of 390 or more forces one.
    if (strong[0] || strong[1])
        strong[0] = strong[1] = 1;
    const double joint = std::max (storedTotal[0], storedTotal[1]);
    storedTotal[0] = storedTotal[1] = joint;
    if (joint >= 390.0)
        strong[0] = strong[1] = 1;
    const int edge = (strong[0] && ! previousStrong[0]) ? 1 : 0;

    // Reset flags (left channel decides).
    int* flag = resetFlag;
    // Only values above 0 restart a bin's phase; negative values also shield a bin from the late
    // peak restart below, which needs exactly 0. Bin K - 1 carries the edge.
    for (int i = 1; i < K - 1; ++i)
        flag[i] = firstFrameAfterReset ? 1 : 0;
    flag[K - 1] = edge;
    const int p2 = params.onsetHoldFrames[0], p3 = params.peakProtectionFrames[0], p5 = params.bassRecheckFrames;
    // A new onset is accepted only once the previous hold has run out; it restarts bins above 5
    // unless a stable peak is near, and shields the bass bins until the recheck.
    if (edge && onsetCounter <= 0)
    {
        onsetCounter = p2;
        for (int i = 6; i < K - 1; ++i)
            flag[i] = stablePeakNear (i) ? -p3 : 1;
        for (int i = 1; i <= 5; ++i)
            flag[i] = -p3;
        lowLevelAtOnset = lowLevel[0];
    }
    else if (onsetCounter == p2 - p5)
    {
        for (int i = 1; i <= 5; ++i)
            flag[i] = stablePeakNear (i) ? 0 : (lowLevel[0] > 1.5 * lowLevelAtOnset ? 1 : 0);
        for (int i = 6; i < K; ++i)
            flag[i] = onsetCounter - p2;
    }
    else if (onsetCounter > 0)
    {
        // During the hold every flag, the edge carrier included, is negative, so no phase
        // restarts.
        for (int i = 1; i < K; ++i)
            flag[i] = onsetCounter - p2;
    }
    --onsetCounter;
    // Ages are cleared only when an onset actually starts; the other branches overwrite the edge
    // carrier.
    if (flag[K - 1] == 1)
    {
        std::fill (age + 1, age + K, 0);
        std::fill (age + K + 1, age + 2 * K, 0);
        std::fill (previousAge + 1, previousAge + K, 0);
        std::fill (previousAge + K + 1, previousAge + 2 * K, 0);
    }

    // Left channel: continue peaks that moved by one bin.
    for (int i = 1; i < K - 1; ++i)
        if (age[i] == 1 && previousAge[i] < 1 && (previousAge[i - 1] > 0 || previousAge[i + 1] > 0))
            age[i] = 1 + std::max (previousAge[i - 1], previousAge[i + 1]);

    // Read here because bin K - 1's flag is cleared just below.
    const int b127 = flag[K - 1];
    for (int ch = 0; ch < 2; ++ch)
    {
        int* f = resetFlag + ch * K;
        const int* a = age + ch * K;
        double* sp = synth + ch * K;
        const double* pa = phaseA + ch * K;
        const double* adv = advanceB + ch * K;
        f[0] = f[K - 1] = 0;
        // The right channel takes the left's flags as already adjusted by the left pass.
        if (ch == 1)
            for (int i = 1; i < K - 1; ++i)
                f[i] = resetFlag[i];
        for (int i = 0; i < K; ++i)
        {
            if (ch == 0 && i > 0 && i < K - 1)
            {
                // Low peaks older than two frames keep their phase through an onset.
                if (f[i] == 1 && i < 20 && a[i] > 2)
                    f[i] = 0;
                // At an onset start, a fresh peak above bin 19 that was left unflagged restarts
                // together with its neighbours.
                if (i > 19 && a[i] == 1 && f[i] == 0 && b127 == 1)
                {
                    f[i] = 1;
                    f[i - 1] = 1;
                    if (i + 1 < K - 1)
                        f[i + 1] = 1;
                }
            }
            // Restarted bins take the analysis phase; others add the measured 64-sample advance to
            // their last synthesis phase.
            sp[i] = wrapTurns (f[i] > 0 ? pa[i] : sp[i] + adv[i]);
        }
        if (ch == 0)
        {
            const double* m = magnitude;
            for (int i = 2; i <= 39; ++i)
            {
                // Non-peaks count as coherent, and bins outside 2..39 keep the value 1 from reset.
                if (a[i] < 3)
                {
                    coherent[i] = 1;
                    continue;
                }
                // Blends w3 at bin 3 to w1 at bin 12, then w1 to w2 at bin 40; with w1 = 0.5 and
                // w3 = 0.575, bin 7 gets (2 + 2.875) / 9 ≈ 0.542.
                const double g = i < 12 ? ((i - 3) * w1 + (12 - i) * w3) / 9.0 : ((i - 12) * w2 + (40 - i) * w1) / 28.0;
                // A peak is coherent when its phase lies about π from both neighbours, within ±g
                // after wrapping.
                const double h = wrapPi (pa[i] + M_PI - pa[i - 1]);
                const double q = wrapPi (pa[i] + M_PI - pa[i + 1]);
                coherent[i] = (-g < h && h < g && -g < q && q < g) ? 1 : 0;
            }
            // Locking needs an established, coherent peak at p and a bin that is neither a peak
            // nor restarting.
            auto canLock = [&] (int i, int p) {
                return p >= 1 && p < K && a[p] > 2 && coherent[p] == 1 && a[i] < 1 && f[i] < 1;
            };
            for (int i = 1; i < K; ++i)
            {
                if (a[i] >= 3)
                {
                    ++lockCount[i];
                    continue;
                }
                int p = -1;
                if (canLock (i, i - 1))
                    p = i - 1;
                else if (i + 1 < K && canLock (i, i + 1))
                    p = i + 1;
                else if (i - 2 >= 1 && m[i] < m[i - 1] && canLock (i, i - 2))
                    p = i - 2;
                else if (i + 2 < K && m[i] < m[i + 1] && canLock (i, i + 2))
                    p = i + 2;
                else if (i - 3 >= 1 && m[i] < m[i - 1] && m[i - 1] < m[i - 2] && canLock (i, i - 3))
                    p = i - 3;
                else if (i + 3 < K && m[i] < m[i + 1] && m[i + 1] < m[i + 2] && canLock (i, i + 3))
                    p = i + 3;
                if (p >= 0)
                {
                    // The bin keeps its analysis phase difference to the peak, so both turn
                    // together.
                    sp[i] = sp[p] + pa[i] - pa[p];
                    ++lockCount[i];
                }
                else
                {
                    // lockCount counts consecutive frames a bin was an established peak or locked;
                    // the right channel reads it.
                    lockCount[i] = 0;
                }
            }
        }
        else
        {
            // These right-channel bins get the same rotation as the left, preserving the analysed
            // phase difference between channels.
            for (int i = 1; i < K; ++i)
                if (lockCount[i] >= 1)
                    sp[i] = pa[i] + synth[i] - phaseA[i];
        }
    }

    // Synthesis.
    for (int ch = 0; ch < 2; ++ch)
    {
        const double* m = magnitude + ch * K;
        const double* sp = synth + ch * K;
        // DC comes straight from frame A and bin K is zeroed; mirroring bins 1..K - 1 as
        // conjugates gives a real signal, of which only the real part is used.
        spectrumRe[0] = dc[ch];
        spectrumIm[0] = 0.0;
        spectrumRe[K] = spectrumIm[K] = 0.0;
        for (int i = 1; i < K; ++i)
        {
            spectrumRe[i] = m[i] * std::cos (sp[i]);
            spectrumIm[i] = m[i] * std::sin (sp[i]);
            spectrumRe[N - i] = spectrumRe[i];
            spectrumIm[N - i] = -spectrumIm[i];
        }
        complexFft.process (spectrumRe, spectrumIm);
        double* acc = accumulator[ch];
        // Frames span 256 samples at hop 64, so each output sample sums four frames.
        for (int n = 0; n < N; ++n)
            acc[n] += spectrumRe[n] * synthesisWindow[n];
        for (int n = 0; n < SYNTHESIS_HOP; ++n)
            output[2 * n + ch] = acc[n];
        std::copy (acc + SYNTHESIS_HOP, acc + N, acc);
        std::fill (acc + N - SYNTHESIS_HOP, acc + N, 0.0);
    }
    std::fill (resetFlag, resetFlag + 2 * K, 0);
    // From here on, phases restart only at onsets.
    firstFrameAfterReset = false;
}
}
