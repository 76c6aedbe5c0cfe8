// The installation record (.velun-config.json in the working directory): its
// data model, its reader and writer, and the check that the environment files
// arrived with a download.
#pragma once

#include <string>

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

// Writes the record to <workDir>/.velun-config.json, replacing any earlier one
// atomically. Fails with "failed to marshal config: %w" or "failed to write config: %w".
Result<void> SaveConfig(const std::string& workDir, const Config& config);

// Reads <workDir>/.velun-config.json. Fails with "failed to read config: %w" or
// "failed to unmarshal config: %w"; never returns a partial record.
Result<Config> LoadConfig(const std::string& workDir);

// Checks that <installDir>/.env and <installDir>/velun.env exist; prints them when verbose.
Result<void> SetupEnvFiles(const std::string& installDir, bool verbose);

}  // namespace internal::config
