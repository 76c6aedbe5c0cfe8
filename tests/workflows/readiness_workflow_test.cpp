// The wait for the platform after a start: ready, not ready in time, not waited for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "internal/common/interruption.hpp"
#include "workflow_fixture.hpp"
#include "workflows/readiness.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;
using namespace std::chrono_literals;

// `docker ps` lines of the installation's containers, as the engine writes them.
std::string psLine(const std::string& service, const std::string& state, const std::string& status) {
    // The pieces are spliced into the JSON unescaped, so the arguments must hold no quote or
    // backslash. For example, service `db` with state `exited` gives the name `velun-db-1`, the
    // state `exited` and the label `com.docker.compose.service=db`.
    return R"({"Names":"velun-)" + service + R"(-1","Image":"busybox","State":")" + state +
           R"(","Status":")" + status + R"(","Labels":"com.docker.compose.service=)" + service +
           R"(","Ports":"","RunningFor":"1 second ago"})";
}

// Each test writes the container listing that the fake `docker` serves, lets `handleStart()` run
// against it, and judges the outcome from what the recording UI kept once `waitForTasks()` has
// returned.
class ReadinessTest : public WorkflowTest {
protected:
    // The two rules refer to files by path, before any test has written them. A test therefore has
    // to call `list()` ahead of `handleStart()`, and write `logs()` too where it checks the log
    // excerpt.
    void SetUp() override {
        auto record = installed();
        // Nothing answers HTTPS on the loopback: the admin probe is refused at once.
        record.IPAddress = "127.0.0.1";
        ASSERT_TRUE(internal::config::SaveConfig(workDir(), record));
        // Loaded after the save, so that the manager works with the loopback address and not with
        // the one the record had before.
        manager.loadConfig();
        fakes.addRule("docker", "ps --all --filter *", 0, "<" + listing().string());
        fakes.addRule("docker", "compose * logs --no-color --tail 20 db", 0, "<" + logs().string());
    }
    std::filesystem::path listing() const { return root / "listing"; }
    std::filesystem::path logs() const { return root / "logs"; }
    // Both names lie in `root`, so the rename stays within one file system and swaps the listing
    // in a single step. A test can call this while a start is still polling.
    void list(const std::string& lines) {
        // Replaced whole, so a listing in progress never reads half of it.
        test_support::writeFile(root / "listing.new", lines);
        std::filesystem::rename(root / "listing.new", listing());
    }
    // Counts only calls whose first argument is `ps`. The `docker compose ...` calls start with
    // another word and don't add to it.
    std::size_t listings() const {
        std::size_t count = 0;
        for (const auto& call : fakes.callsTo("docker")) count += call.args.at(0) == "ps" ? 1 : 0;
        return count;
    }
};

TEST_F(ReadinessTest, StartWaitsUntilTheLastServiceIsHealthy) {
    manager.setWaitTimeout(30);
    list(psLine("web", "running", "Up 1 second") + "\n" +
         psLine("db", "running", "Up 1 second (health: starting)"));
    manager.handleStart();
    // The listing may change only after it has been polled as `starting`. Replaced sooner, it
    // could be healthy at the first look, and the progress line expected below would never be
    // logged. The 10 s limit keeps the loop from hanging when no poll comes.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (listings() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    list(psLine("web", "running", "Up 2 seconds") + "\n" + psLine("db", "running", "Up 2 seconds (healthy)"));
    ui.waitForTasks();

    const auto lines = ui.history();
    // `web` has no health check in its status, so running is enough for it to count as ready. `db`
    // is running too but still `starting`, which makes it 1 of 2.
    EXPECT_NE(std::ranges::find(lines, info("1 of 2 services ready; waiting for db: starting")), lines.end());
    // Matched by its beginning only, because the time that follows differs from run to run.
    const auto ready = std::ranges::find_if(
        lines, [](const std::string& line) { return line.starts_with(success("Platform ready in ")); });
    ASSERT_NE(ready, lines.end()) << testing::PrintToString(lines);
    // The admin address is served from elsewhere here: reported, not waited for.
    EXPECT_NE(std::ranges::find_if(lines,
                                   [](const std::string& line) {
                                       return line.starts_with(warning(
                                           "admin address https://admin.record.test/ did not answer at "
                                           "127.0.0.1: "));
                                   }),
              lines.end())
        << testing::PrintToString(lines);
    // The whole list is compared, so this also shows that the unanswered admin address raised no
    // dialog of its own.
    EXPECT_EQ(
        ui.dialogs(),
        (std::vector<Dialog>{{Kind::info, "Success", "VELUN containers have been started successfully!"}}));
    EXPECT_EQ(ui.results(), std::vector<std::string>{"succeeded"});
}

TEST_F(ReadinessTest, TimeOutNamesEveryServiceNotReadyWithItsLogInPlaceOfTheCompletionDialog) {
    manager.setWaitTimeout(1);
    // Three cases in one listing: `web` is ready, `db` is unhealthy, and `migrate` has exited with
    // code 0. The exact warning line expected below names `db` alone, so a one-off service that
    // finished well doesn't count as not ready.
    list(psLine("web", "running", "Up 1 second") + "\n" + psLine("db", "running", "Up 1 second (unhealthy)") +
         "\n" + psLine("migrate", "exited", "Exited (0) 1 second ago"));
    std::string log;
    for (int i = 1; i <= 25; ++i) log += "db line " + std::to_string(i) + "\n";
    // The escape sequences test that control characters are made visible, and the 1000 letters
    // make the line long enough to be cut.
    log += "db \x1b[31mfatal\x1b[0m: " + std::string(1000, 'x') + "\n";
    test_support::writeFile(logs(), log);
    manager.handleStart();
    ui.waitForTasks();

    const auto lines = ui.history();
    EXPECT_NE(std::ranges::find(lines, warning("Platform not ready after 1 s: db (unhealthy)")), lines.end())
        << testing::PrintToString(lines);
    EXPECT_EQ(std::ranges::find(lines, success("Containers started successfully")), lines.end())
        << testing::PrintToString(lines);
    const auto dialogs = ui.dialogs();
    ASSERT_EQ(dialogs.size(), 1u) << "one outcome, not a success and a warning";
    EXPECT_EQ(dialogs[0].kind, Kind::warning);
    EXPECT_EQ(dialogs[0].title, "Platform Not Ready");
    const std::string& message = dialogs[0].message;
    EXPECT_TRUE(message.starts_with("VELUN's containers were started, but these were not ready after 1 s:\n"))
        << message;
    // The newline in front ties the match to the start of a line, so that it finds the service's
    // own heading.
    EXPECT_NE(message.find("\ndb: unhealthy\n"), std::string::npos) << message;
    EXPECT_EQ(message.find("web:"), std::string::npos) << message;
    // The last lines only, escaped and cut.
    EXPECT_EQ(message.find("db line 6\n"), std::string::npos) << message;
    EXPECT_NE(message.find("db line 7\n"), std::string::npos) << message;
    // The doubled backslash looks for the four visible characters `\x1b`. The check after it makes
    // sure that no real escape byte is left.
    EXPECT_NE(message.find("db \\x1b[31mfatal\\x1b[0m: xxx"), std::string::npos) << message;
    EXPECT_EQ(message.find('\x1b'), std::string::npos);
    EXPECT_NE(message.find(" [...]\n"), std::string::npos);
    EXPECT_LT(message.size(), 20'000u);

    ASSERT_EQ(ui.results().size(), 1u);
    // A position of 0 means that the result begins with this text; whatever follows is left open.
    EXPECT_EQ(ui.results()[0].find("failed: Platform not ready after 1 s"), 0u) << ui.results()[0];
}

// A service that exited with a failure and is not restarting will never be
// ready: the wait ends soon after, not when the time runs out.
TEST_F(ReadinessTest, AServiceStoppedWithAFailureEndsTheWaitEarly) {
    manager.setWaitTimeout(60);
    list(psLine("web", "running", "Up 1 second") + "\n" + psLine("db", "exited", "Exited (1) 1 second ago"));
    test_support::writeFile(logs(), "db: cannot open its data\n");
    const auto started = std::chrono::steady_clock::now();
    manager.handleStart();
    ui.waitForTasks();
    // The limit lies far below the 60 s timeout, so a wait that ran its full time would fail here,
    // while a slow machine still has room.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

    const auto lines = ui.history();
    // Beginning and end are matched separately because the seconds between them vary.
    const auto warned = std::ranges::find_if(lines, [](const std::string& line) {
        return line.starts_with(warning("Platform not ready after ")) &&
               line.ends_with(" s: db (exited (1))");
    });
    EXPECT_NE(warned, lines.end()) << testing::PrintToString(lines);
    const auto dialogs = ui.dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].message.find("db: cannot open its data"), std::string::npos) << dialogs[0].message;
    EXPECT_NE(dialogs[0].message.find("The wait ended early"), std::string::npos) << dialogs[0].message;
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_EQ(ui.results()[0].find("failed: Platform not ready after "), 0u) << ui.results()[0];
}

// Ctrl-C or SIGTERM ends the waiting, not the platform: nothing is stopped.
TEST_F(ReadinessTest, AnInterruptionEndsTheWaitAndLeavesThePlatformRunning) {
    manager.setWaitTimeout(60);
    list(psLine("db", "running", "Up 1 second (health: starting)"));
    // Requested before the start, so the wait finds it already set and the test needs no timing of
    // its own. The listing stays at `starting`, so the interruption is what ends the wait ahead of
    // the 60 s.
    internal::common::requestInterruption();
    const auto started = std::chrono::steady_clock::now();
    manager.handleStart();
    ui.waitForTasks();
    // The request is not part of the fixture and would carry over into later tests of the same
    // process. It is cleared only after the tasks have ended, since the wait must still see it.
    internal::common::clearInterruption();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    const auto dialogs = ui.dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].message.find("interrupted (Ctrl-C or SIGTERM); the platform runs on"),
              std::string::npos)
        << dialogs[0].message;
    // Looks through the arguments of every recorded `docker` call, wherever `down` might stand in
    // them.
    for (const auto& call : fakes.callsTo("docker"))
        EXPECT_EQ(std::ranges::find(call.args, "down"), call.args.end());
}

// An unhealthy `db` would fail a start that waits, as the time-out test shows. Here the start
// still succeeds, because health is not looked at.
TEST_F(ReadinessTest, NoWaitAtAllWithATimeoutOfZero) {
    manager.setWaitTimeout(0);
    list(psLine("db", "running", "Up 1 second (unhealthy)"));
    manager.handleStart();
    ui.waitForTasks();
    // Only the closing summary lists, for its count line.
    EXPECT_EQ(listings(), 1u);
    // The count goes by the container's state, so the unhealthy `db` is counted as running.
    EXPECT_TRUE(ui.statusText()->ends_with("\n1 container: 1 running")) << *ui.statusText();
    EXPECT_EQ(ui.results(), std::vector<std::string>{"succeeded"});
}

}  // namespace
}  // namespace workflow_tests
