// Reading the `velun` arguments.
#include "cli/command_line.hpp"

#include <algorithm>
#include <string_view>

namespace cli {

using internal::common::fail;
using internal::common::Result;

namespace {

// The value options, each with the field it fills.
struct ValueOption {
    std::string_view name;
    std::optional<std::string> CommandLine::*field;
};
constexpr ValueOption kValueOptions[] = {
    {"--work-dir", &CommandLine::workDir},
    {"--base-url", &CommandLine::baseURL},
    {"--ip", &CommandLine::ipAddress},
};

bool isCommand(const std::string& word) {
    return std::find(kCommands.begin(), kCommands.end(), word) != kCommands.end();
}

}  // namespace

Result<CommandLine> parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!line.command.empty())
                return fail("unexpected argument '" + arg + "' after the command '" + line.command + "'");
            if (!isCommand(arg)) return fail("unknown command '" + arg + "'");
            line.command = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
        const bool valueAttached = name.size() < arg.size();
        // The switches: present or not, never with a value.
        bool* flag = nullptr;
        if (name == "--help" || name == "-h")
            flag = &help;
        else if (name == "--version")
            flag = &version;
        else if (name == "--verbose" || name == "-v")
            flag = &line.verbose;
        else if (name == "--yes" || name == "-y")
            flag = &line.assumeYes;
        else if (name == "--json")
            flag = &line.json;
        else if (name == "--swarm")
            flag = &line.swarm;
        else if (name == "--check")
            flag = &line.check;
        else if (name == "--no-backup")
            flag = &line.noBackup;
        if (flag != nullptr) {
            if (valueAttached) return fail("option '" + std::string(name) + "' takes no value");
            *flag = true;
            continue;
        }
        const auto option =
            std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                         [&](const ValueOption& candidate) { return candidate.name == name; });
        if (option == std::end(kValueOptions)) return fail("unknown option '" + std::string(name) + "'");
        if (valueAttached) {
            line.*(option->field) = arg.substr(name.size() + 1);
        } else if (i + 1 < args.size()) {
            line.*(option->field) = args[++i];
        } else {
            return fail("option '" + arg + "' needs a value");
        }
    }

    if (help) return CommandLine{.action = Action::ShowHelp};
    if (version) return CommandLine{.action = Action::ShowVersion};
    if (line.command.empty()) return fail("no command given");
    if (line.json && line.command != "status") return fail("option '--json' belongs to the command 'status'");
    // Later commands follow the installation record, so the choice belongs to the install alone.
    if (line.swarm && line.command != "install")
        return fail("option '--swarm' belongs to the command 'install'");
    for (const auto& [set, option] :
         {std::pair{line.check, "--check"}, std::pair{line.noBackup, "--no-backup"}})
        if (set && line.command != "update")
            return fail("option '" + std::string(option) + "' belongs to the command 'update'");
    if (line.check && line.noBackup) return fail("options '--check' and '--no-backup' do not go together");
    return line;
}

}  // namespace cli
