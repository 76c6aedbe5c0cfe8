// The engine's container figures: `docker stats` output read as hostile text,
// matched to the listed containers (Compose's and a stack's tasks), and one
// sample taken on the route of the installation's Docker context.
#include "internal/docker/container_stats.hpp"

#include <gtest/gtest.h>

#include "docker_fixture.hpp"

namespace internal::docker {
namespace {

using Stats = std::vector<ContainerStats>;

const std::string kAppId = "3f1c0d9e8b7a6f5e4d3c2b1a09f8e7d6c5b4a3f2e1d0c9b8a7f6e5d4c3b2a1f0";

// As Docker 24 writes it, one object a line.
const std::string kAppLine = R"({"BlockIO":"0B / 0B","CPUPerc":"1.50%","Container":")" + kAppId +
                             R"(","ID":")" + kAppId +
                             R"(","MemPerc":"0.62%","MemUsage":"12.3MiB / 1.9GiB","Name":"velun-app-1",)"
                             R"("NetIO":"1.2kB / 0B","PIDs":"7"})";

TEST(ParseContainerStats, ReadsDockersLinesAndSkipsHostileOnes) {
    const ContainerStats app{
        .id = kAppId, .name = "velun-app-1", .cpu = "1.50%", .memory = "12.3MiB / 1.9GiB"};
    struct Case {
        const char* what;
        std::string output;
        Stats expected;
    };
    const Case cases[] = {
        {"one line", kAppLine + "\n", {app}},
        {"no output", "", {}},
        {"without a last line feed, blank and CR lines around", "\n  \r\n" + kAppLine + "\r", {app}},
        {"not JSON, then a good line", "CONTAINER ID   NAME   CPU %\n" + kAppLine, {app}},
        {"a JSON list, not an object a line", "[" + kAppLine + "]\n", {}},
        {"half an object", kAppLine.substr(0, 40) + "\n" + kAppLine, {app}},
        {"neither ID nor name", R"({"CPUPerc":"1%","MemUsage":"1MiB / 2MiB"})", {}},
        {"only a name, figures missing", R"({"Name":"velun-db-1"})", {{.name = "velun-db-1"}}},
        {"fields of other types",
         R"({"ID":7,"Name":"velun-db-1","CPUPerc":1.5,"MemUsage":{"a":1}})",
         {{.name = "velun-db-1"}}},
        {"an ID that is not hex",
         R"({"ID":"../../x","Name":"velun-db-1","CPUPerc":"--"})",
         {{.name = "velun-db-1", .cpu = "--"}}},
        {"controls and escapes in the figures",
         R"({"Name":"velun-db-1","CPUPerc":"1%\u001b[31m","MemUsage":"1MiB\n2MiB"})",
         {{.name = "velun-db-1"}}},
        {"NUL escaped in a figure and a name", R"({"Name":"velun-\u0000db","CPUPerc":"1\u0000%"})", {}},
        {"a raw NUL in the line", std::string(R"({"Name":"velun-db-1","CPUPerc":"1)") + '\0' + R"(%"})", {}},
        {"not UTF-8 in a figure", "{\"Name\":\"velun-db-1\",\"CPUPerc\":\"1\xff%\"}", {}},
        {"a right-to-left override in a figure",
         "{\"Name\":\"velun-db-1\",\"MemUsage\":\"\xe2\x80\xae"
         "1MiB\"}",
         {{.name = "velun-db-1"}}},
        {"a figure longer than any of Docker's",
         R"({"Name":"velun-db-1","MemUsage":")" + std::string(kStatsFigureLimit + 1, '9') + R"("})",
         {{.name = "velun-db-1"}}},
        {"a huge line, then a good one",
         R"({"Name":"velun-db-1","Pad":")" + std::string(kStatsLineLimit, 'x') + "\"}\n" + kAppLine,
         {app}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseContainerStats(c.output), c.expected);
    }
}

TEST(StatsOf, MatchesByNameAndAStacksTaskByItsContainer) {
    const Stats stats = {{.name = "velun-app-1", .cpu = "1%"},
                         {.name = "velun_app.1.k2x9q8w7e6r5t4y3u2i1o0p9a", .cpu = "2%"},
                         {.name = "velun_web.1.a.b", .cpu = "3%"},
                         {.name = "velun-db-1.x", .cpu = "4%"}};
    const ContainerInfo composeApp{.service = "app", .name = "velun-app-1"};
    const ContainerInfo task{.service = "app", .name = "velun_app.1", .node = "node-1", .replicas = "1/1"};
    const ContainerInfo composeDb{.service = "db", .name = "velun-db-1"};
    const ContainerInfo otherNode{.name = "velun_app.2", .node = "node-2", .replicas = "1/2"};
    const ContainerInfo dottedTask{.name = "velun_web.1", .node = "node-1", .replicas = "1/1"};
    const ContainerInfo pending{.name = "velun_app", .state = "pending", .replicas = "0/1"};

    ASSERT_NE(statsOf(composeApp, stats), nullptr);
    EXPECT_EQ(statsOf(composeApp, stats)->cpu, "1%");
    ASSERT_NE(statsOf(task, stats), nullptr);
    EXPECT_EQ(statsOf(task, stats)->cpu, "2%");
    // A Compose container is matched by its own name only; a task by one more word after it.
    EXPECT_EQ(statsOf(composeDb, stats), nullptr);
    EXPECT_EQ(statsOf(otherNode, stats), nullptr);
    EXPECT_EQ(statsOf(dottedTask, stats), nullptr);
    EXPECT_EQ(statsOf(pending, stats), nullptr);
    EXPECT_EQ(statsOf(ContainerInfo{}, {{.name = ""}}), nullptr);
}

class SampleContainerStatsTest : public DockerTest {};

TEST_F(SampleContainerStatsTest, AsksTheEngineOnTheRouteOfTheContext) {
    fakes_.addRule("docker", "stats *", 0, kAppLine);
    fakes_.addRule("wsl", "*", 0, kAppLine);
    auto sampled = SampleContainerStats(installDir_);
    ASSERT_TRUE(sampled.has_value()) << sampled.error().message();
    ASSERT_EQ(sampled->size(), 1u);
    EXPECT_EQ(sampled->front().memory, "12.3MiB / 1.9GiB");
    EXPECT_EQ(argvsOf("docker"), (Argvs{{"stats", "--no-stream", "--no-trunc", "--format", "{{json .}}"}}));

    writeRecord(R"({"install_dir":")" + installDir_ +
                R"(","version":"latest","docker_context":"wsl:Ubuntu"})");
    ASSERT_TRUE(SampleContainerStats(installDir_).has_value());
    EXPECT_EQ(argvsOf("wsl"),
              (Argvs{{"-d", "Ubuntu", "-u", "root", "--", "bash", "-c",
                      "'docker' 'stats' '--no-stream' '--no-trunc' '--format' '{{json .}}'"}}));
}

TEST_F(SampleContainerStatsTest, AFailingEngineFailsTheSample) {
    fakes_.addRule("docker", "stats *", 1);
    auto refused = SampleContainerStats(installDir_);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "docker: exit status 1");
}

TEST_F(SampleContainerStatsTest, OutputBeyondTheCapFailsTheSample) {
    fakes_.addRule("docker", "stats *", 0, std::string(2048, 'x'));
    auto flooded = SampleContainerStats(installDir_, {.bytes = 1024});
    ASSERT_FALSE(flooded.has_value());
    EXPECT_EQ(flooded.error().message(), "docker wrote more than 1024 bytes; stopped it");
}

}  // namespace
}  // namespace internal::docker
