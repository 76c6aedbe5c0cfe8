// The texts that describe the installation state: the status line above the
// settings and the summary on the "Container Status" tab.
#pragma once

#include <string>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/docker/containers.hpp"

namespace workflows {

inline constexpr const char* kNotInstalledStatusLine = "Status: Not Installed";
// The summary on the "Container Status" tab while nothing is installed.
inline constexpr const char* kNotInstalledSummary = "VELUN is not installed.";
inline constexpr const char* kLatestVersion = "latest";

// "Status: Installed (Version <version>)".
std::string installedStatusLine(const std::string& version);
// What the status line adds after the version: " · Swarm stack" for a stack,
// then " · engine: <engine>" for a stack or an engine other than the local default.
std::string engineNote(bool swarm, const std::string& engine);
// How many containers the listing holds and in which states: "5 containers:
// 4 running, 1 exited", states most frequent first; "no containers" for none.
// A Swarm stack's tasks are counted alike, by their state.
std::string containerCountLine(const std::vector<internal::docker::ContainerInfo>& containers);
// The eleven-line summary of a Config (no line feed after the last line), the
// last line being `containers` (a containerCountLine, or why there is none).
std::string statusText(const internal::config::Config& record, const std::string& containers);

}  // namespace workflows
