#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

/*  The colour labels of the library (source kind 1) or of a device (source kind 2, with its
    handle): eight texts in colour order (pink, red, orange, yellow, green, aqua, blue, purple;
    empty where the source has none), then "No Color" when asked for. The settings layer above
    installs the source; without one every label is empty. Message thread. */
namespace colourlabels
{
using Source = std::function<juce::StringArray (int sourceKind, int32_t deviceHandle, bool withNoColour)>;

/** Installs the provider (an empty function removes it). */
void setColourLabelSource (Source source);

/** The labels of the source chosen by the device handle: above 0 that device's, else the
    library's; always at least eight entries. */
juce::StringArray getColourLabels (int32_t deviceHandle, bool withNoColour);

/** The first of the eight labels that equals text exactly, or -1. */
int findColourIndex (const juce::StringArray& labels, const juce::String& text);

/** The indicator image of colour index 0..7 ("p0210_indicatorpk.png" ... "p0217_indicatorpr.png"),
    empty for any other index. */
juce::String getIndicatorImageName (int colourIndex);
}
