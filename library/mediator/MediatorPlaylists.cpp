#include "library/mediator/MediatorPlaylists.h"

namespace db
{
MediatorPlaylists::MediatorPlaylists (DatabaseMediator& m) : mediator (m) {}
MediatorPlaylists::~MediatorPlaylists() = default;
}
