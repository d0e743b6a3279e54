/*
 * Builds the start-up device prompt: a message, a three-item device list, a "Don't ask me again"
 * toggle and an OK button that stays disabled until a device is chosen. A stored choice is
 * restored during construction through the same listener path as a user's pick. OK closes the
 * nearest enclosing modal owner with result 1.
 */
#include "devices/DeviceSelectionWindow.h"

#include "app/core/ApplicationSettings.h"
#include "browse/frame/DialogWindow.h"

DeviceSelectionWindow::DeviceSelectionWindow()
    : message ("labelMessage", TRANS ("Select a device from the options below and press [OK].") + "\r"
                                   + TRANS ("The device can be changed later at [Device] tab of [Preferences] window.")),
      deviceBox ("comboBoxDeviceSelect"),
      askToggle (TRANS ("Don't ask me again")),
      okButton (TRANS ("OK"))
{
    message.setFont (juce::Font (15.0f));
    message.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (message);

    deviceBox.setEditableText (false);
    deviceBox.setJustificationType (juce::Justification::centredLeft);
    deviceBox.setTextWhenNothingSelected (TRANS ("Please Select"));
    deviceBox.setTextWhenNoChoicesAvailable (TRANS ("(no choices)"));
    deviceBox.addItem ("HMR/WZT-GLIDE", 1);
    deviceBox.addItem ("ZUK-4000", 2);
    deviceBox.addItem ("WZT-R1", 3);
    deviceBox.addListener (this);
    addAndMakeVisible (deviceBox);

    askToggle.setName ("toggleButtonAsk");
    askToggle.addListener (this);
    addAndMakeVisible (askToggle);

    okButton.setName ("new button");
    okButton.addListener (this);
    okButton.setEnabled (false);
    addAndMakeVisible (okButton);

    askToggle.setExplicitFocusOrder (1);
    deviceBox.setExplicitFocusOrder (2);
    okButton.setExplicitFocusOrder (3);

    // The synchronous notification runs comboBoxChanged at once, so a stored index of 0 to 2 also
    // re-saves itself and enables OK; the default -1, or an index of 3 or more, leaves nothing
    // selected.
    if (auto* settings = ApplicationSettings::getInstance())
    {
        const int stored = settings->getIntValue ("dbConversionDevice", -1);
        if (stored >= 0 && stored < deviceBox.getNumItems())
            deviceBox.setSelectedItemIndex (stored, juce::sendNotificationSync);
    }
    setSize (600, 160);
}

DeviceSelectionWindow::~DeviceSelectionWindow() = default;

void DeviceSelectionWindow::resized()
{
    const int w = getWidth();
    // Each control is centred on the width: at the 600-pixel width set in the constructor the
    // message starts at x = 20 and OK at x = 268.
    message.setBounds ((w - 560) / 2, 15, 560, 48);
    deviceBox.setBounds ((w - 150) / 2, 70, 150, 24);
    askToggle.setBounds (32, 110, 150, 16);
    okButton.setBounds ((w - 64) / 2, 110, 64, 24);
}

bool DeviceSelectionWindow::keyPressed (const juce::KeyPress& key)
{
    return key == juce::KeyPress::escapeKey; // Escape is consumed; others go to the parent
}

void DeviceSelectionWindow::comboBoxChanged (juce::ComboBox* box)
{
    // Other boxes and a cleared selection (index -1) are ignored, so OK is only enabled once a
    // real choice exists.
    if (box != &deviceBox || deviceBox.getSelectedItemIndex() < 0)
        return;
    if (auto* settings = ApplicationSettings::getInstance())
        settings->setIntValue ("dbConversionDevice", deviceBox.getSelectedItemIndex());
    okButton.setEnabled (true);
}

void DeviceSelectionWindow::buttonClicked (juce::Button* button)
{
    if (button == &askToggle)
    {
        if (auto* settings = ApplicationSettings::getInstance())
            settings->setBoolValue ("askDbConversionDevice", askToggle.getToggleState());
    }
    else if (button == &okButton)
    {
        closeEnclosingDialog (1);
    }
}

void DeviceSelectionWindow::closeEnclosingDialog (int result)
{
    // The enclosing dialog window is tried first, then a top-level component other than this one,
    // and only then this component's own modal state. The same call therefore works wherever the
    // prompt is hosted.
    if (auto* dialog = tunevault::DialogWindow::findParentDialog (this))
        dialog->exitModalState (result);
    else if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        top->exitModalState (result);
    else
        exitModalState (result);
}
