// The update check: read-only, so it neither takes the lock nor disables the buttons.
#include "workflows/update_check_workflow.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#include "internal/common/atomic_file.hpp"
#include "internal/common/environment.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/common/whole_file.hpp"

namespace workflows {

using internal::downloader::ManifestChange;

namespace {

constexpr const char* kFailedTitle = "Update Check Failed";

}  // namespace

// EALREADY is what no step of the check meets on its own: the mark of "there is
// something newer", which `velun update --check` turns into its own exit status.
Error updateAvailable(const std::string& what) { return Error::fromErrno(what, EALREADY); }

bool isUpdateAvailable(const Error& error) { return error.innermostOsError() == EALREADY; }

std::string changeLine(const ManifestChange& change) {
    const std::string name = internal::common::printable(change.Name);
    switch (change.kind) {
        case ManifestChange::Kind::Changed:
            return "Changed: " + name;
        case ManifestChange::Kind::Added:
            return "Added: " + name;
        case ManifestChange::Kind::Removed:
            return "Removed: " + name;
    }
    return name;
}

namespace {

constexpr long long kCheckInterval = 24 * 60 * 60;
constexpr std::size_t kStateMaxBytes = 4096;

std::optional<std::string> statePath(const std::string& workDir) {
    auto path = internal::common::systemPath(internal::common::joinPath(workDir, kUpdateCheckStateFileName));
    if (!path) return std::nullopt;
    return *path;
}

}  // namespace

UpdateCheckState loadUpdateCheckState(const std::string& workDir) {
    UpdateCheckState state;
    const auto path = statePath(workDir);
    if (!path) return state;
    auto text = internal::common::readRegularFileNoFollow(*path, kStateMaxBytes);
    if (!text) return state;
    try {
        const auto document = nlohmann::json::parse(*text);
        if (!document.is_object()) return state;
        if (auto enabled = document.find("enabled"); enabled != document.end() && enabled->is_boolean())
            state.enabled = enabled->get<bool>();
        if (auto at = document.find("checked_at"); at != document.end() && at->is_number_integer())
            state.checkedAt = std::max<long long>(0, at->get<long long>());
        if (auto available = document.find("available");
            available != document.end() && available->is_boolean())
            state.available = available->get<bool>();
    } catch (const nlohmann::json::exception&) {
    }
    return state;
}

Result<void> saveUpdateCheckState(const std::string& workDir, const UpdateCheckState& state) {
    const auto path = statePath(workDir);
    if (!path) return internal::common::fail("no place for the update check's state in " + workDir);
    const nlohmann::json document = {
        {"enabled", state.enabled}, {"checked_at", state.checkedAt}, {"available", state.available}};
    return internal::common::replaceWithOwnFile(*path, document.dump() + "\n");
}

void setUpdateCheckEnabled(const std::string& workDir, bool enabled) {
    UpdateCheckState state = loadUpdateCheckState(workDir);
    if (state.enabled == enabled) return;
    state.enabled = enabled;
    [[maybe_unused]] auto saved = saveUpdateCheckState(workDir, state);
}

bool backgroundUpdateCheck(const std::string& workDir, const std::string& installDir) {
    if (!internal::common::environmentVariable(kNoUpdateCheckVariable).empty()) return false;
    UpdateCheckState state = loadUpdateCheckState(workDir);
    if (!state.enabled) return false;
    const long long now = static_cast<long long>(std::time(nullptr));
    // A clock set back does not stop the checks for good.
    if (state.checkedAt != 0 && now >= state.checkedAt && now - state.checkedAt < kCheckInterval)
        return state.available;
    auto changes = internal::downloader::CheckForUpdate(installDir);
    // A failed check is tried again tomorrow, not at every start while offline.
    state.checkedAt = now;
    state.available = changes && !changes->empty();
    [[maybe_unused]] auto saved = saveUpdateCheckState(workDir, state);
    return state.available;
}

void Manager::handleUpdateCheck() {
    clearLog();
    logInfo("Checking for updates...");
    auto record = requireInstalled(notInstalledText());
    if (!record) return finish(std::unexpected(record.error()));
    tasks_.run([this, record = std::move(*record)] { finish(UpdateCheckWorkflow(*this, record).execute()); });
}

UpdateCheckWorkflow::UpdateCheckWorkflow(Manager& manager, Config record)
    : Workflow(manager), record_(std::move(record)) {}

Result<void> UpdateCheckWorkflow::execute() {
    auto changes = internal::downloader::CheckForUpdate(record_.InstallDir);
    if (!changes)
        return manager_.failStep(kFailedTitle, "Update check failed: " + changes.error().message(),
                                 "Could not check for updates: " + changes.error().message());
    if (changes->empty()) {
        manager_.logSuccess("VELUN is up to date");
        return {};
    }
    for (const ManifestChange& change : *changes) manager_.logInfo(changeLine(change));
    const std::string summary = "Update available: " + std::to_string(changes->size()) +
                                (changes->size() == 1 ? " file differs" : " files differ") +
                                " from the installed release";
    manager_.logWarning(summary);
    return std::unexpected(updateAvailable(summary));
}

}  // namespace workflows
