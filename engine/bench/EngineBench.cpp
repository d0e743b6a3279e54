// tv_engine_bench: decode speed of the file readers against the MP3 library used directly and
// ffmpeg, and sample-rate conversion speed and quality against libsamplerate. Run by hand:
//   tv_engine_bench [seconds of test signal, default 60]
// Needs sox, lame and ffmpeg on the search path to make its signals.
#include <juce_core/juce_core.h>
#include <mpg123.h>
#include <samplerate.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>
#include "engine/dsp/SamplingFunctionSRC.h"
#include "engine/reader/DynamicLibraryHandle.h"
#include "engine/reader/SharedFileReader.h"
#include "platform/SharedLibrary.h"

namespace
{
double secondsOf (const std::function<void()>& work, int repeats = 3)
{
    double best = 1e30;
    for (int i = 0; i < repeats; ++i)
    {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

bool run (const juce::StringArray& args)
{
    juce::ChildProcess p;
    if (! p.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    p.readAllProcessOutput();
    return p.waitForProcessToFinish (600000) && p.getExitCode() == 0;
}

double lastReaderRms = 0;

void decodeWithReader (const juce::String& path)
{
    common::SharedFileReader f;
    if (! f.open (path, 0, nullptr, 0))
    {
        std::printf ("  cannot open %s\n", path.toRawUTF8());
        return;
    }
    std::vector<EngineFrame> buf (10240);
    const uint32_t total = f.getReader()->getTotalFrames();
    double e = 0;
    for (uint32_t at = 0; at < total; at += 10240)
    {
        f.getReader()->read (at, buf.data(), 10240);
        e += (double) buf[77].v[0] * buf[77].v[0]; // a sample per block keeps the work observable
    }
    lastReaderRms = std::sqrt (e / std::max (1u, total / 10240));
}

void decodeWithMpg123 (const juce::String& path)
{
    static void* lib = platform::loadLibraryByPath ("libmpg123.so.0");
    using NewFn = mpg123_handle* (*) (const char*, int*);
    using OpenFn = int (*) (mpg123_handle*, const char*);
    using ReadFn = int (*) (mpg123_handle*, void*, size_t, size_t*);
    using DelFn = void (*) (mpg123_handle*);
    auto mNew = (NewFn) platform::getLibraryEntry (lib, "mpg123_new");
    auto mOpen = (OpenFn) platform::getLibraryEntry (lib, "mpg123_open");
    auto mRead = (ReadFn) platform::getLibraryEntry (lib, "mpg123_read");
    auto mDel = (DelFn) platform::getLibraryEntry (lib, "mpg123_delete");
    if (! mNew || ! mOpen || ! mRead || ! mDel)
        return;
    int err = 0;
    auto* h = mNew (nullptr, &err);
    if (h == nullptr || mOpen (h, path.toRawUTF8()) != 0)
        return;
    std::vector<unsigned char> out (65536);
    for (;;)
    {
        size_t done = 0;
        const int ret = mRead (h, out.data(), out.size(), &done);
        if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT)
            break;
    }
    mDel (h);
}

/** Least-squares fit of a tone at f: its amplitude and the RMS of everything else. */
void analyseTone (const std::vector<float>& x, size_t from, size_t to, double f, double rate, double& amplitude, double& residual)
{
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (size_t i = from; i < to; ++i)
    {
        const double s = std::sin (2 * M_PI * f * i / rate), c = std::cos (2 * M_PI * f * i / rate);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    amplitude = std::sqrt (a * a + b * b);
    double e = 0;
    for (size_t i = from; i < to; ++i)
    {
        const double r = x[i] - a * std::sin (2 * M_PI * f * i / rate) - b * std::cos (2 * M_PI * f * i / rate);
        e += r * r;
    }
    residual = std::sqrt (e / (double) (to - from));
}

using Converter = std::function<std::vector<float> (const std::vector<float>& mono, int in, int out)>;

std::vector<float> convertOurs (const std::vector<float>& mono, int in, int out)
{
    dsp::SamplingFunctionSRC src;
    src.setRates ((unsigned) in, (unsigned) out);
    const size_t outFrames = (size_t) ((double) mono.size() * out / in) - 64;
    std::vector<EngineFrame> input (mono.size());
    for (size_t i = 0; i < mono.size(); ++i)
        input[i] = EngineFrame { { mono[i], mono[i], 0, 0 } };
    std::vector<EngineFrame> output (outFrames);
    size_t used = 0;
    for (size_t done = 0; done < outFrames;)
    {
        const unsigned n = (unsigned) std::min<size_t> (1024, outFrames - done);
        const unsigned need = src.getInputFrameCount (n);
        if (used + need > input.size())
            break;
        src.process (input.data() + used, output.data() + done, n);
        used += need;
        done += n;
    }
    std::vector<float> y (outFrames);
    for (size_t i = 0; i < outFrames; ++i)
        y[i] = output[i].v[0];
    // Our converter lags by 14 input frames; drop them so every output lines up with time 0.
    const size_t lag = (size_t) std::lround (14.0 * out / in);
    y.erase (y.begin(), y.begin() + (long) lag);
    return y;
}

Converter libsamplerate (int type)
{
    return [type] (const std::vector<float>& mono, int in, int out) {
        std::vector<float> y ((size_t) ((double) mono.size() * out / in) + 64);
        SRC_DATA d {};
        d.data_in = mono.data();
        d.input_frames = (long) mono.size();
        d.data_out = y.data();
        d.output_frames = (long) y.size();
        d.src_ratio = (double) out / in;
        src_simple (&d, type, 1);
        y.resize ((size_t) d.output_frames_gen);
        return y;
    };
}

void srcReport (const char* name, const Converter& convert, int in, int out, double seconds)
{
    // Speed on a stereo-equivalent long noise signal.
    std::vector<float> noise ((size_t) (in * seconds));
    juce::Random rng (1);
    for (auto& v : noise)
        v = rng.nextFloat() - 0.5f;
    const double t = secondsOf ([&] { convert (noise, in, out); }, 2);
    std::printf ("  %-22s %6d -> %6d  speed %8.0fx real time", name, in, out, seconds / t);

    // Passband ripple over tones up to 0.9 x the lower Nyquist; rejection of tones that
    // cannot be represented at the output (the stepped sweep above the output Nyquist).
    const double lowNyquist = std::min (in, out) / 2.0;
    double minDb = 1e9, maxDb = -1e9, worstAlias = -1e9, worstResidual = -1e9;
    for (double f = 100; f <= 0.9 * lowNyquist; f *= 1.12)
    {
        std::vector<float> x ((size_t) in);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.5f * (float) std::sin (2 * M_PI * f * (double) i / in);
        const auto y = convert (x, in, out);
        double a, r;
        analyseTone (y, (size_t) out / 10, y.size() - (size_t) out / 10, f, out, a, r);
        const double db = 20 * std::log10 (a / 0.5);
        minDb = std::min (minDb, db);
        maxDb = std::max (maxDb, db);
        worstResidual = std::max (worstResidual, 20 * std::log10 (r / 0.5 + 1e-12));
    }
    if (in > out)
        for (double f = out / 2.0 + 200; f < in / 2.0; f += 400)
        {
            std::vector<float> x ((size_t) in);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = 0.5f * (float) std::sin (2 * M_PI * f * (double) i / in);
            const auto y = convert (x, in, out);
            double e = 0;
            for (size_t i = (size_t) out / 10; i < y.size() - (size_t) out / 10; ++i)
                e += (double) y[i] * y[i];
            const double rms = std::sqrt (e / (double) (y.size() - (size_t) out / 5));
            worstAlias = std::max (worstAlias, 20 * std::log10 (rms / (0.5 / std::sqrt (2.0)) + 1e-12));
        }
    std::printf ("  ripple %+.3f..%+.3f dB  worst residual %6.1f dB", minDb, maxDb, worstResidual);
    if (in > out)
        std::printf ("  alias %6.1f dB", worstAlias);
    std::printf ("\n");
}
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (5.0, std::atof (argv[1])) : 60.0;
    common::acquireDecoderLibraries();
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tvbench", "");
    dir.createDirectory();
    const auto wav = dir.getChildFile ("signal.wav").getFullPathName();
    const auto cbr = dir.getChildFile ("cbr.mp3").getFullPathName();
    const auto vbr = dir.getChildFile ("vbr.mp3").getFullPathName();
    const auto aac = dir.getChildFile ("signal.aac").getFullPathName();
    const auto m4a = dir.getChildFile ("signal.m4a").getFullPathName();
    const bool made = run ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", juce::String (seconds), "pinknoise",
                             "sine", "440", "vol", "0.4" })
                   && run ({ "lame", "--quiet", "-b", "192", wav, cbr }) && run ({ "lame", "--quiet", "-V", "2", wav, vbr })
                   && run ({ "ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "192k", "-f", "adts", aac })
                   && run ({ "ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "192k", m4a });
    if (! made)
    {
        std::printf ("cannot make the test signals (sox, lame, ffmpeg needed)\n");
        return 1;
    }
    std::printf ("Decode speed, %.0f s of 44100 Hz stereo (multiples of real time, best of 3):\n", seconds);
    struct Row
    {
        const char* name;
        juce::String path;
    };
    for (const auto& r : { Row { "WAV 16-bit", wav }, Row { "MP3 CBR 192k", cbr }, Row { "MP3 VBR V2", vbr },
                           Row { "AAC ADTS 192k", aac }, Row { "AAC M4A 192k", m4a } })
    {
        const double ours = secondsOf ([&] { decodeWithReader (r.path); });
        const double ff = secondsOf ([&] { run ({ "ffmpeg", "-v", "error", "-i", r.path, "-f", "null", "-" }); });
        std::printf ("  %-14s  reader %7.0fx (level %.3f)", r.name, seconds / ours, lastReaderRms);
        if (r.path.endsWith (".mp3"))
            std::printf ("  libmpg123 direct %7.0fx", seconds / secondsOf ([&] { decodeWithMpg123 (r.path); }));
        else
            std::printf ("  %25s", "");
        std::printf ("  ffmpeg -f null %7.0fx\n", seconds / ff);
    }
    std::printf ("\nSample-rate conversion (mono float signal; speed on noise; tones 100 Hz to 0.9 x the lower Nyquist):\n");
    for (auto [in, out] : { std::pair<int, int> { 44100, 48000 }, { 48000, 44100 } })
    {
        srcReport ("SamplingFunctionSRC", convertOurs, in, out, seconds);
        srcReport ("libsamplerate FASTEST", libsamplerate (SRC_SINC_FASTEST), in, out, seconds);
        srcReport ("libsamplerate BEST", libsamplerate (SRC_SINC_BEST_QUALITY), in, out, seconds);
    }
    dir.deleteRecursively();
    return 0;
}
