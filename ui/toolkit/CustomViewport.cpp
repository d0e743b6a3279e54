/*
 * Implements a scrolling viewport: a holder child clips the viewed component, and the view
 * position is the negative of the component's top-left offset, with two ScrollBarEx bars along the
 * right and bottom edges. Most paths end in updateVisibleArea: resizing, changed settings, new
 * content, and any move or resize of the content, which reaches it through the component listener.
 * It sizes the holder, picks which bars show, pulls the content back into range and reports
 * visibleAreaChanged. Bars, wheel, keys and auto-scroll only move the content, and the listener
 * then brings the bars back in step. The updating flag stops recursion and keeps bar callbacks
 * from moving the content mid-layout.
 */
#include "ui/toolkit/CustomViewport.h"

void ScrollBarEx::resized()
{
    juce::ScrollBar::resized();
    // Unless keepToolkitLayout is set, each child is moved into an 11-pixel square inset by one
    // pixel. The one the toolkit left at the origin goes to the top-left corner, and any other
    // goes to the bottom or right end. For a vertical bar 200 high, that child lands at (1, 188).
    if (keepToolkitLayout)
        return;
    // The toolkit lays the up/left button at the origin and the other at the far end.
    for (auto* child : getChildren())
    {
        if (child->getX() == 0 && child->getY() == 0)
            child->setBounds (1, 1, 11, 11);
        else if (isVertical())
            child->setBounds (1, getHeight() - 12, 11, 11);
        else
            child->setBounds (getWidth() - 12, 1, 11, 11);
    }
}

CustomViewport::CustomViewport (const juce::String& name)
    : juce::Component (name)
{
    // The holder ignores clicks on itself so only the content receives them; the viewport does the
    // same further down.
    contentHolder.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (contentHolder);
    verticalScrollBar = std::make_unique<ScrollBarEx> (true);
    horizontalScrollBar = std::make_unique<ScrollBarEx> (false);
    // The bars start hidden; updateVisibleArea decides their visibility from then on.
    addChildComponent (verticalScrollBar.get());
    addChildComponent (horizontalScrollBar.get());
    verticalScrollBar->addListener (this);
    horizontalScrollBar->addListener (this);
    verticalScrollBar->setAutoHide (true);
    horizontalScrollBar->setAutoHide (true);
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (true);
}

CustomViewport::~CustomViewport()
{
    deleteOrRemoveContentComp();
}

void CustomViewport::deleteOrRemoveContentComp()
{
    if (contentComp != nullptr)
    {
        contentComp->removeComponentListener (this);
        if (deleteContent)
        {
            // The weak reference is cleared before deletion so nothing reaches a dying child.
            auto* old = contentComp.get();
            contentComp = nullptr;
            delete old;
        }
        else
        {
            // Content that is not owned is only detached, so its owner can keep using it.
            contentHolder.removeChildComponent (contentComp);
            contentComp = nullptr;
        }
    }
}

void CustomViewport::setViewedComponent (juce::Component* component, bool deleteWhenRemoved)
{
    if (contentComp.get() == component)
        return;
    deleteOrRemoveContentComp();
    contentComp = component;
    deleteContent = deleteWhenRemoved;
    if (contentComp != nullptr)
    {
        contentHolder.addAndMakeVisible (contentComp);
        // The new content starts at the top-left. The listener is attached only after this move,
        // so the reset causes no layout pass of its own, and the updateVisibleArea call below runs
        // once with the final state.
        setViewPosition (0, 0);
        contentComp->addComponentListener (this);
    }
    viewedComponentChanged (contentComp);
    updateVisibleArea();
}

int CustomViewport::getScrollBarThickness() const
{
    // A thickness of zero or less means the look-and-feel default; the const_cast is needed
    // because getLookAndFeel is not const.
    return scrollBarThickness > 0 ? scrollBarThickness
                                  : const_cast<CustomViewport*> (this)->getLookAndFeel().getDefaultScrollbarWidth();
}

int CustomViewport::getMaximumVisibleWidth() const
{
    return contentHolder.getWidth();
}

int CustomViewport::getMaximumVisibleHeight() const
{
    return contentHolder.getHeight();
}

void CustomViewport::setViewPosition (int x, int y)
{
    // A view position (x, y) puts the content at (-x, -y) inside the holder. Nothing is clamped
    // here; the move reaches componentMovedOrResized, and updateVisibleArea pulls an out-of-range
    // position back.
    if (contentComp != nullptr)
        contentComp->setTopLeftPosition (-x, -y);
}

namespace
{
// One axis of the auto-scroll: towards the border the mouse is within, at most maximumSpeed and
// never past the content's edge.
int autoScrollStep (int mouse, int extent, int contentStart, int contentEnd, int activeBorder, int maximumSpeed)
{
    int delta = 0;
    if (mouse < activeBorder)
        delta = activeBorder - mouse;
    else if (mouse >= extent - activeBorder)
        delta = (extent - activeBorder) - mouse;
    // Example with extent 200 and border 20. Mouse at 5 gives delta 15, capped by maximumSpeed and
    // by -contentStart, so content at x = -10 moves only 10 and content at 0 stays. Mouse at 195
    // gives -15, capped by extent - contentEnd, so content ending at 200 stays.
    return delta < 0 ? juce::jmax (delta, -maximumSpeed, extent - contentEnd)
                     : juce::jmin (delta, maximumSpeed, -contentStart);
}
}

bool CustomViewport::autoScroll (int mouseX, int mouseY, int activeBorder, int maximumSpeed)
{
    if (contentComp == nullptr)
        return false;
    int dx = 0, dy = 0;
    const auto holder = contentHolder.getBounds();
    // An axis is scrolled only when its bar shows or the content already overhangs the holder on
    // that axis.
    if (horizontalScrollBar->isVisible() || contentComp->getX() < 0 || contentComp->getRight() > holder.getWidth())
        dx = autoScrollStep (mouseX, holder.getWidth(), contentComp->getX(), contentComp->getRight(), activeBorder,
                             maximumSpeed);
    if (verticalScrollBar->isVisible() || contentComp->getY() < 0 || contentComp->getBottom() > holder.getHeight())
        dy = autoScrollStep (mouseY, holder.getHeight(), contentComp->getY(), contentComp->getBottom(), activeBorder,
                             maximumSpeed);
    if (dx == 0 && dy == 0)
        return false;
    // This move fires componentMovedOrResized, whose layout pass updates the bars to match.
    contentComp->setTopLeftPosition (contentComp->getX() + dx, contentComp->getY() + dy);
    return true;
}

void CustomViewport::setSingleStepSizes (int stepX, int stepY)
{
    // Each setter lays out again only when its value actually changes.
    if (stepX != singleStepX || stepY != singleStepY)
    {
        singleStepX = stepX;
        singleStepY = stepY;
        updateVisibleArea();
    }
}

void CustomViewport::setScrollBarsShown (bool vertical, bool horizontal)
{
    if (vertical != showVerticalBar || horizontal != showHorizontalBar)
    {
        showVerticalBar = vertical;
        showHorizontalBar = horizontal;
        updateVisibleArea();
    }
}

void CustomViewport::setScrollBarThickness (int thickness)
{
    if (thickness != scrollBarThickness)
    {
        scrollBarThickness = thickness;
        updateVisibleArea();
    }
}

void CustomViewport::setKeepVerticalScrollBarSpace (bool keep)
{
    if (keep != keepVerticalBarSpace)
    {
        keepVerticalBarSpace = keep;
        updateVisibleArea();
    }
}

void CustomViewport::resized()
{
    updateVisibleArea();
}

void CustomViewport::lookAndFeelChanged()
{
    updateVisibleArea();
}

void CustomViewport::updateVisibleArea()
{
    // The guard is needed because moving the holder or content here calls back into this method
    // through the listener. scrollBarMoved checks the same flag, so bar updates made here don't
    // move the content.
    if (updating)
        return;
    const juce::ScopedValueSetter<bool> guard (updating, true);

    const int thickness = getScrollBarThickness();
    // Bars are allowed only when the viewport is wider and taller than three thicknesses; with
    // thickness 14 that means more than 42 by 42.
    const bool canShowBars = getWidth() > 3 * thickness && getHeight() > 3 * thickness;
    const bool allowV = showVerticalBar && canShowBars;
    const bool allowH = showHorizontalBar && canShowBars;

    auto contentArea = getLocalBounds();
    bool hBarVisible = false, vBarVisible = false;
    juce::Rectangle<int> contentBounds;
    if (contentComp != nullptr)
        contentBounds = contentHolder.getLocalArea (contentComp, contentComp->getLocalBounds());

    // Showing one bar shrinks the space and can make the other bar necessary, so the choice
    // repeats until the area stops changing, for at most three passes. Example: a 200 by 200
    // viewport, thickness 10, content 195 by 300. Pass 0 shows only the vertical bar (190 by 200),
    // pass 1 now needs the horizontal bar too (190 by 190), and pass 2 finds no change and stops.
    for (int pass = 0; pass < 3; ++pass)
    {
        hBarVisible = allowH && contentBounds.getWidth() > contentArea.getWidth();
        vBarVisible = allowV && contentBounds.getHeight() > contentArea.getHeight();
        auto area = getLocalBounds();
        if (vBarVisible || keepVerticalBarSpace)
            area.removeFromRight (thickness);
        if (hBarVisible)
            area.removeFromBottom (thickness);
        if (area == contentArea && pass > 0)
            break;
        contentArea = area;
        contentHolder.setBounds (contentArea);
        // The content is measured again after each holder resize, so the next pass judges it as it
        // now stands.
        if (contentComp != nullptr)
            contentBounds = contentHolder.getLocalArea (contentComp, contentComp->getLocalBounds());
    }
    contentHolder.setBounds (contentArea);

    juce::Point<int> visibleOrigin (-contentBounds.getX(), -contentBounds.getY());
    auto& hbar = *horizontalScrollBar;
    auto& vbar = *verticalScrollBar;
    // The horizontal bar sits right under the content area and the vertical bar against the right
    // edge, each as long as the area.
    hbar.setBounds (contentArea.getX(), contentArea.getHeight(), contentArea.getWidth(), thickness);
    hbar.setRangeLimits (0.0, contentBounds.getWidth());
    hbar.setCurrentRange (visibleOrigin.x, contentArea.getWidth());
    hbar.setSingleStepSize (singleStepX);
    if (canShowBars && showHorizontalBar && hBarVisible)
        visibleOrigin.x = juce::roundToInt (hbar.getCurrentRangeStart());
    else
        visibleOrigin.x = juce::jlimit (0, juce::jmax (0, contentBounds.getWidth() - contentArea.getWidth()), visibleOrigin.x);

    vbar.setBounds (getWidth() - thickness, contentArea.getY(), thickness, contentArea.getHeight());
    vbar.setRangeLimits (0.0, contentBounds.getHeight());
    vbar.setCurrentRange (visibleOrigin.y, contentArea.getHeight());
    vbar.setSingleStepSize (singleStepY);
    // setCurrentRange keeps the range inside the limits, so a shown bar yields an origin that is
    // already corrected; otherwise the origin is clamped by hand. Example: content 300 high, area
    // 190, content at y = -150. The origin 150 becomes 110, the largest value that still fills the
    // area.
    if (canShowBars && showVerticalBar && vBarVisible)
        visibleOrigin.y = juce::roundToInt (vbar.getCurrentRangeStart());
    else
        visibleOrigin.y = juce::jlimit (0, juce::jmax (0, contentBounds.getHeight() - contentArea.getHeight()), visibleOrigin.y);

    hbar.setVisible (hBarVisible);
    vbar.setVisible (vBarVisible);

    if (contentComp != nullptr)
    {
        const auto newPos = -visibleOrigin;
        // Any listener callback this move triggers returns at once because of the guard.
        if (contentComp->getPosition() != newPos)
            contentComp->setTopLeftPosition (newPos);
    }

    // The reported area is cut to the content, so short content gives a short visible height. It
    // is reported only when it differs from the last one.
    const juce::Rectangle<int> visibleArea (visibleOrigin.x, visibleOrigin.y,
                                            juce::jmin (contentBounds.getWidth() - visibleOrigin.x, contentArea.getWidth()),
                                            juce::jmin (contentBounds.getHeight() - visibleOrigin.y, contentArea.getHeight()));
    if (lastVisibleArea != visibleArea)
    {
        lastVisibleArea = visibleArea;
        visibleAreaChanged (visibleArea);
    }
    // Flushes the bars' pending updates so they show the new range at once.
    hbar.handleUpdateNowIfNeeded();
    vbar.handleUpdateNowIfNeeded();
}

void CustomViewport::componentMovedOrResized (juce::Component&, bool, bool)
{
    updateVisibleArea();
}

void CustomViewport::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (updating)
        return; // the layout itself placed the content where the bars now are
    const int start = juce::roundToInt (newRangeStart);
    // Each bar moves only its own axis; the move then leads back into updateVisibleArea through
    // the listener.
    if (bar == horizontalScrollBar.get())
        setViewPosition (start, getViewPositionY());
    else if (bar == verticalScrollBar.get())
        setViewPosition (getViewPositionX(), start);
}

void CustomViewport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // When the viewport doesn't use the wheel, the base Component passes the event on to the
    // parent.
    if (! useMouseWheelMoveIfNeeded (e, wheel))
        juce::Component::mouseWheelMove (e, wheel);
}

bool CustomViewport::useMouseWheelMoveIfNeeded (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Alt, Ctrl and Command wheel events go to the parent, as does any wheel event when neither
    // bar shows.
    if (e.mods.isAltDown() || e.mods.isCtrlDown() || e.mods.isCommandDown())
        return false;
    const bool hVisible = horizontalScrollBar->isVisible(), vVisible = verticalScrollBar->isVisible();
    if (! hVisible && ! vVisible)
        return false;

    // Each wheel unit becomes 14 single steps, and a nonzero move under one pixel is raised to
    // one. With singleStepY 1 and deltaY 0.05, 0.7 becomes 1.
    float dx = wheel.deltaX * 14.0f * (float) singleStepX;
    float dy = wheel.deltaY * 14.0f * (float) singleStepY;
    auto atLeastOne = [] (float d) { return d != 0.0f && std::abs (d) < 1.0f ? (d < 0.0f ? -1.0f : 1.0f) : d; };
    dx = atLeastOne (dx);
    dy = atLeastOne (dy);

    // Smooth events within 200 ms of the last one alternate. One with a vertical move over one
    // pixel is doubled, and the event after a doubled one is consumed without moving.
    if (wheel.isSmooth)
    {
        // The event's own time is used when it has one, otherwise the millisecond counter; the
        // unsigned subtraction below stays correct when the counter wraps.
        const auto now = e.eventTime.toMilliseconds() > 0 ? (juce::uint32) e.eventTime.toMilliseconds()
                                                          : juce::Time::getMillisecondCounter();
        if (lastSmoothWheelTime != 0 && now - lastSmoothWheelTime < 200)
        {
            if (smoothWheelDoubled)
            {
                smoothWheelDoubled = false;
                return true;
            }
            if (std::abs (dy) > 1.0f)
            {
                dy *= 2.0f;
                smoothWheelDoubled = true;
            }
        }
        else
            smoothWheelDoubled = false;
        lastSmoothWheelTime = now;
    }

    const auto before = getViewPosition();
    auto pos = before;
    // With both bars shown and movement on both axes, only the stronger axis scrolls. A positive
    // delta lowers the position, moving the view towards the start.
    if (hVisible && vVisible && dx != 0.0f && dy != 0.0f)
    {
        if (std::abs (dy) > std::abs (dx))
            pos.y -= juce::roundToInt (dy);
        else
            pos.x -= juce::roundToInt (dx);
    }
    else if (hVisible && (dx != 0.0f || e.mods.isShiftDown() || ! vVisible) && std::abs (dx) > std::abs (dy))
        pos.x -= juce::roundToInt (dx);
    else if (vVisible && std::abs (dy) > std::abs (dx))
        pos.y -= juce::roundToInt (dy);

    if (contentComp != nullptr)
    {
        // The position is clamped to the content's scrollable range. If clamping leaves no
        // movement, the method returns false so the parent can use the wheel.
        pos.x = juce::jlimit (0, juce::jmax (0, contentComp->getWidth() - contentHolder.getWidth()), pos.x);
        pos.y = juce::jlimit (0, juce::jmax (0, contentComp->getHeight() - contentHolder.getHeight()), pos.y);
    }
    if (pos == before)
        return false;
    setViewPosition (pos);
    return true;
}

bool CustomViewport::keyPressed (const juce::KeyPress& key)
{
    const bool vertical = key == juce::KeyPress::upKey || key == juce::KeyPress::downKey
                       || key == juce::KeyPress::pageUpKey || key == juce::KeyPress::pageDownKey
                       || key == juce::KeyPress::homeKey || key == juce::KeyPress::endKey;
    const auto code = key.getKeyCode();
    // Only key codes are compared, so modifiers don't matter. Up, down, page, home and end keys go
    // to the vertical bar when it shows; otherwise they, and left and right, go to the horizontal
    // bar. Left and right never reach the vertical bar, and unhandled keys return false for the
    // parent.
    const bool navigation = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey
                         || code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey
                         || code == juce::KeyPress::homeKey || code == juce::KeyPress::endKey;
    if (navigation && verticalScrollBar->isVisible())
        return verticalScrollBar->keyPressed (key);
    if ((navigation || code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
        && horizontalScrollBar->isVisible())
        return horizontalScrollBar->keyPressed (key);
    juce::ignoreUnused (vertical);
    return false;
}
