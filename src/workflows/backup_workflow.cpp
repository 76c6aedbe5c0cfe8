// The backup workflow. A stopped platform is started again however the copy
// went: a failed backup must not leave the platform down.
#include "workflows/backup_workflow.hpp"

#include <cstdio>
#include <filesystem>

#include "build_settings.hpp"
#include "internal/backup/backup.hpp"
#include "internal/backup/restore_journal.hpp"
#include "internal/backup/rollback_journal.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/config/config.hpp"
#include "internal/docker/engine_name.hpp"
#include "internal/docker/swarm/stack.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/installation_kind.hpp"
#include "workflows/log_markers.hpp"
#include "workflows/run_recording.hpp"
#include "workflows/trusted_installation.hpp"

namespace workflows {

namespace {

constexpr const char* kFailedTitle = "Backup Failed";

// A path the operator typed, made absolute against our own working directory.
std::string absolutePath(const std::string& path) {
    std::error_code ignored;
    const auto absolute = std::filesystem::absolute(path, ignored);
    return internal::common::cleanPath(absolute.empty() ? path : absolute.string());
}

}  // namespace

std::string defaultBackupPath(const std::string& workDir) {
    return internal::common::joinPath(workDir, internal::backup::defaultArchiveName());
}

std::string progressLine(const std::string& verb, std::uint64_t bytes, double bytesPerSecond,
                         const std::string& current) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %.1f MiB (%.1f MiB/s): ", verb.c_str(), bytes / 1048576.0,
                  bytesPerSecond / 1048576.0);
    return text + internal::common::printable(current) + "\n";
}

void Manager::handleBackup(const std::string& outputPath, bool live) {
    clearLog();
    logInfo("Backing up VELUN...");
    auto started = [&]() -> Result<void> {
        auto record = requireInstalled("VELUN is not installed. Nothing to back up.");
        if (!record) return std::unexpected(record.error());
        const Settings settings = this->settings();
        auto lock = guardWorkingDirectory(settings.workDir, record->InstallDir, kFailedTitle);
        if (!lock) return std::unexpected(lock.error());
        const std::string output =
            outputPath.empty() ? defaultBackupPath(settings.workDir) : absolutePath(outputPath);
        runLongTask("Backing Up VELUN", "Please wait...",
                    holdingLock(*lock, [this, record = *record, settings, output, live] {
                        return BackupWorkflow(*this, record, settings, output, live).execute();
                    }));
        return {};
    }();
    if (!started) finish(started);
}

void Manager::handleRemoveWithBackup(const std::string& archivePath) {
    {
        std::lock_guard guard(mutex_);
        removalBackup_ = RemovalBackup{archivePath.empty() ? defaultBackupPath(settings_.workDir)
                                                           : absolutePath(archivePath)};
    }
    handleRemove();
}

void Manager::handleRemoveWithoutBackup() {
    {
        std::lock_guard guard(mutex_);
        removalBackup_ = RemovalBackup{};
    }
    handleRemove();
}

BackupWorkflow::BackupWorkflow(Manager& manager, Config record, Settings settings, std::string outputPath,
                               bool live, bool restart)
    : Workflow(manager),
      record_(std::move(record)),
      settings_(std::move(settings)),
      context_(useRecordedDockerContext(record_)),
      outputPath_(std::move(outputPath)),
      live_(live),
      restart_(restart) {}

Result<void> BackupWorkflow::execute() {
    if (auto present = requireInstallationDirectory(record_.InstallDir); !present)
        return manager_.failStep(kFailedTitle, "Backup failed: " + present.error().message(),
                                 "Could not back up VELUN: " + present.error().message());
    // A half-restored platform is no state to keep: it would pass for a good snapshot.
    if (auto journal = internal::backup::LoadRestoreJournal(settings_.workDir); !journal || *journal)
        return manager_.failStep(kFailedTitle, "Backup failed: an interrupted restore is not finished",
                                 "An interrupted restore left the platform half-restored. Run the restore "
                                 "again to finish it before backing up.");
    if (auto journal = internal::backup::LoadRollbackJournal(settings_.workDir); !journal || *journal)
        return manager_.failStep(kFailedTitle, "Backup failed: an interrupted rollback is not finished",
                                 "An interrupted rollback left the platform between two releases. Run the "
                                 "rollback again to finish it before backing up.");
    const bool swarm = isStackInstallation(record_);
    // Found while the containers still exist: a stopped Compose project has none to ask.
    std::string project;
    if (swarm) {
        project = internal::docker::swarm::StackNameFor(record_.InstallDir);
        manager_.logInfo("Swarm: the backup covers the named volumes on this manager (" +
                         internal::docker::CurrentEngine() + ") only; other nodes keep their own");
    } else {
        auto found = internal::backup::composeProjectOf(record_.InstallDir, context_);
        if (!found)
            return manager_.failStep(kFailedTitle, "Backup failed: " + found.error().message(),
                                     "Could not back up VELUN: " + found.error().message());
        project = *found;
    }
    internal::backup::VolumeSource source{
        .project = project, .swarm = swarm, .installDir = record_.InstallDir, .volumes = {}};
    auto containers = internal::backup::projectContainers(source, context_);
    if (!containers)
        return manager_.failStep(kFailedTitle, "Backup failed: " + containers.error().message(),
                                 "Could not back up VELUN: " + containers.error().message());
    // What the containers mount is the platform's too, whatever the Compose file says now.
    source.volumes = containers->volumes;

    if (auto interrupted = endIfInterrupted(kFailedTitle); !interrupted) return interrupted;
    bool stopped = false;
    if (live_) {
        manager_.logWarning("Live backup: the platform keeps running, so the copy may be inconsistent");
    } else {
        manager_.logInfo("Stopping containers for a consistent copy...");
        if (auto stop = manager_.stopPlatform(record_, context_, settings_.verbose); !stop) {
            // Whatever stopped must run again: nothing follows a backup that did not happen.
            [[maybe_unused]] auto again =
                manager_.startPlatform(record_, record_.InstallDir, context_, settings_.verbose);
            return manager_.failStep(kFailedTitle, "Failed to stop containers: " + stop.error().message(),
                                     "Could not stop containers before the backup", stop.error());
        }
        stopped = true;
        manager_.logSuccess("Containers stopped");
    }
    auto written = writeArchive(source, containers->imageIds);
    // A removal that follows needs it stopped; one that will not happen after a failed backup does not.
    if (stopped && (restart_ || !written)) {
        manager_.logInfo("Starting containers again...");
        if (auto started = manager_.startPlatform(record_, record_.InstallDir, context_, settings_.verbose);
            started)
            manager_.logSuccess("Containers started successfully");
        else if (written)
            return manager_.failStep(kFailedTitle, "Failed to start containers: " + started.error().message(),
                                     "The backup was written to " + internal::common::printable(outputPath_) +
                                         ", but the containers could not be started again",
                                     started.error());
        else
            manager_.logError("Failed to start containers: " + started.error().message());
    }
    if (!written) return written;
    if (restart_) manager_.showClosingStatus();
    return {};
}

std::vector<std::string> BackupWorkflow::ownVolumes() const {
    std::vector<std::string> names;
    for (const auto& volume : volumes_)
        if (!internal::backup::otherProjectOf(volume, project_)) names.push_back(volume.name);
    return names;
}

Result<void> BackupWorkflow::writeArchive(const internal::backup::VolumeSource& source,
                                          const std::vector<std::string>& images) {
    const std::string shownOutput = internal::common::printable(outputPath_);
    manager_.logInfo("Writing backup to: " + shownOutput);
    internal::backup::BackupRequest request{
        .recordPath = internal::config::configFilePath(settings_.workDir),
        .installDir = record_.InstallDir,
        .outputPath = outputPath_,
        .source = source,
        .helperImage = {},
        .imageIds = images,
        .programVersion = std::string(build_settings::kVersion),
        .live = live_,
        .context = context_,
        .progress =
            [](const internal::backup::Progress& progress) {
                internal::common::printOutput(
                    progressLine("Backed up", progress.bytes, progress.bytesPerSecond, progress.current));
            },
    };
    auto summary = internal::backup::createBackup(request);
    if (!summary)
        return manager_.failStep(kFailedTitle, "Backup failed: " + summary.error().message(),
                                 "Could not back up VELUN: " + summary.error().message());
    if (!summary->composeUnread.empty())
        manager_.logWarning("The Compose file's volumes are not known (" +
                            internal::common::printable(summary->composeUnread) +
                            "): the backup holds the volumes the engine gives the platform; check that "
                            "'docker compose config' works in " +
                            internal::common::printable(record_.InstallDir));
    for (const auto& left : summary->skipped)
        manager_.logWarning("Not kept (a socket, pipe, device or a link leaving its volume): " +
                            internal::common::printable(left));
    currentRunFigures().archiveBytes = summary->archiveBytes;
    project_ = source.project;
    volumes_ = summary->manifest.volumes;
    for (const auto& volume : volumes_)
        if (const auto owner = internal::backup::otherProjectOf(volume, project_))
            manager_.logWarning("Volume " + volume.name +
                                " is in the backup, but its label gives it to the project " +
                                internal::common::printable(*owner) +
                                ": a removal leaves it, and a restore or rollback does not replace it");
    std::string volumes;
    for (const auto& volume : summary->volumes) volumes += (volumes.empty() ? "" : ", ") + volume;
    manager_.logSuccess(std::string(kSparkle) + " Backup written to: " + shownOutput);
    manager_.showInfo("Backup Complete",
                      "VELUN was backed up to:\n" + shownOutput +
                          "\n\nVolumes: " + (volumes.empty() ? std::string("none") : volumes) +
                          (source.swarm ? "\n\nSwarm: only the volumes on this manager are included." : "") +
                          (live_ ? "\n\nThe platform kept running: the copy may be inconsistent." : ""));
    return {};
}

}  // namespace workflows
