// What `velun --help` and `velun --version` print, and the hint after a usage error.
#pragma once

#include <string>

namespace cli {

std::string helpText();
std::string versionText();
// Two lines for standard error after a usage error's message.
std::string usageHint();

}  // namespace cli
