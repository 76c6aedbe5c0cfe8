// Writing a file on a thread of its own: the archive's compressed blocks go to
// the disk while the next ones are made. A new file's pages are found and
// cleared by the kernel as they are written, which cost as much as the
// compressing did on the copy's own thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/backup/buffer_hand_off.hpp"

namespace internal::backup {

class WriteBehind {
public:
    // Writes to `fd`, which stays the caller's, through `buffers` buffers of
    // `bufferBytes`; starts the disk on what was written every `startDiskEvery`
    // bytes (0: never), so a last fsync finds little left. Without a thread to
    // be had, each write goes out on the caller's. Destroyed, it drops what
    // was not written yet.
    WriteBehind(int fd, std::size_t bufferBytes, std::size_t buffers, std::uint64_t startDiskEvery);

    // Queues a copy of `bytes`: 0, or the errno of a write that failed before.
    int write(std::string_view bytes);
    // Waits until everything queued is written: 0, or the errno of the first
    // write that failed.
    int finish();

private:
    int writeOut(std::string_view bytes);  // on the thread, or the caller's without one

    int fd_;
    std::uint64_t startDiskEvery_;
    std::uint64_t written_ = 0, started_ = 0;
    std::atomic<int> error_{0};  // after a failure nothing more is written
    BufferHandOff handOff_;      // last: its thread, which uses the rest, ends first
};

}  // namespace internal::backup
