// A path inside a container as the engine packs it (the tar that `docker cp
// CONTAINER:PATH -` writes), read straight from the engine's API socket on a
// thread of its own into a few buffers and handed over piece by piece: a
// volume of any size streams through with no `docker` process and no pipe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/common/unique_fd.hpp"

namespace internal::docker {

using common::Result;

class EngineArchive {
public:
    // Starts GET /containers/<id>/archive?path=<path> on `socket`, read into
    // `buffers` buffers of `bufferBytes`. Fails at once on an ID that is not
    // one, a path that is not absolute plain text, or no thread to be had.
    static Result<std::unique_ptr<EngineArchive>> open(const std::string& socket,
                                                       const std::string& containerId,
                                                       const std::string& path, std::size_t bufferBytes,
                                                       std::size_t buffers);
    // Ends the transfer and its thread, even one the engine keeps waiting.
    ~EngineArchive();
    EngineArchive(const EngineArchive&) = delete;
    EngineArchive& operator=(const EngineArchive&) = delete;

    // The next bytes of the tar, in order: whole buffers but for the last;
    // valid until the next call. Empty at the end. After the bytes that came,
    // fails with the engine's reason when it answered other than 200, when
    // nothing answered at the socket, or when the transfer broke off.
    Result<std::string_view> read();
    // True when nothing answered at the socket (the caller may go another way);
    // known once read() has failed.
    bool notConnected() const;

private:
    struct Filled {
        std::size_t buffer = 0;
        std::size_t length = 0;
    };
    EngineArchive(std::string socket, std::string target, std::size_t bufferBytes, std::size_t buffers);
    void run();
    Result<void> append(long status, std::string_view piece);
    void stop();

    std::string socket_;
    std::string target_;
    common::UniqueFd stop_;  // an eventfd that ends the transfer
    std::vector<std::string> buffers_;
    std::optional<std::size_t> held_;  // the buffer the caller's last piece is in
    // The thread's own: the buffer it is filling and how far.
    std::optional<std::size_t> filling_;
    std::size_t filled_ = 0;
    std::string errorBody_;  // an answer other than 200, kept short

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> free_;
    std::deque<Filled> ready_;
    bool ended_ = false;
    bool stopping_ = false;
    bool notConnected_ = false;
    std::optional<common::Error> failure_;
    std::thread worker_;
};

}  // namespace internal::docker
