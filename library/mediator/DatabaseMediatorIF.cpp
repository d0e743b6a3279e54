#include "library/mediator/DatabaseMediatorIF.h"

#include "library/mediator/RestoreDialogs.h"
#include "library/mediator/RestoreEnvironment.h"

#include <cstdio>

namespace db
{
JUCE_IMPLEMENT_SINGLETON (DatabaseMediatorIF)

DatabaseMediatorIF::~DatabaseMediatorIF()
{
    clearSingletonInstance();
}

void DatabaseMediatorIF::refuse (const char* operation)
{
    ++refused;
    std::fprintf (stderr, "db::DatabaseMediatorIF::%s - library core not available\n", operation);
}

int DatabaseMediatorIF::startup (juce::Component*)
{
    refuse ("startup");
    started = false;
    return -1;
}

bool DatabaseMediatorIF::confirmLibraryCreationOnQuit()
{
    return false; // no device is attached, so no library creation can be pending
}

bool DatabaseMediatorIF::confirmQuitWhileWriting()
{
    return true; // no device write can be running
}

void DatabaseMediatorIF::notifySettingsChanged (int) {}

void DatabaseMediatorIF::startAutoAnalysis() { refuse ("startAutoAnalysis"); }

void DatabaseMediatorIF::clearAnalysisQueue() { refuse ("clearAnalysisQueue"); }

void DatabaseMediatorIF::reloadImportedLibrary (int kind)
{
    if (kind == 3 || kind == 4)
        refuse ("reloadImportedLibrary");
}

juce::OwnedArray<ListDataCategory>* DatabaseMediatorIF::getColorSettings (int, int32_t)
{
    refuse ("getColorSettings");
    return nullptr;
}

void DatabaseMediatorIF::backupCollection()
{
    CollectionBackup backup;
    auto prompts = makeModalBackupPrompts();
    backup.backupCollection (*prompts);
}

void DatabaseMediatorIF::restoreCollection()
{
    db::restoreCollection (makeModalRestoreRoadUi(), libraryRestoreServices());
}
}
