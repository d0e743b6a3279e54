#include "library/mediator/MediatorExport.h"

namespace db
{
MediatorExport::MediatorExport (DatabaseMediator& m) : mediator (m) {}
MediatorExport::~MediatorExport() = default;
void MediatorExport::writeExportLog (DBCommandExport&) {}
void MediatorExport::stopAllProcesses() {}
}
