#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

/*  The start-up prompt that asks for the player family for which device exports are also
    converted. Every change is stored at once ("dbConversionDevice" = the chosen item's index,
    "askDbConversionDevice" = the "Don't ask me again" state); the prompt is left only through
    OK, which needs a choice, and Escape is swallowed. Message thread. */
class DeviceSelectionWindow : public juce::Component,
                              private juce::ComboBox::Listener,
                              private juce::Button::Listener
{
public:
    DeviceSelectionWindow();
    ~DeviceSelectionWindow() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    juce::ComboBox& getDeviceBox() noexcept { return deviceBox; }
    juce::ToggleButton& getAskToggle() noexcept { return askToggle; }
    juce::TextButton& getOkButton() noexcept { return okButton; }

private:
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;
    void closeEnclosingDialog (int result);

    juce::Label message;
    juce::ComboBox deviceBox;
    juce::ToggleButton askToggle;
    juce::TextButton okButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSelectionWindow)
};
