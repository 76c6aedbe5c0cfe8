// The "Open VELUN" workflow: where the base domain comes from, the verbose
// lines, the launcher fallbacks and the manual-open advice.
#include <gtest/gtest.h>

#include "workflow_fixture.hpp"
#include "workflows/browser.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;

TEST_F(WorkflowTest, QuietOpenWithXdgOpenWritesTwoLines) {
    manager.handleOpenBrowser();
    ui.waitForTasks();
    EXPECT_EQ(ui.logLines(),
              (std::vector<std::string>{info("Opening VELUN admin interface..."),
                                        success("Opened https://admin.velun.test in your default browser")}));
    const auto calls = callsOnceThere(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "xdg-open");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"https://admin.velun.test"}));
    EXPECT_TRUE(ui.dialogs().empty());
    EXPECT_TRUE(ui.events().empty()) << "no busy dialog, no button change";
}

// The manager is given panel.test while the record holds record.test, so the expected address
// shows which of the two wins. Verbose mode adds two lines between the opening line and the
// outcome: the source of the domain and the full address.
TEST_F(WorkflowTest, VerboseWithRecordUsesTheRecordsDomain) {
    installed();
    manager.setBaseURL("panel.test");
    manager.setVerbose(true);
    manager.handleOpenBrowser();
    ui.waitForTasks();
    EXPECT_EQ(ui.logLines(),
              (std::vector<std::string>{
                  info("Opening VELUN admin interface..."), info("Using base URL from config: record.test"),
                  info("Opening URL: https://admin.record.test"),
                  success("Opened https://admin.record.test in your default browser")}));
}

TEST_F(WorkflowTest, VerboseWithoutRecordNamesNoConfigAndKeepsAnEmptyDomain) {
    manager.setBaseURL("");
    manager.setVerbose(true);
    manager.handleOpenBrowser();
    ui.waitForTasks();
    EXPECT_EQ(ui.logLines(),
              (std::vector<std::string>{info("Opening VELUN admin interface..."),
                                        info("Opening URL: https://admin."),
                                        success("Opened https://admin. in your default browser")}));
}

TEST_F(WorkflowTest, LaunchersAreTriedInOrderUntilOneStarts) {
    for (const char* missing : {"xdg-open", "sensible-browser", "x-www-browser"}) fakes.makeMissing(missing);
    // A launcher that starts and then fails still counts as opened.
    fakes.addRule("firefox", "*", 1);
    // Called directly rather than through the manager, so the result itself can be checked: true
    // although firefox fails after its start.
    ASSERT_TRUE(workflows::openBrowser("https://admin.x"));
    ui.waitForTasks();
    const auto calls = callsOnceThere(1);
    // A single recorded call also proves that no further launcher is tried after firefox.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "firefox");
}

TEST_F(WorkflowTest, NoLauncherGivesTheManualAddress) {
    // Walks the launcher list of the code under test, so a launcher added there later is made
    // missing here too.
    for (const char* launcher : workflows::kBrowserLaunchers) fakes.makeMissing(launcher);
    manager.handleOpenBrowser();
    ui.waitForTasks();
    const auto lines = ui.logLines();
    ASSERT_EQ(lines.size(), 3u) << ui.log();
    // Just the fixed start of the line is compared, because the reason after it depends on the
    // launcher error.
    EXPECT_TRUE(lines[1].starts_with(error("Failed to open browser: failed to open browser: "))) << lines[1];
    EXPECT_NE(lines[1].find("xdg-open"), std::string::npos) << "the first launcher's reason is kept";
    EXPECT_EQ(lines[2], info("Please manually open: https://admin.velun.test"));
    // The dialog repeats the address from the last log line, so the user can copy it without
    // reading the log.
    EXPECT_EQ(ui.dialogs(),
              (std::vector<Dialog>{{Kind::error, "Browser Error",
                                    "Could not open browser automatically.\n\nPlease manually open:\n"
                                    "https://admin.velun.test"}}));
}

}  // namespace
}  // namespace workflow_tests
