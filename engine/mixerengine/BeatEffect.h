#pragma once
#include "engine/mixerengine/AbstractEffector.h"

namespace mixerengine
{
/** The tempo-timed effects: a level (parameter 2, 0..1) and a time (parameter 3, an unsigned
    duration clamped to the member's minimum and maximum), switched on and off with smoothed
    cross-fades. */
class BeatEffect : public AbstractEffector
{
public:
    BeatEffect (uint32_t timeDefault, uint32_t minimum, uint32_t maximum) noexcept
        : time (timeDefault), timeMaximum (maximum), timeMinimum (minimum)
    {
    }

    /** Index 2: level, clamped to 0..1, then applyLevel. Index 3: time, truncated toward zero,
        raised to the minimum or lowered to the maximum (as unsigned), then applyTime. */
    void setParameter (int index, double value) override;

    virtual void applyLevel() = 0;
    virtual void applyTime() = 0;
    virtual void switchOff() = 0;
    virtual void switchOn() = 0;

    double getLevel() const noexcept { return level; }
    uint32_t getTime() const noexcept { return time; }
    uint32_t getTimeMinimum() const noexcept { return timeMinimum; }
    uint32_t getTimeMaximum() const noexcept { return timeMaximum; }

protected:
    double level = 0.0;
    uint32_t time;
    uint32_t timeMaximum;
    uint32_t timeMinimum;
    uint8_t active = 0;
};

/** Copies its input; stores level and time like every beat effect. */
class BeatEffectOff : public BeatEffect
{
public:
    BeatEffectOff() noexcept : BeatEffect (500, 1, 32000) {}
    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override
    {
        if (input != output)
            for (int i = 0; i < n; ++i)
                output[i] = input[i];
    }
    void prepare() override {}
    void applyLevel() override {}
    void applyTime() override {}
    void switchOff() override {}
    void switchOn() override {}
};
} // namespace mixerengine
