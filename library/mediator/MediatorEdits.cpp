#include "library/mediator/MediatorEdits.h"

namespace db
{
MediatorEdits::MediatorEdits (DatabaseMediator& m) : mediator (m) {}
MediatorEdits::~MediatorEdits() = default;
}
