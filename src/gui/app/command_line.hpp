// The window program's own options: --version and --help, answered without
// opening a window so that they work on a machine with no display, and the
// refusal of any other argument Qt did not take as one of its own.
#pragma once

#include <optional>
#include <ostream>

namespace gui::app {

// The exit status of a command line that was wrong.
inline constexpr int kUsageError = 2;

// Prints the answer to an informational option (-V, --version, -h, --help) and
// gives the exit status; gives nothing when the command line asks for the
// window. Other arguments are left for Qt, which has options of its own
// (-platform, -style ...).
std::optional<int> answerInformationalOption(int argc, const char* const* argv, std::ostream& out);

// Once Qt has taken its own options out of argv: refuses whatever is left (the
// window takes no arguments) with its usage on `err`, giving kUsageError; gives
// nothing when nothing is left.
std::optional<int> refuseUnknownArguments(int argc, const char* const* argv, std::ostream& err);

}  // namespace gui::app
