// Reading the `velun` arguments: what each form gives, and what is refused.
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

namespace {

using cli::Action;
using cli::CommandLine;
using cli::parseCommandLine;

// Feeds argument lists to parseCommandLine and compares what comes back with two tables, one of
// lists that must parse and one of lists that must be refused. An accepted row holds the whole
// CommandLine expected, a refused row the exact error text. A row that parses when it should not,
// or the reverse, ends its test at once, while a wrong result is recorded and the loop goes on.
// The rows share no state, so their order does not matter.
struct Accepted {
    // The arguments without the program's name. At least one is needed here, because the failure
    // messages of the loop read args.front().
    std::vector<std::string> args;
    // Fields a row does not name keep CommandLine's own defaults, so {.command = "install"}
    // expects just what a line without options gives.
    CommandLine expected;
};

// Options may stand before or after the command, with their value attached by '=' or as the next
// argument. Help wins over version when both are given. Help also keeps the command it was asked
// about ("status -h" gives "status"), while "install --version" leaves the command at its default.
TEST(CommandLine, AcceptedForms) {
    // Designated initialisers must follow the order in which CommandLine declares its fields,
    // whatever the order of the arguments: "--yes remove" still names .command before .assumeYes.
    const Accepted cases[] = {
        {{"install"}, {.command = "install"}},
        {{"open"}, {.command = "open"}},
        {{"--yes", "remove"}, {.command = "remove", .assumeYes = true}},
        {{"stop", "-v", "-y"}, {.command = "stop", .verbose = true, .assumeYes = true}},
        {{"install", "--work-dir", "/srv/velun", "--base-url", "example.org", "--ip", "192.0.2.1"},
         {.command = "install", .workDir = "/srv/velun", .baseURL = "example.org", .ipAddress = "192.0.2.1"}},
        {{"--work-dir=/a b", "--ip=fd00::1", "status"},
         {.command = "status", .workDir = "/a b", .ipAddress = "fd00::1"}},
        // A value that looks like an option is still the option's value.
        {{"--work-dir", "--yes", "start"}, {.command = "start", .workDir = "--yes"}},
        {{"--", "update"}, {.command = "update"}},
        {{"--json", "status"}, {.command = "status", .json = true}},
        {{"--swarm", "install", "--ip", "192.0.2.7"},
         {.command = "install", .ipAddress = "192.0.2.7", .swarm = true}},
        {{"logs"}, {.command = "logs"}},
        {{"-f", "logs", "web", "db-1", "--since", "10m", "--tail=all", "-t"},
         {.command = "logs",
          .services = {"web", "db-1"},
          .follow = true,
          .since = "10m",
          .tail = "all",
          .timestamps = true}},
        {{"logs", "--follow", "--timestamps", "--since=2024-05-01T10:00:00Z", "--tail", "20", "web"},
         {.command = "logs",
          .services = {"web"},
          .follow = true,
          .since = "2024-05-01T10:00:00Z",
          .tail = "20",
          .timestamps = true}},
        {{"backup", "--output", "/b/v.tar.zst", "--live"},
         {.command = "backup", .output = "/b/v.tar.zst", .live = true}},
        {{"restore", "v.tar.zst", "--work-dir", "/srv"},
         {.command = "restore", .workDir = "/srv", .archive = "v.tar.zst"}},
        {{"--keep-setuid", "restore", "v.tar.zst"},
         {.command = "restore", .archive = "v.tar.zst", .keepSetuid = true}},
        {{"--yes", "remove", "--backup=last.tar.zst"},
         {.command = "remove", .assumeYes = true, .backupFirst = "last.tar.zst"}},
        {{"start", "--wait-timeout", "0"}, {.command = "start", .waitTimeout = 0}},
        {{"--wait-timeout=86400", "update"}, {.command = "update", .waitTimeout = 86400}},
        {{"update", "--force", "--yes"}, {.command = "update", .assumeYes = true, .force = true}},
        {{"restart"}, {.command = "restart"}},
        {{"restart", "app", "db-1", "--wait-timeout=5"},
         {.command = "restart", .services = {"app", "db-1"}, .waitTimeout = 5}},
        {{"--help"}, {.action = Action::ShowHelp}},
        {{"status", "-h"}, {.action = Action::ShowHelp, .command = "status"}},
        {{"help"}, {.action = Action::ShowHelp}},
        {{"help", "logs"}, {.action = Action::ShowHelp, .command = "logs"}},
        {{"-V"}, {.action = Action::ShowVersion}},
        {{"--version", "--help"}, {.action = Action::ShowHelp}},
        {{"--version"}, {.action = Action::ShowVersion}},
        {{"install", "--version"}, {.action = Action::ShowVersion}},
    };
    for (const Accepted& accepted : cases) {
        auto line = parseCommandLine(accepted.args);
        // The result is dereferenced below, which is allowed only after a successful parse, so a
        // refusal has to end the test here.
        ASSERT_TRUE(line) << accepted.args.front() << ": " << line.error().message();
        // Only the first argument labels a failure. Several rows begin with the same word, such as
        // "logs", so the printed expected value is needed to tell them apart.
        EXPECT_EQ(*line, accepted.expected) << accepted.args.front();
    }
}

// A list that must not parse. Unlike an accepted row it may be empty, as its failures are labelled
// with the message and not with the first argument.
struct Refused {
    std::vector<std::string> args;
    // Compared as a whole, so a reworded message or a changed limit must be changed here too. A
    // control character in a quoted argument is expected in escaped form: the line break in the
    // --since row comes back as a backslash and an n.
    std::string message;
};

// An option that needs a value takes the next argument whatever it looks like: in "logs --tail
// --follow" the value is "--follow", which then fails as a line count. The message "needs a value"
// is left for a line that ends at the option, as "start --ip" does, while "--ip=" gives an empty
// value that is judged like any other.
TEST(CommandLine, RefusedForms) {
    // The limits of --wait-timeout are tested from both sides: 0 and 86400 are in the accepted
    // table, -1 and 86401 here. After "--" a word is no longer an option, so "-f" is refused as a
    // service name instead of being read as --follow.
    const Refused cases[] = {
        {{}, "no command given"},
        {{"--yes"}, "no command given"},
        {{"deploy"}, "unknown command 'deploy'"},
        {{"Install"}, "unknown command 'Install'"},
        {{"start", "stop"}, "unexpected argument 'stop' after the command 'start'"},
        {{"--force", "remove"}, "option '--force' belongs to the command 'update'"},
        {{"update", "--check", "--force"}, "options '--check' and '--force' do not go together"},
        {{"--work-dirx=/a", "start"}, "unknown option '--work-dirx'"},
        {{"start", "--ip"}, "option '--ip' needs a value"},
        {{"start", "--json"}, "option '--json' belongs to the commands 'status', 'doctor' and 'history'"},
        {{"restore"}, "the command 'restore' needs the backup file to restore"},
        {{"restore", "a.tar.zst", "b.tar.zst"},
         "unexpected argument 'b.tar.zst' after the command 'restore'"},
        {{"start", "--live"}, "option '--live' belongs to the command 'backup'"},
        {{"backup", "--keep-setuid"}, "option '--keep-setuid' belongs to the command 'restore'"},
        {{"remove", "--output", "x"}, "option '--output' belongs to the command 'backup'"},
        {{"backup", "--backup", "x"}, "option '--backup' belongs to the command 'remove'"},
        {{"-", "start"}, "unknown command '-'"},
        {{"--yes=true", "remove"}, "option '--yes' takes no value"},
        {{"start", "-v=1"}, "option '-v' takes no value"},
        {{"start", "--swarm"}, "option '--swarm' belongs to the command 'install'"},
        {{"--swarm=yes", "install"}, "option '--swarm' takes no value"},
        {{"start", "-f"},
         "options '--follow', '--since', '--tail' and '--timestamps' belong to the command 'logs'"},
        {{"status", "--tail", "5"},
         "options '--follow', '--since', '--tail' and '--timestamps' belong to the command 'logs'"},
        {{"logs", "--tail", "--follow"}, "'--follow' is not a line count for --tail (a number or 'all')"},
        {{"logs", "--", "-f"},
         "'-f' is not a service name (letters, digits, '.', '_' and '-', beginning with a letter or digit)"},
        {{"restart", "--", "-f"},
         "'-f' is not a service name (letters, digits, '.', '_' and '-', beginning with a letter or digit)"},
        {{"restart", "app", "--tail", "5"},
         "options '--follow', '--since', '--tail' and '--timestamps' belong to the command 'logs'"},
        {{"logs", "web;reboot"},
         "'web;reboot' is not a service name (letters, digits, '.', '_' and '-', beginning with a letter or "
         "digit)"},
        {{"logs", "--since=$(x)"},
         "'$(x)' is not a time for --since (a duration like 10m or 1h30m, a Unix time, or a date like "
         "2024-05-01T10:00:00Z)"},
        {{"logs", "--since", "1h\n--follow"},
         "'1h\\n--follow' is not a time for --since (a duration like 10m or 1h30m, a Unix time, or a date "
         "like 2024-05-01T10:00:00Z)"},
        {{"status", "--wait-timeout", "5"},
         "option '--wait-timeout' belongs to the commands 'install', 'start', 'restart' and 'update'"},
        {{"start", "--wait-timeout"}, "option '--wait-timeout' needs a value"},
        {{"start", "--wait-timeout", "-1"},
         "option '--wait-timeout' needs a number of seconds from 0 to 86400, not '-1'"},
        {{"start", "--wait-timeout=86401"},
         "option '--wait-timeout' needs a number of seconds from 0 to 86400, not '86401'"},
        {{"start", "--wait-timeout=5s"},
         "option '--wait-timeout' needs a number of seconds from 0 to 86400, not '5s'"},
        {{"start", "--wait-timeout="},
         "option '--wait-timeout' needs a number of seconds from 0 to 86400, not ''"},
        // A whole address typed for the base domain, or a second name smuggled in with the address.
        {{"install", "--base-url", "https://tour.test/"},
         "option '--base-url': invalid base domain \"https://tour.test/\": it holds a scheme such as "
         "https://; "
         "enter a domain name such as example.org, without https:// or a path"},
        {{"install", "--ip", "127.0.0.1 evil.test"},
         "option '--ip': invalid IP address \"127.0.0.1 evil.test\": it is not an IPv4 or IPv6 address; "
         "enter "
         "an IPv4 or IPv6 address such as 127.0.0.1"},
        {{"--ip=", "install"},
         "option '--ip': invalid IP address \"\": it is empty; enter an IPv4 or IPv6 address such as "
         "127.0.0.1"},
    };
    for (const Refused& refused : cases) {
        auto line = parseCommandLine(refused.args);
        // Reading error() from a result that holds a value is undefined, so a list that parses
        // must end the test before the comparison.
        ASSERT_FALSE(line) << refused.message;
        EXPECT_EQ(line.error().message(), refused.message);
    }
}

}  // namespace
