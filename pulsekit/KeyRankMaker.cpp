/*
 * Turns a stream of 16-bit stereo frames into a ranking of the 24 keys, with the main key first.
 * setup sizes every buffer, builds the semitone band edges and the Hann window, and must run
 * first; setLevels then supplies the level statistics that set the transient threshold and may
 * shrink the window count. feed collects frames and hands each full buffer to process, which
 * attenuates loud frames, filters the mono mix and copies it into the analysis window. Each full
 * window is analysed into one row of energy. When the last frame arrives, rank folds the rows into
 * twelve pitch classes and rankFromChroma scores and orders the keys.
 */
#include "pulsekit/KeyRankMaker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pulsekit/Kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Each section holds b0, b1, b2, a1, a2, the five-value order keyCascade reads.
struct Section { double b0, b1, b2, a1, a2; };

// The _44 pair is used only at exactly 44100 Hz; every other rate uses the _48 pair (see
// filterFrames).
constexpr Section LOW_44 = { 0.09762616, 0.19525232, 0.09762616, -0.94276158, 0.33326621 };
constexpr Section HIGH_44 = { 0.98897751950022, -1.97795503900044, 0.98897751950022, -1.97783357652409,
                              0.97807650147679 };
constexpr Section LOW_48 = { 0.08493054820474352, 0.16986109640948704, 0.08493054820474352, -1.02354633811534,
                             0.36326853093431405 };
constexpr Section HIGH_48 = { 0.9898700538456696, -1.9797401076913392, 0.9898700538456696, -1.979637499890312,
                              0.9798427154923666 };

// Scale-degree weights (6, 2, 3, 2, 5, 2, 3 twenty-thirds, as ten decimals).
constexpr double WEIGHTS[7] = { 0.2608695652, 0.0869565217, 0.1304347826, 0.0869565217,
                                0.2173913043, 0.0869565217, 0.1304347826 };
// Semitone offsets of the seven scale degrees from the tonic, paired index by index with WEIGHTS.
constexpr int MAJOR[7] = { 0, 2, 4, 5, 7, 9, 11 };
constexpr int MINOR[7] = { 0, 2, 3, 5, 7, 8, 10 };

/** max (|left|, |right|) of frame i of the pairs. */
int framePeak (const int16_t* f, int i)
{
    // Widening to int first lets -32768 become 32768 rather than overflow 16 bits.
    return std::max (std::abs (static_cast<int> (f[2 * i])), std::abs (static_cast<int> (f[2 * i + 1])));
}

/** The first frame from .. to - 1 whose peak is above limit, or to; four frames at a time where
    SSE2 is there. */
int nextLoud (const int16_t* f, int from, int to, int limit)
{
    int i = from;
#if defined(__SSE2__)
    const __m128i l = _mm_set1_epi32 (limit);
    for (; i + 4 <= to; i += 4)
    {
        // Eight 16-bit values: frames i to i + 3, both channels.
        const __m128i x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (f + 2 * i));
        // The eight samples sign-extended to 32 bits, made absolute.
        __m128i lo = _mm_srai_epi32 (_mm_unpacklo_epi16 (x, x), 16), hi = _mm_srai_epi32 (_mm_unpackhi_epi16 (x, x), 16);
        const __m128i ls = _mm_srai_epi32 (lo, 31), hs = _mm_srai_epi32 (hi, 31);
        lo = _mm_sub_epi32 (_mm_xor_si128 (lo, ls), ls);
        hi = _mm_sub_epi32 (_mm_xor_si128 (hi, hs), hs);
        // A hit only leaves the vector loop; the scalar loop below then finds which of the four
        // frames it was, so the result equals the plain scan.
        if (_mm_movemask_epi8 (_mm_or_si128 (_mm_cmpgt_epi32 (lo, l), _mm_cmpgt_epi32 (hi, l))) != 0)
            break;
    }
#endif
    for (; i < to; ++i)
        if (framePeak (f, i) > limit)
            return i;
    return to;
}

int16_t low16 (double v)
{
    // Truncates toward zero, keeps the low 16 bits and reads them as signed, the same rule
    // keyCascade applies to its outputs.
    return static_cast<int16_t> (static_cast<uint16_t> (static_cast<int64_t> (v) & 0xFFFF));
}
} // namespace

KeyRankMaker::KeyRankMaker() : fft (12)
{
    // With the identity order, mainKey returns 0 before any ranking.
    for (int i = 0; i < 24; ++i)
        order[i] = i;
}

int KeyRankMaker::windowsFor (int framesIn, int rate)
{
    const int dec = rate / 4;
    if (dec <= 0 || framesIn <= 0)
        return 0;
    // Whole seconds at a quarter of the rate: 441000 frames at 44100 Hz give 110250 / 11025 = 10
    // s, and 10 / 0.3 gives 33 windows.
    const int seconds = (framesIn / 4) / dec;
    return static_cast<int> (seconds / 0.3);
}

bool KeyRankMaker::setup (int rate, int total)
{
    sampleRate = rate;
    totalFrames = std::max (0, total);
    // At 44100 Hz, n10 = 441 and n40 = 1764 frames.
    n10 = rate * 10 / 1000;
    n40 = rate * 40 / 1000;
    // Room for one window plus the margins a dip reaches before and after its loud frame.
    capacity = n10 + n40 + WINDOW;
    frames.assign (static_cast<size_t> (capacity) * 2, 0);
    filtered.assign (static_cast<size_t> (capacity), 0);
    mono.assign (static_cast<size_t> (capacity), 0.0);
    windowBuffer.assign (WINDOW, 0);
    fed = fill = windowFill = windowIndex = 0;
    levelMaximum = levelMean = 0.0;
    std::fill (std::begin (chroma), std::end (chroma), 0.0);
    std::fill (std::begin (keyScores), std::end (keyScores), 0.0);
    for (int i = 0; i < 24; ++i)
        order[i] = i;
    std::memset (state, 0, sizeof (state));
    isRanked = false;

    decimatedRate = static_cast<double> (rate / 4);
    windows = windowsFor (totalFrames, rate);
    countedFrames = totalFrames;
    hopLength = static_cast<int> (rate * 0.3);

    lower.clear();
    upper.clear();
    // Twelve bands per octave from 110 Hz, each ending half a semitone above its note; the next
    // band starts where the previous one ends. Building stops at the first band whose start passes
    // 20000 Hz, which leaves 91 bands.
    for (double base = 110.0; base < 28160.0 && lower.size() < 200; base *= 2.0)
    {
        double lo = base / std::pow (2.0, 0.5 / 12.0);
        bool stop = false;
        for (int h = 0; h < 12; ++h)
        {
            if (lo > 20000.0 || lower.size() >= 200)
            {
                stop = true;
                break;
            }
            const double up = base * std::pow (2.0, (h + 0.5) / 12.0);
            lower.push_back (lo);
            upper.push_back (up);
            lo = up;
        }
        if (stop)
            break;
    }
    bands = static_cast<int> (lower.size());

    matrixRows = windows;
    energy.assign (static_cast<size_t> (matrixRows) * static_cast<size_t> (bands), 0.0);
    hann.resize (POINTS);
    for (int k = 0; k < POINTS; ++k)
        hann[static_cast<size_t> (k)] = 0.5 - 0.5 * std::cos (2.0 * M_PI * k / POINTS);
    binFrequency.resize (POINTS / 2);
    for (int g = 0; g < POINTS / 2; ++g)
        binFrequency[static_cast<size_t> (g)] = g * decimatedRate / POINTS;
    // If no bin falls in band 0 the scan starts at the last line. At 44100 Hz bins are 11025 /
    // 4096, about 2.69 Hz apart, and band 0 spans about 106.9 to 113.2 Hz, so firstLine is 40.
    firstLine = POINTS / 2 - 1;
    for (int g = 0; g < POINTS / 2; ++g)
        if (lower[0] <= binFrequency[static_cast<size_t> (g)] && binFrequency[static_cast<size_t> (g)] < upper[0])
        {
            firstLine = g;
            break;
        }
    re.assign (POINTS, 0.0);
    im.assign (POINTS, 0.0);
    return true;
}

void KeyRankMaker::setLevels (int counted, double maximum, double mean)
{
    countedFrames = std::max (0, counted);
    levelMaximum = maximum;
    levelMean = mean;
    // The cap at matrixRows keeps every analysed row inside energy, which setup sized.
    windows = std::min (windowsFor (countedFrames, sampleRate), matrixRows);
}

void KeyRankMaker::feed (const int16_t* pairs, int count)
{
    // Once ranked, or before setup, frames are ignored.
    if (isRanked || sampleRate == 0)
        return;
    for (int i = 0; i < count && fed < totalFrames;)
    {
        // Frames past totalFrames are dropped, so the final process and rank run exactly once.
        const int n = std::min ({ capacity - fill, count - i, totalFrames - fed });
        std::copy (pairs + 2 * i, pairs + 2 * (i + n), frames.begin() + 2 * fill);
        fill += n;
        fed += n;
        i += n;
        if (fill == capacity || fed >= totalFrames)
        {
            process (false);
            // The last n10 + n40 frames were left unfiltered by process and move to the front. The
            // next dip scan starts at n10, just past where this one ended, so each frame is tested
            // as a dip centre once.
            const int keep = n10 + n40;
            if (fill > keep)
            {
                std::copy (frames.begin() + 2 * (fill - keep), frames.begin() + 2 * fill, frames.begin());
                fill = keep;
            }
            else
                fill = 0;
        }
        if (fed >= totalFrames)
        {
            process (true);
            rank();
            return;
        }
    }
}

void KeyRankMaker::process (bool finalMode)
{
    if (windowIndex >= windows)
        return;

    // Transient attenuation: a gain dip from 1 to 0.125 over 10 ms and back over 40 ms.
    const double threshold = (levelMaximum - levelMean) * 0.75 + levelMean;
    // Peaks are integers: peak > threshold exactly when peak > floor (threshold).
    int limit = 65536;   // above every peak (also when the threshold is not a number)
    // A negative threshold makes every frame loud, since all peaks are at least 0; a NaN threshold
    // fails both tests and leaves 65536.
    if (threshold < 0.0)
        limit = -1;
    else if (threshold < 65536.0)
        limit = static_cast<int> (std::floor (threshold));
    // Centres need n10 frames before them and n40 after, all inside the buffer.
    for (int i = n10; i <= fill - n40 - 1; ++i)
    {
        // Straight to the next frame with a peak above the limit (frames an earlier dip has
        // already lowered are read as lowered).
        i = nextLoud (frames.data(), i, fill - n40, limit);
        if (i > fill - n40 - 1)
            break;
        double g = 1.0;
        bool falling = true;
        // Gain applies to frame f before the step, so the frame at i - n10 keeps its full level.
        for (int f = i - n10; f < i + n40; ++f)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                auto& s = frames[2 * static_cast<size_t> (f) + static_cast<size_t> (ch)];
                s = low16 (s * g);
            }
            if (falling)
            {
                // At 44100 Hz each step is 0.875 / 441, about 0.00198, so the gain reaches 0.125
                // after about 441 frames and climbs back over 1764.
                g -= 0.875 / n10;
                if (g <= 0.125)
                {
                    g = 0.125;
                    falling = false;
                }
            }
            else if (g < 1.0)
            {
                g += 0.875 / n40;
                if (g >= 1.0)
                    g = 1.0;
            }
        }
    }

    // Outside the final call, the tail a later dip may still lower stays unfiltered.
    const int d = finalMode ? fill : fill - n10 - n40;
    if (d > 0)
        filterFrames (d);
    for (int i = 0; i < d;)
    {
        const int take = std::min (d - i, WINDOW - windowFill);
        std::copy (filtered.begin() + i, filtered.begin() + i + take, windowBuffer.begin() + windowFill);
        windowFill += take;
        i += take;
        if (windowFill == WINDOW)
        {
            analyseWindow();
            // A hop longer than the window empties the buffer; otherwise WINDOW - hop samples
            // overlap into the next window (3154 at 44100 Hz).
            const int drop = std::min (hopLength, WINDOW);
            std::copy (windowBuffer.begin() + drop, windowBuffer.end(), windowBuffer.begin());
            windowFill = WINDOW - drop;
            // Past the last window nothing is analysed again, so the filter states that ran
            // ahead of this point no longer matter.
            if (windowIndex >= windows)
                return;
        }
    }
}

void KeyRankMaker::filterFrames (int d)
{
    // Mono of frames 0 .. d - 1 through 8 low-pass and 2 high-pass sections (transposed direct
    // form II, states kept across calls), truncated into 16 bits.
    const Section& lp = sampleRate == 44100 ? LOW_44 : LOW_48;
    const Section& hp = sampleRate == 44100 ? HIGH_44 : HIGH_48;
    const double low[5] = { lp.b0, lp.b1, lp.b2, lp.a1, lp.a2 };
    const double high[5] = { hp.b0, hp.b1, hp.b2, hp.a1, hp.a2 };
    double* x = mono.data();
    kernels::pairMeans (frames.data(), d, x);
    // The states are kept as pairs per section but the cascade takes them as two separate arrays,
    // so they are copied out and back.
    double s1[10], s2[10];
    for (int j = 0; j < 10; ++j)
    {
        s1[j] = state[j][0];
        s2[j] = state[j][1];
    }
    kernels::keyCascade (low, high, s1, s2, x, d, filtered.data());
    for (int j = 0; j < 10; ++j)
    {
        state[j][0] = s1[j];
        state[j][1] = s2[j];
    }
}

void KeyRankMaker::analyseWindow()
{
    if (windowIndex >= windows)
        return;
    for (int k = 0; k < POINTS; ++k)
    {
        // Every fourth sample, 4096 of the 16384, decimates to a quarter of the rate after the
        // low-pass cascade.
        re[static_cast<size_t> (k)] = windowBuffer[4 * static_cast<size_t> (k)] * hann[static_cast<size_t> (k)];
        im[static_cast<size_t> (k)] = 0.0;
    }
    if (! fft.forward (re.data(), im.data()))
        std::fputs ("記憶領域不足\n", stderr);
    double* row = energy.data() + static_cast<size_t> (windowIndex) * static_cast<size_t> (bands);
    // The bands are contiguous and ascending, so one forward scan over the lines serves every
    // band.
    int line = firstLine;
    for (int b = 0; b < bands; ++b)
    {
        double top = 0.0;
        while (line < POINTS / 2 && lower[static_cast<size_t> (b)] <= binFrequency[static_cast<size_t> (line)]
               && binFrequency[static_cast<size_t> (line)] < upper[static_cast<size_t> (b)])
        {
            const double m = std::sqrt (re[static_cast<size_t> (line)] * re[static_cast<size_t> (line)]
                                        + im[static_cast<size_t> (line)] * im[static_cast<size_t> (line)]);
            top = std::max (top, m);
            ++line;
        }
        // Bands whose lines lie above the last bin, or that hold none, get 0.
        row[b] = top;
    }
    ++windowIndex;
}

void KeyRankMaker::rank()
{
    double c[12] = {};
    const int w = windows;
    // The first 60 bands are five octaves; b % 12 maps each to its pitch class, 0 being the band
    // around 110 Hz.
    const int used = std::min (60, bands);
    auto at = [&] (int n, int b) {
        // Rows before the first or past the last repeat the edge row.
        const int r = std::min (w - 1, std::max (0, n));
        return energy[static_cast<size_t> (r) * static_cast<size_t> (bands) + static_cast<size_t> (b)];
    };
    for (int n = 0; n < w; ++n)
        for (int b = 0; b < used; ++b)
            for (int o = 0; o <= 5; ++o)
            {
                // Weights fall from 1 at o = 0 to 1/6 at o = 5; only o = 1 to 4 also add the
                // earlier row.
                const double weight = 1.0 - 2.0 * o / 12.0;
                const double forward = at (n + o, b);
                const double backward = (o >= 1 && o <= 4) ? at (n - o, b) : 0.0;
                c[b % 12] += weight * backward + weight * forward;
            }
    rankFromChroma (c);
}

void KeyRankMaker::rankFromChroma (const double* c)
{
    std::copy (c, c + 12, chroma);
    for (int k = 0; k < 24; ++k)
    {
        const int t = k % 12;
        const int* degrees = k < 12 ? MAJOR : MINOR;
        double s = 0.0;
        for (int i = 0; i < 7; ++i)
            s += WEIGHTS[i] * chroma[(t + degrees[i]) % 12];
        keyScores[k] = s;
    }
    double sc[24];
    for (int k = 0; k < 24; ++k)
    {
        order[k] = k;
        sc[k] = keyScores[k];
    }
    // An exchange sort that leaves sc in descending order, with order following the swaps.
    for (int i = 0; i < 23; ++i)
        for (int j = i + 1; j < 24; ++j)
            if (sc[j] > sc[i])
            {
                std::swap (sc[i], sc[j]);
                std::swap (order[i], order[j]);
            }
    const int g = order[0], h = order[1];
    // Major and minor of one tonic at the top: the stronger third decides. For g = 3 (major) with
    // chroma[6] below chroma[7], d < 0 and the minor key moves first.
    if (g % 12 == h % 12)
    {
        const int t = g % 12;
        const double d = chroma[(t + 4) % 12] - chroma[(t + 3) % 12];
        if ((g < 12 && d < 0.0) || (g >= 12 && d > 0.0))
            std::swap (order[0], order[1]);
    }
    isRanked = true;
}
