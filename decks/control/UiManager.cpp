/*
 * Controller creation only logs to stderr. loadLayout passes the stored skin name, or "skins" when
 * there are no settings, to applyLayout, which logs that skins are unavailable and sizes the host
 * window once from the stored size.
 */
#include "decks/control/UiManager.h"

#include "app/core/ApplicationSettings.h"
#include "decks/control/UiManagerHost.h"

#include <cstdio>

namespace djplay
{
void UiManager::createControllers()
{
    std::fprintf (stderr, "djplay::UiManager::createControllers - deck, mixer and link controllers not available\n");
}

void UiManager::loadLayout()
{
    auto* settings = ApplicationSettings::getInstance();
    applyLayout (settings != nullptr ? settings->getStringValue ("SkinName", "skins") : juce::String ("skins"), false);
}

void UiManager::applyLayout (const juce::String&, bool)
{
    int width = DEFAULT_WINDOW_WIDTH, height = DEFAULT_WINDOW_HEIGHT;
    if (auto* settings = ApplicationSettings::getInstance())
    {
        // Missing keys read as -1 and so fall back to the defaults in the same way a stored
        // negative value does.
        width = settings->getIntValue ("WindowWidth", -1);
        height = settings->getIntValue ("WindowHeight", -1);
        if (width < 0) width = DEFAULT_WINDOW_WIDTH;
        if (height < 0) height = DEFAULT_WINDOW_HEIGHT;
    }
    std::fprintf (stderr, "djplay::UiManager::applyLayout - skin layouts not available\n");
    // Only the first call sizes the window; later calls still log but leave the window alone.
    if (! layoutApplied)
    {
        layoutApplied = true;
        host.applyWindowSize (width, height);
    }
}

void UiManager::resized() {}

}
