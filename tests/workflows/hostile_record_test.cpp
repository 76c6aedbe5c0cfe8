// An edited record (or panel value) whose text holds a NUL byte, or a base
// domain or IP address that no hosts line may hold: every command that acts on
// it must refuse, delete nothing outside the installation and write nothing
// foreign into the hosts file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "internal/config/config.hpp"
#include "internal/hosts/hosts.hpp"
#include "private_hosts.hpp"
#include "support/github_server.hpp"
#include "workflow_fixture.hpp"

namespace workflow_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// What a hosts line injection would leave behind in the file.
constexpr const char* kForeignName = "bank.example.com";

// One field of the record together with the value that replaces its harmless one.
struct HostileField {
    const char* key;
    // The JSON text of the value; "@" stands for the test's own root directory.
    std::string json;
};

const HostileField kFields[] = {
    {"install_dir", R"("@/victim\u0000/ZiruRuvez")"},
    {"base_url", R"("record.test\u0000\n6.6.6.6 bank.example.com")"},
    {"ip_address", R"("127.0.0.1\u0000\n# VELUN END\n6.6.6.6 bank.example.com\n#")"},
    {"version", R"("1.4\u0000")"},
    {"docker_context", R"("native\u0000")"},
};

// Lets GoogleTest show a parameter by its key instead of dumping the bytes of the struct.
void PrintTo(const HostileField& field, std::ostream* out) { *out << field.key; }

// The order matters: caseName uses the number of each value as an index into its table of names.
enum class Command { remove, update, start, stop };

class HostileRecordTest : public WorkflowTest,
                          public ::testing::WithParamInterface<std::tuple<HostileField, Command>> {
protected:
    // Sets out what must survive: a directory beside the installation with a file in it, and the
    // hosts file as it is now.
    void SetUp() override {
        REQUIRE_PRIVATE_HOSTS();
        fs::create_directories(root / "victim");
        test_support::writeFile(root / "victim" / "keep", "not ours");
        hostsBefore_ = hostsFileContent();
    }

    // Writes a complete record in which one field is hostile and the other four are valid, so that
    // a refusal can be put down to that field alone.
    std::string recordWith(const HostileField& hostile) const {
        std::string record = "{";
        const std::pair<const char*, std::string> fields[] = {
            {"install_dir", "\"" + installDir() + "\""},
            {"base_url", R"("record.test")"},
            {"ip_address", R"("10.9.9.9")"},
            {"version", R"("1.4")"},
            {"docker_context", R"("native")"},
        };
        for (const auto& [key, value] : fields) {
            // Turning hostile.key into a std::string makes this compare the text; two const char
            // pointers would be compared by address.
            std::string text = key == std::string(hostile.key) ? hostile.json : value;
            if (auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, root.str());
            // The record starts as a lone brace, so a size above 1 means that a field is already
            // there and a comma is due.
            record += (record.size() > 1 ? ", \""s : "\""s) + key + "\": " + text;
        }
        return record + "}";
    }

    // Remove and update get a yes queued in advance, so that a missing confirmation cannot be what
    // stops them. Start and stop are called without one.
    void run(Command command) {
        switch (command) {
            case Command::remove:
                ui.answerNext(true);
                manager.handleRemove();
                break;
            case Command::update:
                ui.answerNext(true);
                manager.handleUpdate();
                break;
            case Command::start:
                manager.handleStart();
                break;
            case Command::stop:
                manager.handleStop();
                break;
        }
        ui.waitForTasks();
    }

    // Both harms are checked: a deletion that followed the cut-off path, and a foreign line in the
    // hosts file. hostsBefore_ has to hold the content from just before the command.
    void expectNothingTouched() {
        EXPECT_TRUE(fs::exists(root / "victim" / "keep"))
            << "a directory outside the installation was deleted";
        EXPECT_EQ(hostsFileContent(), hostsBefore_);
        EXPECT_EQ(hostsFileContent().find(kForeignName), std::string::npos);
    }

    test_support::FakeGitHub github;
    test_support::GitHubEnvironment githubEnvironment = github.pointEnvironmentHere();
    std::string hostsBefore_;
};

// The record is refused as a whole when it is loaded, so each command sees no installation and
// reports that, even though the files of one are on disk.
TEST_P(HostileRecordTest, IsNotLoadedAndTheCommandRefuses) {
    const auto& [hostile, command] = GetParam();
    // The installation's files, but not loaded: the hostile record is what the program starts with.
    fs::create_directories(installDir());
    test_support::writeFile(fs::path(installDir()) / "compose.yaml", "services: {}\n");
    test_support::writeFile(fs::path(installDir()) / ".env", "OPERATOR_SECRET=kept\n");
    // Puts a genuine block into the hosts file, so that a removal that went ahead would show as a
    // change. The snapshot from SetUp is older than this block and is therefore taken again.
    ASSERT_TRUE(internal::hosts::UpdateHosts("record.test", "10.9.9.9", false));
    hostsBefore_ = hostsFileContent();
    test_support::writeFile(fs::path(workDir()) / ".velun-config.json", recordWith(hostile));
    manager.loadConfig();
    ASSERT_FALSE(manager.isInstalled()) << "a record with a NUL in \"" << hostile.key << "\" was loaded";

    run(command);
    EXPECT_EQ(ui.dialogs().back().title, "Not Installed");
    // Stopping at the dialog is not enough: a docker call made before it would already have acted
    // on the refused values.
    EXPECT_TRUE(fakes.calls().empty()) << "no program may run for a refused record";
    EXPECT_TRUE(fs::exists(fs::path(installDir()) / ".env"));
    expectNothingTouched();
}

// Builds names such as install_dir_remove. GoogleTest accepts only letters, digits and underscores
// here, and rejects duplicates, so a new key has to fit that.
std::string caseName(const ::testing::TestParamInfo<std::tuple<HostileField, Command>>& row) {
    static const char* const kCommands[] = {"remove", "update", "start", "stop"};
    return std::string(std::get<0>(row.param).key) + "_" +
           kCommands[static_cast<int>(std::get<1>(row.param))];
}

// Five fields times four commands give twenty cases.
INSTANTIATE_TEST_SUITE_P(FieldsAndCommands, HostileRecordTest,
                         ::testing::Combine(::testing::ValuesIn(kFields),
                                            ::testing::Values(Command::remove, Command::update,
                                                              Command::start, Command::stop)),
                         caseName);

// The install takes its values from the panel, not the record: the same
// texts there must end the install before the hosts step writes them.
struct HostilePanelValue {
    // Shown through SCOPED_TRACE, since both values run within a single test.
    const char* name;
    std::string baseURL;
    std::string ipAddress;
};

// Reuses the victim directory and the checks under a suite of its own. Its tests are plain TEST_F
// and have no parameter, so GetParam must not be called in them.
class HostileInstallTest : public HostileRecordTest {};

TEST_F(HostileInstallTest, PanelValuesWithANulNeverReachTheHostsFile) {
    // The s suffix keeps the bytes after the NUL; a plain literal turned into a std::string would
    // end there and the test would try nothing hostile.
    const HostilePanelValue values[] = {
        {"base_url", "velun.test\0\n6.6.6.6 bank.example.com"s, "10.1.2.3"},
        {"ip_address", "velun.test", "127.0.0.1\0\n# VELUN END\n6.6.6.6 bank.example.com\n#"s},
    };
    asSuperuser(true);
    // The manager is given this stream for its input, so it is declared outside the loop and lives
    // through both installs.
    std::istringstream noAnswer;
    manager.setConsoleInput(noAnswer);
    for (const auto& value : values) {
        SCOPED_TRACE(value.name);
        // Both fields are set on each pass, so the hostile value of the first does not linger and
        // cause the refusal of the second.
        manager.setBaseURL(value.baseURL);
        manager.setIpAddress(value.ipAddress);
        manager.handleInstall();
        ui.waitForTasks();
        EXPECT_FALSE(manager.isInstalled());
        expectNothingTouched();
    }
}

// A whole address typed for the base domain, a second name after the address:
// refused, saying what to type, before the working directory or the record exist.
TEST_F(HostileInstallTest, NoHostNameOrAddressIsRefusedBeforeAnythingIsCreated) {
    const HostilePanelValue values[] = {
        {"url", "https://tour.test/", "10.1.2.3"},
        {"port", "tour.test:8443", "10.1.2.3"},
        {"not_an_address", "velun.test", "abc"},
        {"second_name", "velun.test", "127.0.0.1 evil.test"},
    };
    asSuperuser(true);
    for (const auto& value : values) {
        SCOPED_TRACE(value.name);
        const size_t dialogsBefore = ui.dialogs().size();
        manager.setBaseURL(value.baseURL);
        manager.setIpAddress(value.ipAddress);
        manager.handleInstall();
        ui.waitForTasks();
        const std::string field = value.baseURL == "velun.test" ? "invalid IP address \"" + value.ipAddress
                                                                : "invalid base domain \"" + value.baseURL;
        ASSERT_FALSE(ui.logLines().empty());
        EXPECT_TRUE(ui.logLines().back().starts_with(error("Installation refused: " + field)))
            << ui.logLines().back();
        ASSERT_EQ(ui.dialogs().size(), dialogsBefore + 1);
        const Dialog refusal = ui.dialogs().back();
        EXPECT_EQ(refusal.title, "Installation Failed");
        EXPECT_TRUE(refusal.message.starts_with("Nothing was installed: " + field)) << refusal.message;
        EXPECT_NE(refusal.message.find("; enter "), std::string::npos) << "says what to type";
        EXPECT_FALSE(fs::exists(workDir()));
        EXPECT_TRUE(fakes.calls().empty());
        expectNothingTouched();
    }
}

// A record edited by hand loads (its texts are well formed), but the update's
// hosts step refuses its base domain, naming the record; the update itself goes on.
TEST_F(HostileInstallTest, AnUpdateRefusesTheHostsValuesOfAnEditedRecord) {
    installed("1.4");
    auto record = *manager.cfg();
    record.BaseURL = "https://tour.test/";
    ASSERT_TRUE(internal::config::SaveConfig(workDir(), record));
    manager.loadConfig();
    ASSERT_TRUE(manager.isInstalled());
    hostsBefore_ = hostsFileContent();
    ui.answerNext(true);
    manager.handleUpdate();
    ui.waitForTasks();

    const std::string refusal = warning(
        "Failed to update hosts file: the installation record " + workDir() +
        "/.velun-config.json is refused: invalid base domain \"https://tour.test/\": it holds a scheme "
        "such as https://; enter a domain name such as example.org, without https:// or a path");
    const auto history = ui.history();
    EXPECT_NE(std::ranges::find(history, refusal), history.end()) << testing::PrintToString(history);
    EXPECT_EQ(ui.dialogs().back().title, "Update Complete");
    expectNothingTouched();
}

TEST_F(HostileInstallTest, AWorkingDirectoryWithANulIsNotCreated) {
    asSuperuser(true);
    // Up to the NUL this is the existing victim directory, so a system call given the cut-off text
    // would appear to succeed. The install has to fail before it runs any program.
    manager.setWorkDir(root.str() + "/victim\0/VELUN"s);
    manager.handleInstall();
    ui.waitForTasks();
    EXPECT_EQ(ui.dialogs().back().title, "Installation Failed");
    EXPECT_TRUE(fakes.calls().empty());
    expectNothingTouched();
}

}  // namespace
}  // namespace workflow_tests
