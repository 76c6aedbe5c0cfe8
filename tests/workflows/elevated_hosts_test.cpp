// The hosts steps of a user who may not write /etc/hosts: pkexec (a fake that
// runs its arguments, or exits 126 or 127) and the real privileged helper.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "internal/hosts/hosts.hpp"
#include "private_hosts.hpp"
#include "support/github_server.hpp"
#include "workflow_fixture.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;

// Expected between the step's own line and its outcome whenever pkexec is tried. The tests where
// pkexec must not run expect the failure directly after the step line instead.
const std::string kAsking = info("Asking for administrator rights to change /etc/hosts...");

// Runs the workflows as if by an ordinary user while the test process itself is root: the fake
// pkexec only executes its arguments, so the real helper has just the rights of the test.
class ElevatedHostsTest : public WorkflowTest {
protected:
    // The private hosts file is checked first, because the last line writes to /etc/hosts; without
    // that check it would be the machine's own file.
    void SetUp() override {
        REQUIRE_PRIVATE_HOSTS();
        if (::geteuid() != 0) GTEST_SKIP() << "the helper behind the fake pkexec needs root";
        asSuperuser(false);
        manager.setConsoleInput(noAnswer);
        fakes.addProgram("pkexec");
        fakes.runArgumentsOf("pkexec");
        test_support::writeFile("/etc/hosts", hostsBefore);
    }

    // What the workflow logged from its hosts step up to the line after it.
    std::vector<std::string> hostsStep(const std::string& stepLine, const std::string& nextLine) const {
        // The range starts at the step line and stops before the next matching line. If the step
        // line is missing, the search for the end begins at history.end() and the result is empty,
        // so a comparison fails cleanly.
        const auto history = ui.history();
        const auto start = std::ranges::find(history, stepLine);
        const auto end = std::find_if(start, history.end(),
                                      [&](const std::string& line) { return line.starts_with(nextLine); });
        return {start, end};
    }

    std::vector<std::vector<std::string>> pkexecArguments() const {
        std::vector<std::vector<std::string>> arguments;
        for (const auto& call : fakes.callsTo("pkexec")) arguments.push_back(call.args);
        return arguments;
    }

    // Only a confirm dialog is a question; the closing information dialog does not count.
    bool asked() const {
        return std::ranges::any_of(ui.dialogs(),
                                   [](const Dialog& dialog) { return dialog.kind == Kind::confirm; });
    }

    // The heading and one line for each host name. With the nine names of a domain that makes ten
    // lines, which the size checks below rely on.
    static std::vector<std::string> manualLines(const std::string& ip, const std::string& domain) {
        std::vector<std::string> lines{warning("You will need to manually add entries to your hosts file")};
        for (const auto& name : internal::hosts::GetVelunHosts(domain))
            lines.push_back(warning("  " + ip + " " + name));
        return lines;
    }

    // Resolved to its canonical form because the tests compare it word for word with the first
    // argument pkexec received.
    const std::string helper = std::filesystem::canonical(VELUN_HOSTS_HELPER_FILE).string();
    std::istringstream noAnswer;
    test_support::FakeGitHub github;
    // Declared after github, which has to exist before the environment can be pointed at it.
    test_support::GitHubEnvironment githubEnvironment = github.pointEnvironmentHere();
    // Written afresh for each test: the private file outlives a test.
    const std::string hostsBefore = "127.0.0.1\tlocalhost\n# kept\n";
};

// With the helper at hand the install asks no question of its own: it announces the request early,
// and the hosts step hands the domain and address to the helper through one pkexec call.
TEST_F(ElevatedHostsTest, InstallDoesNotAskAndTheHelperWritesTheBlock) {
    {
        HostsNotWritable locked;
        ASSERT_TRUE(locked.ok());
        manager.handleInstall();
        // The tasks have to finish inside the braces, while locked is still alive; otherwise the
        // hosts step could find a writable file and never need pkexec.
        ui.waitForTasks();
    }
    EXPECT_FALSE(asked());
    // The sixth line of the log, where a run as root reports its confirmed admin privileges
    // instead.
    EXPECT_EQ(ui.history()[5], info("The hosts file step will ask for administrator rights"));
    EXPECT_EQ(
        hostsStep(info("Updating hosts file..."), success("\xE2\x9C\xA8")),
        (std::vector<std::string>{info("Updating hosts file..."), kAsking, success("Hosts file updated")}));
    EXPECT_EQ(pkexecArguments(),
              (std::vector<std::vector<std::string>>{{helper, "update", "velun.test", "10.1.2.3"}}));
    EXPECT_NE(hostsFileContent().find("10.1.2.3    admin.velun.test "), std::string::npos)
        << hostsFileContent();
    EXPECT_EQ(ui.dialogs().front().title, "Installation Complete");
}

TEST_F(ElevatedHostsTest, UpdateAndRemovalGoThroughTheHelperToo) {
    // The installed record has its own domain and address, record.test and 10.9.9.9. The update
    // must pass these to the helper, not the panel's velun.test and 10.1.2.3.
    installed("1.4");
    {
        HostsNotWritable locked;
        ASSERT_TRUE(locked.ok());
        // The answer is queued before the command that asks for it; the removal below needs one of
        // its own.
        ui.answerNext(true);
        manager.handleUpdate();
        ui.waitForTasks();
        EXPECT_EQ(hostsStep(info("Updating hosts file..."), success("\xE2\x9C\xA8")),
                  (std::vector<std::string>{info("Updating hosts file..."), kAsking,
                                            success("Hosts file updated")}));
        EXPECT_NE(hostsFileContent().find("10.9.9.9    admin.record.test "), std::string::npos);

        ui.answerNext(true);
        manager.handleRemove();
        ui.waitForTasks();
        EXPECT_EQ(hostsStep(info("Removing hosts file entries..."), info("Removing installation directory")),
                  (std::vector<std::string>{info("Removing hosts file entries..."), kAsking,
                                            success("Hosts file entries removed")}));
    }
    // Removal takes out the block that the update wrote and leaves the rest byte for byte,
    // including the tab and the comment line. It needs no domain, so the helper gets just the one
    // word.
    EXPECT_EQ(hostsFileContent(), hostsBefore);
    EXPECT_EQ(pkexecArguments(), (std::vector<std::vector<std::string>>{
                                     {helper, "update", "record.test", "10.9.9.9"}, {helper, "remove"}}));
}

// An exit status of pkexec and the words in which the warning must explain it.
struct Refusal {
    int pkexecStatus;
    std::string reason;
};

class RefusedElevationTest : public ElevatedHostsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedElevationTest, FallsBackToTheWarningsAndTheLinesToCopy) {
    // Replaces running the arguments with a bare exit status, so the helper never starts and the
    // hosts file has to stay as it was.
    fakes.addRule("pkexec", "*", GetParam().pkexecStatus);
    {
        HostsNotWritable locked;
        ASSERT_TRUE(locked.ok());
        manager.handleInstall();
        ui.waitForTasks();
    }
    const auto lines = hostsStep(info("Updating hosts file..."), success("\xE2\x9C\xA8"));
    // The step line, the request, the failure, the heading and nine host names: 1 + 1 + 1 + 1 + 9
    // = 13.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[1], kAsking);
    // One line carries both causes: first why the direct write failed, then, after a semicolon,
    // why elevation did not help.
    EXPECT_TRUE(lines[2].starts_with(warning("Failed to update hosts file: failed to write hosts file: ")))
        << lines[2];
    EXPECT_TRUE(lines[2].ends_with("; " + GetParam().reason)) << lines[2];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
              manualLines("10.1.2.3", "velun.test"));
    EXPECT_EQ(hostsFileContent(), hostsBefore);
    EXPECT_EQ(ui.dialogs().front().title, "Installation Complete");
}

INSTANTIATE_TEST_SUITE_P(Pkexec, RefusedElevationTest,
                         ::testing::Values(Refusal{126, "administrator authentication was cancelled"},
                                           Refusal{127, "administrator rights were not granted"}));

TEST_F(ElevatedHostsTest, WithoutTheHelperTheQuestionStaysAndNothingRunsPkexec) {
    // Without a helper to start, elevation is no option: the privileges question comes back, is
    // answered yes, and the step fails without the request line, which makes 12 lines instead of
    // 13.
    manager.setHostsHelperPath((root / "no-such-helper").string());
    {
        HostsNotWritable locked;
        ASSERT_TRUE(locked.ok());
        ui.answerNext(true);
        manager.handleInstall();
        ui.waitForTasks();
    }
    EXPECT_EQ(ui.dialogs().front().title, "Admin Privileges Required");
    const auto lines = hostsStep(info("Updating hosts file..."), success("\xE2\x9C\xA8"));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_TRUE(lines[1].starts_with(warning("Failed to update hosts file: "))) << lines[1];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              manualLines("10.1.2.3", "velun.test"));
    EXPECT_TRUE(pkexecArguments().empty());
}

// A superuser whose write fails gains nothing from pkexec, so the step goes straight to the
// warnings although both pkexec and the helper are available.
TEST_F(ElevatedHostsTest, AsRootNothingChanges) {
    asSuperuser(true);
    {
        HostsNotWritable locked;
        ASSERT_TRUE(locked.ok());
        manager.handleInstall();
        ui.waitForTasks();
    }
    EXPECT_EQ(ui.history()[5], success("Admin privileges confirmed"));
    const auto lines = hostsStep(info("Updating hosts file..."), success("\xE2\x9C\xA8"));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_TRUE(lines[1].starts_with(warning("Failed to update hosts file: "))) << lines[1];
    EXPECT_TRUE(pkexecArguments().empty());
}

// The user is an ordinary one here, as SetUp left it, and pkexec would work. It still must not be
// called, because the write fails for a reason other than missing rights.
TEST_F(ElevatedHostsTest, AFailureThatRightsCannotMendIsNotTakenToPkexec) {
    ReadOnlyHosts readOnly;
    if (!readOnly.ok()) GTEST_SKIP() << "cannot make the private hosts file read-only";
    manager.handleInstall();
    ui.waitForTasks();
    const auto lines = hostsStep(info("Updating hosts file..."), success("\xE2\x9C\xA8"));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_TRUE(lines[1].starts_with(warning("Failed to update hosts file: "))) << lines[1];
    EXPECT_TRUE(pkexecArguments().empty());
}

}  // namespace
}  // namespace workflow_tests
