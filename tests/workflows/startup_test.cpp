// Start-up state from the record, the button rules, the status texts and the
// log's byte-exact markers.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "support/temp_dir.hpp"
#include "workflow_fixture.hpp"
#include "workflows/button_rules.hpp"
#include "workflows/log_text.hpp"
#include "workflows/status_text.hpp"

namespace workflow_tests {
namespace {

using internal::config::Config;

struct StartCase {
    const char* name;
    const char* recordFile;  // nullptr: no record at all
    bool installed;
    const char* statusLine;
};
void PrintTo(const StartCase& row, std::ostream* os) { *os << row.name; }

class StartStateTest : public WorkflowTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartStateTest, RecordDecidesStateSettingsAndButtons) {
    const StartCase& c = GetParam();
    std::filesystem::create_directories(workDir());
    if (c.recordFile) test_support::writeFile(root / "VELUN" / ".velun-config.json", c.recordFile);

    manager.loadConfig();
    manager.updateButtonStates();

    EXPECT_EQ(manager.isInstalled(), c.installed);
    EXPECT_EQ(ui.statusLine(), c.statusLine);
    EXPECT_EQ(ui.buttons(), c.installed ? kAllEnabled : kOnlyInstall);
    EXPECT_EQ(manager.baseURL(), c.installed ? "rec.example" : "velun.test");
    EXPECT_EQ(manager.ipAddress(), c.installed ? "192.168.5.5" : "10.1.2.3");
    EXPECT_EQ(manager.workDir(), workDir()) << "the working directory is never taken from the record";
    EXPECT_EQ(ui.log(), "");
    EXPECT_TRUE(ui.dialogs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Records, StartStateTest,
    ::testing::Values(
        StartCase{"NoRecord", nullptr, false, "Status: Not Installed"},
        StartCase{"Valid",
                  R"({"install_dir":"/x/ZiruRuvez","base_url":"rec.example","ip_address":"192.168.5.5",)"
                  R"("version":"latest","docker_context":"native"})",
                  true, "Status: Installed (Version latest)"},
        StartCase{"EmptyVersion",
                  R"({"install_dir":"","base_url":"rec.example","ip_address":"192.168.5.5",)"
                  R"("version":"","docker_context":""})",
                  true, "Status: Installed (Version )"},
        StartCase{"Garbled", "{\"install_dir\": \"/x\", oops", false, "Status: Not Installed"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(DefaultSettings, WorkDirIsVelunUnderHomeOrRelativeWithoutHome) {
    const char* saved = std::getenv("HOME");
    const std::string savedHome = saved ? saved : "";
    const std::pair<const char*, const char*> homes[] = {
        {"/home/op", "/home/op/VELUN"},
        {"/home/op/", "/home/op/VELUN"},
        {"/home/op//", "/home/op/VELUN"},
        {"/home/./op/../op", "/home/op/VELUN"},
        {".", "VELUN"},
        {"", "VELUN"},
    };
    for (const auto& [home, expected] : homes) {
        ::setenv("HOME", home, 1);
        EXPECT_EQ(workflows::defaultSettings().workDir, expected) << "HOME=" << home;
    }
    ::unsetenv("HOME");
    const auto settings = workflows::defaultSettings();
    EXPECT_EQ(settings.workDir, "VELUN");
    EXPECT_EQ(settings.ipAddress, "127.0.0.1");
    EXPECT_FALSE(settings.verbose);
    if (saved) ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(WorkflowTest, DisableAllThenRecomputeFollowsInstallationState) {
    installed();
    manager.disableAllButtons();
    EXPECT_EQ(ui.buttons(), workflows::ButtonStates{});
    manager.updateButtonStates();
    EXPECT_EQ(ui.buttons(), kAllEnabled);
}

TEST_F(WorkflowTest, ChangingWorkDirDoesNotReloadTheRecord) {
    const Config record = installed("1.2");
    manager.setWorkDir((root / "elsewhere").string());
    EXPECT_EQ(manager.cfg(), record);
    EXPECT_EQ(ui.statusLine(), "Status: Installed (Version 1.2)");
}

TEST(LogText, AppendAddsLineFeedOnlyBetweenLines) {
    std::string log;
    workflows::appendLogLine(log, "first");
    EXPECT_EQ(log, "first");
    workflows::appendLogLine(log, "second");
    EXPECT_EQ(log, "first\nsecond");
    workflows::appendLogLine(log, "");
    EXPECT_EQ(log, "first\nsecond\n");
}

TEST_F(WorkflowTest, MarkersAreByteExact) {
    struct Case {
        void (workflows::Manager::*log)(const std::string&);
        std::string bytes;
    };
    const Case cases[] = {
        {&workflows::Manager::logInfo, "\xE2\x84\xB9\xEF\xB8\x8F\x20\x20x"},
        {&workflows::Manager::logWarning, "\xE2\x9A\xA0\xEF\xB8\x8F\x20\x20x"},
        {&workflows::Manager::logError, "\xE2\x9D\x8C\x20x"},
        {&workflows::Manager::logSuccess, "\xE2\x9C\x85\x20x"},
    };
    for (const Case& c : cases) {
        manager.clearLog();
        (manager.*c.log)("x");
        EXPECT_EQ(ui.log(), c.bytes);
    }
    manager.clearLog();
    manager.logError("100% %v %s");
    EXPECT_EQ(ui.log(), "\xE2\x9D\x8C 100% %v %s");
}

TEST(StatusText, ElevenLinesWithValuesAsTheyStand) {
    const Config record{
        .InstallDir = "/w/ZiruRuvez", .BaseURL = "b.test", .IPAddress = "1.2.3.4", .Version = ""};
    EXPECT_EQ(workflows::statusText(record, "2 containers: 2 running"),
              "VELUN Installation Status\n"
              "========================\n"
              "\n"
              "Installation Directory: /w/ZiruRuvez\n"
              "Version: \n"
              "Base URL: b.test\n"
              "IP Address: 1.2.3.4\n"
              "\n"
              "Container Status:\n"
              "----------------\n"
              "2 containers: 2 running");
}

TEST(StatusText, CountLineCountsEachStateMostFrequentFirst) {
    using internal::docker::ContainerInfo;
    const auto of = [](std::initializer_list<const char*> states) {
        std::vector<ContainerInfo> containers;
        for (const char* state : states) containers.push_back({.name = "c", .state = state});
        return containers;
    };
    struct Case {
        std::vector<ContainerInfo> containers;
        std::string line;
    };
    const Case cases[] = {
        {{}, "no containers"},
        {of({"running"}), "1 container: 1 running"},
        {of({"running", "exited", "running", "running", "running"}), "5 containers: 4 running, 1 exited"},
        // Equal counts in a stable order, whatever the listing's.
        {of({"restarting", "exited", "running"}), "3 containers: 1 exited, 1 restarting, 1 running"},
        // A stack's tasks have words of their own; an empty one is still counted.
        {of({"complete", "running", ""}), "3 containers: 1 complete, 1 running, 1 unknown"},
        // The engine's word is escaped: it cannot start a line of its own.
        {of({"up\nall healthy"}), "1 container: 1 up\\nall healthy"},
    };
    for (const Case& c : cases) EXPECT_EQ(workflows::containerCountLine(c.containers), c.line);
}

}  // namespace
}  // namespace workflow_tests
