#pragma once
#include "ui/toolkit/BaseLookAndFeel.h"

/*  The look of the main window: the base look with the menu bar drawn from the skin image
    "skins/p4060_baseblack.png" of the working directory (this fixed folder, not the
    "SkinName" setting). Without the image the bar is plain 0xFF333333 and 24 pixels high.
    One instance, created on first use, deleted at shutdown. Message thread. */
class MainLookAndFeel : public BaseLookAndFeel,
                        public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (MainLookAndFeel, false)

    MainLookAndFeel();
    ~MainLookAndFeel() override;

    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    int getDefaultMenuBarHeight() override;

    /** The plain colour of the bar when its image is missing. */
    static juce::Colour getMenuBarBackgroundColour() { return juce::Colour (0xff333333); }

    bool hasMenuBarImage() const { return menuBarImage.isValid(); }

private:
    juce::Image menuBarImage;
    juce::Image unusedImage; // a second image slot that stays empty

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainLookAndFeel)
};
