// The named volumes an installation's Compose file declares and its services
// mount, by the names the engine knows them: the Compose file's share of what
// counts as the platform's volumes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.hpp"
#include "internal/docker/context.hpp"

namespace internal::docker {

using common::Result;

// The platform's three named data volumes, whatever the Compose file says.
inline constexpr const char* kPlatformVolumeNames[] = {"velun_clamav_db", "velun_minio_data",
                                                       "velun_postgres_data"};

// A volume's name as Docker allows it: [A-Za-z0-9][A-Za-z0-9_.-]*.
bool isVolumeName(std::string_view name);

// From `docker compose config --format json` (Compose v2's long form and the
// short "source:target" strings of 1.29 alike): every top-level volume, external
// ones included, and every named volume a service mounts, each by its engine
// name ("name", else the key, prefixed by the project unless external). Sorted,
// without repeats. Fails on anything but a JSON object with services.
Result<std::vector<std::string>> composeVolumeNames(std::string_view resolvedJson,
                                                    const std::string& project);

// The same asked of Compose for the Compose file in `installDir`, as the
// project `project`. Only on the local route: inside WSL Compose's answer
// cannot be read back, and nothing (an empty list) is given.
Result<std::vector<std::string>> ComposeFileVolumes(const std::string& installDir, const std::string& project,
                                                    const ResolvedContext& context);

}  // namespace internal::docker
