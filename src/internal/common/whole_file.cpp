// Reading a file whose size is known only approximately, into one string, and
// writing a whole buffer however many calls the kernel takes for it.
#include "internal/common/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/common/unique_fd.hpp"

namespace internal::common {

Result<std::string> readWholeFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(Error::fromErrno("open " + path, errno));

    struct stat status {};
    size_t expected =
        ::fstat(fd.get(), &status) == 0 && status.st_size > 0 ? static_cast<size_t>(status.st_size) : 0;

    // The size is only a hint (files under /proc report 0, a file may grow or
    // shrink meanwhile), so reading goes on until the end of the file.
    std::string content(expected + 1, '\0');
    size_t filled = 0;
    for (;;) {
        if (filled == content.size()) content.resize(content.size() * 2 + 64 * 1024);
        ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::fromErrno("read " + path, errno));
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    content.resize(filled);
    return content;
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
