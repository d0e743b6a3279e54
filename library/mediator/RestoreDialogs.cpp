/*
 * Builds the restore road's dialogs and the backup's questions as blocking toolkit windows.
 * makeModalRestoreRoadUi fills the four RestoreRoadUi callbacks with lambdas that each open a
 * modal box or file chooser and hand back the user's answer. makeModalBackupPrompts returns a
 * BackupPrompts object whose boxes all carry one title. No state is kept between calls, so each
 * callback can run any number of times on the message thread.
 */
#include "library/mediator/RestoreDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace db
{
RestoreRoadUi makeModalRestoreRoadUi()
{
    RestoreRoadUi ui;
    // With no component and no callback, the box runs modally and returns true only for OK.
    ui.confirm = [] (const juce::String& title, const juce::String& message) {
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, title, message, TRANS ("OK"),
                                                   TRANS ("Cancel"), nullptr, nullptr);
    };
    ui.chooseBackupFile = [] (const juce::String& title) {
        // The filter admits both zip archives and bare database files; the last argument asks for
        // the system dialog.
        juce::FileChooser chooser (title, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                   "*.zip;*.edb", true);
        // Cancelling yields an empty string, which the road reads as "no file chosen".
        return chooser.browseForFileToOpen() ? chooser.getResult().getFullPathName() : juce::String();
    };
    ui.inform = [] (const juce::String& title, const juce::String& message) {
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::NoIcon, title, message, TRANS ("OK"));
    };
    ui.askFolder = [] (const juce::String& title, const juce::String& message, const juce::StringArray& items,
                       juce::String& chosen) {
        // With 2 buttons, OK gets return value 1 and Cancel 0; the unique_ptr deletes the window
        // once the loop ends.
        std::unique_ptr<juce::AlertWindow> window (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
            title, message, TRANS ("OK"), TRANS ("Cancel"), {}, juce::MessageBoxIconType::NoIcon, 2, nullptr));
        window->addComboBox ("relocateDirectoryPathArray", items, {});
        // Selecting index 0 makes the first item the default answer.
        if (auto* box = window->getComboBoxComponent ("relocateDirectoryPathArray"))
            box->setSelectedItemIndex (0, juce::dontSendNotification);
        const auto result = window->runModalLoop();
        // chosen is written even on Cancel; callers look at it only when true comes back.
        if (auto* box = window->getComboBoxComponent ("relocateDirectoryPathArray"))
            chosen = box->getText();
        return result == 1;
    };
    return ui;
}

namespace
{
class ModalBackupPrompts : public BackupPrompts
{
public:
    bool confirmLongOperation() override
    {
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, title(),
                                                   TRANS ("This operation may require long time."), TRANS ("OK"),
                                                   TRANS ("Cancel"), nullptr, nullptr);
    }

    int askBackUpMusic() override
    {
        // showYesNoCancelBox answers 1 yes, 2 no, 0 cancel.
        const int answer = juce::AlertWindow::showYesNoCancelBox (
            juce::MessageBoxIconType::NoIcon, title(), TRANS ("Do you want to back up music files as well?"),
            TRANS ("Yes"), TRANS ("No"), TRANS ("Cancel"), nullptr, nullptr);
        // Maps Yes to 1, No to 0 and Cancel (or any other answer) to -1.
        return answer == 1 ? 1 : (answer == 2 ? 0 : -1);
    }

    juce::String chooseArchive (const juce::String& proposedPath) override
    {
        juce::FileChooser chooser (title(), juce::File (proposedPath), "*.zip", true);
        // Passing true makes the save dialog ask before overwriting an existing archive.
        return chooser.browseForFileToSave (true) ? chooser.getResult().getFullPathName() : juce::String();
    }

    void showMessage (const juce::String& text) override
    {
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::NoIcon, title(), text, TRANS ("OK"));
    }

private:
    // Each box of these prompts uses this translated title.
    static juce::String title() { return TRANS ("Back up Collection"); }
};
}

std::unique_ptr<BackupPrompts> makeModalBackupPrompts()
{
    return std::make_unique<ModalBackupPrompts>();
}
}
