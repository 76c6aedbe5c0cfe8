// Every workflow that changes the installation refuses to start while another
// operation holds the working directory, and lets go when it ends. Were the
// lock missing they would go on to the hosts file, so they run in a private /etc.
#include <gtest/gtest.h>
#include <unistd.h>

#include "internal/common/operation_lock.hpp"
#include "workflow_fixture.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;
using internal::common::OperationLock;

struct LockedCase {
    const char* name;
    void (workflows::Manager::*handler)();
    bool asks;  // answers a question first
    const char* failTitle;
};
void PrintTo(const LockedCase& row, std::ostream* os) { *os << row.name; }

class LockedTest : public GitHubWorkflowTest, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedTest, FailsAtOnceNamingTheHolderAndChangesNothing) {
    REQUIRE_PRIVATE_HOSTS();
    const auto& c = GetParam();
    installed("1.4");
    asSuperuser(true);
    // Another open of the lock file is another operation, as another process's would be.
    auto other = OperationLock::acquire(workDir());
    ASSERT_TRUE(other);
    if (c.asks) ui.answerNext(true);
    (manager.*c.handler)();
    ui.waitForTasks();

    const std::string busy =
        "Another VELUN operation is running (process " + std::to_string(::getpid()) + ")";
    EXPECT_EQ(ui.logLines().back(), error(busy)) << ui.log();
    EXPECT_EQ(ui.dialogs().back(), (Dialog{Kind::error, c.failTitle, busy}));
    EXPECT_FALSE(ui.busyShown());
    EXPECT_TRUE(!ui.buttons() || *ui.buttons() == kAllEnabled) << "buttons left disabled";
    EXPECT_TRUE(fakes.calls().empty()) << "nothing was run";
    EXPECT_EQ(test_support::readFile(root / "VELUN" / "ZiruRuvez" / ".env"), "OPERATOR_SECRET=kept\n");
    EXPECT_FALSE(std::filesystem::exists(installDir() + ".backup"));

    // Once the other one has ended, the same operation goes ahead.
    other->release();
    ui.clearLog();
    if (c.asks) ui.answerNext(true);
    (manager.*c.handler)();
    ui.waitForTasks();
    EXPECT_FALSE(fakes.calls().empty()) << ui.log();
}

INSTANTIATE_TEST_SUITE_P(
    Workflows, LockedTest,
    ::testing::Values(LockedCase{"Start", &workflows::Manager::handleStart, false, "Start Failed"},
                      LockedCase{"Stop", &workflows::Manager::handleStop, false, "Stop Failed"},
                      LockedCase{"Update", &workflows::Manager::handleUpdate, true, "Update Failed"},
                      LockedCase{"Remove", &workflows::Manager::handleRemove, true, "Removal Failed"},
                      LockedCase{"Install", &workflows::Manager::handleInstall, true, "Installation Failed"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(WorkflowTest, TheLockIsLetGoWhenTheTaskEnds) {
    REQUIRE_PRIVATE_HOSTS();
    installed();
    manager.handleStop();
    ui.waitForTasks();
    EXPECT_TRUE(OperationLock::acquire(workDir())) << "still held after the task ended";
}

}  // namespace
}  // namespace workflow_tests
