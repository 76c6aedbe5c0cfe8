// Every task works on the settings as they were when it started: the panel
// changed while Compose runs changes nothing in the task under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "internal/common/output_stream.hpp"
#include "internal/config/update_journal.hpp"
#include "workflow_fixture.hpp"

namespace workflow_tests {
namespace {

namespace fs = std::filesystem;
using internal::common::Channel;
using internal::common::ScopedOutputListener;

struct SnapshotCase {
    const char* name;
    void (workflows::Manager::*handler)();
    bool asks;             // answered yes
    const char* heldCall;  // the Compose call the task waits in while the settings change
};
void PrintTo(const SnapshotCase& row, std::ostream* os) { *os << row.name; }

class SettingsSnapshotTest : public GitHubWorkflowTest, public ::testing::WithParamInterface<SnapshotCase> {};

TEST_P(SettingsSnapshotTest, SettingsChangedDuringTheTaskChangeNothingInIt) {
    REQUIRE_PRIVATE_HOSTS();
    const auto& c = GetParam();
    const auto record = installed();
    ASSERT_TRUE(
        internal::config::SaveUpdateJournal(workDir(), {internal::config::UpdateStage::Backup, record}));
    std::mutex streamMutex;
    std::string stream;
    const ScopedOutputListener capture(
        [&](Channel, std::string_view text) {
            std::lock_guard lock(streamMutex);
            stream += text;
        },
        ScopedOutputListener::Standard::Replace);
    fakes.addWaitingRule("docker", c.heldCall);

    if (c.asks) ui.answerNext(true);
    (manager.*c.handler)();
    ASSERT_TRUE(fakes.waitUntilWaiting());
    const fs::path elsewhere = root / "elsewhere";
    manager.setVerbose(true);
    manager.setWorkDir(elsewhere.string());
    fakes.release();
    ui.waitForTasks();

    {
        std::lock_guard lock(streamMutex);
        // Texts that only a verbose Compose call or volume removal prints.
        EXPECT_EQ(stream.find("Docker context:"), std::string::npos) << stream;
        EXPECT_EQ(stream.find("Removing volume"), std::string::npos) << stream;
    }
    EXPECT_FALSE(fs::exists(elsewhere));
    const auto note = internal::config::LoadUpdateJournal(workDir());
    ASSERT_TRUE(note);
    // Every one of them puts an unfinished update right in the working directory it started with.
    EXPECT_FALSE(note->has_value());
    // It ended well (the removal's closing status run then reports the installation gone).
    EXPECT_TRUE(std::ranges::any_of(ui.dialogs(), [](const Dialog& d) {
        return d.kind == Dialog::Kind::info;
    })) << ui.log();
}

INSTANTIATE_TEST_SUITE_P(
    Workflows, SettingsSnapshotTest,
    ::testing::Values(SnapshotCase{"Start", &workflows::Manager::handleStart, false, "* up *"},
                      SnapshotCase{"Stop", &workflows::Manager::handleStop, false, "* down"},
                      SnapshotCase{"Update", &workflows::Manager::handleUpdate, true, "* down"},
                      SnapshotCase{"Remove", &workflows::Manager::handleRemove, true, "* down"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace workflow_tests
