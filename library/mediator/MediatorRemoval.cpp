#include "library/mediator/MediatorRemoval.h"

namespace db
{
MediatorRemoval::MediatorRemoval (DatabaseMediator& m) : mediator (m) {}
MediatorRemoval::~MediatorRemoval() = default;
}
