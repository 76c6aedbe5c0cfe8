// The logs commands: options that could smuggle an option or a shell word in
// are refused, the command for each route, and the reader that runs them
// (order kept, failures reported, nothing left running after a stop).
#include "internal/docker/logs.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "docker_fixture.hpp"
#include "internal/docker/log_reader.hpp"

namespace internal::docker {
namespace {

TEST(LogOptions, HostileValuesAreRefusedAndDockersOwnFormsPass) {
    struct Case {
        LogOptions options;
        bool valid;
    };
    const Case cases[] = {
        {{.services = {"web", "db-1", "api_v2.internal", "9to5"}}, true},
        {{.services = {"-f"}}, false},
        {{.services = {"--since=$(x)"}}, false},
        {{.services = {"web", "--tail=all"}}, false},
        {{.services = {"a b"}}, false},
        {{.services = {"web;reboot"}}, false},
        {{.services = {"$(reboot)"}}, false},
        {{.services = {".hidden"}}, false},
        {{.services = {""}}, false},
        {{.services = {std::string("web\0x", 5)}}, false},
        {{.services = {"wéb"}}, false},
        {{.services = {std::string(256, 'a')}}, false},
        {{.since = "10m"}, true},
        {{.since = "1h30m15.5s"}, true},
        {{.since = "1700000000"}, true},
        {{.since = "1700000000.25"}, true},
        {{.since = "2024-05-01"}, true},
        {{.since = "2024-05-01T10:00:00Z"}, true},
        {{.since = "2024-05-01T10:00:00.123456789+02:00"}, true},
        {{.since = "--since=$(x)"}, false},
        {{.since = "-1h"}, false},
        {{.since = "10 m"}, false},
        {{.since = "yesterday"}, false},
        {{.since = ""}, false},
        {{.since = "10m\n--follow"}, false},
        {{.since = std::string(100, '1')}, false},
        {{.tail = "100"}, true},
        {{.tail = "all"}, true},
        {{.tail = "0"}, true},
        {{.tail = "-5"}, false},
        {{.tail = "--follow"}, false},
        {{.tail = "1e9"}, false},
        {{.tail = "9999999999"}, false},
        {{.tail = ""}, false},
    };
    for (const auto& c : cases) {
        const auto result = validateLogOptions(c.options);
        EXPECT_EQ(result.has_value(), c.valid)
            << (c.options.services.empty() ? "" : c.options.services.front()) << c.options.since.value_or("")
            << c.options.tail.value_or("");
        // A refused option names the value, escaped.
        if (!result) {
            EXPECT_EQ(result.error().message().find('\n'), std::string::npos);
        }
        EXPECT_EQ(buildLogCommands("/w/ZiruRuvez", "", c.options).has_value(), c.valid);
    }
}

TEST(LogCommands, ComposeWslAndStackRoutes) {
    const LogOptions options{
        .services = {"web", "db"}, .follow = true, .since = "10m", .tail = "50", .timestamps = true};

    auto local = buildLogCommands("/w/ZiruRuvez", "native", options);
    ASSERT_TRUE(local.has_value());
    ASSERT_EQ(local->size(), 1u);
    EXPECT_EQ(local->front().argv,
              (std::vector<std::string>{"docker", "compose", "--env-file", "/w/ZiruRuvez/.env", "--env-file",
                                        "/w/ZiruRuvez/velun.env", "--file", "/w/ZiruRuvez/compose.yaml",
                                        "logs", "--no-color", "--follow", "--since", "10m", "--tail", "50",
                                        "--timestamps", "web", "db"}));
    EXPECT_EQ(local->front().workingDirectory, "/w/ZiruRuvez");

    auto wsl = buildLogCommands("/w/ZiruRuvez", "wsl:Ubuntu", {.tail = "all"});
    ASSERT_TRUE(wsl.has_value());
    ASSERT_EQ(wsl->size(), 1u);
    EXPECT_EQ(wsl->front().argv,
              (std::vector<std::string>{"wsl", "-d", "Ubuntu", "-u", "root", "--", "bash", "-c",
                                        "docker 'compose' '--env-file' '/w/ZiruRuvez/.env' '--env-file' "
                                        "'/w/ZiruRuvez/velun.env' '-f' '/w/ZiruRuvez/compose.yaml' 'logs' "
                                        "'--no-color' '--tail' 'all'"}));

    // A stack: one `docker service logs` a service, named ones or all of the stack's.
    auto named = buildLogCommands("/w/ZiruRuvez", "swarm", {.services = {"web"}, .follow = true}, "velun",
                                  {"velun_web", "velun_db"});
    ASSERT_TRUE(named.has_value());
    ASSERT_EQ(named->size(), 1u);
    EXPECT_EQ(named->front().argv,
              (std::vector<std::string>{"docker", "service", "logs", "--follow", "velun_web"}));
    auto all = buildLogCommands("/w/ZiruRuvez", "swarm", {.tail = "5"}, "velun", {"velun_web", "velun_db"});
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ(all->at(1).argv,
              (std::vector<std::string>{"docker", "service", "logs", "--tail", "5", "velun_db"}));

    EXPECT_FALSE(buildLogCommands("/w/ZiruRuvez", "swarm", {}, "velun", {}).has_value());
    // What the manager calls a service cannot become an option either.
    EXPECT_FALSE(buildLogCommands("/w/ZiruRuvez", "swarm", {}, "velun", {"--follow"}).has_value());
}

using LogReaderTest = DockerTest;

// Collects what the reader hands on, from its thread.
struct Collected {
    std::mutex mutex;
    std::vector<LogLine> lines;
    std::size_t batches = 0;
    LogReader::Sink sink() {
        return [this](std::vector<LogLine>&& batch) {
            std::lock_guard lock(mutex);
            ++batches;
            for (auto& line : batch) lines.push_back(std::move(line));
        };
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return lines.size();
    }
};

LogReader::Commands commandsFor(const std::string& installDir, LogOptions options) {
    return [installDir, options] { return buildLogCommands(installDir, "", options); };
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

TEST_F(LogReaderTest, EveryLineArrivesInOrderAndSanitised) {
    fakes_.addNumberedLinesRule("docker", "compose * logs --no-color --tail all", 30000);
    Collected got;
    LogReader reader;
    reader.start(commandsFor(installDir_, {.tail = "all"}), got.sink());
    ASSERT_TRUE(reader.wait().has_value());
    ASSERT_EQ(got.lines.size(), 30000u);
    for (std::size_t i = 0; i < got.lines.size(); ++i)
        ASSERT_EQ(got.lines[i].text, "line " + std::to_string(i + 1));
    EXPECT_GT(got.batches, 1u);  // handed on as it came, not at the end

    fakes_.addRule("docker", "compose * logs --no-color web", 0, "\x1b[31mweb-1  | red\x1b[0m\x07");
    Collected hostile;
    LogReader second;
    second.start(commandsFor(installDir_, {.services = {"web"}}), hostile.sink());
    ASSERT_TRUE(second.wait().has_value());
    ASSERT_EQ(hostile.lines.size(), 1u);
    EXPECT_EQ(hostile.lines[0].text, "web-1  | red\\x07");
}

TEST_F(LogReaderTest, AFailingChildIsReportedWithWhatItSaid) {
    Collected got;
    LogReader reader;
    reader.start(
        [] {
            return Result<std::vector<process::ProcessSpec>>(std::vector<process::ProcessSpec>{
                {.argv = {"bash", "-c", "echo 'no such service: nope' >&2; exit 3"}}});
        },
        got.sink());
    auto result = reader.wait();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "bash: exit status 3: no such service: nope");
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines[0].channel, common::Channel::Err);

    LogReader refused;
    refused.start([] { return buildLogCommands("/w", "", {.services = {"-f"}}); }, got.sink());
    EXPECT_FALSE(refused.wait().has_value());

    fakes_.makeMissing("docker");
    LogReader missing;
    missing.start(commandsFor(installDir_, {}), got.sink());
    EXPECT_FALSE(missing.wait().has_value());
}

TEST_F(LogReaderTest, StopEndsAFollowingChildAndWhatItStartedWithNothingLeft) {
    fakes_.addEndlessLinesRule("docker", "compose * logs --no-color --follow");
    Collected got;
    LogReader reader;
    reader.start(commandsFor(installDir_, {.follow = true}), got.sink());
    const auto pids = fakes_.endlessPids();
    ASSERT_EQ(pids.size(), 2u);
    while (got.size() < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(reader.running());

    // A stop is a way of ending the operator asked for, not a failure.
    EXPECT_TRUE(reader.stop().has_value());
    EXPECT_FALSE(reader.running());
    for (const int pid : pids) EXPECT_TRUE(isGone(pid)) << pid;
    const std::size_t seen = got.size();
    for (std::size_t i = 0; i < seen; ++i) ASSERT_EQ(got.lines[i].text, "line " + std::to_string(i + 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(got.size(), seen);  // nothing after the stop returned
}

TEST_F(LogReaderTest, AChildThatIgnoresTermIsKilled) {
    Collected got;
    LogReader reader({.term = std::chrono::milliseconds(200), .kill = std::chrono::milliseconds(500)});
    reader.start(
        [] {
            return Result<std::vector<process::ProcessSpec>>(std::vector<process::ProcessSpec>{
                {.argv = {"bash", "-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"}}});
        },
        got.sink());
    while (got.size() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(reader.stop().has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

}  // namespace
}  // namespace internal::docker
