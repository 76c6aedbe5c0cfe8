// Writing a file on a thread of its own: the archive's compressed blocks go to
// the disk while the next ones are made. A new file's pages are found and
// cleared by the kernel as they are written, which cost as much as the
// compressing did on the copy's own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include "internal/backup/buffer_hand_off.hpp"

namespace internal::backup {

class WriteBehind {
public:
    // Writes to `fd`, which stays the caller's, through `buffers` buffers of
    // `bufferBytes`; starts the disk on what was written every `startDiskEvery`
    // bytes (0: never), so a last fsync finds little left, and waits for the
    // disk (fdatasync, on a thread of its own) every `waitForDiskEvery` bytes
    // (0: never). Without a thread to be had, each write goes out on the
    // caller's. Destroyed, it drops what was not written yet.
    WriteBehind(int fd, std::size_t bufferBytes, std::size_t buffers, std::uint64_t startDiskEvery,
                std::uint64_t waitForDiskEvery = 0);
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Queues a copy of `bytes`: 0, or the errno of a write that failed before.
    int write(std::string_view bytes);
    // Waits until everything queued is written: 0, or the errno of the first
    // write, or wait for the disk, that failed.
    int finish();

private:
    int writeOut(std::string_view bytes);  // on the thread, or the caller's without one
    void keepFirstFailure(int failure);    // 0 keeps what is there
    void flushWhenAsked();                 // the flusher's loop
    void stopFlusher();

    int fd_;
    std::uint64_t startDiskEvery_, waitForDiskEvery_;
    std::uint64_t written_ = 0, started_ = 0, flushAsked_ = 0;
    // Waits for the disk on what was started, beside the writing: the storage's
    // own cache flush then happens bit by bit while the copy runs, instead of
    // all of it in the fsync before the rename (a third of a second for
    // 500 MiB on a virtual disk).
    std::mutex flushMutex_;
    std::condition_variable flushChanged_;
    bool flushWanted_ = false, flushStopping_ = false;
    bool flushing_ = false;  // set once, before anything is written: the writing thread reads it
    std::thread flusher_;
    std::atomic<int> error_{0};  // after a failure nothing more is written
    BufferHandOff handOff_;      // last: its thread, which uses the rest, ends first
};

}  // namespace internal::backup
