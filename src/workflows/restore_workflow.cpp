// The restore workflow. Nothing changes until the whole archive has been
// checked; from the first change on, the journal says how far it came.
#include "workflows/restore_workflow.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "internal/backup/backup.hpp"
#include "internal/backup/compose_requests.hpp"
#include "internal/backup/compose_yaml.hpp"
#include "internal/backup/engine.hpp"
#include "internal/backup/own_volumes.hpp"
#include "internal/backup/restore_journal.hpp"
#include "internal/backup/rollback_journal.hpp"
#include "internal/common/directories.hpp"
#include "internal/common/interruption.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/config/config.hpp"
#include "internal/config/reading_rules.hpp"
#include "internal/docker/compose.hpp"
#include "internal/docker/compose_volumes.hpp"
#include "internal/docker/engine_name.hpp"
#include "internal/docker/lifecycle.hpp"
#include "internal/downloader/downloader.hpp"
#include "workflows/backup_workflow.hpp"
#include "workflows/disk_space.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/file_steps.hpp"
#include "workflows/installation_kind.hpp"
#include "workflows/log_markers.hpp"

namespace workflows {

namespace {

using internal::backup::RestoreJournal;
using internal::backup::RestoreStage;
using internal::common::printable;

constexpr const char* kFailedTitle = "Restore Failed";
constexpr const char* kComposeFile = "compose.yaml";
constexpr mode_t kWorkDirMode = 0755;

// Makes a relative path absolute against the current directory, so that the question, the log and
// the journal name the same file. On an error std::filesystem::absolute gives an empty path here
// instead of throwing, and the path is then used as it was given.
std::string absolutePath(const std::string& path) {
    std::error_code ignored;
    const auto absolute = std::filesystem::absolute(path, ignored);
    return internal::common::cleanPath(absolute.empty() ? path : absolute.string());
}

// Used twice, for the directory the lock is taken for and for the InstallDir written into the
// restored record. Both have to come from here, or the lock would cover another directory than the
// one replaced.
std::string installDirIn(const std::string& workDir) {
    return internal::common::joinPath(workDir, internal::downloader::kInstallDirName);
}

// The question before anything changes: what is replaced, and what the
// backup's Compose file, which the restore starts as root, asks of this machine.
std::string restoreQuestion(const std::string& workDir, const std::string& archive,
                            const std::optional<internal::backup::PeekedFile>& compose, bool keepSetuid) {
    // An empty `compose` means the archive was read and holds no such file. That is told to the
    // operator as a fact and does not end the restore at this point.
    const std::string asks =
        compose ? "Its Compose file, which the restore starts as root, asks for:\n" +
                      internal::backup::composeRequestsText(internal::backup::composeRequests(compose->text))
                : std::string("It holds no Compose file (compose.yaml).\n");
    return "This will replace the VELUN installation in " + printable(workDir) +
           " and the data in its volumes with the backup:\n" + printable(archive) + "\n\n" + asks + "\n" +
           (keepSetuid ? "Setuid and setgid bits of the files in its volumes are kept."
                       : "Setuid and setgid bits of the files in its volumes are dropped.") +
           "\n\nContinue only if you trust where this backup comes from. Continue?";
}

}  // namespace

// Runs in two parts: the archive's Compose file is read and the question asked here, then the
// callback takes the lock and hands a RestoreWorkflow to runLongTask. Each way out before the long
// task starts goes through finish() with an error, so a new early return has to do the same.
void Manager::handleRestore(const std::string& archivePath, bool keepSetuid) {
    clearLog();
    logInfo("Restoring VELUN from a backup...");
    if (archivePath.empty()) {
        logError("No backup file given");
        showError(kFailedTitle, "Choose a backup file to restore.");
        return finish(std::unexpected(Error("No backup file given")));
    }
    const std::string archive = absolutePath(archivePath);
    // Read ahead of the whole check, which may take long: the question is
    // answered for this Compose file, and the restore refuses any other.
    auto compose =
        internal::backup::peekInstallationFile(archive, kComposeFile, internal::backup::kMaxComposeBytes);
    // Two layers: an error means the archive could not be read, and ends here. A success holding
    // nothing means that it has no Compose file, and goes on to the question.
    if (!compose) {
        const std::string message = compose.error().message();
        return finish(failStep(kFailedTitle, "The backup cannot be used: " + message,
                               "The backup cannot be used; nothing was changed.\n\n" + message));
    }
    // Stays empty when the archive holds no Compose file. The emptiness is part of what was
    // approved: if the archive has one by the time execute() looks, its digest differs from
    // nothing and the restore is refused.
    std::optional<std::string> approved;
    if (*compose) approved = (*compose)->sha256;
    // The callback captures copies of the path, the flag and the digest, so it does not depend on
    // this function's locals still existing when the answer comes.
    ui_.confirmDefaultNo(
        "Confirm Restore", restoreQuestion(settings().workDir, archive, *compose, keepSetuid),
        [this, archive, keepSetuid, approved](bool yes) {
            if (!yes) {
                logInfo("Restore cancelled by user");
                return finish(std::unexpected(declined("Restore cancelled by user")));
            }
            // Called on the spot, so that the early failures meet in one Result and the finish()
            // below it is reached once.
            auto started = [&]() -> Result<void> {
                const Settings settings = this->settings();
                // The lock lives there, and a new machine has no working directory yet.
                [[maybe_unused]] auto made =
                    internal::common::makeDirectories(settings.workDir, kWorkDirMode);
                // The result of making the directory is dropped above; whether the restore goes
                // ahead is decided by this lock alone. It is taken after the answer, so nothing is
                // held while the question is open.
                auto lock =
                    guardWorkingDirectory(settings.workDir, installDirIn(settings.workDir), kFailedTitle);
                if (!lock) return std::unexpected(lock.error());
                // The record and the settings are copied into the task, which therefore works on
                // one state from start to end, even though saveRecord() replaces the manager's
                // record on the way.
                runLongTask(
                    "Restoring VELUN", "Please wait...",
                    holdingLock(*lock, [this, loaded = cfg(), settings, archive, keepSetuid, approved] {
                        return RestoreWorkflow(*this, loaded, settings, archive, keepSetuid, approved)
                            .execute();
                    }));
                return {};
            }();
            // Reached with an error only when the task was not started. A started task reports
            // through its own result, so calling finish() for success here would end the operation
            // early.
            if (!started) finish(started);
        });
}

// An empty `loaded` means that nothing is installed here, and stopCurrent() and
// startCurrentAgain() then do nothing. restored_ and context_ hold no useful value until execute()
// has read the manifest, so no step that relies on them may run before that.
RestoreWorkflow::RestoreWorkflow(Manager& manager, std::optional<Config> loaded, Settings settings,
                                 std::string archivePath, bool keepSetuid,
                                 std::optional<std::string> approvedCompose)
    : Workflow(manager),
      loaded_(std::move(loaded)),
      settings_(std::move(settings)),
      archivePath_(std::move(archivePath)),
      keepSetuid_(keepSetuid),
      approvedCompose_(std::move(approvedCompose)) {}

// The steps up to the interruption check may refuse and leave the installation alone; those after
// it change it and run in a fixed order. The files go first because the volume step runs Compose
// in the new installation directory. The record follows once the volumes are filled, and the start
// comes last, when the journal is already gone.
Result<void> RestoreWorkflow::execute() {
    noticeInterruptedRestore();
    manager_.logInfo("Verifying backup: " + printable(archivePath_));
    auto plan = internal::backup::readArchive(archivePath_);
    if (!plan)
        return manager_.failStep(
            kFailedTitle, "The backup cannot be used: " + plan.error().message(),
            "The backup cannot be used; nothing was changed.\n\n" + plan.error().message());
    // Refers into `plan`, which the later steps need as well, so the plan has to stay alive until
    // this function returns.
    const auto& manifest = plan->manifest;
    Config record;
    // recordFields() ties field names to the members of `record`, and the read fills them from the
    // manifest. The failures up to here call failStep directly and not refuseUnchanged():
    // restored_ is still empty, so stagingDir() would be the bare relative name ".restoring", and
    // nothing has been staged yet.
    if (auto read =
            internal::config::readStringFields(manifest.record, internal::config::recordFields(record));
        !read)
        return manager_.failStep(kFailedTitle,
                                 "The backup's record cannot be read: " + read.error().message(),
                                 "The backup cannot be used; nothing was changed.");
    // Compares two optionals: equal digests pass, and so does no file on both sides. A file on one
    // side only, or two different digests, is refused. This ties the archive just verified to the
    // one that was peeked at before the question, which may have been replaced in between.
    if (internal::backup::installationFileDigest(manifest, kComposeFile) != approvedCompose_)
        return manager_.failStep(
            kFailedTitle, "The backup cannot be used: its Compose file is not the one the question showed",
            "The backup's Compose file is not the one shown when you were asked: the file changed since. "
            "Nothing was changed; run the restore again to see what it asks for now.");
    manager_.logSuccess("Backup verified (made " + printable(manifest.created) + " by version " +
                        printable(manifest.programVersion) + ")");
    if (manifest.live)
        manager_.logWarning("This backup was made while the platform ran: it may be inconsistent");
    if (!plan->authenticated()) manager_.logWarning(internal::backup::kUnsealedArchiveWarning);
    // The files go where this machine keeps them, whatever the old one called its directory.
    record.InstallDir = installDirIn(settings_.workDir);
    // From here on stagingDir() has its base. A record made under /opt/old and restored with the
    // working directory /srv/new gets an InstallDir under /srv/new, and the staging directory lies
    // beside that one.
    restored_ = record;
    if (manifest.swarm)
        manager_.logInfo("Swarm: the restore covers the named volumes on this manager (" +
                         internal::docker::CurrentEngine() + ") only");

    // Nothing below changes anything until the files are staged, the volumes
    // are known to be the platform's and everything is known to fit.
    context_ = useRecordedDockerContext(restored_);
    // Staging comes first because checkVolumes() reads the Compose file from the staged copy.
    // checkRoom() asks the engine for the size of the volumes named in the manifest, so it runs
    // after they were accepted as the platform's.
    if (auto staged = stageFiles(*plan); !staged) return staged;
    if (auto own = checkVolumes(*plan); !own) return own;
    if (auto room = checkRoom(*plan); !room) return room;
    // From the stop on, a restore goes to its end: a half-restored platform is worse than either.
    if (internal::common::interruptionRequested()) return refuseUnchanged(internal::common::kInterruptedText);
    if (auto stopped = stopCurrent(); !stopped) return stopped;
    // stopCurrent() asked for the context of the loaded record, which may differ from the
    // backup's. Asking again makes the restored record's context the latest one chosen before the
    // remaining steps, which work with context_.
    context_ = useRecordedDockerContext(restored_);
    if (auto placed = putBackFiles(); !placed) return placed;
    if (auto filled = putBackVolumes(*plan); !filled) return filled;
    if (auto saved = saveRecord(); !saved) return saved;
    return startRestored();
}

// Only informs: whatever the journal says, execute() goes through all its steps from the
// beginning. That is why an unreadable journal is a warning here, while a rollback refuses to run
// over one.
void RestoreWorkflow::noticeInterruptedRestore() {
    auto journal = internal::backup::LoadRestoreJournal(settings_.workDir);
    if (!journal) {
        manager_.logWarning(journal.error().message());
        return;
    }
    // The outer Result says whether the journal could be read, the inner optional whether there is
    // one. No journal means that no earlier restore was cut short.
    if (!*journal) return;
    const RestoreJournal& note = **journal;
    // The default covers the Files stage. In the Volumes stage a note with volume "data" gives
    // "volume data (half-restored)"; an empty name means the restore stopped between two volumes,
    // or before the first.
    std::string where = "its files";
    if (note.stage == RestoreStage::Volumes)
        where = note.volume.empty() ? "its volumes" : "volume " + printable(note.volume) + " (half-restored)";
    else if (note.stage == RestoreStage::Record)
        where = "the record";
    manager_.logWarning("An earlier restore from " + printable(note.archive) + " was interrupted at " +
                        where + "; this restore puts everything back again");
}

// A sibling of the installation directory, such as /srv/v/app.restoring for /srv/v/app, so that
// putBackFiles() can normally move it into place with one rename inside the same parent directory.
std::string RestoreWorkflow::stagingDir() const { return restored_.InstallDir + ".restoring"; }

// May be called only before stopCurrent(), since its message promises that nothing was changed. A
// failure to clear the staged files is dropped in favour of `why`; stageFiles() clears leftovers
// at the start of the next run.
Result<void> RestoreWorkflow::refuseUnchanged(const std::string& why) {
    [[maybe_unused]] auto cleared = removeAll(stagingDir());
    return manager_.failStep(kFailedTitle, "The backup cannot be restored: " + why,
                             "The backup cannot be restored; nothing was changed.\n\n" + why);
}

// The staging directory is emptied first, since a killed run may have left files there which would
// otherwise mix with this archive's and move into the installation with them. If unpacking fails
// half-way, refuseUnchanged() removes what was written.
Result<void> RestoreWorkflow::stageFiles(const internal::backup::RestorePlan& plan) {
    // Unpacked beside the installation while it still runs: the Compose file
    // is read from here, and a disk that cannot take the files says so now.
    if (auto cleared = removeAll(stagingDir()); !cleared) return refuseUnchanged(cleared.error().message());
    if (auto extracted = internal::backup::extractInstallation(plan, stagingDir()); !extracted)
        return refuseUnchanged("could not unpack its files: " + extracted.error().message());
    return {};
}

Result<void> RestoreWorkflow::checkVolumes(const internal::backup::RestorePlan& plan) {
    const auto& manifest = plan.manifest;
    if (manifest.volumes.empty()) return {};
    // Empty means that the Compose file could not be read, which is not the same as a list without
    // entries, meaning that it declares no volumes. checkOwnVolumes() receives that difference.
    std::optional<std::vector<std::string>> declared;
    if (auto read = internal::docker::ComposeFileVolumes(stagingDir(), manifest.project, context_); read)
        declared = std::move(*read);
    else
        manager_.logWarning("The backup's Compose file cannot be read (" + read.error().message() +
                            "): only the named volumes and those the engine labels for " +
                            printable(manifest.project) + " may be restored");
    if (auto own = internal::backup::checkOwnVolumes(manifest, declared, context_); !own)
        return refuseUnchanged(own.error().message());
    return {};
}

// Adds up the sizes of the archived volume files, takes off what the volumes being replaced
// occupy, and compares the rest with the free space under the engine's data root. The check is an
// early refusal where figures can be had; where they are missing, the restore goes on.
Result<void> RestoreWorkflow::checkRoom(const internal::backup::RestorePlan& plan) {
    const auto& manifest = plan.manifest;
    if (manifest.volumes.empty()) return {};
    // Without a local data root there is no path whose free space could be measured, so the check
    // is skipped and not failed.
    const auto root = localEngineDataRoot(context_);
    if (!root) return {};
    unsigned long long needed = 0;
    // Only regular files below the volumes root count. The added "/" keeps out entries whose names
    // merely begin with the same letters, and the installation's own files are left out because
    // stageFiles() has already written them.
    for (const auto& entry : manifest.entries)
        if (entry.type == internal::backup::EntryType::File &&
            entry.name.starts_with(std::string(internal::backup::kVolumesRoot) + "/"))
            needed += entry.size;
    // The volumes made afresh give back what they hold now.
    const unsigned long long freed = internal::backup::reportedVolumesSize(manifest.volumes, context_);
    // Both numbers are unsigned, so a plain subtraction would wrap to a huge need when the present
    // volumes are larger. With 10 GiB archived and 4 GiB held now, 6 GiB must be free; with 12 GiB
    // held now, the need is 0.
    needed = needed > freed ? needed - freed : 0;
    if (auto available = freeBytes(*root); available && *available < needed)
        return refuseUnchanged("not enough free disk space for the volumes: " + printable(*root) + " has " +
                               mib(*available) + " free, " + mib(needed) +
                               " needed. Free some space there and restore again.");
    return {};
}

// Works from the loaded record and its own context, because the platform to stop is the one
// running now and not the one in the backup. On a machine without a record there is nothing to
// stop.
Result<void> RestoreWorkflow::stopCurrent() {
    if (!loaded_) return {};
    manager_.logInfo("Stopping containers...");
    const DockerContext context = useRecordedDockerContext(*loaded_);
    if (auto stopped = manager_.stopPlatform(*loaded_, context, settings_.verbose); !stopped) {
        // A failed stop may have taken down some of the containers already, so the platform is
        // started again before the failure is reported. The staged files go too, as this restore
        // will not use them.
        [[maybe_unused]] auto cleared = removeAll(stagingDir());
        startCurrentAgain();
        return manager_.failStep(kFailedTitle, "Failed to stop containers: " + stopped.error().message(),
                                 "Could not stop containers before the restore; nothing was changed.");
    }
    manager_.logSuccess("Containers stopped");
    return {};
}

// Returns nothing on purpose: its callers are already reporting the failure that led here, and a
// second one is only logged. It starts from the loaded record's InstallDir, so it is of use only
// while that directory is still in place.
void RestoreWorkflow::startCurrentAgain() {
    if (!loaded_) return;
    manager_.logInfo("Starting containers again...");
    const DockerContext context = useRecordedDockerContext(*loaded_);
    if (auto started = manager_.startPlatform(*loaded_, loaded_->InstallDir, context, settings_.verbose);
        started)
        manager_.logSuccess("Containers started successfully");
    else
        manager_.logError("Failed to start containers: " + started.error().message());
}

// Swaps directories by renaming: the journal is written, the installation moves to the
// ".before-restore" name, the staged copy takes its place, and the old files are deleted last. The
// two lambdas mark the border: `unchanged` serves until the installation has moved, `failed` from
// then on.
Result<void> RestoreWorkflow::putBackFiles() {
    const std::string& workDir = settings_.workDir;
    const std::string installDir = restored_.InstallDir;
    const std::string aside = installDir + ".before-restore";
    // Until the installation directory moves, nothing was changed: the platform
    // that was stopped runs again and no journal is left to block a backup.
    auto unchanged = [&](const Error& error) {
        [[maybe_unused]] auto cleared = removeAll(stagingDir());
        [[maybe_unused]] auto forgotten = internal::backup::RemoveRestoreJournal(workDir);
        startCurrentAgain();
        return manager_.failStep(
            kFailedTitle, "Failed to restore the files: " + error.message(),
            "Could not restore the installation directory: " + error.message() + "\n\nNothing was changed.");
    };
    // Leaves the journal and the moved directory as they are. The next restore then finds no
    // installation directory, skips the move aside, and so does not touch the old files until its
    // own staged copy is in place.
    auto failed = [&](const Error& error) {
        return manager_.failStep(kFailedTitle, "Failed to restore the files: " + error.message(),
                                 "Could not restore the installation directory: " + error.message());
    };
    // Written before the first rename, so that a restore killed at any point of the swap leaves a
    // note behind. If it cannot be written, the swap does not begin.
    if (auto noted = internal::backup::SaveRestoreJournal(
            workDir,
            {.stage = RestoreStage::Files, .archive = archivePath_, .volume = {}, .restoredVolumes = {}});
        !noted)
        return unchanged(noted.error());
    manager_.logInfo("Restoring files to: " + printable(installDir));
    if (pathPresent(installDir)) {
        // A directory left under this name by an earlier restore has to go first, because rename
        // cannot replace a directory that is not empty.
        if (auto cleared = removeAll(aside); !cleared) return unchanged(cleared.error());
        if (auto moved = renamePath(installDir, aside); !moved) return unchanged(moved.error());
    }
    if (auto moved = renamePath(stagingDir(), installDir); !moved) return failed(moved.error());
    // Only a warning, since the restored files are already in place. What remains is cleared by
    // the next restore, before it moves the installation aside.
    if (auto cleared = removeAll(aside); !cleared)
        manager_.logWarning("Failed to remove the previous files: " + cleared.error().message());
    manager_.logSuccess("Files restored");
    return {};
}

// Filling volumes takes a helper image, so one of the platform's images is found or fetched first,
// then the project's containers are taken down, then restoreVolumes() does the work. Each failure
// keeps the journal at the Volumes stage, which a later rollback refuses to pass over.
Result<void> RestoreWorkflow::putBackVolumes(const internal::backup::RestorePlan& plan) {
    const std::string& workDir = settings_.workDir;
    const auto& manifest = plan.manifest;
    auto failed = [&](const Error& error) {
        return manager_.failStep(kFailedTitle, "Failed to restore the volumes: " + error.message(),
                                 "Could not restore the platform's data: " + error.message() +
                                     "\n\nRun the restore again to finish it.");
    };
    // Noted even when the backup has no volumes, so that the journal no longer says the files are
    // unfinished.
    if (auto noted = internal::backup::SaveRestoreJournal(
            workDir,
            {.stage = RestoreStage::Volumes, .archive = archivePath_, .volume = {}, .restoredVolumes = {}});
        !noted)
        return failed(noted.error());
    if (manifest.volumes.empty()) return {};
    const internal::backup::VolumeSource source{
        .project = manifest.project, .swarm = manifest.swarm, .volumes = {}};
    auto image = internal::backup::firstPresentImage(manifest.imageIds, context_);
    // Swarm skips this preparation; if no image from the manifest is present there, the check
    // further down ends the restore with its message.
    if (!image && !manifest.swarm) {
        // A new machine has none of the images yet: Compose fetches them while it
        // creates the containers, which are taken down again before the volumes change.
        manager_.logInfo("Preparing the platform's images...");
        if (auto created = internal::docker::runDockerCompose(restored_.InstallDir, {"up", "--no-start"},
                                                              context_, settings_.verbose);
            !created)
            return failed(created.error());
        // Asked while the containers just created still exist. A failure is not reported here:
        // `image` simply stays empty and the check after the teardown reports it.
        if (auto images = internal::backup::projectImageIds(source, context_); images && !images->empty())
            image = images->front();
    }
    // Docker refuses to remove a volume that a container still uses, even a stopped one. This also
    // takes down the containers that the image step created, and it runs whether or not that step
    // was needed.
    if (!manifest.swarm) {
        // No container of the project may hold a volume that is made afresh.
        if (auto down = internal::docker::StopContainers(restored_.InstallDir, context_, settings_.verbose);
            !down)
            return failed(down.error());
    }
    if (!image) return failed(Error("none of the platform's images is present to restore the volumes with"));
    std::string current;
    // The callbacks capture by reference, the locals as well as the workflow, so the request must
    // not outlive this function. restoreVolumes() is called below while all of them exist.
    internal::backup::RestoreVolumesRequest request{
        .context = context_,
        .helperImage = *image,
        .volumes = {},
        .progress =
            [](const internal::backup::Progress& progress) {
                internal::common::printOutput(
                    progressLine("Restored", progress.bytes, progress.bytesPerSecond, progress.current));
            },
        .onVolume =
            [&](const std::string& volume, bool done) {
                // With volumes a and b the notes run: volume "a" with none restored, no volume
                // with [a], volume "b" with [a], no volume with [a, b]. Killed during b, the third
                // note remains and the next restore reports b as half-restored.
                if (done) {
                    volumesDone_.push_back(volume);
                    manager_.logSuccess("Volume restored: " + volume);
                } else {
                    manager_.logInfo("Restoring volume: " + volume);
                }
                // A journal that cannot be written leaves the earlier one, which
                // still says that volumes are being restored.
                [[maybe_unused]] auto noted = internal::backup::SaveRestoreJournal(
                    settings_.workDir, {.stage = RestoreStage::Volumes,
                                        .archive = archivePath_,
                                        .volume = done ? std::string() : volume,
                                        .restoredVolumes = volumesDone_});
            },
        .keepSetuid = keepSetuid_,
        .onSetuidDropped =
            [&](const std::string& volume, std::size_t files) {
                manager_.logWarning("Volume " + volume + ": setuid and setgid bits dropped from " +
                                    std::to_string(files) + (files == 1 ? " file" : " files") +
                                    " (a backup made elsewhere could carry a root shell; restore with "
                                    "--keep-setuid to keep them)");
            },
    };
    if (auto filled = internal::backup::restoreVolumes(plan, request); !filled) return failed(filled.error());
    return {};
}

// The order carries the meaning: the record is on disk before the manager takes it over, and the
// journal goes only after that. Killed or failed in between, the restore still counts as
// unfinished and can be run again.
Result<void> RestoreWorkflow::saveRecord() {
    const std::string& workDir = settings_.workDir;
    // A failed write is ignored because the earlier note, at the Volumes stage, also marks the
    // restore as unfinished.
    [[maybe_unused]] auto noted =
        internal::backup::SaveRestoreJournal(workDir, {.stage = RestoreStage::Record,
                                                       .archive = archivePath_,
                                                       .volume = {},
                                                       .restoredVolumes = volumesDone_});
    if (auto saved = internal::config::SaveConfig(workDir, restored_); !saved)
        return manager_.failStep(kFailedTitle, "Failed to save config: " + saved.error().message(),
                                 "Could not write the installation record: " + saved.error().message());
    manager_.setCfg(restored_);
    // A journal that stays behind does not undo the restore, hence the warning. It does have an
    // effect, though: RollbackWorkflow::execute() refuses to run while it exists. A rollback
    // journal left behind would in turn make the next rollback resume over the restored data.
    if (auto removed = internal::backup::RemoveRestoreJournal(workDir); !removed)
        manager_.logWarning(removed.error().message());
    // Files and volumes are the backup's now: a rollback killed before is nothing left to finish.
    if (auto removed = internal::backup::RemoveRollbackJournal(workDir); !removed)
        manager_.logWarning(removed.error().message());
    return {};
}

// Files, volumes and record are final by now and the journals have been dealt with, so a failed
// start is reported as such and takes nothing back.
Result<void> RestoreWorkflow::startRestored() {
    manager_.logInfo("Starting containers...");
    if (auto started = manager_.startPlatform(restored_, restored_.InstallDir, context_, settings_.verbose);
        !started)
        return manager_.failStep(kFailedTitle, "Failed to start containers: " + started.error().message(),
                                 "VELUN was restored, but its containers could not be started",
                                 started.error());
    manager_.logSuccess("Containers started successfully");
    manager_.logInfo("Updating hosts file...");
    // The containers are already running at this point, so a hosts file that cannot be updated is
    // a warning and the restore still succeeds.
    if (auto hosts = manager_.updateHostsBlockFor(restored_, settings_.workDir, settings_.verbose); hosts)
        manager_.logSuccess("Hosts file updated");
    else
        manager_.logWarning("Failed to update hosts file: " + hosts.error().message());
    manager_.logSuccess(std::string(kSparkle) + " VELUN restored successfully!");
    manager_.showInfo("Restore Complete", "VELUN has been restored from:\n" + printable(archivePath_));
    manager_.showClosingStatus();
    return {};
}

}  // namespace workflows
