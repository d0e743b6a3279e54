#pragma once
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace mixerengine
{
/*  Smoother: a named gain ramp, one per gain of the mixer and the effects. The control side
    only writes `requested` (under the lock); the audio thread ticks once per frame and heads
    for it in a straight ramp of rampFrames frames. A new request is picked up only at the start
    of a pick-up period (every framesPerPeriod ticks) and then starts a fresh full-length ramp
    from wherever the value is. Invariants between ticks:
    (1) every lane of the vector holds `current` rounded to float;
    (2) a ramp ends exactly on its target (current = target, step = 0, tick counter = 0);
    (3) requested == current means at rest: tick does nothing.
    Comparisons are exact double comparisons: a request equal to the current value is no ramp. */
class Smoother
{
public:
    /** The engine's fixed rate, at which ramp lengths are counted. */
    static constexpr double RAMP_RATE = 44100.0;

    /** rampMs below one frame uses one frame; 0 periods uses one period (each with a trace line). */
    Smoother (double rampMs, double startValue, const juce::String& name, unsigned numPeriods);
    ~Smoother();

    Smoother (const Smoother&) = delete;
    Smoother& operator= (const Smoother&) = delete;

    /** Control side, any thread: asks for a new value under the smoother's lock. */
    void setTarget (double value);

    /** Audio thread: advances one frame. No lock, no allocation. */
    void tick() noexcept;

    /** requested == current. Audio thread, without the lock. */
    bool isSettled() const noexcept { return requested.load (std::memory_order_relaxed) == current; }

    /** Four lanes of the current value, 16-byte aligned; multiply a frame by it. */
    const float* getVector() const noexcept { return lanes->v; }

    double getCurrent() const noexcept { return current; }
    double getRequested() const noexcept { return requested.load (std::memory_order_relaxed); }
    double getTarget() const noexcept { return target; }
    double getStep() const noexcept { return step; }
    unsigned getRampFrames() const noexcept { return rampFrames; }
    unsigned getFramesPerPeriod() const noexcept { return framesPerPeriod; }
    unsigned getNumPeriods() const noexcept { return numPeriods; }
    const juce::String& getName() const noexcept { return name; }

    /** The lock that guards the requested value; an owner may hold it around several writes. */
    juce::CriticalSection& getLock() noexcept { return lock; }

private:
    struct alignas (16) Lanes
    {
        float v[4];
    };
    void fill (double value) noexcept;

    double step = 0.0;
    double target;
    // Written under the lock by the control side, read without it by tick (an atomic, so the
    // read is never torn; the tick acts on whichever value it sees).
    std::atomic<double> requested;
    double current;
    std::unique_ptr<Lanes> lanes;
    unsigned stepsTaken = 0;
    unsigned tickCounter = 0;
    unsigned framesPerPeriod = 1;
    unsigned numPeriods = 1;
    unsigned rampFrames = 1;
    double reciprocal = 1.0;
    juce::String name;
    juce::CriticalSection lock;
};
static_assert (std::atomic<double>::is_always_lock_free, "the audio thread reads requested values without a lock");
}
