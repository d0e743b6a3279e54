#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

/** The toolkit's scroll bar with its arrow buttons laid out as fixed 11 x 11 squares, unless
    the owner keeps the toolkit's layout (the bars of a tree view do). */
class ScrollBarEx : public juce::ScrollBar
{
public:
    explicit ScrollBarEx (bool isVertical) : juce::ScrollBar (isVertical) {}

    void setKeepsToolkitButtonLayout (bool keep) { keepToolkitLayout = keep; resized(); }
    void resized() override;

private:
    bool keepToolkitLayout = false;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollBarEx)
};

/*  The scrolling container of the system's lists and trees: the toolkit viewport's behaviour
    with two ScrollBarEx bars, except that bars appear only when the viewport is more than three
    bar thicknesses wide and high, that room for the vertical bar can be kept while it hides,
    and that the wheel moves the view along one axis only. Message thread. */
class CustomViewport : public juce::Component,
                       private juce::ComponentListener,
                       private juce::ScrollBar::Listener
{
public:
    explicit CustomViewport (const juce::String& name = {});
    ~CustomViewport() override;

    void setViewedComponent (juce::Component* component, bool deleteComponentWhenNoLongerNeeded = true);
    juce::Component* getViewedComponent() const noexcept { return contentComp.get(); }

    void setViewPosition (int xPixelsOffset, int yPixelsOffset);
    void setViewPosition (juce::Point<int> newPosition) { setViewPosition (newPosition.x, newPosition.y); }
    juce::Point<int> getViewPosition() const noexcept { return lastVisibleArea.getPosition(); }
    juce::Rectangle<int> getViewArea() const noexcept { return lastVisibleArea; }
    int getViewPositionX() const noexcept { return lastVisibleArea.getX(); }
    int getViewPositionY() const noexcept { return lastVisibleArea.getY(); }
    int getViewWidth() const noexcept { return lastVisibleArea.getWidth(); }
    int getViewHeight() const noexcept { return lastVisibleArea.getHeight(); }
    int getMaximumVisibleWidth() const;
    int getMaximumVisibleHeight() const;

    bool autoScroll (int mouseX, int mouseY, int distanceFromEdge, int maximumSpeed);

    void setSingleStepSizes (int stepX, int stepY);
    void setScrollBarsShown (bool showVerticalScrollbarIfNeeded, bool showHorizontalScrollbarIfNeeded);
    bool isVerticalScrollBarShown() const noexcept { return showVerticalBar; }
    bool isHorizontalScrollBarShown() const noexcept { return showHorizontalBar; }
    void setScrollBarThickness (int thickness);
    /** Own thickness when above 0, else the look-and-feel's default scroll-bar width. */
    int getScrollBarThickness() const;
    /** Keeps the content narrowed by the bar's thickness while the vertical bar hides. */
    void setKeepVerticalScrollBarSpace (bool keep);

    ScrollBarEx& getVerticalScrollBar() noexcept { return *verticalScrollBar; }
    ScrollBarEx& getHorizontalScrollBar() noexcept { return *horizontalScrollBar; }
    bool isVerticalScrollBarVisible() const noexcept { return verticalScrollBar->isVisible(); }
    bool isHorizontalScrollBarVisible() const noexcept { return horizontalScrollBar->isVisible(); }

    /** Lays out again and reports a changed visible area. */
    void updateVisibleArea();

    virtual void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) {}
    virtual void viewedComponentChanged (juce::Component* newComponent) {}
    virtual void viewportHook1() {}
    virtual void viewportHook2() {}

    void resized() override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void lookAndFeelChanged() override;

    /** The wheel step of the viewport; true when the view moved. Exposed for the lists that
        forward wheel events. */
    bool useMouseWheelMoveIfNeeded (const juce::MouseEvent&, const juce::MouseWheelDetails&);

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void deleteOrRemoveContentComp();

    juce::WeakReference<juce::Component> contentComp;
    juce::Rectangle<int> lastVisibleArea;
    int scrollBarThickness = 0;
    int singleStepX = 16, singleStepY = 16;
    bool showHorizontalBar = true, showVerticalBar = true, deleteContent = true;
    juce::Component contentHolder;
    std::unique_ptr<ScrollBarEx> verticalScrollBar, horizontalScrollBar;
    bool keepVerticalBarSpace = false;
    juce::uint32 lastSmoothWheelTime = 0;
    bool smoothWheelDoubled = false;
    bool updating = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomViewport)
};
