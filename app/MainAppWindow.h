#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/core/TaskOnThread.h"

class MainComponent;

/*  The program's one top-level window. Its constructor carries the window's share of start-up
    (audio device, look-and-feel, language, first-run defaults, device-type prompt, main
    component); the heavy UI construction then runs as a task on "UiInitializerThread" and is
    finished by a task on the message thread, while the first tick of a 1 ms timer starts the
    library core. A quit may proceed only when both have finished (mayQuit).
    The geometry goes to the settings on every resize once the UI is initialised, and at quit.
    Message thread, except initialiseOnWorkerThread. */
class MainAppWindow : public juce::DocumentWindow,
                      private juce::Timer
{
public:
    MainAppWindow();
    ~MainAppWindow() override;

    /** True once the start-up tasks have finished and the library core was started. */
    bool mayQuit() const noexcept { return uiInitialised && coreStarted; }
    bool isUiInitialised() const noexcept { return uiInitialised; }
    bool isCoreStarted() const noexcept { return coreStarted; }

    /** Body of the start-up task on "UiInitializerThread"; self refers to this window and is
        handed to the finishing task. */
    void initialiseOnWorkerThread (juce::Component::SafePointer<MainAppWindow> self);
    /** Body of the finishing task on the message thread. */
    void finishInitialisation();
    /** The device-type prompt, shown unless "askDbConversionDevice" is set. */
    void askDbConversionDevice();

    /** Stores the geometry in "WindowPosX", "WindowPosY", "WindowWidth", "WindowHeight":
        -1, -1 and the main display's usable size in full-screen mode, else the bounds. */
    void storeGeometry();

    MainComponent* getMainComponent() const noexcept { return mainComponent; }

    void resized() override;
    void closeButtonPressed() override;
    void activeWindowStatusChanged() override;

    /** The start-up task: runs initialiseOnWorkerThread. Made on the message thread (where the
        window's weak reference is created); the window outlives it, because its destructor
        stops "UiInitializerThread" first. */
    class InitTask : public TaskOnThread
    {
    public:
        explicit InitTask (MainAppWindow* w) : window (w) {}
        int run() override;
    private:
        juce::Component::SafePointer<MainAppWindow> window;
    };

    /** The finishing task: runs finishInitialisation on the message thread, unless the window
        has been deleted meanwhile. */
    class FinishTask : public TaskOnThread
    {
    public:
        explicit FinishTask (juce::Component::SafePointer<MainAppWindow> w) : window (std::move (w)) {}
        int run() override;
    private:
        juce::Component::SafePointer<MainAppWindow> window;
    };

private:
    void timerCallback() override;

    // Message thread only.
    bool uiInitialised = false;
    bool coreStarted = false;
    MainComponent* mainComponent = nullptr; // owned as the content component

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainAppWindow)
};
