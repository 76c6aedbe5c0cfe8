// Thread bookkeeping for the background tasks.
#include "workflows/task_runner.hpp"

#include <utility>

namespace workflows {

TaskRunner::~TaskRunner() { waitAll(); }

void TaskRunner::setOnAllFinished(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    onAllFinished_ = std::move(callback);
}

void TaskRunner::run(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    reapFinishedLocked();
    ++running_;
    auto& entry = entries_.emplace_back();
    // The list keeps the entry's address stable; only the owner of the lock
    // touches `finished`, and only a finished entry is ever erased.
    entry.thread = std::thread([this, &entry, task = std::move(task)]() mutable {
        task();
        task = nullptr;  // the task's captures are released on its own thread
        std::function<void()> notify;
        {
            std::lock_guard inner(mutex_);
            entry.finished = true;
            if (--running_ == 0) {
                notify = onAllFinished_;
                allFinished_.notify_all();
            }
        }
        if (notify) notify();
    });
}

std::size_t TaskRunner::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void TaskRunner::waitAll() {
    std::list<Entry> done;
    {
        std::unique_lock lock(mutex_);
        allFinished_.wait(lock, [this] { return running_ == 0; });
        done.splice(done.end(), entries_);
    }
    // Every task has returned; the threads only have their last lines to run.
    for (auto& entry : done) entry.thread.join();
}

void TaskRunner::reapFinishedLocked() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->finished) {
            it->thread.join();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace workflows
