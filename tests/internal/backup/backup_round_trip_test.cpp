// A backup written from files and a volume served by a fake docker, then read,
// verified and put back: contents, modes and links survive, and what no
// archive can keep is left out and named.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "archive_builder.hpp"
#include "internal/backup/backup.hpp"
#include "support/fake_docker.hpp"
#include "support/temp_dir.hpp"

namespace backup_tests {
namespace {

namespace fs = std::filesystem;
using test_support::modeOf;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::ranges::find(lines, line) != lines.end();
}

class BackupRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        // The installation: a record beside its directory, an environment file only its owner reads.
        writeFile(work_ / ".velun-config.json",
                  R"({"install_dir":")" + (work_ / "ZiruRuvez").string() + R"("})");
        fs::create_directories(work_ / "ZiruRuvez" / "extra");
        writeFile(work_ / "ZiruRuvez" / "compose.yaml", "services: {}\n");
        writeFile(work_ / "ZiruRuvez" / ".env", "SECRET=1\n");
        fs::permissions(work_ / "ZiruRuvez" / ".env", fs::perms::owner_read | fs::perms::owner_write);
        writeFile(work_ / "ZiruRuvez" / "extra" / "run.sh", "#!/bin/sh\n");
        fs::permissions(work_ / "ZiruRuvez" / "extra" / "run.sh",
                        fs::perms::owner_all | fs::perms::group_read);
        fs::create_symlink("extra/run.sh", work_ / "ZiruRuvez" / "run");

        // The volume: a folder, a large file, a link inside, a hard link, and
        // what cannot be kept: a link leaving the volume and a pipe.
        const fs::path tree = volumeTree_.path() / "data";
        fs::create_directories(tree / "base");
        big_ = std::string(3 * 1024 * 1024 + 17, '\0');
        for (std::size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>((i * 7919) >> 5);
        writeFile(tree / "base" / "table", big_);
        fs::permissions(tree / "base", fs::perms::owner_all);
        fs::create_symlink("base/table", tree / "current");
        fs::create_hard_link(tree / "base" / "table", tree / "twin");
        fs::create_symlink("/etc/passwd", tree / "outside");
        ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);
        docker_.addVolume("velun_data", tree);
    }

    internal::backup::BackupRequest request() const {
        return {.recordPath = (work_ / ".velun-config.json").string(),
                .installDir = (work_ / "ZiruRuvez").string(),
                .outputPath = (out_ / "backup.tar.zst").string(),
                .source = {.project = "velun", .swarm = false, .volumes = {}},
                .helperImage = {},
                .imageIds = {"sha256:feedbeef"},
                .programVersion = "1.0.0",
                .live = false,
                .context = {},
                .progress = {}};
    }

    TempDir work_, out_, volumeTree_;
    test_support::FakeDocker docker_;
    std::string big_;
};

// An environment file another program left open to others comes back closed;
// the other files keep their modes.
TEST_F(BackupRoundTrip, EnvironmentFilesComeBackNoMoreOpenThan0600) {
    writeFile(work_ / "ZiruRuvez" / "velun.env", "SETTING=1\n");
    fs::permissions(work_ / "ZiruRuvez" / ".env", static_cast<fs::perms>(0644));
    fs::permissions(work_ / "ZiruRuvez" / "velun.env", static_cast<fs::perms>(0664));
    writeFile(work_ / "ZiruRuvez" / "extra" / ".env", "NOT=the platform's\n");
    fs::permissions(work_ / "ZiruRuvez" / "extra" / ".env", static_cast<fs::perms>(0644));
    fs::permissions(work_ / "ZiruRuvez" / "compose.yaml", static_cast<fs::perms>(0644));
    const auto asked = request();
    ASSERT_TRUE(internal::backup::createBackup(asked));
    auto plan = internal::backup::readArchive(asked.outputPath);
    ASSERT_TRUE(plan) << plan.error().message();
    const fs::path restored = out_ / "ZiruRuvez";
    ASSERT_TRUE(internal::backup::extractInstallation(*plan, restored.string()));
    EXPECT_EQ(modeOf(restored / ".env"), 0600u);
    EXPECT_EQ(modeOf(restored / "velun.env"), 0600u);
    EXPECT_EQ(modeOf(restored / "compose.yaml"), 0644u);
    EXPECT_EQ(modeOf(restored / "extra" / ".env"), 0644u);
}

TEST_F(BackupRoundTrip, FilesAndVolumeComeBackAsTheyWere) {
    std::vector<internal::backup::Progress> progress;
    auto asked = request();
    asked.progress = [&](const internal::backup::Progress& step) { progress.push_back(step); };
    auto summary = internal::backup::createBackup(asked);
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(summary->volumes, std::vector<std::string>{"velun_data"});
    auto skipped = summary->skipped;  // in the order docker's tar lists them
    std::ranges::sort(skipped);
    EXPECT_EQ(skipped, (std::vector<std::string>{"volumes/velun_data/outside", "volumes/velun_data/pipe"}));
    // Only the archive is left in its folder: no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().bytes, summary->contentBytes);
    EXPECT_TRUE(std::ranges::any_of(progress, [](const auto& p) { return p.current == "velun_data"; }));
    // The helper container went again.
    EXPECT_TRUE(contains(docker_.calls(), "rm -f 0123456789abcdef"));

    auto plan = internal::backup::readArchive(asked.outputPath);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->manifest.imageIds, std::vector<std::string>{"sha256:feedbeef"});
    ASSERT_EQ(plan->manifest.volumes.size(), 1u);
    EXPECT_EQ(plan->manifest.volumes[0].labels.at("com.docker.compose.project"), "velun");

    const fs::path restored = out_ / "ZiruRuvez";
    ASSERT_TRUE(internal::backup::extractInstallation(*plan, restored.string()));
    EXPECT_EQ(readFile(restored / ".env"), "SECRET=1\n");
    EXPECT_EQ(modeOf(restored / ".env"), 0600u);
    EXPECT_EQ(modeOf(restored / "extra" / "run.sh"), 0740u);
    EXPECT_EQ(fs::read_symlink(restored / "run"), "extra/run.sh");
    // A directory that exists already is never written into.
    EXPECT_FALSE(internal::backup::extractInstallation(*plan, restored.string()));

    auto put = internal::backup::restoreVolumes(*plan, {.context = {}, .helperImage = "sha256:feedbeef"});
    ASSERT_TRUE(put) << put.error().message();
    const auto calls = docker_.calls();
    const auto made = std::ranges::find(
        calls, "volume create --label com.docker.compose.project=velun --label other=x velun_data");
    ASSERT_NE(made, calls.end());
    EXPECT_LT(std::ranges::find(calls, "volume rm velun_data"), made);
    EXPECT_TRUE(contains(calls, "cp -a - 0123456789abcdef:/"));
    const fs::path unpacked = out_ / "unpacked";
    docker_.unpackRestored("velun_data", unpacked);
    EXPECT_EQ(readFile(unpacked / "velun-volume" / "base" / "table"), big_);
    EXPECT_EQ(readFile(unpacked / "velun-volume" / "twin"), big_);
    EXPECT_EQ(fs::read_symlink(unpacked / "velun-volume" / "current"), "base/table");
    EXPECT_EQ(modeOf(unpacked / "velun-volume" / "base"), 0700u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(unpacked / "velun-volume" / "outside")));
}

// Links judged with every link of their tree in place: those leading out of a
// volume through each other are left out and named; in the installation
// directory they fail the backup.
TEST_F(BackupRoundTrip, LinksLeavingThroughEachOtherAreNotKept) {
    auto chain = [](const fs::path& at) {
        fs::create_symlink(".", at / "a");
        fs::create_symlink("a/..", at / "b");
        fs::create_symlink("b/..", at / "c");
        fs::create_symlink("c/victimdir", at / "victim");
    };
    chain(volumeTree_.path() / "data");
    fs::create_symlink("current", volumeTree_.path() / "data" / "latest");  // a link to a link, inside
    docker_.addVolume("velun_data", volumeTree_.path() / "data");
    auto summary = internal::backup::createBackup(request());
    ASSERT_TRUE(summary) << summary.error().message();
    auto skipped = summary->skipped;
    std::ranges::sort(skipped);
    EXPECT_EQ(skipped, (std::vector<std::string>{"volumes/velun_data/b", "volumes/velun_data/c",
                                                 "volumes/velun_data/outside", "volumes/velun_data/pipe",
                                                 "volumes/velun_data/victim"}));
    auto plan = internal::backup::readArchive(request().outputPath);
    ASSERT_TRUE(plan) << plan.error().message();
    auto listed = [&](const std::string& name) {
        return std::ranges::any_of(plan->manifest.entries, [&](const auto& e) { return e.name == name; });
    };
    EXPECT_TRUE(listed("volumes/velun_data/a"));
    EXPECT_TRUE(listed("volumes/velun_data/latest"));

    chain(work_ / "ZiruRuvez");
    auto refused = internal::backup::createBackup(request());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("links outside the installation directory"), std::string::npos)
        << refused.error().message();
}

TEST_F(BackupRoundTrip, FailedCopyLeavesNoFileAndNoHelper) {
    docker_.failCalls("cp 0123456789abcdef", "Error response from daemon: boom");
    auto summary = internal::backup::createBackup(request());
    ASSERT_FALSE(summary);
    EXPECT_NE(summary.error().message().find("boom"), std::string::npos) << summary.error().message();
    EXPECT_TRUE(fs::is_empty(out_.path()));
    EXPECT_TRUE(contains(docker_.calls(), "rm -f 0123456789abcdef"));
}

TEST_F(BackupRoundTrip, ExistingArchiveStaysWhenABackupFails) {
    writeFile(out_ / "backup.tar.zst", "older snapshot");
    docker_.failCalls("cp 0123456789abcdef", "boom");
    ASSERT_FALSE(internal::backup::createBackup(request()));
    EXPECT_EQ(readFile(out_ / "backup.tar.zst"), "older snapshot");
    EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), 1);
}

// Another archive put in its place after the check is never read: the restore
// keeps reading the file it checked. The same file written over is caught.
TEST_F(BackupRoundTrip, OnlyTheArchiveCheckedIsRestored) {
    ASSERT_TRUE(internal::backup::createBackup(request()));
    auto plan = internal::backup::readArchive(request().outputPath);
    ASSERT_TRUE(plan);
    const std::string checked = readFile(request().outputPath);
    writeFile(work_ / "ZiruRuvez" / ".env", "SECRET=2\n");
    ASSERT_TRUE(internal::backup::createBackup(request()));  // renamed over the checked one
    ASSERT_TRUE(internal::backup::extractInstallation(*plan, (out_ / "swapped").string()));
    EXPECT_EQ(readFile(out_ / "swapped" / ".env"), "SECRET=1\n");

    auto again = internal::backup::readArchive(request().outputPath);
    ASSERT_TRUE(again);
    writeFile(request().outputPath, checked);  // the same file, other content
    auto put = internal::backup::extractInstallation(*again, (out_ / "rewritten").string());
    ASSERT_FALSE(put);
    EXPECT_NE(put.error().message().find("changed since it was verified"), std::string::npos);
}

// An archive that another user may change, or whose folder another user may
// write, is refused before it is read: they could change it between the
// check and the restore.
TEST_F(BackupRoundTrip, AnArchiveAnotherUserCanChangeIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    ASSERT_TRUE(internal::backup::createBackup(request()));
    const fs::path made = request().outputPath;
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path& folder)> place;  // gives the path to restore from
        const char* refusal;
    };
    const uid_t other = 65534;
    const std::vector<Case> cases = {
        {"owned by another user",
         [&](const fs::path& folder) {
             fs::copy_file(made, folder / "a.tar.zst");
             EXPECT_EQ(::chown((folder / "a.tar.zst").c_str(), other, other), 0);
             return folder / "a.tar.zst";
         },
         "unsafe backup archive"},
        {"writable by everyone",
         [&](const fs::path& folder) {
             fs::copy_file(made, folder / "a.tar.zst");
             fs::permissions(folder / "a.tar.zst", fs::perms::all);
             return folder / "a.tar.zst";
         },
         "other users may write to it"},
        {"in a folder of another user",
         [&](const fs::path& folder) {
             fs::create_directory(folder / "theirs");
             fs::copy_file(made, folder / "theirs" / "a.tar.zst");
             EXPECT_EQ(::chown((folder / "theirs").c_str(), other, other), 0);
             return folder / "theirs" / "a.tar.zst";
         },
         "unsafe backup folder"},
        {"in a sticky folder of another user",
         [&](const fs::path& folder) {
             fs::create_directory(folder / "theirs");
             fs::permissions(folder / "theirs", fs::perms::all | fs::perms::sticky_bit);
             fs::copy_file(made, folder / "theirs" / "a.tar.zst");
             EXPECT_EQ(::chown((folder / "theirs").c_str(), other, other), 0);
             return folder / "theirs" / "a.tar.zst";
         },
         "unsafe backup folder"},
        {"reached through a link from a folder of one's own",
         [&](const fs::path& folder) {
             fs::create_directory(folder / "open");
             fs::permissions(folder / "open", fs::perms::all);
             fs::copy_file(made, folder / "open" / "a.tar.zst");
             fs::create_symlink(folder / "open" / "a.tar.zst", folder / "link.tar.zst");
             return folder / "link.tar.zst";
         },
         "unsafe backup folder"},
    };
    for (const auto& hostile : cases) {
        SCOPED_TRACE(hostile.what);
        TempDir folder;
        auto plan = internal::backup::readArchive(hostile.place(folder.path()).string());
        ASSERT_FALSE(plan) << "accepted";
        EXPECT_NE(plan.error().message().find(hostile.refusal), std::string::npos) << plan.error().message();
    }
    // A sticky folder as /tmp is: others may add names, never replace ours.
    TempDir folder;
    fs::permissions(folder.path(), fs::perms::all | fs::perms::sticky_bit);
    fs::copy_file(made, folder.path() / "a.tar.zst");
    auto plan = internal::backup::readArchive((folder.path() / "a.tar.zst").string());
    EXPECT_TRUE(plan) << plan.error().message();
}

TEST_F(BackupRoundTrip, ArchiveEndingBeforeItsManifestSaysIsCaughtWhileRestoring) {
    ASSERT_TRUE(internal::backup::createBackup(request()));
    auto plan = internal::backup::readArchive(request().outputPath);
    ASSERT_TRUE(plan);
    // As if a shorter archive had been swapped in: the verified list goes on past its end.
    plan->manifest.entries.push_back({.name = "install/late",
                                      .type = internal::backup::EntryType::File,
                                      .size = 1,
                                      .mode = 0644,
                                      .uid = 0,
                                      .gid = 0,
                                      .sha256 = std::string(64, '0'),
                                      .target = {}});
    auto put = internal::backup::extractInstallation(*plan, (out_ / "target").string());
    ASSERT_FALSE(put);
    EXPECT_NE(put.error().message().find("changed since it was verified"), std::string::npos);
}

TEST_F(BackupRoundTrip, MissingImageIsReportedBeforeAnyFileIsMade) {
    docker_.failCalls("image inspect", "No such image");
    auto summary = internal::backup::createBackup(request());
    ASSERT_FALSE(summary);
    EXPECT_NE(summary.error().message().find("images"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(out_.path()));
}

// The permission bits of each entry of the tar docker cp was given.
std::map<std::string, unsigned> modesIn(const fs::path& tar) {
    std::map<std::string, unsigned> modes;
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    archive_read_support_format_tar(reader.get());
    EXPECT_EQ(archive_read_open_filename(reader.get(), tar.c_str(), 16384), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK)
        modes[archive_entry_pathname(entry)] = archive_entry_perm(entry);
    return modes;
}

// An archive made elsewhere may carry a root shell in a volume: setuid and
// setgid bits come back only when asked for, a hard link's included (docker
// cp gives its header's mode to the file it links to); a folder's setgid bit
// only passes its group on, and stays.
TEST(RestoredModes, SetIdBitsComeBackOnlyWhenAsked) {
    auto shape = soundShape();
    shape.entries.push_back({.name = "volumes/velun_data/shell", .content = "#!/bin/sh\n", .mode = 04755});
    shape.entries.push_back({.name = "volumes/velun_data/mail", .content = "x", .mode = 02711});
    shape.entries.push_back({.name = "volumes/velun_data/again",
                             .kind = Kind::Hardlink,
                             .target = "volumes/velun_data/base/table",
                             .mode = 06755});
    shape.entries.push_back({.name = "volumes/velun_data/shared", .kind = Kind::Directory, .mode = 02775});
    TempDir dir;
    const std::string file = (dir / "elsewhere.tar.zst").string();
    writeFile(file, buildArchive(shape));
    auto plan = internal::backup::readArchive(file);
    ASSERT_TRUE(plan) << plan.error().message();

    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "dropped");
        test_support::FakeDocker docker;
        std::vector<std::pair<std::string, std::size_t>> dropped;
        auto put = internal::backup::restoreVolumes(
            *plan, {.helperImage = "sha256:feedbeef",
                    .keepSetuid = keep,
                    .onSetuidDropped = [&](const std::string& volume, std::size_t files) {
                        dropped.emplace_back(volume, files);
                    }});
        ASSERT_TRUE(put) << put.error().message();
        const auto modes = modesIn(docker.dir() / "restored-velun_data.tar");
        EXPECT_EQ(modes.at("velun-volume/shell"), keep ? 04755u : 0755u);
        EXPECT_EQ(modes.at("velun-volume/mail"), keep ? 02711u : 0711u);
        EXPECT_EQ(modes.at("velun-volume/again"), keep ? 06755u : 0755u);
        EXPECT_EQ(modes.at("velun-volume/shared/"), 02775u);
        EXPECT_EQ(modes.at("velun-volume/base/table"), 0644u);
        using Dropped = decltype(dropped);
        EXPECT_EQ(dropped, keep ? Dropped() : Dropped({{"velun_data", 3}}));
    }
}

}  // namespace
}  // namespace backup_tests
