#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "decks/control/UiManagerHost.h"

#include <memory>

namespace common { class CommonMessageReceiver; }
namespace djplay { class UiManager; }
class MainAppWindow;

/*  The main window's content: owner of the UI manager and of the tooltip window. In this
    build the layouts, strips and browser are not built yet: the component paints the window
    background and a line that says the library and decks are not available, so nothing
    pretends to work. */
class MainComponent : public juce::Component,
                      public djplay::UiManagerHost
{
public:
    explicit MainComponent (MainAppWindow& window);
    ~MainComponent() override;

    /** Start-up thread: reads the layout, builds the UI manager and its controllers. */
    void initialiseUi();
    /** Message thread: loads the layout, sets up tooltips and the commands. */
    void finishInitialisation();

    /** Places the main window from "WindowPosX" and "WindowPosY" (negative: centred on the
        main display) at width by height, kept inside the main display's usable area. */
    void applyWindowSize (int width, int height) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The tooltip window (none while tooltips are off). */
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    djplay::UiManager* getUiManager() const noexcept { return uiManager.get(); }
    /** The controller in a slot of the UI manager once it has registered for preference
        notifications (finishInitialisation), else none. Message thread. */
    common::CommonMessageReceiver* getPreferenceController (int slot) const;

private:
    MainAppWindow& window;
    std::unique_ptr<djplay::UiManager> uiManager;
    djplay::UiManager* preferenceReceiver = nullptr; // the UI manager once registered; message thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
