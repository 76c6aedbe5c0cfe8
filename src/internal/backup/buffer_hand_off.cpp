// The hand-over's buffers, its thread, and the wait for it to catch up.
#include "internal/backup/buffer_hand_off.hpp"

#include <algorithm>
#include <system_error>

namespace internal::backup {

BufferHandOff::BufferHandOff(std::size_t bufferBytes, std::size_t buffers,
                             std::function<void(std::string_view)> take)
    : take_(std::move(take)), buffers_(buffers) {
    for (auto& buffer : buffers_) buffer.resize(bufferBytes);
    for (std::size_t i = 0; i < buffers_.size(); ++i) free_.push_back(i);
    try {
        worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread: threaded() says so, and the owner works on its own.
    }
}

BufferHandOff::~BufferHandOff() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void BufferHandOff::append(std::string_view bytes) {
    while (!bytes.empty()) {
        if (!filling_) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !free_.empty(); });
            filling_ = free_.front();
            free_.pop_front();
            filled_ = 0;
        }
        std::string& buffer = buffers_[*filling_];
        const std::size_t taken = std::min(bytes.size(), buffer.size() - filled_);
        std::copy_n(bytes.data(), taken, buffer.data() + filled_);
        filled_ += taken;
        bytes.remove_prefix(taken);
        if (filled_ == buffer.size()) handOver();
    }
}

std::string_view BufferHandOff::gathered() const {
    if (!filling_) return {};
    return std::string_view(buffers_[*filling_].data(), filled_);
}

void BufferHandOff::dropGathered() {
    if (!filling_) return;
    {
        std::lock_guard lock(mutex_);
        free_.push_back(*filling_);
    }
    changed_.notify_all();
    filling_.reset();
    filled_ = 0;
}

void BufferHandOff::handOver() {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({.buffer = *filling_, .length = filled_});
    }
    changed_.notify_all();
    filling_.reset();
    filled_ = 0;
}

void BufferHandOff::drain() {
    if (filling_) handOver();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

void BufferHandOff::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        const Job job = jobs_.front();
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        take_(std::string_view(buffers_[job.buffer].data(), job.length));
        lock.lock();
        busy_ = false;
        free_.push_back(job.buffer);
        changed_.notify_all();
    }
}

}  // namespace internal::backup
