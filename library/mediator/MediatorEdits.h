#pragma once
#include "library/mediator/DatabaseMediator.h"

namespace db
{
/** The mediator's track value edits, the modification thread and the loading of a track for a deck. */
class MediatorEdits
{
public:
    explicit MediatorEdits (DatabaseMediator& mediator);
    ~MediatorEdits();

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorEdits)
};
}
