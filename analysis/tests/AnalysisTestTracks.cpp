/*
 * Builds the fixtures for the analysis tests. It generates kick-drum WAVs in memory with JUCE,
 * caches one long track for each process, encodes MP3s by running lame as a child process, reads
 * and writes raw bytes, and writes the two settings the front end reads. RecordingListener guards
 * everything it records with one mutex and wakes waiters through one condition variable. Its hold
 * list parks an analysis thread inside a progress report until release() sets a flag that stays
 * set.
 */
#include "analysis/tests/AnalysisTestTracks.h"

#include "app/core/ApplicationSettings.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>

namespace analysistest
{
// The beat length in samples is rate × 60 / bpm, so 44100 Hz at 120 bpm gives 22050. Each beat
// gets a decaying 60 Hz kick of rate/8 samples (5512 at 44.1 kHz) and, half a beat later, a faint
// 6 kHz tick of rate/50 samples (882). The loop stops at the first beat that starts at or past the
// last frame.
void writeKickWav (const std::string& path, int rate, double seconds, double bpm)
{
    const int frames = (int) (rate * seconds);
    juce::AudioBuffer<float> buffer (2, frames);
    buffer.clear();
    const double beat = rate * 60.0 / bpm;
    for (int n = 0;; ++n)
    {
        // Rounding each beat start from n × beat, instead of adding a rounded length each time,
        // keeps rounding error from building up over a long track.
        const int start = (int) std::lround (n * beat);
        if (start >= frames)
            break;
        // The `start + i < frames` bound cuts the last kick short at the end of the buffer.
        // addSample adds into the buffer, so overlapping sounds sum.
        for (int i = 0; i < rate / 8 && start + i < frames; ++i)
        {
            const double t = (double) i / rate;
            const float v = (float) (0.6 * std::exp (-t * 30.0) * std::sin (2.0 * M_PI * 60.0 * t));
            buffer.addSample (0, start + i, v);
            buffer.addSample (1, start + i, v);
        }
        // A short hat on the off-beat keeps the onsets clear of the kick's tail.
        const int off = (int) std::lround ((n + 0.5) * beat);
        for (int i = 0; i < rate / 50 && off + i < frames; ++i)
        {
            const double t = (double) i / rate;
            const float v = (float) (0.1 * std::exp (-t * 200.0) * std::sin (2.0 * M_PI * 6000.0 * t));
            buffer.addSample (0, off + i, v);
            buffer.addSample (1, off + i, v);
        }
    }
    juce::File file (path);
    // JUCE's FileOutputStream appends to a file that already exists, so the old file is deleted
    // first to make the new WAV replace it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), (double) rate, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr) << path;
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

const std::string& longTrack()
{
    // Both statics are set up on the first call only, and C++ makes that setup thread-safe. The
    // folder lives until the process exits, so every later caller gets the same 60 s, 120 bpm
    // file.
    static tvtest::TempFolder folder;
    static const std::string path = [&]
    {
        const auto p = folder.file ("long.wav");
        writeKickWav (p, 44100, 60.0);
        return p;
    }();
    return path;
}

bool encodeMp3 (const std::string& wav, const std::string& mp3, int rate)
{
    // lame is called with a constant 128 kbit/s. `--resample` takes kHz, so a rate of 22050 is
    // passed as "22.05". With rate 0 the input rate is kept.
    juce::StringArray args { "lame", "--quiet", "-b", "128" };
    if (rate > 0)
        args.addArray ({ "--resample", juce::String (rate / 1000.0) });
    args.addArray ({ wav.c_str(), mp3.c_str() });
    juce::ChildProcess lame;
    // start() fails when the program cannot be launched, and this is reported as a test failure
    // rather than a crash.
    if (! lame.start (args))
    {
        ADD_FAILURE() << "lame is missing (tools/setup.sh installs it)";
        return false;
    }
    // The child's output is read to its end. Only then is the result checked: the process must
    // finish within 20 s, exit with code 0 and leave the MP3 behind.
    lame.readAllProcessOutput();
    const bool ok = lame.waitForProcessToFinish (20000) && lame.getExitCode() == 0 && juce::File (mp3).existsAsFile();
    if (! ok)
        ADD_FAILURE() << "lame failed on " << wav;
    return ok;
}

std::vector<uint8_t> readBytes (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    // If the file cannot be opened, the stream buffer is at end straight away and the result is an
    // empty vector.
    return std::vector<uint8_t> (std::istreambuf_iterator<char> (in), {});
}

void writeBytes (const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write ((const char*) bytes.data(), (std::streamsize) bytes.size());
}

void useAnalysisRoot (const std::string& folder, int processMode)
{
    auto* settings = ApplicationSettings::getInstance();
    // These are the keys the front end reads for the analysis root and the thread mode. Calling
    // this again inside a test replaces both values.
    settings->setStringValue ("vantormDirectory", folder);
    settings->setIntValue ("trackAnalysisProcessMode", processMode);
}

int RecordingListener::onAnalyzeProgress (int32_t trackId, int percent)
{
    std::unique_lock<std::mutex> l (mutex);
    // Every report is kept, including ones that end up held, so progressOf sees the percent that
    // triggered a hold.
    progress.emplace_back (trackId, percent);
    bool hold = false;
    for (auto& h : holds)
        if (h.first == trackId && percent >= h.second)
        {
            hold = true;
            // 1000 is above any percent, so this entry never matches again. A track's second run,
            // or a later report, passes straight through.
            h.second = 1000;  // once per analysis
        }
    // After release() has been called, reports that would match still return at once. held counts
    // only the threads that actually parked.
    if (hold && ! released)
    {
        ++held;
        changed.notify_all();
        // The wait gives up the mutex, so the test thread can call completions, waitUntilHeld or
        // release meanwhile.
        changed.wait (l, [&] { return released; });
    }
    l.unlock();
    // Waiters are woken after every report, which waitForProgress depends on.
    changed.notify_all();
    return 0;
}

void RecordingListener::holdAt (int32_t trackId, int percent)
{
    const std::lock_guard<std::mutex> g (mutex);
    holds.emplace_back (trackId, percent);
}

bool RecordingListener::waitUntilHeld (size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> l (mutex);
    // wait_for with a predicate returns true as soon as the count is reached, including when it
    // was reached before the call, and returns false on timeout.
    return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return held >= count; });
}

void RecordingListener::release()
{
    {
        const std::lock_guard<std::mutex> g (mutex);
        released = true;
    }
    // notify_all is called outside the lock, so the woken held threads do not wake up only to
    // block on the mutex again.
    changed.notify_all();
}

std::thread RecordingListener::releaseAfter (int delayMs)
{
    // The caller must join the returned thread before it is destroyed, because destroying a
    // joinable std::thread calls std::terminate.
    return std::thread ([this, delayMs]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        release();
    });
}

int RecordingListener::onAnalyzeWaveform (int32_t, const analyzer::LoudHeightEntry* heights, int count)
{
    const std::lock_guard<std::mutex> g (mutex);
    waveforms.push_back (count);
    lastHeights.assign (heights, heights + 400);
    return 0;
}

int RecordingListener::onAnalyzeComplete (int32_t trackId, const juce::String& analysisPath, int code,
                                          const analyzer::AnalyzeResultInfo& result, const juce::String& keyName)
{
    {
        const std::lock_guard<std::mutex> g (mutex);
        done.push_back ({ trackId, analysisPath, code, result, keyName });
    }
    changed.notify_all();
    return 0;
}

bool RecordingListener::waitForCompletions (size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> l (mutex);
    // Earlier completions count too, so waiting for n after n have arrived returns at once.
    return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return done.size() >= count; });
}

bool RecordingListener::waitForProgress (int32_t trackId, int percent, int timeoutMs)
{
    std::unique_lock<std::mutex> l (mutex);
    return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), [&]
    {
        // The whole progress history is searched, so a report that came before this call satisfies
        // the wait.
        for (const auto& p : progress)
            if (p.first == trackId && p.second >= percent)
                return true;
        return false;
    });
}

std::vector<RecordingListener::Completion> RecordingListener::completions()
{
    const std::lock_guard<std::mutex> g (mutex);
    // Copies are returned under the lock, so callers can walk them while analysis threads keep
    // appending.
    return done;
}

std::vector<int> RecordingListener::progressOf (int32_t trackId)
{
    const std::lock_guard<std::mutex> g (mutex);
    std::vector<int> out;
    for (const auto& p : progress)
        if (p.first == trackId)
            out.push_back (p.second);
    return out;
}

std::vector<int> RecordingListener::waveformCounts()
{
    const std::lock_guard<std::mutex> g (mutex);
    return waveforms;
}
}

namespace analysistest
{
std::vector<analyzer::LoudHeightEntry> RecordingListener::lastWaveform()
{
    const std::lock_guard<std::mutex> g (mutex);
    return lastHeights;
}
}
