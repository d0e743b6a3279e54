/*
 * Reads and writes the user's preferences in the ApplicationSettings singleton and announces each
 * change to one of three UI controllers as a posted CommonMessage. Every setter stores first and
 * notifies second, so -1 can mean the value was saved but no controller took the message; 0 means
 * both steps worked. Some setters also call engine hooks held in services, which may be empty, and
 * several report an empty hook through debugPrintf. Language ids are stored one lower than they
 * are used. First-run defaults, language setup and audio restore all go through the same setters,
 * so each of them notifies as well.
 */
#include "app/core/PreferenceSettings.h"

#include "app/core/ApplicationSettings.h"
#include "app/core/CommonMessage.h"
#include "app/core/LanguageTable.h"
#include "app/core/Logging.h"
#include "app/core/MixedScriptFont.h"
#include "decks/control/UiManager.h"

namespace
{
// Controller numbers passed to UiManager::getController; each notifier posts to one of these.
constexpr int BROWSER_SLOT = 11;
constexpr int MIXER_SLOT = 4;
constexpr int LINK_SLOT = 14;
constexpr int32_t HEBREW_LANGUAGE_ID = 19;   // in the table, but not offered for choice

// Stored and returned paths use forward slashes only, so "C:\Music\lib.xml" becomes
// "C:/Music/lib.xml".
juce::String slashed (const juce::String& path) { return path.replace ("\\", "/"); }

// Traces an empty hook in services in the "%s - %d" format, with -1 as the number.
void missingService (const char* name)
{
    debugPrintf ("%s - %d", (juce::String ("PreferenceSettings: service not available: ") + name).toRawUTF8(), -1);
}

// Every caller checks this for null: getters then return their default and setters return -1.
ApplicationSettings* settingsObject() { return ApplicationSettings::getInstance(); }

int getInt (const char* key, int def) { auto* s = settingsObject(); return s != nullptr ? s->getIntValue (key, def) : def; }
bool getBool (const char* key, bool def) { auto* s = settingsObject(); return s != nullptr ? s->getBoolValue (key, def) : def; }
juce::String getString (const char* key, const juce::String& def)
{
    auto* s = settingsObject();
    return s != nullptr ? s->getStringValue (key, def) : def;
}
}

JUCE_IMPLEMENT_SINGLETON (PreferenceSettings)

PreferenceSettings::PreferenceSettings() = default;

PreferenceSettings::~PreferenceSettings()
{
    clearSingletonInstance();
}

//==============================================================================
bool PreferenceSettings::post (int slot, int value)
{
    // Wraps value in a new CommonMessage with the fixed CHANGE_KIND, CHANGE_ID and CHANGE_ACTION
    // and hands it to the controller's postCommonMessage. It returns false without making a
    // message when uiManager is unset or has no controller in that slot.
    if (uiManager == nullptr)
        return false;
    auto* receiver = uiManager->getController (slot);
    if (receiver == nullptr)
        return false;
    return receiver->postCommonMessage (new common::CommonMessage (CHANGE_KIND, CHANGE_ID, CHANGE_ACTION, value));
}

bool PreferenceSettings::notifyBrowser (int value) { return post (BROWSER_SLOT, value); }
bool PreferenceSettings::notifyMixer (int value) { return post (MIXER_SLOT, value); }
bool PreferenceSettings::notifyLink (int value) { return post (LINK_SLOT, value); }

//==============================================================================
// Plain preferences: store, then announce the value with the named notifier.
#define TV_PREF_INT(Name, key, def, notifier)                                       \
    int PreferenceSettings::get##Name() { return getInt (key, def); }               \
    int PreferenceSettings::set##Name (int v)                                       \
    {                                                                               \
        auto* s = settingsObject();                                                 \
        if (s == nullptr) return -1;                                                \
        s->setIntValue (key, v);                                                    \
        return notifier (v) ? 0 : -1;                                               \
    }

// Works like TV_PREF_INT for a bool key; the notifier gets 1 for true and 0 for false.
#define TV_PREF_BOOL(Name, key, def, notifier)                                      \
    bool PreferenceSettings::get##Name() { return getBool (key, def); }             \
    int PreferenceSettings::set##Name (bool v)                                      \
    {                                                                               \
        auto* s = settingsObject();                                                 \
        if (s == nullptr) return -1;                                                \
        s->setBoolValue (key, v);                                                   \
        return notifier (v ? 1 : 0) ? 0 : -1;                                       \
    }

// Each line makes a getter and setter pair. For example, getSourceFontSize returns
// "sourceFontSize" or 1 when unset, and setSourceFontSize (2) stores 2 and posts 2 to the browser
// slot, returning 0 only when that post succeeds.
TV_PREF_INT  (SourceFontSize, "sourceFontSize", 1, notifyBrowser)
TV_PREF_INT  (ArtworkSize, "artworkSize", 0, notifyBrowser)
TV_PREF_BOOL (ShowHCBL, "showHCBL", false, notifyBrowser)
TV_PREF_BOOL (ShowItune, "showItune", true, notifyBrowser)
TV_PREF_BOOL (ShowTvXml, "showTvXml", false, notifyBrowser)
TV_PREF_BOOL (ShowExplore, "showExplore", true, notifyBrowser)
TV_PREF_BOOL (Showpalette, "showpalette", true, notifyBrowser)
TV_PREF_BOOL (UseLinkMonitor, "useLinkMonitor", false, notifyLink)
TV_PREF_BOOL (EnableKeyAnalysis, "enableKeyAnalysis", false, notifyMixer)
TV_PREF_BOOL (WriteKeyInTag, "writeKeyInTag", false, notifyMixer)
TV_PREF_BOOL (BridgeConvertiTunesGrouping, "bridgeConvertiTunesGrouping", false, notifyBrowser)
TV_PREF_INT  (BridgeExportBeatGrid, "bridgeExportBeatGrid", 0, notifyBrowser)
TV_PREF_INT  (DbConversionDevice, "dbConversionDevice", 0, notifyBrowser)
TV_PREF_BOOL (Create320x320Artwork, "create320x320Artwork", true, notifyBrowser)
TV_PREF_BOOL (AutoReExport, "autoReExport", false, notifyBrowser)
TV_PREF_BOOL (DeletePlaylistTracks, "deletePlaylistTracks", false, notifyBrowser)
TV_PREF_BOOL (ImportHistory, "importHistory", true, notifyBrowser)
TV_PREF_BOOL (ApplyMySettingOnDevices, "applyMySettingOnDevices", true, notifyBrowser)
TV_PREF_BOOL (HotCueAutoLoad, "hotCueAutoLoad", true, notifyBrowser)
TV_PREF_BOOL (ImportPublic, "importPublic", false, notifyBrowser)
TV_PREF_BOOL (WriteMytag, "writeMytag", false, notifyBrowser)
TV_PREF_BOOL (AdjustBeatGrid, "adjustBeatGrid", false, notifyBrowser)
TV_PREF_BOOL (AdjustCuePoints, "adjustCuePoints", false, notifyBrowser)

#undef TV_PREF_INT
#undef TV_PREF_BOOL

//==============================================================================
bool PreferenceSettings::getShowTooltips() { return getBool ("showTooltips", true); }

// Unlike the macro setters, this also pushes the value to the showTooltips hook; an empty hook is
// skipped without a trace.
int PreferenceSettings::setShowTooltips (bool v)
{
    auto* s = settingsObject();
    if (s == nullptr)
        return -1;
    s->setBoolValue ("showTooltips", v);
    if (services.showTooltips)
        services.showTooltips (v);
    return notifyBrowser (v ? 1 : 0) ? 0 : -1;
}

int PreferenceSettings::getSelectMetronome() { return getInt ("selectMetronome", 0); }

// The hook gets 0 as its first argument and the chosen value as its second. The value is stored
// and announced to the mixer even when the hook is empty.
int PreferenceSettings::setSelectMetronome (int v)
{
    auto* s = settingsObject();
    if (s == nullptr)
        return -1;
    s->setIntValue ("selectMetronome", v);
    if (services.selectMetronome)
        services.selectMetronome (0, v);
    else
        missingService ("selectMetronome");
    return notifyMixer (v) ? 0 : -1;
}

bool PreferenceSettings::getMetronomeEnabled() { return getBool ("metronomeEnabled", false); }

int PreferenceSettings::getMetronomeVolume() { return getInt ("metronomeVolume", 0); }

// The level reaches the engine only while "metronomeEnabled" reads true; otherwise it is only
// stored and announced.
int PreferenceSettings::setMetronomeVolume (int v)
{
    auto* s = settingsObject();
    if (s == nullptr)
        return -1;
    s->setIntValue ("metronomeVolume", v);
    if (getMetronomeEnabled())
    {
        if (services.setMetronomeLevel)
            services.setMetronomeLevel (0, v);
        else
            missingService ("setMetronomeLevel");
    }
    return notifyMixer (v) ? 0 : -1;
}

bool PreferenceSettings::getTrackAnalysisMode() { return getBool ("trackAnalysisMode", false); }

// The value is handed to notifySettingsChanged as 1 or 0; an empty hook is skipped without a
// trace.
int PreferenceSettings::setTrackAnalysisMode (bool v)
{
    auto* s = settingsObject();
    if (s == nullptr)
        return -1;
    s->setBoolValue ("trackAnalysisMode", v);
    if (services.notifySettingsChanged)
        services.notifySettingsChanged (v ? 1 : 0);
    return notifyMixer (v ? 1 : 0) ? 0 : -1;
}

int PreferenceSettings::getTrackAnalysisProcessMode() { return getInt ("trackAnalysisProcessMode", 0); }

// Stores only, with no notifier and no hook, so it returns 0 whenever the settings object exists.
int PreferenceSettings::setTrackAnalysisProcessMode (int v)
{
    auto* s = settingsObject();
    if (s == nullptr)
        return -1;
    s->setIntValue ("trackAnalysisProcessMode", v);
    return 0;
}

bool PreferenceSettings::getAllowAnalysis() { return getBool ("allowAnalysis", false); }

// The engine is touched only when isLinkActive is set and returns true: then true starts auto
// analysis and false clears the queue. With no link, or no isLinkActive hook, the value is just
// stored and announced.
int PreferenceSettings::setAllowAnalysis (bool v)
{
    auto* s = settingsObject();
    if (s == nullptr)
        return -1;
    s->setBoolValue ("allowAnalysis", v);
    if (services.isLinkActive && services.isLinkActive())
    {
        // A reference to the chosen std::function, so the empty check below tests the very hook
        // that would run.
        const auto& call = v ? services.startAutoAnalysis : services.clearAnalysisQueue;
        if (call)
            call();
        else
            missingService (v ? "startAutoAnalysis" : "clearAnalysisQueue");
    }
    return notifyMixer (v ? 1 : 0) ? 0 : -1;
}

juce::String PreferenceSettings::computeDefaultVantormDirectory() const
{
    return getApplicationDataFolder().getFullPathName();
}

// The default is the application data folder, and a stored path is returned with forward slashes.
juce::String PreferenceSettings::getVantormDirectory()
{
    return slashed (getString ("vantormDirectory", computeDefaultVantormDirectory()));
}

// The mixer is notified with 0, not with the path.
int PreferenceSettings::setVantormDirectory (const juce::String& path)
{
    auto* s = settingsObject();
    if (s == nullptr)
        return -1;
    s->setStringValue ("vantormDirectory", slashed (path));
    return notifyMixer (0) ? 0 : -1;
}

juce::String PreferenceSettings::getItunesLibraryFile() { return slashed (getString ("itunesLibraryFile", {})); }

// Shared by the two imported-library setters; it stores the path, and when the source's show flag
// is on it asks the engine to reload library kind and sets the flag to true again. That second set
// stores the flag and posts 1 to the browser, so with the flag on the browser gets two messages, 1
// and then 0.
int PreferenceSettings::setImportedLibraryFile (const char* key, const juce::String& path, int kind,
                                                bool (PreferenceSettings::*isShown)(), int (PreferenceSettings::*show)(bool))
{
    auto* s = settingsObject();
    if (s == nullptr)
        return -1;
    s->setStringValue (key, slashed (path));
    if ((this->*isShown)())
    {
        if (services.reloadImportedLibrary)
            services.reloadImportedLibrary (kind);
        else
            missingService ("reloadImportedLibrary");
        (this->*show) (true);
    }
    return notifyBrowser (0) ? 0 : -1;
}

int PreferenceSettings::setItunesLibraryFile (const juce::String& path)
{
    return setImportedLibraryFile ("itunesLibraryFile", path, 3, &PreferenceSettings::getShowItune,
                                   &PreferenceSettings::setShowItune);
}

juce::String PreferenceSettings::getBridgeImportedLibraryFile() { return slashed (getString ("bridgeImportedLibraryFile", {})); }

int PreferenceSettings::setBridgeImportedLibraryFile (const juce::String& path)
{
    return setImportedLibraryFile ("bridgeImportedLibraryFile", path, 4, &PreferenceSettings::getShowTvXml,
                                   &PreferenceSettings::setShowTvXml);
}

// Not stored; the system's computer name is also the default export name.
juce::String PreferenceSettings::getComputerName()
{
    return juce::SystemStats::getComputerName();
}

juce::String PreferenceSettings::getExportName() { return getString ("exportName", getComputerName()); }

int PreferenceSettings::setExportName (const juce::String& name)
{
    auto* s = settingsObject();
    if (s == nullptr)
        return -1;
    s->setStringValue ("exportName", name);
    return notifyBrowser (0) ? 0 : -1;
}

// Null when the settings object is missing or holds no "keyMappings" entry; the caller owns the
// returned element.
std::unique_ptr<juce::XmlElement> PreferenceSettings::getKeyMappings()
{
    auto* s = settingsObject();
    return s != nullptr ? s->getXmlValue ("keyMappings", nullptr) : nullptr;
}

// Stores the mappings and then notifies the browser with 0.
int PreferenceSettings::setKeyMappings (const juce::XmlElement* mappings)
{
    auto* s = settingsObject();
    if (s == nullptr)
        return -1;
    s->setXmlValue ("keyMappings", mappings);
    return notifyBrowser (0) ? 0 : -1;
}

// Reads the same key and default as getImportPublic.
bool PreferenceSettings::readImportPublic()
{
    return getBool ("importPublic", false);
}

//==============================================================================
int PreferenceSettings::setLanguage (int languageId)
{
    auto* s = settingsObject();
    if (s == nullptr)
        return -1;
    // Stored one lower than the id and clamped at 0: id 5 is stored as 4, and ids 0 and 1 both
    // store 0.
    s->setIntValue ("language", juce::jmax (0, languageId - 1));

    // The file is looked up as lang/<base name>.locale under the current working directory, so the
    // result depends on where the process was started.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("lang")
                          .getChildFile (getLocaleFileBaseName (languageId) + ".locale");
    // A missing file gives a set without translations, so texts show in English.
    juce::LocalisedStrings::setCurrentMappings (file.existsAsFile() ? new juce::LocalisedStrings (file, false)
                                                                    : new juce::LocalisedStrings (juce::String(), false));
    // The browser gets the language id itself as the value.
    return notifyBrowser (languageId) ? 0 : -1;
}

int PreferenceSettings::initLanguage (bool isNewFile, bool copiedFromOldFile)
{
    int id = getSystemLanguageId();
    // A new file that was not copied keeps the system language. Otherwise the id is the stored
    // value plus one, falling back to the system id: a stored 2 gives id 3, and a missing key
    // gives back the system id.
    if (! isNewFile || copiedFromOldFile)
        id = getInt ("language", id - 1) + 1;
    // The language's font becomes the menu font, and its name, height and style are saved, before
    // the translations switch.
    setMenuFont (applyLanguageFont (id));
    return setLanguage (id);
}

void PreferenceSettings::applyLanguageAndAnalysisMode()
{
    auto* s = settingsObject();
    // Only an existing key counts: a stored 0 yields id 1, while a missing key or a stored
    // negative value falls back to the system language.
    int id = s != nullptr && s->containsKey ("language") ? s->getIntValue ("language", 0) + 1 : 0;
    if (id <= 0)
        id = getSystemLanguageId();
    setMenuFont (applyLanguageFont (id));
    setLanguage (id);
    // The hook receives the stored analysis mode as read with getInt, which defaults to 0.
    const int mode = getInt ("trackAnalysisMode", 0);
    if (services.notifySettingsChanged)
        services.notifySettingsChanged (mode);
}

juce::StringArray PreferenceSettings::getLanguageNames()
{
    // By position: the entry is translated, so its text need not read "Hebrew".
    auto names = getLanguageNameList();
    const auto* table = getLanguageTable();
    // Walks the table up to its terminating entry with id 0 and removes the name at the Hebrew
    // entry's index, so the name list must follow table order.
    for (int i = 0; table[i].id != 0; ++i)
        if (table[i].id == HEBREW_LANGUAGE_ID)
            names.remove (i);
    return names;
}

// The :: prefix calls the free function of the same name, not this member again.
int PreferenceSettings::getCurrentLanguageId() { return ::getCurrentLanguageId(); }

juce::String PreferenceSettings::getLanguageCode (int languageId) { return getLanguageCodeOf (languageId); }

juce::String PreferenceSettings::getRegionName (int index) { return getRegionNameAt (index); }

int PreferenceSettings::setMenuFont (const juce::Font& font)
{
    menuFont = font;
    const auto name = font.getTypefaceName();
    // The look-and-feel default is changed only for a typeface installed on the system; the font
    // is stored and saved in any case, and the method always returns 0.
    if (juce::Font::findAllTypefaceNames().contains (name))
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (name);
    if (auto* s = settingsObject())
    {
        s->setStringValue ("MenuFontName", name);
        // The height is saved as an int, so 13.5 becomes 13.
        s->setIntValue ("MenuFontSize", (int) font.getHeight());
        s->setIntValue ("MenuFontStyle", font.getStyleFlags());
    }
    return 0;
}

juce::Font PreferenceSettings::applyLanguageFont (int languageId) { return getLanguageFont (languageId); }

// Always plain style; which fonts are mixed is left to createMixedScriptFont.
juce::Font PreferenceSettings::createFontForText (const juce::String& text, float height)
{
    return createMixedScriptFont (text, height, juce::Font::plain);
}

juce::StringArray PreferenceSettings::getColorCommentNames (int sourceKind, int32_t deviceHandle, bool withNoColour)
{
    juce::StringArray rows;
    if (services.getColorNames)
        rows = services.getColorNames (sourceKind, deviceHandle);
    juce::StringArray names;
    // The result always starts with eight colour names. They are padded with empty strings when
    // the hook gives fewer rows or is empty, and extra rows are dropped. withNoColour appends a
    // ninth, translated "No Color".
    for (int i = 0; i < 8; ++i)
        names.add (i < rows.size() ? rows[i] : juce::String());
    if (withNoColour)
        names.add (TRANS ("No Color"));
    return names;
}

//==============================================================================
int PreferenceSettings::applyFirstRunDefaults (bool copiedFromOldFile)
{
    // A copied file keeps its values except dbConversionDevice, where 1 and 2 swap and any other
    // nonzero value becomes 0: 1 gives 2, 2 gives 1 and 5 gives 0.
    if (copiedFromOldFile)
    {
        const int device = getDbConversionDevice();
        if (device == 1)
            setDbConversionDevice (2);
        else if (device == 2)
            setDbConversionDevice (1);
        else if (device != 0)
            setDbConversionDevice (0);
    }
    else
    {
        // For a new file, each preference below is set through its setter, so each one also
        // notifies its controller and runs its hooks.
        const auto appData = getApplicationDataFolder().getFullPathName();
        const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                               .getChildFile ("iTunes/iTunes Music Library.xml").getFullPathName();
        setLanguage (getSystemLanguageId());
        setShowTooltips (true);
        setUseLinkMonitor (false);
        setTrackAnalysisMode (false);
        setVantormDirectory (appData);
        setAllowAnalysis (false);
        setEnableKeyAnalysis (false);
        setWriteKeyInTag (false);
        // The default library is iTunes/iTunes Music Library.xml in the user's music folder; while
        // showItune reads true this also asks the engine to reload that library.
        setItunesLibraryFile (music);
        setBridgeConvertiTunesGrouping (false);
        setBridgeExportBeatGrid (0);
        setBridgeImportedLibraryFile ({});
        setCreate320x320Artwork (true);
        setDeletePlaylistTracks (false);
        setHotCueAutoLoad (true);
        setExportName (getComputerName());
        setAdjustBeatGrid (false);
        setAdjustCuePoints (false);
    }
    // Both branches reset these view and export flags, so a copied file loses its own values for
    // them.
    setSourceFontSize (1);
    setArtworkSize (0);
    setShowItune (true);
    setShowExplore (true);
    setShowHCBL (false);
    setShowTvXml (false);
    setShowpalette (true);
    setAutoReExport (false);
    setImportHistory (true);
    setWriteMytag (false);
    // Only the last setter's result is returned, which is 0 whenever the settings object exists;
    // the earlier results are dropped.
    return setTrackAnalysisProcessMode (0);
}

//==============================================================================
namespace
{
/** The value of options nearest to target; exactly target wins at once, ties keep the earlier. */
template <typename T>
T nearestTo (const juce::Array<T>& options, T target)
{
    // An empty list gives the target back unchanged.
    if (options.isEmpty())
        return target;
    T best = options[0];
    for (const auto o : options)
    {
        if (o == target)
            return o;
        // Compared as doubles so that int and double lists share one path. Options {22050, 48000,
        // 96000} with target 44100 give 48000, at distance 3900 against 22050; an equal distance
        // keeps the earlier option.
        if (std::abs ((double) o - (double) target) < std::abs ((double) best - (double) target))
            best = o;
    }
    return best;
}
}

void PreferenceSettings::restoreAudioDevice()
{
    auto* s = settingsObject();
    auto* manager = services.getAudioDeviceManager ? services.getAudioDeviceManager() : nullptr;
    if (s != nullptr && manager != nullptr)
    {
        const auto saved = s->getXmlValue ("audioDeviceManager", nullptr);
        // Opens no inputs and two outputs, using the saved state when there is one. The true flag
        // lets the manager fall back to a default device if that fails, and the returned error is
        // kept in lastAudioError.
        lastAudioError = manager->initialise (0, 2, saved.get(), true, {}, nullptr);
        if (lastAudioError.isNotEmpty())
            debugPrintf ("%s - %d", ("audio device not opened: " + lastAudioError).toRawUTF8(), -1);

        auto setup = manager->getAudioDeviceSetup();
        // Turns off the default output channels so that the explicit channel mask is what gets
        // used.
        setup.useDefaultOutputChannels = false;
        bool changed = false;
        // More than two active outputs are cut back to the first two, so outputs 0 to 3 become
        // outputs 0 and 1.
        if (setup.outputChannels.countNumberOfSetBits() > 2)
        {
            setup.outputChannels.clear();
            setup.outputChannels.setRange (0, 2, true);
            changed = true;
        }
        // No saved state means the rate nearest 44100 and the buffer nearest 512 are picked. Every
        // output of the current device is enabled, and the metronome choice is reset to 0.
        if (saved == nullptr)
        {
            if (auto* device = manager->getCurrentAudioDevice())
            {
                setup.sampleRate = nearestTo (device->getAvailableSampleRates(), 44100.0);
                setup.bufferSize = nearestTo (device->getAvailableBufferSizes(), 512);
                setup.outputChannels.clear();
                setup.outputChannels.setRange (0, device->getOutputChannelNames().size(), true);
                changed = true;
            }
            setSelectMetronome (0);
        }
        // With no output device named, the first device of the current type is taken and outputs 0
        // and 1 are enabled.
        if (setup.outputDeviceName.isEmpty())
        {
            if (auto* type = manager->getCurrentDeviceTypeObject())
            {
                const auto names = type->getDeviceNames (false);
                if (! names.isEmpty())
                {
                    setup.outputDeviceName = names[0];
                    setup.outputChannels.setRange (0, 2, true);
                    changed = true;
                }
            }
        }
        // The setup is applied only when a step above changed it, so a saved state that opened as
        // it was is left alone.
        if (changed)
        {
            const auto error = manager->setAudioDeviceSetup (setup, true);
            if (error.isNotEmpty())
            {
                lastAudioError = error;
                debugPrintf ("%s - %d", ("audio device setup not applied: " + error).toRawUTF8(), -1);
            }
        }
        if (manager->getCurrentAudioDevice() == nullptr)
            debugPrintf ("%s - %d", "no audio device is open; playback is silent", -1);
    }
    else if (manager == nullptr)
    {
        missingService ("getAudioDeviceManager");
    }

    // The master volume is read from "volume", 0.5 when unset, and is pushed even when no audio
    // device manager exists.
    if (s != nullptr)
    {
        const double volume = s->getDoubleValue ("volume", 0.5);
        if (services.setMasterVolume)
            services.setMasterVolume (volume);
        else
            missingService ("setMasterVolume");
    }
}
