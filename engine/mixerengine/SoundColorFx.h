#pragma once
#include "engine/mixerengine/AbstractEffector.h"

namespace mixerengine
{
/** The sound-colour effects: one knob (parameter 4, 0..1, centre 0.5). */
class SoundColorFx : public AbstractEffector
{
public:
    /** Index 4: knob = value clamped to 0..1, then applyKnob; other indices do nothing. */
    void setParameter (int index, double value) override
    {
        if (index != 4)
            return;
        knob = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
        applyKnob();
    }
    virtual void applyKnob() = 0;

    double getKnob() const noexcept { return knob; }

protected:
    double knob = 0.5;
};

/** Copies its input; stores the knob like every sound-colour effect. */
class SoundColorFxOff : public SoundColorFx
{
public:
    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override
    {
        if (input != output)
            for (int i = 0; i < n; ++i)
                output[i] = input[i];
    }
    void prepare() override {}
    void applyKnob() override {}
};
} // namespace mixerengine
