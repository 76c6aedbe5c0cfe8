// The fixture's installation maker.
#include "workflow_fixture.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

namespace workflow_tests {

// Lays down an installation and its record, then has the Manager load it, so a test starts as if
// the program had just been opened on it; the polling helper serves tests whose programs log late.
internal::config::Config WorkflowTest::installed(const std::string& version, const std::string& context) {
    std::filesystem::create_directories(installDir());
    test_support::writeFile(root / "VELUN" / "ZiruRuvez" / "compose.yaml",
                            "services: {}\n# the old compose\n");
    test_support::writeFile(root / "VELUN" / "ZiruRuvez" / ".env", "OPERATOR_SECRET=kept\n");
    test_support::writeFile(root / "VELUN" / "ZiruRuvez" / "velun.env", "OPERATOR_SETTING=kept\n");
    const internal::config::Config record{.InstallDir = installDir(),
                                          .BaseURL = "record.test",
                                          .IPAddress = "10.9.9.9",
                                          .Version = version,
                                          .DockerContext = context};
    EXPECT_TRUE(internal::config::SaveConfig(workDir(), record));
    manager.loadConfig();
    EXPECT_TRUE(manager.isInstalled());
    return record;
}

// Looks every 20 ms for up to 10 seconds. On a timeout it returns the calls seen so far, so the
// caller must check the size.
std::vector<test_support::FakeCall> WorkflowTest::callsOnceThere(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto calls = fakes.calls();
    while (calls.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        calls = fakes.calls();
    }
    return calls;
}

}  // namespace workflow_tests
