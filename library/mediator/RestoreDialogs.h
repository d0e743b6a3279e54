#pragma once
#include "library/mediator/RestoreRoad.h"

namespace db
{
/** The restore road's dialogs as modal toolkit windows (message thread only): OK/Cancel and
    information boxes without icon, the system's file-open dialog in the documents folder, and
    the drive prompt with its combo box "relocateDirectoryPathArray". */
RestoreRoadUi makeModalRestoreRoadUi();
}
