// The content check that keeps error pages and pointer files out of the
// installation directory. Only the first 512 bytes are examined.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "internal/common/output_stream.hpp"
#include "internal/common/unique_fd.hpp"
#include "internal/downloader/detail.hpp"

namespace internal::downloader {
namespace {

using common::Error;
using common::fail;

constexpr off_t kMinimumSize = 10;
constexpr size_t kExaminedBytes = 512;

bool containsAny(std::string_view text, std::initializer_list<std::string_view> markers) {
    for (std::string_view marker : markers)
        if (text.find(marker) != std::string_view::npos) return true;
    return false;
}

}  // namespace

Result<void> validateTextFile(const std::string& path, bool verbose, const std::string& shownName) {
    common::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return fail(Error::fromErrno("open " + path, errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return fail(Error::fromErrno("stat " + path, errno));
    if (status.st_size < kMinimumSize)
        return fail("file too small (" + std::to_string(status.st_size) + " bytes), likely empty or invalid");

    char buffer[kExaminedBytes];
    ssize_t count;
    do {
        count = ::read(file.get(), buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    if (count < 0) return fail(Error::fromErrno("read " + path, errno));
    const std::string_view head(buffer, static_cast<size_t>(count));

    if (containsAny(head, {"<html>", "<!DOCTYPE"}))
        return fail("downloaded file appears to be HTML, not a config file");
    // "Git LFS" is the marker GitHub's pages use; a pointer file itself starts
    // with its version line, which holds neither that nor an HTML tag.
    if (containsAny(head, {"Git LFS", "version https://git-lfs.github.com/"}))
        return fail("downloaded file is a Git LFS pointer, not the actual file");
    if (containsAny(head, {"404: Not Found"})) return fail("file not found on server");

    if (verbose) {
        const std::string name =
            shownName.empty() ? std::filesystem::path(path).filename().string() : shownName;
        common::printOutput("File validation passed: " + name + " (" + std::to_string(status.st_size) +
                            " bytes)\n");
    }
    return {};
}

}  // namespace internal::downloader
