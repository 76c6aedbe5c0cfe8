#include "internal/process/program_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "internal/common/paths.hpp"

namespace internal::process {

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string findProgram(std::string_view name, std::string_view path) {
    if (name.empty()) return {};
    if (name.find('/') != std::string_view::npos) {
        std::string given(name);
        return isExecutableFile(given) ? given : std::string();
    }
    if (path.empty()) path = "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = path.find(':');
        const std::string_view directory = path.substr(0, colon);
        if (!directory.empty()) {
            std::string candidate = common::joinPath(directory, name);
            if (isExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return {};
        path.remove_prefix(colon + 1);
    }
}

}  // namespace internal::process
