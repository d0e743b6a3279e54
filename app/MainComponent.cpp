/*
 * Hosts the main window's content. It builds the UI manager in two phases, places the window from
 * saved settings, paints a notice where the decks would be, and tears down the application's
 * singletons when it is destroyed. initialiseUi must run before finishInitialisation, because the
 * second step only registers the UI manager as the preference receiver, and applies language,
 * mixer settings and layout, when a manager exists. getPreferenceController answers through that
 * receiver, so it returns null until finishInitialisation has run with a preferences instance
 * present, and again once destruction has begun.
 */
#include "app/MainComponent.h"

#include "app/MainAppWindow.h"
#include "app/PreferenceSettings.h"
#include "app/core/ApplicationSettings.h"
#include "app/core/PlaySettingsFile.h"
#include "decks/control/UiManager.h"
#include "engine/djengine/DjEngineIF.h"
#include "library/mediator/DatabaseMediatorIF.h"

MainComponent::MainComponent (MainAppWindow& w) : window (w)
{
    // Opaque is correct here because paint fills every pixel, so the toolkit need not paint what
    // lies behind this component.
    setOpaque (true);
}

MainComponent::~MainComponent()
{
    // The subsystems end in this order: the UI manager with its controllers, the library
    // facade, the children, the engine facade, then the settings objects.
    preferenceReceiver = nullptr;
    uiManager.reset();
    // The preferences go after the UI manager but before the engine and settings objects that
    // their services and stores call into.
    PreferenceSettings::deleteInstance();
    db::DatabaseMediatorIF::deleteInstance();
    tooltipWindow.reset();
    deleteAllChildren();
    djengine::DjEngineIF::deleteInstance();
    ApplicationSettings::deleteInstance();
    PlaySettingsFile::deleteInstance();
}

common::CommonMessageReceiver* MainComponent::getPreferenceController (int slot) const
{
    // When the receiver is set, the UI manager maps slot to one of its controllers; an unknown
    // slot gives whatever the manager returns for it.
    return preferenceReceiver != nullptr ? preferenceReceiver->getController (slot) : nullptr;
}

void MainComponent::initialiseUi()
{
    // The manager takes this component as its host, and its controllers must exist before
    // finishInitialisation can register it.
    uiManager = std::make_unique<djplay::UiManager> (*this);
    uiManager->createControllers();
}

void MainComponent::finishInitialisation()
{
    // Without a UI manager (initialiseUi not called) no language, mixer setting or layout is
    // applied; only the tooltip step below still runs.
    if (uiManager != nullptr)
    {
        // The UI manager registers for preference notifications once its controllers exist.
        if (auto* prefs = PreferenceSettings::getInstance())
        {
            // Set before the apply calls, because applyMixerSettings posts to controllers found
            // through getPreferenceController; while it is still null those posts return -1 and do
            // nothing.
            preferenceReceiver = uiManager.get();
            prefs->applyLanguageAndAnalysisMode();
            prefs->applyMixerSettings();
        }
        uiManager->loadLayout();
    }
    // Tooltips are on when the setting is missing; 700 is the delay in milliseconds before a tip
    // appears.
    if (auto* prefs = PreferenceSettings::getInstance(); prefs != nullptr && prefs->getShowTooltips())
        tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);
}

void MainComponent::applyWindowSize (int width, int height)
{
    // -1 marks "no saved position", which centres the window below.
    int x = -1, y = -1;
    if (auto* settings = ApplicationSettings::getInstance())
    {
        x = settings->getIntValue ("WindowPosX", -1);
        y = settings->getIntValue ("WindowPosY", -1);
    }
    // Used only when no primary display is reported.
    auto area = juce::Rectangle<int> (0, 0, 1600, 1000);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea;

    // Clamped between a 320 by 240 minimum and the usable area; jmax keeps the upper limit at
    // least the minimum on a tiny display. For example, with an area 1920 wide, 4000 becomes 1920
    // and 100 becomes 320.
    width = juce::jlimit (320, juce::jmax (320, area.getWidth()), width);
    height = juce::jlimit (240, juce::jmax (240, area.getHeight()), height);
    juce::Rectangle<int> bounds (x, y, width, height);
    if (x < 0 || y < 0)
        bounds = bounds.withCentre (area.getCentre());
    // constrainedWithin shifts the box into the usable area, and trims it if it is too big, so a
    // position saved on a display no longer present still ends on screen.
    window.setBounds (bounds.constrainedWithin (area));
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff16181c));
    g.setColour (juce::Colour (0xffa0a0a0));
    g.setFont (juce::Font (16.0f));
    g.drawText ("Library, decks and browser are not available in this build.",
                getLocalBounds().reduced (20), juce::Justification::centred, true);
}

void MainComponent::resized()
{
    if (uiManager != nullptr)
        uiManager->resized();
}
