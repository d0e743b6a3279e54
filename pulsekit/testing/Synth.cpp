/*
 * Renders deterministic stereo test audio in 16-bit sample scale from parameters alone. drums and
 * groove start from a silent track, mix short synthesized voices into it through addVoice, and
 * clip the sum to ±32767; chords, noise and constant write their samples directly. addVoice seeds
 * a small linear congruential generator from the onset frame, so a hit at a given frame always
 * carries the same noise. The beatTimes overloads return the ground-truth beats with the same even
 * spacing the renderers use, for tests to compare analysis against.
 */
#include "pulsekit/testing/Synth.h"

#include <cmath>

namespace synth
{
namespace
{
constexpr double PI = 3.14159265358979323846;

// Linear congruential generator whose state wraps modulo 2^32 through unsigned overflow. next
// keeps the top 24 bits and maps them to [-1, 1): s >> 8 lies in 0 to 16777215, divided by 8388608
// gives 0 to just under 2, minus 1.
struct Lcg
{
    uint32_t s;
    double next() { s = s * 1664525u + 1013904223u; return static_cast<double> (s >> 8) / 8388608.0 - 1.0; }
};

/** Adds a voice of the given length at time at to both channels: voice (s, rnd) gives the value at
    s seconds from the onset (frames before the track's start are skipped), scaled by gain to
    16-bit scale. rnd is seeded from the onset frame: start x multiplier + increment. */
template <typename Voice>
void addVoice (Track& t, double at, double seconds, uint32_t multiplier, uint32_t increment, double gain, Voice voice)
{
    // The onset is rounded to the nearest frame and the length truncated: at 0.25 s and 44100 Hz
    // the start is 11025, and a 0.35 s kick spans 15435 frames.
    const int start = static_cast<int> (std::lround (at * t.rate));
    const int len = static_cast<int> (seconds * t.rate);
    // Each voice passes its own multiplier and increment, so a kick and a hat at the same frame
    // draw different noise; a negative start wraps when cast to unsigned and still gives a fixed
    // seed.
    Lcg rnd { static_cast<uint32_t> (start) * multiplier + increment };
    for (int i = 0; i < len && start + i < t.frames(); ++i)
    {
        // Frames before the track are skipped without calling voice, but i still counts them, so s
        // stays measured from the onset.
        if (start + i < 0)
            continue;
        const double s = static_cast<double> (i) / t.rate;
        const float x = static_cast<float> (voice (s, rnd) * gain * 24000.0);
        // Voices add into the track, so overlapping hits sum; the callers clip afterwards.
        t.left[static_cast<size_t> (start + i)] += x;
        t.right[static_cast<size_t> (start + i)] += x;
    }
}

void addKick (Track& t, double at, double gain)
{
    // phase is captured by reference and kept across calls, advancing by 2π f / rate each frame,
    // so the pitch can fall from 155 Hz towards 45 Hz with a 30 ms time constant without jumps in
    // the waveform.
    double phase = 0.0;
    addVoice (t, at, 0.35, 2654435761u, 7u, gain, [&] (double s, Lcg& rnd) {
        const double f = 45.0 + 110.0 * std::exp (-s / 0.03);
        phase += 2.0 * PI * f / t.rate;
        // The body swells over about 25 ms, as a real kick's does, then dies away.
        const double swell = s < 0.025 ? std::sin (PI / 2.0 * s / 0.025) : 1.0;
        // After the swell the body decays with a 120 ms time constant.
        double v = std::sin (phase) * swell * std::exp (-std::fmax (0.0, s - 0.025) / 0.12) * 0.8;
        // The beater: a few milliseconds of bright noise right at the onset.
        if (s < 0.004)
            v += rnd.next() * (1.0 - s / 0.004) * 0.35;
        return v;
    });
}

void addClick (Track& t, double at, double gain)
{
    // Three layers: a 3 ms noise burst, a 2500 Hz ping decaying in 4 ms, and a 70 Hz thump that
    // swells like the kick and decays in 40 ms.
    addVoice (t, at, 0.12, 69069u, 3u, gain, [] (double s, Lcg& rnd) {
        double v = 0.0;
        if (s < 0.003)
            v += rnd.next() * (1.0 - s / 0.003) * 0.6;
        v += std::sin (2.0 * PI * 2500.0 * s) * std::exp (-s / 0.004) * 0.4;
        const double swell = s < 0.025 ? std::sin (PI / 2.0 * s / 0.025) : 1.0;
        v += std::sin (2.0 * PI * 70.0 * s) * swell * std::exp (-std::fmax (0.0, s - 0.025) / 0.04) * 0.5;
        return v;
    });
}

void addHat (Track& t, double at, double gain)
{
    // prev holds the last noise value across calls and starts at 0, so the first frame is half the
    // first draw.
    double prev = 0.0;
    addVoice (t, at, 0.03, 40503u, 11u, gain, [&] (double s, Lcg& rnd) {
        const double n = rnd.next();
        const double v = (n - prev) * 0.5 * std::exp (-s / 0.008);   // differenced noise: treble only
        prev = n;
        return v;
    });
}
void addSnare (Track& t, double at, double gain)
{
    // Noise decaying with a 50 ms time constant over a 190 Hz tone decaying in 30 ms.
    addVoice (t, at, 0.2, 22695477u, 5u, gain, [] (double s, Lcg& rnd) {
        return rnd.next() * std::exp (-s / 0.05) * 0.5 + std::sin (2.0 * PI * 190.0 * s) * std::exp (-s / 0.03) * 0.4;
    });
}

void addBass (Track& t, double at, double gain)
{
    // A 55 Hz tone with its second harmonic, a linear 8 ms attack and a 120 ms decay; it draws no
    // noise, so its seed values have no effect.
    addVoice (t, at, 0.3, 1u, 1u, gain, [] (double s, Lcg&) {
        const double attack = s < 0.008 ? s / 0.008 : 1.0;
        const double ph = 2.0 * PI * 55.0 * s;
        return (std::sin (ph) + 0.3 * std::sin (2.0 * ph)) * attack * std::exp (-s / 0.12) * 0.7;
    });
}

void clip (Track& t)
{
    for (size_t i = 0; i < t.left.size(); ++i)
    {
        t.left[i] = std::fmax (-32767.0f, std::fmin (32767.0f, t.left[i]));
        t.right[i] = std::fmax (-32767.0f, std::fmin (32767.0f, t.right[i]));
    }
}

// Beats every 60 / bpm seconds from the first, none in the last 10 ms.
std::vector<double> evenBeats (double first, double bpm, double seconds)
{
    std::vector<double> out;
    // Example: first 0.25 s, 120 BPM and 30 s give a period of 0.5 s and beats 0.25, 0.75, ...
    // 29.75, 60 in all, with 29.99 s as the cut-off.
    const double period = 60.0 / bpm;
    for (int k = 0;; ++k)
    {
        const double t = first + k * period;
        if (t >= seconds - 0.01)
            break;
        out.push_back (t);
    }
    return out;
}

// A silent stereo track of that length.
Track silence (int rate, double seconds)
{
    Track t;
    t.rate = rate;
    // The length is truncated: 12 s at 44100 Hz gives 529200 frames.
    const size_t n = static_cast<size_t> (seconds * rate);
    t.left.assign (n, 0.0f);
    t.right.assign (n, 0.0f);
    return t;
}
} // namespace

std::vector<double> beatTimes (const Groove& g)
{
    // Depends only on tempo, first beat and length, not on the hits, so a beat is reported on
    // every beat of every loop.
    return evenBeats (g.firstBeat, g.bpm, g.seconds);
}

Track groove (int rate, const Groove& g)
{
    Track t = silence (rate, g.seconds);
    const double period = 60.0 / g.bpm;
    for (int loop = 0;; ++loop)
    {
        // Loops start every loopBeats beats; a loop that starts before the end is rendered whole,
        // and addVoice drops whatever runs past the track.
        const double start = g.firstBeat + loop * g.loopBeats * period;
        if (start >= g.seconds)
            break;
        for (const auto& h : g.hits)
        {
            double beat = h.beat;
            const double sixteenths = beat * 4.0;
            // Only hits on an odd sixteenth, the second sixteenth of an eighth, are swung; the
            // 1e-9 tolerance absorbs floating-point error in beat * 4. Example: beat 0.25 with
            // swing 0.62 is sixteenth 1 and moves to 0 + 0.31 = 0.31; with swing 0.5 it stays at
            // 0.25.
            if (std::fabs (sixteenths - std::round (sixteenths)) < 1e-9 && static_cast<long> (std::round (sixteenths)) % 2 != 0)
                beat = (std::round (sixteenths) - 1.0) / 4.0 + g.swing * 0.5;
            const double at = start + beat * period;
            switch (h.voice)
            {
                case Voice::kick: addKick (t, at, h.gain); break;
                case Voice::snare: addSnare (t, at, h.gain); break;
                case Voice::hat: addHat (t, at, h.gain); break;
                case Voice::bass: addBass (t, at, h.gain); break;
            }
        }
    }
    clip (t);
    return t;
}

std::vector<double> beatTimes (const Pattern& p)
{
    return evenBeats (p.leadIn + p.firstBeat, p.bpm, p.seconds);
}

Track drums (int rate, const Pattern& p)
{
    Track t = silence (rate, p.seconds);
    // The hits go exactly at the times beatTimes reports, lead-in included, so the two always
    // agree.
    const auto beats = beatTimes (p);
    const double period = 60.0 / p.bpm;
    for (size_t k = 0; k < beats.size(); ++k)
    {
        // Counting from the first beat, beats 0, 4, 8 and so on get downbeatGain.
        const double gain = k % 4 == 0 ? p.downbeatGain : p.beatGain;
        if (p.clicks)
            addClick (t, beats[k], gain);
        else
            addKick (t, beats[k], gain);
        // Hats sit half a period after each beat at a fixed gain of 0.5, whatever the beat's own
        // gain.
        if (p.offbeatHats)
            addHat (t, beats[k] + period / 2.0, 0.5);
    }
    clip (t);
    return t;
}

Track chords (int rate, double seconds, const std::vector<std::vector<int>>& progression, double chordSeconds)
{
    Track t = silence (rate, seconds);
    const size_t n = t.left.size();
    // The chord length is truncated to frames; it and the progression size must both be non-zero,
    // since the frame index is divided by each.
    const size_t chordLen = static_cast<size_t> (chordSeconds * rate);
    for (size_t i = 0; i < n; ++i)
    {
        const size_t c = (i / chordLen) % progression.size();
        const double s = static_cast<double> (i % chordLen) / rate;
        // The envelope restarts at each chord change: a 20 ms linear rise, then a decay with a 3 s
        // time constant.
        const double env = std::fmin (1.0, s / 0.02) * std::exp (-s / 3.0);
        double v = 0.0;
        for (int note : progression[c])
        {
            // MIDI note 69 is 440 Hz and each semitone a factor of 2^(1/12), so note 57 gives 220
            // Hz.
            const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
            // The phase comes from the absolute frame, not the time within the chord, so a note
            // held across a chord change continues without a jump.
            const double ph = 2.0 * PI * f * static_cast<double> (i) / rate;
            v += std::sin (ph) + 0.4 * std::sin (2.0 * ph) + 0.2 * std::sin (3.0 * ph);
        }
        const float x = static_cast<float> (v * env * 3000.0);
        t.left[i] = x;
        t.right[i] = x;
    }
    return t;
}

Track noise (int rate, int frames, double level, uint32_t seed)
{
    Track t;
    t.rate = rate;
    t.left.resize (static_cast<size_t> (frames));
    t.right.resize (static_cast<size_t> (frames));
    Lcg rnd { seed };
    for (int i = 0; i < frames; ++i)
    {
        // floor gives whole sample values in [-level, level); left and right take alternate draws
        // from one generator, so the channels differ while the same seed always reproduces the
        // track.
        t.left[static_cast<size_t> (i)] = static_cast<float> (std::floor (rnd.next() * level));
        t.right[static_cast<size_t> (i)] = static_cast<float> (std::floor (rnd.next() * level));
    }
    return t;
}

Track constant (int rate, int frames, float value)
{
    Track t;
    t.rate = rate;
    t.left.assign (static_cast<size_t> (frames), value);
    t.right.assign (static_cast<size_t> (frames), value);
    return t;
}
}
