#include "app/UpdateManager.h"
#include "app/tvpApplication.h"
#include "app/core/ApplicationSettings.h"
#include "app/tests/ShellTestSupport.h"
#include "platform/ProcessLauncher.h"
#include "platform/testing/FakeProcessLauncher.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
juce::File binFolder() { return juce::File (juce::String (platform::currentExecutablePath())).getParentDirectory(); }

/** The stored value of key in a settings file, or "<absent>". */
juce::String storedValue (const juce::File& settingsFile, const juce::String& key)
{
    if (const auto xml = juce::parseXML (settingsFile))
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            if (e->getStringAttribute ("name") == key)
                return e->getStringAttribute ("val");
    return "<absent>";
}

/** Once the program has started (it stores "SkinName" just after it took over the quit
    signal), sends the system's quit request every 200 ms until the program ends (a request is
    ignored while its start-up is unfinished). Its exit status, or -1 when it did not end in time. */
int quitBySignal (int32_t pid, const juce::File& settingsFile, int timeoutMs)
{
    auto& launcher = platform::ProcessLauncher::system();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (storedValue (settingsFile, "SkinName") == "<absent>")
    {
        if (juce::Time::getMillisecondCounter() > end || launcher.waitForExit (pid, 50) >= 0)
            return -1;
    }
    while (juce::Time::getMillisecondCounter() < end)
    {
        launcher.terminate (pid);
        const auto status = launcher.waitForExit (pid, 200);
        if (status >= 0)
            return status;
    }
    return -1;
}

void killAndReap (int32_t pid)
{
    ::kill ((pid_t) pid, SIGKILL);
    platform::ProcessLauncher::system().waitForExit (pid, 10000);
}
}

TEST (UpdateManager, StartedBesideTheExecutableWithItsOneArgument)
{
    tvtest::TempFolder dir;
    const juce::File folder (juce::String (dir.path()));
    platform::FakeProcessLauncher launcher;

    // Missing program: nothing is started.
    EXPECT_FALSE (launchUpdateManager ("-ua", launcher, folder));
    EXPECT_TRUE (launcher.launches.empty());

    const auto program = folder.getChildFile ("Renewer tunevault");
    ASSERT_TRUE (program.replaceWithText ("#!/bin/true\n"));
    EXPECT_TRUE (launchUpdateManager ("-um", launcher, folder));
    ASSERT_EQ (launcher.launches.size(), 1u);
    EXPECT_EQ (launcher.launches[0].path, program.getFullPathName().toStdString());
    EXPECT_EQ (launcher.launches[0].args, std::vector<std::string> { "-um" });
    EXPECT_TRUE (launcher.launches[0].reap) << "nothing waits for the update manager";

    launcher.launchResult = -1;
    EXPECT_FALSE (launchUpdateManager ("-u", launcher, folder));
}

TEST (UpdateManager, EveryRunningInstanceIsEnded)
{
    platform::FakeProcessLauncher launcher;
    launcher.running["Renewer tunevault"] = { 11, 12 };
    EXPECT_EQ (terminateUpdateManagerProcesses (launcher), 2);
    EXPECT_EQ (launcher.terminated, (std::vector<int32_t> { 11, 12 }));
}

TEST (ApplicationStart, SystemInfoTextAndSplashImage)
{
    const auto text = buildSystemInfoText();
    EXPECT_TRUE (text.startsWith ("Time and date: "));
    for (const char* label : { "\nUser logon name: ", "\nOperating system: ", "\nCPU speed: ", "\nMemory size: ",
                               "\nCurrent executable file: ", "\nTemp directory: " })
        EXPECT_TRUE (text.contains (label)) << label;
    EXPECT_TRUE (text.endsWith ("\n\n"));
    EXPECT_TRUE (text.contains (juce::String (platform::currentExecutablePath()))) << "the process's own file";

    // From the generated skin, and a usable image even when the skin is missing.
    const auto skin = binFolder().getChildFile ("skins");
    const auto image = createSplashImage (skin);
    ASSERT_TRUE (image.isValid());
    EXPECT_GE (image.getWidth(), 155 + 410);
    EXPECT_GE (image.getHeight(), 255 + 20);
    tvtest::TempFolder empty;
    EXPECT_TRUE (createSplashImage (juce::File (juce::String (empty.path()))).isValid());
}

TEST (ApplicationStart, SkinHoldsEveryImageTheShellLoads)
{
    // The manifest is the list; the generated folder must hold each image at its size.
    const juce::File manifest (TV_SKIN_MANIFEST);
    juce::StringArray lines;
    manifest.readLines (lines);
    int checked = 0;
    for (const auto& raw : lines)
    {
        const auto line = raw.upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;
        auto tokens = juce::StringArray::fromTokens (line, " \t", {});
        tokens.removeEmptyStrings();
        ASSERT_GE (tokens.size(), 4) << line;
        const auto file = binFolder().getChildFile ("skins").getChildFile (tokens[0]);
        SCOPED_TRACE (tokens[0]);
        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), tokens[1].getIntValue());
        EXPECT_EQ (image.getHeight(), tokens[2].getIntValue());
        ++checked;
    }
    // The names the shell's own code loads are in the manifest.
    for (const char* name : { "p5000_splashbase.png", "p4060_baseblack.png" })
        EXPECT_TRUE (manifest.loadFileAsString().contains (name)) << name;
    EXPECT_GT (checked, 0);
}

/** Tests that start the program itself. They need a display, begin with an empty application
    data folder (settingsFile is the program's settings file in it) and remove the folder again. */
class ProgramStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! shelltest::haveDisplay())
            GTEST_SKIP() << "needs a display (the test command starts Xvfb)";
        folder = shelltest::freshApplicationDataFolder();
        settingsFile = folder.getChildFile ("tunevault3.settings");
    }

    void TearDown() override
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    /** Starts the program with args, without reaping it; its pid, or <= 0. */
    int32_t launch (const std::vector<std::string>& args = {}) { return launcher.launch (program, args, false); }

    /** Sends the given number of quit requests 200 ms apart, then answers the exit status if
        the program ended within another 500 ms; one still running is killed and -1 answered. */
    int requestQuitThenKill (int32_t pid, int requests)
    {
        for (int i = 0; i < requests; ++i)
        {
            launcher.terminate (pid);
            juce::Thread::sleep (200);
        }
        const auto status = launcher.waitForExit (pid, 500);
        if (status < 0)
            killAndReap (pid);
        return status;
    }

    /** quitBySignal, and a program that did not end in time killed. */
    int quitBySignalOrKill (int32_t pid)
    {
        const auto status = quitBySignal (pid, settingsFile, 30000);
        if (status < 0)
            killAndReap (pid);
        return status;
    }

    platform::ProcessLauncher& launcher = platform::ProcessLauncher::system();
    const std::string program = binFolder().getChildFile ("tunevault").getFullPathName().toStdString();
    juce::File folder;
    juce::File settingsFile;
};

TEST_F (ProgramStart, SecondStartEndsAndLeavesOneInstance)
{
    // An older settings file with the prompt silenced: the program copies it and applies the
    // first-run defaults of a copied file.
    juce::StringPairArray older;
    older.set ("askDbConversionDevice", "1");
    older.set ("userKey", "5");
    ASSERT_TRUE (shelltest::writeSettings (folder.getChildFile ("tunevault.settings"), older));

    const auto first = launch();
    ASSERT_GT (first, 0);
    const bool started = tvtest::waitUntil ([&] { return settingsFile.loadFileAsString().contains ("\"showpalette\""); }, 20000, 50);
    if (! started)
    {
        launcher.terminate (first);
        launcher.waitForExit (first, 5000);
        FAIL() << "the first instance did not write its settings";
    }
    tvtest::saveArtifact (settingsFile.getFullPathName().toStdString());
    EXPECT_TRUE (settingsFile.loadFileAsString().contains ("\"userKey\" val=\"5\""));

    const auto second = launch ({ "second" });
    ASSERT_GT (second, 0);
    EXPECT_EQ (launcher.waitForExit (second, 15000), 0) << "the second start must end by itself";
    EXPECT_EQ (launcher.waitForExit (first, 0), -1) << "the first instance must keep running";

    launcher.terminate (first);
    EXPECT_NE (launcher.waitForExit (first, 10000), -1);
}

TEST_F (ProgramStart, QuitSignalStoresTheGeometryAndSettingsSurviveARestart)
{
    juce::StringPairArray values;
    values.set ("askDbConversionDevice", "1");
    values.set ("sourceFontSize", "3");      // the user's own choice
    ASSERT_TRUE (shelltest::writeSettings (settingsFile, values));

    // No stored geometry: the window takes the default layout size, centred on the main display.
    auto pid = launch();
    ASSERT_GT (pid, 0);
    ASSERT_EQ (quitBySignalOrKill (pid), 0) << "the quit request is honoured once start-up has finished";
    tvtest::saveArtifact (settingsFile.getFullPathName().toStdString());
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto expected = juce::Rectangle<int> (1216, 728).withCentre (area.getCentre()).constrainedWithin (area);
    EXPECT_EQ (storedValue (settingsFile, "WindowPosX"), juce::String (expected.getX()));
    EXPECT_EQ (storedValue (settingsFile, "WindowPosY"), juce::String (expected.getY()));
    EXPECT_EQ (storedValue (settingsFile, "WindowWidth"), "1216");
    EXPECT_EQ (storedValue (settingsFile, "WindowHeight"), "728");
    EXPECT_EQ (storedValue (settingsFile, "sourceFontSize"), "3") << "an existing file keeps the user's values";
    EXPECT_EQ (storedValue (settingsFile, "SkinName"), "skins") << "read keys are stored with their defaults";

    // A geometry changed between runs places the window and is stored again at the next quit.
    auto text = settingsFile.loadFileAsString();
    text = text.replace ("\"WindowPosX\" val=\"" + juce::String (expected.getX()) + "\"", "\"WindowPosX\" val=\"50\"")
               .replace ("\"WindowWidth\" val=\"1216\"", "\"WindowWidth\" val=\"900\"")
               .replace ("<VALUE name=\"SkinName\" val=\"skins\"/>", "");   // stored again at start
    ASSERT_TRUE (settingsFile.replaceWithText (text));
    ASSERT_EQ (storedValue (settingsFile, "WindowWidth"), "900");
    ASSERT_EQ (storedValue (settingsFile, "SkinName"), "<absent>");
    pid = launch();
    ASSERT_GT (pid, 0);
    ASSERT_EQ (quitBySignalOrKill (pid), 0);
    EXPECT_EQ (storedValue (settingsFile, "WindowPosX"), "50");
    EXPECT_EQ (storedValue (settingsFile, "WindowWidth"), "900");
    EXPECT_EQ (storedValue (settingsFile, "sourceFontSize"), "3");
}

TEST_F (ProgramStart, QuitSignalIsIgnoredWhileTheStartUpPromptIsOpen)
{
    shelltest::forgetApplicationData();   // a first start: the device-type prompt is shown, modally

    const auto pid = launch();
    ASSERT_GT (pid, 0);
    // The prompt reads its setting, which is then saved: the prompt is up.
    const bool prompted = tvtest::waitUntil ([&] { return storedValue (settingsFile, "askDbConversionDevice") == "0"; }, 20000, 50);
    const auto status = requestQuitThenKill (pid, prompted ? 5 : 0);
    ASSERT_TRUE (prompted);
    EXPECT_EQ (status, -1) << "quit requests are ignored while the prompt is open";
    EXPECT_EQ (storedValue (settingsFile, "WindowPosX"), "<absent>") << "and nothing is stored for them";
}

TEST_F (ProgramStart, CrashOfThePreviousRunIsToldAtTheNextStart)
{
    juce::StringPairArray values;
    values.set ("askDbConversionDevice", "1");
    ASSERT_TRUE (shelltest::writeSettings (settingsFile, values));
    // What the crash handler of the previous run left.
    const auto crashes = getCrashFolder();
    crashes.createDirectory();
    const auto report = crashes.getChildFile ("crash_1700000000_4242.txt");
    ASSERT_TRUE (report.replaceWithText ("Unexpected application error\nSignal: 11 (SIGSEGV)\n"));

    const auto pid = launch();
    ASSERT_GT (pid, 0);
    const auto seen = crashes.getChildFile ("crash_1700000000_4242.seen.txt");
    const bool told = tvtest::waitUntil ([&] { return seen.existsAsFile(); }, 20000, 50);
    // Once start-up has finished (the window stored its geometry) a quit request would be
    // honoured, but the message is up: like any dialog it holds off quit requests.
    const bool started = tvtest::waitUntil ([&] { return storedValue (settingsFile, "WindowWidth") != "<absent>"; }, 20000, 50);
    const auto status = requestQuitThenKill (pid, told && started ? 5 : 0);
    ASSERT_TRUE (told) << "the report is taken at start-up";
    ASSERT_TRUE (started);
    EXPECT_FALSE (report.existsAsFile()) << "and told once";
    EXPECT_EQ (status, -1) << "the message box is open";
}
