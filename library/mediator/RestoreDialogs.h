#pragma once
#include "library/mediator/CollectionBackup.h"
#include "library/mediator/RestoreRoad.h"

#include <memory>

namespace db
{
/** The restore road's dialogs as modal toolkit windows (message thread only): OK/Cancel and
    information boxes without icon, the system's file-open dialog in the documents folder, and
    the drive prompt with its combo box "relocateDirectoryPathArray". */
RestoreRoadUi makeModalRestoreRoadUi();

/** The backup's questions as modal toolkit windows (message thread only): boxes without icon
    titled "Back up Collection" and the system's save dialog for "*.zip" archives. */
std::unique_ptr<BackupPrompts> makeModalBackupPrompts();
}
