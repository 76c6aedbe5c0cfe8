// What the writer and the reader share: the streaming digest, libarchive's
// handles owned, and the rules an entry's name and link must keep.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <nettle/sha2.h>

#include <memory>
#include <string>
#include <string_view>

#include "internal/backup/backup.hpp"

namespace internal::backup {

class Sha256 {
public:
    Sha256() { sha256_init(&context_); }
    void update(std::string_view bytes) {
        sha256_update(&context_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    }
    // 64 lower-case hex digits; the hasher starts afresh.
    std::string hex();

private:
    sha256_ctx context_;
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
