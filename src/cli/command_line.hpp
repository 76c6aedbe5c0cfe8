// The `velun` command line: one command, the settings it overrides and the
// switches, read from the arguments or refused with a usage message.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/common/error.hpp"

namespace cli {

enum class Action { RunCommand, ShowHelp, ShowVersion };

struct CommandLine {
    Action action = Action::RunCommand;
    // One of kCommands. With ShowHelp, the command whose page was asked for
    // (`velun status --help`, `velun help status`), or empty for the whole page;
    // empty with ShowVersion.
    std::string command;
    std::optional<std::string> workDir;
    std::optional<std::string> baseURL;
    std::optional<std::string> ipAddress;
    bool verbose = false;
    bool assumeYes = false;
    // `status`, `doctor` and `history` only: the containers, the report or the runs as JSON on standard
    // output, everything else on standard error.
    bool json = false;
    // `install` only: run on a Swarm cluster; later commands follow the record.
    bool swarm = false;
    // `logs` and `restart`: the services named after the command. `logs` only: the options passed to docker.
    std::vector<std::string> services;
    bool follow = false;
    std::optional<std::string> since;
    std::optional<std::string> tail;
    bool timestamps = false;
    // `backup`: where the archive goes, and whether the platform keeps running.
    std::optional<std::string> output;
    bool live = false;
    // `restore`: the archive to put back, and whether its volumes keep their setuid and setgid bits.
    std::optional<std::string> archive;
    bool keepSetuid = false;
    // `remove`: the archive written before anything is removed.
    std::optional<std::string> backupFirst;
    // `install`, `start`, `restart` and `update`: how many seconds to wait for the platform to be ready; 0
    // does not wait.
    std::optional<int> waitTimeout;
    // `doctor` only: where to write the diagnostics bundle.
    std::optional<std::string> bundle;
    // `update` only: compare the installed files with the repository's and change nothing.
    bool check = false;
    // `update` only: no snapshot of the platform's data before it.
    bool noBackup = false;
    // `update` only: when nothing is new, install the same release again.
    bool force = false;

    bool operator==(const CommandLine&) const = default;
};

inline const std::vector<std::string> kCommands = {"install", "start",    "stop",    "status", "update",
                                                   "remove",  "open",     "logs",    "backup", "restore",
                                                   "doctor",  "rollback", "restart", "history"};

// Options may come before or after the command; a value follows its option as
// the next argument or after "=". --help (and `help [COMMAND]`) and --version
// win over everything else that is well formed. Fails with a one-line message for the user.
internal::common::Result<CommandLine> parseCommandLine(const std::vector<std::string>& args);

}  // namespace cli
