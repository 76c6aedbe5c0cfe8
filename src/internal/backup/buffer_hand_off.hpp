// Bytes gathered into a few buffers of one size and handed, each as it fills,
// to a thread of its own that takes them in order: the hand-over the content
// digest and the archive's write-behind share. The buffers are the queue's
// bound and the only memory it adds.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace internal::backup {

class BufferHandOff {
public:
    // `take` runs on the thread, once for each buffer handed over, in order.
    BufferHandOff(std::size_t bufferBytes, std::size_t buffers, std::function<void(std::string_view)> take);
    // Ends the thread; what it has not taken yet is dropped.
    ~BufferHandOff();
    BufferHandOff(const BufferHandOff&) = delete;
    BufferHandOff& operator=(const BufferHandOff&) = delete;

    // False when no thread could be had: the owner then works on its own thread.
    bool threaded() const { return worker_.joinable(); }
    // Copies `bytes` in, handing over every buffer it fills; waits for a free one.
    void append(std::string_view bytes);
    // The bytes gathered since the last hand-over, not handed over yet.
    std::string_view gathered() const;
    // Forgets the gathered bytes (the owner dealt with them itself).
    void dropGathered();
    // Hands over the gathered bytes and waits until the thread has taken
    // everything; what it wrote is then the caller's to read.
    void drain();

private:
    struct Job {
        std::size_t buffer = 0;
        std::size_t length = 0;
    };
    void handOver();
    void run();

    std::function<void(std::string_view)> take_;
    std::vector<std::string> buffers_;
    std::optional<std::size_t> filling_;  // the buffer the caller is filling
    std::size_t filled_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> free_;
    std::deque<Job> jobs_;
    bool busy_ = false;  // the thread is in `take` with a job
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace internal::backup
