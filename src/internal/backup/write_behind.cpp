// The write-behind: buffers written in order, the first failure kept and given
// back to the caller, and the disk started on the way.
#include "internal/backup/write_behind.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace internal::backup {

WriteBehind::WriteBehind(int fd, std::size_t bufferBytes, std::size_t buffers, std::uint64_t startDiskEvery,
                         std::uint64_t waitForDiskEvery)
    : fd_(fd),
      startDiskEvery_(startDiskEvery),
      waitForDiskEvery_(waitForDiskEvery),
      handOff_(bufferBytes, buffers, [this](std::string_view bytes) {
          if (error_ == 0) keepFirstFailure(writeOut(bytes));
      }) {
    if (startDiskEvery_ == 0 || waitForDiskEvery_ == 0 || !handOff_.threaded()) return;
    try {
        flusher_ = std::thread([this] { flushWhenAsked(); });
        flushing_ = true;
    } catch (const std::system_error&) {
        // Without it the fsync at the end waits for all of it: slower, as safe.
    }
}

WriteBehind::~WriteBehind() { stopFlusher(); }

void WriteBehind::stopFlusher() {
    if (!flusher_.joinable()) return;
    {
        std::lock_guard lock(flushMutex_);
        flushStopping_ = true;
    }
    flushChanged_.notify_all();
    flusher_.join();
}

void WriteBehind::flushWhenAsked() {
    std::unique_lock lock(flushMutex_);
    for (;;) {
        flushChanged_.wait(lock, [&] { return flushWanted_ || flushStopping_; });
        // A wait asked for is made even when stopping: its failure is still to be told.
        if (!flushWanted_) return;
        flushWanted_ = false;
        lock.unlock();
        // The kernel tells a descriptor of a failed write-back once: had this
        // call's failure not been kept, the fsync before the rename would pass.
        if (::fdatasync(fd_) != 0 && errno != EINTR) keepFirstFailure(errno);
        lock.lock();
    }
}

void WriteBehind::keepFirstFailure(int failure) {
    // The writer and the flusher both report here: a write that went well must
    // not overwrite the flusher's failure that came in meanwhile.
    int none = 0;
    if (failure != 0) error_.compare_exchange_strong(none, failure);
}

int WriteBehind::write(std::string_view bytes) {
    if (error_ != 0) return error_;
    if (!handOff_.threaded()) {
        keepFirstFailure(writeOut(bytes));
        return error_;
    }
    handOff_.append(bytes);
    return error_;
}

int WriteBehind::finish() {
    if (handOff_.threaded()) handOff_.drain();
    stopFlusher();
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
        if (flushing_ && written_ - flushAsked_ >= waitForDiskEvery_) {
            flushAsked_ = written_;
            {
                std::lock_guard lock(flushMutex_);
                flushWanted_ = true;
            }
            flushChanged_.notify_all();
        }
    }
    return 0;
}

}  // namespace internal::backup
