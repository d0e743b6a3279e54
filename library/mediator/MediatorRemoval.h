#pragma once
#include "library/mediator/DatabaseMediator.h"

namespace db
{
/** The mediator's track removal, relocation of missing files and of the analysis folder, and the merge of device edits into the library. */
class MediatorRemoval
{
public:
    explicit MediatorRemoval (DatabaseMediator& mediator);
    ~MediatorRemoval();

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorRemoval)
};
}
