#pragma once

/** Connects the preferences to the engine, the library facade, the link and the main
    component. Called once at start-up, before the main window is built. Message thread. */
void installPreferenceServices();
