// What the writer and the reader share: libarchive's handles owned, and the
// rules an entry's name and link must keep.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/backup/backup.hpp"
#include "internal/common/unique_fd.hpp"

namespace internal::backup {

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

// The symbolic links of an archive's trees, each judged by where it leads once
// every one of them is in place: a link's text may pass through others (`b ->
// a/..` with `a -> .` leaves its tree, though each looks harmless alone), and
// a later link may change where an earlier one leads. A name no link holds is
// taken as a folder, whatever becomes of it.
class TreeLinks {
public:
    void add(const std::string& name, const std::string& target) { targets_[name] = target; }
    // Whether the link at `name` (added) leads to a place inside `root`,
    // following the links it passes through as the system would, up to 40 of them.
    bool staysInside(std::string_view root, std::string_view name) const;

private:
    std::unordered_map<std::string, std::string> targets_;
};

// Opens an archive to restore from: a regular file, root's or the user's own
// and writable by no one else, in a folder no one else may write, or a sticky
// one such as /tmp (who may write either could change it between the check
// and the restore).
Result<common::UniqueFd> openTrustedArchive(const std::string& path);

// The manifest's digest as the entry after it holds it: sha256sum's line.
std::string manifestDigestLine(std::string_view manifestText);

// Checks a manifest's entries together: names, roots, parents before children,
// links, no duplicates, the volumes it lists. The reader applies it before
// trusting the archive, the writer before it calls one complete.
Result<void> checkManifestEntries(const Manifest& manifest);

}  // namespace internal::backup
