// One command's help page (`velun status --help`, `velun help status`), taken
// from the whole help page so that the two never tell different stories.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The synopsis, the command's entries of COMMANDS and the OPTIONS that apply
// to it (those that say "With <command>..." and those that name no command);
// nothing for a word that has no entry there.
std::optional<std::string> commandHelpText(std::string_view command);

}  // namespace cli
