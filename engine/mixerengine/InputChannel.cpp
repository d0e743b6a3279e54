#include "engine/mixerengine/InputChannel.h"

#include "engine/mixerengine/MixerTables.h"

#include <algorithm>

namespace mixerengine
{
namespace
{
float levelForRoute (int route) noexcept
{
    return route >= 0 && route < (int) ROUTE_LEVEL_GAINS.size() ? ROUTE_LEVEL_GAINS[(size_t) route] : 1.0f;
}
}

InputChannel::InputChannel (int channelNumber, RouteTable& routeTable)
    : number (channelNumber), routes (routeTable), crossFader (channelNumber),
      switchFade (100.0, 1.0, "SwichingSmoother" + juce::String (channelNumber), 1)
{
}

InputChannel::~InputChannel() = default;

void InputChannel::changeBufferSize (unsigned block)
{
    routeOutput.reset();
    channelOutput.reset();
    routeOutput.reset (allocateFrames (block));
    channelOutput.reset (allocateFrames (block));
    bufferFrames = block;
}

void InputChannel::requestRoute (int route) noexcept
{
    if (route == requestedRoute.load())
        return;
    requestedRoute.store (route);
    switchState.store (STATE_REQUESTED);
}

void InputChannel::initRouting() noexcept
{
    const juce::ScopedLock sl (lock);
    const int route = requestedRoute.load();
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
            if (wanted == activeRoute)
            {
                switchState.compare_exchange_strong (state, STATE_STEADY);
                fading = false;
            }
            else
            {
                routes.applyRoute (wanted, number);
                routeLevel = levelForRoute (wanted);
                activeRoute = wanted;
                switchFade.setTarget (1.0);
                switchState.compare_exchange_strong (state, STATE_FADED_IN);
                in = routes.slot (number).buffer;
            }
        }
        else // faded in
        {
            switchState.compare_exchange_strong (state, STATE_STEADY);
            fading = false;
        }
    }

    if (in == nullptr)
    {
        // No player publishes a buffer on this route: silence, but the fade still runs its course.
        clearFrames (out, n);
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
    n = std::min (n, bufferFrames);
    routeStage (n);
    crossFader.process (channelOutput.get(), n, routeOutput.get());
}

void InputChannel::setInstFxType (int kind) noexcept
{
    instFxKind = kind >= 0 && kind < NUM_INST_FX_KINDS ? kind : 0;
}

void InputChannel::setIsolatorMode (int mode) noexcept
{
    double carried[3];
    for (int band = 0; band < 3; ++band)
        carried[band] = bandValues[currentEq][band];
    if (mode == 0)
        currentEq = EQUALIZER;
    else if (mode == 1)
        currentEq = ISOLATOR;
    isolatorMode = mode;
    for (int band = 0; band < 3; ++band)
        setEqualizer (band, carried[band]);
}

void InputChannel::setEqualizer (int band, double value) noexcept
{
    if (band >= 0 && band < 3)
        bandValues[currentEq][band] = value;
}

double InputChannel::getEqualizer (int band) const noexcept
{
    return band >= 0 && band < 3 ? bandValues[currentEq][band] : 0.5;
}
}
