// The installation record (.velun-config.json in the working directory): its
// data model, its reader and writer, and the check that the environment files
// arrived with a download.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/common/error.hpp"

namespace internal::config {

using common::Result;

inline constexpr const char* kConfigFileName = ".velun-config.json";

struct Config {
    std::string InstallDir;     // "install_dir"
    std::string BaseURL;        // "base_url"
    std::string IPAddress;      // "ip_address"
    std::string Version;        // "version"
    std::string DockerContext;  // "docker_context"

    bool operator==(const Config&) const = default;
};

// <workDir>/.velun-config.json, where the record of that working directory lives.
std::string configFilePath(const std::string& workDir);

// The record's largest size: a few hundred bytes in practice.
inline constexpr size_t kConfigMaxBytes = 1024 * 1024;

// The text of the record file at `path`, read by common::readRegularFile with
// kConfigMaxBytes: a FIFO, a device or a huge file there fails instead of
// blocking or filling memory.
Result<std::string> readConfigText(const std::string& path);

// Writes the record to <workDir>/.velun-config.json, replacing any earlier one atomically with a file
// of this process's own (0644 less the umask): an earlier one lends it neither owner nor mode.
// Fails with "failed to marshal config: <cause>" or "failed to write config: <cause>".
Result<void> SaveConfig(const std::string& workDir, const Config& config);

// Deletes <workDir>/.velun-config.json (a link there as itself, never what it
// leads to); a record already gone is fine. Fails with "failed to remove config: <cause>".
Result<void> RemoveConfig(const std::string& workDir);

// Reads <workDir>/.velun-config.json. Fails with "failed to read config: <cause>" or
// "failed to unmarshal config: <cause>"; never returns a partial record.
Result<Config> LoadConfig(const std::string& workDir);

// The Docker context of a record's text, read by the same rules as LoadConfig but
// looking at "docker_context" alone: every other key is ignored, whatever its value.
// Fails, unwrapped, with the parser's message; "null" gives an empty context.
Result<std::string> parseDockerContext(std::string_view jsonText);

// Checks that <installDir>/.env and <installDir>/velun.env exist; prints them when verbose.
Result<void> SetupEnvFiles(const std::string& installDir, bool verbose);

}  // namespace internal::config
