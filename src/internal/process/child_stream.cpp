// A streaming child: started like every other child (spawn.hpp), but one end
// of a pipe stays with us for as long as the copy runs.
#include "internal/process/child_stream.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "internal/common/printable.hpp"
#include "internal/process/child_output.hpp"
#include "internal/process/docker_host_secret.hpp"
#include "internal/process/read_ahead.hpp"
#include "internal/process/spawn.hpp"

namespace internal::process {
namespace {

using common::Error;
using common::fail;
using common::UniqueFd;

constexpr std::size_t kPipeBytes = 1 << 20;

// The buffers the read-ahead cycles through: enough for docker to run ahead
// while we compress, few enough to keep memory small.
constexpr std::size_t kReadAheadBuffers = 4;

// Most of a child's standard error we read back: its last line says why.
constexpr std::size_t kErrorTail = 16 * 1024;

}  // namespace

Result<ChildStream> ChildStream::start(const std::vector<std::string>& argv, Direction direction) {
    const ProcessSpec request{.argv = argv};
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(Error::fromErrno("could not create a pipe", errno));
    UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    // A pipe of 64 KiB makes docker wait whenever we are busy compressing or
    // hashing; a larger one lets both sides run on. The system's cap may refuse
    // it, which only costs speed.
    ::fcntl(readEnd.get(), F_SETPIPE_SZ, static_cast<int>(kPipeBytes));
    UniqueFd errors(::memfd_create("velun-child-errors", MFD_CLOEXEC));
    if (!errors) return fail(Error::fromErrno("could not start " + programName(request), errno));

    const bool reading = direction == Direction::ReadOutput;
    StandardStreams streams{.error = errors.get()};
    if (reading)
        streams.output = writeEnd.get();
    else
        streams.input = readEnd.get();
    auto pid = spawnChild(request, streams);
    if (!pid) return std::unexpected(pid.error());
    return ChildStream(*pid, reading ? std::move(readEnd) : std::move(writeEnd), std::move(errors),
                       programName(request));
}

ChildStream::ChildStream(pid_t pid, UniqueFd pipe, UniqueFd errors, std::string program)
    : pid_(pid), pipe_(std::move(pipe)), errors_(std::move(errors)), program_(std::move(program)) {}

ChildStream::ChildStream(ChildStream&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pipe_(std::move(other.pipe_)),
      errors_(std::move(other.errors_)),
      program_(std::move(other.program_)),
      readAhead_(std::move(other.readAhead_)),
      ended_(std::move(other.ended_)) {}

ChildStream::~ChildStream() {
    stopReading();
    if (pid_ <= 0) return;
    pipe_.reset();
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

Result<std::string_view> ChildStream::read(std::size_t pieceBytes) {
    if (!pipe_) return std::string_view();
    if (!readAhead_) readAhead_ = std::make_unique<ReadAhead>(pipe_.get(), pieceBytes, kReadAheadBuffers);
    return readAhead_->next(program_);
}

void ChildStream::stopReading() {
    if (readAhead_) readAhead_->stop();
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
    ErrorTail tail;
    tail.append(text);
    // Docker may quote DOCKER_HOST, password and all, or write controls of its own.
    return common::printable(withoutDockerHostSecret(tail.lastLine()));
}

Result<void> ChildStream::finish() {
    if (ended_) return *ended_;
    ended_ = wait();
    return *ended_;
}

Result<void> ChildStream::wait() {
    if (pid_ <= 0) return {};
    stopReading();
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

}  // namespace internal::process
