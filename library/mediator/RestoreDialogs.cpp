#include "library/mediator/RestoreDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace db
{
RestoreRoadUi makeModalRestoreRoadUi()
{
    RestoreRoadUi ui;
    ui.confirm = [] (const juce::String& title, const juce::String& message) {
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, title, message, TRANS ("OK"),
                                                   TRANS ("Cancel"), nullptr, nullptr);
    };
    ui.chooseBackupFile = [] (const juce::String& title) {
        juce::FileChooser chooser (title, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                   "*.zip;*.edb", true);
        return chooser.browseForFileToOpen() ? chooser.getResult().getFullPathName() : juce::String();
    };
    ui.inform = [] (const juce::String& title, const juce::String& message) {
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::NoIcon, title, message, TRANS ("OK"));
    };
    ui.askFolder = [] (const juce::String& title, const juce::String& message, const juce::StringArray& items,
                       juce::String& chosen) {
        std::unique_ptr<juce::AlertWindow> window (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
            title, message, TRANS ("OK"), TRANS ("Cancel"), {}, juce::MessageBoxIconType::NoIcon, 2, nullptr));
        window->addComboBox ("relocateDirectoryPathArray", items, {});
        if (auto* box = window->getComboBoxComponent ("relocateDirectoryPathArray"))
            box->setSelectedItemIndex (0, juce::dontSendNotification);
        const auto result = window->runModalLoop();
        if (auto* box = window->getComboBoxComponent ("relocateDirectoryPathArray"))
            chosen = box->getText();
        return result == 1;
    };
    return ui;
}
}
