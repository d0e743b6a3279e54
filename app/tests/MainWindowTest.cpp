/*
 * Drives the main window through start-up, quit handling, geometry storage, first-run defaults and
 * the player-type prompt, on a real display. Each test starts from cleared application data. SetUp
 * marks the start-up prompt as answered so constructing the window does not block on it.
 * startWindow builds the window and pumps the message loop until mayQuit reports that start-up
 * finished, then requires the window to be visible. TearDown destroys the window before deleting
 * the settings and preference singletons and the data folder. Settings are read through the
 * ApplicationSettings singleton, which a test may see recreated between two starts.
 */
#include "app/MainAppWindow.h"

#include "app/MainComponent.h"
#include "app/MainLookAndFeel.h"
#include "app/PreferenceSettings.h"
#include "app/tvpApplication.h"
#include "app/core/ApplicationSettings.h"
#include "app/tests/ShellTestSupport.h"
#include "devices/DeviceSelectionWindow.h"
#include "engine/djengine/DjEngineIF.h"
#include "engine/djengine/NullAudioDevice.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using shelltest::haveDisplay;

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a display the test is skipped rather than failed.
        if (! haveDisplay())
            GTEST_SKIP() << "needs a display (the test command starts Xvfb)";
        shelltest::forgetApplicationData();
        // The start-up prompt is modal; these tests are not about it.
        ApplicationSettings::getInstance()->setBoolValue ("askDbConversionDevice", true);
    }

    void TearDown() override
    {
        // The window is destroyed first, while the singletons it uses still exist.
        window.reset();
        ApplicationSettings::deleteInstance();
        PreferenceSettings::deleteInstance();
        getApplicationDataFolder().deleteRecursively();
    }

    void startWindow()
    {
        window = std::make_unique<MainAppWindow>();
        // Start-up finishes asynchronously, so the message loop must run before the window can be
        // checked.
        ASSERT_TRUE (tvtest::pumpUntil ([this] { return window->mayQuit(); }, 10000, 10));
        ASSERT_TRUE (window->isVisible());
    }

    ApplicationSettings& settings() { return *ApplicationSettings::getInstance(); }

    std::unique_ptr<MainAppWindow> window;
};
}

TEST_F (MainWindowTest, StartUpShowsTheWindowOnlyAfterBothHalvesFinished)
{
    // Built directly, not through startWindow, so the state before start-up completes can be
    // checked.
    window = std::make_unique<MainAppWindow>();
    EXPECT_FALSE (window->isVisible());
    EXPECT_FALSE (window->mayQuit());
    // A quit request during start-up is ignored.
    EXPECT_EQ (tvpApplication::evaluateQuitRequest (window.get()), tvpApplication::QuitDecision::ignored);

    // Before the UI is initialised a resize stores nothing.
    window->setBounds (10, 10, 500, 400);
    // A resize before the UI is initialised must not create the size or position keys.
    EXPECT_FALSE (settings().containsKey ("WindowWidth"));
    EXPECT_FALSE (settings().containsKey ("WindowPosX"));

    ASSERT_TRUE (tvtest::pumpUntil ([this] { return window->mayQuit(); }, 10000, 10));
    EXPECT_TRUE (window->isUiInitialised());
    EXPECT_TRUE (window->isCoreStarted());
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), MainLookAndFeel::getInstanceWithoutCreating());
    // The window took the default layout size (no stored size yet).
    EXPECT_EQ (window->getWidth(), 1216);
    EXPECT_EQ (window->getHeight(), 728);
    // The test command keeps the program to the Null device: no sound card is opened here.
    auto& devices = djengine::DjEngineIF::getInstance()->getAudioDeviceManager();
    EXPECT_EQ (devices.getCurrentAudioDeviceType(), juce::String (djengine::NullAudioIODevice::TYPE_NAME));
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (devices.getCurrentAudioDevice()->getName(), juce::String (djengine::NullAudioIODevice::DEVICE_NAME));

    // Now a resize goes to the settings.
    window->setBounds (40, 50, 900, 600);
    // Once start-up has finished, each resize is written to the settings straight away.
    EXPECT_EQ (settings().getIntValue ("WindowWidth", 0), 900);
    EXPECT_EQ (settings().getIntValue ("WindowHeight", 0), 600);
}

TEST_F (MainWindowTest, QuitIsIgnoredWhileADialogOrModalComponentIsOpen)
{
    startWindow();
    window->setBounds (30, 40, 1000, 700);
    // A marker value in WindowPosX shows whether an ignored quit wrote any geometry.
    settings().setIntValue ("WindowPosX", 12345);

    {
        // Scoped, so the component has left modal state and is gone before the next check.
        juce::Component modal;
        modal.setSize (100, 100);
        modal.enterModalState (false);
        EXPECT_EQ (tvpApplication::evaluateQuitRequest (window.get()), tvpApplication::QuitDecision::ignored);
        modal.exitModalState (0);
    }
    {
        // A visible top-level window also blocks the quit, even though it is not modal.
        juce::DocumentWindow dialog ("dialog", juce::Colours::black, juce::DocumentWindow::closeButton, true);
        dialog.setSize (200, 100);
        dialog.setVisible (true);
        EXPECT_EQ (tvpApplication::evaluateQuitRequest (window.get()), tvpApplication::QuitDecision::ignored);
    }
    EXPECT_EQ (settings().getIntValue ("WindowPosX", 0), 12345) << "an ignored quit must not store anything";
    EXPECT_TRUE (window->isVisible());

    // Nothing open: the quit is honoured, the geometry stored and the window hidden.
    const auto bounds = window->getBounds();
    EXPECT_EQ (tvpApplication::evaluateQuitRequest (window.get()), tvpApplication::QuitDecision::accepted);
    EXPECT_EQ (settings().getIntValue ("WindowPosX", 0), bounds.getX());
    EXPECT_EQ (settings().getIntValue ("WindowPosY", 0), bounds.getY());
    EXPECT_EQ (settings().getIntValue ("WindowWidth", 0), bounds.getWidth());
    EXPECT_EQ (settings().getIntValue ("WindowHeight", 0), bounds.getHeight());
    EXPECT_FALSE (window->isVisible());
}

TEST_F (MainWindowTest, FullScreenGeometryIsStoredAsTheUsableArea)
{
    startWindow();
    // Full screen takes effect asynchronously, hence the pumping before storing.
    window->setFullScreen (true);
    ASSERT_TRUE (tvtest::pumpUntil ([this] { return window->isFullScreen(); }, 3000, 10));
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    window->storeGeometry();
    // In full screen the position is stored as -1 and the size as the primary display's usable
    // area.
    EXPECT_EQ (settings().getIntValue ("WindowPosX", 0), -1);
    EXPECT_EQ (settings().getIntValue ("WindowPosY", 0), -1);
    EXPECT_EQ (settings().getIntValue ("WindowWidth", 0), area.getWidth());
    EXPECT_EQ (settings().getIntValue ("WindowHeight", 0), area.getHeight());
}

TEST_F (MainWindowTest, FirstRunDefaultsAreAppliedOnlyToANewFile)
{
    // Clears the settings written in SetUp so the next instance reports a new file.
    shelltest::forgetApplicationData();
    // A new file, whose only content is the silenced prompt.
    auto* s = ApplicationSettings::getInstance();
    ASSERT_TRUE (s->getIsNewFile());
    s->setBoolValue ("askDbConversionDevice", true);
    startWindow();
    // showpalette is one of the first-run defaults. The test turns it off to see whether the
    // second start applies it again.
    EXPECT_TRUE (settings().getBoolValue ("showpalette", false));
    EXPECT_FALSE (settings().getIsNewFile()) << "the window clears the start-up flags";
    settings().setBoolValue ("showpalette", false);
    window.reset(); // saves and deletes the settings

    startWindow();
    EXPECT_FALSE (settings().getBoolValue ("showpalette", true)) << "the next start must not reapply the defaults";
    // The saved file must still parse as XML.
    const auto stored = juce::parseXML (settings().getSettingsFile());
    ASSERT_NE (stored, nullptr);
}

TEST_F (MainWindowTest, DeviceTypePromptStoresEachChoiceAtOnce)
{
    shelltest::forgetApplicationData();
    {
        DeviceSelectionWindow prompt;
        // A fresh prompt shows no choice and keeps OK disabled.
        EXPECT_EQ (prompt.getDeviceBox().getText(), "");
        EXPECT_EQ (prompt.getDeviceBox().getSelectedItemIndex(), -1);
        EXPECT_FALSE (prompt.getOkButton().isEnabled()) << "OK needs a choice";
        EXPECT_TRUE (prompt.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "Escape is swallowed";

        // Id 2 is stored as 1, and later id 3 is stored as 2: the stored value is the item id
        // minus one.
        prompt.getDeviceBox().setSelectedId (2, juce::sendNotificationSync); // "ZUK-4000"
        EXPECT_EQ (settings().getIntValue ("dbConversionDevice", -9), 1);
        EXPECT_TRUE (prompt.getOkButton().isEnabled());

        // The toggle is also written at once.
        prompt.getAskToggle().setToggleState (true, juce::sendNotificationSync);
        EXPECT_TRUE (settings().getBoolValue ("askDbConversionDevice", false));
    }
    // A stored choice opens selected, with OK enabled.
    settings().setIntValue ("dbConversionDevice", 2);
    DeviceSelectionWindow again;
    // Stored 2 maps back to item id 3, so that item is shown selected.
    EXPECT_EQ (again.getDeviceBox().getText(), "WZT-R1");
    EXPECT_TRUE (again.getOkButton().isEnabled());
}

TEST_F (MainWindowTest, CopiedOlderFileIsRenumberedBeforeThePromptShowsIt)
{
    const auto folder = shelltest::freshApplicationDataFolder();
    // The older version numbered the player types the other way round: its 2 is our 1.
    juce::StringPairArray older;
    older.set ("askDbConversionDevice", "0");
    older.set ("dbConversionDevice", "2");
    // The copied file has asking turned off and the value 2. In the new numbering that 2 becomes
    // 1, which is what the prompt must show.
    ASSERT_TRUE (shelltest::writeSettings (folder.getChildFile ("tunevault.settings"), older));

    // Answers the modal prompt the window shows during its construction.
    juce::String shown;
    // Scheduled before construction because the prompt runs modally inside it. The callback finds
    // the modal window, records the choice shown, picks id 3 and clicks OK.
    juce::Timer::callAfterDelay (300, [&shown] {
        auto* dialog = dynamic_cast<juce::ResizableWindow*> (juce::Component::getCurrentlyModalComponent());
        if (auto* p = dialog != nullptr ? dynamic_cast<DeviceSelectionWindow*> (dialog->getContentComponent()) : nullptr)
        {
            shown = p->getDeviceBox().getText();
            p->getDeviceBox().setSelectedId (3, juce::sendNotificationSync);   // "WZT-R1", stored as 2
            p->getOkButton().triggerClick();
        }
    });
    startWindow();
    EXPECT_EQ (shown, "ZUK-4000") << "the older value, in the new numbering";
    EXPECT_EQ (settings().getIntValue ("dbConversionDevice", -9), 2) << "the choice made in the prompt is kept";
    // The copied file did not prevent the defaults, because the data folder was fresh before it
    // was written.
    EXPECT_TRUE (settings().getBoolValue ("showpalette", false)) << "the first-run defaults were applied";
}
