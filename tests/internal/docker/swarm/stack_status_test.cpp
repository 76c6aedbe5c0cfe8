// Reading the stack's state from recorded docker outputs, and following a
// rolling update against a fake docker that reports how it ended.
#include "internal/docker/swarm/stack_status.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "internal/docker/swarm/stack.hpp"
#include "support/fake_programs.hpp"

namespace internal::docker::swarm {
namespace {

// Recorded from a one-node swarm (docker 20.10), plus a global service.
const char* const kStackServices =
    R"({"ID":"ozpohii3c0mw","Image":"velun-e2e-busybox:local","Mode":"replicated","Name":"velun_platform","Ports":"","Replicas":"1/1"})"
    "\n"
    R"j({"ID":"k3dja5fsz7l3","Image":"nginx:1.27","Mode":"global","Name":"velun_web","Ports":"*:8080->80/tcp","Replicas":"0/2 (max 1 per node)"})j"
    "\n";

const char* const kServiceTasks =
    R"({"CurrentState":"Running 1 second ago","DesiredState":"Running","Error":"","ID":"8en7","Image":"velun-e2e-busybox:local","Name":"velun_platform.1","Node":"vm","Ports":""})"
    "\n"
    R"({"CurrentState":"Rejected 3 seconds ago","DesiredState":"Running","Error":"No such image: nginx:1.27","ID":"9ab1","Image":"nginx:1.27","Name":"velun_web.x1y2z3","Node":"node-2","Ports":""})"
    "\n";

TEST(StackStatus, ReadsServicesWithTheirReplicasImageAndPorts) {
    auto services = parseStackServices(kStackServices);
    ASSERT_TRUE(services.has_value()) << services.error().message();
    ASSERT_EQ(services->size(), 2u);
    EXPECT_EQ((*services)[0], (ServiceStatus{.name = "velun_platform",
                                             .mode = "replicated",
                                             .image = "velun-e2e-busybox:local",
                                             .ports = "",
                                             .running = 1,
                                             .desired = 1}));
    EXPECT_EQ((*services)[1].ports, "*:8080->80/tcp");
    EXPECT_EQ((*services)[1].running, 0);
    EXPECT_EQ((*services)[1].desired, 2);
}

TEST(StackStatus, ReadsEachTasksNodeStateAndError) {
    auto tasks = parseServiceTasks(kServiceTasks);
    ASSERT_TRUE(tasks.has_value()) << tasks.error().message();
    ASSERT_EQ(tasks->size(), 2u);
    EXPECT_EQ((*tasks)[0], (TaskStatus{.name = "velun_platform.1",
                                       .node = "vm",
                                       .desiredState = "Running",
                                       .currentState = "Running 1 second ago",
                                       .error = ""}));
    EXPECT_EQ(serviceOfTask((*tasks)[1]), "velun_web");
    EXPECT_EQ((*tasks)[1].error, "No such image: nginx:1.27");
}

TEST(StackStatus, TasksBecomeContainersWithTheirNodeAndReplicas) {
    auto services = parseStackServices(kStackServices);
    auto tasks = parseServiceTasks(kServiceTasks);
    ASSERT_TRUE(services && tasks);
    (*services)[0].tasks = {(*tasks)[0]};
    (*services)[1].desired = 0;
    const auto containers = stackContainers("velun", *services);
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_EQ(containers[0], (ContainerInfo{.service = "platform",
                                            .name = "velun_platform.1",
                                            .image = "velun-e2e-busybox:local",
                                            .state = "running",
                                            .status = "Running 1 second ago",
                                            .node = "vm",
                                            .replicas = "1/1"}));
    // A service without a task still shows, so that 0 of its replicas is seen.
    EXPECT_EQ(containers[1], (ContainerInfo{.service = "web",
                                            .name = "velun_web",
                                            .image = "nginx:1.27",
                                            .state = "pending",
                                            .ports = "*:8080->80/tcp",
                                            .status = "no task running",
                                            .replicas = "0/0"}));
}

TEST(StackStatus, RefusesMalformedLines) {
    for (const char* bad : {"not json\n", "[1,2]\n", R"({"Name":"velun_x","Replicas":"one"})",
                            R"({"Replicas":"1/1"})", R"({"Name":"velun_x","Replicas":"1/-1"})"})
        EXPECT_FALSE(parseStackServices(bad).has_value()) << bad;
    EXPECT_TRUE(parseStackServices("\n  \n")->empty());
}

TEST(StackStatus, JudgesEachUpdateState) {
    EXPECT_EQ(rolloutOf({.state = "completed"}), Rollout::Done);
    EXPECT_EQ(rolloutOf({.state = "updating"}), Rollout::InProgress);
    for (const char* failed :
         {"paused", "rollback_started", "rollback_paused", "rollback_completed", "unknown"})
        EXPECT_EQ(rolloutOf({.state = failed}), Rollout::Failed) << failed;

    auto states = parseUpdateStates(
        R"({"name":"velun_platform","update":{"State":"paused","StartedAt":"2026-12-16T05:06:48Z","Message":"update paused due to failure"}})"
        "\n"
        R"({"name":"velun_web","update":null})");
    ASSERT_TRUE(states.has_value()) << states.error().message();
    ASSERT_EQ(states->size(), 2u);
    EXPECT_EQ((*states)[0].second, (UpdateState{.state = "paused",
                                                .startedAt = "2026-12-16T05:06:48Z",
                                                .message = "update paused due to failure"}));
    EXPECT_EQ((*states)[1].second, UpdateState{});
}

class RolloutTest : public testing::Test {
protected:
    RolloutTest() {
        fakes_.addRule(
            "docker", "stack services *", 0,
            R"({"Image":"busybox:2","Mode":"replicated","Name":"velun_platform","Ports":"","Replicas":"1/1"})");
        fakes_.addRule("docker", "service ps *", 0, "");
    }
    std::vector<std::string> progress_;
    Progress record_ = [this](const std::string& line) { progress_.push_back(line); };
    test_support::FakePrograms fakes_;
};

TEST_F(RolloutTest, AnUpdateThatEndsPausedOrRolledBackIsAnError) {
    for (const std::string state : {"paused", "rollback_completed", "rollback_paused"}) {
        test_support::FakePrograms fakes;
        fakes.addRule(
            "docker", "stack services *", 0,
            R"({"Image":"busybox:2","Mode":"replicated","Name":"velun_platform","Ports":"","Replicas":"1/1"})");
        fakes.addRule(
            "docker", "service inspect *", 0,
            R"({"name":"velun_platform","update":{"State":")" + state +
                R"(","StartedAt":"2026-12-16T05:06:48Z","Message":"update paused due to failure of task x"}})");
        auto rolled =
            WaitForRollout({}, "velun", record_,
                           {.interval = std::chrono::milliseconds(1), .limit = std::chrono::seconds(5)});
        ASSERT_FALSE(rolled.has_value()) << state;
        EXPECT_EQ(rolled.error().message(), "the rolling update of velun_platform failed: " + state +
                                                " (update paused due to failure of task x)");
    }
}

TEST_F(RolloutTest, AServiceTheDeployDidNotChangeIsNotWaitedFor) {
    // The state left by an earlier update, failed or not, says nothing about this deploy.
    const UpdateState earlier{
        .state = "rollback_completed", .startedAt = "2026-12-15T10:00:00Z", .message = "old"};
    fakes_.addRule(
        "docker", "service inspect *", 0,
        R"({"name":"velun_platform","update":{"State":"rollback_completed","StartedAt":"2026-12-15T10:00:00Z","Message":"old"}})");
    auto rolled = WaitForRollout({{"velun_platform", earlier}}, "velun", record_,
                                 {.interval = std::chrono::milliseconds(1),
                                  .limit = std::chrono::seconds(5),
                                  .updateStart = std::chrono::milliseconds(50)});
    EXPECT_TRUE(rolled.has_value());
    EXPECT_TRUE(progress_.empty());
}

// The manager begins a changed service's rolling update a moment after the
// deploy returns: until then its state is the earlier one, which must not be
// taken for "nothing changed".
TEST_F(RolloutTest, AnUpdateThatBeginsAMomentAfterTheDeployIsWaitedFor) {
    const auto answer = fakes_.scratchDir() / "inspect.json";
    test_support::writeFile(answer, R"({"name":"velun_platform","update":null})");
    fakes_.addRule("docker", "service inspect *", 0, "<" + answer.string());
    std::thread manager([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        test_support::writeFile(fakes_.scratchDir() / "inspect.new",
                                R"({"name":"velun_platform","update":{"State":"completed",)"
                                R"("StartedAt":"2026-12-16T05:06:48Z","Message":"update completed"}})");
        std::filesystem::rename(fakes_.scratchDir() / "inspect.new", answer);
    });
    auto rolled = WaitForRollout({{"velun_platform", {}}}, "velun", record_,
                                 {.interval = std::chrono::milliseconds(10),
                                  .limit = std::chrono::seconds(10),
                                  .updateStart = std::chrono::seconds(5)});
    manager.join();
    EXPECT_TRUE(rolled.has_value()) << rolled.error().message();
    EXPECT_EQ(progress_, (std::vector<std::string>{"velun_platform: completed (update completed)"}));
}

TEST_F(RolloutTest, AnUpdateStillRunningWhenTheWaitEndsIsAnError) {
    fakes_.addRule(
        "docker", "service inspect *", 0,
        R"({"name":"velun_platform","update":{"State":"updating","StartedAt":"2026-12-16T05:06:48Z","Message":"update in progress"}})");
    auto rolled = WaitForRollout(
        {}, "velun", record_, {.interval = std::chrono::milliseconds(1), .limit = std::chrono::seconds(0)});
    ASSERT_FALSE(rolled.has_value());
    EXPECT_EQ(rolled.error().message(), "the rolling update had not finished after 0 s: velun_platform");
    EXPECT_EQ(progress_, (std::vector<std::string>{"velun_platform: updating (update in progress)"}));
}

}  // namespace
}  // namespace internal::docker::swarm
