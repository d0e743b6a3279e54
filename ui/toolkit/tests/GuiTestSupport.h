#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  Real windows and synthetic input for the toolkit's GUI tests. Mouse and key events enter
    through the window's peer, the way the X server's events do, so mouse sources, drags,
    focus and modal menus behave as they do for a user. */
namespace guitest
{
/** A top-level window on the display that is also a drag-and-drop container. */
class TestWindow : public juce::Component,
                   public juce::DragAndDropContainer
{
public:
    TestWindow (int width, int height);
    ~TestWindow() override;
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff16181c)); }
};

/** Runs the message loop for ms milliseconds. */
void pump (int ms = 30);

/** Runs the message loop until condition holds or timeoutMs passed; true when it held. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000);

/** Synthetic mouse and keyboard through a window's peer. */
class Input
{
public:
    explicit Input (juce::Component& window) : window (window) {}

    void move (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {});
    void down (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {});
    void up (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {});
    void click (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {});
    void rightClick (juce::Component& c, juce::Point<int> p);
    void doubleClick (juce::Component& c, juce::Point<int> p);
    /** Press at from, move in steps to to with the button held, release there unless told not to. */
    void drag (juce::Component& from, juce::Point<int> start, juce::Component& to, juce::Point<int> end,
               bool release = true, juce::ModifierKeys mods = {});
    void key (const juce::KeyPress& key);
    void type (const juce::String& text);

    /** A mouse event on a window that is not the input's own (menus). */
    static void clickOnScreen (juce::Point<int> screenPos);

private:
    void send (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods);
    juce::Component& window;
    juce::int64 time = juce::Time::currentTimeMillis();
};

/** The top-most desktop window that is not `except` (an open menu), or null. */
juce::Component* findOtherDesktopWindow (juce::Component* except);

/** Closes open menus and stops animations, so nothing outlives the test's window. */
void settle();
}
