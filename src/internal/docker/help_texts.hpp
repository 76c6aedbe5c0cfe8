// What to tell an operator who lacks Docker or its Compose plugin, and the
// console offer to install Docker.
#pragma once

#include <string>

namespace internal::docker {

// How to install Docker, automatically or by hand (no line feed at the end).
std::string dockerHelpText();
// How to install the Compose plugin or the standalone docker-compose (no line feed at the end).
std::string composeHelpText();
// The six lines asking whether to install Docker now, each ending in a line feed.
std::string installationOffer();
// The same question as a window asks it, where the steps run as root through
// pkexec once an administrator has authenticated (no line feed at the end).
std::string installationQuestion();

}  // namespace internal::docker
