/*
 * Keeps one installed label provider in a function-local static and pads whatever it returns to
 * eight entries, so callers can index colours 0 to 7 without bounds checks. findColourIndex and
 * getIndicatorImageName then map label text to a colour index and a colour index to its indicator
 * image.
 */
#include "ui/toolkit/ColourLabels.h"

namespace colourlabels
{
namespace
{
Source& source()
{
    // A function-local static is built on first use, so a source can be installed before any
    // lookup without static initialisation order mattering.
    static Source installed;
    return installed;
}
}

void setColourLabelSource (Source s)
{
    source() = std::move (s);
}

juce::StringArray getColourLabels (int32_t deviceHandle, bool withNoColour)
{
    juce::StringArray labels;
    if (source())
        labels = source() (deviceHandle > 0 ? 2 : 1, deviceHandle, withNoColour);
    // Padding appends after whatever the source returned, so a short list keeps its own entries at
    // their positions and the remaining colours become empty texts.
    while (labels.size() < 8)
        labels.add ({});
    return labels;
}

int findColourIndex (const juce::StringArray& labels, const juce::String& text)
{
    for (int i = 0; i < juce::jmin (8, labels.size()); ++i)
        if (labels[i] == text)
            return i;
    return -1;
}

juce::String getIndicatorImageName (int colourIndex)
{
    static const char* const names[] = { "p0210_indicatorpk.png", "p0211_indicatorrd.png", "p0212_indicatoror.png",
                                         "p0213_indicatoryl.png", "p0214_indicatorgr.png", "p0215_indicatoraq.png",
                                         "p0216_indicatorbl.png", "p0217_indicatorpr.png" };
    return colourIndex >= 0 && colourIndex < 8 ? juce::String (names[colourIndex]) : juce::String();
}
}
