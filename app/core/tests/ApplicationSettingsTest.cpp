/*
 * Exercises the application and play settings files against the real per-user folder. Each test
 * starts and ends with no settings instance and no folder. The stored XML is read directly with
 * the toolkit parser rather than through the class under test. The message loop is driven so that
 * the delayed save can fire. Cases cover a burst of changes written once, round trips of typed and
 * XML values, defaults stored on first read, migration from the older file name, atomic
 * replacement, concurrent setters and the play settings file.
 */
#include "app/core/ApplicationSettings.h"
#include "app/core/PlaySettingsFile.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace
{
juce::File folder() { return getApplicationDataFolder(); }
// The current settings file name, and the older one that the migration test copies from.
juce::File newFile() { return folder().getChildFile ("tunevault3.settings"); }
juce::File oldFile() { return folder().getChildFile ("tunevault.settings"); }

// The delayed save is driven by a toolkit timer, so time has to be spent in the dispatch loop for
// it to fire; a plain sleep would not deliver it.
void runMessageLoop (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

/** A settings file written out by hand in the toolkit's properties-file form. */
void writeSettingsFile (const juce::File& f, const juce::StringPairArray& values)
{
    // Keys and values are inserted without escaping, so callers pass only text with no quotes,
    // ampersands or angle brackets.
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    for (int i = 0; i < values.size(); ++i)
        text << "  <VALUE name=\"" << values.getAllKeys()[i] << "\" val=\"" << values.getAllValues()[i] << "\"/>\n";
    text << "</PROPERTIES>\n";
    f.getParentDirectory().createDirectory();
    // An ASSERT in a helper returns only from the helper; the calling test carries on after a
    // failed write.
    ASSERT_TRUE (f.replaceWithText (text));
}

/** The VALUE elements of a stored file, read without the class under test. */
std::unique_ptr<juce::XmlElement> readStored()
{
    return juce::parseXML (newFile());
}

juce::XmlElement* findValue (juce::XmlElement& root, const juce::String& key)
{
    // Answers the first VALUE element whose name matches exactly, or null.
    for (auto* e : root.getChildWithTagNameIterator ("VALUE"))
        if (e->getStringAttribute ("name") == key)
            return e;
    return nullptr;
}

class ApplicationSettingsTest : public ::testing::Test
{
protected:
    // The instance is deleted before the folder, so any pending save happens first and cannot
    // recreate the file for the next test.
    void SetUp() override    { ApplicationSettings::deleteInstance(); folder().deleteRecursively(); }
    void TearDown() override { ApplicationSettings::deleteInstance(); folder().deleteRecursively(); }
};
}

TEST_F (ApplicationSettingsTest, FirstStartCreatesFolderAndWritesDefaultsAfterTheDelay)
{
    auto* s = ApplicationSettings::getInstance();
    ASSERT_NE (s, nullptr);
    EXPECT_TRUE (s->getIsNewFile());
    EXPECT_FALSE (s->getCopiedFromOldFile());
    EXPECT_TRUE (folder().isDirectory());
    EXPECT_EQ (s->getSettingsFolder(), folder());
    // The test expects the settings folder to sit inside a folder carrying the fixed publisher
    // name.
    EXPECT_EQ (folder().getParentDirectory().getFileName(), "Vantorm");

    // Ten changes within 100 ms: one write, about 500 ms after the last one.
    for (int i = 0; i < 10; ++i)
    {
        // Each set restarts the save timer, so the one write follows the last of the ten changes,
        // not the first.
        s->setIntValue ("burst", i);
        runMessageLoop (10);
    }
    // A read with a default also stores the key; the check of the stored file below relies on
    // this.
    EXPECT_EQ (s->getIntValue ("sourceFontSize", 1), 1);
    // Only 350 ms have passed since the last change, which the test treats as still inside the
    // save delay.
    runMessageLoop (350);
    EXPECT_FALSE (newFile().existsAsFile()) << "written before the delay after the last change";
    // 1200 ms more gives the timer ample room to fire after the delay.
    runMessageLoop (1200);
    ASSERT_TRUE (newFile().existsAsFile());
    tvtest::saveArtifact (newFile().getFullPathName().toStdString());

    auto stored = readStored();
    ASSERT_NE (stored, nullptr);
    EXPECT_TRUE (stored->hasTagName ("PROPERTIES"));
    auto* burst = findValue (*stored, "burst");
    ASSERT_NE (burst, nullptr);
    // Only the last of the ten values, 9, reaches the file.
    EXPECT_EQ (burst->getStringAttribute ("val"), "9");
    auto* read = findValue (*stored, "sourceFontSize");
    ASSERT_NE (read, nullptr) << "a read with a default must leave the key in the file";
    EXPECT_EQ (read->getStringAttribute ("val"), "1");
}

TEST_F (ApplicationSettingsTest, ValuesSurviveDeleteAndRecreate)
{
    auto* s = ApplicationSettings::getInstance();
    s->setIntValue ("WindowPosX", -1);
    // INT_MAX checks that the largest int survives the text round trip.
    s->setIntValue ("Big", 2147483647);
    // The value holds a non-ASCII character, an ampersand and angle brackets, to check that
    // escaping is undone on reading.
    s->setStringValue ("SkinName", juce::String::fromUTF8 ("sk\xc3\xafns & <more>"));
    s->setBoolValue ("askDbConversionDevice", true);
    s->setDoubleValue ("volume", 0.25);
    juce::XmlElement mappings ("KEYMAPPINGS");
    mappings.createNewChildElement ("MAPPING")->setAttribute ("commandId", "1001");
    s->setXmlValue ("keyMappings", &mappings);
    ApplicationSettings::deleteInstance(); // writes at once, without waiting for the delay

    // The file as stored: an XML value is a child element, the rest "val" attributes.
    auto stored = readStored();
    ASSERT_NE (stored, nullptr);
    tvtest::saveArtifact (newFile().getFullPathName().toStdString());
    auto* km = findValue (*stored, "keyMappings");
    ASSERT_NE (km, nullptr);
    ASSERT_NE (km->getChildByName ("KEYMAPPINGS"), nullptr);
    // A stored true reads back as the text "1".
    EXPECT_EQ (findValue (*stored, "askDbConversionDevice")->getStringAttribute ("val"), "1");

    s = ApplicationSettings::getInstance();
    EXPECT_FALSE (s->getIsNewFile());
    EXPECT_EQ (s->getIntValue ("WindowPosX", 5), -1);
    EXPECT_EQ (s->getIntValue ("Big", 0), 2147483647);
    EXPECT_EQ (s->getStringValue ("SkinName", {}), juce::String::fromUTF8 ("sk\xc3\xafns & <more>"));
    EXPECT_TRUE (s->getBoolValue ("askDbConversionDevice", false));
    EXPECT_DOUBLE_EQ (s->getDoubleValue ("volume", 0.5), 0.25);
    // getXmlValue answers an owned element parsed from the stored text.
    auto xml = s->getXmlValue ("keyMappings", nullptr);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->isEquivalentTo (&mappings, false));
    // A stored element comes back as a new object each time.
    EXPECT_NE (s->getXmlValue ("keyMappings", nullptr).get(), xml.get());
}

TEST_F (ApplicationSettingsTest, GetWithDefaultStoresTheFirstDefault)
{
    auto* s = ApplicationSettings::getInstance();
    EXPECT_EQ (s->getIntValue ("k.int", 7), 7);
    // The second default is ignored because the first read already stored 7; the same holds for
    // each pair below.
    EXPECT_EQ (s->getIntValue ("k.int", 9), 7);
    EXPECT_EQ (s->getStringValue ("k.str", "a"), "a");
    EXPECT_EQ (s->getStringValue ("k.str", "b"), "a");
    EXPECT_TRUE (s->getBoolValue ("k.bool", true));
    EXPECT_TRUE (s->getBoolValue ("k.bool", false));
    EXPECT_DOUBLE_EQ (s->getDoubleValue ("k.dbl", 1.5), 1.5);
    EXPECT_DOUBLE_EQ (s->getDoubleValue ("k.dbl", 2.5), 1.5);

    // No default: an empty value is stored and no element comes back.
    EXPECT_EQ (s->getXmlValue ("k.xml", nullptr), nullptr);
    // Even a read without a default leaves the key present.
    EXPECT_TRUE (s->containsKey ("k.xml"));
    juce::XmlElement later ("LATER");
    EXPECT_EQ (s->getXmlValue ("k.xml", &later), nullptr) << "the empty value stored first must stay";

    // Key names are case-sensitive.
    EXPECT_EQ (s->getIntValue ("K.INT", 3), 3);
}

TEST_F (ApplicationSettingsTest, TypedReadsOfHandWrittenValues)
{
    juce::StringPairArray values;
    values.set ("b1", "1");
    values.set ("b0", "0");
    values.set ("d", "0.125");
    values.set ("i", "-42");
    values.set ("junk", "abc");
    writeSettingsFile (newFile(), values);

    auto* s = ApplicationSettings::getInstance();
    EXPECT_FALSE (s->getIsNewFile());
    EXPECT_TRUE (s->getBoolValue ("b1", false));
    EXPECT_FALSE (s->getBoolValue ("b0", true));
    EXPECT_DOUBLE_EQ (s->getDoubleValue ("d", 0.0), 0.125);
    EXPECT_EQ (s->getIntValue ("i", 0), -42);
    // "abc" parses as integer 0; the default 5 is not used because the key exists.
    EXPECT_EQ (s->getIntValue ("junk", 5), 0) << "a present key is read, never replaced by the default";
}

TEST_F (ApplicationSettingsTest, OlderSettingsFileMigration)
{
    // Each case gives which files exist before start-up, the flags expected afterwards, and a key
    // that must then be visible.
    struct Case { const char* name; bool oldPresent; bool newPresent; bool isNew; bool copied; const char* expectKey; };
    const Case cases[] = {
        { "neither file",       false, false, true,  false, nullptr },
        { "only the older one", true,  false, true,  true,  "fromOld" },
        { "both files",         true,  true,  false, false, "fromNew" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case clears the instance and the folder itself, because SetUp runs only once for
        // the whole loop.
        ApplicationSettings::deleteInstance();
        folder().deleteRecursively();
        juce::StringPairArray oldValues, newValues;
        oldValues.set ("fromOld", "1");
        oldValues.set ("dbConversionDevice", "2");
        newValues.set ("fromNew", "1");
        if (c.oldPresent) writeSettingsFile (oldFile(), oldValues);
        if (c.newPresent) writeSettingsFile (newFile(), newValues);
        // The older file's text is kept so that the test can show it is left unchanged after
        // migration.
        const auto oldBytes = c.oldPresent ? oldFile().loadFileAsString() : juce::String();

        auto* s = ApplicationSettings::getInstance();
        EXPECT_EQ (s->getIsNewFile(), c.isNew);
        EXPECT_EQ (s->getCopiedFromOldFile(), c.copied);
        if (c.expectKey != nullptr)
            EXPECT_TRUE (s->containsKey (c.expectKey));
        if (c.copied)
        {
            // The older file's second key is readable straight after start-up, without any further
            // load.
            EXPECT_EQ (s->getIntValue ("dbConversionDevice", 0), 2) << "all older keys are visible at once";
            EXPECT_TRUE (newFile().existsAsFile());
        }
        if (c.newPresent)
            EXPECT_FALSE (s->containsKey ("fromOld")) << "nothing is copied over an existing file";
        if (c.oldPresent)
            EXPECT_EQ (oldFile().loadFileAsString(), oldBytes) << "the older file is left untouched";
        // clearStartupFlags resets both flags on the live object.
        s->clearStartupFlags();
        EXPECT_FALSE (s->getIsNewFile());
        EXPECT_FALSE (s->getCopiedFromOldFile());
    }
}

TEST_F (ApplicationSettingsTest, RecreatedObjectSeesEditsMadeOnDisk)
{
    auto* s = ApplicationSettings::getInstance();
    s->setIntValue ("edited", 1);
    ApplicationSettings::deleteInstance();

    juce::StringPairArray values;
    values.set ("edited", "2");
    writeSettingsFile (newFile(), values);
    EXPECT_EQ (ApplicationSettings::getInstance()->getIntValue ("edited", 0), 2);
}

TEST_F (ApplicationSettingsTest, SaveReplacesTheFileInsteadOfRewritingIt)
{
    auto* s = ApplicationSettings::getInstance();
    s->setStringValue ("generation", "first");
    s->saveNow();
    ASSERT_TRUE (newFile().existsAsFile());
    const auto before = newFile().loadFileAsString();

    // A second name for the file as it is now: an in-place rewrite (truncate, then write)
    // would change what this name shows; an atomic replacement leaves it whole.
    const auto keep = folder().getChildFile ("kept.settings");
    std::error_code ec;
    // A hard link shares the file's data. An atomic rename gives newFile fresh data and leaves the
    // link showing the old content, whereas a rewrite in place would change both.
    std::filesystem::create_hard_link (newFile().getFullPathName().toStdString(), keep.getFullPathName().toStdString(), ec);
    ASSERT_FALSE (ec) << ec.message();

    s->setStringValue ("generation", "second");
    s->saveNow();
    EXPECT_EQ (keep.loadFileAsString(), before);
    EXPECT_TRUE (newFile().loadFileAsString().contains ("second"));

    // No temporary file is left beside it.
    juce::Array<juce::File> files;
    folder().findChildFiles (files, juce::File::findFiles, false);
    // Two files are expected: the settings file and the link. A leftover temporary file would make
    // three.
    EXPECT_EQ (files.size(), 2) << "only the settings file and the test's second name";
}

TEST_F (ApplicationSettingsTest, SettingsFromWorkerThreads)
{
    auto* s = ApplicationSettings::getInstance();
    std::vector<std::thread> threads;
    // Four threads each set their own key 200 times and read a shared key with default 11.
    // Whichever read comes first stores 11.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([s, t]
        {
            for (int i = 0; i < 200; ++i)
            {
                s->setIntValue ("t" + juce::String (t), i);
                s->getIntValue ("shared", 11);
            }
        });
    for (auto& th : threads)
        th.join();
    // Deleting and recreating the instance reads the values back from disk, so the checks cover
    // the save as well as the state in memory.
    ApplicationSettings::deleteInstance();
    s = ApplicationSettings::getInstance();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (s->getIntValue ("t" + juce::String (t), -1), 199);
    EXPECT_EQ (s->getIntValue ("shared", 0), 11);
}

TEST_F (ApplicationSettingsTest, PlaySettingsFileKeepsTheControllersState)
{
    // The play settings file is a separate singleton; deleting it first makes it start from the
    // emptied folder.
    PlaySettingsFile::deleteInstance();
    auto* play = PlaySettingsFile::getInstance()->getPropertiesFile();
    ASSERT_NE (play, nullptr);
    play->setValue ("Tempo0", 1.5);
    play->setValue ("ChFader3", 100);
    PlaySettingsFile::deleteInstance(); // saved when deleted

    // The play settings are stored as PlaySettings.xml in the same folder as the application
    // settings.
    const auto file = folder().getChildFile ("PlaySettings.xml");
    ASSERT_TRUE (file.existsAsFile());
    tvtest::saveArtifact (file.getFullPathName().toStdString());
    auto stored = juce::parseXML (file);
    ASSERT_NE (stored, nullptr);
    EXPECT_TRUE (stored->hasTagName ("PROPERTIES"));
    ASSERT_NE (findValue (*stored, "ChFader3"), nullptr);
    EXPECT_EQ (findValue (*stored, "ChFader3")->getStringAttribute ("val"), "100");

    play = PlaySettingsFile::getInstance()->getPropertiesFile();
    EXPECT_DOUBLE_EQ (play->getDoubleValue ("Tempo0", 0.0), 1.5);
    EXPECT_EQ (play->getIntValue ("chfader3", -1), -1) << "keys are case-sensitive";
    PlaySettingsFile::deleteInstance();
}
