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
    // The last check could not reach the repository: `available` is older news.
    bool failed = false;
    // Which installed files the answer is about (installedFilesMark): an
    // install, an update or a rollback since makes it nobody's answer.
    std::string installed;

    bool operator==(const UpdateCheckState&) const = default;
};

// A missing or unreadable file reads as the defaults: it is a hint, never trusted further.
UpdateCheckState loadUpdateCheckState(const std::string& workDir);
Result<void> saveUpdateCheckState(const std::string& workDir, const UpdateCheckState& state);
void setUpdateCheckEnabled(const std::string& workDir, bool enabled);

// A short mark of the installed files (from the manifest their download left),
// equal for the same files and different once others are installed.
std::string installedFilesMark(const std::string& installDir);

// The check against the repository (CheckForUpdate), its answer remembered
// for the window: whoever checks (velun update --check, an update, the window
// at start), the window shows the newest answer about the installed files.
Result<std::vector<internal::downloader::ManifestChange>> checkForUpdateAndRemember(
    const std::string& workDir, const std::string& installDir);

// The window's check at start, run off its GUI thread: the remembered answer
// while it is about the installed files and younger than a day (an hour after
// a failed check), else a new check; never when turned off. True when an
// update is available.
bool backgroundUpdateCheck(const std::string& workDir, const std::string& installDir);
// The remembered answer about the installed files, however old, without asking
// the repository: what the window shows once a workflow has changed them.
bool rememberedUpdateAvailable(const std::string& workDir, const std::string& installDir);

// The ending of a check that found the installed files behind the repository.
Error updateAvailable(const std::string& what);
bool isUpdateAvailable(const Error& error);

}  // namespace workflows
