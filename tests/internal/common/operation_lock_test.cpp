// The working directory's operation lock: one holder at a time, across
// processes; a dead holder or a child it started never blocks; planted files
// are refused.
#include "internal/common/operation_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/temp_dir.hpp"

using internal::common::OperationLock;
using test_support::readFile;
using test_support::TempDir;

namespace {

// Tests the lock with real processes as rivals, because what matters is what the kernel does when
// a holder lives, dies or starts a program. A forked child takes the lock and reports through a
// pipe, so the parent tries to acquire only once it is really held. The parent then kills and
// reaps the child before checking the outcome, so that a failed check does not leave it running.
// busyMessage builds the text expected when the holder may be named.
std::string busyMessage(pid_t pid) {
    return "Another VELUN operation is running (process " + std::to_string(pid) + ")";
}

// The framework makes a new fixture, and so a new directory, for each test; locks of different
// tests never meet.
class OperationLockTest : public testing::Test {
protected:
    std::filesystem::path lockFile() const { return dir_ / ".velun.lock"; }
    TempDir dir_;
};

TEST_F(OperationLockTest, SecondHolderFailsAtOnceNamingTheFirst) {
    auto first = OperationLock::acquire(dir_.str());
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(first->held());
    EXPECT_EQ(readFile(lockFile()), std::to_string(::getpid()) + "\n");

    // The same process is refused as well, so the lock belongs to the holding object and not to
    // the process.
    auto second = OperationLock::acquire(dir_.str());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), busyMessage(::getpid()));

    first->release();
    // `first` still exists here, so it is release() that must have given the lock up.
    EXPECT_TRUE(OperationLock::acquire(dir_.str()));
}

// A child process that takes the lock, reports, and waits to be killed.
pid_t childHoldingTheLock(const std::string& dir) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        auto lock = OperationLock::acquire(dir);
        const char answer = lock ? 'y' : 'n';
        [[maybe_unused]] auto ignored = ::write(ready[1], &answer, 1);
        // The child never returns into the test code, which would otherwise run twice. `lock`
        // stays in scope, so the lock is held until the kill.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // The parent's write end is closed by now, so if the child dies without answering, read
    // returns 0 instead of waiting forever.
    const bool held = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
    return held ? child : -1;
}

TEST_F(OperationLockTest, HeldByAnotherProcessUntilItIsKilled) {
    const pid_t child = childHoldingTheLock(dir_.str());
    ASSERT_GT(child, 0);
    auto blocked = OperationLock::acquire(dir_.str());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), busyMessage(child));

    // The dead holder's id is still in the file; it must not matter.
    auto after = OperationLock::acquire(dir_.str());
    // The kernel drops the lock with the dead process, though its file stays behind.
    ASSERT_TRUE(after) << after.error().message();
    // Compared whole, so nothing of the dead holder's id may remain, even if that was longer.
    EXPECT_EQ(readFile(lockFile()), std::to_string(::getpid()) + "\n");
}

// The id in the file is whatever the holder (or anyone who could write the
// file) put there; the holder the kernel lists is the one named, and only when
// it is a process of this user.
TEST_F(OperationLockTest, NamesOnlyItsOwnUsersHolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hold the lock as another user";
    const struct {
        const char* name;
        // Row 0 is the test's own user, as the test goes on only when run as root.
        uid_t holderUid;
        bool named;
    } rows[] = {{"same user, id in the file overwritten", 0, true}, {"another user", 65534, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const auto lock = dir / ".velun.lock";
        test_support::writeFile(lock, "");
        // Lets the other user reach the file in this directory without being able to create
        // anything there.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(lock.c_str(), O_RDONLY);
            // The file is opened while still root and locked after the change of user, so the
            // kernel lists a process of holderUid as the holder. A read-only descriptor is enough
            // for flock.
            const char answer =
                fd >= 0 && ::setuid(row.holderUid) == 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            [[maybe_unused]] auto ignored = ::write(ready[1], &answer, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        const bool held = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
        // What a process of another user namespace, or a prober, leaves as the holder's id.
        test_support::writeFile(lock, "1\n");
        // The file now says process 1. The lock is only advisory, so it did not stop that write,
        // and a message with the child's id cannot have come from the file.
        auto blocked = OperationLock::acquire(dir.str());
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ASSERT_TRUE(held);
        ASSERT_FALSE(blocked);
        EXPECT_EQ(blocked.error().message(),
                  row.named
                      ? busyMessage(child)
                      : std::string("Another VELUN operation is running (held by another user's process)"));
    }
}

// A holder killed while a child it made has not yet reached its exec (which
// closes the lock): the kernel still names the dead holder, and for that
// moment the child keeps the lock. The next operation waits for it to let go.
TEST_F(OperationLockTest, AKilledHoldersChildMidStartLetsGoSoon) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto lock = OperationLock::acquire(dir_.str());
        if (lock && ::fork() == 0) {
            // Sharing the lock, as a child between its start and its exec does.
            ::usleep(300'000);
            ::_exit(0);
        }
        [[maybe_unused]] auto ignored = ::write(ready[1], lock ? "y" : "n", 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    const bool held = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(held);

    auto next = OperationLock::acquire(dir_.str());
    EXPECT_TRUE(next) << next.error().message();
}

TEST_F(OperationLockTest, ChildProgramsDoNotInheritIt) {
    auto lock = OperationLock::acquire(dir_.str());
    ASSERT_TRUE(lock);
    pid_t sleeper = 0;
    // posix_spawnp takes pointers to non-const characters, so the arguments are arrays and not
    // string literals.
    char sleep[] = "sleep", seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ), 0);
    // Released while the sleeper runs: a flock outlives the closing of one descriptor as long as
    // an inherited copy is open, so a leak would make the next acquire fail.
    lock->release();
    auto next = OperationLock::acquire(dir_.str());
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    EXPECT_TRUE(next) << "a child still running kept the lock";
}

TEST_F(OperationLockTest, MissingWorkingDirectoryHoldsNothing) {
    // Success does not mean that a lock is held: without a directory there is nothing to lock, and
    // callers can tell by held().
    auto lock = OperationLock::acquire((dir_ / "not-yet").string());
    ASSERT_TRUE(lock) << lock.error().message();
    EXPECT_FALSE(lock->held());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "not-yet"));
}

TEST_F(OperationLockTest, RefusesPlantedFiles) {
    const struct {
        const char* what;
        // Takes the path of the lock file first, then the file that a link should lead to.
        std::function<void(const std::filesystem::path&, const std::filesystem::path&)> plant;
    } cases[] = {
        {"a symbolic link", [](auto& lock, auto& victim) { std::filesystem::create_symlink(victim, lock); }},
        {"a hard link", [](auto& lock, auto& victim) { std::filesystem::create_hard_link(victim, lock); }},
        {"a FIFO", [](auto& lock, auto&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
        {"a directory", [](auto& lock, auto&) { std::filesystem::create_directory(lock); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto victim = dir / "victim";
        test_support::writeFile(victim, "keep me\n");
        c.plant(dir / ".velun.lock", victim);
        auto lock = OperationLock::acquire(dir.str());
        EXPECT_FALSE(lock) << c.what;
        // error() may be read only after a failure. Using EXPECT and this check lets the remaining
        // cases run.
        if (!lock) {
            EXPECT_TRUE(lock.error().message().starts_with("failed to lock " + dir.str())) << c.what;
        }
        // Had acquire followed a link and written its process id, it would show up here.
        EXPECT_EQ(readFile(victim), "keep me\n") << c.what;
    }
}

}  // namespace
