/*
 * Starts the update manager found beside the running executable, or ends its running instances,
 * through a process launcher; the overloads without a launcher pass the system launcher and the
 * executable's own folder.
 */
#include "app/UpdateManager.h"

#include "app/core/Logging.h"
#include "platform/ProcessLauncher.h"

bool launchUpdateManager (const juce::String& argument, platform::ProcessLauncher& launcher,
                          const juce::File& executableFolder)
{
    const auto program = executableFolder.getChildFile (UPDATE_MANAGER_NAME);
    if (! program.existsAsFile())
    {
        debugPrintf ("%s - %d", "launchUpdateManager: update manager not found", -1);
        return false;
    }
    const auto pid = launcher.launch (program.getFullPathName().toStdString(), { argument.toStdString() }, true);
    // A negative process id is the launcher's failure result; it is logged the same way as a
    // missing program.
    if (pid < 0)
    {
        debugPrintf ("%s - %d", "launchUpdateManager: update manager not started", -1);
        return false;
    }
    return true;
}

bool launchUpdateManager (const juce::String& argument)
{
    const juce::File exe (juce::String (platform::currentExecutablePath()));
    return launchUpdateManager (argument, platform::ProcessLauncher::system(), exe.getParentDirectory());
}

int terminateUpdateManagerProcesses (platform::ProcessLauncher& launcher)
{
    int ended = 0;
    // Counts only the processes whose terminate call reports success; with none running the answer
    // is 0.
    for (const auto pid : launcher.findProcessesNamed (UPDATE_MANAGER_NAME))
        if (launcher.terminate (pid))
            ++ended;
    return ended;
}

int terminateUpdateManagerProcesses()
{
    return terminateUpdateManagerProcesses (platform::ProcessLauncher::system());
}
