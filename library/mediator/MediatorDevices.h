#pragma once
#include "library/mediator/DatabaseMediator.h"

namespace db
{
/** The mediator's device operations: drive scans, eject and the quit prompts, the mobile
    device, the export settings of device libraries. */
class MediatorDevices
{
public:
    explicit MediatorDevices (DatabaseMediator& mediator);
    ~MediatorDevices();

    /** The device scan of a device-change command ("Database" thread). */
    void onDeviceChange();
    /** Stops the status updater; called first by the mediator's destructor. */
    void shutdown();

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorDevices)
};
}
