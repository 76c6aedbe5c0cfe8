// The engine-side steps of a backup: the helper container a volume is copied
// through, and making a volume afresh.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/backup/backup.hpp"
#include "internal/docker/compose_volumes.hpp"

namespace internal::backup {

// Where a helper container has the volume mounted.
inline constexpr const char* kHelperMount = "velun-volume";
// The label every helper carries, so that one a kill left behind is found and removed.
inline constexpr const char* kHelperLabel = "com.quendal.velun.backup-helper";

// `docker` on the context's route: the local engine, or inside a WSL distribution.
std::vector<std::string> dockerCommand(const docker::ResolvedContext& context);
std::vector<std::string> dockerArguments(const docker::ResolvedContext& context,
                                         const std::vector<std::string>& arguments);

// A container created (never started) on `image` with `volume` mounted at /velun-volume; removed when
// destroyed.
class HelperContainer {
public:
    // With `engineSocket` (the CLI's own, see docker::localEngineSocket) it is
    // made and removed through the engine's API there, a few milliseconds
    // instead of a `docker` process each; through the CLI when nothing answers there.
    static Result<HelperContainer> create(const std::string& image, const std::string& volume,
                                          const docker::ResolvedContext& context,
                                          const std::optional<std::string>& engineSocket = std::nullopt);
    HelperContainer(HelperContainer&& other) noexcept;
    HelperContainer& operator=(HelperContainer&&) = delete;
    ~HelperContainer();
    const std::string& id() const { return id_; }
    // The socket it was made through, which its volume is best read through too.
    const std::optional<std::string>& engineSocket() const { return engineSocket_; }

private:
    HelperContainer(std::string id, docker::ResolvedContext context, std::optional<std::string> engineSocket);
    std::string id_;
    docker::ResolvedContext context_;
    std::optional<std::string> engineSocket_;
};

// Removes helpers that a killed run left behind. Best effort.
void removeStaleHelpers(const docker::ResolvedContext& context);

// Removes the volume when present and creates it again, empty, with `labels`.
Result<void> recreateVolume(const VolumeInfo& volume, const docker::ResolvedContext& context);

// What `volumes` take together as `docker system df -v` reports them, asked
// once (that listing measures everything the engine holds, so it is slow on a
// busy host); a volume it does not list counts 0.
std::uint64_t reportedVolumesSize(const std::vector<VolumeInfo>& volumes,
                                  const docker::ResolvedContext& context);
// The same in two steps, so that the slow listing can be asked for beside the
// other questions to the engine: its text (nothing when it failed), then the
// sizes read from it.
std::optional<std::string> diskUsageTable(const docker::ResolvedContext& context);
std::uint64_t volumesSizeInTable(const std::vector<VolumeInfo>& volumes, std::string_view table);

using docker::isVolumeName;

}  // namespace internal::backup
