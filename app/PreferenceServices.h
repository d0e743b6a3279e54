#pragma once

class MainAppWindow;

/** Connects the preferences to the engine, the library facade, the link and the main
    component of window (reached through it while it lives). Called once at start-up, from
    the main window's constructor. Message thread. */
void installPreferenceServices (MainAppWindow& window);
