/*
 * Runs one mixer channel's signal path. routeStage takes the routed player's block from the route
 * table and scales it by the route level, and also by the switch fade while a route change is
 * under way. The cross-fader then writes the channel output. Route changes are a state machine
 * held in an atomic and advanced only at block starts once the fade has settled, so the route is
 * swapped while the fade rests at 0. The channel owns one object of each effect kind plus a
 * current pointer per family; the effect setters swap and prepare these under effectLock, but
 * process never calls them.
 */
#include "engine/mixerengine/InputChannel.h"

#include "engine/mixerengine/BeatEffectEcho.h"
#include "engine/mixerengine/BeatEffectFlanger.h"
#include "engine/mixerengine/BeatEffectReverb.h"
#include "engine/mixerengine/BeatEffectRoll.h"
#include "engine/mixerengine/BeatEffectTrans.h"
#include "engine/mixerengine/Equalizer.h"
#include "engine/mixerengine/InstFxCrush.h"
#include "engine/mixerengine/InstFxHpf.h"
#include "engine/mixerengine/InstFxJet.h"
#include "engine/mixerengine/InstFxLpf.h"
#include "engine/mixerengine/InstFxNoise.h"
#include "engine/mixerengine/InstFxZip.h"
#include "engine/mixerengine/Isolator.h"
#include "engine/mixerengine/MixerTables.h"
#include "engine/mixerengine/SoundColorFxFilter.h"

#include <algorithm>

namespace mixerengine
{
namespace
{
// Routes outside the gain table, negative ones included, get unity gain.
float levelForRoute (int route) noexcept
{
    return route >= 0 && route < (int) ROUTE_LEVEL_GAINS.size() ? ROUTE_LEVEL_GAINS[(size_t) route] : 1.0f;
}
}

InputChannel::InputChannel (int channelNumber, RouteTable& routeTable)
    : number (channelNumber), routes (routeTable), crossFader (channelNumber),
      switchFade (100.0, 1.0, "SwichingSmoother" + juce::String (channelNumber), 1)
{
    instFx[0] = std::make_unique<InstFxOff>();
    instFx[1] = std::make_unique<InstFxNoise>();
    instFx[2] = std::make_unique<InstFxZip>();
    instFx[3] = std::make_unique<InstFxCrush>();
    instFx[4] = std::make_unique<InstFxJet>();
    instFx[5] = std::make_unique<InstFxHpf>();
    instFx[6] = std::make_unique<InstFxLpf>();
    currentInstFx = instFx[0].get();
    beatEffects.push_back (std::make_unique<BeatEffectOff>());
    beatEffects.push_back (std::make_unique<BeatEffectReverb>());
    beatEffects.push_back (std::make_unique<BeatEffectTrans>());
    beatEffects.push_back (std::make_unique<BeatEffectRoll>());
    beatEffects.push_back (std::make_unique<BeatEffectFlanger>());
    beatEffects.push_back (std::make_unique<BeatEffectEcho>());
    currentBeatEffect = beatEffects.front().get();
    colorFxOff = std::make_unique<SoundColorFxOff>();
    colorFxFilter = std::make_unique<SoundColorFxFilter>();
    currentColorFx = colorFxOff.get();
    isolator = std::make_unique<Isolator>();
    equalizer = std::make_unique<Equalizer>();
    currentEq = equalizer.get();
}

InputChannel::~InputChannel() = default;

void InputChannel::changeBufferSize (unsigned block)
{
    // The old buffers are freed before the new ones are allocated, so both sizes are never held at
    // once.
    routeOutput.reset();
    channelOutput.reset();
    routeOutput.reset (allocateFrames (block));
    channelOutput.reset (allocateFrames (block));
    bufferFrames = block;
}

void InputChannel::requestRoute (int route) noexcept
{
    // The check is against the requested route, not the active one, so repeating a pending request
    // does not restart the switch.
    if (route == requestedRoute.load())
        return;
    requestedRoute.store (route);
    switchState.store (STATE_REQUESTED);
}

void InputChannel::initRouting() noexcept
{
    const juce::ScopedLock sl (lock);
    const int route = requestedRoute.load();
    // The requested route is applied at once and the state goes straight to steady, with no fade.
    routes.applyRoute (route, number);
    switchState.store (STATE_STEADY);
    routeLevel = levelForRoute (route);
    activeRoute = route;
}

void InputChannel::routeStage (unsigned n) noexcept
{
    EngineFrame* out = routeOutput.get();
    const EngineFrame* in = routes.slot (number).buffer;
    int state = switchState.load();

    bool fading = state != STATE_STEADY;
    // Decisions are taken only once the fade has reached its target; until then each block keeps
    // ramping toward it.
    if (fading && switchFade.isSettled())
    {
        if (state == STATE_REQUESTED)
        {
            switchFade.setTarget (0.0);
            switchState.compare_exchange_strong (state, STATE_FADED_OUT);
        }
        else if (state == STATE_FADED_OUT)
        {
            const int wanted = requestedRoute.load();
            // A request that came back to the active route ends the switch without re-applying the
            // route; the steady path below then scales without the fade vector.
            if (wanted == activeRoute)
            {
                switchState.compare_exchange_strong (state, STATE_STEADY);
                fading = false;
            }
            else
            {
                // The route is swapped while the fade rests at 0, and the input pointer is then
                // re-read, because the new route publishes a different slot buffer.
                routes.applyRoute (wanted, number);
                routeLevel = levelForRoute (wanted);
                activeRoute = wanted;
                switchFade.setTarget (1.0);
                // If a new request stored STATE_REQUESTED during this block, the exchange fails
                // and the state stays requested, so the channel fades out again once the fade-in
                // settles.
                switchState.compare_exchange_strong (state, STATE_FADED_IN);
                in = routes.slot (number).buffer;
            }
        }
        else // faded in
        {
            // The fade-in has finished at 1, so the state returns to steady and the fade is no
            // longer multiplied in.
            switchState.compare_exchange_strong (state, STATE_STEADY);
            fading = false;
        }
    }

    if (in == nullptr)
    {
        // No player publishes a buffer on this route: silence, but the fade still runs its course.
        clearFrames (out, n);
        // Ticking the fade here lets a switch finish even while the route is silent.
        for (unsigned i = 0; fading && i < n && ! switchFade.isSettled(); ++i)
            switchFade.tick();
        return;
    }

    const float gain[4] = { routeLevel, routeLevel, routeLevel, routeLevel };
    if (! fading)
    {
        scaleFrames (out, in, n, gain);
        return;
    }
    for (unsigned i = 0; i < n; ++i)
    {
        // The fade vector is read for every frame because each tick moves it. For example, route
        // level 0.5 and a lane fade of 0.25 give 0.125 times the input.
        const float* fade = switchFade.getVector();
        for (int lane = 0; lane < 4; ++lane)
            out[i].v[lane] = in[i].v[lane] * fade[lane] * gain[lane];
        if (! switchFade.isSettled())
            switchFade.tick();
    }
}

void InputChannel::process (unsigned n) noexcept
{
    if (routeOutput == nullptr || channelOutput == nullptr)
        return;
    // Clamping keeps both stages inside the buffers: a request for 1024 frames with 512-frame
    // buffers processes 512.
    n = std::min (n, bufferFrames);
    routeStage (n);
    crossFader.process (channelOutput.get(), n, routeOutput.get());
}

void InputChannel::setInstFxType (int kind)
{
    const juce::ScopedLock sl (effectLock);
    // Rate, block size and both parameters are read from the outgoing effect before the pointer
    // changes.
    const auto rate = currentInstFx->sampleRate;
    const auto block = currentInstFx->blockSize;
    const double a = currentInstFx->getParameter0(), b = currentInstFx->getParameter1();
    // Out-of-range kinds such as 9 or -1 select kind 0.
    instFxKind = kind >= 0 && kind < NUM_INST_FX_KINDS ? kind : 0;
    auto* next = instFx[(size_t) instFxKind].get();
    next->blockSize = block;
    next->sampleRate = rate;
    // prepare runs before the parameters are applied so that values derived in prepare already
    // exist; InstFxCrush's hold period, for example, uses the period scale that its prepare sets.
    next->prepare();
    next->setParameter (0, a);
    next->setParameter (1, b);
    currentInstFx = next;
}

void InputChannel::setInstFxParamA (double x)
{
    const juce::ScopedLock sl (effectLock);
    currentInstFx->setParameter (0, x);
}

void InputChannel::setInstFxParamB (double x)
{
    const juce::ScopedLock sl (effectLock);
    currentInstFx->setParameter (1, x);
}

double InputChannel::getInstFxParamA() const
{
    const juce::ScopedLock sl (effectLock);
    return currentInstFx->getParameter0();
}

double InputChannel::getInstFxParamB() const
{
    const juce::ScopedLock sl (effectLock);
    return currentInstFx->getParameter1();
}

void InputChannel::setIsolatorMode (int mode)
{
    const juce::ScopedLock sl (effectLock);
    const auto rate = currentEq->sampleRate;
    const auto block = currentEq->blockSize;
    // Band values are copied from the outgoing object so the new one starts with the same
    // settings.
    double carried[3];
    for (int band = 0; band < 3; ++band)
        carried[band] = currentEq->bandValues[band];
    // Any other mode keeps the current object, which is still re-prepared, reset and given its own
    // values back.
    if (mode == 0)
        currentEq = equalizer.get();
    else if (mode == 1)
        currentEq = isolator.get();
    isolatorMode = mode;
    currentEq->blockSize = block;
    currentEq->sampleRate = rate;
    currentEq->prepare();
    currentEq->reset();
    // setEqualizer takes effectLock again; JUCE critical sections are re-entrant, so this does not
    // block.
    for (int band = 0; band < 3; ++band)
        setEqualizer (band, carried[band]);
}

void InputChannel::setEqualizerRange (int flag)
{
    const juce::ScopedLock sl (effectLock);
    // Unlike setIsolatorMode, this switch neither prepares the object nor carries band values
    // over, and isolatorMode is left unchanged.
    currentEq = flag == 1 ? isolator.get() : equalizer.get();
}

bool InputChannel::isIsolatorCurrent() const
{
    const juce::ScopedLock sl (effectLock);
    return currentEq == isolator.get();
}

void InputChannel::setEqualizer (int band, double value)
{
    if (band < 0 || band >= 3)
        return;
    const juce::ScopedLock sl (effectLock);
    currentEq->bandValues[band] = value;
    currentEq->setGain (band, value);
}

double InputChannel::getEqualizer (int band) const
{
    if (band < 0 || band >= 3)
        return 0.5;
    const juce::ScopedLock sl (effectLock);
    return currentEq->bandValues[band];
}

void InputChannel::prepareInstFx (uint32_t rate, int block)
{
    const juce::ScopedLock sl (effectLock);
    currentInstFx->sampleRate = rate;
    currentInstFx->blockSize = block;
    currentInstFx->prepare();
}

void InputChannel::prepareBeatEffect (uint32_t rate, int block)
{
    const juce::ScopedLock sl (effectLock);
    currentBeatEffect->sampleRate = rate;
    currentBeatEffect->blockSize = block;
    currentBeatEffect->prepare();
}

void InputChannel::prepareEqualizer (uint32_t rate, int block)
{
    const juce::ScopedLock sl (effectLock);
    currentEq->sampleRate = rate;
    currentEq->blockSize = block;
    currentEq->prepare();
}

// The lock covers only the read of the pointer; the returned reference is used after the lock is
// released.
const InstFx& InputChannel::getCurrentInstFx() const { const juce::ScopedLock sl (effectLock); return *currentInstFx; }
const BeatEffect& InputChannel::getCurrentBeatEffect() const { const juce::ScopedLock sl (effectLock); return *currentBeatEffect; }
const SoundColorFx& InputChannel::getCurrentColorFx() const { const juce::ScopedLock sl (effectLock); return *currentColorFx; }
const AbstractEqualizer& InputChannel::getCurrentEqualizer() const { const juce::ScopedLock sl (effectLock); return *currentEq; }
}
