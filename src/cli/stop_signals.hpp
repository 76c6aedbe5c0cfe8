// Ctrl-C and SIGTERM as a request to stop, not a sudden end: while one of
// these lives, both signals are blocked on every thread started after it and
// taken by a thread of its own, which calls the stop given (once per signal),
// so that the command can end its children and exit with their result.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace cli {

class StopSignals {
public:
    // Construct before any other thread starts: a thread started earlier keeps
    // the signals unblocked and could be killed by one.
    StopSignals();
    // Stops taking the signals and unblocks them again.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // What a signal does; a signal that came before this is set calls it at once.
    void onSignal(std::function<void()> stop);
    bool received() const { return received_; }

private:
    void stopRequested();

    sigset_t signals_;
    sigset_t previousMask_;
    std::mutex mutex_;
    std::function<void()> stop_;
    std::atomic<bool> received_{false};
    std::atomic<bool> done_{false};
    std::thread waiter_;
};

}  // namespace cli
