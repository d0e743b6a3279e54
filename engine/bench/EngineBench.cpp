// tv_engine_bench: decode speed of the file readers against the decoder libraries they use
// (libmpg123, FAAD2) called directly and ffmpeg, and sample-rate conversion speed and quality against libsamplerate. Run by hand:
//   tv_engine_bench [seconds of test signal, default 60]
// Needs sox, lame and ffmpeg on the search path to make its signals.
#include <juce_core/juce_core.h>
#include <mpg123.h>
#include <neaacdec.h>
#include <samplerate.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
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

bool run (const juce::StringArray& args, juce::String* output = nullptr)
{
    juce::ChildProcess p;
    if (! p.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    const auto text = p.readAllProcessOutput();
    if (output != nullptr)
        *output = text;
    return p.waitForProcessToFinish (600000) && p.getExitCode() == 0;
}

/** ffmpeg's own decode time ("-benchmark" rtime), so its start-up does not count; best of 3. */
double ffmpegSeconds (const juce::String& path)
{
    double best = 1e30;
    for (int i = 0; i < 3; ++i)
    {
        juce::String out;
        if (! run ({ "ffmpeg", "-hide_banner", "-nostats", "-benchmark", "-i", path, "-f", "null", "-" }, &out))
            return -1;
        const auto at = out.lastIndexOf ("rtime=");
        if (at < 0)
            return -1;
        best = std::min (best, out.substring (at + 6).getDoubleValue());
    }
    return best;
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

/** An ADTS stream decoded by FAAD2 called directly (the library the AAC readers use), to 16-bit
    stereo as the readers ask for it; the file is read whole first, as part of the work. */
void decodeWithFaad (const juce::String& path)
{
    using OpenFn = NeAACDecHandle (*)();
    using GetConfFn = NeAACDecConfigurationPtr (*) (NeAACDecHandle);
    using SetConfFn = unsigned char (*) (NeAACDecHandle, NeAACDecConfigurationPtr);
    using InitFn = long (*) (NeAACDecHandle, unsigned char*, unsigned long, unsigned long*, unsigned char*);
    using DecodeFn = void* (*) (NeAACDecHandle, NeAACDecFrameInfo*, unsigned char*, unsigned long);
    using CloseFn = void (*) (NeAACDecHandle);
    auto& faad = common::FaadDynamicLibraryHandle::instance();
    auto fOpen = (OpenFn) faad.entry ("NeAACDecOpen");
    auto fGetConf = (GetConfFn) faad.entry ("NeAACDecGetCurrentConfiguration");
    auto fSetConf = (SetConfFn) faad.entry ("NeAACDecSetConfiguration");
    auto fInit = (InitFn) faad.entry ("NeAACDecInit");
    auto fDecode = (DecodeFn) faad.entry ("NeAACDecDecode");
    auto fClose = (CloseFn) faad.entry ("NeAACDecClose");
    if (! fOpen || ! fGetConf || ! fSetConf || ! fInit || ! fDecode || ! fClose)
        return;
    juce::MemoryBlock data;
    if (! juce::File (path).loadFileAsData (data) || data.getSize() == 0)
        return;
    auto* bytes = static_cast<unsigned char*> (data.getData());
    const unsigned long size = (unsigned long) data.getSize();
    NeAACDecHandle h = fOpen();
    if (h == nullptr)
        return;
    NeAACDecConfigurationPtr conf = fGetConf (h);
    conf->outputFormat = FAAD_FMT_16BIT;
    conf->downMatrix = 1;
    fSetConf (h, conf);
    unsigned long rate = 0;
    unsigned char channels = 0;
    const long skipped = fInit (h, bytes, size, &rate, &channels);
    if (skipped >= 0)
    {
        unsigned long at = (unsigned long) skipped;
        NeAACDecFrameInfo info {};
        while (at < size)
        {
            fDecode (h, &info, bytes + at, size - at);
            if (info.error != 0 || info.bytesconsumed == 0)
                break;
            at += info.bytesconsumed;
        }
    }
    fClose (h);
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

/** A converter of interleaved stereo floats at in Hz to out Hz, output aligned with time 0. */
using Converter = std::function<std::vector<float> (const std::vector<float>& stereo, int in, int out)>;

/** Runs our converter over input as the engine does, in blocks of 1024 output frames, each asked
    for with getInputFrameCount; the frames made, at most output.size(). */
size_t runOurs (dsp::SamplingFunctionSRC& src, const std::vector<EngineFrame>& input, std::vector<EngineFrame>& output)
{
    size_t used = 0, done = 0;
    while (done < output.size())
    {
        const unsigned n = (unsigned) std::min<size_t> (1024, output.size() - done);
        const unsigned need = src.getInputFrameCount (n);
        if (used + need > input.size())
            break;
        src.process (input.data() + used, output.data() + done, n);
        used += need;
        done += n;
    }
    return done;
}

std::vector<EngineFrame> toFrames (const std::vector<float>& stereo)
{
    std::vector<EngineFrame> frames (stereo.size() / 2);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = EngineFrame { { stereo[2 * i], stereo[2 * i + 1], 0, 0 } };
    return frames;
}

size_t outputFramesFor (size_t inFrames, int in, int out) { return (size_t) ((double) inFrames * out / in) - 64; }

std::vector<float> convertOurs (const std::vector<float>& stereo, int in, int out)
{
    dsp::SamplingFunctionSRC src;
    src.setRates ((unsigned) in, (unsigned) out);
    const auto input = toFrames (stereo);
    std::vector<EngineFrame> output (outputFramesFor (input.size(), in, out));
    const size_t done = runOurs (src, input, output);
    // The converter lags by 14 input frames; drop them so every output lines up with time 0.
    const size_t lag = (size_t) std::lround (14.0 * out / in);
    std::vector<float> y;
    y.reserve (2 * done);
    for (size_t i = lag; i < done; ++i)
    {
        y.push_back (output[i].v[0]);
        y.push_back (output[i].v[1]);
    }
    return y;
}

/** Seconds our converter takes over the stereo signal, best of 2. Only the conversion is timed:
    the signal is put into the engine's frames and the output buffer made beforehand, as the
    engine's own buffers are. */
double oursSeconds (const std::vector<float>& stereo, int in, int out)
{
    const auto input = toFrames (stereo);
    std::vector<EngineFrame> output (outputFramesFor (input.size(), in, out));
    dsp::SamplingFunctionSRC src;
    return secondsOf ([&] {
        src.setRates ((unsigned) in, (unsigned) out);
        runOurs (src, input, output);
    }, 2);
}

Converter libsamplerate (int type)
{
    return [type] (const std::vector<float>& stereo, int in, int out) {
        std::vector<float> y (2 * ((size_t) ((double) stereo.size() / 2 * out / in) + 64));
        SRC_DATA d {};
        d.data_in = stereo.data();
        d.input_frames = (long) stereo.size() / 2;
        d.data_out = y.data();
        d.output_frames = (long) y.size() / 2;
        d.src_ratio = (double) out / in;
        src_simple (&d, type, 2);
        y.resize (2 * (size_t) d.output_frames_gen);
        return y;
    };
}

/** Seconds a converter takes over a stereo signal. */
using Timer = std::function<double (const std::vector<float>& stereo, int in, int out)>;

/** Seconds libsamplerate takes over the stereo signal in its own interleaved form, best of 2;
    the output buffer is made beforehand. */
Timer libsamplerateSeconds (int type)
{
    return [type] (const std::vector<float>& stereo, int in, int out) {
        std::vector<float> y (2 * ((size_t) ((double) stereo.size() / 2 * out / in) + 64));
        return secondsOf ([&] {
            SRC_DATA d {};
            d.data_in = stereo.data();
            d.input_frames = (long) stereo.size() / 2;
            d.data_out = y.data();
            d.output_frames = (long) y.size() / 2;
            d.src_ratio = (double) out / in;
            src_simple (&d, type, 2);
        }, 2);
    };
}

std::vector<float> stereoTone (double f, int rate, double seconds)
{
    std::vector<float> x (2 * (size_t) (rate * seconds));
    for (size_t i = 0; i < x.size() / 2; ++i)
        x[2 * i] = x[2 * i + 1] = 0.5f * (float) std::sin (2 * M_PI * f * (double) i / rate);
    return x;
}

std::vector<float> leftOf (const std::vector<float>& stereo)
{
    std::vector<float> l (stereo.size() / 2);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = stereo[2 * i];
    return l;
}

/** Level of a tone after conversion (dB against its input) and of everything else in the output
    (dB below the tone's input level): aliases, images and noise. */
void toneThrough (const Converter& convert, double f, int in, int out, double& levelDb, double& residualDb)
{
    const auto y = leftOf (convert (stereoTone (f, in, 0.5), in, out));
    double a, r;
    analyseTone (y, (size_t) out / 20, y.size() - (size_t) out / 20, f, out, a, r);
    levelDb = 20 * std::log10 (a / 0.5 + 1e-12);
    residualDb = 20 * std::log10 (r / (0.5 / std::sqrt (2.0)) + 1e-12);
}

void srcReport (const char* name, const Converter& convert, const Timer& timer, int in, int out, double seconds)
{
    // Speed: stereo noise, both converters doing two channels.
    std::vector<float> noise (2 * (size_t) (in * seconds));
    juce::Random rng (1);
    for (auto& v : noise)
        v = rng.nextFloat() - 0.5f;
    const double t = timer (noise, in, out);
    std::printf ("  %-22s %5d -> %5d  %7.0fx", name, in, out, seconds / t);

    // A stepped sweep, a tone every 1/6 octave from 100 Hz: the passband ripple up to 16 kHz,
    // the level at 18 and 20 kHz, and the worst residual (everything but the tone) on the way.
    // Going down in rate, tones between the two Nyquist frequencies cannot be represented:
    // all that comes out of them is aliasing.
    double minDb = 1e9, maxDb = -1e9, worstResidual = -1e9, level, residual;
    for (double f = 100; f <= 16000; f *= std::pow (2.0, 1.0 / 6))
    {
        toneThrough (convert, f, in, out, level, residual);
        minDb = std::min (minDb, level);
        maxDb = std::max (maxDb, level);
        worstResidual = std::max (worstResidual, residual);
    }
    double at18, at20;
    toneThrough (convert, 18000, in, out, at18, residual);
    toneThrough (convert, 20000, in, out, at20, residual);
    std::printf ("  %+6.3f..%+6.3f dB  %+6.2f  %+6.2f dB  %7.1f dB", minDb, maxDb, at18, at20, worstResidual);
    if (in > out)
    {
        double worstAlias = -1e9;
        for (double f = out / 2.0 + 100; f < in / 2.0; f += 100)
        {
            const auto y = leftOf (convert (stereoTone (f, in, 0.5), in, out));
            double e = 0;
            for (size_t i = (size_t) out / 20; i < y.size() - (size_t) out / 20; ++i)
                e += (double) y[i] * y[i];
            const double rms = std::sqrt (e / (double) (y.size() - (size_t) out / 10));
            worstAlias = std::max (worstAlias, 20 * std::log10 (rms / (0.5 / std::sqrt (2.0)) + 1e-12));
        }
        std::printf ("  %7.1f dB", worstAlias);
    }
    std::printf ("\n");
}
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (5.0, std::atof (argv[1])) : 60.0;
    common::acquireDecoderLibraries();
    // The signals go to a private folder (mode 0700), removed at the end.
    std::string base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tvbench.XXXXXX")
                           .getFullPathName().toStdString();
    if (::mkdtemp (base.data()) == nullptr)
    {
        std::printf ("cannot make a temporary folder\n");
        return 1;
    }
    const juce::File dir (base);
    const auto wav = dir.getChildFile ("signal.wav").getFullPathName();
    const auto cbr = dir.getChildFile ("cbr.mp3").getFullPathName();
    const auto vbr = dir.getChildFile ("vbr.mp3").getFullPathName();
    const auto aac = dir.getChildFile ("signal.aac").getFullPathName();
    const auto m4a = dir.getChildFile ("signal.m4a").getFullPathName();
    const auto m4aFrames = dir.getChildFile ("m4a-frames.aac").getFullPathName();
    const bool made = run ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", juce::String (seconds), "pinknoise",
                             "sine", "440", "vol", "0.4" })
                   && run ({ "lame", "--quiet", "-b", "192", wav, cbr }) && run ({ "lame", "--quiet", "-V", "2", wav, vbr })
                   && run ({ "ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "192k", "-f", "adts", aac })
                   && run ({ "ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "192k", m4a })
                   // The M4A file's own AAC frames in ADTS form, for FAAD2, which reads no MP4 container.
                   && run ({ "ffmpeg", "-v", "error", "-y", "-i", m4a, "-c:a", "copy", "-f", "adts", m4aFrames });
    if (! made)
    {
        std::printf ("cannot make the test signals (sox, lame, ffmpeg needed)\n");
        dir.deleteRecursively();
        return 1;
    }
    std::printf ("Decode speed, %.0f s of 44100 Hz stereo (multiples of real time, best of 3):\n", seconds);
    struct Row
    {
        const char* name;
        juce::String path;
        juce::String adts; ///< the same AAC frames as an ADTS stream, for FAAD2
    };
    std::printf ("  %-14s  %18s  %22s  %14s\n", "file", "reader (level)", "libmpg123/FAAD2 direct", "ffmpeg -f null");
    for (const auto& r : { Row { "WAV 16-bit", wav, {} }, Row { "MP3 CBR 192k", cbr, {} }, Row { "MP3 VBR V2", vbr, {} },
                           Row { "AAC ADTS 192k", aac, aac }, Row { "AAC M4A 192k", m4a, m4aFrames } })
    {
        const double ours = secondsOf ([&] { decodeWithReader (r.path); });
        const double ff = ffmpegSeconds (r.path);
        std::printf ("  %-14s  %9.0fx (%.3f)", r.name, seconds / ours, lastReaderRms);
        if (r.path.endsWith (".mp3"))
            std::printf ("  %21.0fx", seconds / secondsOf ([&] { decodeWithMpg123 (r.path); }));
        else if (r.adts.isNotEmpty())
            std::printf ("  %21.0fx", seconds / secondsOf ([&] { decodeWithFaad (r.adts); }));
        else
            std::printf ("  %22s", "-");
        if (ff > 0)
            std::printf ("  %13.0fx\n", seconds / ff);
        else
            std::printf ("  %14s\n", "?");
    }
    std::printf ("\nThe reader figures include opening (the frame-map scan and the page-buffered stream);\n"
                 "the direct figures include reading the file (FAAD2 gets the M4A file's frames as ADTS);\n"
                 "ffmpeg's are its own decode time without its start-up.\n");
    std::printf ("\nSample-rate conversion: only the conversion is timed, each converter on its own buffers\n"
                 "made beforehand (ours in the engine's frames, blocks of 1024 output frames).\n");
    std::printf ("\nSample-rate conversion, stereo float (speed in multiples of real time on %.0f s of noise;\n"
                 "a stepped sweep of tones at 1/6 octave from 100 Hz):\n", seconds);
    std::printf ("  %-22s %14s  %8s  %21s  %6s  %6s  %10s  %10s\n", "converter", "rates", "speed", "ripple 100 Hz-16 kHz",
                 "18 kHz", "20 kHz", "residual", "alias");
    for (auto [in, out] : { std::pair<int, int> { 44100, 48000 }, { 48000, 44100 } })
    {
        srcReport ("SamplingFunctionSRC", convertOurs, oursSeconds, in, out, seconds);
        srcReport ("libsamplerate FASTEST", libsamplerate (SRC_SINC_FASTEST), libsamplerateSeconds (SRC_SINC_FASTEST), in,
                   out, seconds);
        srcReport ("libsamplerate BEST", libsamplerate (SRC_SINC_BEST_QUALITY), libsamplerateSeconds (SRC_SINC_BEST_QUALITY),
                   in, out, seconds);
    }
    dir.deleteRecursively();
    return 0;
}
