#pragma once
#include <juce_core/juce_core.h>

#include "app/core/CommonMessageReceiver.h"

#include <array>
#include <memory>

namespace djplay
{
class UiManagerHost;

/*  The UI manager: owner of the controller table (15 slots: 0 and 1 the deck controllers, 4, 5
    and 8 to 11 the mixer channel controllers, 12 the effect controller, 13 the master
    controller, 14 the link controller). In this build the deck, mixer and link controllers are
    absent: createControllers leaves every slot empty and logs it, so preference notifications
    are refused (their setters answer -1) rather than dropped silently. loadLayout applies the
    stored window size; the skin layout itself is not built yet and says so in the log. */
class UiManager
{
public:
    static constexpr int NUM_CONTROLLERS = 15;
    static constexpr int DEFAULT_WINDOW_WIDTH = 1216;
    static constexpr int DEFAULT_WINDOW_HEIGHT = 728;

    /** host: the main component, which must outlive the manager. */
    explicit UiManager (UiManagerHost& h) : host (h) {}
    ~UiManager() = default;

    /** Fills the controller table. Runs on the start-up thread. */
    void createControllers();
    /** Creates the player component and applies the stored layout. Message thread. */
    void loadLayout();
    /** Reads "WindowWidth" and "WindowHeight" (negative means 1216 by 728) and builds the skin
        from the "WindowLayout" file; the first call sizes the main window. */
    void applyLayout (const juce::String& skinFolderName, bool sameFamily);
    /** Re-lays out the controllers' widgets for the main component's size. */
    void resized();

    // The table accessors are inline: the preferences reach the controllers through them
    // without linking the deck code.

    /** The controller in a slot, or none. */
    common::CommonMessageReceiver* getController (int slot) const
    {
        return slot >= 0 && slot < NUM_CONTROLLERS ? controllers[(size_t) slot].get() : nullptr;
    }
    /** The controller in slot 4 + index, or none. */
    common::CommonMessageReceiver* getMixer (int index) const { return getController (4 + index); }
    /** The controller in slot 14 + index (the link controller), or none. */
    common::CommonMessageReceiver* getUiDeckMesh (int index) const { return getController (14 + index); }

    /** Puts a controller into a slot (replacing and deleting any previous one). */
    void setController (int slot, std::unique_ptr<common::CommonMessageReceiver> controller)
    {
        jassert (slot >= 0 && slot < NUM_CONTROLLERS);
        if (slot >= 0 && slot < NUM_CONTROLLERS)
            controllers[(size_t) slot] = std::move (controller);
    }

private:
    UiManagerHost& host;
    std::array<std::unique_ptr<common::CommonMessageReceiver>, NUM_CONTROLLERS> controllers;
    bool layoutApplied = false;

    JUCE_DECLARE_NON_COPYABLE (UiManager)
};
}
