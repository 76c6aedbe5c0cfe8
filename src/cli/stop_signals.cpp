// Taking SIGINT and SIGTERM on a thread of our own with sigtimedwait.
#include "cli/stop_signals.hpp"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace cli {

StopSignals::StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
    waiter_ = std::thread([this] {
        // Woken now and then to see whether it is still wanted: no signal of our own needed to end it.
        const timespec wake{.tv_sec = 0, .tv_nsec = 100'000'000};
        while (!done_) {
            if (::sigtimedwait(&signals_, nullptr, &wake) > 0) stopRequested();
        }
    });
}

StopSignals::~StopSignals() {
    done_ = true;
    waiter_.join();
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void StopSignals::onSignal(std::function<void()> stop) {
    bool already = false;
    {
        std::lock_guard lock(mutex_);
        stop_ = std::move(stop);
        already = received_;
    }
    if (already && stop_) stop_();
}

void StopSignals::stopRequested() {
    received_ = true;
    std::function<void()> stop;
    {
        std::lock_guard lock(mutex_);
        stop = stop_;
    }
    if (stop) stop();
}

}  // namespace cli
