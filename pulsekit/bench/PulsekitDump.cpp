// Writes every result of Pulsekit's analysis, and the internal values that lead to them, for a
// fixed set of generated tracks, run by hand (never by the tests):
//
//   pulsekit_dump [--two-lane] <file>
//
// Two builds whose dumps are byte for byte the same compute the same analysis. A change meant
// only to make the library faster is checked by dumping before and after it and comparing the
// files (cmp). The results are written out in full (tempo, every beat, the loud and dots entries
// with their colour classes, the key); long or internal arrays (zoom entries, the sensor's band
// signals, the loud maker's band frames, the onset and treble envelopes, the key detector's
// energy matrix and chroma, the raw beat list) are written as 64-bit FNV-1a hashes of their bytes,
// so that a difference in the last bit of any value shows. --two-lane switches the four-lane
// kernels off, so that the code every x86-64 processor runs is checked too: its dump must be
// the same as well.
//
// The tracks: the bench's six two-minute tracks (whole analysis in constant and varied tempo,
// tempo only), white noise at 48 kHz of an odd length fed in odd blocks, a track shorter than one
// key window, samples beyond the 16-bit range (with infinities and NaNs), and previews without
// beat analysis (the loud maker filters its own bands).
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pulsekit/Analyzer.h"
#include "pulsekit/Pulsekit.h"
#include "pulsekit/Wide.h"
#include "pulsekit/testing/BenchTracks.h"
#include "pulsekit/testing/Synth.h"

namespace
{
struct Hash
{
    uint64_t h = 1469598103934665603ull;

    void bytes (const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*> (p);
        for (size_t i = 0; i < n; ++i)
        {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    template <typename T>
    void values (const T* p, size_t n) { bytes (p, n * sizeof (T)); }
    template <typename T>
    void value (const T& v) { bytes (&v, sizeof (T)); }
};

struct Options
{
    bool varied = false;
    int beat = 32;
    bool wave = true, zoom = true, key = true;
    int block = 0;   // frames per call; 0: the handle's block length (one block per call)
};

struct Output
{
    std::FILE* f;

    void line (const char* format, ...) __attribute__ ((format (printf, 2, 3)))
    {
        va_list args;
        va_start (args, format);
        std::vfprintf (f, format, args);
        va_end (args);
        std::fputc ('\n', f);
    }
};

BA_Handle create (int rate, const Options& o, int frames)
{
    const int w = o.wave ? 1 : 0, z = o.zoom ? 1 : 0, k = o.key ? 1 : 0;
    if (rate == 44100)
        return o.varied ? BA_CreateVaried44k (frames, o.beat, w, z, k) : BA_CreateConst44k (frames, o.beat, w, z, k);
    return o.varied ? BA_CreateVaried48k (frames, o.beat, w, z, k) : BA_CreateConst48k (frames, o.beat, w, z, k);
}

void run (Output& out, const std::string& name, const synth::Track& t, const Options& o)
{
    out.line ("== %s: %d Hz, %d frames, %s, beat %d, wave %d, zoom %d, key %d, block %d", name.c_str(), t.rate, t.frames(),
              o.varied ? "varied" : "constant", o.beat, o.wave, o.zoom, o.key, o.block);
    const int frames = t.frames();
    BA_Handle h = create (t.rate, o, frames);
    auto* a = static_cast<Analyzer*> (h);
    const int block = o.block > 0 ? o.block : a->blockLength();
    // With one block per call, the sensor's bands and the loud maker's frames after each call are
    // those of that block.
    const bool perBlock = o.block == 0;

    for (int at = 0; o.key && at < frames; at += block)
        BA_SetSamplePre (h, t.left.data() + at, t.right.data() + at, std::min (block, frames - at));

    Hash bands[peakss::BeatSensor::CHANNELS], loudFrames[4];
    std::vector<BA_LoudEntry> loud (400);
    std::vector<BA_DotsEntry> dots (100);
    int loudSeen = 0, dotsSeen = 0;
    for (int at = 0; at < frames; at += block)
    {
        const int n = std::min (block, frames - at);
        BA_SetSample (h, t.left.data() + at, t.right.data() + at, n);
        if (perBlock)
        {
            if (a->beatOn())
                for (int ch = 0; ch < peakss::BeatSensor::CHANNELS; ++ch)
                    bands[ch].values (a->beatSensor().band (ch), static_cast<size_t> (n));
            if (o.wave)
                for (int b = 0; b < 4; ++b)
                    loudFrames[b].values (a->loudMaker().scaledFrame (b), static_cast<size_t> (n));
        }
        loudSeen = BA_GetLoudWave (h, loud.data(), loudSeen);
        dotsSeen = BA_GetDotsWave (h, dots.data(), dotsSeen);
    }

    out.line ("analysed %d, bpm %d, key %d", BA_Analyzed (h), BA_GetBpm (h), BA_GetMainKey (h));
    std::vector<BA_BeatEntry> beats (static_cast<size_t> (BA_GetBeatNum (h)));
    BA_GetBeatList (h, beats.data());
    out.line ("beats %zu", beats.size());
    for (const auto& b : beats)
        out.line ("beat %d %d %d", b.position, b.beatNumber, b.tempo);
    const int loudCount = BA_GetLoudWave (h, loud.data(), loudSeen);
    out.line ("loud %d", loudCount);
    for (int i = 0; i < loudCount; ++i)
        out.line ("loud %d %a %d", i, static_cast<double> (loud[static_cast<size_t> (i)].level), loud[static_cast<size_t> (i)].colour);
    const int dotsCount = BA_GetDotsWave (h, dots.data(), dotsSeen);
    out.line ("dots %d", dotsCount);
    for (int i = 0; i < dotsCount; ++i)
        out.line ("dots %d %a %d", i, static_cast<double> (dots[static_cast<size_t> (i)].level), dots[static_cast<size_t> (i)].second);
    std::vector<BA_ZoomEntry> zoom (static_cast<size_t> (BA_GetZoomWave (h, nullptr)));
    BA_GetZoomWave (h, zoom.data());
    Hash zh;
    zh.values (zoom.data(), zoom.size());
    out.line ("zoom %zu %016" PRIx64, zoom.size(), zh.h);

    // Internal values.
    const auto& key = a->keyMaker();
    out.line ("key windows %d of %d, ranked %d", key.windowsAnalysed(), key.windowCount(), key.ranked() ? 1 : 0);
    std::string chroma, scores;
    char text[64];
    for (int i = 0; i < 12; ++i)
    {
        std::snprintf (text, sizeof text, " %a", key.chromaValues()[i]);
        chroma += text;
    }
    for (int i = 0; i < 24; ++i)
    {
        std::snprintf (text, sizeof text, " %a", key.scores()[i]);
        scores += text;
    }
    out.line ("chroma%s", chroma.c_str());
    out.line ("scores%s", scores.c_str());
    Hash eh;
    eh.values (key.energyMatrix().data(), key.energyMatrix().size());
    out.line ("energy %zu %016" PRIx64, key.energyMatrix().size(), eh.h);

    const auto& env = a->envelopeMaker().envelope();
    Hash envHash;
    envHash.values (env.data(), env.size());
    envHash.values (a->envelopeMaker().peakMarks().data(), a->envelopeMaker().peakMarks().size());
    out.line ("envelope %zu %016" PRIx64, env.size(), envHash.h);
    const auto& treble = a->beatAdjuster().envelope();
    Hash trebleHash;
    trebleHash.values (treble.data(), treble.size());
    out.line ("treble %zu %016" PRIx64, treble.size(), trebleHash.h);

    const auto& raw = a->beatSensor().beats();
    Hash rawHash;
    for (const auto& r : raw)
    {
        rawHash.value (r.position);
        rawHash.value (r.ratio);
        rawHash.value (r.period);
        rawHash.value (r.tag);
        rawHash.value (r.channel);
        rawHash.value (r.flag);
    }
    Hash histogram;
    histogram.values (a->beatSensor().histogram(), 256);
    out.line ("raw beats %zu %016" PRIx64 ", histogram %016" PRIx64, raw.size(), rawHash.h, histogram.h);
    if (perBlock)
    {
        for (int ch = 0; ch < peakss::BeatSensor::CHANNELS; ++ch)
            out.line ("band %d %016" PRIx64, ch, bands[ch].h);
        for (int b = 0; b < 4; ++b)
            out.line ("loud frame %d %016" PRIx64, b, loudFrames[b].h);
    }
    Hash db;
    for (int i = 0; i < 400; ++i)
        for (int b = 0; b < 3; ++b)
            db.value (a->loudMaker().decibels (i, b));
    out.line ("decibels %016" PRIx64 ", segments %d/%d %d/%d %d/%d", db.h, a->loudMaker().segmentsStored (0),
              a->loudMaker().segmentsCompleted (0), a->loudMaker().segmentsStored (1), a->loudMaker().segmentsCompleted (1),
              a->loudMaker().segmentsStored (2), a->loudMaker().segmentsCompleted (2));
    BA_Release (h);
}
} // namespace

int main (int argc, char** argv)
{
    const bool twoLane = argc == 3 && std::strcmp (argv[1], "--two-lane") == 0;
    if (argc != 2 && ! twoLane)
    {
        std::fprintf (stderr, "usage: pulsekit_dump [--two-lane] <file>\n");
        return 2;
    }
    if (twoLane)
        wide::setEnabled (false);
    const char* path = argv[argc - 1];
    std::FILE* f = std::fopen (path, "w");
    if (f == nullptr)
    {
        std::perror (path);
        return 1;
    }
    // The analysers' progress notes go to the standard output, the dump to its file.
    Output out { f };
    int index = 0;
    for (const auto& piece : bench::pieces())
    {
        const auto t = bench::makeTrack (piece, 120.0);
        const std::string name = "bench track " + std::to_string (index++) + " (" + std::to_string (piece.bpm) + " BPM)";
        Options whole;
        run (out, name, t, whole);
        Options varied;
        varied.varied = true;
        run (out, name, t, varied);
        Options tempoOnly;
        tempoOnly.wave = tempoOnly.zoom = tempoOnly.key = false;
        tempoOnly.block = 4096;
        run (out, name, t, tempoOnly);
        if (index == 4)
        {
            Options previews;
            previews.beat = 0;
            previews.key = false;
            run (out, name + " previews only", t, previews);
        }
    }
    {
        Options odd;
        odd.block = 1000;
        run (out, "noise", synth::noise (48000, 48000 * 20 + 77, 20000.0, 7), odd);
        Options oddVaried = odd;
        oddVaried.varied = true;
        oddVaried.block = 333;
        run (out, "noise", synth::noise (48000, 48000 * 20 + 77, 20000.0, 7), oddVaried);
    }
    {
        Options whole;
        run (out, "short noise", synth::noise (44100, 10000, 8000.0, 3), whole);
    }
    {
        // Three times too loud: samples wrap in 16 bits, clean samples stop at 1e7, non-numbers are silence.
        synth::Pattern p;
        p.bpm = 133.0;
        p.seconds = 40.0;
        p.offbeatHats = true;
        auto t = synth::drums (44100, p);
        for (size_t i = 0; i < t.left.size(); ++i)
        {
            t.left[i] *= 3.0f;
            t.right[i] *= -2.5f;
        }
        for (size_t i = 1000; i < t.left.size(); i += 44100)
        {
            t.left[i] = std::numeric_limits<float>::infinity();
            t.right[i] = std::numeric_limits<float>::quiet_NaN();
            t.left[i + 1] = 3.0e8f;
            t.right[i + 1] = -3.0e8f;
        }
        Options whole;
        run (out, "loud drums", t, whole);
    }
    if (std::fclose (f) != 0)
    {
        std::perror (path);
        return 1;
    }
    return 0;
}
