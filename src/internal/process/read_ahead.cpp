// The read-ahead thread: whole buffers handed over in order, the end or a
// failed read after them, and a wake-up that ends it while it waits.
#include "internal/process/read_ahead.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace internal::process {

using common::Error;
using common::fail;

ReadAhead::ReadAhead(int fd, std::size_t bufferBytes, std::size_t buffers)
    : fd_(fd), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), buffers_(buffers) {
    for (auto& buffer : buffers_) buffer.resize(bufferBytes);
    for (std::size_t i = 0; i < buffers_.size(); ++i) free_.push_back(i);
    // Without the wake-up a waiting thread could not be ended: read on the caller's.
    if (!wake_) return;
    try {
        worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
    }
}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::stop() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    // The eventfd only counts up: this write cannot fail short of an overflow.
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    changed_.notify_all();
    worker_.join();
    std::lock_guard lock(mutex_);
    ended_ = true;
    filled_.clear();
}

std::optional<long> ReadAhead::fill(std::string& buffer, bool wait) {
    std::size_t length = 0;
    while (length < buffer.size()) {
        if (wait) {
            pollfd watched[2] = {{.fd = fd_, .events = POLLIN, .revents = 0},
                                 {.fd = wake_.get(), .events = POLLIN, .revents = 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return -errno;
            }
            if (watched[1].revents != 0) return std::nullopt;
        }
        const ssize_t got = ::read(fd_, buffer.data() + length, buffer.size() - length);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) return -errno;
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    return static_cast<long>(length);
}

void ReadAhead::run() {
    for (;;) {
        std::size_t buffer = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !free_.empty(); });
            if (stopping_) return;
            buffer = free_.front();
            free_.pop_front();
        }
        const std::optional<long> got = fill(buffers_[buffer], true);
        std::lock_guard lock(mutex_);
        if (!got) return;
        if (*got < 0) error_ = static_cast<int>(-*got);
        if (*got > 0) filled_.push_back({.buffer = buffer, .length = static_cast<std::size_t>(*got)});
        const bool last = *got < static_cast<long>(buffers_[buffer].size());
        if (last) ended_ = true;
        changed_.notify_all();
        if (last) return;
    }
}

Result<std::string_view> ReadAhead::next(std::string_view what) {
    if (!worker_.joinable()) {
        if (ended_) return std::string_view();
        const std::optional<long> got = fill(buffers_.front(), false);
        if (*got < 0) {
            ended_ = true;
            return fail(Error::fromErrno("read from " + std::string(what), static_cast<int>(-*got)));
        }
        ended_ = *got < static_cast<long>(buffers_.front().size());
        return std::string_view(buffers_.front().data(), static_cast<std::size_t>(*got));
    }
    std::unique_lock lock(mutex_);
    if (held_) {
        free_.push_back(*held_);
        held_.reset();
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return !filled_.empty() || ended_; });
    if (filled_.empty()) {
        if (error_ != 0) return fail(Error::fromErrno("read from " + std::string(what), error_));
        return std::string_view();
    }
    const Filled piece = filled_.front();
    filled_.pop_front();
    held_ = piece.buffer;
    return std::string_view(buffers_[piece.buffer].data(), piece.length);
}

}  // namespace internal::process
