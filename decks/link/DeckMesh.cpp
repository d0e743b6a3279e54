#include "decks/link/DeckMesh.h"

namespace deckmesh
{
namespace
{
std::atomic<DeckMesh*> instance { nullptr };
juce::CriticalSection instanceLock;
}

DeckMesh* DeckMesh::getInstance()
{
    if (auto* p = instance.load())
        return p;
    const juce::ScopedLock sl (instanceLock);
    if (instance.load() == nullptr)
        instance = new DeckMesh();
    return instance.load();
}

void DeckMesh::deleteInstance()
{
    const juce::ScopedLock sl (instanceLock);
    delete instance.exchange (nullptr);
}

bool DeckMesh::confirmDisable()
{
    // Without the link there is no linked player, so nothing can be interrupted.
    return true;
}
}
