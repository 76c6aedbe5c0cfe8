// --version and --help.
#include "gui/app/command_line.hpp"

#include <string_view>

#include "build_settings.hpp"
#include "gui/app/identity.hpp"

namespace gui::app {

std::optional<int> answerInformationalOption(int argc, const char* const* argv, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--version" || argument == "-v") {
            out << kWindowTitle << ' ' << build_settings::kVersion << '\n';
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            out << "Usage: " << kExecutableName << " [--version] [--help] [Qt options]\n"
                << "\n"
                << "Opens the " << kWindowTitle << " window, with which you install, start, stop,\n"
                << "update and remove a self-hosted Velun deployment run by docker compose.\n"
                << "It needs a graphical display (DISPLAY or WAYLAND_DISPLAY); on a machine\n"
                << "without one, use the velun command instead.\n"
                << "\n"
                << "  --version  print the version and exit\n"
                << "  --help     print this help and exit\n";
            return 0;
        }
        if (argument == "--") break;
    }
    return std::nullopt;
}

}  // namespace gui::app
