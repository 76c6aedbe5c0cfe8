// The update workflow: download into a staging directory, carry the operator's
// environment files over, pull the new images while the platform still runs,
// then stop, keep the current files as a backup, move the staged files into
// place and start again. Until the stop, a failure leaves the running platform
// as it was; from the backup on, a journal beside the record lets the next
// update roll back or finish one that was killed.
#include "workflows/update_workflow.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "internal/backup/rollback_journal.hpp"
#include "internal/common/environment.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/config/config.hpp"
#include "internal/config/update_journal.hpp"
#include "internal/docker/lifecycle.hpp"
#include "internal/downloader/downloader.hpp"
#include "internal/downloader/release_manifest.hpp"
#include "internal/http/sha256.hpp"
#include "workflows/disk_space.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/file_steps.hpp"
#include "workflows/installation_directory.hpp"
#include "workflows/installation_kind.hpp"
#include "workflows/log_markers.hpp"
#include "workflows/staged_download.hpp"
#include "workflows/status_text.hpp"
#include "workflows/trusted_installation.hpp"
#include "workflows/update_check_workflow.hpp"
#include "workflows/update_snapshot.hpp"

namespace workflows {

namespace {

namespace fs = std::filesystem;
using internal::common::fail;

constexpr const char* kFailedTitle = "Update Failed";
constexpr mode_t kWorkDirMode = 0755;
constexpr unsigned long long kMiB = 1024 * 1024;
// The staged files are small; this leaves room for them, the journal and the record.
constexpr unsigned long long kFilesReserve = 16 * kMiB;

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[16] = {};
    if (::localtime_r(&now, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &local) == 0)
        return "unknown-date";
    return text;
}

}  // namespace

void Manager::handleUpdate() {
    clearLog();
    logInfo("Updating VELUN...");
    auto record = requireInstalled(notInstalledText());
    if (!record) return finish(std::unexpected(record.error()));
    // Held until the operator has answered: a second press must not ask twice.
    disableAllButtons();
    logInfo("Checking for updates...");
    tasks_.run([this, record = *record, workDir = workDir()] { askToUpdate(record, workDir); });
}

void Manager::askToUpdate(const Config& record, const std::string& workDir) {
    // The check remembers its answer in the working directory: refused as the update itself would be.
    if (auto trusted = placesTrusted(workDir, record.InstallDir, kFailedTitle); !trusted) {
        updateButtonStates();
        return finish(trusted);
    }
    // An update or a rollback killed part-way is put right by the update,
    // whatever the repository holds now.
    const auto updateJournal = internal::config::LoadUpdateJournal(workDir);
    const auto rollbackJournal = internal::backup::LoadRollbackJournal(workDir);
    const bool interrupted = !updateJournal || *updateJournal || !rollbackJournal || *rollbackJournal;
    if (!interrupted) {
        auto changes = checkForUpdateAndRemember(workDir, record.InstallDir);
        if (changes && changes->empty()) return offerSameRelease();
        if (changes)
            for (const auto& change : *changes) logInfo(changeLine(change));
        else
            logWarning("Could not check for updates: " + changes.error().message() +
                       "; the update downloads the newest files anyway");
    }
    ui_.confirm("Confirm Update",
                "This will update VELUN from version " + record.Version +
                    " to the latest version.\n\nYour configuration and data will be preserved.\n\nContinue?",
                [this](bool yes) {
                    if (yes) return performUpdate();
                    logInfo("Update cancelled by user");
                    updateButtonStates();
                    finish(std::unexpected(declined("Update cancelled by user")));
                });
}

void Manager::offerSameRelease() {
    logSuccess("VELUN is up to date");
    auto answered = [this](bool yes) {
        if (yes) return performUpdate();
        // Nothing to do is no refusal: the installed files are the newest.
        updateButtonStates();
        finish({});
    };
    // Only --force answers this on the command line; --yes answers the update's own question.
    if (sameReleaseAnswer_) return answered(*sameReleaseAnswer_);
    ui_.confirmDefaultNo(
        "VELUN Is Up to Date",
        "The installed deployment files are the repository's newest: there is nothing to update.\n\n"
        "Install the same release again? Its files are downloaded anew and the containers restarted; "
        "your .env and velun.env are kept.",
        answered);
}

void Manager::setSameReleaseAnswer(std::optional<bool> answer) { sameReleaseAnswer_ = answer; }

void Manager::performUpdate() {
    auto started = [this]() -> Result<void> {
        auto record = requireInstalled(notInstalledText());
        if (!record) return std::unexpected(record.error());
        // Taken once, so the lock, the download and the record are in the same place.
        const Settings settings = this->settings();
        if (auto trusted = placesTrusted(settings.workDir, record->InstallDir, kFailedTitle); !trusted)
            return trusted;
        // The lock and the update's journal live there; the download would make it anyway.
        // Should it fail, writing the journal reports why.
        [[maybe_unused]] auto made = makeDirectories(settings.workDir, kWorkDirMode);
        auto lock = lockWorkingDirectory(settings.workDir, kFailedTitle);
        if (!lock) return std::unexpected(lock.error());
        runLongTask("Updating VELUN", "Please wait...",
                    holdingLock(*lock, [this, record = *record, settings] {
                        return UpdateWorkflow(*this, record, settings).execute();
                    }));
        return {};
    }();
    if (!started) {
        updateButtonStates();
        finish(started);
    }
}

UpdateWorkflow::UpdateWorkflow(Manager& manager, Config loaded, Settings settings)
    : Workflow(manager),
      loaded_(std::move(loaded)),
      settings_(std::move(settings)),
      context_(useRecordedDockerContext(loaded_)) {}

Result<void> UpdateWorkflow::execute() {
    auto record = recover();
    if (!record) return std::unexpected(record.error());
    record_ = std::move(*record);
    backupDir_ = record_.InstallDir + kBackupSuffix;
    newDir_ = internal::common::joinPath(settings_.workDir, internal::downloader::kInstallDirName);
    stagingDir_ = newDir_ + kStagingSuffix;
    stack_ = isStackInstallation(record_);
    if (!stack_) {
        // Best effort: without them nothing is removed later and the space check guesses less.
        if (auto images = projectImages(record_.InstallDir, context_); images)
            currentImages_ = std::move(*images);
    }

    // Nothing below stops or moves the installation until the new release is
    // here in full, its images included.
    if (auto space = checkFreeSpace(); !space) return space;
    if (auto downloaded = download(); !downloaded) return downloaded;
    const bool allRestored = carryEnvironmentFiles(manager_, record_.InstallDir, stagingDir_);
    keepLocalEdits();
    if (auto pulled = pullImages(); !pulled) return pulled;

    // Named by the containers' labels, which the stop removes with them.
    if (!stack_ && settings_.updateSnapshot) snapshotSource_ = snapshotSource(record_, context_);
    // Past the stop an update ends running one release or the other; an interruption
    // that came during the long download and pull ends it here.
    if (auto interrupted = endIfInterrupted(kFailedTitle); !interrupted) {
        dropStaging();
        return interrupted;
    }
    if (auto stopped = stopContainers(); !stopped) {
        dropStaging();
        return stopped;
    }
    if (auto taken = snapshot(); !taken) return taken;
    if (auto kept = backUp(allRestored); !kept) return kept;
    if (auto placed = moveStagedIntoPlace(); !placed) return placed;
    const Config updated = saveRecord(allRestored);
    if (auto started = startNewVersion(updated); !started) return started;
    updateHostsBlock(updated);
    auto ready = manager_.waitUntilReady(
        updated, settings_.waitTimeoutSeconds, [this, allRestored] { announce(allRestored); },
        "VELUN has been updated from version " + record_.Version + " to " + kLatestVersion +
            " and its containers started",
        allRestored ? std::string() : restoreNote());
    // The previous images go only once the new release is up; one that did not come up may still need them.
    if (ready) removeOldImages();
    if (!snapshot_.empty()) pruneSnapshots(settings_.workDir, snapshot_);
    manager_.showClosingStatus();
    return ready;
}

Result<Config> UpdateWorkflow::recover() {
    // An update killed part-way left the operator's files in its backup; that
    // backup must be put right before anything below stops, deletes or moves.
    auto record = manager_.recordAfterRecovery(settings_.workDir, loaded_, kFailedTitle);
    if (!record) return record;
    if (auto present = requireInstallationDirectory(record->InstallDir); !present)
        return manager_.failStep(kFailedTitle, "Update failed: " + present.error().message(),
                                 "Could not update VELUN: " + present.error().message());
    return record;
}

Result<void> UpdateWorkflow::checkFreeSpace() {
    auto refuse = [&](const std::string& where, unsigned long long available, unsigned long long needed) {
        return manager_.failStep(kFailedTitle,
                                 "Not enough free disk space: " + where + " has " + mib(available) +
                                     " free, " + mib(needed) + " needed",
                                 "Could not update VELUN: not enough free disk space");
    };
    // The staged copy of the files lands in the working directory.
    const unsigned long long filesNeeded = directorySize(record_.InstallDir) + kFilesReserve;
    if (auto available = freeBytes(settings_.workDir); available && *available < filesNeeded)
        return refuse(settings_.workDir, *available, filesNeeded);

    // The new images, at worst as large as the ones now in use, land in the
    // engine's data root: checked where that is a directory of this machine.
    if (currentImages_.empty()) return {};
    const auto root = localEngineDataRoot(context_);
    if (!root) return {};
    const std::string& rootDir = *root;
    std::vector<std::string> inspect = {"image", "inspect", "--format", "{{.Size}}"};
    for (const PlatformImage& image : currentImages_) inspect.push_back(image.id);
    auto sizes = readDocker(std::move(inspect), context_);
    if (rootDir.empty() || !sizes) return {};
    unsigned long long imagesNeeded = 0;
    std::istringstream lines(*sizes);
    for (unsigned long long size = 0; lines >> size;) imagesNeeded += size;
    if (auto available = freeBytes(rootDir); available && *available < imagesNeeded)
        return refuse(rootDir, *available, imagesNeeded);
    return {};
}

Result<void> UpdateWorkflow::download() {
    manager_.logInfo("Downloading latest version...");
    // What an earlier run left staged is no one's only copy: the journal never points at it alone.
    auto staged = downloadStaged(newDir_, settings_.verbose);
    if (staged) {
        manager_.logSuccess("Downloaded latest version");
        return {};
    }
    manager_.logError("Download failed: " + staged.error().message());
    dropStaging();
    manager_.showError(kFailedTitle, "Could not download update: " + staged.error().message());
    return std::unexpected(staged.error());
}

void UpdateWorkflow::keepLocalEdits() {
    namespace downloader = internal::downloader;
    auto manifest = downloader::LoadManifest(record_.InstallDir);
    if (!manifest) {
        manager_.logWarning("Could not look for edited deployment files: " + manifest.error().message());
        return;
    }
    // Installed before manifests were kept: what was downloaded is not known.
    if (!*manifest) return;
    const std::string date = today();
    for (const downloader::ManifestEntry& entry : **manifest) {
        // The environment files are the operator's and are carried over whole.
        if (downloader::isEnvironmentFile(entry.Name) || entry.Sha.empty()) continue;
        const std::string current = internal::common::joinPath(record_.InstallDir, entry.Name);
        if (!pathPresent(current)) continue;
        auto sha = internal::http::gitBlobShaOfFile(current);
        if (sha && *sha == entry.Sha) continue;
        const std::string keptName =
            fs::path(freeAsideName(internal::common::joinPath(stagingDir_, entry.Name), ".local-" + date))
                .filename()
                .string();
        const std::string shownName = internal::common::printable(entry.Name);
        if (auto copied = sha ? copyFile(current, internal::common::joinPath(stagingDir_, keptName))
                              : Result<void>(std::unexpected(sha.error()));
            copied)
            manager_.logWarning("Your edited " + shownName + " is kept beside the new one as " +
                                internal::common::printable(keptName));
        else
            manager_.logWarning("Failed to keep your edited " + shownName + ": " + copied.error().message());
    }
}

Result<void> UpdateWorkflow::pullImages() {
    // A stack's nodes pull their images themselves when the deploy rolls the services over.
    if (stack_) return {};
    manager_.logInfo("Pulling new images...");
    if (auto pulled = workflows::pullImages(stagingDir_, context_, settings_.verbose); !pulled) {
        // Images built or loaded on this engine have no registry to come from.
        if (engineHasImagesOf(stagingDir_, context_)) {
            manager_.logWarning("Failed to pull images: " + pulled.error().message() +
                                "; the engine has every image the new files name, so the update goes on");
            return {};
        }
        manager_.logError("Failed to pull images: " + pulled.error().message());
        manager_.logChildOutput(pulled.error());
        dropStaging();
        manager_.showError(kFailedTitle,
                           Manager::withChildOutput(
                               "Could not pull the new images: " + pulled.error().message(), pulled.error()));
        return pulled;
    }
    manager_.logSuccess("New images pulled");
    return {};
}

Result<void> UpdateWorkflow::stopContainers() {
    // A stack keeps running: the deploy after the download rolls its services over.
    if (stack_) {
        manager_.logInfo("Keeping stack running: its services roll over to the new version");
        return {};
    }
    manager_.logInfo("Stopping containers...");
    if (auto stopped = internal::docker::StopContainers(record_.InstallDir, context_, settings_.verbose);
        !stopped)
        return manager_.failStep(kFailedTitle, "Failed to stop containers: " + stopped.error().message(),
                                 "Could not stop containers before update", stopped.error());
    manager_.logSuccess("Containers stopped");
    return {};
}

Result<void> UpdateWorkflow::snapshot() {
    // A stack goes back by its services' own rollback; its volumes stay as they are.
    if (stack_) return {};
    if (!settings_.updateSnapshot) {
        manager_.logInfo("Taking no snapshot of the platform's data (turned off)");
        return {};
    }
    manager_.logInfo("Taking a snapshot of the platform's data...");
    std::vector<std::string> imageIds;
    for (const PlatformImage& image : currentImages_) imageIds.push_back(image.id);
    auto taken = takeSnapshot(settings_.workDir, record_, context_, snapshotSource_, imageIds);
    if (!taken) {
        manager_.logError("Failed to take a snapshot: " + taken.error().message());
        dropStaging();
        // Nothing was replaced: the platform runs on as it was.
        [[maybe_unused]] auto restarted =
            internal::docker::StartContainers(record_.InstallDir, context_, settings_.verbose);
        manager_.showError(kFailedTitle,
                           "Could not take a snapshot before the update: " + taken.error().message() +
                               "\n\nTurn the snapshot off (velun update --no-backup) to update "
                               "without one.");
        return std::unexpected(taken.error());
    }
    snapshot_ = *taken;
    manager_.logSuccess("Snapshot saved: " + snapshot_);
    return {};
}

Result<void> UpdateWorkflow::backUp(bool allRestored) {
    using internal::config::UpdateStage;
    const std::string& workDir = settings_.workDir;
    manager_.logInfo("Creating backup at: " + backupDir_);
    // The backup step deletes and renames by the recorded path; an edited
    // record must not turn that on some other directory. The journal goes first,
    // so a kill from here on is recognised by the next update.
    auto backupFailed = [&](const Error& error) {
        dropStaging();
        return manager_.failStep(kFailedTitle, "Failed to backup installation: " + error.message(),
                                 "Could not backup current installation");
    };
    if (auto allowed = checkInstallationPath(record_.InstallDir); !allowed)
        return backupFailed(allowed.error());
    if (auto noted = internal::config::SaveUpdateJournal(workDir, {UpdateStage::Backup, record_}); !noted)
        return backupFailed(noted.error());
    // The release the old backup ran: its images go once the new one is up.
    if (auto retired = loadImages(backupDir_); retired) retiredImages_ = std::move(*retired);
    if (auto removed = removeAll(backupDir_); !removed)
        manager_.logWarning("Failed to remove old backup: " + removed.error().message());
    if (auto moved = renamePath(record_.InstallDir, backupDir_); !moved) {
        internal::config::RemoveUpdateJournal(workDir);
        return backupFailed(moved.error());
    }
    const UpdateStage staged = allRestored ? UpdateStage::Staged : UpdateStage::StagedKeep;
    if (auto noted = internal::config::SaveUpdateJournal(workDir, {staged, record_}); !noted) {
        // Without the journal a kill before the record is saved could not be told apart: go back.
        if (restoreBackup(record_.InstallDir, backupDir_)) internal::config::RemoveUpdateJournal(workDir);
        return backupFailed(noted.error());
    }
    // A rollback re-tags these; saved in the backup so they travel with its files.
    if (!currentImages_.empty())
        if (auto noted = saveImages(backupDir_, currentImages_); !noted)
            manager_.logWarning(noted.error().message());
    if (!snapshot_.empty())
        if (auto noted = saveSnapshotNote(backupDir_, snapshot_); !noted)
            manager_.logWarning("Failed to note the snapshot: " + noted.error().message());
    manager_.logSuccess("Backup created");
    return {};
}

Result<void> UpdateWorkflow::moveStagedIntoPlace() {
    auto placed = placeStagedFiles(newDir_);
    if (placed) {
        if (*placed) manager_.logWarning("The directory in the way was moved aside to: " + **placed);
        return {};
    }
    manager_.logError("Failed to move the new files into place: " + placed.error().message());
    // The previous installation goes back, running as it was.
    if (auto restored = restoreBackup(record_.InstallDir, backupDir_); restored) {
        internal::config::RemoveUpdateJournal(settings_.workDir);
        if (!stack_) [[maybe_unused]]
            auto restarted =
                internal::docker::StartContainers(record_.InstallDir, context_, settings_.verbose);
    }
    manager_.showError(kFailedTitle, "Could not move the new files into place: " + placed.error().message());
    return std::unexpected(placed.error());
}

Config UpdateWorkflow::saveRecord(bool allRestored) {
    using internal::config::UpdateStage;
    const std::string& workDir = settings_.workDir;
    const Config updated = Manager::updatedRecord(record_, newDir_);
    // From here the new files are complete. A backup holding environment files
    // that did not arrive must outlive the next update, so its journal stays.
    const UpdateStage reached = allRestored ? UpdateStage::Finish : UpdateStage::Keep;
    const bool noted = static_cast<bool>(internal::config::SaveUpdateJournal(workDir, {reached, record_}));
    manager_.setCfg(updated);
    if (auto saved = internal::config::SaveConfig(workDir, updated); !saved)
        manager_.logError("Failed to save config: " + saved.error().message());
    else if (noted && reached == UpdateStage::Finish)
        internal::config::RemoveUpdateJournal(workDir);
    return updated;
}

Result<void> UpdateWorkflow::startNewVersion(const Config& updated) {
    manager_.logInfo("Starting containers with new version...");
    auto started = stack_
                       ? manager_.deployStack(updated.InstallDir, settings_.verbose, true)
                       : internal::docker::StartContainers(updated.InstallDir, context_, settings_.verbose);
    if (!started)
        return manager_.failStep(kFailedTitle, "Failed to start containers: " + started.error().message(),
                                 "Could not start containers after update", started.error());
    manager_.logSuccess("Containers started successfully");
    return {};
}

void UpdateWorkflow::updateHostsBlock(const Config& updated) {
    manager_.logInfo("Updating hosts file...");
    if (auto hosts = manager_.updateHostsBlockFor(updated, settings_.workDir, settings_.verbose); hosts)
        manager_.logSuccess("Hosts file updated");
    else
        manager_.logWarning("Failed to update hosts file: " + hosts.error().message());
}

void UpdateWorkflow::announce(bool allRestored) {
    const std::string& oldVersion = record_.Version;
    manager_.logSuccess(std::string(kSparkle) + " VELUN updated successfully from " + oldVersion + " to " +
                        kLatestVersion + "!");
    // Said only when it is true; otherwise where the operator finds the files.
    const std::string outcome =
        allRestored ? "Your configuration and data have been preserved." : restoreNote();
    manager_.showInfo("Update Complete",
                      "VELUN has been updated successfully!\n\nOld version: " + oldVersion +
                          "\nNew version: " + kLatestVersion + "\n\n" + outcome);
}

std::string UpdateWorkflow::restoreNote() const {
    return "Some environment files could not be restored; the previous ones are kept in: " + backupDir_;
}

void UpdateWorkflow::removeOldImages() {
    // The backup's own images stay for a rollback; those of the release before it go.
    if (stack_ || retiredImages_.empty()) return;
    std::vector<std::string> candidates;
    std::vector<std::string> keep;
    for (const PlatformImage& image : retiredImages_) candidates.push_back(image.id);
    for (const PlatformImage& image : currentImages_) keep.push_back(image.id);
    const auto removed = removeUnusedImages(candidates, keep, context_, settings_.verbose);
    if (!removed.empty())
        manager_.logInfo("Removed " + std::to_string(removed.size()) + " unused image" +
                         (removed.size() == 1 ? "" : "s") + " of an earlier release");
}

void UpdateWorkflow::dropStaging() {
    if (checkInstallationPath(newDir_)) [[maybe_unused]]
        auto removed = removeAll(stagingDir_);
}

}  // namespace workflows
