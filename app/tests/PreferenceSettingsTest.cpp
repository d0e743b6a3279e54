/*
 * Tests PreferenceSettings against a fresh ApplicationSettings file and a set of fake services.
 * Each test deletes both singletons and the application data folder, then wires lambdas that
 * record engine and analysis calls into calls. A test may also register a UiManager whose
 * controller slots hold RecordingReceivers. Setters are checked for what they store, what they
 * return (0 when announced, -1 when a controller they need is missing) and which slots receive
 * which messages. Posts arrive asynchronously, so delivered() runs the message loop before reading
 * the log.
 */
#include "app/PreferenceSettings.h"

#include "app/core/ApplicationSettings.h"
#include "app/core/CommonMessage.h"
#include "app/core/CommonMessageReceiver.h"
#include "app/core/LanguageTable.h"
#include "decks/control/UiManager.h"
#include "decks/control/UiManagerHost.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// One received message with the slot of the controller that got it, so a test can check both the
// routing and the kind, id, action and value fields.
struct Posted { int slot; int32_t kind, id, action, value; };

/** A controller that records every message it is handed. */
class RecordingReceiver : public common::CommonMessageReceiver
{
public:
    RecordingReceiver (int s, std::vector<Posted>& l) : slot (s), log (l) {}
    void handleCommonMessage (const common::CommonMessage& m) override
    {
        // Appends in arrival order, which is the order the tests compare against when one change
        // reaches several slots.
        log.push_back ({ slot, m.getKind(), m.getId(), m.getAction(), m.getValue() });
    }
private:
    int slot;
    // Shared log owned by the fixture, so receivers in different slots all append to one vector.
    std::vector<Posted>& log;
};

// The UiManager needs a host, and these tests never resize a window, so the call is ignored.
struct NoHost : djplay::UiManagerHost { void applyWindowSize (int, int) override {} };

// Runs the JUCE dispatch loop for the given milliseconds so that asynchronously posted messages
// reach their receivers.
void runMessageLoop (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

class PreferenceSettingsTest : public ::testing::Test
{
protected:
    // Every test starts from an absent settings file, so a default can only come from
    // PreferenceSettings itself.
    void SetUp() override
    {
        // The singletons are deleted before the folder, so neither can write its file back into
        // the folder after it is removed.
        PreferenceSettings::deleteInstance();
        ApplicationSettings::deleteInstance();
        getApplicationDataFolder().deleteRecursively();
        // Recreated after the folder is gone, so both objects start from an empty file.
        prefs = PreferenceSettings::getInstance();
        settings = ApplicationSettings::getInstance();
        PreferenceSettings::Services s;
        s.isLinkActive = [this] { return linkActive; };
        s.startAutoAnalysis = [this] { calls.push_back ("startAutoAnalysis"); };
        s.clearAnalysisQueue = [this] { calls.push_back ("clearAnalysisQueue"); };
        // Each engine or analysis call is recorded as text with its arguments; for example,
        // reloadImportedLibrary(3) becomes "reload3", and tests compare the sequence exactly.
        s.reloadImportedLibrary = [this] (int kind) { calls.push_back ("reload" + std::to_string (kind)); };
        s.setMetronomeLevel = [this] (int deck, int level) { calls.push_back ("level" + std::to_string (deck) + "/" + std::to_string (level)); };
        s.selectMetronome = [this] (int deck, int sound) { calls.push_back ("metronome" + std::to_string (deck) + "/" + std::to_string (sound)); };
        // Returns the fixture's colourNames whatever deck and colour are asked for. The list
        // starts empty, which lets ColourNamesAreEightOrNine test padding.
        s.getColorNames = [this] (int, int32_t) { return colourNames; };
        // Returns null until attachControllers runs. This is how tests show the behaviour before
        // the UI manager registers.
        s.getController = [this] (int slot) { return uiManager != nullptr ? uiManager->getController (slot) : nullptr; };
        // Only channel 0 answers with the fixture value; every other channel gives -1. A getter
        // that reads channel 0 can therefore be steered through isolatorMode.
        s.getIsolatorMode = [this] (int channel) { return channel == 0 ? isolatorMode : -1; };
        s.getChannelFaderCurveType = [this] (int channel) { return channel == 0 ? faderCurve : -1; };
        prefs->setServices (s);
    }

    // Removes the file and singletons again so the next test, or another suite in the same
    // process, does not inherit this test's values.
    void TearDown() override
    {
        PreferenceSettings::deleteInstance();
        ApplicationSettings::deleteInstance();
        getApplicationDataFolder().deleteRecursively();
    }

    /** Registers a UI manager with recording controllers in the given slots. */
    void attachControllers (std::initializer_list<int> slots)
    {
        // Builds a new manager on every call. Slots that are not listed stay empty, which tests
        // use to make a setter refuse.
        uiManager = std::make_unique<djplay::UiManager> (host);
        for (int slot : slots)
            uiManager->setController (slot, std::make_unique<RecordingReceiver> (slot, posted));
    }

    /** Posts are delivered later on the message thread: collect them. */
    std::vector<Posted> delivered()
    {
        // 50 ms of dispatching is what the tests allow for posted messages to arrive before they
        // count them.
        runMessageLoop (50);
        // The log is copied, then cleared, so each call returns only what arrived since the
        // previous call.
        auto result = posted;
        posted.clear();
        return result;
    }

    PreferenceSettings* prefs = nullptr;
    ApplicationSettings* settings = nullptr;
    // Declared before uiManager, so it is constructed first and destroyed last and outlives the
    // manager that was given it.
    NoHost host;
    std::unique_ptr<djplay::UiManager> uiManager;
    std::vector<Posted> posted;
    std::vector<std::string> calls;
    bool linkActive = false;
    juce::StringArray colourNames;
    int isolatorMode = 1;
    int faderCurve = 1;
};

}

// Reading each getter on an empty file must return its default and also write that default into
// the file.
TEST_F (PreferenceSettingsTest, DefaultsAreReturnedAndStored)
{
    using P = PreferenceSettings;
    // key is the stored name, read calls the getter and turns the result into text, and expected
    // is the default as that text.
    struct Case { const char* key; std::function<juce::String (P&)> read; juce::String expected; };
    // Booleans are compared as "true" or "false" here. The raw file check converts them
    // afterwards.
    auto b = [] (bool v) { return juce::String (v ? "true" : "false"); };
    const Case cases[] = {
        { "sourceFontSize", [] (P& p) { return juce::String (p.getSourceFontSize()); }, "1" },
        { "artworkSize", [] (P& p) { return juce::String (p.getArtworkSize()); }, "0" },
        { "showHCBL", [b] (P& p) { return b (p.getShowHCBL()); }, "false" },
        { "showItune", [b] (P& p) { return b (p.getShowItune()); }, "true" },
        { "showTvXml", [b] (P& p) { return b (p.getShowTvXml()); }, "false" },
        { "showExplore", [b] (P& p) { return b (p.getShowExplore()); }, "true" },
        { "showpalette", [b] (P& p) { return b (p.getShowpalette()); }, "true" },
        { "showTooltips", [b] (P& p) { return b (p.getShowTooltips()); }, "true" },
        { "useLinkMonitor", [b] (P& p) { return b (p.getUseLinkMonitor()); }, "false" },
        { "selectMetronome", [] (P& p) { return juce::String (p.getSelectMetronome()); }, "0" },
        { "metronomeEnabled", [b] (P& p) { return b (p.getMetronomeEnabled()); }, "false" },
        { "metronomeVolume", [] (P& p) { return juce::String (p.getMetronomeVolume()); }, "0" },
        { "trackAnalysisMode", [b] (P& p) { return b (p.getTrackAnalysisMode()); }, "false" },
        { "trackAnalysisProcessMode", [] (P& p) { return juce::String (p.getTrackAnalysisProcessMode()); }, "0" },
        { "allowAnalysis", [b] (P& p) { return b (p.getAllowAnalysis()); }, "false" },
        { "vantormDirectory", [] (P& p) { return p.getVantormDirectory(); }, getApplicationDataFolder().getFullPathName() },
        { "enableKeyAnalysis", [b] (P& p) { return b (p.getEnableKeyAnalysis()); }, "false" },
        { "writeKeyInTag", [b] (P& p) { return b (p.getWriteKeyInTag()); }, "false" },
        { "itunesLibraryFile", [] (P& p) { return p.getItunesLibraryFile(); }, "" },
        { "bridgeConvertiTunesGrouping", [b] (P& p) { return b (p.getBridgeConvertiTunesGrouping()); }, "false" },
        { "bridgeExportBeatGrid", [] (P& p) { return juce::String (p.getBridgeExportBeatGrid()); }, "0" },
        { "bridgeImportedLibraryFile", [] (P& p) { return p.getBridgeImportedLibraryFile(); }, "" },
        { "dbConversionDevice", [] (P& p) { return juce::String (p.getDbConversionDevice()); }, "0" },
        { "create320x320Artwork", [b] (P& p) { return b (p.getCreate320x320Artwork()); }, "true" },
        { "autoReExport", [b] (P& p) { return b (p.getAutoReExport()); }, "false" },
        { "deletePlaylistTracks", [b] (P& p) { return b (p.getDeletePlaylistTracks()); }, "false" },
        { "importHistory", [b] (P& p) { return b (p.getImportHistory()); }, "true" },
        { "applyMySettingOnDevices", [b] (P& p) { return b (p.getApplyMySettingOnDevices()); }, "true" },
        { "hotCueAutoLoad", [b] (P& p) { return b (p.getHotCueAutoLoad()); }, "true" },
        { "exportName", [] (P& p) { return p.getExportName(); }, juce::SystemStats::getComputerName() },
        { "importPublic", [b] (P& p) { return b (p.getImportPublic()); }, "false" },
        { "writeMytag", [b] (P& p) { return b (p.getWriteMytag()); }, "false" },
        { "adjustBeatGrid", [b] (P& p) { return b (p.getAdjustBeatGrid()); }, "false" },
        { "adjustCuePoints", [b] (P& p) { return b (p.getAdjustCuePoints()); }, "false" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // Guards the premise: a key that is already present would make the write-on-read check
        // meaningless.
        ASSERT_FALSE (settings->containsKey (c.key));
        EXPECT_EQ (c.read (*prefs), c.expected);
        EXPECT_TRUE (settings->containsKey (c.key)) << "a read must leave the default in the file";
        // Stored as the file keeps it: booleans as 1 and 0.
        const auto raw = settings->getStringValue (c.key, "absent");
        // Maps the readable form to the file's form; for example, "true" is expected as "1",
        // "false" as "0", and "0" or a path stays as it is.
        const auto expectedRaw = c.expected == "true" ? juce::String ("1") : c.expected == "false" ? juce::String ("0") : c.expected;
        EXPECT_EQ (raw, expectedRaw);
    }
    // keyMappings has no default object, yet reading it still creates the key.
    EXPECT_EQ (prefs->getKeyMappings(), nullptr);
    EXPECT_TRUE (settings->containsKey ("keyMappings"));
    // The static reader agrees with the instance default for importPublic, which is false.
    EXPECT_FALSE (PreferenceSettings::readImportPublic());

    // Saves the settings file and keeps a copy as a test artifact, so the written defaults can be
    // inspected.
    settings->saveNow();
    tvtest::saveArtifact (settings->getSettingsFile().getFullPathName().toStdString());
}

TEST_F (PreferenceSettingsTest, ChangesAreAnnouncedToTheirControllers)
{
    // Before the UI manager registers: stored, nothing posted, -1.
    EXPECT_EQ (prefs->setShowItune (false), -1);
    // The value was stored even though the setter answered -1.
    EXPECT_FALSE (prefs->getShowItune());
    // Nothing is posted, since no controller existed to receive it.
    EXPECT_TRUE (delivered().empty());

    // Slots 4, 11 and 14 are the ones the cases below expect as targets.
    attachControllers ({ 4, 11, 14 });
    struct Case { const char* name; std::function<int()> set; int slot; int value; };
    // Each case gives the slot its change must reach and the posted value. Booleans post 1 for
    // true, integers post their own value, and string settings such as paths and the export name
    // post 0.
    const Case cases[] = {
        { "browser", [this] { return prefs->setShowItune (true); }, 11, 1 },
        { "browser int", [this] { return prefs->setArtworkSize (2); }, 11, 2 },
        { "mixer", [this] { return prefs->setWriteKeyInTag (true); }, 4, 1 },
        { "link", [this] { return prefs->setUseLinkMonitor (true); }, 14, 1 },
        { "path with 0", [this] { return prefs->setVantormDirectory ("/a/b"); }, 4, 0 },
        { "export name with 0", [this] { return prefs->setExportName ("booth"); }, 11, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.set(), 0);
        const auto got = delivered();
        ASSERT_EQ (got.size(), 1u);
        EXPECT_EQ (got[0].slot, c.slot);
        // kind 3, id 246 and action 61 are the same for every setting in this table; only the slot
        // and the value differ.
        EXPECT_EQ (got[0].kind, 3);
        EXPECT_EQ (got[0].id, 246);
        EXPECT_EQ (got[0].action, 61);
        EXPECT_EQ (got[0].value, c.value);
    }

    // The process mode is stored only, without an announcement.
    EXPECT_EQ (prefs->setTrackAnalysisProcessMode (1), 0);
    // Expects no message after a 0 return, unlike the setters above, which all post once.
    EXPECT_TRUE (delivered().empty());
}

TEST_F (PreferenceSettingsTest, EmptyControllerSlotRefusesButStores)
{
    // With slot 4 empty, a setter that reports to slot 4 cannot be announced.
    attachControllers ({ 11 }); // no mixer controller
    // It answers -1 but still stores true, so a refusal never loses the user's choice.
    EXPECT_EQ (prefs->setEnableKeyAnalysis (true), -1);
    EXPECT_TRUE (prefs->getEnableKeyAnalysis());
    EXPECT_TRUE (delivered().empty());
}

TEST_F (PreferenceSettingsTest, LibraryFilePathsReloadWhenShown)
{
    attachControllers ({ 4, 11, 14 });
    // Starts with the list hidden. The first message log is flushed so that only the file setter's
    // messages are counted.
    prefs->setShowItune (false);
    delivered();

    EXPECT_EQ (prefs->setItunesLibraryFile ("C:\\Music\\lib.xml"), 0);
    // Backslashes are stored as forward slashes: "C:\Music\lib.xml" reads back as
    // "C:/Music/lib.xml".
    EXPECT_EQ (prefs->getItunesLibraryFile(), "C:/Music/lib.xml");
    // No reload is asked for while the list is hidden.
    EXPECT_TRUE (calls.empty());
    auto got = delivered();
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got[0].value, 0);

    prefs->setShowItune (true);
    delivered();
    EXPECT_EQ (prefs->setItunesLibraryFile ("/m/lib.xml"), 0);
    // With the list shown, the new path triggers reloadImportedLibrary(3).
    ASSERT_EQ (calls, std::vector<std::string> { "reload3" });
    got = delivered();
    // In this state the setter posts twice, first with value 1 and then with value 0, where the
    // hidden case posted once with 0.
    ASSERT_EQ (got.size(), 2u);
    EXPECT_EQ (got[0].value, 1);
    EXPECT_EQ (got[1].value, 0);

    calls.clear();
    prefs->setShowTvXml (true);
    delivered();
    prefs->setBridgeImportedLibraryFile ("x\\y.xml");
    // The second library file follows its own display flag and reloads with kind 4.
    EXPECT_EQ (calls, std::vector<std::string> { "reload4" });
    EXPECT_EQ (prefs->getBridgeImportedLibraryFile(), "x/y.xml");
}

TEST_F (PreferenceSettingsTest, EngineAndAnalysisAreCalledOnlyWhenTheyApply)
{
    attachControllers ({ 4, 11, 14 });

    // Link inactive: the analysis queue is left alone either way.
    EXPECT_EQ (prefs->setAllowAnalysis (false), 0);
    EXPECT_EQ (prefs->setAllowAnalysis (true), 0);
    EXPECT_TRUE (calls.empty());
    linkActive = true;
    prefs->setAllowAnalysis (true);
    prefs->setAllowAnalysis (false);
    // While the link is active, true starts auto analysis and false clears the queue, in that
    // order.
    EXPECT_EQ (calls, (std::vector<std::string> { "startAutoAnalysis", "clearAnalysisQueue" }));
    calls.clear();

    // Metronome volume reaches the engine only while the metronome is on.
    EXPECT_EQ (prefs->setMetronomeVolume (2), 0);
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (prefs->getMetronomeVolume(), 2);
    // Enabled by writing the key directly, so the setters below see the metronome as on.
    settings->setBoolValue ("metronomeEnabled", true);
    prefs->setMetronomeVolume (1);
    // The level goes to deck 0 as "level0/1".
    EXPECT_EQ (calls, std::vector<std::string> { "level0/1" });
    calls.clear();
    prefs->setSelectMetronome (2);
    EXPECT_EQ (calls, std::vector<std::string> { "metronome0/2" });
    // 4 allow-analysis changes, 2 volume changes and 1 metronome choice give 7 posts. None were
    // flushed in this test, so all of them are still waiting.
    EXPECT_EQ (delivered().size(), 7u) << "every change still announced to the mixer";
}

TEST_F (PreferenceSettingsTest, LanguageIsStoredAsIdMinusOne)
{
    attachControllers ({ 11 });
    struct Case { int id; int stored; };
    // Ids are stored one lower with a floor of 0: id 1 becomes 0, id 0 becomes 0 (not -1), and id
    // 3 becomes 2. The posted value is the id as given.
    for (const auto c : { Case { 1, 0 }, Case { 0, 0 }, Case { 3, 2 } })
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (prefs->setLanguage (c.id), 0);
        // -5 as the fallback makes a missing key obvious, since no case expects it.
        EXPECT_EQ (settings->getIntValue ("language", -5), c.stored);
        const auto got = delivered();
        ASSERT_EQ (got.size(), 1u);
        EXPECT_EQ (got[0].value, c.id);
    }

    // An existing file follows its stored language: 0 reads back as id 1.
    settings->setIntValue ("language", 0);
    // The first argument false treats the file as existing, so its stored 0 is turned back into id
    // 1 and posted.
    prefs->initLanguage (false, false);
    auto got = delivered();
    ASSERT_FALSE (got.empty());
    EXPECT_EQ (got.back().value, 1);
    // Initialising the language also writes the menu font name and size keys.
    EXPECT_TRUE (settings->containsKey ("MenuFontName"));
    EXPECT_TRUE (settings->containsKey ("MenuFontSize"));

    // A brand-new file follows the system language.
    settings->setIntValue ("language", 5);
    // With true, the file is treated as brand new, and the stored 5 is ignored in favour of the
    // system language id.
    prefs->initLanguage (true, false);
    got = delivered();
    ASSERT_FALSE (got.empty());
    EXPECT_EQ (got.back().value, getSystemLanguageId());
}

TEST_F (PreferenceSettingsTest, FirstRunDefaultsOfANewFile)
{
    // Non-default values are written first to show that a new file's first run overwrites them.
    settings->setBoolValue ("showTooltips", false);
    settings->setIntValue ("sourceFontSize", 3);
    // 0 is what the last setter in the sequence returns, which is the process mode; the -1 answers
    // of announcing setters without a UI manager do not affect it.
    EXPECT_EQ (prefs->applyFirstRunDefaults (false), 0) << "the last setter, the process mode, answers 0";

    struct Case { const char* key; juce::String stored; };
    const Case cases[] = {
        { "language", juce::String (juce::jmax (0, getSystemLanguageId() - 1)) },
        { "showTooltips", "1" }, { "useLinkMonitor", "0" }, { "trackAnalysisMode", "0" },
        { "vantormDirectory", getApplicationDataFolder().getFullPathName() },
        { "allowAnalysis", "0" }, { "enableKeyAnalysis", "0" }, { "writeKeyInTag", "0" },
        { "itunesLibraryFile", juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                                   .getChildFile ("iTunes/iTunes Music Library.xml").getFullPathName() },
        { "bridgeConvertiTunesGrouping", "0" }, { "bridgeExportBeatGrid", "0" }, { "bridgeImportedLibraryFile", "" },
        { "create320x320Artwork", "1" }, { "deletePlaylistTracks", "0" }, { "hotCueAutoLoad", "1" },
        { "exportName", juce::SystemStats::getComputerName() }, { "adjustBeatGrid", "0" }, { "adjustCuePoints", "0" },
        { "sourceFontSize", "1" }, { "artworkSize", "0" }, { "showItune", "1" }, { "showExplore", "1" },
        { "showHCBL", "0" }, { "showTvXml", "0" }, { "showpalette", "1" }, { "autoReExport", "0" },
        { "importHistory", "1" }, { "writeMytag", "0" }, { "trackAnalysisProcessMode", "0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // Every listed key must be written, with its exact stored text, including the iTunes path
        // under the user's music folder.
        ASSERT_TRUE (settings->containsKey (c.key));
        EXPECT_EQ (settings->getStringValue (c.key, {}), c.stored);
    }
    // Keys the first run does not write.
    for (const char* key : { "dbConversionDevice", "metronomeEnabled", "metronomeVolume", "importPublic", "applyMySettingOnDevices" })
        EXPECT_FALSE (settings->containsKey (key)) << key;
}

TEST_F (PreferenceSettingsTest, FirstRunOfACopiedFileKeepsValuesAndRenumbersTheDevice)
{
    struct Case { int before; int after; };
    // For a copied file the device number is remapped: 1 becomes 2, 2 becomes 1, and 3, -1 and 0
    // all become 0.
    for (const auto c : { Case { 1, 2 }, Case { 2, 1 }, Case { 3, 0 }, Case { -1, 0 }, Case { 0, 0 } })
    {
        SCOPED_TRACE (c.before);
        settings->setIntValue ("dbConversionDevice", c.before);
        // Both keys are rewritten on every pass, so each iteration checks them on its own rather
        // than relying on the previous pass.
        settings->setBoolValue ("showTooltips", false);
        settings->setBoolValue ("writeMytag", true);
        prefs->applyFirstRunDefaults (true);
        EXPECT_EQ (settings->getIntValue ("dbConversionDevice", 99), c.after);
        // In copied mode, the user's own value of a key such as showTooltips is kept.
        EXPECT_FALSE (settings->getBoolValue ("showTooltips", true)) << "the user's older value stays";
        // writeMytag is reset even for a copied file.
        EXPECT_FALSE (settings->getBoolValue ("writeMytag", true)) << "a display key is reset";
    }
}

TEST_F (PreferenceSettingsTest, ColourNamesAreEightOrNine)
{
    // The fake service returns an empty list here, yet the result is still padded to 8 empty
    // names.
    auto names = prefs->getColorCommentNames (1, 0, false);
    ASSERT_EQ (names.size(), 8);
    for (const auto& n : names)
        EXPECT_TRUE (n.isEmpty());
    // With true, a ninth entry is appended: the translated "No Color".
    names = prefs->getColorCommentNames (1, 0, true);
    ASSERT_EQ (names.size(), 9);
    EXPECT_EQ (names[8], TRANS ("No Color"));

    colourNames = { "Pink", "Red", "Orange" };
    // Three names fill indices 0 to 2, and the remaining five stay empty, giving 8.
    names = prefs->getColorCommentNames (2, 7, false);
    ASSERT_EQ (names.size(), 8);
    EXPECT_EQ (names[0], "Pink");
    EXPECT_EQ (names[2], "Orange");
    EXPECT_TRUE (names[3].isEmpty());
}

TEST_F (PreferenceSettingsTest, OfferedLanguagesLeaveOutHebrewAlsoWhenTranslated)
{
    auto names = prefs->getLanguageNames();
    // 18 languages are offered in a fixed order, from English at index 0 to Japanese at index 17.
    ASSERT_EQ (names.size(), 18);
    EXPECT_EQ (names[0], "English");
    EXPECT_EQ (names[17], "Japanese");
    EXPECT_FALSE (names.contains ("Hebrew"));

    // Installs a German translation for the current process. This global state is why the mappings
    // are cleared before any assertion could return early.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        "language: German\n\"Hebrew\" = \"Hebraeisch\"\n\"German\" = \"Deutsch\"\n", false));
    names = prefs->getLanguageNames();
    // Reset straight after the call, so a failed ASSERT below cannot leave German active for later
    // tests.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    ASSERT_EQ (names.size(), 18);
    // Index 2 holds German, now shown in its translated form.
    EXPECT_EQ (names[2], "Deutsch");
    EXPECT_FALSE (names.contains ("Hebraeisch")) << "the translated entry is left out too";
}

TEST_F (PreferenceSettingsTest, MixerSwitchesAndCrossFaderCurveArePosted)
{
    attachControllers ({ 4, 5, 8 });
    struct Case { const char* name; std::function<int()> set; std::vector<int> slots; int32_t id; int value; };
    // Switch values map as 1 to 127 and anything else to 0, and each switch goes to both slots 4
    // and 5. Curve values map as 0 to 127, 1 to 64 and 2 to 0, and go to slot 8 only.
    const Case cases[] = {
        { "switch A on", [this] { return prefs->setMixerSwitchA (1); }, { 4, 5 }, 232, 127 },
        { "switch A off", [this] { return prefs->setMixerSwitchA (0); }, { 4, 5 }, 232, 0 },
        { "switch A other", [this] { return prefs->setMixerSwitchA (2); }, { 4, 5 }, 232, 0 },
        { "switch B on", [this] { return prefs->setMixerSwitchB (1); }, { 4, 5 }, 233, 127 },
        { "curve 0", [this] { return prefs->setCrossFaderCurve (0); }, { 8 }, 234, 127 },
        { "curve 1", [this] { return prefs->setCrossFaderCurve (1); }, { 8 }, 234, 64 },
        { "curve 2", [this] { return prefs->setCrossFaderCurve (2); }, { 8 }, 234, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.set(), 0);
        const auto got = delivered();
        // One message per listed slot, in the order the slots are listed.
        ASSERT_EQ (got.size(), c.slots.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ (got[i].slot, c.slots[i]);
            EXPECT_EQ (got[i].kind, 3);
            EXPECT_EQ (got[i].id, c.id);
            EXPECT_EQ (got[i].action, 61);
            EXPECT_EQ (got[i].value, c.value);
        }
    }
    // The curve is stored as given, so the last case leaves 2 in the file.
    EXPECT_EQ (settings->getIntValue ("CrossFaderCurve", -1), 2); // the last curve is stored
}

TEST_F (PreferenceSettingsTest, MixerMessagesNeedEveryReceiver)
{
    // Without a UI manager the switch is refused.
    EXPECT_EQ (prefs->setMixerSwitchA (1), -1); // no UI manager
    attachControllers ({ 4 });                  // slot 5 and 8 empty
    // With only slot 4 present, every mixer setter answers -1.
    EXPECT_EQ (prefs->setMixerSwitchA (1), -1);
    EXPECT_EQ (prefs->setMixerSwitchB (1), -1);
    EXPECT_EQ (prefs->setCrossFaderCurve (2), -1);
    // A mixer message goes to all of its slots or to none, so slot 4 gets nothing either.
    EXPECT_TRUE (delivered().empty()); // not even to the one that is there
    // Unlike the preference setters, a refused curve change is not stored.
    EXPECT_FALSE (settings->containsKey ("CrossFaderCurve"));
}

TEST_F (PreferenceSettingsTest, MixerSettingsAreAppliedAndSavedFromTheEngine)
{
    // Read back from the engine's channel 0.
    struct Case { int mode, curve, a, b; };
    // Switch A reads 0 only when the isolator mode is 1 (modes 5 and 0 give 1). Switch B reads 0
    // only when the fader curve is 1 (curves 0 and 2 give 1).
    for (const auto& c : { Case { 1, 1, 0, 0 }, Case { 5, 1, 1, 0 }, Case { 1, 0, 0, 1 }, Case { 0, 2, 1, 1 } })
    {
        isolatorMode = c.mode;
        faderCurve = c.curve;
        EXPECT_EQ (prefs->getMixerSwitchA(), c.a);
        EXPECT_EQ (prefs->getMixerSwitchB(), c.b);
        // Saving writes switch A as EqualizerMode and switch B as ChFaderCurve, using the same
        // values the getters return.
        prefs->saveMixerSettings();
        EXPECT_EQ (settings->getIntValue ("EqualizerMode", -1), c.a);
        EXPECT_EQ (settings->getIntValue ("ChFaderCurve", -1), c.b);
    }

    // At start the stored switches go out, and the cross-fader curve is always 1 (stored 2 or not).
    settings->setIntValue ("EqualizerMode", 1);
    settings->setIntValue ("ChFaderCurve", 0);
    settings->setIntValue ("CrossFaderCurve", 2);
    attachControllers ({ 4, 5, 8 });
    // The stored switches are posted: EqualizerMode 1 goes to slots 4 and 5 as 127, ChFaderCurve 0
    // goes to slots 4 and 5 as 0, and the curve goes to slot 8 as 64.
    prefs->applyMixerSettings();
    const auto got = delivered();
    ASSERT_EQ (got.size(), 5u);
    const std::pair<int32_t, int> expected[] = { { 232, 127 }, { 232, 127 }, { 233, 0 }, { 233, 0 }, { 234, 64 } };
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (got[i].id, expected[i].first);
        EXPECT_EQ (got[i].value, expected[i].second);
    }
    // The stored 2 is replaced by 1, the curve that was just applied.
    EXPECT_EQ (settings->getIntValue ("CrossFaderCurve", -1), 1);
}
