// A child process whose standard output we read, or whose standard input we
// write, as a stream: `docker cp` moves a volume's tree as a tar of any size,
// and holding it whole in memory is never an option.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/common/unique_fd.hpp"

namespace internal::process {

using common::Result;

class ReadAhead;

class ChildStream {
public:
    enum class Direction { ReadOutput, WriteInput };

    // Starts argv[0] (found through PATH) with our environment's snapshot; the
    // other standard stream is the null device, standard error is kept aside
    // for the failure's message (without DOCKER_HOST's secret).
    static Result<ChildStream> start(const std::vector<std::string>& argv, Direction direction);

    ChildStream(ChildStream&& other) noexcept;
    ChildStream& operator=(ChildStream&&) = delete;
    ChildStream(const ChildStream&) = delete;
    ChildStream& operator=(const ChildStream&) = delete;
    // A child still running is killed and reaped.
    ~ChildStream();

    // The next piece of its output, read ahead on a thread of its own into a
    // few buffers of `pieceBytes` (the first call's): valid until the next
    // call or finish(). Empty at the end of its output.
    Result<std::string_view> read(std::size_t pieceBytes);
    // Writes all of `bytes`; a child that stopped reading fails it.
    Result<void> write(std::string_view bytes);
    // Closes our end and waits; fails on a non-zero status or a signal, with
    // the last line the child wrote on standard error.
    Result<void> finish();

private:
    ChildStream(pid_t pid, common::UniqueFd pipe, common::UniqueFd errors, std::string program);
    std::string failureText() const;
    // Ends the read-ahead before our end of the pipe is closed.
    void stopReading();
    Result<void> wait();

    pid_t pid_ = -1;
    common::UniqueFd pipe_;
    common::UniqueFd errors_;  // an anonymous file holding what it wrote on standard error
    std::string program_;
    std::unique_ptr<ReadAhead> readAhead_;
    // How it ended, once finish() has waited for it.
    std::optional<Result<void>> ended_;
};

}  // namespace internal::process
