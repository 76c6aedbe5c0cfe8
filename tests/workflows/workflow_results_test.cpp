// Every entry point ends in exactly one result handed to the front end: a
// failure where it stopped, a declined question, or success once its task
// (and not the status run that closes it) has ended.
#include <gtest/gtest.h>

#include <optional>

#include "workflow_fixture.hpp"
#include "workflows/installation_kind.hpp"

namespace workflow_tests {
namespace {

struct ResultCase {
    const char* name;
    bool installed;
    // The answer to the workflow's question, when it asks one.
    std::optional<bool> answer;
    bool composeFails;
    void (workflows::Manager::*handler)();
    const char* expected;
};
void PrintTo(const ResultCase& row, std::ostream* os) { *os << row.name; }

class WorkflowResultTest : public WorkflowTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(WorkflowResultTest, EndsInOneResult) {
    const auto& c = GetParam();
    asSuperuser(false);
    if (c.installed) installed();
    if (c.answer) ui.answerNext(*c.answer);
    if (c.composeFails) fakes.addRule("docker", "compose *", 1);
    (manager.*c.handler)();
    ui.waitForTasks();
    const auto results = ui.results();
    ASSERT_EQ(results.size(), 1u) << ::testing::PrintToString(results);
    EXPECT_EQ(results[0].rfind(c.expected, 0), 0u) << results[0];
}

using M = workflows::Manager;
constexpr const char* kNotInstalled = "failed: VELUN is not installed. Please install first.";

INSTANTIATE_TEST_SUITE_P(
    EntryPoints, WorkflowResultTest,
    ::testing::Values(
        ResultCase{"StartNotInstalled", false, {}, false, &M::handleStart, kNotInstalled},
        ResultCase{"StopNotInstalled", false, {}, false, &M::handleStop, kNotInstalled},
        ResultCase{"StatusNotInstalled", false, {}, false, &M::handleStatus, kNotInstalled},
        ResultCase{"UpdateNotInstalled", false, {}, false, &M::handleUpdate, kNotInstalled},
        ResultCase{"RemoveNotInstalled", false, {}, false, &M::handleRemove, kNotInstalled},
        ResultCase{"PerformRemovalNotInstalled", false, {}, false, &M::performRemoval, kNotInstalled},
        // A start closes with a status run of its own, which reports nothing.
        ResultCase{"Start", true, {}, false, &M::handleStart, "succeeded"},
        ResultCase{"StartFails", true, {}, true, &M::handleStart, "failed: Failed to start containers: "},
        ResultCase{"Stop", true, {}, false, &M::handleStop, "succeeded"},
        ResultCase{"StopFails", true, {}, true, &M::handleStop, "failed: Failed to stop containers: "},
        ResultCase{"Status", true, {}, false, &M::handleStatus, "succeeded"},
        ResultCase{"UpdateAnsweredNo", true, false, false, &M::handleUpdate, "declined"},
        ResultCase{"RemoveAnsweredNo", true, false, false, &M::handleRemove, "declined"},
        ResultCase{"InstallWithoutRightsAnsweredNo", false, false, false, &M::handleInstall, "declined"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(InstallationKind, AStackIsToldFromItsRecordOrItsList) {
    internal::config::Config record;
    for (const auto& [context, stack] :
         {std::pair{"swarm", true}, {"native", false}, {"", false}, {"wsl:Debian", false}}) {
        record.DockerContext = context;
        EXPECT_EQ(workflows::isStackInstallation(record), stack) << context;
    }

    using internal::docker::ContainerInfo;
    ContainerInfo compose{.service = "app", .name = "velun-app-1"};
    ContainerInfo replicated = compose;
    replicated.replicas = "1/1";
    ContainerInfo placed = compose;
    placed.node = "node-1";
    EXPECT_FALSE(workflows::listsStack({}));
    EXPECT_FALSE(workflows::listsStack({compose}));
    // Either column marks a stack's task, whichever Docker filled in.
    EXPECT_TRUE(workflows::listsStack({compose, replicated}));
    EXPECT_TRUE(workflows::listsStack({placed}));
}

}  // namespace
}  // namespace workflow_tests
