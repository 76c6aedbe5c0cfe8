// --version and --help, and the refusal of anything else.
#include "gui/app/command_line.hpp"

#include <string_view>

#include "build_settings.hpp"
#include "gui/app/identity.hpp"
#include "internal/common/printable.hpp"

namespace gui::app {

namespace {

void printUsage(std::ostream& out) {
    out << "Usage: " << kExecutableName << " [--version] [--help] [Qt options]\n";
}

}  // namespace

std::optional<int> answerInformationalOption(int argc, const char* const* argv, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version" || argument == "-V") {
            // As velun says it: the program, the product, the version.
            out << kExecutableName << " (" << kWindowTitle << ") " << build_settings::kVersion << '\n';
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            printUsage(out);
            out << "\n"
                << "Opens the " << kWindowTitle << " window, with which you install, start, stop,\n"
                << "update and remove a self-hosted Velun deployment run by docker compose.\n"
                << "It needs a graphical display (DISPLAY or WAYLAND_DISPLAY); on a machine\n"
                << "without one, use the velun command instead.\n"
                << "\n"
                << "  -V, --version  print the version and exit\n"
                << "  -h, --help     print this help and exit\n";
            return 0;
        }
        if (argument == "--") break;
    }
    return std::nullopt;
}

std::optional<int> refuseUnknownArguments(int argc, const char* const* argv, std::ostream& err) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") continue;
        err << kExecutableName << ": "
            << (argument.starts_with('-') ? "unknown option '" : "unexpected argument '")
            << internal::common::printable(argument) << "'\n";
        printUsage(err);
        err << "Try '" << kExecutableName << " --help' for more information.\n";
        return kUsageError;
    }
    return std::nullopt;
}

}  // namespace gui::app
