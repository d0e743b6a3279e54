#pragma once
#include <memory>
#include "engine/dsp/EngineFrame.h"

namespace dsp
{
class FrameSource;
class JumpFader;
class LoopCallback;

/*  TimeStretch: what both playback engines of a deck share: the loop points and directions,
    the loop-fade zone, the glide from the current to the target speed, and the fetch of source
    frames (zero outside the track). Positions are frames of the track at 44100 Hz; speeds are
    signed rates clamped to -8..8. Everything is called with the deck's lock held; the render
    (process) runs on the audio thread and allocates nothing.
    Invariant: while a loop direction is on, loopIn < loopOut.  */
class TimeStretch
{
public:
    /** Speeds closer than this are equal. */
    static constexpr double SPEED_EPSILON = 1.1920929e-7;
    static constexpr double MAX_SPEED = 8.0;
    /** A glide covers about this many frames; its step is at least MIN_SPEED_STEP per frame. */
    static constexpr int GLIDE_FRAMES = 512;
    static constexpr double MIN_SPEED_STEP = 3.051850947599719e-5;
    /** The source is read in pieces of at most this many frames. */
    static constexpr int FETCH_PIECE = 512;

    TimeStretch();
    virtual ~TimeStretch();

    /** Clears the engine's history after a mode switch or a new source. */
    virtual void reset() = 0;
    /** Renders count frames from position into output; answers the position after them. */
    virtual int process (int position, EngineFrame* output, int count) = 0;
    /** Sizes the per-frame speed buffer (allocates; not on the audio thread), then prepare(). */
    virtual void setMaxBlock (int count);
    /** The device block length, told once per block before rendering. */
    virtual void setBlockFrames (int count) {}
    virtual void prepare (int count) = 0;
    /** Takes a clamped speed; immediate skips the glide where the engine glides. */
    virtual void applySpeed (double speed, bool immediate) = 0;

    /** Sets the source's direction, clamps to +-8 and hands the speed to applySpeed. */
    void setSpeed (double speed, bool immediate);

    /** Stored only while no loop direction is on. */
    bool setLoopIn (int frames);
    /** Stored only after the loop in. */
    bool setLoopOut (int frames);
    /** Switching off always succeeds; on only with loopIn < loopOut. */
    bool setForwardLoop (bool on);
    bool setReverseLoop (bool on);
    bool setBothLoops (bool on);

    /** Places the loop-fade zone FADE_FRAMES / |speed| frames inside both loop ends. */
    void armLoopFade (double speed);
    /** count frames from position (may be negative); frames outside the track are zero. */
    void fetchSource (int position, EngineFrame* destination, int count);
    /** Fills the per-frame speed buffer with the glide towards the target speed. */
    void computeSpeedRamp (int count);

    void setLooper (LoopCallback* l) noexcept { looper = l; }
    void setLoopFade (bool enabled) noexcept { loopFadeEnabled = enabled; }
    void setJumpFader (JumpFader* f) noexcept { fader = f; }
    /** The source is not owned; null plays silence. */
    void setReader (FrameSource* r) noexcept { reader = r; }

    bool isForwardLoop() const noexcept { return forwardLoop; }
    bool isReverseLoop() const noexcept { return reverseLoop; }
    int getLoopIn() const noexcept { return loopIn; }
    int getLoopOut() const noexcept { return loopOut; }
    bool isLoopFadeArmed() const noexcept { return loopFadeArmed; }
    int getLoopFadeStart() const noexcept { return loopFadeStart; }
    int getLoopFadeEnd() const noexcept { return loopFadeEnd; }
    double getTargetSpeed() const noexcept { return targetSpeed; }
    double getCurrentSpeed() const noexcept { return currentSpeed; }
    int getMaxBlock() const noexcept { return speedCapacity; }
    const double* getSpeedBuffer() const noexcept { return speeds.get(); }

protected:
    LoopCallback* looper = nullptr;
    bool forwardLoop = false, reverseLoop = false;
    int loopIn = 0, loopOut = 0;
    JumpFader* fader = nullptr;
    int loopFadeStart = 0, loopFadeEnd = 0;
    bool loopFadeEnabled = false, loopFadeArmed = false;
    double targetSpeed = 1.0, currentSpeed = 1.0;
    std::unique_ptr<double[]> speeds;
    int speedCapacity = 0;
    double filterSpeed = 1.0, phaseFraction = 0.0;
    double lastRequestedSpeed = 1.0, speedStep = 0.0;
    FrameSource* reader = nullptr;
};
}
