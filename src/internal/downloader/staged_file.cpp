// A download staged in the shared temporary-file maker ("<name>.part-..." beside
// the destination), and the existing file's mode and owner kept on commit.
#include "internal/downloader/staged_file.hpp"

#include <sys/stat.h>

#include <chrono>

#include "build_settings.hpp"
#include "internal/common/environment_files.hpp"

namespace internal::downloader {
namespace {

using common::fail;

constexpr std::string_view kTemporaryTag = "part";
// Older than the longest a transfer may take: no download of ours still writes it.
constexpr std::chrono::seconds kStaleAfter{build_settings::kTransferTimeLimitSeconds + 60};

// Only a regular file lends its mode: a link at the destination is replaced, not followed.
std::optional<struct stat> existingFile(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return status;
}

bool holdsSecrets(const std::string& destination) {
    const auto slash = destination.find_last_of('/');
    return common::isEnvironmentFileName(slash == std::string::npos ? destination
                                                                    : destination.substr(slash + 1));
}

}  // namespace

Result<StagedFile> StagedFile::create(const std::string& destination) {
    // An operator's 0600 .env must not be readable by others while its successor downloads.
    const mode_t mode =
        existingFile(destination) || holdsSecrets(destination) ? common::kEnvironmentFileMode : 0666;
    // What a killed download of this file left behind goes before the next one starts.
    common::removeStaleTemporaries(destination, kTemporaryTag, kStaleAfter);
    auto file = common::TemporaryFile::createBeside(destination, kTemporaryTag, mode);
    if (!file) return fail(file.error());
    return StagedFile(std::move(*file), destination);
}

StagedFile::StagedFile(common::TemporaryFile file, std::string destination)
    : file_(std::move(file)), destination_(std::move(destination)) {}

Result<void> StagedFile::write(std::string_view bytes) { return file_.write(bytes, destination_); }

Result<void> StagedFile::commit() {
    // Installing over an installation rewrites the files the operator may have
    // closed to others or given to another user: they stay as they were.
    // An environment file is never left more open than 0600, whatever its predecessor allowed.
    if (auto existing = existingFile(destination_)) {
        if (holdsSecrets(destination_))
            existing->st_mode &= ~static_cast<mode_t>(07777 & ~common::kEnvironmentFileMode);
        if (auto taken = file_.takeModeAndOwner(*existing); !taken) return taken;
    }
    if (auto flushed = file_.flushAndClose(destination_); !flushed) return flushed;
    return file_.renameOver(destination_, "rename " + destination_);
}

}  // namespace internal::downloader
