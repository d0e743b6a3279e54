#pragma once

/*  The system's request that the program end: SIGTERM, as a desktop session sends it at log-out
    or `kill` does by default. It must reach the program as a quit request (which may still be
    ignored, for example while a dialog is open), not end the process with unsaved settings,
    so the signal only sets a flag that the message thread polls. */
namespace platform
{
/** Installs the handler (again: nothing changes). True when it is installed. */
bool installQuitRequestSignal();

/** Restores the disposition the signal had before installQuitRequestSignal. */
void uninstallQuitRequestSignal();

/** True once for every batch of signals received since the last call. Any thread. */
bool takeQuitRequest() noexcept;
}
