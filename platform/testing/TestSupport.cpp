/*
 * Helpers for test bodies: TempFolder makes a private folder with mkdtemp and removes it with
 * everything inside when it goes out of scope; saveArtifact copies one file into a folder named
 * after the running test under TV_TEST_ARTIFACTS; waitUntil and pumpUntil share the polling loop
 * in askUntil and differ only in the pause between checks, a plain sleep for waitUntil and a slice
 * of the JUCE message loop for pumpUntil.
 */
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace tvtest
{
TempFolder::TempFolder()
{
    // mkdtemp rewrites the trailing XXXXXX in place, so base must be a writable buffer that ends
    // in exactly that template.
    auto base = fs::temp_directory_path().string() + "/tvtest.XXXXXX";
    if (::mkdtemp (base.data()) == nullptr)
        throw std::runtime_error ("mkdtemp failed");
    root = base;
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails; any failure
    // is dropped.
    fs::remove_all (root, ec);
}

void saveArtifact (const std::string& path)
{
    const char* dest = std::getenv ("TV_TEST_ARTIFACTS");
    // An unset or empty variable turns saving off entirely.
    if (dest == nullptr || *dest == 0) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test current_test_info is null, so the file goes under a folder named
    // "unnamed".
    const std::string name = info != nullptr ? std::string (info->test_suite_name()) + "." + info->name()
                                             : std::string ("unnamed");
    std::error_code ec;
    const fs::path folder = fs::path (dest) / name;
    fs::create_directories (folder, ec);
    // Failures are ignored, and a second save of a file with the same name within one test
    // overwrites the first copy.
    fs::copy_file (path, folder / fs::path (path).filename(), fs::copy_options::overwrite_existing, ec);
}

namespace
{
// Asks condition until it holds or the time is up, running pause between the questions; the
// answer after the deadline is the last word, so a condition met during the last pause counts.
bool askUntil (const std::function<bool()>& condition, int timeoutMs, const std::function<void()>& pause)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        pause();
    }
    return true;
}
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    // With the defaults, 5000 and 2, this gives roughly 2500 sleeps at most, then one final check.
    return askUntil (condition, timeoutMs, [pollMs] { std::this_thread::sleep_for (std::chrono::milliseconds (pollMs)); });
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs, int sliceMs)
{
    // The message loop runs between checks, so callbacks posted from other threads can make the
    // condition true.
    return askUntil (condition, timeoutMs, [sliceMs] { juce::MessageManager::getInstance()->runDispatchLoopUntil (sliceMs); });
}
}
