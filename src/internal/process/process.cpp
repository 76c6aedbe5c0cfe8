// Child processes on posix_spawnp: spawning with a clean signal state, output
// through pipes that we read while the child runs, waiting for exactly our own
// child, and errors that say what went wrong.
#include "internal/process/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/common/environment.hpp"
#include "internal/common/printable.hpp"
#include "internal/process/child_output.hpp"
#include "internal/process/docker_host_secret.hpp"
#include "internal/process/spawn.hpp"

namespace internal::process {
namespace {

using common::Error;
using common::fail;
using common::failWrapped;

struct InputPipe {
    UniqueFd read;
    UniqueFd write;
};

Result<InputPipe> makeInputPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(Error::fromErrno("could not create a pipe", errno));
    return InputPipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Writes all of `input` and closes the pipe. A child that stops reading early
// must give EPIPE here, not kill us: SIGPIPE is blocked on this thread, and the
// one the write raised is taken back before the thread ends.
void feedInput(UniqueFd pipe, std::string_view input) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    while (!input.empty()) {
        const ssize_t written = ::write(pipe.get(), input.data(), input.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const timespec now{};
            while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
            }
            break;
        }
        input.remove_prefix(static_cast<std::size_t>(written));
    }
}

// A started child, the read ends of its pipes (none when its output is
// discarded) and the write end of its standard input (when it was given one).
struct Child {
    pid_t pid = 0;
    UniqueFd out;
    UniqueFd err;
    UniqueFd in;
};

// Which of the child's two outputs come to us through pipes; the others go to the null device.
enum class Pipes { Both, ErrorOnly, None };

Result<Child> spawn(const ProcessSpec& request, Pipes piped, bool withInput = false, bool ownGroup = false) {
    std::optional<ChildPipes> pipes;
    if (piped != Pipes::None) {
        auto made = makeChildPipes();
        if (!made) return failWrapped("could not start " + programName(request) + ": ", made.error());
        pipes = std::move(*made);
    }
    std::optional<InputPipe> input;
    if (withInput) {
        auto made = makeInputPipe();
        if (!made) return failWrapped("could not start " + programName(request) + ": ", made.error());
        input = std::move(*made);
    }
    StandardStreams streams;
    if (piped == Pipes::Both) streams.output = pipes->outWrite.get();
    if (pipes) streams.error = pipes->errWrite.get();
    if (input) streams.input = input->read.get();
    auto pid = spawnChild(request, streams, ownGroup);
    if (!pid) return std::unexpected(pid.error());
    // Only the read ends stay with us; the child holds the write ends, so that
    // end of file means the child (and whatever it left running) has closed them.
    if (!pipes) return Child{.pid = *pid};
    return Child{.pid = *pid,
                 .out = piped == Pipes::Both ? std::move(pipes->outRead) : UniqueFd(),
                 .err = std::move(pipes->errRead),
                 .in = input ? std::move(input->write) : UniqueFd()};
}

// How many of a failed child's last lines of standard error its error keeps,
// and how long each may be: enough for docker's reason and what led to it.
constexpr std::size_t kKeptErrorLines = 8;
constexpr std::size_t kLongestKeptLine = 400;

// A child's output read until it closes its pipes: when attached, line by line
// through the stream; the end of its standard error kept either way.
ErrorTail readOutput(Child& child, Output output) {
    ErrorTail errors;
    std::optional<LineForwarder> forwarder;
    if (output == Output::Attached) forwarder.emplace();
    drainPipes(std::move(child.out), std::move(child.err), [&](Channel channel, std::string_view chunk) {
        if (channel == Channel::Err) errors.append(chunk);
        if (forwarder) (*forwarder)(channel, chunk);
    });
    if (forwarder) forwarder->finish();
    return errors;
}

// The failure with the child's last lines of standard error, without
// DOCKER_HOST's secret (docker quotes it) and with any control written out.
Error withChildOutput(Error failure, const ErrorTail& errors) {
    std::string kept;
    const std::string dockerHost = common::environmentVariable("DOCKER_HOST");
    for (const auto& line : errors.lastLines(kKeptErrorLines, kLongestKeptLine)) {
        if (!kept.empty()) kept += '\n';
        kept += common::printable(withoutDockerHostSecret(line, dockerHost));
    }
    failure.setChildOutput(std::move(kept));
    return failure;
}

// The exit status of a child that exited; fails for one that did not.
Result<int> waitForExitStatus(pid_t pid, const std::string& program) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(Error::fromErrno("could not wait for " + program, errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* description = ::strsignal(signal);
        return fail(program + ": killed by signal " + std::to_string(signal) +
                    (description != nullptr ? " (" + std::string(description) + ")" : std::string()));
    }
    return fail(program + ": ended with wait status " + std::to_string(status));
}

Result<void> waitForExit(pid_t pid, const std::string& program) {
    auto status = waitForExitStatus(pid, program);
    if (!status) return std::unexpected(status.error());
    if (*status != 0) return fail(program + ": exit status " + std::to_string(*status));
    return {};
}

// Reads a child's pipes to their end: its standard output into `output` when
// given (else it is dropped), and the end of its standard error as the result.
std::string readPipes(Child& child, std::string* output) {
    ErrorTail errors;
    drainPipes(std::move(child.out), std::move(child.err), [&](Channel channel, std::string_view chunk) {
        if (channel == Channel::Out) {
            if (output != nullptr) output->append(chunk);
            return;
        }
        errors.append(chunk);
    });
    return errors.text();
}

}  // namespace

Result<ReadableChild> startReadableChild(const ProcessSpec& request) {
    auto child = spawn(request, Pipes::Both, false, true);
    if (!child) return std::unexpected(child.error());
    return ReadableChild{.pid = child->pid, .out = std::move(child->out), .err = std::move(child->err)};
}

Result<void> runProcess(const ProcessSpec& request) {
    auto child = spawn(request, request.output == Output::Attached ? Pipes::Both : Pipes::ErrorOnly);
    if (!child) return std::unexpected(child.error());
    const ErrorTail errors = readOutput(*child, request.output);
    auto exited = waitForExit(child->pid, request.argv.front());
    if (!exited) return fail(withChildOutput(std::move(exited.error()), errors));
    return {};
}

Result<std::string> readProcessOutput(const ProcessSpec& request, std::string_view input, std::size_t limit) {
    auto child = spawn(request, Pipes::Both, !input.empty());
    if (!child) return std::unexpected(child.error());
    // Written by a thread of its own while we read, so that neither side can
    // fill a pipe and wait for the other.
    std::thread feeder;
    if (child->in) feeder = std::thread(feedInput, std::move(child->in), input);
    std::string output;
    ErrorTail errors;
    bool tooMuch = false;
    drainPipes(std::move(child->out), std::move(child->err), [&](Channel channel, std::string_view chunk) {
        if (channel == Channel::Out) {
            if (tooMuch) return;
            output.append(chunk);
            if (output.size() > limit) {
                tooMuch = true;
                ::kill(child->pid, SIGKILL);
            }
            return;
        }
        errors.append(chunk);
    });
    auto exited = waitForExit(child->pid, request.argv.front());
    if (feeder.joinable()) feeder.join();
    if (tooMuch)
        return fail(request.argv.front() + " wrote more than " + std::to_string(limit) +
                    " bytes; stopped it");
    if (!exited) {
        // Docker may quote DOCKER_HOST, password and all, or write controls of its own.
        const std::string why = common::printable(withoutDockerHostSecret(errors.lastLine()));
        return fail(why.empty() ? exited.error().message() : exited.error().message() + ": " + why);
    }
    return output;
}

Result<ExitReport> runProcessReportingExit(const ProcessSpec& request) {
    auto child = spawn(request, Pipes::Both);
    if (!child) return std::unexpected(child.error());
    ExitReport report;
    report.errorOutput = withoutDockerHostSecret(readPipes(*child, nullptr));
    auto status = waitForExitStatus(child->pid, request.argv.front());
    if (!status) return std::unexpected(status.error());
    report.exitStatus = *status;
    return report;
}

Result<void> startProcess(const ProcessSpec& request) {
    const Output output = request.output;
    auto child = spawn(request, output == Output::Attached ? Pipes::Both : Pipes::None);
    if (!child) return std::unexpected(child.error());
    // Nobody looks at the outcome, but the output must still be read and the
    // exit collected, or the child stays behind as a zombie for as long as the program runs.
    std::thread([child = std::move(*child), output, program = request.argv.front()]() mutable {
        if (child.out) (void)readOutput(child, output);
        (void)waitForExit(child.pid, program);
    }).detach();
    return {};
}

Result<std::optional<int>> startProcessWaitingAtMost(const ProcessSpec& request,
                                                     std::chrono::milliseconds within) {
    auto child = spawn(request, Pipes::None);
    if (!child) return std::unexpected(child.error());
    // Shared with the reaper, which may outlive this call by as long as the child runs.
    struct Ending {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<Result<int>> status;
    };
    auto ending = std::make_shared<Ending>();
    std::thread([ending, pid = child->pid, program = request.argv.front()] {
        auto status = waitForExitStatus(pid, program);
        {
            std::lock_guard lock(ending->mutex);
            ending->status = std::move(status);
        }
        ending->ended.notify_all();
    }).detach();
    std::unique_lock lock(ending->mutex);
    if (!ending->ended.wait_for(lock, within, [&] { return ending->status.has_value(); }))
        return std::optional<int>();
    if (!*ending->status) return std::unexpected(ending->status->error());
    return std::optional<int>(**ending->status);
}

}  // namespace internal::process
