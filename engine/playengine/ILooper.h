#pragma once

namespace playengine
{
/** The deck side of the loop cutter: applies a halved or doubled loop to a cue slot. */
class ILooper
{
public:
    virtual ~ILooper() = default;
    /** True when the loop (in, out) was applied to slot. */
    virtual bool setCutAppliedLoop (int in, int out, int slot) = 0;
};
}
