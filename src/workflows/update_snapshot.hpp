// The snapshot an update takes of the platform's data (an archive of the
// record, the installation directory and every named volume), kept in the
// working directory, the newest few of them, for a rollback to put back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/backup/backup.hpp"
#include "internal/common/error.hpp"
#include "workflows/manager.hpp"

namespace workflows {

// <workDir>/.velun-snapshots: where an update's snapshots are kept.
inline constexpr const char* kSnapshotDirName = ".velun-snapshots";
// Beside the files of a release, the base name of the snapshot taken before it was replaced.
inline constexpr const char* kSnapshotNoteName = ".velun-snapshot";
// How many snapshots stay; older ones go once a newer one is complete.
inline constexpr std::size_t kSnapshotsKept = 3;

std::string snapshotDirectory(const std::string& workDir);

// Writes the archive of the installation (its volumes copied while nothing
// runs) into the snapshot directory; gives its path.
Result<std::string> takeSnapshot(const std::string& workDir, const Config& record,
                                 const DockerContext& context, const internal::backup::VolumeSource& source,
                                 const std::vector<std::string>& imageIds);

// Where the volumes a snapshot copies are found: the Compose project, asked
// while the containers still exist, since their labels may be the only place
// it is named, and the volumes those containers mount. No project: unknown.
internal::backup::VolumeSource snapshotSource(const Config& record, const DockerContext& context);

// Removes the oldest snapshots beyond kSnapshotsKept, never `keep`.
void pruneSnapshots(const std::string& workDir, const std::string& keep);

// The note beside a release's files, written atomically; read back as a plain
// archive name or nothing.
Result<void> saveSnapshotNote(const std::string& dir, const std::string& snapshotPath);
std::optional<std::string> snapshotOf(const std::string& workDir, const std::string& dir);

// Whether `path` names a snapshot in the working directory's snapshot directory.
bool isSnapshotIn(const std::string& workDir, const std::string& path);

// Checks the whole archive, then empties and refills each of its volumes but
// those in `done`, calling `onVolume` before one is emptied and once it is
// whole again. A volume labelled for another project is left as it is, with
// `onKept` told which and why. The platform must be stopped.
Result<void> restoreSnapshotVolumes(
    const std::string& snapshotPath, const DockerContext& context, const std::vector<std::string>& done,
    const std::function<void(const std::string&, bool)>& onVolume,
    const std::function<void(const std::string&, const std::string&)>& onKept);
// Only the check, changing nothing: gives whether the snapshot is sealed (one
// of an earlier version is not).
Result<bool> verifySnapshot(const std::string& snapshotPath);

}  // namespace workflows
