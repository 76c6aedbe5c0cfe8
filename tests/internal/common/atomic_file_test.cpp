// Replacing a file's content: the mode and link rules, and the in-place way
// out when the file is a mount point.
#include "internal/common/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "support/temp_dir.hpp"

using internal::common::replaceFileContent;
using internal::common::SymbolicLink;
using internal::common::WhenRenameImpossible;
using test_support::modeOf;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

namespace {

// Runs replaceFileContent against real files and checks content, mode, links and what is left in
// the directory. entriesIn counts the direct entries of a directory, dot files included, so a
// forgotten temporary file shows up as one too many. Cases that need another user or a mount skip
// themselves where that is not permitted. Process-wide or system-wide changes, such as the umask
// and the mounts, are undone before the assertions or in TearDown, because a failed ASSERT leaves
// the test at once.
size_t entriesIn(const std::filesystem::path& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(ReplaceFileContent, NewFileGets0644LessTheUmask) {
    TempDir dir;
    // With 022 the file gets 0644, with 077 it gets 0600. Each mask has its own file name, since a
    // file that already exists would keep its old mode.
    for (mode_t mask : {022, 077}) {
        std::filesystem::path file = dir / ("new" + std::to_string(mask));
        mode_t previous = ::umask(mask);
        auto replaced = replaceFileContent(file.string(), "x");
        ::umask(previous);
        ASSERT_TRUE(replaced) << replaced.error().message();
        EXPECT_EQ(modeOf(file), 0644u & ~mask);
    }
}

TEST(ReplaceFileContent, ExistingFileKeepsItsModeAndGetsTheWholeNewContent) {
    TempDir dir;
    // Far longer than the new content, so any old bytes left behind the new ones would show.
    writeFile(dir / "f", std::string(10000, 'o'));
    // 0604 is not what a new file would get under the usual umask, so finding it afterwards shows
    // that it was carried over.
    ASSERT_EQ(::chmod((dir / "f").c_str(), 0604), 0);
    ASSERT_TRUE(replaceFileContent((dir / "f").string(), "new"));
    EXPECT_EQ(readFile(dir / "f"), "new");
    EXPECT_EQ(modeOf(dir / "f"), 0604u);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(ReplaceFileContent, ReplacesASymlinkItselfUnlessToldToFollowIt) {
    TempDir dir;
    writeFile(dir / "target", "old");
    // The relative target is resolved from the link's own directory, not from the directory the
    // test runs in.
    std::filesystem::create_symlink("target", dir / "link");
    ASSERT_TRUE(replaceFileContent((dir / "link").string(), "followed", SymbolicLink::Follow));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(readFile(dir / "target"), "followed");

    // A link planted where a record is written must not lead the write elsewhere.
    ASSERT_TRUE(replaceFileContent((dir / "link").string(), "replaced"));
    // Without SymbolicLink::Follow the link's name now belongs to a regular file, and the target
    // still holds the text of the first call.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(readFile(dir / "link"), "replaced");
    EXPECT_EQ(readFile(dir / "target"), "followed");
}

TEST(ReplaceFileContent, RemovesOnlyOurOwnStaleTemporaries) {
    TempDir dir;
    writeFile(dir / "f", "old");
    // The first three have the form of a temporary for "f", with two numbers. The fourth lacks the
    // numbers and the fifth belongs to another file, so neither may be touched whatever its age.
    const std::string names[] = {".f.tmp-12-345", ".f.tmp-12-346", ".f.tmp-12-347", ".f.tmp-x", ".g.tmp-1-2"};
    for (const auto& name : names) writeFile(dir / name, "left by a kill");
    // Sets access and modification time to the given number of seconds ago. A failed ASSERT in
    // here leaves only the lambda, not the test.
    auto age = [&](const std::string& name, int seconds) {
        const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
    };
    for (const auto& name : names) age(name, 3600);
    age(".f.tmp-12-346", 10);  // a write that may still be going on
    // Only root can give the file away. Then it must survive; otherwise it is still ours, an hour
    // old, and must be removed, so this flag is also the expected result below.
    const bool foreignOwner = ::geteuid() == 0 && ::chown((dir / ".f.tmp-12-347").c_str(), 4242, 4242) == 0;

    ASSERT_TRUE(replaceFileContent((dir / "f").string(), "new"));
    EXPECT_FALSE(std::filesystem::exists(dir / ".f.tmp-12-345"));
    EXPECT_TRUE(std::filesystem::exists(dir / ".f.tmp-12-346"));
    EXPECT_EQ(std::filesystem::exists(dir / ".f.tmp-12-347"), foreignOwner);
    EXPECT_TRUE(std::filesystem::exists(dir / ".f.tmp-x"));
    EXPECT_TRUE(std::filesystem::exists(dir / ".g.tmp-1-2"));
}

// A hosts file opened to a group in a directory only root may write: no
// temporary file can be made beside it, but the file itself can be rewritten.
TEST(ReplaceFileContent, RewritesInPlaceWhenNoTemporaryMayBeMadeButTheFileIsWritable) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the administrator to act as another user";
    TempDir dir;
    // Others may enter the directory but not create files in it, while 0666 below lets them write
    // the file itself.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    writeFile(dir / "hosts", std::string(100, 'o') + "\n");
    ASSERT_EQ(::chmod((dir / "hosts").c_str(), 0666), 0);
    // Dropping root cannot be taken back, so a child does it and reports by exit code: 0 for
    // replaced, 1 for refused, 2 when the change of user failed. Death by a signal gives -1.
    auto asNobody = [&](WhenRenameImpossible whenImpossible) {
        const pid_t child = ::fork();
        if (child == 0) {
            // The group has to change first, because after setuid the process may no longer change
            // it. _exit ends the child without running the test program's exit handlers or
            // flushing its copied buffers.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            ::_exit(
                replaceFileContent((dir / "hosts").string(), "new\n", SymbolicLink::Follow, whenImpossible)
                    ? 0
                    : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The refusal comes first, so that the next line can show the old 101 bytes untouched before
    // the rewrite cuts them to 4.
    EXPECT_EQ(asNobody(WhenRenameImpossible::Fail), 1);
    EXPECT_EQ(readFile(dir / "hosts"), std::string(100, 'o') + "\n");
    EXPECT_EQ(asNobody(WhenRenameImpossible::RewriteInPlace), 0);
    EXPECT_EQ(readFile(dir / "hosts"), "new\n") << "cut to the new length after the rewrite";
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(ReplaceFileContent, FailureNamesThePathAndLeavesNoTemporary) {
    TempDir dir;
    std::filesystem::create_directories(dir / "d" / "inside");
    auto replaced =
        replaceFileContent((dir / "d").string(), "x");  // a non-empty directory cannot be replaced
    ASSERT_FALSE(replaced);
    EXPECT_NE(replaced.error().message().find((dir / "d").string()), std::string::npos)
        << replaced.error().message();
    // Only "d" is counted; the iterator does not descend to "inside".
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    auto noParent = replaceFileContent((dir / "none" / "f").string(), "x");
    ASSERT_FALSE(noParent);
    EXPECT_NE(noParent.error().message().find((dir / "none" / "f").string()), std::string::npos);
}

// A file bind-mounted over another, like /etc/hosts in a container: rename gives EBUSY.
class MountedFile : public testing::Test {
protected:
    // Bind-mounting a file needs an existing file to mount on, hence the empty target. A skip here
    // leaves out the test body, but TearDown still runs, which is why mounted_ is kept.
    void SetUp() override {
        writeFile(source_, "old content\n");
        writeFile(target_, "");
        if (::mount(source_.c_str(), target_.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "cannot bind-mount here (needs the administrator)";
        mounted_ = true;
    }
    // Runs before dir_ is destroyed, so the mount is gone when the directory is cleared.
    // MNT_DETACH works even if the file is still in use.
    void TearDown() override {
        if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
    }
    TempDir dir_;
    // Both paths are built from dir_, so dir_ must stay declared above them.
    std::filesystem::path source_ = dir_ / "source";
    std::filesystem::path target_ = dir_ / "target";
    bool mounted_ = false;
};

TEST_F(MountedFile, IsRewrittenInPlaceWhenAllowed) {
    ASSERT_TRUE(replaceFileContent(target_.string(), "new\n", SymbolicLink::Follow,
                                   WhenRenameImpossible::RewriteInPlace));
    EXPECT_EQ(readFile(target_), "new\n");
    // Both names lead to the same file while mounted, so a write in place is visible through the
    // source too.
    EXPECT_EQ(readFile(source_), "new\n");
    EXPECT_EQ(entriesIn(dir_.path()), 2u);
}

TEST_F(MountedFile, FailsUntouchedOtherwise) {
    auto replaced = replaceFileContent(target_.string(), "new\n");
    ASSERT_FALSE(replaced);
    // Part of the system's text for EBUSY, which shows that the rename's own error reaches the
    // caller.
    EXPECT_NE(replaced.error().message().find("busy"), std::string::npos) << replaced.error().message();
    EXPECT_EQ(readFile(target_), "old content\n");
    EXPECT_EQ(entriesIn(dir_.path()), 2u);
}

// A small file system that fills up mid-write.
TEST(ReplaceFileContent, FullDiskLeavesTheOldContentWhole) {
    TempDir dir;
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (needs the administrator)";
    const std::filesystem::path file = dir / "record";
    writeFile(file, "old content");
    // 1 MiB cannot fit into 64 KiB, so the write fails however the space is divided up.
    auto replaced = replaceFileContent(file.string(), std::string(1024 * 1024, 'x'));
    // Everything is read before the unmount, which takes the small file system and its files away.
    const std::string after = readFile(file);
    const size_t entries = entriesIn(dir.path());
    ::umount2(dir.path().c_str(), MNT_DETACH);

    ASSERT_FALSE(replaced);
    EXPECT_NE(replaced.error().message().find("No space left on device"), std::string::npos)
        << replaced.error().message();
    EXPECT_EQ(after, "old content");
    EXPECT_EQ(entries, 1u);
}

}  // namespace
