// Temporary files beside their target: exclusive creation under a recognisable
// name, mode and owner taken over, flush, rename, and cleaning up after a kill.
#include "internal/common/temporary_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <random>
#include <utility>

#include "internal/common/paths.hpp"
#include "internal/common/whole_file.hpp"

namespace internal::common {
namespace {

constexpr int kNameAttempts = 16;

std::string namePrefix(const std::string& target, std::string_view tag) {
    return "." + baseName(target) + "." + std::string(tag) + "-";
}

// "<digits>-<digits>", the pid and the random number createBeside appends.
bool isOurSuffix(std::string_view suffix) {
    const auto dash = suffix.find('-');
    auto digits = [](std::string_view text) {
        return !text.empty() &&
               std::ranges::all_of(text, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    return dash != std::string_view::npos && digits(suffix.substr(0, dash)) &&
           digits(suffix.substr(dash + 1));
}

// Best effort: the new content is already in place whether or not this succeeds.
void flushDirectory(const std::string& directory) {
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

}  // namespace

Result<TemporaryFile> TemporaryFile::createBeside(const std::string& target, std::string_view tag,
                                                  mode_t mode) {
    std::random_device entropy;
    const std::string prefix = joinPath(parentDirectory(target), namePrefix(target, tag));
    int errnum = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = prefix + std::to_string(::getpid()) + "-" + std::to_string(entropy());
        UniqueFd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd) return TemporaryFile(std::move(fd), std::move(candidate));
        errnum = errno;
        if (errnum != EEXIST) break;
    }
    return fail(Error::fromErrno("create temporary file beside " + target, errnum));
}

TemporaryFile::TemporaryFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), placed_(std::exchange(other.placed_, true)) {}

TemporaryFile::~TemporaryFile() {
    fd_.reset();
    if (!placed_) ::unlink(path_.c_str());
}

Result<void> TemporaryFile::write(std::string_view bytes, const std::string& shownPath) {
    return writeAll(fd_.get(), bytes, shownPath);
}

Result<void> TemporaryFile::takeModeAndOwner(const struct stat& existing) {
    // Owner first: a change of owner clears the set-user-ID and set-group-ID bits.
    // Only the administrator can give a file away; anyone else keeps it as their own.
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(fd_.get(), existing.st_uid, existing.st_gid);
    }
    if (::fchmod(fd_.get(), existing.st_mode & 07777) != 0)
        return fail(Error::fromErrno("chmod " + path_, errno));
    return {};
}

Result<void> TemporaryFile::flushAndClose(const std::string& shownPath) {
    if (::fsync(fd_.get()) != 0) return fail(Error::fromErrno("sync " + shownPath, errno));
    if (fd_.close() != 0) return fail(Error::fromErrno("close " + shownPath, errno));
    return {};
}

Result<void> TemporaryFile::renameOver(const std::string& target, const std::string& failureText) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail(Error::fromErrno(failureText, errno));
    placed_ = true;
    flushDirectory(parentDirectory(target));
    return {};
}

void removeStaleTemporaries(const std::string& target, std::string_view tag, std::chrono::seconds olderThan) {
    const std::string prefix = namePrefix(target, tag);
    UniqueFd directory(::open(parentDirectory(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) return;
    DIR* listing = ::fdopendir(::dup(directory.get()));
    if (listing == nullptr) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix) || !isOurSuffix(name.substr(prefix.size()))) continue;
        struct stat status {};
        if (::fstatat(directory.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Another user's file, a link or a write still going on is not ours to take.
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) continue;
        if (now - status.st_mtime < olderThan.count()) continue;
        ::unlinkat(directory.get(), entry->d_name, 0);
    }
    ::closedir(listing);
}

}  // namespace internal::common
