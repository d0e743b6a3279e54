/*
 * Fills the preference object's table of callbacks, so that it can reach the engine, the library
 * facade, the link and the main component without depending on them directly, then hands the table
 * over with setServices. Most callbacks look up their singleton each time they run, so they reach
 * whatever instance exists at call time. The two that need the main component hold a SafePointer
 * to the window, so once the window is deleted they do nothing or return null. If no preferences
 * exist yet, nothing is installed, not even the colour label source.
 */
#include "app/PreferenceServices.h"

#include "app/MainAppWindow.h"
#include "app/MainComponent.h"
#include "app/PreferenceSettings.h"
#include "decks/link/DeckMesh.h"
#include "engine/djengine/DjEngineIF.h"
#include "engine/djengine/NullAudioDevice.h"
#include "library/mediator/DatabaseMediatorIF.h"
#include "ui/toolkit/ColourLabels.h"

void installPreferenceServices (MainAppWindow& window)
{
    const juce::Component::SafePointer<MainAppWindow> w (&window);
    auto* prefs = PreferenceSettings::getInstance();
    // Returning here also skips setColourLabelSource, so the colour labels keep whatever source
    // they had before.
    if (prefs == nullptr)
        return;
    PreferenceSettings::Services s;
    s.notifySettingsChanged = [] (int v) { db::DatabaseMediatorIF::getInstance()->notifySettingsChanged (v); };
    s.startAutoAnalysis = [] { db::DatabaseMediatorIF::getInstance()->startAutoAnalysis(); };
    s.clearAnalysisQueue = [] { db::DatabaseMediatorIF::getInstance()->clearAnalysisQueue(); };
    s.reloadImportedLibrary = [] (int kind) { db::DatabaseMediatorIF::getInstance()->reloadImportedLibrary (kind); };
    // Null rows give an empty list; the preferences then pad it to eight blank names.
    s.getColorNames = [] (int kind, int32_t device)
    {
        juce::StringArray names;
        auto rows = db::DatabaseMediatorIF::getInstance()->getColorSettings (kind, device);
        if (rows != nullptr)
            for (auto* row : *rows)
                names.add (row->name);
        return names;
    };
    s.isLinkActive = [] { return deckmesh::DeckMesh::getInstance()->isLinkActive(); };
    s.selectMetronome = [] (int deck, int sound) { djengine::DjEngineIF::getInstance()->selectMetronome (deck, sound); };
    s.setMetronomeLevel = [] (int deck, int level) { djengine::DjEngineIF::getInstance()->setMetronomeLevel (deck, level); };
    s.setMasterVolume = [] (double v) { djengine::DjEngineIF::getInstance()->setMasterVolume (v); };
    s.getAudioDeviceManager = [] { return &djengine::DjEngineIF::getInstance()->getAudioDeviceManager(); };
    s.isSupportedSampleRate = [] (double rate) { return djengine::TunevaultAudioDeviceManager::isSupportedRate (rate); };
    // The output-only device type the preferences open when no real device could be opened.
    s.fallbackDeviceType = djengine::NullAudioIODevice::TYPE_NAME;
    // Set (to "Null", say) where no real audio device may be opened, as on a test machine.
    s.onlyDeviceType = juce::SystemStats::getEnvironmentVariable ("TUNEVAULT_AUDIO_DEVICE_TYPE", {});
    s.getMasterVolume = [] { return djengine::DjEngineIF::getInstance()->getMasterVolume(); };
    s.getIsolatorMode = [] (int channel) { return djengine::DjEngineIF::getInstance()->getIsolatorMode (channel); };
    s.getChannelFaderCurveType = [] (int channel) { return djengine::DjEngineIF::getInstance()->getChannelFaderCurveType (channel); };
    // Assigning null to the unique_ptr deletes the tooltip window; turning tooltips on again
    // builds a fresh window with the same 700 ms delay used at start-up.
    s.showTooltips = [w] (bool on)
    {
        if (auto* main = w != nullptr ? w->getMainComponent() : nullptr)
            main->tooltipWindow = on ? std::make_unique<juce::TooltipWindow> (nullptr, 700) : nullptr;
    };
    // Null until the main component has registered its UI manager in finishInitialisation, so
    // every post from the preferences fails with -1 before then.
    s.getController = [w] (int slot) -> common::CommonMessageReceiver*
    {
        auto* main = w != nullptr ? w->getMainComponent() : nullptr;
        return main != nullptr ? main->getPreferenceController (slot) : nullptr;
    };
    prefs->setServices (std::move (s));

    // The toolkit's colour combo boxes and indicators read the labels the settings hold.
    colourlabels::setColourLabelSource ([] (int kind, int32_t device, bool withNoColour)
    {
        // Looked up on each call, so once the preferences are deleted the labels come back as an
        // empty list.
        auto* p = PreferenceSettings::getInstance();
        return p != nullptr ? p->getColorCommentNames (kind, device, withNoColour) : juce::StringArray();
    });
}
