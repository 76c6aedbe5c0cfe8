// Reading a descriptor on a thread of its own into a few buffers, so that the
// kernel's copy out of a pipe goes on while the caller parses, hashes and
// compresses what came before: `docker cp`'s stream is read once, and that
// copy was a third of a backup's own thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/common/unique_fd.hpp"

namespace internal::process {

using common::Result;

class ReadAhead {
public:
    // Reads `fd`, which stays the caller's and open until stop(), into
    // `buffers` buffers of `bufferBytes`. Without a thread to be had, each
    // next() reads on the caller's.
    ReadAhead(int fd, std::size_t bufferBytes, std::size_t buffers);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next bytes, in order: whole buffers but for the last; valid until
    // the next call. Empty at the end. A failed read fails with its errno
    // under "read from <what>".
    Result<std::string_view> next(std::string_view what);
    // Ends the thread, even one waiting for the descriptor; next() then gives
    // the end. Called by the destructor.
    void stop();

private:
    struct Filled {
        std::size_t buffer = 0;
        std::size_t length = 0;
    };
    void run();
    // Fills `buffer` from the descriptor: its length, 0 at the end, -errno
    // when a read failed, nothing when stopped meanwhile.
    std::optional<long> fill(std::string& buffer, bool wait);

    int fd_;
    common::UniqueFd wake_;  // an eventfd that stop() makes readable
    std::vector<std::string> buffers_;
    std::optional<std::size_t> held_;  // the buffer the caller's last piece is in

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> free_;
    std::deque<Filled> filled_;
    bool ended_ = false;  // the thread gave its last buffer
    int error_ = 0;       // the errno of the read that ended it
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace internal::process
