// Start, stop and status: the not-installed rows, outcomes, the context
// variable and the end-of-task rule.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "internal/config/run_history.hpp"
#include "internal/docker/environment.hpp"
#include "workflow_fixture.hpp"
#include "workflows/status_text.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;

// Exercises the handlers for start, stop and status, with update and remove joining where a row
// covers them. Each test prepares the record and the fake programs' rules, calls a handler, waits
// for its tasks, then compares the ui's log, dialogs, events and status text with the programs
// that ran. Parameterized suites run one body over several handlers through member pointers. A
// successful start ends with the status workflow, so its visible log is the status's, while
// history() still holds the earlier lines.
bool hasArg(const test_support::FakeCall& call, const std::string& arg) {
    return std::ranges::find(call.args, arg) != call.args.end();
}

struct NotInstalledCase {
    const char* name;
    // A member pointer lets one test body call any of the manager's handlers.
    void (workflows::Manager::*handler)();
    const char* firstLine;
    const char* dialogText;
};
// Without this overload GoogleTest would print the row as raw bytes, addresses included.
void PrintTo(const NotInstalledCase& row, std::ostream* os) { *os << row.name; }

class NotInstalledTest : public WorkflowTest, public ::testing::WithParamInterface<NotInstalledCase> {};

TEST_P(NotInstalledTest, ReportsAndTouchesNothing) {
    const auto& c = GetParam();
    // A known text set beforehand, so the check further down can tell an untouched status from one
    // that was cleared or rewritten.
    ui.setStatusText("previous text");
    (manager.*c.handler)();
    ui.waitForTasks();
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{
                                 info(c.firstLine), error("VELUN is not installed. Please install first.")}));
    EXPECT_EQ(ui.dialogs(), (std::vector<Dialog>{{Kind::error, "Not Installed", c.dialogText}}));
    EXPECT_TRUE(ui.events().empty()) << "no busy dialog, no button change";
    EXPECT_EQ(ui.statusText(), "previous text");
    EXPECT_TRUE(fakes.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, NotInstalledTest,
    ::testing::Values(NotInstalledCase{"Start", &workflows::Manager::handleStart,
                                       "Starting VELUN containers...",
                                       "VELUN is not installed. Please click 'Install VELUN' first."},
                      NotInstalledCase{"Stop", &workflows::Manager::handleStop,
                                       "Stopping VELUN containers...", "VELUN is not installed."},
                      NotInstalledCase{"Status", &workflows::Manager::handleStatus,
                                       "Retrieving container status...", "VELUN is not installed."},
                      NotInstalledCase{"Update", &workflows::Manager::handleUpdate, "Updating VELUN...",
                                       "VELUN is not installed. Please click 'Install VELUN' first."},
                      NotInstalledCase{"Remove", &workflows::Manager::handleRemove,
                                       "Removing VELUN installation...", "VELUN is not installed."}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(WorkflowTest, StartSucceedsAndEndsWithTheStatusWorkflow) {
    const auto record = installed();
    manager.handleStart();
    ui.waitForTasks();

    // The start's own lines are not among these, because the closing status begins the log anew.
    // The published port test reads them from history() instead.
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{info("Retrieving container status..."),
                                                       success("Status retrieved successfully")}));
    EXPECT_EQ(
        ui.dialogs(),
        (std::vector<Dialog>{{Kind::info, "Success", "VELUN containers have been started successfully!"}}));
    EXPECT_EQ(ui.statusText(), workflows::statusText(record, "no containers"));
    // The order matters to the operator: buttons go off before the busy dialog appears and come
    // back before it closes. The closing status adds no event of its own.
    EXPECT_EQ(ui.events(),
              (std::vector<std::string>{"buttons 0000000", "busy Starting Containers|Please wait...",
                                        "buttons 1111111", "closeBusy"}));
    // The last docker call that acts (the readiness wait only lists containers after it).
    auto docker = fakes.callsTo("docker");
    std::erase_if(docker, [](const auto& call) { return hasArg(call, "ps"); });
    ASSERT_FALSE(docker.empty());
    EXPECT_TRUE(hasArg(docker.back(), "up"));
    // The context of the installed record must have reached the process's docker variable.
    EXPECT_EQ(internal::docker::dockerContextVariable(), "native");
}

TEST_F(WorkflowTest, StopSucceedsAndSaysContainersAreStopped) {
    installed();
    manager.handleStop();
    ui.waitForTasks();

    // Unlike a start, a stop is not followed by the status workflow: its own two lines stay in the
    // log and the status text is a fixed sentence.
    EXPECT_EQ(ui.logLines(), (std::vector<std::string>{info("Stopping VELUN containers..."),
                                                       success("Containers stopped successfully")}));
    EXPECT_EQ(
        ui.dialogs(),
        (std::vector<Dialog>{{Kind::info, "Success", "VELUN containers have been stopped successfully!"}}));
    EXPECT_EQ(ui.statusText(), "Containers are stopped");
    EXPECT_EQ(ui.buttons(), kAllEnabled);
    EXPECT_TRUE(hasArg(fakes.callsTo("docker").back(), "down"));
}

// Each start and stop is one record of the history; the status that closes
// them, and one asked for, are none.
TEST_F(WorkflowTest, StartAndStopAreRecordedInTheHistoryAndStatusIsNot) {
    installed();
    manager.handleStart();
    // Each task is waited for before the next handler is called, so the runs cannot overlap and
    // the order of the records is certain.
    ui.waitForTasks();
    manager.handleStatus();
    ui.waitForTasks();
    manager.handleStop();
    ui.waitForTasks();
    const auto runs = internal::config::LoadRunHistory(workDir());
    ASSERT_TRUE(runs) << runs.error().message();
    // Three handlers were called, and the start ran a further status at its end, yet just the
    // start and the stop leave a record.
    ASSERT_EQ(runs->size(), 2u);
    EXPECT_EQ((*runs)[0].what, "start");
    EXPECT_EQ((*runs)[1].what, "stop");
    for (const auto& run : *runs) {
        EXPECT_EQ(run.outcome, "succeeded");
        // Equality is allowed, since a run against fake programs can begin and end within one tick
        // of the recorded time.
        EXPECT_LE(run.started, run.ended);
        EXPECT_EQ(run.error, "");
    }
}

// A failure's text is kept with what docker said, its secrets masked.
TEST_F(WorkflowTest, AFailedStartIsRecordedWithItsErrorMasked) {
    installed();
    // A value of the environment files is masked under any name, or none.
    test_support::writeFile(std::filesystem::path(installDir()) / ".env", "DB_PASS=s3cr3t-value\n");
    // Docker's words carry two secrets of different kinds: one after a name that marks it as a
    // password, and one standing bare that is known as a secret only from the .env written above.
    fakes.addRuleWritingErrors("docker", "compose* up *", 1,
                               "invalid value POSTGRES_PASSWORD=hunter2-secret\nnear 's3cr3t-value'");
    manager.handleStart();
    ui.waitForTasks();
    const auto runs = internal::config::LoadRunHistory(workDir());
    ASSERT_TRUE(runs && runs->size() == 1u);
    EXPECT_EQ(runs->back().outcome, "failed");
    EXPECT_NE(runs->back().error.find("Failed to start containers: docker: exit status 1"), std::string::npos)
        << runs->back().error;
    // The mask has a fixed length of eight stars, so it does not give away how long the value was:
    // 14 characters here and 12 for the bare value both become eight.
    EXPECT_NE(runs->back().error.find("POSTGRES_PASSWORD=********"), std::string::npos) << runs->back().error;
    // The masked form alone would not prove this; the text could still hold the value in a second
    // place.
    EXPECT_EQ(runs->back().error.find("hunter2"), std::string::npos);
    EXPECT_NE(runs->back().error.find("near '********'"), std::string::npos) << runs->back().error;
}

struct FailureCase {
    const char* name;
    void (workflows::Manager::*handler)();
    // Selects the docker call that fails; calls that do not match it keep their usual answer.
    const char* composeGlob;
    // The first entry is the whole opening line, the second the beginning of the error line, to
    // which the reason is added.
    std::vector<std::string> log;
    // Its message is a beginning as well: the test appends the exit status and docker's words.
    Dialog dialog;
};
void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.name; }

class ContainerFailureTest : public WorkflowTest, public ::testing::WithParamInterface<FailureCase> {};

// Docker's own reason, which the verbose switch (off here) would have shown,
// follows the error line and the dialog's text.
TEST_P(ContainerFailureTest, LogsErrorShowsDialogAndStillRecomputesButtons) {
    const auto& c = GetParam();
    installed();
    // The leading space and the blank line are there on purpose, to show how docker's text is
    // tidied before it is shown.
    const std::string said =
        " Container velun-caddy  Starting\n\n"
        "Error response from daemon: failed to bind host port 0.0.0.0:443/tcp: address already in use";
    fakes.addRuleWritingErrors("docker", c.composeGlob, 3, said);
    ui.setStatusText("before");
    (manager.*c.handler)();
    ui.waitForTasks();

    const auto lines = ui.logLines();
    // Four lines: the opening, the error, and docker's two lines of text. The blank line between
    // those two is dropped.
    ASSERT_EQ(lines.size(), 4u) << ui.log();
    EXPECT_EQ(lines[0], info(c.log[0]));
    EXPECT_EQ(lines[1], error(c.log[1] + "docker: exit status 3"));
    // Docker's leading space is trimmed and two spaces of indentation are put before the line,
    // while the double space inside it stays as it was.
    EXPECT_EQ(lines[2], error("  Container velun-caddy  Starting"));
    EXPECT_EQ(lines[3], error("  Error response from daemon: failed to bind host port 0.0.0.0:443/tcp: "
                              "address already in use"));
    const auto dialogs = ui.dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, Kind::error);
    EXPECT_EQ(dialogs[0].title, c.dialog.title);
    // The dialog has the same lines without the indentation, set off from the exit status by a
    // blank line.
    EXPECT_EQ(dialogs[0].message, c.dialog.message +
                                      "docker: exit status 3\n\nContainer velun-caddy  Starting\n"
                                      "Error response from daemon: failed to bind host port 0.0.0.0:443/tcp: "
                                      "address already in use");
    // A failed operation leaves the status text alone, since it has not learned a new state to
    // show.
    EXPECT_EQ(ui.statusText(), "before");
    const auto events = ui.events();
    // Guards the index below: size() is unsigned, so size() - 2 would wrap round to a huge number
    // on a shorter list.
    ASSERT_GE(events.size(), 2u);
    // Even after a failure the buttons are set again before the busy dialog closes, so the
    // operator is not left with disabled ones.
    EXPECT_EQ(events[events.size() - 2], "buttons 1111111");
    EXPECT_EQ(events.back(), "closeBusy");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ContainerFailureTest,
    ::testing::Values(FailureCase{"Start",
                                  &workflows::Manager::handleStart,
                                  "compose* up *",
                                  {"Starting VELUN containers...", "Failed to start containers: "},
                                  {Kind::error, "Start Failed", "Could not start containers: "}},
                      FailureCase{"Stop",
                                  &workflows::Manager::handleStop,
                                  "compose*down*",
                                  {"Stopping VELUN containers...", "Failed to stop containers: "},
                                  {Kind::error, "Stop Failed", "Could not stop containers: "}}),
    [](const auto& row) { return std::string(row.param.name); });

// An installation directory deleted by hand: the operator reads which one is
// missing, not that docker could not be started, and no docker runs.
struct MissingDirectoryCase {
    const char* name;
    void (workflows::Manager::*handler)();
    // True when the handler asks for confirmation first. The test then answers yes, as the missing
    // directory would otherwise not be reached.
    bool asks;
    const char* logPrefix;
    Dialog dialogPrefix;
};
void PrintTo(const MissingDirectoryCase& row, std::ostream* os) { *os << row.name; }

class MissingDirectoryTest : public WorkflowTest,
                             public ::testing::WithParamInterface<MissingDirectoryCase> {};

TEST_P(MissingDirectoryTest, NamesTheMissingInstallationDirectory) {
    const auto& c = GetParam();
    installed();
    // The directory goes but the record stays, so the handler gets past the check for an
    // installation and has to notice the missing directory itself.
    std::filesystem::remove_all(installDir());
    // The answer is queued before the handler runs, so that it is there when the question comes.
    if (c.asks) ui.answerNext(true);
    (manager.*c.handler)();
    ui.waitForTasks();

    const std::string reason = "the installation directory " + installDir() + " is missing";
    // The last line is compared rather than the whole log, because the number of lines before it
    // may differ between the handlers.
    EXPECT_EQ(ui.logLines().back(), error(c.logPrefix + reason)) << ui.log();
    EXPECT_EQ(ui.dialogs().back(),
              (Dialog{Kind::error, c.dialogPrefix.title, c.dialogPrefix.message + reason}));
    EXPECT_TRUE(fakes.callsTo("docker").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Operations, MissingDirectoryTest,
    ::testing::Values(MissingDirectoryCase{"Start",
                                           &workflows::Manager::handleStart,
                                           false,
                                           "Failed to start containers: ",
                                           {Kind::error, "Start Failed", "Could not start containers: "}},
                      MissingDirectoryCase{"Stop",
                                           &workflows::Manager::handleStop,
                                           false,
                                           "Failed to stop containers: ",
                                           {Kind::error, "Stop Failed", "Could not stop containers: "}},
                      MissingDirectoryCase{"Update",
                                           &workflows::Manager::handleUpdate,
                                           true,
                                           "Update failed: ",
                                           {Kind::error, "Update Failed", "Could not update VELUN: "}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(WorkflowTest, EmptyContextLeavesAnEarlierContextVariableAlone) {
    installed("latest", "");
    // Set after installed(), so that nothing the preparation does can replace it before the stop
    // runs.
    internal::docker::setDockerContextVariable("earlier");
    manager.handleStop();
    ui.waitForTasks();
    // An empty context in the record means no opinion: the variable is neither overwritten nor
    // cleared. In the start test above the record has a context, and there the variable takes it.
    EXPECT_EQ(internal::docker::dockerContextVariable(), "earlier");
}

// The operation resolves its context once, from the record it loaded: a record
// rewritten on disk since (by `velun` in a terminal) is not read in the middle of it.
TEST_F(WorkflowTest, StartAndStopRunInTheContextOfTheRecordTheyLoaded) {
    auto record = installed("latest", "");
    // The copy on disk now names a context other than the empty one installed() was given, and an
    // operation that picked it up would show as a call to wsl.
    record.DockerContext = "wsl:Ubuntu";
    ASSERT_TRUE(internal::config::SaveConfig(workDir(), record));
    for (auto handler : {&workflows::Manager::handleStart, &workflows::Manager::handleStop}) {
        (manager.*handler)();
        ui.waitForTasks();
    }
    EXPECT_TRUE(fakes.callsTo("wsl").empty());
    auto docker = fakes.callsTo("docker");
    // Listings and configuration queries accompany the operations and may vary in number. With
    // them removed, one up and one down must remain.
    std::erase_if(docker, [](const auto& call) { return hasArg(call, "ps") || hasArg(call, "config"); });
    ASSERT_EQ(docker.size(), 2u);
    EXPECT_TRUE(hasArg(docker[0], "up"));
    EXPECT_TRUE(hasArg(docker[1], "down"));
}

// A listener of this test on loopback holds a port the Compose file publishes:
// the start names the port and this process before docker runs, and goes on.
TEST_F(WorkflowTest, StartNamesAPublishedPortThatAnotherProgramHolds) {
    installed();
    // SOCK_CLOEXEC keeps the descriptor out of the programs the workflow starts, so this process
    // stays the single holder that the warning can name.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The port is left at zero, so the kernel picks an unused one on bind; getsockname reads back
    // which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int taken = ntohs(address.sin_port);
    // A neighbouring port within the valid range: 40000 gives 40001, while 65535, the highest
    // port, gives 65534.
    const int free = taken == 65535 ? taken - 1 : taken + 1;
    // Two published ports, one held by the listener and one not, so the test can see that the
    // check tells them apart.
    test_support::writeFile(root / "config.json", R"({"services": {"caddy": {"ports": [
        {"target": 443, "published": ")" + std::to_string(taken) +
                                                      R"("},
        {"target": 80, "published": ")" + std::to_string(free) +
                                                      R"("}]}}})");
    fakes.addRule("docker", "compose * config --format json", 0, "<" + (root / "config.json").string());

    manager.handleStart();
    ui.waitForTasks();
    ::close(listener);

    std::string command = test_support::readFile("/proc/self/comm");
    // The kernel ends the name with a newline, which the warning does not contain. If nothing but
    // newlines were read, npos + 1 wraps to 0 and the whole string is erased.
    command.erase(command.find_last_not_of('\n') + 1);
    const std::string port = std::to_string(taken);
    // history() and not logLines(), because the status that closes the start has replaced the
    // visible log by now.
    const auto history = ui.history();
    const auto starting = std::ranges::find(history, info("Starting VELUN containers..."));
    ASSERT_NE(starting, history.end());
    // Both assertions come before the dereference below, which would be undefined if the opening
    // line were missing or the last one.
    ASSERT_NE(starting + 1, history.end());
    // The warning has to follow the opening line directly, so the operator reads it before
    // anything docker says.
    EXPECT_EQ(*(starting + 1), warning("Port " + port + " is already in use: held by " + command +
                                       " (process " + std::to_string(::getpid()) +
                                       "). Stop that program or move it to another port; the platform "
                                       "needs port " +
                                       port));
    // warning("") is the bare prefix of a warning line, so this counts the warnings of any
    // wording.
    EXPECT_EQ(std::ranges::count_if(history, [](const auto& line) { return line.starts_with(warning("")); }),
              1)
        << "the free port is not named";
    ASSERT_FALSE(ui.dialogs().empty());
    EXPECT_EQ(ui.dialogs().front().title, "Success") << "a warning, not a refusal";
    auto docker = fakes.callsTo("docker");
    std::erase_if(docker, [](const auto& call) { return hasArg(call, "ps"); });
    // The query for the published ports comes first and the start second, which shows that the
    // check runs before docker is asked to bind anything.
    ASSERT_EQ(docker.size(), 2u);
    EXPECT_TRUE(hasArg(docker[0], "config"));
    EXPECT_TRUE(hasArg(docker[1], "up"));
}

TEST_F(WorkflowTest, StatusOnlyListsAndTouchesNoButton) {
    // An empty version, to see below that the status keeps its Version line with nothing after the
    // colon.
    installed("");
    manager.handleStatus();
    ui.waitForTasks();
    const auto calls = fakes.calls();
    // Exactly one program runs, the listing: asking for the status must not start or stop
    // anything.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(hasArg(calls[0], "ps"));
    EXPECT_TRUE(ui.events().empty());
    EXPECT_NE(ui.statusText()->find("\nVersion: \n"), std::string::npos);
}

// Without an engine the status is no success: asked for, it fails with the
// engine's words; closing a task, it is a warning line, never "retrieved successfully".
TEST_F(WorkflowTest, StatusSaysWhyThereIsNoCountAndDoesNotCallItASuccess) {
    installed();
    // The text ends in a terminal sequence that clears the screen, so the test can prove that
    // control characters from the engine do not get into the status.
    fakes.addRule("docker", "ps *", 1, "Cannot connect to the Docker daemon\x1b[2J");
    manager.handleStatus();
    ui.waitForTasks();
    const std::string text = *ui.statusText();
    EXPECT_NE(text.find("\nContainers could not be listed: "), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    const auto lines = ui.logLines();
    ASSERT_EQ(lines.size(), 2u) << ui.log();
    EXPECT_TRUE(lines[1].starts_with(error("Containers could not be listed: docker: exit status 1")))
        << lines[1];
    ASSERT_EQ(ui.dialogs().size(), 1u);
    EXPECT_EQ(ui.dialogs()[0].kind, Dialog::Kind::error);
    EXPECT_EQ(ui.dialogs()[0].title, "Status Failed");
    ASSERT_EQ(ui.results().size(), 1u);
    EXPECT_TRUE(ui.results()[0].starts_with("failed: Containers could not be listed")) << ui.results()[0];

    // A stop that the engine answered, then a start whose closing status finds no engine.
    fakes.addRule("docker", "compose *", 0);
    // The readiness wait lists containers, and that cannot succeed here; a limit of zero keeps the
    // test from waiting for it.
    manager.setWaitTimeout(0);
    manager.handleStart();
    ui.waitForTasks();
    const auto closing = ui.logLines();
    ASSERT_EQ(closing.size(), 2u) << ui.log();
    // The same reason as before but as a warning, because the start itself succeeded and a failed
    // listing must not turn it into an error.
    EXPECT_TRUE(closing[1].starts_with(warning("Containers could not be listed: "))) << closing[1];
}

}  // namespace
}  // namespace workflow_tests
