/*
 * Gives the main window its menu-bar look. A single instance loads the bar image once, from the
 * working directory, when it is constructed. After that it either stretches the image across the
 * bar and takes the bar height from the image, or falls back to a flat colour and 24 pixels.
 */
#include "app/MainLookAndFeel.h"

JUCE_IMPLEMENT_SINGLETON (MainLookAndFeel)

MainLookAndFeel::MainLookAndFeel()
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("skins/p4060_baseblack.png");
    if (file.existsAsFile())
        menuBarImage = juce::ImageFileFormat::loadFrom (file);
}

MainLookAndFeel::~MainLookAndFeel()
{
    // Lets getInstance build a fresh instance if one is asked for after shutdown has deleted this
    // one.
    clearSingletonInstance();
}

juce::Font MainLookAndFeel::getPopupMenuFont()
{
    return BaseLookAndFeel::getPopupMenuFont();
}

void MainLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    if (menuBarImage.isValid())
        g.drawImage (menuBarImage, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height),
                     juce::RectanglePlacement::stretchToFit, false);
    else
    {
        g.setColour (getMenuBarBackgroundColour());
        g.fillRect (0, 0, width, height);
    }
}

juce::Font MainLookAndFeel::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&)
{
    return juce::Font (18.0f);
}

int MainLookAndFeel::getDefaultMenuBarHeight()
{
    // The bar height follows the image, so the stretched image keeps its own vertical scale.
    return menuBarImage.isValid() ? menuBarImage.getHeight() : 24;
}
