#include "library/mediator/DatabaseMediatorIF.h"

#include <atomic>
#include <cstdio>

namespace db
{
namespace
{
std::atomic<DatabaseMediatorIF*> instance { nullptr };
juce::CriticalSection instanceLock;
}

DatabaseMediatorIF* DatabaseMediatorIF::getInstance()
{
    if (auto* p = instance.load())
        return p;
    const juce::ScopedLock sl (instanceLock);
    if (instance.load() == nullptr)
        instance = new DatabaseMediatorIF();
    return instance.load();
}

void DatabaseMediatorIF::deleteInstance()
{
    const juce::ScopedLock sl (instanceLock);
    delete instance.exchange (nullptr);
}

DatabaseMediatorIF::~DatabaseMediatorIF()
{
    DatabaseMediatorIF* self = this;
    instance.compare_exchange_strong (self, nullptr);
}

void DatabaseMediatorIF::refuse (const char* operation)
{
    ++refused;
    std::fprintf (stderr, "db::DatabaseMediatorIF::%s - library core not available\n", operation);
}

int DatabaseMediatorIF::startup (juce::Component*)
{
    refuse ("startup");
    started = false;
    return -1;
}

bool DatabaseMediatorIF::confirmLibraryCreationOnQuit()
{
    return false; // no device is attached, so no library creation can be pending
}

bool DatabaseMediatorIF::confirmQuitWhileWriting()
{
    return true; // no device write can be running
}

void DatabaseMediatorIF::notifySettingsChanged (int) {}

void DatabaseMediatorIF::startAutoAnalysis() { refuse ("startAutoAnalysis"); }

void DatabaseMediatorIF::clearAnalysisQueue() { refuse ("clearAnalysisQueue"); }

void DatabaseMediatorIF::reloadImportedLibrary (int kind)
{
    if (kind == 3 || kind == 4)
        refuse ("reloadImportedLibrary");
}

juce::OwnedArray<ListDataCategory>* DatabaseMediatorIF::getColorSettings (int, int32_t)
{
    refuse ("getColorSettings");
    return nullptr;
}
}
