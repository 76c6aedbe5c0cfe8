// What most downloader tests share: a fake GitHub the process's settings point
// at, a private directory, and a look at what that directory holds.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/github_server.hpp"
#include "support/temp_dir.hpp"

namespace downloader_test {

using test_support::FakeGitHub;
using test_support::FakeResponse;

class DownloaderTest : public testing::Test {
protected:
    // Every name in `dir`, temporary files included.
    static std::set<std::string> namesIn(const std::filesystem::path& dir) {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    FakeGitHub github;
    test_support::GitHubEnvironment environment = github.pointEnvironmentHere();
    test_support::TempDir dir;
};

}  // namespace downloader_test
