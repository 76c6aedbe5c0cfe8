// The write-behind: buffers written in order, the first failure kept and given
// back to the caller, and the disk started on the way.
#include "internal/backup/write_behind.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace internal::backup {

WriteBehind::WriteBehind(int fd, std::size_t bufferBytes, std::size_t buffers, std::uint64_t startDiskEvery)
    : fd_(fd),
      startDiskEvery_(startDiskEvery),
      handOff_(bufferBytes, buffers, [this](std::string_view bytes) {
          if (error_ == 0) error_ = writeOut(bytes);
      }) {}

int WriteBehind::write(std::string_view bytes) {
    if (error_ != 0) return error_;
    if (!handOff_.threaded()) return error_ = writeOut(bytes);
    handOff_.append(bytes);
    return error_;
}

int WriteBehind::finish() {
    if (handOff_.threaded()) handOff_.drain();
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

}  // namespace internal::backup
