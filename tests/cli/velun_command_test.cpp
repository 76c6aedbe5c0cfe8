// The `velun` command run in-process against fake docker: exit statuses, where
// the messages go, the settings it starts from and the extra step of `status`.
#include "cli/velun_command.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "build_settings.hpp"
#include "cli/command_line.hpp"
#include "cli/container_state.hpp"
#include "internal/common/environment.hpp"
#include "internal/config/config.hpp"
#include "internal/docker/environment.hpp"
#include "internal/downloader/downloader.hpp"
#include "internal/downloader/release_manifest.hpp"
#include "support/fake_programs.hpp"
#include "support/github_server.hpp"
#include "support/temp_dir.hpp"
#include "workflows/update_check_workflow.hpp"

namespace {

using test_support::FakePrograms;
using test_support::TempDir;

struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

CommandRun velun(std::vector<std::string> args, std::string typed = {}, bool inputIsTerminal = false) {
    std::istringstream in(std::move(typed));
    std::ostringstream out, err;
    const int status = cli::runVelun(args, {in, out, err, inputIsTerminal, false});
    return {status, out.str(), err.str()};
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(VelunCommand, HelpAndVersion) {
    const CommandRun help = velun({"--help"});
    EXPECT_EQ(help.status, cli::kSucceeded);
    for (const char* part : {"SYNOPSIS", "velun [OPTIONS] COMMAND", "--work-dir DIR", "--base-url DOMAIN",
                             "--ip ADDRESS", "--verbose", "--yes", "EXIT STATUS", "install", "start", "stop",
                             "status", "update", "remove", "open"})
        EXPECT_TRUE(contains(help.out, part)) << part;
    EXPECT_EQ(help.err, "");

    for (const char* option : {"--version", "-V"}) {
        const CommandRun version = velun({option});
        EXPECT_EQ(version.status, cli::kSucceeded);
        EXPECT_EQ(version.out, "velun (VELUN Manager) " + std::string(build_settings::kVersion) + "\n");
    }
}

// One command's page: its synopsis, its own entries and the options that apply to it, nothing of the others.
TEST(VelunCommand, EachCommandHasItsOwnHelpPage) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown;
        std::vector<std::string> notShown;
    } cases[] = {
        {{"status", "--help"},
         {"SYNOPSIS\n    velun [OPTIONS] status\n", "    status    Print the installation summary",
          "    --json\n", "    --work-dir DIR\n", "    -y, --yes\n"},
         {"    install   ", "    --wait-timeout SECONDS\n", "    --bundle FILE\n", "EXIT STATUS"}},
        {{"help", "install"},
         {"    velun [OPTIONS] install\n", "    --wait-timeout SECONDS\n", "    --swarm\n",
          "    --base-url DOMAIN\n"},
         {"    --json\n", "    --check\n", "    status    "}},
        {{"help", "update"},
         {"    velun [OPTIONS] update\n    velun [OPTIONS] update --check\n", "    --check\n",
          "    --no-backup\n"},
         {"    --live\n"}},
        {{"logs", "web", "-h"},
         {"    velun [OPTIONS] logs [SERVICE...] [-f] [--since TIME] [--tail N] [--timestamps]\n"},
         {"    --json\n"}},
        {{"--work-dir=/srv", "restore", "--help"}, {"    velun [OPTIONS] restore FILE\n"}, {}},
    };
    for (const Case& c : cases) {
        const CommandRun help = velun(c.args);
        EXPECT_EQ(help.status, cli::kSucceeded) << c.args.front() << ": " << help.err;
        for (const std::string& part : c.shown)
            EXPECT_TRUE(contains(help.out, part)) << part << "\n" << help.out;
        for (const std::string& part : c.notShown)
            EXPECT_FALSE(contains(help.out, part)) << part << "\n" << help.out;
    }
    // Every command has one, and `help` alone is the whole page.
    for (const std::string& command : cli::kCommands)
        EXPECT_TRUE(velun({"help", command}).out.starts_with("SYNOPSIS\n    velun [OPTIONS] " + command))
            << command;
    EXPECT_EQ(velun({"help"}).out, velun({"--help"}).out);
    const CommandRun unknown = velun({"help", "deploy"});
    EXPECT_EQ(unknown.status, cli::kUsageError);
    EXPECT_TRUE(contains(unknown.err, "unknown command 'deploy'")) << unknown.err;
}

TEST(VelunCommand, UsageErrorsGoToStandardErrorWithAHint) {
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"deploy"}, {"start", "--bogus"}}) {
        const CommandRun run = velun(args);
        EXPECT_EQ(run.status, cli::kUsageError);
        EXPECT_TRUE(run.err.starts_with("velun: ")) << run.err;
        EXPECT_TRUE(contains(run.err, "Try 'velun --help'")) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// A working directory with an installation record, as an install leaves it.
class InstalledVelun : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(installDir());
        ASSERT_TRUE(internal::config::SaveConfig(workDir.str(), {.InstallDir = installDir(),
                                                                 .BaseURL = "recorded.example",
                                                                 .IPAddress = "192.0.2.7",
                                                                 .Version = "latest",
                                                                 .DockerContext = "native"}));
    }
    std::string installDir() const { return (workDir / "ZiruRuvez").string(); }
    std::vector<std::string> with(std::vector<std::string> args) const {
        args.insert(args.end(), {"--work-dir", workDir.str()});
        return args;
    }

    TempDir workDir;
    FakePrograms fakes;
};

TEST_F(InstalledVelun, StartEndsWithTheWorkflowsOutcome) {
    const CommandRun started = velun(with({"start"}));
    EXPECT_EQ(started.status, cli::kSucceeded) << started.err;
    EXPECT_TRUE(contains(started.out, "=== Success ===\nVELUN containers have been started successfully!"));
    EXPECT_TRUE(contains(started.out, "Installation Directory: " + installDir()));
    // The published ports asked of Compose, Compose's start, then the readiness
    // wait's listing and the closing summary's count.
    ASSERT_EQ(fakes.callsTo("docker").size(), 4u);
    EXPECT_EQ(fakes.callsTo("docker")[0].args.back(), "json");
    EXPECT_EQ(fakes.callsTo("docker")[1].args.back(), "--remove-orphans");
    EXPECT_EQ(fakes.callsTo("docker")[2].args.at(0), "ps");
    EXPECT_EQ(fakes.callsTo("docker")[3].args.at(0), "ps");

    fakes.addRule("docker", "compose *", 1);
    const CommandRun failed = velun(with({"start"}));
    EXPECT_EQ(failed.status, cli::kFailed);
    EXPECT_TRUE(contains(failed.err, "=== Start Failed ===\nCould not start containers: ")) << failed.err;
    EXPECT_TRUE(contains(failed.out, "❌ Failed to start containers: "));
}

// Each start is a run of the history; `velun history` shows them, a failure's
// text below its line, escaped, and --json the same as an array.
TEST_F(InstalledVelun, HistoryShowsEachRunAndItsFailure) {
    EXPECT_EQ(velun(with({"history"})).out, "No runs recorded yet.\n");
    ASSERT_EQ(velun(with({"start", "--wait-timeout", "0"})).status, cli::kSucceeded);
    fakes.addRuleWritingErrors("docker", "compose *", 1, "bad \x1b[31mred\x1b[0m API_TOKEN=abcdef123456");
    ASSERT_EQ(velun(with({"start"})).status, cli::kFailed);

    const CommandRun shown = velun(with({"history"}));
    EXPECT_EQ(shown.status, cli::kSucceeded) << shown.err;
    std::istringstream lines(shown.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_EQ(all.size(), 4u) << shown.out;
    EXPECT_TRUE(contains(all[0], "  start           succeeded  ")) << all[0];
    EXPECT_TRUE(contains(all[1], "  start           failed     ")) << all[1];
    EXPECT_EQ(all[2], "    Failed to start containers: docker: exit status 1");
    EXPECT_EQ(all[3], "    bad \\x1b[31mred\\x1b[0m API_TOKEN=********");

    const auto json = nlohmann::json::parse(velun(with({"history", "--json"})).out);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[1]["outcome"], "failed");
    EXPECT_TRUE(json[1]["seconds"].is_number_integer());
    EXPECT_FALSE(json[0].contains("error"));

    // A history others may write is refused, and the command says what to do.
    std::filesystem::permissions(workDir / ".velun-history.jsonl", std::filesystem::perms::all);
    const CommandRun refused = velun(with({"history"}));
    EXPECT_EQ(refused.status, cli::kFailed);
    EXPECT_TRUE(contains(refused.err, "unsafe history")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "mend its owner or mode")) << refused.err;
}

// Started, but not ready in time: a status of its own, and the warning block
// on standard error as its one outcome: no success block beside it.
TEST_F(InstalledVelun, StartNotReadyInTimeExitsWithItsOwnStatus) {
    fakes.addRule(
        "docker", "ps --all --filter *", 0,
        R"J({"Names":"velun-db-1","Image":"busybox","State":"running","Status":"Up 1 second (unhealthy)",)J"
        R"J("Labels":"com.docker.compose.service=db","Ports":"","RunningFor":"1 second ago"})J");
    fakes.addRule("docker", "compose * logs --no-color --tail 20 db", 0, "db: cannot reach the disk");
    const CommandRun started = velun(with({"start", "--wait-timeout", "1"}));
    EXPECT_EQ(started.status, cli::kNotReady) << started.err;
    EXPECT_FALSE(contains(started.out, "=== Success ===")) << started.out;
    EXPECT_FALSE(contains(started.out, "started successfully")) << started.out;
    EXPECT_TRUE(contains(started.out, "Platform not ready after 1 s: db (unhealthy)")) << started.out;
    EXPECT_TRUE(contains(started.err,
                         "=== Platform Not Ready ===\nVELUN's containers were started, but these were not "
                         "ready after 1 s:\n"))
        << started.err;
    EXPECT_TRUE(contains(started.err, "\ndb: unhealthy\n  Last log lines:\n    db: cannot reach the disk\n"))
        << started.err;
}

TEST_F(InstalledVelun, QuestionsWithoutATerminalAreRefusedUnlessYesIsGiven) {
    const CommandRun refused = velun(with({"remove"}), "yes\n");
    EXPECT_EQ(refused.status, cli::kDeclined);
    EXPECT_TRUE(contains(refused.out, "Removal cancelled by user"));
    EXPECT_TRUE(contains(refused.err, "--yes"));
    EXPECT_TRUE(fakes.calls().empty());
    EXPECT_TRUE(std::filesystem::exists(installDir()));

    const CommandRun declined = velun(with({"update"}), "n\n", true);
    EXPECT_EQ(declined.status, cli::kDeclined);
    EXPECT_TRUE(contains(declined.out, "Update cancelled by user"));
    EXPECT_TRUE(fakes.calls().empty());
}

// One container as Compose 2.21 and later lists it, one JSON object a line.
const std::string kComposeLine =
    R"J({"Name":"velun-platform-1","Service":"platform","Image":"busybox:1.36","State":"running","Health":"",)J"
    R"J("Ports":"0.0.0.0:8080->80/tcp","RunningFor":"2 minutes ago","Status":"Up 2 minutes"})J";

TEST_F(InstalledVelun, StatusPrintsTheSummaryThenTheContainersAsATableOrAsJson) {
    fakes.addRule("docker", "compose * ps --all --format json", 0, kComposeLine);
    const CommandRun status = velun(with({"status"}));
    EXPECT_EQ(status.status, cli::kSucceeded) << status.err;
    EXPECT_TRUE(contains(status.out, "VELUN Installation Status\n========================\n"));
    EXPECT_TRUE(contains(status.out, "IP Address: 192.0.2.7"));
    // The summary first, then the table, its columns lined up.
    EXPECT_TRUE(contains(
        status.out,
        "\nContainers:\n"
        "SERVICE   NAME              IMAGE         STATE    HEALTH  PORTS                 STATUS\n"
        "platform  velun-platform-1  busybox:1.36  running  none    0.0.0.0:8080->80/tcp  Up 2 minutes\n"))
        << status.out;
    EXPECT_LT(status.out.find("VELUN Installation Status"), status.out.find("Containers:"));
    // The summary's count comes from the engine's own quick list, the table from Compose's.
    const auto calls = fakes.callsTo("docker");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args.at(0), "ps");
    EXPECT_EQ(calls[1].args,
              (std::vector<std::string>{"compose", "--env-file", installDir() + "/.env", "--env-file",
                                        installDir() + "/velun.env", "--file", installDir() + "/compose.yaml",
                                        "ps", "--all", "--format", "json"}));

    // For scripts: the JSON alone on standard output, the rest on standard error.
    const CommandRun json = velun(with({"status", "--json"}));
    EXPECT_EQ(json.status, cli::kSucceeded) << json.err;
    EXPECT_EQ(
        json.out,
        R"J({"containers":[{"service":"platform","name":"velun-platform-1","id":"","image":"busybox:1.36",)J"
        R"J("state":"running","exit_code":null,"health":"none","ports":"0.0.0.0:8080->80/tcp",)J"
        R"J("running_for":"2 minutes ago",)J"
        R"J("status":"Up 2 minutes"}],"services":[{"service":"platform","ready":true,"state":"running"}],)J"
        R"J("ready":true})J"
        "\n");
    EXPECT_TRUE(contains(json.err, "VELUN Installation Status")) << json.err;
}

// Scripts read readiness from the JSON: a service waits while any of its
// containers does, and the platform only when every service is ready.
// A stopped container shows how it ended, and each row says its health once,
// in the same word in the table and the JSON.
TEST_F(InstalledVelun, StatusSaysAnExitedContainersExitStatusAndItsHealthOnce) {
    test_support::writeFile(
        workDir / "listing",
        R"J({"ID":"3f1c","Name":"velun-app-1","Service":"app","Image":"app:1","State":"running",)J"
        R"J("Health":"healthy","ExitCode":0,"Ports":"","Status":"Up 2 minutes (healthy)"})J"
        "\n"
        R"J({"ID":"8a2b","Name":"velun-db-1","Service":"db","Image":"db:1","State":"exited",)J"
        R"J("Health":"","ExitCode":137,"Ports":"","Status":"Exited (137) 5 seconds ago"})J"
        "\n");
    fakes.addRule("docker", "compose * ps --all --format json", 0, "<" + (workDir / "listing").string());
    const CommandRun status = velun(with({"status"}));
    EXPECT_EQ(status.status, cli::kSucceeded) << status.err;
    EXPECT_TRUE(
        contains(status.out,
                 "SERVICE  NAME         IMAGE  STATE         HEALTH   PORTS  STATUS\n"
                 "app      velun-app-1  app:1  running       healthy  -      Up 2 minutes\n"
                 "db       velun-db-1   db:1   exited (137)  none     -      Exited (137) 5 seconds ago\n"))
        << status.out;

    const CommandRun json = velun(with({"status", "--json"}));
    EXPECT_TRUE(contains(json.out,
                         R"J("id":"8a2b","image":"db:1","state":"exited","exit_code":137,"health":"none")J"))
        << json.out;
    EXPECT_TRUE(contains(json.out, R"J("state":"running","exit_code":null,"health":"healthy")J")) << json.out;
}

// `velun restart`: the services named (each one the installation's), or all.
TEST_F(InstalledVelun, RestartRestartsTheNamedServicesOnceEachIsKnown) {
    test_support::writeFile(workDir / "services", "app\ndb\n");
    fakes.addRule("docker", "compose * config --services", 0, "<" + (workDir / "services").string());
    const CommandRun restarted = velun(with({"restart", "app", "--wait-timeout", "0"}));
    EXPECT_EQ(restarted.status, cli::kSucceeded) << restarted.err;
    EXPECT_TRUE(contains(restarted.out, "=== Success ===\nThe service app has been restarted."))
        << restarted.out;
    std::vector<std::string> composeCalls;
    for (const auto& call : fakes.callsTo("docker"))
        if (call.args.at(0) == "compose") composeCalls.push_back(call.args.at(7) + " " + call.args.back());
    EXPECT_EQ(composeCalls, (std::vector<std::string>{"config --services", "restart app"}));

    fakes.clearCalls();
    const CommandRun unknown = velun(with({"restart", "nosuch"}));
    EXPECT_EQ(unknown.status, cli::kFailed);
    EXPECT_TRUE(contains(unknown.err,
                         "=== Restart Failed ===\nCould not restart nosuch: the installation has no "
                         "service nosuch (its services: app, db)"))
        << unknown.err;
    for (const auto& call : fakes.callsTo("docker")) EXPECT_NE(call.args.at(7), "restart");

    // Not a name at all: refused with the command line, before anything runs.
    fakes.clearCalls();
    const CommandRun wrong = velun(with({"restart", "app;rm"}));
    EXPECT_EQ(wrong.status, cli::kUsageError);
    EXPECT_TRUE(contains(wrong.err, "'app;rm' is not a service name")) << wrong.err;
    EXPECT_TRUE(fakes.calls().empty());
}

TEST(StatusJson, SaysWhichServicesAreReadyAndWhetherAllAre) {
    using internal::docker::ContainerInfo;
    const ContainerInfo web{.service = "web", .name = "web-1", .state = "running", .status = "Up"};
    const ContainerInfo dbStarting{
        .service = "db", .name = "db-1", .state = "running", .health = "starting", .status = "Up"};
    const ContainerInfo migrated{
        .service = "migrate", .name = "migrate-1", .state = "exited", .status = "Exited (0) 1 second ago"};
    const auto servicesOf = [](const std::string& json) { return json.substr(json.find(R"("services":)")); };
    EXPECT_EQ(servicesOf(cli::containersJson({web, dbStarting, migrated})),
              R"J("services":[{"service":"db","ready":false,"state":"starting"},)J"
              R"J({"service":"migrate","ready":true,"state":"done"},)J"
              R"J({"service":"web","ready":true,"state":"running"}],"ready":false})J"
              "\n");
    EXPECT_EQ(servicesOf(cli::containersJson({web, migrated})),
              R"J("services":[{"service":"migrate","ready":true,"state":"done"},)J"
              R"J({"service":"web","ready":true,"state":"running"}],"ready":true})J"
              "\n");
    // A stopped platform is not up, though a wait would have nothing to wait for.
    EXPECT_EQ(cli::containersJson({}), R"J({"containers":[],"services":[],"ready":false})J"
                                       "\n");
}

// True when `text` holds nothing a terminal would obey but line feeds: no other
// control, no C1 control, no bidirectional override or isolate.
bool onlyPrintable(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f) return false;
        if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0)
            return false;
        if (byte == 0xe2 && i + 2 < text.size() &&
            (text.compare(i, 2, "\xe2\x80") == 0 || text.compare(i, 2, "\xe2\x81") == 0)) {
            const auto last = static_cast<unsigned char>(text[i + 2]);
            if ((text[i + 1] == '\x80' && last >= 0xa8 && last <= 0xae) ||
                (text[i + 1] == '\x81' && last >= 0xa6 && last <= 0xa9))
                return false;
        }
    }
    return true;
}

// Docker's listing is outside text: whatever a field holds, `velun status`
// shows it escaped in its column, and a carriage return cannot draw a row.
TEST_F(InstalledVelun, StatusShowsDockersTextsEscapedAndDrawsNoRowOfTheirs) {
    struct Case {
        const char* field;  // the JSON key in compose ps's line
        const char* json;   // its value as written in JSON (escapes decoded by the reader)
        const char* shown;  // what the table shows
    } cases[] = {
        {"Name", R"(web\r\u001b[2Kplatform  velun-platform-1  busybox:1.36  running  healthy)",
         R"(web\r\x1b[2Kplatform  velun-platform-1  busybox:1.36  running  healthy)"},
        {"Service", R"(db\nplatform  all healthy)", R"(db\nplatform  all healthy)"},
        {"Image", R"(busybox\u0007\b\b\u0000\u007f)", R"(busybox\x07\x08\x08\x00\x7f)"},
        {"State", R"(running\u001b]0;owned\u0007)", R"(running\x1b]0;owned\x07)"},
        {"Status", R"(Up\u009b31m \u202e2 minutes\u2066)", R"(Up\u009b31m \u202e2 minutes\u2066)"},
        // Not one of the health words: there is no health to say.
        {"Health", R"(healthy\u0085\u2029x\t)", "running  none"},
    };
    for (const auto& c : cases) {
        const std::string key = std::string("\"") + c.field + "\":\"";
        std::string line = kComposeLine;
        const std::size_t value = line.find(key) + key.size();
        line.replace(value, line.find('"', value) - value, c.json);
        FakePrograms local;
        local.addRule("docker", "compose * ps --all --format json", 0, line);

        const CommandRun status = velun(with({"status"}));
        EXPECT_EQ(status.status, cli::kSucceeded) << status.err;
        EXPECT_TRUE(contains(status.out, c.shown)) << status.out;
        EXPECT_TRUE(onlyPrintable(status.out + status.err)) << status.out;
        const std::string table = status.out.substr(status.out.find("\nContainers:\n") + 13);
        EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;

        // The JSON keeps the text for scripts, all of it written as ASCII escapes.
        const CommandRun json = velun(with({"status", "--json"}));
        EXPECT_EQ(json.status, cli::kSucceeded) << json.err;
        EXPECT_TRUE(std::ranges::all_of(json.out, [](char ch) {
            return ch == '\n' || (ch >= 0x20 && ch < 0x7f);
        })) << json.out;
    }
}

// However the password in DOCKER_HOST is spelled, `velun status` names the engine without it.
TEST_F(InstalledVelun, StatusNamesTheEngineWithoutThePasswordHoweverItIsSpelled) {
    struct Case {
        const char* host;
        const char* shown;
    } cases[] = {
        {"ssh://user:sec/ret@manager.example.org", "ssh://user@manager.example.org"},
        {"ssh://user:sec#ret@manager.example.org:22", "ssh://user@manager.example.org:22"},
        {"ssh://user:sec?ret@manager.example.org", "ssh://user@manager.example.org"},
        {"ssh://user:s@c@manager.example.org", "ssh://user@manager.example.org"},
        {"tcp://user%3Asecret@manager.example.org:2376", "tcp://***@manager.example.org:2376"},
    };
    fakes.addRule("docker", "compose * ps --all --format json", 0, kComposeLine);
    for (const auto& c : cases) {
        ::setenv("DOCKER_HOST", c.host, 1);
        const CommandRun status = velun(with({"status"}));
        ::unsetenv("DOCKER_HOST");
        EXPECT_TRUE(contains(status.out, std::string("\nDocker engine: ") + c.shown + "\n")) << status.out;
        for (const char* secret : {"sec/ret", "sec#ret", "sec?ret", "s@c", "secret"})
            EXPECT_FALSE(contains(status.out + status.err, secret)) << c.host;
    }
}

TEST_F(InstalledVelun, StatusOfAStackShowsEachTasksNodeAndItsServicesReplicasAndTheEngine) {
    ASSERT_TRUE(internal::config::SaveConfig(workDir.str(), {.InstallDir = installDir(),
                                                             .BaseURL = "recorded.example",
                                                             .IPAddress = "192.0.2.7",
                                                             .Version = "latest",
                                                             .DockerContext = "swarm"}));
    ::setenv("DOCKER_HOST", "ssh://admin:secret@manager.example.org", 1);
    fakes.addRule("docker", "compose * config --format json", 0,
                  R"J({"name":"velun","services":{"platform":{"image":"busybox:1.36"}}})J");
    fakes.addRule(
        "docker", "stack services *", 0,
        R"J({"Image":"busybox:1.36","Mode":"replicated","Name":"velun_platform","Ports":"*:8080->80/tcp","Replicas":"1/2"})J");
    fakes.addRule(
        "docker", "service ps *", 0,
        R"J({"CurrentState":"Running 5 seconds ago","DesiredState":"Running","Error":"","Name":"velun_platform.1","Node":"node-2"})J");
    const CommandRun status = velun(with({"status"}));
    const CommandRun json = velun(with({"status", "--json"}));
    ::unsetenv("DOCKER_HOST");

    EXPECT_EQ(status.status, cli::kSucceeded) << status.err;
    EXPECT_TRUE(contains(status.out, "\nDocker engine: ssh://admin@manager.example.org\n")) << status.out;
    EXPECT_TRUE(contains(
        status.out,
        "SERVICE   REPLICAS  NODE    NAME              IMAGE         STATE    HEALTH  PORTS           "
        "STATUS\n"
        "platform  1/2       node-2  velun_platform.1  busybox:1.36  running  none    *:8080->80/tcp  "
        "Running 5 seconds ago\n"))
        << status.out;
    EXPECT_EQ(json.status, cli::kSucceeded) << json.err;
    EXPECT_TRUE(contains(json.out, R"J("status":"Running 5 seconds ago","replicas":"1/2","node":"node-2"})J"))
        << json.out;
    EXPECT_FALSE(contains(status.out + status.err + json.out + json.err, "secret"));
}

TEST_F(InstalledVelun, StatusFailsInOneLineWhenTheContainersCannotBeListed) {
    struct Case {
        std::string composeOutput;  // what `compose ps` prints, exit status 0
        int psStatus;               // the exit status of the `docker ps` asked next
        std::string expected;
    } cases[] = {
        {"NAME  STATUS", 1, "Could not list containers: docker: exit status 1\n"},
        {"NAME  STATUS", 0, ""},  // docker ps lists nothing: no container, and that is no failure
    };
    for (const auto& c : cases) {
        FakePrograms local;
        local.addRule("docker", "compose *", 0, c.composeOutput);
        local.addRule("docker", "ps *", c.psStatus);
        const CommandRun run = velun(with({"status"}));
        if (c.expected.empty()) {
            EXPECT_EQ(run.status, cli::kSucceeded) << run.err;
            EXPECT_TRUE(contains(run.out, "No containers of this installation are known to Docker.\n"))
                << run.out;
            continue;
        }
        EXPECT_EQ(run.status, cli::kFailed);
        EXPECT_TRUE(contains(run.err, "=== Status Failed ===\n" + c.expected)) << run.err;
        // One outcome: no success line before the failure, and the failure once.
        EXPECT_FALSE(contains(run.out, "Status retrieved successfully")) << run.out;
        EXPECT_EQ(run.err.find("=== Status Failed ==="), run.err.rfind("=== Status Failed ===")) << run.err;
    }
}

TEST_F(InstalledVelun, StatusFollowsTheRecordedWslContext) {
    ASSERT_TRUE(internal::config::SaveConfig(
        workDir.str(), {.InstallDir = installDir(), .Version = "latest", .DockerContext = "wsl:Ubuntu"}));
    const CommandRun status = velun(with({"status"}));
    // The context is process-wide; the next test must start from the local route.
    internal::docker::setDockerContextVariable("");

    EXPECT_EQ(status.status, cli::kSucceeded) << status.err;
    EXPECT_TRUE(fakes.callsTo("docker").empty());
    // The stand-in prints nothing, which is no proof of no container: the
    // engine's own list is asked next, in the same distribution.
    // The summary's count first, then Compose's list, then the engine's.
    const auto calls = fakes.callsTo("wsl");
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls) {
        EXPECT_EQ(std::vector<std::string>(call.args.begin(), call.args.begin() + 6),
                  (std::vector<std::string>{"-d", "Ubuntu", "-u", "root", "--", "bash"}));
    }
    EXPECT_TRUE(calls[0].args.back().starts_with("'docker' 'ps' ")) << calls[0].args.back();
    EXPECT_TRUE(calls[1].args.back().ends_with(" 'ps' '--all' '--format' 'json'")) << calls[1].args.back();
    EXPECT_TRUE(calls[2].args.back().starts_with("'docker' 'ps' ")) << calls[2].args.back();
}

// Opened only when a launcher says so: one that fails (no browser behind it)
// is no success, and neither is an address with nothing installed behind it.
TEST_F(InstalledVelun, OpenSucceedsOnlyWhenALauncherOpensTheAddress) {
    const CommandRun opened = velun(with({"open"}));
    EXPECT_EQ(opened.status, cli::kSucceeded) << opened.err;
    EXPECT_TRUE(contains(opened.out, "Opened https://admin.recorded.example in your default browser"));

    for (const char* launcher : {"xdg-open", "sensible-browser", "x-www-browser", "firefox"})
        fakes.addRule(launcher, "*", 3);
    const CommandRun failed = velun(with({"open"}));
    EXPECT_EQ(failed.status, cli::kFailed);
    EXPECT_FALSE(contains(failed.out, "in your default browser")) << failed.out;
    EXPECT_TRUE(contains(failed.err,
                         "=== Browser Error ===\nCould not open browser automatically.\n\n"
                         "Please manually open:\nhttps://admin.recorded.example\n"))
        << failed.err;

    std::filesystem::remove(workDir / ".velun-config.json");
    fakes.clearCalls();
    const CommandRun nothing = velun(with({"open"}));
    EXPECT_EQ(nothing.status, cli::kFailed);
    EXPECT_TRUE(contains(nothing.err, "=== Not Installed ===\n")) << nothing.err;
    EXPECT_TRUE(fakes.calls().empty());
}

TEST_F(InstalledVelun, LogsPrintDockersLinesInOrderAndFailWithDocker) {
    test_support::writeFile(workDir / "services", "web\ndb\n");
    fakes.addRule("docker", "compose * config --services", 0, "<" + (workDir / "services").string());
    fakes.addNumberedLinesRule("docker", "compose * logs --no-color --tail 3 web", 3);
    const CommandRun logs = velun(with({"logs", "web", "--tail", "3"}));
    EXPECT_EQ(logs.status, cli::kSucceeded) << logs.err;
    EXPECT_EQ(logs.out, "line 1\nline 2\nline 3\n");
    ASSERT_EQ(fakes.callsTo("docker").size(), 2u);
    EXPECT_EQ(fakes.callsTo("docker")[1].cwd, installDir());

    // A service the installation does not have is named once (the log line and
    // the failure's block), not as docker's complaint too; docker's logs never run.
    fakes.addRuleWritingErrors("docker", "compose * logs *", 1, "no such service: nosuch");
    fakes.clearCalls();
    const CommandRun unknown = velun(with({"logs", "nosuch"}));
    EXPECT_EQ(unknown.status, cli::kFailed);
    const std::string said = "the installation has no service nosuch (its services: web, db)";
    EXPECT_TRUE(contains(unknown.err, "=== Logs Failed ===\nCould not read the logs: " + said))
        << unknown.err;
    EXPECT_FALSE(contains(unknown.out + unknown.err, "no such service")) << unknown.out << unknown.err;
    ASSERT_EQ(fakes.callsTo("docker").size(), 1u);
    EXPECT_EQ(fakes.callsTo("docker")[0].args.at(7), "config");

    fakes.addRule("docker", "compose * logs *", 1);
    const CommandRun failed = velun(with({"logs"}));
    EXPECT_EQ(failed.status, cli::kFailed);
    EXPECT_TRUE(contains(failed.err, "=== Logs Failed ===\nCould not read the logs: docker: exit status 1"))
        << failed.err;
}

// Gone, or a zombie that only its parent (init here) has yet to collect;
// one that was signalled gets a moment to die.
bool isGone(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidField, name, state;
        if (!(stat >> pidField >> name >> state) || state == "Z") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

TEST_F(InstalledVelun, CtrlCEndsFollowedLogsAndEverythingDockerStarted) {
    fakes.addEndlessLinesRule("docker", "compose * logs --no-color --follow");
    // The signal must reach the command's own signal thread, never a thread of
    // the test that would die of it: blocked here before any thread starts.
    sigset_t stopSignals, previous;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &stopSignals, &previous), 0);
    std::vector<int> pids;
    std::thread operatorAtTheTerminal([&] {
        pids = fakes.endlessPids();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(::getpid(), SIGINT);
    });
    const CommandRun followed = velun(with({"logs", "-f"}));
    operatorAtTheTerminal.join();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    EXPECT_EQ(followed.status, cli::kSucceeded) << followed.err;
    EXPECT_TRUE(followed.out.starts_with("line 1\nline 2\n"));
    // Whole lines only, in order.
    std::istringstream lines(followed.out);
    std::string line;
    for (int expected = 1; std::getline(lines, line); ++expected)
        ASSERT_EQ(line, "line " + std::to_string(expected));
    ASSERT_EQ(pids.size(), 2u);
    for (const int pid : pids) EXPECT_TRUE(isGone(pid)) << pid;
}

TEST(VelunCommand, StatusWithoutAnInstallationFails) {
    TempDir workDir;
    FakePrograms fakes;
    const CommandRun status = velun({"status", "--work-dir", workDir.str()});
    EXPECT_EQ(status.status, cli::kFailed);
    EXPECT_TRUE(contains(status.err, "=== Not Installed ===\nVELUN is not installed.")) << status.err;
    EXPECT_TRUE(fakes.calls().empty());
}

// The terminal has no button to click: the refusal names the command.
TEST(VelunCommand, NothingInstalledNamesTheInstallCommand) {
    TempDir workDir;
    FakePrograms fakes;
    for (const char* command : {"start", "update", "rollback"}) {
        const CommandRun run = velun({command, "--yes", "--work-dir", workDir.str()});
        EXPECT_EQ(run.status, cli::kFailed) << command;
        EXPECT_TRUE(contains(run.err, "VELUN is not installed. Please run 'velun install' first."))
            << run.err;
        EXPECT_FALSE(contains(run.err, "click")) << run.err;
    }
}

// The install logs the settings it runs with; a failing Docker check ends it
// before anything is downloaded.
TEST_F(InstalledVelun, SettingsComeFromTheRecordUnlessGivenOnTheCommandLine) {
    fakes.makeMissing("docker");
    struct Case {
        std::vector<std::string> flags;
        std::string baseURL;
        std::string ipAddress;
    };
    const Case cases[] = {
        {{}, "recorded.example", "192.0.2.7"},
        {{"--base-url", "typed.example"}, "typed.example", "192.0.2.7"},
        {{"--ip", "198.51.100.3"}, "recorded.example", "198.51.100.3"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = with({"--yes", "install"});
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const CommandRun install = velun(args);
        EXPECT_EQ(install.status, cli::kFailed);
        EXPECT_TRUE(contains(install.out, "Base URL: " + c.baseURL + "\n")) << install.out;
        EXPECT_TRUE(contains(install.out, "IP Address: " + c.ipAddress + "\n")) << install.out;
        EXPECT_TRUE(contains(install.err, "=== Docker Not Available ==="));
    }

    TempDir fresh;
    const CommandRun install = velun({"--yes", "install", "--work-dir", fresh.str()});
    EXPECT_TRUE(contains(install.out, "Base URL: " + std::string(build_settings::kDefaultBaseDomain) + "\n"));
    EXPECT_TRUE(contains(install.out, "IP Address: 127.0.0.1\n"));
}

// Docker is missing and "yes" is on standard input: only a person at a
// terminal accepts the offer to install it; --yes (given here so that no
// administrator question comes first, whoever runs the test) answers the
// workflow's questions, not this one.
TEST(VelunCommand, OnlyATerminalAcceptsTheOfferToInstallDocker) {
    for (const bool inputIsTerminal : {true, false}) {
        TempDir workDir;
        FakePrograms fakes;
        fakes.makeMissing("docker");
        const CommandRun install =
            velun({"--yes", "install", "--work-dir", workDir.str()}, "yes\n", inputIsTerminal);
        EXPECT_EQ(install.status, cli::kFailed) << inputIsTerminal;
        EXPECT_TRUE(contains(install.err, "=== Docker Not Available ===")) << inputIsTerminal << install.err;
        // The installer starts by downloading Docker's script (here it gets nothing and stops).
        EXPECT_EQ(fakes.callsTo("curl").size(), inputIsTerminal ? 1u : 0u) << inputIsTerminal;
        EXPECT_TRUE(fakes.callsTo("sudo").empty()) << inputIsTerminal;
    }
}

// An engine that does not answer is no reason to install Docker: no offer,
// even to a yes typed at a terminal, and the dialog names the engine.
TEST(VelunCommand, AnEngineThatDoesNotAnswerIsNotOfferedAnInstallation) {
    TempDir workDir;
    FakePrograms fakes;
    internal::common::setEnvironmentVariable("DOCKER_HOST", "unix://" + (workDir / "dead.sock").string());
    fakes.addRuleWritingErrors("docker", "version", 1, "Cannot connect to the Docker daemon");
    const CommandRun install = velun({"--yes", "install", "--work-dir", workDir.str()}, "yes\n", true);
    ::unsetenv("DOCKER_HOST");
    EXPECT_EQ(install.status, cli::kFailed);
    EXPECT_FALSE(contains(install.out + install.err, "Would you like to install it now?"));
    EXPECT_TRUE(contains(install.err, "=== Docker Engine Not Reachable ===\nThe Docker engine at unix://" +
                                          (workDir / "dead.sock").string() +
                                          " is not reachable:\nCannot connect to the Docker daemon\n"))
        << install.err;
    EXPECT_TRUE(fakes.callsTo("curl").empty());
}

}  // namespace

// With standard output going to a file, the offer to install Docker is made on
// standard error, where the person who types the answer sees it.
TEST(VelunCommand, TheDockerOfferIsMadeOnTheTerminalWhenOutputGoesToAFile) {
    TempDir workDir;
    FakePrograms fakes;
    fakes.makeMissing("docker");
    const CommandRun install = velun({"--yes", "install", "--work-dir", workDir.str()}, "no\n", true);
    EXPECT_EQ(install.status, cli::kFailed);
    EXPECT_TRUE(contains(install.err, "Docker is not installed. Would you like to install it now?"))
        << install.err;
    EXPECT_TRUE(contains(install.err, "Type 'yes' to proceed with installation, or 'no' to exit:"))
        << install.err;
    EXPECT_FALSE(contains(install.out, "Would you like to install it now?")) << install.out;
    // The offer follows the line that announces the check, wherever each is printed.
    EXPECT_TRUE(contains(install.out, "Checking Docker availability...\n"));
}

namespace {

// Nothing new: "VELUN is up to date" and exit 0, nothing stopped or restarted;
// --yes answers the update's question, not whether to reinstall (--force does).
TEST_F(InstalledVelun, UpdateWithNothingNewStopsUpToDateEvenWithYes) {
    test_support::FakeGitHub github;
    const auto environment = github.pointEnvironmentHere();
    ASSERT_TRUE(internal::downloader::DownloadLatest(workDir.str(), false));
    for (const auto& args : std::vector<std::vector<std::string>>{{"update"}, {"--yes", "update"}}) {
        fakes.clearCalls();
        const CommandRun run = velun(with(args), "", true);
        EXPECT_EQ(run.status, cli::kSucceeded) << run.err;
        EXPECT_TRUE(contains(run.out, "VELUN is up to date")) << run.out;
        EXPECT_FALSE(contains(run.out + run.err, "Confirm Update")) << run.out;
        EXPECT_FALSE(contains(run.out + run.err, "Install the same release again?")) << run.out;
        EXPECT_TRUE(fakes.calls().empty()) << "nothing stopped, snapshotted or started";
    }
}

TEST_F(InstalledVelun, UpdateCheckSaysByItsExitStatusWhetherAnUpdateIsAvailable) {
    test_support::FakeGitHub github;
    const auto environment = github.pointEnvironmentHere();
    ASSERT_TRUE(internal::downloader::DownloadLatest(workDir.str(), false));

    const CommandRun same = velun(with({"update", "--check"}));
    EXPECT_EQ(same.status, cli::kSucceeded) << same.err;
    EXPECT_TRUE(contains(same.out, "VELUN is up to date")) << same.out;

    github.setFile("compose.yaml", test_support::FakeResponse::text("services:\n  web: {image: busybox}\n"));
    const CommandRun newer = velun(with({"update", "--check"}));
    EXPECT_EQ(newer.status, cli::kUpdateAvailable) << newer.err;
    EXPECT_TRUE(contains(newer.out, "Changed: compose.yaml")) << newer.out;
    EXPECT_TRUE(contains(newer.out, "Update available: 1 file differs from the installed release"))
        << newer.out;
    EXPECT_TRUE(fakes.calls().empty()) << "a check runs no docker";
    EXPECT_EQ(internal::downloader::LoadManifest(installDir())->value().size(), 3u) << "and changes nothing";
    // But for its answer, remembered for the window's "Update available".
    EXPECT_TRUE(workflows::rememberedUpdateAvailable(workDir.str(), installDir()));

    github.setListingResponse(test_support::FakeResponse::withStatus(503));
    const CommandRun failed = velun(with({"update", "--check"}));
    EXPECT_EQ(failed.status, cli::kFailed);
    EXPECT_TRUE(contains(failed.err, "=== Update Check Failed ===\nCould not check for updates: "))
        << failed.err;

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"start", "--check"}, {"status", "--no-backup"}, {"update", "--check", "--no-backup"}})
        EXPECT_EQ(velun(with(args)).status, cli::kUsageError);
}

}  // namespace
