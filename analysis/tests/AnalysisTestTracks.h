#pragma once
#include "analysis/engine/AnalyzeTypes.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/*  Helpers of the analysis-thread and front-end tests: generated tracks (WAV written here, MP3
    through lame), the settings the front end reads, and a listener that records every report.  */
namespace analysistest
{
/** A 16-bit stereo WAV of a kick drum on every beat at bpm, with a quieter tone between the
    beats, written to path. */
void writeKickWav (const std::string& path, int rate, double seconds, double bpm = 120.0);

/** A one-minute WAV made once per test binary, for analyses that must still run when the
    test acts on them (they are stopped long before they end). */
const std::string& longTrack();

/** Encodes wav to mp3 with lame at 192 kbit/s; false (with a test failure) when that fails. */
bool encodeMp3 (const std::string& wav, const std::string& mp3, int rate = 0);

std::vector<uint8_t> readBytes (const std::string& path);
void writeBytes (const std::string& path, const std::vector<uint8_t>& bytes);

/** Points the analysis root at folder and sets the thread mode for this test binary. */
void useAnalysisRoot (const std::string& folder, int processMode = 0);

/** Every report of the front end, with waits for the completions. */
class RecordingListener : public analyzer::CAnalyzerCB
{
public:
    struct Completion
    {
        int32_t trackId = 0;
        juce::String analysisPath;
        int code = 0;
        analyzer::AnalyzeResultInfo result;
        juce::String keyName;
    };

    int onAnalyzeProgress (int32_t trackId, int percent) override;
    int onAnalyzeWaveform (int32_t trackId, const analyzer::LoudHeightEntry* heights, int count) override;
    int onAnalyzeComplete (int32_t trackId, const juce::String& analysisPath, int code,
                           const analyzer::AnalyzeResultInfo& result, const juce::String& keyName) override;

    /** Waits until count completions arrived; false after timeoutMs. */
    bool waitForCompletions (size_t count, int timeoutMs = 30000);
    /** Waits until the track reported at least percent. */
    bool waitForProgress (int32_t trackId, int percent, int timeoutMs = 30000);

    /** From now on a progress report of trackId at or above percent waits in the listener
        (on its analysis thread) until release(): the analysis is held mid-way, so a stop or
        cancel issued meanwhile cannot race with its end. */
    void holdAt (int32_t trackId, int percent);
    /** Waits until count analysis threads are held. */
    bool waitUntilHeld (size_t count, int timeoutMs = 30000);
    /** Lets every held report return, now and from then on. */
    void release();
    /** release() on another thread after delayMs, for a call that waits for the held threads. */
    std::thread releaseAfter (int delayMs);

    std::vector<Completion> completions();
    std::vector<int> progressOf (int32_t trackId);
    std::vector<int> waveformCounts();
    /** The heights of the last waveform report. */
    std::vector<analyzer::LoudHeightEntry> lastWaveform();

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Completion> done;
    std::vector<std::pair<int32_t, int>> progress;
    std::vector<int> waveforms;
    std::vector<analyzer::LoudHeightEntry> lastHeights;
    std::vector<std::pair<int32_t, int>> holds;
    size_t held = 0;
    bool released = false;
};
}
