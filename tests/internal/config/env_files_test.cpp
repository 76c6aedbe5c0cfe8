// The check that a download brought both environment files.
#include <gtest/gtest.h>

#include "internal/config/config.hpp"
#include "support/temp_dir.hpp"

using internal::config::SetupEnvFiles;
using test_support::TempDir;
using test_support::writeFile;

namespace {

// These tests run `SetupEnvFiles` on scratch directories and capture what it prints. It looks for
// `.env` first and `velun.env` second, and names the first one missing in its error. Only a
// verbose success prints anything.
TEST(SetupEnvFiles, ReportsTheFirstMissingFile) {
    TempDir dir;
    testing::internal::CaptureStdout();
    auto bothMissing = SetupEnvFiles(dir.str(), true);
    // With `.env` in place the next call gets past it and reports `velun.env`. Both calls ask for
    // verbose output, yet a failure must print nothing.
    writeFile(dir / ".env", "");
    auto velunEnvMissing = SetupEnvFiles(dir.str(), true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    ASSERT_FALSE(bothMissing);
    EXPECT_TRUE(bothMissing.error().message().starts_with(".env file not found after download: "))
        << bothMissing.error().message();
    EXPECT_NE(bothMissing.error().message().find((dir / ".env").string()), std::string::npos);
    ASSERT_FALSE(velunEnvMissing);
    EXPECT_TRUE(velunEnvMissing.error().message().starts_with("velun.env file not found after download: "))
        << velunEnvMissing.error().message();
}

TEST(SetupEnvFiles, PrintsThePathsOnlyWhenVerbose) {
    TempDir dir;
    writeFile(dir / ".env", "");
    std::filesystem::create_directory(dir / "velun.env");  // only existence counts

    testing::internal::CaptureStdout();
    ASSERT_TRUE(SetupEnvFiles(dir.str(), false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Capturing starts anew here, because fetching the captured text ended the first capture.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(SetupEnvFiles(dir.str(), true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\u2713 Environment files are ready:\n  - .env: " + dir.str() +
                  "/.env\n  - velun.env: " + dir.str() + "/velun.env\n");
}

// The directory comes with extra slashes and dots, as a user might type it; both the printed paths
// and the error must show it tidied.
TEST(SetupEnvFiles, NamesTheFilesByCleanedPaths) {
    TempDir dir;
    writeFile(dir / ".env", "");
    writeFile(dir / "velun.env", "");

    testing::internal::CaptureStdout();
    ASSERT_TRUE(SetupEnvFiles(dir.str() + "/./", true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\u2713 Environment files are ready:\n  - .env: " + dir.str() +
                  "/.env\n  - velun.env: " + dir.str() + "/velun.env\n");

    auto missing = SetupEnvFiles(dir.str() + "//nowhere/", false);
    ASSERT_FALSE(missing);
    // The colon after `.env` ties the match to the end of the path: "//nowhere/" must have become
    // "/nowhere/.env".
    EXPECT_NE(missing.error().message().find(dir.str() + "/nowhere/.env:"), std::string::npos)
        << missing.error().message();
}

}  // namespace
