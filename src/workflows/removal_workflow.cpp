// The removal workflow: every step is tried, failures become warnings, and the
// installation always ends up unloaded, its record deleted last.
#include "workflows/removal_workflow.hpp"

#include <algorithm>
#include <iterator>

#include "internal/backup/backup.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/config/config.hpp"
#include "internal/docker/compose_volumes.hpp"
#include "internal/docker/engine_name.hpp"
#include "internal/docker/lifecycle.hpp"
#include "internal/docker/swarm/stack.hpp"
#include "workflows/backup_workflow.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/file_steps.hpp"
#include "workflows/installation_directory.hpp"
#include "workflows/installation_kind.hpp"
#include "workflows/log_markers.hpp"
#include "workflows/trusted_installation.hpp"
#include "workflows/update_snapshot.hpp"

namespace workflows {

void Manager::handleRemove() {
    clearLog();
    logInfo("Removing VELUN installation...");
    if (auto record = requireInstalled("VELUN is not installed."); !record) {
        std::lock_guard guard(mutex_);
        removalBackup_.reset();
        return finish(std::unexpected(record.error()));
    }
    ui_.confirmDefaultNo(
        "Confirm Removal",
        "Are you sure you want to remove the VELUN installation? This will stop all containers and delete "
        "all data.",
        [this](bool yes) {
            if (!yes) return cancelRemoval();
            askRemovalBackup();
        });
}

void Manager::askRemovalBackup() {
    bool decided = false;
    {
        std::lock_guard guard(mutex_);
        decided = removalBackup_.has_value();
    }
    if (decided) return performRemoval();
    ui_.choose("Back Up First?",
               "Removing VELUN deletes all of its data, the snapshots of earlier updates included. Back up "
               "the platform's data to a file first?\n\n"
               "Yes: choose the file; the removal starts once the backup is complete.\n"
               "No: remove without a backup.\n"
               "Cancel: remove nothing.",
               [this](Ui::Choice choice) {
                   if (choice == Ui::Choice::cancel) return cancelRemoval();
                   if (choice == Ui::Choice::no) {
                       {
                           std::lock_guard guard(mutex_);
                           removalBackup_ = RemovalBackup{};
                       }
                       return performRemoval();
                   }
                   ui_.chooseFileToWrite("Back Up VELUN Before Removal", defaultBackupPath(workDir()),
                                         [this](std::optional<std::string> archive) {
                                             if (!archive || archive->empty()) return cancelRemoval();
                                             {
                                                 std::lock_guard guard(mutex_);
                                                 removalBackup_ = RemovalBackup{std::move(archive)};
                                             }
                                             performRemoval();
                                         });
               });
}

void Manager::cancelRemoval() {
    logInfo("Removal cancelled by user");
    {
        std::lock_guard guard(mutex_);
        removalBackup_.reset();
    }
    finish(std::unexpected(declined("Removal cancelled by user")));
}

void Manager::performRemoval() {
    auto started = [this]() -> Result<void> {
        auto record = requireInstalled("VELUN is not installed.");
        if (!record) return std::unexpected(record.error());
        const Settings settings = this->settings();
        auto lock = guardWorkingDirectory(settings.workDir, record->InstallDir, "Removal Failed");
        if (!lock) return std::unexpected(lock.error());
        std::optional<std::string> backup;
        {
            std::lock_guard guard(mutex_);
            if (auto decided = std::exchange(removalBackup_, std::nullopt)) backup = decided->archive;
        }
        runLongTask("Removing VELUN", "Please wait...",
                    holdingLock(*lock, [this, record = *record, settings, backup] {
                        // The platform's data is kept before anything is deleted, or nothing is.
                        if (!backup) return RemovalWorkflow(*this, record, settings).execute();
                        BackupWorkflow first(*this, record, settings, *backup, false, false);
                        if (auto kept = first.execute(); !kept) {
                            logError("Nothing was removed: the backup failed");
                            return kept;
                        }
                        return RemovalWorkflow(*this, record, settings, first.ownVolumes()).execute();
                    }));
        return {};
    }();
    if (!started) finish(started);
}

RemovalWorkflow::RemovalWorkflow(Manager& manager, Config record, Settings settings,
                                 std::optional<std::vector<std::string>> backedUp)
    : Workflow(manager),
      record_(std::move(record)),
      settings_(std::move(settings)),
      context_(useRecordedDockerContext(record_)),
      backedUp_(std::move(backedUp)) {}

Result<void> RemovalWorkflow::execute() {
    if (auto interrupted = endIfInterrupted("Removal Failed"); !interrupted) return interrupted;
    const auto volumes = volumesToRemove();
    manager_.logInfo("Stopping and removing containers...");
    if (isStackInstallation(record_))
        removeStack(volumes);
    else
        removeContainers(volumes);
    removeHostsBlock();
    removeFiles();
    // Last: until it goes, a removal killed part-way finds the installation
    // again and finishes; once it has gone nothing claims one.
    removeRecord();
    manager_.setCfg(std::nullopt);
    announce();
    return {};
}

std::vector<std::string> RemovalWorkflow::volumesToRemove() {
    namespace backup = internal::backup;
    if (backedUp_) return *backedUp_;
    // The three named ones always; then whatever else the platform's rule finds.
    std::vector<std::string> volumes(std::begin(internal::docker::kPlatformVolumeNames),
                                     std::end(internal::docker::kPlatformVolumeNames));
    backup::VolumeSource source{.project = {},
                                .swarm = isStackInstallation(record_),
                                .installDir = record_.InstallDir,
                                .volumes = {}};
    if (source.swarm) {
        source.project = internal::docker::swarm::StackNameFor(record_.InstallDir);
    } else if (auto project = backup::composeProjectOf(record_.InstallDir, context_)) {
        source.project = *project;
    }
    if (!requireInstallationDirectory(record_.InstallDir)) source.installDir.clear();
    if (auto containers = backup::projectContainers(source, context_)) source.volumes = containers->volumes;
    auto found = backup::findVolumes(source, context_);
    if (!found) {
        if (settings_.verbose)
            internal::common::printOutput("Warning: Could not tell every volume of the platform (" +
                                          found.error().message() + "); removing the named volumes only\n");
        return volumes;
    }
    for (const auto& volume : found->volumes)
        if (!backup::otherProjectOf(volume, source.project) &&
            std::ranges::find(volumes, volume.name) == volumes.end())
            volumes.push_back(volume.name);
    return volumes;
}

void RemovalWorkflow::removeVolumes(const std::vector<std::string>& volumes) {
    manager_.logInfo("Removing Docker volumes...");
    if (auto removed = internal::docker::RemoveVolumes(volumes, settings_.verbose); removed)
        manager_.logSuccess("Docker volumes removed");
    else
        manager_.logWarning("Failed to remove volumes: " + removed.error().message());
}

void RemovalWorkflow::removeContainers(const std::vector<std::string>& volumes) {
    const bool verbose = settings_.verbose;
    // Compose works in the installation directory: without it, that is the reason to give.
    const auto present = requireInstallationDirectory(record_.InstallDir);
    auto stopped =
        present ? internal::docker::StopContainers(record_.InstallDir, context_, verbose) : present;
    if (!stopped) manager_.logWarning("Failed to stop containers: " + stopped.error().message());
    if (auto removed = present ? internal::docker::RemoveContainers(record_.InstallDir, verbose) : present;
        removed)
        manager_.logSuccess("Containers removed");
    else
        manager_.logWarning("Failed to remove containers: " + removed.error().message());
    removeVolumes(volumes);
}

void RemovalWorkflow::removeStack(const std::vector<std::string>& volumes) {
    const bool verbose = settings_.verbose;
    if (auto stopped = manager_.stopPlatform(record_, context_, verbose); stopped)
        manager_.logSuccess("Containers removed");
    else
        manager_.logWarning("Failed to remove containers: " + stopped.error().message());
    removeVolumes(volumes);
    // Swarm keeps a named volume on every node that ran a task with it.
    manager_.logInfo("The named volumes were removed on the Swarm manager (" +
                     internal::docker::CurrentEngine() +
                     ") only; other nodes keep theirs (remove them there with 'docker volume rm')");
}

void RemovalWorkflow::removeHostsBlock() {
    manager_.logInfo("Removing hosts file entries...");
    if (auto hosts = manager_.removeHostsBlock(settings_.verbose); hosts)
        manager_.logSuccess("Hosts file entries removed");
    else
        manager_.logWarning("Failed to remove hosts entries: " + hosts.error().message());
}

void RemovalWorkflow::removeFiles() {
    manager_.logInfo("Removing installation directory...");
    if (auto deleted = removeInstallationDirectory(record_.InstallDir); deleted)
        manager_.logSuccess("Installation directory removed");
    else
        manager_.logWarning("Failed to remove installation directory: " + deleted.error().message());
    // Removing everything includes what updates left beside it: a backup holds
    // the platform's environment files, with their secrets, too.
    for (const std::string& leftover : updateLeftovers(record_.InstallDir)) {
        if (auto deleted = removeAll(leftover); deleted)
            manager_.logSuccess("Update backup removed: " + leftover);
        else
            manager_.logWarning("Failed to remove update backup: " + deleted.error().message());
    }
    manager_.retireInterruptedUpdate(settings_.workDir);
    removeSnapshots();
}

void RemovalWorkflow::removeSnapshots() {
    const std::string snapshots = snapshotDirectory(settings_.workDir);
    if (!pathPresent(snapshots)) return;
    // An operator who backed up first chose to keep data: the snapshots stay with it.
    if (backedUp_) {
        manager_.logInfo("Data snapshots kept in: " + snapshots);
        return;
    }
    // A link there goes as a link: remove_all never follows one.
    if (auto deleted = removeAll(snapshots); deleted)
        manager_.logSuccess("Data snapshots removed: " + snapshots);
    else
        manager_.logWarning("Failed to remove data snapshots: " + deleted.error().message());
}

void RemovalWorkflow::removeRecord() {
    if (auto deleted = internal::config::RemoveConfig(settings_.workDir); deleted)
        manager_.logSuccess("Installation record removed");
    else
        manager_.logWarning("Failed to remove installation record: " + deleted.error().message());
}

void RemovalWorkflow::announce() {
    manager_.logSuccess(std::string(kSparkle) + " VELUN has been removed successfully!");
    manager_.showInfo("Removal Complete", "VELUN has been removed successfully.");
    manager_.showClosingStatus();
}

}  // namespace workflows
