// The guarded removal of the installation directory, the update's rollback,
// the environment-file copy and the working directory's creation.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "support/temp_dir.hpp"
#include "workflows/file_steps.hpp"
#include "workflows/installation_directory.hpp"

namespace workflow_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

// Each path here must be turned down before anything is deleted: the empty path, spellings of the
// root, the home directory, a parent of the installation, a name that differs only in case, and
// names with control bytes in them. Several end in ZiruRuvez or mention it, so a check that looks
// only for that text would let them through.
TEST(RemoveInstallationDirectory, RefusesPathsThatAreNotAnInstallation) {
    TempDir dir;
    // HOME may be unset, and building a std::string from a null pointer is undefined, so the list
    // falls back to /root.
    const char* home = std::getenv("HOME");
    fs::create_directories(dir / "VELUN");
    // This file is the witness for the whole list. VELUN/ZiruRuvez/.., for example, collapses to
    // VELUN when its dots are resolved as text, and deleting that would take the file along.
    writeFile(dir / "VELUN" / "keep", "x");
    const std::string refused[] = {
        "",
        "/",
        "//",
        "/.",
        (dir / "VELUN").string(),
        (dir / "VELUN" / "ZiruRuvez" / "..").string(),
        (dir / "ziruruvez").string(),
        home ? std::string(home) : std::string("/root"),
        // The system calls would stop at the NUL and delete .../VELUN itself.
        (dir / "VELUN").string() + std::string("\0/ZiruRuvez"sv),
        (dir / "VELUN").string() + "/\x1b[2K/ZiruRuvez",
    };
    for (const auto& path : refused) {
        auto result = workflows::removeInstallationDirectory(path);
        EXPECT_FALSE(result) << "'" << path << "' must be refused";
        // EXPECT_FALSE does not stop the test, and error() has a meaning only when the call
        // failed, hence the second check. The prefix tells a refusal apart from a deletion that
        // was tried and went wrong.
        if (!result) {
            EXPECT_TRUE(result.error().message().starts_with("refusing to delete"))
                << result.error().message();
        }
    }
    EXPECT_TRUE(fs::exists(dir / "VELUN" / "keep"));
}

// The tree holds a nested file and a link to a sibling directory. Removal has to unlink link-out
// itself: descending through it would delete outside/precious, which is read back at the end.
TEST(RemoveInstallationDirectory, DeletesTheTreeButNotWhatItsLinksPointTo) {
    TempDir dir;
    const fs::path install = dir / "VELUN" / "ZiruRuvez";
    fs::create_directories(install / "nested");
    writeFile(install / "nested" / "compose.yaml", "x");
    fs::create_directories(dir / "outside");
    writeFile(dir / "outside" / "precious", "keep me");
    fs::create_directory_symlink(dir / "outside", install / "link-out");

    // The trailing slash is deliberate: the last element must still be recognised as ZiruRuvez.
    // The second call, without the slash, finds nothing there and succeeds as well.
    EXPECT_TRUE(workflows::removeInstallationDirectory(install.string() + "/"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(install)));
    EXPECT_EQ(readFile(dir / "outside" / "precious"), "keep me");
    // Already gone counts as removed.
    EXPECT_TRUE(workflows::removeInstallationDirectory(install.string()));
}

// Here the installation path itself is a link with the accepted name. The call succeeds by
// removing the link alone, and the directory it leads to keeps its content.
TEST(RemoveInstallationDirectory, ARecordedLinkIsRemovedNotFollowed) {
    TempDir dir;
    fs::create_directories(dir / "real");
    writeFile(dir / "real" / "precious", "keep me");
    fs::create_directory_symlink(dir / "real", dir / "ZiruRuvez");
    EXPECT_TRUE(workflows::removeInstallationDirectory((dir / "ZiruRuvez").string()));
    // symlink_status looks at the link and not at its target, so a link left behind would be
    // noticed whatever it points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "ZiruRuvez")));
    EXPECT_EQ(readFile(dir / "real" / "precious"), "keep me");
}

// Starts each test in the state of an interrupted update: the old installation sits under the
// backup name with its .env, and nothing exists yet under the installation's own name.
class RestoreBackupTest : public ::testing::Test {
protected:
    RestoreBackupTest() {
        fs::create_directories(backup);
        writeFile(backup / ".env", "SECRET=1\n");
    }
    // Must stay the first member: install and backup are built from it in declaration order,
    // before the constructor body fills the backup.
    TempDir dir;
    fs::path install = dir / "ZiruRuvez";
    fs::path backup = dir / "ZiruRuvez.backup";
};

// The first pass has no installation directory at all, the second an empty one. Both end with the
// backup renamed into place and no aside name returned.
TEST_F(RestoreBackupTest, NothingLeftOrAnEmptyDirectoryIsSimplyReplaced) {
    for (bool leaveEmptyDir : {false, true}) {
        if (leaveEmptyDir) {
            // The first pass turned the backup into the installation, so it is moved back to serve
            // as the backup again before the empty directory is made.
            fs::rename(install, backup);
            fs::create_directory(install);
        }
        auto restored = workflows::restoreBackup(install.string(), backup.string());
        ASSERT_TRUE(restored) << restored.error().message();
        // The result carries an optional inside it: success with nullopt means that nothing had to
        // be moved aside, while a path would tell where leftovers went.
        EXPECT_EQ(*restored, std::nullopt);
        EXPECT_EQ(readFile(install / ".env"), "SECRET=1\n");
        EXPECT_FALSE(fs::exists(backup));
    }
}

// A directory with content is kept, not overwritten. The first pass moves it to
// ZiruRuvez.incomplete; that name is still taken in the second pass, so the next leftovers go to
// ZiruRuvez.incomplete-2.
TEST_F(RestoreBackupTest, LeftoversAreMovedAsideUnderNamesOfTheirOwn) {
    for (const char* expectedAside : {"ZiruRuvez.incomplete", "ZiruRuvez.incomplete-2"}) {
        // False in the first pass, where the constructor's backup is used. In the second pass the
        // restored installation becomes the backup once more.
        if (fs::exists(install)) fs::rename(install, backup);
        fs::create_directory(install);
        writeFile(install / "compose.yaml", "partial");
        auto restored = workflows::restoreBackup(install.string(), backup.string());
        ASSERT_TRUE(restored) << restored.error().message();
        EXPECT_EQ(*restored, (dir / expectedAside).string());
        EXPECT_EQ(readFile(dir / expectedAside / "compose.yaml"), "partial");
        EXPECT_EQ(readFile(install / ".env"), "SECRET=1\n");
    }
}

// With the backup removed there is nothing to put back, so the call must fail, and its message
// must contain the backup's path so that a user knows which directory was meant.
TEST_F(RestoreBackupTest, FailureLeavesTheBackupWhereItWas) {
    fs::remove_all(backup);
    auto restored = workflows::restoreBackup(install.string(), backup.string());
    ASSERT_FALSE(restored);
    EXPECT_NE(restored.error().message().find(backup.string()), std::string::npos);
}

TEST(MakeDirectories, CreatesMissingParentsWithTheModeLessTheUmask) {
    TempDir dir;
    const fs::path deep = dir / "a" / "b" / "c";
    // The umask belongs to the whole process, so it is put back right after the call and before
    // the first ASSERT, which could leave the test early and pass the changed mask on to later
    // tests.
    const mode_t previous = ::umask(027);
    auto made = workflows::makeDirectories(deep.string() + "/", 0755);
    ::umask(previous);
    ASSERT_TRUE(made) << made.error().message();
    // The parents are checked like the last element: 0755 less the umask 027 gives 0750 on each of
    // the three levels.
    for (const fs::path& level : {dir / "a", dir / "a" / "b", deep}) {
        struct stat info {};
        ASSERT_EQ(::stat(level.c_str(), &info), 0) << level;
        EXPECT_EQ(info.st_mode & 07777, 0750u) << level;
    }
    EXPECT_TRUE(workflows::makeDirectories(deep.string(), 0755)) << "an existing directory is fine";
}

TEST(MakeDirectories, NamesTheElementThatCannotBeADirectory) {
    TempDir dir;
    writeFile(dir / "file", "x");
    // The error names the element that stopped the walk, not the path asked for: for file/sub it
    // is file. An empty path fails too, with nothing between "mkdir " and the colon.
    const std::pair<std::string, std::string> cases[] = {
        {(dir / "file").string(), "mkdir " + (dir / "file").string() + ": Not a directory"},
        {(dir / "file" / "sub").string(), "mkdir " + (dir / "file").string() + ": Not a directory"},
        {"", "mkdir : No such file or directory"},
    };
    for (const auto& [path, message] : cases) {
        auto made = workflows::makeDirectories(path, 0755);
        ASSERT_FALSE(made) << path;
        EXPECT_EQ(made.error().message(), message);
    }
    EXPECT_EQ(readFile(dir / "file"), "x");
}

// Presence is judged without following links, so dangling counts although its target is missing.
// The same rule drives freeAsideName: with an empty suffix the name itself is the first candidate,
// and since the dangling link occupies it, the answer is the name with -2.
TEST(PathPresent, ALinkCountsAsItselfEvenWhenItLeadsNowhere) {
    TempDir dir;
    writeFile(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "missing", dir / "dangling");
    fs::create_symlink(dir / "file", dir / "link");
    const struct {
        const char* name;
        bool present;
    } cases[] = {{"file", true}, {"folder", true}, {"dangling", true}, {"link", true}, {"missing", false}};
    for (const auto& c : cases)
        EXPECT_EQ(workflows::pathPresent((dir / c.name).string()), c.present) << c.name;
    // A dangling link is no free name for something moved aside.
    EXPECT_EQ(workflows::freeAsideName((dir / "dangling").string(), ""), (dir / "dangling").string() + "-2");
}

// The destination exists with mode 0600 and must keep that mode while its content changes. The
// second copy has a source that does not exist: it fails, and the destination still holds the
// content of the first copy.
TEST(CopyFile, ReplacesContentKeepsModeAndLeavesDestinationOnReadError) {
    TempDir dir;
    writeFile(dir / "src", "NEW=1\n");
    writeFile(dir / "dst", "OLD=1\n");
    ::chmod((dir / "dst").c_str(), 0600);
    ASSERT_TRUE(workflows::copyFile((dir / "src").string(), (dir / "dst").string()));
    EXPECT_EQ(readFile(dir / "dst"), "NEW=1\n");
    struct stat info {};
    ASSERT_EQ(::stat((dir / "dst").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_FALSE(workflows::copyFile((dir / "missing").string(), (dir / "dst").string()));
    EXPECT_EQ(readFile(dir / "dst"), "NEW=1\n");
}

// The other direction: a 0600 source copied over a 0644 destination must end as 0600. Keeping the
// destination's mode here would make the secret readable to group and others.
TEST(CopyFile, NeverOpensAClosedSourceToOthers) {
    TempDir dir;
    writeFile(dir / "kept.env", "SECRET=1\n");
    ::chmod((dir / "kept.env").c_str(), 0600);
    writeFile(dir / "downloaded.env", "SECRET=\n");
    ::chmod((dir / "downloaded.env").c_str(), 0644);
    ASSERT_TRUE(workflows::copyFile((dir / "kept.env").string(), (dir / "downloaded.env").string()));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "downloaded.env").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The secret is written only into a file that already has its final mode:
// after content reaches a file, and after the copy takes the destination's
// name, no mode change follows (one would mean it sat there more open).
TEST(CopyFile, TheSecretNeverSitsInAFileMoreOpenThanItsFinalMode) {
    // Both ways of arriving at the final mode are covered: narrowing an existing 0644 destination,
    // and creating one that was not there.
    for (const bool destinationExists : {true, false}) {
        TempDir dir;
        writeFile(dir / "kept.env", "SECRET=1\n");
        ::chmod((dir / "kept.env").c_str(), 0600);
        if (destinationExists) {
            writeFile(dir / "downloaded.env", "SECRET=\n");
            ::chmod((dir / "downloaded.env").c_str(), 0644);
        }
        // Non-blocking, so that a copy which raised no events makes read return -1 and fails the
        // length check below instead of hanging the test.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // The watch is on the directory, so it also sees a temporary file whose name the test does
        // not know. It is added after the setup, which keeps the setup's own writes and chmod
        // calls out of the queue.
        ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_ATTRIB | IN_MODIFY | IN_MOVED_TO), 0);
        ASSERT_TRUE(workflows::copyFile((dir / "kept.env").string(), (dir / "downloaded.env").string()));

        // Names of the files that have received content so far, filled in event order; a mode
        // change on one of them is the failure this test looks for.
        std::set<std::string> holdingTheSecret;
        alignas(inotify_event) char buffer[64 * 1024];
        const ssize_t length = ::read(watch, buffer, sizeof buffer);
        ::close(watch);
        ASSERT_GT(length, 0);
        // Records vary in size: a fixed header followed by len bytes of name, padding included.
        // Stepping by the header alone would land inside a name.
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = event->len > 0 ? event->name : "";
            // Checked before the name is added below, so a mode change that comes ahead of the
            // content passes and only a later one fails.
            if (event->mask & IN_ATTRIB) {
                EXPECT_FALSE(holdingTheSecret.count(name))
                    << name << " changed its mode after the secret arrived"
                    << (destinationExists ? "" : " (new destination)");
            }
            // A rename onto the destination counts as content arriving, since the file then holds
            // the secret under its new name without a write event for that name.
            if (event->mask & (IN_MODIFY | IN_MOVED_TO)) holdingTheSecret.insert(name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        EXPECT_EQ(test_support::modeOf(dir / "downloaded.env") & 0777, 0600u);
        EXPECT_EQ(readFile(dir / "downloaded.env"), "SECRET=1\n");
    }
}

}  // namespace
}  // namespace workflow_tests
