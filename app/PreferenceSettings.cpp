/*
 * Implements the preference singleton. Each getter reads a key from ApplicationSettings with a
 * default. Each setter stores its value and then announces it, by posting a change message to a UI
 * controller slot or by calling an engine or library callback, and returns 0 on success or -1 when
 * storing or announcing failed. Every callback comes from the Services table set by setServices,
 * so before that table is installed, stores still work but notifications fail and the audio calls
 * find no device manager. Audio goes through the JUCE AudioDeviceManager those services return:
 * restoreAudioDevice opens the saved or a default device, limits output to two channels and a
 * supported rate, and falls back to a configured type, while saveAudioDevice writes the state
 * back.
 */
#include "app/PreferenceSettings.h"
#include "app/AudioDeviceWatcher.h"

#include "app/core/ApplicationSettings.h"
#include "app/core/CommonMessage.h"
#include "app/core/LanguageTable.h"
#include "app/core/Logging.h"
#include "app/core/MixedScriptFont.h"

#include <type_traits>

namespace
{
// Controller slots of the UI manager that receive change messages; the mixer switches also post to
// the slot after MIXER_SLOT.
constexpr int BROWSER_SLOT = 11;
constexpr int MIXER_SLOT = 4;
constexpr int LINK_SLOT = 14;
constexpr int CROSS_FADER_SLOT = 8;
constexpr int32_t HEBREW_LANGUAGE_ID = 19;   // in the table, but not offered for choice

// Stored paths always use forward slashes, so a path typed as C:\Music is stored and read back as
// C:/Music.
juce::String slashed (const juce::String& path) { return path.replace ("\\", "/"); }

// Only logs, so a setter whose service is missing still stores its value and reports success or
// failure through its notification alone.
void missingService (const char* name)
{
    debugPrintf ("%s - %d", (juce::String ("PreferenceSettings: service not available: ") + name).toRawUTF8(), -1);
}

// Calls the service with args, or logs that it is not available.
template <typename Service, typename... Args>
void callService (const Service& service, const char* name, Args... args)
{
    // An empty std::function tests false and would throw std::bad_function_call if called, so that
    // case is routed to the log instead.
    if (service)
        service (args...);
    else
        missingService (name);
}

// Looked up on every call, so every helper below sees null once the settings singleton has been
// deleted.
ApplicationSettings* settingsObject() { return ApplicationSettings::getInstance(); }

// The stored value of key, or def while there is no settings object.
int stored (const char* key, int def) { auto* s = settingsObject(); return s != nullptr ? s->getIntValue (key, def) : def; }
// The overload is chosen by the type of def, which is why callers pass Type (def): a bool key is
// then read as a bool, not as an int.
bool stored (const char* key, bool def) { auto* s = settingsObject(); return s != nullptr ? s->getBoolValue (key, def) : def; }
juce::String stored (const char* key, const juce::String& def)
{
    auto* s = settingsObject();
    return s != nullptr ? s->getStringValue (key, def) : def;
}

// Stores v under key with the settings' setter for its type; false while there is no settings
// object, and then a setter answers -1 without announcing anything.
template <typename T>
bool storeWith (void (ApplicationSettings::*set) (const juce::String&, T), const char* key, const std::decay_t<T>& v)
{
    // A pointer-to-member setter lets one body serve every value type; with no settings object
    // nothing is written and the caller gets false.
    auto* s = settingsObject();
    if (s != nullptr)
        (s->*set) (key, v);
    return s != nullptr;
}

// Each overload hands the matching ApplicationSettings setter to storeWith, so the value is stored
// with its own type.
bool store (const char* key, int v) { return storeWith (&ApplicationSettings::setIntValue, key, v); }
bool store (const char* key, bool v) { return storeWith (&ApplicationSettings::setBoolValue, key, v); }
bool store (const char* key, const juce::String& v) { return storeWith (&ApplicationSettings::setStringValue, key, v); }
bool store (const char* key, const juce::XmlElement* v) { return storeWith (&ApplicationSettings::setXmlValue, key, v); }
bool store (const char*, const char*) = delete;   // a literal would otherwise be stored as a bool
}

JUCE_IMPLEMENT_SINGLETON (PreferenceSettings)

PreferenceSettings::PreferenceSettings() = default;

PreferenceSettings::~PreferenceSettings()
{
    // Lets getInstance create a fresh instance after deleteInstance, instead of handing back the
    // deleted one.
    clearSingletonInstance();
}

//==============================================================================
bool PreferenceSettings::post (int slot, int value)
{
    // Any of a missing service, no main component or no registered UI manager gives null here, and
    // the post then fails.
    auto* receiver = services.getController ? services.getController (slot) : nullptr;
    if (receiver == nullptr)
        return false;
    // Every change posted here uses the same kind, id and action constants, so a receiver tells
    // settings apart only by slot and value: the new number, 0 or 1 for a bool, or 0 for a path.
    return receiver->postCommonMessage (new common::CommonMessage (CHANGE_KIND, CHANGE_ID, CHANGE_ACTION, value));
}

bool PreferenceSettings::notifyBrowser (int value) { return post (BROWSER_SLOT, value); }
bool PreferenceSettings::notifyMixer (int value) { return post (MIXER_SLOT, value); }
bool PreferenceSettings::notifyLink (int value) { return post (LINK_SLOT, value); }

//==============================================================================
// Plain preferences: store, then announce the value (a bool as 0 or 1) with the named notifier.
#define TV_PREF(Type, Name, key, def, notifier)                                                \
    Type PreferenceSettings::get##Name() { return stored (key, Type (def)); }                  \
    int PreferenceSettings::set##Name (Type v) { return store (key, v) && notifier (int (v)) ? 0 : -1; }

// Each line expands to a getter and a setter. For example, setShowItune (false) stores false under
// showItune and posts 0 to the browser slot, returning 0 only if both steps succeed; because &&
// short-circuits, a failed store skips the post.
TV_PREF (int, SourceFontSize, "sourceFontSize", 1, notifyBrowser)
TV_PREF (int, ArtworkSize, "artworkSize", 0, notifyBrowser)
TV_PREF (bool, ShowHCBL, "showHCBL", false, notifyBrowser)
TV_PREF (bool, ShowItune, "showItune", true, notifyBrowser)
TV_PREF (bool, ShowTvXml, "showTvXml", false, notifyBrowser)
TV_PREF (bool, ShowExplore, "showExplore", true, notifyBrowser)
TV_PREF (bool, Showpalette, "showpalette", true, notifyBrowser)
TV_PREF (bool, UseLinkMonitor, "useLinkMonitor", false, notifyLink)
TV_PREF (bool, EnableKeyAnalysis, "enableKeyAnalysis", false, notifyMixer)
TV_PREF (bool, WriteKeyInTag, "writeKeyInTag", false, notifyMixer)
TV_PREF (bool, BridgeConvertiTunesGrouping, "bridgeConvertiTunesGrouping", false, notifyBrowser)
TV_PREF (int, BridgeExportBeatGrid, "bridgeExportBeatGrid", 0, notifyBrowser)
TV_PREF (int, DbConversionDevice, "dbConversionDevice", 0, notifyBrowser)
TV_PREF (bool, Create320x320Artwork, "create320x320Artwork", true, notifyBrowser)
TV_PREF (bool, AutoReExport, "autoReExport", false, notifyBrowser)
TV_PREF (bool, DeletePlaylistTracks, "deletePlaylistTracks", false, notifyBrowser)
TV_PREF (bool, ImportHistory, "importHistory", true, notifyBrowser)
TV_PREF (bool, ApplyMySettingOnDevices, "applyMySettingOnDevices", true, notifyBrowser)
TV_PREF (bool, HotCueAutoLoad, "hotCueAutoLoad", true, notifyBrowser)
TV_PREF (bool, ImportPublic, "importPublic", false, notifyBrowser)
TV_PREF (bool, WriteMytag, "writeMytag", false, notifyBrowser)
TV_PREF (bool, AdjustBeatGrid, "adjustBeatGrid", false, notifyBrowser)
TV_PREF (bool, AdjustCuePoints, "adjustCuePoints", false, notifyBrowser)

#undef TV_PREF

//==============================================================================
bool PreferenceSettings::getShowTooltips() { return stored ("showTooltips", true); }

int PreferenceSettings::setShowTooltips (bool v)
{
    if (! store ("showTooltips", v))
        return -1;
    // The tooltip service runs before the browser post, so the tooltip window changes even when
    // the call then reports -1.
    if (services.showTooltips)
        services.showTooltips (v);
    return notifyBrowser (v ? 1 : 0) ? 0 : -1;
}

int PreferenceSettings::getSelectMetronome() { return stored ("selectMetronome", 0); }

int PreferenceSettings::setSelectMetronome (int v)
{
    if (! store ("selectMetronome", v))
        return -1;
    // The engine is told for deck 0 only, in step with the single stored key.
    callService (services.selectMetronome, "selectMetronome", 0, v);
    return notifyMixer (v) ? 0 : -1;
}

bool PreferenceSettings::getMetronomeEnabled() { return stored ("metronomeEnabled", false); }

int PreferenceSettings::getMetronomeVolume() { return stored ("metronomeVolume", 0); }

int PreferenceSettings::setMetronomeVolume (int v)
{
    if (! store ("metronomeVolume", v))
        return -1;
    // The level reaches the engine only while metronomeEnabled is set; otherwise it is just stored
    // and announced.
    if (getMetronomeEnabled())
        callService (services.setMetronomeLevel, "setMetronomeLevel", 0, v);
    return notifyMixer (v) ? 0 : -1;
}

bool PreferenceSettings::getTrackAnalysisMode() { return stored ("trackAnalysisMode", false); }

int PreferenceSettings::setTrackAnalysisMode (bool v)
{
    if (! store ("trackAnalysisMode", v))
        return -1;
    // With no service this setter skips the library call silently instead of logging it.
    if (services.notifySettingsChanged)
        services.notifySettingsChanged (v ? 1 : 0);
    return notifyMixer (v ? 1 : 0) ? 0 : -1;
}

int PreferenceSettings::getTrackAnalysisProcessMode() { return stored ("trackAnalysisProcessMode", 0); }

int PreferenceSettings::setTrackAnalysisProcessMode (int v)
{
    // Stored only: no controller or service is told of the change.
    return store ("trackAnalysisProcessMode", v) ? 0 : -1;
}

bool PreferenceSettings::getAllowAnalysis() { return stored ("allowAnalysis", false); }

int PreferenceSettings::setAllowAnalysis (bool v)
{
    if (! store ("allowAnalysis", v))
        return -1;
    // Analysis is started, or its queue cleared, only while the link is active; with no link
    // service neither call is made, yet the value is still stored and announced.
    if (services.isLinkActive && services.isLinkActive())
        callService (v ? services.startAutoAnalysis : services.clearAnalysisQueue,
                     v ? "startAutoAnalysis" : "clearAnalysisQueue");
    return notifyMixer (v ? 1 : 0) ? 0 : -1;
}

juce::String PreferenceSettings::computeDefaultVantormDirectory() const
{
    // The application data folder is the default while no vantormDirectory is stored.
    return getApplicationDataFolder().getFullPathName();
}

juce::String PreferenceSettings::getVantormDirectory()
{
    return slashed (stored ("vantormDirectory", computeDefaultVantormDirectory()));
}

int PreferenceSettings::setVantormDirectory (const juce::String& path)
{
    // The mixer is told 0, not the path, because change messages carry only integers.
    return store ("vantormDirectory", slashed (path)) && notifyMixer (0) ? 0 : -1;
}

juce::String PreferenceSettings::getItunesLibraryFile()
{
    return slashed (stored ("itunesLibraryFile", juce::String()));
}

// Shared by the two library-file setters. When that library's source is shown, the library is
// reloaded from the new path and the show flag is set again, which posts its own browser change;
// the browser is then told 0. kind is passed to reloadImportedLibrary unchanged.
int PreferenceSettings::setImportedLibraryFile (const char* key, const juce::String& path, int kind,
                                                bool (PreferenceSettings::*isShown)(), int (PreferenceSettings::*show)(bool))
{
    if (! store (key, slashed (path)))
        return -1;
    if ((this->*isShown)())
    {
        callService (services.reloadImportedLibrary, "reloadImportedLibrary", kind);
        (this->*show) (true);
    }
    return notifyBrowser (0) ? 0 : -1;
}

int PreferenceSettings::setItunesLibraryFile (const juce::String& path)
{
    return setImportedLibraryFile ("itunesLibraryFile", path, 3, &PreferenceSettings::getShowItune,
                                   &PreferenceSettings::setShowItune);
}

juce::String PreferenceSettings::getBridgeImportedLibraryFile()
{
    return slashed (stored ("bridgeImportedLibraryFile", juce::String()));
}

int PreferenceSettings::setBridgeImportedLibraryFile (const juce::String& path)
{
    return setImportedLibraryFile ("bridgeImportedLibraryFile", path, 4, &PreferenceSettings::getShowTvXml,
                                   &PreferenceSettings::setShowTvXml);
}

juce::String PreferenceSettings::getComputerName()
{
    return juce::SystemStats::getComputerName();
}

// While no name is stored, the computer name is read afresh on each call.
juce::String PreferenceSettings::getExportName() { return stored ("exportName", getComputerName()); }

int PreferenceSettings::setExportName (const juce::String& name)
{
    return store ("exportName", name) && notifyBrowser (0) ? 0 : -1;
}

std::unique_ptr<juce::XmlElement> PreferenceSettings::getKeyMappings()
{
    auto* s = settingsObject();
    // Null both when there is no settings object and when no mappings were stored.
    return s != nullptr ? s->getXmlValue ("keyMappings", nullptr) : nullptr;
}

int PreferenceSettings::setKeyMappings (const juce::XmlElement* mappings)
{
    return store ("keyMappings", mappings) && notifyBrowser (0) ? 0 : -1;
}

bool PreferenceSettings::readImportPublic()
{
    // Reads the same key as getImportPublic directly, without any notification path.
    return stored ("importPublic", false);
}

//==============================================================================
int PreferenceSettings::setLanguage (int languageId)
{
    // Stored as the id minus one, floored at 0, and readers add one back: id 1 is stored as 0 and
    // read as 1, and id 0 is also stored as 0.
    if (! store ("language", juce::jmax (0, languageId - 1)))
        return -1;

    // Locale files sit in lang under the working directory and are named from the language id.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("lang")
                          .getChildFile (getLocaleFileBaseName (languageId) + ".locale");
    // A missing file gives a set without translations, so texts show in English.
    juce::LocalisedStrings::setCurrentMappings (file.existsAsFile() ? new juce::LocalisedStrings (file, false)
                                                                    : new juce::LocalisedStrings (juce::String(), false));
    return notifyBrowser (languageId) ? 0 : -1;
}

int PreferenceSettings::initLanguage (bool isNewFile, bool copiedFromOldFile)
{
    // A new file starts from the system language. An existing or copied file uses its stored
    // value, and falls back to the system id when the key is absent: with system id 5 and no key,
    // stored ("language", 4) + 1 gives 5.
    int id = getSystemLanguageId();
    if (! isNewFile || copiedFromOldFile)
        id = stored ("language", id - 1) + 1;
    // The language's font becomes the menu font before its strings are loaded.
    setMenuFont (applyLanguageFont (id));
    return setLanguage (id);
}

void PreferenceSettings::applyLanguageAndAnalysisMode()
{
    auto* s = settingsObject();
    // containsKey tells a stored 0 (language id 1) apart from a missing key; a missing key gives
    // 0, which falls through to the system language.
    int id = s != nullptr && s->containsKey ("language") ? s->getIntValue ("language", 0) + 1 : 0;
    if (id <= 0)
        id = getSystemLanguageId();
    setMenuFont (applyLanguageFont (id));
    setLanguage (id);
    // The stored integer goes to the library unchanged, read as an int here although
    // setTrackAnalysisMode stores a bool.
    const int mode = stored ("trackAnalysisMode", 0);
    if (services.notifySettingsChanged)
        services.notifySettingsChanged (mode);
}

juce::StringArray PreferenceSettings::getLanguageNames()
{
    // By position: the entry is translated, so its text need not read "Hebrew".
    auto names = getLanguageNameList();
    const auto* table = getLanguageTable();
    // The table ends at an entry whose id is 0, and the name at the matching index is removed.
    for (int i = 0; table[i].id != 0; ++i)
        if (table[i].id == HEBREW_LANGUAGE_ID)
            names.remove (i);
    return names;
}

int PreferenceSettings::getCurrentLanguageId() { return ::getCurrentLanguageId(); }

juce::String PreferenceSettings::getLanguageCode (int languageId) { return getLanguageCodeOf (languageId); }

juce::String PreferenceSettings::getRegionName (int index) { return getRegionNameAt (index); }

int PreferenceSettings::setMenuFont (const juce::Font& font)
{
    // menuFont keeps the font even when its typeface is not installed; only then is the look and
    // feel's default sans-serif name left unchanged.
    menuFont = font;
    const auto name = font.getTypefaceName();
    if (juce::Font::findAllTypefaceNames().contains (name))
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (name);
    if (auto* s = settingsObject())
    {
        // Name, size and style are saved for the next start; the result is always 0.
        s->setStringValue ("MenuFontName", name);
        s->setIntValue ("MenuFontSize", (int) font.getHeight());
        s->setIntValue ("MenuFontStyle", font.getStyleFlags());
    }
    return 0;
}

juce::Font PreferenceSettings::applyLanguageFont (int languageId) { return getLanguageFont (languageId); }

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
    // Always eight names, padded with empty strings: three rows give three names and five blanks,
    // and withNoColour adds a translated ninth entry.
    for (int i = 0; i < 8; ++i)
        names.add (i < rows.size() ? rows[i] : juce::String());
    if (withNoColour)
        names.add (TRANS ("No Color"));
    return names;
}

//==============================================================================
int PreferenceSettings::applyFirstRunDefaults (bool copiedFromOldFile)
{
    // A copied file keeps its values, except that dbConversionDevice 1 and 2 swap and any other
    // non-zero value resets to 0; for example, 2 becomes 1 and 5 becomes 0.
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
        // A fresh file gets the full set of defaults below, each through its own setter, so each
        // is stored and announced in turn.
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
    // Display options are reset in both cases.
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
    // The result is that of this last setter only; the results of the earlier setters are dropped.
    return setTrackAnalysisProcessMode (0);
}

//==============================================================================
namespace
{
/** The value of options nearest to target; exactly target wins at once, ties keep the earlier. */
template <typename T>
T nearestTo (const juce::Array<T>& options, T target)
{
    // With no options, the target itself comes back.
    if (options.isEmpty())
        return target;
    T best = options[0];
    for (const auto o : options)
    {
        if (o == target)
            return o;
        // The distance is taken in double so that int and double options share one comparison.
        // Options {32000, 48000} with target 44100 are 12100 and 3900 away, giving 48000; with
        // {40000, 48200} both are 4100 away and the earlier one, 40000, is kept.
        if (std::abs ((double) o - (double) target) < std::abs ((double) best - (double) target))
            best = o;
    }
    return best;
}
}

void PreferenceSettings::openFallbackDevice (juce::AudioDeviceManager& manager)
{
    // If the manager has no type of that name, the current type stays, which the check below
    // catches.
    manager.setCurrentAudioDeviceType (services.fallbackDeviceType, true);
    auto* type = manager.getCurrentDeviceTypeObject();
    if (type == nullptr || type->getTypeName() != services.fallbackDeviceType)
        return;
    type->scanForDevices();
    const auto names = type->getDeviceNames (false);
    if (names.isEmpty())
        return;
    // Opens the first device of the type as a stereo output on channels 0 and 1, with no input, at
    // 44100 Hz and 512-sample buffers.
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = names[0];
    setup.inputDeviceName = {};
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setRange (0, 2, true);
    setup.sampleRate = 44100.0;
    setup.bufferSize = 512;
    auto error = manager.setAudioDeviceSetup (setup, true);
    // If the device runs at a rate the engine does not support, the setup is retried at the
    // supported rate nearest 44100; with none supported, nearestTo returns 44100 itself.
    if (auto* device = manager.getCurrentAudioDevice(); device != nullptr && services.isSupportedSampleRate
        && ! services.isSupportedSampleRate (device->getCurrentSampleRate()))
    {
        juce::Array<double> rates;
        for (const auto r : device->getAvailableSampleRates())
            if (services.isSupportedSampleRate (r))
                rates.add (r);
        setup.sampleRate = nearestTo (rates, 44100.0);
        error = manager.setAudioDeviceSetup (setup, true);
    }
    if (error.isNotEmpty())
        debugPrintf ("%s - %d", ("fallback audio device not opened: " + error).toRawUTF8(), -1);
    else
        lastAudioError = {};
}

void PreferenceSettings::restoreAudioDevice()
{
    auto* s = settingsObject();
    auto* manager = deviceManager();
    if (s != nullptr && manager != nullptr)
    {
        // saved is null on a first start, and that decides below whether a default rate, buffer
        // size and channels are chosen.
        const auto saved = s->getXmlValue ("audioDeviceManager", nullptr);
        const juce::XmlElement* state = saved.get();
        bool fallBackToDefault = true;
        // Kept to one device type (machines where no real device may be opened): a state of
        // another type is not opened, and nothing outside that type is tried.
        juce::XmlElement onlyTypeState ("DEVICESETUP");
        if (services.onlyDeviceType.isNotEmpty())
        {
            fallBackToDefault = false;
            // A saved state of another type is replaced by a bare state that names only the
            // allowed type.
            if (state == nullptr || state->getStringAttribute ("deviceType") != services.onlyDeviceType)
            {
                onlyTypeState.setAttribute ("deviceType", services.onlyDeviceType);
                state = &onlyTypeState;
            }
        }
        // No inputs and two outputs are requested; when kept to one type, fallBackToDefault is
        // false, so a failure does not try any other type.
        const auto initError = manager->initialise (0, 2, state, fallBackToDefault, {}, nullptr);
        if (initError.isNotEmpty())
            debugPrintf ("%s - %d", ("audio device not opened: " + initError).toRawUTF8(), -1);

        auto setup = manager->getAudioDeviceSetup();
        setup.useDefaultOutputChannels = false;
        bool changed = false;
        // More than two enabled outputs are cut back to the first two: channels 0 to 5 become 0
        // and 1.
        if (setup.outputChannels.countNumberOfSetBits() > 2)
        {
            setup.outputChannels.clear();
            setup.outputChannels.setRange (0, 2, true);
            changed = true;
        }
        juce::String first;
        // The current type's first device name, used below when the setup names no output; it is
        // empty when the type lists none, because StringArray answers an out-of-range index with
        // an empty string.
        if (auto* type = manager->getCurrentDeviceTypeObject())
            first = type->getDeviceNames (false)[0];

        if (saved == nullptr)
        {
            // First start: the supported rate nearest 44100, the available buffer size nearest
            // 512, every output channel enabled, and metronome sound 0.
            if (auto* device = manager->getCurrentAudioDevice())
            {
                setSampleRate (nearestTo (offeredSampleRates(), 44100.0));
                setBufferSize (nearestTo (device->getAvailableBufferSizes(), 512));
                for (int i = 0; i < getOutputChannelNames().size(); ++i)
                    setOutputChannelEnabled (true, i);
            }
            setSelectMetronome (0);
        }
        else if (manager->getCurrentAudioDevice() != nullptr && ! isOfferedRate (getCurrentSampleRate()))
        {
            // A stored rate the engine cannot convert to: the supported one nearest 44100.
            setSampleRate (nearestTo (offeredSampleRates(), 44100.0));
        }
        // What the setters chose stays when the setup taken above is applied again.
        const auto chosen = manager->getAudioDeviceSetup();
        setup.sampleRate = chosen.sampleRate;
        setup.bufferSize = chosen.bufferSize;

        // With no output device named, the type's first device is taken, on channels 0 and 1.
        if (setup.outputDeviceName.isEmpty())
        {
            setup.outputDeviceName = first;
            setup.outputChannels.setRange (0, 2, true);
            changed = true;
        }
        // The setup is applied again only when channels were trimmed or a device was filled in.
        if (changed)
        {
            const auto error = manager->setAudioDeviceSetup (setup, true);
            if (error.isNotEmpty())
                debugPrintf ("%s - %d", ("audio device setup not applied: " + error).toRawUTF8(), -1);
        }
        // If there is still no device, the fallback type is tried, when one is configured.
        if (manager->getCurrentAudioDevice() == nullptr && services.fallbackDeviceType.isNotEmpty())
            openFallbackDevice (*manager);
        if (manager->getCurrentAudioDevice() == nullptr)
            debugPrintf ("%s - %d", "no audio device is open; playback is silent", -1);
    }
    else if (manager == nullptr)
    {
        missingService ("getAudioDeviceManager");
    }

    if (s != nullptr)
    {
        // The master volume defaults to 0.5 when none was saved, and it is sent even when no
        // device is open.
        const double volume = s->getDoubleValue ("volume", 0.5);
        callService (services.setMasterVolume, "setMasterVolume", volume);
    }
    // The watcher's callbacks look up the preferences on each call, so once the preferences are
    // deleted it sees an empty list and an empty result.
    if (manager != nullptr)
        djplay::AudioDeviceWatcher::createInstance (*manager, [] { auto* p = getInstance(); return p != nullptr ? p->getDeviceNames() : juce::StringArray(); },
                                                    [] (const juce::String& name) { auto* p = getInstance(); return p != nullptr ? p->setDevice (name) : juce::String(); });
}

void PreferenceSettings::saveAudioDevice()
{
    auto* s = settingsObject();
    if (s == nullptr)
        return;
    auto* manager = deviceManager();
    const auto state = manager != nullptr ? manager->createStateXml() : nullptr;
    s->setXmlValue ("audioDeviceManager", state.get());
    if (services.getMasterVolume)
        s->setDoubleValue ("volume", services.getMasterVolume());
    else
        missingService ("getMasterVolume");
    s->saveNow();
}

juce::StringArray PreferenceSettings::getDeviceTypeNames()
{
    juce::StringArray names;
    if (auto* manager = deviceManager())
        for (auto* type : manager->getAvailableDeviceTypes())
            names.add (type->getTypeName());
    return names;
}

juce::StringArray PreferenceSettings::getDeviceNamesOfType (const juce::String& typeName)
{
    juce::StringArray names;
    if (auto* manager = deviceManager())
        for (auto* type : manager->getAvailableDeviceTypes())
            if (type->getTypeName() == typeName)
            {
                // Scanning first refreshes the list, for example after a device is plugged in.
                type->scanForDevices();
                names.addArray (type->getDeviceNames (false));
            }
    return names;
}

juce::String PreferenceSettings::getCurrentDeviceName()
{
    auto* manager = deviceManager();
    auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
    return device != nullptr ? device->getName() : juce::String();
}

juce::StringArray PreferenceSettings::getOutputChannelNames()
{
    auto* manager = deviceManager();
    auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
    return device != nullptr ? device->getOutputChannelNames() : juce::StringArray();
}

bool PreferenceSettings::isOutputChannelEnabled (int channel)
{
    auto* manager = deviceManager();
    // A negative channel reads false, and BigInteger reads false for any bit above the highest set
    // one.
    return manager != nullptr && channel >= 0 && manager->getAudioDeviceSetup().outputChannels[channel];
}

int PreferenceSettings::getNumActiveOutputChannels()
{
    auto* manager = deviceManager();
    return manager != nullptr ? manager->getAudioDeviceSetup().outputChannels.countNumberOfSetBits() : 0;
}

int PreferenceSettings::setOutputChannelEnabled (bool on, int channel)
{
    auto* manager = deviceManager();
    // The result is always 0; neither a missing manager nor a setup error is reported here.
    if (manager == nullptr || channel < 0)
        return 0;
    auto setup = manager->getAudioDeviceSetup();
    setup.outputChannels.setBit (channel, on);
    setup.useDefaultOutputChannels = false;
    manager->setAudioDeviceSetup (setup, true);
    return 0;
}

//==============================================================================
int PreferenceSettings::getMixerSwitchA()
{
    // Reads channel 0 only: 1 when its isolator mode differs from 1, otherwise 0; also 0 when
    // there is no service.
    return services.getIsolatorMode && services.getIsolatorMode (0) != 1 ? 1 : 0;
}

int PreferenceSettings::getMixerSwitchB()
{
    // Same rule as switch A, for the channel-fader curve of channel 0.
    return services.getChannelFaderCurveType && services.getChannelFaderCurveType (0) != 1 ? 1 : 0;
}

int PreferenceSettings::postMixerSwitch (int32_t id, int v)
{
    auto* a = services.getController ? services.getController (MIXER_SLOT) : nullptr;
    auto* b = services.getController ? services.getController (MIXER_SLOT + 1) : nullptr;
    if (a == nullptr || b == nullptr)
        return -1;
    // 1 becomes 127 and any other value becomes 0, posted with the switch's id to the mixer slot
    // and to the slot after it; both controllers must exist or nothing is posted.
    const int value = v == 1 ? 127 : 0;
    a->postCommonMessage (new common::CommonMessage (CHANGE_KIND, id, CHANGE_ACTION, value));
    b->postCommonMessage (new common::CommonMessage (CHANGE_KIND, id, CHANGE_ACTION, value));
    return 0;
}

int PreferenceSettings::setMixerSwitchA (int v) { return postMixerSwitch (MIXER_SWITCH_A_ID, v); }
int PreferenceSettings::setMixerSwitchB (int v) { return postMixerSwitch (MIXER_SWITCH_B_ID, v); }

int PreferenceSettings::setCrossFaderCurve (int curve)
{
    auto* receiver = services.getController ? services.getController (CROSS_FADER_SLOT) : nullptr;
    if (receiver == nullptr)
        return -1;
    // Curves 0 and 1 map to 127 and 64, and any other value to 0; the curve is stored only once a
    // controller has taken the message.
    const int value = curve == 0 ? 127 : curve == 1 ? 64 : 0;
    receiver->postCommonMessage (new common::CommonMessage (CHANGE_KIND, CROSS_FADER_CURVE_ID, CHANGE_ACTION, value));
    if (auto* s = settingsObject())
        s->setIntValue ("CrossFaderCurve", curve);
    return 0;
}

void PreferenceSettings::applyMixerSettings()
{
    auto* s = settingsObject();
    if (s == nullptr)
        return;
    setMixerSwitchA (s->getIntValue ("EqualizerMode", 0));
    setMixerSwitchB (s->getIntValue ("ChFaderCurve", 0));
    // Always curve 1, which posts 64.
    setCrossFaderCurve (1);
}

void PreferenceSettings::saveMixerSettings()
{
    auto* s = settingsObject();
    if (s == nullptr)
        return;
    // Saved from what the engine reports, so each value is 0 or 1 as read by getMixerSwitchA and
    // getMixerSwitchB.
    s->setIntValue ("EqualizerMode", getMixerSwitchA());
    s->setIntValue ("ChFaderCurve", getMixerSwitchB());
}

juce::String PreferenceSettings::setDeviceType (const juce::String& typeName)
{
    // An empty name is an error, but a missing manager returns the same empty string as success.
    if (typeName.isEmpty())
        return "Type name is empty.";
    auto* manager = services.getAudioDeviceManager ? services.getAudioDeviceManager() : nullptr;
    if (manager == nullptr)
        return {};
    if (! getDeviceTypeNames().contains (typeName))
        return "No such device type: " + typeName;
    // The open device is closed before the switch, and the check afterwards confirms the manager
    // really moved to that type.
    manager->closeAudioDevice();
    manager->setCurrentAudioDeviceType (typeName, true);
    return manager->getCurrentDeviceTypeObject() != nullptr && manager->getCurrentAudioDeviceType() == typeName
               ? juce::String() : "No such device type: " + typeName;
}

juce::StringArray PreferenceSettings::getDeviceNames()
{
    auto* manager = services.getAudioDeviceManager ? services.getAudioDeviceManager() : nullptr;
    auto* type = manager != nullptr ? manager->getCurrentDeviceTypeObject() : nullptr;
    if (type == nullptr)
        return {};
    type->scanForDevices();
    return type->getDeviceNames (false);
}

juce::String PreferenceSettings::setDevice (const juce::String& name)
{
    auto* manager = services.getAudioDeviceManager ? services.getAudioDeviceManager() : nullptr;
    if (manager == nullptr)
        return {};
    juce::String error;
    // A name missing from the current type's list makes the first type that lists it current,
    // scanning each type in turn.
    if (! getDeviceNames().contains (name, true))
    {
        for (auto* type : manager->getAvailableDeviceTypes())
        {
            type->scanForDevices();
            if (type->getDeviceNames (false).contains (name, true))
            {
                error = setDeviceType (type->getTypeName());
                break;
            }
        }
    }
    auto setup = manager->getAudioDeviceSetup();
    setup.outputDeviceName = name;
    auto* current = manager->getCurrentDeviceTypeObject();
    // One device for both directions, but only where the type lists it as an input too: an
    // output-only type (the Null device) cannot open an input of that name.
    if (current == nullptr || ! current->hasSeparateInputsAndOutputs() || name.isEmpty())
        setup.inputDeviceName = name.isEmpty() || current == nullptr || current->getDeviceNames (true).contains (name, true)
                                    ? name : juce::String();
    setup.useDefaultOutputChannels = false;
    error = manager->setAudioDeviceSetup (setup, true);
    return error;
}

juce::AudioDeviceManager* PreferenceSettings::deviceManager() const
{
    return services.getAudioDeviceManager ? services.getAudioDeviceManager() : nullptr;
}

bool PreferenceSettings::isOfferedRate (double rate) const
{
    // With no rate service, every rate counts as offered.
    return ! services.isSupportedSampleRate || services.isSupportedSampleRate (rate);
}

juce::Array<double> PreferenceSettings::offeredSampleRates()
{
    juce::Array<double> rates;
    auto* manager = deviceManager();
    if (auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr)
        for (const auto r : device->getAvailableSampleRates())
            if (isOfferedRate (r))
                rates.add (r);
    // Empty while no device is open.
    return rates;
}

int PreferenceSettings::getNumSampleRates() { return offeredSampleRates().size(); }

double PreferenceSettings::getSampleRate (int index)
{
    const auto rates = offeredSampleRates();
    // An index outside the list gives 0.0.
    return juce::isPositiveAndBelow (index, rates.size()) ? rates[index] : 0.0;
}

double PreferenceSettings::getCurrentSampleRate()
{
    auto* manager = deviceManager();
    auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
    return device != nullptr ? device->getCurrentSampleRate() : 0.0;
}

int PreferenceSettings::applySetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    auto* manager = deviceManager();
    if (manager == nullptr)
        return -1;
    // lastAudioError holds the manager's text, which is empty on success, until the next apply or
    // a successful fallback.
    lastAudioError = manager->setAudioDeviceSetup (setup, true);
    return lastAudioError.isEmpty() ? 0 : -1;
}

int PreferenceSettings::setSampleRate (double rate)
{
    auto* manager = deviceManager();
    if (manager == nullptr)
        return -1;
    // An unsupported rate is refused before the device is touched, with its own message left in
    // lastAudioError.
    if (services.isSupportedSampleRate && ! services.isSupportedSampleRate (rate))
    {
        lastAudioError = "The sample rate " + juce::String (rate) + " Hz is not supported.";
        return -1;
    }
    auto setup = manager->getAudioDeviceSetup();
    setup.sampleRate = rate;
    return applySetup (setup);
}

int PreferenceSettings::getNumBufferSizes()
{
    auto* manager = deviceManager();
    auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
    return device != nullptr ? device->getAvailableBufferSizes().size() : 0;
}

int PreferenceSettings::getBufferSize (int index)
{
    auto* manager = deviceManager();
    auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
    if (device == nullptr)
        return 0;
    const auto sizes = device->getAvailableBufferSizes();
    // An index outside the list gives 0.
    return juce::isPositiveAndBelow (index, sizes.size()) ? sizes[index] : 0;
}

int PreferenceSettings::getCurrentBufferSize()
{
    auto* manager = deviceManager();
    return manager != nullptr ? manager->getAudioDeviceSetup().bufferSize : 0;
}

int PreferenceSettings::setBufferSize (int samples)
{
    auto* manager = deviceManager();
    if (manager == nullptr)
        return -1;
    auto setup = manager->getAudioDeviceSetup();
    setup.bufferSize = samples;
    return applySetup (setup);
}
