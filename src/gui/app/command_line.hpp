// The options the program answers without opening a window (--version and
// --help), so that they work on a machine with no display.
#pragma once

#include <optional>
#include <ostream>

namespace gui::app {

// Prints the answer to an informational option and gives the exit status; gives
// nothing when the command line asks for the window. Other arguments are left
// for Qt, which has options of its own (-platform, -style ...).
std::optional<int> answerInformationalOption(int argc, const char* const* argv, std::ostream& out);

}  // namespace gui::app
