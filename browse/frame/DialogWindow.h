#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace tunevault
{
/*  The program's own dialog window: centred, sized to its content, with the native title bar.
    The dialog owns and deletes its content when it closes. */
class DialogWindow : public juce::DialogWindow
{
public:
    DialogWindow (const juce::String& title, juce::Colour background);
    ~DialogWindow() override;

    /** Shows content in a modal dialog titled title, runs the modal loop and returns its
        result. The dialog owns content and deletes it when it closes. Message thread. */
    static int showModal (juce::Component* content, const juce::String& title);

    /** The nearest parent of c that is such a dialog, or none. */
    static DialogWindow* findParentDialog (juce::Component* c);

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogWindow)
};
}
