#pragma once
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/core/CommonMessageReceiver.h"

#include <cstdint>
#include <functional>
#include <memory>

/*  The user's named preferences over the application settings, each with its typed getter
    (get-with-default: an absent key is stored with its default) and setter. A setter stores
    the value, then tells the part of the program that must react: it posts a preference-change
    message (kind 3, id 246, action 61, the value) to one of three controllers of the UI
    manager, or calls the engine or the library facade first. Setters answer 0 when the change
    was announced and -1 otherwise; the value is stored in either case. Before the UI manager
    registers itself (getController finds nothing) every announcement fails, and that is
    expected at start-up.
    Paths are stored and returned with slashes in place of backslashes.
    The UI manager, the engine, the library facade, the link and the main component are
    reached through Services, which the main program installs at start-up (setServices); a
    service that is not installed is logged and skipped, so this class links with nothing but
    the settings.
    Message thread. */
class PreferenceSettings : public juce::DeletedAtShutdown
{
public:
    JUCE_DECLARE_SINGLETON (PreferenceSettings, false)

    ~PreferenceSettings() override;

    // The preference-change message.
    static constexpr int32_t CHANGE_KIND = 3;
    static constexpr int32_t CHANGE_ID = 246;
    static constexpr int32_t CHANGE_ACTION = 61;
    // The controller slots it is posted to.
    static constexpr int BROWSER_SLOT_MIXER_INDEX = 7; // slot 11
    static constexpr int MIXER_SLOT_MIXER_INDEX = 0;   // slot 4
    // The mixer switch and cross-fader curve messages (kind 3, action 61).
    static constexpr int32_t MIXER_SWITCH_A_ID = 232;
    static constexpr int32_t MIXER_SWITCH_B_ID = 233;
    static constexpr int32_t CROSS_FADER_CURVE_ID = 234;

    /** What the preferences call outside the settings. Every member may be empty. */
    struct Services
    {
        std::function<void (int)> notifySettingsChanged;           // library facade
        std::function<void()> startAutoAnalysis;                   // library facade
        std::function<void()> clearAnalysisQueue;                  // library facade
        std::function<void (int)> reloadImportedLibrary;           // library facade (3 iTunes, 4 DJ_PLAYLISTS)
        std::function<juce::StringArray (int, int32_t)> getColorNames; // library facade: names of the colour rows
        std::function<bool()> isLinkActive;                        // link
        std::function<void (int, int)> selectMetronome;            // engine (deck, sound)
        std::function<void (int, int)> setMetronomeLevel;          // engine (deck, level)
        std::function<void (double)> setMasterVolume;              // engine
        std::function<juce::AudioDeviceManager*()> getAudioDeviceManager; // engine
        std::function<bool (double)> isSupportedSampleRate;        // engine: rates its output converter takes
        juce::String fallbackDeviceType;                            // engine: the device type opened when no other opens
        juce::String onlyDeviceType;                                // when set, the one device type restoreAudioDevice opens
        std::function<double()> getMasterVolume;                    // engine
        std::function<int (int)> getIsolatorMode;                  // engine: equaliser mode of a mixer channel
        std::function<int (int)> getChannelFaderCurveType;         // engine: fader curve of a mixer channel
        std::function<void (bool)> showTooltips;                   // main component's tooltip window
        std::function<common::CommonMessageReceiver* (int)> getController; // UI manager: the controller in a slot, or none
    };

    /** Installs the services (replacing all of them). */
    void setServices (Services newServices) { services = std::move (newServices); }

    /** Post the preference-change message to controller slot 11, 4 or 14. True when posted. */
    bool notifyBrowser (int value);
    bool notifyMixer (int value);
    bool notifyLink (int value);

    //==============================================================================
    int getSourceFontSize();            int setSourceFontSize (int);
    int getArtworkSize();               int setArtworkSize (int);
    bool getShowHCBL();                 int setShowHCBL (bool);
    bool getShowItune();                int setShowItune (bool);
    bool getShowTvXml();                int setShowTvXml (bool);
    bool getShowExplore();              int setShowExplore (bool);
    bool getShowpalette();              int setShowpalette (bool);
    bool getShowTooltips();             int setShowTooltips (bool);
    bool getUseLinkMonitor();           int setUseLinkMonitor (bool);
    int getSelectMetronome();           int setSelectMetronome (int);
    bool getMetronomeEnabled();
    int getMetronomeVolume();           int setMetronomeVolume (int);
    bool getTrackAnalysisMode();        int setTrackAnalysisMode (bool);
    int getTrackAnalysisProcessMode();  int setTrackAnalysisProcessMode (int);
    bool getAllowAnalysis();            int setAllowAnalysis (bool);
    juce::String getVantormDirectory(); int setVantormDirectory (const juce::String&);
    bool getEnableKeyAnalysis();        int setEnableKeyAnalysis (bool);
    bool getWriteKeyInTag();            int setWriteKeyInTag (bool);
    juce::String getItunesLibraryFile(); int setItunesLibraryFile (const juce::String&);
    bool getBridgeConvertiTunesGrouping(); int setBridgeConvertiTunesGrouping (bool);
    int getBridgeExportBeatGrid();      int setBridgeExportBeatGrid (int);
    juce::String getBridgeImportedLibraryFile(); int setBridgeImportedLibraryFile (const juce::String&);
    int getDbConversionDevice();        int setDbConversionDevice (int);
    bool getCreate320x320Artwork();     int setCreate320x320Artwork (bool);
    bool getAutoReExport();             int setAutoReExport (bool);
    bool getDeletePlaylistTracks();     int setDeletePlaylistTracks (bool);
    bool getImportHistory();            int setImportHistory (bool);
    bool getApplyMySettingOnDevices();  int setApplyMySettingOnDevices (bool);
    bool getHotCueAutoLoad();           int setHotCueAutoLoad (bool);
    juce::String getExportName();       int setExportName (const juce::String&);
    bool getImportPublic();             int setImportPublic (bool);
    bool getWriteMytag();               int setWriteMytag (bool);
    bool getAdjustBeatGrid();           int setAdjustBeatGrid (bool);
    bool getAdjustCuePoints();          int setAdjustCuePoints (bool);
    /** A new element owned by the caller, or none. */
    std::unique_ptr<juce::XmlElement> getKeyMappings();
    int setKeyMappings (const juce::XmlElement*);

    //==============================================================================
    /** "importPublic" (default false) read straight from the settings; needs no object. */
    static bool readImportPublic();

    /** Stores "language" = max (0, id - 1), loads <cwd>/lang/<base name>.locale as the current
        translation (none when missing) and notifies the browser. */
    int setLanguage (int languageId);
    /** The start-up language: the system's for a brand-new file, else the stored one. */
    int initLanguage (bool isNewFile, bool copiedFromOldFile);
    /** Re-applies the stored language once the UI manager exists and passes the analysis
        mode to the library facade. */
    void applyLanguageAndAnalysisMode();

    juce::StringArray getLanguageNames();
    int getCurrentLanguageId();
    juce::String getLanguageCode (int languageId);
    juce::String getRegionName (int index);

    juce::Font getMenuFont() const { return menuFont; }
    /** Makes font the menu font, its typeface the default sans-serif one when installed,
        and stores "MenuFontName", "MenuFontSize" (truncated) and "MenuFontStyle". */
    int setMenuFont (const juce::Font& font);
    juce::Font applyLanguageFont (int languageId);
    juce::Font createFontForText (const juce::String& text, float height);

    /** Eight colour names of the source (empty where the source has no such row), and the
        translated "No Color" as a ninth when withNoColour is set. */
    juce::StringArray getColorCommentNames (int sourceKind, int32_t deviceHandle, bool withNoColour);

    /** The values a new settings file starts with; a file copied from the older version keeps
        the user's values but renumbers "dbConversionDevice" and resets the display keys. */
    int applyFirstRunDefaults (bool copiedFromOldFile);

    /** Does nothing; called after the preferences window closes. */
    void emptyHook() {}

    juce::AudioDeviceManager* getAudioDeviceManager() const { return deviceManager(); }
    /** Names of the manager's device types, in its order. */
    juce::StringArray getDeviceTypeNames();
    /** Output device names of every device type of that name, each rescanned first. */
    juce::StringArray getDeviceNamesOfType (const juce::String& typeName);
    /** Name of the open device; empty when none is open. */
    juce::String getCurrentDeviceName();
    bool hasOpenDevice() { return getCurrentDeviceName().isNotEmpty(); }
    /** Output channel names of the open device; none when no device is open. */
    juce::StringArray getOutputChannelNames();
    bool isOutputChannelEnabled (int channel);
    int getNumActiveOutputChannels();
    /** Sets or clears the channel in the current setup and applies it; always 0 (the
        manager's error text is dropped). */
    int setOutputChannelEnabled (bool on, int channel);
    /** Stores the device manager's state and the master volume, and writes the settings
        file at once. */
    void saveAudioDevice();

    /** 1 when mixer channel 0's equaliser mode is not 1 (A), its fader curve not 1 (B). */
    int getMixerSwitchA();
    int getMixerSwitchB();
    /** Post the switch (127 for 1, else 0) to the mixer controllers in slots 4 and 5; -1 and
        nothing posted when either is missing. */
    int setMixerSwitchA (int v);
    int setMixerSwitchB (int v);
    /** Posts the curve (127 for 0, 64 for 1, else 0) to the mixer controller in slot 8, then
        stores "CrossFaderCurve"; -1 and nothing stored when that controller is missing. */
    int setCrossFaderCurve (int curve);
    /** Applies the stored mixer switches and cross-fader curve 1; called when the UI manager
        registers. */
    void applyMixerSettings();
    /** Stores the mixer switches as "EqualizerMode" and "ChFaderCurve". */
    void saveMixerSettings();

    /** Opens the stored audio device setup (the default device when it cannot be opened; on a
        first start 44100 Hz and 512 samples where the device offers them) and restores the
        master volume. When no device opens, the fallback device type (the engine's "Null"
        device) is opened, so the engine runs without sound hardware. Only rates the engine
        supports are chosen. A device that does not open is logged, never fatal. With
        Services::onlyDeviceType set, no device of another type is opened or tried. */
    void restoreAudioDevice();
    /** Switches the device manager to the named type (closing the open device first); the
        manager's error text, "Type name is empty." for an empty name. */
    juce::String setDeviceType (const juce::String& typeName);
    /** The current device type's output device names, rescanned. */
    juce::StringArray getDeviceNames();
    /** Opens the named output device, switching to the first type that has it when the current
        one does not; an empty name reopens the default device. The manager's error text. */
    juce::String setDevice (const juce::String& name);
    /** The open device's sample rates that the engine supports (the rates the audio page
        offers); 0 and none when no device is open. */
    int getNumSampleRates();
    double getSampleRate (int index);
    double getCurrentSampleRate();
    /** Applies the rate to the current setup; -1 (and lastAudioError) when the manager refuses
        it or the engine does not support it. */
    int setSampleRate (double rate);
    int getNumBufferSizes();
    int getBufferSize (int index);
    int getCurrentBufferSize();
    int setBufferSize (int samples);
    /** The error text of the last audio setup change; empty when it succeeded. */
    juce::String getLastAudioError() const { return lastAudioError; }

    /** The computer's name as the system reports it. */
    static juce::String getComputerName();

private:
    PreferenceSettings();

    bool post (int slot, int value);
    int postMixerSwitch (int32_t id, int v);
    void openFallbackDevice (juce::AudioDeviceManager& manager);
    juce::AudioDeviceManager* deviceManager() const;
    juce::Array<double> offeredSampleRates();
    bool isOfferedRate (double rate) const;
    int applySetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup);
    juce::String computeDefaultVantormDirectory() const;
    // Stores an imported library's file; while its source is shown, has that source (kind)
    // reloaded and shown again.
    int setImportedLibraryFile (const char* key, const juce::String& path, int kind,
                                bool (PreferenceSettings::*isShown)(), int (PreferenceSettings::*show)(bool));

    Services services;
    juce::String lastAudioError;
    juce::Font menuFont { 15.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferenceSettings)
};
