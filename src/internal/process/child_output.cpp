// Reading a child's output: poll on both pipes, whole lines to the stream.
#include "internal/process/child_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "internal/common/environment.hpp"
#include "internal/common/printable.hpp"
#include "internal/process/docker_host_secret.hpp"

namespace internal::process {
namespace {

using common::environmentVariable;
using common::Error;
using common::fail;

// A line longer than this is passed on in pieces rather than held back.
constexpr std::size_t kLongestHeldLine = 64 * 1024;

Result<std::pair<UniqueFd, UniqueFd>> makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(Error::fromErrno("could not create a pipe", errno));
    return std::pair{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

}  // namespace

Result<ChildPipes> makeChildPipes() {
    auto out = makePipe();
    if (!out) return std::unexpected(out.error());
    auto err = makePipe();
    if (!err) return std::unexpected(err.error());
    return ChildPipes{.outRead = std::move(out->first),
                      .outWrite = std::move(out->second),
                      .errRead = std::move(err->first),
                      .errWrite = std::move(err->second)};
}

void drainPipes(UniqueFd out, UniqueFd err, const std::function<void(Channel, std::string_view)>& sink) {
    std::array<UniqueFd*, 2> ends = {&out, &err};
    std::array<char, 8192> buffer;
    while (out || err) {
        std::array<pollfd, 2> watched{};
        for (std::size_t i = 0; i < ends.size(); ++i)
            watched[i] = {.fd = ends[i]->get(), .events = POLLIN, .revents = 0};
        // A negative descriptor is skipped by poll, which is how a closed end drops out.
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t i = 0; i < ends.size(); ++i) {
            if (watched[i].revents == 0) continue;
            const ssize_t got = ::read(ends[i]->get(), buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                ends[i]->reset();
                continue;
            }
            sink(i == 0 ? Channel::Out : Channel::Err,
                 std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
    }
}

LineForwarder::LineForwarder() : dockerHost_(environmentVariable("DOCKER_HOST")) {}

// Docker's messages may quote DOCKER_HOST with its password; they go on without it.
void LineForwarder::writeLines(Channel channel, std::string_view lines) const {
    // A progress line drawn over itself reaches the log as the terminal would have left it.
    common::writeOutput(channel, common::withoutRedraws(withoutDockerHostSecret(lines, dockerHost_)));
}

void LineForwarder::operator()(Channel channel, std::string_view chunk) {
    forward(channel == Channel::Out ? pendingOut_ : pendingErr_, channel, chunk);
}

void LineForwarder::forward(std::string& pending, Channel channel, std::string_view chunk) {
    pending.append(chunk);
    const std::size_t lastLineFeed = pending.rfind('\n');
    if (lastLineFeed != std::string::npos) {
        writeLines(channel, std::string_view(pending).substr(0, lastLineFeed + 1));
        pending.erase(0, lastLineFeed + 1);
    }
    if (pending.size() >= kLongestHeldLine) {
        writeLines(channel, pending);
        pending.clear();
    }
}

void LineForwarder::finish() {
    if (!pendingOut_.empty()) writeLines(Channel::Out, pendingOut_);
    if (!pendingErr_.empty()) writeLines(Channel::Err, pendingErr_);
    pendingOut_.clear();
    pendingErr_.clear();
}

void ErrorTail::append(std::string_view chunk) {
    text_.append(chunk);
    // Cut back only once it has grown well past what is kept, so that a child
    // writing in small pieces does not cost a move of the whole text each time.
    if (text_.size() > 4 * kept_) text_.erase(0, text_.size() - kept_);
}

std::string ErrorTail::lastLine() const {
    auto lines = lastLines(1, text_.size());
    return lines.empty() ? std::string() : std::move(lines.front());
}

std::vector<std::string> ErrorTail::lastLines(std::size_t count, std::size_t longest) const {
    constexpr std::string_view kBlank = " \t\r\n";
    std::vector<std::string> lines;
    std::string_view text = text_;
    while (lines.size() < count) {
        const std::size_t end = text.find_last_not_of(kBlank);
        if (end == std::string_view::npos) break;
        text = text.substr(0, end + 1);
        const std::size_t feed = text.rfind('\n');
        std::string_view line = feed == std::string_view::npos ? text : text.substr(feed + 1);
        text = feed == std::string_view::npos ? std::string_view() : text.substr(0, feed);
        line = common::lastRedraw(line);
        line.remove_prefix(std::min(line.find_first_not_of(kBlank), line.size()));
        lines.emplace_back(line.substr(0, longest));
    }
    return {lines.rbegin(), lines.rend()};
}

}  // namespace internal::process
