#pragma once
#include "platform/ProcessLauncher.h"

#include <string>

/*  Showing a folder to the user in the desktop's file browser. */
namespace platform
{
/** The full path of the first executable file called name in the folders of PATH, or empty. */
std::string findProgramOnPath (const std::string& name);

/** Opens folder in the desktop's file browser ("xdg-open" from PATH) and does not wait.
    False when there is no opener or it could not be started. Message thread or any other. */
bool revealInFileBrowser (const std::string& folder, ProcessLauncher& launcher = ProcessLauncher::system());
}
