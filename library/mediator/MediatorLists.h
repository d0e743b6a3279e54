#pragma once
#include "library/mediator/DatabaseMediator.h"

namespace db
{
/** The mediator's list management and the cue, loop and beat-grid edits. */
class MediatorLists
{
public:
    explicit MediatorLists (DatabaseMediator& mediator);
    ~MediatorLists();

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorLists)
};
}
