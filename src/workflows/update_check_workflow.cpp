// The update check: read-only, so it neither takes the lock nor disables the buttons.
#include "workflows/update_check_workflow.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#include "internal/common/atomic_file.hpp"
#include "internal/common/environment.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/common/whole_file.hpp"
#include "workflows/trusted_installation.hpp"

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
// Offline at one start, online at the next: a failed check is tried again sooner.
constexpr long long kFailedCheckInterval = 60 * 60;
constexpr std::size_t kStateMaxBytes = 4096;
constexpr std::size_t kMarkMaxBytes = 64;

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
        if (auto failed = document.find("failed"); failed != document.end() && failed->is_boolean())
            state.failed = failed->get<bool>();
        if (auto installed = document.find("installed");
            installed != document.end() && installed->is_string() &&
            installed->get_ref<const std::string&>().size() <= kMarkMaxBytes)
            state.installed = installed->get<std::string>();
    } catch (const nlohmann::json::exception&) {
    }
    return state;
}

Result<void> saveUpdateCheckState(const std::string& workDir, const UpdateCheckState& state) {
    const auto path = statePath(workDir);
    if (!path) return internal::common::fail("no place for the update check's state in " + workDir);
    const nlohmann::json document = {{"enabled", state.enabled},
                                     {"checked_at", state.checkedAt},
                                     {"available", state.available},
                                     {"failed", state.failed},
                                     {"installed", state.installed}};
    return internal::common::replaceWithOwnFile(*path, document.dump() + "\n");
}

void setUpdateCheckEnabled(const std::string& workDir, bool enabled) {
    UpdateCheckState state = loadUpdateCheckState(workDir);
    if (state.enabled == enabled) return;
    state.enabled = enabled;
    [[maybe_unused]] auto saved = saveUpdateCheckState(workDir, state);
}

std::string installedFilesMark(const std::string& installDir) {
    auto manifest = internal::downloader::LoadManifest(installDir);
    // Installed before manifests were kept, or unreadable: no mark, and so no
    // answer remembered about it counts.
    if (!manifest || !*manifest) return {};
    // FNV-1a over every name and blob SHA: the mark only needs to change with them.
    std::uint64_t hash = 14695981039346656037ULL;
    auto add = [&hash](std::string_view text) {
        for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
        hash = (hash ^ 0xFFU) * 1099511628211ULL;  // a separator no name or SHA holds
    };
    for (const auto& entry : **manifest) {
        add(entry.Name);
        add(entry.Sha);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

Result<std::vector<ManifestChange>> checkForUpdateAndRemember(const std::string& workDir,
                                                              const std::string& installDir) {
    UpdateCheckState state = loadUpdateCheckState(workDir);
    const std::string mark = installedFilesMark(installDir);
    auto changes = internal::downloader::CheckForUpdate(installDir);
    // A failure keeps the last answer about these files, as older news.
    if (changes) {
        state.available = !changes->empty();
    } else if (state.installed != mark || mark.empty()) {
        state.available = false;
    }
    state.failed = !changes;
    state.installed = mark;
    state.checkedAt = static_cast<long long>(std::time(nullptr));
    // Nothing is written into a working directory another user could have prepared.
    if (checkTrustedPlaces(workDir, installDir)) [[maybe_unused]]
        auto saved = saveUpdateCheckState(workDir, state);
    return changes;
}

namespace {

bool answersFor(const UpdateCheckState& state, const std::string& mark) {
    return state.checkedAt != 0 && !mark.empty() && state.installed == mark;
}

}  // namespace

bool backgroundUpdateCheck(const std::string& workDir, const std::string& installDir) {
    if (!internal::common::environmentVariable(kNoUpdateCheckVariable).empty()) return false;
    const UpdateCheckState state = loadUpdateCheckState(workDir);
    if (!state.enabled) return false;
    const long long now = static_cast<long long>(std::time(nullptr));
    const long long interval = state.failed ? kFailedCheckInterval : kCheckInterval;
    // A clock set back does not stop the checks for good.
    if (answersFor(state, installedFilesMark(installDir)) && now >= state.checkedAt &&
        now - state.checkedAt < interval)
        return state.available;
    auto changes = checkForUpdateAndRemember(workDir, installDir);
    return changes ? !changes->empty() : rememberedUpdateAvailable(workDir, installDir);
}

bool rememberedUpdateAvailable(const std::string& workDir, const std::string& installDir) {
    const UpdateCheckState state = loadUpdateCheckState(workDir);
    return state.enabled && state.available && answersFor(state, installedFilesMark(installDir));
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
    auto changes = checkForUpdateAndRemember(manager_.workDir(), record_.InstallDir);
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
