// tv_analysis_bench: whole-track analysis through the analysis front end against its two anchors,
// measured in the same run: decoding a track alone (our reader, one thread) and Pulsekit's whole
// analysis of the decoded samples (one thread). Run by hand:
//   tv_analysis_bench [--tracks N] [--minutes M] [--distinct D]
// D tracks are generated (lame MP3 of a 120 BPM pattern) and linked under N names, so every
// track gets its own analysis files. Prints tracks per minute, the effective parallelism
// against the processor count, the share of thread time spent neither decoding nor in
// Pulsekit, and the processor time per track of the anchors and of the front end.
#include "analysis/binding/CBeatAnalyzeLib.h"
#include "analysis/engine/CAnalyzerIF.h"
#include "app/core/ApplicationSettings.h"
#include "engine/reader/DynamicLibraryHandle.h"
#include "engine/reader/PcmReader.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point t) { return std::chrono::duration<double> (Clock::now() - t).count(); }

// Processor time of the whole process (every thread), user and system.
struct CpuTime
{
    double user = 0, system = 0;
    static CpuTime now()
    {
        rusage u {};
        getrusage (RUSAGE_SELF, &u);
        return { (double) u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6, (double) u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6 };
    }
    CpuTime operator- (const CpuTime& o) const { return { user - o.user, system - o.system }; }
    double total() const { return user + system; }
};

bool makeTrack (const juce::File& wav, const juce::File& mp3, double minutes, int variant)
{
    const int rate = 44100;
    const int frames = (int) (rate * 60.0 * minutes);
    juce::AudioBuffer<float> buffer (2, frames);
    buffer.clear();
    const double beat = rate * 60.0 / (118.0 + variant * 2);
    for (int n = 0;; ++n)
    {
        const int start = (int) std::lround (n * beat);
        if (start >= frames)
            break;
        for (int i = 0; i < rate / 8 && start + i < frames; ++i)
        {
            const double t = (double) i / rate;
            const float v = (float) (0.6 * std::exp (-t * 30.0) * std::sin (2.0 * M_PI * 60.0 * t));
            buffer.addSample (0, start + i, v);
            buffer.addSample (1, start + i, v);
        }
        const int off = (int) std::lround ((n + 0.5) * beat);
        for (int i = 0; i < rate / 4 && off + i < frames; ++i)
        {
            const double t = (double) i / rate;
            const float v = (float) (0.15 * std::exp (-t * 8.0) * std::sin (2.0 * M_PI * (220.0 + 20 * (n % 4)) * t));
            buffer.addSample (0, off + i, v);
            buffer.addSample (1, off + i, v * 0.8f);
        }
    }
    {
        wav.deleteFile();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), rate, 2, 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, frames))
            return false;
    }
    juce::ChildProcess lame;
    if (! lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }))
        return false;
    lame.readAllProcessOutput();
    wav.deleteFile();
    return lame.waitForProcessToFinish (600000) && lame.getExitCode() == 0;
}

// Decodes every frame of the file through the reader, as an analysis thread reads it.
double decodeSeconds (const juce::String& path, std::vector<float>& left, std::vector<float>& right)
{
    const auto t = Clock::now();
    common::PcmReader reader (path, 0, 3);
    const uint32_t frames = reader.getTotalFrames();
    left.assign (frames, 0.0f);
    right.assign (frames, 0.0f);
    int16_t l[512], r[512];
    for (uint32_t at = 0; at < frames;)
    {
        const int n = (int) std::min<uint32_t> (512, frames - at);
        for (int round = 0; round < 2000 && ! reader.isDataReady (at); ++round)
            juce::Thread::sleep (1);
        const int got = reader.readInt16 (at, l, r, n);
        if (got <= 0)
            break;
        for (int i = 0; i < got; ++i)
        {
            left[at + (uint32_t) i] = l[i];
            right[at + (uint32_t) i] = r[i];
        }
        at += (uint32_t) got;
    }
    return secondsSince (t);
}

// Pulsekit's whole analysis (key pre-pass, main pass, every result) of decoded samples.
double pulsekitSeconds (const std::vector<float>& left, const std::vector<float>& right)
{
    auto& lib = *analyzer::CBeatAnalyzeLib::getInstance();
    const int frames = (int) left.size();
    const int block = 44100 / 75 * 128;
    const auto t = Clock::now();
    auto* h = lib.BA_CreateConst44k (frames, 32, 1, 1, 1);
    for (int at = 0; at < frames; at += block)
        lib.BA_SetSamplePre (h, left.data() + at, right.data() + at, std::min (block, frames - at));
    for (int at = 0; at < frames; at += block)
        lib.BA_SetSample (h, left.data() + at, right.data() + at, std::min (block, frames - at));
    std::vector<BA_BeatEntry> beats ((size_t) std::max (lib.BA_GetBeatNum (h), 0));
    lib.BA_GetBeatList (h, beats.data());
    std::vector<BA_ZoomEntry> zoom ((size_t) std::max (lib.BA_GetZoomWave (h, nullptr), 0));
    lib.BA_GetZoomWave (h, zoom.data());
    lib.BA_GetMainKey (h);
    lib.BA_Release (h);
    return secondsSince (t);
}

struct Counter : analyzer::CAnalyzerCB
{
    std::mutex mutex;
    std::condition_variable changed;
    int done = 0, failed = 0;
    int onAnalyzeProgress (int32_t, int) override { return 0; }
    int onAnalyzeWaveform (int32_t, const analyzer::LoudHeightEntry*, int) override { return 0; }
    int onAnalyzeComplete (int32_t, const juce::String&, int code, const analyzer::AnalyzeResultInfo&, const juce::String&) override
    {
        {
            const std::lock_guard<std::mutex> g (mutex);
            ++done;
            failed += code != 0 ? 1 : 0;
        }
        changed.notify_all();
        return 0;
    }
};
}

int main (int argc, char** argv)
{
    int tracks = 100, distinct = 4;
    double minutes = 5.0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String a (argv[i]);
        if (a == "--tracks")
            tracks = std::max (1, atoi (argv[i + 1]));
        else if (a == "--minutes")
            minutes = std::max (0.1, atof (argv[i + 1]));
        else if (a == "--distinct")
            distinct = std::max (1, atoi (argv[i + 1]));
    }
    distinct = std::min (distinct, tracks);

    juce::ScopedJuceInitialiser_GUI juce;
    const auto work = juce::File::createTempFile ("analysis-bench");
    work.createDirectory();
    ApplicationSettings::getInstance()->setStringValue ("vantormDirectory", work.getChildFile ("root").getFullPathName());
    ApplicationSettings::getInstance()->setIntValue ("trackAnalysisProcessMode", 1);
    common::acquireDecoderLibraries();

    std::printf ("generating %d distinct %.1f-minute MP3s for %d tracks in %s\n", distinct, minutes, tracks,
                 work.getFullPathName().toRawUTF8());
    std::vector<juce::String> paths;
    for (int i = 0; i < distinct; ++i)
    {
        const auto mp3 = work.getChildFile ("track" + juce::String (i) + ".mp3");
        if (! makeTrack (work.getChildFile ("tmp.wav"), mp3, minutes, i))
        {
            std::fprintf (stderr, "could not make %s (lame missing?)\n", mp3.getFullPathName().toRawUTF8());
            return 1;
        }
        paths.push_back (mp3.getFullPathName());
    }
    for (int i = distinct; i < tracks; ++i)
    {
        const auto link = work.getChildFile ("link" + juce::String (i) + ".mp3").getFullPathName();
        if (::link (paths[(size_t) (i % distinct)].toRawUTF8(), link.toRawUTF8()) != 0)
            return 1;
        paths.push_back (link);
    }

    // Anchors: the mean over the distinct tracks, one thread.
    double decode = 0, pulsekit = 0;
    const auto anchorCpuStart = CpuTime::now();
    for (int i = 0; i < distinct; ++i)
    {
        std::vector<float> l, r;
        decode += decodeSeconds (paths[(size_t) i], l, r);
        pulsekit += pulsekitSeconds (l, r);
    }
    const auto anchorCpu = CpuTime::now() - anchorCpuStart;
    decode /= distinct;
    pulsekit /= distinct;

    auto* front = analyzer::CAnalyzerIF::getInstance();
    const int threads = front->getMaxAnalysisThreads();
    Counter counter;
    const auto frontCpuStart = CpuTime::now();
    const auto started = Clock::now();
    int seen = 0; // completions seen when a start was last refused
    for (int i = 0; i < tracks; ++i)
    {
        for (;;)
        {
            const int rc = front->startAnalysis (i + 1, paths[(size_t) i], "", false, true, false, true, false, &counter);
            if (rc == 0)
                break;
            if (rc != -11)
            {
                std::fprintf (stderr, "start failed: %d\n", rc);
                return 1;
            }
            // Every thread busy. A thread that has just reported its completion still runs for
            // a moment (the front end counts it busy until its body has returned), so after a
            // completion the start is tried again within a millisecond; otherwise the bench
            // waits for the next completion.
            std::unique_lock<std::mutex> l (counter.mutex);
            if (counter.done > seen)
            {
                seen = counter.done;
                counter.changed.wait_for (l, std::chrono::milliseconds (1), [] { return false; });
            }
            else
            {
                counter.changed.wait_for (l, std::chrono::milliseconds (50), [&] { return counter.done > seen; });
            }
        }
    }
    {
        std::unique_lock<std::mutex> l (counter.mutex);
        counter.changed.wait (l, [&] { return counter.done >= tracks; });
    }
    const double wall = secondsSince (started);
    const auto frontCpu = CpuTime::now() - frontCpuStart;
    front->shutdownAnalyses();

    const int cpus = juce::SystemStats::getNumCpus();
    const double work1 = tracks * (decode + pulsekit);       // thread-seconds the anchors account for
    const double parallel = work1 / wall;                     // effective threads busy with them
    const double other = 1.0 - work1 / (wall * std::min (threads, tracks));
    std::printf ("anchor decode alone:        %.3f s per track (%.4f s per minute of audio)\n", decode, decode / minutes);
    std::printf ("anchor Pulsekit, whole:     %.3f s per track (%.4f s per minute of audio)\n", pulsekit, pulsekit / minutes);
    std::printf ("front end, %d threads:      %d tracks in %.2f s = %.1f tracks per minute (%d failed)\n", threads, tracks,
                 wall, tracks * 60.0 / wall, counter.failed);
    std::printf ("effective parallelism:      %.2f of %d processors = %.2f x the core count\n", parallel, cpus, parallel / cpus);
    std::printf ("share of thread time neither decoding nor in Pulsekit: %.1f %%\n", 100.0 * other);
    // Processor time, every thread of the process: less sensitive to other load on the machine
    // than the wall-time figures above (the anchors' includes their reader's threads).
    std::printf ("processor time per track:   anchors %.3f s (%.3f system), front end %.3f s (%.3f system) = %.2f x\n",
                 anchorCpu.total() / distinct, anchorCpu.system / distinct, frontCpu.total() / tracks,
                 frontCpu.system / tracks, (frontCpu.total() / tracks) / (anchorCpu.total() / distinct));
    analyzer::CAnalyzerIF::deleteInstance();
    common::releaseDecoderLibraries();
    work.deleteRecursively();
    return counter.failed == 0 ? 0 : 2;
}
