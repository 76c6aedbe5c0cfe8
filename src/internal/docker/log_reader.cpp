// The log reader's thread: start the children, poll their pipes and a wake-up
// pipe, hand on whole lines per round, and on a stop escalate from SIGTERM to
// SIGKILL on the children's process groups.
#include "internal/docker/log_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "internal/common/log_line.hpp"
#include "internal/common/printable.hpp"
#include "internal/process/child_output.hpp"
#include "internal/process/docker_host_secret.hpp"

namespace internal::docker {

using common::Channel;
using common::fail;
using common::UniqueFd;

struct LogReader::Child {
    pid_t pid = 0;
    std::string program;
    UniqueFd out;
    UniqueFd err;
    common::LogLineSplitter outLines;
    common::LogLineSplitter errLines;
    process::ErrorTail errors{4096};
};

namespace {

using Clock = std::chrono::steady_clock;

// How a child ended, read without reaping it (WNOWAIT), so that its process
// group id cannot be reused while its leftovers are killed.
siginfo_t waitWithoutReaping(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    return info;
}

void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

Result<void> judge(const siginfo_t& info, const std::string& program, const process::ErrorTail& errors) {
    std::string why;
    if (info.si_code == CLD_EXITED) {
        if (info.si_status == 0) return {};
        why = program + ": exit status " + std::to_string(info.si_status);
    } else {
        const char* description = ::strsignal(info.si_status);
        why = program + ": killed by signal " + std::to_string(info.si_status) +
              (description != nullptr ? " (" + std::string(description) + ")" : std::string());
    }
    const std::string last = common::printable(process::withoutDockerHostSecret(errors.lastLine()));
    return fail(last.empty() ? why : why + ": " + last);
}

}  // namespace

LogReader::~LogReader() { (void)stop(); }

void LogReader::start(Commands commands, Sink sink, Ended ended) {
    std::lock_guard join(joinMutex_);
    if (thread_.joinable() || outcome_) return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        outcome_ = fail(common::Error::fromErrno("could not create a pipe", errno));
        return;
    }
    {
        std::lock_guard lock(childrenMutex_);
        wakeWrite_ = ends[1];
    }
    running_ = true;
    wakeRead_ = UniqueFd(ends[0]);
    thread_ = std::thread([this, commands = std::move(commands), sink = std::move(sink),
                           ended = std::move(ended)] { run(commands, sink, ended); });
}

void LogReader::signalChildren(int signal) {
    for (const pid_t pid : unreaped_) ::killpg(pid, signal);
}

void LogReader::requestStop() {
    std::lock_guard lock(childrenMutex_);
    if (stopRequested_) return;
    stopRequested_ = true;
    signalChildren(SIGTERM);
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        (void)!::write(wakeWrite_, &byte, 1);
    }
}

Result<void> LogReader::wait() {
    std::lock_guard join(joinMutex_);
    if (thread_.joinable()) {
        thread_.join();
        std::lock_guard lock(childrenMutex_);
        if (wakeWrite_ >= 0) ::close(wakeWrite_);
        wakeWrite_ = -1;
        wakeRead_.reset();
    }
    if (!outcome_) return {};
    return *outcome_;
}

Result<void> LogReader::stop() {
    requestStop();
    return wait();
}

void LogReader::run(const Commands& commands, const Sink& sink, const Ended& ended) {
    Result<void> result;
    std::vector<Child> children;
    auto requests = commands();
    if (!requests) {
        result = std::unexpected(requests.error());
    } else {
        std::lock_guard lock(childrenMutex_);
        // A stop that came first leaves nothing to start.
        for (const auto& request : *requests) {
            if (stopRequested_) break;
            auto started = process::startReadableChild(request);
            if (!started) {
                result = std::unexpected(started.error());
                // The others would run on unread: they go too.
                stopRequested_ = true;
                signalChildren(SIGTERM);
                break;
            }
            Child child;
            child.pid = started->pid;
            child.program = request.argv.front();
            child.out = std::move(started->out);
            child.err = std::move(started->err);
            unreaped_.push_back(child.pid);
            children.push_back(std::move(child));
        }
    }
    if (!children.empty()) {
        auto read = readChildren(children, sink);
        if (result) result = read;
    }
    {
        std::lock_guard lock(childrenMutex_);
        outcome_ = result;
    }
    if (ended) ended(result);
    running_ = false;
}

Result<void> LogReader::readChildren(std::vector<Child>& children, const Sink& sink) {
    std::array<char, 64 * 1024> buffer;
    std::optional<Clock::time_point> stopSeen;
    bool killed = false;

    for (;;) {
        // The wake-up pipe first: a stop is noticed at once, without a timer.
        std::vector<pollfd> watched = {{.fd = wakeRead_.get(), .events = POLLIN, .revents = 0}};
        std::vector<std::pair<Child*, Channel>> owners = {{nullptr, Channel::Out}};
        for (auto& child : children) {
            if (child.out) {
                watched.push_back({.fd = child.out.get(), .events = POLLIN, .revents = 0});
                owners.emplace_back(&child, Channel::Out);
            }
            if (child.err) {
                watched.push_back({.fd = child.err.get(), .events = POLLIN, .revents = 0});
                owners.emplace_back(&child, Channel::Err);
            }
        }
        if (watched.size() == 1) break;

        bool stopping = false;
        {
            std::lock_guard lock(childrenMutex_);
            stopping = stopRequested_;
        }
        int timeout = -1;
        if (stopping) {
            const auto now = Clock::now();
            if (!stopSeen) stopSeen = now;
            const auto elapsed = now - *stopSeen;
            if (!killed && elapsed >= grace_.term) {
                std::lock_guard lock(childrenMutex_);
                signalChildren(SIGKILL);
                killed = true;
            }
            if (elapsed >= grace_.term + grace_.kill) break;  // something outside the group holds a pipe
            const auto next = (killed ? grace_.term + grace_.kill : grace_.term) - elapsed;
            timeout = static_cast<int>(
                std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(next).count()));
        }
        if (::poll(watched.data(), watched.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        std::vector<LogLine> batch;
        if (watched[0].revents != 0) {
            // Emptied so that it wakes us once; stopRequested_ says why.
            while (::read(wakeRead_.get(), buffer.data(), buffer.size()) > 0) {
            }
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (watched[i].revents == 0) continue;
            auto [child, channel] = owners[i];
            UniqueFd& end = channel == Channel::Out ? child->out : child->err;
            auto& splitter = channel == Channel::Out ? child->outLines : child->errLines;
            const ssize_t got = ::read(end.get(), buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            std::vector<std::string> lines;
            if (got <= 0) {
                splitter.finish(lines);
                end.reset();
            } else {
                const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
                if (channel == Channel::Err) child->errors.append(chunk);
                splitter.feed(chunk, lines);
            }
            for (auto& line : lines) batch.push_back({.channel = channel, .text = std::move(line)});
        }
        if (!batch.empty()) sink(std::move(batch));
    }

    Result<void> result;
    for (auto& child : children) {
        const siginfo_t info = waitWithoutReaping(child.pid);
        std::lock_guard lock(childrenMutex_);
        // Whatever it started and left behind in its group goes with it.
        ::killpg(child.pid, SIGKILL);
        reap(child.pid);
        unreaped_.erase(std::remove(unreaped_.begin(), unreaped_.end(), child.pid), unreaped_.end());
        if (result && !stopRequested_) result = judge(info, child.program, child.errors);
    }
    return result;
}

}  // namespace internal::docker
