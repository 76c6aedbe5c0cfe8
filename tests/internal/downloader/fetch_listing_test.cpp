// The contents API request and the decoding of its answer.
#include "downloader_fixture.hpp"
#include "internal/downloader/detail.hpp"

namespace downloader_test {
namespace {

using internal::downloader::fetchZiruRuvezFiles;
using internal::downloader::githubFile;

using FetchListingTest = DownloaderTest;

TEST_F(FetchListingTest, ReadsTheFourFieldsOfEveryEntry) {
    auto files = fetchZiruRuvezFiles();
    ASSERT_TRUE(files.has_value()) << files.error().message();
    // All five entries come back, the README and the directory among them. Choosing the wanted
    // files is left to `DownloadLatest`, which needs the others for its skip lines.
    ASSERT_EQ(files->size(), 5u);
    // Entries keep the order of the listing, so they can be addressed by position here.
    const githubFile& compose = (*files)[2];
    EXPECT_EQ(compose.Name, "compose.yaml");
    EXPECT_EQ(compose.Type, "file");
    EXPECT_EQ(compose.Path, "Docker-Deployment/ZiruRuvez/compose.yaml");
    EXPECT_EQ(compose.DownloadURL, github.rawUrl("compose.yaml"));
    const githubFile& folder = (*files)[3];
    EXPECT_EQ(folder.Name, "config");
    EXPECT_EQ(folder.Type, "dir");
    EXPECT_EQ(folder.DownloadURL, "");  // null in the listing

    auto requests = github.requestsTo(FakeGitHub::Host::api);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, FakeGitHub::kListingPath);
    EXPECT_EQ(requests[0].userAgent, "VELUN-CLI/1.0");
    EXPECT_EQ(requests[0].headerCount, 1);
}

TEST_F(FetchListingTest, MissingAndNullKeysLeaveFieldsEmpty) {
    // A key that is null counts as missing, and an element that is null counts as an object
    // without keys. All three elements are kept, so positions still match the listing; with an
    // empty type and name they fail the later choice of files.
    github.setListingResponse(FakeResponse::text(R"([{"name": ".env", "type": null}, {}, null])"));
    auto files = fetchZiruRuvezFiles();
    ASSERT_TRUE(files.has_value()) << files.error().message();
    ASSERT_EQ(files->size(), 3u);
    EXPECT_EQ((*files)[0].Name, ".env");
    EXPECT_EQ((*files)[0].Type, "");
    EXPECT_EQ((*files)[1].Name, "");
}

TEST_F(FetchListingTest, NullListingIsAnEmptyList) {
    // A bare null, with white space around it, decodes to no entries. An object in the same place
    // is an error, as the table of bad listings shows.
    github.setListingResponse(FakeResponse::text(" null\n"));
    auto files = fetchZiruRuvezFiles();
    ASSERT_TRUE(files.has_value()) << files.error().message();
    EXPECT_TRUE(files->empty());
}

TEST_F(FetchListingTest, FollowsARedirectedListing) {
    // GitHub answers for a renamed repository with a redirect to its new address.
    github.setFile("moved.json", FakeResponse::text(R"([{"name": "velun.env", "type": "file"}])"));
    // A 301 from the listing address leads to a file on the raw host, so the redirect also crosses
    // from one host to another. The entries must come from the second answer.
    github.setListingResponse(FakeResponse{301, {}, github.rawUrl("moved.json"), false});
    auto files = fetchZiruRuvezFiles();
    ASSERT_TRUE(files.has_value()) << files.error().message();
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ((*files)[0].Name, "velun.env");
}

// One row of the table below: what the server answers and how the error must begin. Only the
// beginning is kept because some messages end in the wording of the JSON parser or the HTTP
// client.
struct BadListing {
    const char* label;
    FakeResponse response;
    std::string expectedStart;
    // Keeps the case label, not a byte dump, in test listings.
    friend void PrintTo(const BadListing& c, std::ostream* out) { *out << c.label; }
};

// Joins the shared fixture with a parameter, so each row runs as its own test with a fresh fake
// server and directory.
class BadListingTest : public DownloaderTest, public testing::WithParamInterface<BadListing> {};

TEST_P(BadListingTest, Fails) {
    github.setListingResponse(GetParam().response);
    auto files = fetchZiruRuvezFiles();
    // One bad part refuses the whole listing: no row returns the entries that could be read before
    // the fault.
    ASSERT_FALSE(files.has_value());
    EXPECT_TRUE(files.error().message().starts_with(GetParam().expectedStart)) << files.error().message();
}

// Entry numbers in the messages count from zero: in the elementNotObject row, .env is entry 0 and
// the 7 is entry 1. The brokenOff row expects the transfer error and not a parse error, so a
// cut-off body must not reach the parser. Labels become part of the test names, which GoogleTest
// limits to letters, digits and underscores and requires to be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadListingTest,
    testing::Values(
        BadListing{"serverError", FakeResponse::withStatus(500, "[]"),
                   "GitHub API returned status: 500 (GitHub did not answer the request; try again later)"},
        BadListing{"rateLimited", FakeResponse::withStatus(403, R"({"message":"API rate limit exceeded"})"),
                   "GitHub API returned status: 403"},
        BadListing{"object", FakeResponse::text(R"({"message":"Not Found"})"),
                   "cannot decode listing: expected a JSON array, got object"},
        BadListing{"notJson", FakeResponse::text("<html>maintenance</html>"), "[json.exception.parse_error"},
        BadListing{"elementNotObject", FakeResponse::text(R"([{"name":".env"}, 7])"),
                   "cannot decode listing entry 1: expected a JSON object, got number"},
        BadListing{"nameNotText", FakeResponse::text(R"([{"name": 5}])"),
                   "cannot decode listing entry 0: \"name\" is number, not a string"},
        BadListing{"brokenOff", FakeResponse::broken(R"([{"name":)"), "Get \""}),
    [](const testing::TestParamInfo<BadListing>& param) { return param.param.label; });

}  // namespace
}  // namespace downloader_test
