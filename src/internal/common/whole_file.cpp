// Reading a file whose size is known only approximately, into one string, and
// writing a whole buffer however many calls the kernel takes for it.
#include "internal/common/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "internal/common/unique_fd.hpp"

namespace internal::common {
namespace {

// Reads `fd` to its end into `content` (whose size is a first guess), or only up
// to `limit` bytes; `content` ends up holding exactly what was read. The buffer
// grows as the file turns out larger, never at once to the limit.
Result<void> readToEnd(int fd, std::string& content, std::optional<size_t> limit, const std::string& path) {
    size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            if (limit && filled >= *limit) break;
            size_t grown = content.size() * 2 + 64 * 1024;
            content.resize(limit ? std::min(grown, *limit) : grown);
        }
        ssize_t n = ::read(fd, content.data() + filled, content.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::fromErrno("read " + path, errno));
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    content.resize(filled);
    return {};
}

Result<std::string> readRegular(const std::string& path, size_t maxBytes, int extraFlags) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags));
    if (!fd) return fail(Error::fromErrno("open " + path, errno));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return fail(Error::fromErrno("stat " + path, errno));
    if (!S_ISREG(status.st_mode)) return fail(path + " is not a regular file");
    const std::string tooLarge = path + " is larger than " + std::to_string(maxBytes) + " bytes";
    if (static_cast<size_t>(status.st_size) > maxBytes) return fail(tooLarge);

    // One byte more than allowed is read, so a file that grew meanwhile is still caught.
    std::string content;
    if (auto read = readToEnd(fd.get(), content, maxBytes + 1, path); !read)
        return std::unexpected(read.error());
    if (content.size() > maxBytes) return fail(tooLarge);
    return content;
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(Error::fromErrno("open " + path, errno));

    struct stat status {};
    size_t expected =
        ::fstat(fd.get(), &status) == 0 && status.st_size > 0 ? static_cast<size_t>(status.st_size) : 0;

    // The size is only a hint (files under /proc report 0, a file may grow or
    // shrink meanwhile), so reading goes on until the end of the file.
    std::string content(expected + 1, '\0');
    if (auto read = readToEnd(fd.get(), content, std::nullopt, path); !read)
        return std::unexpected(read.error());
    return content;
}

Result<std::string> readRegularFile(const std::string& path, size_t maxBytes) {
    return readRegular(path, maxBytes, 0);
}

Result<std::string> readRegularFileNoFollow(const std::string& path, size_t maxBytes) {
    return readRegular(path, maxBytes, O_NOFOLLOW);
}

Result<void> writeAll(int fd, std::string_view content, const std::string& path) {
    while (!content.empty()) {
        ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::fromErrno("write " + path, errno));
        }
        if (n == 0) return fail(Error::fromErrno("write " + path, EIO));
        content.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace internal::common
