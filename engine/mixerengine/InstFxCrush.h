#pragma once
#include "engine/mixerengine/InstFx.h"

namespace mixerengine
{
/** Kind 3: sample-and-hold rate reduction. Each held frame lasts about the hold period,
    parameter 0 squared x parameter 1 x 1.32 ms; a hold period of 0 passes the input. */
class InstFxCrush : public InstFx
{
public:
    void process (const EngineFrame* input, EngineFrame* output, int n) noexcept override;
    /** Counter and held frame zero; the period scale follows the rate. */
    void prepare() override;

    double getHoldPeriod() const noexcept { return holdPeriod; }

protected:
    void applyParameter (int index, double value) override;

private:
    double holdPeriod = 0.0;
    double periodScale = 0.0;
    double counter = 0.0;
    EngineFrame held {};
};
} // namespace mixerengine
