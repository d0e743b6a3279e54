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

    // Used by the other groups (keep these signatures).
    /** Appends one import result (path, source key, content id, status) to the results the
        import log is written from. */
    void addImportResult (const juce::String& path, const juce::String& sourceKey, int32_t contentId, int32_t status);

private:
    DatabaseMediator& mediator;
    JUCE_DECLARE_NON_COPYABLE (MediatorImport)
};
}
