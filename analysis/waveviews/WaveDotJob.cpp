/*
 * Decodes a whole track through a PcmReader in blocks of BLOCK_FRAMES and feeds each block to the
 * target WaveDot's accumulate. WaveDotWork::run does the decoding and records whether every frame
 * was read and whether the target was filled. WaveDotJob runs that work on its own thread with a
 * progress window. createWaveDotFile runs the work through a runner and saves the dot.
 * loadWaveDataDot builds the dot file first when it is missing, and it always reads the result
 * back from the file.
 */
#include "analysis/waveviews/WaveDotJob.h"

#include "engine/reader/PcmReader.h"
#include "platform/ThreadPriority.h"

#include <algorithm>

namespace djplay
{
WaveDotWork::WaveDotWork (const juce::String& path, WaveDot* t) : audioPath (path), target (t) {}

void WaveDotWork::run (const std::function<bool()>& shouldStop, const std::function<void (double)>& progress)
{
    // Resetting both flags lets a second run start clean; an empty or relative path returns with
    // both left false.
    complete = false;
    filled = false;
    if (audioPath.isEmpty() || ! juce::File::isAbsolutePath (audioPath))
        return;
    common::PcmReader reader (audioPath, 0, 5);
    // A reader that failed to open counts as zero frames, so it takes the same early return as an
    // empty track.
    const uint32_t totalFrames = reader.isOpen() ? reader.getTotalFrames() : 0;
    if (totalFrames == 0)
    {
        reader.close();
        return;
    }

    // Each block widens the dot's points as it arrives, so memory stays at the dot's size
    // whatever length the file claims; the dot counts only when every frame was read.
    const bool filling = target != nullptr && target->prepare ((uint32_t) reader.getSampleRate(), totalFrames, 2) == 0;
    int16_t left[BLOCK_FRAMES], right[BLOCK_FRAMES];
    int64_t position = 0;
    int64_t remaining = totalFrames;
    bool failed = false;
    // A cancel leaves remaining above zero, which later makes complete false.
    while (remaining > 0 && ! (shouldStop && shouldStop()))
    {
        const int n = (int) std::min<int64_t> (remaining, BLOCK_FRAMES);
        reader.requestPosition ((uint32_t) position);
        int waited = 0;
        // Polls every 100 ms, so the 10000 ms limit allows at most 100 polls; a cancel also ends
        // the wait.
        while (! reader.hasAudio() && ! (shouldStop && shouldStop()) && waited < AUDIO_WAIT_LIMIT_MS)
        {
            juce::Thread::sleep (100);
            waited += 100;
        }
        if (! reader.hasAudio())
        {
            failed = true;
            break;
        }
        const int got = reader.readInt16 ((uint32_t) position, left, right, n);
        if (got <= 0)
        {
            failed = true;
            break;
        }
        // Progress is reported before the block is consumed, so a 1024-frame track reports 0 and
        // then 0.5.
        if (progress)
            progress (double (position) / double (totalFrames));
        // A short read leaves silence in the rest of the block, so later frames keep their spans.
        std::fill (left + std::min (got, n), left + n, int16_t (0));
        std::fill (right + std::min (got, n), right + n, int16_t (0));
        if (filling)
            target->accumulate (left, right, n);
        remaining -= n;
        position += n;
    }
    // Both conditions are needed: a cancel exits the loop without setting failed.
    complete = ! failed && remaining == 0;
    reader.close();
    // Filled is false when there is no target or prepare refused the track; clearing the target
    // then leaves no partial dot behind.
    filled = complete && filling;
    if (target != nullptr && ! filled)
        target->clear();
}

WaveDotJob::WaveDotJob (WaveDotWork& w)
    : juce::ThreadWithProgressWindow ("Create wave dot file...", true, true, 10000, "Cancel", nullptr), work (w)
{
}

void WaveDotJob::run()
{
    work.run ([this] { return threadShouldExit(); }, [this] (double p) { setProgress (p); });
}

bool runWaveDotJobModally (WaveDotWork& work)
{
    WaveDotJob job (work);
    // Returns true only when the thread finished rather than being cancelled.
    return job.runThread (platform::threadPriority (5));
}

juce::File dotFileFor (const juce::String& audioPath)
{
    // For example, "/music/a.mp3" gives "/music/a.dot".
    return juce::File (audioPath).withFileExtension ("dot");
}

int createWaveDotFile (const juce::String& audioPath, WaveDot* target, const WaveDotJobRunner& runJob)
{
    // A runner is required; without one nothing is decoded.
    if (audioPath.isEmpty() || ! juce::File::isAbsolutePath (audioPath) || ! runJob)
        return -1;
    WaveDotWork work (audioPath, target);
    if (! runJob (work) || ! work.isComplete())
        return -1;
    // Without a target, a complete read is enough for success and no file is written.
    if (target == nullptr)
        return 0;
    if (! work.isTargetFilled())
    {
        target->clear();
        return -1;
    }
    // Save also clears the dot, so target holds no points afterwards.
    return target->save (dotFileFor (audioPath)) ? 0 : -1;
}

std::unique_ptr<WaveDataDot> loadWaveDataDot (const juce::String& audioPath, const WaveDotJobRunner& runJob)
{
    if (audioPath.isEmpty() || ! juce::File::isAbsolutePath (audioPath))
        return nullptr;
    const auto file = dotFileFor (audioPath);
    // The built dot is only a temporary: it is saved and cleared, and the returned data always
    // comes from loading the file.
    if (! file.existsAsFile())
    {
        WaveDot built;
        if (createWaveDotFile (audioPath, &built, runJob) != 0)
            return nullptr;
    }
    auto dot = std::make_unique<WaveDot>();
    // The load step checks the file again, so a dot file that already exists can still be refused
    // here.
    if (dot->load (file) != 0)
        return nullptr;
    return std::make_unique<WaveDataDot> (std::move (dot));
}
}
