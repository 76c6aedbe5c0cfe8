// Reading an archive: one whole pass that checks everything before anything
// changes, and the passes that put the installation and the volumes back,
// which check every file's digest again as they write it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "internal/backup/archive_parts.hpp"
#include "internal/backup/backup.hpp"
#include "internal/backup/content_digest.hpp"
#include "internal/backup/engine.hpp"
#include "internal/backup/sealed_stream.hpp"
#include "internal/common/environment_files.hpp"
#include "internal/common/printable.hpp"
#include "internal/process/child_stream.hpp"

namespace internal::backup {
namespace {

using common::Error;
using common::fail;
using common::failWrapped;
using common::UniqueFd;
using process::ChildStream;

la_ssize_t readTar(archive* handle, void* data, const void** buffer) {
    auto piece = static_cast<SealedStreamReader*>(data)->next();
    if (!piece) {
        archive_set_error(handle, EIO, "%s", piece.error().message().c_str());
        return -1;
    }
    *buffer = piece->data();
    return static_cast<la_ssize_t>(piece->size());
}

// An archive opened for reading, from a file or from memory: the sealed
// stream, and libarchive reading the tar inside it.
struct OpenedArchive {
    std::unique_ptr<SealedStreamReader> stream;  // first: libarchive reads through it until freed
    ReadArchive reader;

    archive* get() const { return reader.get(); }
    // Once the tar's end is read: the rest of the file as it must be.
    Result<void> finish() {
        return stream->finish(static_cast<std::uint64_t>(archive_filter_bytes(get(), 0)));
    }
};

Result<OpenedArchive> openArchive(int fd, std::string_view bytes, bool checkSeal) {
    auto stream = SealedStreamReader::open(fd, bytes, checkSeal);
    if (!stream) return fail("could not read the archive: " + stream.error().message());
    OpenedArchive opened{.stream = std::move(*stream), .reader = ReadArchive(archive_read_new())};
    if (!opened.reader) return fail("could not read the archive");
    archive_read_support_format_tar(opened.get());
    if (archive_read_open(opened.get(), opened.stream.get(), nullptr, readTar, nullptr) != ARCHIVE_OK)
        return fail("could not read the archive: " + archiveError(opened.get()));
    return opened;
}

// The entry as the archive describes it, in the manifest's terms; refuses
// anything that is not a file, a folder or a link.
Result<ManifestEntry> describe(archive_entry* item) {
    const char* path = archive_entry_pathname(item);
    if (!path) return fail("the archive holds an entry without a name");
    std::string name = path;
    const auto type = archive_entry_filetype(item);
    if (type == AE_IFDIR && name.size() > 1 && name.back() == '/') name.pop_back();
    const std::string shown = common::printable(name);
    if (name.size() > kMaxNameBytes) return fail("the archive holds a name too long");
    ManifestEntry entry{.name = name,
                        .type = EntryType::File,
                        .size = 0,
                        .mode = static_cast<std::uint32_t>(archive_entry_perm(item) & 07777),
                        .uid = archive_entry_uid(item),
                        .gid = archive_entry_gid(item),
                        .sha256 = {},
                        .target = {}};
    if (const char* hardlink = archive_entry_hardlink(item)) {
        entry.type = EntryType::Hardlink;
        entry.target = hardlink;
        return entry;
    }
    switch (type) {
        case AE_IFREG:
            if (archive_entry_size(item) < 0 ||
                static_cast<std::uint64_t>(archive_entry_size(item)) > kMaxEntryBytes)
                return fail("the archive holds an entry too large: " + shown);
            entry.size = static_cast<std::uint64_t>(archive_entry_size(item));
            return entry;
        case AE_IFDIR:
            entry.type = EntryType::Directory;
            return entry;
        case AE_IFLNK: {
            const char* target = archive_entry_symlink(item);
            if (!target) return fail("the archive holds a link without a target: " + shown);
            entry.type = EntryType::Symlink;
            entry.target = target;
            return entry;
        }
        default:
            return fail("the archive holds a device, pipe or socket: " + shown);
    }
}

// Reads an entry's data to its end, handing each piece to `sink`; checks the
// size the header gave.
template <class Sink>
Result<void> readData(archive* reader, const ManifestEntry& entry, Sink&& sink) {
    std::uint64_t total = 0;
    if (auto read =
            readEntryBlocks(reader, "the archive is damaged: ",
                            [&](std::string_view piece) -> Result<void> {
                                total += piece.size();
                                if (total > entry.size)
                                    return fail("the archive is damaged: an entry is longer than it says");
                                return sink(piece);
                            });
        !read)
        return read;
    if (total != entry.size)
        return fail("the archive is damaged: " + common::printable(entry.name) + " is cut short");
    return {};
}

// What a small entry holds, read whole.
Result<std::string> readSmall(archive* reader, const ManifestEntry& entry) {
    std::string text;
    if (auto read = readData(reader, entry,
                             [&](std::string_view piece) -> Result<void> {
                                 text.append(piece);
                                 return {};
                             });
        !read)
        return std::unexpected(read.error());
    return text;
}

Result<Manifest> verify(OpenedArchive& opened) {
    archive* reader = opened.get();
    std::vector<ManifestEntry> seen;
    std::size_t nameBytes = 0;
    std::optional<Manifest> manifest;
    std::string manifestText;
    bool manifestDigest = false;
    std::string recordText;
    BackgroundSha256 hash;
    for (;;) {
        archive_entry* item = nullptr;
        const int status = archive_read_next_header(reader, &item);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return fail("the archive is damaged: " + archiveError(reader));
        auto entry = describe(item);
        if (!entry) return std::unexpected(entry.error());
        if (manifest) {
            // Only the manifest's digest may follow it, once, and only in an archive that is sealed.
            if (entry->name != kManifestDigestName || manifestDigest ||
                manifest->formatVersion < kFormatVersion)
                return fail("the archive holds entries after its manifest");
            if (entry->type != EntryType::File || entry->size > 1024)
                return fail("the archive's manifest digest is malformed");
            auto line = readSmall(reader, *entry);
            if (!line) return std::unexpected(line.error());
            if (*line != manifestDigestLine(manifestText))
                return fail("the archive's manifest does not match its digest");
            manifestDigest = true;
            continue;
        }
        if (entry->name == kManifestName) {
            if (entry->type != EntryType::File || entry->size > kMaxManifestBytes)
                return fail("the archive's manifest is malformed");
            auto text = readSmall(reader, *entry);
            if (!text) return std::unexpected(text.error());
            manifestText = std::move(*text);
            auto parsed = parseManifest(manifestText);
            if (!parsed) return failWrapped("the archive's manifest is malformed: ", parsed.error());
            manifest = std::move(*parsed);
            continue;
        }
        if (seen.size() >= kMaxEntries ||
            (nameBytes += entry->name.size() + entry->target.size()) > (64u << 20))
            return fail("the archive holds too many entries");
        if (entry->type == EntryType::File) {
            const bool isRecord = entry->name == kRecordEntry;
            if (isRecord && entry->size > 1024 * 1024) return fail("the archive's record is too large");
            if (auto read = readData(reader, *entry,
                                     [&](std::string_view piece) -> Result<void> {
                                         hash.update(piece);
                                         if (isRecord) recordText.append(piece);
                                         return {};
                                     });
                !read)
                return std::unexpected(read.error());
            auto digest = hash.hex();
            if (!digest) return std::unexpected(digest.error());
            entry->sha256 = std::move(*digest);
        }
        seen.push_back(std::move(*entry));
    }
    if (auto rest = opened.finish(); !rest) return std::unexpected(rest.error());
    if (!manifest) return fail("the archive holds no manifest");
    if (manifest->formatVersion >= kFormatVersion) {
        if (!opened.stream->sealed())
            return fail("the archive has lost its seal: it is damaged or was altered");
        if (!opened.stream->checksummed()) return fail("the archive's zstd frame has lost its checksum");
        if (!manifestDigest) return fail("the archive's manifest has lost its digest");
    } else if (opened.stream->sealed()) {
        return fail("the archive is sealed, but its manifest is of an earlier format");
    }
    // Everything the archive holds, exactly as the manifest lists it.
    const std::size_t common = std::min(seen.size(), manifest->entries.size());
    for (std::size_t i = 0; i < common; ++i) {
        const ManifestEntry& listed = manifest->entries[i];
        const ManifestEntry& found = seen[i];
        if (listed.name != found.name) {
            const bool known =
                std::ranges::any_of(manifest->entries, [&](const auto& e) { return e.name == found.name; });
            return fail(known ? "the archive's entries are out of the manifest's order at " +
                                    common::printable(found.name)
                              : "the archive holds an entry the manifest does not list: " +
                                    common::printable(found.name));
        }
        if (listed.type != found.type || listed.target != found.target)
            return fail("the archive's entry differs from its manifest: " + common::printable(found.name));
        if (listed.size != found.size)
            return fail("the archive's entry has the wrong size: " + common::printable(found.name));
        if (listed.sha256 != found.sha256)
            return fail("the archive's entry fails its checksum: " + common::printable(found.name));
        if (listed.mode != found.mode || listed.uid != found.uid || listed.gid != found.gid)
            return fail("the archive's entry differs from its manifest: " + common::printable(found.name));
    }
    if (seen.size() > manifest->entries.size())
        return fail("the archive holds an entry the manifest does not list: " +
                    common::printable(seen[common].name));
    if (seen.size() < manifest->entries.size())
        return fail("the archive lacks an entry its manifest lists: " +
                    common::printable(manifest->entries[common].name));
    if (auto sound = checkManifestEntries(*manifest); !sound) return std::unexpected(sound.error());
    if (recordText != manifest->record) return fail("the archive's record differs from its manifest");
    return std::move(*manifest);
}

// Walks the archive again with the manifest in hand, handing the entries
// under `root` to `visit` with their data checked against their digests.
class Replay {
public:
    explicit Replay(const RestorePlan& plan) : plan_(plan) {}

    // visit(entry, readData) where readData(sink) streams the data.
    template <class Visit>
    Result<void> run(std::string_view root, Visit&& visit) {
        if (!plan_.file || !*plan_.file) return fail("the archive was not opened for a restore");
        auto reader = openArchive(plan_.file->get(), {}, false);
        if (!reader) return std::unexpected(reader.error());
        BackgroundSha256 hash;
        // Past the last of the root's entries the rest of the archive is of no
        // use: for the files near its start, that is almost all of it.
        std::size_t end = 0;
        for (std::size_t i = 0; i < plan_.manifest.entries.size(); ++i)
            if (rootOf(plan_.manifest.entries[i].name) == root) end = i + 1;
        std::size_t index = 0;
        while (index < end) {
            archive_entry* item = nullptr;
            const int status = archive_read_next_header(reader->get(), &item);
            if (status == ARCHIVE_EOF) break;
            if (status < ARCHIVE_WARN) return fail("the archive is damaged: " + archiveError(reader->get()));
            auto entry = describe(item);
            if (!entry) return std::unexpected(entry.error());
            if (entry->name == kManifestName) break;
            // The file may have been swapped since it was verified: each entry
            // must still be the manifest's.
            if (index >= plan_.manifest.entries.size() || plan_.manifest.entries[index].name != entry->name ||
                plan_.manifest.entries[index].type != entry->type ||
                plan_.manifest.entries[index].size != entry->size)
                return fail("the archive changed since it was verified");
            const ManifestEntry& listed = plan_.manifest.entries[index++];
            if (rootOf(listed.name) != root) continue;
            auto streamData = [&](auto&& sink) -> Result<void> {
                if (auto read = readData(reader->get(), listed,
                                         [&](std::string_view piece) -> Result<void> {
                                             hash.update(piece);
                                             return sink(piece);
                                         });
                    !read)
                    return read;
                auto digest = hash.hex();
                if (!digest) return std::unexpected(digest.error());
                if (*digest != listed.sha256) return fail("the archive changed since it was verified");
                return {};
            };
            if (auto visited = visit(listed, streamData); !visited) return visited;
        }
        // Ending early is a change too: a shorter archive swapped in must not pass for a whole one.
        if (index < end) return fail("the archive changed since it was verified");
        return {};
    }

private:
    const RestorePlan& plan_;
};

Result<void> writeAllTo(int fd, std::string_view bytes, const std::string& shown) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return fail(Error::fromErrno("write " + shown, errno));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

la_ssize_t writeToChild(archive*, void* data, const void* buffer, size_t length) {
    auto* child = static_cast<ChildStream*>(data);
    if (!child->write(std::string_view(static_cast<const char*>(buffer), length))) return -1;
    return static_cast<la_ssize_t>(length);
}

// The mode a volume's entry is written with: a file's setuid and setgid bits
// only when they are to be kept, each entry that lost them counted. A hard
// link's header carries a mode too, which docker cp gives the file it links
// to, so it is a way to set the bits as well.
std::uint32_t permittedMode(const ManifestEntry& entry, bool keepSetuid, std::size_t& dropped) {
    constexpr std::uint32_t kSetIdBits = S_ISUID | S_ISGID;
    const bool file = entry.type == EntryType::File || entry.type == EntryType::Hardlink;
    if (keepSetuid || !file || (entry.mode & kSetIdBits) == 0) return entry.mode;
    ++dropped;
    return entry.mode & ~kSetIdBits;
}

// The mode a file of the installation directory is written with: its own,
// less setuid and setgid, and an environment file at the top no more open than
// 0600 whatever the archive says (one made before they were kept so, or by hand).
mode_t installedFileMode(const ManifestEntry& entry) {
    mode_t mode = entry.mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    const std::string prefix = std::string(kInstallRoot) + "/";
    const std::string_view name = std::string_view(entry.name).substr(prefix.size());
    if (name.find('/') == std::string_view::npos && common::isEnvironmentFileName(name))
        mode &= common::kEnvironmentFileMode;
    return mode;
}

}  // namespace

Result<Manifest> verifyArchiveBytes(std::string_view bytes) {
    auto opened = openArchive(-1, bytes, true);
    if (!opened) return std::unexpected(opened.error());
    return verify(*opened);
}

Result<RestorePlan> readArchive(const std::string& path) {
    const std::string shown = common::printable(path);
    auto trusted = openTrustedArchive(path);
    if (!trusted) return std::unexpected(trusted.error());
    auto file = std::make_shared<UniqueFd>(std::move(*trusted));
    auto opened = openArchive(file->get(), {}, true);
    if (!opened) return failWrapped(shown + ": ", opened.error());
    auto manifest = verify(*opened);
    if (!manifest) return failWrapped(shown + ": ", manifest.error());
    return RestorePlan{.path = path, .manifest = std::move(*manifest), .file = std::move(file)};
}

Result<void> extractInstallation(const RestorePlan& plan, const std::string& targetDir) {
    const std::string shownTarget = common::printable(targetDir);
    const std::string prefix = std::string(kInstallRoot) + "/";
    // Folders get their own modes last, so a read-only one can still be filled.
    std::vector<std::pair<std::string, mode_t>> folderModes;
    Replay replay(plan);
    auto placed =
        replay.run(kInstallRoot, [&](const ManifestEntry& entry, auto&& streamData) -> Result<void> {
            const std::string path =
                entry.name == kInstallRoot ? targetDir : targetDir + "/" + entry.name.substr(prefix.size());
            const std::string shown = common::printable(path);
            switch (entry.type) {
                case EntryType::Directory:
                    if (::mkdir(path.c_str(), 0700) != 0)
                        return fail(Error::fromErrno("create " + shown, errno));
                    folderModes.emplace_back(path, static_cast<mode_t>(entry.mode));
                    return {};
                case EntryType::Symlink:
                    if (::symlink(entry.target.c_str(), path.c_str()) != 0)
                        return fail(Error::fromErrno("create " + shown, errno));
                    return {};
                case EntryType::Hardlink: {
                    const std::string target = targetDir + "/" + entry.target.substr(prefix.size());
                    if (::link(target.c_str(), path.c_str()) != 0)
                        return fail(Error::fromErrno("create " + shown, errno));
                    return {};
                }
                case EntryType::File: {
                    UniqueFd fd(
                        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
                    if (!fd) return fail(Error::fromErrno("create " + shown, errno));
                    if (auto written = streamData(
                            [&](std::string_view piece) { return writeAllTo(fd.get(), piece, shown); });
                        !written)
                        return written;
                    if (::fchmod(fd.get(), installedFileMode(entry)) != 0)
                        return fail(Error::fromErrno("set the mode of " + shown, errno));
                    if (::fsync(fd.get()) != 0) return fail(Error::fromErrno("sync " + shown, errno));
                    if (fd.close() != 0) return fail(Error::fromErrno("close " + shown, errno));
                    return {};
                }
            }
            return {};
        });
    if (!placed)
        return failWrapped("could not restore the installation directory " + shownTarget + ": ",
                           placed.error());
    for (auto it = folderModes.rbegin(); it != folderModes.rend(); ++it) {
        UniqueFd folder(::open(it->first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder) {
            ::fsync(folder.get());
            ::fchmod(folder.get(), it->second & 0777);
        }
    }
    return {};
}

Result<void> restoreVolumes(const RestorePlan& plan, const RestoreVolumesRequest& request) {
    std::vector<VolumeInfo> chosen;
    for (const auto& volume : plan.manifest.volumes)
        if (request.volumes.empty() ||
            std::ranges::find(request.volumes, volume.name) != request.volumes.end())
            chosen.push_back(volume);
    for (const auto& name : request.volumes)
        if (std::ranges::none_of(chosen, [&](const auto& v) { return v.name == name; }))
            return fail("the archive holds no volume " + common::printable(name));
    if (chosen.empty()) return {};
    std::string image = request.helperImage;
    if (image.empty()) {
        auto present = firstPresentImage(plan.manifest.imageIds, request.context);
        if (!present) return fail("none of the platform's images is present to restore the volumes with");
        image = *present;
    }
    removeStaleHelpers(request.context);
    std::uint64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    for (const auto& volume : chosen) {
        if (request.onVolume) request.onVolume(volume.name, false);
        if (auto made = recreateVolume(volume, request.context); !made) return made;
        auto helper = HelperContainer::create(image, volume.name, request.context);
        if (!helper) return std::unexpected(helper.error());
        auto child =
            ChildStream::start(dockerArguments(request.context, {"cp", "-a", "-", helper->id() + ":/"}),
                               ChildStream::Direction::WriteInput);
        if (!child) return failWrapped("could not restore volume " + volume.name + ": ", child.error());
        WriteArchive writer(archive_write_new());
        archive_write_set_format_pax_restricted(writer.get());
        archive_write_set_bytes_per_block(writer.get(), static_cast<int>(kChunk));
        if (archive_write_open(writer.get(), &*child, nullptr, writeToChild, nullptr) != ARCHIVE_OK)
            return fail("could not restore volume " + volume.name + ": " + archiveError(writer.get()));
        const std::string root = std::string(kVolumesRoot) + "/" + volume.name;
        auto rename = [&](const std::string& name) {
            return std::string(kHelperMount) + name.substr(root.size());
        };
        auto failed = [&](const std::string& why) -> Result<void> {
            // Docker's own reason, when it stopped taking the stream, says more.
            if (auto ended = child->finish(); !ended)
                return failWrapped("could not restore volume " + volume.name + ": ", ended.error());
            return fail("could not restore volume " + volume.name + ": " + why);
        };
        if (request.progress) request.progress({.bytes = bytes, .bytesPerSecond = 0, .current = volume.name});
        std::size_t setuidDropped = 0;
        Replay replay(plan);
        auto copied = replay.run(root, [&](const ManifestEntry& entry, auto&& streamData) -> Result<void> {
            Entry header(archive_entry_new());
            archive_entry_set_pathname(header.get(), rename(entry.name).c_str());
            archive_entry_set_perm(header.get(), permittedMode(entry, request.keepSetuid, setuidDropped));
            archive_entry_set_uid(header.get(), entry.uid);
            archive_entry_set_gid(header.get(), entry.gid);
            switch (entry.type) {
                case EntryType::Directory:
                    archive_entry_set_filetype(header.get(), AE_IFDIR);
                    break;
                case EntryType::Symlink:
                    archive_entry_set_filetype(header.get(), AE_IFLNK);
                    archive_entry_set_symlink(header.get(), entry.target.c_str());
                    break;
                case EntryType::Hardlink:
                    archive_entry_set_filetype(header.get(), AE_IFREG);
                    archive_entry_set_hardlink(header.get(), rename(entry.target).c_str());
                    break;
                case EntryType::File:
                    archive_entry_set_filetype(header.get(), AE_IFREG);
                    archive_entry_set_size(header.get(), static_cast<la_int64_t>(entry.size));
                    break;
            }
            if (archive_write_header(writer.get(), header.get()) != ARCHIVE_OK)
                return failed(archiveError(writer.get()));
            if (entry.type != EntryType::File) return {};
            return streamData([&](std::string_view piece) -> Result<void> {
                bytes += piece.size();
                while (!piece.empty()) {
                    const la_ssize_t written = archive_write_data(writer.get(), piece.data(), piece.size());
                    if (written <= 0) return failed(archiveError(writer.get()));
                    piece.remove_prefix(static_cast<std::size_t>(written));
                }
                const auto now = std::chrono::steady_clock::now();
                if (request.progress && now - last > std::chrono::milliseconds(500)) {
                    last = now;
                    const double seconds = std::chrono::duration<double>(now - start).count();
                    request.progress(
                        {.bytes = bytes, .bytesPerSecond = bytes / seconds, .current = volume.name});
                }
                return {};
            });
        });
        if (!copied) return copied;
        if (archive_write_close(writer.get()) != ARCHIVE_OK) return failed(archiveError(writer.get()));
        if (auto ended = child->finish(); !ended)
            return failWrapped("could not restore volume " + volume.name + ": ", ended.error());
        if (setuidDropped > 0 && request.onSetuidDropped) request.onSetuidDropped(volume.name, setuidDropped);
        if (request.onVolume) request.onVolume(volume.name, true);
    }
    return {};
}

}  // namespace internal::backup
