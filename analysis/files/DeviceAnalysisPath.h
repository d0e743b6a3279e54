#pragma once
#include <juce_core/juce_core.h>

namespace analyzer
{
/*  DeviceAnalysisPath: keeps analysis-file paths inside an analysis folder. Paths of analysis
    files come from device databases and other outside input; a path is used only when it has no
    NUL, no "." or ".." component, and, after resolving symbolic links, lies below the analysis
    folder ("VANTORM/USBANLZ" or ".VANTORM/USBANLZ") it names. Prefix tests match whole path
    components. Any thread.  */
struct DeviceAnalysisPath
{
    /** The file that relativePath (the device form, "/" or "\" separated, as stored on the
        device) names below deviceRoot; an empty File when the path is refused or would lie
        outside deviceRoot's analysis folder. */
    static juce::File resolve (const juce::String& deviceRoot, const juce::String& relativePath);

    /** True when file lies below an analysis folder: the last "VANTORM/USBANLZ" (or
        ".VANTORM/USBANLZ") pair of its components, with nothing that leads out of it. */
    static bool isInsideAnalysisFolder (const juce::File& file);

    /** True when text has no NUL and no "." or ".." component (either separator). */
    static bool hasSafeComponents (const juce::String& text);
};
}
