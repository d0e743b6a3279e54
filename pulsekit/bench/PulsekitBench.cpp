// Whole-track analyses, timed and checked by hand (never part of the test suite).
//   pulsekit_bench                      a set of 24-second drum tracks, then a four-hour track
//   pulsekit_bench bpm seconds rate varied [style [v]]
//       style 0 kicks, 1 kicks with off-beat hats, 2 clicks; "v" lists every beat.
//   BEAT_GAIN=0.8 sets the level of the beats that are not downbeats (default 0.55).
// Tracks longer than two minutes repeat one synthesised bar, so a four-hour track needs no
// four hours of memory; their tempo is rounded so that a bar is a whole number of frames.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pulsekit/Analyzer.h"
#include "pulsekit/RoundTowardZero.h"
#include "pulsekit/tests/Synth.h"

namespace
{
struct Source
{
    synth::Track tile;       // one bar (long tracks) or the whole track
    int64_t frames = 0;
    bool tiled = false;

    void copy (int64_t at, int n, std::vector<float>& l, std::vector<float>& r) const
    {
        l.resize (static_cast<size_t> (n));
        r.resize (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
        {
            const auto k = static_cast<size_t> (tiled ? (at + i) % tile.frames() : at + i);
            l[static_cast<size_t> (i)] = tile.left[k];
            r[static_cast<size_t> (i)] = tile.right[k];
        }
    }
};

void run (double bpm, double seconds, int rate, bool varied, bool verbose, int style = 0)
{
    synth::Pattern p;
    p.bpm = bpm;
    p.seconds = seconds;
    p.offbeatHats = style == 1;
    p.clicks = style == 2;
    if (const char* g = std::getenv ("BEAT_GAIN"))
        p.beatGain = std::atof (g);

    Source src;
    src.frames = static_cast<int64_t> (seconds * rate);
    if (seconds > 120.0)
    {
        const int bar = static_cast<int> (std::lround (4.0 * 60.0 / bpm * rate / 4.0)) * 4;
        p.bpm = 4.0 * 60.0 * rate / bar;
        p.firstBeat = 0.0;
        p.seconds = 3.0 * bar / rate + 0.5;
        const auto three = synth::drums (rate, p);
        src.tile.rate = rate;
        src.tile.left.assign (three.left.begin() + bar, three.left.begin() + 2 * bar);
        src.tile.right.assign (three.right.begin() + bar, three.right.begin() + 2 * bar);
        src.tiled = true;
        p.seconds = seconds;
    }
    else
        src.tile = synth::drums (rate, p);

    const auto start = std::chrono::steady_clock::now();
    RoundTowardZero mode;
    Analyzer a;
    const int total = static_cast<int> (src.frames);
    a.setup (rate, total, 32, varied, true, true, true);
    std::vector<float> l, r;
    for (int pass = 0; pass < 2; ++pass)
        for (int64_t done = 0; done < src.frames; done += 4096)
        {
            const int n = static_cast<int> (std::min<int64_t> (4096, src.frames - done));
            src.copy (done, n, l, r);
            if (pass == 0)
                a.feedPrePass (l.data(), r.data(), n);
            else
                a.feedMainPass (l.data(), r.data(), n);
        }
    const double secs = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    const double period = 60.0 / p.bpm;
    const double first = p.leadIn + p.firstBeat;
    const auto expectedCount = static_cast<long> (std::floor ((seconds - 0.01 - first) / period)) + 1;
    double worst = 0.0;
    int oneWrong = 0;
    for (const auto& b : a.beatList())
    {
        const double t = static_cast<double> (b.position) / rate;
        const long k = std::max (0L, std::min (expectedCount - 1, std::lround ((t - first) / period)));
        const double err = t - (first + k * period);
        worst = std::max (worst, std::fabs (err));
        if ((b.tag == 1) != (k % 4 == 0))
            ++oneWrong;
        if (verbose)
            std::printf ("beat %d at %.4f expected %.4f err %+.4f ms\n", b.tag, t, first + k * period, err * 1000.0);
    }
    std::fprintf (stderr, "bpm %.3f %s %d Hz %.0f s: tempo %.4f, %zu beats (expected %ld), worst %.2f ms, "
                          "wrong downbeats %d, key %d, %d loud, %d dots, %d zoom, %.2f s\n",
                  p.bpm, varied ? "varied" : "const", rate, seconds, a.tempo(), a.beatList().size(), expectedCount,
                  worst * 1000.0, oneWrong, a.mainKey(), a.loudMaker().loudReady(), a.loudMaker().dotsReady(),
                  a.zoomMaker().count(), secs);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 5)
    {
        run (std::atof (argv[1]), std::atof (argv[2]), std::atoi (argv[3]), std::atoi (argv[4]) != 0, argc > 6,
             argc > 5 ? std::atoi (argv[5]) : 0);
        return 0;
    }
    for (double bpm : { 70.0, 98.5, 120.0, 128.0, 140.0, 174.3, 180.0 })
        for (bool varied : { false, true })
            for (int style : { 0, 1, 2 })
                run (bpm, 24.0, 44100, varied, false, style);
    run (128.0, 4 * 3600.0, 44100, false, false);
    run (128.0, 4 * 3600.0, 48000, true, false);
    return 0;
}
