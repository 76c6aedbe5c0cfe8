// Reading one installation file from the front of an archive, before the
// whole of it is checked: the record and the installation directory come
// first, so a sound archive gives it after a few entries.
#include "internal/backup/archive_parts.hpp"
#include "internal/backup/backup.hpp"
#include "internal/backup/content_digest.hpp"
#include "internal/common/printable.hpp"

namespace internal::backup {
namespace {

using common::Error;
using common::fail;

// The installation directory is a few small files; more than this before the one asked for is no backup's.
constexpr std::uint64_t kMostSkipped = 16 << 20;
// Folders, links and empty files add nothing to the skipped bytes, so the number of headers is
// bounded apart from them.
constexpr std::size_t kMostEntries = 10'000;

}  // namespace

// Walks the headers in archive order and stops at the first entry named `wanted`. The digest is
// only computed here, not compared: the text stays unverified until the whole archive is checked
// and the digest is held against installationFileDigest's answer.
Result<std::optional<PeekedFile>> peekInstallationFile(const std::string& archivePath,
                                                       const std::string& name, std::size_t maxBytes) {
    const std::string shown = common::printable(archivePath);
    const std::string wanted = std::string(kInstallRoot) + "/" + name;
    // Refused before the question, not after it.
    auto fd = openTrustedArchive(archivePath);
    if (!fd) return std::unexpected(fd.error());
    ReadArchive reader(archive_read_new());
    if (!reader) return fail("could not read the archive");
    archive_read_support_filter_zstd(reader.get());
    archive_read_support_format_tar(reader.get());
    // libarchive does not close a descriptor opened this way: `fd` keeps it, and being declared
    // before `reader` it outlives it.
    if (archive_read_open_fd(reader.get(), fd->get(), kChunk) != ARCHIVE_OK)
        return fail(shown + ": could not read the archive: " + archiveError(reader.get()));
    std::uint64_t skipped = 0;
    for (std::size_t entries = 0; entries < kMostEntries; ++entries) {
        archive_entry* item = nullptr;
        const int status = archive_read_next_header(reader.get(), &item);
        if (status == ARCHIVE_EOF) break;
        // Failed and fatal statuses lie below ARCHIVE_WARN; a mere warning still comes with a
        // usable header, so the walk goes on.
        if (status < ARCHIVE_WARN)
            return fail(shown + ": the archive is damaged: " + archiveError(reader.get()));
        const char* path = archive_entry_pathname(item);
        // A missing name becomes "", which has no root and so ends the search below.
        const std::string entry = path != nullptr ? path : "";
        const std::string root = rootOf(entry);
        // The first entry of another tree ends the search, so no volume's data is decompressed to
        // look for a small file.
        if (root != kInstallRoot && root != kRecordEntry) break;
        const auto size = archive_entry_size(item);
        // Compose would follow a link to another file than the one shown.
        if (entry == wanted && (archive_entry_filetype(item) != AE_IFREG || archive_entry_hardlink(item)))
            return fail(shown + ": its " + common::printable(name) +
                        " is a link or a folder, where a backup holds the file itself");
        if (entry != wanted) {
            // Counted before the next header is asked for, since getting there means decompressing
            // this entry's data. The sum cannot wrap: `skipped` is at most 16 MiB before a signed
            // 64-bit size is added.
            skipped += size > 0 ? static_cast<std::uint64_t>(size) : 0;
            if (skipped > kMostSkipped)
                return fail(shown + ": the installation directory in it is too large to be a backup's");
            continue;
        }
        if (size < 0 || static_cast<std::uint64_t>(size) > maxBytes)
            return fail(shown + ": its " + common::printable(name) + " is larger than " +
                        std::to_string(maxBytes / 1024) + " KiB");
        PeekedFile file;
        Sha256 hash(Sha256::Engine::Nettle);
        if (auto read = readEntryBlocks(reader.get(), shown + ": the archive is damaged: ",
                                        [&](std::string_view piece) -> Result<void> {
                                            // The data is held to the limit again as it arrives,
                                            // before it is appended: with a limit of 100 bytes, 90
                                            // held and a piece of 20 make 110, which is refused.
                                            if (file.text.size() + piece.size() > maxBytes)
                                                return fail(shown + ": an entry is longer than it says");
                                            file.text.append(piece);
                                            hash.update(piece);
                                            return {};
                                        });
            !read)
            return std::unexpected(read.error());
        auto digest = hash.hex();
        if (!digest) return std::unexpected(digest.error());
        file.sha256 = std::move(*digest);
        return std::optional<PeekedFile>(std::move(file));
    }
    // End of archive, another tree or the entry cap all give an empty optional, which is a success
    // and not an error.
    return std::optional<PeekedFile>();
}

std::optional<std::string> installationFileDigest(const Manifest& manifest, const std::string& name) {
    const std::string wanted = std::string(kInstallRoot) + "/" + name;
    // checkManifestEntries refuses duplicate names, so in a checked manifest the first match is
    // the only one.
    for (const auto& entry : manifest.entries)
        if (entry.name == wanted) return entry.type == EntryType::File ? entry.sha256 : std::string();
    return std::nullopt;
}

}  // namespace internal::backup
