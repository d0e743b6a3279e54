#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

/*  The base of every look of the main program: the toolkit's old-school look-and-feel with the
    program's dark colour scheme. The skinned drawing of buttons, tick boxes, menus and combo
    boxes from skin images comes with the UI toolkit; until then these draw as the old-school
    look does, in the dark colours. */
class BaseLookAndFeel : public juce::LookAndFeel_V1
{
public:
    BaseLookAndFeel();
    ~BaseLookAndFeel() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseLookAndFeel)
};
