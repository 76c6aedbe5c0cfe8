// One deployment file end to end: the media-host alternative, validation of
// each attempt, and the exact verbose lines.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "downloader_fixture.hpp"
#include "internal/downloader/detail.hpp"

namespace downloader_test {
namespace {

using internal::downloader::candidateAddresses;
using internal::downloader::downloadFile;
using test_support::readFile;
using test_support::writeFile;

using DownloadFileTest = DownloaderTest;

TEST_F(DownloadFileTest, AlternativeAddressReplacesEveryRawHostOccurrence) {
    const std::string raw = github.rawHost();
    const std::string media = github.mediaHost();
    // An address that does not mention the raw host yields itself as the single candidate, so no
    // second attempt follows.
    EXPECT_EQ(candidateAddresses("https://example.org/compose.yaml"),
              std::vector<std::string>{"https://example.org/compose.yaml"});
    // The raw host appears twice here, as the host and inside the query. Both are replaced in the
    // second candidate, and the original address stays first because candidates are tried in
    // order.
    EXPECT_EQ(candidateAddresses("http://" + raw + "/a?mirror=" + raw),
              (std::vector<std::string>{"http://" + raw + "/a?mirror=" + raw,
                                        "http://" + media + "/a?mirror=" + media}));
}

TEST_F(DownloadFileTest, FallsBackToTheMediaHost) {
    // A Git LFS pointer arrives as an ordinary successful response, so the transfer itself has
    // nothing to complain about. Only the check of the content can reject it and send the download
    // on to the media host.
    github.setFile("compose.yaml",
                   FakeResponse::text("version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 9\n"));
    const std::string url = github.rawUrl("compose.yaml");
    const std::string alternative = github.mediaUrl("compose.yaml");

    testing::internal::CaptureStdout();
    auto result = downloadFile(url, (dir / "compose.yaml").string(), true);
    const std::string output = testing::internal::GetCapturedStdout();

    ASSERT_TRUE(result.has_value()) << result.error().message();
    const std::string body = FakeGitHub::defaultBody("compose.yaml");
    EXPECT_EQ(readFile(dir / "compose.yaml"), body);
    // The whole output is compared, so wording and order are both fixed: address, reason for the
    // refusal, second address, passed check, success. The passed line shows the bare file name,
    // while the address lines show full URLs.
    EXPECT_EQ(output,
              "Downloading from: " + url + "\n" +
                  "File validation failed: downloaded file is a Git LFS pointer, not the actual file\n" +
                  "Trying alternative URL (2/2): " + alternative + "\n" +
                  "File validation passed: compose.yaml (" + std::to_string(body.size()) + " bytes)\n" +
                  "Download successful from: " + alternative + "\n");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"compose.yaml"});
}

TEST_F(DownloadFileTest, BothAddressesFailingReportsTheLastError) {
    // The two hosts fail in different ways: the raw host by its status, the media host with a
    // successful response whose body merely says 404. The second has to be caught by validation.
    github.setFile("velun.env", FakeResponse::withStatus(404, "404: Not Found"));
    github.setMediaFile("velun.env", FakeResponse::text("404: Not Found"));
    const std::string url = github.rawUrl("velun.env");

    testing::internal::CaptureStdout();
    auto result = downloadFile(url, (dir / "velun.env").string(), true);
    const std::string output = testing::internal::GetCapturedStdout();

    // The returned error holds the reason of the last attempt alone. The raw host's 404 can be
    // read only in the verbose output below.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(),
              "all download attempts failed, last error: file validation failed: file not found on server");
    // A failed transfer is printed as "Download attempt failed" and refused content as "File
    // validation failed", which tells a reader at which stage each address was given up.
    EXPECT_EQ(output, "Downloading from: " + url + "\n" +
                          "Download attempt failed: download failed with status: 404\n" +
                          "Trying alternative URL (2/2): " + github.mediaUrl("velun.env") + "\n" +
                          "File validation failed: file not found on server\n");
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST_F(DownloadFileTest, AddressOffTheRawHostGetsOneAttempt) {
    // The media host is not the raw host, so its address has no alternative.
    github.setMediaFile(".env", FakeResponse::text("tiny"));
    const std::string url = github.mediaUrl(".env");

    testing::internal::CaptureStdout();
    auto result = downloadFile(url, (dir / ".env").string(), true);
    const std::string output = testing::internal::GetCapturedStdout();

    ASSERT_FALSE(result.has_value());
    // The body "tiny" has 4 bytes, the number in the message. With one candidate the text still
    // speaks of all attempts, and no "Trying alternative" line is printed.
    EXPECT_EQ(result.error().message(),
              "all download attempts failed, last error: file validation failed: file too small (4 bytes), "
              "likely empty or invalid");
    EXPECT_EQ(output, "Downloading from: " + url + "\n" +
                          "File validation failed: file too small (4 bytes), likely empty or invalid\n");
    // Requests to every host are counted here, so a silent retry elsewhere would show.
    EXPECT_EQ(github.requests().size(), 1u);
}

TEST_F(DownloadFileTest, FailedValidationKeepsAnEarlierGoodFile) {
    writeFile(dir / ".env", "KEY=earlier\n");
    // The raw host serves an HTML page with a good status and the media host breaks off, so one
    // attempt fails in validation and the other in transfer. The earlier file survives only if
    // content is checked before it replaces the destination.
    github.setFile(".env", FakeResponse::text("<!DOCTYPE html><title>Rate limited</title>"));
    github.setMediaFile(".env", FakeResponse::broken("KEY="));
    auto result = downloadFile(github.rawUrl(".env"), (dir / ".env").string(), false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(readFile(dir / ".env"), "KEY=earlier\n");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{".env"});
}

// A download killed part-way leaves its partial file beside the destination;
// the next download of that file clears it once no transfer can still be writing it.
TEST_F(DownloadFileTest, APartialFileLeftByAKilledDownloadGoesWithTheNextDownload) {
    // Partial files are hidden names built from the destination's own name plus ".part-" and two
    // numbers. These two differ in the last digit alone, so their age is what must decide which
    // one goes.
    const std::string oldPartial = ".compose.yaml.part-12-345", recentPartial = ".compose.yaml.part-12-346";
    for (const auto& name : {oldPartial, recentPartial}) writeFile(dir / name, "half a fi");
    // The two entries are the access time and the modification time, both set 3600 seconds back.
    // The other partial file keeps the time of its creation a moment ago.
    const timespec anHourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / oldPartial).c_str(), anHourAgo, 0), 0);

    ASSERT_TRUE(
        downloadFile(github.rawUrl("compose.yaml"), (dir / "compose.yaml").string(), false).has_value());
    // The recent partial file stays because another process might still be writing it, and
    // removing it would break that transfer. The one an hour old is cleared.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"compose.yaml", recentPartial}));
}

// Installing over an installation: the operator closed .env to others (and, as
// root, may have given it to the platform's user); the new file stays so.
TEST_F(DownloadFileTest, GoodDownloadReplacesAnEarlierFileKeepingItsModeAndOwner) {
    writeFile(dir / ".env", "KEY=earlier\n");
    ASSERT_EQ(::chmod((dir / ".env").c_str(), 0600), 0);
    // Giving a file to another user needs root, so the ownership half runs only then. Under an
    // ordinary account the test still checks the content and the mode.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        // User and group get different numbers, so swapping the two when the ownership is carried
        // over would be noticed.
        ASSERT_EQ(::chown((dir / ".env").c_str(), 4242, 4343), 0);
    }
    ASSERT_TRUE(downloadFile(github.rawUrl(".env"), (dir / ".env").string(), false).has_value());
    EXPECT_EQ(readFile(dir / ".env"), FakeGitHub::defaultBody(".env"));
    struct stat status {};
    ASSERT_EQ(::stat((dir / ".env").c_str(), &status), 0);
    // `st_mode` also holds the file type; the mask leaves the permission bits and the set-id and
    // sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    if (asRoot) {
        EXPECT_EQ(std::pair(status.st_uid, status.st_gid), std::pair(4242u, 4343u));
    }
}

// An environment file left open by an older install is closed by the next
// download; other files keep the mode they had.
TEST_F(DownloadFileTest, AReplacedEnvironmentFileIsNeverMoreOpenThan0600) {
    struct Row {
        const char* name;
        mode_t before;
        mode_t after;
    };
    // For environment files the expected mode is the old one with all but 0600 masked away: 0644
    // and 0666 both become 0600, while 0400 stays 0400, so a stricter mode is not loosened.
    // compose.yaml keeps its 0644 because the limit is not meant for it.
    for (const Row row : {Row{".env", 0644, 0600}, Row{"velun.env", 0666, 0600}, Row{".env", 0400, 0400},
                          Row{"compose.yaml", 0644, 0644}}) {
        writeFile(dir / row.name, "earlier\n");
        ASSERT_EQ(::chmod((dir / row.name).c_str(), row.before), 0);
        ASSERT_TRUE(downloadFile(github.rawUrl(row.name), (dir / row.name).string(), false).has_value());
        EXPECT_EQ(test_support::modeOf(dir / row.name), row.after)
            << row.name << " " << std::oct << row.before;
    }
}

TEST_F(DownloadFileTest, QuietPrintsNothing) {
    // The 403 comes from the raw host only, so the download succeeds through the media host. That
    // path prints the most in a verbose run, which makes it the useful one to check for silence.
    github.setFile(".env", FakeResponse::withStatus(403));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(downloadFile(github.rawUrl(".env"), (dir / ".env").string(), false).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace downloader_test
