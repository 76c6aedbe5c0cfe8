// The Manager's shared state: settings, the loaded record, the log with its
// markers, the button rules and the end-of-task rule of every long task.
#include "workflows/manager.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "build_settings.hpp"
#include "internal/common/environment.hpp"
#include "internal/common/paths.hpp"
#include "workflows/button_rules.hpp"
#include "workflows/installation_kind.hpp"
#include "workflows/log_markers.hpp"
#include "workflows/privileged_hosts.hpp"
#include "workflows/run_recording.hpp"
#include "workflows/status_text.hpp"

namespace workflows {

namespace {

std::string withMarker(std::string_view marker, const std::string& message) {
    std::string line(marker);
    line += message;
    return line;
}

}  // namespace

Settings defaultSettings() {
    // Joined and tidied ("//", "." and ".." resolved), so a HOME written with a
    // trailing slash or a dot still shows as a plain path in the settings.
    return Settings{
        .workDir = internal::common::joinPath(internal::common::environmentVariable("HOME"), "VELUN"),
        .baseURL = std::string(build_settings::kDefaultBaseDomain),
        .ipAddress = "127.0.0.1",
        .verbose = false};
}

Manager::Manager(Ui& ui, Settings settings)
    : ui_(ui),
      settings_(std::move(settings)),
      effectiveUid_([] { return static_cast<unsigned>(::geteuid()); }),
      hostsHelperPath_(installedHostsHelperPath()),
      dockerInstallerPath_(installedDockerInstallerPath()) {}

Settings Manager::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}
std::string Manager::workDir() const { return settings().workDir; }
std::string Manager::baseURL() const { return settings().baseURL; }
std::string Manager::ipAddress() const { return settings().ipAddress; }
bool Manager::verbose() const { return settings().verbose; }

void Manager::setWorkDir(const std::string& value) {
    std::lock_guard lock(mutex_);
    settings_.workDir = value;
}
void Manager::setBaseURL(const std::string& value) {
    std::lock_guard lock(mutex_);
    settings_.baseURL = value;
}
void Manager::setIpAddress(const std::string& value) {
    std::lock_guard lock(mutex_);
    settings_.ipAddress = value;
}
void Manager::setVerbose(bool value) {
    std::lock_guard lock(mutex_);
    settings_.verbose = value;
}
void Manager::setSwarm(bool value) {
    std::lock_guard lock(mutex_);
    settings_.swarm = value;
}

void Manager::setWaitTimeout(int seconds) {
    std::lock_guard lock(mutex_);
    settings_.waitTimeoutSeconds = std::clamp(seconds, 0, kMaxWaitTimeoutSeconds);
}

void Manager::setUpdateSnapshot(bool value) {
    std::lock_guard lock(mutex_);
    settings_.updateSnapshot = value;
}

std::optional<Config> Manager::cfg() const {
    std::lock_guard lock(mutex_);
    return cfg_;
}
bool Manager::isInstalled() const { return cfg().has_value(); }

void Manager::setCfg(std::optional<Config> record) {
    {
        std::lock_guard lock(mutex_);
        cfg_ = record;
    }
    ui_.setStatusLine(record ? statusLineFor(*record) : kNotInstalledStatusLine);
}

void Manager::loadConfig() {
    auto record = internal::config::LoadConfig(workDir());
    if (!record) {
        // An unreadable or garbled record means "not installed", silently.
        ui_.setStatusLine(kNotInstalledStatusLine);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        cfg_ = *record;
        settings_.baseURL = record->BaseURL;
        settings_.ipAddress = record->IPAddress;
        settings_.swarm = isStackInstallation(*record);
    }
    ui_.setStatusLine(statusLineFor(*record));
}

ButtonStates Manager::buttonStates() const { return buttonStatesFor(isInstalled()); }
void Manager::updateButtonStates() { ui_.setButtonStates(buttonStates()); }
void Manager::disableAllButtons() { ui_.setButtonStates(allButtonsDisabled()); }

void Manager::appendLog(const std::string& line) { ui_.appendLog(line); }
void Manager::clearLog() { ui_.clearLog(); }
void Manager::logInfo(const std::string& message) { appendLog(withMarker(kInfoMarker, message)); }
void Manager::logWarning(const std::string& message) { appendLog(withMarker(kWarningMarker, message)); }
void Manager::logError(const std::string& message) { appendLog(withMarker(kErrorMarker, message)); }
void Manager::logSuccess(const std::string& message) { appendLog(withMarker(kSuccessMarker, message)); }
void Manager::showInfo(const std::string& title, const std::string& message) { ui_.showInfo(title, message); }
void Manager::showError(const std::string& title, const std::string& message) {
    ui_.showError(title, message);
}

void Manager::showWarning(const std::string& title, const std::string& message) {
    ui_.showWarning(title, message);
}

std::unexpected<Error> Manager::failStep(const std::string& title, const std::string& logLine,
                                         const std::string& dialogText) {
    logError(logLine);
    showError(title, dialogText);
    return internal::common::fail(logLine);
}

std::unexpected<Error> Manager::failStep(const std::string& title, const std::string& logLine,
                                         const std::string& dialogText, const Error& cause) {
    logError(logLine);
    logChildOutput(cause);
    showError(title, withChildOutput(dialogText, cause));
    return std::unexpected(Error::withCause(logLine, cause));
}

void Manager::logChildOutput(const Error& cause) {
    std::istringstream lines(cause.childOutputInChain());
    for (std::string line; std::getline(lines, line);) logError("  " + line);
}

std::string Manager::withChildOutput(const std::string& dialogText, const Error& cause) {
    const std::string& said = cause.childOutputInChain();
    return said.empty() ? dialogText : dialogText + "\n\n" + said;
}

void Manager::finish(const Result<void>& result) { ui_.workflowFinished(result); }

std::string Manager::notInstalledText() const {
    return "VELUN is not installed. Please " + ui_.installAction() + " first.";
}

Result<Config> Manager::requireInstalled(const std::string& notInstalledMessage) {
    auto record = cfg();
    if (!record)
        return failStep("Not Installed", "VELUN is not installed. Please install first.",
                        notInstalledMessage);
    return *record;
}

namespace {

// Whatever way a long task leaves, the buttons follow the installation state
// it leaves behind and the busy dialog goes away, in that order.
class EndOfTask {
public:
    EndOfTask(Manager& manager, Ui& ui) : manager_(manager), ui_(ui) {}
    ~EndOfTask() {
        manager_.updateButtonStates();
        ui_.closeBusy();
    }
    EndOfTask(const EndOfTask&) = delete;
    EndOfTask& operator=(const EndOfTask&) = delete;

private:
    Manager& manager_;
    Ui& ui_;
};

}  // namespace

void Manager::runLongTask(const std::string& busyTitle, const std::string& busyLabel,
                          std::function<Result<void>()> task) {
    disableAllButtons();
    startLongTask(busyTitle, busyLabel, std::move(task));
}

void Manager::startLongTask(const std::string& busyTitle, const std::string& busyLabel,
                            std::function<Result<void>()> task) {
    ui_.showBusy(busyTitle, busyLabel);
    const auto started =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    tasks_.run([this, task = std::move(task), run = runNameOfTask(busyTitle), workDir = workDir(), started,
                installation = cfg().value_or(Config{})] {
        beginRunFigures();
        // Told once the buttons and the busy dialog are back, as the operator sees it end.
        const Result<void> result = [&] {
            EndOfTask end(*this, ui_);
            return task();
        }();
        if (run) {
            // The installation the run was about: loaded still, or before a removal unloaded it.
            const auto record = cfg().value_or(installation);
            recordRun(workDir, runRecordOf(*run, started, result, currentRunFigures(), record.InstallDir));
        }
        finish(result);
    });
}

void Manager::recordRun(const std::string& workDir, const internal::config::RunRecord& record) {
    // A run that ended before there was a working directory leaves none behind for its record.
    std::error_code error;
    if (!std::filesystem::is_directory(internal::common::systemPath(workDir).value_or(workDir), error))
        return;
    if (auto recorded = internal::config::AppendRunRecord(workDir, record); !recorded)
        logWarning(recorded.error().message());
    else
        ui_.runRecorded(record);
}

void Manager::setEffectiveUidSource(std::function<unsigned()> source) { effectiveUid_ = std::move(source); }
void Manager::setDockerInstallerPath(std::string path) { dockerInstallerPath_ = std::move(path); }

void Manager::setConsoleInput(std::istream& input, internal::common::Channel offerChannel) {
    console_ = &input;
    offerChannel_ = offerChannel;
}

}  // namespace workflows
