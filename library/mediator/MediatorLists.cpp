#include "library/mediator/MediatorLists.h"

namespace db
{
MediatorLists::MediatorLists (DatabaseMediator& m) : mediator (m) {}
MediatorLists::~MediatorLists() = default;
}
