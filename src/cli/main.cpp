// Entry of `velun`, the VELUN Manager for servers without a display.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli/velun_command.hpp"

int main(int argc, char** argv) {
    // A broken pipe (velun status | head) must end in an error value, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const cli::Terminal terminal{.in = std::cin,
                                 .out = std::cout,
                                 .err = std::cerr,
                                 .inputIsTerminal = ::isatty(STDIN_FILENO) == 1,
                                 .outputIsTerminal = ::isatty(STDOUT_FILENO) == 1};
    return cli::runVelun(std::vector<std::string>(argv + 1, argv + argc), terminal);
}
