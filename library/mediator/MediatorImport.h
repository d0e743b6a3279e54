#pragma once
#include "library/mediator/DatabaseMediator.h"

namespace db
{
/** The mediator's imports: audio files and folders, the imported libraries (iTunes and an
    imported DJ_PLAYLISTS file). */
class MediatorImport
{
public:
    explicit MediatorImport (DatabaseMediator& mediator);
    ~MediatorImport();

    /** Kind 3 (iTunes) or 4 (imported DJ_PLAYLISTS): loads the library once, marking it loaded
        whatever the outcome. False for another kind. */
    bool ensureImportedLibraryLoaded (int32_t kind);

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorImport)
};
}
