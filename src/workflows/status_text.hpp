// The texts that describe the installation state: the status line above the
// settings and the summary on the "Container Status" tab.
#pragma once

#include <string>

#include "internal/config/config.hpp"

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
// The twelve-line summary of a Config (no line feed after the last line).
std::string statusText(const internal::config::Config& record);

}  // namespace workflows
