#pragma once
#include "library/mediator/DatabaseMediator.h"

namespace db
{
/** The mediator's exports to devices: per-track export, the background export process of
    each device, lists to devices and the export log. */
class MediatorExport
{
public:
    explicit MediatorExport (DatabaseMediator& mediator);
    ~MediatorExport();

    /** An export command ("Database" thread): the export log and the result notification. */
    void writeExportLog (DBCommandExport& command);
    /** Asks every running background process to end and waits for each (mediator shutdown). */
    void stopAllProcesses();

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorExport)
};
}
