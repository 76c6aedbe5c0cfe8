// The "Open VELUN" workflow: the record's base domain, the verbose lines, the
// refusal without an installation, the launchers' exit statuses and the
// manual-open advice.
#include <gtest/gtest.h>

#include <chrono>

#include "workflow_fixture.hpp"
#include "workflows/browser.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;

// Checks how the admin interface is opened, at two levels: handleOpenBrowser, judged by the log,
// dialogs and results the ui keeps, and workflows::openBrowser directly, for the order of the
// launchers and the wait for them. The launchers are fake programs whose exit statuses a test sets
// beforehand and whose calls it reads afterwards. The address is the admin host under the
// installed record's domain, so without a record no launcher may run.
TEST_F(WorkflowTest, QuietOpenWithXdgOpenWritesTwoLines) {
    installed();
    manager.handleOpenBrowser();
    ui.waitForTasks();
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{
                                 info("Opening VELUN admin interface..."),
                                 success("Opened https://admin.record.test in your default browser")}));
    const auto calls = callsOnceThere(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "xdg-open");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"https://admin.record.test"}));
    EXPECT_TRUE(ui.dialogs().empty());
    EXPECT_TRUE(ui.events().empty()) << "no busy dialog, no button change";
    EXPECT_EQ(ui.results(), std::vector<std::string>{"succeeded"});
}

TEST_F(WorkflowTest, VerboseWithRecordUsesTheRecordsDomain) {
    installed();
    // A domain different from the record's, so the expected record.test proves that the record
    // wins over this setting.
    manager.setBaseURL("panel.test");
    // Verbose adds the two middle lines, the base URL and the full address, to the two that a
    // quiet run writes.
    manager.setVerbose(true);
    manager.handleOpenBrowser();
    ui.waitForTasks();
    EXPECT_EQ(ui.logLines(),
              (std::vector<std::string>{
                  info("Opening VELUN admin interface..."), info("Using base URL from config: record.test"),
                  info("Opening URL: https://admin.record.test"),
                  success("Opened https://admin.record.test in your default browser")}));
}

// With nothing installed nothing answers at any address: no launcher is started.
TEST_F(WorkflowTest, OpenWithNothingInstalledIsRefused) {
    // installed() is deliberately not called first, which is what makes this the refused case.
    manager.handleOpenBrowser();
    ui.waitForTasks();
    EXPECT_EQ(ui.logLines(),
              (std::vector<std::string>{info("Opening VELUN admin interface..."),
                                        error("VELUN is not installed. Please install first.")}));
    EXPECT_EQ(ui.dialogs(),
              (std::vector<Dialog>{{Kind::error, "Not Installed",
                                    "VELUN is not installed, so there is no admin interface to open."}}));
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: ")) << ui.results()[0];
    EXPECT_TRUE(fakes.calls().empty());
}

// A launcher that started has not yet opened anything: its exit status says.
TEST_F(WorkflowTest, LaunchersAreTriedInOrderUntilOneOpensTheAddress) {
    // Each row lists the launchers with a set outcome and names the one expected to open the
    // address.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> launchers;  // exit status; -1 missing
        std::string opener;                                  // empty: none opened it
    } cases[] = {
        {"the first", {{"xdg-open", 0}}, "xdg-open"},
        {"past a failing and a missing one",
         {{"xdg-open", 3}, {"sensible-browser", -1}, {"x-www-browser", 0}},
         "x-www-browser"},
        {"none", {{"xdg-open", 3}, {"sensible-browser", 1}, {"x-www-browser", -1}, {"firefox", 1}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set for each row, so the calls read below belong to this row alone.
        test_support::FakePrograms local;
        for (const auto& [launcher, status] : c.launchers) {
            // A missing program and one that exits with a failure are different cases, and both
            // must lead on to the next launcher.
            if (status < 0)
                local.makeMissing(launcher);
            else
                local.addRule(launcher, "*", status);
        }
        const auto opened = workflows::openBrowser("https://admin.x");
        if (c.opener.empty()) {
            ASSERT_FALSE(opened);
            // The first launcher's reason is the one reported. In the last row xdg-open exits with
            // 3 and firefox, tried later, with 1, and the message still speaks of xdg-open and 3.
            EXPECT_EQ(opened.error().message(), "failed to open browser: xdg-open: exit status 3");
            // No opener exists in this row, so the checks of the last call do not apply.
            continue;
        }
        ASSERT_TRUE(opened) << opened.error().message();
        const auto calls = local.calls();
        ASSERT_FALSE(calls.empty());
        // The opener must be the last call: trying another launcher after a success would open the
        // address twice.
        EXPECT_EQ(calls.back().name, c.opener);
        EXPECT_EQ(calls.back().args, (std::vector<std::string>{"https://admin.x"}));
    }
}

// A launcher that is the browser itself stays until the browser is closed: still
// running after the wait, it has opened the address.
TEST_F(WorkflowTest, ALauncherStillRunningAfterTheWaitHasOpenedTheAddress) {
    // The launcher keeps running until release() is called below, like a browser that stays in the
    // foreground.
    fakes.addWaitingRule("xdg-open", "*");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(workflows::openBrowser("https://admin.x", std::chrono::milliseconds(300)));
    // The bound is far above the 300 ms wait, to tolerate a slow machine, yet it still fails if
    // openBrowser waits for the launcher to end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    fakes.release();
    // A launcher that is still running counts as a success, so the next one is not tried.
    EXPECT_EQ(fakes.callsTo("sensible-browser").size(), 0u);
}

TEST_F(WorkflowTest, NoLauncherGivesTheManualAddress) {
    installed();
    // Taken from the workflow's own list, so a launcher added there is made missing here too.
    for (const char* launcher : workflows::kBrowserLaunchers) fakes.makeMissing(launcher);
    manager.handleOpenBrowser();
    ui.waitForTasks();
    const auto lines = ui.logLines();
    ASSERT_EQ(lines.size(), 3u) << ui.log();
    // The phrase appears twice because the workflow puts its own prefix before the message of
    // openBrowser, which already begins with it.
    EXPECT_TRUE(lines[1].starts_with(error("Failed to open browser: failed to open browser: "))) << lines[1];
    EXPECT_NE(lines[1].find("xdg-open"), std::string::npos) << "the first launcher's reason is kept";
    EXPECT_EQ(lines[2], info("Please manually open: https://admin.record.test"));
    EXPECT_EQ(ui.dialogs(),
              (std::vector<Dialog>{{Kind::error, "Browser Error",
                                    "Could not open browser automatically.\n\nPlease manually open:\n"
                                    "https://admin.record.test"}}));
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: ")) << ui.results()[0];
}

}  // namespace
}  // namespace workflow_tests
