#include "library/mediator/MediatorOlderPlayers.h"

namespace db
{
MediatorOlderPlayers::MediatorOlderPlayers (DatabaseMediator& m) : mediator (m) {}
MediatorOlderPlayers::~MediatorOlderPlayers() = default;
bool MediatorOlderPlayers::checkOlderPlayerLibrary (DatabaseMediator::DeviceRecord&, bool) { return false; }
void MediatorOlderPlayers::createDeviceLibrary (DatabaseMediator::DeviceRecord&) {}
bool MediatorOlderPlayers::confirmLibraryCreationOnQuit() { return false; }
}
