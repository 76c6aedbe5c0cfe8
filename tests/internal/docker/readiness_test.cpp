// The readiness rules over container listings, one row a situation.
#include "internal/docker/readiness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using internal::docker::assessReadiness;
using internal::docker::ContainerInfo;
using internal::docker::exitStatusOf;
using internal::docker::progressLine;
using internal::docker::publishesHostPort;
using internal::docker::ServiceReadiness;

ContainerInfo container(std::string service, std::string state, std::string health = "",
                        std::string status = "", std::string replicas = "") {
    return ContainerInfo{.service = service,
                         .name = "velun-" + service + "-1",
                         .state = std::move(state),
                         .health = std::move(health),
                         .status = std::move(status),
                         .replicas = std::move(replicas)};
}

TEST(Readiness, EachServiceIsJudgedFromItsContainers) {
    struct Case {
        const char* what;
        std::vector<ContainerInfo> containers;
        ServiceReadiness expected;
    } cases[] = {
        {"running without a health check", {container("web", "running")}, {"web", true, "running"}},
        {"healthy", {container("web", "running", "healthy")}, {"web", true, "healthy"}},
        {"health check still starting", {container("db", "running", "starting")}, {"db", false, "starting"}},
        {"unhealthy", {container("db", "running", "unhealthy")}, {"db", false, "unhealthy"}},
        {"restarting in a loop",
         {container("db", "restarting", "", "Restarting (1) 2 seconds ago")},
         {"db", false, "restarting"}},
        {"one-shot done",
         {container("migrate", "exited", "", "Exited (0) 3 seconds ago")},
         {"migrate", true, "done"}},
        {"one-shot failed",
         {container("migrate", "exited", "", "Exited (1) 3 seconds ago")},
         {"migrate", false, "exited (1)", true}},
        {"exited without a readable status",
         {container("migrate", "exited", "", "Exited")},
         {"migrate", false, "exited", true}},
        {"one replica of two stopped with a failure",
         {container("web", "running"), container("web", "exited", "", "Exited (2) 1 second ago")},
         {"web", false, "exited (2)", true}},
        {"created, never started", {container("web", "created")}, {"web", false, "created"}},
        {"one replica of two unhealthy",
         {container("web", "running", "healthy"), container("web", "running", "unhealthy")},
         {"web", false, "unhealthy"}},
        {"a finished container beside a running one",
         {container("web", "exited", "", "Exited (0)"), container("web", "running")},
         {"web", true, "running"}},
        {"swarm at its desired replicas",
         {container("web", "running", "", "Running 1 minute ago", "2/2"),
          container("web", "running", "", "Running 1 minute ago", "2/2")},
         {"web", true, "running"}},
        {"swarm below its desired replicas",
         {container("web", "running", "", "Running 5 seconds ago", "1/2"),
          container("web", "preparing", "", "Preparing 5 seconds ago", "1/2")},
         {"web", false, "1/2 replicas"}},
        {"swarm service without a task",
         {container("web", "pending", "", "no task running", "0/1")},
         {"web", false, "0/1 replicas"}},
        {"swarm one-shot task complete",
         {container("job", "complete", "", "Complete 2 seconds ago", "0/0")},
         {"job", true, "done"}},
        {"swarm task rejected",
         {container("web", "rejected", "", "Rejected 1 second ago", "0/1")},
         {"web", false, "0/1 replicas"}},
        {"swarm at its replicas beside a task being replaced",
         {container("web", "running", "", "Running 1 minute ago", "1/1"),
          container("web", "preparing", "", "Preparing 1 second ago", "1/1")},
         {"web", true, "running"}},
        {"swarm task with a failing health check",
         {container("web", "running", "unhealthy", "Running 1 minute ago", "1/1")},
         {"web", false, "unhealthy"}},
    };
    for (const auto& c : cases) {
        const auto readiness = assessReadiness(c.containers);
        ASSERT_EQ(readiness.services.size(), 1u) << c.what;
        EXPECT_EQ(readiness.services[0], c.expected) << c.what;
        EXPECT_EQ(readiness.ready(), c.expected.ready) << c.what;
        EXPECT_EQ(readiness.anyStopped(), c.expected.stopped) << c.what;
    }
}

TEST(Readiness, ThePlatformIsReadyWhenEveryServiceIs) {
    const std::vector<ContainerInfo> containers = {
        container("web", "running"), container("db", "running", "starting"),
        container("migrate", "exited", "", "Exited (0) 1 second ago"), container("cache", "restarting"),
        container("proxy", "running", "healthy")};
    const auto readiness = assessReadiness(containers);
    EXPECT_FALSE(readiness.ready());
    EXPECT_EQ(readiness.readyCount(), 3);
    // Services in name order; the first one waited for is named.
    EXPECT_EQ(progressLine(readiness), "3 of 5 services ready; waiting for cache: restarting");
    ASSERT_EQ(readiness.waiting().size(), 2u);
    EXPECT_EQ(readiness.waiting()[1], (ServiceReadiness{"db", false, "starting"}));

    auto healthy = containers;
    healthy[1].health = "healthy";
    healthy[3].state = "running";
    EXPECT_TRUE(assessReadiness(healthy).ready());
    EXPECT_EQ(progressLine(assessReadiness(healthy)), "5 of 5 services ready");

    EXPECT_TRUE(assessReadiness({}).ready());
}

TEST(Readiness, OutsideTextIsEscapedInTheProgressLine) {
    auto hostile = container("db\x1b[2J", "running", "\x1b]0;x\x07");
    EXPECT_EQ(progressLine(assessReadiness({hostile})),
              "0 of 1 services ready; waiting for db\\x1b[2J: \\x1b]0;x\\x07");
}

TEST(Readiness, ExitStatusAndPublishedPortsAreReadFromDockersTexts) {
    EXPECT_EQ(exitStatusOf("Exited (0) 2 minutes ago"), 0);
    EXPECT_EQ(exitStatusOf("Exited (137) 2 minutes ago"), 137);
    for (const char* unreadable :
         {"", "Up 2 minutes", "Exited (x)", "Exited (-1)", "Exited (1", "Exited (99999999999)"})
        EXPECT_EQ(exitStatusOf(unreadable), -1) << unreadable;

    ContainerInfo proxy = container("proxy", "running");
    proxy.ports = "0.0.0.0:80->80/tcp, 0.0.0.0:443->8443/tcp";
    EXPECT_TRUE(publishesHostPort({proxy}, 443));
    proxy.ports = "*:443->443/tcp";
    EXPECT_TRUE(publishesHostPort({proxy}, 443));
    proxy.ports = "0.0.0.0:8443->443/tcp, 0.0.0.0:4431->1/tcp";
    EXPECT_FALSE(publishesHostPort({proxy}, 443));
}

}  // namespace
