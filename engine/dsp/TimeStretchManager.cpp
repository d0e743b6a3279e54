/*
 * Holds a master-tempo and a varispeed engine that share one jump fader, and sends each call
 * either to the engine the mode selects or to both. The speed is stored here after the active
 * engine takes it, so a mode switch can hand the same speed to the other engine. Loop, looper and
 * source settings go to both engines, so either is ready when selected, and jumps go straight to
 * the shared fader.
 */
#include "engine/dsp/TimeStretchManager.h"
#include "engine/dsp/JumpFader.h"
#include "engine/dsp/TimeStretchFGPR.h"
#include "engine/dsp/TimeStretchScratch.h"

namespace dsp
{
TimeStretchManager::TimeStretchManager()
    : masterTempo (std::make_unique<TimeStretchFGPR>()),
      varispeed (std::make_unique<TimeStretchScratch>()),
      fader (std::make_unique<JumpFader>())
{
    // Both engines get the same fader before their first reset, so a fade started by notifyJump or
    // by a loop wrap is one shared state whichever engine renders.
    masterTempo->setJumpFader (fader.get());
    varispeed->setJumpFader (fader.get());
    masterTempo->reset();
    varispeed->reset();
}

TimeStretchManager::~TimeStretchManager() = default;

TimeStretch& TimeStretchManager::current() noexcept
{
    if (mode == MODE_MASTER_TEMPO)
        return *masterTempo;
    return *varispeed;
}

void TimeStretchManager::setMode (int m)
{
    // Selecting the mode already in use returns early, so the running engine is not reset.
    if (m == mode)
        return;
    TimeStretch& next = m == MODE_MASTER_TEMPO ? static_cast<TimeStretch&> (*masterTempo)
                                               : static_cast<TimeStretch&> (*varispeed);
    // The speed goes in as immediate, so the new engine starts at it without a glide, and the
    // reset follows it; mode changes last, so current() still names the old engine until the new
    // one is set up.
    next.setSpeed (speed, true);
    next.reset();
    mode = m;
}

void TimeStretchManager::setSpeed (double s, bool immediate)
{
    // Only the active engine hears the new speed; the other one gets the stored value when setMode
    // selects it.
    current().setSpeed (s, immediate);
    speed = s;
}

void TimeStretchManager::setReader (FrameSource* reader)
{
    masterTempo->setReader (reader);
    varispeed->setReader (reader);
    masterTempo->reset();
    varispeed->reset();
}

int TimeStretchManager::process (int count, EngineFrame* output, int position)
{
    // The engines take position first, the reverse of this method's argument order.
    return current().process (position, output, count);
}

void TimeStretchManager::setBlockFrames (int count)
{
    // Only the master-tempo engine is given the block length.
    masterTempo->setBlockFrames (count);
}

void TimeStretchManager::setMaxBlock (int count)
{
    masterTempo->setMaxBlock (count);
    varispeed->setMaxBlock (count);
}

void TimeStretchManager::resetBoth()
{
    masterTempo->reset();
    varispeed->reset();
}

void TimeStretchManager::setLooper (LoopCallback* looper)
{
    masterTempo->setLooper (looper);
    varispeed->setLooper (looper);
}

void TimeStretchManager::setLoopFade (bool enabled)
{
    masterTempo->setLoopFade (enabled);
    varispeed->setLoopFade (enabled);
}

bool TimeStretchManager::setLoopIn (int frames)
{
    masterTempo->setLoopIn (frames);
    // Both engines take the loop point, but only the varispeed engine's answer is returned.
    return varispeed->setLoopIn (frames);
}

bool TimeStretchManager::setLoopOut (int frames)
{
    masterTempo->setLoopOut (frames);
    return varispeed->setLoopOut (frames);
}

bool TimeStretchManager::setForwardLoop (bool on)
{
    masterTempo->setForwardLoop (on);
    return varispeed->setForwardLoop (on);
}

bool TimeStretchManager::setReverseLoop (bool on)
{
    masterTempo->setReverseLoop (on);
    return varispeed->setReverseLoop (on);
}

bool TimeStretchManager::setBothLoops (bool on)
{
    masterTempo->setBothLoops (on);
    return varispeed->setBothLoops (on);
}

bool TimeStretchManager::notifyJump (int frames)
{
    return fader->startFade (JumpFader::KIND_JUMP, frames);
}
}
