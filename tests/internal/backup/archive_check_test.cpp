// The reader's checks: a sound archive passes, and every kind of damaged or
// hostile archive is refused, naming why.
#include <gtest/gtest.h>

#include "archive_builder.hpp"
#include "internal/backup/backup.hpp"
#include "internal/backup/sealed_stream.hpp"

namespace backup_tests {
namespace {

using internal::backup::Manifest;
using internal::backup::verifyArchiveBytes;

TEST(ArchiveCheck, SoundArchivePassesWithItsManifest) {
    auto manifest = verifyArchiveBytes(buildArchive(soundShape()));
    ASSERT_TRUE(manifest) << manifest.error().message();
    EXPECT_EQ(manifest->project, "velun");
    ASSERT_EQ(manifest->volumes.size(), 1u);
    EXPECT_EQ(manifest->volumes[0].name, "velun_data");
    EXPECT_EQ(manifest->entries.size(), soundShape().entries.size());
}

// Links that lead through other links pass while they stay in their tree.
TEST(ArchiveCheck, LinksThroughLinksThatStayInsidePass) {
    ArchiveShape shape = soundShape();
    for (BuiltEntry link : std::vector<BuiltEntry>{
             {.name = "volumes/velun_data/latest", .target = "current"},             // to a link to a file
             {.name = "volumes/velun_data/base/up", .target = ".."},                 // to the volume's root
             {.name = "volumes/velun_data/again", .target = "base/up/base/table"}})  // through both
        shape.entries.push_back({.name = link.name, .kind = Kind::Symlink, .target = link.target});
    auto manifest = verifyArchiveBytes(buildArchive(shape));
    EXPECT_TRUE(manifest) << manifest.error().message();
}

struct HostileCase {
    const char* what;
    std::function<std::string()> bytes;
    const char* reason;  // part of the refusal's text
};

ArchiveShape with(std::function<void(ArchiveShape&)> change) {
    ArchiveShape shape = soundShape();
    change(shape);
    return shape;
}

std::string built(std::function<void(ArchiveShape&)> change) { return buildArchive(with(std::move(change))); }

BuiltEntry file(std::string name, std::string content = "x") {
    return {.name = std::move(name), .kind = Kind::File, .content = std::move(content)};
}

const std::vector<HostileCase>& hostileCases() {
    static const std::vector<HostileCase> cases = {
        {"traversal", [] { return built([](auto& s) { s.entries.push_back(file("install/../x")); }); },
         "unsafe name"},
        {"absolute name", [] { return built([](auto& s) { s.entries.push_back(file("/etc/x")); }); },
         "unsafe name"},
        {"symlink out of its volume",
         [] {
             return built([](auto& s) {
                 s.entries.push_back(
                     {.name = "volumes/velun_data/out", .kind = Kind::Symlink, .target = "../../x"});
             });
         },
         "pointing outside"},
        {"absolute symlink",
         [] {
             return built([](auto& s) {
                 s.entries.push_back(
                     {.name = "install/passwd", .kind = Kind::Symlink, .target = "/etc/passwd"});
             });
         },
         "pointing outside"},
        {"links leaving through each other",
         [] {
             return built([](auto& s) {
                 for (const char* tree : {"install", "volumes/velun_data"}) {
                     const std::string at = tree;
                     s.entries.push_back({.name = at + "/a", .kind = Kind::Symlink, .target = "."});
                     s.entries.push_back({.name = at + "/b", .kind = Kind::Symlink, .target = "a/.."});
                     s.entries.push_back({.name = at + "/c", .kind = Kind::Symlink, .target = "b/.."});
                     s.entries.push_back(
                         {.name = at + "/victim", .kind = Kind::Symlink, .target = "c/victimdir"});
                 }
             });
         },
         "pointing outside"},
        {"a later link turning an earlier one outwards",
         [] {
             return built([](auto& s) {
                 s.entries.push_back(
                     {.name = "volumes/velun_data/x", .kind = Kind::Symlink, .target = "d/.."});
                 s.entries.push_back({.name = "volumes/velun_data/d", .kind = Kind::Symlink, .target = "."});
             });
         },
         "pointing outside"},
        {"links in a loop",
         [] {
             return built([](auto& s) {
                 s.entries.push_back({.name = "install/l1", .kind = Kind::Symlink, .target = "l2"});
                 s.entries.push_back({.name = "install/l2", .kind = Kind::Symlink, .target = "l1"});
             });
         },
         "pointing outside"},
        {"hard link into another tree",
         [] {
             return built([](auto& s) {
                 s.entries.push_back(
                     {.name = "volumes/velun_data/h", .kind = Kind::Hardlink, .target = "install/.env"});
             });
         },
         "pointing outside"},
        {"hard link to a later entry",
         [] {
             return built([](auto& s) {
                 s.entries.insert(s.entries.begin() + 6, {.name = "volumes/velun_data/early",
                                                          .kind = Kind::Hardlink,
                                                          .target = "volumes/velun_data/base/table"});
             });
         },
         "pointing outside"},
        {"write through a link",
         [] {
             return built([](auto& s) {
                 s.entries.push_back(
                     {.name = "volumes/velun_data/up", .kind = Kind::Symlink, .target = "base"});
                 s.entries.push_back(file("volumes/velun_data/up/x"));
             });
         },
         "before its folder"},
        {"entry before its folder",
         [] { return built([](auto& s) { s.entries.push_back(file("install/missing/x")); }); },
         "before its folder"},
        {"device node",
         [] {
             return built([](auto& s) {
                 s.entries.push_back({.name = "volumes/velun_data/null", .kind = Kind::CharDevice});
             });
         },
         "device"},
        {"fifo",
         [] {
             return built(
                 [](auto& s) { s.entries.push_back({.name = "volumes/velun_data/p", .kind = Kind::Fifo}); });
         },
         "device"},
        {"size mismatch",
         [] { return built([](auto& s) { s.editManifest = [](Manifest& m) { m.entries[2].size += 1; }; }); },
         "wrong size"},
        {"altered byte",
         [] {
             return built([](auto& s) {
                 s.editManifest = [](Manifest& m) {
                     m.entries[6].sha256 = sha256Hex(std::string(2999, 'x') + "y");
                 };
             });
         },
         "checksum"},
        {"mode differs",
         [] {
             return built([](auto& s) { s.editManifest = [](Manifest& m) { m.entries[3].mode = 0644; }; });
         },
         "differs"},
        {"truncated",
         [] {
             const std::string whole = buildArchive(soundShape());
             return whole.substr(0, whole.size() / 2);
         },
         ""},
        {"missing manifest", [] { return built([](auto& s) { s.withManifest = false; }); }, "no manifest"},
        {"unlisted entry", [] { return built([](auto& s) { s.unlisted.push_back(file("install/extra")); }); },
         "does not list"},
        {"listed entry missing",
         [] {
             return built([](auto& s) {
                 s.editManifest = [](Manifest& m) {
                     m.entries.push_back(
                         {.name = "install/gone", .size = 1, .mode = 0644, .sha256 = sha256Hex("x")});
                 };
             });
         },
         "lacks an entry"},
        {"entry after the manifest",
         [] { return built([](auto& s) { s.trailing.push_back(file("install/late")); }); },
         "after its manifest"},
        {"volume the manifest does not list", [] { return built([](auto& s) { s.volumes.clear(); }); },
         "unlisted volume"},
        {"record differs from the manifest's",
         [] { return built([](auto& s) { s.editManifest = [](Manifest& m) { m.record = "{}"; }; }); },
         "record differs"},
        {"manifest is not JSON", [] { return built([](auto& s) { s.manifestText = "{not json"; }); },
         "manifest is malformed"},
        {"manifest of another program",
         [] { return built([](auto& s) { s.manifestText = R"({"format":"other/1"})"; }); },
         "not a VELUN backup"},
        {"not an archive at all", [] { return std::string("velun backup, honestly"); }, "no backup archive"},
        {"something after the tar's end",
         [] { return built([](auto& s) { s.afterEnd = std::string(512, 'x'); }); }, "after its end"},
        {"zeros past any tar's padding",
         [] { return built([](auto& s) { s.afterEnd = std::string(1 << 20, '\0'); }); }, "after its end"},
        {"no manifest digest", [] { return built([](auto& s) { s.withManifestDigest = false; }); },
         "lost its digest"},
        {"manifest digest twice",
         [] {
             return built([](auto& s) {
                 s.trailing.push_back(file("manifest.sha256", sha256Hex("{}") + "  manifest.json\n"));
             });
         },
         "after its manifest"},
        {"seal cut off",
         [] {
             const std::string whole = buildArchive(soundShape());
             return whole.substr(0, whole.size() - internal::backup::kSealBytes);
         },
         "lost its seal"},
        {"bytes between the frame and the seal",
         [] {
             std::string whole = buildArchive(soundShape());
             whole.insert(whole.size() - internal::backup::kSealBytes, std::string(4, '\0'));
             return whole;
         },
         "bytes after its end"},
        {"an earlier version's archive with bytes after its frame",
         [] { return built([](auto& s) { s.legacy = true; }) + std::string(8, '\0'); },
         "bytes after its end"},
        {"an earlier version's archive with something after the tar's end",
         [] {
             return built([](auto& s) {
                 s.legacy = true;
                 s.trailing.push_back(file("install/late"));
             });
         },
         "after its manifest"},
        {"a later format",
         [] { return built([](auto& s) { s.manifestText = R"({"format":"velun-backup/3"})"; }); },
         "newer VELUN Manager"},
    };
    return cases;
}

TEST(ArchiveCheck, HostileArchivesAreRefused) {
    for (const auto& hostile : hostileCases()) {
        SCOPED_TRACE(hostile.what);
        auto checked = verifyArchiveBytes(hostile.bytes());
        ASSERT_FALSE(checked) << "accepted";
        EXPECT_NE(checked.error().message().find(hostile.reason), std::string::npos)
            << checked.error().message();
    }
}

// Every cut of a sound archive is refused: no prefix passes as complete.
TEST(ArchiveCheck, EveryTruncationIsRefused) {
    const std::string whole = buildArchive(soundShape());
    for (std::size_t length = 0; length < whole.size(); length += 7) {
        EXPECT_FALSE(verifyArchiveBytes(whole.substr(0, length))) << "a cut at " << length << " passed";
    }
}

// One flipped bit anywhere in a sound archive (the frame, zstd's own tables,
// its checksum, the seal) is refused: nothing decodes the same and passes.
TEST(ArchiveCheck, EveryFlippedBitIsRefused) {
    const std::string whole = buildArchive(soundShape());
    ASSERT_TRUE(verifyArchiveBytes(whole));
    std::vector<std::size_t> passed;
    for (std::size_t bit = 0; bit < whole.size() * 8; ++bit) {
        std::string flipped = whole;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        if (verifyArchiveBytes(flipped)) passed.push_back(bit);
    }
    EXPECT_TRUE(passed.empty()) << passed.size() << " of " << whole.size() * 8
                                << " flipped bits passed, the first at bit " << passed.front();
}

// The tar's end may fall anywhere in the pieces the reader takes the frame in
// (1 MiB each): the closing blocks split across two of them still pass, and a
// byte after them is still found.
TEST(ArchiveCheck, TheTarsEndIsFoundAcrossPieces) {
    for (std::size_t size = (1 << 20) - 16 * 1024; size < (1 << 20) - 8 * 1024; size += 512) {
        SCOPED_TRACE(size);
        ArchiveShape shape = soundShape();
        shape.entries.push_back({.name = "install/big", .content = std::string(size, 'b')});
        EXPECT_TRUE(verifyArchiveBytes(buildArchive(shape)));
        shape.afterEnd = "x";
        EXPECT_FALSE(verifyArchiveBytes(buildArchive(shape)));
    }
}

// An archive of an earlier version, with neither digest nor seal, is still read,
// and known for what it is.
TEST(ArchiveCheck, AnEarlierVersionsArchiveIsReadAsUnauthenticated) {
    ArchiveShape shape = soundShape();
    shape.legacy = true;
    auto manifest = verifyArchiveBytes(buildArchive(shape));
    ASSERT_TRUE(manifest) << manifest.error().message();
    EXPECT_EQ(manifest->formatVersion, 1);
    EXPECT_EQ(verifyArchiveBytes(buildArchive(soundShape()))->formatVersion,
              internal::backup::kFormatVersion);
}

TEST(ArchiveCheck, ManifestSurvivesItsOwnJson) {
    Manifest manifest;
    manifest.programVersion = "1.0.0";
    manifest.record = "{\"a\":\"\\u0000\"}";
    manifest.volumes = {{.name = "v", .labels = {{"com.docker.compose.project", "velun"}}}};
    manifest.entries = {{.name = "volumes/v/l",
                         .type = internal::backup::EntryType::Symlink,
                         .mode = 0777,
                         .uid = 999,
                         .gid = 999,
                         .target = "a"}};
    auto parsed = internal::backup::parseManifest(internal::backup::manifestToJson(manifest));
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(*parsed, manifest);
}

}  // namespace
}  // namespace backup_tests
