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
    void addVolume(const std::string& name, const std::filesystem::path& tree);
    // The tar `docker cp -` received for the volume, unpacked into `into`.
    void unpackRestored(const std::string& name, const std::filesystem::path& into) const;
    // Every call, its arguments joined by spaces.
    std::vector<std::string> calls() const;
    // Makes calls whose joined arguments start with `prefix` fail with `message`.
    void failCalls(const std::string& prefix, const std::string& message);
    const std::filesystem::path& dir() const { return state_.path(); }

private:
    TempDir state_;
    std::string previousPath_;
};

}  // namespace test_support
