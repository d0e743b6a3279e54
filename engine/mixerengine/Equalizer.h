#pragma once
#include "engine/mixerengine/AbstractEqualizer.h"
#include "engine/mixerengine/Smoother.h"
#include "engine/mixerengine/secondOrder_IIRFilter.h"
#include <memory>

namespace mixerengine
{
struct EffectTables;

/*  The three-band equaliser: high (5971.875 Hz), mid (459.375 Hz) and low (32.15625 Hz) peaking
    filters in series, each loaded from a 488-entry coefficient table (centre gain 0.048 ..
    1.996, pass-through at index 238). A knob asks its band's smoother for a table index; the
    index then walks one entry per 29 frames toward it, and the filters change coefficients only
    at frames where an index changed, so unchanged runs are filtered as whole pieces with no
    trigonometry while processing.
    The band smoothers hold the requested index and its lock; the walk itself (current index,
    steps taken, the period counter) is kept here, as it moves by whole table entries rather
    than along a ramp.  */
class Equalizer : public AbstractEqualizer
{
public:
    static constexpr int FRAMES_PER_INDEX_STEP = 29;
    static constexpr int INDEX_STEP_RAMP_FRAMES = 146;

    Equalizer();
    ~Equalizer() override;

    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    void reset() noexcept override;
    double getGainDb (int band) const noexcept override;
    void resizeBuffers() override;
    /** Control side: under the band smoother's lock, asks for the table index of knob. */
    void setGain (int band, double knob) override;

    /** The table index the band's filter holds for the current run (for tests and displays). */
    int getActiveIndex (int band) const noexcept { return activeIndex[band]; }
    /** Runs the last process call was split into (coefficient loads). */
    int getLastRunCount() const noexcept { return lastRunCount; }
    const Smoother& getBandSmoother (int band) const noexcept { return *bandSmoothers[band]; }

private:
    struct IndexWalk
    {
        double current = 128.0;
        double target = 128.0;
        unsigned stepsTaken = 0;
        unsigned tickCounter = 0;
    };
    void stepIndex (int band) noexcept;
    void processPiece (const EngineFrame* input, EngineFrame* output, int n) noexcept;
    void flushRun (const EngineFrame* input, EngineFrame* output, int start, int length) noexcept;

    secondOrder_IIRFilter filters[3]; // high, mid, low
    std::unique_ptr<EngineFrame[]> work1, work2;
    int workFrames = 3000;
    const EffectTables& tables;
    std::unique_ptr<Smoother> bandSmoothers[3];
    IndexWalk walks[3];
    int16_t activeIndex[3] { 128, 128, 128 };
    int lastRunCount = 0;
};
} // namespace mixerengine
