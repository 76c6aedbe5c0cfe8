// Compose's resolved file made into a stack file: what is rewritten for the
// stack loader, which keys are named as ignored, and the stack's name.
#include "internal/docker/swarm/stack_file.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace internal::docker::swarm {
namespace {

using Json = nlohmann::json;

// As today's Compose prints it with `config --format json`.
const char* const kResolved = R"({
  "name": "velun",
  "services": {
    "api": {
      "image": "velun/api:2",
      "container_name": "velun-api",
      "build": {"context": "/srv/VELUN/ZiruRuvez/api"},
      "restart": "always",
      "depends_on": {"db": {"condition": "service_healthy", "required": true},
                     "cache": {"condition": "service_started", "required": true}},
      "ports": [{"mode": "ingress", "target": 80, "published": "8080", "protocol": "tcp"}],
      "volumes": [
        {"type": "bind", "source": "/srv/VELUN/ZiruRuvez/config", "target": "/config", "bind": {"create_host_path": true}},
        {"type": "bind", "source": "/var/run/docker.sock", "target": "/var/run/docker.sock"},
        {"type": "volume", "source": "data", "target": "/data", "volume": {}}
      ]
    },
    "db": {"image": "postgres:16", "volumes": ["./initdb:/docker-entrypoint-initdb.d:ro", "pg:/var/lib/postgresql/data"]},
    "cache": {"image": "redis:7"}
  },
  "volumes": {"data": {"name": "velun_data"}, "pg": {"name": "velun_pg"}}
})";

TEST(StackFile, NamesEveryKeySwarmIgnoresOrCannotHonour) {
    auto stack = prepareStackFile(kResolved, "/srv/VELUN/ZiruRuvez", "fallback");
    ASSERT_TRUE(stack.has_value()) << stack.error().message();
    EXPECT_EQ(
        stack->warnings,
        (std::vector<std::string>{
            "Swarm ignores 'build' of service api: Swarm runs images only; build and push the image to a "
            "registry every node can reach",
            "Swarm ignores 'container_name' of service api: Swarm names the containers itself",
            "Swarm ignores 'restart' of service api: use deploy.restart_policy instead",
            "Swarm cannot honour 'depends_on' condition service_healthy of service api on db: Swarm starts "
            "services in no order",
            "Swarm cannot honour the bind mount /srv/VELUN/ZiruRuvez/config of service api: it is a relative "
            "path, on this machine only, and other nodes do not have it",
            "Swarm cannot honour the bind mount ./initdb of service db: it is a relative path, on this "
            "machine only, and other nodes do not have it",
        }));
}

TEST(StackFile, RewritesWhatTheStackLoaderRefuses) {
    auto stack = prepareStackFile(kResolved, "/srv/VELUN/ZiruRuvez", "fallback");
    ASSERT_TRUE(stack.has_value()) << stack.error().message();
    EXPECT_EQ(stack->name, "velun");
    const Json file = Json::parse(stack->content);
    EXPECT_FALSE(file.contains("name"));
    EXPECT_EQ(file["version"], "3.8");
    const Json& api = file["services"]["api"];
    EXPECT_EQ(api["depends_on"], Json::parse(R"(["db", "cache"])"));
    EXPECT_EQ(api["ports"][0]["published"], 8080);
    EXPECT_FALSE(api["volumes"][0].contains("bind"));
    // Everything else passes unchanged, the ignored keys too: docker drops them itself.
    EXPECT_EQ(api["container_name"], "velun-api");
    EXPECT_EQ(file["volumes"]["data"]["name"], "velun_data");
}

TEST(StackFile, KeepsAVersionAndTakesTheFallbackNameWhenComposeGivesNone) {
    // As Compose 1.x prints it: a version, no name, short volume syntax.
    auto stack = prepareStackFile(
        R"({"services":{"platform":{"image":"busybox","volumes":["clamav_db:/var/lib/clamav:rw"]}},"version":"3.9"})",
        "/srv/VELUN/ZiruRuvez", "velun");
    ASSERT_TRUE(stack.has_value()) << stack.error().message();
    EXPECT_EQ(stack->name, "velun");
    EXPECT_TRUE(stack->warnings.empty());
    EXPECT_EQ(Json::parse(stack->content)["version"], "3.9");
}

TEST(StackFile, RefusesWhatCannotBeDeployed) {
    struct Case {
        const char* resolved;
        const char* error;
    };
    const Case cases[] = {
        {"services: {}", "the resolved Compose file is not a JSON object"},
        {R"({"name":"velun"})", "the resolved Compose file has no services"},
        {R"({"name":"velun","services":{}})", "the resolved Compose file has no services"},
        {R"({"name":"Velun Prod","services":{"a":{}}})",
         "the Compose project name 'Velun Prod' cannot name a stack (lower-case letters, digits, '-' and '_' "
         "only)"},
        {R"({"name":"velun","services":{"a":[]}})",
         "service a of the resolved Compose file is not an object"},
    };
    for (const auto& c : cases) {
        auto stack = prepareStackFile(c.resolved, "/srv", "velun");
        ASSERT_FALSE(stack.has_value()) << c.resolved;
        EXPECT_EQ(stack.error().message(), c.error);
    }
    // A key of the wrong type is refused, not thrown.
    auto odd =
        prepareStackFile(R"({"services":{"a":{"depends_on":{"b":{"condition":7}}}}})", "/srv", "velun");
    ASSERT_FALSE(odd.has_value());
    EXPECT_TRUE(odd.error().message().starts_with("the resolved Compose file is malformed: "))
        << odd.error().message();
}

TEST(StackFile, StackNamesFollowComposesProjectNameRule) {
    for (const char* good : {"velun", "velun-prod_2", "0velun"}) EXPECT_TRUE(isValidStackName(good)) << good;
    for (const char* bad : {"", "-velun", "_velun", "Velun", "velun prod", "velun.prod", "velun/x"})
        EXPECT_FALSE(isValidStackName(bad)) << bad;
}

}  // namespace
}  // namespace internal::docker::swarm
