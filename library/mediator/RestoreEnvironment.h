#pragma once
#include "library/mediator/RestoreRoad.h"

namespace db
{
/** The restore road's services in the running program: the library's files and folders, the
    library database through Cellar (closed before any file is replaced, opened again for the
    track pass), the settings object, this user's special folders, the fixed drives of the mount
    table, the road's worker threads and the toolkit's quit. */
RestoreRoadServices libraryRestoreServices();
}
