// Reading log children to their end, off the caller's thread: every line they
// write, cut and made harmless (LogLineSplitter), handed on in batches in the
// order each child wrote it. Stopping ends the children and whatever they
// started (each leads a process group of its own): asked nicely first, killed
// when that is not enough, and reaped either way, so nothing is left running.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/common/unique_fd.hpp"
#include "internal/process/process.hpp"

namespace internal::docker {

using common::Result;

struct LogLine {
    common::Channel channel = common::Channel::Out;  // which of the child's streams it came on
    std::string text;                                // sanitised, without its line feed

    bool operator==(const LogLine&) const = default;
};

class LogReader {
public:
    // Computes the children to start; run on the reader's thread, since it may
    // ask docker (a stack's services).
    using Commands = std::function<Result<std::vector<process::ProcessSpec>>()>;
    // A batch of lines, on the reader's thread, in order; never called again
    // once wait() or stop() has returned.
    using Sink = std::function<void(std::vector<LogLine>&& lines)>;
    // How it ended (as wait() gives it), on the reader's thread, after the last batch.
    using Ended = std::function<void(const Result<void>& outcome)>;

    // How long the children have after SIGTERM before SIGKILL, and how long
    // after that before their pipes are given up (a grandchild that left the
    // process group may hold them).
    struct Grace {
        std::chrono::milliseconds term{2000};
        std::chrono::milliseconds kill{1000};
    };

    LogReader() = default;
    explicit LogReader(Grace grace) : grace_(grace) {}
    // stop()
    ~LogReader();
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    // Starts the thread that computes the commands, starts them and reads them.
    // Only once per reader.
    void start(Commands commands, Sink sink, Ended ended = {});
    // Any thread: ends the children; returns at once.
    void requestStop();
    // Waits until every child has ended and been reaped. Succeeds when each
    // exited with status 0 or the end was asked for (requestStop); otherwise
    // fails with the first failure and the last line that child wrote on
    // standard error. Safe to call from several threads.
    Result<void> wait();
    // requestStop(), then wait().
    Result<void> stop();

    // True once the thread has started and until every child has been reaped.
    bool running() const { return running_; }

private:
    struct Child;
    void run(const Commands& commands, const Sink& sink, const Ended& ended);
    Result<void> readChildren(std::vector<Child>& children, const Sink& sink);
    void signalChildren(int signal);

    Grace grace_;
    std::thread thread_;
    std::mutex joinMutex_;
    std::optional<Result<void>> outcome_;

    // Guards the children's pids (and whether each is reaped) against a stop
    // signalling a group whose leader is already gone.
    std::mutex childrenMutex_;
    std::vector<pid_t> unreaped_;
    bool stopRequested_ = false;
    int wakeWrite_ = -1;  // a byte here wakes the reading loop to look at the stop
    common::UniqueFd wakeRead_;
    std::atomic<bool> running_{false};
};

}  // namespace internal::docker
