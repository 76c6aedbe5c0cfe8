// What every workflow test starts from: a private working directory, the
// recording front end, a Manager over both, and fake outside programs on PATH.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "internal/docker/environment.hpp"
#include "recording_ui.hpp"
#include "support/fake_programs.hpp"
#include "support/github_server.hpp"
#include "support/private_etc.hpp"
#include "support/temp_dir.hpp"
#include "workflows/log_markers.hpp"
#include "workflows/manager.hpp"

namespace workflow_tests {

inline std::string info(const std::string& m) { return std::string(workflows::kInfoMarker) + m; }
inline std::string warning(const std::string& m) { return std::string(workflows::kWarningMarker) + m; }
inline std::string error(const std::string& m) { return std::string(workflows::kErrorMarker) + m; }
inline std::string success(const std::string& m) { return std::string(workflows::kSuccessMarker) + m; }

// The line an update's snapshot ends with names the archive, whose name holds the time.
inline const std::string kSnapshotSaved = success("Snapshot saved: ...");
inline std::vector<std::string> withSnapshotNamesHidden(std::vector<std::string> lines) {
    for (std::string& line : lines)
        if (line.starts_with(success("Snapshot saved: "))) line = kSnapshotSaved;
    return lines;
}

// Nothing installed: Install, Restore, and the diagnostics, which are always there.
inline const workflows::ButtonStates kOnlyInstall{.install = true, .restore = true, .diagnostics = true};
inline const workflows::ButtonStates kAllEnabled{.install = true,
                                                 .start = true,
                                                 .open = true,
                                                 .update = true,
                                                 .stop = true,
                                                 .remove = true,
                                                 .refresh = true,
                                                 .backup = true,
                                                 .restore = true,
                                                 .diagnostics = true,
                                                 .rollback = true};

// `docker ps` lists one container, db, running but unhealthy: a platform that is never ready.
inline void listAnUnhealthyService(test_support::FakePrograms& fakes) {
    fakes.addRule(
        "docker", "ps --all --filter *", 0,
        R"J({"Names":"velun-db-1","Image":"busybox","State":"running","Status":"Up 1 second (unhealthy)",)J"
        R"J("Labels":"com.docker.compose.service=db","Ports":"","RunningFor":"1 second ago"})J");
}

class WorkflowTest : public ::testing::Test {
protected:
    WorkflowTest() {
        internal::docker::unsetDockerContextVariable();
        ui.watch(manager.tasks());
    }
    void TearDown() override { ui.waitForTasks(); }

    std::string workDir() const { return (root / "VELUN").string(); }
    std::string installDir() const { return (root / "VELUN" / "ZiruRuvez").string(); }

    // An installation on disk (compose.yaml, .env, velun.env) with its record,
    // loaded into the Manager as at start-up.
    internal::config::Config installed(const std::string& version = "latest",
                                       const std::string& context = "native");

    // Fake programs started without waiting (browser launchers) log a moment later.
    std::vector<test_support::FakeCall> callsOnceThere(std::size_t count) const;

    void asSuperuser(bool yes) {
        manager.setEffectiveUidSource([yes] { return yes ? 0u : 1000u; });
    }

    test_support::TempDir root;
    test_support::FakePrograms fakes{{.recordEnv = {"VELUN_DOCKER_CONTEXT"}}};
    RecordingUi ui;
    workflows::Manager manager{
        ui, workflows::Settings{
                .workDir = workDir(), .baseURL = "velun.test", .ipAddress = "10.1.2.3", .verbose = false}};
};

// The same with the fake GitHub that install and update download from.
class GitHubWorkflowTest : public WorkflowTest {
protected:
    test_support::FakeGitHub github;
    test_support::GitHubEnvironment githubEnvironment = github.pointEnvironmentHere();
};

// Tests that reach the system hosts file run only where /etc is a private copy.
#define REQUIRE_PRIVATE_HOSTS()                                                         \
    do {                                                                                \
        if (auto problem = test_support::privateEtcProblem()) GTEST_SKIP() << *problem; \
    } while (0)

}  // namespace workflow_tests
