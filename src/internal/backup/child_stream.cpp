// Spawning for a stream: like internal/process's children, but one end of a
// pipe stays with us for as long as the copy runs.
#include "internal/backup/child_stream.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "internal/common/environment.hpp"
#include "internal/common/printable.hpp"

namespace internal::backup {
namespace {

using common::Error;
using common::fail;
using common::UniqueFd;

struct Actions {
    posix_spawn_file_actions_t value;
    Actions() { posix_spawn_file_actions_init(&value); }
    ~Actions() { posix_spawn_file_actions_destroy(&value); }
    Actions(const Actions&) = delete;
    Actions& operator=(const Actions&) = delete;
};

struct Attributes {
    posix_spawnattr_t value;
    Attributes() { posix_spawnattr_init(&value); }
    ~Attributes() { posix_spawnattr_destroy(&value); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

std::vector<char*> cArray(std::vector<std::string>& entries) {
    std::vector<char*> pointers;
    for (auto& entry : entries) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return pointers;
}

constexpr std::size_t kPipeBytes = 1 << 20;

// Most of a child's standard error we read back: its last line says why.
constexpr std::size_t kErrorTail = 16 * 1024;

}  // namespace

Result<ChildStream> ChildStream::start(const std::vector<std::string>& argv, Direction direction) {
    if (argv.empty() || argv.front().empty()) return fail("could not start a program: no program named");
    const std::string program = common::printable(argv.front());
    for (const auto& argument : argv)
        if (argument.find('\0') != std::string::npos)
            return fail("could not start " + program + ": an argument holds a NUL byte");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(Error::fromErrno("could not create a pipe", errno));
    UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    // A pipe of 64 KiB makes docker wait whenever we are busy compressing or
    // hashing; a larger one lets both sides run on. The system's cap may refuse
    // it, which only costs speed.
    ::fcntl(readEnd.get(), F_SETPIPE_SZ, static_cast<int>(kPipeBytes));
    UniqueFd errors(::memfd_create("velun-child-errors", MFD_CLOEXEC));
    if (!errors) return fail(Error::fromErrno("could not start " + program, errno));

    Actions actions;
    const bool reading = direction == Direction::ReadOutput;
    int rc = reading
                 ? posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0)
                 : posix_spawn_file_actions_adddup2(&actions.value, readEnd.get(), STDIN_FILENO);
    if (rc == 0)
        rc = reading
                 ? posix_spawn_file_actions_adddup2(&actions.value, writeEnd.get(), STDOUT_FILENO)
                 : posix_spawn_file_actions_addopen(&actions.value, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions.value, errors.get(), STDERR_FILENO);
    Attributes attributes;
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes.value, &defaults);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes.value, &empty);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (rc != 0) return fail(Error::fromErrno("could not prepare " + program, rc));

    std::vector<std::string> arguments = argv;
    std::vector<char*> args = cArray(arguments);
    pid_t pid = -1;
    {
        // posix_spawnp searches PATH in our environment: no setenv may run meanwhile.
        auto lock = common::lockEnvironment();
        std::vector<std::string> environment = common::environmentSnapshotLocked();
        std::vector<char*> envp = cArray(environment);
        rc = posix_spawnp(&pid, args.front(), &actions.value, &attributes.value, args.data(), envp.data());
    }
    if (rc != 0) return fail(Error::fromErrno("could not start " + program, rc));
    return ChildStream(pid, reading ? std::move(readEnd) : std::move(writeEnd), std::move(errors), program);
}

ChildStream::ChildStream(pid_t pid, UniqueFd pipe, UniqueFd errors, std::string program)
    : pid_(pid), pipe_(std::move(pipe)), errors_(std::move(errors)), program_(std::move(program)) {}

ChildStream::ChildStream(ChildStream&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pipe_(std::move(other.pipe_)),
      errors_(std::move(other.errors_)),
      program_(std::move(other.program_)),
      ended_(std::move(other.ended_)) {}

ChildStream::~ChildStream() {
    if (pid_ <= 0) return;
    pipe_.reset();
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

Result<std::size_t> ChildStream::read(std::span<char> buffer) {
    for (;;) {
        const ssize_t got = ::read(pipe_.get(), buffer.data(), buffer.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(Error::fromErrno("read from " + program_, errno));
    }
}

Result<void> ChildStream::write(std::string_view bytes) {
    // A child that stopped reading must give EPIPE here, not end us.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    int failure = 0;
    while (!bytes.empty()) {
        const ssize_t written = ::write(pipe_.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            failure = written < 0 ? errno : EIO;
            if (failure == EPIPE) {
                const timespec now{};
                while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
                }
            }
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (failure == 0) return {};
    // Why it stopped reading says more than the broken pipe.
    if (auto finished = finish(); !finished) return finished;
    return fail(Error::fromErrno("write to " + program_, failure));
}

std::string ChildStream::failureText() const {
    const off_t size = ::lseek(errors_.get(), 0, SEEK_END);
    if (size <= 0) return {};
    const off_t from = size > static_cast<off_t>(kErrorTail) ? size - static_cast<off_t>(kErrorTail) : 0;
    std::string text(static_cast<std::size_t>(size - from), '\0');
    const ssize_t got = ::pread(errors_.get(), text.data(), text.size(), from);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const auto lineStart = text.rfind('\n');
    return common::printable(lineStart == std::string::npos ? text : text.substr(lineStart + 1));
}

Result<void> ChildStream::finish() {
    if (ended_) return *ended_;
    ended_ = wait();
    return *ended_;
}

Result<void> ChildStream::wait() {
    if (pid_ <= 0) return {};
    pipe_.reset();
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (done < 0) return fail(Error::fromErrno("wait for " + program_, errno));
    const std::string why = failureText();
    const std::string said = why.empty() ? std::string() : ": " + why;
    if (WIFSIGNALED(status))
        return fail(program_ + " was ended by signal " + std::to_string(WTERMSIG(status)) + said);
    if (WEXITSTATUS(status) != 0)
        return fail(program_ + " failed with exit status " + std::to_string(WEXITSTATUS(status)) + said);
    return {};
}

}  // namespace internal::backup
