/*
 * Checks how the preferences restore, list and change audio devices on a JUCE AudioDeviceManager,
 * and how the device watcher reacts when the device list changes. The preferences reach the
 * manager only through the callbacks they are given. The test manager offers a "Card" type whose
 * single output device always fails to open, followed by the Null type, so every open that
 * succeeds ends on the Null device. The fixture clears both settings singletons and the data
 * folder around each test, and passes callbacks that record volume writes and accept only 48000
 * Hz. The save test mimics a restart by deleting the singletons and restoring into a second
 * manager.
 */
#include "app/AudioDeviceWatcher.h"
#include "app/PreferenceSettings.h"

#include "app/core/ApplicationSettings.h"
#include "engine/djengine/NullAudioDevice.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** A device that is listed but never opens, as a card that was unplugged or is busy. */
class UnopenableDevice : public djengine::NullAudioIODevice
{
public:
    // A non-empty string returned from open is JUCE's error message, so every attempt to open this
    // device fails.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return "device is busy"; }
};

// Device type "Card" with one output device and no inputs. Tests use created to tell whether the
// card was tried at all.
class UnopenableType : public juce::AudioIODeviceType
{
public:
    UnopenableType() : juce::AudioIODeviceType ("Card") {}
    void scanForDevices() override {}
    // Only output names are listed; with no separate inputs the manager uses this output list.
    juce::StringArray getDeviceNames (bool input) const override { return input ? juce::StringArray() : juce::StringArray { "Busy Card" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    // -1: an open device is never reported as one of this type's devices.
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    // Each call counts and returns a new device that will refuse to open.
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { ++created; return new UnopenableDevice(); }
    int created = 0;
    // Fires the type's change listeners, as a type does when hardware comes or goes; the watcher
    // test uses it to trigger a device change.
    void announceChange() { callDeviceChangeListeners(); }
};

/** A device manager offering a card that does not open, then the Null type; nothing real. */
class TestDeviceManager : public juce::AudioDeviceManager
{
public:
    UnopenableType* card = nullptr;
    // JUCE fills this list when it first needs the types. The order puts "Card" first and "Null"
    // second, which getDeviceTypeNames reports later. card is only a raw pointer; the OwnedArray
    // owns the object.
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add (card = new UnopenableType());
        types.add (new djengine::NullAudioIODeviceType());
    }
};

class AudioDeviceRestoreTest : public ::testing::Test
{
protected:
    // Deleting the singletons and the data folder means each test starts with no stored settings;
    // the new preferences then get callbacks bound to this fixture.
    void SetUp() override
    {
        PreferenceSettings::deleteInstance();
        ApplicationSettings::deleteInstance();
        getApplicationDataFolder().deleteRecursively();
        prefs = PreferenceSettings::getInstance();
        PreferenceSettings::Services s;
        s.getAudioDeviceManager = [this] { return &manager; };
        s.setMasterVolume = [this] (double v) { volume = v; };
        s.getMasterVolume = [this] { return engineVolume; };
        // With only 48000 accepted, just one of the Null device's rates passes the filter. Volume
        // writes land in volume and reads come from engineVolume, so tests can check both
        // directions.
        s.isSupportedSampleRate = [] (double rate) { return rate == 48000.0; };
        // When neither a stored device nor a listed device opens, restoring falls back to this
        // type, as the first test shows.
        s.fallbackDeviceType = djengine::NullAudioIODevice::TYPE_NAME;
        prefs->setServices (s);
    }

    void TearDown() override
    {
        // Closes whatever the test opened before the singletons holding the callbacks are deleted.
        manager.closeAudioDevice();
        PreferenceSettings::deleteInstance();
        ApplicationSettings::deleteInstance();
        getApplicationDataFolder().deleteRecursively();
    }

    // The manager lives in the fixture, so the callbacks that capture this stay valid for the
    // whole test.
    TestDeviceManager manager;
    PreferenceSettings* prefs = nullptr;
    // -1 shows that setMasterVolume was never called; engineVolume is what getMasterVolume
    // returns, so saving reads it.
    double volume = -1.0;
    double engineVolume = 0.5;
};

// Counts the refreshes the watcher announces after it has handled a device change.
struct CountingListener : djplay::AudioDeviceWatcher::PostListener
{
    int calls = 0;
    void audioDevicesRefreshed() override { ++calls; }
};
}

// With no stored setup, the Card device fails and restoring opens the fallback Null type with both
// outputs. It runs at 48000 because 44100 is refused, the default volume reaches the engine, and a
// watcher instance exists afterwards.
TEST_F (AudioDeviceRestoreTest, NoOpeningDeviceFallsBackToTheNullDeviceAtASupportedRate)
{
    prefs->restoreAudioDevice();
    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), juce::String ("Null"));
    EXPECT_EQ (device->getName(), juce::String (djengine::NullAudioIODevice::DEVICE_NAME));
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_DOUBLE_EQ (device->getCurrentSampleRate(), 48000.0); // the only rate the engine takes here
    EXPECT_DOUBLE_EQ (volume, 0.5); // the stored volume (default) reaches the engine
    ASSERT_NE (djplay::AudioDeviceWatcher::getInstance(), nullptr);
}

TEST_F (AudioDeviceRestoreTest, OnlySupportedRatesAreOfferedAndTaken)
{
    // Before any restore, the count and rate queries answer 0.
    EXPECT_EQ (prefs->getNumSampleRates(), 0); // no device open yet
    EXPECT_EQ (prefs->getCurrentSampleRate(), 0.0);
    prefs->restoreAudioDevice();
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    // The Null device has 44100 and 48000 Hz; the engine here takes 48000 only.
    EXPECT_EQ (prefs->getNumSampleRates(), 1);
    EXPECT_EQ (prefs->getSampleRate (0), 48000.0);
    // Index 1 is past the single supported rate and reads as 0.
    EXPECT_EQ (prefs->getSampleRate (1), 0.0);
    // A refused rate returns -1 and leaves a message, and the rate stays at 48000. Setting an
    // accepted rate returns 0 and clears the message.
    EXPECT_EQ (prefs->setSampleRate (44100.0), -1);
    EXPECT_EQ (prefs->getLastAudioError(), juce::String ("The sample rate 44100 Hz is not supported."));
    EXPECT_EQ (prefs->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (prefs->setSampleRate (48000.0), 0);
    EXPECT_TRUE (prefs->getLastAudioError().isEmpty());

    ASSERT_GT (prefs->getNumBufferSizes(), 1);
    // Index 1 picks a size other than the first, so the change must show on the device itself.
    const int size = prefs->getBufferSize (1);
    EXPECT_EQ (prefs->setBufferSize (size), 0);
    EXPECT_EQ (prefs->getCurrentBufferSize(), size);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), size);
}

TEST_F (AudioDeviceRestoreTest, ListsAnswerFromTheManagerAndTheOpenDevice)
{
    EXPECT_EQ (prefs->getAudioDeviceManager(), &manager);
    // Nothing open yet.
    EXPECT_FALSE (prefs->hasOpenDevice());
    EXPECT_TRUE (prefs->getCurrentDeviceName().isEmpty());
    EXPECT_TRUE (prefs->getOutputChannelNames().isEmpty());
    EXPECT_EQ (prefs->getNumBufferSizes(), 0);
    EXPECT_EQ (prefs->getBufferSize (0), 0);

    // Types come in createAudioDeviceTypes order; an unknown or empty type name gives an empty
    // list.
    EXPECT_EQ (prefs->getDeviceTypeNames(), (juce::StringArray { "Card", "Null" }));
    EXPECT_EQ (prefs->getDeviceNamesOfType ("Card"), juce::StringArray { "Busy Card" });
    EXPECT_EQ (prefs->getDeviceNamesOfType ("Null"), juce::StringArray { djengine::NullAudioIODevice::DEVICE_NAME });
    EXPECT_TRUE (prefs->getDeviceNamesOfType ("Nowhere").isEmpty());
    EXPECT_TRUE (prefs->getDeviceNamesOfType ({}).isEmpty());

    prefs->restoreAudioDevice();
    EXPECT_TRUE (prefs->hasOpenDevice());
    EXPECT_EQ (prefs->getCurrentDeviceName(), juce::String (djengine::NullAudioIODevice::DEVICE_NAME));
    EXPECT_EQ (prefs->getDeviceNames(), juce::StringArray { djengine::NullAudioIODevice::DEVICE_NAME });
    EXPECT_EQ (prefs->getOutputChannelNames(), (juce::StringArray { "Output 1", "Output 2" }));
    // One past the last index reads as 0.
    EXPECT_EQ (prefs->getBufferSize (prefs->getNumBufferSizes()), 0); // past the end

    // Refused device types change nothing.
    EXPECT_EQ (prefs->setDeviceType ({}), juce::String ("Type name is empty."));
    EXPECT_EQ (prefs->getCurrentDeviceName(), juce::String (djengine::NullAudioIODevice::DEVICE_NAME));
    // Only a non-empty error text is expected here; its wording is not checked.
    EXPECT_TRUE (prefs->setDeviceType ("Nowhere").isNotEmpty());
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), juce::String ("Null"));
    EXPECT_TRUE (prefs->hasOpenDevice()); // an unknown type does not close the open device
}

TEST_F (AudioDeviceRestoreTest, SetDeviceSwitchesToTheTypeThatHasTheName)
{
    prefs->restoreAudioDevice();
    ASSERT_EQ (manager.getCurrentAudioDeviceType(), juce::String ("Null"));

    // Only the first type has this one (in other letters): switch there and try to open it.
    EXPECT_TRUE (prefs->setDevice ("busy card").isNotEmpty());
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), juce::String ("Card"));
    // created > 0 shows an open was really attempted after the switch to Card. Because it failed,
    // no device is open.
    EXPECT_GT (manager.card->created, 0);
    EXPECT_FALSE (prefs->hasOpenDevice());

    // A name found nowhere keeps the type; the manager answers that it has no such device.
    EXPECT_TRUE (prefs->setDevice ("Nowhere").isNotEmpty());
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), juce::String ("Card"));

    // An empty result means success. The type moves back to Null because that type holds the name.
    EXPECT_EQ (prefs->setDevice (djengine::NullAudioIODevice::DEVICE_NAME), juce::String());
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), juce::String ("Null"));
    EXPECT_EQ (prefs->getCurrentDeviceName(), juce::String (djengine::NullAudioIODevice::DEVICE_NAME));
}

TEST_F (AudioDeviceRestoreTest, OutputChannelsAreSetAndClearedOneByOne)
{
    EXPECT_FALSE (prefs->isOutputChannelEnabled (0));
    EXPECT_EQ (prefs->getNumActiveOutputChannels(), 0);
    EXPECT_EQ (prefs->setOutputChannelEnabled (true, 0), 0); // no device: nothing to open, still 0

    prefs->restoreAudioDevice();
    ASSERT_TRUE (prefs->hasOpenDevice());
    EXPECT_TRUE (prefs->isOutputChannelEnabled (0));
    EXPECT_TRUE (prefs->isOutputChannelEnabled (1));
    EXPECT_EQ (prefs->getNumActiveOutputChannels(), 2);

    // Turning off channel 0 of two leaves bit 1 set, so the device mask reads 2 (binary 10).
    // Turning it on again gives 3 (binary 11).
    EXPECT_EQ (prefs->setOutputChannelEnabled (false, 0), 0);
    EXPECT_FALSE (prefs->isOutputChannelEnabled (0));
    EXPECT_TRUE (prefs->isOutputChannelEnabled (1));
    EXPECT_EQ (prefs->getNumActiveOutputChannels(), 1);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels().toInteger(), 2); // the device itself

    EXPECT_EQ (prefs->setOutputChannelEnabled (true, 0), 0);
    EXPECT_EQ (prefs->getNumActiveOutputChannels(), 2);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels().toInteger(), 3);

    // A negative index is no channel.
    EXPECT_FALSE (prefs->isOutputChannelEnabled (-1));
    // A negative index is ignored: the result is 0 and the count is unchanged.
    EXPECT_EQ (prefs->setOutputChannelEnabled (true, -1), 0);
    EXPECT_EQ (prefs->getNumActiveOutputChannels(), 2);
}

TEST_F (AudioDeviceRestoreTest, SavedSetupIsRestoredAtTheNextStart)
{
    prefs->restoreAudioDevice();
    ASSERT_TRUE (prefs->hasOpenDevice());
    // These are the changes to save: buffer size 256, channel 0 off, and an engine volume of 0.8
    // that saving reads through getMasterVolume.
    ASSERT_EQ (prefs->setBufferSize (256), 0);
    prefs->setOutputChannelEnabled (false, 0);
    engineVolume = 0.8;
    prefs->saveAudioDevice();

    // Written at once, not after the settings' usual delay.
    auto* settings = ApplicationSettings::getInstance();
    const auto file = settings->getSettingsFile();
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("audioDeviceManager"));
    EXPECT_TRUE (text.contains ("volume"));
    // Keeps the written file with the test results for inspection.
    tvtest::saveArtifact (file.getFullPathName().toStdString());

    // The next start: settings read back from the file, a new device manager.
    manager.closeAudioDevice();
    PreferenceSettings::deleteInstance();
    ApplicationSettings::deleteInstance();
    // This second manager belongs to this test only, so it is closed by hand at the end.
    TestDeviceManager next;
    prefs = PreferenceSettings::getInstance();
    PreferenceSettings::Services s;
    // No getMasterVolume is given here, so the 0.8 reaching setMasterVolume can only come from the
    // stored file.
    s.getAudioDeviceManager = [&next] { return &next; };
    s.setMasterVolume = [this] (double v) { volume = v; };
    s.isSupportedSampleRate = [] (double rate) { return rate == 48000.0; };
    s.fallbackDeviceType = djengine::NullAudioIODevice::TYPE_NAME;
    prefs->setServices (s);
    prefs->restoreAudioDevice();

    EXPECT_EQ (next.getCurrentAudioDeviceType(), juce::String ("Null"));
    EXPECT_EQ (prefs->getCurrentDeviceName(), juce::String (djengine::NullAudioIODevice::DEVICE_NAME));
    EXPECT_EQ (prefs->getCurrentBufferSize(), 256);
    EXPECT_EQ (prefs->getCurrentSampleRate(), 48000.0);
    EXPECT_FALSE (prefs->isOutputChannelEnabled (0));
    EXPECT_TRUE (prefs->isOutputChannelEnabled (1));
    EXPECT_DOUBLE_EQ (volume, 0.8);
    EXPECT_EQ (next.card->created, 0); // the stored device opened; the card was never tried
    next.closeAudioDevice();
}

TEST_F (AudioDeviceRestoreTest, KeptToOneTypeAStoredDeviceOfAnotherIsNotOpened)
{
    auto* settings = ApplicationSettings::getInstance();
    // DEVICESETUP is the element JUCE uses for its device state. This one names the Card device
    // and is stored under the key the restore reads.
    juce::XmlElement state ("DEVICESETUP");
    state.setAttribute ("deviceType", "Card");
    state.setAttribute ("audioOutputDeviceName", "Busy Card");
    settings->setXmlValue ("audioDeviceManager", &state);
    PreferenceSettings::Services s;
    s.getAudioDeviceManager = [this] { return &manager; };
    s.fallbackDeviceType = djengine::NullAudioIODevice::TYPE_NAME;
    // onlyDeviceType limits restoring to Null, so the stored Card setup must be skipped without
    // its device ever being created.
    s.onlyDeviceType = djengine::NullAudioIODevice::TYPE_NAME;
    prefs->setServices (s);

    prefs->restoreAudioDevice();
    EXPECT_EQ (manager.card->created, 0);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), juce::String ("Null"));
    EXPECT_EQ (prefs->getCurrentDeviceName(), juce::String (djengine::NullAudioIODevice::DEVICE_NAME));
    EXPECT_EQ (prefs->getNumActiveOutputChannels(), 2);
}

// Tests the watcher on its own manager with no preferences. It is given a function that lists the
// device names present and a function that reopens a device by name.
TEST (AudioDeviceWatcher, AGoneDeviceIsReopenedByAnEmptyNameAndListenersRefresh)
{
    TestDeviceManager manager;
    manager.initialise (0, 2, nullptr, false, {}, nullptr); // the card fails, nothing is open
    // The Null device is opened with two outputs set explicitly, so a device is open before the
    // watcher exists.
    manager.setCurrentAudioDeviceType ("Null", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = djengine::NullAudioIODevice::DEVICE_NAME;
    setup.outputChannels.setRange (0, 2, true);
    setup.useDefaultOutputChannels = false;
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    juce::StringArray listed { djengine::NullAudioIODevice::DEVICE_NAME };
    juce::StringArray reopened;
    // listed stands for the names present at each change. Every reopen request is recorded and
    // answered with an empty string, meaning success.
    djplay::AudioDeviceWatcher watcher (manager, true, [&] { return listed; },
                                        [&] (const juce::String& name) { reopened.add (name); return juce::String(); });
    CountingListener page;
    watcher.addPostListener (&page);
    watcher.addPostListener (nullptr); // refused

    manager.card->announceChange(); // another device came or went; ours stays: only a refresh
    EXPECT_TRUE (reopened.isEmpty());
    EXPECT_EQ (page.calls, 1);

    listed = { "Some Other Card" }; // ours was unplugged
    manager.card->announceChange();
    // The open device's name is missing from the list, so the watcher asks to reopen with an empty
    // name. Listeners still get exactly one refresh.
    EXPECT_EQ (reopened, juce::StringArray { juce::String() });
    EXPECT_EQ (page.calls, 2);

    listed = { juce::String (djengine::NullAudioIODevice::DEVICE_NAME).toUpperCase() }; // names compare without case
    reopened.clear();
    manager.card->announceChange();
    // An upper-case spelling of the same name counts as present, so nothing is reopened.
    EXPECT_TRUE (reopened.isEmpty());

    // After removal, a further change leaves the count at 3.
    watcher.removeListener (&page);
    manager.card->announceChange();
    EXPECT_EQ (page.calls, 3);
}
