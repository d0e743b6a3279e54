#pragma once
#include "library/mediator/DatabaseMediator.h"

namespace db
{
/** The mediator's libraries for older players: their conversion before a drive is removed and the read-back of playlists edited on them. */
class MediatorOlderPlayers
{
public:
    explicit MediatorOlderPlayers (DatabaseMediator& mediator);
    ~MediatorOlderPlayers();

    // Used by the other groups (keep these signatures).
    /** True when the device's older-player library must be (re)built; with prompt, tells the
        user once and marks the device in the browse tree. */
    bool checkOlderPlayerLibrary (DatabaseMediator::DeviceRecord& record, bool prompt);
    /** Builds the older-player library of a device being removed (state 3), when needed. */
    void createDeviceLibrary (DatabaseMediator::DeviceRecord& record);
    /** True when the user refused to quit because a device still needs its library. */
    bool confirmLibraryCreationOnQuit();

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorOlderPlayers)
};
}
