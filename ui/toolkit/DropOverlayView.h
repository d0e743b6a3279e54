#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

/** The picture laid over the browser while files are dragged onto it: the skin image
    "p0701_droparea.png" stretched over the whole view. Never takes mouse clicks. */
class DropOverlayView : public juce::Component
{
public:
    DropOverlayView();
    void paint (juce::Graphics&) override;

private:
    juce::Image image;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DropOverlayView)
};
