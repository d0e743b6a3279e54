#pragma once
#include <memory>
#include "engine/dsp/EngineFrame.h"

namespace dsp
{
class FrameSource;
class JumpFader;
class LoopCallback;
class TimeStretch;
class TimeStretchFGPR;
class TimeStretchScratch;

/*  TimeStretchManager: one per deck. Owns the master-tempo and the varispeed engine and the
    jump fader both hold, forwards speed, loop and source settings, and renders through the
    engine that the mode selects (MODE_MASTER_TEMPO or MODE_VARISPEED). Every call is made
    with the deck's lock held; process runs on the audio thread and allocates nothing.  */
class TimeStretchManager
{
public:
    static constexpr int MODE_VARISPEED = 0;
    static constexpr int MODE_MASTER_TEMPO = 1;

    TimeStretchManager();
    ~TimeStretchManager();

    /** Switches engines: the new one gets the current speed as immediate and is reset. */
    void setMode (int mode);
    int getMode() const noexcept { return mode; }
    /** To the current mode's engine (clamped there to +-8); the unclamped speed is kept. */
    void setSpeed (double speed, bool immediate);
    double getSpeed() const noexcept { return speed; }
    /** Both engines take the source (not owned; may be null) and are reset. */
    void setReader (FrameSource* reader);
    /** Renders count frames (at most 512 a call) from position; answers the new position. */
    int process (int count, EngineFrame* output, int position);
    /** The device block length, once per block before rendering. */
    void setBlockFrames (int count);
    /** Sizes both engines for blocks of count frames (allocates; not on the audio thread). */
    void setMaxBlock (int count);
    void resetBoth();
    void setLooper (LoopCallback* looper);
    void setLoopFade (bool enabled);
    /** Loop settings go to both engines; the answer is the varispeed engine's. */
    bool setLoopIn (int frames);
    bool setLoopOut (int frames);
    bool setForwardLoop (bool on);
    bool setReverseLoop (bool on);
    bool setBothLoops (bool on);
    /** Fades out, holds silence for frames, fades in; false while a fade is running. */
    bool notifyJump (int frames);

    TimeStretchFGPR& getMasterTempo() noexcept { return *masterTempo; }
    TimeStretchScratch& getVarispeed() noexcept { return *varispeed; }
    JumpFader& getFader() noexcept { return *fader; }

private:
    TimeStretch& current() noexcept;

    std::unique_ptr<TimeStretchFGPR> masterTempo;
    std::unique_ptr<TimeStretchScratch> varispeed;
    int mode = MODE_VARISPEED;
    double speed = 1.0;
    std::unique_ptr<JumpFader> fader;
};
}
