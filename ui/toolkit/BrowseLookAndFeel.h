#pragma once
#include "ui/toolkit/BaseLookAndFeel.h"

#include <map>

namespace browse
{
/*  The process-wide look of the collection browser: brighter texts, the browser's base font
    height, the slim image-built scroll bar of the browser (trees, and owners whose name holds
    "BrowseLookAndFeelScrollbar") and the ordinary dark one, the skinned table header with its
    sort arrows, image check boxes, and the mouse manager's cursor over every component.
    Message thread. */
class BrowseLookAndFeel : public BaseLookAndFeel,
                          public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (BrowseLookAndFeel, false)

    BrowseLookAndFeel();
    ~BrowseLookAndFeel() override;

    /** The base text height of the browser's lists (12). */
    float getFontHeight() const noexcept { return fontHeight; }

    /** Whether the scroll bar draws in the browser's slim style. */
    static bool isBrowserStyleScrollbar (const juce::ScrollBar&);

    juce::MouseCursor getMouseCursorFor (juce::Component&) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOver, bool isButtonDown) override;
    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int buttonDirection,
                              bool isScrollbarVertical, bool isMouseOver, bool isButtonDown) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override { return 8; }
    int getDefaultScrollbarWidth() override { return 13; }
    int getScrollbarButtonSize (juce::ScrollBar&) override;
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File& file, const juce::String& filename,
                             juce::Image* icon, const juce::String& fileSizeDescription,
                             const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                             int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawStretchableLayoutResizerBar (juce::Graphics&, int w, int h, bool isVerticalBar, bool isMouseOver,
                                          bool isMouseDragging) override;
    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

private:
    float fontHeight = 12.0f;
    std::map<juce::String, bool> headerGlyphChecks;
    juce::Image upArrow, downArrow, leftArrow, rightArrow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowseLookAndFeel)
};
}
