/*
 * Builds the real windows and synthetic input the GUI tests use. TestWindow puts a window on the
 * desktop and waits until it has a peer and is showing. Input turns clicks, drags and keys into
 * events handed straight to that peer, and pumps the message loop briefly after each step so
 * components react before the next one. Input keeps its own event clock: each event moves it 20
 * ms, and each finished click moves it 600 ms, so separate clicks are not read as double clicks.
 * settle clears the menus, animations and modifier state a test may leave behind.
 */
#include "ui/toolkit/tests/GuiTestSupport.h"

namespace guitest
{
TestWindow::TestWindow (int width, int height)
{
    // The real pointer waits in the screen's far corner, where no window or menu of a test
    // opens, so it highlights nothing behind the synthetic events' back.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        juce::Desktop::setMousePosition (display->totalArea.getBottomRight() - juce::Point<int> (2, 2));
    setOpaque (true);
    setSize (width, height);
    setTopLeftPosition (40, 40);
    addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    setVisible (true);
    toFront (true);
    // Waits up to 2000 ms for the peer to exist and the window to show, then pumps 50 ms more so
    // the first paints run.
    pumpUntil ([this] { return getPeer() != nullptr && isShowing(); }, 2000);
    pump (50);
}

TestWindow::~TestWindow()
{
    // Settling first means no menu or animation is still running when the window leaves the
    // desktop. deleteAllChildren then deletes every child still attached, so tests remove the
    // children they own.
    settle();
    removeFromDesktop();
    deleteAllChildren();
}

void pump (int ms)
{
    // Runs the dispatch loop on the calling thread for ms milliseconds.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is tested before each 5 ms pump, so a condition that already holds returns
    // true without pumping.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (5);
    }
    return true;
}

void Input::send (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods)
{
    auto* top = c.getTopLevelComponent();
    auto* peer = top->getPeer();
    if (peer == nullptr)
        return;
    // The peer expects positions in the top-level component's coordinates, so the point is
    // converted from the target's.
    const auto inPeer = top->getLocalPoint (&c, p).toFloat();
    time += 20;
    // Components read the global modifier state as well as the event's modifiers, so both are set.
    juce::ModifierKeys::currentModifiers = mods;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
}

void Input::move (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods)
{
    send (c, p, mods.withoutMouseButtons());
    pump (5);
}

void Input::down (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods)
{
    // A press is first a move to the point with no button held.
    send (c, p, mods.withoutMouseButtons());
    // Then the same point with the buttons; when mods holds none, the left button is used.
    send (c, p, mods.isAnyMouseButtonDown() ? mods : mods.withFlags (juce::ModifierKeys::leftButtonModifier));
    pump (5);
}

void Input::up (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods)
{
    // A release is an event at the same point with no buttons held.
    send (c, p, mods.withoutMouseButtons());
    pump (5);
}

void Input::click (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods)
{
    down (c, p, mods);
    up (c, p, mods);
    time += 600; // the next click is not a double click
}

void Input::rightClick (juce::Component& c, juce::Point<int> p)
{
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    // Hover, press with the right button, then release, with a short pump after the press and
    // after the release.
    send (c, p, {});
    send (c, p, right);
    pump (5);
    send (c, p, {});
    pump (5);
    time += 600;
}

void Input::doubleClick (juce::Component& c, juce::Point<int> p)
{
    // Between the two clicks the input clock moves only 20 ms, with no 600 ms jump, so the second
    // click counts as a double click.
    down (c, p);
    up (c, p);
    down (c, p);
    up (c, p);
    time += 600;
}

void Input::drag (juce::Component& from, juce::Point<int> start, juce::Component& to, juce::Point<int> end,
                  bool release, juce::ModifierKeys mods)
{
    const auto held = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    down (from, start, mods);
    auto* top = from.getTopLevelComponent();
    const auto a = top->getLocalPoint (&from, start).toFloat();
    const auto b = top->getLocalPoint (&to, end).toFloat();
    // Moves in 12 equal steps with the left button held and pumps 15 ms after each, so drag
    // thresholds and drag-and-drop see gradual motion. Step 12 lands exactly on the end point.
    for (int i = 1; i <= 12; ++i)
    {
        const auto p = a + (b - a) * ((float) i / 12.0f);
        send (*top, p.roundToInt(), held);
        pump (15);
    }
    // With release false the button stays held, and the drag is left in progress for the test to
    // inspect.
    if (release)
    {
        // After the press, every event goes to the top-level component, whose coordinates a and b
        // already use.
        send (*top, b.roundToInt(), mods.withoutMouseButtons());
        pump (30);
    }
}

void Input::key (const juce::KeyPress& k)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;
    // The key's modifiers are set for the press only and cleared after it.
    juce::ModifierKeys::currentModifiers = k.getModifiers();
    peer->handleKeyUpOrDown (true);
    peer->handleKeyPress (k);
    peer->handleKeyUpOrDown (false);
    juce::ModifierKeys::currentModifiers = {};
    pump (5);
}

void Input::type (const juce::String& text)
{
    // Each character is sent as a key whose code is the lower-case character and whose text is the
    // character itself. No modifiers are set, so upper-case letters go without Shift.
    for (auto t = text.getCharPointer(); ! t.isEmpty(); ++t)
    {
        const auto c = *t;
        key (juce::KeyPress ((int) juce::CharacterFunctions::toLowerCase (c), {}, c));
    }
}

void Input::clickOnScreen (juce::Point<int> screenPos)
{
    // Finds whatever component lies under the screen point, which may belong to a window other
    // than any Input's own.
    auto* target = juce::Desktop::getInstance().findComponentAt (screenPos);
    if (target == nullptr)
        return;
    auto* top = target->getTopLevelComponent();
    auto* peer = top->getPeer();
    if (peer == nullptr)
        return;
    const auto inPeer = top->getLocalPoint (nullptr, screenPos).toFloat();
    // Menus follow the pointer itself: it is moved there first (no button is held, so the
    // server's own motion event cannot end anything).
    juce::Desktop::setMousePosition (screenPos);
    pump (50);
    // This clock is static: it starts 100000 ms ahead of the current time and keeps advancing
    // across calls.
    static juce::int64 t = juce::Time::currentTimeMillis() + 100000;
    // Menus read the button state as well as the events.
    auto send = [&] (juce::ModifierKeys m) {
        juce::ModifierKeys::currentModifiers = m;
        t += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, m,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t);
    };
    send ({});
    pump (300); // menus ignore a release in their first 250 ms
    // Press and release come 120 ms apart, each followed by a pump.
    send (juce::ModifierKeys::leftButtonModifier);
    pump (120);
    send ({});
    pump (120);
}

juce::Component* findOtherDesktopWindow (juce::Component* except)
{
    auto& desktop = juce::Desktop::getInstance();
    // Walks from the last desktop component to the first and returns the first visible one that is
    // not except.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i))
            if (c != except && c->isVisible())
                return c;
    return nullptr;
}

void settle()
{
    // Animations are cancelled without moving components to their end positions. The global
    // modifier state is reset, so a held button cannot leak into the next test.
    juce::PopupMenu::dismissAllActiveMenus();
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);
    juce::ModifierKeys::currentModifiers = {};
    pump (20);
}
}
