// The main of every test executable: a private HOME, configuration and runtime folder, a
// JUCE message manager, and singletons deleted at the end so each binary ends clean.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tvtest
{
static std::string homeFolder;
const std::string& testHome() { return homeFolder; }

// JUCE installs its tolerant X error handlers only in a stand-alone application; a test binary
// must look like one before its first window, or an X error on a bare X server ends the process.
static juce::JUCEApplicationBase* noApplication() { return nullptr; }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    std::string base = std::filesystem::temp_directory_path().string() + "/tvhome.XXXXXX";
    if (::mkdtemp (base.data()) == nullptr)
        return 2;
    tvtest::homeFolder = base;
    for (const char* sub : { "/config", "/runtime", "/data" })
        std::filesystem::create_directories (base + sub);
    ::setenv ("HOME", base.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    ::setenv ("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (base + "/data").c_str(), 1);

    if (juce::JUCEApplicationBase::createInstance == nullptr)
        juce::JUCEApplicationBase::createInstance = &tvtest::noApplication;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }
    std::error_code ec;
    std::filesystem::remove_all (base, ec);
    return result;
}
