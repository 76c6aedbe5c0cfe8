// One HTTP transfer into a file: status handling, redirects, protocols, the
// header sent, and what a failed or broken transfer leaves behind.
#include <cstdlib>

#include "downloader_fixture.hpp"
#include "internal/downloader/detail.hpp"

namespace downloader_test {
namespace {

using internal::downloader::attemptDownload;
using test_support::readFile;
using test_support::writeFile;

using AttemptDownloadTest = DownloaderTest;

// The name set is compared whole, and `namesIn` lists temporary files too, so the check holds only
// if the transfer has renamed or removed its own temporary file before it returns.
TEST_F(AttemptDownloadTest, SavesTheBodyAndLeavesNoTemporaryFile) {
    const std::string destination = (dir / "compose.yaml").string();
    ASSERT_TRUE(attemptDownload(github.rawUrl("compose.yaml"), destination).has_value());
    EXPECT_EQ(readFile(destination), FakeGitHub::defaultBody("compose.yaml"));
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"compose.yaml"});
}

TEST_F(AttemptDownloadTest, SendsOnlyTheProgramsUserAgent) {
    ASSERT_TRUE(attemptDownload(github.rawUrl(".env"), (dir / ".env").string()).has_value());
    auto requests = github.requestsTo(FakeGitHub::Host::raw);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].userAgent, "VELUN-CLI/1.0");
    // The user agent matched above already accounts for the one header counted here, so a default
    // header that a client library adds by itself, if counted, would fail the test.
    EXPECT_EQ(requests[0].headerCount, 1);
}

// Two failures are run in one directory: a 404 with no earlier file and a 500 over an existing
// one. The 500 message carries a hint to try again later, while the 404 message ends at the
// number.
TEST_F(AttemptDownloadTest, ErrorStatusCreatesNothingAndKeepsAnEarlierFile) {
    github.setFile("gone.env", FakeResponse::withStatus(404, "404: Not Found"));
    writeFile(dir / "kept.env", "OLD=1\n");
    auto missing = attemptDownload(github.rawUrl("gone.env"), (dir / "gone.env").string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "download failed with status: 404");

    github.setFile("kept.env", FakeResponse::withStatus(500, "<html>oops</html>"));
    auto broken = attemptDownload(github.rawUrl("kept.env"), (dir / "kept.env").string());
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message(),
              "download failed with status: 500 (GitHub did not answer the request; try again later)");
    EXPECT_EQ(readFile(dir / "kept.env"), "OLD=1\n");
    // One set comparison covers both calls: no gone.env was created, and neither call left a
    // temporary file next to kept.env.
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"kept.env"});
}

TEST_F(AttemptDownloadTest, BrokenTransferLeavesNothingBehind) {
    // The server sends the start of a body and then breaks off, so some bytes may already be on
    // disk when the error arrives. They must not reach the destination, where a half-written .env
    // would pass for a finished one.
    github.setFile(".env", FakeResponse::broken("KEY=half of the"));
    writeFile(dir / ".env", "KEY=old\n");
    auto result = attemptDownload(github.rawUrl(".env"), (dir / ".env").string());
    ASSERT_FALSE(result.has_value());
    // What follows the address is the HTTP client's own wording, which can differ between client
    // versions, so the test fixes just the prefix.
    EXPECT_TRUE(result.error().message().starts_with("Get \"" + github.rawUrl(".env") + "\": "))
        << result.error().message();
    EXPECT_EQ(readFile(dir / ".env"), "KEY=old\n");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{".env"});
}

TEST_F(AttemptDownloadTest, EmptyBodyStillMakesAFile) {
    // A file opened only when the first bytes arrive would not exist after this transfer. Judging
    // the content is not this function's job: the refusal of a body that is too small shows up in
    // the tests of `downloadFile`.
    github.setFile("empty", FakeResponse::text(""));
    ASSERT_TRUE(attemptDownload(github.rawUrl("empty"), (dir / "empty").string()).has_value());
    EXPECT_EQ(readFile(dir / "empty"), "");
}

TEST_F(AttemptDownloadTest, FollowsUpToTenRedirects) {
    // hop0 -> hop1 -> ... -> hopN -> compose.yaml: N+1 redirects.
    auto chain = [&](int redirects) {
        // With 10 redirects this registers hop0 to hop9, and hop9 points at compose.yaml: ten
        // redirects, eleven requests. With 11, hop9 is registered again to point at hop10, and the
        // chain becomes one redirect too long.
        for (int hop = 0; hop < redirects; ++hop) {
            const std::string next = hop + 1 < redirects ? "hop" + std::to_string(hop + 1) : "compose.yaml";
            github.setFile("hop" + std::to_string(hop), FakeResponse::redirect(github.rawUrl(next)));
        }
        return attemptDownload(github.rawUrl("hop0"), (dir / "compose.yaml").string());
    };
    ASSERT_TRUE(chain(10).has_value());
    EXPECT_EQ(readFile(dir / "compose.yaml"), FakeGitHub::defaultBody("compose.yaml"));
    // The user agent has to be sent again on each hop, not just on the first request.
    for (const auto& request : github.requests())
        EXPECT_EQ(request.userAgent, "VELUN-CLI/1.0") << request.path;

    // The first chain saved this file. Without removing it, the empty-directory check at the end
    // could not tell what the second chain left behind.
    std::filesystem::remove(dir / "compose.yaml");
    auto tooMany = chain(11);
    ASSERT_FALSE(tooMany.has_value());
    EXPECT_NE(tooMany.error().message().find("redirects"), std::string::npos) << tooMany.error().message();
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST_F(AttemptDownloadTest, ReachesOnlyHttpAndHttps) {
    writeFile(dir / "secret", "not for the network\n");
    const std::string fileAddress = "file://" + (dir / "secret").string();
    github.setFile("to-file", FakeResponse::redirect(fileAddress));

    // The file address is tried directly and as the target of a redirect, because a client can
    // restrict the first address and later ones separately. Limiting only the first would still
    // let a server point the download at a local file.
    for (const std::string& address : {fileAddress, github.rawUrl("to-file")}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(attemptDownload(address, (dir / "copy").string()).has_value());
        EXPECT_FALSE(std::filesystem::exists(dir / "copy"));
    }
}

TEST_F(AttemptDownloadTest, UnreachableServerGivesTheClientsReason) {
    // Port 1 on the loopback address normally has no listener, so the connection is refused at
    // once and the test needs no outside network.
    const std::string address = "http://127.0.0.1:1/compose.yaml";
    auto result = attemptDownload(address, (dir / "compose.yaml").string());
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message().starts_with("Get \"" + address + "\": "))
        << result.error().message();
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST_F(AttemptDownloadTest, HonoursTheProxyVariables) {
    const char* previous = std::getenv("http_proxy");
    // The text is copied because a later `setenv` may invalidate the pointer that `getenv`
    // returned. After this, `previous` serves only to tell a variable that was unset from one that
    // was set but empty.
    const std::string saved = previous ? previous : "";
    ::setenv("http_proxy", ("http://" + github.rawHost()).c_str(), 1);
    // Names under .invalid are reserved and do not resolve, so this download can succeed only if
    // the request goes to the proxy.
    const std::string address =
        "http://velun-files.invalid" + std::string(FakeGitHub::kFilesPath) + "velun.env";
    auto result = attemptDownload(address, (dir / "velun.env").string());
    // The variable is put back before the first assertion, since a failing ASSERT leaves the
    // function at once and would keep the proxy set for later tests in the same process.
    if (previous)
        ::setenv("http_proxy", saved.c_str(), 1);
    else
        ::unsetenv("http_proxy");

    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(readFile(dir / "velun.env"), FakeGitHub::defaultBody("velun.env"));
    auto requests = github.requestsTo(FakeGitHub::Host::raw);
    ASSERT_EQ(requests.size(), 1u);
    // A client talking to a proxy puts the full address in the request line, so the recorded path
    // is the whole URL and not just its path part.
    EXPECT_EQ(requests[0].path, address);
}

}  // namespace
}  // namespace downloader_test
