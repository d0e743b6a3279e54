#include "engine/djengine/DjEngineIF.h"

#include <cstdio>

namespace djengine
{
namespace
{
std::atomic<DjEngineIF*> instance { nullptr };
juce::CriticalSection instanceLock;
}

DjEngineIF* DjEngineIF::getInstance()
{
    if (auto* p = instance.load())
        return p;
    const juce::ScopedLock sl (instanceLock);
    if (instance.load() == nullptr)
        instance = new DjEngineIF();
    return instance.load();
}

void DjEngineIF::deleteInstance()
{
    const juce::ScopedLock sl (instanceLock);
    delete instance.exchange (nullptr);
}

DjEngineIF::~DjEngineIF()
{
    deviceManager.closeAudioDevice();
    DjEngineIF* self = this;
    instance.compare_exchange_strong (self, nullptr);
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
