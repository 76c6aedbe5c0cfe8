// Reading the `velun` arguments: what each form gives, and what is refused.
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

namespace {

using cli::Action;
using cli::CommandLine;
using cli::parseCommandLine;

struct Accepted {
    std::vector<std::string> args;
    CommandLine expected;
};

TEST(CommandLine, AcceptedForms) {
    const Accepted cases[] = {
        {{"install"}, {.command = "install"}},
        {{"open"}, {.command = "open"}},
        {{"--yes", "remove"}, {.command = "remove", .assumeYes = true}},
        {{"stop", "-v", "-y"}, {.command = "stop", .verbose = true, .assumeYes = true}},
        {{"install", "--work-dir", "/srv/velun", "--base-url", "example.org", "--ip", "192.0.2.1"},
         {.command = "install", .workDir = "/srv/velun", .baseURL = "example.org", .ipAddress = "192.0.2.1"}},
        {{"--work-dir=/a b", "--ip=", "status"}, {.command = "status", .workDir = "/a b", .ipAddress = ""}},
        // A value that looks like an option is still the option's value.
        {{"--work-dir", "--yes", "start"}, {.command = "start", .workDir = "--yes"}},
        {{"--", "update"}, {.command = "update"}},
        {{"--json", "status"}, {.command = "status", .json = true}},
        {{"--swarm", "install", "--ip", "192.0.2.7"},
         {.command = "install", .ipAddress = "192.0.2.7", .swarm = true}},
        {{"start", "--wait-timeout", "0"}, {.command = "start", .waitTimeout = 0}},
        {{"--wait-timeout=86400", "update"}, {.command = "update", .waitTimeout = 86400}},
        {{"--help"}, {.action = Action::ShowHelp}},
        {{"status", "-h"}, {.action = Action::ShowHelp}},
        {{"--version", "--help"}, {.action = Action::ShowHelp}},
        {{"--version"}, {.action = Action::ShowVersion}},
        {{"install", "--version"}, {.action = Action::ShowVersion}},
    };
    for (const Accepted& accepted : cases) {
        auto line = parseCommandLine(accepted.args);
        ASSERT_TRUE(line) << accepted.args.front() << ": " << line.error().message();
        EXPECT_EQ(*line, accepted.expected) << accepted.args.front();
    }
}

struct Refused {
    std::vector<std::string> args;
    std::string message;
};

TEST(CommandLine, RefusedForms) {
    const Refused cases[] = {
        {{}, "no command given"},
        {{"--yes"}, "no command given"},
        {{"deploy"}, "unknown command 'deploy'"},
        {{"Install"}, "unknown command 'Install'"},
        {{"start", "stop"}, "unexpected argument 'stop' after the command 'start'"},
        {{"--force", "remove"}, "unknown option '--force'"},
        {{"--work-dirx=/a", "start"}, "unknown option '--work-dirx'"},
        {{"start", "--ip"}, "option '--ip' needs a value"},
        {{"start", "--json"}, "option '--json' belongs to the command 'status'"},
        {{"-", "start"}, "unknown command '-'"},
        {{"--yes=true", "remove"}, "option '--yes' takes no value"},
        {{"start", "-v=1"}, "option '-v' takes no value"},
        {{"start", "--swarm"}, "option '--swarm' belongs to the command 'install'"},
        {{"--swarm=yes", "install"}, "option '--swarm' takes no value"},
        {{"status", "--wait-timeout", "5"},
         "option '--wait-timeout' belongs to the commands 'install', 'start' and 'update'"},
        {{"start", "--wait-timeout"}, "option '--wait-timeout' needs a value"},
        {{"start", "--wait-timeout", "-1"},
         "option '--wait-timeout' needs a number of seconds from 0 to 86400, not '-1'"},
        {{"start", "--wait-timeout=86401"},
         "option '--wait-timeout' needs a number of seconds from 0 to 86400, not '86401'"},
        {{"start", "--wait-timeout=5s"},
         "option '--wait-timeout' needs a number of seconds from 0 to 86400, not '5s'"},
        {{"start", "--wait-timeout="},
         "option '--wait-timeout' needs a number of seconds from 0 to 86400, not ''"},
    };
    for (const Refused& refused : cases) {
        auto line = parseCommandLine(refused.args);
        ASSERT_FALSE(line) << refused.message;
        EXPECT_EQ(line.error().message(), refused.message);
    }
}

}  // namespace
