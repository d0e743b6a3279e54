#pragma once
#include "library/mediator/DatabaseMediator.h"

namespace db
{
/** The mediator's import of playlist files, device lists and histories, and the playlist synchronisation with devices. */
class MediatorPlaylists
{
public:
    explicit MediatorPlaylists (DatabaseMediator& mediator);
    ~MediatorPlaylists();

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorPlaylists)
};
}
