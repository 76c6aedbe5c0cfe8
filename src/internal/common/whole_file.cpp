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

    std::string content;
    struct stat status {};
    if (::fstat(fd.get(), &status) == 0 && status.st_size > 0) content.reserve(static_cast<size_t>(status.st_size));

    // The size is only a hint: files under /proc report 0, and a file may grow.
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::fromErrno("read " + path, errno));
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    return content;
}

}  // namespace internal::common
