#pragma once
#include "app/core/ApplicationSettings.h"

#include <juce_core/juce_core.h>

/*  Helpers of the shell tests: whether windows can be shown, a clean application data folder
    for a test that starts the program or its settings from nothing, and a settings file to
    start from.  */
namespace shelltest
{
/** True when an X display is set (the test command starts Xvfb). */
inline bool haveDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }

/** Deletes this process's settings object, so it cannot write into the folder afterwards, then
    the application data folder with everything in it. Returns the folder (now absent). */
inline juce::File forgetApplicationData()
{
    ApplicationSettings::deleteInstance();
    const auto folder = getApplicationDataFolder();
    folder.deleteRecursively();
    return folder;
}

/** The same, then the folder made again, empty. */
inline juce::File freshApplicationDataFolder()
{
    const auto folder = forgetApplicationData();
    folder.createDirectory();
    return folder;
}

/** Writes a settings file that holds values (key to stored text), in their order. True when
    it was written. */
inline bool writeSettings (const juce::File& file, const juce::StringPairArray& values)
{
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n");
    for (const auto& key : values.getAllKeys())
        text << "  <VALUE name=\"" << key << "\" val=\"" << values[key] << "\"/>\n";
    text << "</PROPERTIES>\n";
    return file.replaceWithText (text);
}
}
