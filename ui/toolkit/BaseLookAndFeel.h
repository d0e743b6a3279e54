#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

/*  The skinned base of every dark look of the main program: the toolkit's old-school look with
    buttons, tick boxes, progress bars, popup menus, combo boxes, tooltips and window borders
    drawn from skin images, a fixed dark colour scheme and fonts made for the text drawn. The
    twelve member images are loaded once by the constructor (the skin folder then in force);
    every other image is looked up at paint time, so it follows a skin change at the next
    repaint. Message thread. */
class BaseLookAndFeel : public juce::LookAndFeel_V1
{
public:
    BaseLookAndFeel();
    ~BaseLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOver, bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOver, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOver, bool isButtonDown) override;
    void changeToggleButtonWidthToFitText (juce::ToggleButton&) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool isMouseOver, bool isButtonDown) override;

    int getAlertWindowButtonHeight() override { return 30; }
    juce::Font getAlertWindowMessageFont() override { return juce::Font (18.0f); }
    juce::Font getAlertWindowFont() override { return juce::Font (16.0f); }

    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override { return juce::Font (15.0f); }
    void drawPopupMenuUpDownArrow (juce::Graphics&, int width, int height, bool isScrollUpArrow) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void fillResizableWindowBackground (juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                        juce::ResizableWindow&) override;
    void drawResizableWindowBorder (juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                    juce::ResizableWindow&) override;
    std::unique_ptr<juce::DropShadower> createDropShadowerForComponent (juce::Component&) override;

    /** The arrow image at the right of the button area: darkened while down, lightened while
        the combo has the keyboard focus. */
    void drawComboArrow (juce::Graphics&, const juce::Image& arrow, bool isButtonDown, int buttonX, int buttonY,
                         int buttonW, int buttonH, juce::ComboBox&);

    /** The tooltip text laid out: centred (centred-left with a line feed), plain 16, width 400. */
    static juce::TextLayout createTooltipLayout (const juce::String& text, juce::Colour colour);

    /** The tooltip's size for text. */
    static juce::Point<int> getTooltipSize (const juce::String& text);

    /** The centre-pixel colour of the named skin image (transparent black when missing). */
    static juce::Colour getCentrePixelColour (const juce::String& imageName);

    /** Whether a combo of that name draws list-style (no background, arrow only). */
    static bool isListStyleComboName (const juce::String& name);

    /** The skinned menu-row text colour: white when highlighted, else grey; dimmed when inactive. */
    static juce::Colour getMenuItemTextColour (bool isActive, bool isHighlighted);

    /** The separator and highlight images of a skinned menu row. */
    static void drawMenuRowBase (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isHighlighted);

    /** A skinned menu's scroll arrow: the menu base with the frame line on the outer edge and the
        up or down skin arrow centred. */
    static void drawMenuScrollArrow (juce::Graphics&, int width, int height, bool isScrollUpArrow);

protected:
    juce::Image tickBox, tickBoxOver, tickedBox, tickedBoxOver;
    juce::Image comboArrow, comboArrowDown;
    juce::Image buttonLeft, buttonCentre, buttonRight;
    juce::Image progressBar1, progressBar2, progressBase;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseLookAndFeel)
};

/** Combo boxes whose items are the eight colour labels of the library (device handle 0 or
    less) or of a device (handle above 0). */
class BaseColorComboLookAndFeel : public BaseLookAndFeel
{
public:
    explicit BaseColorComboLookAndFeel (int32_t deviceHandle);
    ~BaseColorComboLookAndFeel() override = default;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    int32_t getDeviceHandle() const noexcept { return deviceHandle; }

private:
    int32_t deviceHandle;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseColorComboLookAndFeel)
};
