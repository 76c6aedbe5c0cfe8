// Writing a file on a thread of its own: the archive's compressed blocks go to
// the disk while the next ones are made. A new file's pages are found and
// cleared by the kernel as they are written, which cost as much as the
// compressing did on the copy's own thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace internal::backup {

class WriteBehind {
public:
    // Writes to `fd`, which stays the caller's, through `buffers` buffers of
    // `bufferBytes`; starts the disk on what was written every `startDiskEvery`
    // bytes (0: never), so a last fsync finds little left. Without a thread to
    // be had, each write goes out on the caller's.
    WriteBehind(int fd, std::size_t bufferBytes, std::size_t buffers, std::uint64_t startDiskEvery);
    // Ends the thread; what was not written yet is dropped.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Queues a copy of `bytes`: 0, or the errno of a write that failed before.
    int write(std::string_view bytes);
    // Waits until everything queued is written: 0, or the errno of the first
    // write that failed.
    int finish();

private:
    struct Job {
        std::size_t buffer = 0;
        std::size_t length = 0;
    };
    void handOver();
    void run();
    int writeOut(std::string_view bytes);  // on the thread, or the caller's without one

    int fd_;
    std::uint64_t startDiskEvery_;
    std::uint64_t written_ = 0, started_ = 0;
    std::vector<std::string> buffers_;
    std::optional<std::size_t> filling_;  // the buffer the caller is filling
    std::size_t filled_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> free_;
    std::deque<Job> jobs_;
    bool busy_ = false;  // the thread is writing a job it took
    int error_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace internal::backup
