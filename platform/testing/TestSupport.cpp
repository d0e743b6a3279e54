#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tvtest
{
TempFolder::TempFolder()
{
    auto base = fs::temp_directory_path().string() + "/tvtest.XXXXXX";
    if (::mkdtemp (base.data()) == nullptr)
        throw std::runtime_error ("mkdtemp failed");
    root = base;
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    fs::remove_all (root, ec);
}

void saveArtifact (const std::string& path)
{
    const char* dest = std::getenv ("TV_TEST_ARTIFACTS");
    if (dest == nullptr || *dest == 0) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = info != nullptr ? std::string (info->test_suite_name()) + "." + info->name()
                                             : std::string ("unnamed");
    std::error_code ec;
    const fs::path folder = fs::path (dest) / name;
    fs::create_directories (folder, ec);
    fs::copy_file (path, folder / fs::path (path).filename(), fs::copy_options::overwrite_existing, ec);
}
}
