// Reading the `velun` arguments.
#include "cli/command_line.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <tuple>

#include "internal/docker/logs.hpp"
#include "internal/hosts/input_checks.hpp"
#include "workflows/manager.hpp"

namespace cli {

using internal::common::fail;
using internal::common::Result;

namespace {

// The value options, each with the field it fills.
struct ValueOption {
    std::string_view name;
    // A pointer to member lets one lookup write to whichever field belongs to the option, through
    // line.*(option->field). It fits fields of type std::optional<std::string> alone, which is why
    // --wait-timeout, whose field is an int, is read separately.
    std::optional<std::string> CommandLine::*field;
};
constexpr ValueOption kValueOptions[] = {
    {"--work-dir", &CommandLine::workDir},   {"--base-url", &CommandLine::baseURL},
    {"--ip", &CommandLine::ipAddress},       {"--since", &CommandLine::since},
    {"--tail", &CommandLine::tail},          {"--output", &CommandLine::output},
    {"--backup", &CommandLine::backupFirst}, {"--bundle", &CommandLine::bundle},
};

// Seconds as plain digits, at most the longest wait there is.
Result<int> waitSeconds(const std::string& text) {
    int seconds = 0;
    // from_chars skips no blanks, takes no plus sign and stops at the first character that is not
    // a digit. So "30s" leaves end on the "s" and is refused by the check on end, "-1" parses but
    // falls to seconds < 0, and a number too big for an int comes back as an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || seconds < 0 ||
        seconds > workflows::kMaxWaitTimeoutSeconds)
        return fail("option '--wait-timeout' needs a number of seconds from 0 to " +
                    std::to_string(workflows::kMaxWaitTimeoutSeconds) + ", not '" + text + "'");
    return seconds;
}

// "help" is not in kCommands, so the parser accepts it separately as a first word, while `velun
// help help` is refused as an unknown command.
bool isCommand(const std::string& word) {
    return std::find(kCommands.begin(), kCommands.end(), word) != kCommands.end();
}

}  // namespace

// Works in two passes: the loop sorts the arguments into fields without asking whether an option
// suits the command, since the command may come later. The checks after the loop then compare the
// options with the command, and the first one that fails decides the message.
Result<CommandLine> parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;

    // Kept as text until the command is known and help and version are dealt with, so `velun
    // --help --wait-timeout=abc` still shows the help.
    std::optional<std::string> waitTimeout;
    // `velun help COMMAND`
    std::optional<std::string> helpTopic;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" count as words, and so does everything after "--", even
        // if it starts with a dash.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            // After `logs` and `restart`, words name services (checked with the options below).
            if (line.command == "logs" || line.command == "restart") {
                line.services.push_back(arg);
                continue;
            }
            // Takes one word; a second one falls through to the "unexpected argument" failure
            // below. An empty word is stored too, and refused by the restore check near the end.
            if (line.command == "restore" && !line.archive) {
                line.archive = arg;
                continue;
            }
            if (line.command == "help" && !helpTopic) {
                if (!isCommand(arg)) return fail("unknown command '" + arg + "'");
                helpTopic = arg;
                continue;
            }
            if (!line.command.empty())
                return fail("unexpected argument '" + arg + "' after the command '" + line.command + "'");
            if (!isCommand(arg) && arg != "help") return fail("unknown command '" + arg + "'");
            line.command = arg;
            continue;
        }
        // Tested after the words, so a second "--" is itself a word.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Without "=", find gives npos and the name is the whole argument. With several, the first
        // one splits: "--since=a=b" is the option "--since" with the value "a=b".
        const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
        const bool valueAttached = name.size() < arg.size();
        // The switches: present or not, never with a value.
        bool* flag = nullptr;
        if (name == "--help" || name == "-h")
            flag = &help;
        else if (name == "--version" || name == "-V")
            flag = &version;
        else if (name == "--verbose" || name == "-v")
            flag = &line.verbose;
        else if (name == "--yes" || name == "-y")
            flag = &line.assumeYes;
        else if (name == "--json")
            flag = &line.json;
        else if (name == "--swarm")
            flag = &line.swarm;
        else if (name == "--follow" || name == "-f")
            flag = &line.follow;
        else if (name == "--timestamps" || name == "-t")
            flag = &line.timestamps;
        else if (name == "--live")
            flag = &line.live;
        else if (name == "--check")
            flag = &line.check;
        else if (name == "--no-backup")
            flag = &line.noBackup;
        else if (name == "--force")
            flag = &line.force;
        else if (name == "--keep-setuid")
            flag = &line.keepSetuid;
        // A switch is matched by its whole name, so "-vy" is not read as -v and -y but ends as an
        // unknown option. "--json=false" is refused here and does not count as --json.
        if (flag != nullptr) {
            if (valueAttached) return fail("option '" + std::string(name) + "' takes no value");
            *flag = true;
            continue;
        }
        if (name == "--wait-timeout") {
            // An attached value may be empty, as in "--wait-timeout="; waitSeconds refuses it
            // later.
            if (valueAttached)
                waitTimeout = arg.substr(name.size() + 1);
            else if (i + 1 < args.size())
                waitTimeout = args[++i];
            else
                return fail("option '" + arg + "' needs a value");
            continue;
        }
        const auto option =
            std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                         [&](const ValueOption& candidate) { return candidate.name == name; });
        if (option == std::end(kValueOptions)) return fail("unknown option '" + std::string(name) + "'");
        if (valueAttached) {
            // The extra 1 skips the "=": for "--tail=50" the name has 6 characters, and substr(7)
            // gives "50". An option given twice keeps its last value.
            line.*(option->field) = arg.substr(name.size() + 1);
        } else if (i + 1 < args.size()) {
            // Moving i on keeps the loop from reading the value as an argument of its own. The
            // next argument is taken whatever it looks like, so "--tail --follow" sets tail to
            // "--follow" and leaves follow off.
            line.*(option->field) = args[++i];
        } else {
            return fail("option '" + arg + "' needs a value");
        }
    }

    // Returns a fresh CommandLine, so no other option read so far reaches the caller. `velun help
    // status` and `velun status --help` both give "status"; plain `velun help` gives an empty
    // command.
    if (help || line.command == "help")
        return CommandLine{.action = Action::ShowHelp,
                           .command = helpTopic.value_or(line.command == "help" ? "" : line.command)};
    if (version) return CommandLine{.action = Action::ShowVersion};
    // Must follow the two returns above, as --help and --version are valid without a command.
    if (line.command.empty()) return fail("no command given");
    // Refused as typed, before any command creates something from them.
    for (const auto& [value, option, check] :
         {std::tuple{&line.baseURL, "--base-url", &internal::hosts::checkBaseDomain},
          std::tuple{&line.ipAddress, "--ip", &internal::hosts::checkIpAddress}}) {
        // Tests whether the option was given, not whether it has text: an empty value still goes
        // to its check.
        if (!*value) continue;
        if (auto valid = check(**value); !valid)
            return fail("option '" + std::string(option) + "': " + valid.error().message());
    }
    if (line.json && line.command != "status" && line.command != "doctor" && line.command != "history")
        return fail("option '--json' belongs to the commands 'status', 'doctor' and 'history'");
    if (line.bundle && line.command != "doctor")
        return fail("option '--bundle' belongs to the command 'doctor'");
    if (line.bundle && line.bundle->empty()) return fail("option '--bundle' needs a file name");
    // Later commands follow the installation record, so the choice belongs to the install alone.
    if (line.swarm && line.command != "install")
        return fail("option '--swarm' belongs to the command 'install'");
    // since and tail count as soon as they are given, even with an empty value.
    const bool logOptions = line.follow || line.since || line.tail || line.timestamps;
    if (logOptions && line.command != "logs")
        return fail(
            "options '--follow', '--since', '--tail' and '--timestamps' belong to the command 'logs'");
    if (line.command == "restart") {
        // Refused by the rule the logs' services follow: none becomes an option of Compose's.
        if (auto valid = internal::docker::validateLogOptions({.services = line.services}); !valid)
            return fail(valid.error().message());
    }
    if (line.command == "logs") {
        // Refused here, as any wrong word is: nothing typed may become an option of docker's.
        if (auto valid = internal::docker::validateLogOptions({.services = line.services,
                                                               .follow = line.follow,
                                                               .since = line.since,
                                                               .tail = line.tail,
                                                               .timestamps = line.timestamps});
            !valid)
            return fail(valid.error().message());
    }
    // When both were given, the message names --output.
    if ((line.output || line.live) && line.command != "backup")
        return fail(std::string("option '") + (line.output ? "--output" : "--live") +
                    "' belongs to the command 'backup'");
    if (line.backupFirst && line.command != "remove")
        return fail("option '--backup' belongs to the command 'remove'");
    if (line.keepSetuid && line.command != "restore")
        return fail("option '--keep-setuid' belongs to the command 'restore'");
    // The first test catches a missing word, the second an empty one, as in `velun restore ""`.
    if (line.command == "restore" && (!line.archive || line.archive->empty()))
        return fail("the command 'restore' needs the backup file to restore");
    if (waitTimeout) {
        // The command is checked before the number, so `velun stop --wait-timeout=abc` is told
        // about the command and not about "abc".
        if (line.command != "install" && line.command != "start" && line.command != "restart" &&
            line.command != "update")
            return fail(
                "option '--wait-timeout' belongs to the commands 'install', 'start', 'restart' and 'update'");
        auto seconds = waitSeconds(*waitTimeout);
        if (!seconds) return std::unexpected(seconds.error());
        // Without the option the field stays unset, which lets a caller tell "not given" from an
        // explicit 0.
        line.waitTimeout = *seconds;
    }
    for (const auto& [set, option] :
         {std::pair{line.check, "--check"}, std::pair{line.noBackup, "--no-backup"},
          std::pair{line.force, "--force"}})
        if (set && line.command != "update")
            return fail("option '" + std::string(option) + "' belongs to the command 'update'");
    // The loop above has already refused these switches for other commands, so this one concerns
    // `update` alone. `velun update --check --force` fails here, because a run that changes
    // nothing has no use for either switch.
    for (const auto& [set, option] :
         {std::pair{line.noBackup, "--no-backup"}, std::pair{line.force, "--force"}})
        if (set && line.check)
            return fail("options '--check' and '" + std::string(option) + "' do not go together");
    return line;
}

}  // namespace cli
