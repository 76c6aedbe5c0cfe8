// The rollback: what an update keeps beside the installation put back in its
// place. The release rolled back from stays aside, so nothing is deleted.
#include "workflows/rollback_workflow.hpp"

#include <filesystem>
#include <sstream>

#include "internal/backup/backup.hpp"
#include "internal/backup/restore_journal.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/docker/lifecycle.hpp"
#include "internal/docker/swarm/stack.hpp"
#include "workflows/docker_context.hpp"
#include "workflows/file_steps.hpp"
#include "workflows/installation_directory.hpp"
#include "workflows/installation_kind.hpp"
#include "workflows/log_markers.hpp"
#include "workflows/trusted_installation.hpp"
#include "workflows/update_images.hpp"
#include "workflows/update_snapshot.hpp"

namespace workflows {

namespace {

namespace fs = std::filesystem;
using internal::backup::RollbackStage;
using internal::common::printable;

constexpr const char* kFailedTitle = "Rollback Failed";
constexpr const char* kNothingTitle = "Nothing to Roll Back";

// Shared by the check before the question and the one in begin(), so that both give the same text.
std::string nothingToRollBack(const std::string& backupDir) {
    return "Nothing to roll back to: there is no previous installation at " + backupDir +
           " (VELUN was not updated here, or its previous files are gone). Nothing was changed.";
}

// A rollback to finish has no backup to look for once its release directories are swapped.
bool rollbackUnfinished(const std::string& workDir) {
    // Three outcomes: an unreadable journal gives true, no journal gives false, and a journal
    // gives true. Were the unreadable one taken as none, handleRollback() could answer "nothing to
    // roll back" and hide the error.
    auto journal = internal::backup::LoadRollbackJournal(workDir);
    return !journal || *journal;  // an unreadable journal is for the workflow to report
}

}  // namespace

// symlink_status does not follow links, so a symbolic link under the backup name does not count as
// a previous release, even if it points to a directory. A missing path or an error also gives
// false, without an exception.
bool hasPreviousRelease(const std::string& installDir) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(installDir + kBackupSuffix, error));
}

void Manager::handleRollback() {
    clearLog();
    logInfo("Rolling back VELUN...");
    auto record = requireInstalled(notInstalledText());
    if (!record) return finish(std::unexpected(record.error()));
    // Either is enough. A rollback killed after its file swap has no backup directory any more,
    // and its journal is then the one sign that there is work left.
    if (!hasPreviousRelease(record->InstallDir) && !rollbackUnfinished(settings().workDir)) {
        const std::string message = nothingToRollBack(record->InstallDir + kBackupSuffix);
        return finish(failStep(kNothingTitle, message, message));
    }
    ui_.confirm("Confirm Rollback",
                "This will return VELUN to the release it ran before the last update, with the deployment "
                "and environment files of that time.\n\nThe current release is kept aside.\n\nContinue?",
                [this](bool yes) {
                    if (!yes) {
                        logInfo("Rollback cancelled by user");
                        return finish(std::unexpected(declined("Rollback cancelled by user")));
                    }
                    // The record is asked for again because the installation may have changed
                    // while the question was open. The lock and the task both use this newer
                    // record, not the one checked above.
                    auto started = [this]() -> Result<void> {
                        auto current = requireInstalled(notInstalledText());
                        if (!current) return std::unexpected(current.error());
                        const Settings settings = this->settings();
                        auto lock =
                            guardWorkingDirectory(settings.workDir, current->InstallDir, kFailedTitle);
                        if (!lock) return std::unexpected(lock.error());
                        runLongTask("Rolling Back VELUN", "Please wait...",
                                    holdingLock(*lock, [this, record = *current, settings] {
                                        return RollbackWorkflow(*this, record, settings).execute();
                                    }));
                        return {};
                    }();
                    // Only failures from before the long task end up here; once started, the task
                    // delivers its own result.
                    if (!started) finish(started);
                });
}

// context_ is computed from the member loaded_, since the parameter of nearly the same name has
// been moved from. Members are initialised in the order of their declaration, so loaded_ has to be
// declared before context_.
RollbackWorkflow::RollbackWorkflow(Manager& manager, Config loaded, Settings settings)
    : Workflow(manager),
      loaded_(std::move(loaded)),
      settings_(std::move(settings)),
      context_(useRecordedDockerContext(loaded_)) {}

// Brings the installation into a known state, then either resumes the journal it finds or lets
// begin() write a new one, and carryOut() works from that journal in both cases. A failure inside
// carryOut() leaves the journal, so running the rollback again continues from the stage it names.
Result<void> RollbackWorkflow::execute() {
    // An update killed part-way is put right first: the backup may be its only copy.
    auto record = manager_.recordAfterUpdateRecovery(settings_.workDir, loaded_, kFailedTitle);
    if (!record) return std::unexpected(record.error());
    // Recovery may hand back another record than the loaded one, so the paths and the kind of
    // installation below are derived from record_ and not from loaded_.
    record_ = std::move(*record);
    backupDir_ = record_.InstallDir + kBackupSuffix;
    stack_ = isStackInstallation(record_);
    if (auto allowed = checkInstallationPath(record_.InstallDir); !allowed)
        return manager_.failStep(kFailedTitle, "Rollback failed: " + allowed.error().message(),
                                 "Could not roll back VELUN: " + allowed.error().message());
    // Half-restored volumes are no state to go back from, nor one a snapshot should replace unasked.
    if (auto restoring = internal::backup::LoadRestoreJournal(settings_.workDir); !restoring || *restoring)
        return manager_.failStep(kFailedTitle, "Rollback failed: an interrupted restore is not finished",
                                 "An interrupted restore left the platform half-restored. Run the restore "
                                 "again to finish it before rolling back.");
    auto journal = internal::backup::LoadRollbackJournal(settings_.workDir);
    if (!journal)
        return manager_.failStep(
            kFailedTitle, "Rollback failed: " + journal.error().message(),
            "Could not read the note of an interrupted rollback: " + journal.error().message());
    // Resuming skips begin() and with it the search for a backup directory, which may rightly be
    // gone, and the check of the snapshot, which was made before the journal was written.
    if (*journal) {
        journal_ = std::move(**journal);
        // The journal decides which archive overwrites the volumes, so a path outside this working
        // directory's snapshots is refused. An empty archive is valid: it stands for a rollback
        // that leaves the volumes alone.
        if (!journal_.archive.empty() && !isSnapshotIn(settings_.workDir, journal_.archive))
            return manager_.failStep(
                kFailedTitle,
                "Rollback failed: the rollback note names no snapshot of this working directory",
                "Could not finish an interrupted rollback: its note names no snapshot of " +
                    printable(snapshotDirectory(settings_.workDir)));
        manager_.logWarning(
            "An earlier rollback was interrupted at " + rollbackStageText(journal_) + "; finishing it" +
            (journal_.archive.empty() ? "" : " from the snapshot " + printable(journal_.archive)));
    } else if (auto begun = begin(); !begun) {
        return begun;
    }
    if (auto done = carryOut(); !done) return done;
    // If the journal cannot be removed, it still names the Start stage. The next rollback would
    // then only retag the images and start the containers once more, so a warning is enough.
    if (auto removed = internal::backup::RemoveRollbackJournal(settings_.workDir); !removed)
        manager_.logWarning(removed.error().message());
    manager_.logSuccess(std::string(kSparkle) + " VELUN rolled back to the release before the last update!");
    manager_.showInfo("Rollback Complete",
                      "VELUN runs the release from before the last update again.\n\nThe release it ran until "
                      "now is kept beside the installation.");
    manager_.showClosingStatus();
    return {};
}

// Does the checks that can still refuse without any change, and ends by writing the journal. After
// that write, execute() no longer asks about interruptions.
Result<void> RollbackWorkflow::begin() {
    // Checked again although handleRollback() did so: time has passed since, and the recovery of
    // an interrupted update has run in between and may have moved directories.
    if (!hasPreviousRelease(record_.InstallDir)) {
        const std::string message = nothingToRollBack(backupDir_);
        return manager_.failStep(kNothingTitle, message, message);
    }
    // The snapshot is checked whole before anything stops: a damaged one changes
    // nothing, and a sound one makes finishing a killed rollback certain.
    const auto snapshot = stack_ ? std::nullopt : snapshotOf(settings_.workDir, backupDir_);
    // A stack gets neither a snapshot nor the warning about a missing one, since its rollback
    // works through the service definitions. For other installations a missing snapshot does not
    // stop the rollback; it only means that the data stays as it is now.
    if (snapshot) {
        manager_.logInfo("Checking the snapshot: " + *snapshot);
        auto checked = verifySnapshot(*snapshot);
        if (!checked)
            return manager_.failStep(
                kFailedTitle, "The snapshot cannot be used: " + checked.error().message(),
                "Could not roll back VELUN: the snapshot cannot be used: " + checked.error().message());
        if (!*checked) manager_.logWarning(internal::backup::kUnsealedArchiveWarning);
    } else if (!stack_) {
        manager_.logWarning(
            "No snapshot of the data was taken before the last update: the volumes stay as they are");
    }
    // From the journal on, a rollback goes to its end.
    if (auto interrupted = endIfInterrupted(kFailedTitle); !interrupted) return interrupted;
    // Starts at the Volumes stage even without a snapshot, because that stage also stops the
    // containers. putBackVolumes() sees the empty archive and returns at once.
    journal_ = {.stage = RollbackStage::Volumes,
                .archive = snapshot.value_or(""),
                .volume = {},
                .restoredVolumes = {}};
    if (auto noted = internal::backup::SaveRollbackJournal(settings_.workDir, journal_); !noted)
        return manager_.failStep(
            kFailedTitle, "Rollback failed: " + noted.error().message(),
            "Could not roll back VELUN; nothing was changed: " + noted.error().message());
    return {};
}

// The stage in the journal is the point of entry, and advanceTo() changes it, so one call falls
// through to the end. Beginning at Volumes runs everything; at Files the stop and the volumes are
// skipped; at Start only the images and the start remain.
Result<void> RollbackWorkflow::carryOut() {
    if (journal_.stage == RollbackStage::Volumes) {
        if (auto stopped = stopContainers(); !stopped) return stopped;
        if (auto filled = putBackVolumes(); !filled) return filled;
        // The stage is advanced after its work is done, so a rollback killed just before this
        // write repeats the stage. Each step above must therefore cope with being run a second
        // time.
        if (auto noted = advanceTo(RollbackStage::Files); !noted) return noted;
    }
    if (journal_.stage == RollbackStage::Files) {
        if (auto files = putBackFiles(); !files) return files;
        if (auto noted = advanceTo(RollbackStage::Start); !noted) return noted;
    }
    // Has to follow the file swap: the list of images is read from the installation directory,
    // which holds the previous release only from then on. It has no stage of its own and is simply
    // repeated on a resumed run.
    putBackImages();
    return startAgain();
}

// The volume name belongs to the Volumes stage alone and is cleared, while the list of restored
// volumes is kept. If the write fails, the rollback stops here, and the journal on disk still
// names the stage just finished, which the next run repeats.
Result<void> RollbackWorkflow::advanceTo(RollbackStage stage) {
    journal_.stage = stage;
    journal_.volume.clear();
    if (auto noted = internal::backup::SaveRollbackJournal(settings_.workDir, journal_); !noted)
        return manager_.failStep(kFailedTitle, "Rollback failed: " + noted.error().message(),
                                 "Could not note the rollback's progress: " + noted.error().message() +
                                     "\n\nRun the rollback again to finish it.");
    return {};
}

// For a stack this stops nothing: each service is sent back to its earlier definition instead, and
// startAgain() has nothing left to do. Otherwise the containers go down before their volumes are
// refilled and their directory is renamed.
Result<void> RollbackWorkflow::stopContainers() {
    if (stack_) {
        // Each service goes back to its previous definition by Swarm's own rollback.
        manager_.logInfo("Rolling back the stack's services...");
        const std::string stack = internal::docker::swarm::StackNameFor(record_.InstallDir);
        auto services = readDocker({"stack", "services", "--format", "{{.Name}}", stack}, context_);
        if (!services)
            return manager_.failStep(kFailedTitle,
                                     "Failed to list the stack's services: " + services.error().message(),
                                     "Could not roll back the stack's services");
        std::istringstream names(*services);
        for (std::string name; names >> name;) {
            // A name beginning with a dash would be read by the docker command line as an option,
            // so it is passed over.
            if (name.empty() || name.front() == '-') continue;
            // The first failure ends the loop with some services already sent back. The journal is
            // still at the Volumes stage, so the next run goes through the list again and
            // rollBackService() recognises those.
            if (auto back = rollBackService(name); !back) return back;
        }
        manager_.logSuccess("Stack services rolled back");
        return {};
    }
    if (!pathPresent(record_.InstallDir)) return {};  // an earlier rollback moved it aside already
    manager_.logInfo("Stopping containers...");
    if (auto stopped = internal::docker::StopContainers(record_.InstallDir, context_, settings_.verbose);
        !stopped)
        return manager_.failStep(kFailedTitle, "Failed to stop containers: " + stopped.error().message(),
                                 "Could not stop containers before rollback", stopped.error());
    manager_.logSuccess("Containers stopped");
    return {};
}

Result<void> RollbackWorkflow::rollBackService(const std::string& name) {
    // Swarm's rollback swaps a service's definition with its previous one, so a
    // second one undoes the first: a rollback killed part-way and run again must
    // pass over the services it already sent back.
    auto state = readDocker(
        {"service", "inspect", "--format",
         "{{if .UpdateStatus}}{{.UpdateStatus.State}}{{end}}|{{if .PreviousSpec}}previous{{end}}", name},
        context_);
    if (!state)
        return manager_.failStep(kFailedTitle,
                                 "Failed to roll back " + printable(name) + ": " + state.error().message(),
                                 "Could not roll back the stack's services");
    // Keeps the first line, or the whole text if it has no line break. "completed|previous" leads
    // to a rollback, "rollback_completed|previous" is already done, and a bare "|" means that the
    // service was not updated and has no earlier definition.
    const std::string answer = state->substr(0, state->find('\n'));
    // The prefix covers a rollback that is still running or paused as well as a finished one. This
    // has to be tested before the part after the bar, since such a service can have a previous
    // definition too.
    if (answer.starts_with("rollback_")) {
        manager_.logInfo("Already rolled back: " + printable(name));
        return {};
    }
    if (!answer.ends_with("|previous")) {
        manager_.logWarning("Not rolled back: " + printable(name) + " has no earlier definition");
        return {};
    }
    // With --detach the command returns once Swarm has accepted the rollback, without waiting for
    // the service's tasks to settle.
    auto back = readDocker({"service", "rollback", "--detach", name}, context_);
    if (!back)
        return manager_.failStep(kFailedTitle,
                                 "Failed to roll back " + printable(name) + ": " + back.error().message(),
                                 "Could not roll back the stack's services");
    return {};
}

// With an empty archive, as for a stack or an update without a snapshot, the data is left alone.
// Otherwise the volumes are refilled from the snapshot and the journal is kept up to date after
// each change.
Result<void> RollbackWorkflow::putBackVolumes() {
    if (journal_.archive.empty()) return {};
    manager_.logInfo("Restoring the platform's data from: " + printable(journal_.archive));
    auto onVolume = [this](const std::string& volume, bool done) {
        if (done) {
            journal_.restoredVolumes.push_back(volume);
            manager_.logSuccess("Volume restored: " + volume);
        } else {
            manager_.logInfo("Restoring volume: " + volume);
        }
        // With volumes a and b, a rollback killed while filling b leaves volume "b" and the
        // restored list [a]. A resumed run loads that list into journal_ and passes it on below,
        // with b not in it.
        journal_.volume = done ? std::string() : volume;
        // One that cannot be written leaves the earlier one, which has this
        // volume still to do: the next run fills it again either way.
        [[maybe_unused]] auto noted = internal::backup::SaveRollbackJournal(settings_.workDir, journal_);
    };
    // A volume that is left as it is comes back through the last callback as a warning with its
    // reason and does not fail the rollback. An error from the call itself does, and keeps the
    // journal at this stage.
    if (auto restored = restoreSnapshotVolumes(journal_.archive, context_, journal_.restoredVolumes, onVolume,
                                               [this](const std::string& volume, const std::string& why) {
                                                   manager_.logWarning("Volume " + printable(volume) +
                                                                       " kept as it is: " + why);
                                               });
        !restored)
        return manager_.failStep(kFailedTitle, "Failed to restore the data: " + restored.error().message(),
                                 "Could not restore the platform's data from the snapshot: " +
                                     restored.error().message() + "\n\nRun the rollback again to finish it.");
    manager_.logSuccess("Data restored");
    return {};
}

// Tells from the two directories how far an earlier run came. Backup gone and installation there:
// finished. Both there: both renames are due. Only the backup there: the second rename is due.
// Neither there: an error, as nothing is left to put back.
Result<void> RollbackWorkflow::putBackFiles() {
    // Only the second rename removes the backup: without it, the swap is done.
    if (!pathPresent(backupDir_)) {
        if (pathPresent(record_.InstallDir)) return {};
        return manager_.failStep(kFailedTitle,
                                 "Failed to restore the previous files: neither " +
                                     printable(record_.InstallDir) + " nor " + printable(backupDir_) +
                                     " exists",
                                 "Could not restore the previous files");
    }
    manager_.logInfo("Restoring the previous files from: " + backupDir_);
    // The current release moves aside first: a rollback killed between the two
    // renames finds the installation missing and the backup still there, and a
    // second run completes it.
    if (pathPresent(record_.InstallDir)) {
        // A name not yet taken is looked for, so that a release kept by an earlier rollback is not
        // in the way of this rename.
        const std::string aside = freeAsideName(record_.InstallDir, kRolledBackSuffix);
        if (auto moved = renamePath(record_.InstallDir, aside); !moved)
            return manager_.failStep(kFailedTitle,
                                     "Failed to restore the previous files: " + moved.error().message(),
                                     "Could not restore the previous files");
        manager_.logInfo("The release rolled back from is kept in: " + aside);
    }
    // If this fails, the installation directory is missing but both releases still exist under
    // their other names. The journal stays at the Files stage, so the next run skips the first
    // rename and tries this one again.
    if (auto moved = renamePath(backupDir_, record_.InstallDir); !moved)
        return manager_.failStep(kFailedTitle,
                                 "Failed to restore the previous files: " + moved.error().message(),
                                 "Could not restore the previous files");
    manager_.logSuccess("Previous files restored");
    return {};
}

// Returns nothing because a failure here does not stop the rollback. A stack is left out, since a
// service's previous definition already names the image it ran.
void RollbackWorkflow::putBackImages() {
    if (stack_) return;
    auto images = loadImages(record_.InstallDir);
    if (images && images->empty()) return;
    manager_.logInfo("Restoring the previous images...");
    // A list that could not be read and a tag that could not be set end in the same warning below.
    // The explicit Result<void> gives both branches of the conditional one type.
    Result<void> tagged = images ? retagImages(*images, context_, settings_.verbose)
                                 : Result<void>(std::unexpected(images.error()));
    if (tagged)
        manager_.logSuccess("Previous images restored");
    else
        // Compose pulls by the previous files' own references instead.
        manager_.logWarning("Failed to restore the previous images: " + tagged.error().message());
}

// Starts from the installation directory, which holds the previous release by now. A failure
// leaves the journal at the Start stage, so running the rollback again repeats only the images and
// this start, without touching data or files.
Result<void> RollbackWorkflow::startAgain() {
    // The services run their previous definitions already; a deploy would roll them once more.
    if (stack_) return {};
    manager_.logInfo("Starting containers...");
    auto started = internal::docker::StartContainers(record_.InstallDir, context_, settings_.verbose);
    if (!started)
        return manager_.failStep(kFailedTitle, "Failed to start containers: " + started.error().message(),
                                 "Could not start containers after rollback", started.error());
    manager_.logSuccess("Containers started successfully");
    return {};
}

}  // namespace workflows
