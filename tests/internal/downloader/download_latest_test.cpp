// The whole download against a GitHub-shaped listing: which entries are
// fetched, under which names, what is printed and what is left behind.
#include <sys/stat.h>

#include "build_settings.hpp"
#include "downloader_fixture.hpp"
#include "internal/downloader/downloader.hpp"

namespace downloader_test {
namespace {

using internal::downloader::DownloadLatest;
using test_support::ListingEntry;
using test_support::readFile;
using test_support::writeFile;

// Adds what the expected values of a whole run need: the subdirectory in which `DownloadLatest`
// puts the files, and the length of a default body as the text printed in the validation line.
class DownloadLatestTest : public DownloaderTest {
protected:
    std::filesystem::path installDir() const { return dir / "ZiruRuvez"; }
    std::string size(const std::string& name) const {
        return std::to_string(FakeGitHub::defaultBody(name).size());
    }
};

TEST_F(DownloadLatestTest, DefaultDeploymentVerboseRun) {
    testing::internal::CaptureStdout();
    // The two extra slashes must not show in the result or in the first printed line, both of
    // which are compared with the plain path below.
    auto result = DownloadLatest(dir.str() + "//", true);
    const std::string output = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(*result, installDir().string());
    // Besides the three wanted files the run writes its release manifest, .velun-release.json. The
    // README.md and the config directory of the default listing leave nothing here.
    EXPECT_EQ(namesIn(installDir()),
              (std::set<std::string>{".env", "compose.yaml", "velun.env", ".velun-release.json"}));
    for (const char* name : {".env", "compose.yaml", "velun.env"})
        EXPECT_EQ(readFile(installDir() / name), FakeGitHub::defaultBody(name)) << name;

    // Builds the five lines that one file produces when its first address works. In order: its
    // name, the address tried, the validation result with the size, the address that succeeded and
    // the closing mark.
    auto fileLines = [&](const std::string& name) {
        return "Downloading: " + name + "\n" + "Downloading from: " + github.rawUrl(name) + "\n" +
               "File validation passed: " + name + " (" + size(name) + " bytes)\n" +
               "Download successful from: " + github.rawUrl(name) + "\n" + "✓ Downloaded: " + name + "\n";
    };
    // Files are handled in the order of the listing, not sorted or grouped. README.md gets a skip
    // line, the config directory is passed over without one, and the final count of 3 leaves out
    // the manifest.
    EXPECT_EQ(output, "Downloading files to: " + installDir().string() + "\n" + fileLines(".env") +
                          "Skipping file: README.md\n" + fileLines("compose.yaml") + fileLines("velun.env") +
                          "Successfully downloaded 3 files\n");
}

// The environment files hold the platform's secrets: 0600 from the start.
TEST_F(DownloadLatestTest, CreatesDirectoriesAs0755FilesAs0666LessTheUmaskAndEnvironmentFilesAs0600) {
    // A fixed umask makes the modes predictable: 0666 less 022 gives 0644 for compose.yaml, while
    // 0755 and 0600 have no bits that 022 would clear. The old value is restored before the first
    // assertion, so that a failure does not carry this umask into later tests.
    const mode_t previous = ::umask(022);
    // Neither "new" nor "work" exists yet, so the call has to create the missing parents as well
    // as its own subdirectory. The checks below look at the topmost and the innermost of them.
    auto result = DownloadLatest((dir / "new" / "work").string(), false);
    ::umask(previous);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    using test_support::modeOf;
    EXPECT_EQ(modeOf(dir / "new"), 0755u);
    EXPECT_EQ(modeOf(*result), 0755u);
    EXPECT_EQ(modeOf(std::filesystem::path(*result) / "compose.yaml"), 0644u);
    // There is no earlier .env whose mode could be kept, so 0600 has to come from the download
    // itself. The ordinary default under this umask would be 0644, readable by others.
    EXPECT_EQ(modeOf(std::filesystem::path(*result) / ".env"), 0600u);
    EXPECT_EQ(modeOf(std::filesystem::path(*result) / "velun.env"), 0600u);
}

TEST_F(DownloadLatestTest, UpperCaseNamesAreFetchedAndKept) {
    github.setListing({{"COMPOSE.YAML"}, {".ENV"}, {"Docker-Compose.YML"}});
    // The fake server is given each file under the exact spelling of the listing, so a name turned
    // to lower case before the request would not reach these entries.
    github.setFile("COMPOSE.YAML", FakeResponse::text(FakeGitHub::defaultBody("compose.yaml")));
    github.setFile(".ENV", FakeResponse::text(FakeGitHub::defaultBody(".env")));
    github.setFile("Docker-Compose.YML", FakeResponse::text(FakeGitHub::defaultBody("compose.yaml")));
    ASSERT_TRUE(DownloadLatest(dir.str(), false).has_value());
    // Matching ignores letter case, yet the files are saved just as the listing spells them.
    EXPECT_EQ(namesIn(installDir()),
              (std::set<std::string>{".ENV", "COMPOSE.YAML", "Docker-Compose.YML", ".velun-release.json"}));
}

TEST_F(DownloadLatestTest, OnlyFileEntriesWithWantedNamesAreFetched) {
    // The entries differ in what disqualifies them: type "dir", type "symlink", an unwanted name,
    // a wanted name with a suffix, and "File" with a capital, since the type is compared exactly.
    // Only docker-compose.yaml passes both checks, although its download address ends in another
    // name.
    github.setListing({
        {"compose.yaml", "dir"},
        {".env", "symlink", github.rawUrl(".env")},
        {"README.md"},
        {"compose.yaml.bak", "file", github.rawUrl("compose.yaml")},
        {"velun.env", "File"},
        {"docker-compose.yaml", "file", github.rawUrl("compose.yaml")},
    });
    testing::internal::CaptureStdout();
    ASSERT_TRUE(DownloadLatest(dir.str(), true).has_value());
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(namesIn(installDir()), (std::set<std::string>{"docker-compose.yaml", ".velun-release.json"}));
    const auto raw = github.requestsTo(FakeGitHub::Host::raw);
    ASSERT_EQ(raw.size(), 1u);
    // The request follows the entry's download address, compose.yaml, while the saved file takes
    // the entry's name, docker-compose.yaml. The two need not agree.
    EXPECT_EQ(raw[0].path, std::string(FakeGitHub::kFilesPath) + "compose.yaml");
    // The three lines must follow one another directly. The "File" entry for velun.env stands
    // between the last two in the listing, so it has to pass without a line of its own.
    EXPECT_NE(
        output.find(
            "Skipping file: README.md\nSkipping file: compose.yaml.bak\nDownloading: docker-compose.yaml\n"),
        std::string::npos)
        << output;
    EXPECT_EQ(output.find("velun.env"), std::string::npos) << output;
    // An entry of the wrong type is dropped silently, and only a file with an unwanted name earns
    // a skip line. The newline in the search text matters: without it the line for
    // compose.yaml.bak would match.
    EXPECT_EQ(output.find("Skipping file: compose.yaml\n"), std::string::npos) << output;
}

TEST_F(DownloadLatestTest, NothingWantedFailsAndKeepsTheDirectory) {
    std::filesystem::create_directories(installDir());
    writeFile(installDir() / "notes.txt", "mine\n");
    // An empty listing and one with entries but nothing wanted end in the same error.
    for (auto listing :
         {std::vector<ListingEntry>{}, std::vector<ListingEntry>{{"README.md"}, {"config", "dir"}}}) {
        github.setListing(listing);
        auto result = DownloadLatest(dir.str(), false);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), "no required files were downloaded successfully");
        // The operator's own file survives, and no manifest is written for a run that fetched
        // nothing.
        EXPECT_EQ(namesIn(installDir()), std::set<std::string>{"notes.txt"});
    }
}

TEST_F(DownloadLatestTest, AllFilesFailingFailsAndLeavesNoFiles) {
    for (const char* name : {"compose.yaml", ".env", "velun.env"}) {
        // Both hosts must fail for a file to count as failed: the raw host's HTML page is refused
        // by validation, and the media host answers 404.
        github.setFile(name, FakeResponse::text("<html>Sign in</html>"));
        github.setMediaFile(name, FakeResponse::withStatus(404, "404: Not Found"));
    }
    auto result = DownloadLatest(dir.str(), false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "no required files were downloaded successfully");
    // The directory itself still exists, or listing it would throw. It holds no files, no partial
    // files and no manifest.
    EXPECT_TRUE(namesIn(installDir()).empty());
}

TEST_F(DownloadLatestTest, OneFailingFileOfThreeStillSucceeds) {
    // The raw answer arrives whole but is refused for its content, so the media host is asked and
    // breaks off. The reported last error is therefore a transfer error, starting with Get, and
    // not the validation message.
    github.setFile("velun.env", FakeResponse::text("short"));
    github.setMediaFile("velun.env", FakeResponse::broken("VELUN_LOG_LEVEL="));

    testing::internal::CaptureStdout();
    auto result = DownloadLatest(dir.str(), true);
    const std::string output = testing::internal::GetCapturedStdout();

    // One file that fails does not fail the run as long as another arrives.
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(namesIn(installDir()), (std::set<std::string>{".env", "compose.yaml", ".velun-release.json"}));
    EXPECT_NE(output.find("Failed to download velun.env: all download attempts failed, last error: Get \""),
              std::string::npos)
        << output;
    // The count covers what arrived, 2 of 3, and has to be the last line printed.
    EXPECT_TRUE(output.ends_with("\nSuccessfully downloaded 2 files\n")) << output;
}

TEST_F(DownloadLatestTest, ListingFailuresAreWrapped) {
    // The body "[]" would decode as an empty listing, so this error shows that the status is
    // judged before the body is read as JSON.
    github.setListingResponse(FakeResponse::withStatus(500, "[]"));
    auto status = DownloadLatest(dir.str(), false);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(),
              "failed to fetch ZiruRuvez files: GitHub API returned status: 500 (GitHub did not answer the "
              "request; "
              "try again later)");
    // The directory is created before the listing is requested, so it remains even when that
    // request fails.
    EXPECT_TRUE(std::filesystem::is_directory(installDir()));

    // Here the status is good and the JSON is valid, but it is an object where an array is
    // expected. The same outer text is put before the decoder's message, so both failures read
    // alike to the user.
    github.setListingResponse(FakeResponse::text(R"({"message": "Not Found"})"));
    auto shape = DownloadLatest(dir.str(), false);
    ASSERT_FALSE(shape.has_value());
    EXPECT_TRUE(shape.error().message().starts_with("failed to fetch ZiruRuvez files: cannot decode listing"))
        << shape.error().message();
    EXPECT_TRUE(github.requestsTo(FakeGitHub::Host::raw).empty());
}

TEST_F(DownloadLatestTest, DirectoryThatCannotBeMadeFailsBeforeAnyRequest) {
    writeFile(dir / "occupied", "a file where the working directory should be\n");
    auto result = DownloadLatest((dir / "occupied").string(), false);
    ASSERT_FALSE(result.has_value());
    // The path in the message is the one that blocked the creation, the occupied file, and not the
    // subdirectory that was to go below it. The ending is the system's text for ENOTDIR.
    EXPECT_EQ(result.error().message(), "failed to create ZiruRuvez directory: mkdir " +
                                            (dir / "occupied").string() + ": Not a directory");
    // No host was asked at all, listing included: a run that has nowhere to put its files stops
    // without using the network.
    EXPECT_TRUE(github.requests().empty());
}

TEST_F(DownloadLatestTest, QuietRunPrintsNothing) {
    // velun.env fails on both hosts while the other files arrive, so the run succeeds with a
    // failure inside it. That failure must stay silent too in a quiet run.
    github.setFile("velun.env", FakeResponse::withStatus(404));
    github.setMediaFile("velun.env", FakeResponse::withStatus(404));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(DownloadLatest(dir.str(), false).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace

// What a hostile or broken server may send: a name over and over, names with
// control characters, a file or a listing without end.
TEST_F(DownloadLatestTest, DownloadsARepeatedNameOnceAndShowsNamesEscaped) {
    // The listing has 502 entries: .env 500 times, .ENV once, and a name with control characters.
    // Repeats are recognised without regard to letter case, so .ENV counts as the same file and
    // one raw request serves 501 entries.
    std::vector<ListingEntry> listing(500, ListingEntry{".env"});
    listing.push_back({".ENV"});
    listing.push_back({"\x1b]0;owned\x07README"});
    github.setListing(listing);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(DownloadLatest(dir.str(), true).has_value());
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(github.requestsTo(FakeGitHub::Host::raw).size(), 1u);
    // Each control character is printed as visible text, a backslash, an x and two hex digits.
    // Printed raw, the escape sequence could change the title of the operator's terminal.
    EXPECT_NE(output.find("Skipping file: \\x1b]0;owned\\x07README\n"), std::string::npos) << output;
    EXPECT_EQ(output.find('\x1b'), std::string::npos);
}

TEST_F(DownloadLatestTest, RefusesAFileOrAListingBeyondItsSizeLimit) {
    github.setListing({{"compose.yaml"}});
    // One byte over the limit is the smallest body that must be refused. The media host serves the
    // same size, or the fallback would rescue the file and the run would succeed.
    github.setFile("compose.yaml",
                   FakeResponse::text(std::string(build_settings::kDownloadMaxBytes + 1, '#')));
    github.setMediaFile("compose.yaml",
                        FakeResponse::text(std::string(build_settings::kDownloadMaxBytes + 1, '#')));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(DownloadLatest(dir.str(), true).has_value());
    const std::string output = testing::internal::GetCapturedStdout();
    // The message names the limit and not the size received, which suits a transfer stopped
    // part-way. It is sought in the verbose output because the returned error only says that no
    // required file was downloaded.
    EXPECT_NE(output.find("file too large: more than " + std::to_string(build_settings::kDownloadMaxBytes) +
                          " bytes"),
              std::string::npos)
        << output.substr(0, 2000);
    EXPECT_TRUE(namesIn(installDir()).empty()) << "the partial file is deleted";

    // Spaces between the brackets keep this valid JSON for an empty array, two bytes above the
    // limit. Its size is the only thing that can be wrong with it.
    github.setListingResponse(
        FakeResponse::text("[" + std::string(build_settings::kListingMaxBytes, ' ') + "]"));
    auto listed = DownloadLatest(dir.str(), false);
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().message(), "failed to fetch ZiruRuvez files: listing too large: more than " +
                                            std::to_string(build_settings::kListingMaxBytes) + " bytes");
}

}  // namespace downloader_test
