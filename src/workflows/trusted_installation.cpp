// The places each workflow checks before it changes anything, in the order a
// reader would look at them: from the working directory inwards.
#include "workflows/trusted_installation.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "internal/backup/restore_journal.hpp"
#include "internal/backup/rollback_journal.hpp"
#include "internal/common/operation_lock.hpp"
#include "internal/common/paths.hpp"
#include "internal/common/printable.hpp"
#include "internal/common/trusted_path.hpp"
#include "internal/config/config.hpp"
#include "internal/config/run_history.hpp"
#include "internal/config/update_journal.hpp"
#include "internal/downloader/downloader.hpp"
#include "workflows/installation_directory.hpp"
#include "workflows/update_snapshot.hpp"

namespace workflows {

namespace {

using internal::common::Error;
using internal::common::fail;
using internal::common::joinPath;
using internal::common::LinkRule;
using internal::common::TrustedOwners;

struct Place {
    const char* what;
    std::string path;
    LinkRule links;
};

Result<void> checkAll(std::initializer_list<Place> places, const TrustedOwners& owners) {
    for (const Place& place : places)
        if (auto trusted = internal::common::checkTrustedPath(place.what, place.path, place.links, owners);
            !trusted)
            return trusted;
    return {};
}

Result<void> checkInstallationPlaces(const std::string& installDir, const std::string& workDir,
                                     const TrustedOwners& owners) {
    const std::string parent = internal::common::parentDirectory(installDir);
    if (parent != internal::common::cleanPath(workDir))
        if (auto trusted = checkAll({{"installation folder", parent, LinkRule::Follow}}, owners); !trusted)
            return trusted;
    return checkAll({{"installation directory", installDir, LinkRule::Refuse},
                     {"update backup", installDir + kBackupSuffix, LinkRule::Refuse}},
                    owners);
}

// A rollback pours a snapshot into the platform's volumes as root, setuid
// files and all: the folder and each entry in it must be as much our own as
// the record is. What is in a subfolder is never read, so only the entries
// themselves are looked at.
Result<void> checkSnapshots(const std::string& workDir, const TrustedOwners& owners) {
    const std::string dir = snapshotDirectory(workDir);
    if (auto trusted = checkAll({{"snapshot folder", dir, LinkRule::Refuse}}, owners); !trusted)
        return trusted;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (auto trusted =
                internal::common::checkTrustedPath("snapshot", it->path().string(), LinkRule::Refuse, owners);
            !trusted)
            return trusted;
    if (!error || error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return {};
    return fail("cannot check snapshot folder " + internal::common::printable(dir) + ": " + error.message());
}

}  // namespace

Result<void> checkTrustedPlaces(const std::string& workDir, const std::string& installDir) {
    const TrustedOwners owners = TrustedOwners::ofThisProcess();
    if (auto trusted = checkAll(
            {{"working directory", workDir, LinkRule::Follow},
             {"installation record", internal::config::configFilePath(workDir), LinkRule::Refuse},
             {"update note", joinPath(workDir, internal::config::kUpdateJournalFileName), LinkRule::Refuse},
             {"rollback note", joinPath(workDir, internal::backup::kRollbackJournalFileName),
              LinkRule::Refuse},
             {"restore note", joinPath(workDir, internal::backup::kRestoreJournalFileName), LinkRule::Refuse},
             {"lock file", joinPath(workDir, internal::common::kOperationLockFileName), LinkRule::Refuse},
             {"history", joinPath(workDir, internal::config::kRunHistoryFileName), LinkRule::Refuse}},
            owners);
        !trusted)
        return trusted;
    if (auto trusted = checkSnapshots(workDir, owners); !trusted) return trusted;
    // Where an install or an update downloads to, and where the record says the installation is.
    const std::string downloadDir = joinPath(workDir, internal::downloader::kInstallDirName);
    if (auto trusted = checkInstallationPlaces(downloadDir, workDir, owners); !trusted) return trusted;
    if (installDir.empty() || internal::common::cleanPath(installDir) == downloadDir) return {};
    return checkInstallationPlaces(installDir, workDir, owners);
}

Result<void> checkTrustedInstallationDirectory(const std::string& installDir) {
    return checkInstallationPlaces(installDir, {}, TrustedOwners::ofThisProcess());
}

Result<void> requireInstallationDirectory(const std::string& installDir) {
    struct stat status {};
    if (::lstat(installDir.c_str(), &status) == 0) return {};
    const std::string shown = internal::common::printable(installDir);
    if (errno == ENOENT) return fail("the installation directory " + shown + " is missing");
    return fail(Error::fromErrno("the installation directory " + shown, errno));
}

}  // namespace workflows
