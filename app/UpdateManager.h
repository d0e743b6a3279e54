#pragma once
#include <juce_core/juce_core.h>

namespace platform { class ProcessLauncher; }

/*  The update manager is the program "Renewer tunevault" in the folder of the running
    executable. It is started with one argument ("-ua" at start-up, "-u" and "-um" from the
    Help menu) and never waited for; a missing program starts nothing and is logged. */

/** The file name of the update manager program. */
constexpr const char* UPDATE_MANAGER_NAME = "Renewer tunevault";

/** Starts the update manager with argument as its one argument. True when it was started. */
bool launchUpdateManager (const juce::String& argument);
bool launchUpdateManager (const juce::String& argument, platform::ProcessLauncher& launcher,
                          const juce::File& executableFolder);

/** Ends every running process whose executable's base name is the update manager's, compared
    without regard to case. Returns how many were asked to end. */
int terminateUpdateManagerProcesses();
int terminateUpdateManagerProcesses (platform::ProcessLauncher& launcher);
