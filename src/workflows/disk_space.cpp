// Free space and sizes, asked of the file system and, for the engine's data
// root, of the engine itself.
#include "workflows/disk_space.hpp"

#include <sys/statvfs.h>

#include <filesystem>

#include "internal/common/environment.hpp"
#include "workflows/update_images.hpp"

namespace workflows {

namespace {
constexpr unsigned long long kMiB = 1024 * 1024;
}

std::optional<unsigned long long> freeBytes(const std::string& path) {
    struct statvfs status {};
    if (::statvfs(path.c_str(), &status) != 0) return std::nullopt;
    return static_cast<unsigned long long>(status.f_bavail) * status.f_frsize;
}

unsigned long long directorySize(const std::string& dir) {
    namespace fs = std::filesystem;
    unsigned long long total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && !it->is_symlink(error)) total += it->file_size(error);
    return total;
}

std::string mib(unsigned long long bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB"; }

std::optional<std::string> localEngineDataRoot(const internal::docker::ResolvedContext& context) {
    const std::string host = internal::common::environmentVariable("DOCKER_HOST");
    if (internal::docker::isWslContext(context.name) || (!host.empty() && !host.starts_with("unix://")))
        return std::nullopt;
    auto root = readDocker({"info", "--format", "{{.DockerRootDir}}"}, context);
    if (!root) return std::nullopt;
    std::string rootDir = *root;
    while (!rootDir.empty() && (rootDir.back() == '\n' || rootDir.back() == '\r')) rootDir.pop_back();
    if (rootDir.empty() || rootDir.front() != '/') return std::nullopt;
    return rootDir;
}

}  // namespace workflows
