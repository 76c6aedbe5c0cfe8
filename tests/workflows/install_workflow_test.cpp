// The install workflow up to the hosts step: the privilege question, the
// working directory, the Docker check and each fatal step of the task.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include "internal/common/environment.hpp"
#include "internal/common/output_stream.hpp"
#include "internal/docker/environment.hpp"
#include "internal/docker/help_texts.hpp"
#include "support/github_server.hpp"
#include "support/root_overrides.hpp"
#include "workflow_fixture.hpp"

namespace workflow_tests {
namespace {

using Kind = Dialog::Kind;
namespace fs = std::filesystem;

// Steers an install into the points where it can stop early and checks the log, the dialog, the
// buttons and the files left behind. The tests first shape the surroundings through fake programs,
// a fake GitHub, DOCKER_HOST, file permissions or the panel's settings, then call handleInstall
// and read the recorded window state. Most arrangements make one chosen step fail, so that the
// steps before it are seen to work and those after it do not run. Parameterised rows cover the
// Docker problems and the fatal steps of the task, and the last tests check which settings an
// install uses.
const std::vector<std::string> kSettingsLines = {
    info("Starting VELUN installation..."), info("Working Directory: "),  // completed per test
    info("Base URL: velun.test"), info("IP Address: 10.1.2.3"), info("Platform: linux")};

class InstallTest : public WorkflowTest {
protected:
    // A constructor body runs after the members are built, so noAnswer is ready here although it
    // is declared further down.
    InstallTest() { manager.setConsoleInput(noAnswer); }

    std::vector<std::string> settingsLines() const {
        auto lines = kSettingsLines;
        // Index 1 is the unfinished "Working Directory: " entry of kSettingsLines. Reordering that
        // list would put the path on another line.
        lines[1] += workDir();
        return lines;
    }

    std::istringstream noAnswer;
    test_support::FakeGitHub github;
    test_support::GitHubEnvironment githubEnvironment = github.pointEnvironmentHere();
};

TEST_F(InstallTest, WithoutPrivilegesAnsweredNoCreatesNothing) {
    asSuperuser(false);
    ui.answerNext(false);
    manager.handleInstall();
    ui.waitForTasks();

    auto expected = settingsLines();
    expected.push_back(warning("Admin/sudo privileges not detected"));
    expected.push_back(warning("Hosts file updates may fail - you may need to configure hosts manually"));
    expected.push_back(error("Installation cancelled by user"));
    // Comparing the whole log shows that nothing more is logged once the user has said no.
    EXPECT_EQ(ui.logLines(), expected);
    ASSERT_EQ(ui.dialogs().size(), 1u);
    EXPECT_EQ(ui.dialogs()[0].title, "Admin Privileges Required");
    EXPECT_EQ(ui.dialogs()[0].message,
              "VELUN installation requires admin privileges to update the system's hosts file.\n\n"
              "On Windows: Run this application as Administrator\n"
              "On macOS/Linux: Run with sudo or configure hosts manually\n\n"
              "Continue without admin privileges?");
    // The question comes before the first change on disk, so a refusal leaves no working directory
    // behind.
    EXPECT_FALSE(fs::exists(workDir()));
    // There is no busy event: the install ends before its task starts, and only the install button
    // comes back on.
    EXPECT_EQ(ui.events(), (std::vector<std::string>{"buttons 0000000", "buttons 1000000"}));
}

TEST_F(InstallTest, DockerMissingAfterYesShowsTheFixedDialog) {
    asSuperuser(false);
    ui.answerNext(true);
    fakes.makeMissing("docker");
    manager.handleInstall();
    ui.waitForTasks();

    // The check's own message spans several lines, so look at the log's text.
    const std::string log = ui.log();
    const std::string tail = success("Created work directory: " + workDir()) + "\n" +
                             info("Checking Docker availability...") + "\n" + error("Docker check failed: ");
    // The three lines are searched for as one text, which also proves that they follow each other
    // directly.
    const auto at = log.rfind(tail);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_GT(log.size(), at + tail.size()) << "the cause follows";
    // The dialog has a fixed text and does not repeat the cause, which appears only in the log.
    EXPECT_EQ(
        ui.dialogs().back(),
        (Dialog{
            Kind::error, "Docker Not Available",
            "Docker is not installed or not running.\n\nPlease install Docker:\n\xE2\x80\xA2 Install Docker "
            "Engine\n\nThen restart this application."}));
    EXPECT_FALSE(ui.busyShown());
    EXPECT_EQ(ui.buttons(), kOnlyInstall);
    // The directory is made before the Docker check and is not removed when that check fails.
    EXPECT_TRUE(fs::is_directory(workDir()));
}

// A socket that only the docker group may use, for a user outside it.
class DeniedDockerSocket {
public:
    DeniedDockerSocket() {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The braces zero the whole structure. The path copied in below relies on this for its
        // terminating NUL.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // std::string::copy adds no terminator, so one byte is left over. A longer path would be
        // cut short here.
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        // The order is fixed: bind creates the socket file, and only then can chmod take its
        // permissions away. The chain stops at the first failure, and ok() reports it.
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd_, 1) == 0 && ::chmod(path_.c_str(), 0) == 0;
        // Root passes over file permissions, so mode 0 would not keep it out. Any other user is
        // already refused by the mode alone.
        if (::geteuid() == 0) user_.emplace();
        ok_ = ok_ && (!user_ || user_->ok());
        // Set even when the setup failed, so a test has to ask ok() before it relies on the
        // refusal.
        internal::common::setEnvironmentVariable("DOCKER_HOST", "unix://" + path_);
    }
    ~DeniedDockerSocket() {
        ::unsetenv("DOCKER_HOST");
        // Ends the restriction on root before the socket is closed and before the members, the
        // temporary directory among them, are destroyed.
        user_.reset();
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    test_support::TempDir dir_;
    // Built from dir_, so it must stay declared after it.
    std::string path_ = (dir_.path() / "docker.sock").string();
    // -1 means that no socket was opened, and the destructor then closes nothing.
    int fd_ = -1;
    bool ok_ = false;
    // Stays empty unless the test runs as root.
    std::optional<test_support::WithoutRootOverrides> user_;
};

// The four reasons Docker cannot be used, told apart: only a missing docker
// program is offered Docker's installation and gets the fixed dialog; an
// engine that does not answer is named by its address with docker's own words,
// a socket that refuses the user asks for the docker group, and a missing
// Compose plugin says how to add it.
struct DockerProblemCase {
    const char* name;
    // Sets up the fake docker's behaviour. The second argument is kCannotConnect with the real
    // socket path already filled in.
    std::function<void(test_support::FakePrograms&, const std::string& cannotConnect)> arrange;
    // True puts a listening socket with mode 0 behind DOCKER_HOST; false names a path in a fresh
    // directory where no socket is made.
    bool deniedSocket;
    // Whether the console must offer to install Docker. It also decides the expected number of
    // curl calls, one or none.
    bool offered;
    std::string logLine;  // the start of the check's error line
    std::string title;
    std::string message;  // "<socket>" stands for the socket's path
};
// GoogleTest finds this by argument-dependent lookup and names the row by it in failure messages,
// in place of a dump of its bytes.
void PrintTo(const DockerProblemCase& row, std::ostream* os) { *os << row.name; }

class DockerProblemTest : public InstallTest, public ::testing::WithParamInterface<DockerProblemCase> {};

// The socket's path is known only while a test runs, so the text carries a marker that withSocket
// replaces.
const std::string kCannotConnect =
    "Cannot connect to the Docker daemon at unix://<socket>. Is the docker daemon running?";

TEST_P(DockerProblemTest, EachCauseGetsItsOwnWordsAndOnlyAMissingDockerTheOffer) {
    const auto& c = GetParam();
    asSuperuser(true);
    test_support::TempDir dir;
    // Declared outside the branch so that the socket and the restriction on the user last through
    // the install and the checks.
    std::optional<DeniedDockerSocket> denied;
    std::string socketPath = (dir.path() / "dead.sock").string();
    if (c.deniedSocket) {
        denied.emplace();
        // Without a socket that really refuses the user, the row would be testing a different
        // cause.
        ASSERT_TRUE(denied->ok());
        socketPath = denied->path();
    } else {
        internal::common::setEnvironmentVariable("DOCKER_HOST", "unix://" + socketPath);
    }
    const auto withSocket = [&](std::string text) {
        // Replaces each marker, since a text may hold more than one: the EngineDoesNotAnswer
        // message names the socket in its own sentence and again inside docker's words. The 8 is
        // the length of "<socket>". The loop ends because the path put in does not contain the
        // marker itself.
        for (auto at = text.find("<socket>"); at != std::string::npos; at = text.find("<socket>"))
            text.replace(at, 8, socketPath);
        return text;
    };
    c.arrange(fakes, withSocket(kCannotConnect));
    // Every row has a yes waiting, also those without an offer. If such a row asked by mistake,
    // the installer would start and the curl count would show it.
    std::istringstream answer("yes\n");
    manager.setConsoleInput(answer);
    std::string printed;
    {
        // Collects what the install prints in place of letting it through. The listener refers to
        // printed, so the task is waited for inside this block, before the listener goes away.
        internal::common::ScopedOutputListener listener(
            [&](internal::common::Channel, std::string_view text) { printed += text; },
            internal::common::ScopedOutputListener::Standard::Replace);
        manager.handleInstall();
        ui.waitForTasks();
    }
    // DeniedDockerSocket clears the variable in its own destructor, so only the other branch has
    // to do it here. Left set, it would reach the tests that follow.
    if (!denied) ::unsetenv("DOCKER_HOST");

    EXPECT_EQ(printed.find("Would you like to install it now?") != std::string::npos, c.offered) << printed;
    // The yes starts the installer only where it was offered (its script download fails here).
    EXPECT_EQ(fakes.callsTo("curl").size(), c.offered ? 1u : 0u);
    const std::string log = ui.log();
    // logLine is only the start of the error, so the log is searched for it and not compared as a
    // whole.
    EXPECT_NE(log.find(error("Docker check failed: " + withSocket(c.logLine))), std::string::npos) << log;
    EXPECT_EQ(ui.dialogs().back(), (Dialog{Kind::error, c.title, withSocket(c.message)}));
    EXPECT_FALSE(ui.busyShown());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, DockerProblemTest,
    ::testing::Values(
        DockerProblemCase{
            "NoDockerProgram", [](auto& programs, auto&) { programs.makeMissing("docker"); }, false, true,
            "could not check the Docker installation script: ", "Docker Not Available",
            "Docker is not installed or not running.\n\nPlease install Docker:\n\xE2\x80\xA2 Install Docker "
            "Engine\n\nThen restart this application."},
        DockerProblemCase{
            "EngineDoesNotAnswer",
            [](auto& programs, const std::string& said) {
                // The version query fails with status 1 and docker's own sentence, which has to
                // come back in both the log line and the dialog.
                programs.addRuleWritingErrors("docker", "version", 1, said);
            },
            false, false, "the Docker engine at unix://<socket> is not reachable: " + kCannotConnect,
            "Docker Engine Not Reachable",
            "The Docker engine at unix://<socket> is not reachable:\n" + kCannotConnect +
                "\n\nStart Docker (sudo systemctl start docker) or check DOCKER_HOST, then install again."},
        DockerProblemCase{
            "SocketRefusesTheUser",
            [](auto& programs, auto&) {
                // The fake's text names no socket, so the path in the expected message has to come
                // from somewhere else than docker's words.
                programs.addRuleWritingErrors(
                    "docker", "version", 1, "permission denied while trying to connect to the Docker daemon");
            },
            true, false,
            "Docker is installed, but this user may not use it: access to Docker's socket (<socket>) was "
            "denied (docker: exit status 1)",
            "Docker Not Available",
            "Docker is installed, but this user may not use it: access to Docker's socket (<socket>) was "
            "denied.\n\nAdd yourself to the docker group:\n\xE2\x80\xA2 sudo usermod -aG docker "
            "$USER\n\nThen "
            "log out and back in, and start this application again."},
        DockerProblemCase{
            "NoCompose", [](auto& programs, auto&) { programs.addRule("docker", "compose version", 1); },
            false, false,
            "docker compose is not available: docker: exit status 1\n\nDocker Compose is not available.",
            "Docker Compose Not Available", internal::docker::composeHelpText() + "\n\nThen install again."}),
    [](const auto& row) { return std::string(row.param.name); });

// A window has no console: with no docker program it asks in a dialog whose
// default is No, and on yes installs Docker through pkexec, never with a
// download whose digest is not the build's (the fake script here is not).
class WindowDockerOfferTest : public WorkflowTest {
protected:
    // Unlike InstallTest, this fixture sets no console input, which is what makes the question
    // appear as a dialog. It has no fake GitHub either, so its tests have to end before the VELUN
    // download.
    WindowDockerOfferTest() {
        asSuperuser(true);
        fakes.makeMissing("docker");
        fakes.addProgram("pkexec");
        // Any executable file will do: pkexec is a fake that runs nothing.
        manager.setDockerInstallerPath((fakes.binDir() / "pkexec").string());
        test_support::writeFile(fakes.scratchDir() / "served", "echo not Docker's script\n");
        fakes.setDownloadSource(fakes.scratchDir() / "served");
    }

    // The kind is compared along with the text, so a dialog that defaults to Yes would fail the
    // tests.
    const Dialog question{Dialog::Kind::confirmDefaultNo, "Install Docker?",
                          internal::docker::installationQuestion()};
    const Dialog notAvailable{
        Dialog::Kind::error, "Docker Not Available",
        "Docker is not installed or not running.\n\nPlease install Docker:\n\xE2\x80\xA2 "
        "Install Docker Engine\n\nThen restart this application."};
};

TEST_F(WindowDockerOfferTest, NoKeepsTheFixedDialogAndDownloadsNothing) {
    ui.answerNext(false);
    manager.handleInstall();
    ui.waitForTasks();
    // After the no, the usual error dialog still follows, so the user learns what to do without
    // the offer.
    EXPECT_EQ(ui.dialogs(), (std::vector<Dialog>{question, notAvailable}));
    EXPECT_TRUE(fakes.callsTo("curl").empty());
    EXPECT_FALSE(ui.busyShown());
    EXPECT_EQ(ui.buttons(), kOnlyInstall);
    // The recorded result carries the technical cause and the help text, neither of which the
    // fixed dialog shows as such.
    EXPECT_EQ(
        ui.results(),
        (std::vector<std::string>{"failed: docker is not available: could not start docker: No such file or "
                                  "directory\n\n" +
                                  internal::docker::dockerHelpText()}));
}

TEST_F(WindowDockerOfferTest, YesDownloadsAndChecksTheScriptBeforePkexecIsAsked) {
    ui.answerNext(true);
    manager.handleInstall();
    ui.waitForTasks();
    // Both entries are indexed below, so the count has to hold first.
    ASSERT_EQ(ui.dialogs().size(), 2u);
    EXPECT_EQ(ui.dialogs()[0], question);
    EXPECT_EQ(ui.dialogs()[1].title, "Docker Installation Failed");
    EXPECT_TRUE(ui.dialogs()[1].message.starts_with(
        "Could not install Docker: the Docker installation script does not have the expected SHA-256 digest"))
        << ui.dialogs()[1].message;
    // One curl call and no pkexec call place the digest check between the two: the script was
    // fetched, found wrong and not handed to a privileged program.
    EXPECT_EQ(fakes.callsTo("curl").size(), 1u);
    EXPECT_TRUE(fakes.callsTo("pkexec").empty());
    EXPECT_TRUE(fakes.callsTo("sudo").empty());
    const auto events = ui.events();
    ASSERT_FALSE(events.empty());
    // The download runs behind the busy box, which must be closed again after the failure.
    EXPECT_NE(std::find(events.begin(), events.end(), "busy Installing VELUN|Running..."), events.end());
    EXPECT_EQ(events.back(), "closeBusy");
    EXPECT_EQ(ui.buttons(), kOnlyInstall);
}

TEST_F(WindowDockerOfferTest, WithoutPkexecNothingIsAsked) {
    // Takes away the fake that the constructor added. With nothing to gain privileges by, the
    // offer would lead nowhere, so only a warning goes to the log.
    fakes.makeMissing("pkexec");
    manager.handleInstall();
    ui.waitForTasks();
    EXPECT_EQ(ui.dialogs(), (std::vector<Dialog>{notAvailable}));
    EXPECT_NE(ui.log().find(warning("Docker cannot be installed from here: that needs pkexec and ")),
              std::string::npos)
        << ui.log();
    EXPECT_TRUE(fakes.callsTo("curl").empty());
}

TEST_F(InstallTest, ExistingWorkDirIsFineAndUnmakeableOneIsFatal) {
    asSuperuser(true);
    // With no docker program the first install stops soon after the directory step, which is the
    // one under test.
    fakes.makeMissing("docker");
    fs::create_directories(workDir());
    manager.handleInstall();
    auto lines = ui.logLines();
    // The five settings lines take indexes 0 to 4, so the privilege line is at 5 and the directory
    // line at 6.
    EXPECT_EQ(lines[5], success("Admin privileges confirmed"));
    // Nothing was created, so nothing claims it was.
    EXPECT_EQ(lines[6], info("Using the existing work directory: " + workDir()));

    // A regular file as the parent makes the directory impossible to create, even for root, so no
    // permission setup is needed.
    test_support::writeFile(root / "file", "not a directory");
    manager.setWorkDir((root / "file" / "VELUN").string());
    manager.handleInstall();
    lines = ui.logLines();
    EXPECT_TRUE(lines.back().starts_with(error("Failed to create work directory: "))) << lines.back();
    const Dialog last = ui.dialogs().back();
    EXPECT_EQ(last.title, "Installation Failed");
    // The log and the dialog must give the same cause. It is cut from the log line by the length
    // of its prefix and put behind the dialog's own opening words.
    EXPECT_EQ(last.message, "Could not create directory: " +
                                lines.back().substr(error("Failed to create work directory: ").size()));
    EXPECT_EQ(ui.buttons(), kOnlyInstall);
}

// A working directory this user may not write, to be made or already there:
// the refusal says to choose another, in the window's words.
TEST_F(InstallTest, AWorkingDirectoryTheUserCannotWriteSaysToChooseAnother) {
    asSuperuser(true);
    fakes.makeMissing("docker");
    const fs::path locked = root / "locked";
    fs::create_directories(locked / "VELUN");
    // Read and search rights stay, so the directory can be seen to exist while nothing can be
    // created in it.
    fs::permissions(locked / "VELUN", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Root would write here in spite of the modes, so its overrides are taken away for the rest of
    // the test. If that is not possible, the test proves nothing and is skipped.
    const test_support::WithoutRootOverrides user;
    if (!user.ok()) GTEST_SKIP() << "cannot take root's permission overrides away";
    // The first place has to be created below a locked parent, and the second exists but is locked
    // itself. Both must lead to the same advice.
    for (const fs::path& place : {locked / "new" / "VELUN", locked / "VELUN"}) {
        SCOPED_TRACE(place.string());
        manager.setWorkDir(place.string());
        manager.handleInstall();
        const Dialog last = ui.dialogs().back();
        EXPECT_EQ(last.title, "Installation Failed");
        EXPECT_TRUE(
            last.message.ends_with("; this user cannot write the working directory: choose another one "
                                   "in the Working Directory field"))
            << last.message;
        EXPECT_FALSE(ui.busyShown());
    }
    // Gives the owner its rights back so that the tree can be removed. The inner directory is
    // empty, and deleting it needs write permission only on its parent.
    fs::permissions(locked, fs::perms::owner_all);
}

// The snapshot handleInstall keeps for its question is used once: a later
// direct continueInstall works with the settings of its own time.
TEST_F(InstallTest, ALaterDirectContinueUsesTheCurrentSettings) {
    asSuperuser(true);
    fakes.makeMissing("docker");
    test_support::writeFile(root / "file", "not a directory");
    // The first install fails at the directory step, after handleInstall has already taken its
    // snapshot of the settings.
    manager.setWorkDir((root / "file" / "VELUN").string());
    manager.handleInstall();
    EXPECT_TRUE(ui.logLines().back().starts_with(error("Failed to create work directory: ")));

    manager.setWorkDir(workDir());
    // Called without handleInstall in front of it. If the old snapshot were still in use, the path
    // below "file" would be tried again and the directory checked below would not appear.
    manager.continueInstall();
    ui.waitForTasks();
    const auto history = ui.history();
    EXPECT_NE(std::ranges::find(history, success("Created work directory: " + workDir())), history.end());
    EXPECT_TRUE(fs::is_directory(workDir()));
}

// One row for each step of the task that ends the install, with the words expected in the log and
// in the dialog.
struct TaskFailure {
    const char* name;
    // What makes the step fail: the fake GitHub, the fake programs, the working directory.
    std::function<void(test_support::FakeGitHub&, test_support::FakePrograms&, const fs::path&)> arrange;
    const char* logPrefix;
    const char* title;
    const char* messagePrefix;
    // True only where the record is saved before the failing step, as with StartContainers. It
    // decides the expected status line and buttons.
    bool installedAfter;
};
void PrintTo(const TaskFailure& row, std::ostream* os) { *os << row.name; }

class InstallTaskFailureTest : public InstallTest, public ::testing::WithParamInterface<TaskFailure> {};

TEST_P(InstallTaskFailureTest, EndsWithErrorDialogBusyClosedAndButtonsFromState) {
    const auto& c = GetParam();
    asSuperuser(true);
    // Gives the line a known text, so that a failure before the record is saved can be seen to
    // leave it alone.
    ui.setStatusLine("Status: Not Installed");
    c.arrange(github, fakes, workDir());
    manager.handleInstall();
    ui.waitForTasks();

    const auto lines = ui.logLines();
    EXPECT_TRUE(lines.back().starts_with(error(c.logPrefix))) << lines.back();
    // What follows the prefix differs from run to run, so it is taken from the log and expected
    // word for word in the dialog.
    const std::string cause = lines.back().substr(error(c.logPrefix).size());
    EXPECT_EQ(ui.dialogs().back(), (Dialog{Kind::error, c.title, c.messagePrefix + cause}));
    EXPECT_EQ(manager.isInstalled(), c.installedAfter);
    // A record saved before the failure is an installation, and the line says so.
    EXPECT_EQ(ui.statusLine(),
              c.installedAfter ? "Status: Installed (Version latest)" : "Status: Not Installed");
    const auto events = ui.events();
    // The checks below count back from the end, and with fewer than three events the unsigned
    // subtraction would wrap around.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3], "busy Installing VELUN|Running...");
    // The buttons are set while the busy box is still up, and closing the box is the last event.
    EXPECT_EQ(events[events.size() - 2], c.installedAfter ? "buttons 1111111" : "buttons 1000000");
    EXPECT_EQ(events.back(), "closeBusy");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InstallTaskFailureTest,
    ::testing::Values(
        TaskFailure{"Download",
                    [](auto& server, auto&, auto&) {
                        // The server answers the file listing with an error, so the task fails at
                        // its first step.
                        server.setListingResponse(test_support::FakeResponse::withStatus(500));
                    },
                    "Download failed: ", "Download Failed", "Could not download VELUN: ", false},
        TaskFailure{"EnvironmentFiles",
                    [](auto& server, auto&, auto&) {
                        // The listing itself works, so the download gets through and the failure
                        // falls on the step after it.
                        server.setListing({{"compose.yaml"}, {".env"}});
                    },
                    "Environment setup failed: ", "Setup Failed", "Could not setup environment: ", false},
        TaskFailure{"SaveRecord",
                    [](auto&, auto&, const fs::path& work) {
                        // A directory with something in it stands where the record file belongs,
                        // so a file can neither be opened for writing there nor renamed over it.
                        // The working directory is created along with it.
                        fs::create_directories(work / ".velun-config.json" / "blocker");
                    },
                    "Failed to save config: ", "Config Save Failed", "Could not save configuration: ", false},
        TaskFailure{"StartContainers",
                    [](auto&, auto& programs, auto&) { programs.addRule("docker", "compose* up *", 1); },
                    "Failed to start containers: ", "Start Failed", "Could not start containers: ", true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(InstallTest, TaskUsesTheSettingsAsLoggedAtItsStart) {
    asSuperuser(false);
    // Failing at the container start ends the task after the record is saved but before the hosts
    // step, so the record can be read and no hosts file is touched.
    fakes.addRule("docker", "compose* up *", 1);
    // The operator edits the panel while the question is still open.
    ui.holdNextAnswer();
    // Returns with the question still open. The settings were logged by then, and the two edits
    // below come too late for this install.
    manager.handleInstall();
    manager.setBaseURL("edited.test");
    manager.setWorkDir((root / "edited").string());
    ui.answerHeld(true);
    ui.waitForTasks();
    const auto record = internal::config::LoadConfig(workDir());
    // Finding the record in the old working directory already shows that the edited one was not
    // used; the fields are then read through the pointer-like result.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->BaseURL, "velun.test");
    EXPECT_EQ(record->Version, "latest");
    EXPECT_EQ(record->DockerContext, "native");
    EXPECT_EQ(record->InstallDir, installDir());
}

TEST_F(InstallTest, InstallOverAnInstallationRecordsLatestNativeAndThePanelsValues) {
    installed("1.4", "wsl:Ubuntu");
    // Starts from the old context, so the "native" expected at the end must have been set by the
    // install and cannot be left over.
    internal::docker::setDockerContextVariable("wsl:Ubuntu");
    // The panel, not the loaded record, decides the new record's addresses.
    manager.setBaseURL("fresh.test");
    manager.setIpAddress("10.4.4.4");
    ui.setStatusLine("Status: Installed (Version 1.4)");
    asSuperuser(true);
    // The start fails on purpose: the record has been replaced by then, and the hosts step is not
    // reached.
    fakes.addRule("docker", "compose* up *", 1);
    ui.answerNext(true);
    manager.handleInstall();
    ui.waitForTasks();

    const internal::config::Config expected{.InstallDir = installDir(),
                                            .BaseURL = "fresh.test",
                                            .IPAddress = "10.4.4.4",
                                            .Version = "latest",
                                            .DockerContext = "native"};
    // The new record must replace the old one on disk and in memory alike, with no version,
    // context or address carried over.
    EXPECT_EQ(internal::config::LoadConfig(workDir()), expected);
    EXPECT_EQ(manager.cfg(), expected);
    EXPECT_EQ(internal::docker::dockerContextVariable(), "native");
    const auto docker = fakes.callsTo("docker");
    ASSERT_FALSE(docker.empty());
    // The last docker call must not have inherited "wsl:Ubuntu" from the installation that was
    // replaced.
    EXPECT_EQ(docker.back().env.at("VELUN_DOCKER_CONTEXT"), "native") << "the failed start ran natively";
    EXPECT_EQ(ui.statusLine(), "Status: Installed (Version latest)")
        << "the line names the record now loaded";
}

}  // namespace
}  // namespace workflow_tests
