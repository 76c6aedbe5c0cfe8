// The install's check that the download brought both environment files.
#include <sys/stat.h>

#include <cerrno>

#include "internal/common/output_stream.hpp"
#include "internal/common/paths.hpp"
#include "internal/config/config.hpp"

namespace internal::config {
namespace {

// Only existence counts: a directory of that name passes too.
Result<void> requireEntry(const std::string& path, const char* name) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return common::failWrapped(std::string(name) + " file not found after download: ",
                                   common::Error::fromErrno("stat " + path, errno));
    return {};
}

}  // namespace

Result<void> SetupEnvFiles(const std::string& installDir, bool verbose) {
    // Joined and cleaned, so that the lines below name each file without a "//" or "/./".
    const std::string envPath = common::joinPath(installDir, ".env");
    const std::string velunEnvPath = common::joinPath(installDir, "velun.env");
    if (auto found = requireEntry(envPath, ".env"); !found) return found;
    if (auto found = requireEntry(velunEnvPath, "velun.env"); !found) return found;

    if (verbose) {
        common::printOutput("\u2713 Environment files are ready:\n  - .env: " + envPath +
                            "\n  - velun.env: " + velunEnvPath + "\n");
    }
    return {};
}

}  // namespace internal::config
