// Snapshots through the backup archive: written before an update replaces
// anything, read back by a rollback.
#include "workflows/update_snapshot.hpp"

#include <algorithm>
#include <filesystem>

#include "build_settings.hpp"
#include "internal/backup/backup.hpp"
#include "internal/backup/own_volumes.hpp"
#include "internal/common/atomic_file.hpp"
#include "internal/common/directories.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/whole_file.hpp"
#include "internal/config/config.hpp"
#include "internal/docker/swarm/stack.hpp"
#include "workflows/installation_kind.hpp"

namespace workflows {

namespace {

namespace fs = std::filesystem;
using internal::common::fail;
using internal::common::failWrapped;

constexpr mode_t kSnapshotDirMode = 0700;  // they hold the platform's secrets and data
constexpr std::size_t kNoteMaxBytes = 256;

bool isSnapshotName(const std::string& name) {
    if (name.empty() || name.size() > 200 || name.front() == '.' ||
        !name.ends_with(internal::backup::kArchiveSuffix))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.';
    });
}

}  // namespace

std::string snapshotDirectory(const std::string& workDir) {
    return internal::common::joinPath(workDir, kSnapshotDirName);
}

internal::backup::VolumeSource snapshotSource(const Config& record, const DockerContext& context) {
    const bool swarm = isStackInstallation(record);
    internal::backup::VolumeSource source{.project = {}, .swarm = swarm, .installDir = record.InstallDir};
    if (swarm) {
        source.project = internal::docker::swarm::StackNameFor(record.InstallDir);
    } else if (auto project = internal::backup::composeProjectOf(record.InstallDir, context)) {
        source.project = *project;
    }
    if (source.project.empty()) return source;
    if (auto containers = internal::backup::projectContainers(source, context))
        source.volumes = std::move(containers->volumes);
    return source;
}

Result<std::string> takeSnapshot(const std::string& workDir, const Config& record,
                                 const DockerContext& context, const internal::backup::VolumeSource& source,
                                 const std::vector<std::string>& imageIds) {
    namespace backup = internal::backup;
    if (source.project.empty()) return fail("cannot tell the platform's Compose project");
    const std::string dir = snapshotDirectory(workDir);
    if (auto made = internal::common::makeDirectories(dir, kSnapshotDirMode); !made)
        return fail(made.error());
    // The record is in the working directory it was loaded from: this one, or
    // the installation's own when the panel names another since.
    std::string recordFile = internal::common::joinPath(workDir, internal::config::kConfigFileName);
    if (std::error_code error; !fs::exists(recordFile, error))
        recordFile = internal::common::joinPath(internal::common::parentDirectory(record.InstallDir),
                                                internal::config::kConfigFileName);
    backup::BackupRequest request{
        .recordPath = recordFile,
        .installDir = record.InstallDir,
        .outputPath = internal::common::joinPath(dir, backup::defaultArchiveName()),
        .source = source,
        .imageIds = imageIds,
        .programVersion = std::string(build_settings::kVersion),
        .live = false,
        .context = context,
    };
    auto written = backup::createBackup(request);
    if (!written) return fail(written.error());
    return written->path;
}

void pruneSnapshots(const std::string& workDir, const std::string& keep) {
    std::vector<fs::path> snapshots;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(snapshotDirectory(workDir), error))
        if (isSnapshotName(entry.path().filename().string()) && entry.is_regular_file(error) &&
            !entry.is_symlink(error))
            snapshots.push_back(entry.path());
    // The names carry the time they were taken: their order is their age.
    std::sort(snapshots.begin(), snapshots.end(), std::greater<>());
    for (std::size_t i = kSnapshotsKept; i < snapshots.size(); ++i)
        if (snapshots[i].string() != keep) fs::remove(snapshots[i], error);
}

Result<void> saveSnapshotNote(const std::string& dir, const std::string& snapshotPath) {
    const std::string name = fs::path(snapshotPath).filename().string();
    if (!isSnapshotName(name)) return fail("not a snapshot: " + name);
    auto path = internal::common::systemPath(internal::common::joinPath(dir, kSnapshotNoteName));
    if (!path) return fail(path.error());
    return internal::common::replaceWithOwnFile(*path, name + "\n");
}

std::optional<std::string> snapshotOf(const std::string& workDir, const std::string& dir) {
    auto text = internal::common::readRegularFileNoFollow(internal::common::joinPath(dir, kSnapshotNoteName),
                                                          kNoteMaxBytes);
    if (!text) return std::nullopt;
    std::string name = *text;
    while (!name.empty() && name.back() == '\n') name.pop_back();
    if (!isSnapshotName(name)) return std::nullopt;
    return internal::common::joinPath(snapshotDirectory(workDir), name);
}

Result<bool> verifySnapshot(const std::string& snapshotPath) {
    auto plan = internal::backup::readArchive(snapshotPath);
    if (!plan) return std::unexpected(plan.error());
    return plan->authenticated();
}

bool isSnapshotIn(const std::string& workDir, const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return isSnapshotName(name) && path == internal::common::joinPath(snapshotDirectory(workDir), name);
}

Result<void> restoreSnapshotVolumes(
    const std::string& snapshotPath, const DockerContext& context, const std::vector<std::string>& done,
    const std::function<void(const std::string&, bool)>& onVolume,
    const std::function<void(const std::string&, const std::string&)>& onKept) {
    auto plan = internal::backup::readArchive(snapshotPath);
    if (!plan) return fail(plan.error());
    // An external volume the platform mounts may be another project's: the
    // snapshot holds it, but a rollback replaces only the platform's own.
    auto others = internal::backup::othersVolumes(plan->manifest, context);
    if (!others) return fail(others.error());
    std::vector<std::string> left;
    for (const auto& volume : plan->manifest.volumes) {
        const auto other =
            std::ranges::find(*others, volume.name, &std::pair<std::string, std::string>::first);
        if (other != others->end()) {
            if (onKept) onKept(other->first, other->second);
        } else if (std::ranges::find(done, volume.name) == done.end()) {
            left.push_back(volume.name);
        }
    }
    // An empty list would mean every volume again.
    if (left.empty()) return {};
    // The snapshot is the platform's own, in a folder only we may write:
    // its files come back exactly as they were.
    return internal::backup::restoreVolumes(
        *plan, {.context = context, .volumes = left, .onVolume = onVolume, .keepSetuid = true});
}

}  // namespace workflows
