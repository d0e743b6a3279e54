#pragma once
#include "engine/dsp/EngineFrame.h"
#include "engine/mixerengine/Smoother.h"

#include <array>
#include <cstdint>

namespace mixerengine
{
/** The cross-fader gain of one input channel: its side (0 through, 1 side A, 2 side B), its
    curve and position, and the smoother the gain runs through. Setters run on the message
    thread and take only the smoother's lock; process runs on the audio thread. */
class CrossFaderGain
{
public:
    explicit CrossFaderGain (int channelNumber);

    /** Gain of a side at a position on the current curve: side A is full at 0 and silent at 1,
        side B the reverse, any other assign 1.0. */
    double gainFor (int assign, double position) const noexcept;

    void setAssign (int a);
    void setPosition (double x);
    /** Curves 0..2 change the table; any other value is stored but keeps the table. */
    void setCurve (int k);

    int getAssign() const noexcept { return assign; }
    int getCurve() const noexcept { return curve; }
    double getPosition() const noexcept { return position; }
    Smoother& getSmoother() noexcept { return smoother; }
    const Smoother& getSmoother() const noexcept { return smoother; }

    /** output[i] = input[i] x gain, one tick per frame while the gain moves. */
    void process (EngineFrame* output, unsigned n, const EngineFrame* input) noexcept;

private:
    Smoother smoother;
    int assign = 0;  // Message thread writes; plain field.
    int curve = 1;   // Message thread writes; plain field.
    double position = 0.0;
    const std::array<uint16_t, 1024>* curveTable;
    juce::String name;
};

/** Multiplies n frames by a four-lane gain. */
inline void scaleFrames (EngineFrame* output, const EngineFrame* input, unsigned n, const float* gain) noexcept
{
    for (unsigned i = 0; i < n; ++i)
        for (int lane = 0; lane < 4; ++lane)
            output[i].v[lane] = input[i].v[lane] * gain[lane];
}

/** Multiplies frame by frame, ticking the smoother after each frame while it moves. */
inline void scaleFramesSmoothed (EngineFrame* output, const EngineFrame* input, unsigned n, Smoother& s) noexcept
{
    for (unsigned i = 0; i < n; ++i)
    {
        const float* g = s.getVector();
        for (int lane = 0; lane < 4; ++lane)
            output[i].v[lane] = input[i].v[lane] * g[lane];
        if (! s.isSettled())
            s.tick();
    }
}
}
