#pragma once
#include "engine/dsp/EngineFrame.h"

/*  PeakLimiter: a block-wise peak limiter at the engine rate. It looks at chunks of up to 29
    frames; a chunk peaking above the threshold ramps the gain down to threshold / peak over the
    attack time, and once that ramp is complete the gain returns to the threshold over the
    release time. Inactive (a plain copy) until configured. Invariants:
    (1) framesLeft > 0 exactly while a ramp runs, and the ramp ends with gain = target, step 0;
    (2) limiting is set from a retarget until the release that follows it starts.
    process runs on the audio thread under the engine lock; configure before or under it. */
class PeakLimiter
{
public:
    static constexpr int CHUNK_FRAMES = 29;

    PeakLimiter() = default;

    /** Does nothing for a threshold below 2^-23; a non-positive attack or release takes 176 or
        4410 frames. Makes the limiter active with its gain at the threshold. */
    void configure (float threshold, float attackMs, float releaseMs) noexcept;

    /** n frames from input to output (which may be the same buffer). */
    void process (const EngineFrame* input, unsigned n, EngineFrame* output) noexcept;

    bool isActive() const noexcept { return chunkLength != 0; }
    float getGain() const noexcept { return gain.v[0]; }
    float getThreshold() const noexcept { return threshold; }
    int getAttackFrames() const noexcept { return attackFrames; }
    int getReleaseFrames() const noexcept { return releaseFrames; }
    bool isLimiting() const noexcept { return limiting != 0; }

private:
    struct alignas (16) Lanes
    {
        float v[4];
    };
    static Lanes fill (float value) noexcept { return Lanes { { value, value, value, value } }; }
    void retarget (float peak) noexcept;

    float threshold = 0.0f;
    int attackFrames = 0;
    float attackReciprocal = 0.0f;
    int releaseFrames = 0;
    float releaseReciprocal = 0.0f;
    int framesLeft = 0;
    uint8_t limiting = 0;
    float heldPeak = 1.0f;
    Lanes gain {}, step {}, target {};
    int chunkLength = 0;
};
