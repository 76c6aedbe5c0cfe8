// Actions on single services: Compose's restart, stop and start for the named
// services once each is known to the installation, a stack's restart rolled
// over by the manager, and the refusals that name what is wrong.
#include "internal/docker/service_actions.hpp"

#include <gtest/gtest.h>

#include "docker_fixture.hpp"

namespace internal::docker {
namespace {

using ServiceActionsTest = DockerTest;

const std::vector<std::string> kConfigServices = {"config", "--services"};

// Compose's answer to `config --services`: one service a line.
void answerServices(test_support::FakePrograms& fakes, const std::filesystem::path& file,
                    const std::string& lines) {
    test_support::writeFile(file, lines);
    fakes.addRule("docker", "compose * config --services", 0, "<" + file.string());
}

// The arguments after Compose's own ("compose", the two --env-file and --file).
std::vector<std::string> composeTail(const std::vector<std::string>& argv) {
    return {argv.begin() + 7, argv.end()};
}

TEST_F(ServiceActionsTest, EachActionRunsComposeOnTheServicesOnceTheyAreKnown) {
    answerServices(fakes_, scratch_ / "services", "app\ndb\nworker\n");
    const ResolvedContext local{};
    for (const auto& [action, verb] :
         {std::pair{ServiceAction::Restart, "restart"}, std::pair{ServiceAction::Stop, "stop"},
          std::pair{ServiceAction::Start, "start"}}) {
        fakes_.clearCalls();
        ASSERT_TRUE(RunServiceAction(installDir_, action, {"db", "app"}, local, false));
        const auto argvs = argvsOf("docker");
        ASSERT_EQ(argvs.size(), 2u) << verb;
        EXPECT_EQ(composeTail(argvs[0]), kConfigServices);
        EXPECT_EQ(composeTail(argvs[1]), (std::vector<std::string>{verb, "db", "app"}));
    }
    // No service named: every one, as Compose takes it.
    fakes_.clearCalls();
    ASSERT_TRUE(RunServiceAction(installDir_, ServiceAction::Restart, {}, local, false));
    EXPECT_EQ(composeTail(argvsOf("docker").back()), (std::vector<std::string>{"restart"}));
}

TEST_F(ServiceActionsTest, AServiceTheInstallationLacksIsRefusedBeforeDockerActs) {
    answerServices(fakes_, scratch_ / "services", "app\r\ndb\n\n");
    auto refused = RunServiceAction(installDir_, ServiceAction::Stop, {"app", "nosuch"}, {}, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the installation has no service nosuch (its services: app, db)");
    EXPECT_EQ(argvsOf("docker").size(), 1u);

    // A Compose that cannot read its files says why; nothing else runs.
    test_support::FakePrograms broken;
    broken.addRule("docker", "compose * config --services", 1);
    EXPECT_FALSE(RunServiceAction(installDir_, ServiceAction::Restart, {"app"}, {}, false));
    EXPECT_EQ(broken.callsTo("docker").size(), 1u);
}

TEST_F(ServiceActionsTest, AStacksServiceIsRestartedByTheManagerAndNeverStoppedAlone) {
    const ResolvedContext swarm{.name = "swarm"};
    answerOneTaskStack(fakes_);
    ASSERT_TRUE(RunServiceAction(installDir_, ServiceAction::Restart, {}, swarm, false));
    EXPECT_EQ(argvsOf("docker").back(), (std::vector<std::string>{"service", "update", "--force", "--detach",
                                                                  "--quiet", "velun_platform"}));

    fakes_.clearCalls();
    auto refused = RunServiceAction(installDir_, ServiceAction::Stop, {"platform"}, swarm, false);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("only with the whole stack"), std::string::npos);
    EXPECT_TRUE(argvsOf("docker").empty());
}

}  // namespace
}  // namespace internal::docker
