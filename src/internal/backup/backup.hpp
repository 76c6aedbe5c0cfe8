// Backups of an installation: one archive (a tar compressed with zstd) holding
// the record, the installation directory and every named volume of the
// platform, with a manifest that lists each entry's size and SHA-256. The
// reader checks a whole archive before anything is changed, so a truncated,
// altered or hostile archive is refused with nothing touched.
//
// Layout of an archive, in this order:
//   record/.velun-config.json     the installation record as it was
//   install, install/...          the installation directory (modes kept)
//   volumes/<name>, volumes/<name>/...   each volume's tree (modes and owners kept)
//   manifest.json                 once every entry is written are their
//                                 digests known, and the archive is written
//                                 in one streaming pass
//   manifest.sha256               last: the manifest's own digest, as sha256sum writes it
// The tar is one zstd frame with its content checksum, sealed by the SHA-256
// of the whole file (sealed_stream.hpp). Archives of format 1, made by
// earlier versions, carry neither digest nor seal: they are still read, and
// said to be unauthenticated.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/common/unique_fd.hpp"
#include "internal/docker/context.hpp"

namespace internal::backup {

using common::Result;

inline constexpr const char* kManifestName = "manifest.json";
inline constexpr const char* kManifestDigestName = "manifest.sha256";
// The manifest's "format": 2 since archives are sealed.
inline constexpr int kFormatVersion = 2;
inline constexpr const char* kRecordEntry = "record/.velun-config.json";
inline constexpr const char* kInstallRoot = "install";
inline constexpr const char* kVolumesRoot = "volumes";
inline constexpr const char* kArchiveSuffix = ".tar.zst";

// Swarm's namespace label and Compose's project label: how the engine itself
// says which volumes belong to the installation.
inline constexpr const char* kComposeProjectLabel = "com.docker.compose.project";
inline constexpr const char* kStackNamespaceLabel = "com.docker.stack.namespace";

enum class EntryType { File, Directory, Symlink, Hardlink };

struct ManifestEntry {
    std::string name;  // relative, as in the archive
    EntryType type = EntryType::File;
    std::uint64_t size = 0;  // files only
    std::uint32_t mode = 0;  // permission bits (07777)
    std::int64_t uid = 0, gid = 0;
    std::string sha256;  // files only: 64 lower-case hex digits
    std::string target;  // links only: the symlink's text, or the earlier entry a hard link names

    bool operator==(const ManifestEntry&) const = default;
};

struct VolumeInfo {
    std::string name;
    std::map<std::string, std::string> labels;  // put back when the volume is made again

    bool operator==(const VolumeInfo&) const = default;
};

struct Manifest {
    int formatVersion = kFormatVersion;  // below kFormatVersion: made unsealed, by an earlier version
    std::string programVersion;
    std::string created;  // UTC, "2026-12-16T16:30:00Z"
    bool live = false;    // copied while the platform ran: may be inconsistent
    std::string record;   // the record file's text
    std::string project;  // the Compose project, or the Swarm stack's namespace
    bool swarm = false;
    std::vector<std::string> imageIds;  // the images the platform's containers used
    std::vector<VolumeInfo> volumes;
    std::vector<ManifestEntry> entries;  // every entry but the manifest, in archive order

    bool operator==(const Manifest&) const = default;
};

// The manifest as JSON, and back; parsing refuses anything not shaped as one.
std::string manifestToJson(const Manifest& manifest);
Result<Manifest> parseManifest(std::string_view json);

// Progress of a long copy: bytes so far, the rate, and what is being copied.
struct Progress {
    std::uint64_t bytes = 0;
    double bytesPerSecond = 0;
    std::string current;  // a volume's name, or "files"
};
using ProgressCallback = std::function<void(const Progress&)>;

// Where the installation's volumes are found. The platform's volumes are,
// for a backup, a snapshot, a restore and a removal alike: those carrying the
// project's label, those the Compose file declares or its services mount
// (external ones included), the three named volumes, and those the platform's
// containers were seen mounting; of these, the ones the engine holds.
struct VolumeSource {
    // The Compose project (or the stack's namespace when `swarm`).
    std::string project;
    bool swarm = false;
    // Whose Compose file is asked for its volumes; empty: none is.
    std::string installDir;
    // Volumes the platform's containers mount (asked before they were stopped), or others to copy too.
    std::vector<std::string> volumes;
};

struct BackupRequest {
    std::string recordPath;  // the record file; its text goes in as it is
    std::string installDir;
    std::string outputPath;  // the final name: nothing else ever has it until the archive is complete
    VolumeSource source;
    // The image the volume copies are made from (a container on it is created,
    // never started); empty: the first of `imageIds` that exists.
    std::string helperImage;
    std::vector<std::string> imageIds;  // recorded in the manifest
    std::string programVersion;
    bool live = false;
    docker::ResolvedContext context;
    ProgressCallback progress;
};

struct BackupSummary {
    std::string path;
    std::uint64_t archiveBytes = 0;  // the compressed file
    std::uint64_t contentBytes = 0;  // every file entry's size added up
    std::vector<std::string> volumes;
    // What a volume held that no archive keeps: sockets, pipes, devices, links leaving it.
    std::vector<std::string> skipped;
    std::string composeUnread;  // see FoundVolumes
    Manifest manifest;          // without its entries
};

// Writes the archive beside its final name, fsyncs it and renames it into
// place only when complete; a failure leaves no file behind. Free space is
// checked first against what the volumes and files hold.
Result<BackupSummary> createBackup(const BackupRequest& request);

// A verified archive, ready to put back. Every pass reads the file opened for
// the check, never the path again.
struct RestorePlan {
    std::string path;
    Manifest manifest;
    std::shared_ptr<const common::UniqueFd> file;
    // Sealed, with the manifest's digest; false for an earlier version's archive.
    bool authenticated() const { return manifest.formatVersion >= kFormatVersion; }
};

// What a restore from an archive of format 1 says about it.
inline constexpr const char* kUnsealedArchiveWarning =
    "This archive was made by an earlier version of VELUN Manager and carries no seal, so damage to it "
    "may go unnoticed: make a new backup once it is restored";

// Opens the archive, which must be the program's users' own and writable by no
// one else, in a folder no one else may write (the record's rules), reads it
// whole and checks it: the seal over every byte, the zstd frame's checksum,
// nothing after the tar's end, the manifest's digest, every entry listed with
// its size, mode and SHA-256, no entry unlisted, names relative without "..",
// links inside their tree once every link is in place, nothing but files,
// directories and links, sizes capped. Gives the manifest; changes nothing.
Result<RestorePlan> readArchive(const std::string& path);
inline Result<void> verifyArchive(const std::string& path) {
    auto plan = readArchive(path);
    if (!plan) return std::unexpected(plan.error());
    return {};
}

// The same checks on an archive in memory, for the fuzz target and tests.
Result<Manifest> verifyArchiveBytes(std::string_view bytes);

// One file of the archive's installation directory, read ahead of the whole
// check for the restore's question: its text and its SHA-256, which the check
// then finds in the manifest or not. Reads no further than the installation
// directory's entries, and refuses to skip more than a few MiB of them, and
// a link or a folder by that name; nothing when the directory holds no such file.
struct PeekedFile {
    std::string text;
    std::string sha256;
};
Result<std::optional<PeekedFile>> peekInstallationFile(const std::string& archivePath,
                                                       const std::string& name, std::size_t maxBytes);
// The SHA-256 the manifest lists for that file, nothing when it lists none,
// and "" (no digest's) when the name is a link or a folder.
std::optional<std::string> installationFileDigest(const Manifest& manifest, const std::string& name);

// Writes the archive's installation directory to `targetDir`, which must not
// exist yet (it is made with the recorded mode). The archive is read again and
// every file checked against the manifest as it is written.
Result<void> extractInstallation(const RestorePlan& plan, const std::string& targetDir);

struct RestoreVolumesRequest {
    docker::ResolvedContext context;
    std::string helperImage;           // empty: the first of the manifest's image IDs that exists
    std::vector<std::string> volumes;  // empty: every volume in the manifest
    ProgressCallback progress;
    // Called with each volume's name before it is emptied and after it is
    // complete again, so a journal can say which one was half-way.
    std::function<void(const std::string& volume, bool done)> onVolume;
    // Setuid and setgid bits of the files are put back only when asked: an
    // archive made elsewhere could carry a root shell. A folder's setgid bit
    // (new files take its group) stays.
    bool keepSetuid = false;
    // Called once a volume is whole with how many of its entries (files and
    // hard links) lost those bits, when any did.
    std::function<void(const std::string& volume, std::size_t files)> onSetuidDropped;
};

// For each volume: made afresh (removed when present, created with its
// recorded labels), then filled from the archive through `docker cp` into a
// created, never started container. The volumes must not be in use.
Result<void> restoreVolumes(const RestorePlan& plan, const RestoreVolumesRequest& request);

// Engine queries the workflows need around a backup.
// The platform's volumes (see VolumeSource) that the engine holds, with their
// labels. A Compose file that Compose cannot read leaves the engine's view
// alone to go by, which is said in `composeUnread`.
struct FoundVolumes {
    std::vector<VolumeInfo> volumes;
    std::string composeUnread;  // why the Compose file's volumes are not among them; empty: they are
};
Result<FoundVolumes> findVolumes(const VolumeSource& source, const docker::ResolvedContext& context);
// The other Compose project (or stack) than `project` that a volume's labels
// give it to: another application's, whatever a Compose file says. Nothing
// when none does; the three named volumes are always the platform's.
std::optional<std::string> otherProjectOf(const VolumeInfo& volume, const std::string& project);

// What the containers of a Compose project (or stack) use, running or not.
struct ProjectContainers {
    std::vector<std::string> imageIds;
    std::vector<std::string> volumes;  // the named volumes they mount
};
Result<ProjectContainers> projectContainers(const VolumeSource& source,
                                            const docker::ResolvedContext& context);
// Their image IDs alone.
Result<std::vector<std::string>> projectImageIds(const VolumeSource& source,
                                                 const docker::ResolvedContext& context);
// The first of `imageIds` present on the engine, or nothing.
std::optional<std::string> firstPresentImage(const std::vector<std::string>& imageIds,
                                             const docker::ResolvedContext& context);
// The Compose project of an installation directory: the name Compose resolves
// for it, else the label of a container started from it.
Result<std::string> composeProjectOf(const std::string& installDir, const docker::ResolvedContext& context);

// "velun-backup-20261216-163000.tar.zst" for the current local time.
std::string defaultArchiveName();

}  // namespace internal::backup
