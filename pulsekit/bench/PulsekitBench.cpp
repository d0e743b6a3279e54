// Pulsekit timed against other tempo and key analysers, run by hand (never by the tests).
//
//   pulsekit_bench
//       Generates a set of two-minute tracks (drums in a four-beat bar with accented downbeats,
//       off-beat hats from 100 BPM, over chord cadences in a known key) and analyses each, one after the other on this one
//       thread, with: Pulsekit's whole analysis through its BA_* interface (pre-pass, main pass,
//       tempo, beat grid, key, loud, dots and zoom previews, constant-tempo mode as the program
//       uses by default); aubio's tempo tracker; the Queen Mary DSP library's tempo tracker
//       (complex-domain onsets and TempoTrackV2) and its key detector (GetKeyMode). Prints each
//       one's BPM and key per track, then seconds of work per minute of audio and the ratios.
//   pulsekit_bench pulsekit [rounds]
//       Pulsekit alone on the same tracks (made once, analysed rounds times): seconds per minute
//       of the whole analysis and of tempo and grid only; for profiling.
//   pulsekit_bench long
//       Pulsekit alone on four-hour tracks (44.1 kHz constant, 48 kHz varied): time and results.
//   pulsekit_bench one <bpm> <seconds> <rate> <varied 0|1> [style [v]]
//       One drum track through Pulsekit; style 0 kicks, 1 kicks with off-beat hats, 2 clicks;
//       "v" lists every beat with its error. BEAT_GAIN sets the level of the beats that are not
//       downbeats (default 0.8).
// Figures go to the standard error stream; run as `pulsekit_bench >/dev/null` to drop the
// analysers' progress notes.
//
// Long tracks repeat one synthesised bar, so a four-hour track needs no four hours of memory;
// their tempo is rounded so that a bar is a whole number of frames.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <aubio/aubio.h>
#include <dsp/keydetection/GetKeyMode.h>
#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include "pulsekit/Pulsekit.h"
#include "pulsekit/testing/BenchTracks.h"
#include "pulsekit/testing/Synth.h"

namespace
{
// Processor time of this (single-threaded) process, so that other load on the machine does not
// count as work.
struct Clock
{
    using time_point = std::clock_t;
    static time_point now() { return std::clock(); }
};
double since (Clock::time_point t) { return static_cast<double> (std::clock() - t) / CLOCKS_PER_SEC; }

const char* const PITCHES[12] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

/** Key name from a pitch class counted from C and a mode. */
std::string keyName (int fromC, bool minor)
{
    return std::string (PITCHES[((fromC % 12) + 12) % 12]) + (minor ? " minor" : " major");
}
/** Pulsekit's key index: 0-11 major, 12-23 minor, tonic in semitones from A. */
std::string pulsekitKey (int k) { return keyName ((k % 12) + 9, k >= 12); }
/** The QM detector's key: 1-12 major, 13-24 minor, tonic from C; 0 none. */
std::string qmKey (int k) { return k < 1 ? std::string ("none") : keyName ((k - 1) % 12, k > 12); }

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

//==============================================================================
struct PulsekitResult
{
    double bpm = 0.0;
    int key = 0;
    std::vector<BA_BeatEntry> beats;
    int loud = 0, dots = 0, zoom = 0;
};

/** The program's way: create, pre-pass, main pass with preview polling, read, release.
    whole: tempo, grid, key and previews; otherwise tempo and grid only. */
PulsekitResult runPulsekit (const float* left, const float* right, int64_t frames, int rate, bool varied,
                            void (*copy) (const void*, int64_t, int, float*, float*) = nullptr, const void* source = nullptr,
                            bool whole = true)
{
    PulsekitResult r;
    const int total = static_cast<int> (frames);
    const int f = whole ? 1 : 0;
    BA_Handle h = rate == 44100 ? (varied ? BA_CreateVaried44k (total, 32, f, f, f) : BA_CreateConst44k (total, 32, f, f, f))
                                : (varied ? BA_CreateVaried48k (total, 32, f, f, f) : BA_CreateConst48k (total, 32, f, f, f));
    constexpr int BLOCK = 4096;
    std::vector<float> l (BLOCK), rr (BLOCK);
    std::vector<BA_LoudEntry> loud (400);
    std::vector<BA_DotsEntry> dots (100);
    int loudSeen = 0, dotsSeen = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int64_t at = 0; at < frames; at += BLOCK)
        {
            const int n = static_cast<int> (std::min<int64_t> (BLOCK, frames - at));
            const float* a = left + at;
            const float* b = right + at;
            if (copy != nullptr)
            {
                copy (source, at, n, l.data(), rr.data());
                a = l.data();
                b = rr.data();
            }
            if (pass == 0)
            {
                if (! whole)
                    break;
                BA_SetSamplePre (h, a, b, n);
            }
            else
            {
                BA_SetSample (h, a, b, n);
                loudSeen = BA_GetLoudWave (h, loud.data(), loudSeen);
                dotsSeen = BA_GetDotsWave (h, dots.data(), dotsSeen);
            }
        }
    r.bpm = BA_GetBpm (h) / 100.0;
    r.beats.resize (static_cast<size_t> (BA_GetBeatNum (h)));
    BA_GetBeatList (h, r.beats.data());
    r.loud = BA_GetLoudWave (h, loud.data(), loudSeen);
    r.dots = BA_GetDotsWave (h, dots.data(), dotsSeen);
    std::vector<BA_ZoomEntry> zoom (static_cast<size_t> (BA_GetZoomWave (h, nullptr)));
    r.zoom = BA_GetZoomWave (h, zoom.data());
    r.key = BA_GetMainKey (h);
    BA_Release (h);
    return r;
}

/** aubio's tempo tracker over the mono mix, hops of 512 in windows of 1024. */
double runAubio (const synth::Track& t)
{
    constexpr uint_t HOP = 512, WINDOW = 1024;
    aubio_tempo_t* tempo = new_aubio_tempo ("default", WINDOW, HOP, static_cast<uint_t> (t.rate));
    fvec_t* in = new_fvec (HOP);
    fvec_t* out = new_fvec (2);
    std::vector<double> beats;
    for (int at = 0; at + static_cast<int> (HOP) <= t.frames(); at += HOP)
    {
        for (uint_t i = 0; i < HOP; ++i)
            in->data[i] = (t.left[static_cast<size_t> (at) + i] + t.right[static_cast<size_t> (at) + i]) / 65536.0f;
        aubio_tempo_do (tempo, in, out);
        if (out->data[0] != 0.0f)
            beats.push_back (aubio_tempo_get_last_s (tempo));
    }
    const double bpm = aubio_tempo_get_bpm (tempo);
    del_fvec (out);
    del_fvec (in);
    del_aubio_tempo (tempo);
    return bpm;
}

/** The Queen Mary tempo tracker: complex-domain onset function, then TempoTrackV2's beat period
    and beats; the BPM is that of the median beat interval. */
double runQmTempo (const synth::Track& t)
{
    DFConfig config;
    config.stepSize = static_cast<unsigned int> (t.rate * 0.01161 + 0.0001);
    config.frameLength = 2 * config.stepSize;
    config.DFType = DF_COMPLEXSD;
    config.dbRise = 3.0;
    config.adaptiveWhitening = false;
    config.whiteningRelaxCoeff = -1.0;
    config.whiteningFloor = -1.0;
    DetectionFunction detection (config);
    std::vector<double> frame (config.frameLength), df;
    for (int at = 0; at + static_cast<int> (config.frameLength) <= t.frames(); at += static_cast<int> (config.stepSize))
    {
        for (unsigned int i = 0; i < config.frameLength; ++i)
            frame[i] = (t.left[static_cast<size_t> (at) + i] + t.right[static_cast<size_t> (at) + i]) / 65536.0;
        df.push_back (detection.processTimeDomain (frame.data()));
    }
    if (df.size() > 2)
        df.erase (df.begin(), df.begin() + 2);
    TempoTrackV2 tracker (static_cast<float> (t.rate), config.stepSize);
    // The tracker writes one beat period per onset value into a vector of that size.
    std::vector<double> beatPeriod (df.size(), 0.0), tempi, beats;
    tracker.calculateBeatPeriod (df, beatPeriod, tempi);
    tracker.calculateBeats (df, beatPeriod, beats);
    std::vector<double> intervals;
    for (size_t i = 1; i < beats.size(); ++i)
        intervals.push_back ((beats[i] - beats[i - 1]) * config.stepSize / t.rate);
    const double m = median (intervals);
    return m > 0.0 ? 60.0 / m : 0.0;
}

/** The Queen Mary key detector over the mono mix, as its usual host feeds it. */
int runQmKey (const synth::Track& t)
{
    GetKeyMode keys (t.rate, 440.0f, 10.0, 10.0);
    const unsigned int block = keys.getBlockSize(), hop = keys.getHopSize();
    std::vector<double> frame (block);
    int key = 0;
    for (int64_t at = 0; at + block <= t.frames(); at += hop)
    {
        for (unsigned int i = 0; i < block; ++i)
            frame[i] = (t.left[static_cast<size_t> (at) + i] + t.right[static_cast<size_t> (at) + i]) / 65536.0;
        key = keys.process (frame.data());
    }
    return key;
}

/** Worst distance of the grid beats from the ideal beats, and how many downbeats are wrong. */
void gridError (const std::vector<BA_BeatEntry>& beats, int rate, double bpm, double first, double& worstMs, int& wrongOnes)
{
    const double period = 60.0 / bpm;
    worstMs = 0.0;
    wrongOnes = 0;
    for (const auto& b : beats)
    {
        const double t = static_cast<double> (b.position) / rate;
        const long k = std::lround ((t - first) / period);
        worstMs = std::max (worstMs, std::fabs (t - (first + k * period)) * 1000.0);
        wrongOnes += (b.beatNumber == 1) != (((k % 4) + 4) % 4 == 0);
    }
}

//==============================================================================
int compare()
{
    constexpr double SECONDS = 120.0;
    double tPulse = 0.0, tPulseTempo = 0.0, tAubio = 0.0, tQmTempo = 0.0, tQmKey = 0.0, minutes = 0.0;
    std::fprintf (stderr, "%-8s %-6s %-9s | %-9s %-8s %-10s %-6s | %-8s | %-8s %-9s\n", "BPM", "rate", "key", "Pulsekit", "grid ms",
                 "key", "1s", "aubio", "QM BPM", "QM key");
    for (const auto& piece : bench::pieces())
    {
        const auto t = bench::makeTrack (piece, SECONDS);
        minutes += SECONDS / 60.0;

        auto start = Clock::now();
        const auto pk = runPulsekit (t.left.data(), t.right.data(), t.frames(), t.rate, false);
        tPulse += since (start);
        start = Clock::now();
        const auto tempoOnly = runPulsekit (t.left.data(), t.right.data(), t.frames(), t.rate, false, nullptr, nullptr, false);
        tPulseTempo += since (start);
        if (tempoOnly.bpm != pk.bpm)
            std::fprintf (stderr, "tempo-only analysis gave %.2f BPM\n", tempoOnly.bpm);
        start = Clock::now();
        const double aubioBpm = runAubio (t);
        tAubio += since (start);
        start = Clock::now();
        const double qmBpm = runQmTempo (t);
        tQmTempo += since (start);
        start = Clock::now();
        const int qmKeyIndex = runQmKey (t);
        tQmKey += since (start);

        double worst = 0.0;
        int wrong = 0;
        gridError (pk.beats, t.rate, piece.bpm, 0.25, worst, wrong);
        std::fprintf (stderr, "%-8.2f %-6d %-9s | %-9.2f %-8.2f %-10s %-6d | %-8.2f | %-8.2f %-9s\n", piece.bpm, piece.rate,
                     keyName (piece.tonicFromC, piece.minor).c_str(), pk.bpm, worst, pulsekitKey (pk.key).c_str(), wrong,
                     aubioBpm, qmBpm, qmKey (qmKeyIndex).c_str());
    }
    const double pulse = tPulse / minutes, pulseTempo = tPulseTempo / minutes, aubio = tAubio / minutes,
                 qmTempo = tQmTempo / minutes, qmBoth = (tQmTempo + tQmKey) / minutes;
    std::fprintf (stderr, "\nprocessor seconds per minute of audio (%.0f minutes, one thread); ratio = their time / Pulsekit's:\n",
                  minutes);
    std::fprintf (stderr, "  Pulsekit, whole analysis (tempo, grid, key, 3 previews)  %.4f\n", pulse);
    std::fprintf (stderr, "  Pulsekit, tempo and beat grid only                       %.4f\n", pulseTempo);
    std::fprintf (stderr, "  aubio tempo tracker                                      %.4f  (%.2f x whole, %.2f x tempo only)\n", aubio,
                  aubio / pulse, aubio / pulseTempo);
    std::fprintf (stderr, "  QM tempo tracker                                         %.4f  (%.2f x whole, %.2f x tempo only)\n",
                  qmTempo, qmTempo / pulse, qmTempo / pulseTempo);
    std::fprintf (stderr, "  QM tempo tracker + key detector                          %.4f  (%.2f x whole)\n", qmBoth, qmBoth / pulse);
    return 0;
}

/** Pulsekit alone on the bench's tracks, made once and analysed rounds times (for profiling). */
int pulsekitOnly (int rounds)
{
    constexpr double SECONDS = 120.0;
    std::vector<synth::Track> tracks;
    for (const auto& piece : bench::pieces())
        tracks.push_back (bench::makeTrack (piece, SECONDS));
    double whole = 0.0, tempo = 0.0, minutes = 0.0;
    for (int r = 0; r < rounds; ++r)
        for (const auto& t : tracks)
        {
            minutes += SECONDS / 60.0;
            auto start = Clock::now();
            runPulsekit (t.left.data(), t.right.data(), t.frames(), t.rate, false);
            whole += since (start);
            start = Clock::now();
            runPulsekit (t.left.data(), t.right.data(), t.frames(), t.rate, false, nullptr, nullptr, false);
            tempo += since (start);
        }
    std::fprintf (stderr, "processor seconds per minute of audio (%.0f minutes, one thread): whole analysis %.4f, "
                 "tempo and beat grid only %.4f\n", minutes, whole / minutes, tempo / minutes);
    return 0;
}

//==============================================================================
struct Tiled
{
    synth::Track bar;
};

void copyTiled (const void* source, int64_t at, int n, float* l, float* r)
{
    const auto& bar = static_cast<const Tiled*> (source)->bar;
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<size_t> ((at + i) % bar.frames());
        l[i] = bar.left[k];
        r[i] = bar.right[k];
    }
}

void runLong (double bpm, double hours, int rate, bool varied)
{
    // One bar from the middle of a three-bar track (so it carries the tail of the bar before).
    synth::Pattern p;
    const int bar = static_cast<int> (std::lround (4.0 * 60.0 / bpm * rate / 4.0)) * 4;
    p.bpm = 4.0 * 60.0 * rate / bar;
    p.firstBeat = 0.0;
    p.seconds = 3.0 * bar / rate + 0.5;
    p.beatGain = 0.8;
    const auto three = synth::drums (rate, p);
    Tiled src;
    src.bar.rate = rate;
    src.bar.left.assign (three.left.begin() + bar, three.left.begin() + 2 * bar);
    src.bar.right.assign (three.right.begin() + bar, three.right.begin() + 2 * bar);
    const auto frames = static_cast<int64_t> (hours * 3600.0 * rate);

    const auto start = Clock::now();
    const auto r = runPulsekit (nullptr, nullptr, frames, rate, varied, copyTiled, &src);
    const double secs = since (start);
    double worst = 0.0;
    int wrong = 0;
    gridError (r.beats, rate, p.bpm, 0.0, worst, wrong);
    std::fprintf (stderr, "%.1f h at %d Hz, %s: %.3f BPM (true %.3f), %zu beats, worst %.2f ms, wrong downbeats %d, "
                 "%d loud, %d dots, %d zoom; %.1f s (%.4f s per minute)\n",
                 hours, rate, varied ? "varied" : "constant", r.bpm, p.bpm, r.beats.size(), worst, wrong, r.loud, r.dots,
                 r.zoom, secs, secs / (hours * 60.0));
}

int one (int argc, char** argv)
{
    synth::Pattern p;
    p.bpm = std::atof (argv[2]);
    p.seconds = std::atof (argv[3]);
    const int rate = std::atoi (argv[4]);
    const bool varied = std::atoi (argv[5]) != 0;
    const int style = argc > 6 ? std::atoi (argv[6]) : 0;
    p.offbeatHats = style == 1;
    p.clicks = style == 2;
    p.beatGain = std::getenv ("BEAT_GAIN") != nullptr ? std::atof (std::getenv ("BEAT_GAIN")) : 0.8;
    const auto t = synth::drums (rate, p);
    const auto start = Clock::now();
    const auto r = runPulsekit (t.left.data(), t.right.data(), t.frames(), rate, varied);
    const double secs = since (start);
    double worst = 0.0;
    int wrong = 0;
    gridError (r.beats, rate, p.bpm, p.firstBeat, worst, wrong);
    if (argc > 7)
        for (const auto& b : r.beats)
        {
            const double s = static_cast<double> (b.position) / rate;
            const double k = std::round ((s - p.firstBeat) * p.bpm / 60.0);
            std::fprintf (stderr, "beat %d at %.4f s, %+.2f ms, %.2f BPM\n", b.beatNumber, s,
                         (s - p.firstBeat - k * 60.0 / p.bpm) * 1000.0, b.tempo / 100.0);
        }
    std::fprintf (stderr, "%.3f BPM %s %d Hz %.0f s style %d: %.2f BPM, %zu beats, worst %.2f ms, wrong downbeats %d, key %s, "
                 "%d loud, %d dots, %d zoom, %.3f s\n",
                 p.bpm, varied ? "varied" : "const", rate, p.seconds, style, r.bpm, r.beats.size(), worst, wrong,
                 pulsekitKey (r.key).c_str(), r.loud, r.dots, r.zoom, secs);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // The analysers write progress notes to the standard output; the figures go to the standard
    // error stream, so that `pulsekit_bench >/dev/null` shows only them.
    if (argc >= 6 && std::strcmp (argv[1], "one") == 0)
        return one (argc, argv);
    if (argc >= 2 && std::strcmp (argv[1], "pulsekit") == 0)
        return pulsekitOnly (argc > 2 ? std::max (1, std::atoi (argv[2])) : 1);
    if (argc >= 2 && std::strcmp (argv[1], "long") == 0)
    {
        runLong (128.0, 4.0, 44100, false);
        runLong (128.0, 4.0, 48000, true);
        return 0;
    }
    return compare();
}
