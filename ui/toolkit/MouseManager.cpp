/*
 * Holds the single cursor the browser shows. setCursor stores it and forces the main mouse source
 * to refresh, while getCursor resets it to the arrow once no drag is under way.
 */
#include "ui/toolkit/MouseManager.h"

JUCE_IMPLEMENT_SINGLETON (MouseManager)

MouseManager::~MouseManager()
{
    clearSingletonInstance();
}

void MouseManager::setCursor (const juce::MouseCursor& cursor)
{
    // An equal cursor returns early and forces no refresh.
    if (cursor == currentCursor)
        return;
    currentCursor = cursor;
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}

juce::MouseCursor MouseManager::getCursor()
{
    if (! juce::Desktop::getInstance().getMainMouseSource().isDragging())
        currentCursor = juce::MouseCursor::NormalCursor;
    return currentCursor;
}
