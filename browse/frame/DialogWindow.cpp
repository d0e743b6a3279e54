/*
 * Defines the program's dialog window and a helper that shows content in a modal dialog held on
 * the stack, returning the modal loop's result once it closes.
 */
#include "browse/frame/DialogWindow.h"

namespace tunevault
{
DialogWindow::DialogWindow (const juce::String& title, juce::Colour background)
    : juce::DialogWindow (title, background, true, true)
{
}

DialogWindow::~DialogWindow() = default;

void DialogWindow::closeButtonPressed()
{
    // Closing by the title bar button ends the modal loop with result 0.
    exitModalState (0);
}

DialogWindow* DialogWindow::findParentDialog (juce::Component* c)
{
    return c != nullptr ? c->findParentComponentOfClass<DialogWindow>() : nullptr;
}

int DialogWindow::showModal (juce::Component* content, const juce::String& title)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    DialogWindow dialog (title, juce::Colour (0xff22252b));
    dialog.setUsingNativeTitleBar (true);
    dialog.setContentOwned (content, true);
    // Keeps the size setContentOwned took from the content and only centres the dialog.
    dialog.centreWithSize (dialog.getWidth(), dialog.getHeight());
    dialog.setResizable (false, false);
   #if JUCE_MODAL_LOOPS_PERMITTED
    return dialog.runModalLoop();
   #else
    jassertfalse;
    return 0;
   #endif
}
}
