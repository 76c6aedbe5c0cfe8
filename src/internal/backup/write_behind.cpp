// The write-behind thread: buffers written in order, the first failure kept
// and given back to the caller, and the disk started on the way.
#include "internal/backup/write_behind.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace internal::backup {

WriteBehind::WriteBehind(int fd, std::size_t bufferBytes, std::size_t buffers, std::uint64_t startDiskEvery)
    : fd_(fd), startDiskEvery_(startDiskEvery), buffers_(buffers) {
    for (auto& buffer : buffers_) buffer.resize(bufferBytes);
    for (std::size_t i = 0; i < buffers_.size(); ++i) free_.push_back(i);
    try {
        worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread: every write goes out on the caller's.
    }
}

WriteBehind::~WriteBehind() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

int WriteBehind::write(std::string_view bytes) {
    if (!worker_.joinable()) return error_ != 0 ? error_ : (error_ = writeOut(bytes));
    while (!bytes.empty()) {
        if (!filling_) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !free_.empty() || error_ != 0; });
            if (error_ != 0) return error_;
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
    std::lock_guard lock(mutex_);
    return error_;
}

void WriteBehind::handOver() {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({.buffer = *filling_, .length = filled_});
    }
    changed_.notify_all();
    filling_.reset();
    filled_ = 0;
}

int WriteBehind::finish() {
    if (!worker_.joinable()) return error_;
    if (filling_) handOver();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return (jobs_.empty() && !busy_) || error_ != 0; });
    return error_;
}

int WriteBehind::writeOut(std::string_view bytes) {
    const std::size_t length = bytes.size();
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? errno : EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    written_ += length;
    if (startDiskEvery_ != 0 && written_ - started_ >= startDiskEvery_) {
        // Only a start: the data reaches the disk meanwhile, and the fsync
        // before the rename waits for it.
        ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                          SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }
    return 0;
}

void WriteBehind::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        const Job job = jobs_.front();
        jobs_.pop_front();
        busy_ = true;
        // After a failure nothing more is written: the file is given up.
        const bool failed = error_ != 0;
        lock.unlock();
        const int outcome = failed ? 0 : writeOut(std::string_view(buffers_[job.buffer].data(), job.length));
        lock.lock();
        busy_ = false;
        if (outcome != 0) error_ = outcome;
        free_.push_back(job.buffer);
        changed_.notify_all();
    }
}

}  // namespace internal::backup
