// The helper container a volume is copied through: made and removed through
// the engine's API socket when one is given, through the docker CLI when
// nothing answers there, and the engine's refusals read as the CLI shows them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/backup/engine.hpp"
#include "support/fake_engine.hpp"
#include "support/fake_programs.hpp"

namespace backup_tests {
namespace {

using internal::backup::HelperContainer;
using test_support::FakeEngine;
using test_support::FakePrograms;

const std::string kId = "89abcdef0123456789abcdef0123456789abcdef0123456789abcdef01234567";

std::vector<std::string> joinedCalls(const FakePrograms& fakes) {
    std::vector<std::string> calls;
    for (const auto& call : fakes.callsTo("docker")) {
        std::string joined;
        for (const auto& argument : call.args) joined += (joined.empty() ? "" : " ") + argument;
        calls.push_back(joined);
    }
    return calls;
}

TEST(HelperContainer, IsMadeAndRemovedThroughTheEnginesSocket) {
    FakePrograms fakes;
    FakeEngine engine([](const FakeEngine::Request& request, int fd) {
        FakeEngine::send(fd, request.method == "POST"
                                 ? FakeEngine::answer(201, R"({"Id":")" + kId + R"(","Warnings":[]})")
                                 : "HTTP/1.1 204 No Content\r\n\r\n");
    });
    {
        auto helper = HelperContainer::create("velun/app:2", "velun_data", {}, engine.socketPath());
        ASSERT_TRUE(helper) << helper.error().message();
        EXPECT_EQ(helper->id(), kId);
        EXPECT_EQ(helper->engineSocket(), engine.socketPath());
    }
    const auto requests = engine.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/containers/create");
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json::parse(R"({
        "Image": "velun/app:2",
        "Entrypoint": ["/velun-never-started"],
        "Labels": {"com.quendal.velun.backup-helper": "1"},
        "HostConfig": {"NetworkMode": "none", "Binds": ["velun_data:/velun-volume:nocopy"]}})"));
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(requests[1].target, "/containers/" + kId + "?force=1");
    EXPECT_TRUE(fakes.callsTo("docker").empty());
}

TEST(HelperContainer, WhatTheEngineRefusesFailsWithItsReason) {
    struct Case {
        std::string answer, failure;
    };
    for (
        const auto& c : std::vector<Case>{
            {FakeEngine::answer(404, R"({"message":"No such image: velun/app:2"})"),
             "could not create a container for volume velun_data: Error response from daemon: No such image: "
             "velun/app:2"},
            {FakeEngine::answer(201, R"({"Id":"../../etc"})"),
             "could not create a container for volume velun_data: the Docker engine gave no container ID"},
            {FakeEngine::answer(201, "not json"),
             "could not create a container for volume velun_data: the Docker engine gave no container ID"}}) {
        FakePrograms fakes;
        FakeEngine engine([&](const FakeEngine::Request&, int fd) { FakeEngine::send(fd, c.answer); });
        auto helper = HelperContainer::create("velun/app:2", "velun_data", {}, engine.socketPath());
        ASSERT_FALSE(helper);
        EXPECT_EQ(helper.error().message(), c.failure);
        EXPECT_TRUE(fakes.callsTo("docker").empty());
    }
}

// Nothing at the socket, or an answer broken off: the CLI is asked instead.
TEST(HelperContainer, GoesThroughTheCliWithoutAnAnswerFromTheSocket) {
    FakeEngine breaksOff([](const FakeEngine::Request&, int fd) {
        FakeEngine::send(fd, "HTTP/1.1 201 Created\r\nContent-Length: 1000\r\n\r\n{\"Id\"");
    });
    test_support::TempDir dir;
    for (const std::string& socket : {(dir / "none.sock").string(), breaksOff.socketPath()}) {
        FakePrograms fakes;
        fakes.addRule("docker", "create *", 0, kId);
        {
            auto helper = HelperContainer::create("velun/app:2", "velun_data", {}, socket);
            ASSERT_TRUE(helper) << helper.error().message();
            EXPECT_EQ(helper->id(), kId);
            EXPECT_FALSE(helper->engineSocket());
        }
        EXPECT_EQ(joinedCalls(fakes),
                  (std::vector<std::string>{"create --label com.quendal.velun.backup-helper=1 --network none "
                                            "--entrypoint /velun-never-started --volume "
                                            "velun_data:/velun-volume:nocopy velun/app:2",
                                            "rm -f " + kId}))
            << socket;
    }
}

TEST(HelperContainer, ARemovalTheEngineRefusesIsLeftToTheCli) {
    FakePrograms fakes;
    FakeEngine engine([](const FakeEngine::Request& request, int fd) {
        FakeEngine::send(fd, request.method == "POST" ? FakeEngine::answer(201, R"({"Id":")" + kId + R"("})")
                                                      : FakeEngine::answer(500, R"({"message":"busy"})"));
    });
    { ASSERT_TRUE(HelperContainer::create("velun/app:2", "velun_data", {}, engine.socketPath())); }
    EXPECT_EQ(joinedCalls(fakes), (std::vector<std::string>{"rm -f " + kId}));
}

// Inside a WSL distribution the engine is asked as root, as every other step
// there asks it, with the distribution's name cleaned of anything but a name.
TEST(HelperContainer, InWslIsMadeAsRootInTheNamedDistribution) {
    FakePrograms fakes;
    fakes.addRule("wsl", "* create *", 0, kId);
    { ASSERT_TRUE(HelperContainer::create("velun/app:2", "velun_data", {.name = "wsl:Ubuntu;rm -rf"})); }
    const auto calls = fakes.callsTo("wsl");
    ASSERT_EQ(calls.size(), 2u);
    const std::vector<std::string> prefix = {"-d", "Ubunturm-rf", "-u", "root", "--", "docker"};
    for (const auto& call : calls) {
        ASSERT_GT(call.args.size(), prefix.size());
        EXPECT_EQ(std::vector<std::string>(call.args.begin(), call.args.begin() + 6), prefix);
    }
    EXPECT_EQ(calls[0].args[6], "create");
    EXPECT_EQ(calls[1].args.back(), kId);
    EXPECT_TRUE(fakes.callsTo("docker").empty());
}

}  // namespace
}  // namespace backup_tests
