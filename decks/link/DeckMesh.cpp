#include "decks/link/DeckMesh.h"

namespace deckmesh
{
JUCE_IMPLEMENT_SINGLETON (DeckMesh)

bool DeckMesh::confirmDisable()
{
    // Without the link there is no linked player, so nothing can be interrupted.
    return true;
}
}
