// Whether the repository has moved on since the installed files were
// downloaded: the live listing against the manifest the download left.
#pragma once

#include <string>
#include <vector>

#include "internal/downloader/release_manifest.hpp"
#include "workflows/manager.hpp"
#include "workflows/workflow.hpp"

namespace workflows {

class UpdateCheckWorkflow final : public Workflow {
public:
    UpdateCheckWorkflow(Manager& manager, Config record);

    // Succeeds when the installation is up to date; an update that is
    // available ends it with updateAvailable() (not a failure).
    Result<void> execute() override;

private:
    Config record_;
};

// The log line that names one change ("Changed: compose.yaml", ...), the name escaped.
std::string changeLine(const internal::downloader::ManifestChange& change);

// What the window remembers of its checks at start, in
// <workDir>/.velun-update-check.json: whether it checks at all, when it last
// did and what it found.
inline constexpr const char* kUpdateCheckStateFileName = ".velun-update-check.json";
// Set (to anything but the empty text) in the environment, the window never checks: the tests' switch.
inline constexpr const char* kNoUpdateCheckVariable = "VELUN_NO_UPDATE_CHECK";

struct UpdateCheckState {
    bool enabled = true;
    long long checkedAt = 0;  // seconds since the epoch; 0: never
    bool available = false;

    bool operator==(const UpdateCheckState&) const = default;
};

// A missing or unreadable file reads as the defaults: it is a hint, never trusted further.
UpdateCheckState loadUpdateCheckState(const std::string& workDir);
Result<void> saveUpdateCheckState(const std::string& workDir, const UpdateCheckState& state);
void setUpdateCheckEnabled(const std::string& workDir, bool enabled);

// The window's check at start, run off its GUI thread: at most once a day
// (the remembered answer in between), never when turned off. True when an
// update is available.
bool backgroundUpdateCheck(const std::string& workDir, const std::string& installDir);

// The ending of a check that found the installed files behind the repository.
Error updateAvailable(const std::string& what);
bool isUpdateAvailable(const Error& error);

}  // namespace workflows
