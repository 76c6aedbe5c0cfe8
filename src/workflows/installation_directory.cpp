// Guarded removal of the installation directory and the update's rollback.
#include "workflows/installation_directory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "internal/common/environment.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/downloader/downloader.hpp"
#include "workflows/file_steps.hpp"

namespace workflows {

namespace fs = std::filesystem;
using internal::common::fail;

namespace {

// Cleaned as every path the program passes on, as a fs::path for the comparisons below.
fs::path normalized(const std::string& path) { return internal::common::cleanPath(path); }

bool samePlace(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code error;
    return fs::equivalent(a, b, error);
}

bool isHomeDirectory(const fs::path& path) {
    // Read under the environment lock: a task thread may run this while another sets a variable.
    const std::string home = internal::common::environmentVariable("HOME");
    return !home.empty() && samePlace(path, normalized(home));
}

}  // namespace

std::string freeAsideName(const std::string& path, const std::string& suffix) {
    const std::string base = path + suffix;
    std::string candidate = base;
    for (int n = 2; pathPresent(candidate); ++n) candidate = base + "-" + std::to_string(n);
    return candidate;
}

namespace {

// `name` is `base` + `suffix`, or that with "-<digits>" appended, as freeAsideName makes them.
bool isAsideName(const std::string& name, const std::string& base) {
    if (!name.starts_with(base)) return false;
    const std::string_view rest = std::string_view(name).substr(base.size());
    if (rest.empty()) return true;
    return rest.size() > 1 && rest.front() == '-' &&
           rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::vector<std::string> updateLeftovers(const std::string& installDir) {
    std::vector<std::string> found;
    if (!checkInstallationPath(installDir)) return found;
    const fs::path path = normalized(installDir);
    const std::string name = path.filename().string();
    const std::string backup = name + kBackupSuffix;
    std::error_code error;
    // The listing reports links as links; removing one takes only the link.
    for (const auto& entry : fs::directory_iterator(path.parent_path(), error)) {
        const std::string entryName = entry.path().filename().string();
        if (entryName == backup || isAsideName(entryName, backup + ".kept") ||
            isAsideName(entryName, name + ".incomplete") || entryName == name + kStagingSuffix ||
            isAsideName(entryName, name + kRolledBackSuffix))
            found.push_back(entry.path().string());
    }
    std::ranges::sort(found);
    return found;
}

Result<void> checkInstallationPath(const std::string& installDir) {
    if (installDir.empty()) return fail("refusing to delete an empty installation path");
    // Every byte below is the one the deletion's system calls get: with a NUL
    // the check would see ".../ZiruRuvez" where the call sees what precedes it.
    if (internal::common::holdsControlCharacter(installDir))
        return fail("refusing to delete " + internal::common::printable(installDir) +
                    ": it holds a control character");
    const fs::path path = normalized(installDir);
    if (path.empty() || path == path.root_path() || samePlace(path, "/"))
        return fail("refusing to delete the file-system root: " + installDir);
    if (isHomeDirectory(path)) return fail("refusing to delete the home directory: " + installDir);
    if (path.filename() != internal::downloader::kInstallDirName)
        return fail("refusing to delete " + installDir + ": it is not a " +
                    internal::downloader::kInstallDirName + " directory");
    return {};
}

Result<void> removeInstallationDirectory(const std::string& installDir) {
    if (auto allowed = checkInstallationPath(installDir); !allowed) return allowed;
    // remove_all removes a link given to it as a link, and walks the tree with
    // openat(O_NOFOLLOW), so no link inside can lead it elsewhere.
    return removeAll(normalized(installDir).string());
}

Result<std::optional<std::string>> restoreBackup(const std::string& installDir,
                                                 const std::string& backupDir) {
    std::optional<std::string> movedAside;
    std::error_code error;
    const auto leftover = fs::symlink_status(installDir, error);
    if (fs::exists(leftover)) {
        if (fs::is_directory(leftover) && fs::is_empty(installDir, error) && !error) {
            if (!fs::remove(installDir, error)) return fail("remove " + installDir + ": " + error.message());
        } else {
            const std::string aside = freeAsideName(installDir, ".incomplete");
            if (auto moved = renamePath(installDir, aside); !moved) return fail(moved.error());
            movedAside = aside;
        }
    }
    if (auto back = renamePath(backupDir, installDir); !back) return fail(back.error());
    return movedAside;
}

Result<std::optional<std::string>> placeStagedFiles(const std::string& newDir) {
    if (auto allowed = checkInstallationPath(newDir); !allowed) return std::unexpected(allowed.error());
    std::optional<std::string> aside;
    std::error_code error;
    if (fs::symlink_status(newDir, error).type() != fs::file_type::not_found) {
        // rmdir removes only an empty directory, never follows a link.
        if (::rmdir(newDir.c_str()) != 0) {
            aside = freeAsideName(newDir, ".old");
            if (::rename(newDir.c_str(), aside->c_str()) != 0)
                return fail(internal::common::Error::fromErrno("rename " + newDir + " " + *aside, errno));
        }
    }
    const std::string staged = newDir + kStagingSuffix;
    if (::rename(staged.c_str(), newDir.c_str()) != 0)
        return fail(internal::common::Error::fromErrno("rename " + staged + " " + newDir, errno));
    return aside;
}

Result<void> moveStagedFilesInto(const std::string& installDir) {
    if (auto allowed = checkInstallationPath(installDir); !allowed) return allowed;
    const std::string staged = installDir + kStagingSuffix;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(staged, error)) {
        const std::string to = internal::common::joinPath(installDir, entry.path().filename().string());
        if (auto moved = renamePath(entry.path().string(), to); !moved) return moved;
    }
    if (error) return fail("read " + staged + ": " + error.message());
    if (!fs::remove(staged, error)) return fail("remove " + staged + ": " + error.message());
    return {};
}

}  // namespace workflows
