#pragma once
#include "engine/mixerengine/AbstractEffector.h"

namespace mixerengine
{
/** The instant effects: two knob parameters (0 and 1). setParameter stores the value and then
    lets the member apply it through applyParameter. */
class InstFx : public AbstractEffector
{
public:
    void setParameter (int index, double value) override
    {
        if (index == 0)
            parameter0 = value;
        else if (index == 1)
            parameter1 = value;
        else
            return;
        applyParameter (index, value);
    }

    double getParameter0() const noexcept { return parameter0; }
    double getParameter1() const noexcept { return parameter1; }

protected:
    /** Called after parameter index (0 or 1) has been stored. */
    virtual void applyParameter (int index, double value) {}

    double parameter0 = 0.0;
    double parameter1 = 0.0;
};

/** Kind 0: copies its input. */
class InstFxOff : public InstFx
{
public:
    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override
    {
        if (input != output)
            for (int i = 0; i < n; ++i)
                output[i] = input[i];
    }
    void prepare() override {}
};
} // namespace mixerengine
