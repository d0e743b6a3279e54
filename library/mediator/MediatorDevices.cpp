#include "library/mediator/MediatorDevices.h"

namespace db
{
MediatorDevices::MediatorDevices (DatabaseMediator& m) : mediator (m) {}
MediatorDevices::~MediatorDevices() = default;
void MediatorDevices::onDeviceChange() {}
void MediatorDevices::shutdown() {}
}
