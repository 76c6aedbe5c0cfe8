// A `docker` first on PATH for the backup and restore tests: volumes served
// from tar files in a folder, what `docker cp` is given kept as a tar, every
// call recorded. It needs only bash and cat, so it works on FakePrograms' PATH.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace test_support {

class FakeDocker {
public:
    FakeDocker();
    ~FakeDocker();
    FakeDocker(const FakeDocker&) = delete;
    FakeDocker& operator=(const FakeDocker&) = delete;

    // A volume whose content is the tree under `tree` (its folder becomes the volume's root).
    // Added again, the volume is replaced.
    void addVolume(const std::string& name, const std::filesystem::path& tree);
    // Volume `name`'s labels, as the JSON object `volume inspect` gives (else project "velun" and one more).
    void setLabels(const std::string& name, const std::string& labelsJson);
    // What `compose config --format json` gives (else project "velun", one service, no volumes).
    void setComposeConfig(const std::string& resolvedJson);
    // The named volumes the platform's containers mount.
    void setMounts(const std::vector<std::string>& volumes);
    // The engine's data root, as `docker info` gives it.
    void setDataRoot(const std::filesystem::path& root);
    // The volume is gone from the engine.
    void forgetVolume(const std::string& name);
    // The tar `docker cp -` received for the volume, unpacked into `into`.
    void unpackRestored(const std::string& name, const std::filesystem::path& into) const;
    // Every call, its arguments joined by spaces.
    std::vector<std::string> calls() const;
    // Makes calls whose joined arguments start with `prefix` (a bash glob) fail with `message`.
    void failCalls(const std::string& prefix, const std::string& message);
    const std::filesystem::path& dir() const { return state_.path(); }

private:
    TempDir state_;
    std::string previousPath_;
};

}  // namespace test_support
