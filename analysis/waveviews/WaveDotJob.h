#pragma once
#include "analysis/waveviews/WaveDot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace djplay
{
/*  Building a track's dot waveform: the whole track is decoded once and each block widens the
    target dot's points; the dot is kept only when every frame was read (else it is cleared), so
    memory stays at the dot's size whatever length the file claims. WaveDotWork is the work;
    WaveDotJob runs it on its own thread behind a modal progress window with a Cancel button,
    which is checked before every block.  */
class WaveDotWork
{
public:
    /** How long the work waits for the reader to deliver audio before it gives up (ms). */
    static constexpr int AUDIO_WAIT_LIMIT_MS = 10000;
    static constexpr int BLOCK_FRAMES = 512;

    WaveDotWork (const juce::String& audioPath, WaveDot* target);

    /** Decodes the track; shouldStop is asked before every block, progress gets done / total. */
    void run (const std::function<bool()>& shouldStop, const std::function<void (double)>& progress);

    /** True when every frame of the track was read (and a given target was filled). */
    bool isComplete() const noexcept { return complete; }
    /** True when the target was prepared and filled. */
    bool isTargetFilled() const noexcept { return filled; }
    const juce::String& getAudioPath() const noexcept { return audioPath; }
    WaveDot* getTarget() const noexcept { return target; }

private:
    juce::String audioPath;
    WaveDot* target = nullptr;
    bool complete = false;
    bool filled = false;
};

/** The progress window ("Create wave dot file...") over one WaveDotWork. */
class WaveDotJob : public juce::ThreadWithProgressWindow
{
public:
    explicit WaveDotJob (WaveDotWork& work);
    void run() override;

private:
    WaveDotWork& work;
};

/** Runs the work to its end or until cancelled: true when it ran to its end. */
using WaveDotJobRunner = std::function<bool (WaveDotWork&)>;

/** The default runner: a WaveDotJob at priority 5 with its modal window (message thread). */
bool runWaveDotJobModally (WaveDotWork& work);

/** The path of the dot file of an audio file: its extension replaced by "dot". */
juce::File dotFileFor (const juce::String& audioPath);

/** Builds the dot waveform of the audio file; with a target, fills it and saves it as the dot
    file. 0 when the job ran to its end (and the dot was saved); -1 when it was cancelled, the
    track could not be read whole or the file could not be written (no file is then written). */
int createWaveDotFile (const juce::String& audioPath, WaveDot* target, const WaveDotJobRunner& runJob = runWaveDotJobModally);

/** The dot waveform of the audio file from its dot file, built first when there is none; none
    when it cannot be built or the file is refused. */
std::unique_ptr<WaveDataDot> loadWaveDataDot (const juce::String& audioPath, const WaveDotJobRunner& runJob = runWaveDotJobModally);
}
