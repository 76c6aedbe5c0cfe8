// The running program's own path from /proc/self/exe.
#include "internal/common/program_files.hpp"

#include <limits.h>
#include <unistd.h>

#include "internal/common/paths.hpp"

namespace internal::common {

std::string besideProgram(std::string_view relation) {
    char self[PATH_MAX];
    // readlink adds no terminating NUL, so the returned length alone bounds the string.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    const std::string program(self, static_cast<size_t>(length));
    // A relative result would make the joined path depend on the current directory, so it gives ""
    // too.
    if (!program.starts_with('/')) return {};
    return joinPath(parentDirectory(program), relation);
}

}  // namespace internal::common
