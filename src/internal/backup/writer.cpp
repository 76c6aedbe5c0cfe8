// Writing an archive in one streaming pass: the record, the installation
// directory, each volume re-packed entry by entry from `docker cp`, and the
// manifest last, once every digest is known.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <future>
#include <optional>

#include "internal/backup/archive_parts.hpp"
#include "internal/backup/backup.hpp"
#include "internal/backup/content_digest.hpp"
#include "internal/backup/engine.hpp"
#include "internal/backup/sealed_stream.hpp"
#include "internal/backup/write_behind.hpp"
#include "internal/common/interruption.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/common/temporary_file.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/docker/engine_api.hpp"
#include "internal/docker/engine_archive.hpp"
#include "internal/process/child_stream.hpp"

namespace internal::backup {
namespace {

using common::Error;
using common::fail;
using common::failWrapped;
using process::ChildStream;
using Clock = std::chrono::steady_clock;

// Used both for clearing old temporaries and for making the new one in createBackup, so what an
// interrupted run left behind is found under the same tag.
constexpr const char* kTemporaryTag = "partial";
// The disk is started on the archive every few MiB, so the fsync before the
// rename finds little left to write; a few blocks wait to be written meanwhile.
constexpr std::uint64_t kStartDiskEvery = 8 << 20;
// ... and waited for every few tens: a virtual disk's host flushes its own
// cache then, bit by bit beside the copy, rather than all of it in that fsync.
constexpr std::uint64_t kWaitForDiskEvery = 32 << 20;
constexpr std::size_t kWriteBuffers = 4;
// A volume's tar is read ahead into this many buffers of kChunk.
constexpr std::size_t kVolumeReadBuffers = 8;

// The trailing Z in the format is true because gmtime_r breaks the time down as UTC: time 0 gives
// 1970-01-01T00:00:00Z. That is 20 characters and the closing zero, well inside the 32. gmtime_r
// fills the caller's struct, where gmtime would share one buffer with the other threads
// createBackup has started.
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Counts content bytes as they go into the tar, before compression, and passes the count to the
// caller's callback. Writer::data() feeds it, while the packing functions name what is being
// copied.
class ProgressMeter {
public:
    // Keeps a reference to the callback, not a copy, so the request it comes from must outlive the
    // meter.
    explicit ProgressMeter(const ProgressCallback& callback)
        : callback_(callback), start_(Clock::now()), last_(start_) {}
    void setCurrent(std::string current) {
        current_ = std::move(current);
        report(true);
    }
    void add(std::uint64_t bytes) {
        bytes_ += bytes;
        report(false);
    }
    void finish() { report(true); }

private:
    // Nothing is reported without a callback or before the first setCurrent(). Byte counts come
    // through at most every 500 ms; `now` skips that wait for a new name and for the end. A forced
    // report also restarts the 500 ms.
    void report(bool now) {
        if (!callback_ || current_.empty()) return;
        const auto time = Clock::now();
        if (!now && time - last_ < std::chrono::milliseconds(500)) return;
        last_ = time;
        // The rate is the average since the meter was made, not since the last report: 3,000,000
        // bytes after 1.5 s give 2,000,000 a second. The test for zero covers a report within the
        // clock's first tick.
        const double seconds = std::chrono::duration<double>(time - start_).count();
        callback_(
            {.bytes = bytes_, .bytesPerSecond = seconds > 0 ? bytes_ / seconds : 0, .current = current_});
    }
    const ProgressCallback& callback_;
    // Declared in this order because last_ is initialised from start_, and members are initialised
    // in the order they are declared.
    Clock::time_point start_, last_{};
    std::uint64_t bytes_ = 0;
    std::string current_;
};

// One entry at a time goes through header(), data() and endEntry(), or add() for all three. The
// bytes run from libarchive through writeOut() into frame_, which compresses and seals them, and
// on to behind_, which writes them to the descriptor. Each closed entry joins the manifest. open()
// comes before the first entry; without a successful close() the file is incomplete.
class Writer {
public:
    // The lambda holds `this`, and open() gives the same pointer to libarchive, so a Writer has to
    // stay at the address where it was made. The descriptor remains the caller's.
    Writer(int fd, const ProgressCallback& progress)
        : meter_(progress),
          behind_(fd, kChunk, kWriteBuffers, kStartDiskEvery, kWaitForDiskEvery),
          frame_([this](std::string_view bytes) { return behind_.write(bytes); }) {}

    // The frame is opened before libarchive is, since from then on libarchive's blocks are handed
    // to it.
    Result<void> open() {
        handle_.reset(archive_write_new());
        if (!handle_) return fail("could not start the archive");
        if (const int errnum = frame_.open(); errnum != 0)
            return fail(Error::fromErrno("start the archive's compression", errnum));
        archive* a = handle_.get();
        if (archive_write_set_format_pax_restricted(a) != ARCHIVE_OK)
            return fail("could not start the archive: " + archiveError(a));
        // One compression thread: zstd's worker threads each hold a job's buffers,
        // which took the peak memory past 100 MiB for little gain on two cores.
        // Nothing after the tar's two closing blocks: the reader accounts for every byte.
        archive_write_set_bytes_in_last_block(a, 1);
        // libarchive's default of 10 KiB blocks meant a write call for every 10 KiB.
        archive_write_set_bytes_per_block(a, static_cast<int>(kChunk));
        // `this` comes back as the `data` argument of writeOut(). No close callback is given:
        // ending the frame and draining the writes can fail in their own ways, and close() does
        // both after libarchive is done.
        if (archive_write_open2(a, this, nullptr, writeOut, nullptr, nullptr) != ARCHIVE_OK)
            return fail("could not start the archive: " + archiveError(a));
        return {};
    }

    // Writes the header; the data follows through data().
    Result<void> header(ManifestEntry entry, std::int64_t mtime) {
        // Fills libarchive's entry from the manifest's own, so the tar header and the manifest
        // line come from the same values. The time goes in whole seconds; the manifest entry is
        // not where it is kept.
        Entry e(archive_entry_new());
        archive_entry_set_pathname(e.get(), entry.name.c_str());
        archive_entry_set_perm(e.get(), entry.mode);
        archive_entry_set_uid(e.get(), entry.uid);
        archive_entry_set_gid(e.get(), entry.gid);
        archive_entry_set_mtime(e.get(), mtime, 0);
        switch (entry.type) {
            case EntryType::File:
                archive_entry_set_filetype(e.get(), AE_IFREG);
                archive_entry_set_size(e.get(), static_cast<la_int64_t>(entry.size));
                break;
            case EntryType::Directory:
                archive_entry_set_filetype(e.get(), AE_IFDIR);
                break;
            case EntryType::Symlink:
                archive_entry_set_filetype(e.get(), AE_IFLNK);
                archive_entry_set_symlink(e.get(), entry.target.c_str());
                break;
            case EntryType::Hardlink:
                // A hard link is written as a regular file with a link target and size 0: its
                // content is stored with the entry the target names, so no data may follow here.
                archive_entry_set_filetype(e.get(), AE_IFREG);
                archive_entry_set_hardlink(e.get(), entry.target.c_str());
                archive_entry_set_size(e.get(), 0);
                break;
        }
        // Stricter than the reading side in addVolume: even a warning from libarchive stops the
        // backup here, because the header might then not say what the manifest does.
        if (archive_write_header(handle_.get(), e.get()) != ARCHIVE_OK) return writeFailed();
        pending_ = std::move(entry);
        // The bytes the header has promised and data() still owes. For folders and links it is 0,
        // so a piece with content after their header is refused.
        remaining_ = pending_.type == EntryType::File ? pending_.size : 0;
        return {};
    }

    Result<void> data(std::string_view bytes) {
        // Looked at for every piece: the platform waits, stopped, for the copy to end.
        if (auto interrupted = common::failIfInterrupted(); !interrupted) return interrupted;
        // The size is already in the tar header and cannot be changed in a stream, so a piece that
        // goes past it is refused before it is hashed or written. With 10 bytes promised, pieces
        // of 6 and 5 fail at the second: 4 are left.
        if (bytes.size() > remaining_)
            return fail("a file grew while it was copied: " + common::printable(pending_.name));
        hash_.update(bytes);
        remaining_ -= bytes.size();
        meter_.add(bytes.size());
        // libarchive may take less than it is given, so the rest is offered again. A return of 0
        // counts as a failure, or this loop would not end.
        while (!bytes.empty()) {
            const la_ssize_t written = archive_write_data(handle_.get(), bytes.data(), bytes.size());
            if (written <= 0) return writeFailed();
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

    // Closes the entry; a file that ended short fails.
    Result<void> endEntry() {
        // The other half of the check in data(): there the content was too long, here it is too
        // short. Passing both means the content had exactly the size in the header.
        if (remaining_ != 0)
            return fail("a file shrank while it was copied: " + common::printable(pending_.name));
        // Files alone get a digest; for folders and links the field stays empty, and a hard link's
        // content is covered by the digest of the file it names.
        if (pending_.type == EntryType::File) {
            auto digest = hash_.hex();
            if (!digest) return std::unexpected(digest.error());
            pending_.sha256 = std::move(*digest);
            // A hard link adds nothing, so content shared by several names counts once. The
            // record, the manifest and its digest line are files too and do count.
            contentBytes_ += pending_.size;
        }
        // Entries join the manifest in the order they are written to the tar, and only once they
        // are complete.
        manifest_.entries.push_back(std::move(pending_));
        pending_ = {};
        return {};
    }

    // For a file, entry.size has to be the length of `content`: a longer content fails in data(),
    // a shorter one in endEntry(). Folders and links leave it empty.
    Result<void> add(ManifestEntry entry, std::int64_t mtime, std::string_view content = {}) {
        if (auto started = header(std::move(entry), mtime); !started) return started;
        if (auto written = data(content); !written) return written;
        return endEntry();
    }

    // Closes the archive and waits until all of it is written.
    Result<void> close() {
        // The order follows the bytes: libarchive hands over its last block, the frame then ends
        // and its seal is written, and only after that can the write-behind be drained. The last
        // step also tells of a write or a wait for the disk that failed after the final write()
        // returned.
        if (archive_write_close(handle_.get()) != ARCHIVE_OK) return writeFailed();
        if (const int errnum = frame_.finish(); errnum != 0) return frameFailed(errnum);
        if (const int errnum = behind_.finish(); errnum != 0)
            return fail(Error::fromErrno("write the archive", errnum));
        return {};
    }

    // A reference to the manifest that endEntry() appends to: createBackup sets the other fields
    // through it while the entries gather by themselves.
    Manifest& manifest() { return manifest_; }
    ProgressMeter& meter() { return meter_; }
    std::uint64_t contentBytes() const { return contentBytes_; }

private:
    // Compresses libarchive's blocks into the frame, whose bytes the write-behind copies.
    static la_ssize_t writeOut(archive* handle, void* data, const void* buffer, size_t length) {
        // A static function, as libarchive takes a plain function pointer; the object comes back
        // through `data`.
        auto* self = static_cast<Writer*>(data);
        if (const int errnum = self->frame_.write(std::string_view(static_cast<const char*>(buffer), length));
            errnum != 0) {
            const std::string why = errnum == EIO && !self->frame_.failure().empty()
                                        ? "zstd: " + self->frame_.failure()
                                        : std::string(std::strerror(errnum));
            // The text goes in as an argument and not as the format, so a percent sign in it does
            // no harm. The number is kept with the archive for writeFailed() to read.
            archive_set_error(handle, errnum, "%s", why.c_str());
            return -1;
        }
        return static_cast<la_ssize_t>(length);
    }

    // For a failure after libarchive has closed, when its error fields no longer have a part in
    // it. EIO can come from zstd or from the disk; a text in failure() tells that zstd was the
    // cause.
    std::unexpected<Error> frameFailed(int errnum) {
        if (errnum == EIO && !frame_.failure().empty())
            return fail("write the archive: zstd: " + frame_.failure());
        return fail(Error::fromErrno("write the archive", errnum));
    }

    // A positive number is an errno and is told as such. libarchive marks failures of its own that
    // have no errno with -1, and then its text is all there is.
    std::unexpected<Error> writeFailed() {
        const int errnum = archive_errno(handle_.get());
        if (errnum > 0) return fail(Error::fromErrno("write the archive", errnum));
        return fail("write the archive: " + archiveError(handle_.get()));
    }

    ProgressMeter meter_;
    WriteBehind behind_;        // outlives frame_ and handle_, whose closing may still write
    SealedStreamWriter frame_;  // outlives handle_
    WriteArchive handle_;
    Manifest manifest_;
    // The entry between header() and endEntry(), kept here because its digest is known only after
    // its last byte.
    ManifestEntry pending_;
    std::uint64_t remaining_ = 0;
    std::uint64_t contentBytes_ = 0;
    BackgroundSha256 hash_;
};

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644
// becomes 0644. A folder's or link's st_size is not tar content, so their size is 0.
ManifestEntry entryFor(std::string name, const struct stat& info, EntryType type) {
    return {.name = std::move(name),
            .type = type,
            .size = type == EntryType::File ? static_cast<std::uint64_t>(info.st_size) : 0,
            .mode = static_cast<std::uint32_t>(info.st_mode & 07777),
            .uid = info.st_uid,
            .gid = info.st_gid,
            .sha256 = {},
            .target = {}};
}

// A regular file, read through a descriptor that cannot follow a link planted meanwhile.
Result<void> addFile(Writer& writer, int directory, const std::string& leaf, const std::string& name,
                     const std::string& shown) {
    // O_NONBLOCK is for a pipe that took the file's place since it was looked at: opening it for
    // reading would otherwise wait for a writer. The type check below then refuses it.
    common::UniqueFd fd(::openat(directory, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return fail(Error::fromErrno("open " + shown, errno));
    // Asked of the open descriptor, so size, mode and owner in the header belong to the very file
    // that is read, whatever the name points to by now.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(Error::fromErrno("stat " + shown, errno));
    if (!S_ISREG(info.st_mode)) return fail(shown + " is not a regular file");
    if (auto started = writer.header(entryFor(name, info, EntryType::File), info.st_mtim.tv_sec); !started)
        return started;
    std::string buffer(kChunk, '\0');
    // Reads to the end of the file rather than up to st_size, so a file that grew meanwhile is
    // noticed by data() and one that shrank by endEntry().
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(Error::fromErrno("read " + shown, errno));
        if (got == 0) break;
        if (auto written = writer.data(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            !written)
            return written;
    }
    return writer.endEntry();
}

// A symbolic link, held back until its whole tree is known.
struct DeferredLink {
    ManifestEntry entry;
    std::int64_t mtime = 0;
};

// Writes a tree's links after everything else in it, each judged with all of
// them in place; gives the names of those that lead outside, which are left out.
Result<std::vector<std::string>> addLinks(Writer& writer, std::string_view root,
                                          std::vector<DeferredLink>& links) {
    // The names and targets are gathered in a loop of their own, before the first link is judged:
    // one link's path can lead through another that comes later in the list.
    TreeLinks all;
    for (const auto& link : links) all.add(link.entry.name, link.entry.target);
    std::vector<std::string> leaving;
    for (auto& link : links) {
        if (!all.staysInside(root, link.entry.name)) {
            leaving.push_back(link.entry.name);
            continue;
        }
        if (auto added = writer.add(std::move(link.entry), link.mtime); !added)
            return std::unexpected(added.error());
    }
    return leaving;
}

// The installation directory, depth first in name order; its links are left in `links`.
Result<void> addTree(Writer& writer, int directory, const std::string& name, const std::string& shownPath,
                     std::vector<DeferredLink>& links) {
    // closedir() closes the descriptor the stream was made from. The stream gets a duplicate,
    // because `directory` is still needed for the lookups below and belongs to the caller.
    DIR* stream = ::fdopendir(::dup(directory));
    if (!stream) return fail(Error::fromErrno("read " + shownPath, errno));
    // The names are read in full and the stream closed before going down, so a deep tree does not
    // hold an open stream for each level.
    std::vector<std::string> children;
    while (dirent* item = ::readdir(stream)) {
        const std::string child = item->d_name;
        if (child != "." && child != "..") children.push_back(child);
    }
    ::closedir(stream);
    // readdir() gives names in whatever order the file system keeps them; sorted by their bytes,
    // the same tree is packed in the same order each time.
    std::ranges::sort(children);
    for (const auto& child : children) {
        const std::string childName = name + "/" + child;
        const std::string shown = common::printable(shownPath + "/" + child);
        // The test is on the whole name inside the archive, with the folders above it, and not on
        // the last part alone.
        if (!isCleanRelativeName(childName))
            return fail("cannot back up " + shown + ": its name is too long");
        struct stat info {};
        // Looks at a link itself, not at what it points to. Followed, a link to a folder would be
        // walked like a folder, and one to a folder above it would go round in circles.
        if (::fstatat(directory, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(Error::fromErrno("stat " + shown, errno));
        if (S_ISDIR(info.st_mode)) {
            // Should the folder have been replaced by a link since fstatat, the open fails instead
            // of leading the walk elsewhere. From here on, children are looked up relative to this
            // descriptor, not by path.
            common::UniqueFd inner(
                ::openat(directory, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!inner) return fail(Error::fromErrno("open " + shown, errno));
            // The folder goes in before its content, so whoever unpacks the stream has the parent
            // when its children come.
            if (auto added = writer.add(entryFor(childName, info, EntryType::Directory), info.st_mtim.tv_sec);
                !added)
                return added;
            if (auto added = addTree(writer, inner.get(), childName, shownPath + "/" + child, links); !added)
                return added;
        } else if (S_ISREG(info.st_mode)) {
            if (auto added = addFile(writer, directory, child, childName, shown); !added) return added;
        } else if (S_ISLNK(info.st_mode)) {
            // readlinkat cuts a target that does not fit without saying so. With room for one byte
            // over the limit, a cut target is still longer than kMaxNameBytes and cannot pass for
            // a shorter, complete one.
            std::string target(kMaxNameBytes + 1, '\0');
            const ssize_t length = ::readlinkat(directory, child.c_str(), target.data(), target.size());
            if (length < 0) return fail(Error::fromErrno("read link " + shown, errno));
            // readlinkat adds no closing zero; the returned length is the only mark of where the
            // target ends.
            target.resize(static_cast<std::size_t>(length));
            ManifestEntry entry = entryFor(childName, info, EntryType::Symlink);
            // Linux does not use a symbolic link's own permission bits, so a fixed value is
            // stored.
            entry.mode = 0777;
            entry.target = target;
            links.push_back({.entry = std::move(entry), .mtime = info.st_mtim.tv_sec});
        } else {
            // A socket, pipe or device stops the backup here, while in a volume it is skipped and
            // listed.
            return fail("cannot back up " + shown + ": it is not a file, folder or link");
        }
    }
    return {};
}

// Packs the root folder, then the tree under it, then the links held back on the way. A link that
// leads outside fails the whole backup; in a volume the same link is left out and listed.
Result<void> addInstallation(Writer& writer, const std::string& installDir) {
    const std::string shown = common::printable(installDir);
    // O_NOFOLLOW concerns the last part of the path: installDir itself may not be a link, though
    // folders above it may be.
    common::UniqueFd root(::open(installDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) return fail(Error::fromErrno("open " + shown, errno));
    struct stat info {};
    if (::fstat(root.get(), &info) != 0) return fail(Error::fromErrno("stat " + shown, errno));
    writer.meter().setCurrent("files");
    if (auto added = writer.add(entryFor(kInstallRoot, info, EntryType::Directory), info.st_mtim.tv_sec);
        !added)
        return added;
    std::vector<DeferredLink> links;
    if (auto added = addTree(writer, root.get(), kInstallRoot, installDir, links); !added) return added;
    auto leaving = addLinks(writer, kInstallRoot, links);
    if (!leaving) return std::unexpected(leaving.error());
    // The names given back begin with kInstallRoot. That part is cut off and installDir put in its
    // place, so the message shows the path on this machine: kInstallRoot followed by /conf/a is
    // told as installDir followed by /conf/a. The first such link is named, not the whole list.
    if (!leaving->empty())
        return fail(
            "cannot back up " +
            common::printable(installDir + leaving->front().substr(std::string_view(kInstallRoot).size())) +
            ": it links outside the installation directory");
    return {};
}

// Where a volume's tar comes from: the engine's API socket the helper was
// made through, or `docker cp` on the context's route.
class VolumeStream {
public:
    // Exactly one of the two sources is set on success, and read() and finish() go by which. If
    // the helper has a socket but the engine's answer fails, that is the result: `docker cp` is
    // not tried after it.
    static Result<VolumeStream> open(const HelperContainer& helper, const docker::ResolvedContext& context) {
        VolumeStream stream;
        if (const auto& socket = helper.engineSocket()) {
            auto archive = docker::EngineArchive::open(*socket, helper.id(), std::string("/") + kHelperMount,
                                                       kChunk, kVolumeReadBuffers);
            if (!archive) return std::unexpected(archive.error());
            stream.engine_ = std::move(*archive);
            return stream;
        }
        // The "-" as destination makes `docker cp` write a tar to its standard output, which is
        // what read() then takes.
        auto child =
            ChildStream::start(dockerArguments(context, {"cp", helper.id() + ":/" + kHelperMount, "-"}),
                               ChildStream::Direction::ReadOutput);
        if (!child) return std::unexpected(child.error());
        stream.child_.emplace(std::move(*child));
        return stream;
    }
    Result<std::string_view> read() { return engine_ ? engine_->read() : child_->read(kChunk); }
    // `docker cp` is waited for, and fails with its own last words; the
    // engine's answer said all it had to say through read().
    Result<void> finish() { return engine_ ? Result<void>() : child_->finish(); }

private:
    VolumeStream() = default;
    std::unique_ptr<docker::EngineArchive> engine_;
    std::optional<ChildStream> child_;
};

// libarchive reads the volume's tar through this, each piece where the
// read-ahead put it: libarchive lets go of a piece when it asks for the next.
la_ssize_t readFromVolume(archive* handle, void* data, const void** buffer) {
    // A failure is stored in the archive with its text, so addVolume can still tell the reason
    // when libarchive gives up.
    auto got = static_cast<VolumeStream*>(data)->read();
    if (!got) {
        archive_set_error(handle, EIO, "%s", got.error().message().c_str());
        return -1;
    }
    *buffer = got->data();
    // An empty piece becomes 0, which libarchive takes for the end of the input.
    return static_cast<la_ssize_t>(got->size());
}

// One volume, re-packed entry by entry as the engine streams it.
// `helper` is the container made for it (Docker's answer to that, a failure included).
Result<void> addVolume(Writer& writer, const VolumeInfo& volume, Result<HelperContainer> helper,
                       const docker::ResolvedContext& context, std::vector<std::string>& skipped) {
    // The helper comes by value and is declared before the stream and the reader, so the
    // container's owner outlives both. Its failure is looked at after the progress has moved to
    // this volume.
    writer.meter().setCurrent(volume.name);
    if (!helper) return std::unexpected(helper.error());
    auto child = VolumeStream::open(*helper, context);
    if (!child) return failWrapped("could not copy volume " + volume.name + ": ", child.error());
    // Declared after `child`, whose address it is given, so it is freed first and cannot call back
    // into a stream that is gone.
    ReadArchive reader(archive_read_new());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open(reader.get(), &*child, nullptr, readFromVolume, nullptr) != ARCHIVE_OK) {
        // Opening can already read from the stream, so docker's failure may show up here first.
        // finish() is asked before libarchive's error is used: a broken tar is often just the
        // result of docker having failed, and docker's words say why.
        auto ended = child->finish();
        if (!ended) return failWrapped("could not copy volume " + volume.name + ": ", ended.error());
        return fail("could not copy volume " + volume.name + ": " + archiveError(reader.get()));
    }
    const std::string prefix = std::string(kHelperMount);
    const std::string root = std::string(kVolumesRoot) + "/" + volume.name;
    // Moves a name from the helper's mount to the volume's place in the archive. For a volume
    // "data" and a mount M, "./M/a/" is trimmed to "M/a" and becomes kVolumesRoot/data/a, while
    // "M" alone becomes the root. "Mx/a" gives nothing: the prefix has to end at a slash.
    auto rename = [&](std::string_view name) -> std::optional<std::string> {
        while (name.starts_with("./")) name.remove_prefix(2);
        while (name.ends_with("/")) name.remove_suffix(1);
        if (name == prefix) return root;
        if (!name.starts_with(prefix + "/")) return std::nullopt;
        return root + std::string(name.substr(prefix.size()));
    };
    bool sawRoot = false;
    std::vector<DeferredLink> links;
    for (;;) {
        archive_entry* item = nullptr;
        const int status = archive_read_next_header(reader.get(), &item);
        if (status == ARCHIVE_EOF) break;
        // libarchive's codes go down with severity: a warning (-20) still yields a usable entry
        // and goes on, a failed (-25) or fatal (-30) one ends the copy.
        if (status < ARCHIVE_WARN) {
            const std::string why = archiveError(reader.get());
            if (auto ended = child->finish(); !ended)
                return failWrapped("could not copy volume " + volume.name + ": ", ended.error());
            return fail("could not copy volume " + volume.name + ": " + why);
        }
        // The name can be null when libarchive cannot give it in the current locale's encoding.
        // That, a name outside the mount and an unclean one all stop the copy: leaving the entry
        // out would make an incomplete volume look whole.
        const char* path = archive_entry_pathname(item);
        const auto name = path ? rename(path) : std::nullopt;
        if (!name || !isCleanRelativeName(*name))
            return fail("volume " + volume.name + " holds an unsafe name");
        ManifestEntry entry{.name = *name,
                            .type = EntryType::File,
                            .size = 0,
                            .mode = static_cast<std::uint32_t>(archive_entry_perm(item) & 07777),
                            .uid = archive_entry_uid(item),
                            .gid = archive_entry_gid(item),
                            .sha256 = {},
                            .target = {}};
        const auto mtime = static_cast<std::int64_t>(archive_entry_mtime(item));
        // Asked before the file type, because a hard link's entry may also call itself a regular
        // file. Its target is a name in the same tar, so it needs the same renaming as the entry's
        // own.
        if (const char* hardlink = archive_entry_hardlink(item)) {
            auto target = rename(hardlink);
            if (!target) return fail("volume " + volume.name + " holds a link pointing outside");
            entry.type = EntryType::Hardlink;
            entry.target = *target;
            if (auto added = writer.add(std::move(entry), mtime); !added) return added;
            continue;
        }
        const auto type = archive_entry_filetype(item);
        if (type == AE_IFDIR) {
            // Remembers that the volume's top folder came, which an empty volume has too.
            sawRoot = sawRoot || *name == root;
            entry.type = EntryType::Directory;
            if (auto added = writer.add(std::move(entry), mtime); !added) return added;
        } else if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(item);
            if (!target) {
                skipped.push_back(*name);
                continue;
            }
            entry.type = EntryType::Symlink;
            // Unlike a hard link's target, this one stays as the program in the container wrote
            // it, since it is resolved where the link lies. Whether it leads out of the volume is
            // decided in addLinks(), once the last entry is read.
            entry.target = target;
            links.push_back({.entry = std::move(entry), .mtime = mtime});
        } else if (type == AE_IFREG) {
            entry.size = static_cast<std::uint64_t>(archive_entry_size(item));
            // The header goes out with the size the tar gives, then the content piece by piece as
            // it is read, so a large file is not held in memory. A mismatch between the two is
            // caught by data() or endEntry().
            if (auto started = writer.header(std::move(entry), mtime); !started) return started;
            if (auto read = readEntryBlocks(reader.get(), "could not copy volume " + volume.name + ": ",
                                            [&](std::string_view piece) { return writer.data(piece); });
                !read)
                return read;
            if (auto ended = writer.endEntry(); !ended) return ended;
        } else {
            // Sockets, pipes and devices are made by the program that uses them, not kept.
            skipped.push_back(*name);
        }
    }
    // The tar's end alone does not prove that the copy went well: `docker cp` can still end with a
    // failure, so it is waited for before the volume counts as complete.
    if (auto ended = child->finish(); !ended)
        return failWrapped("could not copy volume " + volume.name + ": ", ended.error());
    // Tells an empty volume, which still has its top folder, from an answer without any folder,
    // which must not pass for a volume with nothing in it.
    if (!sawRoot) return fail("could not copy volume " + volume.name + ": docker gave no folder");
    // Nothing restores a link that leaves its volume: it is left out, and said so.
    auto leaving = addLinks(writer, root, links);
    if (!leaving) return std::unexpected(leaving.error());
    skipped.insert(skipped.end(), leaving->begin(), leaving->end());
    return {};
}

// What the archive may take at most: the files and the volumes as they are, uncompressed.
Result<void> checkFreeSpace(const std::string& outputPath, const std::string& installDir,
                            std::uint64_t volumeBytes) {
    std::uint64_t needed = volumeBytes;
    std::error_code ignored;
    // An error on the walk ends it early and leaves the estimate too low instead of failing: this
    // is only a forecast, and addTree() reports an unreadable folder itself. Folders behind links
    // are not entered.
    for (auto it = std::filesystem::recursive_directory_iterator(installDir, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_regular_file(ignored)) {
            // One gone meanwhile takes no room (file_size would give its error value).
            std::error_code unreadable;
            const std::uint64_t size = it->file_size(unreadable);
            // Adds no more than still fits, so the sum stops at the largest value instead of
            // wrapping round to a small one: with 5 left below it, a size of 10 adds 5.
            if (!unreadable) needed += std::min<std::uint64_t>(size, UINT64_MAX - needed);
        }
    struct statvfs space {};
    // The file system asked is the one the temporary file is made on, as it lies beside the
    // output.
    const std::string directory = common::parentDirectory(outputPath);
    if (::statvfs(directory.c_str(), &space) != 0)
        return fail(Error::fromErrno("check free space in " + common::printable(directory), errno));
    // f_bavail counts the blocks open to ordinary users, without the reserve for root, in units of
    // f_frsize: 1000 blocks of 4096 bytes are 4,096,000 bytes.
    const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    // In the message the need is rounded up and the room down, so the two numbers cannot come out
    // equal: 10.5 MiB needed and 10.2 free are told as 11 and 10.
    if (available < needed)
        return fail("not enough free space in " + common::printable(directory) + ": the backup may need " +
                    std::to_string(needed / (1024 * 1024) + 1) + " MiB, " +
                    std::to_string(available / (1024 * 1024)) + " MiB are free");
    return {};
}

}  // namespace

// Asks docker its questions, checks the room, packs everything into a temporary file and renames
// that over the output at the very end. A failure before the rename leaves an earlier archive at
// outputPath as it was.
Result<BackupSummary> createBackup(const BackupRequest& request) {
    const std::string shownOutput = common::printable(request.outputPath);
    // Read once, up to 1 MiB, and used twice: the manifest's record and the archive's record entry
    // hold the same bytes even if the file changes during the run.
    auto record = common::readRegularFile(request.recordPath, 1024 * 1024);
    if (!record) return failWrapped("could not read the installation record: ", record.error());
    // These questions to the engine do not depend on each other: asked at once
    // they cost the slowest docker call's time, not the sum of them all (which
    // was a tenth of a 1 GiB backup's time). A way out before the end waits for them.
    auto staleRemoved = std::async([&] { removeStaleHelpers(request.context); });
    // The digests' library, loaded once per process, comes meanwhile too.
    auto digestLoaded = std::async([] { [[maybe_unused]] const Sha256 loaded; });
    auto usage = std::async([&] { return diskUsageTable(request.context); });
    auto engineSocket = std::async([&] { return docker::localEngineSocket(request.context); });
    std::future<std::optional<std::string>> present;
    if (request.helperImage.empty())
        present = std::async([&] { return firstPresentImage(request.imageIds, request.context); });
    auto found = findVolumes(request.source, request.context);
    if (!found) return std::unexpected(found.error());
    // Points into `found`, which therefore has to live to the end of the function. The `found`
    // inside the block below is another one, for the image.
    const std::vector<VolumeInfo>* volumes = &found->volumes;
    std::string image = request.helperImage;
    // `present` was started under the same condition, an empty helperImage, so its get() is valid
    // here. Without volumes no image is needed, and a missing one is no failure.
    if (image.empty() && !volumes->empty()) {
        auto found = present.get();
        if (!found) return fail("none of the platform's images is present to copy the volumes with");
        image = *found;
    }
    // When the disk usage cannot be had, an empty table stands in for it and the backup goes on.
    const std::uint64_t volumeBytes =
        volumes->empty() ? 0 : volumesSizeInTable(*volumes, usage.get().value_or(""));
    // Before any helper of this run exists, which it would take for a stale one.
    staleRemoved.get();
    if (auto room = checkFreeSpace(request.outputPath, request.installDir, volumeBytes); !room)
        return std::unexpected(room.error());
    // The first helper is made while the archive is started and the
    // installation directory packed; a way out meanwhile still removes it.
    std::future<Result<HelperContainer>> firstHelper;
    std::optional<std::string> socket;
    if (!volumes->empty()) {
        // A future gives its value once, so the answer is kept for the helpers of the later
        // volumes.
        socket = engineSocket.get();
        firstHelper = std::async(
            [&] { return HelperContainer::create(image, volumes->front().name, request.context, socket); });
    }

    common::removeStaleTemporaries(request.outputPath, kTemporaryTag, std::chrono::seconds(60));
    // Beside the output, because rename() works only within one file system. Mode 0600 keeps other
    // users from reading the archive while it is made.
    auto temporary = common::TemporaryFile::createBeside(request.outputPath, kTemporaryTag, 0600);
    if (!temporary) return std::unexpected(temporary.error());
    // Declared after the temporary file, so on an early return the writer and its threads end
    // before the descriptor they write to is closed.
    Writer writer(temporary->fd(), request.progress);
    if (auto opened = writer.open(); !opened) return std::unexpected(opened.error());

    BackupSummary summary;
    Manifest& manifest = writer.manifest();
    manifest.programVersion = request.programVersion;
    manifest.created = utcNow();
    manifest.live = request.live;
    manifest.record = *record;
    manifest.project = request.source.project;
    manifest.swarm = request.source.swarm;
    manifest.imageIds = request.imageIds;
    manifest.volumes = *volumes;

    // Starts zeroed, so if stat fails the record's entry gets uid 0, gid 0 and time 0 rather than
    // stray values.
    struct stat recordInfo {};
    ::stat(request.recordPath.c_str(), &recordInfo);
    if (auto added = writer.add({.name = kRecordEntry,
                                 .type = EntryType::File,
                                 .size = record->size(),
                                 .mode = 0644,
                                 .uid = recordInfo.st_uid,
                                 .gid = recordInfo.st_gid,
                                 .sha256 = {},
                                 .target = {}},
                                recordInfo.st_mtim.tv_sec, *record);
        !added)
        return std::unexpected(added.error());
    if (auto added = addInstallation(writer, request.installDir); !added)
        return std::unexpected(added.error());
    std::vector<std::string> skipped;
    for (const auto& volume : *volumes) {
        // data() looks as well, but making a helper container does not pass through it.
        if (auto interrupted = common::failIfInterrupted(); !interrupted)
            return std::unexpected(interrupted.error());
        // The first volume takes the helper made ahead, which was made for volumes->front(). get()
        // leaves the future invalid, so each later volume makes its own here.
        auto helper = firstHelper.valid()
                          ? firstHelper.get()
                          : HelperContainer::create(image, volume.name, request.context, socket);
        if (auto added = addVolume(writer, volume, std::move(helper), request.context, skipped); !added)
            return std::unexpected(added.error());
        summary.volumes.push_back(volume.name);
    }
    // Checked on the finished list of entries and before the rename, so an archive that would be
    // refused later does not replace a good one.
    if (auto sound = checkManifestEntries(manifest); !sound)
        return failWrapped("the backup would not verify: ", sound.error());
    std::string manifestText;
    // File names on Linux are plain bytes, but JSON text has to be UTF-8, and manifestToJson
    // throws on a name that is not.
    try {
        manifestText = manifestToJson(manifest);
    } catch (const std::exception&) {
        return fail("cannot back up: a name in a volume is not UTF-8 text");
    }
    // Taken while it still agrees with manifestText: the two add() calls below append their own
    // entries to the writer's manifest, and the text cannot list itself or its digest.
    Manifest kept = manifest;
    // The manifest, and its digest last of all.
    for (const auto& [name, text] : {std::pair{kManifestName, manifestText},
                                     std::pair{kManifestDigestName, manifestDigestLine(manifestText)}})
        if (auto added = writer.add({.name = name,
                                     .type = EntryType::File,
                                     .size = text.size(),
                                     .mode = 0644,
                                     .uid = 0,
                                     .gid = 0,
                                     .sha256 = {},
                                     .target = {}},
                                    std::time(nullptr), text);
            !added)
            return std::unexpected(added.error());
    writer.meter().finish();
    // Comes before the descriptor is closed below: once this returns, the queued writes are out
    // and the thread that waits for the disk has ended, so nobody uses the descriptor any more.
    if (auto closed = writer.close(); !closed) return std::unexpected(closed.error());
    if (auto flushed = temporary->flushAndClose(request.outputPath); !flushed)
        return std::unexpected(flushed.error());
    // The size is taken while the file still has its temporary name and after its last byte. If
    // stat fails, the summary says 0 bytes; the backup is not given up for that.
    struct stat written {};
    ::stat(temporary->path().c_str(), &written);
    // The one step that touches outputPath. A rename replaces the name in one go, so a reader
    // finds either the old archive or the complete new one.
    if (auto placed = temporary->renameOver(request.outputPath, "rename the archive to " + shownOutput);
        !placed)
        return std::unexpected(placed.error());
    summary.path = request.outputPath;
    summary.archiveBytes = static_cast<std::uint64_t>(written.st_size);
    summary.contentBytes = writer.contentBytes();
    // The list has an entry for every file; the summary carries just the manifest's other fields.
    kept.entries.clear();
    summary.manifest = std::move(kept);
    summary.skipped = std::move(skipped);
    summary.composeUnread = found->composeUnread;
    return summary;
}

}  // namespace internal::backup
