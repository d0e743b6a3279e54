#pragma once
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "library/model/ListDataCategory.h"

#include <cstdint>

namespace juce { class Component; }

namespace db
{
/*  The library facade: the main program's one door to the library, its devices and the
    analysis queue. In this build the library core itself is absent: every operation that
    would need it logs "library core not available" to standard error and answers its failure
    value; the quit prompts answer "nothing pending", which is the truth while no library or
    device is open. Message thread unless said otherwise.
    The process-wide facade is created on first use under a lock (getInstance); deleteInstance
    deletes it, and with it the mediator, and so does the shutdown if nobody did before. */
class DatabaseMediatorIF : public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (DatabaseMediatorIF, false)

    ~DatabaseMediatorIF() override;

    /** Starts the library core once (opens the library, starts the "Database" thread). -1
        when it cannot be started. */
    int startup (juce::Component* progressParent);
    /** True when the library core has been started successfully. */
    bool isStarted() const noexcept { return started; }

    /** True when a device-library creation is pending and the user cancelled the quit. */
    bool confirmLibraryCreationOnQuit();
    /** False when a device write is running and the user chose Cancel. */
    bool confirmQuitWhileWriting();

    /** Takes the analysis mode after a change; does nothing. */
    void notifySettingsChanged (int value);
    /** Queues the tracks not yet analysed when "AutoAnalysis" is on. */
    void startAutoAnalysis();
    /** Empties the analysis queue and tells the analysis side. */
    void clearAnalysisQueue();
    /** Kind 3 reloads the iTunes library, kind 4 the imported DJ_PLAYLISTS library. */
    void reloadImportedLibrary (int kind);
    /** The colour rows of the library (kind 1) or of a device (kind 2) as a new list the
        caller deletes; none when the source is not open. */
    juce::OwnedArray<ListDataCategory>* getColorSettings (int sourceKind, int32_t deviceHandle);

    /** "Back up Collection": saves the library into a zip archive chosen by the user, with the
        music copied beside it on request, with its dialogs and worker windows. */
    void backupCollection();

    /** "Restore Collection": replaces the present library with a backup archive or a bare
        ".edb" file, with its dialogs, worker windows and checks. */
    void restoreCollection();

    /** Number of operations refused because the library core is absent (diagnostics). */
    int getRefusedCount() const noexcept { return refused; }

private:
    DatabaseMediatorIF() = default;
    void refuse (const char* operation);

    bool started = false;
    int refused = 0;

    JUCE_DECLARE_NON_COPYABLE (DatabaseMediatorIF)
};
}
