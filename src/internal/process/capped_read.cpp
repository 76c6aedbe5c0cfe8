// The capped read: one poll over a wake-up pipe (a stop from another thread),
// the child's two pipes and, where the kernel has them, a descriptor of the
// child itself (its exit), with the timeout of the next step of the cap.
#include "internal/process/capped_read.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "internal/common/printable.hpp"
#include "internal/common/unique_fd.hpp"
#include "internal/process/child_output.hpp"
#include "internal/process/docker_host_secret.hpp"

namespace internal::process {
namespace {

using Clock = std::chrono::steady_clock;
using common::Error;
using common::fail;
using std::chrono::milliseconds;

// Without a process descriptor (a kernel before 5.3), a child that has closed
// its pipes is looked at this often until it exits.
constexpr milliseconds kExitLook{20};

std::string spoken(milliseconds time) {
    if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
    return std::to_string(time.count()) + " ms";
}

// Whether the child has exited, without reaping it: its process group id
// cannot be taken by another process while its leftovers are killed.
bool hasExited(pid_t pid, siginfo_t& info) {
    info = {};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR) return true;  // not ours to wait for any more: nothing left to wait on
    }
    return info.si_pid == pid;
}

void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The stages of a child being ended, with the moment each next one is due.
class Ending {
public:
    Ending(pid_t pid, milliseconds grace) : pid_(pid), grace_(grace) {}

    // Asks the group to end (once) and keeps the first reason given.
    void begin(std::string reason) {
        if (reason_.empty()) reason_ = std::move(reason);
        if (termAt_) return;
        ::killpg(pid_, SIGTERM);
        termAt_ = Clock::now();
    }
    // SIGKILL once the grace after SIGTERM is over.
    void escalate(Clock::time_point now) {
        if (!termAt_ || killed_ || now < *termAt_ + grace_) return;
        ::killpg(pid_, SIGKILL);
        killed_ = true;
    }
    // A grace after SIGKILL too: whatever still holds a pipe is no longer waited for.
    bool givenUp(Clock::time_point now) const { return killed_ && now >= *termAt_ + 2 * grace_; }
    std::optional<Clock::time_point> nextStep() const {
        if (!termAt_) return std::nullopt;
        return killed_ ? *termAt_ + 2 * grace_ : *termAt_ + grace_;
    }
    bool begun() const { return termAt_.has_value(); }
    const std::string& reason() const { return reason_; }

private:
    pid_t pid_;
    milliseconds grace_;
    std::optional<Clock::time_point> termAt_;
    bool killed_ = false;
    std::string reason_;
};

int timeoutUntil(Clock::time_point when, Clock::time_point now) {
    const auto left = std::chrono::ceil<milliseconds>(when - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

Result<void> judge(const siginfo_t& info, const std::string& program, const ErrorTail& errors) {
    std::string why;
    if (info.si_code == CLD_EXITED) {
        if (info.si_status == 0) return {};
        why = program + ": exit status " + std::to_string(info.si_status);
    } else {
        why = program + ": killed by signal " + std::to_string(info.si_status);
    }
    const std::string last = common::printable(withoutDockerHostSecret(errors.lastLine()));
    return fail(last.empty() ? why : why + ": " + last);
}

}  // namespace

Result<std::string> readOutputWithin(const ProcessSpec& request, const OutputCap& cap, std::stop_token stop) {
    const std::string program =
        common::printable(request.argv.empty() ? std::string() : request.argv.front());
    if (stop.stop_requested()) return fail(program + ": stopped before it started");
    int wakeEnds[2];
    if (::pipe2(wakeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(Error::fromErrno("could not create a pipe", errno));
    const common::UniqueFd wakeRead(wakeEnds[0]);
    const common::UniqueFd wakeWrite(wakeEnds[1]);
    // Runs on the thread that asks for the stop; one byte wakes the poll below.
    const std::stop_callback wake(stop, [fd = wakeWrite.get()] {
        const char byte = 1;
        (void)!::write(fd, &byte, 1);
    });

    auto child = startReadableChild(request);
    if (!child) return std::unexpected(child.error());
    const pid_t pid = child->pid;
    const common::UniqueFd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    const auto deadline = Clock::now() + cap.time;
    Ending ending(pid, cap.grace);
    std::string output;
    ErrorTail errors(4096);
    siginfo_t info{};
    bool exited = false;
    std::array<char, 16 * 1024> buffer;

    while (child->out || child->err || !exited) {
        const auto now = Clock::now();
        if (now >= deadline) ending.begin(program + " took longer than " + spoken(cap.time) + "; stopped it");
        ending.escalate(now);
        if (ending.givenUp(now)) break;
        if (!exitFd && !exited) exited = hasExited(pid, info);
        if (exited && !child->out && !child->err) break;

        std::array<pollfd, 4> watched{};
        watched[0] = {.fd = wakeRead.get(), .events = POLLIN, .revents = 0};
        watched[1] = {.fd = child->out.get(), .events = POLLIN, .revents = 0};
        watched[2] = {.fd = child->err.get(), .events = POLLIN, .revents = 0};
        // A negative descriptor is skipped by poll: an exit already seen drops out.
        watched[3] = {.fd = exited ? -1 : exitFd.get(), .events = POLLIN, .revents = 0};
        int timeout = timeoutUntil(ending.nextStep().value_or(deadline), now);
        if (!exitFd && !exited && !child->out && !child->err)
            timeout = std::min(timeout, static_cast<int>(kExitLook.count()));
        if (::poll(watched.data(), watched.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            ending.begin(program + ": could not wait for its output");
            continue;
        }
        if (watched[0].revents != 0) {
            while (::read(wakeRead.get(), buffer.data(), buffer.size()) > 0) {
            }
            if (stop.stop_requested()) ending.begin(program + ": stopped");
        }
        for (const std::size_t i : {std::size_t{1}, std::size_t{2}}) {
            if (watched[i].revents == 0) continue;
            common::UniqueFd& end = i == 1 ? child->out : child->err;
            const ssize_t got = ::read(end.get(), buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                end.reset();
                continue;
            }
            const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
            if (i == 2) {
                errors.append(chunk);
            } else if (!ending.begun()) {
                output.append(chunk);
                if (output.size() > cap.bytes) {
                    output.clear();
                    ending.begin(program + " wrote more than " + std::to_string(cap.bytes) +
                                 " bytes; stopped it");
                }
            }
        }
        if (watched[3].revents != 0) exited = hasExited(pid, info);
    }

    if (!exited) {
        // Given up on: killed already, it goes as soon as the kernel lets it.
        ::killpg(pid, SIGKILL);
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
    }
    // Whatever it started and left behind in its group goes with it.
    ::killpg(pid, SIGKILL);
    reap(pid);
    if (!ending.reason().empty()) return fail(ending.reason());
    if (auto judged = judge(info, program, errors); !judged) return std::unexpected(judged.error());
    return output;
}

}  // namespace internal::process
