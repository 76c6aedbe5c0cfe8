// The platform's images around an update: pulled from the staged files while
// the old containers still run, noted beside the files of each release, and
// removed once two releases have followed and nothing uses them any more.
#pragma once

#include <string>
#include <vector>

#include "internal/common/error.hpp"
#include "workflows/manager.hpp"

namespace workflows {

// The image a container of the platform runs: the ID and the reference the
// Compose file named it by.
struct PlatformImage {
    std::string id;         // "sha256:<64 hex>"
    std::string reference;  // "registry/name:tag" as the container was created with

    bool operator==(const PlatformImage&) const = default;
};

// Where an installation directory notes the images its release ran.
inline constexpr const char* kImagesFileName = ".velun-images.json";

// What `docker <args>` writes on standard output, on the context's route.
Result<std::string> readDocker(std::vector<std::string> args, const DockerContext& context);

// `docker compose pull` for the files in `dir`, on the context's route.
Result<void> pullImages(const std::string& dir, const DockerContext& context, bool verbose);

// Whether the engine already has every image the Compose files in `dir` name
// (as `docker compose config` resolves them); false when that cannot be told.
bool engineHasImagesOf(const std::string& dir, const DockerContext& context);

// The images of the containers Compose made for `installDir` (running or not).
Result<std::vector<PlatformImage>> projectImages(const std::string& installDir, const DockerContext& context);

// Writes or reads <dir>/.velun-images.json (atomically; read as hostile text:
// bounded, every ID checked, references plain). A missing file reads as none.
Result<void> saveImages(const std::string& dir, const std::vector<PlatformImage>& images);
Result<std::vector<PlatformImage>> loadImages(const std::string& dir);
// The same rules on text already read.
Result<std::vector<PlatformImage>> decodeImages(const std::string& text);

// `docker image rm <id>` (never forced) for each image no container uses,
// leaving out those in `keep`. Gives the IDs removed; one that cannot be
// removed stays and is passed over.
std::vector<std::string> removeUnusedImages(const std::vector<std::string>& candidates,
                                            const std::vector<std::string>& keep,
                                            const DockerContext& context, bool verbose);

// `docker tag <id> <reference>` for each: the references point at those images again.
Result<void> retagImages(const std::vector<PlatformImage>& images, const DockerContext& context,
                         bool verbose);

}  // namespace workflows
