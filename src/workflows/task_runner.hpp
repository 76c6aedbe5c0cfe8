// The workflows' background tasks: each runs on a thread of its own; a front
// end can ask whether any is still running, hear when the last one ends, and
// wait for all of them. The Manager owns the one runner of a process.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace workflows {

class TaskRunner {
public:
    TaskRunner() = default;
    // Waits for every task, so none outlives what it works on.
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Called on the finishing task's thread whenever the last running task ends.
    void setOnAllFinished(std::function<void()> callback);

    // Starts `task` on a new thread and returns at once; callable from any thread,
    // a running task included.
    void run(std::function<void()> task);

    std::size_t running() const;

    // Blocks until no task runs, tasks started meanwhile included.
    void waitAll();

private:
    struct Entry {
        std::thread thread;
        bool finished = false;
    };

    // Joins the threads whose task has returned; called with the lock held.
    void reapFinishedLocked();

    mutable std::mutex mutex_;
    std::condition_variable allFinished_;
    std::list<Entry> entries_;
    std::size_t running_ = 0;
    std::function<void()> onAllFinished_;
};

}  // namespace workflows
