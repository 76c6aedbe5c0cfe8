// The install workflow through the hosts step: the whole happy road and the
// manual-hosts advice when the hosts file cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "build_settings.hpp"
#include "internal/hosts/hosts.hpp"
#include "private_hosts.hpp"
#include "support/github_server.hpp"
#include "workflow_fixture.hpp"
#include "workflows/status_text.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;

// Takes the install to its end and compares what the user is shown with what is stored. Each test
// makes its arrangements first, calls handleInstall and then waits with waitForTasks, since the
// install goes on in a task and the window's state is final only after that. With superuser rights
// granted the privilege question does not come up, and an empty console answers nothing. The tests
// differ in the obstacle: none, a hosts file that cannot be written, or a service that stays
// unhealthy.
class InstallThroughHostsTest : public WorkflowTest {
protected:
    void SetUp() override {
        // The install writes the hosts file here, so the private one is required before anything
        // else is set up.
        REQUIRE_PRIVATE_HOSTS();
        asSuperuser(true);
        // An empty stream is at its end at once, so a console question cannot hang the test
        // waiting for a terminal.
        manager.setConsoleInput(noAnswer);
    }

    std::istringstream noAnswer;
    test_support::FakeGitHub github;
    // Declared after github because its initialiser calls it. Destruction runs the other way
    // round, so this object goes before the server does.
    test_support::GitHubEnvironment githubEnvironment = github.pointEnvironmentHere();
};

TEST_F(InstallThroughHostsTest, HappyRoadEndsInstalledWithTheStatusWorkflow) {
    manager.handleInstall();
    ui.waitForTasks();

    const std::vector<std::string> expected = {
        info("Starting VELUN installation..."),
        info("Working Directory: " + workDir()),
        info("Base URL: velun.test"),
        info("IP Address: 10.1.2.3"),
        info("Platform: linux"),
        success("Admin privileges confirmed"),
        success("Created work directory: " + workDir()),
        info("Checking Docker availability..."),
        success("Docker is available (context: native)"),
        info("Downloading VELUN docker-compose files..."),
        success("Downloaded to: " + installDir()),
        info("Setting up environment files..."),
        success("Environment files configured"),
        success("Configuration saved"),
        info("Starting VELUN containers..."),
        success("Containers started successfully"),
        info("Updating hosts file..."),
        success("Hosts file updated"),
        success("\xE2\x9C\xA8 VELUN installation completed successfully!"),
        info("Access VELUN at: https://admin.velun.test"),
        info("Retrieving container status..."),
        success("Status retrieved successfully"),
    };
    // The whole sequence is compared, so an added, dropped or reordered log line fails here. The
    // history holds all 22 lines, while the visible log keeps just the last two, those of the
    // status workflow that follows the install.
    EXPECT_EQ(ui.history(), expected);
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{info("Retrieving container status..."),
                                                       success("Status retrieved successfully")}));

    const internal::config::Config record{.InstallDir = installDir(),
                                          .BaseURL = "velun.test",
                                          .IPAddress = "10.1.2.3",
                                          .Version = "latest",
                                          .DockerContext = "native"};
    // The record is read back from disk and also compared with the one in memory, since later
    // commands work from the loaded copy.
    EXPECT_EQ(internal::config::LoadConfig(workDir()), record);
    EXPECT_EQ(manager.cfg(), record);
    EXPECT_EQ(ui.statusLine(), "Status: Installed (Version latest)");
    EXPECT_EQ(ui.statusText(), workflows::statusText(record, "no containers"));
    EXPECT_EQ(ui.dialogs(), (std::vector<Dialog>{{Kind::info, "Installation Complete",
                                                  "VELUN version latest has been installed successfully!\n\n"
                                                  "Access VELUN at:\nhttps://admin.velun.test\n\n"
                                                  "Default credentials:\nUsername: admin\nPassword: " +
                                                      std::string(build_settings::kDefaultAdminPassword)}}));
    // Order matters: the buttons go off before the busy box opens, and they are on again before it
    // closes.
    EXPECT_EQ(ui.events(), (std::vector<std::string>{"buttons 0000000", "busy Installing VELUN|Running...",
                                                     "buttons 1111111", "buttons 1111111", "closeBusy"}));
    const std::string hosts = hostsFileContent();
    for (const auto& name : internal::hosts::GetVelunHosts("velun.test"))
        EXPECT_NE(hosts.find(name), std::string::npos) << name;
    // The last docker call must have received the context in its own environment, not only in the
    // saved record.
    const auto up = fakes.callsTo("docker").back();
    EXPECT_EQ(up.env.at("VELUN_DOCKER_CONTEXT"), "native");
}

TEST_F(InstallThroughHostsTest, UnwritableHostsFileEndsWithManualAdvice) {
    // Held in a local so that the hosts file stays read-only until the test ends.
    ReadOnlyHosts readOnly;
    if (!readOnly.ok()) GTEST_SKIP() << "cannot make the private hosts file read-only";
    manager.handleInstall();
    ui.waitForTasks();

    const auto history = ui.history();
    const auto start = std::ranges::find(history, info("Updating hosts file..."));
    // The lines below index from start, so a missing line must stop the test here.
    ASSERT_NE(start, history.end());
    ASSERT_TRUE(start[1].starts_with(warning("Failed to update hosts file: "))) << start[1];
    EXPECT_EQ(start[2], warning("You will need to manually add entries to your hosts file"));
    const auto names = internal::hosts::GetVelunHosts("velun.test");
    // The count fixes the positions below: nine names fill start[3] to start[11], which puts the
    // completion line at start[12].
    ASSERT_EQ(names.size(), 9u);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(start[3 + i], warning("  10.1.2.3 " + names[i]));
    EXPECT_EQ(start[12], success("\xE2\x9C\xA8 VELUN installation completed successfully!"));
    EXPECT_EQ(ui.dialogs().back().title, "Installation Complete");
    // Two visible lines again mean that the status workflow still ran after the failed hosts step.
    EXPECT_EQ(ui.logLines().size(), 2u);
}

// Installed, but a service never became ready: the warning is the one
// outcome, and it still tells where VELUN is and how to log in.
TEST_F(InstallThroughHostsTest, NotReadyInTimeEndsInOneWarningInPlaceOfTheCompletionDialog) {
    listAnUnhealthyService(fakes);
    // One second keeps the test short and is the number that the texts below quote as "after 1 s".
    manager.setWaitTimeout(1);
    manager.handleInstall();
    ui.waitForTasks();

    const auto history = ui.history();
    EXPECT_NE(std::ranges::find(history, warning("Platform not ready after 1 s: db (unhealthy)")),
              history.end())
        << testing::PrintToString(history);
    EXPECT_EQ(std::ranges::find(history, success("\xE2\x9C\xA8 VELUN installation completed successfully!")),
              history.end());
    const auto dialogs = ui.dialogs();
    ASSERT_EQ(dialogs.size(), 1u) << "one outcome, not a completion and a warning";
    EXPECT_EQ(dialogs[0].kind, Kind::warning);
    EXPECT_EQ(dialogs[0].title, "Platform Not Ready");
    const std::string& message = dialogs[0].message;
    // Only the beginning and the end of the message are fixed, which leaves the text between them
    // free to change.
    EXPECT_TRUE(
        message.starts_with("VELUN version latest has been installed and its containers started, but "
                            "these were not ready after 1 s:\n\ndb: unhealthy\n"))
        << message;
    EXPECT_TRUE(
        message.ends_with("Once they are ready, VELUN is at:\nhttps://admin.velun.test\n\n"
                          "Default credentials:\nUsername: admin\nPassword: " +
                          std::string(build_settings::kDefaultAdminPassword)))
        << message;
    ASSERT_EQ(ui.results().size(), 1u);
    // The result counts as failed although the status line says installed: the record was saved,
    // but the platform did not become ready.
    EXPECT_TRUE(ui.results()[0].starts_with("failed: Platform not ready after 1 s")) << ui.results()[0];
    EXPECT_EQ(ui.statusLine(), "Status: Installed (Version latest)");
}

}  // namespace
}  // namespace workflow_tests
