// Entry of VELUN Manager's window: answers --version and --help, makes sure a
// display exists, prepares the process for the core, then runs the window.
#include <csignal>
#include <iostream>

#include "gui/app/application.hpp"
#include "gui/app/command_line.hpp"
#include "gui/app/display_check.hpp"

int main(int argc, char** argv) {
    if (const auto status = gui::app::answerInformationalOption(argc, argv, std::cout)) return *status;
    if (const auto problem = gui::app::missingDisplay()) {
        std::cerr << *problem << '\n';
        return 1;
    }
    // A docker or browser child that goes away early must not take us with it:
    // the core reads write errors as values instead.
    std::signal(SIGPIPE, SIG_IGN);
    // The download module (libcurl, OpenSSL and what they load: a quarter of
    // an idle window's memory) is loaded by the first download or digest, on a
    // task's thread; libcurl's set-up is safe there (its "threadsafe" feature,
    // every libcurl Debian ships since 7.84), and a window that only starts,
    // stops and watches the platform never pays for it.
    return gui::app::runWindow(argc, argv);
}
