// Entry of `velun`, the VELUN Manager for servers without a display.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli/velun_command.hpp"
#include "internal/downloader/downloader.hpp"

int main(int argc, char** argv) {
    // The HTTP client library's process-wide set-up must happen before any thread exists.
    internal::downloader::initialize();
    // A broken pipe (velun status | head) must end in an error value, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const cli::Terminal terminal{.in = std::cin,
                                 .out = std::cout,
                                 .err = std::cerr,
                                 .inputIsTerminal = ::isatty(STDIN_FILENO) == 1,
                                 .outputIsTerminal = ::isatty(STDOUT_FILENO) == 1};
    return cli::runVelun(std::vector<std::string>(argv + 1, argv + argc), terminal);
}
