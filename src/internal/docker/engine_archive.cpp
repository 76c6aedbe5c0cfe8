// The archive's thread: the engine's answer copied into whole buffers handed
// over in order, then the end or why it failed.
#include "internal/docker/engine_archive.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "internal/common/printable.hpp"
#include "internal/docker/engine_api.hpp"
#include "internal/http/engine_request.hpp"

namespace internal::docker {
namespace {

using common::Error;
using common::fail;

// Of an answer other than 200 only this much is kept: its message is short.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;
// A volume's stream that moves no byte for this long has met a stuck engine.
constexpr auto kStall = std::chrono::seconds(120);

// The path goes into the query string unescaped, so only characters that need no percent-encoding
// pass: "/data/a.txt" does, while "/data/a b" or anything with & or % is refused. The cast is
// needed because isalnum is undefined for negative char values.
bool isPlainPath(std::string_view path) {
    return path.starts_with('/') && path.size() <= 1024 && std::ranges::all_of(path, [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-' || c == '_' ||
                      c == '.';
           });
}

}  // namespace

Result<std::unique_ptr<EngineArchive>> EngineArchive::open(const std::string& socket,
                                                           const std::string& containerId,
                                                           const std::string& path, std::size_t bufferBytes,
                                                           std::size_t buffers) {
    if (!isContainerId(containerId)) return fail("not a container ID: " + common::printable(containerId));
    if (!isPlainPath(path)) return fail("not a path to copy: " + common::printable(path));
    // Plain new, because make_unique cannot reach the private constructor. At least two buffers
    // are made, so that the thread can fill one while the caller still reads the other.
    std::unique_ptr<EngineArchive> archive(
        new EngineArchive(socket, "/containers/" + containerId + "/archive?path=" + path, bufferBytes,
                          std::max<std::size_t>(buffers, 2)));
    // The constructor cannot return an error, so a failed eventfd shows up here.
    if (!archive->stop_) return fail(Error::fromErrno("could not copy from the Docker engine", errno));
    try {
        // Started only once the object is complete. The raw pointer stays good because moving the
        // unique_ptr does not move the object, and the destructor joins the thread before any
        // member goes away.
        archive->worker_ = std::thread([raw = archive.get()] { raw->run(); });
    } catch (const std::system_error& error) {
        return fail(Error::fromErrno("could not copy from the Docker engine", error.code().value()));
    }
    return archive;
}

EngineArchive::EngineArchive(std::string socket, std::string target, std::size_t bufferBytes,
                             std::size_t buffers)
    : socket_(std::move(socket)),
      target_(std::move(target)),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      buffers_(buffers) {
    // Sized once and not resized afterwards, so the views that read() hands out keep pointing at
    // valid memory. All buffers start out free.
    for (auto& buffer : buffers_) buffer.resize(bufferBytes);
    for (std::size_t i = 0; i < buffers_.size(); ++i) free_.push_back(i);
}

EngineArchive::~EngineArchive() { stop(); }

void EngineArchive::stop() {
    // There is nothing to join when open() failed before the thread was started.
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that append() cannot miss it between testing its condition and
        // falling asleep. The thread may be waiting in either of two places: the eventfd ends a
        // wait inside the request, the notification one for a free buffer.
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    // The eventfd only counts up: this write cannot fail short of an overflow.
    [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
    changed_.notify_all();
    worker_.join();
}

Result<void> EngineArchive::append(long status, std::string_view piece) {
    if (status != 200) {
        // Takes only what still fits: with 60 KiB kept, at most 4 KiB more, and nothing once the
        // limit is reached. The rest is dropped without failing, so the status still arrives in
        // run().
        errorBody_.append(piece.substr(0, kErrorBodyLimit - std::min(kErrorBodyLimit, errorBody_.size())));
        return {};
    }
    // A piece may span several buffers or fill only part of one. With 4-byte buffers, 10 bytes
    // queue two full buffers and leave 2 bytes in a third, which the next piece continues.
    while (!piece.empty()) {
        if (!filling_) {
            std::unique_lock lock(mutex_);
            // This is what bounds the memory: when the caller reads slowly, the thread stops here
            // and takes no more from the engine until read() gives a buffer back.
            changed_.wait(lock, [&] { return stopping_ || !free_.empty(); });
            if (stopping_) return fail("stopped");
            filling_ = free_.front();
            free_.pop_front();
            filled_ = 0;
        }
        std::string& buffer = buffers_[*filling_];
        const std::size_t taken = std::min(piece.size(), buffer.size() - filled_);
        // Copied without the lock: a buffer being filled is in neither queue, so no one else
        // touches it until it is pushed to ready_.
        std::memcpy(buffer.data() + filled_, piece.data(), taken);
        filled_ += taken;
        piece.remove_prefix(taken);
        if (filled_ == buffer.size()) {
            std::lock_guard lock(mutex_);
            ready_.push_back({.buffer = *filling_, .length = filled_});
            filling_.reset();
            changed_.notify_all();
        }
    }
    return {};
}

void EngineArchive::run() {
    const http::EngineRequest request{.socketPath = socket_,
                                      .method = "GET",
                                      .target = target_,
                                      .body = {},
                                      .stopFd = stop_.get(),
                                      .connectTimeout = std::chrono::milliseconds(5000),
                                      .stall = kStall,
                                      .timeLimit = std::chrono::milliseconds(0)};
    auto answer = http::engineRequest(
        request, [this](long status, std::string_view piece) { return append(status, piece); });
    std::lock_guard lock(mutex_);
    // The last buffer is seldom full and append() queues only full ones, so the remainder is
    // handed over here, also when the transfer broke off.
    if (filling_ && filled_ > 0) ready_.push_back({.buffer = *filling_, .length = filled_});
    filling_.reset();
    if (!answer) {
        failure_ = answer.error();
    } else if (!answer->connected) {
        notConnected_ = true;
        failure_ = Error("nothing answered at the Docker engine's socket " + common::printable(socket_));
    } else if (answer->stopped) {
        failure_ = Error("the copy was stopped");
    } else if (answer->status != 200) {
        failure_ = Error(engineErrorText(answer->status, errorBody_));
    }
    // Set under the same lock as failure_, so a reader that sees the end also sees its reason.
    ended_ = true;
    changed_.notify_all();
}

Result<std::string_view> EngineArchive::read() {
    std::unique_lock lock(mutex_);
    // The caller's previous piece ends here: its buffer goes back to the thread, which may
    // overwrite it at once.
    if (held_) {
        free_.push_back(*held_);
        held_.reset();
        changed_.notify_all();
    }
    // Queued pieces go out before the end is looked at, so a failure is reported only after the
    // bytes that came before it. Further calls then give the same failure, or the same empty view.
    changed_.wait(lock, [&] { return !ready_.empty() || ended_; });
    if (ready_.empty()) {
        if (failure_) return fail(*failure_);
        return std::string_view();
    }
    const Filled piece = ready_.front();
    ready_.pop_front();
    held_ = piece.buffer;
    return std::string_view(buffers_[piece.buffer].data(), piece.length);
}

bool EngineArchive::notConnected() const {
    // The thread writes this flag under the lock, so it is read under it too.
    std::lock_guard lock(mutex_);
    return notConnected_;
}

}  // namespace internal::docker
