#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

/*  The one mouse cursor the browser's components show. Drag targets set it for the whole
    browser during a drag; a cursor set for a drag never outlives it, because getCursor falls
    back to the arrow once no button is held. Message thread. */
class MouseManager : public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (MouseManager, false)

    MouseManager() = default;
    ~MouseManager() override;

    /** Makes cursor the shown cursor at once when it differs from the current one. */
    void setCursor (const juce::MouseCursor& cursor);

    /** The current cursor; the normal arrow again when no mouse button is held. */
    juce::MouseCursor getCursor();

private:
    juce::MouseCursor currentCursor { juce::MouseCursor::NormalCursor };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MouseManager)
};
