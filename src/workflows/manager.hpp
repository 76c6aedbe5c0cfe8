// The context every workflow shares: the settings, the loaded installation
// record, the Ui, the task runner, the working directory's lock, the log and
// the button rules; and the operator's entry points (install, start, stop,
// status, update, removal, browser), each run by a workflow class of its own.
// Front ends (the Qt window, the terminal) own one Manager and implement Ui,
// which hears each workflow's result through workflowFinished.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/common/operation_lock.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/config/config.hpp"
#include "internal/config/run_history.hpp"
#include "internal/docker/check.hpp"
#include "internal/docker/context.hpp"
#include "internal/docker/logs.hpp"
#include "internal/docker/service_actions.hpp"
#include "workflows/task_runner.hpp"
#include "workflows/ui.hpp"

namespace workflows {

using internal::common::Error;
using internal::common::Result;
using internal::config::Config;
using DockerContext = internal::docker::ResolvedContext;

class LogsWorkflow;
inline constexpr int kDefaultWaitTimeoutSeconds = 300;
// A day: longer than any platform takes to start, short enough to end.
inline constexpr int kMaxWaitTimeoutSeconds = 24 * 3600;

// The values of the settings panel. They live in memory only.
struct Settings {
    std::string workDir;
    std::string baseURL;
    std::string ipAddress;
    bool verbose = false;
    // "Run on": a new installation goes to a Swarm cluster instead of this
    // machine's Compose. Installed ones follow their record.
    bool swarm = false;
    // How long install, start and update wait for the platform to be ready; 0 does not wait.
    int waitTimeoutSeconds = kDefaultWaitTimeoutSeconds;
    // An update first takes a snapshot of the platform's data to roll back to.
    bool updateSnapshot = true;

    bool operator==(const Settings&) const = default;
};

// The defaults of a fresh start: <home>/VELUN (relative "VELUN" without a
// home), the build's base domain, 127.0.0.1, quiet.
Settings defaultSettings();

// A dialog's title and text.
struct DialogText {
    std::string title;
    std::string message;
};

class Manager {
public:
    // `ui` must outlive the Manager, whose destruction waits for its tasks.
    explicit Manager(Ui& ui, Settings settings = defaultSettings());
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Settings: written by the settings panel on the front end's thread and read
    // by tasks on theirs, so every access takes the lock.
    Settings settings() const;
    std::string workDir() const;
    std::string baseURL() const;
    std::string ipAddress() const;
    bool verbose() const;
    void setWorkDir(const std::string& value);
    void setBaseURL(const std::string& value);
    void setIpAddress(const std::string& value);
    void setVerbose(bool value);
    void setSwarm(bool value);
    void setWaitTimeout(int seconds);
    void setUpdateSnapshot(bool value);

    // The loaded installation record; installed exactly when it holds one.
    std::optional<Config> cfg() const;
    bool isInstalled() const;

    // Start-up: reads the record from the working directory; on success takes
    // its base domain and IP address into the settings and sets the status line.
    void loadConfig();

    // Button rules: Install always; the other six only when installed.
    ButtonStates buttonStates() const;
    void updateButtonStates();
    void disableAllButtons();

    // The operation log with its markers.
    void appendLog(const std::string& line);
    void clearLog();
    void logInfo(const std::string& message);
    void logWarning(const std::string& message);
    void logError(const std::string& message);
    void logSuccess(const std::string& message);
    void showInfo(const std::string& title, const std::string& message);
    void showError(const std::string& title, const std::string& message);
    void showWarning(const std::string& title, const std::string& message);

    // Install: handleInstall logs the settings and checks the privileges (asking
    // when they are missing); continueInstall creates the working directory, runs
    // the Docker check and starts the install task.
    void handleInstall();
    void continueInstall();
    bool hasAdminPrivileges() const;
    // "native" when Docker and Compose can be used; may ask on the console.
    // Verbose as the settings are now (an install checks with its own snapshot).
    Result<std::string> checkDocker();
    // The Docker check's dialog: what to do, chosen by the cause (no docker
    // program, an engine that does not answer, a socket that refuses this
    // user, no Compose).
    static DialogText analyzeDockerError(const internal::docker::DockerFailure& failure);

    // Start, stop and the status summary.
    void handleStart();
    void handleStop();
    void handleStatus();

    // Update and removal: the handler asks, the perform method starts the task.
    // The update first checks the repository: with nothing new it says so and
    // stops, unless the same release is to be installed again (a question,
    // unless setSameReleaseAnswer answered it).
    // A removal asks "Confirm Removal", then whether to back up first (Yes,
    // No, Cancel; Yes asks for the file); without a backup it takes the
    // update's snapshots with it.
    void handleUpdate();
    void performUpdate();
    // The answer to "install the same release again?" given beforehand, so it
    // is not asked (the command line: only --force says yes); nullopt asks.
    void setSameReleaseAnswer(std::optional<bool> answer);
    void handleRemove();
    void performRemoval();

    // The admin interface in the browser.
    void handleOpenBrowser();
    // Another address of the platform's (a published port) in the browser, the same way.
    void handleOpenAddress(const std::string& address);

    // Restarts, stops or starts `services` of the installation (none: all of
    // them), under the lock, as a long task; a restart or start then waits
    // for the platform to be ready as a start does.
    void handleServiceAction(internal::docker::ServiceAction action,
                             const std::vector<std::string>& services);

    // The containers' logs printed through the output stream until they end;
    // stopLogs (any thread) ends them, a following run's only way out.
    void handleLogs(const internal::docker::LogOptions& options);
    void stopLogs();
    // Backup and restore: an archive of the record, the files and the volumes
    // (an empty path: a dated name in the working directory), and putting one
    // back (setuid and setgid bits in the volumes only with `keepSetuid`).
    // A removal with a backup writes the archive first and removes nothing
    // when that fails.
    void handleBackup(const std::string& outputPath, bool live);
    void handleRestore(const std::string& archivePath, bool keepSetuid = false);
    // The removal with the backup decided beforehand (the command line's
    // --backup FILE, or --yes without it): only "Confirm Removal" is asked.
    void handleRemoveWithBackup(const std::string& archivePath);
    void handleRemoveWithoutBackup();
    // The diagnostics: every check on the machine and the installation, the
    // report shown through Ui::showDiagnostics; with `bundleFile`, the bundle
    // for a support request written there too.
    void handleDoctor(const std::string& bundleFile = {});
    // The bundle of a report already shown (the diagnostics dialog's "Save
    // Bundle..."), written in the background; a dialog says where, or why not.
    void handleSaveBundle(const std::string& bundleFile, const internal::diagnostics::Report& report);
    // Whether the repository has files newer than the installed ones, and the
    // return to the state before the last update.
    void handleUpdateCheck();
    void handleRollback();

    // True when the process is not root but can have the hosts block changed
    // through pkexec and the privileged helper.
    bool canAskForAdminRights() const;

    // Seams: the effective user id (geteuid by default), the console the
    // Docker installation offer reads its answer from (std::cin by default),
    // with the channel of the output stream the offer is written on (standard
    // output by default; standard error where only that reaches the operator),
    // and where the privileged hosts helper is (by default its installed place
    // beside this program).
    void setEffectiveUidSource(std::function<unsigned()> source);
    // Without a console (the window), the offer is a question in a dialog and
    // Docker is installed through pkexec and the installer helper at
    // `setDockerInstallerPath` (by default its installed place).
    void setConsoleInput(std::istream& input,
                         internal::common::Channel offerChannel = internal::common::Channel::Out);
    void setHostsHelperPath(std::string path);
    void setDockerInstallerPath(std::string path);

    // The background tasks of every workflow: front ends wait for them, and
    // hear when the last one ends, here.
    TaskRunner& tasks() { return tasks_; }
    const TaskRunner& tasks() const { return tasks_; }

private:
    friend class Workflow;
    friend class InstallWorkflow;
    friend class ContainerWorkflow;
    friend class ServiceWorkflow;
    friend class StatusWorkflow;
    friend class UpdateWorkflow;
    friend class RemovalWorkflow;
    friend class BrowserWorkflow;
    friend class LogsWorkflow;
    friend class BackupWorkflow;
    friend class RestoreWorkflow;
    friend class ReadinessWorkflow;
    friend class DoctorWorkflow;
    friend class UpdateCheckWorkflow;
    friend class RollbackWorkflow;

    // Hands a workflow's result to the front end; every entry point ends in
    // exactly one call, whether it stopped before its task or at its end.
    void finish(const Result<void>& result);
    // Appends the record of a long task that ended to the working directory's
    // history; a failure to is a warning in the log, never the task's failure.
    void recordRun(const std::string& workDir, const internal::config::RunRecord& record);
    // Also sets the status line: it says what is loaded from the moment it is,
    // so a task that fails after saving its record does not leave it behind.
    void setCfg(std::optional<Config> record);
    // The status run that closes a task. Once a removal has unloaded the
    // record, nothing installed is the state the task leaves, not a refusal:
    // the status tab says so, and the task's own lines and dialog stay its last.
    // Its result is not reported: the task it closes has its own.
    void showClosingStatus();
    // The status workflow; `report` when it is the operator's command.
    void runStatus(bool report);
    // The update's question after its check, on a task's thread; with nothing
    // new, "VELUN is up to date" and whether to install the same release again.
    void askToUpdate(const Config& record, const std::string& workDir);
    void offerSameRelease();
    // Start or stop: the record, the places and the lock checked here, then the task.
    void startContainerTask(bool starting, const std::string& notInstalledMessage,
                            const std::string& busyTitle);
    // A step that fails: the error line `logLine`, then the error dialog
    // `title` with `dialogText`. Gives the failure to return, named by `logLine`.
    std::unexpected<Error> failStep(const std::string& title, const std::string& logLine,
                                    const std::string& dialogText);
    // The same for a step that failed with `cause`: the last lines a failed
    // child wrote on standard error (childOutputInChain) follow the error line,
    // as lines of their own, and the dialog's text. The failure keeps `cause`.
    std::unexpected<Error> failStep(const std::string& title, const std::string& logLine,
                                    const std::string& dialogText, const Error& cause);
    // Those two parts on their own: the child's lines under the error line just
    // logged, and `dialogText` with them below.
    void logChildOutput(const Error& cause);
    static std::string withChildOutput(const std::string& dialogText, const Error& cause);
    // Every operation takes the settings once, on the caller's thread, as it
    // begins; its task works on that copy whatever the panel is changed to meanwhile.
    // The install's privilege check (and question), then continueInstall.
    void checkPrivileges(const Settings& settings);
    void continueInstall(const Settings& settings);
    Result<void> prepareInstall(const Settings& settings);
    // The Docker context the install records once Docker answers: the
    // check's, or the Swarm route's when chosen (checked here).
    Result<std::string> installContext(const Settings& settings, const std::string& checked);
    // A window's install with no docker program: the question in a dialog;
    // on yes a long task installs Docker through pkexec, then VELUN. On no
    // (or with no pkexec to ask through) the Docker check's dialog.
    Result<void> offerDockerInstallation(const Settings& settings,
                                         std::shared_ptr<internal::common::OperationLock> lock,
                                         const internal::docker::DockerFailure& failure);
    Result<void> installDockerThenVelun(const Settings& settings);
    // Before an update deletes anything: rolls back or finishes what an update
    // killed part-way left (its journal beside the record says how far it came).
    // Gives the Config it saved when it finished one. Fails without deleting anything.
    Result<std::optional<Config>> recoverInterruptedUpdate(const std::string& workDir);
    // The Config to work on once any interrupted update is put right (the
    // recovered one, else `loaded`); fails the step under `failedTitle` when
    // it cannot be put right, or when a rollback killed part-way left the
    // platform between two releases: only the rollback itself finishes that.
    Result<Config> recordAfterRecovery(const std::string& workDir, const Config& loaded,
                                       const std::string& failedTitle);
    // The same for the rollback, which finishes its own.
    Result<Config> recordAfterUpdateRecovery(const std::string& workDir, const Config& loaded,
                                             const std::string& failedTitle);
    // An install or a removal replaces what an unfinished update or rollback
    // was about: their journals go, and a backup holding the operator's only copy is kept aside
    // (a removal has deleted the backups beside its installation before).
    void retireInterruptedUpdate(const std::string& workDir);
    // Renames the backup to a free "<backup>.kept" name that no update deletes.
    Result<void> keepBackupAside(const std::string& backupDir);
    // `previous` after an update into `newInstallDir`.
    static Config updatedRecord(const Config& previous, const std::string& newInstallDir);
    // The removal's questions after "Confirm Removal", and its end when one is answered no.
    void askRemovalBackup();
    void cancelRemoval();
    // The hosts steps: the direct change, and for a user refused for lack of
    // permission the same change through pkexec and the helper.
    Result<void> updateHostsBlock(const std::string& baseDomain, const std::string& ipAddress, bool verbose);
    // The same for the values of `record`, the one in `workDir`: one that was
    // edited by hand into something no hosts line may hold is refused, naming the record.
    Result<void> updateHostsBlockFor(const Config& record, const std::string& workDir, bool verbose);
    Result<void> removeHostsBlock(bool verbose);
    Result<void> retryWithAdminRights(Result<void> direct, const std::vector<std::string>& helperArguments);
    // The loaded Config, or the failure after reporting that none is loaded.
    Result<Config> requireInstalled(const std::string& notInstalledMessage);
    // "VELUN is not installed. Please <what this front end's user does to install> first."
    std::string notInstalledText() const;
    // `error`'s message; where it says this user may not write the working
    // directory (or its file system is read-only), followed by where to choose another.
    std::string withWorkDirAdvice(const Error& error) const;
    // The Swarm route (swarm_steps.cpp), taken for a record that
    // isStackInstallation says is a stack.
    // Refuses Swarm through WSL and a engine that is no manager, with the log
    // line and the dialog.
    Result<void> checkSwarmRoute();
    // `context` is the operation's, resolved once (useRecordedDockerContext); a stack has none.
    Result<void> startPlatform(const Config& record, const std::string& installDir,
                               const DockerContext& context, bool verbose);
    Result<void> stopPlatform(const Config& record, const DockerContext& context, bool verbose);
    // Before a start: a warning line for each host port the Compose file in
    // `installDir` publishes that another program holds, naming it.
    void warnAboutTakenPorts(const Config& record, const std::string& installDir,
                             const DockerContext& context);
    // Deploys the installation directory's stack; `rolling` follows the rolling
    // update of every service the deploy changed before waiting for the replicas.
    Result<void> deployStack(const std::string& installDir, bool verbose, bool rolling);
    // The readiness wait after a workflow started the platform, and its one
    // ending: `announce` (the completion line and dialog) when the platform is
    // ready; else, instead, the warning dialog naming what is not ready, opened
    // by `done` (what the workflow did) and closed by `afterwards`.
    Result<void> waitUntilReady(const Config& record, int timeoutSeconds,
                                const std::function<void()>& announce, const std::string& done,
                                const std::string& afterwards = {});
    // The status line for a loaded record: the version, and which engine when it is not the local default.
    std::string statusLineFor(const Config& record) const;

    // Disables the buttons, shows the busy dialog and runs `task` in the
    // background; the buttons are recomputed and the dialog closed however it
    // ends, then its result is handed to the front end.
    void runLongTask(const std::string& busyTitle, const std::string& busyLabel,
                     std::function<Result<void>()> task);
    // The same with the buttons already disabled (the install does it earlier).
    void startLongTask(const std::string& busyTitle, const std::string& busyLabel,
                       std::function<Result<void>()> task);
    // The entry of a task that changes the installation: the places checked
    // (checkTrustedPlaces), then the working directory's lock taken, which it
    // holds from before it starts until it ends. On failure the error line and
    // the error dialog titled `failTitle`.
    Result<std::shared_ptr<internal::common::OperationLock>> guardWorkingDirectory(
        const std::string& workDir, const std::string& installDir, const std::string& failTitle);
    Result<std::shared_ptr<internal::common::OperationLock>> lockWorkingDirectory(
        const std::string& workDir, const std::string& failTitle);
    Result<void> placesTrusted(const std::string& workDir, const std::string& installDir,
                               const std::string& failTitle);
    // `task`, then the lock let go, before the buttons come back.
    static std::function<Result<void>()> holdingLock(std::shared_ptr<internal::common::OperationLock> lock,
                                                     std::function<Result<void>()> task);

    Ui& ui_;
    mutable std::mutex mutex_;
    Settings settings_;
    std::optional<Settings> pendingInstall_;
    std::optional<Config> cfg_;
    std::function<unsigned()> effectiveUid_;
    std::istream* console_ = nullptr;  // none: the window, which asks in dialogs
    internal::common::Channel offerChannel_ = internal::common::Channel::Out;
    std::string hostsHelperPath_;
    std::string dockerInstallerPath_;
    std::shared_ptr<LogsWorkflow> logs_;  // the running logs workflow, under mutex_
    std::optional<bool> sameReleaseAnswer_;
    // What the next removal does about a backup, once decided: the archive it
    // writes first, or none (nothing: ask).
    struct RemovalBackup {
        std::optional<std::string> archive;
    };
    std::optional<RemovalBackup> removalBackup_;
    // Last, so that it is destroyed first: its destructor waits for the tasks,
    // which use everything above.
    TaskRunner tasks_;
};

}  // namespace workflows
