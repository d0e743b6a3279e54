#include "app/UpdateManager.h"
#include "app/tvpApplication.h"
#include "app/core/ApplicationSettings.h"
#include "platform/ProcessLauncher.h"
#include "platform/testing/FakeProcessLauncher.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::File binFolder() { return juce::File (juce::String (platform::currentExecutablePath())).getParentDirectory(); }

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (50);
    }
    return true;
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

TEST (ApplicationStart, SecondStartEndsAndLeavesOneInstance)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (the test command starts Xvfb)";

    // An older settings file with the prompt silenced: the program copies it and applies the
    // first-run defaults of a copied file.
    ApplicationSettings::deleteInstance();
    const auto folder = getApplicationDataFolder();
    folder.deleteRecursively();
    folder.createDirectory();
    ASSERT_TRUE (folder.getChildFile ("tunevault.settings").replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
        "  <VALUE name=\"askDbConversionDevice\" val=\"1\"/>\n"
        "  <VALUE name=\"userKey\" val=\"5\"/>\n</PROPERTIES>\n"));
    const auto settingsFile = folder.getChildFile ("tunevault3.settings");

    auto& launcher = platform::ProcessLauncher::system();
    const auto program = binFolder().getChildFile ("tunevault").getFullPathName().toStdString();
    const auto first = launcher.launch (program, {}, false);
    ASSERT_GT (first, 0);
    const bool started = waitFor ([&] { return settingsFile.loadFileAsString().contains ("\"showpalette\""); }, 20000);
    if (! started)
    {
        launcher.terminate (first);
        launcher.waitForExit (first, 5000);
        FAIL() << "the first instance did not write its settings";
    }
    tvtest::saveArtifact (settingsFile.getFullPathName().toStdString());
    EXPECT_TRUE (settingsFile.loadFileAsString().contains ("\"userKey\" val=\"5\""));

    const auto second = launcher.launch (program, { "second" }, false);
    ASSERT_GT (second, 0);
    EXPECT_EQ (launcher.waitForExit (second, 15000), 0) << "the second start must end by itself";
    EXPECT_EQ (launcher.waitForExit (first, 0), -1) << "the first instance must keep running";

    launcher.terminate (first);
    EXPECT_NE (launcher.waitForExit (first, 10000), -1);
    folder.deleteRecursively();
}
