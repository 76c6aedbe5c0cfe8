// The release manifest: what the download notes, how a later listing is
// compared with it, and what the reader refuses.
#include "internal/downloader/release_manifest.hpp"

#include <sys/stat.h>

#include "downloader_fixture.hpp"
#include "internal/downloader/downloader.hpp"
#include "internal/http/sha256.hpp"

namespace downloader_test {
namespace {

namespace dl = internal::downloader;
using dl::ManifestChange;
using dl::ManifestEntry;
using Kind = ManifestChange::Kind;
using test_support::ListingEntry;
using test_support::writeFile;

// Both ids have the length of a SHA-1 in hex, 40 digits, and consist of valid lower-case hex
// digits.
const std::string kShaA(40, 'a');
const std::string kShaB(40, 'b');

TEST(CompareManifests, Table) {
    struct Case {
        const char* name;
        dl::ReleaseManifest installed;
        dl::ReleaseManifest live;
        std::vector<ManifestChange> expected;
    };
    // Names are matched without regard to case, and the id decides whether a file changed: the
    // "changed" row has size 10 on both sides. An empty live id cannot prove that the files are
    // equal, so it is reported as a change. In the mixed row the unchanged compose.yaml yields no
    // entry.
    const Case cases[] = {
        {"same", {{"compose.yaml", 10, kShaA}}, {{"compose.yaml", 10, kShaA}}, {}},
        {"same name in another letter case",
         {{"compose.yaml", 10, kShaA}},
         {{"Compose.YAML", 10, kShaA}},
         {}},
        {"changed",
         {{"compose.yaml", 10, kShaA}},
         {{"compose.yaml", 10, kShaB}},
         {{Kind::Changed, "compose.yaml"}}},
        {"live entry without an id counts as changed",
         {{"compose.yaml", 10, kShaA}},
         {{"compose.yaml", 10, ""}},
         {{Kind::Changed, "compose.yaml"}}},
        {"added and removed, sorted by name",
         {{"compose.yaml", 1, kShaA}, {"velun.env", 1, kShaA}},
         {{"compose.yaml", 1, kShaA}, {".env", 1, kShaB}},
         {{Kind::Added, ".env"}, {Kind::Removed, "velun.env"}}},
        {"nothing installed", {}, {{"compose.yaml", 1, kShaA}}, {{Kind::Added, "compose.yaml"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Vectors compare element by element, so the order of the changes is checked along with
        // their kinds and names.
        EXPECT_EQ(dl::compareManifests(c.installed, c.live), c.expected);
    }
}

TEST(DecodeManifest, RefusesHostileText) {
    const std::string sha(40, 'c');
    // Wraps the entries in a correct outer object, so that a refusal must be due to the entries
    // themselves.
    auto file = [&](const std::string& entry) { return R"({"files":[)" + entry + "]}"; };
    // The first three texts and the last are wrong as a whole; the others each spoil an entry.
    // Refused are names with a path or outside the wanted files, sizes that are negative or text,
    // and ids that are missing, not hex or in upper case. One row repeats a name in another letter
    // case, which would leave two entries for one file.
    const std::string refused[] = {
        "",
        "[]",
        R"({"files":{}})",
        file(R"({"name":"../compose.yaml","size":1,"sha":")" + sha + R"("})"),
        file(R"({"name":"compose.yaml/","size":1,"sha":")" + sha + R"("})"),
        file(R"({"name":"notes.txt","size":1,"sha":")" + sha + R"("})"),
        file(R"({"name":"compose.yaml","size":-5,"sha":")" + sha + R"("})"),
        file(R"({"name":"compose.yaml","size":"1","sha":")" + sha + R"("})"),
        file(R"({"name":"compose.yaml","size":1,"sha":"--force"})"),
        file(R"({"name":"compose.yaml","size":1,"sha":")" + std::string(40, 'C') + R"("})"),
        file(R"({"name":"compose.yaml","size":1})"),
        file(R"({"name":"compose.yaml","size":1,"sha":""},{"name":"COMPOSE.yaml","size":1,"sha":""})"),
        R"({"files":[]} trailing)",
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        auto decoded = dl::decodeManifest(text);
        ASSERT_FALSE(decoded);
        // Every refusal gives the same message, so the cause is not reported and nothing from the
        // text is repeated to the user.
        EXPECT_EQ(decoded.error().message(), "not a release manifest");
    }
    std::string many;
    for (int i = 0; i < 65; ++i)
        many += std::string(i ? "," : "") + R"({"name":"compose.yaml","size":1,"sha":""})";
    EXPECT_FALSE(dl::decodeManifest(file(many)));
}

class ManifestFileTest : public DownloaderTest {};

TEST_F(ManifestFileTest, TheDownloadNotesWhatItFetchedAndItReadsBack) {
    // velun.env has to fail on both hosts, or the media host would supply it and the manifest
    // would list three files.
    github.setFile("velun.env", FakeResponse::withStatus(500));
    github.setMediaFile("velun.env", FakeResponse::withStatus(500));
    auto downloaded = dl::DownloadLatest(dir.str(), false);
    ASSERT_TRUE(downloaded) << downloaded.error().message();
    auto manifest = dl::LoadManifest(*downloaded);
    ASSERT_TRUE(manifest) << manifest.error().message();
    // The result has two layers: the outer one tells whether reading worked, the inner one whether
    // there is a manifest at all.
    ASSERT_TRUE(*manifest);
    // Only what arrived: the failed velun.env is not among them.
    ASSERT_EQ((*manifest)->size(), 2u);
    for (const ManifestEntry& entry : **manifest) {
        EXPECT_NE(entry.Name, "velun.env");
        EXPECT_EQ(entry.Size, static_cast<long long>(FakeGitHub::defaultBody(entry.Name).size()));
        // The listing's blob id is git's id of the content that arrived.
        auto onDisk = internal::http::gitBlobShaOfFile(*downloaded + "/" + entry.Name);
        ASSERT_TRUE(onDisk);
        // Git hashes a short header with the word blob and the length before the content, so a
        // plain SHA-1 of the file would not match. Equal ids here are what allow a listing to be
        // compared with files on disk.
        EXPECT_EQ(entry.Sha, *onDisk) << entry.Name;
    }
}

TEST_F(ManifestFileTest, MissingReadsAsNoneAndALinkIsRefused) {
    auto none = dl::LoadManifest(dir.str());
    ASSERT_TRUE(none);
    // A directory without a manifest is no error: the read succeeds and the inner value is empty,
    // which lets the update check fall back to the files themselves.
    EXPECT_FALSE(*none);
    writeFile(dir.path() / "elsewhere.json", R"({"files":[]})");
    // The link stands at the manifest's own name and points to a file with a well-formed, empty
    // list. The expected error speaks of a failed read, so the link is refused before its content
    // is judged.
    std::filesystem::create_symlink(dir.path() / "elsewhere.json", dir.path() / dl::kManifestFileName);
    auto linked = dl::LoadManifest(dir.str());
    ASSERT_FALSE(linked);
    EXPECT_TRUE(linked.error().message().starts_with("failed to read release manifest: "))
        << linked.error().message();
}

TEST_F(ManifestFileTest, CheckForUpdateComparesTheLiveListing) {
    auto downloaded = dl::DownloadLatest(dir.str(), false);
    ASSERT_TRUE(downloaded);
    // The server still offers what was just downloaded, so the manifest and the live listing must
    // agree. A difference here would report an update after each install.
    auto same = dl::CheckForUpdate(*downloaded);
    ASSERT_TRUE(same) << same.error().message();
    EXPECT_TRUE(same->empty());

    // Against the three installed files, this listing drops velun.env, adds docker-compose.yml and
    // keeps .env as it was. With the new body set below, compose.yaml gets another id, so each
    // kind of change occurs once and .env is not reported.
    github.setListing({{"compose.yaml"}, {".env"}, {"docker-compose.yml"}});
    github.setFile("compose.yaml", FakeResponse::text("services:\n  web: {image: busybox}\n"));
    auto moved = dl::CheckForUpdate(*downloaded);
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(*moved, (std::vector<ManifestChange>{{Kind::Changed, "compose.yaml"},
                                                   {Kind::Added, "docker-compose.yml"},
                                                   {Kind::Removed, "velun.env"}}));

    // A check that could not reach the listing must return an error. An empty list of changes
    // would tell the operator that the installation is up to date.
    github.setListingResponse(FakeResponse::withStatus(503));
    auto failed = dl::CheckForUpdate(*downloaded);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "failed to fetch ZiruRuvez files: GitHub API returned status: 503 (GitHub did not answer the "
              "request; "
              "try again later)");
}

TEST_F(ManifestFileTest, WithoutAManifestTheFilesOnDiskAreComparedLeavingOutTheEnvironment) {
    std::filesystem::create_directories(dir.path() / "ZiruRuvez");
    writeFile(dir.path() / "ZiruRuvez" / "compose.yaml", FakeGitHub::defaultBody("compose.yaml"));
    // The operator is expected to edit .env, so its different content must not be reported. The
    // live velun.env is missing on disk and is not reported as added either: environment files are
    // left out on both sides.
    writeFile(dir.path() / "ZiruRuvez" / ".env", "OPERATOR=edited\n");
    auto same = dl::CheckForUpdate((dir.path() / "ZiruRuvez").string());
    ASSERT_TRUE(same) << same.error().message();
    EXPECT_TRUE(same->empty());
    // With no manifest to tell what was installed, an edit made on this machine looks the same as
    // a new release, so it is reported as a change.
    writeFile(dir.path() / "ZiruRuvez" / "compose.yaml", "services: {}\n# edited\n");
    auto changed = dl::CheckForUpdate((dir.path() / "ZiruRuvez").string());
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, (std::vector<ManifestChange>{{Kind::Changed, "compose.yaml"}}));
}

}  // namespace
}  // namespace downloader_test
