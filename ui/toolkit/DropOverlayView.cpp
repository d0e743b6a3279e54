/*
 * Loads the drop-area skin image once and paints it stretched over the whole view, skipping the
 * paint when the image fails to load.
 */
#include "ui/toolkit/DropOverlayView.h"

#include "ui/toolkit/SkinImages.h"

DropOverlayView::DropOverlayView()
    : image (loadSkinImage ("p0701_droparea.png"))
{
    setInterceptsMouseClicks (false, false);
}

void DropOverlayView::paint (juce::Graphics& g)
{
    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}
