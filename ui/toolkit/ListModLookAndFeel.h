#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace browse
{
/*  The look of an in-place editor laid over a row: text, label and slider backgrounds in the
    colour of the row-selection image (a track-list row, or a browse-tree item), image check
    box and star rating, skinned menus and a framed combo with the skin arrow. Built on the
    toolkit's old-school look, not on the base look. Each editor owns its instance. Message
    thread. */
class ListModLookAndFeel : public juce::LookAndFeel_V1
{
public:
    /** overTrackListRow: the editor lies over a track-list row (else a browse-tree item). */
    explicit ListModLookAndFeel (bool overTrackListRow);
    ~ListModLookAndFeel() override = default;

    /** The editors' background colour for the row kind. */
    static juce::Colour getEditorBackground (bool overTrackListRow);

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOver, bool isButtonDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool isMouseOver, bool isButtonDown) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override { return menuFont; }
    void drawPopupMenuUpDownArrow (juce::Graphics&, int width, int height, bool isScrollUpArrow) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    /** The star row's y for a bar slider of that height. */
    static int getRatingY (int height);

private:
    juce::Image tickBoxImage, tickMarkImage;
    juce::Font menuFont { 15.0f };
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListModLookAndFeel)
};

/** The colour-cell variant: combo and menu show the eight colour indicators next to the
    library's (device handle 0 or less) or a device's colour labels. */
class ListModColorLookAndFeel : public ListModLookAndFeel
{
public:
    explicit ListModColorLookAndFeel (int32_t deviceHandle);

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label& label) override { return label.getFont(); }

private:
    int32_t deviceHandle;
};
}
