#include "support/fake_docker.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "internal/common/environment.hpp"

namespace test_support {

namespace {

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

FakeDocker::FakeDocker() {
    std::filesystem::create_directories(state_ / "bin");
    std::filesystem::create_symlink(std::filesystem::path(VELUN_FAKES_DIR) / "backup-docker",
                                    state_ / "bin" / "docker");
    writeFile(state_ / "volumes", "");
    writeFile(state_ / "failures", "");
    writeFile(state_ / "calls", "");
    previousPath_ = internal::common::environmentVariable("PATH");
    internal::common::setEnvironmentVariable("PATH", (state_ / "bin").string() + ":" + previousPath_);
}

FakeDocker::~FakeDocker() { internal::common::setEnvironmentVariable("PATH", previousPath_); }

void FakeDocker::addVolume(const std::string& name, const std::filesystem::path& tree) {
    // As docker cp gives it: the mount point's own name leads every entry.
    const auto staging = state_ / ("staging-" + name);
    const bool known = std::filesystem::exists(staging);
    std::filesystem::remove_all(staging);
    std::filesystem::create_directories(staging);
    run("/bin/cp -a '" + tree.string() + "' '" + (staging / "velun-volume").string() + "'");
    run("/bin/tar -C '" + staging.string() + "' -cf '" + (state_ / ("vol-" + name + ".tar")).string() +
        "' velun-volume");
    if (!known) std::ofstream(state_ / "volumes", std::ios::app) << name << "\n";
}

void FakeDocker::setLabels(const std::string& name, const std::string& labelsJson) {
    writeFile(state_ / ("labels-" + name), labelsJson + "\n");
}

void FakeDocker::setComposeConfig(const std::string& resolvedJson) {
    writeFile(state_ / "compose-config.json", resolvedJson + "\n");
}

void FakeDocker::setMounts(const std::vector<std::string>& volumes) {
    std::string text;
    for (const auto& volume : volumes) text += volume + "\n";
    writeFile(state_ / "mounts", text);
}

void FakeDocker::setDataRoot(const std::filesystem::path& root) {
    writeFile(state_ / "data-root", root.string());
}

void FakeDocker::forgetVolume(const std::string& name) {
    std::string kept;
    std::istringstream listed(readFile(state_ / "volumes"));
    for (std::string line; std::getline(listed, line);)
        if (line != name) kept += line + "\n";
    writeFile(state_ / "volumes", kept);
    std::filesystem::remove(state_ / ("vol-" + name + ".tar"));
}

void FakeDocker::unpackRestored(const std::string& name, const std::filesystem::path& into) const {
    std::filesystem::create_directories(into);
    run("/bin/tar -C '" + into.string() + "' -xpf '" + (state_ / ("restored-" + name + ".tar")).string() +
        "'");
}

std::vector<std::string> FakeDocker::calls() const {
    std::vector<std::string> lines;
    std::istringstream text(readFile(state_ / "calls"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

void FakeDocker::failCalls(const std::string& prefix, const std::string& message) {
    std::ofstream(state_ / "failures", std::ios::app) << prefix << "\t" << message << "\n";
}

}  // namespace test_support
