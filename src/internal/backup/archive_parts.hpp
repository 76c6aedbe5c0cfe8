// What the writer and the reader share: the streaming digest, libarchive's
// handles owned, and the rules an entry's name and link must keep.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/backup/backup.hpp"

namespace internal::backup {

// nettle's SHA-256, which libarchive loads anyway: OpenSSL's is faster on
// machines without the SHA instructions, but linking libcrypto would load it
// into the window at start, which the download module exists to avoid.
class Sha256 {
public:
    Sha256();
    void update(std::string_view bytes);
    // 64 lower-case hex digits; the hasher starts afresh.
    std::string hex();

private:
    sha256_ctx context_;
};

// The same digest computed on a thread of its own, so that a copy's reading and
// compressing go on meanwhile. Bytes are gathered into a few buffers of kChunk
// (the queue's bound, and the only memory it adds); an entry smaller than one
// buffer is hashed on the caller's thread, where the hand-over would cost more
// than the digest. Without a thread to be had, it hashes on the caller's.
class BackgroundSha256 {
public:
    BackgroundSha256();
    ~BackgroundSha256();
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    void update(std::string_view bytes);
    // Waits for the bytes handed over so far; the hasher starts afresh.
    std::string hex();

private:
    struct Job {
        std::size_t buffer = 0;
        std::size_t length = 0;
        bool finish = false;
    };
    void submitFilled();
    void work();

    std::vector<std::string> buffers_;
    std::optional<std::size_t> filling_;  // the buffer the caller is filling
    std::size_t filled_ = 0;
    bool handedOver_ = false;  // bytes of the current entry went to the thread

    Sha256 inline_;      // the caller's: small entries, or no thread
    Sha256 background_;  // the thread's only
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> free_;
    std::deque<Job> jobs_;
    std::optional<std::string> digest_;
    bool stopping_ = false;
    std::thread worker_;
};

struct ReadArchiveFree {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteArchiveFree {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
using ReadArchive = std::unique_ptr<archive, ReadArchiveFree>;
using WriteArchive = std::unique_ptr<archive, WriteArchiveFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// libarchive's own message for the last failure, shown safely.
std::string archiveError(archive* handle);

// The most one copy moves at a time: the whole of a backup's memory is a few of these.
inline constexpr std::size_t kChunk = 1 << 20;

// Hands an entry's data to `sink` block by block where libarchive holds it, so
// nothing is copied on the way; a sparse entry's holes come as zeros, as
// archive_read_data would give them. `failure` leads libarchive's own message.
template <class Sink>
Result<void> readEntryBlocks(archive* reader, std::string_view failure, Sink&& sink) {
    static constexpr char kZeros[64 * 1024] = {};
    la_int64_t position = 0;
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        if (status != ARCHIVE_OK) return common::fail(std::string(failure) + archiveError(reader));
        if (offset < position) return common::fail(std::string(failure) + "an entry's data runs backwards");
        while (position < offset) {
            const auto gap = static_cast<std::size_t>(std::min<la_int64_t>(offset - position, sizeof kZeros));
            if (auto taken = sink(std::string_view(kZeros, gap)); !taken) return taken;
            position += static_cast<la_int64_t>(gap);
        }
        if (size == 0) continue;
        if (auto taken = sink(std::string_view(static_cast<const char*>(block), size)); !taken) return taken;
        position += static_cast<la_int64_t>(size);
    }
}

// Caps on what a reader takes from an archive.
inline constexpr std::size_t kMaxNameBytes = 4096;
inline constexpr std::size_t kMaxManifestBytes = 64 << 20;
inline constexpr std::size_t kMaxEntries = 1'000'000;
inline constexpr std::uint64_t kMaxEntryBytes = 1ULL << 40;

// A relative name of non-empty elements, none "." or "..", without NUL.
bool isCleanRelativeName(std::string_view name);

// The tree an entry belongs to ("install", "volumes/<name>", or the record's
// own name), or "" for a name that belongs to none.
std::string rootOf(std::string_view name);

// Whether a symbolic link at `name` with text `target` stays inside `root`.
bool symlinkStaysInside(std::string_view root, std::string_view name, std::string_view target);

// Checks a manifest's entries together: names, roots, parents before children,
// links, no duplicates, the volumes it lists. The reader applies it before
// trusting the archive, the writer before it calls one complete.
Result<void> checkManifestEntries(const Manifest& manifest);

}  // namespace internal::backup
