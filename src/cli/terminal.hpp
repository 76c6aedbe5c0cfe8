// The streams `velun` talks through, and whether each end is a terminal;
// injected so the command can run inside a test.
#pragma once

#include <istream>
#include <ostream>

namespace cli {

struct Terminal {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
};

}  // namespace cli
