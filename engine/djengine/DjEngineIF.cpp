#include "engine/djengine/DjEngineIF.h"

#include <cstdio>

namespace djengine
{
JUCE_IMPLEMENT_SINGLETON (DjEngineIF)

DjEngineIF::~DjEngineIF()
{
    deviceManager.closeAudioDevice();
    clearSingletonInstance();
}

int DjEngineIF::refuse (const char* operation)
{
    std::fprintf (stderr, "djengine::DjEngineIF::%s - audio engine not available\n", operation);
    return -1;
}

int DjEngineIF::selectMetronome (int, int) { return refuse ("selectMetronome"); }

int DjEngineIF::setMetronomeLevel (int, int) { return refuse ("setMetronomeLevel"); }

int DjEngineIF::getIsolatorMode (int) { return refuse ("getIsolatorMode"); }

int DjEngineIF::getChannelFaderCurveType (int) { return refuse ("getChannelFaderCurveType"); }

int DjEngineIF::setMasterVolume (double volume)
{
    masterVolume = juce::jlimit (0.0, 1.0, volume);
    return 0;
}
}
