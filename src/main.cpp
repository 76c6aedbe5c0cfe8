// Entry of VELUN Manager's window: answers --version and --help, makes sure a
// display exists, prepares the process for the core, then runs the window.
#include <csignal>
#include <iostream>

#include "gui/app/application.hpp"
#include "gui/app/command_line.hpp"
#include "gui/app/display_check.hpp"
#include "internal/downloader/downloader.hpp"

int main(int argc, char** argv) {
    if (const auto status = gui::app::answerInformationalOption(argc, argv, std::cout)) return *status;
    if (const auto problem = gui::app::missingDisplay()) {
        std::cerr << *problem << '\n';
        return 1;
    }
    // A docker or browser child that goes away early must not take us with it:
    // the core reads write errors as values instead.
    std::signal(SIGPIPE, SIG_IGN);
    // The download module (libcurl, OpenSSL and what they load) waits until the
    // window is on the screen: nothing downloads before a button is pressed.
    return gui::app::runWindow(argc, argv, [] { internal::downloader::initialize(); });
}
